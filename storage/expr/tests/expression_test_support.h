// Helpers of the expression language tests: a parser set up as a filter or an SQL
// statement sets it up (with the engine's error raiser), a test owner with
// parameters, sub-queries and custom functions, catching engine errors, and a
// compact dump of a tree's shape.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/expr/exp_token.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/ansi_text.h"

namespace vovida::testing {

using enginetest::Caught;

// A sub-query that takes every token up to the closing parenthesis of its IN (...)
// as its statement, the way the SQL engine's SELECT parser leaves it.
class TTestQuery : public TExpressionQuery {
  public:
    void ParseStatement(TExpressionParser& Parser, TExpressionQuery* OuterQuery) override {
        Outer = OuterQuery;
        SeenAsCurrent = Parser.CurrentQuery == this;
        Parser.MarkStatementStart();
        int depth = 0;
        while (!Parser.IsTokenKind(TExpressionParser::kTokenEnd) &&
               !(depth == 0 && Parser.IsTokenKind(')'))) {
            if (Parser.IsKeyword("FAIL")) Parser.RaiseInvalidExpression();
            if (Parser.IsTokenKind('(')) ++depth;
            if (Parser.IsTokenKind(')')) --depth;
            Parser.NextToken();
        }
        Statement = Parser.GetStatementText();
    }
    std::string GetStatementText() const override { return Statement; }

    TExpressionQuery* Outer = nullptr;  // outer query given to ParseStatement
    bool SeenAsCurrent = false;         // the parser's current query while parsing
    std::string Statement;              // the statement text taken
};

// An SQL statement as owner: keeps parameters, owns its sub-queries, declares
// custom functions and the ".dat" data extension.
class TTestOwner : public TExpressionOwner {
  public:
    void AddParameter(TExpToken* Parameter) override { Parameters.push_back(Parameter); }
    TExpressionQuery* CreateSubQuery(TExpressionQuery* OuterQuery) override {
        SubQueryOuter = OuterQuery;
        SubQueries.push_back(std::make_unique<TTestQuery>());
        return SubQueries.back().get();
    }
    const TExpressionFunction* FindFunction(std::string_view Name) const override {
        for (const auto& function : Functions)
            if (AnsiSameText(function.Name, Name)) return &function;
        return nullptr;
    }
    std::string GetTableDataExtension() const override { return ".dat"; }

    std::vector<TExpToken*> Parameters;
    std::vector<std::unique_ptr<TTestQuery>> SubQueries;
    TExpressionQuery* SubQueryOuter = nullptr;
    std::vector<TExpressionFunction> Functions;
};

// A parser with an owner, set up for a filter of the table "Customer" or for an SQL
// statement of the database "Company".
class TParserHarness {
  public:
    TParserHarness() : parser(&owner) { SetFilter(); }

    void SetFilter() {
        parser.ErrorCode = VOVIDA_INVALIDFILTER;
        parser.DatabaseName = "Company";
        parser.TableName = "Customer";
        parser.Context = "filter expression";
        parser.CurrentQuery = &outerQuery;
        parser.ErrorRaiser = RaiseTextError;
    }
    void SetSql() {
        parser.ErrorCode = VOVIDA_SQLPARSE;
        parser.DatabaseName = "Company";
        parser.TableName.clear();
        parser.Context = "SQL statement";
        parser.CurrentQuery = &outerQuery;
        parser.ErrorRaiser = RaiseTextError;
    }
    // Parses the whole of Text as one expression with Flags.
    TExpressionTree Parse(const std::string& Text, std::uint32_t Flags = AllowPredicates,
                          std::int32_t Line = 1, std::int32_t Column = 1) {
        parser.SetText(Text, Line, Column);
        parser.NextToken();
        return parser.ParseExpression(Flags);
    }

    TTestOwner owner;
    TTestQuery outerQuery;  // the query that parsed nodes record
    TExpressionParser parser;
};

// Every SQL flag.
constexpr std::uint32_t kAllFlags = AllowAggregates | AllowStar | AllowPredicates |
                                    AllowParameters | AllowSubQueries | AllowQualifiedNames;

// The shape of a tree: operators as "(text#code operands...)", functions as
// "text#code(arguments...)", columns by name ("t.c" when qualified), constants by
// their text.
inline std::string Dump(const TExpToken* node) {
    if (!node) return "nil";
    auto code = [&] { return node->Text + "#" + std::to_string(node->Code); };
    auto list = [&](std::size_t from) {
        std::string out;
        for (std::size_t i = from; i < node->Arguments.size(); ++i)
            out += (i > from ? " " : "") + Dump(node->Arguments[i]);
        return out;
    };
    switch (node->Kind) {
        case kNodeUnary: return "(" + code() + " " + Dump(node->Left) + ")";
        case kNodeBinary:
        case kNodeCompare:
            return "(" + code() + " " + Dump(node->Left) + " " + Dump(node->Right) + ")";
        case kNodeExtendedBinary: return "(" + code() + " " + list(0) + ")";
        case kNodeFunction: return code() + "(" + list(0) + ")";
        case kNodeColumn:
            return node->TableName.empty() ? node->Name : node->TableName + "." + node->Name;
        default: return node->Text;
    }
}

}  // namespace vovida::testing
