// Collections: ordered lists of items that the collection owns, with change
// brackets (BeginUpdate/EndUpdate) and an Update hook; named items; and the
// definition collections (field, index definitions) that belong to a dataset,
// know whether they mirror it (Updated), and find items by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"

namespace ostrel {

class TCollection;
class TDataSet;
class TStrings;

// One item of a collection. Items are made by their collection (Add, Insert)
// and freed by it (Delete, Clear, the collection's destructor).
class TCollectionItem : public TPersistent {
public:
    TCollectionItem() = default;
    ~TCollectionItem() override = default;

    TCollection* Collection() const { return collection_; }
    // A number unique within the collection, kept for the item's life.
    int ID() const { return id_; }
    // Position in the collection; -1 when in none.
    int Index() const;
    // Moves the item to another position.
    virtual void SetIndex(int Value);

    // The text that lists show for the item; the default is the class name.
    virtual std::string GetDisplayName() const { return ClassName(); }
    virtual void SetDisplayName(const std::string& /*Value*/) { Changed(false); }
    std::string DisplayName() const { return GetDisplayName(); }

    TPersistent* GetOwner() const override;

protected:
    // Tells the collection that this item (or, with AllItems, the whole
    // collection) changed; nothing happens inside an update bracket.
    void Changed(bool AllItems);
    // Runs Body inside one update bracket of the owning collection (directly
    // when the item is in none).
    template <class Body>
    void InsideOwnerUpdate(Body&& body) {
        if (collection_ == nullptr) {
            body();
        } else {
            InsideUpdate(*collection_, body);
        }
    }

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;  // the owning collection
    int id_ = 0;                         // the item's number in it
};

enum TCollectionNotification : std::uint8_t { cnAdded, cnExtracting, cnDeleting };

// An ordered collection of items of one class, made by CreateItem.
class TCollection : public TPersistent {
public:
    TCollection() = default;
    ~TCollection() override;

    // Makes a new item at the end; returns it (owned by the collection).
    TCollectionItem* Add();
    // Makes a new item at Index.
    TCollectionItem* Insert(int Index);
    // Frees the item at Index.
    void Delete(int Index);
    // Frees every item.
    void Clear();

    int Count() const { return static_cast<int>(items_.size()); }
    // The item at Index; raises EListError "List index out of bounds (%d)".
    TCollectionItem* Items(int Index) const;
    TCollectionItem* FindItemID(int ID) const;

    // Brackets a batch of changes: Update runs once, at the last EndUpdate.
    void BeginUpdate();
    virtual void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Copies the items of another collection (each item Assigns its counterpart).
    void Assign(const TPersistent* Source) override;

protected:
    // Makes a new, unattached item of the collection's item class.
    virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
    // Called after a change outside update brackets: Item changed, or the whole
    // collection when Item is none.
    virtual void Update(TCollectionItem* /*Item*/) {}
    // Called when an item is inserted; may give it a default name.
    virtual void SetItemName(TCollectionItem* /*Item*/) {}
    virtual void Notify(TCollectionItem* /*Item*/, TCollectionNotification /*Action*/) {}
    // Update(nullptr) unless inside an update bracket.
    void Changed();

private:
    friend class TCollectionItem;
    void MoveItem(TCollectionItem* Item, int NewIndex);

    std::vector<std::unique_ptr<TCollectionItem>> items_;  // the items, in order
    int nextId_ = 0;       // ID of the next item made
    int updateCount_ = 0;  // depth of BeginUpdate brackets
};

// A collection that names its owner (GetOwner).
class TOwnedCollection : public TCollection {
public:
    explicit TOwnedCollection(TPersistent* AOwner) : owner_(AOwner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;  // the object the collection belongs to
};

// An item with a name unique within its definition collection.
class TNamedItem : public TCollectionItem {
public:
    const std::string& Name() const { return name_; }
    // Renames the item; inside a TDefCollection a name another item has
    // (without regard to case) raises EDatabaseError "Duplicate name '%s' in %s".
    virtual void SetName(const std::string& Value);
    std::string GetDisplayName() const override { return name_; }
    void SetDisplayName(const std::string& Value) override { SetName(Value); }

private:
    std::string name_;  // the item's name
};

// A collection of definitions of a dataset (fields, indexes). Updated tells
// whether the items mirror the dataset; a change of the items tells the dataset
// (DefChanged) unless the dataset itself is filling them.
class TDefCollection : public TOwnedCollection {
public:
    // ItemBaseName names items added without a name: dataset name + ItemBaseName
    // + the item's ID + 1 ("Table1Field3").
    TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, std::string ItemBaseName);

    TDataSet* DataSet() const { return dataSet_; }
    bool Updated() const { return updated_; }
    void SetUpdated(bool Value) { updated_ = Value; }

    // The item named AName (without regard to case), or none.
    TNamedItem* Find(const std::string& AName) const;
    int IndexOf(const std::string& AName) const;
    void GetItemNames(TStrings& List) const;

    // Runs Method to refill the items when they are not up to date, inside an
    // update bracket that does not count as a change by the user; then Updated.
    void UpdateDefs(const std::function<void()>& Method);

    TNotifyEvent OnUpdate;  // after each change of the items

protected:
    void Update(TCollectionItem* Item) override;
    void SetItemName(TCollectionItem* Item) override;
    bool InternalUpdating() const { return internalUpdateCount_ > 0; }

private:
    TDataSet* dataSet_;             // the dataset the definitions describe
    std::string itemBaseName_;      // middle part of default item names
    bool updated_ = false;          // the items mirror the dataset
    int internalUpdateCount_ = 0;   // depth of UpdateDefs
};

}  // namespace ostrel
