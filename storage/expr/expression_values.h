// Reading and writing the values that expression nodes hold, shared by the
// operators, the evaluator and the rewriter. A node's value buffer holds the
// engine's stored form of its type (exp_token.h); these helpers read it by type and
// write results in the form of the result node's type.
//
// A NULL node's value bytes are zero: every operation that makes a node NULL clears
// them (SetNodeNull), so that nothing of an earlier record remains in them for the
// operators that read values without looking at NULL flags (AND, OR, NOT).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "storage/expr/exp_token.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

// Type families of the operators.
constexpr bool IsNumericType(std::uint8_t Type) {  // integers, Float and BCD
    return IsIntegerType(Type) || Type == kTypeFloat || Type == kTypeBcd;
}
constexpr bool IsTextType(std::uint8_t Type) {  // String and BLOB (memo)
    return Type == kTypeString || Type == kTypeBlob;
}
constexpr bool IsTemporalType(std::uint8_t Type) {  // Date, Time, Timestamp
    return Type == kTypeDate || Type == kTypeTime || Type == kTypeTimestamp;
}

// The integer in a stored value of an integer type, or of a Boolean, Date or Time:
// SmallInt sign-extended, Word and Boolean zero-extended, Integer, Date and Time as
// 32-bit signed, LargeInt as is; 0 for any other type or nullptr.
inline std::int64_t ReadIntegerBytes(std::uint8_t Type, const std::uint8_t* Value) {
    if (!Value) return 0;
    switch (Type) {
        case kTypeSmallInt: return static_cast<std::int16_t>(GetLE16(Value));
        case kTypeWord:
        case kTypeBoolean: return GetLE16(Value);
        case kTypeInteger:
        case kTypeDate:
        case kTypeTime: return static_cast<std::int32_t>(GetLE32(Value));
        case kTypeLargeInt: return static_cast<std::int64_t>(GetLE64(Value));
        default: return 0;
    }
}

// The same for a node's value.
inline std::int64_t ReadIntegerValue(const TExpToken& Node) {
    return ReadIntegerBytes(Node.Type, Node.Value());
}

// The 64-bit float of a Float or Timestamp node.
inline double ReadDoubleValue(const TExpToken& Node) {
    return Node.Value() ? GetLEDouble(Node.Value()) : 0.0;
}

// The currency value of a BCD node (0 for an empty or damaged value).
inline Currency ReadCurrencyValue(const TExpToken& Node) {
    return Node.Value() ? BcdValueToCurrency(LoadBcd(Node.Value())) : Currency{};
}

// Writes a currency value as the BCD record of Scale decimal places (0 to 4).
inline void WriteCurrencyValue(TExpToken& Node, Currency Value, std::uint8_t Scale) {
    TBcd bcd;
    CurrencyToBcdValue(Scale > 4 ? 4 : Scale, bcd, Value);
    StoreBcd(bcd, Node.Value());
}

// The text a String or BLOB node holds: up to its terminator, at most Size bytes;
// empty for a NULL node (a NULL text reads as the empty text).
inline std::string_view TextValue(const TExpToken& Node) {
    if (Node.IsNull || !Node.Value()) return {};
    const std::uint32_t limit = Node.Size < Node.ValueCapacity() ? Node.Size : Node.ValueCapacity();
    const auto* begin = reinterpret_cast<const char*>(Node.Value());
    const void* end = std::memchr(begin, 0, limit);
    return std::string_view(begin, end ? static_cast<const char*>(end) - begin : limit);
}

// The 16-bit value of a Boolean as the operators read it.
inline std::uint16_t ReadBooleanBits(const TExpToken& Node) {
    return Node.Value() ? GetLE16(Node.Value()) : 0;
}

// Stores a normalised Boolean: 1 for true, 0 for false.
inline void WriteBooleanValue(TExpToken& Node, bool Value) {
    PutLE16(Node.Value(), Value ? 1 : 0);
}

// Makes the node NULL and zeroes its value bytes (at least 8, at most the capacity).
inline void SetNodeNull(TExpToken& Node) {
    Node.IsNull = true;
    const std::uint32_t wanted = Node.Size > 8 ? Node.Size : 8;
    const std::uint32_t n = wanted < Node.ValueCapacity() ? wanted : Node.ValueCapacity();
    if (n > 0) std::memset(Node.Value(), 0, n);
}

// Sets Size, growing the value buffer when it is too small; never frees it.
inline void SetResultSize(TExpToken& Node, std::uint32_t NewSize) {
    if (NewSize > Node.ValueCapacity()) Node.ResizeValue(NewSize);
    Node.Size = NewSize;
}

// The size of the text A and B make joined (one terminator for both), at least 1.
inline std::uint32_t JoinedTextSize(const TExpToken& A, const TExpToken& B) {
    const std::uint32_t sum = A.Size + B.Size;
    return sum > 2 ? sum - 1 : 1;
}

// The longest text REPEAT makes; the verifier sizes a REPEAT result for no more.
constexpr std::int64_t kMaxRepeatLength = std::int64_t{1} << 24;

// Stores Text with a terminator as the node's value (Size = length + 1); an empty
// text makes the node NULL (the engine's empty string is NULL).
inline void WriteTextValue(TExpToken& Node, std::string_view Text) {
    SetResultSize(Node, static_cast<std::uint32_t>(Text.size() + 1));
    if (!Text.empty()) std::memmove(Node.Value(), Text.data(), Text.size());
    Node.Value()[Text.size()] = 0;
    if (Text.empty()) SetNodeNull(Node);
}

// A new constant node of type Boolean holding Value, with Text as its source text.
inline TExpressionTree NewBooleanConstant(std::string_view Text, bool Value) {
    TExpressionTree constant = NewExpToken();
    constant->Kind = kNodeConstant;
    constant->Text = std::string(Text);
    constant->Type = kTypeBoolean;
    constant->Size = 2;
    WriteBooleanValue(*constant, Value);
    return constant;
}

}  // namespace vovida
