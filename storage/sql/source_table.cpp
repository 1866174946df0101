// Source tables and join records: naming a source table, and freeing what a table
// and a join hold.
#include "storage/sql/source_table.h"

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/lib/path_names.h"
#include "storage/sql/data_query.h"
#include "storage/sql/join_range.h"
#include "storage/sql/record_blocks.h"

namespace vovida {

namespace {

// A folder without its trailing delimiters; the root folder stays "/" rather than
// turning into the empty name of the current folder.
std::string FolderName(std::string_view Folder) {
    std::string name = RemoveTrailingBackslashes(Folder);
    // For "/" the stripped name is empty while the trimmed folder still begins with a delimiter,
    // so "/" is returned. A folder that trims to nothing fails the middle test, which also guards
    // the [0], and keeps its empty name.
    if (name.empty() && !TrimName(Folder).empty() && IsPathDelimiter(TrimName(Folder)[0]))
        return "/";
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// TJoin

TJoin::TJoin(TSourceTable& Owner, TSourceTable* OtherTable, TExpressionTree Condition,
             std::uint8_t Kind)
    : Owner(Owner), Kind(Kind), OtherTable(OtherTable), Condition(std::move(Condition)) {}

TJoin::~TJoin() {
    // The filter belongs to the other table's cursor, so it is dropped only while that cursor is
    // still valid. OtherTable itself is read here and must outlive the join.
    if (Filter && OtherTable && TSafeObject::IsValid(OtherTable->Cursor)) {
        try {
            OtherTable->Cursor->DropFilter(Filter, false);
        } catch (...) {
            // The cursor drops its filters when it goes; nothing is lost here.
        }
    }
}

// ---------------------------------------------------------------------------
// TSourceTable

TSourceTable::TSourceTable(TDataQuery& Query) : Query(Query) {}

// Tears down in order of dependence: the condition and joins first, then the cursor, and last the
// database that the cursor was constructed on.
TSourceTable::~TSourceTable() {
    RowCondition.reset();
    ClearJoins();
    FreeRecordBuffer();
    if (TSafeObject::IsValid(Cursor)) delete Cursor;
    Cursor = nullptr;
    if (Database && TSafeObject::IsValid(Database)) {
        try {
            Database->GetSession().CloseDatabase(Database, false);
        } catch (...) {
            // Closing gives back one use of the database; a failure leaves it open
            // for its session to free.
        }
    }
}

void TSourceTable::ClearJoins() {
    Joins.clear();
}

void TSourceTable::FreeRecordBuffer() {
    RecordBuffer.clear();
    RecordBuffer.shrink_to_fit();
    RecordBufferSize = 0;
}

// Opens the table under the names last set, reusing the database and cursor while they are still
// valid. The record buffer is freed at the end, so AllocRecordBuffer has to come after this call.
void TSourceTable::OpenCursor(bool Writable) {
    TDataDirectory& statementDatabase = Query.GetDatabase();
    TDataSession& session = statementDatabase.GetSession();
    if (!Database || !TSafeObject::IsValid(Database)) {
        // Cleared before the open, so that if OpenDatabase throws, the destructor finds null and
        // closes nothing.
        Database = nullptr;
        if (IsMemoryDatabase(DatabaseName))
            Database = session.OpenDatabase("Memory", "", false, false, false);
        else
            Database = session.OpenDatabase(DatabaseName, DatabaseName, false, false,
                                            statementDatabase.GetKeepTablesOpen());
    }
    if (!TSafeObject::IsValid(Cursor)) {
        // Null until the constructor succeeds, for the same reason as Database above.
        Cursor = nullptr;
        Cursor = new TDataCursor(*Database);
    }
    Blocks.reset();
    Cursor->SetTableName(TableName);
    Cursor->ReadOnly = !Writable;
    Cursor->Exclusive = Exclusive;
    Cursor->SourceTable = true;
    // The order is taken when the statement runs (TakeStartOrder). Under strict
    // change detection every switch is a read-lock period of its own: there the
    // open takes record order at once, inside its own period, as it always did.
    Cursor->SourceOnIndex = !session.GetStrictChangeDetection();
    // Cleared before the open, so that an open that throws leaves no order for TakeStartOrder to
    // take.
    StartOrderPending = false;
    Cursor->OpenCursor();
    StartOrderPending = Cursor->SourceOnIndex && !Cursor->IsRemote();
    FreeRecordBuffer();
}

// Works once per OpenCursor: the flag is cleared before the switch, so later calls return at once,
// even after a SwitchIndex that threw.
void TSourceTable::TakeStartOrder(std::uint8_t Slot) {
    if (!StartOrderPending || !TSafeObject::IsValid(Cursor) || !Cursor->IsOpen()) return;
    StartOrderPending = false;
    Cursor->SwitchIndex(Slot);
}

// Sizes a zero-filled buffer from the cursor's record size; without a cursor the buffer is empty
// and its size 0.
void TSourceTable::AllocRecordBuffer() {
    FreeRecordBuffer();
    const std::int32_t size = Cursor ? Cursor->GetRecordBufferSize() : 0;
    RecordBuffer.assign(static_cast<std::size_t>(size), 0);
    RecordBufferSize = static_cast<std::uint16_t>(size);
}

// Field numbers start at 1, so 0 can stand for a table that is not open.
std::int32_t TSourceTable::FindField(std::string_view Name) const {
    if (!Cursor || !Cursor->IsOpen()) return 0;
    return Cursor->GetTableFieldIndexByName(Name);
}

// Number and Name are left untouched when the table is not open or has no fields, so the caller
// must set them beforehand.
void TSourceTable::GetFirstField(std::int32_t& Number, std::string& Name) const {
    if (!Cursor || !Cursor->IsOpen() || Cursor->GetFieldCount() < 1) return;
    const TCursorFieldDef& field = Cursor->GetFieldDefByPosition(1);
    Number = 1;
    Name = field.Name;
}

// Splits a name into table and database: a path such as "sales/orders" gives table "orders" in
// folder "sales", while a bare "orders" takes the statement's own database. Ignored while the
// cursor is open.
void TSourceTable::SetTableName(std::string_view Name) {
    if (Cursor && Cursor->IsOpen()) return;
    const std::string name = NormalizePathDelimiters(Name);
    // The whole given name is compared with the stored table name, so repeating a bare name
    // returns here and leaves DatabaseName as it was.
    if (name == TableName) return;
    TDataDirectory& database = Query.GetDatabase();
    TDataSession& session = database.GetSession();
    TableName = ExtractBaseFileName(name, session.GetEngine().TableDataExtension);
    if (IsPathName(name)) {
        const std::string folder = ExtractFileFolder(name);
        if (session.IsServerSession())
            DatabaseName = TrimBackslashes(folder);
        else if (IsMemoryDatabase(folder))
            DatabaseName = "Memory";
        else
            DatabaseName = FolderName(folder);
    } else if (session.IsServerSession()) {
        DatabaseName = database.GetDatabaseName();
    } else if (database.IsInMemory()) {
        DatabaseName = "Memory";
    } else {
        DatabaseName = FolderName(database.GetDirectoryPath());
    }
    // The table name serves only as a default: a correlation name already present, even one
    // defaulted from an earlier table name, is kept.
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view Name) {
    if (Cursor && Cursor->IsOpen()) return;
    if (Name != CorrelationName) CorrelationName = Name;
}

bool TSourceTable::TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName,
                              std::string_view Text, std::string_view Search) {
    // Until OpenCursor has created a cursor, the base class answers; the two methods below fall
    // back in the same way.
    if (!Cursor) return TExpressionSourceTable::TextSearch(FieldNumber, ColumnName, Text, Search);
    return Cursor->TextSearch(FieldNumber, ColumnName, Text, Search);
}

std::int32_t TSourceTable::TextOccurs(std::uint16_t FieldNumber, const std::string& ColumnName,
                                      std::string_view Text, std::string_view Search) {
    if (!Cursor) return TExpressionSourceTable::TextOccurs(FieldNumber, ColumnName, Text, Search);
    return Cursor->TextOccurs(FieldNumber, ColumnName, Text, Search);
}

std::int32_t TSourceTable::GetLastAutoIncValue() {
    if (!Cursor) return TExpressionSourceTable::GetLastAutoIncValue();
    return Cursor->GetLastAutoIncValue();
}

}  // namespace vovida
