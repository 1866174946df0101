// The clause records of a parsed SQL statement: one select-list column
// (TResultField), one assignment target and value (TUpdateField, TUpdateValue), one
// column and one index of a table definition (TCreateField, TCreateIndex,
// TCreateIndexField), and one ORDER BY or GROUP BY item (TOrderByField,
// TGroupByField). The parser fills what is written; validation fills the bindings
// (source table, field number, types). Each record belongs to its query's list and
// owns its expression trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/expr/exp_token.h"

namespace vovida {

class TDataQuery;
class TSourceTable;

// Aggregate kinds of a result column.
constexpr std::uint8_t kAggregateNone = 0;
constexpr std::uint8_t kAggregateSum = 1;
constexpr std::uint8_t kAggregateRunSum = 2;
constexpr std::uint8_t kAggregateMin = 3;
constexpr std::uint8_t kAggregateMax = 4;
constexpr std::uint8_t kAggregateAvg = 5;
constexpr std::uint8_t kAggregateStdDev = 6;
constexpr std::uint8_t kAggregateCount = 8;

// Character case of a column definition (CHARCASE).
constexpr std::uint8_t kCharCaseNoChange = 0;
constexpr std::uint8_t kCharCaseLower = 1;
constexpr std::uint8_t kCharCaseUpper = 2;

// Index compression (COMPRESS of an index).
constexpr std::uint8_t kIndexCompressNone = 0;
constexpr std::uint8_t kIndexCompressDupByte = 1;
constexpr std::uint8_t kIndexCompressTrailByte = 2;
constexpr std::uint8_t kIndexCompressFull = 3;

// One column of the select list.
class TResultField {
  public:
    explicit TResultField(TDataQuery& Query) : Query(Query) {}
    TResultField(const TResultField&) = delete;
    TResultField& operator=(const TResultField&) = delete;

    // Stores Name as the column name when it differs; while no result name is set
    // and Name is not "*", the result name becomes Name too.
    void SetColumnName(const std::string& Name);

    TDataQuery& Query;                   // owner
    TSourceTable* SourceTable = nullptr;  // table of a plain column (validation)
    std::string ColumnName;              // referenced column, or "*"
    std::uint16_t FieldNumber = 0;       // that field's number in its table (validation)
    std::string TableName;               // table or correlation name qualifying the column
    std::uint8_t DataType = 0;           // type of the value (of the argument for an aggregate)
    std::uint8_t DataSubtype = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    std::string ResultName;              // the column's name in the result
    bool DefaultName = true;             // no AS name was given
    std::uint16_t Position = 0;          // 1-based position in the result
    std::uint8_t ResultType = 0;         // type the column delivers
    std::uint8_t ResultSubtype = 0;
    std::uint16_t ResultSize = 0;
    std::uint8_t ResultScale = 0;
    std::uint8_t Computed = 0;           // 0 a plain column, 1 an expression
    std::uint8_t AggregateKind = kAggregateNone;
    bool CountStar = false;              // COUNT(*) (select-list validation)
    bool ExtractedAggregate = false;     // made for an aggregate found inside an expression
    bool HasAggregates = false;          // the expression holds aggregates but is none itself
    std::uint16_t CountField = 0;        // AVG, STDDEV: the result table's hidden count field
    std::uint16_t SumField = 0;          // STDDEV: the hidden sum field
    std::string ExpressionText;          // the column as written, without line breaks
    TExpressionTree Expression;          // the column's expression
    TExpressionTree Alias;               // the name after AS
};

// One target column of UPDATE SET or of the INSERT column list.
class TUpdateField {
  public:
    explicit TUpdateField(TDataQuery& Query) : Query(Query) {}
    TUpdateField(const TUpdateField&) = delete;
    TUpdateField& operator=(const TUpdateField&) = delete;

    TDataQuery& Query;                   // owner
    TSourceTable* SourceTable = nullptr;  // target table (validation)
    std::string ColumnName;              // "*" for all columns
    std::uint16_t FieldNumber = 0;
    std::string TableName;               // qualifier as written
    std::uint8_t DataType = 0;           // the field's type, subtype, size, scale (validation)
    std::uint8_t DataSubtype = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    std::string ColumnText;              // the column as written
    TExpressionTree Column;              // the column reference
};

// One value of UPDATE SET or INSERT VALUES.
class TUpdateValue {
  public:
    explicit TUpdateValue(TDataQuery& Query) : Query(Query) {}
    TUpdateValue(const TUpdateValue&) = delete;
    TUpdateValue& operator=(const TUpdateValue&) = delete;

    TDataQuery& Query;       // owner
    std::string ValueText;   // the value as written, without line breaks
    TExpressionTree Value;   // the value's expression
};

// One column of CREATE TABLE, or one column item of ALTER TABLE.
class TCreateField {
  public:
    explicit TCreateField(TDataQuery& Query) : Query(Query) {}
    TCreateField(const TCreateField&) = delete;
    TCreateField& operator=(const TCreateField&) = delete;

    TDataQuery& Query;            // owner
    std::string Name;             // column name
    std::string NewName;          // REDEFINE's new name
    std::uint8_t DataType = 0;    // from the SQL type
    std::uint8_t DataSubtype = 0;
    std::uint16_t Size = 0;       // strings: the declared length; BYTES, VARBYTES: the size
    std::uint8_t Scale = 0;       // DECIMAL and NUMERIC
    std::string Description;
    bool DescriptionGiven = false;
    bool Required = false;        // NOT NULL
    bool NullabilityGiven = false;  // NOT NULL or NULLABLE written
    std::uint8_t CharCase = kCharCaseNoChange;
    bool CharCaseGiven = false;
    std::uint8_t Compression = 0;  // COMPRESS n
    bool CompressionGiven = false;
    std::string Minimum;          // MIN or MINIMUM value text
    bool MinimumGiven = false;
    std::string Maximum;          // MAX or MAXIMUM value text
    bool MaximumGiven = false;
    std::string Default;          // DEFAULT value text
    bool DefaultGiven = false;
    bool Add = false;             // the ALTER TABLE item kind
    bool Redefine = false;
    bool Drop = false;
    std::uint16_t Position = 0;   // AT n; 0 when not given
    std::string ColumnText;       // the column name as written
    TExpressionTree Column;       // the column-name node; it carries the parsed type
    TExpressionTree NewNameNode;  // REDEFINE's new name
    bool IfExists = false;
    bool IfNotExists = false;
};

// One column of an index definition.
class TCreateIndexField {
  public:
    explicit TCreateIndexField(TDataQuery& Query) : Query(Query) {}
    TCreateIndexField(const TCreateIndexField&) = delete;
    TCreateIndexField& operator=(const TCreateIndexField&) = delete;

    TDataQuery& Query;       // owner
    std::string ColumnName;
    bool Descending = false;
    std::string ColumnText;  // as written
    TExpressionTree Column;  // the column node
};

// One index of CREATE INDEX, the key of CREATE TABLE, an ALTER TABLE key item, or
// the text index of CREATE or ALTER TABLE.
class TCreateIndex {
  public:
    explicit TCreateIndex(TDataQuery& Query) : Query(Query) {}
    TCreateIndex(const TCreateIndex&) = delete;
    TCreateIndex& operator=(const TCreateIndex&) = delete;

    TDataQuery& Query;  // owner
    std::string IndexName;
    std::vector<std::unique_ptr<TCreateIndexField>> Columns;
    bool Unique = false;
    bool NoCase = false;
    std::uint8_t Compression = kIndexCompressNone;
    bool Add = false;  // ALTER TABLE key item kind
    bool Redefine = false;
    bool Drop = false;
    std::int32_t Line = 0;  // position of the constraint in the text, for messages
    std::int32_t Column = 0;
};

// One ORDER BY item.
class TOrderByField {
  public:
    explicit TOrderByField(TDataQuery& Query) : Query(Query) {}
    TOrderByField(const TOrderByField&) = delete;
    TOrderByField& operator=(const TOrderByField&) = delete;

    TDataQuery& Query;  // owner
    std::string ColumnName;
    std::string TableName;
    // The 1-based result column: the number written, or found by validation. Kept
    // wider than the engine's 16 bits so that a number written out of range stays
    // out of range instead of wrapping to another column.
    std::int32_t ColumnNumber = 0;
    bool Descending = false;
    std::string ItemText;  // as written, without line breaks
    TExpressionTree Item;  // the item node
};

// One GROUP BY item: as ORDER BY, without a direction.
class TGroupByField {
  public:
    explicit TGroupByField(TDataQuery& Query) : Query(Query) {}
    TGroupByField(const TGroupByField&) = delete;
    TGroupByField& operator=(const TGroupByField&) = delete;

    TDataQuery& Query;  // owner
    std::string ColumnName;
    std::string TableName;
    std::int32_t ColumnNumber = 0;  // as for ORDER BY
    std::string ItemText;
    TExpressionTree Item;
};

}  // namespace vovida
