// The grammar half of TExpressionParser: precedence levels, predicates, primaries,
// the built-in function table, CASE, CAST and the SQL data types.
//
// Every Parse... function returns an owned tree and leaves the height of that tree in
// height_, so that no tree grows deeper than kMaxExpressionDepth; a node is attached
// to its parent only once it is complete, and whatever an error passes through is
// freed by the TExpressionTree values on the way out.
#include <algorithm>
#include <iterator>

#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/number_text.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"

namespace vovida {

// How a built-in function's arguments are written after its name.
enum class TFunctionForm : std::uint8_t {
    One,         // ( A )
    TwoKeyword,  // ( A (K | ,) A )
    TwoComma,    // ( A , A )
    Substring,   // ( A (FROM | ,) A [ (FOR | ,) A ] )
    Replace,     // ( A (WITH | ,) A (IN | ,) A )
    Cast,        // ( E (AS | ,) type )
    Trim,        // ( (LEADING | TRAILING | BOTH) P (FROM | ,) A )
    TrimShort,   // ( A ), with the trim character " " as argument 0
    Extract,     // ( part (FROM | ,) A )
    RoundTo,     // ( A [ (TO | ,) P ] )
    NoArgs,      // [ ( ) ]
    Rand,        // [ ( [ [RANGE] A ] ) ]
    IfThenElse,  // ( E (THEN | ,) E (ELSE | ,) E )
    NullIf,      // ( E , E )
    Coalesce,    // ( E { , E } )
    TextSearch,  // ( A (IN | ,) P )
    OnePrimary,  // ( P )
    Case,        // CASE ... END
};

struct TBuiltInFunction {
    const char* Name;     // upper-case name
    std::uint8_t Code;    // function code (TRIM and EXTRACT take theirs from a keyword)
    TFunctionForm Form;   // argument syntax
    std::uint8_t Type;    // type the parser gives the node
    std::uint32_t Size;   // size the parser gives the node
    const char* Keyword;  // the keyword of TwoKeyword
};

// Raises the too-deep error when a Parse... recursion runs past kMaxParseNesting.
struct TExpressionParser::TNestingGuard {
    explicit TNestingGuard(TExpressionParser& Parser) : parser(Parser) {
        if (++parser.nesting_ > kMaxParseNesting) {
            --parser.nesting_;
            parser.RaiseTooDeep();
        }
    }
    ~TNestingGuard() { --parser.nesting_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

    TExpressionParser& parser;
};

namespace {

using TForm = TFunctionForm;

// The built-in functions and CASE, by name.
// clang-format off
constexpr TBuiltInFunction kFunctions[] = {
    {"LOWER", kExpLower, TForm::One, kTypeString, 0, nullptr},
    {"LCASE", kExpLower, TForm::One, kTypeString, 0, nullptr},
    {"UPPER", kExpUpper, TForm::One, kTypeString, 0, nullptr},
    {"UCASE", kExpUpper, TForm::One, kTypeString, 0, nullptr},
    {"LEFT", kExpLeft, TForm::TwoKeyword, kTypeString, 0, "FOR"},
    {"RIGHT", kExpRight, TForm::TwoKeyword, kTypeString, 0, "FOR"},
    {"REPEAT", kExpRepeat, TForm::TwoKeyword, kTypeString, 0, "FOR"},
    {"CONCAT", kExpConcat, TForm::TwoKeyword, kTypeString, 0, "WITH"},
    {"LENGTH", kExpLength, TForm::One, kTypeInteger, 4, nullptr},
    {"SUBSTRING", kExpSubstring, TForm::Substring, kTypeString, 0, nullptr},
    {"REPLACE", kExpReplace, TForm::Replace, kTypeString, 0, nullptr},
    {"POS", kExpPosition, TForm::TwoKeyword, kTypeInteger, 4, "IN"},
    {"POSITION", kExpPosition, TForm::TwoKeyword, kTypeInteger, 4, "IN"},
    {"OCCURS", kExpOccurs, TForm::TwoKeyword, kTypeInteger, 4, "IN"},
    {"CAST", kExpCast, TForm::Cast, 0, 0, nullptr},
    {"TRIM", 0, TForm::Trim, kTypeString, 0, nullptr},
    {"ALLTRIM", kExpAllTrim, TForm::TrimShort, kTypeString, 0, nullptr},
    {"LTRIM", kExpLeftTrim, TForm::TrimShort, kTypeString, 0, nullptr},
    {"RTRIM", kExpRightTrim, TForm::TrimShort, kTypeString, 0, nullptr},
    {"EXTRACT", 0, TForm::Extract, kTypeInteger, 4, nullptr},
    {"YEARSFROMMSECS", kExpYearsFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"DAYSFROMMSECS", kExpDaysFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"HOURSFROMMSECS", kExpHoursFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"MINSFROMMSECS", kExpMinsFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"SECSFROMMSECS", kExpSecsFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"MSECSFROMMSECS", kExpMSecsFromMSecs, TForm::One, kTypeInteger, 4, nullptr},
    {"ABS", kExpAbs, TForm::One, 0, 0, nullptr},
    {"ROUND", kExpRound, TForm::RoundTo, 0, 0, nullptr},
    {"MOD", kExpMod, TForm::TwoComma, 0, 0, nullptr},
    {"ACOS", kExpACos, TForm::One, kTypeFloat, 8, nullptr},
    {"ASIN", kExpASin, TForm::One, kTypeFloat, 8, nullptr},
    {"ATAN", kExpATan, TForm::One, kTypeFloat, 8, nullptr},
    {"ATAN2", kExpATan2, TForm::TwoComma, kTypeFloat, 8, nullptr},
    {"CEILING", kExpCeiling, TForm::One, kTypeLargeInt, 8, nullptr},
    {"CEIL", kExpCeiling, TForm::One, kTypeLargeInt, 8, nullptr},
    {"COS", kExpCos, TForm::One, kTypeFloat, 8, nullptr},
    {"COT", kExpCot, TForm::One, kTypeFloat, 8, nullptr},
    {"DEGREES", kExpDegrees, TForm::One, kTypeFloat, 8, nullptr},
    {"EXP", kExpExp, TForm::One, kTypeFloat, 8, nullptr},
    {"FLOOR", kExpFloor, TForm::One, kTypeLargeInt, 8, nullptr},
    {"LOG", kExpLog, TForm::One, kTypeFloat, 8, nullptr},
    {"LOG10", kExpLog10, TForm::One, kTypeFloat, 8, nullptr},
    {"PI", kExpPi, TForm::NoArgs, kTypeFloat, 8, nullptr},
    {"POWER", kExpPower, TForm::TwoKeyword, kTypeFloat, 8, "TO"},
    {"RADIANS", kExpRadians, TForm::One, kTypeFloat, 8, nullptr},
    {"RAND", kExpRand, TForm::Rand, kTypeFloat, 8, nullptr},
    {"SIGN", kExpSign, TForm::One, kTypeInteger, 4, nullptr},
    {"SIN", kExpSin, TForm::One, kTypeFloat, 8, nullptr},
    {"SQRT", kExpSqrt, TForm::One, kTypeFloat, 8, nullptr},
    {"TAN", kExpTan, TForm::One, kTypeFloat, 8, nullptr},
    {"TRUNCATE", kExpTruncate, TForm::RoundTo, 0, 0, nullptr},
    {"TRUNC", kExpTruncate, TForm::RoundTo, 0, 0, nullptr},
    {"IF", kExpIf, TForm::IfThenElse, 0, 0, nullptr},
    {"IFNULL", kExpIfNull, TForm::IfThenElse, 0, 0, nullptr},
    {"NULLIF", kExpNullIf, TForm::NullIf, 0, 0, nullptr},
    {"CASE", kExpCase, TForm::Case, 0, 0, nullptr},
    {"COALESCE", kExpCoalesce, TForm::Coalesce, 0, 0, nullptr},
    {"TEXTSEARCH", kExpTextSearch, TForm::TextSearch, kTypeBoolean, 0, nullptr},
    {"TEXTOCCURS", kExpTextOccurs, TForm::TextSearch, kTypeWord, 0, nullptr},
    {"LASTAUTOINC", kExpLastAutoInc, TForm::OnePrimary, kTypeInteger, 4, nullptr},
    {"IDENT_CURRENT", kExpIdentCurrent, TForm::OnePrimary, kTypeInteger, 4, nullptr},
    {"CURRENT_DATE", kExpCurrentDate, TForm::NoArgs, kTypeDate, 4, nullptr},
    {"CURRENT_TIME", kExpCurrentTime, TForm::NoArgs, kTypeTime, 4, nullptr},
    {"CURRENT_TIMESTAMP", kExpCurrentTimestamp, TForm::NoArgs, kTypeTimestamp, 8, nullptr},
    {"CURRENT_GUID", kExpCurrentGuid, TForm::NoArgs, kTypeString, 39, nullptr},
};
// clang-format on

const TBuiltInFunction* FindBuiltInFunction(std::string_view UpperName) {
    for (const auto& function : kFunctions)
        if (UpperName == function.Name) return &function;
    return nullptr;
}

// Size arguments of an SQL data type.
enum class TSizeArguments : std::uint8_t { None, OptionalPrecisionScale, RequiredLength };

struct TDataTypeName {
    const char* Name;          // upper-case type name
    std::uint8_t Type;         // engine field type
    std::uint8_t Subtype;      // engine subtype
    TSizeArguments Arguments;  // what follows the name
};

// clang-format off
constexpr TDataTypeName kDataTypes[] = {
    {"SMALLINT", kTypeSmallInt, kSubtypeNone, TSizeArguments::None},
    {"WORD", kTypeWord, kSubtypeNone, TSizeArguments::None},
    {"INTEGER", kTypeInteger, kSubtypeNone, TSizeArguments::None},
    {"INT", kTypeInteger, kSubtypeNone, TSizeArguments::None},
    {"LARGEINT", kTypeLargeInt, kSubtypeNone, TSizeArguments::None},
    {"AUTOINC", kTypeInteger, kSubtypeAutoInc, TSizeArguments::None},
    {"DECIMAL", kTypeBcd, kSubtypeNone, TSizeArguments::OptionalPrecisionScale},
    {"NUMERIC", kTypeBcd, kSubtypeNone, TSizeArguments::OptionalPrecisionScale},
    {"FLOAT", kTypeFloat, kSubtypeNone, TSizeArguments::OptionalPrecisionScale},
    {"MONEY", kTypeFloat, kSubtypeCurrency, TSizeArguments::None},
    {"CHARACTER", kTypeString, kSubtypeFixedChar, TSizeArguments::RequiredLength},
    {"CHAR", kTypeString, kSubtypeFixedChar, TSizeArguments::RequiredLength},
    {"VARCHAR", kTypeString, kSubtypeNone, TSizeArguments::RequiredLength},
    {"WIDECHAR", kTypeString, kSubtypeWideChar, TSizeArguments::RequiredLength},
    {"GUID", kTypeString, kSubtypeGuid, TSizeArguments::None},
    {"BYTES", kTypeBytes, kSubtypeNone, TSizeArguments::RequiredLength},
    {"BINARY", kTypeBytes, kSubtypeNone, TSizeArguments::RequiredLength},
    {"VARBYTES", kTypeVarBytes, kSubtypeNone, TSizeArguments::RequiredLength},
    {"VARBINARY", kTypeVarBytes, kSubtypeNone, TSizeArguments::RequiredLength},
    {"DATE", kTypeDate, kSubtypeNone, TSizeArguments::None},
    {"TIME", kTypeTime, kSubtypeNone, TSizeArguments::None},
    {"TIMESTAMP", kTypeTimestamp, kSubtypeNone, TSizeArguments::None},
    {"BOOLEAN", kTypeBoolean, kSubtypeNone, TSizeArguments::None},
    {"BOOL", kTypeBoolean, kSubtypeNone, TSizeArguments::None},
    {"BIT", kTypeBoolean, kSubtypeNone, TSizeArguments::None},
    {"BLOB", kTypeBlob, kSubtypeNone, TSizeArguments::None},
    {"LONGVARBINARY", kTypeBlob, kSubtypeNone, TSizeArguments::None},
    {"LONGVARCHAR", kTypeBlob, kSubtypeMemo, TSizeArguments::None},
    {"MEMO", kTypeBlob, kSubtypeMemo, TSizeArguments::None},
    {"GRAPHIC", kTypeBlob, kSubtypeGraphic, TSizeArguments::None},
};
// clang-format on

// Makes Node a Boolean-valued operator or predicate.
void SetBooleanResult(TExpToken& Node) {
    Node.Type = kTypeBoolean;
    Node.Size = 2;
}

// Appends Argument to Node's arguments; Node's tree owns it from then on.
void AddArgument(TExpToken& Node, TExpressionTree Argument) {
    Node.Arguments.push_back(Argument.get());
    Argument.release();
}

// Stores Argument at Index of Node's arguments, freeing a tree stored there before.
void StoreArgument(TExpToken& Node, std::size_t Index, TExpressionTree Argument) {
    Node.SetArgument(Index, Node.GetArgument(Index));
    FreeExpression(Node.Arguments[Index]);
    Node.Arguments[Index] = Argument.release();
}

// Builds a binary operator over Left and Right.
TExpressionTree Combine(TExpressionTree Node, TExpressionTree Left, TExpressionTree Right) {
    Node->Left = Left.release();
    Node->Right = Right.release();
    return Node;
}

}  // namespace

// ---------------------------------------------------------------------------
// Depth

void TExpressionParser::SetHeight(std::int32_t Height) {
    if (Height > kMaxExpressionDepth) RaiseTooDeep();
    height_ = Height;
}

void TExpressionParser::RaiseTooDeep() {
    RaiseError("Expression nested too deeply at " + GetTokenText(), tokenLine_, GetTokenColumn());
}

// ---------------------------------------------------------------------------
// Precedence levels

std::uint8_t TExpressionParser::OrOperator() const {
    return IsKeyword("OR") ? kExpOr : 0;
}

std::uint8_t TExpressionParser::AndOperator() const {
    return IsKeyword("AND") ? kExpAnd : 0;
}

std::uint8_t TExpressionParser::AdditiveOperator() const {
    if (kind_ == '+' || kind_ == '|') return kExpAdd;  // "||" concatenates
    return kind_ == '-' ? kExpSubtract : 0;
}

std::uint8_t TExpressionParser::MultiplicativeOperator() const {
    if (kind_ == '*') return kExpMultiply;
    if (kind_ == '/') return kExpDivide;
    return IsKeyword("MOD") ? kExpMod : 0;
}

TExpressionTree TExpressionParser::ParseChain(std::uint32_t Flags, TOperandParser Operand,
                                              TOperatorTest Operator) {
    TExpressionTree left = (this->*Operand)(Flags);
    std::int32_t height = height_;
    while (const std::uint8_t code = (this->*Operator)()) {
        CheckOperandNotStar(left.get());
        SaveTokenPosition();
        TExpressionTree node = CreateToken();  // the operator's text, its first bar for "||"
        node->Kind = kNodeBinary;
        node->Code = code;
        if (code == kExpOr || code == kExpAnd)
            SetBooleanResult(*node);
        else
            node->Type = left->Type;  // until the verifier gives the result type
        const std::uint8_t token = kind_;
        NextToken();
        if (token == '|') ExpectToken('|');
        TExpressionTree right = (this->*Operand)(Flags & ~AllowStar);
        SetHeight(std::max(height, height_) + 1);
        height = height_;
        left = Combine(std::move(node), std::move(left), std::move(right));
    }
    height_ = height;
    return left;
}

TExpressionTree TExpressionParser::ParseExpression(std::uint32_t Flags) {
    return ParseChain(Flags, &TExpressionParser::ParseAnd, &TExpressionParser::OrOperator);
}

TExpressionTree TExpressionParser::ParseAnd(std::uint32_t Flags) {
    return ParseChain(Flags, &TExpressionParser::ParseNot, &TExpressionParser::AndOperator);
}

TExpressionTree TExpressionParser::ParseNot(std::uint32_t Flags) {
    if (!IsKeyword("NOT")) return ParsePredicate(Flags);
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeUnary;
    node->Code = kExpNot;
    SetBooleanResult(*node);
    NextToken();
    // One NOT only: a second NOT in this place is a column name.
    node->Left = ParsePredicate(Flags).release();
    SetHeight(height_ + 1);
    return node;
}

TExpressionTree TExpressionParser::ParsePredicate(std::uint32_t Flags) {
    TExpressionTree left = ParseAdditive(Flags);
    const std::int32_t leftHeight = height_;
    const std::uint32_t rest = Flags & ~AllowStar;

    // Comparisons: "<", ">" and "=" are tokens of their own, so blanks may stand
    // between the two characters of a two-character operator.
    if (kind_ == '=' || kind_ == '<' || kind_ == '>') {
        CheckOperandNotStar(left.get());
        SaveTokenPosition();
        TExpressionTree node = CreateToken();
        node->Kind = kNodeBinary;
        SetBooleanResult(*node);
        const std::uint8_t first = kind_;
        NextToken();
        std::uint8_t code = first == '=' ? kExpEqual : first == '<' ? kExpLess : kExpGreater;
        if (first != '=' && (kind_ == '=' || kind_ == (first == '<' ? '>' : '<'))) {
            code = kind_ == '=' ? (first == '<' ? kExpLessEqual : kExpGreaterEqual) : kExpNotEqual;
            node->Text = GetSavedTokenText();
            NextToken();
        }
        node->Code = code;
        TExpressionTree right = ParseAdditive(rest);
        SetHeight(std::max(leftHeight, height_) + 1);
        return Combine(std::move(node), std::move(left), std::move(right));
    }

    if (IsKeyword("IS")) {
        CheckOperandNotStar(left.get());
        SaveTokenPosition();
        NextToken();
        std::uint8_t code = kExpEqual;
        if (IsKeyword("NOT")) {
            NextToken();
            if (!IsKeyword("NULL")) RaiseExpected("NULL");
            code = kExpNotEqual;
        } else if (!IsKeyword("NULL")) {
            RaiseExpected("NULL or NOT");
        }
        if (!(Flags & AllowPredicates)) RaiseInvalidExpression(true);
        TExpressionTree node = CreateToken();
        node->Kind = kNodeBinary;
        node->Code = code;
        SetBooleanResult(*node);
        TExpressionTree null = NewExpToken();
        null->Kind = kNodeConstant;
        null->IsNull = true;
        null->Line = tokenLine_;
        null->Column = GetTokenColumn();
        null->Query = CurrentQuery;
        NextToken();
        SetHeight(std::max(leftHeight, 1) + 1);
        return Combine(std::move(node), std::move(left), std::move(null));
    }

    const bool negated = IsKeyword("NOT");
    if (!negated && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN")) return left;
    if (negated) {
        CheckOperandNotStar(left.get());
        SaveTokenPosition();
        NextToken();
        if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN"))
            RaiseExpected("expression");
        if (!(Flags & AllowPredicates)) RaiseInvalidExpression(true);
    } else {
        if (!(Flags & AllowPredicates)) RaiseInvalidExpression();
        CheckOperandNotStar(left.get());
        SaveTokenPosition();
    }
    TExpressionTree node = CreateToken();
    node->Kind = kNodeExtendedBinary;
    SetBooleanResult(*node);
    AddArgument(*node, std::move(left));
    std::int32_t height = leftHeight;
    auto add = [&](TExpressionTree argument) {
        height = std::max(height, height_);
        AddArgument(*node, std::move(argument));
    };

    if (IsKeyword("LIKE")) {
        node->Code = negated ? kExpNotLike : kExpLike;
        NextToken();
        add(ParseAdditive(rest));
        if (IsKeyword("ESCAPE")) {
            NextToken();
            add(ParsePrimary(rest));
        }
    } else if (IsKeyword("BETWEEN")) {
        node->Code = negated ? kExpNotBetween : kExpBetween;
        NextToken();
        add(ParseAdditive(rest));
        ExpectKeyword("AND");
        NextToken();
        add(ParseAdditive(rest));
    } else {  // IN
        node->Code = negated ? kExpNotIn : kExpIn;
        NextToken();
        ExpectToken('(');
        if (IsKeyword("SELECT")) {
            if (!(Flags & AllowSubQueries)) RaiseInvalidExpression();
            node->Code = negated ? kExpNotInSelect : kExpInSelect;
            add(ParseSubQuery());
        } else {
            do {
                add(ParseAdditive(rest));
            } while (SkipToken(','));
        }
        ExpectToken(')');
    }
    SetHeight(height + 1);
    return node;
}

TExpressionTree TExpressionParser::ParseAdditive(std::uint32_t Flags) {
    return ParseChain(Flags, &TExpressionParser::ParseMultiplicative,
                      &TExpressionParser::AdditiveOperator);
}

TExpressionTree TExpressionParser::ParseMultiplicative(std::uint32_t Flags) {
    return ParseChain(Flags, &TExpressionParser::ParseUnary,
                      &TExpressionParser::MultiplicativeOperator);
}

TExpressionTree TExpressionParser::ParseUnary(std::uint32_t Flags) {
    if (kind_ != '+' && kind_ != '-') return ParsePrimary(Flags);
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeUnary;
    node->Code = kind_ == '-' ? kExpNegate : kExpPositive;
    NextToken();
    const std::size_t operandStart = tokenStart_;
    TExpToken* operand = ParsePrimary(Flags).release();
    node->Left = operand;
    SetHeight(height_ + 1);
    node->Type = operand->Type;
    // The sign followed by the operand's source text ("-a" for "- a", "-(a + b)").
    if (previousTokenEnd_ > operandStart)
        node->Text += text_.substr(operandStart, previousTokenEnd_ - operandStart);
    return node;
}

// ---------------------------------------------------------------------------
// Primaries

TExpressionTree TExpressionParser::ParsePrimary(std::uint32_t Flags) {
    TNestingGuard guard(*this);
    switch (kind_) {
        case '(': {
            NextToken();
            TExpressionTree inner = ParseExpression(Flags & ~AllowStar);
            const std::int32_t height = height_;
            ExpectToken(')');
            height_ = height;
            return inner;
        }
        case kTokenString: {
            SaveTokenPosition();
            TExpressionTree node = NewStringConstant(GetTokenValue());
            NextToken();
            height_ = 1;
            return node;
        }
        case kTokenCharacter: {
            // "#" and the decimal code of one character, 0 to 255.
            const std::string digits = GetTokenText().substr(1);
            std::int32_t code = digits.empty() ? 256 : 0;
            for (const char digit : digits)
                if (code <= 255) code = code * 10 + (digit - '0');
            if (code > 255) RaiseExpected("character constant");
            SaveTokenPosition();
            TExpressionTree node = CreateToken();
            node->Kind = kNodeConstant;
            node->Type = kTypeString;
            node->Value()[0] = static_cast<std::uint8_t>(code);
            node->Value()[1] = 0;
            node->Size = 2;
            NextToken();
            height_ = 1;
            return node;
        }
        case kTokenInteger:
        case kTokenFloat: return ParseNumber();
        case '*': {
            if (!(Flags & AllowStar)) RaiseInvalidExpression();
            SaveTokenPosition();
            TExpressionTree node = CreateToken();
            node->Kind = kNodeColumn;
            node->Name = "*";
            NextToken();
            height_ = 1;
            return node;
        }
        case '?': {
            if (!(Flags & AllowParameters)) RaiseInvalidExpression();
            SaveTokenPosition();
            TExpressionTree node = CreateToken();
            node->Kind = kNodeConstant;
            node->IsNull = true;
            if (owner_) owner_->AddParameter(node.get());
            NextToken();
            height_ = 1;
            return node;
        }
        case kTokenBracketName:
        case kTokenQuotedName: return ParseColumnReference(Flags);
        case kTokenName: return ParseNamePrimary(Flags);
        default: RaiseExpected("expression");
    }
}

TExpressionTree TExpressionParser::NewStringConstant(std::string_view Value) {
    TExpressionTree node = CreateToken();
    node->Kind = kNodeConstant;
    node->Type = kTypeString;
    node->SetTextValue(Value);
    node->IsNull = Value.empty();  // '' is NULL
    return node;
}

TExpressionTree TExpressionParser::ParseNumber() {
    const std::string text = GetTokenText();
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeConstant;
    std::int32_t integer = 0;
    std::int64_t largeInt = 0;
    double number = 0;
    // An integer is the narrowest of Integer, LargeInt and Float that holds it.
    if (kind_ == kTokenInteger && TryStrToInt(text, integer)) {
        node->Type = kTypeInteger;
        node->Size = 4;
        PutLE32(node->Value(), static_cast<std::uint32_t>(integer));
    } else if (kind_ == kTokenInteger && TryStrToInt64(text, largeInt)) {
        node->Type = kTypeLargeInt;
        node->Size = 8;
        PutLE64(node->Value(), static_cast<std::uint64_t>(largeInt));
    } else if (TryTextToFloat(text, number, '.')) {
        node->Type = kTypeFloat;
        node->Size = 8;
        PutLEDouble(node->Value(), number);
    } else {
        RaiseExpected("numeric expression");
    }
    NextToken();
    height_ = 1;
    return node;
}

TExpressionTree TExpressionParser::ParseColumnReference(std::uint32_t Flags) {
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeColumn;
    const std::string first = TrimName(GetTokenValue());
    NextToken();
    if (kind_ != '.') {
        node->Name = ToShortString(first);
        height_ = 1;
        return node;
    }
    if (!(Flags & AllowQualifiedNames)) RaiseInvalidExpression();
    NextToken();
    if (IsNameToken()) {
        node->Name = ToShortString(TrimName(GetTokenValue()));
    } else if (kind_ == '*') {
        if (!(Flags & AllowStar)) RaiseInvalidExpression();
        node->Name = "*";
    } else {
        RaiseExpected("identifier");
    }
    const std::string extension = owner_ ? owner_->GetTableDataExtension() : std::string();
    node->TableName = ToShortString(ExtractBaseFileName(first, extension));
    node->Text = GetSavedTokenText();  // the whole "t.c"
    NextToken();
    height_ = 1;
    return node;
}

TExpressionTree TExpressionParser::ParseNamePrimary(std::uint32_t Flags) {
    const std::string name = GetTokenText();
    const std::string upper = AnsiUpperCase(name);
    if (const std::uint8_t code = GetAggregateCode(upper)) return ParseAggregate(code, Flags);
    if (const TBuiltInFunction* function = FindBuiltInFunction(upper))
        return ParseFunction(*function, Flags);
    if (upper == "TRUE" || upper == "FALSE" || upper == "NULL") {
        SaveTokenPosition();
        TExpressionTree node = CreateToken();
        node->Kind = kNodeConstant;
        if (upper == "NULL") {
            node->IsNull = true;
        } else {
            node->Type = kTypeBoolean;
            node->Size = 2;
            PutLE16(node->Value(), NormalizeBoolean(upper == "TRUE" ? 1 : 0));
        }
        NextToken();
        height_ = 1;
        return node;
    }
    if (owner_)
        if (const TExpressionFunction* function = owner_->FindFunction(name))
            return ParseCustomFunction(*function, Flags);
    return ParseColumnReference(Flags);
}

TExpressionTree TExpressionParser::ParseAggregate(std::uint8_t Code, std::uint32_t Flags) {
    if (!(Flags & AllowAggregates)) RaiseInvalidExpression();
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeFunction;
    node->Code = Code;
    NextToken();
    ExpectToken('(');
    // COUNT(*) counts rows; no other aggregate takes the star.
    const std::uint32_t argumentFlags = Code == kExpCount ? (Flags | AllowStar) : (Flags & ~AllowStar);
    AddArgument(*node, ParseAdditive(argumentFlags));
    SetHeight(height_ + 1);
    const std::int32_t height = height_;
    ExpectToken(')');
    height_ = height;
    return node;
}

TExpressionTree TExpressionParser::ParseCustomFunction(const TExpressionFunction& Function,
                                                       std::uint32_t Flags) {
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeFunction;
    node->Code = kExpCustomFunction;
    node->Type = Function.ResultType;
    node->Subtype = Function.ResultSubtype;
    node->SetValueSize(Function.ResultSize);
    NextToken();
    ExpectToken('(');
    std::int32_t height = 0;
    for (std::size_t i = 0; i < Function.Params.size(); ++i) {
        if (i > 0) ExpectToken(',');
        AddArgument(*node, ParseExpression(Flags & ~AllowStar));
        height = std::max(height, height_);
    }
    ExpectToken(')');
    SetHeight(height + 1);
    return node;
}

void TExpressionParser::ExpectKeywordOrComma(std::string_view Keyword, std::string_view Words) {
    if (!IsKeyword(Keyword) && kind_ != ',') RaiseExpected(Words);
    NextToken();
}

TExpressionTree TExpressionParser::ParseFunction(const TBuiltInFunction& Syntax,
                                                 std::uint32_t Flags) {
    if (Syntax.Form == TForm::Case) return ParseCase(Flags);
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeFunction;
    node->Code = Syntax.Code;
    node->Type = Syntax.Type;
    node->Size = Syntax.Size;
    NextToken();

    const std::uint32_t flags = Flags & ~AllowStar;
    std::int32_t height = 0;
    auto add = [&](TExpressionTree argument) {
        height = std::max(height, height_);
        AddArgument(*node, std::move(argument));
    };
    auto additive = [&] { add(ParseAdditive(flags)); };
    auto expression = [&] { add(ParseExpression(flags)); };
    auto primary = [&] { add(ParsePrimary(flags)); };

    switch (Syntax.Form) {
        case TForm::One:
            ExpectToken('(');
            additive();
            break;
        case TForm::TwoKeyword:
            ExpectToken('(');
            additive();
            ExpectKeywordOrComma(Syntax.Keyword, std::string(Syntax.Keyword) + " or ,");
            additive();
            break;
        case TForm::TwoComma:
            ExpectToken('(');
            additive();
            ExpectToken(',');
            additive();
            break;
        case TForm::Substring:
            ExpectToken('(');
            additive();
            ExpectKeywordOrComma("FROM", "FROM or ,");
            additive();
            if (IsKeyword("FOR") || kind_ == ',') {
                NextToken();
                additive();
            }
            break;
        case TForm::Replace:
            ExpectToken('(');
            additive();
            ExpectKeywordOrComma("WITH", "WITH or ,");
            additive();
            ExpectKeywordOrComma("IN", "IN or ,");
            additive();
            break;
        case TForm::Cast:
            ExpectToken('(');
            expression();
            ExpectKeywordOrComma("AS", "AS or ,");
            ParseDataType(*node, flags, false);
            height = std::max(height, height_);  // the size arguments
            break;
        case TForm::Trim:
            ExpectToken('(');
            if (IsKeyword("LEADING"))
                node->Code = kExpLeftTrim;
            else if (IsKeyword("TRAILING"))
                node->Code = kExpRightTrim;
            else if (IsKeyword("BOTH"))
                node->Code = kExpAllTrim;
            else
                RaiseExpected("LEADING, TRAILING, or BOTH");
            NextToken();
            primary();
            ExpectKeywordOrComma("FROM", "FROM or ,");
            additive();
            break;
        case TForm::TrimShort:
            ExpectToken('(');
            // The trim character of LTRIM, RTRIM and ALLTRIM is a blank, as for TRIM.
            height_ = 1;
            add([&] {
                TExpressionTree blank = NewStringConstant(" ");
                blank->Text = "' '";
                return blank;
            }());
            additive();
            break;
        case TForm::Extract: {
            ExpectToken('(');
            const auto* part =
                std::find_if(std::begin(kExtractPartNames), std::end(kExtractPartNames),
                             [&](const char* p) { return IsKeyword(p); });
            if (part == std::end(kExtractPartNames))
                RaiseExpected(
                    "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or "
                    "MSECOND");
            node->Code =
                static_cast<std::uint8_t>(kExpExtractYear + (part - std::begin(kExtractPartNames)));
            NextToken();
            ExpectKeywordOrComma("FROM", "FROM or ,");
            additive();
            break;
        }
        case TForm::RoundTo:
            ExpectToken('(');
            additive();
            if (IsKeyword("TO") || kind_ == ',') {
                NextToken();
                primary();
            }
            break;
        case TForm::NoArgs:
            if (kind_ == '(') {
                NextToken();
                RequireToken(')');
                NextToken();
            }
            SetHeight(1);
            return node;
        case TForm::Rand:
            if (kind_ == '(') {
                NextToken();
                if (kind_ != ')') {
                    if (IsKeyword("RANGE")) NextToken();  // RAND(RANGE n) is RAND(n)
                    additive();
                }
                RequireToken(')');
                NextToken();
            }
            SetHeight(height + 1);
            return node;
        case TForm::IfThenElse:
            ExpectToken('(');
            expression();
            ExpectKeywordOrComma("THEN", "THEN or ,");
            expression();
            ExpectKeywordOrComma("ELSE", "ELSE or ,");
            expression();
            break;
        case TForm::NullIf:
            ExpectToken('(');
            expression();
            if (kind_ != ',') RaiseExpected(",");
            NextToken();
            expression();
            break;
        case TForm::Coalesce:
            ExpectToken('(');
            expression();
            while (SkipToken(',')) expression();
            break;
        case TForm::TextSearch:
            ExpectToken('(');
            additive();
            ExpectKeywordOrComma("IN", "IN or ,");
            primary();
            break;
        case TForm::OnePrimary:
            ExpectToken('(');
            primary();
            break;
        case TForm::Case: break;  // handled above
    }
    ExpectToken(')');
    SetHeight(height + 1);
    return node;
}

TExpressionTree TExpressionParser::ParseCase(std::uint32_t Flags) {
    const std::uint32_t flags = Flags & ~AllowStar;
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeFunction;
    node->Code = kExpCase;
    // The two lists belong to the CASE node from the start.
    for (const std::uint8_t code : {kExpCaseConditions, kExpCaseResults}) {
        TExpressionTree list = NewExpToken();
        list->Kind = kNodeFunction;
        list->Code = code;
        list->Line = node->Line;
        list->Column = node->Column;
        list->Query = CurrentQuery;
        AddArgument(*node, std::move(list));
    }
    TExpToken& conditions = *node->Arguments[0];
    TExpToken& results = *node->Arguments[1];
    NextToken();

    // A simple CASE compares an operand with each WHEN value.
    TExpressionTree operand;
    std::int32_t operandHeight = 0;
    if (!IsKeyword("WHEN")) {
        operand = ParseExpression(flags);
        operandHeight = height_;
    }
    if (!IsKeyword("WHEN")) RaiseExpected("WHEN");
    std::int32_t conditionsHeight = 0;
    std::int32_t resultsHeight = 1;
    while (IsKeyword("WHEN")) {
        SaveTokenPosition();
        NextToken();
        TExpressionTree condition = ParseExpression(flags);
        std::int32_t height = height_;
        if (operand) {
            TExpressionTree equal = NewExpToken();
            equal->Text = "=";
            equal->Kind = kNodeBinary;
            equal->Code = kExpEqual;
            SetBooleanResult(*equal);
            equal->Line = savedLine_;
            equal->Column = GetSavedTokenColumn();
            equal->Query = CurrentQuery;
            equal->Right = condition.release();
            equal->Left = CopyExpression(operand.get()).release();
            condition = std::move(equal);
            SetHeight(std::max(height, operandHeight) + 1);
            height = height_;
        }
        conditionsHeight = std::max(conditionsHeight, height);
        AddArgument(conditions, std::move(condition));
        ExpectKeyword("THEN");
        NextToken();
        AddArgument(results, ParseExpression(flags));
        resultsHeight = std::max(resultsHeight, height_);
    }
    if (IsKeyword("ELSE")) {
        NextToken();
        AddArgument(results, ParseExpression(flags));
        resultsHeight = std::max(resultsHeight, height_);
    } else {
        TExpressionTree null = NewExpToken();
        null->Text = "NULL";
        null->Kind = kNodeConstant;
        null->IsNull = true;
        null->Line = tokenLine_;
        null->Column = GetTokenColumn();
        null->Query = CurrentQuery;
        AddArgument(results, std::move(null));
    }
    ExpectKeyword("END");
    NextToken();
    SetHeight(std::max(conditionsHeight, resultsHeight) + 2);
    return node;  // the operand itself is freed here; only its copies stay
}

TExpressionTree TExpressionParser::ParseSubQuery() {
    SaveTokenPosition();
    TExpressionTree node = CreateToken();
    node->Kind = kNodeColumn;
    TExpressionQuery* outer = CurrentQuery;
    TExpressionQuery* subQuery = owner_ ? owner_->CreateSubQuery(outer) : nullptr;
    if (!subQuery) RaiseInvalidExpression();
    node->Query = subQuery;
    {
        // The sub-query is the current query while it is parsed, also on failure.
        struct TRestore {
            TExpressionParser& Parser;
            TExpressionQuery* Previous;
            ~TRestore() { Parser.CurrentQuery = Previous; }
        } restore{*this, outer};
        CurrentQuery = subQuery;
        subQuery->ParseStatement(*this, outer);
    }
    node->Text = subQuery->GetStatementText();
    height_ = 1;
    return node;
}

// ---------------------------------------------------------------------------
// SQL data types

bool TExpressionParser::ParseDataType(TExpToken& Node, std::uint32_t Flags, bool Optional) {
    const TDataTypeName* found = nullptr;
    if (kind_ == kTokenName) {
        const std::string upper = AnsiUpperCase(GetTokenText());
        for (const auto& type : kDataTypes)
            if (upper == type.Name) {
                found = &type;
                break;
            }
    }
    if (!found) {
        if (Optional) return false;
        RaiseExpected("SQL data type");
    }
    const std::uint32_t flags = Flags & ~AllowStar;
    std::int32_t height = 0;
    auto store = [&](std::size_t index) {
        TExpressionTree argument = ParsePrimary(flags);
        height = std::max(height, height_);
        StoreArgument(Node, index, std::move(argument));
    };
    Node.Type = found->Type;
    Node.Subtype = found->Subtype;
    NextToken();
    if (found->Type == kTypeInteger && found->Subtype == kSubtypeNone && IsKeyword("IDENTITY")) {
        Node.Subtype = kSubtypeAutoInc;
        NextToken();
    }
    switch (found->Arguments) {
        case TSizeArguments::None: break;
        case TSizeArguments::RequiredLength:
            ExpectToken('(');
            store(1);
            ExpectToken(')');
            break;
        case TSizeArguments::OptionalPrecisionScale:
            if (kind_ != '(') break;
            NextToken();
            store(1);
            ExpectToken(',');
            store(2);
            ExpectToken(')');
            break;
    }
    height_ = height;
    return true;
}

void TExpressionParser::CheckOperandNotStar(const TExpToken* Node) {
    if (Node && Node->Kind == kNodeColumn && Node->Name == "*") RaiseInvalidExpression(true);
}

}  // namespace vovida
