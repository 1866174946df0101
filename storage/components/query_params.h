// TVOVIDAParams, the parameter list of a query, of a server procedure call and of
// a custom function call. It finds the ":name" parameters of SQL text one
// statement at a time, keeps one value per name (same-named occurrences share the
// first one's value), converts values between variants and the engine's value
// form, and turns the whole list into the engine's parameter block (and back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/collection.h"
#include "platform/db_types.h"
#include "platform/variant.h"
#include "storage/engine/field_definition.h"

namespace ostrel {

class TField;
class TVOVIDAParams;

// The engine's parameter block: one field definition per parameter (number,
// name, engine type and subtype, value size as Size, scale 4 for BCD, the slot's
// offset as NullFlagOffset) and the value block, where each parameter's slot is a
// flag byte (1: a value follows, 0: NULL) and its value in the engine's form. A
// BLOB (and a text over 512 characters) travels as a BLOB reference
// (storage/lib/blob_reference.h) to bytes kept in Blobs, valid as long as the block.
struct TEngineParams {
    std::vector<vovida::TFieldDefinition> Definitions;
    std::vector<std::uint8_t> Values;
    std::vector<std::vector<std::uint8_t>> Blobs;
};

class TVOVIDAParam : public TCollectionItem {
public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& Value);
    // Type and value are those of the first parameter of the same name.
    TFieldType DataType() const;
    // Stores the type and clears the value.
    void SetDataType(TFieldType Value);
    Variant Value() const;
    // Stores the value (Bound unless Unassigned); a parameter of unknown type
    // takes the type of the value.
    void SetValue(const Variant& Value);
    bool Bound() const;
    void SetBound(bool Value);
    bool IsNull() const;
    // Makes the value NULL; Bound stays.
    void Clear();

    std::int32_t AsSmallInt() const { return AsInteger(); }
    void SetAsSmallInt(std::int32_t V) { SetTyped(ftSmallint, Variant(V)); }
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t V) { SetTyped(ftInteger, Variant(V)); }
    std::int32_t AsWord() const { return AsInteger(); }
    void SetAsWord(std::int32_t V) { SetTyped(ftWord, Variant(V)); }
    std::int64_t AsLargeInt() const;
    void SetAsLargeInt(std::int64_t V) { SetTyped(ftLargeint, Variant(static_cast<long>(V))); }
    bool AsBoolean() const;
    void SetAsBoolean(bool V) { SetTyped(ftBoolean, Variant(V)); }
    double AsFloat() const;
    void SetAsFloat(double V) { SetTyped(ftFloat, Variant(V)); }
    Currency AsCurrency() const;
    void SetAsCurrency(Currency V) { SetTyped(ftCurrency, Variant(V)); }
    Currency AsBCD() const { return AsCurrency(); }
    void SetAsBCD(Currency V) { SetTyped(ftBCD, Variant(V)); }
    TDateTime AsDateTime() const;
    void SetAsDate(TDateTime V) { SetTyped(ftDate, Variant::FromDateTime(V)); }
    void SetAsTime(TDateTime V) { SetTyped(ftTime, Variant::FromDateTime(V)); }
    void SetAsDateTime(TDateTime V) { SetTyped(ftDateTime, Variant::FromDateTime(V)); }
    // "" for NULL, "True" or "False" for a Boolean, else the value as text.
    std::string GetAsString() const;
    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& V) { SetTyped(ftString, Variant(V)); }
    void SetAsMemo(const std::string& V) { SetTyped(ftMemo, Variant(V)); }
    void SetAsBlob(const std::string& V) { SetTyped(ftBlob, Variant(V)); }

    // Bytes of the value in the engine's form; raises "Field '%s' is of an unknown
    // type" or "... unsupported type".
    int GetDataSize() const;
    // The value in the engine's form (GetDataSize bytes).
    void GetData(void* Buffer) const;
    // The value from the engine's form, by DataType.
    void SetData(const void* Buffer);
    void SetBlobData(const void* Buffer, int Size);

    // Type, value (NULL for a null field), name and Bound from a field; a
    // fixed-length string gives ftFixedChar, a memo over 512 characters ftString.
    void AssignField(const TField* Field);
    void Assign(const TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) const override;
    std::string GetDisplayName() const override;

private:
    friend class TVOVIDAParams;
    // The first parameter of this name in the list (this one when none is earlier).
    TVOVIDAParam* Resolved() const;
    void SetTyped(TFieldType Type, const Variant& V);

    std::string name_;
    Variant value_;
    bool null_ = true;
    TFieldType dataType_ = ftUnknown;
    bool bound_ = false;
};

class TVOVIDAParams : public TOwnedCollection {
public:
    explicit TVOVIDAParams(TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

    // The parameter holding the value of the Index-th item.
    TVOVIDAParam* GetItem(int Index) const;
    TVOVIDAParam* operator[](int Index) const { return GetItem(Index); }
    TVOVIDAParam* AddParam() { return static_cast<TVOVIDAParam*>(TCollection::Add()); }
    // The first item of that name (without regard to case), or none.
    TVOVIDAParam* FindParam(const std::string& Name) const;
    // Raises "Parameter '%s' not found".
    TVOVIDAParam* ParamByName(const std::string& Name) const;
    // Each parameter of Source gives its value to the item of the same name here.
    void AssignValues(const TVOVIDAParams& Source);
    bool IsEqual(const TVOVIDAParams& Other) const;
    void AssignTo(TPersistent* Dest) const override;

    // Splits the next statement off SQL from Pos (0-based; Line and Column are its
    // 1-based place) and finds its parameters: Text gets the statement with "?" for
    // each ":name" (a name met again adds another item); StartLine and
    // StartColumn where it began. DoCreate clears the list first and adds the
    // parameters. Quotes and brackets are copied unchanged; ";" ends the statement.
    void ParseSQL(const std::string& SQL, std::size_t& Pos, int& Line, int& Column, int& StartLine,
                  int& StartColumn, bool DoCreate, std::string& Text);

    // The engine parameter block of the list; "No parameter type for parameter '%s'"
    // for a parameter without a type. An empty or all-blank string goes as NULL,
    // texts over 512 characters and BLOBs as BLOB references.
    TEngineParams BuildEngineParams() const;
    // Clears the list and makes one parameter per definition, valued from Values.
    void LoadEngineParams(const std::vector<vovida::TFieldDefinition>& Definitions, const std::uint8_t* Values);

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TVOVIDAParam>(); }
};

}  // namespace ostrel
