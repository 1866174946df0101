// TDataDirectory, one open database of a session: a folder of table files, the
// in-memory database "Memory", or in a remote session a database on the server,
// which it reaches through requests of the session (remote_session.cpp). It owns
// the folder's lock file (directory_locks.h), keeps the session's shared open
// tables of the database (TDataTable, one per table name), knows the cursors and
// statements opened on it, creates, opens, closes, renames and deletes tables, and
// runs transactions over the whole database or over a list of tables.
//
// Transactions are all-or-nothing at their start: a start over a list opens the
// listed tables, takes their transaction bytes in ascending lock-file number (so
// that every process takes them in the same order), and when any of them fails
// releases what it took and leaves no table in a transaction. A whole-database
// transaction takes all 4096 transaction bytes at once. Inside a transaction the
// tables' changes stay in their caches; a commit writes each table under its write
// lock (last table first), a rollback drops them.
//
// A commit is all or nothing. It takes the write lock of every table of the
// transaction first (over a list in lock-file order, over the whole database all at
// once) and holds them until the commit's one rollback journal (rollback_journal.h)
// is finished, so nobody sees part of it and a process that dies while writing
// leaves every table as it was before. A write lock that can't be had leaves the
// transaction as it was; a write that fails puts the files back, rolls the
// transaction back and rises.
//
// A remote database keeps the server's handle of it and sends its table names,
// table checks and transactions as requests; the tables' transactions then live on
// the server, and the database keeps only whether one is active. Its tables are
// created, opened, renamed and deleted by cursor requests; the file operations here
// refuse a remote database (11308).
//
// A database is used by one thread at a time (its session's).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/data_table.h"
#include "storage/engine/directory_locks.h"
#include "storage/lib/safe_object.h"

namespace vovida {

class TDataSession;

// The progress (text and percentage) and log (one line) handlers of backups.
using TDirectoryProgressHandler = std::function<void(const std::string& Text, std::uint16_t Percent)>;
using TDirectoryLogHandler = std::function<void(const std::string& Line)>;

class TDataDirectory : public TSafeObject {
  public:
    // The database Name of Session at Path (a folder with a trailing separator; may
    // be empty for "Memory"). Opens the lock file; the database is read-only when
    // locking is off. Made by TDataSession::OpenDatabase.
    TDataDirectory(TDataSession& Session, std::string_view Name, std::string_view Path,
                   bool KeepTablesOpen);
    // The server database Name of a remote session, by the server's Handle of it.
    // No lock file; read-only as the server said.
    TDataDirectory(TDataSession& Session, std::string_view Name, std::int32_t Handle, bool ReadOnly,
                   bool KeepTablesOpen);
    // Rolls back an open transaction, frees the cursors and statements still
    // registered, closes and frees the open tables, and closes the lock file.
    ~TDataDirectory() override;
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    TDataSession& GetSession() const { return Session; }
    const std::string& GetDatabaseName() const { return DatabaseName; }
    // The folder with its trailing separator; may be empty for "Memory".
    const std::string& GetDirectoryPath() const { return DirectoryPath; }
    // The name messages use: the folder without its trailing separator (the
    // database name for a remote database and in a server session).
    std::string GetDisplayName() const;
    // Whether the database is the in-memory database "Memory".
    bool IsInMemory() const;
    // Whether nothing may be written (locking is off).
    bool IsReadOnly() const { return ReadOnly; }
    bool GetKeepTablesOpen() const { return KeepTablesOpen; }
    void SetKeepTablesOpen(bool Keep) { KeepTablesOpen = Keep; }
    bool InTransaction() const { return TransactionActive; }
    bool IsTransactionOverList() const { return TransactionOverList; }
    TDataDirectoryLocks* GetLocks() const { return Locks.get(); }
    // Whether the database is on a server, and the server's handle of it (the first
    // item of every request about it).
    bool IsRemote() const { return Remote; }
    // Raises 11308 for a remote database: its tables' files are not here.
    void CheckLocal() const;
    std::int32_t GetRemoteHandle() const { return RemoteHandle; }
    // Gives a remote database opened by name (TDataSession::OpenResultDatabase) the
    // server's handle of it, unless it has one already.
    void TakeRemoteHandle(std::int32_t Handle) {
        if (RemoteHandle == 0) RemoteHandle = Handle;
    }
    // The transaction state of the server's session, mirrored after a statement
    // started or ended a transaction there; nothing is sent. Start does nothing
    // while a transaction is active, End nothing while none is.
    void MirrorServerTransactionStart(bool OverList);
    void MirrorServerTransactionEnd();
    // The server's engine version, which gates the items of requests.
    std::int64_t GetRemoteEngineVersion() const;
    // The session's SendAndWait for a request about this database: a reconnect and
    // one resend when an engine error rises. While it waits, progress (callback 4: a
    // file name and a percentage) and log lines (5) of the server go to the progress
    // and log handlers; another callback ends the wait with status 11284.
    void SendAndWait() const;

    // The session's uses of the database.
    void IncUseCount() { ++UseCount; }
    std::int32_t DecUseCount() { return UseCount > 0 ? --UseCount : 0; }
    std::int32_t GetUseCount() const { return UseCount; }

    // --- tables

    // Clears List and adds the name, without extension, of every data file of the
    // database, in the order of the folder's listing; for a remote database the
    // names the server gives (request 50).
    void GetTableNames(std::vector<std::string>& List) const;
    // Whether Name is among the open tables; Position is its place, or where it
    // would be inserted.
    bool FindOpenTable(std::string_view Name, std::size_t& Position) const;
    // The open table of that name, nullptr when none.
    TDataTable* FindOpenTable(std::string_view Name) const;
    // Raises 11013 with Name when the database is read-only.
    void CheckWritable(std::string_view Name) const;

    // Creates table Name (a name or a file name; folder and data extension are
    // dropped, and it is cut to 60 characters) and leaves it open exclusively with
    // one use. 11013 in a read-only database, or when the open table of that name is
    // used by a cursor or in a transaction. On failure a new table object is freed.
    TDataTable* CreateTable(std::string_view Name, const TTableDefinition& Definition,
                            bool Temporary);
    // The shared open table Name, opened (and counted unless Uncounted) for a user.
    // Uncounted opens keep a table listed without a cursor's use (transactions use
    // them). The second use count rises when SourceTable and StatementResult are
    // equal. An exclusive use collides (11013) with any other use, unless no cursor
    // uses the table and it only stays open for a transaction. A table opened while
    // the whole database is in a transaction joins it unless StatementResult.
    TDataTable* OpenTable(std::string_view Name, std::string_view DisplayName,
                          bool CheckHeaders, bool Uncounted, bool SourceTable,
                          bool StatementResult, bool Temporary, bool Exclusive);
    // Gives back a use of Table and frees it when nothing keeps it: no cursor, no
    // transaction, and not kept open by KeepTablesOpen. 11010 when Table is not one
    // of the open tables.
    void CloseTable(TDataTable* Table, bool DiscardTemporary, bool Uncounted, bool SourceTable,
                    bool StatementResult);
    // Renames table Name's files to TargetPath (the database's own folder when
    // empty) under NewName, or turns them into backup files with ToBackup. 11013 in
    // a read-only database or while a cursor uses the table.
    void RenameTable(std::string_view Name, std::string_view TargetPath, bool ToBackup,
                     std::string_view NewName);
    // Frees the open table Name whatever uses it still counts (a table whose close
    // failed stays open), dropping what it has not written: for a table that is
    // thrown away. Nothing when Name is not open.
    void ForgetTable(std::string_view Name);
    // Puts the files of the closed table Replacement in the place of table Name's
    // as one change (table_file_moves.h): Name's files become its backup files
    // (KeepBackup; earlier backups of the table go last) or are removed last; a
    // failure puts back what moved, earlier backups included. 11013 in a read-only database or while a cursor uses
    // either table.
    void ReplaceTableFiles(std::string_view Name, std::string_view Replacement, bool KeepBackup);
    // The path of table Name's file with Extension in this database.
    std::string TableFilePath(std::string_view Name, const std::string& Extension) const;
    // The move record of table Name: beside its data file, named by the table's
    // name in lower case (whatever the case of its files on disk).
    std::string MoveRecordPath(std::string_view Name) const;
    // Finishes a move of table Name's files that a dying process left (nothing in the
    // in-memory database or when there is none). A read-only database changes no
    // file: a move still to be finished raises 11013 with the move record's name.
    void FinishTableMoves(std::string_view Name) const;
    // The tables of this folder a writer that died left half written: those a
    // rollback journal would put back (TablesToPutBack) and those whose move record
    // holds moves still to be made (TableFileMovesLeft), as their files name them,
    // without extension. Judged without changing anything; none for the in-memory
    // database or a server's.
    std::vector<std::string> UnfinishedTableWrites() const;
    // The journal or move record that holds table Name's unfinished writes, as
    // above; empty when there is none.
    std::string UnfinishedWriteFile(std::string_view Name) const;
    // Puts back what a writer that died left in a rollback journal beside table
    // Name's files, with the other tables it wrote together with them
    // (RecoverJournal), so that no journal is left to be put back onto files that
    // later take their place. For a table no cursor of this database uses; nothing
    // in the in-memory database or a server's. True when there was a journal.
    bool RecoverLeftJournal(std::string_view Name);
    // Deletes table Name's files (the BLOB file when it exists). 11013 in a
    // read-only database or while a cursor uses the table.
    void DeleteTable(std::string_view Name);
    // Whether Name is open, or (unless OpenOnly) its data file exists (with the
    // temporary data extension when Temporary); a remote database asks the server
    // (request 450).
    bool TableExists(std::string_view Name, bool OpenOnly, bool Temporary) const;
    // A table file name not yet used in the database: five digits of the thread id,
    // a number from 0, and the data extension.
    std::string GetTempTableName() const;
    // Passes every table no cursor uses to CloseTable, which frees it unless kept.
    void CloseUnusedTables();
    // The open tables, by name.
    const std::vector<std::unique_ptr<TDataTable>>& GetOpenTables() const { return OpenTables; }

    // --- transactions

    // Starts a transaction over Tables (names or file names), or over the whole
    // database when Tables is empty. Nothing in a read-only database or while a
    // transaction is active. All or nothing: on failure no table is left in the
    // transaction, no transaction byte is held, and the error rises. A remote
    // database asks the server (request 110; the list goes from server version
    // 40600 on).
    void StartTransaction(const std::vector<std::string>& Tables);
    // Writes every table of the transaction, last first, through one journal
    // (ForceFlush: to disk). With EndTransaction the transaction ends, its locks are
    // released and unused tables are closed; without, it stays open with its locks.
    // See the header comment for what a failure leaves. Remote: request 120.
    void CommitTransaction(bool ForceFlush, bool EndTransaction);
    // Drops every table's changes, last first, releases the transaction's locks,
    // ends the transaction and closes unused tables; every table is rolled back even
    // when one fails (the first error then rises). Remote: request 130.
    void RollbackTransaction();
    // Commits an active transaction with ForceFlush and EndTransaction.
    void CommitActiveTransaction();
    // The tables of a transaction over a list, in lock-file number order.
    const std::vector<TDataTable*>& GetTransactionTables() const { return TransactionTables; }

    // --- cursors and statements on the database
    //
    // A cursor or statement adds itself when made and removes itself when freed.
    // Those still registered when the database is freed are freed with it (last
    // first); their holders keep plain handles and test them with
    // TSafeObject::IsValid.

    void AddCursor(TSafeObject* Cursor) { Cursors.push_back(Cursor); }
    void RemoveCursor(TSafeObject* Cursor);
    void AddQueryStatement(TSafeObject* Statement) { Statements.push_back(Statement); }
    void RemoveQueryStatement(TSafeObject* Statement);
    const std::vector<TSafeObject*>& GetCursors() const { return Cursors; }
    const std::vector<TSafeObject*>& GetQueryStatements() const { return Statements; }

    // --- backup and restore (directory_backup.cpp)
    //
    // A backup file holds chosen tables of the database, each as the copy images
    // (file_copy.h) of its data, index and BLOB files; the layout is described in
    // directory_backup.cpp. Log lines and progress go to the handlers below. On a
    // server's database each operation is one request (131 backup, 132 info, 133
    // restore) that the server runs, reporting back through callbacks when the Want
    // flags ask for them; a local database reports to its handlers in any case. A
    // server's info that can't be had is false, its other failures rise.

    void SetProgressHandler(TDirectoryProgressHandler Handler) { ProgressHandler = std::move(Handler); }
    void SetLogHandler(TDirectoryLogHandler Handler) { LogHandler = std::move(Handler); }

    // Writes Tables (names or file names) into a new backup file FileName, each
    // file's image at CompressionLevel (0 plain), while no other user can write any
    // table of the database. FileName is replaced only by a whole backup: a failure
    // leaves no file and an earlier backup of that name as it was. An engine error
    // is logged and gives false; other failures rise.
    bool Backup(const std::string& FileName, const std::string& Description,
                const std::vector<std::string>& Tables, std::uint8_t CompressionLevel,
                bool WantProgress = false, bool WantLog = false);
    // Reads the description, date and time (days since 30 December 1899) and table
    // names of the backup file FileName; Tables is cleared first. False, with
    // Tables empty, when the file can't be read or is no backup file; never raises.
    bool GetBackupInfo(const std::string& FileName, std::string& Description,
                       double& BackupDateTime, std::vector<std::string>& Tables);
    // Restores the tables named in Tables (names or file names) from the backup file
    // FileName. The whole file is read and checked first; only then does each
    // table's set of files take the place of the old one as one change, so a
    // damaged or cut file changes nothing and a dying process leaves each table as
    // it was or as restored. A table that is in use here or elsewhere is not
    // restored (a log line, 11013); a listed table the file lacks is logged. False
    // when any table was not restored or an engine error was logged (12036 for a
    // file that is no sound backup); other failures rise.
    bool Restore(const std::string& FileName, const std::vector<std::string>& Tables,
                 bool WantProgress = false, bool WantLog = false);
    // Reports the progress of copying FileName: the table's name with " (data)",
    // " (indexes)" or " (BLOBs)" by the file's extension; other files are not
    // reported.
    void DoProgress(const std::string& FileName, std::uint16_t Percent);
    // Passes Text to the log handler when one is set.
    void DoLog(const std::string& Text);

  private:
    // The table name a list entry or request stands for: without folder and data
    // extension, trimmed, cut to 60 characters.
    std::string TableNameOf(std::string_view Name) const;
    // Before a rename or delete of table Name's files: 11013 in a read-only database
    // or while a cursor uses the open table; a table kept open by KeepTablesOpen has
    // its files closed. The open table, nullptr when Name is not open.
    TDataTable* PrepareFileChange(const std::string& Name);
    // Inserts a table at its place by name.
    TDataTable* InsertTable(std::unique_ptr<TDataTable> Table);
    // Takes the open table out of the list and frees it.
    void FreeTable(TDataTable* Table);
    // The tables of the transaction: the list, or every open table.
    std::vector<TDataTable*> TablesOfTransaction() const;
    // Rolls back each table of Tables last first, then what the database holds for
    // the transaction, ending it; the first failure is kept in Failure.
    void RollbackTables(const std::vector<TDataTable*>& Tables, std::exception_ptr& Failure);
    // Frees every registered object of List, last first.
    static void FreeRegistered(std::vector<TSafeObject*>& List);
    // Starts a request about the database: its code and the handle as first item.
    // The caller holds the session's request lock.
    void StartRequest(std::uint16_t Code) const;
    // Waits for the reply, serving progress and log callbacks.
    void WaitServingCallbacks() const;
    // The transaction is over: its flags go and unused tables close.
    void EndTransaction();

    // A table's files read from a backup under side names (directory_backup.cpp).
    struct TRestoredTable;
    // Writes table Name's files into the backup file File at Level.
    void BackupTable(TEngineFile& File, const std::string& Name, std::uint8_t Level);
    // Puts Restored's files in the place of its table's as one change. False, with
    // a log line, when the table is in use here or elsewhere.
    bool PutRestoredTable(const TRestoredTable& Restored);
    // Writes the request items of a table list: an int32 count, then each name.
    void SendTableList(const std::vector<std::string>& Tables) const;

    TDataSession& Session;          // the owning session
    std::string DatabaseName;       // at most 60 characters
    std::string DirectoryPath;      // with a trailing separator, or empty for "Memory"
    std::unique_ptr<TDataDirectoryLocks> Locks;  // the folder's lock file
    bool ReadOnly = false;          // locking is off, or the server said so
    bool Remote = false;            // a database on a server
    std::int32_t RemoteHandle = 0;  // the server's handle of it
    bool KeepTablesOpen = false;    // tables stay open after their last cursor closes
    std::int32_t UseCount = 0;      // opens of the session that refer to the database
    bool TransactionActive = false;   // in a transaction
    bool TransactionOverList = false; // the transaction is over a list of tables
    std::vector<std::unique_ptr<TDataTable>> OpenTables;  // by name
    std::vector<TDataTable*> TransactionTables;  // a list transaction's tables, by lock-file number
    std::vector<TSafeObject*> Cursors;     // cursors opened on the database
    std::vector<TSafeObject*> Statements;  // SQL statements opened on the database
    TDirectoryProgressHandler ProgressHandler;  // backup progress
    TDirectoryLogHandler LogHandler;            // backup log lines
};

}  // namespace vovida
