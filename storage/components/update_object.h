// Update objects: what a dataset's UpdateObject is. TVOVIDADataSetUpdateObject
// knows its dataset and applies one change to it; TVOVIDAUpdateSQL does so with
// one SQL statement per kind of change. A provider applying its changes through
// a session-bound dataset runs that statement with the changed record's values
// as its parameters (TVOVIDADBDataSet::PSUpdateRecord): ":Name" takes the
// field's new value, ":OLD_Name" its value before the change.
#pragma once

#include <array>
#include <string>

#include "platform/component.h"
#include "platform/db_types.h"
#include "platform/string_list.h"

namespace ostrel {

class TVOVIDADataSet;

class TVOVIDADataSetUpdateObject : public TComponent {
public:
    explicit TVOVIDADataSetUpdateObject(TComponent* AOwner) : TComponent(AOwner) {}

    // The dataset whose changes the object applies, or none.
    virtual TVOVIDADataSet* GetDataSet() const = 0;
    // Points the object at a dataset (none: at nothing). The dataset's
    // SetUpdateObject calls it; call that instead.
    virtual void SetDataSet(TVOVIDADataSet* Value) = 0;
    // Applies a change of kind UpdateKind of the dataset's current record.
    virtual void Apply(TUpdateKind UpdateKind) = 0;
};

class TVOVIDAUpdateSQL : public TVOVIDADataSetUpdateObject {
public:
    explicit TVOVIDAUpdateSQL(TComponent* AOwner) : TVOVIDADataSetUpdateObject(AOwner) {}

    TVOVIDADataSet* GetDataSet() const override { return dataSet_; }
    void SetDataSet(TVOVIDADataSet* Value) override { dataSet_ = Value; }

    // The statement of each kind of change, as lines.
    TStringList& ModifySQL() { return sql_[ukModify]; }
    TStringList& InsertSQL() { return sql_[ukInsert]; }
    TStringList& DeleteSQL() { return sql_[ukDelete]; }
    // The statement of UpdateKind as one text; empty when there is none.
    std::string GetSQL(TUpdateKind UpdateKind) const;

    // Runs the statement of UpdateKind for the current record of the dataset,
    // which must be session-bound: ":Name" takes the field's value, ":OLD_Name"
    // the value as the edit began (the current value outside Edit and Insert).
    // "Record not found or changed by another user" when it changes no row.
    void Apply(TUpdateKind UpdateKind) override;

protected:
    // A freed dataset leaves the object pointing at nothing.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TVOVIDADataSet* dataSet_ = nullptr;  // not owned
    std::array<TStringList, 3> sql_;     // by TUpdateKind
};

}  // namespace ostrel
