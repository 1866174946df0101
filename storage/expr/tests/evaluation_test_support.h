// Helpers of the verifier, evaluator and rewriter tests: typed test values, a table
// of columns with rows in memory (its resolver and field callback), a harness that
// parses, verifies and evaluates filter and SQL texts over such rows, and an owner
// whose custom functions tests script.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_verifier.h"
#include "storage/expr/tests/expression_test_support.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida::testing {

// A typed value: type, subtype, scale, NULL flag and the stored bytes.
struct TV {
    std::uint8_t Type = kTypeUnknown;
    std::uint8_t Subtype = kSubtypeNone;
    std::uint8_t Scale = 0;
    bool Null = false;
    std::vector<std::uint8_t> Bytes;  // stored form; texts with their terminator

    TV& Sub(std::uint8_t s) {
        Subtype = s;
        return *this;
    }
};

inline TV Raw(std::uint8_t type, std::size_t size, std::uint64_t bits) {
    TV v;
    v.Type = type;
    v.Bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i) v.Bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return v;
}
inline TV Small(std::int16_t n) {
    return Raw(kTypeSmallInt, 2, static_cast<std::uint16_t>(n));
}
inline TV Word(std::uint16_t n) {
    return Raw(kTypeWord, 2, n);
}
inline TV Int(std::int32_t n) {
    return Raw(kTypeInteger, 4, static_cast<std::uint32_t>(n));
}
inline TV Large(std::int64_t n) {
    return Raw(kTypeLargeInt, 8, static_cast<std::uint64_t>(n));
}
inline TV Bool(bool b) {
    return Raw(kTypeBoolean, 2, b ? 1 : 0);
}
inline TV Flt(double d) {
    TV v = Raw(kTypeFloat, 8, 0);
    PutLEDouble(v.Bytes.data(), d);
    return v;
}
inline TV Money(double d) {
    return Flt(d).Sub(kSubtypeCurrency);
}
inline TV Day(const char* text) {  // a Date from its canonical text
    std::int32_t day = 0;
    TryDateTimeToStoredDate(ParseCanonicalDate(text), day);
    return Raw(kTypeDate, 4, static_cast<std::uint32_t>(day));
}
inline TV Tm(std::int32_t msecs) {
    return Raw(kTypeTime, 4, static_cast<std::uint32_t>(msecs));
}
inline TV Stamp(double msecs) {
    TV v = Raw(kTypeTimestamp, 8, 0);
    PutLEDouble(v.Bytes.data(), msecs);
    return v;
}
inline TV Bcd(const char* text, std::uint8_t scale) {
    TV v;
    v.Type = kTypeBcd;
    v.Scale = scale;
    v.Bytes.resize(kBcdSize);
    TBcd bcd;
    CurrencyToBcdValue(scale, bcd, ParseCanonicalCurrency(text));
    StoreBcd(bcd, v.Bytes.data());
    return v;
}
inline TV Str(std::string_view text) {
    TV v;
    v.Type = kTypeString;
    v.Bytes.assign(text.begin(), text.end());
    v.Bytes.push_back(0);
    v.Null = text.empty();
    return v;
}
inline TV Bytes(std::vector<std::uint8_t> bytes) {
    TV v;
    v.Type = kTypeBytes;
    v.Bytes = std::move(bytes);
    return v;
}
// NULL of a type (0: the untyped NULL literal).
inline TV Null(std::uint8_t type = kTypeUnknown) {
    TV v;
    v.Type = type;
    v.Null = true;
    const std::uint32_t size = FixedTypeValueSize(type);
    v.Bytes.assign(size ? size : (type == kTypeString ? 1 : 0), 0);
    return v;
}

// Puts a value into a node (type, NULL flag, size, scale and bytes).
inline void StoreValue(TExpToken& node, const TV& v) {
    node.Type = v.Type;
    node.Subtype = v.Subtype;
    node.Scale = v.Scale;
    node.IsNull = v.Null;
    node.Size = static_cast<std::uint32_t>(v.Bytes.size());
    node.ResizeValue(std::max<std::uint32_t>(node.Size, 1));
    if (node.Value()) {
        std::memset(node.Value(), 0, node.ValueCapacity());
        if (!v.Bytes.empty()) std::memcpy(node.Value(), v.Bytes.data(), v.Bytes.size());
    }
}

// A constant node holding the value.
inline TExpressionTree Constant(const TV& v) {
    TExpressionTree node = NewExpToken();
    node->Kind = kNodeConstant;
    node->Text = "constant";
    StoreValue(*node, v);
    return node;
}

// What a node holds, in a form that tests compare and print.
inline std::string Describe(const TExpToken& node) {
    if (node.IsNull) return "NULL";
    const std::uint8_t* p = node.Value();
    switch (node.Type) {
        case kTypeString:
        case kTypeBlob: return "'" + node.GetTextValue() + "'";
        case kTypeBoolean: return GetLE16(p) ? "TRUE" : "FALSE";
        case kTypeSmallInt: return "S" + std::to_string(static_cast<std::int16_t>(GetLE16(p)));
        case kTypeWord: return "W" + std::to_string(GetLE16(p));
        case kTypeInteger: return "I" + std::to_string(static_cast<std::int32_t>(GetLE32(p)));
        case kTypeDate: return "D" + std::to_string(static_cast<std::int32_t>(GetLE32(p)));
        case kTypeTime: return "T" + std::to_string(static_cast<std::int32_t>(GetLE32(p)));
        case kTypeLargeInt: return "L" + std::to_string(static_cast<std::int64_t>(GetLE64(p)));
        case kTypeFloat: return "F" + FormatCanonicalFloat(GetLEDouble(p));
        case kTypeTimestamp: return "TS" + FormatCanonicalFloat(GetLEDouble(p));
        case kTypeBcd: {
            const TBcd bcd = LoadBcd(p);
            return "BCD" + FormatCanonicalCurrency(BcdValueToCurrency(bcd)) + "/" +
                   std::to_string(bcd.SignSpecialPlaces & 63);
        }
        default: return "type" + std::to_string(node.Type);
    }
}

inline std::string Describe(const TV& v) {
    TExpressionTree node = Constant(v);
    return Describe(*node);
}

// A column of the test table: name, type, subtype, declared size (characters of a
// String) and scale.
struct TTestColumn {
    std::string Name;
    std::uint8_t Type;
    std::uint8_t Subtype = kSubtypeNone;
    std::uint32_t Size = 0;
    std::uint8_t Scale = 0;
};

using TTestRow = std::vector<TV>;

// An owner with scripted custom functions and the engine's error raiser.
class TEvaluationOwner : public TTestOwner {
  public:
    std::optional<std::vector<std::uint8_t>> DoCustomFunction(
        const TCustomFunctionCall& Call) override {
        Calls.push_back(Call);
        if (!Handler) return std::nullopt;
        return Handler(Call);
    }
    TTextErrorRaiser GetErrorRaiser() const override { return RaiseTextError; }

    std::function<std::optional<std::vector<std::uint8_t>>(const TCustomFunctionCall&)> Handler;
    std::vector<TCustomFunctionCall> Calls;  // every call, in order
};

// Parses and verifies texts against a table of columns and evaluates them over rows.
class TEvaluationHarness {
  public:
    TEvaluationHarness() : parser(&owner), verifier(&owner) {
        SetFilter();
        verifier.SetColumnResolver(
            &query, [this](TExpressionQuery*, TExpToken& column) { return Resolve(column); });
    }

    void SetFilter() {
        for (auto* names : {&parser.DatabaseName, &verifier.DatabaseName}) *names = "Company";
        parser.TableName = verifier.TableName = "Ledger";
        parser.Context = verifier.Context = "filter expression";
        parser.ErrorCode = verifier.ErrorCode = VOVIDA_INVALIDFILTER;
        parser.ErrorRaiser = verifier.ErrorRaiser = RaiseTextError;
        parser.CurrentQuery = &query;
    }
    void SetSql() {
        SetFilter();
        parser.TableName = verifier.TableName = "";
        parser.Context = verifier.Context = "SQL statement";
        parser.ErrorCode = verifier.ErrorCode = VOVIDA_SQLPARSE;
    }

    // Parses Text with Flags and verifies it.
    TExpressionTree Verify(const std::string& text, std::uint32_t flags = AllowPredicates,
                           bool wrap = true, bool allowNull = true) {
        parser.SetText(text, 1, 1);
        parser.NextToken();
        TExpressionTree tree = parser.ParseExpression(flags);
        EXPECT_EQ(parser.GetTokenKind(), TExpressionParser::kTokenEnd) << text;
        verifier.VerifyExpression(tree.get(), wrap, allowNull);
        return tree;
    }

    // Evaluates Tree for Row and describes the result.
    std::string Evaluate(TExpToken* tree, const TTestRow& row = {}) {
        EvaluateExpression(tree, &row, &owner, Locale, &ReadColumn);
        return Describe(*tree);
    }
    // Verifies and evaluates Text as an SQL expression over Row.
    std::string Value(const std::string& text, const TTestRow& row = {}) {
        TExpressionTree tree = Verify(text, kAllFlags & ~AllowSubQueries, false, true);
        return Evaluate(tree.get(), row);
    }

    bool Resolve(TExpToken& column) const {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TTestColumn& c = columns[i];
            if (!AnsiSameText(c.Name, column.Name)) continue;
            column.FieldNumber = static_cast<std::uint16_t>(i + 1);
            column.TableName.clear();
            column.Type = c.Type;
            column.Subtype = c.Subtype;
            column.Scale = c.Scale;
            const std::uint32_t fixed = FixedTypeValueSize(c.Type);
            column.Size = c.Type == kTypeString ? c.Size + 1
                          : c.Type == kTypeBlob ? 8
                          : fixed               ? fixed
                                                : c.Size;
            return true;
        }
        return false;
    }

    // The field callback: copies the row's value of the column.
    static void ReadColumn(TExpressionOwner*, const void* record, TExpToken& column) {
        const auto& row = *static_cast<const TTestRow*>(record);
        const std::size_t i = column.FieldNumber - 1u;
        const std::uint8_t type = column.Type;
        const std::uint8_t subtype = column.Subtype;
        const std::uint8_t scale = column.Scale;
        if (i < row.size()) {
            StoreValue(column, row[i]);
        } else {
            column.IsNull = true;
        }
        column.Type = type;
        column.Subtype = subtype;
        column.Scale = scale;
    }

    TEvaluationOwner owner;
    TTestQuery query;
    TExpressionParser parser;
    TExpressionVerifier verifier;
    std::vector<TTestColumn> columns;
    TLocaleID Locale = 0;
};

}  // namespace vovida::testing
