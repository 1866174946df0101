// The parsed statement model: initial values, the order in which a query frees its
// tree, the kind names and rights, and the small services of the model.
#include "storage/sql/data_query.h"

#include <algorithm>
#include <array>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/engine/field_definition.h"
#include "storage/engine/index_file.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/sub_query_values.h"

namespace vovida {

namespace {

struct TKindEntry {
    const char* Name;    // kind name
    std::int32_t Right;  // database right, -1 none
};

// Kinds 1 to 22.
constexpr std::array<TKindEntry, 22> kKinds = {{
    {"SELECT", 0},
    {"INSERT", 1},
    {"UPDATE", 2},
    {"DELETE", 3},
    {"CREATE TABLE", 4},
    {"ALTER TABLE", 5},
    {"EMPTY TABLE", 3},
    {"OPTIMIZE TABLE", 8},
    {"EXPORT TABLE", 0},
    {"IMPORT TABLE", 1},
    {"VERIFY TABLE", 8},
    {"REPAIR TABLE", 8},
    {"UPGRADE TABLE", 8},
    {"DROP TABLE", 6},
    {"RENAME TABLE", 7},
    {"CREATE INDEX", 4},
    {"DROP INDEX", 6},
    {"START TRANSACTION", -1},
    {"ROLLBACK", -1},
    {"COMMIT", -1},
    {"BACKUP", 9},
    {"RESTORE", 10},
}};

}  // namespace

std::string StatementKindToText(std::uint8_t Kind) {
    if (Kind < 1 || Kind > kKinds.size()) return "UNKNOWN";
    return kKinds[Kind - 1].Name;
}

std::int32_t StatementKindRight(std::uint8_t Kind) {
    if (Kind < 1 || Kind > kKinds.size()) return -1;
    return kKinds[Kind - 1].Right;
}

TDataQuery::TDataQuery(TQueryStatement& Statement) : Statement(Statement) {}

TDataQuery::~TDataQuery() {
    // The order matters where records point at each other: joins point at source
    // tables, a borrowed result cursor belongs to the first source table, and the
    // clause records point at the query.
    ColumnNames.reset();
    TransactionTables.reset();
    StopWords.clear();
    for (auto& table : SourceTables) table->ClearJoins();
    SourceTables.clear();
    FunctionTables.clear();
    TriedDrivers.clear();
    JoinExpressions.clear();
    // A borrowed cursor went with its source table above.
    if (!BorrowedCursor) DropResultTable(ResultCursor, ResultDatabase);
    ResultCursor = nullptr;
    DropResultTable(SpareResultCursor, SpareResultDatabase);
    ResultDatabase = nullptr;
    ResultColumns.clear();
    AggregateColumns.clear();
    UpdateFields.clear();
    UpdateValues.clear();
    ColumnDefinitions.clear();
    IndexDefinitions.clear();
    TextIndexDefinition.reset();
    BuiltFieldDefs.clear();
    BuiltIndexDefs.clear();
    BuiltTextIndexDef.reset();
    OrderByList.clear();
    GroupByList.clear();
    WhereCondition.reset();
    HavingCondition.reset();
    ScanCondition.reset();
    PostJoinCondition.reset();
    SubQueries.clear();
    SetPartners.clear();
}

void TDataQuery::DropResultTable(TDataCursor*& Cursor, TDataDirectory*& Database) {
    std::string resultTable;
    if (TSafeObject::IsValid(Cursor)) {
        resultTable = Cursor->GetTableName();
        // The rows of a result table deleted below are not written out first (when
        // no other cursor has it open).
        TDataTable* table = Cursor->IsOpen() && !Cursor->IsRemote() ? Cursor->GetTable() : nullptr;
        if (ResultTableTemporary && table && table->IsExclusive() && table->GetOpenCount() == 1)
            table->DiscardOnClose();
        delete Cursor;
    }
    Cursor = nullptr;
    if (ResultTableTemporary && !resultTable.empty() && Database && TSafeObject::IsValid(Database)) {
        try {
            Database->DeleteTable(resultTable);
        } catch (...) {
            // A table still in use elsewhere stays for its folder's owner to clear.
        }
    }
    std::string privateFolder;
    if (Database && TSafeObject::IsValid(Database)) {
        if (ResultTableTemporary && !Database->IsRemote() && !Database->IsInMemory())
            privateFolder = Database->GetDirectoryPath();
        try {
            Database->GetSession().CloseDatabase(Database, false);
        } catch (...) {
            // The session frees the database with itself.
        }
    }
    Database = nullptr;
    // The private folder's lock file goes with the last database of the folder; the
    // delete fails, harmlessly, while another session or process has it open.
    if (!privateFolder.empty()) {
        TDataSession& session = Statement.GetSession();
        const bool stillOpen = std::any_of(
            session.GetDatabases().begin(), session.GetDatabases().end(),
            [&](const auto& d) { return AnsiSameText(d->GetDirectoryPath(), privateFolder); });
        if (!stillOpen) DeleteDiskFile(privateFolder + session.GetEngine().LockFileName);
    }
}

TDataSession& TDataQuery::GetSession() const {
    return Statement.GetSession();
}

TDataDirectory& TDataQuery::GetDatabase() const {
    return Statement.GetDatabase();
}

std::int32_t TDataQuery::GetProgressStepPercent() const {
    return Statement.GetProgressStepPercent();
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> Query) {
    SubQueries.push_back(std::move(Query));
}

void TDataQuery::AddSetPartner(std::unique_ptr<TDataQuery> Query) {
    SetPartners.push_back(std::move(Query));
}

TExpressionSourceTable* TDataQuery::AddFunctionSourceTable(const std::string& TableName) {
    auto table = std::make_unique<TSourceTable>(*this);
    table->SetTableName(TableName);
    FunctionTables.push_back(std::move(table));
    return FunctionTables.back().get();
}

void TDataQuery::CheckDuplicateCorrelation(const std::string& Name, const TSourceTable* Table) {
    for (const auto& other : SourceTables)
        if (other.get() != Table && AnsiSameText(other->CorrelationName, Name))
            Statement.GetVerifier().RaiseError(other->Line, other->Column,
                                               "Duplicate table or table correlation name " + Name);
}

}  // namespace vovida
