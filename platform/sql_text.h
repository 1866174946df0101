// What the dataset framework reads from SQL text without a parser of its own
// dialect: the table a single-table SELECT reads, and its ORDER BY list as an
// index definition. Both look at the first statement of the text only (up to
// a ";" outside brackets), skip comments and string literals, and take names
// quoted with double quotes or square brackets without their quotes.
#pragma once

#include <memory>
#include <string>

#include "platform/field_defs.h"

namespace ostrel {

class TDataSet;

// The table of a SELECT whose FROM clause names exactly one table (with or
// without an alias); empty for joins, derived tables, set operations and
// other statements.
std::string GetTableNameFromSQL(const std::string& SQL);

// The ORDER BY list of a SELECT as an unnamed index definition: Fields in
// order, DescFields for the descending ones, CaseInsFields for all of them with
// NOCASE. A column number names the DataSet field at that position (1-based).
// None without an ORDER BY, or when an item is neither a column name nor a
// column number of the dataset.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& SQL, const TDataSet& DataSet);

}  // namespace ostrel
