/*
 * Holds one value under a type code and converts it on request. The type code decides which
 * storage member is meaningful: integers, Booleans and currency share i_, floats and dates share
 * d_, and texts and arrays have their own. Conversions look at the code first, take the exact
 * route where there is one, and otherwise go through TryAsDouble; those that fail end in
 * CastError. UTF-16 text is turned into Windows-1252 before it is parsed, and number text follows
 * the regional decimal separator. VarSameValue builds on these conversions, so a change to one of
 * them can change what counts as equal.
 */
#include "platform/variant.h"

#include <unicode/unistr.h>

#include <cmath>

#include "platform/db_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// Types whose number is i_ as it stands. Boolean and currency also live in i_ but are left out:
// currency 12.5 is stored there as 125000, and taking it for an integer would make it 10000 times
// too large.
bool IsIntegerType(TVarType t) {
    switch (t) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
        case varLongWord: case varInt64:
            return true;
        default:
            return false;
    }
}

}  // namespace

char DecimalSeparator() { return vovida::FormatSettings().DecimalSeparator; }

bool TryRoundToInt64(double Value, std::int64_t& Result) {
    if (!std::isfinite(Value)) return false;
    const double r = std::nearbyint(Value);
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    Result = static_cast<std::int64_t>(r);
    return true;
}

// The number readings use the regional separator, so where that is a comma "0,5" is true. The
// integer reading comes before the float one.
bool TryStrToBool(std::string_view Text, bool& Value) {
    if (vovida::IsValidBooleanText(Text)) {
        Value = vovida::ParseCanonicalBoolean(Text);
        return true;
    }
    std::int64_t n = 0;
    if (vovida::TryStrToInt64(Text, n)) {
        Value = n != 0;
        return true;
    }
    double d = 0;
    if (vovida::TryTextToFloat(Text, d, DecimalSeparator())) {
        Value = d != 0;
        return true;
    }
    return false;
}

std::u16string AnsiToUtf16(const std::string& ansi) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(vovida::AnsiToUtf8(ansi));
    // The length is passed because the ICU buffer need not end in a zero.
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()),
                          static_cast<std::size_t>(u.length()));
}

std::string Utf16ToAnsi(const std::u16string& wide) {
    const icu::UnicodeString u(wide.data(), static_cast<int32_t>(wide.size()));
    std::string utf8;
    u.toUTF8String(utf8);
    return vovida::Utf8ToAnsi(utf8);
}

Variant Variant::Null() {
    Variant v;
    v.type_ = varNull;
    return v;
}

// A factory is needed here and for bytes: an 8-bit integer given to the constructors would be
// promoted to int and become varInteger.
Variant Variant::FromShortInt(std::int8_t v) {
    Variant r;
    r.type_ = varShortInt;
    r.i_ = v;
    return r;
}

Variant Variant::FromByte(std::uint8_t v) {
    Variant r;
    r.type_ = varByte;
    r.i_ = v;
    return r;
}

// Stored in d_ like a double; the type code alone makes AsString show it as a date.
Variant Variant::FromDateTime(TDateTime v) {
    Variant r;
    r.type_ = varDate;
    r.d_ = v;
    return r;
}

// The elements keep their own type codes, so an array may mix types and hold further arrays.
Variant Variant::Array(std::vector<Variant> items) {
    Variant r;
    r.type_ = static_cast<TVarType>(varArray | varVariant);
    r.items_ = std::move(items);
    return r;
}

Variant Variant::ByteArray(std::vector<std::uint8_t> bytes) {
    Variant r;
    r.type_ = static_cast<TVarType>(varArray | varByte);
    r.bytes_ = std::move(bytes);
    return r;
}

bool Variant::IsNumeric() const {
    return IsIntegerType(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency;
}

int Variant::ArrayLength() const {
    // Byte arrays must be tested first, because IsArray holds for them too and items_ is empty
    // there.
    if (IsByteArray()) return static_cast<int>(bytes_.size());
    if (IsArray()) return static_cast<int>(items_.size());
    return 0;
}

// Gives a copy, so changing the result leaves the array as it was; SetElement is the way to write.
// Negative indexes are refused before the cast to an unsigned size, which would turn them into
// huge ones.
Variant Variant::Element(int Index) const {
    if (!IsArray() || Index < 0 || Index >= ArrayLength()) {
        throw EVariantError("Variant or safe array index out of bounds");
    }
    if (IsByteArray()) return FromByte(bytes_[static_cast<std::size_t>(Index)]);
    return items_[static_cast<std::size_t>(Index)];
}

void Variant::SetElement(int Index, const Variant& Value) {
    if (!IsArray() || Index < 0 || Index >= ArrayLength()) {
        throw EVariantError("Variant or safe array index out of bounds");
    }
    if (IsByteArray()) {
        // Converted and checked before storing, so a value that does not fit leaves the byte as it
        // was. The text "65" is stored as 65; the integer 256 raises an error that names the type
        // of Value, not of the array.
        const std::int32_t b = Value.AsInteger();
        if (b < 0 || b > 255) Value.CastError(varByte);
        bytes_[static_cast<std::size_t>(Index)] = static_cast<std::uint8_t>(b);
    } else {
        items_[static_cast<std::size_t>(Index)] = Value;
    }
}

std::string Variant::TypeName(TVarType type) {
    if ((type & varArray) != 0) {
        // Masking drops the array bit, so the call goes one level deep: 0x2011 becomes 0x0011 and
        // gives "Array Byte".
        return "Array " + TypeName(static_cast<TVarType>(type & varTypeMask));
    }
    switch (type) {
        case varEmpty: return "Empty";
        case varNull: return "Null";
        case varSmallint: return "Smallint";
        case varInteger: return "Integer";
        case varSingle: return "Single";
        case varDouble: return "Double";
        case varCurrency: return "Currency";
        case varDate: return "Date";
        case varOleStr: return "OleStr";
        case varBoolean: return "Boolean";
        case varVariant: return "Variant";
        case varShortInt: return "ShortInt";
        case varByte: return "Byte";
        case varWord: return "Word";
        case varLongWord: return "LongWord";
        case varInt64: return "Int64";
        case varString: return "String";
        default: return "Unknown";
    }
}

// Does not return, which is why conversions can end with it and need no return value after it.
void Variant::CastError(TVarType to) const {
    throw EVariantError(FormatPrintf("Could not convert variant of type (%s) into type (%s)",
                                     TypeName(type_), TypeName(to)));
}

// The shared route to a number for conversions without an exact one of their own. Unassigned
// counts as 0 and True as 1, while Null and arrays give false and leave the error to the caller,
// which knows the target type. Integers beyond 2^53 may lose their last digits here.
bool Variant::TryAsDouble(double& out) const {
    if (IsIntegerType(type_) || type_ == varBoolean) {
        out = static_cast<double>(type_ == varBoolean ? (i_ != 0 ? 1 : 0) : i_);
        return true;
    }
    switch (type_) {
        case varEmpty: out = 0; return true;
        case varSingle: case varDouble: case varDate: out = d_; return true;
        case varCurrency: out = Currency::FromRaw(i_).ToDouble(); return true;
        case varString: return vovida::TryTextToFloat(s_, out, DecimalSeparator());
        case varOleStr: return vovida::TryTextToFloat(Utf16ToAnsi(w_), out, DecimalSeparator());
        default: return false;
    }
}

std::int64_t Variant::AsInt64() const {
    if (IsIntegerType(type_)) return i_;
    if (type_ == varEmpty) return 0;
    if (type_ == varBoolean) return i_ != 0 ? 1 : 0;
    if (type_ == varCurrency) {
        double d = Currency::FromRaw(i_).ToDouble();
        std::int64_t r = 0;
        if (TryRoundToInt64(d, r)) return r;
        CastError(varInt64);
    }
    if (type_ == varString || type_ == varOleStr) {
        const std::string text = type_ == varString ? s_ : Utf16ToAnsi(w_);
        std::int64_t r = 0;
        // Read as an integer first, to keep all digits of a long number that a double would round.
        // Text such as "2.5" fails here and goes on to the float route, which gives 2.
        if (vovida::TryStrToInt64(text, r)) return r;
    }
    double d = 0;
    std::int64_t r = 0;
    if (TryAsDouble(d) && TryRoundToInt64(d, r)) return r;
    CastError(varInt64);
}

std::int32_t Variant::AsInteger() const {
    const std::int64_t v = AsInt64();
    // Narrowing is checked rather than cut off: a LongWord of 4294967295 raises an error instead
    // of becoming -1.
    if (v < INT32_MIN || v > INT32_MAX) CastError(varInteger);
    return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
    double d = 0;
    if (!TryAsDouble(d)) CastError(varDouble);
    return d;
}

Currency Variant::AsCurrency() const {
    if (type_ == varCurrency) return Currency::FromRaw(i_);
    if (IsIntegerType(type_)) {
        // Scaled in 128 bits, because the product can exceed 64 bits before the range check sees
        // it.
        const __int128 scaled = static_cast<__int128>(i_) * Currency::kScale;
        if (scaled > INT64_MAX || scaled < INT64_MIN) CastError(varCurrency);
        return Currency::FromRaw(static_cast<std::int64_t>(scaled));
    }
    if (type_ == varString || type_ == varOleStr) {
        Currency c;
        // Text is parsed straight to currency, not by way of a double, and a refusal is final.
        if (vovida::TryTextToCurr(type_ == varString ? s_ : Utf16ToAnsi(w_), c, DecimalSeparator())) return c;
        CastError(varCurrency);
    }
    double d = 0;
    Currency c;
    if (!TryAsDouble(d) || !Currency::FromDouble(d, c)) CastError(varCurrency);
    return c;
}

bool Variant::AsBoolean() const {
    // The scaled currency value can be tested as it is: 0.0001 is stored as 1 and so is true.
    if (type_ == varBoolean || IsIntegerType(type_) || type_ == varCurrency) return i_ != 0;
    switch (type_) {
        case varEmpty: return false;
        case varSingle: case varDouble: case varDate: return d_ != 0;
        case varString: case varOleStr: {
            bool b = false;
            if (TryStrToBool(type_ == varString ? s_ : Utf16ToAnsi(w_), b)) return b;
            break;
        }
        default: break;
    }
    CastError(varBoolean);
}

// Text is tried in the regional format first, then in the canonical one, so a text both could read
// takes its regional meaning. Numbers are taken as date values unchanged, and Unassigned gives 0.
TDateTime Variant::AsDateTime() const {
    if (type_ == varString || type_ == varOleStr) {
        const std::string text = type_ == varString ? s_ : Utf16ToAnsi(w_);
        TDateTime dt = 0;
        if (vovida::TryStrToDateTime(text, dt)) return dt;
        try {
            // The parser's own exception is swallowed so that callers meet the same EVariantError
            // as from the other conversions.
            return vovida::ParseCanonicalDateTime(text);
        } catch (const vovida::EConvertError&) {
        }
        CastError(varDate);
    }
    // Refused here because TryAsDouble would turn True into the date value 1.
    if (type_ == varBoolean) CastError(varDate);
    double d = 0;
    if (!TryAsDouble(d)) CastError(varDate);
    return d;
}

// Null and arrays raise an error, unlike Unassigned, which gives "". Callers that want "" for Null
// too use VarToStr.
std::string Variant::AsString() const {
    if (IsIntegerType(type_)) return std::to_string(i_);
    switch (type_) {
        case varEmpty: return std::string();
        case varString: return s_;
        case varOleStr: return Utf16ToAnsi(w_);
        case varBoolean: return vovida::FormatCanonicalBoolean(i_ != 0);
        case varSingle: case varDouble: return vovida::FloatToStr(d_, DecimalSeparator());
        case varCurrency: return vovida::CurrToStr(Currency::FromRaw(i_), DecimalSeparator());
        case varDate: return vovida::FormatDateTime("c", d_);
        default: break;
    }
    CastError(varString);
}

std::u16string Variant::AsOleStr() const {
    // Returned directly, since the way through AsString would lose characters that Windows-1252
    // lacks.
    if (type_ == varOleStr) return w_;
    // AsString would refuse these as well, but its message would name String as the target.
    if (type_ == varNull || IsArray()) CastError(varOleStr);
    return AnsiToUtf16(AsString());
}

// The order of the tests matters: clear values and arrays are settled first, so the conversions
// further down do not meet a value they would raise an error on.
bool VarSameValue(const Variant& a, const Variant& b) {
    if (a.IsClear() || b.IsClear()) return a.VarType() == b.VarType();
    if (a.IsArray() || b.IsArray()) {
        // Equal type codes are required, so a byte array never equals an array of variants holding
        // the same numbers. It also lets the next line test a alone.
        if (a.VarType() != b.VarType() || a.ArrayLength() != b.ArrayLength()) return false;
        if (a.IsByteArray()) return a.Bytes() == b.Bytes();
        for (int i = 0; i < a.ArrayLength(); ++i) {
            if (!VarSameValue(a.Element(i), b.Element(i))) return false;
        }
        return true;
    }
    if (a.IsString() && b.IsString()) return a.AsString() == b.AsString();
    if (a.VarType() == varBoolean || b.VarType() == varBoolean) {
        // A Boolean equals nothing but a Boolean: True differs from both 1 and "True".
        if (a.VarType() != b.VarType()) return false;
        return a.AsBoolean() == b.AsBoolean();
    }
    if (a.VarType() == varCurrency && b.VarType() == varCurrency) {
        return a.AsCurrency() == b.AsCurrency();
    }
    // A string against a number or date compares texts, so 12.5 does not equal "12.50".
    if (a.IsString() || b.IsString()) return a.AsString() == b.AsString();
    if (a.VarType() != varSingle && a.VarType() != varDouble && a.VarType() != varDate &&
        b.VarType() != varSingle && b.VarType() != varDouble && b.VarType() != varDate &&
        a.VarType() != varCurrency && b.VarType() != varCurrency) {
        // Two integer types of any width are compared in 64 bits, which keeps large values exact
        // where doubles could make neighbours equal.
        return a.AsInt64() == b.AsInt64();
    }
    return a.AsDouble() == b.AsDouble();
}

// Spares callers the error AsString raises for Null; an array still raises it.
std::string VarToStr(const Variant& v) { return v.IsClear() ? std::string() : v.AsString(); }

}  // namespace ostrel
