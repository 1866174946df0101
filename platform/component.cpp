/*
 * Provides class names from runtime type information, the fallback for Assign, and a tree of
 * components in which an owner deletes what it owns. InsertComponent and RemoveComponent change
 * components_ and owner_ together so that both ends agree. Links outside that tree are kept in
 * freeNotifies_ on both sides, so whichever component dies first can send opRemove to the other.
 * Loading marks a whole subtree first and ends with Loaded, children before their owner.
 */
#include "platform/component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/db_error.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

bool IsIdentifier(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    // In "ostrel::TDataSet" the last "::" starts at 6, so the first 8 characters go and "TDataSet"
    // is left.
    const std::size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

// Fallback for a source the derived Assign does not handle: the source may copy itself through
// AssignTo, whose base version raises the error naming both classes.
void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    throw EConvertError(FormatPrintf("Cannot assign a %s to a %s", "nil", ClassName()));
}

void TPersistent::AssignTo(TPersistent* Dest) const {
    throw EConvertError(FormatPrintf("Cannot assign a %s to a %s", ClassName(),
                                     Dest != nullptr ? Dest->ClassName() : std::string("nil")));
}

TComponent::TComponent(TComponent* AOwner) {
    // Runs before any derived constructor body, so the owner's Notification gets an object that is
    // so far only a TComponent.
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell everyone who asked about this component; each tells us nothing back.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        // Both sides of the link are gone before Notification runs, so the other component no
        // longer lists this one, whatever its handler does.
        other->ForgetFreeNotification(this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& NewName) {
    if (NewName == name_) return;
    if (!IsLoading()) {
        if (!NewName.empty() && !IsIdentifier(NewName)) {
            throw EComponentError(FormatPrintf("'%s' is not a valid component name", NewName));
        }
        if (owner_ != nullptr && !NewName.empty()) {
            TComponent* other = owner_->FindComponent(NewName);
            if (other != nullptr && other != this) {
                throw EComponentError(FormatPrintf("A component named %s already exists", NewName));
            }
        }
    }
    name_ = NewName;
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    return components_[static_cast<std::size_t>(Index)];
}

int TComponent::ComponentIndex() const {
    if (owner_ == nullptr) return -1;
    const auto& list = owner_->components_;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    // Several components may be unnamed, so an empty name must not match the first of them.
    if (AName.empty()) return nullptr;
    for (TComponent* c : components_) {
        if (vovida::AnsiSameText(c->name_, AName)) return c;
    }
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // A component that already has an owner stays there; moving it takes a RemoveComponent on the
    // old owner first.
    if (AComponent == nullptr || AComponent->owner_ != nullptr) return;
    if (!AComponent->name_.empty() && FindComponent(AComponent->name_) != nullptr) {
        throw EComponentError(
            FormatPrintf("A component named %s already exists", AComponent->name_));
    }
    components_.push_back(AComponent);
    AComponent->owner_ = this;
    if (IsLoading()) AComponent->state_.Include(csLoading).Include(csReading);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent->owner_ != this) return;
    Notification(AComponent, opRemove);
    components_.erase(std::remove(components_.begin(), components_.end(), AComponent),
                      components_.end());
    AComponent->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Detaching first clears owner_, so the destructor does not call RemoveComponent again,
        // and the list holds no pointer to a deleted component.
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::Destroying() {
    if (IsDestroying()) return;
    state_.Include(csDestroying);
    // What this component owns goes with it: none of it fires events any more.
    for (TComponent* c : components_) c->Destroying();
}

// Links the two symmetrically, so a call from either side is enough, and a repeated call adds
// nothing.
void TComponent::FreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end()) {
        freeNotifies_.push_back(AComponent);
    }
    auto& theirs = AComponent->freeNotifies_;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr) return;
    ForgetFreeNotification(AComponent);
    AComponent->ForgetFreeNotification(this);
}

void TComponent::ForgetFreeNotification(TComponent* AComponent) {
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), AComponent),
                        freeNotifies_.end());
}

void TComponent::SetLoadingState(bool loading) {
    if (loading) {
        state_.Include(csLoading).Include(csReading);
    } else {
        // Only csReading goes here; csLoading stays until Loaded clears it, so EndLoading can tell
        // which components still wait for Loaded.
        state_.Exclude(csReading);
    }
    for (TComponent* c : components_) c->SetLoadingState(loading);
}

void TComponent::BeginLoading() { SetLoadingState(true); }

void TComponent::EndLoading() {
    SetLoadingState(false);
    // Loaded may create or free components; walk a copy and skip the freed.
    const std::vector<TComponent*> owned = components_;
    for (TComponent* c : owned) {
        if (std::find(components_.begin(), components_.end(), c) == components_.end()) continue;
        // Keeps Loaded from running twice on a component that has already finished loading.
        if (c->IsLoading()) c->EndLoading();
    }
    if (IsLoading()) Loaded();
}

// Overrides must call this version, or the link to a removed component stays and owned components
// are not told.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
    // A notified component may free others of the list; index from the end and
    // clamp after every call.
    std::size_t i = components_.size();
    while (i > 0) {
        --i;
        components_[i]->Notification(AComponent, Operation);
        // With five components the first call has i at 4; if it frees three, the size is 2, i
        // becomes 2 and index 1 is next.
        if (i > components_.size()) i = components_.size();
    }
}

// An override that does not call this leaves the component in the loading state.
void TComponent::Loaded() { state_.Exclude(csLoading); }

}  // namespace ostrel
