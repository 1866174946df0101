// The component model: objects with a class name, persistent objects that copy
// themselves into one another, and components with an owner that frees what it
// owns, a name unique within that owner, removal notifications and the loading
// state in which property values are only remembered until Loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db_types.h"

namespace ostrel {

// Root of the class hierarchy; objects are not copied.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The class name of the most derived class, without namespace ("TStringField").
    std::string ClassName() const;
};

// An object whose state can be copied into another object (Assign).
class TPersistent : public TObject {
public:
    // Copies Source into this object. The default asks Source to do it
    // (AssignTo) and raises EConvertError when neither knows how.
    virtual void Assign(const TPersistent* Source);

    // Copies this object into Dest; raises EConvertError "Cannot assign a %s to a %s"
    // unless a subclass knows Dest.
    virtual void AssignTo(TPersistent* Dest) const;

    // The object that owns this one for naming purposes, or none.
    virtual TPersistent* GetOwner() const { return nullptr; }
};

// Runs Body between Target.BeginUpdate() and Target.EndUpdate() (collections,
// string lists); the bracket is closed also when Body raises.
template <class Target, class Body>
void InsideUpdate(Target& target, Body&& body) {
    target.BeginUpdate();
    try {
        body();
    } catch (...) {
        target.EndUpdate();
        throw;
    }
    target.EndUpdate();
}

// A parameterless event: the sender only.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TOperation : std::uint8_t { opInsert, opRemove };

enum TComponentStateFlag : std::uint8_t { csLoading, csReading, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateFlag>;

// A component: owned by another component (or by nobody), owning others. An
// owner frees what it owns when it is freed; a component freed on its own leaves
// its owner's list. Components are made with new and handed to their owner, or
// kept in a std::unique_ptr when they have none.
//
// C++ runs base destructors after the derived parts are gone, so a subclass whose
// shutdown needs its own overrides (a dataset closing its cursor) does that work
// in its own destructor, after calling Destroying().
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    TPersistent* GetOwner() const override { return owner_; }

    const std::string& Name() const { return name_; }
    // Renames the component. Raises EComponentError for a name that is not an
    // identifier or that another component of the same owner already has
    // (compared without regard to case). While loading, the name is stored as it is.
    virtual void SetName(const std::string& NewName);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // The Index-th owned component, in the order they were inserted.
    TComponent* Components(int Index) const;
    // This component's position in its owner's list, or -1 without owner.
    int ComponentIndex() const;
    // The owned component of that name (without regard to case), or none.
    TComponent* FindComponent(const std::string& AName) const;

    // Makes this component the owner of AComponent (which must have no owner)
    // and sends the insert notification to the owned components.
    void InsertComponent(TComponent* AComponent);
    // Removes AComponent from the owned list after the remove notification; it
    // is not freed.
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, the last inserted first.
    void DestroyComponents();

    TComponentState ComponentState() const { return state_; }
    bool IsLoading() const { return state_.Contains(csLoading); }
    bool IsDestroying() const { return state_.Contains(csDestroying); }

    // Marks the component and everything it owns as being destroyed
    // (csDestroying), which silences their events; idempotent.
    void Destroying();

    // Asks for a remove notification (Notification(this, opRemove)) to be sent
    // to AComponent when this component is freed; the request goes both ways.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Puts this component and everything it owns into the loading state, in
    // which property setters only remember values (Active, Connected, names).
    void BeginLoading();
    // Ends the loading state of this component and what it owns and runs
    // Loaded on each: the owned components in order, then this one.
    void EndLoading();

    std::intptr_t Tag = 0;  // free for the application's use

protected:
    // Called when AComponent is inserted into or removed from this component's
    // owner, or when a component this one asked to be notified about is freed.
    // The default forwards the notification to every owned component.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    // Called once after loading ends; applies the values remembered while
    // loading. Overrides call the inherited Loaded first.
    virtual void Loaded();

private:
    void SetLoadingState(bool loading);
    void ForgetFreeNotification(TComponent* AComponent);

    TComponent* owner_ = nullptr;           // the owner, or none
    std::string name_;                      // the component name
    std::vector<TComponent*> components_;   // owned components, in insertion order
    std::vector<TComponent*> freeNotifies_; // components told when this one is freed
    TComponentState state_;                 // loading, reading, destroying
};

}  // namespace ostrel
