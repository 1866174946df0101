// Field and index definitions: what a dataset knows of its columns and indexes
// before it makes fields. A dataset fills its FieldDefs when it opens (or when
// asked through Update); fields are made from them (CreateFields) or bound to
// them by name (BindFields).
#pragma once

#include <string>

#include "platform/collection.h"
#include "platform/db_types.h"

namespace ostrel {

class TField;
class TFieldDefs;
class TIndexDefs;

class TFieldDef : public TNamedItem {
public:
    // Number of the column in the dataset's record, from 1; 0 while unknown.
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int Value) { fieldNo_ = Value; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType Value);
    // Characters, bytes or decimals, by type.
    int Size() const { return size_; }
    void SetSize(int Value);
    int Precision() const { return precision_; }
    void SetPrecision(int Value);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes Value);
    bool Required() const { return attributes_.Contains(faRequired); }
    void SetRequired(bool Value);
    bool InternalCalcField() const { return internalCalcField_; }
    void SetInternalCalcField(bool Value);

    TFieldDefs* FieldDefs() const;
    // Makes the field of the definition's default class, owned by Owner and
    // attached to the definitions' dataset; raises "Field '%s' is of an unknown
    // type" for a type without a field class.
    TField* CreateField(TComponent* Owner);

    // Copies another TFieldDef (number, name, type, size, precision, attributes).
    void Assign(const TPersistent* Source) override;

private:
    int fieldNo_ = 0;
    TFieldType dataType_ = ftUnknown;
    int size_ = 0;
    int precision_ = 0;
    TFieldAttributes attributes_;
    bool internalCalcField_ = false;
};

class TFieldDefs : public TDefCollection {
public:
    TFieldDefs(TDataSet* ADataSet, TPersistent* AOwner);

    TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
    TFieldDef* operator[](int Index) const { return Items(Index); }
    // A new definition at the end (its number is its position, from 1).
    TFieldDef* AddFieldDef();
    void Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
    // The definition named Name; raises "Field '%s' not found".
    TFieldDef* Find(const std::string& Name) const;
    // Refills the definitions from the dataset when they are not up to date
    // (TDataSet::InitFieldDefs).
    void Update();
    // Whether CreateFields also makes fields for hidden definitions.
    bool HiddenFields = false;

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
};

class TIndexDef : public TNamedItem {
public:
    // The index's fields separated by ";" (empty for an expression index).
    std::string Fields() const;
    void SetFields(const std::string& Value);
    // The fields sorted descending (a subset of Fields).
    const std::string& DescFields() const { return descFields_; }
    void SetDescFields(const std::string& Value);
    // The fields compared without regard to case.
    const std::string& CaseInsFields() const { return caseInsFields_; }
    void SetCaseInsFields(const std::string& Value);
    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& Value);
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions Value);
    const std::string& Source() const { return source_; }
    void SetSource(const std::string& Value) { source_ = Value; }

    // Copies another TIndexDef.
    void Assign(const TPersistent* Source) override;

private:
    std::string fields_;
    std::string descFields_;
    std::string caseInsFields_;
    std::string expression_;
    std::string source_;
    TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
public:
    TIndexDefs(TDataSet* ADataSet, TPersistent* AOwner);

    TIndexDef* Items(int Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
    TIndexDef* operator[](int Index) const { return Items(Index); }
    TIndexDef* AddIndexDef();
    void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
    // The definition named Name; raises "Index '%s' not found".
    TIndexDef* Find(const std::string& Name) const;
    // The first index whose fields are Fields, or whose leading fields are
    // Fields; with CaseInsensitive only case-insensitive indexes; none if none.
    TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
    // As GetIndexForFields, raising "No index for fields '%s'" when none fits.
    TIndexDef* FindIndexForFields(const std::string& Fields) const;
    // Refills the definitions from the dataset (TDataSet::UpdateIndexDefs).
    void Update();

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace ostrel
