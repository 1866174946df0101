// The field and index definitions with which a table component describes the
// table it creates or opens: the dataset framework's definitions plus what the
// engine stores per field (description, default, minimum and maximum value
// texts, character case, compression) and per index (descending fields, key
// compression). The table component owns both collections and fills them from
// the engine when it opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/collection.h"
#include "platform/db_types.h"

namespace ostrel {

class TDataSet;

class TVOVIDAFieldDef : public TNamedItem {
public:
    // The field's number in its table; 0 while not known.
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int Value) { fieldNo_ = Value; }
    TFieldType DataType() const { return dataType_; }
    // Stores the type and gives Size the type's default size.
    void SetDataType(TFieldType Value);
    int Size() const { return size_; }
    // Stores the size, then raises "Invalid field size" for a non-zero size the
    // type does not allow (the size stays stored).
    void SetSize(int Value);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes Value);
    bool Required() const { return attributes_.Contains(faRequired); }
    void SetRequired(bool Value);
    // Value texts in the engine's canonical form; the engine checks them.
    std::string DefaultValue;
    std::string MinValue;
    std::string MaxValue;
    std::string Description;
    TFieldCharCase CharCase = fcNoChange;
    std::uint8_t Compression = 0;  // BLOB compression level, 0 none

    // From a TFieldDef (number, name, type, size, attributes) or another
    // TVOVIDAFieldDef (also the engine's values), in one update bracket.
    void Assign(const TPersistent* Source) override;
    // Into a TFieldDef: number, name, type, size, precision 0, attributes.
    void AssignTo(TPersistent* Dest) const override;

private:
    int fieldNo_ = 0;
    int size_ = 0;
    TFieldType dataType_ = ftUnknown;
    TFieldAttributes attributes_;
};

class TVOVIDAFieldDefs : public TDefCollection {
public:
    // The definitions of DataSet (the table), owned by Owner.
    TVOVIDAFieldDefs(TDataSet* ADataSet, TPersistent* AOwner);

    TVOVIDAFieldDef* Items(int Index) const { return static_cast<TVOVIDAFieldDef*>(TCollection::Items(Index)); }
    TVOVIDAFieldDef* operator[](int Index) const { return Items(Index); }
    TVOVIDAFieldDef* AddFieldDef();
    // A new definition with every value; "Field name missing" for an empty name,
    // "Invalid field size" for a size the type refuses (nothing is added then).
    void Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false,
             const std::string& DefaultValue = "", const std::string& MinValue = "",
             const std::string& MaxValue = "", const std::string& Description = "",
             TFieldCharCase CharCase = fcNoChange, std::uint8_t Compression = 0);
    // The same with the field's number.
    void AddNumbered(int FieldNo, const std::string& Name, TFieldType DataType, int Size = 0,
                     bool Required = false, const std::string& DefaultValue = "",
                     const std::string& MinValue = "", const std::string& MaxValue = "",
                     const std::string& Description = "", TFieldCharCase CharCase = fcNoChange,
                     std::uint8_t Compression = 0);
    // The definition named Name; raises "Field '%s' not found".
    TVOVIDAFieldDef* Find(const std::string& Name) const;
    // Re-reads the definitions from the table through its field definitions.
    void Update();

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
};

class TVOVIDAIndexDef : public TNamedItem {
public:
    // The fields separated by ";"; empty for an expression index.
    std::string Fields() const;
    void SetFields(const std::string& Value);
    // The fields sorted descending; a non-empty value adds ixDescending.
    const std::string& DescFields() const { return descFields_; }
    void SetDescFields(const std::string& Value);
    TIndexOptions Options() const { return options_; }
    // ixDescending without DescFields makes every field descending.
    void SetOptions(TIndexOptions Value);
    TIndexCompression Compression = icNone;

    // The name, or "<Primary>" for an unnamed primary index.
    std::string GetDisplayName() const override;
    // From a TIndexDef (compression none) or another TVOVIDAIndexDef.
    void Assign(const TPersistent* Source) override;
    // Into a TIndexDef: name, fields, descending fields, options.
    void AssignTo(TPersistent* Dest) const override;

private:
    std::string fields_;
    std::string descFields_;
    TIndexOptions options_;
};

class TVOVIDAIndexDefs : public TDefCollection {
public:
    TVOVIDAIndexDefs(TDataSet* ADataSet, TPersistent* AOwner);

    TVOVIDAIndexDef* Items(int Index) const { return static_cast<TVOVIDAIndexDef*>(TCollection::Items(Index)); }
    TVOVIDAIndexDef* operator[](int Index) const { return Items(Index); }
    TVOVIDAIndexDef* AddIndexDef();
    // A new definition; "Duplicate index name '%s'" when the name is taken
    // (without regard to case).
    void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
             const std::string& DescFields = "", TIndexCompression Compression = icNone);
    // The definition named Name; raises "Index '%s' not found".
    TVOVIDAIndexDef* Find(const std::string& Name) const;
    // The first ascending, non-expression index (case-insensitive ones only when
    // CaseInsensitive) on exactly Fields, else the first whose leading fields are
    // Fields; none when there is none.
    TVOVIDAIndexDef* FindIndexForFields(const std::string& Fields, bool CaseInsensitive);
    // The same, case-sensitive, raising "No index for fields '%s'".
    TVOVIDAIndexDef* GetIndexForFields(const std::string& Fields);
    // Re-reads the definitions from the table.
    void Update();

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace ostrel
