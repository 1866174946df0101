/*
 * Keeps a parameter's name, type, value and bound flag consistent, and gives a parameter list its
 * lookups and comparison. Each typed setter fixes the type and then goes through SetValue, which
 * settles the bound flag and infers a type only while none is known. Typed getters test for null
 * before they convert. Copying from a field or another parameter writes the members directly and
 * so bypasses that inference. The list searches its items in index order, and AssignValues hands
 * each match to Assign.
 */
#include "platform/params.h"

#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/typed_fields.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"

namespace ostrel {

namespace {

// Null and empty variants fall to the default, so a parameter left at ftUnknown can still take its
// type from a later value.
TFieldType FieldTypeOfVariant(const Variant& V) {
    switch (V.VarType()) {
        case varSmallint: case varShortInt: case varByte: return ftSmallint;
        case varInteger: case varLongWord: return ftInteger;
        case varSingle: case varDouble: return ftFloat;
        case varCurrency: return ftBCD;
        case varDate: return ftDateTime;
        case varString: case varOleStr: return ftString;
        case varBoolean: return ftBoolean;
        case varWord: return ftWord;
        case varInt64: return ftLargeint;
        default: return ftUnknown;
    }
}

}  // namespace

// Renaming reports itself through Changed; SetDataType and SetValue store without doing so.
void TParam::SetName(const std::string& Value) {
    name_ = Value;
    Changed(false);
}

void TParam::SetDataType(TFieldType Value) { dataType_ = Value; }

// Inference happens once: after a first integer has made the type ftInteger, a later string is
// stored as it is and the type stays ftInteger. Passing Unassigned resets the bound flag, where
// Clear leaves it alone.
void TParam::SetValue(const Variant& V) {
    bound_ = !V.IsEmpty();
    if (dataType_ == ftUnknown) dataType_ = FieldTypeOfVariant(V);
    value_ = V;
}

std::int32_t TParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
std::int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
bool TParam::AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
double TParam::AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
Currency TParam::AsCurrency() const { return IsNull() ? Currency() : value_.AsCurrency(); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }

// The parameter's type decides here, not the variant's: a value stored under ftBoolean is written
// as a Boolean word, anything else by the variant's own text.
std::string TParam::AsString() const {
    if (IsNull()) return std::string();
    if (dataType_ == ftBoolean) return vovida::FormatCanonicalBoolean(value_.AsBoolean());
    return value_.AsString();
}

// The type must be set before SetValue, or inference would choose it: a currency would become
// ftBCD instead of ftCurrency, and a memo ftString.
void TParam::SetAsInteger(std::int32_t V) { dataType_ = ftInteger; SetValue(Variant(V)); }
void TParam::SetAsSmallInt(std::int32_t V) { dataType_ = ftSmallint; SetValue(Variant(V)); }
void TParam::SetAsWord(std::int32_t V) { dataType_ = ftWord; SetValue(Variant(V)); }
void TParam::SetAsLargeInt(std::int64_t V) { dataType_ = ftLargeint; SetValue(Variant(static_cast<long long>(V))); }
void TParam::SetAsBoolean(bool V) { dataType_ = ftBoolean; SetValue(Variant(V)); }
void TParam::SetAsFloat(double V) { dataType_ = ftFloat; SetValue(Variant(V)); }
void TParam::SetAsCurrency(Currency V) { dataType_ = ftCurrency; SetValue(Variant(V)); }
void TParam::SetAsBCD(Currency V) { dataType_ = ftBCD; SetValue(Variant(V)); }
// The date, time and date-time setters store the value whole; only the type tells them apart.
void TParam::SetAsDateTime(TDateTime V) { dataType_ = ftDateTime; SetValue(Variant::FromDateTime(V)); }
void TParam::SetAsDate(TDateTime V) { dataType_ = ftDate; SetValue(Variant::FromDateTime(V)); }
void TParam::SetAsTime(TDateTime V) { dataType_ = ftTime; SetValue(Variant::FromDateTime(V)); }
void TParam::SetAsString(const std::string& V) { dataType_ = ftString; SetValue(Variant(V)); }
void TParam::SetAsMemo(const std::string& V) { dataType_ = ftMemo; SetValue(Variant(V)); }
void TParam::SetAsBlob(const std::string& V) { dataType_ = ftBlob; SetValue(Variant(V)); }

void TParam::AssignField(const TField* Field) {
    if (Field == nullptr) return;
    dataType_ = Field->DataType();
    if (const auto* s = dynamic_cast<const TStringField*>(Field); s != nullptr && s->FixedChar()) {
        dataType_ = ftFixedChar;
    }
    // A null field leaves an empty value, yet the parameter still ends up bound, unlike after
    // SetValue with an empty variant.
    value_ = Field->IsNull() ? Variant() : Field->AsVariant();
    // A parameter that already has a name keeps it, so a field of another name can supply its
    // value.
    if (name_.empty()) name_ = Field->FieldName();
    bound_ = true;
}

void TParam::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TParam*>(Source)) {
        name_ = src->name_;
        dataType_ = src->dataType_;
        paramType_ = src->paramType_;
        value_ = src->value_;
        bound_ = src->bound_;
        Changed(false);
        return;
    }
    if (const auto* field = dynamic_cast<const TField*>(Source)) {
        AssignField(field);
        return;
    }
    TCollectionItem::Assign(Source);
}

void TParam::AssignTo(TPersistent* Dest) const {
    if (auto* field = dynamic_cast<TField*>(Dest)) {
        field->SetAsVariant(value_);
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
    TParam* p = AddParam();
    p->SetName(ParamName);
    p->SetDataType(FldType);
    p->SetParamType(ParamType);
    return p;
}

// With duplicate names the one at the lowest index wins, and the later ones can't be reached by
// name.
TParam* TParams::FindParam(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        if (vovida::AnsiSameText(Items(i)->Name(), Name)) return Items(i);
    }
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& Name) const {
    TParam* p = FindParam(Name);
    if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", Name);
    return p;
}

// Goes through Assign, so a match takes over the type, parameter type, bound flag and the source's
// spelling of the name as well. Names found only in Source are skipped.
void TParams::AssignValues(const TParams& Source) {
    for (int i = 0; i < Source.Count(); ++i) {
        TParam* mine = FindParam(Source.Items(i)->Name());
        if (mine != nullptr) mine->Assign(Source.Items(i));
    }
}

// Compares by position, so the same parameters in another order are unequal. Names must match in
// case too, unlike in FindParam.
bool TParams::IsEqual(const TParams& Other) const {
    if (Count() != Other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = Other.Items(i);
        if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->IsNull() != b->IsNull() ||
            a->Bound() != b->Bound() || a->ParamType() != b->ParamType()) {
            return false;
        }
        // The test above has made sure that both are null or neither is, so checking one side is
        // enough.
        if (!a->IsNull() && !VarSameValue(a->Value(), b->Value())) return false;
    }
    return true;
}

}  // namespace ostrel
