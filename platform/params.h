// Parameters: named values with a field type, as statements and stored
// procedures take them. The engine's parameter list (TVOVIDAParams) assigns to
// and from these.
#pragma once

#include <string>

#include "platform/collection.h"
#include "platform/db_types.h"
#include "platform/variant.h"

namespace ostrel {

class TField;
class TParams;

class TParam : public TCollectionItem {
public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& Value);
    TFieldType DataType() const { return dataType_; }
    // Stores the type; the value is kept.
    void SetDataType(TFieldType Value);
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType Value) { paramType_ = Value; }
    // A value was given (not Unassigned).
    bool Bound() const { return bound_; }
    void SetBound(bool Value) { bound_ = Value; }

    bool IsNull() const { return value_.IsClear(); }
    // The value becomes Unassigned; Bound is kept.
    void Clear() { value_ = Variant(); }
    const Variant& Value() const { return value_; }
    // Stores the value; Bound becomes true unless it is Unassigned. A parameter of
    // unknown type takes the type of the value.
    void SetValue(const Variant& V);

    // Typed access: each setter sets the type, then the value; each getter gives
    // 0, False, "" or the zero date for a null parameter.
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t V);
    std::int32_t AsSmallInt() const { return AsInteger(); }
    void SetAsSmallInt(std::int32_t V);
    std::int32_t AsWord() const { return AsInteger(); }
    void SetAsWord(std::int32_t V);
    std::int64_t AsLargeInt() const;
    void SetAsLargeInt(std::int64_t V);
    bool AsBoolean() const;
    void SetAsBoolean(bool V);
    double AsFloat() const;
    void SetAsFloat(double V);
    Currency AsCurrency() const;
    void SetAsCurrency(Currency V);
    Currency AsBCD() const { return AsCurrency(); }
    void SetAsBCD(Currency V);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime V);
    TDateTime AsDate() const { return AsDateTime(); }
    void SetAsDate(TDateTime V);
    TDateTime AsTime() const { return AsDateTime(); }
    void SetAsTime(TDateTime V);
    // "" for null, "True"/"False" for Booleans, else the value as text.
    std::string AsString() const;
    void SetAsString(const std::string& V);
    std::string AsMemo() const { return AsString(); }
    void SetAsMemo(const std::string& V);
    std::string AsBlob() const { return AsString(); }
    void SetAsBlob(const std::string& V);

    // Type, value, bound flag and name from a field (a fixed-length string
    // field gives ftFixedChar).
    void AssignField(const TField* Field);
    // Copies another TParam (name, type, parameter type, value, bound flag) or a field.
    void Assign(const TPersistent* Source) override;
    // Writes the value into a field.
    void AssignTo(TPersistent* Dest) const override;

    std::string GetDisplayName() const override { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

private:
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    TParamType paramType_ = ptUnknown;
    Variant value_;
    bool bound_ = false;
};

class TParams : public TOwnedCollection {
public:
    explicit TParams(TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

    TParam* Items(int Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }
    TParam* operator[](int Index) const { return Items(Index); }
    TParam* AddParam() { return static_cast<TParam*>(TCollection::Add()); }
    TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
    // The first parameter of that name (without regard to case), or none.
    TParam* FindParam(const std::string& Name) const;
    // Raises "Parameter '%s' not found".
    TParam* ParamByName(const std::string& Name) const;
    // Each parameter of Source gives its value to the parameter of the same name here.
    void AssignValues(const TParams& Source);
    bool IsEqual(const TParams& Other) const;

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TParam>(); }
};

}  // namespace ostrel
