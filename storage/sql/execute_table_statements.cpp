// Table definition and maintenance statements: each runs one table operation of
// the target cursor that preparation made, with the statement's clauses and the
// handle's callbacks, and closes the cursor again after every operation that
// opened it, also after a failure.
#include <strings.h>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// Closes the cursor on every exit.
class TCloseAfter {
  public:
    explicit TCloseAfter(TDataCursor& Cursor) : Cursor(Cursor) {}
    // The callbacks are cleared before the close, so neither the close nor a later operation on
    // this cursor reports to the statement handle through them.
    ~TCloseAfter() {
        Cursor.SetProgressEvent({});
        Cursor.SetDataLostEvent({});
        Cursor.SetSteppedProgressEvent({});
        Cursor.SetLogEvent({});
        // A destructor may run while another exception unwinds, and one that escaped from it would
        // end the program. A failure to close is therefore dropped, and the error of the operation
        // itself still reaches the caller.
        try {
            Cursor.CloseCursor(false);
        } catch (...) {
        }
    }
    // A copy would clear the callbacks and close the same cursor a second time.
    TCloseAfter(const TCloseAfter&) = delete;
    TCloseAfter& operator=(const TCloseAfter&) = delete;

  private:
    TDataCursor& Cursor;
};

// Sets the cursor's mode flags. The cases below call it before they open the cursor or start the
// table operation.
void SetExclusive(TDataCursor& Cursor, bool Exclusive) {
    Cursor.Exclusive = Exclusive;
    Cursor.Temporary = false;
    Cursor.StatementResult = false;
}

TTextIndexParams TextParams(const TDataQuery& Query) {
    TTextIndexParams params;
    // With none of the three clauses given, the default parameters go back untouched. One given
    // clause is enough for all three values to be taken from the query.
    if (!(Query.StopWordsGiven || Query.SpaceCharsGiven || Query.IncludeCharsGiven)) return params;
    TLocaleStringList words;
    for (const std::string& word : Query.StopWords) words.Add(word);
    params.StopWords = words;
    params.SpaceChars = Query.SpaceChars;
    params.IncludeChars = Query.IncludeChars;
    return params;
}

// Gathers what preparation built into the one definition that both CREATE TABLE and ALTER TABLE
// hand to the cursor. Everything is copied, so the query keeps its own objects.
TTableDefinition BuiltDefinition(const TDataQuery& Query) {
    TTableDefinition definition;
    for (const auto& field : Query.BuiltFieldDefs)
        if (field) definition.Fields.push_back(*field);
    if (!Query.BuiltIndexDefs.empty() && Query.BuiltIndexDefs[0]) definition.PrimaryIndex = *Query.BuiltIndexDefs[0];
    // Slot 0 belongs to the primary index, and an empty slot is skipped. Slots {null, A, null, B}
    // leave PrimaryIndex at its default and give the secondary indexes A, B in that order.
    for (std::size_t slot = 1; slot < Query.BuiltIndexDefs.size(); ++slot)
        if (Query.BuiltIndexDefs[slot]) definition.SecondaryIndexes.push_back(*Query.BuiltIndexDefs[slot]);
    if (Query.BuiltTextIndexDef) definition.TextIndex = *Query.BuiltTextIndexDef;
    definition.Locale = Query.Locale;
    definition.UserMajorVersion = static_cast<std::uint16_t>(Query.UserMajorVersion);
    definition.UserMinorVersion = Query.UserMinorVersion;
    definition.Description = Query.TableDescription;
    definition.IndexPageSize = Query.IndexPageSize;
    definition.BlobBlockSize = Query.BlobBlockSize;
    definition.LastAutoIncValue = Query.LastAutoInc;
    definition.Encrypted = Query.Encrypted;
    definition.Password = Query.TablePassword;
    return definition;
}

}  // namespace

void TDataQuery::ExecuteTableStatement() {
    TDataCursor& cursor = *ResultCursor;
    TQueryStatement& handle = Statement;
    const bool exists = cursor.GetDirectory().TableExists(cursor.GetTableName(), false, false);
    const bool hasIfExists = StatementKind != kStatementCreateTable && StatementKind != kStatementCreateIndex;
    // This return comes before the closing guard exists, so the cursor is left as it was. For DROP
    // INDEX it covers only a missing table; a missing index is handled in that case's own branch.
    if (hasIfExists && IfExists && !exists) return;
    auto progress = [&] {
        cursor.SetProgressEvent([&handle](std::int32_t Percent) {
            handle.DoProgress(static_cast<std::uint16_t>(Percent));
        });
    };
    auto dataLost = [&] {
        cursor.SetDataLostEvent([&handle](TDataLossCause Cause, const std::string& Context,
                                          bool& StopAsking, bool& Continue) {
            // The two flags change places here: the event passes StopAsking before Continue, the
            // handle takes Continue first. Both are bool, so a mix-up would compile without
            // complaint.
            handle.DoDataLost(Cause, Context, Continue, StopAsking);
        });
    };
    auto stepped = [&] {
        cursor.SetSteppedProgressEvent([&handle](const std::string& Step, std::int32_t Percent) {
            handle.DoSteppedProgress(Step, static_cast<std::uint16_t>(Percent));
        });
        cursor.SetLogEvent([&handle](const std::string& Line) { handle.DoLog(Line); });
    };
    // From here on, each return, break or exception below goes through the guard.
    TCloseAfter close(cursor);
    switch (StatementKind) {
        case kStatementCreateTable: {
            SetExclusive(cursor, true);
            cursor.SharedReuse = false;
            if (IfNotExists && exists) return;
            TTableDefinition definition = BuiltDefinition(*this);
            cursor.CreateTable(definition, TextParams(*this), false);
            break;
        }
        case kStatementCreateIndex: {
            // The first open is not exclusive and serves only to look for the index name, so a
            // statement with nothing to do never asks for exclusive use.
            SetExclusive(cursor, false);
            cursor.SharedReuse = false;
            cursor.OpenCursor();
            const TIndexDefinition* index = nullptr;
            // The loop has no break, so the last built definition wins: {null, X} yields X. The
            // pointer stays owned by BuiltIndexDefs, which must not change before
            // AddSecondaryIndex has run.
            for (const auto& built : BuiltIndexDefs)
                if (built) index = built.get();
            if (!index) return;
            if (IfNotExists && cursor.IndexNameExists(index->Name)) return;
            // The cursor is open in shared mode at this point; it is closed so that the new flag
            // applies to the next open.
            cursor.CloseCursor(false);
            SetExclusive(cursor, true);
            cursor.OpenCursor();
            progress();
            dataLost();
            cursor.AddSecondaryIndex(*index, false, true, true);
            break;
        }
        case kStatementAlterTable: {
            SetExclusive(cursor, true);
            cursor.SharedReuse = false;
            // An ALTER TABLE that changes neither structure nor options ends here, before the
            // table is touched.
            if (!TableChanges && !TableOptionsChanged) return;
            progress();
            dataLost();
            TTableDefinition definition = BuiltDefinition(*this);
            cursor.AlterTable(definition, TextParams(*this), NoBackup, true, true);
            break;
        }
        case kStatementEmptyTable:
            SetExclusive(cursor, true);
            cursor.OpenCursor();
            // The count has to be read first, since the rows are gone once EmptyTable has run.
            RowsAffected = cursor.GetRecordCount();
            cursor.EmptyTable();
            break;
        case kStatementOptimizeTable:
            SetExclusive(cursor, true);
            progress();
            RowsAffected = cursor.OptimizeTable(IndexName, NoBackup, true);
            break;
        case kStatementExportTable:
        case kStatementImportTable: {
            // Unlike the other cases, the mode comes from the query's own Exclusive member.
            SetExclusive(cursor, Exclusive);
            cursor.OpenCursor();
            std::vector<TFieldDefinition> columns;
            // A column list fixes both the choice and the order of the columns; without one, all
            // the cursor's fields are used in their own order. Either way the definitions come
            // from the cursor opened above.
            if (ColumnNames) {
                for (const std::string& name : *ColumnNames) columns.push_back(cursor.GetFieldDefByName(name));
            } else {
                for (const TCursorFieldDef& field : cursor.GetFieldDefs()) columns.push_back(field);
            }
            progress();
            if (StatementKind == kStatementExportTable)
                RowsAffected = cursor.ExportTable(FileName, Delimiter, columns, DateFormat, TimeFormat,
                                                  DecimalSeparator, WithHeaders, true);
            else
                RowsAffected = cursor.ImportTable(FileName, Delimiter, columns, DateFormat, TimeFormat,
                                                  DecimalSeparator, WithHeaders, true);
            break;
        }
        case kStatementVerifyTable:
        case kStatementRepairTable:
            SetExclusive(cursor, true);
            stepped();
            // Verify and repair share this call, and the first argument tells them apart: true for
            // verify, false for repair.
            cursor.RepairTable(StatementKind == kStatementVerifyTable, false, true, true, ForceIndexRebuild);
            break;
        case kStatementUpgradeTable:
            SetExclusive(cursor, true);
            stepped();
            cursor.UpgradeTable(true, true);
            break;
        case kStatementDropTable:
            SetExclusive(cursor, true);
            cursor.DeleteTable();
            break;
        case kStatementRenameTable:
            SetExclusive(cursor, true);
            cursor.RenameTable(NewTableName);
            break;
        case kStatementDropIndex: {
            SetExclusive(cursor, true);
            cursor.OpenCursor();
            // strcasecmp returns 0 on a match, so "primary" in whatever case takes the else branch
            // and means the primary index, not a secondary one of that name.
            if (strcasecmp(IndexName.c_str(), "PRIMARY") != 0) {
                if (IfExists && !cursor.IndexNameExists(IndexName)) return;
                cursor.DeleteIndex(IndexName);
            } else {
                // With IF EXISTS, a table that has just the default primary index counts as having
                // none to drop.
                if (IfExists && cursor.HasDefaultPrimaryIndex()) return;
                cursor.DeleteIndex("");
            }
            break;
        }
        default: break;
    }
}

}  // namespace vovida
