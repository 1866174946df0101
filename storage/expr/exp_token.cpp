/*
 * Implements the node of an expression tree: its value buffer, copying and comparing nodes, the
 * form a value takes in storage, and a flat record form of the node. A value is a byte buffer plus
 * a separate Size; the buffer may be larger than Size, so readers bound themselves by both.
 * WriteRecord and ReadRecord handle a single node as a fixed sequence of length-prefixed items and
 * share that order, so a change to one needs the same change in the other. Links to children
 * travel in the record only as offsets and an argument count, never as pointers, and reading
 * leaves the argument pointers null.
 */
#include "storage/expr/exp_token.h"

#include <algorithm>
#include <cstring>

#include "storage/expr/expression_tree.h"
#include "storage/lib/blob_reference.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Bytes of the record of a node with empty text, name and value: nineteen length
// fields and the fixed items.
constexpr std::uint32_t kFixedRecordSize = 19 * 4 + 35;

}  // namespace

// A kind without a case here gives an empty string, not an error.
std::string NodeKindName(std::uint8_t Kind) {
    switch (Kind) {
        case kNodeUnary: return "unary operator";
        case kNodeBinary: return "binary operator";
        case kNodeCompare: return "compare operator";
        case kNodeExtendedBinary: return "extended binary operator";
        case kNodeColumn: return "column name";
        case kNodeConstant: return "constant value";
        case kNodeFunction: return "function name";
        default: return {};
    }
}

// Only the buffer is allocated here; Size is not touched.
TExpToken::TExpToken() {
    ResizeValue(kExpDefaultValueSize);
}

// Sets the buffer, not Size. Zero releases the memory, anything up to kExpValueBlockSize gives
// exactly one block (also cutting down a larger buffer), and above that the buffer only grows.
// Bytes that fit are kept, so stale bytes may remain behind a shorter value.
void TExpToken::ResizeValue(std::uint32_t NewSize) {
    if (NewSize == 0) {
        std::vector<std::uint8_t>().swap(value_);
        return;
    }
    if (NewSize <= kExpValueBlockSize) {
        if (value_.size() != kExpValueBlockSize) {
            value_.resize(kExpValueBlockSize, 0);
            value_.shrink_to_fit();
        }
        return;
    }
    if (NewSize > value_.size()) value_.resize(NewSize, 0);
}

// An unchanged size returns before the buffer is looked at, so calling this with the current Size
// does not allocate a missing buffer.
void TExpToken::SetValueSize(std::uint32_t NewSize) {
    if (NewSize == Size) return;
    ResizeValue(NewSize);
    Size = NewSize;
}

// Size counts the terminating zero: "abc" gives Size 4 and an empty text gives Size 1. The buffer
// therefore holds at least one byte when the terminator is stored.
void TExpToken::SetTextValue(std::string_view Text) {
    const auto size = static_cast<std::uint32_t>(Text.size() + 1);
    ResizeValue(size);
    // An empty view may have no bytes behind it at all (a NULL memo's value).
    if (!Text.empty()) std::memcpy(value_.data(), Text.data(), Text.size());
    value_[Text.size()] = 0;
    Size = size;
}

// Ends at the first zero within Size, or at the limit if there is none, so leftovers in the block
// are not read. With Size 4 and the bytes a, b, 0, c the result is "ab".
std::string TExpToken::GetTextValue() const {
    const std::size_t limit = std::min<std::size_t>(Size, value_.size());
    const auto* begin = reinterpret_cast<const char*>(value_.data());
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, limit));
    return std::string(begin, end ? static_cast<std::size_t>(end - begin) : limit);
}

TExpToken* TExpToken::GetArgument(std::size_t Index) const {
    return Index < Arguments.size() ? Arguments[Index] : nullptr;
}

// Gaps are filled with null: setting index 2 on an empty list leaves entries 0 and 1 null, which
// GetArgument also returns for an index past the end. A pointer already in the slot is
// overwritten, not freed.
void TExpToken::SetArgument(std::size_t Index, TExpToken* Node) {
    if (Arguments.size() <= Index) Arguments.resize(Index + 1, nullptr);
    Arguments[Index] = Node;
}

void TExpToken::Assign(const TExpToken& Source) {
    if (&Source == this) return;
    Text = Source.Text;
    Kind = Source.Kind;
    Code = Source.Code;
    OptimizeLevel = Source.OptimizeLevel;
    EstimatedRecordCount = Source.EstimatedRecordCount;
    EstimatedCost = Source.EstimatedCost;
    AndChainDepth = Source.AndChainDepth;
    Name = Source.Name;
    FieldNumber = Source.FieldNumber;
    TableName = Source.TableName;
    SourceTable = Source.SourceTable;
    Query = Source.Query;
    SourceExpression = Source.SourceExpression;
    AssignValue(Source);
    PartialLength = Source.PartialLength;
    CaseInsensitive = Source.CaseInsensitive;
    Reserved = Source.Reserved;
    // The links are copied as pointers, so afterwards both nodes refer to the same parent and
    // children; no subtree is duplicated. The record offsets and the read and write positions are
    // left as they were.
    Parent = Source.Parent;
    Left = Source.Left;
    Right = Source.Right;
    Arguments = Source.Arguments;
}

void TExpToken::AssignValue(const TExpToken& Source) {
    if (&Source == this) return;
    value_ = Source.value_;
    IsNull = Source.IsNull;
    Fold = Source.Fold;
    Type = Source.Type;
    Subtype = Source.Subtype;
    Size = Source.Size;
    Scale = Source.Scale;
}

// Compares this node alone, without its children, Text or FieldNumber. Names that differ byte for
// byte get a second chance through CompareTextShort.
bool TExpToken::IsEqual(const TExpToken& Other) const {
    if (Kind != Other.Kind || Code != Other.Code) return false;
    if (Name != Other.Name && CompareTextShort(Name, Other.Name) != 0) return false;
    if (TableName != Other.TableName && CompareTextShort(TableName, Other.TableName) != 0)
        return false;
    if (PartialLength != Other.PartialLength || CaseInsensitive != Other.CaseInsensitive ||
        Reserved != Other.Reserved || Type != Other.Type || Subtype != Other.Subtype ||
        Size != Other.Size || Scale != Other.Scale)
        return false;
    // Value bytes and the null flag count for constants only. Size is already known to be equal
    // here, so the loop below can use either one, and padding behind it is ignored.
    if (Kind != kNodeConstant) return true;
    if (IsNull != Other.IsNull) return false;
    // Bytes beyond a buffer (a size that was never given a buffer) count as zero.
    for (std::uint32_t i = 0; i < Size; ++i) {
        const std::uint8_t a = i < value_.size() ? value_[i] : 0;
        const std::uint8_t b = i < Other.value_.size() ? Other.value_[i] : 0;
        if (a != b) return false;
    }
    return true;
}

// The GetStorage methods all branch on this test, so type, subtype, size and value agree on one
// form. The Size of a string includes its terminator when compared with the limit.
bool TExpToken::IsStoredAsMemo() const {
    return Type == kTypeBlob || (Type == kTypeString && Size > kExpMaxStringStorageSize);
}

std::uint8_t TExpToken::GetStorageType() const {
    return IsStoredAsMemo() ? kTypeBlob : Type;
}

// A BLOB reports the memo subtype whatever its own Subtype is.
std::uint8_t TExpToken::GetStorageSubtype() const {
    return IsStoredAsMemo() ? kSubtypeMemo : Subtype;
}

std::uint32_t TExpToken::GetStorageSize() const {
    return IsStoredAsMemo() ? kBlobReferenceSize : Size;
}

// Dest must have room for GetStorageSize bytes. A string of Size 4 that goes out as a memo gets a
// reference of length 3.
void TExpToken::GetStorageValue(std::uint8_t* Dest) const {
    if (IsStoredAsMemo()) {
        // Texts and memos carry a terminating zero that is not part of their length;
        // other BLOBs are Size bytes long.
        const bool terminated = Type == kTypeString || Subtype == kSubtypeMemo;
        const std::uint32_t length = terminated ? (Size > 0 ? Size - 1 : 0) : Size;
        PutBlobReference(Dest, std::min<std::uint32_t>(length, ValueCapacity()), Value());
        return;
    }
    // A buffer shorter than Size is filled up with zeros, so exactly Size bytes of Dest are
    // written.
    const std::uint32_t n = std::min<std::uint32_t>(Size, ValueCapacity());
    if (n > 0) std::memcpy(Dest, value_.data(), n);
    if (Size > n) std::memset(Dest + n, 0, Size - n);
}

// Must agree with what WriteRecord emits, including the cut of Name at kShortStringMax. A text of
// 5 bytes, a name of 3 and a value of 4 give 111 + 5 + 3 + 4 = 123.
std::uint32_t TExpToken::GetRecordSize() const {
    return kFixedRecordSize + static_cast<std::uint32_t>(Text.size()) +
           static_cast<std::uint32_t>(std::min(Name.size(), kShortStringMax)) + Size;
}

// An item is a little-endian 32-bit length followed by its bytes. The buffer grows only when the
// item would pass its end, so writing at an earlier position overwrites in place and keeps what
// follows.
void TExpToken::WriteItem(std::vector<std::uint8_t>& Buffer, std::uint32_t Length,
                          const void* Bytes) {
    const std::size_t end = static_cast<std::size_t>(WritePosition) + ItemSize(Length);
    if (Buffer.size() < end) Buffer.resize(end, 0);
    PutLE32(Buffer.data() + WritePosition, Length);
    if (Length > 0) std::memcpy(Buffer.data() + WritePosition + 4, Bytes, Length);
    WritePosition = static_cast<std::uint32_t>(end);
}

// LeftOffset, RightOffset and ArgumentOffset are written as they stand, so they must be set before
// the call. Returns the position just behind the record, where another one can start.
std::uint32_t TExpToken::WriteRecord(std::vector<std::uint8_t>& Buffer, std::uint32_t Start) {
    WritePosition = Start;
    std::uint8_t b[4];
    auto byte = [&](std::uint8_t v) { WriteItem(Buffer, 1, &v); };
    auto u32 = [&](std::uint32_t v) {
        PutLE32(b, v);
        WriteItem(Buffer, 4, b);
    };
    WriteItem(Buffer, static_cast<std::uint32_t>(Text.size()), Text.data());
    byte(Kind);
    byte(Code);
    byte(OptimizeLevel);
    WriteItem(Buffer, static_cast<std::uint32_t>(std::min(Name.size(), kShortStringMax)),
              Name.data());
    PutLE16(b, FieldNumber);
    WriteItem(Buffer, 2, b);
    u32(Size);
    // The value item is Size bytes; bytes beyond the buffer (there should be none)
    // are written as zero.
    {
        // Written by hand because WriteItem would copy Size bytes from the source, more than a
        // shorter buffer holds.
        const std::size_t end = static_cast<std::size_t>(WritePosition) + ItemSize(Size);
        if (Buffer.size() < end) Buffer.resize(end, 0);
        PutLE32(Buffer.data() + WritePosition, Size);
        const std::uint32_t n = std::min<std::uint32_t>(Size, ValueCapacity());
        if (n > 0) std::memcpy(Buffer.data() + WritePosition + 4, value_.data(), n);
        if (Size > n) std::memset(Buffer.data() + WritePosition + 4 + n, 0, Size - n);
        WritePosition = static_cast<std::uint32_t>(end);
    }
    byte(IsNull ? 1 : 0);
    u32(PartialLength);
    byte(CaseInsensitive ? 1 : 0);
    byte(Reserved);
    byte(Type);
    byte(Subtype);
    byte(Scale);
    u32(LeftOffset);
    u32(RightOffset);
    u32(static_cast<std::uint32_t>(Arguments.size()));
    u32(ArgumentOffset);
    return WritePosition;
}

// Looks without advancing. The position is checked against Length first, so the unsigned
// subtractions cannot wrap. At position 10 of 20 bytes, 10 are left and an item may be at most 6
// long.
bool TExpToken::PeekItemLength(const std::uint8_t* Buffer, std::uint32_t Length,
                               std::uint32_t& ItemLength) const {
    if (ReadPosition > Length || Length - ReadPosition < 4) return false;
    ItemLength = GetLE32(Buffer + ReadPosition);
    return ItemLength <= Length - ReadPosition - 4;
}

// False means a truncated or inconsistent record. Fields read up to that point are already
// overwritten and End is not set, so the node should not be used after a failure.
bool TExpToken::ReadRecord(const std::uint8_t* Buffer, std::uint32_t Length, std::uint32_t Start,
                           std::uint32_t& End) {
    ReadPosition = Start;
    const std::uint8_t* p = nullptr;
    std::uint32_t n = 0;
    // Takes the next item; p points at its bytes and n is its length.
    auto item = [&]() {
        if (!PeekItemLength(Buffer, Length, n)) return false;
        p = Buffer + ReadPosition + 4;
        ReadPosition += ItemSize(n);
        return true;
    };
    // Requires the exact length, so an item of another width fails the read instead of shifting
    // the fields after it.
    auto fixed = [&](std::uint32_t want) { return item() && n == want; };
    auto byte = [&](std::uint8_t& v) {
        if (!fixed(1)) return false;
        v = p[0];
        return true;
    };
    auto flag = [&](bool& v) {
        std::uint8_t b = 0;
        if (!byte(b)) return false;
        v = b != 0;
        return true;
    };
    auto u32 = [&](std::uint32_t& v) {
        if (!fixed(4)) return false;
        v = GetLE32(p);
        return true;
    };

    if (!item()) return false;
    Text.assign(reinterpret_cast<const char*>(p), n);
    if (!byte(Kind) || !byte(Code) || !byte(OptimizeLevel)) return false;
    if (!item() || n > kShortStringMax) return false;
    Name.assign(reinterpret_cast<const char*>(p), n);
    if (!fixed(2)) return false;
    FieldNumber = GetLE16(p);
    std::uint32_t size = 0;
    // The size is stored twice, as a field and as the length of the value item, and both must
    // match. The item was already checked against the input, so the allocation below cannot exceed
    // what the input holds.
    if (!u32(size) || !item() || n != size) return false;
    ResizeValue(size);
    if (size > 0) std::memcpy(value_.data(), p, size);
    Size = size;
    std::uint32_t count = 0;
    if (!flag(IsNull) || !u32(PartialLength) || !flag(CaseInsensitive) || !byte(Reserved) ||
        !byte(Type) || !byte(Subtype) || !byte(Scale) || !u32(LeftOffset) ||
        !u32(RightOffset) || !u32(count) || !u32(ArgumentOffset))
        return false;
    // Every argument needs a record of its own after this one.
    if (count > (Length - ReadPosition) / kFixedRecordSize) return false;
    // The count is bounded by now: with 250 bytes left, at most 250 / 111 = 2 arguments pass. The
    // entries stay null until they are linked to nodes.
    Arguments.assign(count, nullptr);
    End = ReadPosition;
    return true;
}

void TExpressionDeleter::operator()(TExpToken* Tree) const noexcept {
    FreeExpression(Tree);
}

// The returned pointer owns the node and releases it through FreeExpression, whereas the entries
// of Arguments are plain pointers.
TExpressionTree NewExpToken() {
    return TExpressionTree(new TExpToken());
}

bool IsCaseConversion(const TExpToken* Node) {
    return Node && Node->Kind == kNodeFunction &&
           (Node->Code == kExpUpper || Node->Code == kExpLower);
}

// The column must be the sole, direct argument: an upper-case call on a column matches, one on a
// larger expression containing that column does not. A null node or a null argument gives false.
bool IsCaseConversionOfColumn(const TExpToken* Node) {
    return IsCaseConversion(Node) && Node->Arguments.size() == 1 && Node->Arguments[0] &&
           Node->Arguments[0]->Kind == kNodeColumn;
}

bool IsTextSearch(const TExpToken* Node) {
    return Node && Node->Kind == kNodeFunction && Node->Code == kExpTextSearch;
}

}  // namespace vovida
