// TExpToken, the one node type of every expression tree of the engine: table
// filters and every expression inside an SQL statement. The kind says what the node
// is (operator, predicate, column, constant, function), the code which operator or
// function. A node carries its own value buffer with a NULL flag, the result type
// the verifier gives it, its source position, its operands and arguments, and the
// working fields of the filter optimiser and the SQL engine.
//
// Ownership: a node owns its value buffer and its argument list; a tree owns its
// nodes through Left, Right and the argument lists, and only FreeExpression
// (expression_tree.h) frees a tree. Destroying one node frees neither its operands
// nor its arguments, so that Assign can make shallow copies that share them.
// TExpressionTree holds a whole tree and frees it with FreeExpression.
//
// Node record of the tree buffer (tree_buffer.h describes the buffer): a sequence of
// nineteen items, each a 32-bit little-endian length n followed by n bytes:
//
//    #  item                                length
//    1  text, its characters                text length
//    2  kind                                1
//    3  code                                1
//    4  optimisation level                  1
//    5  name, its characters                name length (at most 255)
//    6  field number (16-bit)               2
//    7  size (32-bit)                       4
//    8  value bytes                         size
//    9  NULL flag                           1
//   10  partial length (32-bit)             4
//   11  case-insensitive flag               1
//   12  reserved byte                       1
//   13  type                                1
//   14  subtype                             1
//   15  scale                               1
//   16  left child offset (32-bit)          4
//   17  right child offset (32-bit)         4
//   18  number of arguments (32-bit)        4
//   19  first argument offset (32-bit)      4
//
// Table name, line, column, the optimiser's fields, the fold flag and every
// reference are not part of the record: a node read from a buffer has them zero,
// empty or nil.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expr/expression_context.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Node kinds (the names are NodeKindName's).

constexpr std::uint8_t kNodeUnary = 1;           // "unary operator": operand in Left
constexpr std::uint8_t kNodeBinary = 2;          // "binary operator": Left and Right
constexpr std::uint8_t kNodeCompare = 3;         // "compare operator": partial comparison
constexpr std::uint8_t kNodeExtendedBinary = 4;  // "extended binary operator": tested value is argument 0
constexpr std::uint8_t kNodeColumn = 5;          // "column name"; also the sub-query of IN (SELECT ...)
constexpr std::uint8_t kNodeConstant = 6;        // "constant value"
constexpr std::uint8_t kNodeUnused = 7;          // never made; exists in the legacy numbering only
constexpr std::uint8_t kNodeFunction = 8;        // "function name"

// ---------------------------------------------------------------------------
// Operator and function codes (the node kind they go with in brackets).

constexpr std::uint8_t kExpEqual = 3;         // = (2); also IS NULL
constexpr std::uint8_t kExpNotEqual = 4;      // <> (2); also IS NOT NULL
constexpr std::uint8_t kExpGreater = 5;       // > (2)
constexpr std::uint8_t kExpLess = 6;          // < (2)
constexpr std::uint8_t kExpGreaterEqual = 7;  // >= (2)
constexpr std::uint8_t kExpLessEqual = 8;     // <= (2)
constexpr std::uint8_t kExpNot = 9;           // NOT (1)
constexpr std::uint8_t kExpAnd = 10;          // AND (2)
constexpr std::uint8_t kExpOr = 11;           // OR (2)
constexpr std::uint8_t kExpNegate = 15;       // unary minus (1)
constexpr std::uint8_t kExpPositive = 16;     // unary plus (1)
constexpr std::uint8_t kExpAdd = 17;          // + and || (2)
constexpr std::uint8_t kExpSubtract = 18;     // - (2)
constexpr std::uint8_t kExpMultiply = 19;     // * (2)
constexpr std::uint8_t kExpDivide = 20;       // / (2)
constexpr std::uint8_t kExpSum = 21;          // aggregates (8)
constexpr std::uint8_t kExpRunSum = 22;
constexpr std::uint8_t kExpCount = 23;
constexpr std::uint8_t kExpMin = 24;
constexpr std::uint8_t kExpMax = 25;
constexpr std::uint8_t kExpAvg = 26;
constexpr std::uint8_t kExpStdDev = 27;
constexpr std::uint8_t kExpLike = 28;          // LIKE (4)
constexpr std::uint8_t kExpIn = 29;            // IN (list) (4)
constexpr std::uint8_t kExpInSelect = 30;      // IN (SELECT ...) (4)
constexpr std::uint8_t kExpUpper = 31;         // UPPER, UCASE (8)
constexpr std::uint8_t kExpLower = 32;         // LOWER, LCASE (8)
constexpr std::uint8_t kExpBetween = 33;       // BETWEEN (4)
constexpr std::uint8_t kExpNotBetween = 34;    // NOT BETWEEN (4)
constexpr std::uint8_t kExpNotLike = 35;       // NOT LIKE (4)
constexpr std::uint8_t kExpNotIn = 36;         // NOT IN (list) (4)
constexpr std::uint8_t kExpNotInSelect = 37;   // NOT IN (SELECT ...) (4)
constexpr std::uint8_t kExpSubstring = 38;     // functions (8) from here on, but MOD
constexpr std::uint8_t kExpReplace = 39;
constexpr std::uint8_t kExpPosition = 40;      // POS, POSITION
constexpr std::uint8_t kExpOccurs = 41;
constexpr std::uint8_t kExpLeftTrim = 42;      // LTRIM, TRIM(LEADING ...)
constexpr std::uint8_t kExpRightTrim = 43;     // RTRIM, TRIM(TRAILING ...)
constexpr std::uint8_t kExpAllTrim = 44;       // ALLTRIM, TRIM(BOTH ...)
constexpr std::uint8_t kExpLength = 45;
constexpr std::uint8_t kExpLeft = 46;
constexpr std::uint8_t kExpRight = 47;
constexpr std::uint8_t kExpRepeat = 48;
constexpr std::uint8_t kExpConcat = 49;
constexpr std::uint8_t kExpCast = 50;
constexpr std::uint8_t kExpExtractYear = 51;   // EXTRACT(YEAR) .. EXTRACT(MSECOND): 51 .. 60
constexpr std::uint8_t kExpExtractMonth = 52;
constexpr std::uint8_t kExpExtractWeek = 53;
constexpr std::uint8_t kExpExtractDay = 54;
constexpr std::uint8_t kExpExtractDayOfWeek = 55;
constexpr std::uint8_t kExpExtractDayOfYear = 56;
constexpr std::uint8_t kExpExtractHour = 57;
constexpr std::uint8_t kExpExtractMinute = 58;
constexpr std::uint8_t kExpExtractSecond = 59;
constexpr std::uint8_t kExpExtractMSecond = 60;
constexpr std::uint8_t kExpYearsFromMSecs = 61;
constexpr std::uint8_t kExpDaysFromMSecs = 62;
constexpr std::uint8_t kExpHoursFromMSecs = 63;
constexpr std::uint8_t kExpMinsFromMSecs = 64;
constexpr std::uint8_t kExpSecsFromMSecs = 65;
constexpr std::uint8_t kExpMSecsFromMSecs = 66;
constexpr std::uint8_t kExpIf = 67;
constexpr std::uint8_t kExpCoalesce = 68;
constexpr std::uint8_t kExpIfNull = 69;
constexpr std::uint8_t kExpAbs = 70;
constexpr std::uint8_t kExpRound = 71;
constexpr std::uint8_t kExpMod = 72;           // MOD as operator (2) or function (8)
constexpr std::uint8_t kExpACos = 73;
constexpr std::uint8_t kExpASin = 74;
constexpr std::uint8_t kExpATan = 75;
constexpr std::uint8_t kExpATan2 = 76;
constexpr std::uint8_t kExpCeiling = 77;       // CEILING, CEIL
constexpr std::uint8_t kExpCos = 78;
constexpr std::uint8_t kExpCot = 79;
constexpr std::uint8_t kExpDegrees = 80;
constexpr std::uint8_t kExpExp = 81;
constexpr std::uint8_t kExpFloor = 82;
constexpr std::uint8_t kExpLog = 83;
constexpr std::uint8_t kExpLog10 = 84;
constexpr std::uint8_t kExpPi = 85;
constexpr std::uint8_t kExpPower = 86;
constexpr std::uint8_t kExpRadians = 87;
constexpr std::uint8_t kExpRand = 88;
constexpr std::uint8_t kExpSign = 89;
constexpr std::uint8_t kExpSin = 90;
constexpr std::uint8_t kExpSqrt = 91;
constexpr std::uint8_t kExpTan = 92;
constexpr std::uint8_t kExpTruncate = 93;      // TRUNCATE, TRUNC
constexpr std::uint8_t kExpTextSearch = 94;
constexpr std::uint8_t kExpTextOccurs = 95;
constexpr std::uint8_t kExpLastAutoInc = 96;
constexpr std::uint8_t kExpIdentCurrent = 97;
constexpr std::uint8_t kExpCustomFunction = 98;
constexpr std::uint8_t kExpCurrentDate = 99;
constexpr std::uint8_t kExpCurrentTime = 100;
constexpr std::uint8_t kExpCurrentTimestamp = 101;
constexpr std::uint8_t kExpCurrentGuid = 102;
constexpr std::uint8_t kExpNullIf = 105;
constexpr std::uint8_t kExpCase = 106;
constexpr std::uint8_t kExpCaseConditions = 107;  // argument 0 of CASE: the WHEN conditions
constexpr std::uint8_t kExpCaseResults = 108;     // argument 1 of CASE: the results, ELSE last

// Whether Code is one of the comparison operators, = to <=.
constexpr bool IsComparisonCode(std::uint8_t Code) {
    return Code >= kExpEqual && Code <= kExpLessEqual;
}

// The part names of EXTRACT, in code order from kExpExtractYear.
inline constexpr const char* kExtractPartNames[] = {"YEAR",      "MONTH",     "WEEK", "DAY",
                                                    "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                                    "SECOND",    "MSECOND"};
static_assert(std::size(kExtractPartNames) == kExpExtractMSecond - kExpExtractYear + 1);

// Value sizes of the buffer rule (ResizeValue).
constexpr std::uint32_t kExpValueBlockSize = 1024;  // capacity of any value of 1 to 1024 bytes
constexpr std::uint32_t kExpDefaultValueSize = 513;  // what a new node is sized for
// Strings above this size (more than 512 characters) travel as memos in storage form.
constexpr std::uint32_t kExpMaxStringStorageSize = 513;

// The engine's name of a node kind ("unary operator", "column name", ...), as the
// verifier's messages use it; empty for a kind without one.
std::string NodeKindName(std::uint8_t Kind);

// ---------------------------------------------------------------------------

class TExpToken {
  public:
    // A node with every field zero or empty, a value buffer sized for 513 bytes (a
    // capacity of 1024) and an empty argument list.
    TExpToken();
    // Frees the value buffer and the argument list, not the argument nodes and not
    // the operands.
    ~TExpToken() = default;
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    // --- value buffer

    // Sizes the value buffer for Size bytes: 1 to 1024 give a capacity of exactly
    // 1024 (a larger block shrinks), more grows the block to Size and never shrinks
    // it, 0 frees it. Newly allocated bytes are zero; kept bytes keep their values.
    void ResizeValue(std::uint32_t NewSize);
    // When NewSize differs from Size: ResizeValue(NewSize) and Size = NewSize.
    void SetValueSize(std::uint32_t NewSize);
    // The value bytes (ValueCapacity of them); nullptr when the block is freed.
    std::uint8_t* Value() { return value_.empty() ? nullptr : value_.data(); }
    const std::uint8_t* Value() const { return value_.empty() ? nullptr : value_.data(); }
    // Bytes allocated for the value.
    std::uint32_t ValueCapacity() const { return static_cast<std::uint32_t>(value_.size()); }
    // Makes the value the zero-terminated Text: Size = length + 1. Type is not changed.
    void SetTextValue(std::string_view Text);
    // The text held in a String value: up to its terminator, at most Size bytes.
    std::string GetTextValue() const;

    // --- arguments

    // Argument Index (0-based), nullptr when the list holds fewer entries.
    TExpToken* GetArgument(std::size_t Index) const;
    // Grows the list with nil entries up to Index + 1 entries as needed, then stores
    // Node at Index. The list never owns more than the tree does: the caller hands
    // over a node that the tree will own.
    void SetArgument(std::size_t Index, TExpToken* Node);
    std::size_t ArgumentCount() const { return Arguments.size(); }

    // --- copies and comparison

    // Makes this node a shallow copy of Source: everything but line, column, link,
    // the child offsets, the buffer positions and the custom function; the operands
    // and arguments are the same node references (shared, not copied).
    void Assign(const TExpToken& Source);
    // Copies only the value (the whole buffer, at the source's capacity), the NULL
    // flag, the fold flag, type, subtype, size and scale.
    void AssignValue(const TExpToken& Source);
    // True when kind, code, name and table name (without regard to case), partial
    // length, case-insensitive flag, reserved byte, type, subtype, size and scale are
    // equal and, for constants, the NULL flags and the first Size value bytes too.
    // Text, field number, position and operands are not compared.
    bool IsEqual(const TExpToken& Other) const;

    // --- storage form: how an argument value is handed to a custom function

    // A BLOB, or a String of more than 512 characters, is presented as a memo: type
    // BLOB, subtype Memo, and a value that is a blob reference (blob_reference.h) to
    // this node's value buffer. Any other node as it is.
    bool IsStoredAsMemo() const;
    std::uint8_t GetStorageType() const;
    std::uint8_t GetStorageSubtype() const;
    std::uint32_t GetStorageSize() const;
    // Writes GetStorageSize bytes to Dest: the blob reference (its length is the
    // text's length for texts and memos, without the terminator, else Size), or a
    // copy of the value bytes. The reference stays valid while this node's value
    // buffer is neither resized nor freed.
    void GetStorageValue(std::uint8_t* Dest) const;

    // --- node record of the tree buffer (layout above)

    // Bytes of this node's record.
    std::uint32_t GetRecordSize() const;
    // Writes the record at Start into Buffer, growing it as needed (with the child
    // offsets as they are in this node); returns the position after the record.
    std::uint32_t WriteRecord(std::vector<std::uint8_t>& Buffer, std::uint32_t Start);
    // Fills this node from the record at Start of the Length bytes at Buffer and sets
    // End to the position after it; the argument list gets the stored number of nil
    // entries. False, with the node in an unspecified but destructible state, when
    // the record runs past Length, an item has a wrong length, the name is longer
    // than 255 characters, the value's length is not the stored size or the records
    // of the stored number of arguments cannot fit in the rest of the buffer. Never
    // reads outside the buffer.
    bool ReadRecord(const std::uint8_t* Buffer, std::uint32_t Length, std::uint32_t Start,
                    std::uint32_t& End);
    // Bytes an item of Length bytes takes: Length + 4.
    static std::uint32_t ItemSize(std::uint32_t Length) { return Length + 4; }

    // --- fields, in the engine's order

    std::string Text;                 // source text of the node (token, or whole operator such as "NOT LIKE")
    std::uint8_t Kind = 0;            // node kind (kNode...)
    std::uint8_t Code = 0;            // operator or function code (kExp...); 0 for columns and constants
    std::uint8_t OptimizeLevel = 0;   // filter optimiser's level
    std::int32_t EstimatedRecordCount = 0;  // filter optimiser's estimates
    std::int64_t EstimatedCost = 0;
    std::int32_t AndChainDepth = 0;   // filter optimiser's nesting depth in AND chains
    std::string Name;                 // column name of a column reference (at most 255 characters)
    std::uint16_t FieldNumber = 0;    // resolved column's number in its table; 0 = not resolved
    std::string TableName;            // table qualifier of a column reference (at most 255 characters)
    TExpressionSourceTable* SourceTable = nullptr;  // bound source table, not owned
    TExpressionQuery* Query = nullptr;  // query the node was parsed in (for IN (SELECT) the sub-query), not owned
    bool IsNull = false;              // the value is NULL; the value bytes are then meaningless
    std::uint8_t Fold = 0;            // fold flag of the rewriter and the evaluator
    std::uint32_t PartialLength = 0;  // leading characters a partial comparison compares
    bool CaseInsensitive = false;     // the comparison ignores case
    std::uint8_t Reserved = 0;        // kept by copy, compare and the record; always 0
    std::uint8_t Type = 0;            // engine field type of the result; 0 = unknown or NULL
    std::uint8_t Subtype = 0;         // engine subtype of the result
    std::uint32_t Size = 0;           // size of the value in bytes (strings: length + 1)
    std::uint8_t Scale = 0;           // decimal places of a BCD result
    std::int32_t Line = 0;            // 1-based source line of the node's first token
    std::int32_t Column = 0;          // 1-based source column of that token
    TExpToken* Parent = nullptr;      // node whose operand or argument this is; set by the verifier
    TExpToken* Left = nullptr;        // operand of a unary, left operand of a binary operator (owned by the tree)
    TExpToken* Right = nullptr;       // right operand of a binary operator (owned by the tree)
    TExpToken* Link = nullptr;        // used by the SQL engine only, not owned
    // A derived constant's source: the expression (over an outer row's columns or a
    // sub-query operand) the SQL engine folds again into this constant for each outer
    // row; not owned, not copied into the tree buffer.
    TExpToken* SourceExpression = nullptr;
    std::vector<TExpToken*> Arguments;  // arguments in order (owned by the tree, not by the list)
    std::uint32_t LeftOffset = 0;     // tree buffer offsets of the left, right and first argument
    std::uint32_t RightOffset = 0;    //   records while the tree is written or read; 0 = none
    std::uint32_t ArgumentOffset = 0;
    std::uint32_t WritePosition = 0;  // cursor into a tree buffer while the record is written
    std::uint32_t ReadPosition = 0;   // cursor into a tree buffer while the record is read
    const TExpressionFunction* CustomFunction = nullptr;  // cached definition, not owned

  private:
    // Appends one item (length, then the bytes) at WritePosition.
    void WriteItem(std::vector<std::uint8_t>& Buffer, std::uint32_t Length, const void* Bytes);
    // The length of the item at ReadPosition, or false when its length field or its
    // bytes run past Length.
    bool PeekItemLength(const std::uint8_t* Buffer, std::uint32_t Length,
                        std::uint32_t& ItemLength) const;

    std::vector<std::uint8_t> value_;  // value buffer; its size is the capacity
};

// ---------------------------------------------------------------------------
// Whole trees

// Frees a whole tree (FreeExpression).
struct TExpressionDeleter {
    void operator()(TExpToken* Tree) const noexcept;
};
// Owns a whole tree: the root and, through it, every node below.
using TExpressionTree = std::unique_ptr<TExpToken, TExpressionDeleter>;

// A new empty node, owned.
TExpressionTree NewExpToken();

// ---------------------------------------------------------------------------
// Node predicates

// A function node UPPER or LOWER.
bool IsCaseConversion(const TExpToken* Node);
// Such a node with exactly one argument, which is a column reference.
bool IsCaseConversionOfColumn(const TExpToken* Node);
// A function node TEXTSEARCH.
bool IsTextSearch(const TExpToken* Node);

}  // namespace vovida
