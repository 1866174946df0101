/*
 * Manages the set of open tables of one database, either a local folder (or memory) or a database
 * on a server reached through the session. Tables live in a list sorted by name: opening, creating
 * and closing go through it, and an entry stays while it is open, in a transaction, or kept open
 * by choice. Transactions cover either the whole database or a fixed list of tables, and a local
 * commit writes all its tables under one rollback journal. File replacement is planned as a series
 * of moves with a record on disk, so that an interrupted one can be completed later. For a remote
 * database most operations pack a request, send it and read the reply while holding the session's
 * request lock.
 */
#include "storage/engine/data_directory.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/rollback_journal.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Longer names are cut without an error, so two names that agree in their first 60 characters mean
// the same database or table.
constexpr std::size_t kMaxDatabaseNameLength = 60;
constexpr std::size_t kMaxTableNameLength = 60;

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle and names

TDataDirectory::TDataDirectory(TDataSession& Session, std::string_view Name, std::string_view Path,
                               bool KeepTablesOpen)
    : Session(Session),
      DatabaseName(std::string(TrimName(Name)).substr(0, kMaxDatabaseNameLength)),
      DirectoryPath(ToShortString(Path)),
      KeepTablesOpen(KeepTablesOpen) {
    // The lock object receives this directory, so it is made in the body, once the name and path
    // are set.
    Locks = std::make_unique<TDataDirectoryLocks>(*this);
    Locks->Open();
    // A directory whose locking is off counts as read-only: CheckWritable refuses changes, and
    // starting, committing or rolling back a transaction returns without doing anything.
    ReadOnly = Locks->IsLockingOff();
}

// A remote database gets neither a directory path nor a lock object. Code that uses Locks must
// therefore come after the Remote branch has returned, as it does in the transaction methods.
TDataDirectory::TDataDirectory(TDataSession& Session, std::string_view Name, std::int32_t Handle,
                               bool ReadOnly, bool KeepTablesOpen)
    : Session(Session),
      DatabaseName(std::string(TrimName(Name)).substr(0, kMaxDatabaseNameLength)),
      ReadOnly(ReadOnly),
      Remote(true),
      RemoteHandle(Handle),
      KeepTablesOpen(KeepTablesOpen) {}

// The order matters: an open transaction is rolled back while its tables and locks still exist,
// then statements and cursors go before the tables, and the locks go last. Failures of the
// rollback are swallowed, since a destructor must not throw.
TDataDirectory::~TDataDirectory() {
    Invalidate();
    // The server ends a remote database's transaction with the database.
    if (Remote) TransactionActive = false;
    if (TransactionActive) {
        try {
            RollbackTransaction();
        } catch (...) {
        }
    }
    FreeRegistered(Statements);
    FreeRegistered(Cursors);
    while (!OpenTables.empty()) OpenTables.pop_back();
    Locks.reset();
}

// Deleting an object can change this same list through RemoveCursor or RemoveQueryStatement, so
// the loop looks at the last element afresh each time and holds no iterator. After the delete only
// the pointer's value is compared; the object is not touched.
void TDataDirectory::FreeRegistered(std::vector<TSafeObject*>& List) {
    while (!List.empty()) {
        TSafeObject* object = List.back();
        delete object;
        // A well-behaved object removed itself; make sure it is gone either way.
        if (!List.empty() && List.back() == object) List.pop_back();
    }
}

// The text used in error messages. A local session sees the folder, while a remote database, a
// server session or a database without a path shows its name.
std::string TDataDirectory::GetDisplayName() const {
    if (Remote || Session.IsServerSession() || DirectoryPath.empty()) return DatabaseName;
    return RemoveTrailingBackslash(DirectoryPath);
}

bool TDataDirectory::IsInMemory() const {
    return IsMemoryDatabase(DatabaseName);
}

void TDataDirectory::RemoveCursor(TSafeObject* Cursor) {
    // Erasing a pointer that is not in the list does nothing, so an object may be removed twice.
    std::erase(Cursors, Cursor);
}

void TDataDirectory::RemoveQueryStatement(TSafeObject* Statement) {
    std::erase(Statements, Statement);
}

// ---------------------------------------------------------------------------
// Tables

std::string TDataDirectory::TableNameOf(std::string_view Name) const {
    // Brings whatever callers pass to the form used as key in OpenTables. A file name with the
    // data extension is accepted too: GetTempTableName sends such names here through TableExists.
    std::string name = TrimName(ExtractBaseFileName(Name, Session.GetEngine().TableDataExtension));
    if (name.size() > kMaxTableNameLength) name.resize(kMaxTableNameLength);
    return name;
}

void TDataDirectory::GetTableNames(std::vector<std::string>& List) const {
    if (Remote) {
        List.clear();
        // Held until the last name is read, because request and reply both live in the session and
        // another request would replace them. SendAndWait takes the lock again inside this one, so
        // it has to nest.
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_GETTABLENAMES);
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        const std::int32_t count = Session.ReadReplyCount();
        for (std::int32_t i = 0; i < count; ++i)
            List.push_back(ToShortString(Session.ReadReplyText()));
        return;
    }
    const TDataEngine& engine = Session.GetEngine();
    Session.GetEngine().ListFiles(IsInMemory(), DirectoryPath + "*" + engine.TableDataExtension,
                                  List, false);
}

// Binary search, which works only while OpenTables stays sorted by CompareTableNameItem. Position
// is set on a miss as well, to the place where the name belongs: for a name that falls between the
// first and second of two open tables the result is false and Position is 1. Name must already
// have passed through TableNameOf.
bool TDataDirectory::FindOpenTable(std::string_view Name, std::size_t& Position) const {
    const auto at = std::lower_bound(OpenTables.begin(), OpenTables.end(), Name,
                                     [](const std::unique_ptr<TDataTable>& t, std::string_view n) {
                                         return CompareTableNameItem(t->GetTableName(), n) < 0;
                                     });
    Position = static_cast<std::size_t>(at - OpenTables.begin());
    return at != OpenTables.end() && CompareTableNameItem((*at)->GetTableName(), Name) == 0;
}

// Unlike the search with a position, this one accepts a raw name and normalizes it itself. The
// returned pointer still belongs to OpenTables.
TDataTable* TDataDirectory::FindOpenTable(std::string_view Name) const {
    std::size_t position;
    return FindOpenTable(TableNameOf(Name), position) ? OpenTables[position].get() : nullptr;
}

void TDataDirectory::CheckLocal() const {
    // The table files of a server database are the server's: without the cursor
    // requests that create, open, rename and delete them there, nothing may reach
    // files of that name here.
    if (Remote) RaiseEngineError(VOVIDA_REMOTEINVREQUEST, Session.GetRemoteName());
}

void TDataDirectory::CheckWritable(std::string_view Name) const {
    if (ReadOnly) RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDisplayName(), Name);
}

// Takes ownership and keeps the list sorted. It doesn't look for an entry of the same name, so
// callers search first. The returned pointer stays valid when the list grows, since only the
// owning pointers move, not the tables.
TDataTable* TDataDirectory::InsertTable(std::unique_ptr<TDataTable> Table) {
    std::size_t position;
    FindOpenTable(Table->GetTableName(), position);
    OpenTables.insert(OpenTables.begin() + static_cast<std::ptrdiff_t>(position), std::move(Table));
    return OpenTables[position].get();
}

// Drops the table whatever its open count, so callers check first that nobody needs it. A pointer
// that is not in the list is ignored.
void TDataDirectory::FreeTable(TDataTable* Table) {
    const auto at = std::find_if(OpenTables.begin(), OpenTables.end(),
                                 [Table](const auto& t) { return t.get() == Table; });
    if (at == OpenTables.end()) return;
    // The transaction's list holds plain pointers; without this a later commit or rollback over
    // the list would reach a deleted table.
    std::erase(TransactionTables, Table);
    // The table is moved out and its entry erased before it is destroyed at the end of the method,
    // so its destructor never meets a list with a half-removed entry.
    std::unique_ptr<TDataTable> freed = std::move(*at);
    OpenTables.erase(at);
}

TDataTable* TDataDirectory::CreateTable(std::string_view Name, const TTableDefinition& Definition,
                                        bool Temporary) {
    CheckLocal();
    const std::string name = TableNameOf(Name);
    CheckWritable(name);
    // Moves still pending for this name must be done before new files exist, or they would later
    // be carried out on the new table's files.
    FinishTableMoves(name);
    if (TDataTable* open = FindOpenTable(name)) {
        if (open->GetOpenCount() > 0 || open->InTransaction())
            RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDisplayName(), open->GetDisplayName());
        // Its files, kept open for the database, give way to the new ones.
        open->Close(true, true);
        // The open object is reused instead of replaced, so it takes over the flags a new one
        // would get from its constructor below.
        open->SetExclusive(true);
        open->SetTemporary(Temporary);
        open->CreateFiles(Definition);
        return open;
    }
    auto table =
        std::make_unique<TDataTable>(*this, name, std::string_view{}, true, Temporary, false);
    // The files are created before the table enters the list, so a failure here leaves no entry
    // behind.
    table->CreateFiles(Definition);
    return InsertTable(std::move(table));
}

TDataTable* TDataDirectory::OpenTable(std::string_view Name, std::string_view DisplayName,
                                      bool CheckHeaders, bool Uncounted, bool SourceTable,
                                      bool StatementResult, bool Temporary, bool Exclusive) {
    // A server database's table opens as a placeholder for the headers its server
    // sends (TDataTable::Open touches no file of it).
    const std::string name = TableNameOf(Name);
    // A table opened during a transaction over the whole database has to join it. A transaction
    // over a list keeps to the tables it was started with, and statement results stay outside in
    // both cases.
    const bool joins = TransactionActive && !TransactionOverList && !StatementResult;
    std::size_t position;
    if (FindOpenTable(name, position)) {
        TDataTable* table = OpenTables[position].get();
        // An uncounted request gets the existing object as it stands: nothing is opened, no
        // exclusive use is checked and no count changes.
        if (Uncounted) return table;
        if (table->GetOpenCount() > 0 || table->InTransaction() || KeepTablesOpen) {
            // A table with no opens that is held just by the transaction is in nobody's use, so
            // exclusive access doesn't conflict there. With one open left, an exclusive request,
            // or an exclusive table, raises the access error.
            const bool onlyForTransaction = table->GetOpenCount() == 0 && table->InTransaction();
            if ((table->IsExclusive() || Exclusive) && !onlyForTransaction)
                RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDisplayName(),
                                 table->GetDisplayName());
            table->Open(false, CheckHeaders);
        } else {
            table->SetExclusive(Exclusive);
            table->SetTemporary(Temporary);
            table->Open(false, CheckHeaders);
            if (joins) {
                try {
                    table->StartTransaction();
                } catch (...) {
                    // The open made just above is taken back, so a table that can't join the
                    // transaction isn't left with a count nobody will release.
                    table->Close(true, false);
                    throw;
                }
            }
        }
        // The reference is counted when both flags are equal, both false or both true; with one
        // true and the other false it isn't. CloseTable makes the same test, so it must be given
        // the same flags as the matching open.
        if (SourceTable == StatementResult) table->IncRefCount();
        return table;
    }
    auto table =
        std::make_unique<TDataTable>(*this, name, DisplayName, Exclusive, Temporary, ReadOnly);
    // Opening and joining come before the insertion: if either throws, the table is destroyed with
    // its owning pointer and the list is unchanged.
    table->Open(Uncounted, CheckHeaders);
    if (joins) table->StartTransaction();
    if (SourceTable == StatementResult) table->IncRefCount();
    return InsertTable(std::move(table));
}

// Undoes one OpenTable. The table may be deleted here, so the caller must not use the pointer
// afterwards unless it knows that another open or the transaction still holds the table.
void TDataDirectory::CloseTable(TDataTable* Table, bool DiscardTemporary, bool Uncounted,
                                bool SourceTable, bool StatementResult) {
    const auto at = std::find_if(OpenTables.begin(), OpenTables.end(),
                                 [Table](const auto& t) { return t.get() == Table; });
    if (at == OpenTables.end()) RaiseEngineError(VOVIDA_OSENOENT, {}, {}, GetDisplayName());
    // This close changes no reference count, and the table goes even in a database that keeps
    // tables open, unless a counted open or the transaction still holds it.
    if (Uncounted) {
        Table->Close(DiscardTemporary, true);
        if (Table->GetOpenCount() > 0 || Table->InTransaction()) return;
        FreeTable(Table);
        return;
    }
    if (Table->GetOpenCount() > 0) Table->Close(DiscardTemporary, false);
    // An exclusive table isn't kept for later use, even when KeepTablesOpen is set.
    // CloseUnusedTables applies the same test, and the two have to agree.
    const bool kept = Table->GetOpenCount() > 0 || Table->InTransaction() ||
                      (KeepTablesOpen && !Table->IsExclusive());
    if (kept) {
        if (SourceTable == StatementResult) Table->DecRefCount();
        return;
    }
    FreeTable(Table);
}

// Makes a table ready for having its files renamed, replaced or deleted. It returns the list
// entry, or null when the table isn't in the list, which callers treat as a matter of files alone.
// Any counted open raises an error before anything changes.
TDataTable* TDataDirectory::PrepareFileChange(const std::string& Name) {
    CheckWritable(Name);
    TDataTable* table = FindOpenTable(Name);
    if (!table) return nullptr;
    if (table->GetOpenCount() > 0)
        RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDisplayName(), table->GetDisplayName());
    if (KeepTablesOpen && table->IsOpen()) {
        // KeepTablesOpen is off just while the table closes, so code reached from Close sees a
        // database that keeps nothing open. The cleanup sets it again even when Close throws.
        KeepTablesOpen = false;
        TScopeCleanup restore([this] { KeepTablesOpen = true; });
        table->Close(false, true);
    }
    return table;
}

void TDataDirectory::RenameTable(std::string_view Name, std::string_view TargetPath, bool ToBackup,
                                 std::string_view NewName) {
    CheckLocal();
    const std::string name = TableNameOf(Name);
    FinishTableMoves(name);
    TDataTable* table = PrepareFileChange(name);
    if (!table) {
        // For a table that isn't open, a short-lived object does the file work and never enters
        // the list.
        TDataTable temporary(*this, name, std::string_view{}, false, false, ReadOnly);
        temporary.RenameFiles(TargetPath, NewName, ToBackup);
        return;
    }
    table->RenameFiles(TargetPath, NewName, ToBackup);
    std::size_t position;
    FindOpenTable(table->GetTableName(), position);
    // The list is sorted by name, so the entry is taken out, renamed and inserted again. Changing
    // the name in place would leave it at its old position, where the binary search could miss it
    // and others.
    std::unique_ptr<TDataTable> moved = std::move(OpenTables[position]);
    OpenTables.erase(OpenTables.begin() + static_cast<std::ptrdiff_t>(position));
    moved->SetTableName(TableNameOf(NewName));
    InsertTable(std::move(moved));
}

// Drops a table together with its buffered contents, without looking at open counts or
// transactions. An error while discarding is ignored because the object goes in either case, and
// all pointers to it end with it.
void TDataDirectory::ForgetTable(std::string_view Name) {
    TDataTable* table = FindOpenTable(TableNameOf(Name));
    if (!table) return;
    try {
        table->DiscardBuffers(false, false, false);
    } catch (...) {
    }
    FreeTable(table);
}

std::string TDataDirectory::TableFilePath(std::string_view Name,
                                          const std::string& Extension) const {
    return ChangeOrAppendFileExt(DirectoryPath + TableNameOf(Name),
                                 Session.GetEngine().TableDataExtension, Extension);
}

std::string TDataDirectory::MoveRecordPath(std::string_view Name) const {
    // The record's name doesn't follow the case of the table's files on disk, which
    // the moves themselves change: it is the table's name in lower case, in the
    // folder as the disk spells it.
    const std::string data =
        ResolveFileName(TableFilePath(Name, Session.GetEngine().TableDataExtension));
    return ExtractFileFolder(data) + AnsiLowerCase(TableNameOf(Name)) + kMoveRecordExtension;
}

void TDataDirectory::FinishTableMoves(std::string_view Name) const {
    // ReplaceTableFiles passes no record path for a database in memory, so there is nothing to
    // finish there.
    if (IsInMemory()) return;
    const std::string record = MoveRecordPath(Name);
    // A database that can't be written finishes nothing: a table whose moves are
    // still to be made is refused, never shown with old files beside new ones.
    if (ReadOnly) {
        if (TableFileMovesLeft(record))
            RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDisplayName(), record);
        return;
    }
    FinishTableFileMoves(record);
}

namespace {

// Whether the move record at Path holds moves still to be made; a record that
// can't be read is one whose moves can't be judged made.
bool MoveRecordLeft(const std::string& Path) {
    try {
        return TableFileMovesLeft(Path);
    } catch (const EVOVIDAEngineError&) {
        return true;
    }
}

}  // namespace

// Returns the path of the file that shows an unfinished write of this table, or an empty string
// when there is none. The journal is looked at first and counts if it names this table among those
// to put back; after it comes the move record.
std::string TDataDirectory::UnfinishedWriteFile(std::string_view Name) const {
    if (Remote || IsInMemory()) return {};
    const std::string table = TableNameOf(Name);
    const std::string data =
        ResolveFileName(TableFilePath(table, Session.GetEngine().TableDataExtension));
    const std::string journal = StripFileExt(data, {}) + kJournalExtension;
    for (const std::string& written : TablesToPutBack(journal))
        if (AnsiSameText(written, table)) return journal;
    const std::string record = MoveRecordPath(table);
    return MoveRecordLeft(record) ? record : std::string();
}

std::vector<std::string> TDataDirectory::UnfinishedTableWrites() const {
    std::vector<std::string> tables;
    if (Remote || IsInMemory()) return tables;
    // The same table can turn up in several journals and again in a move record, whose file name
    // is in lower case. The comparison ignores case: "Orders" from a journal and "orders" from a
    // record give one entry, spelled as first found.
    auto add = [&](const std::string& Table) {
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& t) { return AnsiSameText(t, Table); }))
            tables.push_back(Table);
    };
    const std::string folder = ResolveFileName(DirectoryPath);
    // File names are appended directly, so a separator is added when it is missing: "/data/db"
    // becomes "/data/db/", while "/data/db/" and an empty folder stay as they are.
    const std::string path = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    ListFileNames(names, path + "*" + kJournalExtension, true);
    for (const std::string& journal : names)
        for (const std::string& table : TablesToPutBack(path + journal)) add(table);
    ListFileNames(names, path + "*" + kMoveRecordExtension, true);
    // The table's name is the record's file name up to its last dot, the reverse of how
    // MoveRecordPath builds it.
    for (const std::string& record : names)
        if (MoveRecordLeft(path + record)) add(record.substr(0, record.rfind('.')));
    return tables;
}

bool TDataDirectory::RecoverLeftJournal(std::string_view Name) {
    if (Remote || IsInMemory()) return false;
    // Works through an object of its own that never enters OpenTables, so a table open under this
    // name keeps its state.
    TDataTable old(*this, TableNameOf(Name), {}, false, false, ReadOnly);
    return old.RecoverLeftJournal();
}

// Puts the files of Replacement in the place of Name's. The moves are collected first and carried
// out together by Run. With a backup the order is: earlier backup aside, current files to backup,
// replacement files to Name, earlier backup removed. Without one, the current files step aside and
// are removed at the end.
void TDataDirectory::ReplaceTableFiles(std::string_view Name, std::string_view Replacement,
                                       bool KeepBackup) {
    CheckLocal();
    const std::string name = TableNameOf(Name);
    const std::string replacement = TableNameOf(Replacement);
    // Both tables leave the list, so no object remains that describes files about to change. The
    // next open reads the new ones.
    for (const std::string* table : {&name, &replacement})
        if (TDataTable* open = PrepareFileChange(*table)) FreeTable(open);
    // What a writer that died left in a journal for the old files goes back first
    // (with the other tables it wrote together with them): no journal may be left
    // to be put back onto the files that take their place.
    RecoverLeftJournal(name);

    TDataEngine& engine = Session.GetEngine();
    const bool memory = IsInMemory();
    auto path = [&](const std::string& Table, const std::string& Extension) {
        const std::string file = TableFilePath(Table, Extension);
        // Files on disk are addressed as the disk spells them; names in memory are used as they
        // are.
        return memory ? file : ResolveFileName(file);
    };
    auto exists = [&](const std::string& File) { return engine.FileExists(File, memory); };
    auto remove = [&](const std::string& File) {
        const std::int32_t result = engine.DeleteFile(File, memory);
        // A negative result is an error code with its sign turned, so -13 is raised as error 13.
        if (result < 0)
            RaiseEngineError(static_cast<std::uint16_t>(-result), {}, {}, GetDisplayName(), File);
    };

    // The old files (without a backup) or the earlier backups step aside under a
    // name of no table.
    std::string aside;
    std::vector<std::string> earlierBackups;
    for (std::uint32_t n = 0; aside.empty(); ++n) {
        const std::string candidate = replacement + "_" + std::to_string(n);
        bool free = true;
        for (std::size_t kind = 0; kind < kTableFileKinds; ++kind)
            free = free && !exists(path(candidate, engine.TableExtension(kind)));
        if (free) aside = candidate;
    }
    TTableFileMoves moves;
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        const std::string current = path(name, engine.TableExtension(kind));
        // A table need not have a file of every kind. A kind it lacks gives no move and no backup.
        if (!exists(current)) continue;
        if (KeepBackup) {
            // An earlier backup steps aside first and goes last, so a failure puts
            // it back with everything else.
            const std::string backup = path(name, engine.TableBackupExtension(kind));
            if (exists(backup)) {
                const std::string earlier = path(aside, engine.TableBackupExtension(kind));
                // The search for a free name looked at the table extensions, not the backup ones,
                // so a file may still be in the way here. It is deleted at once, before the
                // collected moves run.
                if (exists(earlier)) remove(earlier);
                moves.Move(backup, earlier);
                earlierBackups.push_back(earlier);
            }
            moves.Move(current, backup);
        } else {
            moves.Move(current, path(aside, engine.TableExtension(kind)));
        }
    }
    // Queued after the current files have left their names. A kind that the old table had and the
    // replacement lacks ends up with no file under Name.
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        const std::string copy = path(replacement, engine.TableExtension(kind));
        if (exists(copy)) moves.Move(copy, path(name, engine.TableExtension(kind)));
    }
    if (!KeepBackup)
        for (std::size_t kind = 0; kind < kTableFileKinds; ++kind)
            moves.Remove(path(aside, engine.TableExtension(kind)));
    // Removals come last in the sequence, so the earlier files still exist while any move can
    // fail.
    for (const std::string& earlier : earlierBackups) moves.Remove(earlier);
    // The record on disk is what lets FinishTableMoves complete these moves if the process ends
    // between them.
    moves.Run(engine, memory, memory ? std::string() : MoveRecordPath(name));
}

void TDataDirectory::DeleteTable(std::string_view Name) {
    CheckLocal();
    const std::string name = TableNameOf(Name);
    FinishTableMoves(name);
    TDataTable* table = PrepareFileChange(name);
    if (!table) {
        TDataTable temporary(*this, name, std::string_view{}, false, false, ReadOnly);
        temporary.DeleteFiles();
        return;
    }
    // The entry is freed after its files are deleted, so a table that couldn't be deleted stays in
    // the list.
    table->DeleteFiles();
    FreeTable(table);
}

// An open table answers without a look at the disk or a request to the server. OpenOnly stops
// there; otherwise the server is asked, or the data file is looked for, with the temporary
// extension if Temporary is set.
bool TDataDirectory::TableExists(std::string_view Name, bool OpenOnly, bool Temporary) const {
    const std::string name = TableNameOf(Name);
    if (FindOpenTable(name)) return true;
    if (OpenOnly) return false;
    if (Remote) {
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_TABLEEXISTS);
        Session.WriteRequestText(ToShortString(Name));
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        return Session.ReadReplyBool();
    }
    const TDataEngine& engine = Session.GetEngine();
    const std::string file = ChangeOrAppendFileExt(
        DirectoryPath + name, engine.TableDataExtension,
        Temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
    return Session.GetEngine().FileExists(file, IsInMemory());
}

// Joins the first five digits of the thread's number with a counter: thread 1234567 tries 123450,
// then 123451 and so on, each with the data extension. Threads that share those digits are told
// apart by the existence check, which moves on to the next number.
std::string TDataDirectory::GetTempTableName() const {
    const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
    const std::string& extension = Session.GetEngine().TableDataExtension;
    for (std::uint64_t n = 0;; ++n) {
        std::string candidate = prefix + std::to_string(n) + extension;
        if (!TableExists(candidate, false, true)) return candidate;
    }
}

void TDataDirectory::CloseUnusedTables() {
    // Collected first and freed afterwards, because FreeTable erases from OpenTables and would
    // upset a loop running over it.
    std::vector<TDataTable*> unused;
    for (const auto& table : OpenTables) {
        const bool kept = table->GetOpenCount() > 0 || table->InTransaction() ||
                          (KeepTablesOpen && !table->IsExclusive());
        if (!kept) unused.push_back(table.get());
    }
    for (TDataTable* table : unused) FreeTable(table);
}

// ---------------------------------------------------------------------------
// Transactions

std::vector<TDataTable*> TDataDirectory::TablesOfTransaction() const {
    // A copy is returned in both cases, so callers can go on with it while the directory's own
    // lists change. Over the whole database it holds the tables open now, including those that
    // joined after the start.
    if (TransactionOverList) return TransactionTables;
    std::vector<TDataTable*> tables;
    for (const auto& table : OpenTables) tables.push_back(table.get());
    return tables;
}

// An empty Tables means the whole database. Calls don't nest: with a transaction active, or in a
// read-only database, nothing happens and no error is raised. TransactionActive is set last, so a
// failed start leaves it false.
void TDataDirectory::StartTransaction(const std::vector<std::string>& Tables) {
    if (ReadOnly || TransactionActive) return;

    if (Remote) {
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_STARTTRANS);
        // A server below this version gets the request without the count and names, which it
        // doesn't expect.
        if (GetRemoteEngineVersion() >= kServerVersionStartTransList) {
            Session.WriteRequestInt32(static_cast<std::int32_t>(Tables.size()));
            for (const std::string& table : Tables) Session.WriteRequestText(ToShortString(table));
        }
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        TransactionOverList = !Tables.empty();
        TransactionActive = true;
        return;
    }

    if (Tables.empty()) {
        // Must be cleared before anything can fail, because RollbackTables releases the
        // database-wide transaction lock when it is false. That is how the lock taken next is
        // given back if a table can't start.
        TransactionOverList = false;
        Locks->TransLockAll();
        std::vector<TDataTable*> started;
        try {
            for (const auto& table : OpenTables) {
                table->StartTransaction();
                started.push_back(table.get());
            }
        } catch (...) {
            std::exception_ptr ignored;
            RollbackTables(started, ignored);
            throw;
        }
        TransactionActive = true;
        return;
    }

    // Tables opened here only for the transaction go again when the start fails.
    std::vector<TDataTable*> openedHere;
    std::vector<TDataTable*> started;
    auto undo = [&] {
        // The failure may come while tables are still being opened, before the flag is set below.
        // It has to be true here, or RollbackTables would release a database-wide lock that was
        // never taken.
        TransactionOverList = true;
        std::exception_ptr ignored;
        RollbackTables(started, ignored);
        for (TDataTable* table : openedHere)
            if (table->GetOpenCount() == 0 && !table->InTransaction()) FreeTable(table);
    };
    try {
        std::vector<TDataTable*> tables;
        for (const std::string& entry : Tables) {
            const std::string name = TableNameOf(entry);
            TDataTable* table = FindOpenTable(name);
            if (!table) {
                // Opened uncounted, so the transaction alone holds the table and CloseUnusedTables
                // can free it at the end. OpenTable doesn't start it itself, since
                // TransactionActive is still false.
                table = OpenTable(name, {}, false, true, false, false, false, false);
                openedHere.push_back(table);
            }
            // A table named twice, or once plainly and once as a file name, takes part once;
            // otherwise it would be started twice.
            if (std::find(tables.begin(), tables.end(), table) == tables.end())
                tables.push_back(table);
        }
        // Every caller locks in one common order whatever order its list has. Processes asking for
        // A, B and for B, A both begin with the same table, so neither holds one while waiting for
        // the other.
        std::stable_sort(tables.begin(), tables.end(),
                         [](const TDataTable* a, const TDataTable* b) {
                             return CompareTransactionTables(*a, *b) < 0;
                         });
        TransactionOverList = true;
        for (TDataTable* table : tables) {
            table->StartTransaction();
            started.push_back(table);
        }
        TransactionTables = std::move(tables);
    } catch (...) {
        undo();
        TransactionOverList = false;
        throw;
    }
    TransactionActive = true;
}

// Without EndTransaction the changes are written but the transaction goes on, with its flags and
// transaction locks kept. With no active transaction, or in a read-only database, the call does
// nothing.
void TDataDirectory::CommitTransaction(bool ForceFlush, bool EndTransaction) {
    if (ReadOnly || !TransactionActive) return;

    if (Remote) {
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_COMMITTRANS);
        Session.WriteRequestBool(EndTransaction);
        Session.WriteRequestBool(ForceFlush);
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        if (EndTransaction) this->EndTransaction();
        return;
    }
    const std::vector<TDataTable*> tables = TablesOfTransaction();

    // Every table's write lock before anything is written, and until the journal is
    // finished: nobody sees part of the commit. Over a list, each table's in
    // lock-file order (the transaction bytes are held already); over the whole
    // database, every write lock at once. A lock that can't be had leaves the
    // transaction as it was.
    std::vector<TDataTable*> locked;
    // Used on the failure paths, where the first error is the one to report. Each release is tried
    // on its own, so one that fails doesn't leave the remaining locks held.
    auto unlock = [&]() noexcept {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it) {
            try {
                (*it)->CommitUnlock();
            } catch (...) {
            }
        }
        locked.clear();
        if (!TransactionOverList) {
            try {
                Locks->WriteUnlockAll();
            } catch (...) {
            }
        }
    };
    if (TransactionOverList) {
        try {
            for (TDataTable* table : tables) {
                table->CommitLock();
                locked.push_back(table);
            }
        } catch (...) {
            unlock();
            throw;
        }
    } else {
        Locks->WriteLockAll();
    }

    // One journal for the whole commit: a process that dies while the tables are
    // written leaves every one of them as it was before the commit.
    TRollbackJournal journal(*this);
    try {
        // Asked for before the first table is written, so that it holds for the journal's whole
        // course.
        if (ForceFlush || Session.GetForceBufferFlush()) journal.RequireSync();
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            (*it)->CommitWrite(journal, ForceFlush, EndTransaction);
        journal.Finish();
    } catch (...) {
        // A failed commit leaves nothing behind: the files go back to what they were
        // and the transaction is rolled back.
        try {
            // The files are put back while the write locks are still held, so no other process
            // reads half-written tables. Then the locks go, the transaction is rolled back, and
            // the first error is raised again whatever happened in between.
            journal.Rollback();
        } catch (...) {
        }
        unlock();
        try {
            RollbackTransaction();
        } catch (...) {
        }
        throw;
    }
    if (TransactionOverList) {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->CommitUnlock();
        locked.clear();
    } else {
        Locks->WriteUnlockAll();
    }
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->CommitEnd(EndTransaction);
    // Over a list this lock was never taken, and a transaction that continues still needs it.
    if (!TransactionOverList && EndTransaction) Locks->TransUnlockAll();
    if (!EndTransaction) return;
    TransactionActive = false;
    TransactionOverList = false;
    TransactionTables.clear();
    // Tables that only the transaction held, such as those StartTransaction opened from its list,
    // are freed here.
    CloseUnusedTables();
}

// Rolls back each table in reverse order, even after one has failed, and keeps the first error in
// Failure for the caller to raise or drop. TransactionOverList must still describe the transaction
// being undone, since it decides whether the database-wide lock is released.
void TDataDirectory::RollbackTables(const std::vector<TDataTable*>& Tables,
                                    std::exception_ptr& Failure) {
    for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) {
        try {
            (*it)->RollbackTransaction();
        } catch (...) {
            if (!Failure) Failure = std::current_exception();
        }
    }
    if (!TransactionOverList) {
        try {
            Locks->TransUnlockAll();
        } catch (...) {
            if (!Failure) Failure = std::current_exception();
        }
    }
}

// Records here what has already happened on the server: it sends no request, takes no lock and
// leaves TransactionTables empty. If a transaction is already noted, its kind isn't changed.
void TDataDirectory::MirrorServerTransactionStart(bool OverList) {
    if (TransactionActive) return;
    TransactionActive = true;
    TransactionOverList = OverList;
}

void TDataDirectory::MirrorServerTransactionEnd() {
    if (TransactionActive) EndTransaction();
}

void TDataDirectory::RollbackTransaction() {
    if (ReadOnly || !TransactionActive) return;

    if (Remote) {
        {
            // The inner block gives up the request lock before EndTransaction frees tables.
            TRemoteRequestLock lock(Session);
            StartRequest(REQUEST_ROLLBACKTRANS);
            Session.PackRequest();
            SendAndWait();
            Session.CheckReplyStatus();
        }
        EndTransaction();
        return;
    }
    std::exception_ptr failure;
    RollbackTables(TablesOfTransaction(), failure);
    // The state is cleared even when a table failed to roll back, but after RollbackTables, which
    // reads it. The error is raised at the very end, when the directory is ready for a new
    // transaction.
    TransactionActive = false;
    TransactionOverList = false;
    TransactionTables.clear();
    try {
        CloseUnusedTables();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CommitActiveTransaction() {
    // Flushes and ends the transaction; without an active one it does nothing.
    if (TransactionActive) CommitTransaction(true, true);
}

void TDataDirectory::EndTransaction() {
    TransactionActive = false;
    TransactionOverList = false;
    TransactionTables.clear();
    CloseUnusedTables();
}

// ---------------------------------------------------------------------------
// Requests of a remote database

std::int64_t TDataDirectory::GetRemoteEngineVersion() const {
    return Session.GetRemoteEngineVersion();
}

// First step of each request. The caller holds the request lock, then adds its arguments, packs,
// calls SendAndWait, checks the status and reads the reply. The handle goes first, right after the
// reset, so the server knows which database is meant.
void TDataDirectory::StartRequest(std::uint16_t Code) const {
    Session.EnsureConnected();
    Session.SetRequestCode(Code);
    Session.ResetRequest();
    Session.WriteRequestInt32(RemoteHandle);
}

void TDataDirectory::SendAndWait() const {
    TRemoteRequestLock lock(Session);
    try {
        Session.SendRequest();
        WaitServingCallbacks();
        return;
    } catch (const EVOVIDAEngineError&) {
        // Only a lost connection is sent again (TDataSession::SendAndWait).
        if (Session.IsConnected()) throw;
    }
    // The packed request is still in the session, so it goes out a second time unchanged. This
    // happens once; an error of the second try reaches the caller.
    Session.Reconnect();
    Session.SendRequest();
    WaitServingCallbacks();
}

// Before its real answer the server may send progress and log messages, which are served here
// until a reply of another status arrives; that reply is left for the caller to read. Handlers run
// in the middle of the request, while SendAndWait holds the lock.
void TDataDirectory::WaitServingCallbacks() const {
    for (;;) {
        std::uint16_t kind = 0;
        Session.WaitForReply(kind);
        if (Session.GetReplyStatus() != VOVIDA_REMOTECALLBACK) return;
        if (kind == kCallbackProgress) {
            const std::string file = Session.ReadReplyText();
            // The values are read even if no handler is set, so the message is consumed in the
            // same way in both cases.
            const auto percent = static_cast<std::uint16_t>(Session.ReadReplyInt16());
            if (ProgressHandler) ProgressHandler(file, percent);
        } else if (kind == kCallbackLog) {
            const std::string line = Session.ReadReplyText();
            if (LogHandler) LogHandler(line);
        } else {
            return;
        }
    }
}

}  // namespace vovida
