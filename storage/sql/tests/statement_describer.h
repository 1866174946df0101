// A parsed statement written as one line of text for the tests' tables: the kind,
// then only what differs from a fresh query, each part as "name=value" and the parts
// separated by "; ". Nested queries are written in braces.
#pragma once

#include <string>
#include <vector>

#include "storage/expr/expression_tree.h"
#include "storage/sql/data_query.h"

namespace sqltest {

// Turns a parsed query object into one deterministic line, so that two parses can be compared as
// strings. DescribeQuery gathers parts in a fixed order, starting with the statement kind, and
// JoinParts glues them together; the same joiner also builds the bracketed lists inside a part.
// Subqueries and set partners go through DescribeQuery again, so a nested query is written by the
// same rules as the outer one. JoinParts puts a separator before a part only once the text is
// non-empty, so leading empty parts leave no trace: "", "a", "b" gives "a, b".
inline std::string JoinParts(const std::vector<std::string>& Parts, const char* Separator) {
    std::string text;
    for (const std::string& part : Parts) {
        if (!text.empty()) text += Separator;
        text += part;
    }
    return text;
}

// The order of the blocks below is the order of the text, so moving one changes the lines that are
// compared. DefaultDatabase goes unchanged into nested queries, so their tables are qualified
// against the same name. List elements are dereferenced without a check and must not be null,
// while the single conditions, TextIndexDefinition, ColumnNames and TransactionTables may be
// unset.
inline std::string DescribeQuery(const vovida::TDataQuery& Q, const std::string& DefaultDatabase) {
    using vovida::ExpressionToText;
    std::vector<std::string> parts{vovida::StatementKindToText(Q.StatementKind)};
    // Writes the part even when the value is empty; whether a part belongs in the line is decided
    // by the caller.
    auto add = [&](const std::string& name, const std::string& value) {
        parts.push_back(name + "=" + value);
    };
    // An empty list leaves no part at all, which lets the blocks below call this without testing
    // first.
    auto list = [&](const std::string& name, const std::vector<std::string>& items) {
        if (!items.empty()) add(name, "[" + JoinParts(items, ", ") + "]");
    };

    std::vector<std::string> flags;
    auto flag = [&](bool value, const char* name) {
        if (value) flags.push_back(name);
    };
    flag(Q.Parenthesised, "Parenthesised");
    flag(Q.Distinct, "Distinct");
    flag(Q.SelectAll, "SelectAll");
    flag(Q.Identity, "Identity");
    flag(Q.SeveralTables, "SeveralTables");
    flag(Q.HasWhere, "Where");
    flag(Q.Grouped, "Grouped");
    // Needs both members set; HasHaving alone does not print the flag.
    flag(Q.HasHaving && Q.HavingPresent, "Having");
    flag(Q.HasOrderBy, "OrderBy");
    flag(Q.OrderByAdded, "OrderByAdded");
    flag(Q.OrderByNoCase, "OrderByNoCase");
    flag(Q.ComputedColumns, "Computed");
    flag(Q.AggregateInExpression, "AggregateInExpression");
    flag(Q.HasAvg, "Avg");
    flag(Q.HasStdDev, "StdDev");
    flag(Q.HasRunSum, "RunSum");
    flag(Q.NoJoinOptimize, "NoJoinOptimize");
    flag(Q.JoinOptimizeCosts, "JoinOptimizeCosts");
    flag(Q.IndexUnique, "IndexUnique");
    flag(Q.IndexNoCase, "IndexNoCase");
    flag(Q.IfExists, "IfExists");
    flag(Q.IfNotExists, "IfNotExists");
    flag(Q.Exclusive, "Exclusive");
    flag(Q.WithHeaders, "WithHeaders");
    flag(Q.ForceIndexRebuild, "ForceIndexRebuild");
    flag(Q.NoBackup, "NoBackup");
    flag(Q.Flush, "Flush");
    flag(Q.Encrypted, "Encrypted");
    flag(Q.EncryptedGiven, "EncryptedGiven");
    flag(Q.LocaleGiven, "LocaleGiven");
    flag(Q.TableOptionsChanged, "TableOptionsChanged");
    list("flags", flags);

    if (!Q.TargetTable.empty()) add("target", Q.TargetTable);
    if (!Q.NewTableName.empty()) add("new", Q.NewTableName);
    if (!Q.IndexName.empty()) add("index", Q.IndexName);
    if (!Q.FileName.empty()) add("file", Q.FileName);
    // -1 means no count was set, so a count of 0 is still written, as "top=0".
    if (Q.TopCount != -1) add("top", std::to_string(Q.TopCount));
    if (Q.LocaleGiven) add("locale", std::to_string(Q.Locale));
    // Tied to the flag and not to the text, so an empty password that was given shows as
    // "password=".
    if (Q.EncryptedGiven) add("password", Q.TablePassword);

    std::vector<std::string> tables;
    for (const auto& t : Q.SourceTables) {
        // Table 1 "orders" of database "Memory" with correlation name "o" becomes "1:orders@Memory
        // AS o"; in the default database and without a separate correlation name it is just
        // "1:orders".
        std::string text = std::to_string(t->TableNumber) + ":" + t->TableName;
        if (t->DatabaseName != DefaultDatabase) text += "@" + t->DatabaseName;
        if (t->CorrelationName != t->TableName) text += " AS " + t->CorrelationName;
        if (t->Exclusive) text += " EXCLUSIVE";
        tables.push_back(text);
    }
    list("from", tables);
    std::vector<std::string> joins;
    for (const auto& j : Q.JoinExpressions)
        joins.push_back(std::to_string(j->Kind) + " " + j->Table->CorrelationName + " ON " +
                        ExpressionToText(j->Condition.get()));
    list("joins", joins);

    // A plain column with expression "o.id" and result name "n" gives "o.id {col o.id as n}"; a
    // computed one has "expr" in place of the column reference. A zero AggregateKind is left out.
    auto column = [](const vovida::TResultField& c) {
        std::string text = c.ExpressionText + " {";
        if (c.Computed)
            text += "expr";
        else
            text += "col " + (c.TableName.empty() ? "" : c.TableName + ".") + c.ColumnName;
        if (c.AggregateKind) text += " agg" + std::to_string(c.AggregateKind);
        if (c.HasAggregates) text += " hasagg";
        if (!c.ResultName.empty()) text += " as " + c.ResultName;
        return text + "}";
    };
    std::vector<std::string> columns;
    for (const auto& c : Q.ResultColumns) columns.push_back(column(*c));
    list("cols", columns);
    // The vector is reused, so without this the result columns would appear again under "aggs".
    columns.clear();
    for (const auto& c : Q.AggregateColumns) columns.push_back(column(*c));
    list("aggs", columns);

    // Depends on the condition tree itself, while the "Where" flag above comes from HasWhere, so
    // the line shows both independently.
    if (Q.WhereCondition) add("where", ExpressionToText(Q.WhereCondition.get()));
    std::vector<std::string> items;
    for (const auto& g : Q.GroupByList)
        items.push_back(g->ItemText + (g->ColumnNumber ? " #" + std::to_string(g->ColumnNumber) : ""));
    list("group", items);
    if (Q.HavingCondition) add("having", ExpressionToText(Q.HavingCondition.get()));
    items.clear();
    // An item "total", descending, with column number 3 reads "total desc #3"; column number 0
    // adds nothing.
    for (const auto& o : Q.OrderByList)
        items.push_back(o->ItemText + (o->Descending ? " desc" : "") +
                        (o->ColumnNumber ? " #" + std::to_string(o->ColumnNumber) : ""));
    list("order", items);

    items.clear();
    for (const auto& f : Q.UpdateFields)
        items.push_back((f->TableName.empty() ? "" : f->TableName + ".") + f->ColumnName);
    list("fields", items);
    items.clear();
    for (const auto& v : Q.UpdateValues) items.push_back(v->ValueText);
    list("values", items);
    if (Q.CommitIntervalGiven) add("interval", std::to_string(Q.CommitInterval));

    items.clear();
    for (const auto& d : Q.ColumnDefinitions) {
        std::string text = d->Name;
        if (d->Add) text += " ADD";
        if (d->Redefine) text += " REDEFINE";
        if (d->Drop) text += " DROP";
        if (!d->NewName.empty()) text += " ->" + d->NewName;
        // Type 1, subtype 0, size 20 and scale 2 read " t1/0 s20.2". A DataType of 0 leaves out
        // size and scale as well, whatever they hold.
        if (d->DataType)
            text += " t" + std::to_string(d->DataType) + "/" + std::to_string(d->DataSubtype) + " s" +
                    std::to_string(d->Size) + (d->Scale ? "." + std::to_string(d->Scale) : "");
        if (d->Position) text += " at" + std::to_string(d->Position);
        // Three outcomes: "notnull", "nullable", or neither word when nullability was not given.
        if (d->NullabilityGiven) text += d->Required ? " notnull" : " nullable";
        if (d->DefaultGiven) text += " default=" + d->Default;
        if (d->MinimumGiven) text += " min=" + d->Minimum;
        if (d->MaximumGiven) text += " max=" + d->Maximum;
        if (d->DescriptionGiven) text += " desc=" + d->Description;
        if (d->CharCaseGiven) text += " case" + std::to_string(d->CharCase);
        if (d->CompressionGiven) text += " compress" + std::to_string(d->Compression);
        if (d->IfExists) text += " ifexists";
        if (d->IfNotExists) text += " ifnotexists";
        items.push_back(text);
    }
    list("defs", items);
    auto index = [](const vovida::TCreateIndex& i) {
        // An index without a name is written as "-", for example "- unique (id, name desc)".
        std::string text = i.IndexName.empty() ? "-" : i.IndexName;
        if (i.Unique) text += " unique";
        if (i.NoCase) text += " nocase";
        if (i.Add) text += " ADD";
        if (i.Redefine) text += " REDEFINE";
        if (i.Drop) text += " DROP";
        if (i.Compression) text += " compress" + std::to_string(i.Compression);
        std::vector<std::string> columns;
        for (const auto& c : i.Columns) columns.push_back(c->ColumnName + (c->Descending ? " desc" : ""));
        return text + " (" + JoinParts(columns, ", ") + ")";
    };
    items.clear();
    for (const auto& i : Q.IndexDefinitions) items.push_back(index(*i));
    list("keys", items);
    if (Q.TextIndexDefinition) add("text", index(*Q.TextIndexDefinition));
    // The brackets are added here and not through list, so a stop word list given as empty still
    // shows as "stop=[]".
    if (Q.StopWordsGiven) add("stop", "[" + JoinParts(Q.StopWords, " ") + "]");
    if (Q.SpaceCharsGiven) add("space", vovida::CharSetToString(Q.SpaceChars));
    if (Q.IncludeCharsGiven) add("include", vovida::CharSetToString(Q.IncludeChars));
    if (Q.DescriptionGiven) add("description", Q.TableDescription);
    if (Q.IndexPageSizeGiven) add("pagesize", std::to_string(Q.IndexPageSize));
    if (Q.BlobBlockSizeGiven) add("blocksize", std::to_string(Q.BlobBlockSize));
    // Either half being given prints both, the other with whatever value it holds: major 2 given
    // and minor at 0 reads "version=2.0".
    if (Q.UserMajorVersionGiven || Q.UserMinorVersionGiven)
        add("version", std::to_string(Q.UserMajorVersion) + "." + std::to_string(Q.UserMinorVersion));
    if (Q.LastAutoInc != -1) add("lastautoinc", std::to_string(Q.LastAutoInc));
    // Both a zero character and a comma count as nothing to report.
    if (Q.Delimiter != '\0' && Q.Delimiter != ',') add("delimiter", std::string(1, Q.Delimiter));
    // A column name list that is set but empty is dropped by list, so it reads the same as an
    // unset one.
    if (Q.ColumnNames) list("columns", *Q.ColumnNames);
    // The formats and the decimal separator are compared with literals, so these must match what a
    // fresh query holds, or the parts would appear in every description, nested ones included.
    if (Q.DateFormat != "yyyy-mm-dd") add("date", Q.DateFormat);
    if (Q.TimeFormat != "hh:mm:ss.zzz ampm") add("time", Q.TimeFormat);
    if (Q.DecimalSeparator != '.') add("decimal", std::string(1, Q.DecimalSeparator));
    // Unlike ColumnNames, a set but empty table list stays visible, as "with=[]".
    if (Q.TransactionTables) add("with", "[" + JoinParts(*Q.TransactionTables, ", ") + "]");

    items.clear();
    // The recursion ends at queries that have neither subqueries nor set partners. The braces keep
    // the "; " separated parts of a nested query apart from those of the outer one.
    for (const auto& s : Q.SubQueries)
        items.push_back("kind" + std::to_string(s->SubQueryKind) + " {" +
                        DescribeQuery(*s, DefaultDatabase) + "}");
    list("subs", items);
    items.clear();
    for (const auto& s : Q.SetPartners)
        items.push_back("op" + std::to_string(s->SetOperationKind) + " {" +
                        DescribeQuery(*s, DefaultDatabase) + "}");
    list("partners", items);
    return JoinParts(parts, "; ");
}

}  // namespace sqltest
