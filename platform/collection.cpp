/*
 * Holds items in an owning, ordered vector and funnels changes to them into one hook, Update. An
 * item reports its own change through its collection_ pointer, structural changes go through
 * TCollection::Changed, and both stay silent while updateCount_ is above zero; the outermost
 * EndUpdate then sends a single whole-collection Update. TDefCollection turns that hook into a
 * DefChanged call on its dataset, which internalUpdateCount_ suppresses while UpdateDefs refills
 * the items.
 */
#include "platform/collection.h"

#include <algorithm>

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/string_list.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// Searches the vector on each call, so no stored position has to be kept right when items are
// inserted, moved or deleted.
int TCollectionItem::Index() const {
    if (collection_ == nullptr) return -1;
    const auto& items = collection_->items_;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

void TCollectionItem::SetIndex(int Value) {
    if (collection_ == nullptr || Value == Index()) return;
    collection_->MoveItem(this, Value);
    Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

void TCollectionItem::Changed(bool AllItems) {
    if (collection_ != nullptr && collection_->updateCount_ == 0) {
        collection_->Update(AllItems ? nullptr : this);
    }
}

TCollection::~TCollection() {
    // Items are freed without Update: the collection is going away.
    items_.clear();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int Index) {
    if (Index < 0 || Index > Count()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    std::unique_ptr<TCollectionItem> item = CreateItem();
    TCollectionItem* raw = item.get();
    // The back pointer and the ID must be set before SetItemName, which builds a default name from
    // the ID and checks it for duplicates through Collection().
    raw->collection_ = this;
    // The counter only goes up, so a deleted item's ID is not handed out again: after IDs 0, 1 and
    // 2, deleting 2 and adding gives 3.
    raw->id_ = nextId_++;
    items_.insert(items_.begin() + Index, std::move(item));
    SetItemName(raw);
    Notify(raw, cnAdded);
    Changed();
    return raw;
}

void TCollection::Delete(int Index) {
    TCollectionItem* item = Items(Index);
    // Notify runs before the erase so that a handler still finds the item alive and at its index.
    Notify(item, cnDeleting);
    items_.erase(items_.begin() + Index);
    Changed();
}

void TCollection::Clear() {
    if (items_.empty()) return;
    InsideUpdate(*this, [&] {
        while (!items_.empty()) {
            Notify(items_.back().get(), cnDeleting);
            items_.pop_back();
        }
    });
}

TCollectionItem* TCollection::Items(int Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    return items_[static_cast<std::size_t>(Index)].get();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
    for (const auto& item : items_) {
        if (item->id_ == ID) return item.get();
    }
    return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

void TCollection::MoveItem(TCollectionItem* Item, int NewIndex) {
    const int cur = Item->Index();
    if (cur < 0) return;
    NewIndex = std::clamp(NewIndex, 0, Count() - 1);
    std::unique_ptr<TCollectionItem> held = std::move(items_[static_cast<std::size_t>(cur)]);
    items_.erase(items_.begin() + cur);
    // NewIndex is the position after the move: with A B C D, moving A to 2 leaves B C D after the
    // erase and gives B C A D.
    items_.insert(items_.begin() + NewIndex, std::move(held));
}

void TCollection::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TCollection*>(Source)) {
        // Without this test, Clear would empty the source before the copy.
        if (src == this) return;
        InsideUpdate(*this, [&] {
            Clear();
            for (const auto& item : src->items_) Add()->Assign(item.get());
        });
        return;
    }
    TPersistent::Assign(Source);
}

void TNamedItem::SetName(const std::string& Value) {
    if (Value == name_) return;
    if (!Value.empty()) {
        if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) {
            TNamedItem* other = defs->Find(Value);
            // The lookup ignores case, so an item changing only the case of its name finds itself,
            // which is no duplicate.
            if (other != nullptr && other != this) {
                DatabaseErrorFmt("Duplicate name '%s' in %s", Value, defs->ClassName());
            }
        }
    }
    name_ = Value;
    Changed(false);
}

TDefCollection::TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, std::string ItemBaseName)
    : TOwnedCollection(AOwner), dataSet_(ADataSet), itemBaseName_(std::move(ItemBaseName)) {}

TNamedItem* TDefCollection::Find(const std::string& AName) const {
    const int i = IndexOf(AName);
    return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(const std::string& AName) const {
    for (int i = 0; i < Count(); ++i) {
        // The unchecked cast requires that CreateItem of a TDefCollection make only TNamedItem
        // objects.
        const auto* item = static_cast<const TNamedItem*>(Items(i));
        if (vovida::AnsiSameText(item->Name(), AName)) return i;
    }
    return -1;
}

void TDefCollection::GetItemNames(TStrings& List) const {
    InsideUpdate(List, [&] {
        List.Clear();
        for (int i = 0; i < Count(); ++i) {
            const auto* item = static_cast<const TNamedItem*>(Items(i));
            if (!item->Name().empty()) List.Add(item->Name());
        }
    });
}

void TDefCollection::UpdateDefs(const std::function<void()>& Method) {
    if (updated_) return;
    // Raised around the whole bracket because the closing EndUpdate, when outermost, calls Update,
    // which must still see it above zero to skip DefChanged; OnUpdate fires regardless. If Method
    // throws, updated_ stays false and the next call tries again.
    ++internalUpdateCount_;
    try {
        InsideUpdate(*this, Method);
    } catch (...) {
        --internalUpdateCount_;
        throw;
    }
    --internalUpdateCount_;
    updated_ = true;
}

void TDefCollection::Update(TCollectionItem* /*Item*/) {
    if (dataSet_ != nullptr && !dataSet_->IsLoading() && internalUpdateCount_ == 0) {
        dataSet_->DefChanged(this);
    }
    if (OnUpdate) OnUpdate(this);
}

void TDefCollection::SetItemName(TCollectionItem* Item) {
    auto* named = dynamic_cast<TNamedItem*>(Item);
    // A name the item already carries, say from CreateItem, is kept.
    if (named != nullptr && named->Name().empty() && dataSet_ != nullptr) {
        const std::string name = dataSet_->Name() + itemBaseName_ + std::to_string(named->ID() + 1);
        // A real definition may already carry that name; the item then stays unnamed.
        if (Find(name) == nullptr) named->SetName(name);
    }
}

}  // namespace ostrel
