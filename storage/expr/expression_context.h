// What the expression language knows of the layers above it. The parser, the tree
// nodes and the tree operations live below the engine, the table cursors and the SQL
// engine, yet they refer to objects of those layers: the object that owns a parser (a
// table cursor or an SQL statement), the query in which an expression is parsed (a
// parsed SQL statement, or the filtering cursor itself), the source tables of a
// statement, and the engine's custom functions. Each is an interface declared here
// and implemented by the layer that owns the real object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vovida {

class TExpToken;
class TExpressionParser;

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
};

// A table named in an SQL statement (TSourceTable), or the table read by LASTAUTOINC
// and IDENT_CURRENT; stored in a node's SourceTable field, never owned by the node.
class TExpressionSourceTable {
  public:
    virtual ~TExpressionSourceTable() = default;
};

// The engine object that owns a parser: a table cursor or an SQL statement.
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
};

}  // namespace vovida
