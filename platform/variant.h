// Variant: a value of one of the variant types below, as fields,
// parameters, Locate, Lookup and AppendRecord pass values around. Unassigned
// (varEmpty) and Null (varNull) are different values. Strings are Windows-1252
// text (varString) or UTF-16 (varOleStr); arrays hold variants (several-field key
// values and Lookup results) or bytes (ftBytes and ftVarBytes values).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

namespace ostrel {

using vovida::Currency;
using vovida::TDateTime;

// Variant type codes. The numbers are fixed: stored parameter lists keep them.
enum TVarType : std::uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varString = 0x0100,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
};

class Variant {
public:
    // Unassigned.
    Variant() = default;

    Variant(bool v) : type_(varBoolean), i_(v ? 1 : 0) {}
    Variant(short v) : type_(varSmallint), i_(v) {}
    Variant(unsigned short v) : type_(varWord), i_(v) {}
    Variant(int v) : type_(varInteger), i_(v) {}
    Variant(unsigned v) : type_(varLongWord), i_(v) {}
    Variant(long v) : type_(varInt64), i_(v) {}
    Variant(long long v) : type_(varInt64), i_(v) {}
    Variant(float v) : type_(varSingle), d_(v) {}
    Variant(double v) : type_(varDouble), d_(v) {}
    Variant(Currency v) : type_(varCurrency), i_(v.Value) {}
    Variant(const char* v) : type_(varString), s_(v != nullptr ? v : "") {}
    Variant(std::string v) : type_(varString), s_(std::move(v)) {}
    Variant(std::u16string v) : type_(varOleStr), w_(std::move(v)) {}

    static Variant Null();
    static Variant FromShortInt(std::int8_t v);
    static Variant FromByte(std::uint8_t v);
    static Variant FromDateTime(TDateTime v);
    // An array of variants (varArray | varVariant).
    static Variant Array(std::vector<Variant> items);
    // An array of bytes (varArray | varByte).
    static Variant ByteArray(std::vector<std::uint8_t> bytes);

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    // Null or Unassigned.
    bool IsClear() const { return type_ == varEmpty || type_ == varNull; }
    bool IsArray() const { return (type_ & varArray) != 0; }
    bool IsByteArray() const { return type_ == (varArray | varByte); }
    bool IsNumeric() const;  // an integer, float or currency type
    bool IsString() const { return type_ == varString || type_ == varOleStr; }

    // Number of elements of an array (bytes of a byte array); 0 otherwise.
    int ArrayLength() const;
    // Element Index of an array (a byte of a byte array as varByte). Raises
    // EVariantError for a non-array or an index out of range.
    Variant Element(int Index) const;
    void SetElement(int Index, const Variant& Value);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // Conversions. Each raises EVariantError "Could not convert variant of type
    // (%s) into type (%s)" when the value has no such form; Unassigned converts to
    // 0, False and "", Null to nothing. Floats go to integers rounded half to even.
    // Texts of numbers and dates are those of the regional formats
    // (vovida::FormatSettings()); a date text may also be canonical ("yyyy-mm-dd").
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;  // rounded to four decimals, ties to even
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    std::string AsString() const;        // Windows-1252
    std::u16string AsOleStr() const;

    // Name of a variant type ("Integer", "String", "Array Variant").
    static std::string TypeName(TVarType type);

private:
    [[noreturn]] void CastError(TVarType to) const;
    bool TryAsDouble(double& out) const;

    TVarType type_ = varEmpty;
    std::int64_t i_ = 0;                 // integer, Boolean (0/1), currency (ten-thousandths)
    double d_ = 0;                       // single, double, date
    std::string s_;                      // varString
    std::u16string w_;                   // varOleStr
    std::vector<Variant> items_;         // varArray | varVariant
    std::vector<std::uint8_t> bytes_;    // varArray | varByte
};

// Equality of two values for searches and comparisons: both clear and of the
// same clear kind, both strings equal, both numbers or dates equal, both
// Booleans equal, or arrays equal element by element.
bool VarSameValue(const Variant& a, const Variant& b);

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }
inline Variant VarArrayOf(std::initializer_list<Variant> items) { return Variant::Array(items); }

// The string form, "" for Null and Unassigned.
std::string VarToStr(const Variant& v);

// Rounds half to even to a whole number; false
// when the value is not finite or beyond the 64-bit range.
bool TryRoundToInt64(double Value, std::int64_t& Result);

// "True" or "False" without regard to case, or a number (0 is false).
bool TryStrToBool(std::string_view Text, bool& Value);

// The regional decimal separator (vovida::FormatSettings()).
char DecimalSeparator();

// Converts between Windows-1252 and UTF-16 (characters the code page lacks
// become "?").
std::u16string AnsiToUtf16(const std::string& ansi);
std::string Utf16ToAnsi(const std::u16string& wide);

}  // namespace ostrel
