// What the expression language knows of the layers above it. The parser, the
// verifier, the evaluator and the tree operations live below the engine, the table
// cursors and the SQL engine, yet they refer to objects of those layers: the object
// that owns a parser and runs evaluations (a table cursor or an SQL statement), the
// query in which an expression is parsed (a parsed SQL statement, or the filtering
// cursor itself) with its sub-queries, the source tables of a statement, and the
// engine's custom functions. Each is an interface declared here and implemented by
// the layer that owns the real object; every operation has a default for objects
// that lack the feature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lib/text_error_raiser.h"

namespace vovida {

class TExpToken;
class TExpressionParser;
class TExpressionSourceTable;

// One declared parameter of a custom function: its engine field type and subtype.
struct TExpressionFunctionParam {
    std::uint8_t Type = 0;     // engine field type code
    std::uint8_t Subtype = 0;  // engine subtype code
};

// A custom function as the expression language sees it: the engine's declaration
// with the value size of its result type.
struct TExpressionFunction {
    std::string Name;                              // as declared
    std::uint8_t ResultType = 0;                   // engine field type of the result
    std::uint8_t ResultSubtype = 0;                // its subtype
    std::uint32_t ResultSize = 0;                  // default value size of that type and subtype
    std::vector<TExpressionFunctionParam> Params;  // in declaration order
};

// One argument of a custom function call, as the evaluator hands it over: its
// description and where its slot lies in the call's parameter record.
struct TCustomFunctionParam {
    std::uint16_t FieldNumber = 0;  // 1-based position of the argument
    std::string Name;               // "Param_<n>", or "<table>_<column>_<n>" for a column (at most 60)
    std::uint8_t Type = 0;          // engine field type of the storage form
    std::uint8_t Subtype = 0;       // its subtype
    std::uint32_t Size = 0;         // bytes of the value in the record
    std::uint8_t Scale = 0;         // decimal places of a BCD argument
    std::uint32_t Offset = 0;       // offset of the argument's null-flag byte in ParamRecord
};

// One call of a custom function, as the expression evaluator sets it up.
//
// Parameter record: per argument, at its Offset, one null-flag byte (1 a value
// follows, 0 NULL) and then Size bytes of the value in storage form (exp_token.h):
// a BLOB, or a text of more than 512 characters, travels as a blob reference
// (blob_reference.h) to the argument node's value buffer, valid during the call.
struct TCustomFunctionCall {
    std::string FunctionName;                // in upper case
    std::uint16_t ParamCount = 0;            // number of arguments
    std::uint8_t ResultType = 0;             // declared result type
    std::vector<TCustomFunctionParam> Params;  // the arguments in order
    std::vector<std::uint8_t> ParamRecord;   // their null flags and values
};

// The query object in which nodes are parsed, stored in each node's Query field: a
// parsed SQL statement (TDataQuery), or the table cursor when a filter is parsed. The
// nodes never own it.
class TExpressionQuery {
  public:
    virtual ~TExpressionQuery() = default;

    // Parses one SELECT statement from Parser, whose current token is SELECT, into
    // this (sub-)query; OuterQuery is the query whose IN (SELECT ...) holds it. Leaves
    // the token after the statement current. Syntax errors propagate. The default,
    // for objects that hold no statements, raises std::logic_error.
    virtual void ParseStatement(TExpressionParser& Parser, TExpressionQuery* OuterQuery);
    // The source text of the statement parsed into this query; empty by default.
    virtual std::string GetStatementText() const { return {}; }

    // For the evaluation of IN (SELECT ...) and NOT IN (SELECT ...) on this
    // sub-query: restricts the sub-query's result to the rows whose selected value
    // matches the current value of InNode's argument 0. The default, for objects
    // without sub-queries, raises std::logic_error.
    virtual void ApplySubQueryFilter(TExpToken& InNode);
    // The number of rows of the sub-query's result as restricted last; 0 by default.
    virtual std::int32_t GetResultRecordCount() { return 0; }

    // For LASTAUTOINC and IDENT_CURRENT: makes a new source table of this query named
    // TableName, appends it to the query's source tables (which own it) and returns
    // it. nullptr (the default) for objects that are no SQL query.
    virtual TExpressionSourceTable* AddFunctionSourceTable(const std::string& TableName) {
        (void)TableName;
        return nullptr;
    }
};

// A table named in an SQL statement (TSourceTable), the table read by LASTAUTOINC and
// IDENT_CURRENT, or a table cursor that reads a filter's columns; stored in a node's
// SourceTable field, never owned by the node. A query source table answers through
// its cursor.
class TExpressionSourceTable {
  public:
    virtual ~TExpressionSourceTable() = default;

    // The table's name (custom-function arguments are named after it); empty by default.
    virtual std::string GetTableName() const { return {}; }
    // TEXTSEARCH: true when every word of Search occurs in Text, the value of the
    // column FieldNumber named ColumnName (the cursor's text-search rules). False by
    // default.
    virtual bool TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName,
                            std::string_view Text, std::string_view Search) {
        (void)FieldNumber, (void)ColumnName, (void)Text, (void)Search;
        return false;
    }
    // TEXTOCCURS: the number of occurrences of the words of Search in Text (same
    // rules). 0 by default.
    virtual std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& ColumnName,
                                    std::string_view Text, std::string_view Search) {
        (void)FieldNumber, (void)ColumnName, (void)Text, (void)Search;
        return 0;
    }
    // LASTAUTOINC and IDENT_CURRENT: the table's last auto-increment value; 0 by default.
    virtual std::int32_t GetLastAutoIncValue() { return 0; }
};

// The engine object that owns a parser and a verifier and runs evaluations: a table
// cursor or an SQL statement. The evaluator hands it to the field callback.
class TExpressionOwner {
  public:
    virtual ~TExpressionOwner() = default;

    // Takes a parameter placeholder "?" node into the owner's parameter list, in the
    // order of appearance. The list does not own the node: the node belongs to its
    // tree, and a failed parse frees the tree, so a statement must drop the entries
    // of a parse that failed. Cursors ignore it (the default).
    virtual void AddParameter(TExpToken* Parameter) { (void)Parameter; }

    // For IN (SELECT ...): makes a new query bound to this owner, registers it as a
    // sub-query of OuterQuery (whose list owns it from then on) and sets it up as a
    // sub-query. nullptr (the default) when the owner keeps no sub-queries.
    virtual TExpressionQuery* CreateSubQuery(TExpressionQuery* OuterQuery) {
        (void)OuterQuery;
        return nullptr;
    }

    // The engine's custom function named Name (without regard to case), nullptr when
    // there is none (the default). The entry stays valid until the engine stops.
    virtual const TExpressionFunction* FindFunction(std::string_view Name) const {
        (void)Name;
        return nullptr;
    }

    // The engine's data file extension with its dot (".dat"), which a table qualifier
    // loses ([Customer.dat].Name names the table Customer). The default, empty,
    // removes any extension.
    virtual std::string GetTableDataExtension() const { return {}; }

    // Computes a custom function through the engine's handler: the result value, or
    // none for NULL (the default). What the handler raises travels on.
    virtual std::optional<std::vector<std::uint8_t>> DoCustomFunction(
        const TCustomFunctionCall& Call) {
        (void)Call;
        return std::nullopt;
    }

    // Raises the evaluator's engine errors (the engine's RaiseTextError). Without
    // one (the default) they are thrown as EDatabaseError with the message.
    virtual TTextErrorRaiser GetErrorRaiser() const { return nullptr; }
};

// The field callback of an evaluation: fills Column's value buffer (resizing it as
// needed), its Size and its NULL flag from the column's field in Record, which only
// the callback understands. Owner is the object the evaluation runs for.
using TExpressionFieldCallback = void (*)(TExpressionOwner* Owner, const void* Record,
                                          TExpToken& Column);

}  // namespace vovida
