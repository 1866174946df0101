// The results of a SELECT and the targets of the table statements: live or
// canned, the target's database and cursor, the canned result table with its
// hidden columns and indexes, the field list of a live result, and the names of
// result columns.
//
// A canned result without INTO is a temporary table of the in-memory database, made
// when the statement is prepared: no files, no locks, no journal. A result that
// passes the result budget (MaxSqlResultBufferSize) goes into a second table of the
// same definition in the session's private folder (per user), made at the first
// such execution; a result with BLOB columns lives there from the start. Never the
// current folder or the company's folder, whatever the engine's
// CreateTempTablesInDatabase says. The tables go when the statement frees them.
#include <algorithm>
#include <atomic>
#include <set>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

constexpr std::size_t kMaxNameLength = 60;
// The record cache of a result in the in-memory database.
constexpr std::int32_t kMemoryResultCacheBytes = 64 * 1024;

// The base names of result columns without a column name (expressions), and the
// prefixes of aggregates, by aggregate kind.
std::string AggregatePrefix(std::uint8_t Kind) {
    switch (Kind) {
        case kAggregateSum: return "Sum Of ";
        case kAggregateRunSum: return "Running Sum Of ";
        case kAggregateMin: return "Min Of ";
        case kAggregateMax: return "Max Of ";
        case kAggregateAvg: return "Average Of ";
        case kAggregateStdDev: return "StdDev Of ";
        case kAggregateCount: return "Count Of ";
        default: return {};
    }
}

std::string LastCharacters(const std::string& Text, std::size_t Count) {
    return Text.size() > Count ? Text.substr(Text.size() - Count) : Text;
}

// A password the statement names is known to the session while its table is made.
class TStatementPassword {
  public:
    TStatementPassword(TDataSession& Session, const std::string& Password) : session_(Session) {
        if (!Password.empty() && !Session.PasswordExists(Password)) {
            Session.AddPassword(Password);
            password_ = Password;
        }
    }
    ~TStatementPassword() {
        if (password_.empty()) return;
        try {
            session_.RemovePassword(password_);
        } catch (...) {
            // A local session cannot fail here; a remote one keeps the entry.
        }
    }
    TStatementPassword(const TStatementPassword&) = delete;
    TStatementPassword& operator=(const TStatementPassword&) = delete;

  private:
    TDataSession& session_;
    std::string password_;
};

// A table name for a result in the in-memory database, which every session of the
// process shares: a number no other result of the process takes, and no table has.
std::string NewMemoryResultName(const TDataDirectory& Database) {
    static std::atomic<std::uint64_t> counter{0};
    const std::string& extension = Database.GetSession().GetEngine().TableDataExtension;
    for (;;) {
        std::string name = "query" + std::to_string(++counter) + extension;
        if (!Database.TableExists(name, false, true)) return name;
    }
}

TIndexDefinition NewResultIndex(const std::string& Name, bool Unique, std::uint8_t Compression) {
    TIndexDefinition index;
    index.Name = Name;
    index.Unique = Unique;
    index.Compression = Compression;
    return index;
}

// Appends field Number to Index; false when the index is full.
bool AddIndexField(TIndexDefinition& Index, std::int16_t Number, bool Descending) {
    if (Index.FieldCount >= kMaxIndexFields) return false;
    Index.FieldNumbers[Index.FieldCount] = Number;
    Index.DescendingFields[Index.FieldCount] = Descending;
    ++Index.FieldCount;
    return true;
}

// The type of an expression or aggregate column: the result type, its declared
// size (a String's without the terminator) and a BCD's scale.
void SetResultType(TFieldDefinition& Field, const TResultField& Column) {
    Field.FieldType = Column.ResultType;
    Field.Subtype = Column.ResultSubtype;
    if (Column.ResultType == kTypeString)
        Field.Size = static_cast<std::uint16_t>(Column.ResultSize - 1);
    else if (Column.ResultType == kTypeBytes || Column.ResultType == kTypeVarBytes)
        Field.Size = Column.ResultSize;
    if (Column.ResultType == kTypeBcd) Field.Decimals = Column.ResultScale;
}

}  // namespace

bool TDataQuery::CanBeLive() const {
    if (!LiveRequested || !TargetTable.empty() || Distinct) return false;
    if (SourceTables.size() != 1 || !JoinExpressions.empty()) return false;
    if (Grouped || Aggregates || SingleGroup || HasHaving) return false;
    if (HasOrderBy && (!OrderByByIndex || OrderByComputed)) return false;
    if (CannedOnly || TopCount >= 0 || !SetPartners.empty() || !SubQueries.empty()) return false;
    switch (SubQueryKind) {
        case kSubQueryNone: return true;
        case kSubQueryIn: return !ComputedColumns;
        case kSubQueryInsertSelect: {
            const TSourceTable* target = ParentQuery ? ParentQuery->GetFirstSourceTable() : nullptr;
            const TSourceTable& read = *SourceTables.front();
            return !target || !AnsiSameText(target->TableName, read.TableName) ||
                   !AnsiSameText(target->DatabaseName, read.DatabaseName);
        }
        default: return false;
    }
}

void TDataQuery::OpenTargetCursor() {
    TDataSession& session = GetSession();
    const std::string name = NormalizePathDelimiters(TargetTable);
    TDataDirectory* database = nullptr;
    if (name.empty()) {
        // A canned result lives in memory; one with BLOB columns, whose rows go
        // into the table one by one as they are made, in the private folder.
        const bool blobs = std::any_of(ResultColumns.begin(), ResultColumns.end(),
                                       [](const auto& Column) { return Column->ResultType == kTypeBlob; });
        if (blobs || StatementKind != kStatementSelect) {
            const std::string folder = session.GetPrivateDir();
            database = session.OpenDatabase(folder, folder, false, false, false);
        } else {
            database = session.OpenDatabase("Memory", "", false, false, false);
        }
    } else if (IsPathName(name)) {
        const std::string folder = ExtractFileFolder(name);
        if (IsMemoryDatabase(folder))
            database = session.OpenDatabase("Memory", "", false, false, false);
        else
            database = session.OpenDatabase(folder, folder, false, false, false);
    } else {
        TDataDirectory& own = GetDatabase();
        if (own.IsInMemory())
            database = session.OpenDatabase("Memory", "", false, false, false);
        else
            database = session.OpenDatabase(own.GetDatabaseName(), own.GetDirectoryPath(), false,
                                            false, own.GetKeepTablesOpen());
    }
    ResultDatabase = database;
    auto* cursor = new TDataCursor(*database);
    ResultCursor = cursor;
    if (name.empty()) {
        cursor->SetTableName(database->IsInMemory() ? NewMemoryResultName(*database) : database->GetTempTableName());
        cursor->SetDisplayName("query (" + cursor->GetTableName() + ")");
    } else {
        cursor->SetTableName(name);
    }
}

void TDataQuery::CreateResultTable() {
    TDataCursor& cursor = *ResultCursor;
    TTableDefinition definition;
    std::int32_t blobBlockSize = BlobBlockSize;
    std::vector<TFieldDefinition>& fields = definition.Fields;
    // Per field: hidden, and the origin of a plain column (its result column).
    std::vector<std::pair<bool, const TResultField*>> extras;

    if (Identity) {
        TFieldDefinition field;
        field.FieldNumber = 1;
        field.Name = "Identity";
        field.FieldType = kTypeInteger;
        fields.push_back(field);
        extras.emplace_back(false, nullptr);
    } else {
        const std::size_t written = WrittenColumnCount();
        for (std::size_t k = 0; k < ResultColumns.size(); ++k) {
            const TResultField& column = *ResultColumns[k];
            TFieldDefinition field;
            const bool plain = column.Computed == 0 && column.AggregateKind == kAggregateNone &&
                               column.SourceTable && column.SourceTable->Cursor;
            if (plain) {
                field = column.SourceTable->Cursor->GetFieldDefByPosition(
                    static_cast<std::int16_t>(column.FieldNumber));
            } else {
                SetResultType(field, column);
            }
            field.FieldNumber = static_cast<std::int16_t>(k + 1);
            field.Name = LeftSubstring(column.ResultName, kMaxNameLength);
            field.Description.clear();
            field.DefaultValue.clear();
            field.MinValue.clear();
            field.MaxValue.clear();
            field.Required = false;
            field.CharCase = 0;
            field.CompressionLevel = 0;
            field.Calculated = false;
            fields.push_back(field);
            extras.emplace_back(k >= written, plain ? &column : nullptr);
            if (column.SourceTable && column.SourceTable->Cursor)
                blobBlockSize = std::max(blobBlockSize, column.SourceTable->Cursor->GetBlobBlockSize());
        }
        auto addHidden = [&](const std::string& Name, std::uint8_t Type) {
            TFieldDefinition field;
            field.FieldNumber = static_cast<std::int16_t>(fields.size() + 1);
            field.Name = Name + std::to_string(field.FieldNumber);
            field.FieldType = Type;
            fields.push_back(field);
            extras.emplace_back(true, nullptr);
            return static_cast<std::uint16_t>(field.FieldNumber);
        };
        for (auto& column : ResultColumns) {
            if (column->AggregateKind == kAggregateAvg) {
                column->CountField = addHidden("Sys__Avg__Count", kTypeInteger);
            } else if (column->AggregateKind == kAggregateStdDev) {
                column->CountField = addHidden("Sys__StdDev__Count", kTypeInteger);
                column->SumField = addHidden("Sys__StdDev__Sum", kTypeFloat);
            }
        }
        for (const auto& partner : SetPartners)
            if (partner->SetOperationKind == kSetIntersect ||
                partner->SetOperationKind == kSetIntersectAll) {
                addHidden("Sys__Intersect__Mark", kTypeBoolean);
                break;
            }

        // Primary index: the ORDER BY, else the first table's primary index fields
        // that the result carries; then RecordID.
        TIndexDefinition primary = NewResultIndex("", true, kIndexCompressFull);
        if (HasOrderBy && !OrderByList.empty()) {
            bool allDescending = true;
            for (const auto& item : OrderByList) {
                AddIndexField(primary, static_cast<std::int16_t>(item->ColumnNumber), item->Descending);
                allDescending = allDescending && item->Descending;
            }
            primary.CaseInsensitive = OrderByNoCase;
            primary.Descending = allDescending;
        } else if (const TSourceTable* first = GetFirstSourceTable(); first && first->Cursor) {
            if (const TIndexDefinition* source = first->Cursor->GetIndexDef(0)) {
                primary.CaseInsensitive = source->CaseInsensitive;
                for (std::int32_t f = 0; f < source->ListedFieldCount(); ++f) {
                    const auto at = static_cast<std::size_t>(f);
                    for (std::size_t k = 0; k < ResultColumns.size(); ++k) {
                        const TResultField& column = *ResultColumns[k];
                        if (column.Computed == 0 && column.AggregateKind == kAggregateNone &&
                            column.SourceTable == first &&
                            static_cast<std::int16_t>(column.FieldNumber) == source->FieldNumbers[at] &&
                            primary.FieldCount + 1 < kMaxIndexFields)
                            AddIndexField(primary, static_cast<std::int16_t>(k + 1),
                                          source->DescendingFields[at]);
                    }
                }
            }
        }
        if (Grouped && !GroupByList.empty()) {
            TIndexDefinition groupBy = NewResultIndex("GroupBy", false, kIndexCompressFull);
            for (const auto& item : GroupByList)
                AddIndexField(groupBy, static_cast<std::int16_t>(item->ColumnNumber), false);
            if (!HasOrderBy) {
                primary = groupBy;
                primary.Name.clear();
                primary.Unique = true;
            }
            definition.SecondaryIndexes.push_back(groupBy);
        } else if (Distinct) {
            TIndexDefinition distinct = NewResultIndex("Distinct", false, kIndexCompressDupByte);
            AddIndexField(distinct, -2, false);
            definition.SecondaryIndexes.push_back(distinct);
        }
        AddIndexField(primary, -1, false);
        definition.PrimaryIndex = primary;
    }

    ResultTableTemporary = TargetTable.empty();
    definition.Locale = Locale;
    definition.UserMajorVersion = static_cast<std::uint16_t>(UserMajorVersion);
    definition.UserMinorVersion = UserMinorVersion;
    definition.Description = TableDescription;
    definition.BlobBlockSize = blobBlockSize;
    definition.LastAutoIncValue = 0;
    definition.Encrypted = !TablePassword.empty();
    definition.Password = TablePassword;
    definition.IndexPageSize =
        cursor.ComputeIndexPageSize(definition.Fields, definition.PrimaryIndex,
                                    definition.SecondaryIndexes);
    ResultOrigins.clear();
    for (const auto& [hidden, column] : extras) {
        TResultOrigin origin;
        origin.Hidden = hidden;
        if (column) {
            const TSourceTable& table = *column->SourceTable;
            origin.Name = table.TableName + "." + column->ColumnName;
            origin.Number = static_cast<std::int16_t>(column->FieldNumber);
            origin.Database = GetSession().IsServerSession() ? table.Cursor->GetDirectory().GetDatabaseName()
                                                             : table.Cursor->GetDirectory().GetDirectoryPath();
        }
        ResultOrigins.push_back(std::move(origin));
    }
    ResultDefinition = std::make_unique<TTableDefinition>(std::move(definition));
    MakeResultTable(cursor);
    ResultUnwritten = true;
}

void TDataQuery::MakeResultTable(TDataCursor& Cursor) {
    Cursor.Exclusive = true;
    // The private-folder table is made as an ordinary table (a temporary one would
    // lose its files when the creation closes it) and deleted when the statement
    // frees its cursor.
    Cursor.Temporary = false;
    Cursor.StatementResult = true;
    Cursor.NoTriggers = true;
    TStatementPassword password(GetSession(), TablePassword);
    TTableDefinition definition = *ResultDefinition;
    // A memory table stays open from its creation: no other process sees it. A table
    // on disk is written out whole by the close before its rows come.
    const bool memory = Cursor.GetDirectory().IsInMemory();
    Cursor.CreateTable(definition, {}, true, memory);
    if (!memory) Cursor.OpenCursor();
    // The memory table's records are memory already: a small cache holds what a
    // read-ahead brings, and no copy of every record is made and freed again.
    if (memory) Cursor.LimitRecordCache(kMemoryResultCacheBytes);
    for (std::size_t f = 0; f < ResultOrigins.size(); ++f) {
        const TResultOrigin& origin = ResultOrigins[f];
        if (origin.Hidden || !origin.Name.empty())
            Cursor.SetFieldOrigin(static_cast<std::int32_t>(f + 1), origin.Hidden, origin.Name, origin.Number,
                                  origin.Database);
    }
}

bool TDataQuery::CanSpillResult() const {
    return ResultTableTemporary && !BorrowedCursor && !ResultSpilled && ResultDefinition && ResultDatabase &&
           ResultDatabase->IsInMemory();
}

void TDataQuery::SpillResult() {
    if (!CanSpillResult()) return;
    TDataCursor& memory = *ResultCursor;
    if (!SpareResultCursor) {
        TDataSession& session = GetSession();
        const std::string folder = session.GetPrivateDir();
        SpareResultDatabase = session.OpenDatabase(folder, folder, false, false, false);
        auto* cursor = new TDataCursor(*SpareResultDatabase);
        SpareResultCursor = cursor;
        cursor->SetTableName(SpareResultDatabase->GetTempTableName());
        cursor->SetDisplayName("query (" + cursor->GetTableName() + ")");
        MakeResultTable(*cursor);
    }
    TDataCursor& disk = *SpareResultCursor;
    disk.SwitchIndex(memory.GetActiveIndex());
    std::swap(ResultCursor, SpareResultCursor);
    std::swap(ResultDatabase, SpareResultDatabase);
    ResultSpilled = true;
}

void TDataQuery::UnspillResult() {
    if (!ResultSpilled) return;
    // The private folder's table goes with its rows.
    std::swap(ResultCursor, SpareResultCursor);
    std::swap(ResultDatabase, SpareResultDatabase);
    ResultSpilled = false;
    DropResultTable(SpareResultCursor, SpareResultDatabase);
}

void TDataQuery::SpillResultIfLarge() {
    if (!CanSpillResult()) return;
    const std::int64_t budget = GetSession().GetEngine().MaxSqlResultBufferSize;
    if (ResultCursor->GetTableSize() <= budget) return;
    TDataCursor& memory = *ResultCursor;
    const std::uint8_t index = memory.GetActiveIndex();
    // Appends that did not reposition leave the count behind.
    memory.Resync();
    memory.SetIndexName("");
    SpillResult();
    TDataCursor& disk = *ResultCursor;
    disk.SetIndexName("");
    // In the primary index's order, each record as it is: RecordID and digest kept.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(memory.GetRecordBufferSize()));
    disk.KeepRecordID = true;
    try {
        memory.SetToBegin();
        while (memory.GetNextRecord(record.data()) == 0) disk.AppendRecord(record.data(), false, false, true, true, false);
    } catch (...) {
        disk.KeepRecordID = false;
        throw;
    }
    disk.KeepRecordID = false;
    memory.EmptyTable();
    disk.Resync();
    disk.SwitchIndex(index);
    memory.SwitchIndex(index);
}

void TDataQuery::SetLiveResultFields() {
    TSourceTable& first = *SourceTables.front();
    TDataCursor& cursor = *first.Cursor;
    std::vector<TCursorFieldDef> fields;
    fields.reserve(ResultColumns.size());
    for (std::size_t k = 0; k < ResultColumns.size(); ++k) {
        const TResultField& column = *ResultColumns[k];
        TCursorFieldDef field;
        const bool expression = column.Computed != 0 || !column.SourceTable;
        if (expression) {
            field.Calculated = true;
            SetResultType(field, column);
            field.Expression = CopyExpression(column.Expression.get());
        } else {
            const std::int16_t number = static_cast<std::int16_t>(column.FieldNumber);
            static_cast<TFieldDefinition&>(field) =
                column.SourceTable->Cursor->GetTableFieldDefByPosition(number);
            field.OriginName = LeftSubstring(first.TableName + "." + column.ColumnName, kMaxOriginLength);
            field.OriginFieldNumber = number;
            field.OriginDatabase = LeftSubstring(cursor.GetDirectory().GetDirectoryPath(), kMaxOriginLength);
        }
        field.Name = LeftSubstring(column.ResultName, kMaxNameLength);
        if (expression || static_cast<std::int16_t>(column.FieldNumber) != -1)
            field.FieldNumber = static_cast<std::int16_t>(k + 1);
        fields.push_back(std::move(field));
    }
    cursor.SetFieldDefinitions(std::move(fields));
}

void TDataQuery::AddTableColumns(TSourceTable& Table, std::size_t& Position, std::int32_t Line,
                                 std::int32_t Column) {
    const auto& defs = Table.Cursor->GetFieldDefs();
    for (std::size_t f = 0; f < defs.size(); ++f) {
        const TCursorFieldDef& def = defs[f];
        if (def.Hidden) continue;
        auto column = std::make_unique<TResultField>(*this);
        column->SourceTable = &Table;
        column->TableName = Table.CorrelationName;
        column->ColumnName = def.Name;
        column->FieldNumber = static_cast<std::uint16_t>(f + 1);
        column->DataType = column->ResultType = def.FieldType;
        column->DataSubtype = column->ResultSubtype = def.Subtype;
        column->Size = column->ResultSize = def.PhysicalSize;
        column->Scale = column->ResultScale = def.PhysicalDecimals;
        column->ExpressionText = def.Name;
        column->Expression = NewExpToken();
        TExpToken& node = *column->Expression;
        node.Kind = kNodeColumn;
        node.Name = def.Name;
        node.Text = def.Name;
        node.TableName = Table.CorrelationName;
        node.SourceTable = &Table;
        node.Query = this;
        node.FieldNumber = column->FieldNumber;
        node.Type = def.FieldType;
        node.Subtype = def.Subtype;
        node.Size = def.PhysicalSize;
        node.Scale = def.PhysicalDecimals;
        node.Line = Line;
        node.Column = Column;
        // Named before it joins the list, against the columns before Position.
        ResultColumns.insert(ResultColumns.begin() + static_cast<std::ptrdiff_t>(Position),
                             std::move(column));
        TResultField& added = *ResultColumns[Position];
        added.ResultName = MakeResultColumnName(def.Name, def.Name, added, kAggregateNone);
        ++Position;
    }
}

std::string TDataQuery::MakeResultColumnName(const std::string& ColumnName,
                                             const std::string& Alias, const TResultField& Column,
                                             std::uint8_t AggregateKind) const {
    std::string base = LastCharacters(Alias, kMaxNameLength);
    if (base.empty()) {
        if (!ColumnName.empty())
            base = LastCharacters(AggregatePrefix(AggregateKind) + ColumnName, 255);
        else if (AggregateKind == kAggregateNone)
            base = "Expression";
        else
            base = AggregatePrefix(AggregateKind) + "Expr";
    }
    // The names taken: RecordID, RecordHash and the columns before Column.
    std::set<std::string> taken{"RECORDID", "RECORDHASH"};
    for (const auto& column : ResultColumns) {
        if (column.get() == &Column) break;
        taken.insert(AnsiUpperCase(column->ResultName));
    }
    std::string name = base;
    for (std::uint32_t counter = 1; taken.count(AnsiUpperCase(name)) != 0; ++counter) {
        const std::string suffix = "_" + std::to_string(counter);
        std::string stem = base;
        if (stem.size() + suffix.size() > kMaxNameLength)
            stem = LastCharacters(base, kMaxNameLength - suffix.size());
        name = stem + suffix;
    }
    return name;
}

}  // namespace vovida
