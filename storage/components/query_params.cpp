/*
 * Keeps the parameters of SQL text and calls, and converts their values between variants, the
 * engine's stored bytes and whole parameter blocks. Type, value, NULL state and Bound go through
 * Resolved, which sends a repeated name to its first item, while the name stays with the item
 * itself. For a statement, ParseSQL fills the list in text order, values are set next, and
 * BuildEngineParams lays them out, by which time a type must be known. LoadEngineParams goes the
 * other way, from definitions and value bytes to items. GetDataSize and GetData must agree type by
 * type, since the block is sized by one and written by the other.
 */
#include "storage/components/query_params.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/params.h"
#include "platform/string_list.h"
#include "platform/typed_fields.h"
#include "storage/components/field_type_map.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/blob_reference.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"

namespace ostrel {

namespace {

constexpr std::size_t kMaxStringParamLength = 512;  // longer texts travel as memo BLOBs
// Longer names are cut, not refused, both when parsed and when written to a definition; SetName
// itself takes any length.
constexpr std::size_t kMaxParamNameLength = 60;

// Relies on the order of the TFieldType enumerators: what lies between the two ends counts as a
// BLOB, ftMemo included.
bool IsBlobType(TFieldType Type) { return Type >= ftBlob && Type <= ftTypedBinary; }

// The field type a variant's type gives a parameter that has none.
TFieldType TypeOfVariant(const Variant& V) {
    // Small types widen to the nearest field type, so a byte becomes ftSmallint. Null, empty and
    // array variants fall to ftUnknown, which leaves the parameter untyped until a later value or
    // an explicit type settles it.
    switch (V.VarType()) {
        case varSmallint:
        case varShortInt:
        case varByte: return ftSmallint;
        case varInteger:
        case varLongWord: return ftInteger;
        case varSingle:
        case varDouble: return ftFloat;
        case varCurrency: return ftBCD;
        case varDate: return ftDateTime;
        case varOleStr:
        case varString: return ftString;
        case varBoolean: return ftBoolean;
        case varWord: return ftWord;
        case varInt64: return ftLargeint;
        default: return ftUnknown;
    }
}

// Decides where an unquoted name ends: ":a-b" gives the name "a" and leaves "-b" in the text.
// Bytes from 128 to 254 pass, so letters outside ASCII can be part of a name. The argument is
// unsigned because std::isalnum is undefined for negative values.
bool IsNameChar(unsigned char C) {
    return std::isalnum(C) != 0 || C == '_' || (C >= 128 && C <= 254) || C == '!' || C == '$' || C == '@';
}

// Copies bytes instead of assigning through a typed pointer, because a value in the block follows
// a one-byte flag and so may lie at an unaligned address.
template <class T>
void Put(void* Buffer, T Value) {
    std::memcpy(Buffer, &Value, sizeof Value);
}

// The reading side of Put, with the same freedom from alignment.
template <class T>
T Get(const void* Buffer) {
    T value{};
    std::memcpy(&value, Buffer, sizeof value);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// One parameter

TVOVIDAParam* TVOVIDAParam::Resolved() const {
    // Searches from the front and stops at this item or at an earlier one of the same name,
    // whichever comes first. With the names id, qty, ID the third item resolves to the first. An
    // item without a name or outside a TVOVIDAParams stands for itself. The loop uses
    // TCollection::Items because GetItem calls Resolved and would recurse without end. The search
    // runs again on each access, so its result follows renames and deletions.
    auto* self = const_cast<TVOVIDAParam*>(this);
    auto* list = dynamic_cast<TVOVIDAParams*>(Collection());
    if (list == nullptr || name_.empty()) return self;
    for (int i = 0; i < list->Count(); ++i) {
        auto* item = static_cast<TVOVIDAParam*>(list->TCollection::Items(i));
        if (item == self) return self;
        if (vovida::AnsiSameText(item->name_, name_)) return item;
    }
    return self;
}

void TVOVIDAParam::SetName(const std::string& Value) {
    // A rename can change which item Resolved finds. No value moves with it: an item that leaves a
    // shared name shows its own stored type and value again.
    name_ = Value;
    Changed(false);
}

TFieldType TVOVIDAParam::DataType() const { return Resolved()->dataType_; }

void TVOVIDAParam::SetDataType(TFieldType Value) {
    // Acts on the shared item, so same-named parameters change type together. Bound is left as it
    // was.
    TVOVIDAParam* p = Resolved();
    p->dataType_ = Value;
    // A new type at run time leaves no value that could be of the old one.
    p->value_ = Variant();
    p->null_ = true;
}

Variant TVOVIDAParam::Value() const { return Resolved()->value_; }

void TVOVIDAParam::SetValue(const Variant& Value) {
    TVOVIDAParam* p = Resolved();
    // A Null variant still counts as bound; an empty one does not.
    p->bound_ = Value.VarType() != varEmpty;
    p->null_ = Value.IsClear();
    // An existing type is kept whatever the variant holds: a parameter that became ftInteger from
    // its first value stays ftInteger when a text is set later.
    if (p->dataType_ == ftUnknown) p->dataType_ = TypeOfVariant(Value);
    p->value_ = Value;
}

void TVOVIDAParam::SetTyped(TFieldType Type, const Variant& V) {
    // The type goes in before the value so that SetValue does not derive one from the variant.
    // SetAsWord passes a 32-bit integer, which would otherwise turn an untyped parameter into
    // ftInteger. Writing the member directly also avoids the clearing done by SetDataType.
    Resolved()->dataType_ = Type;
    SetValue(V);
}

bool TVOVIDAParam::Bound() const { return Resolved()->bound_; }

void TVOVIDAParam::SetBound(bool Value) { Resolved()->bound_ = Value; }

bool TVOVIDAParam::IsNull() const {
    const TVOVIDAParam* p = Resolved();
    // Either sign is enough: the flag, or a variant that holds nothing.
    return p->null_ || p->value_.IsClear();
}

void TVOVIDAParam::Clear() {
    TVOVIDAParam* p = Resolved();
    // The type is kept, so BuildEngineParams can still send a typed NULL.
    p->null_ = true;
    p->value_ = Variant();
}

// This getter and the numeric, Boolean and date ones below test for NULL first and give zero or
// false, so an empty variant is not converted. A caller that must tell 0 from NULL has to ask
// IsNull.
std::int32_t TVOVIDAParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }

std::int64_t TVOVIDAParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }

bool TVOVIDAParam::AsBoolean() const { return !IsNull() && Value().AsBoolean(); }

double TVOVIDAParam::AsFloat() const { return IsNull() ? 0.0 : Value().AsDouble(); }

Currency TVOVIDAParam::AsCurrency() const { return IsNull() ? Currency() : Value().AsCurrency(); }

TDateTime TVOVIDAParam::AsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }

std::string TVOVIDAParam::GetAsString() const {
    if (IsNull()) return {};
    // Goes by the parameter's type, not by the variant's, so the text form follows the declared
    // type.
    if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
    return Value().AsString();
}

std::string TVOVIDAParam::GetDisplayName() const {
    return name_.empty() ? TCollectionItem::GetDisplayName() : name_;
}

// ---------------------------------------------------------------------------
// The engine's value form

int TVOVIDAParam::GetDataSize() const {
    // The fixed sizes here must equal the width of the Put in the matching case of GetData; a
    // larger Put would run into the next parameter's slot.
    const TFieldType type = DataType();
    switch (type) {
        case ftUnknown: DatabaseErrorFmt("Field '%s' is of an unknown type", name_);
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftDate:
        case ftTime:
        case ftAutoInc: return 4;
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
        case ftLargeint: return 8;
        case ftBCD: return static_cast<int>(vovida::kBcdSize);
        case ftBytes:
        // Without a byte array the size is 0, and GetData then copies nothing.
        case ftVarBytes: return Value().IsByteArray() ? Value().ArrayLength() : 0;
        default: break;
    }
    // BLOB bytes are counted exactly, while memos and strings get one more byte for the closing
    // zero: "abc" takes 3 bytes as ftBlob and 4 as ftMemo or ftString.
    if (IsBlobType(type) && type != ftMemo) return static_cast<int>(GetAsString().size());
    if (type == ftCursor || (type >= ftADT && type <= ftIDispatch) || type == ftTimeStamp || type == ftFMTBcd)
        DatabaseErrorFmt("Field '%s' is of an unsupported type", name_);
    return static_cast<int>(GetAsString().size()) + 1;
}

void TVOVIDAParam::GetData(void* Buffer) const {
    // Buffer must have room for GetDataSize bytes. NULL is not marked here; it would be written as
    // the zero of the getters, so BuildEngineParams checks IsNull before calling.
    const TFieldType type = DataType();
    switch (type) {
        case ftSmallint: Put<std::int16_t>(Buffer, static_cast<std::int16_t>(AsInteger())); return;
        case ftWord: Put<std::uint16_t>(Buffer, static_cast<std::uint16_t>(AsInteger())); return;
        case ftInteger:
        case ftAutoInc: Put<std::int32_t>(Buffer, AsInteger()); return;
        case ftBoolean: Put<std::int16_t>(Buffer, AsBoolean() ? 1 : 0); return;
        case ftFloat: Put<double>(Buffer, AsFloat()); return;
        case ftCurrency: Put<double>(Buffer, AsCurrency().ToDouble()); return;
        case ftBCD: {
            vovida::TBcd bcd{};
            // The scale of 4 matches both Currency's four decimals and the Decimals that
            // BuildEngineParams puts in the definition.
            vovida::CurrencyToBcdValue(4, bcd, AsCurrency());
            vovida::StoreBcd(bcd, static_cast<std::uint8_t*>(Buffer));
            return;
        }
        case ftDate: {
            std::int32_t day = 0;
            // A date the stored form cannot hold raises before anything is written to Buffer;
            // times and timestamps below do the same.
            if (!vovida::TryDateTimeToStoredDate(AsDateTime(), day)) DatabaseErrorFmt("Invalid date in parameter '%s'", name_);
            Put<std::int32_t>(Buffer, day);
            return;
        }
        case ftTime: {
            std::int32_t ms = 0;
            if (!vovida::TryDateTimeToStoredTime(AsDateTime(), ms)) DatabaseErrorFmt("Invalid time in parameter '%s'", name_);
            Put<std::int32_t>(Buffer, ms);
            return;
        }
        case ftDateTime: {
            double stored = 0;
            if (!vovida::TryDateTimeToStoredTimestamp(AsDateTime(), stored))
                DatabaseErrorFmt("Invalid date and time in parameter '%s'", name_);
            Put<double>(Buffer, stored);
            return;
        }
        case ftLargeint: Put<std::int64_t>(Buffer, AsLargeInt()); return;
        case ftBytes:
        case ftVarBytes: {
            const Variant v = Value();
            if (v.IsByteArray()) std::memcpy(Buffer, v.Bytes().data(), v.Bytes().size());
            return;
        }
        default: break;
    }
    const std::string text = GetAsString();
    const int size = GetDataSize();  // raises for unknown and unsupported types
    // For "abc" as ftString the size is 4: three bytes are copied and the next line writes the
    // zero at index 3. For a BLOB the size equals the length, so no zero is added and nothing is
    // written past the end.
    std::memcpy(Buffer, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(size)));
    if (static_cast<std::size_t>(size) > text.size()) static_cast<std::uint8_t*>(Buffer)[text.size()] = 0;
}

void TVOVIDAParam::SetData(const void* Buffer) {
    // The type must be set beforehand, since it alone decides how the bytes are read; Buffer
    // carries no type or length of its own.
    const TFieldType type = DataType();
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid: {
            // Reads up to the first zero byte, so the text must be terminated, as GetData leaves
            // it.
            const std::string text(reinterpret_cast<const char*>(bytes));
            // Uses SetValue and not SetAsString, which would turn ftFixedChar, ftWideString and
            // ftGuid into ftString.
            SetValue(Variant(text));
            return;
        }
        case ftSmallint: SetAsSmallInt(Get<std::int16_t>(bytes)); return;
        case ftWord: SetAsWord(Get<std::uint16_t>(bytes)); return;
        case ftInteger:
        case ftAutoInc: SetAsInteger(Get<std::int32_t>(bytes)); return;
        case ftLargeint: SetAsLargeInt(Get<std::int64_t>(bytes)); return;
        case ftBoolean: SetAsBoolean(Get<std::int16_t>(bytes) != 0); return;
        case ftFloat: SetAsFloat(Get<double>(bytes)); return;
        case ftCurrency: {
            Currency c;
            Currency::FromDouble(Get<double>(bytes), c);
            SetAsCurrency(c);
            return;
        }
        case ftBCD: {
            Currency c;
            // A BCD value that does not convert is stored as a default Currency instead of
            // raising.
            if (!vovida::TryBcdValueToCurrency(vovida::LoadBcd(bytes), c)) c = Currency();
            SetAsBCD(c);
            return;
        }
        case ftDate: SetAsDate(vovida::StoredDateToDateTime(Get<std::int32_t>(bytes))); return;
        case ftTime: SetAsTime(vovida::StoredTimeToDateTime(Get<std::int32_t>(bytes))); return;
        case ftDateTime: {
            TDateTime value = 0;
            vovida::TryStoredTimestampToDateTime(Get<double>(bytes), value);
            SetAsDateTime(value);
            return;
        }
        case ftMemo: SetAsMemo(reinterpret_cast<const char*>(bytes)); return;
        case ftUnknown: DatabaseErrorFmt("Field '%s' is of an unknown type", name_);
        default: break;
    }
    // Takes the bytes as zero-terminated text. Data that may contain zero bytes needs SetBlobData,
    // which is given the length.
    if (IsBlobType(type)) {
        SetAsBlob(reinterpret_cast<const char*>(bytes));
        return;
    }
    DatabaseErrorFmt("Field '%s' is of an unsupported type", name_);
}

void TVOVIDAParam::SetBlobData(const void* Buffer, int Size) {
    // The bytes are copied into a string of the given length, zeros included. A negative size
    // counts as 0.
    SetAsBlob(std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(std::max(Size, 0))));
}

// ---------------------------------------------------------------------------
// Copies

void TVOVIDAParam::AssignField(const TField* Field) {
    TFieldType type = Field->DataType();
    if (auto* text = dynamic_cast<const TStringField*>(Field); text != nullptr && text->FixedChar()) type = ftFixedChar;
    // Looks at the field's declared size, not at the length of its present value. A value that is
    // itself over 512 bytes is still sent as a memo BLOB by BuildEngineParams.
    if (type == ftMemo && Field->Size() > 512) type = ftString;
    Resolved()->dataType_ = type;
    if (Field->IsNull()) {
        Clear();
    } else {
        SetValue(Field->AsVariant());
    }
    name_ = Field->FieldName();
    SetBound(true);
}

void TVOVIDAParam::Assign(const TPersistent* Source) {
    // Both kinds of parameter give type, value (or NULL), Bound and name alike.
    auto copy = [this](const auto& From) {
        // Written directly because SetDataType would clear the value. When From shares this
        // parameter's item, that would wipe the value before SetValue reads it.
        Resolved()->dataType_ = From.DataType();
        if (From.IsNull()) {
            Clear();
        } else {
            SetValue(From.Value());
        }
        // Has to follow SetValue, which marks the parameter bound for any value but an empty one;
        // a source with an unbound value stays unbound here.
        SetBound(From.Bound());
        // The name comes last because Resolved searches by it. Set earlier, it could send the type
        // and value to a different item that already has the new name.
        name_ = From.Name();
    };
    if (const auto* p = dynamic_cast<const TVOVIDAParam*>(Source)) {
        copy(*p);
        return;
    }
    if (const auto* p = dynamic_cast<const TParam*>(Source)) {
        copy(*p);
        return;
    }
    if (const auto* field = dynamic_cast<const TField*>(Source)) {
        AssignField(field);
        return;
    }
    if (const auto* lines = dynamic_cast<const TStrings*>(Source)) {
        // Lines become one memo text; the parameter keeps its name.
        SetAsMemo(lines->Text());
        return;
    }
    TCollectionItem::Assign(Source);
}

void TVOVIDAParam::AssignTo(TPersistent* Dest) const {
    if (auto* field = dynamic_cast<TField*>(Dest)) {
        // A NULL parameter may hold an empty variant, so an explicit Null is passed to the field
        // instead of the stored value.
        field->SetAsVariant(IsNull() ? Variant::Null() : Value());
        return;
    }
    if (auto* p = dynamic_cast<TParam*>(Dest)) {
        auto copy = [&] {
            p->SetDataType(DataType());
            if (IsNull()) {
                p->Clear();
            } else {
                p->SetValue(Value());
            }
            p->SetBound(Bound());
            p->SetName(name_);
        };
        // A TParam that stands alone has no collection to hand to InsideUpdate, so the same steps
        // run directly.
        if (p->Collection() != nullptr) {
            InsideUpdate(*p->Collection(), copy);
        } else {
            copy();
        }
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

// ---------------------------------------------------------------------------
// The list

TVOVIDAParam* TVOVIDAParams::GetItem(int Index) const {
    // The result can be another item than the one at Index, and its name may differ in case. For
    // "a = :id or b = :ID" GetItem(1) returns item 0. Code that needs the item's own name must use
    // TCollection::Items.
    return static_cast<TVOVIDAParam*>(TCollection::Items(Index))->Resolved();
}

TVOVIDAParam* TVOVIDAParams::FindParam(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        auto* item = static_cast<TVOVIDAParam*>(TCollection::Items(i));
        // The first match is also the item that Resolved would give, so the result holds the
        // shared value.
        if (vovida::AnsiSameText(item->Name(), Name)) return item;
    }
    return nullptr;
}

TVOVIDAParam* TVOVIDAParams::ParamByName(const std::string& Name) const {
    TVOVIDAParam* p = FindParam(Name);
    if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", Name);
    return p;
}

void TVOVIDAParams::AssignValues(const TVOVIDAParams& Source) {
    for (int i = 0; i < Source.Count(); ++i) {
        auto* from = static_cast<TVOVIDAParam*>(Source.TCollection::Items(i));
        // Assign brings type, NULL state, Bound and the source's spelling of the name along with
        // the value. Names missing here are skipped, and parameters here that Source lacks keep
        // what they have.
        if (TVOVIDAParam* to = FindParam(from->Name())) to->Assign(from);
    }
}

bool TVOVIDAParams::IsEqual(const TVOVIDAParams& Other) const {
    if (Count() != Other.Count()) return false;
    // Compares position by position, so the same parameters in another order are not equal.
    for (int i = 0; i < Count(); ++i) {
        const auto* a = static_cast<TVOVIDAParam*>(TCollection::Items(i));
        const auto* b = static_cast<TVOVIDAParam*>(Other.TCollection::Items(i));
        const Variant va = a->Value();
        const Variant vb = b->Value();
        // The variant types must match too: an integer 1 and a double 1.0 are different here.
        if (va.VarType() != vb.VarType()) return false;
        // Two empty variants count as equal without asking VarSameValue.
        if (!(va.VarType() == varEmpty && vb.VarType() == varEmpty) && !VarSameValue(va, vb)) return false;
        // Names are compared exactly, case included, unlike in FindParam.
        if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->IsNull() != b->IsNull() ||
            a->Bound() != b->Bound())
            return false;
    }
    return true;
}

void TVOVIDAParams::AssignTo(TPersistent* Dest) const {
    if (auto* list = dynamic_cast<TVOVIDAParams*>(Dest)) {
        list->Assign(this);
        return;
    }
    TOwnedCollection::AssignTo(Dest);
}

void TVOVIDAParams::ParseSQL(const std::string& SQL, std::size_t& Pos, int& Line, int& Column, int& StartLine,
                             int& StartColumn, bool DoCreate, std::string& Text) {
    // With DoCreate off the list and its values stay untouched, and only Text and the position are
    // worked out.
    if (DoCreate) Clear();
    StartLine = Line;
    StartColumn = Column;
    Text.clear();
    std::size_t lineStart = Pos;
    const std::size_t n = SQL.size();
    // White space and comments, copied (a block comment only by its marks);
    // line breaks counted.
    auto skipSpace = [&] {
        while (Pos < n) {
            const char c = SQL[Pos];
            if (c == '\r' || c == '\n') {
                Text += c;
                ++Pos;
                // A CR followed by LF is copied as two characters but counted as one line break.
                if (c == '\r' && Pos < n && SQL[Pos] == '\n') Text += SQL[Pos++];
                ++Line;
                lineStart = Pos;
            } else if (static_cast<unsigned char>(c) < 33) {
                // The test casts to unsigned because a byte of 128 or more may be negative as a
                // char and would pass for white space.
                Text += c;
                ++Pos;
            } else if (c == '-' && Pos + 1 < n && SQL[Pos + 1] == '-') {
                while (Pos < n && SQL[Pos] != '\r' && SQL[Pos] != '\n') Text += SQL[Pos++];
            } else if (c == '/' && Pos + 1 < n && SQL[Pos + 1] == '*') {
                Text += "/*";
                Pos += 2;
                while (Pos < n && !(SQL[Pos] == '*' && Pos + 1 < n && SQL[Pos + 1] == '/')) {
                    if (SQL[Pos] == '\r' || SQL[Pos] == '\n') {
                        if (SQL[Pos] == '\r' && Pos + 1 < n && SQL[Pos + 1] == '\n') ++Pos;
                        ++Line;
                        // Pos still stands on the last character of the line break here, so the
                        // new line starts one further on.
                        lineStart = Pos + 1;
                    }
                    ++Pos;
                }
                // An unclosed comment runs to the end of the text and gets no closing mark.
                if (Pos < n) {
                    Text += "*/";
                    Pos += 2;
                }
            } else {
                return;
            }
        }
    };
    // Copies a quoted text or a bracketed name through its end.
    auto copyThrough = [&](char Close) {
        // The opening mark is copied first, so that the loop does not take it for the end.
        Text += SQL[Pos++];
        while (Pos < n) {
            const char c = SQL[Pos++];
            Text += c;
            if (c != Close) continue;
            // In 'it''s' the second quote is followed by another, so both are copied and the text
            // goes on. Brackets have no such doubling: the first "]" ends the name. Text without
            // an end mark is copied through to the end of SQL.
            if (Close != ']' && Pos < n && SQL[Pos] == Close) {
                Text += SQL[Pos++];  // a doubled quote stands for one
                continue;
            }
            return;
        }
    };
    while (Pos < n) {
        // Runs before each character is judged, so comments are recognized anywhere outside quotes
        // and brackets. A single "-" or "/" is not skipped and is copied as an ordinary character
        // below.
        skipSpace();
        if (Pos >= n) break;
        const char c = SQL[Pos];
        // Inside quotes ":" and ";" have no meaning, so 'a:b;c' yields no parameter and does not
        // end the statement.
        if (c == '\'' || c == '"') {
            copyThrough(c);
        } else if (c == '[') {
            copyThrough(']');
        } else if (c == ':') {
            ++Pos;
            std::string name;
            // A quoted or bracketed name may contain characters that IsNameChar refuses, such as
            // blanks.
            if (Pos < n && (SQL[Pos] == '"' || SQL[Pos] == '[')) {
                const char close = SQL[Pos] == '"' ? '"' : ']';
                ++Pos;
                while (Pos < n) {
                    const char d = SQL[Pos++];
                    if (d == close) {
                        // A doubled quote gives one quote in the name: :"a""b" is the parameter
                        // a"b.
                        if (close == '"' && Pos < n && SQL[Pos] == '"') {
                            name += d;
                            ++Pos;
                            continue;
                        }
                        break;
                    }
                    name += d;
                }
            } else {
                while (Pos < n && IsNameChar(static_cast<unsigned char>(SQL[Pos]))) name += SQL[Pos++];
            }
            // A repeated name adds an item again, because BuildEngineParams numbers parameters by
            // position. "x = :n or y = :N" becomes "x = ? or y = ?" with two items, the second
            // resolving to the first.
            if (DoCreate && !name.empty()) AddParam()->SetName(name.substr(0, kMaxParamNameLength));
            Text += '?';
        } else if (c == ';') {
            // The ";" is not copied. Blanks and comments after it go to this statement's Text, so
            // Pos lands on the first character of the next statement, or at the end of SQL when
            // nothing else follows.
            ++Pos;
            skipSpace();
            break;
        } else {
            Text += c;
            ++Pos;
        }
    }
    Column = static_cast<int>(Pos - lineStart) + 1;
}

// ---------------------------------------------------------------------------
// The engine's parameter block

TEngineParams TVOVIDAParams::BuildEngineParams() const {
    TEngineParams block;
    const int count = Count();
    if (count == 0) return block;
    struct TSlot {
        TVOVIDAParam* Param;
        std::uint8_t Type;
        std::uint8_t Subtype;
        std::uint32_t Size;
        bool AsBlob;
    };
    std::vector<TSlot> slots;
    // The first pass settles type and size of each slot, and the second writes into a buffer of
    // the final length, so slot pointers stay valid while values are stored.
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        // Takes the item that holds the value; names are read from the item at the position itself
        // further down.
        TVOVIDAParam* p = GetItem(i);
        const TFieldType type = p->DataType();
        // A text of exactly 512 bytes still travels inline; one of 513 becomes a memo BLOB.
        const bool longText = (type == ftString || type == ftFixedChar || type == ftWideString) &&
                              p->GetAsString().size() > kMaxStringParamLength;
        TSlot slot{p, FieldTypeToEngineType(type), FieldTypeToEngineSubtype(type), 0, false};
        if (longText || IsBlobType(type)) {
            slot.Type = vovida::kTypeBlob;
            slot.Subtype = longText ? vovida::kSubtypeMemo : FieldTypeToEngineSubtype(type);
            // The slot holds a reference of fixed size, however long the data is.
            slot.Size = vovida::kBlobReferenceSize;
            slot.AsBlob = true;
        } else {
            // The types are checked before any size is asked for: an untyped
            // parameter is refused for what it is.
            if (slot.Type == 0)
                DatabaseErrorFmt("No parameter type for parameter '%s'", static_cast<TVOVIDAParam*>(TCollection::Items(i))->Name());
            slot.Size = static_cast<std::uint32_t>(p->GetDataSize());
        }
        // One byte more for the flag in front of the value.
        total += slot.Size + 1;
        slots.push_back(slot);
    }
    // Zero filling makes the flags start as NULL and leaves unused value bytes defined.
    block.Values.assign(total, 0);
    // The references in Values lead to the buffers in this vector, so Blobs must stay unchanged
    // while the block is in use. Moving the block keeps the buffers; the references in a copied
    // block would still lead to the original's.
    block.Blobs.reserve(slots.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const TSlot& s = slots[i];
        vovida::TFieldDefinition def;
        def.FieldNumber = static_cast<std::int16_t>(i + 1);
        def.Name = static_cast<TVOVIDAParam*>(TCollection::Items(static_cast<int>(i)))->Name().substr(0, kMaxParamNameLength);
        def.FieldType = s.Type;
        def.Subtype = s.Subtype;
        def.Size = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.Size, 0xFFFF));
        def.PhysicalSize = def.Size;
        if (s.Type == vovida::kTypeBcd) def.Decimals = def.PhysicalDecimals = 4;
        // Slots follow one another without padding. An integer and the string "abc" take 5 bytes
        // each: flag at 0 and value at 1 to 4, then flag at 5 and text with its zero at 6 to 9, 10
        // bytes in total.
        def.NullFlagOffset = static_cast<std::uint16_t>(offset);
        block.Definitions.push_back(def);
        std::uint8_t* slot = block.Values.data() + offset;
        bool hasValue = !s.Param->IsNull();
        // A reference is written even for NULL, with no bytes behind it and the flag at 0. An
        // empty BLOB that is not NULL keeps flag 1, whereas an empty string turns into NULL.
        if (s.AsBlob) {
            const std::string text = s.Param->GetAsString();
            block.Blobs.emplace_back(text.begin(), text.end());
            const std::vector<std::uint8_t>& bytes = block.Blobs.back();
            vovida::PutBlobReference(slot + 1, static_cast<std::uint32_t>(bytes.size()), bytes.data());
        } else if (hasValue) {
            s.Param->GetData(slot + 1);
            if (s.Type == vovida::kTypeString) {
                // Trailing blanks go (not of fixed-length strings); what is left empty is NULL.
                char* text = reinterpret_cast<char*>(slot + 1);
                // "ab  " is cut to "ab", with zeros in place of the blanks and the slot size
                // unchanged. Three blanks leave length 0 and become NULL, but as a fixed-length
                // string they remain a value.
                std::size_t length = ::strnlen(text, s.Size);
                if (s.Subtype != vovida::kSubtypeFixedChar)
                    while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
                hasValue = length > 0;
            }
        }
        // The flag is written last because trimming may have turned a string into NULL.
        slot[0] = hasValue ? 1 : 0;
        // Must advance by the same amount that the first pass added to total.
        offset += s.Size + 1;
    }
    return block;
}

void TVOVIDAParams::LoadEngineParams(const std::vector<vovida::TFieldDefinition>& Definitions,
                                     const std::uint8_t* Values) {
    Clear();
    for (const vovida::TFieldDefinition& def : Definitions) {
        TVOVIDAParam* p = AddParam();
        // The name is set first, so the type and value that follow go to the item Resolved finds
        // for it.
        p->SetName(def.Name);
        TFieldType type = EngineTypeToFieldType(def.FieldType);
        if (def.FieldType == vovida::kTypeString) {
            type = EngineFieldType(def.FieldType, def.Subtype);
        } else if (def.FieldType == vovida::kTypeBlob) {
            type = BlobSubtypeToFieldType(def.Subtype);
        } else {
            type = EngineFieldType(def.FieldType, def.Subtype);
        }
        // SetData chooses its reading by this type, so it must be in place before the value is
        // loaded.
        p->Resolved()->dataType_ = type;
        const std::uint8_t* slot = Values + def.NullFlagOffset;
        if (slot[0] == 0) {
            // A NULL parameter keeps its type but stays unbound, while a loaded value marks the
            // parameter bound.
            p->Clear();
        } else if (def.FieldType == vovida::kTypeBlob) {
            std::uint32_t length = 0;
            const std::uint8_t* bytes = vovida::GetBlobReference(slot + 1, length);
            // Takes its own copy of the bytes, so the memory behind the reference is needed only
            // during this call.
            p->SetBlobData(bytes, static_cast<int>(length));
            // SetBlobData leaves the type at ftBlob; the one found from the subtype is put back so
            // that a memo remains a memo.
            p->Resolved()->dataType_ = type;
        } else {
            p->SetData(slot + 1);
        }
    }
}

}  // namespace ostrel
