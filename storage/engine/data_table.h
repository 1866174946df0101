// TDataTable, the one open table per table name and database object that every
// cursor and query result of that database shares. It owns the table's data, index
// and BLOB files, opens, creates, closes, deletes and renames them, notices other
// users' changes through the data header's change counter, flushes or discards its
// buffers, checks the table password and enciphers with it, and takes the table's
// locks and its part of transactions.
//
// Change detection: every change to any of the three files moves the data header's
// change counter (a flush that writes only the index or BLOB file writes the data
// header too). Taking the read lock, the write lock with its transaction byte, a
// table lock or a transaction re-reads the 512-byte data header; when its counter
// moved, every cached buffer of the table is dropped and the index and BLOB headers
// are re-read (RefreshIfChanged).
//
// Locks (byte ranges in directory_locks.h and data_file.h):
//  - read and write locks in the lock file (ReadLockTable, WriteLockTable): a reader
//    holds one random byte of the table's slot, a writer the whole slot and, outside
//    a transaction, the table's transaction byte first;
//  - record locks, the table lock and semaphores in the data file, tried
//    LockRetryCount + 1 times LockWaitTime apart (the session's settings). A record
//    lock waits with the read lock released, so that a waiting reader never blocks
//    the writer it waits for.
// Inside a transaction nothing reaches the files: the cache keeps every change until
// commit, a rollback drops it, and unlocks wait (pending) until the transaction ends.
// Every record byte held lengthens the list the system walks at each lock of the
// file, so a transaction that asks for more record locks on a table than the
// engine's TransRecordLockThreshold locks, at that point, every record byte of the
// table that nobody holds (escalation): its further record locks cost no lock call,
// and until it ends other sessions can lock none of the table's records but those
// they held at that moment.
//
// Writes survive a dying process (rollback_journal.h): every in-place write of a
// table in a folder on disk first has its before-image kept in a rollback journal.
// Outside a transaction the table keeps its own journal, begun by the first write
// after a flush (an eviction inside a change, or the flush itself) and finished
// when FlushBuffers completes; a commit gives every table of the transaction one
// journal. The first write of a table into a journal is its data header with the
// change counter raised, and whoever sees that counter move, opens the table or
// begins a journal of it puts back a journal left by a writer that is gone before
// reading anything. A flush that fails puts the files back and drops the cache: the
// table is then as its last completed flush left it. Temporary tables, read-only
// tables and the in-memory database keep no journal.
//
// A table is used by one thread at a time (its session's).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/blob_file.h"
#include "storage/engine/buffered_file_callbacks.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/index_file.h"
#include "storage/lib/records_bitmap.h"

namespace vovida {

class TDataDirectory;
class TDataTableLocks;
class TRollbackJournal;
struct TKeptTable;

constexpr std::int32_t kMaxSemaphores = 1024;           // semaphores of a table
constexpr std::int32_t kInitialLockBitmapRecords = 8192;  // record bitmaps start with this room

// What a new table is made of (TDataTable::CreateFiles).
struct TTableDefinition {
    TLocaleID Locale = 0;                 // locale of its texts; 0 the built-in one
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;               // enciphered with Password
    std::string Password;                 // the table password; never logged
    std::string Description;              // at most 100 characters
    std::int32_t IndexPageSize = 4096;    // 1024 to 16384, a multiple of 8
    std::int32_t BlobBlockSize = 512;     // 64 to 65536, a multiple of 8
    std::int32_t LastAutoIncValue = 0;    // -1 is stored as 0
    std::vector<TFieldDefinition> Fields;  // numbered and placed (null flag offsets)
    std::optional<TIndexDefinition> PrimaryIndex;     // none: the default one on RecordID
    std::vector<TIndexDefinition> SecondaryIndexes;   // slots 1, 2, ... in this order
    std::optional<TIndexDefinition> TextIndex;        // slot 31
};

class TDataTable final : public TBufferedFileTable {
  public:
    // A closed table Name (without the data extension) of Directory.
    TDataTable(TDataDirectory& Directory, std::string_view Name, std::string_view DisplayName,
               bool Exclusive, bool Temporary, bool ReadOnly);
    // Closes the table: a transaction is rolled back, an exclusive table's buffers
    // written (a temporary one's dropped), every lock released and the files closed;
    // failures are swallowed (close the table first to see them).
    ~TDataTable();
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    // --- lifecycle

    // Counts a cursor's use unless Uncounted; opens the files when not open: the
    // data file, the index file (made anew, empty, when it is missing or unreadable:
    // IsIndexMissing), the BLOB file when the table has BLOB fields; takes the lock
    // file entry (none for an exclusive table or one whose files are read-only) and,
    // under the read lock, reads the headers and with CheckHeaders checks them.
    // On failure the table is closed again and the error rises.
    void Open(bool Uncounted, bool CheckHeaders);
    // Ends a cursor's use unless Uncounted. The table stays open in a transaction,
    // while the database keeps tables open (unless Uncounted or exclusive), or while
    // cursors use it; otherwise an exclusive writable table is flushed with trimming
    // (a temporary one closed with DiscardTemporary is dropped unwritten), every
    // lock is released and the files are closed. A failed flush leaves the table
    // open and counted as before, and rises.
    void Close(bool DiscardTemporary, bool Uncounted);
    // Creates the three files (the BLOB file only with BLOB fields) and leaves them
    // open, counting one use. An encrypted table's password joins the session's
    // passwords. On failure every file made is closed and deleted, and the error
    // rises.
    void CreateFiles(const TTableDefinition& Definition);
    // Deletes the data and index files, and the BLOB file when it exists.
    void DeleteFiles();
    // Moves each file that exists to TargetPath (a folder with a trailing separator;
    // the table's own when empty) + the file part of NewName with the table
    // extension, or with the backup extension when ToBackup (an existing backup
    // file of that name is deleted first). The table must be closed.
    void RenameFiles(std::string_view TargetPath, std::string_view NewName, bool ToBackup);
    // For a closed table whose files are about to be replaced: names its files and
    // puts back a rollback journal that a writer that is gone left beside them
    // (RecoverJournal), so that none is left to be put back onto the new files. The
    // caller holds the locks a recovery takes. True when there was one.
    bool RecoverLeftJournal();
    // Resets the open files to no elements and drops their buffers.
    void EmptyTable();
    // Resets only the index file (before indexes are rebuilt).
    void EmptyIndexFile();
    // Flushes the table and copies its index file to TargetPath + name + the index
    // backup extension.
    void BackupIndexFile(std::string_view TargetPath);
    // Unless Succeeded, restores the index file from that backup. With DeleteBackup
    // the backup is deleted; else a backup kept in another folder moves into the
    // table's folder.
    void EndIndexBackup(std::string_view TargetPath, bool Succeeded, bool DeleteBackup);

    // The directory's second use count (query results that hold the table).
    void IncRefCount() { ++RefCount; }
    void DecRefCount() {
        if (RefCount > 0) --RefCount;
    }

    // --- remote tables (data_table_remote.cpp). A table of a server database is a
    // placeholder: its files hold only the headers and definitions the server sends,
    // its locks are bookkeeping of what the server holds for this client.

    bool IsRemote() const { return Remote; }
    // Reads from the session's reply: read-only, read-only by attribute, the data
    // header with (from server version 41600 on) the table password and the field
    // definitions, the index header with the definitions of slots 0 to the secondary
    // count and of the text index, and the BLOB header when the table has BLOB
    // fields; each header and definition one item of its exact size (15002 else).
    // A damaged header or a count out of bounds raises 8961.
    void ReadRemoteHeaders();
    // Reads the changing data-header values from the session's reply: slot count,
    // last auto-increment value, last update time (8 bytes) and record count.
    void ReadRemoteDataState();
    // The same four values, already read from a cursor's record block.
    void SetRemoteDataState(std::int32_t SlotCount, std::int32_t LastAutoIncValue,
                            TDateTime LastUpdated, std::int32_t RecordCount);

    // --- change detection and buffers

    // Re-reads the data header; when its change counter moved, drops every cached
    // buffer of the three files and re-reads the index and BLOB headers: true. False
    // when nothing changed (only the data header was read). A journal a writer that
    // died left is put back first; a table that can't be written can't put it back
    // and raises 11013 with the journal's name instead, at every look until the
    // journal is gone.
    bool RefreshIfChanged();
    // Writes each open file's dirty buffers, changed definitions and header (forced
    // with the Force flags), data first; flushes a written file to disk with
    // ForceOSFlush or the session's ForceBufferFlush; trims the caches with Trim. A
    // write of the index or BLOB file also writes the data header. Inside a
    // transaction only TouchHeaders runs for the forced headers. Nothing for a
    // read-only table.
    void FlushBuffers(bool Trim, bool ForceDataHeader, bool ForceOSFlush, bool ForceBlobHeader,
                      bool ForceIndexHeader);
    // Raises the change counter of each named header and flags it to be written.
    void TouchHeaders(bool Data, bool Index, bool Blob);
    // Drops every cached buffer of the open files unwritten; trims the caches,
    // re-reads the headers, reloads the index definitions as asked.
    void DiscardBuffers(bool Trim, bool RereadHeaders, bool ReloadIndexDefs);
    // Flushes the open files to disk; nothing for a read-only table or when the
    // session flushes every write already.
    void FlushOSBuffers();

    // --- locks in the lock file (table_locks.cpp); no-ops without a lock entry and
    // while the table is locked by this object

    // Takes the read lock unless this object holds the read, write or transaction
    // lock; when it took it now, RefreshIfChanged runs. True when the table changed.
    bool ReadLockTable();
    // Releases the read lock when held.
    void ReadUnlockTable();
    // Takes the write lock, with the transaction byte first outside a transaction;
    // when that byte was taken now, RefreshIfChanged runs. True when the table
    // changed.
    bool WriteLockTable();
    // Releases the write lock and, outside a transaction, the transaction byte.
    void WriteUnlockTable();

    // --- locks in the data file (table_locks.cpp)

    // Locks record RecordNumber for this object: false at once while the table is
    // locked (the table lock covers it). 10258 for record 0, a record this object
    // holds already, or when the tries run out. Unless strict change detection is
    // on, the read lock is taken first (and left held for the caller to release).
    // True when the table changed meanwhile. In a transaction, the lock after the
    // engine's TransRecordLockThreshold-th escalates (EscalateRecordLocks), and a
    // record the escalation holds costs no lock call.
    bool LockRecord(std::int32_t RecordNumber);
    // Inside a transaction the record's unlock waits for its end; otherwise the byte
    // is released. Nothing while the table is locked; 10242 for a record not held or
    // an unlock that fails.
    void UnlockRecord(std::int32_t RecordNumber);
    // Unlocks every pending record (PendingOnly) or every locked one, then the table
    // lock when its unlock is pending (PendingOnly) or it is locked.
    void UnlockAllRecords(bool PendingOnly);
    bool IsRecordLocked(std::int32_t RecordNumber) const { return RecordLocks.GetBit(RecordNumber); }
    bool IsRecordUnlockPending(std::int32_t RecordNumber) const {
        return PendingUnlocks.GetBit(RecordNumber);
    }
    // Locks the whole table: 10241 while this object holds the table lock or any
    // record lock, or when the tries run out. True when the table changed.
    bool LockTable();
    // Inside a transaction the unlock waits for its end; else the range is released.
    // 10242 when the table is not locked or the unlock fails.
    void UnlockTable();
    // Semaphores 1 to 1024, held apart from transactions: false outside that range,
    // when the tries run out, or (unlock) for one this object does not hold or when
    // the unlock fails.
    bool LockSemaphore(std::int32_t Semaphore);
    bool UnlockSemaphore(std::int32_t Semaphore);
    void UnlockAllSemaphores();
    bool IsSemaphoreLocked(std::int32_t Semaphore) const { return Semaphores.GetBit(Semaphore); }

    // --- the table's part of its database's transaction (table_locks.cpp)

    // Nothing for a read-only table or one in a transaction. An exclusive table is
    // flushed first. In a transaction over a list the table's transaction byte is
    // taken; in one over the whole database the directory holds it. When the byte
    // was taken now, RefreshIfChanged runs.
    void StartTransaction();
    // A commit in three steps, run by the database over all its tables:
    // CommitLock takes the table's write lock in a transaction over a list (10227
    // leaves it in the transaction; in one over the whole database the database
    // holds every write lock); CommitWrite writes the transaction's changes into
    // Journal, the commit's journal, with trimming when Trim, to disk when
    // ForceFlush; once the journal is finished CommitUnlock releases the write lock,
    // and CommitEnd leaves the transaction when EndTransaction (releasing its
    // transaction byte and carrying out pending unlocks) or keeps it with its locks.
    void CommitLock();
    void CommitWrite(TRollbackJournal& Journal, bool ForceFlush, bool Trim);
    void CommitUnlock();
    void CommitEnd(bool EndTransaction);
    // Leaves the transaction: drops its changes, re-reads the headers, carries out
    // pending unlocks and releases the transaction byte (also when the re-read
    // fails, whose error then rises).
    void RollbackTransaction();

    // --- passwords and encryption

    // Finds the session password whose key turns StoredCheck into that password's
    // digest and takes it; asks the session's password handler while none does;
    // 10498 when the handler gives up. The password is never logged.
    void VerifyPassword(const TMD5Digest& StoredCheck) override;
    // Takes Password from the session's list (asking the handler while it is
    // missing; 10498) and gives the check an encrypted table stores: the password's
    // digest enciphered with its own key.
    TMD5Digest MakePasswordCheck(std::string_view Password);
    const std::string& GetPassword() const { return Password.GetText(); }
    // Encipher or decipher in place with the table password (10498 without one).
    void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Length) override;
    void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Length) override;

    // --- headers

    // Re-reads the three file headers.
    void ReadHeaders();
    // Checks each open file's header (the index file's only when it was not made
    // anew at open), and that the data header's record count is the primary
    // index's key count (8961 when not; only the root page is read for it).
    // DataFileSize is the data file's size when a look under the read lock held now
    // found it, negative when the file is to be asked.
    void CheckHeaders(std::int64_t DataFileSize);
    // Runs each file's header repair (verify only unless Repair), logging through
    // Cursor; each result true when its file is sound (the BLOB one for a table
    // without BLOB fields).
    void VerifyHeaders(TBufferedFileCursor* Cursor, bool Repair, bool& BlobValid,
                       bool& IndexValid, bool& DataValid);
    // Fills the data header's attributes; the password check is made from Password
    // when Encrypted, else 16 zero bytes.
    void SetTableAttributes(TLocaleID Locale, std::uint16_t UserMajorVersion,
                            std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                            std::int32_t IndexPageSize, std::string_view Description,
                            bool Encrypted, std::string_view Password,
                            std::uint16_t UserMinorVersion);

    // --- header accessors, each forwarding to one file (setters flag its header)

    std::int32_t GetRecordCount() const { return DataFile->GetRecordCount(); }
    void SetRecordCount(std::int32_t Count) { DataFile->SetRecordCount(Count); }
    void IncRecordCount() { DataFile->IncRecordCount(); }
    void DecRecordCount() { DataFile->DecRecordCount(); }
    std::int32_t GetPhysicalRecordCount() const { return DataFile->GetPhysicalRecordCount(); }
    std::int32_t GetFieldCount() const { return DataFile->GetFieldCount(); }
    std::int32_t GetBlobFieldCount() const { return DataFile->GetBlobFieldCount(); }
    std::int32_t GetRecordSize() const { return DataFile->GetRecordSize(); }
    std::int32_t GetBlobBlockSize() const { return DataFile->GetBlobBlockSize(); }
    std::int32_t GetIndexPageSize() const { return DataFile->GetIndexPageSize(); }
    TLocaleID GetLocaleID() const { return DataFile->GetLocaleID(); }
    std::uint16_t GetUserMajorVersion() const { return DataFile->GetUserMajorVersion(); }
    std::uint16_t GetUserMinorVersion() const { return DataFile->GetUserMinorVersion(); }
    std::string GetDescription() const { return DataFile->GetDescription(); }
    TDateTime GetLastUpdated() const { return DataFile->GetLastWriteTime(); }
    bool IsEncrypted() const { return DataFile->IsEncrypted(); }

    std::int32_t GetLastRecordID() const { return DataFile->GetLastRecordID(); }
    void SetLastRecordID(std::int32_t ID) { DataFile->SetLastRecordID(ID); }
    std::int32_t NextRecordID() { return DataFile->NextRecordID(); }
    std::int32_t NextBlobNumber() { return DataFile->NextBlobNumber(); }
    std::int32_t GetLastAutoIncValue() const { return DataFile->GetLastAutoIncValue(); }
    void SetLastAutoIncValue(std::int32_t Value) { DataFile->SetLastAutoIncValue(Value); }

    const TFieldDefinition* GetFieldDef(std::int32_t Position) const {
        return DataFile->GetFieldDef(Position);
    }
    void UpdateFieldDef(std::int32_t Position, const TFieldDefinition& Definition) {
        DataFile->UpdateFieldDef(Position, Definition);
    }
    const TFieldDefinition* FindFieldDefByNumber(std::int32_t Number) const {
        return DataFile->FindFieldDefByNumber(Number);
    }
    const TFieldDefinition* FindFieldDefByName(std::string_view Name) const {
        return DataFile->FindFieldDefByName(Name);
    }
    std::int32_t GetFieldIndexByName(std::string_view Name) const {
        return DataFile->GetFieldIndexByName(Name);
    }

    const TIndexDefinition* GetIndexDef(std::int32_t Slot) const { return IndexFile->GetIndexDef(Slot); }
    void SetIndexDef(std::int32_t Slot, const TIndexDefinition& Definition) {
        IndexFile->ReplaceIndexDef(Slot, Definition);
    }
    void UpdateIndexDef(std::int32_t Slot, const TIndexDefinition& Definition) {
        IndexFile->UpdateIndexDef(Slot, Definition);
    }
    bool IndexDefExists(std::string_view Name) const { return IndexFile->IndexDefExists(Name); }
    void SetPrimaryIndexDef(const TIndexDefinition& Definition) {
        IndexFile->SetPrimaryIndexDef(Definition);
    }
    std::int32_t AddSecondaryIndexDef(const TIndexDefinition& Definition) {
        return IndexFile->AddSecondaryIndexDef(Definition);
    }
    void DeleteIndexDef(std::int32_t Slot, bool RemoveSlot) { IndexFile->DeleteIndexDef(Slot, RemoveSlot); }
    bool HasDefaultPrimaryIndex() const { return IndexFile->HasDefaultPrimaryIndex(); }
    std::int32_t GetSecondaryIndexCount() const { return IndexFile->GetSecondaryIndexCount(); }
    void SetSecondaryIndexCount(std::int32_t Count) { IndexFile->SetSecondaryIndexCount(Count); }

    std::int32_t GetIndexRootPage(std::int32_t Slot) const { return IndexFile->GetRootPage(Slot); }
    void SetIndexRootPage(std::int32_t Slot, std::int32_t Page) { IndexFile->SetRootPage(Slot, Page); }
    std::int32_t GetIndexDataRootPage(std::int32_t Slot) const {
        return IndexFile->GetDataRootPage(Slot);
    }
    void SetIndexDataRootPage(std::int32_t Slot, std::int32_t Page) {
        IndexFile->SetDataRootPage(Slot, Page);
    }
    std::int32_t GetNextFreeIndexPage() const { return IndexFile->GetNextFreePage(); }
    void SetFirstFreeIndexPage(std::int32_t Page) { IndexFile->SetFirstFreePage(Page); }
    std::int32_t GetNextFreeRecord() const { return DataFile->GetNextFreeSlot(); }
    void SetFirstFreeRecord(std::int32_t Slot) { DataFile->SetFirstFreeSlot(Slot); }
    std::int32_t GetNextFreeBlobBlock() const { return BlobFile->GetNextFreeBlock(); }
    void SetFirstFreeBlobBlock(std::int32_t Block) { BlobFile->SetFirstFreeBlock(Block); }

    // Pin an element through its file's cache (release it with the matching
    // Release call). Element count + 1 appends a new one. False when the read found
    // the table changed by another user: the caches were dropped and the caller
    // starts over. Direction (kReadDirection...) asks Cursor for a read-ahead run.
    bool GetRecordBuffer(TBufferedFileCursor* Cursor, std::int32_t Slot, int Direction,
                         TRecord*& Record);
    void ReleaseRecordBuffer(TRecord* Record) { DataFile->ReleaseBuffer(Record); }
    // A scan's read of the record slots from First on (TBufferedFile::ScanElements);
    // Scratch is a work record of this table.
    bool ScanRecords(TBufferedFileCursor* Cursor, std::int32_t First, std::int32_t Count,
                     TRecord& Scratch,
                     const std::function<void(std::int32_t, const TRecord&)>& Use) {
        return DataFile->ScanElements(Cursor, First, Count, Scratch,
                                      [&](std::int32_t Slot, const TBuffer& Buffer) {
                                          Use(Slot, static_cast<const TRecord&>(Buffer));
                                      });
    }
    bool GetIndexPage(TBufferedFileCursor* Cursor, std::int32_t IndexSlot, std::int32_t PageNumber,
                      TPage*& Page);
    void ReleaseIndexPage(TPage* Page) { IndexFile->ReleaseBuffer(Page); }
    bool GetBlobBlock(TBufferedFileCursor* Cursor, std::int32_t BlockNumber, int Direction,
                      TBlock*& Block);
    void ReleaseBlobBlock(TBlock* Block) { BlobFile->ReleaseBuffer(Block); }
    // Work buffers outside the caches, laid out for the index in IndexSlot or for a
    // record slot.
    std::unique_ptr<TPage> NewWorkPage(std::int32_t IndexSlot);
    std::unique_ptr<TRecord> NewWorkRecord();

    // Copies of the 512-byte headers (the BLOB one zeroed without BLOB fields).
    std::array<std::uint8_t, kTableHeaderSize> GetDataHeader() const;
    std::array<std::uint8_t, kTableHeaderSize> GetIndexHeader() const;
    std::array<std::uint8_t, kTableHeaderSize> GetBlobHeader() const;
    std::int32_t GetDataChangeCount() const { return DataFile->GetChangeCounter(); }
    std::int32_t GetIndexChangeCount() const { return IndexFile->GetChangeCounter(); }
    std::int32_t GetBlobChangeCount() const {
        return HasBlobFile() ? BlobFile->GetChangeCounter() : 0;
    }
    std::int32_t GetIndexPageCount() const { return IndexFile->GetElementCount(); }
    std::int32_t GetBlobBlockCount() const { return HasBlobFile() ? BlobFile->GetElementCount() : 0; }
    // Sizes as the headers know them (first element + element size x count).
    std::int64_t GetDataFileSize() const { return DataFile->GetEndOffset(); }
    std::int64_t GetIndexFileSize() const { return IndexFile->GetEndOffset(); }
    std::int64_t GetBlobFileSize() const { return HasBlobFile() ? BlobFile->GetEndOffset() : 0; }

    // --- names, state and files

    const std::string& GetTableName() const { return TableName; }
    // The name messages use: the display name, or the table name when it is empty.
    std::string GetDisplayName() const override;
    // The database's display name.
    std::string GetDatabaseName() const override;
    // Takes a new table name (after a rename); the display name follows it.
    void SetTableName(std::string_view Name);
    // The name messages give the table (its table name when empty).
    void SetDisplayName(std::string_view Name);

    bool IsOpen() const { return Opened; }
    bool IsExclusive() const { return Exclusive; }
    bool IsReadOnly() const { return ReadOnly; }
    bool IsReadOnlyByAttribute() const { return ReadOnlyByAttribute; }
    bool IsTemporary() const { return Temporary; }
    // Marks an exclusive table whose files are deleted right after its last close
    // (a statement's own result table): that close drops its cache unwritten, as a
    // temporary table's does.
    void DiscardOnClose() { DiscardAtClose = true; }
    bool DiscardsOnClose() const { return DiscardAtClose; }
    bool IsIndexMissing() const { return IndexMissing; }
    // Called by the cursor that rebuilt the indexes of a file made anew.
    void ClearIndexMissing() { IndexMissing = false; }
    bool IsTableLocked() const { return TableLocked; }
    bool IsTableUnlockPending() const { return TableUnlockPending; }
    std::uint16_t GetOpenCount() const { return OpenCount; }
    std::uint16_t GetRefCount() const { return RefCount; }
    // The table's lock-file entry, nullptr for exclusive and read-only tables.
    TDataTableLocks* GetLocks() const { return Locks; }
    TDataDirectory& GetDirectory() const { return Directory; }
    TDataSession& GetSession() const;
    // Set by the database before opening or creating, while the table is closed.
    void SetExclusive(bool Value) { Exclusive = Value; }
    void SetTemporary(bool Value) { Temporary = Value; }

    TDataFile& GetDataFile() const { return *DataFile; }
    TIndexFile& GetIndexFile() const { return *IndexFile; }
    TBlobFile& GetBlobFile() const { return *BlobFile; }

    // --- what the table's files ask of it (TBufferedFileTable)

    bool InTransaction() const override { return TransactionActive; }
    bool GetWrittenFlag() const override { return Written; }
    void SetWrittenFlag() override { Written = true; }
    bool StrictChangeDetection() const override;
    bool ForceBufferFlush() const override;
    void BeforeWrite(TBufferedFile& File, const TFileExtent* Extents, std::size_t Count) override;
    bool DeferCut(TBufferedFile& File, std::int64_t Offset) override;
    void WriteFailed(TBufferedFile& File) override;
    // Whether the table keeps a rollback journal of its writes, and the name of its
    // journal file (set by the open).
    bool KeepsJournal() const { return Journaling; }
    const std::string& GetJournalPath() const { return JournalPath; }
    // Whether an eviction's write failed since the last completed flush: a change
    // that fails then is undone by dropping the cache (DiscardBuffers, which puts the
    // files back), not step by step.
    bool HasFailedWrites() const { return FailedWrites; }

  private:
    // Forgets every record, table and semaphore lock held (the bitmaps and flags).
    void ForgetLocks();
    // Locks, until the transaction ends, every record of the table whose byte nobody
    // holds, in runs (EscalatedRuns): the transaction's further record locks then
    // cost no lock call. Tried once per transaction.
    void EscalateRecordLocks();
    // Whether a run of EscalatedRuns holds the record.
    bool IsEscalatedRecord(std::int32_t RecordNumber) const;
    // At the transaction's end: releases the runs and the pending records' bytes in
    // as few unlocks as they allow, keeping the bytes of records still locked (also
    // within a run). 10242 when an unlock fails (the others are made).
    void ReleaseEscalatedLocks();
    // Names the files and gives them the table's flags.
    void SetFileNames();
    // The table's file name with Extension in TargetPath (its own folder when empty).
    std::string TableFileName(std::string_view TargetPath, std::string_view Name,
                              std::string_view Extension) const;
    // Makes the index file anew with the definitions it holds and opens it.
    void RecreateIndexFile();
    // The data, index and BLOB files, in that order.
    std::array<TBufferedFile*, 3> Files() const {
        return {DataFile.get(), IndexFile.get(), BlobFile.get()};
    }
    // Whether the BLOB file is open.
    bool HasBlobFile() const { return BlobFile->Opened; }
    // What a close writes: an exclusive writable table's buffers (or a temporary
    // one's drop). May raise.
    void FlushForClose(bool DiscardTemporary);
    // Releases every lock this object holds and closes the files; never raises. A
    // table whose caches match its files keeps them in the engine (KeepFiles).
    void ReleaseAndCloseFiles() noexcept;
    // Whether this table's files may be kept with their caches at all: a table of a
    // folder on disk, neither temporary, nor encrypted, nor dropped at its close.
    bool MayKeepFiles() const;
    // Whether every open file's cache matches the file as its header says, with
    // nothing left to write or to put back.
    bool CachesMatchFiles() const;
    // Hands the files, closed with their caches, to the engine's kept table files
    // and takes fresh file objects; false (nothing changed) when it can't.
    bool KeepFiles() noexcept;
    // Takes back the files kept at this table's last close, unopened, with their
    // caches; the files given up go back in the result (nullptr when nothing was
    // kept).
    std::unique_ptr<TKeptTable> TakeKeptFiles();
    // After the headers were read under the read lock: keeps the taken caches when
    // every file is the one they were kept for, with every header byte as it was;
    // drops them otherwise and reads the definitions again. Returns the data file's
    // size as that look found it (negative when it could not tell).
    std::int64_t CheckKeptFiles(const TKeptTable& Kept);
    // Grows the record bitmaps to cover RecordNumber.
    void CoverRecord(std::int32_t RecordNumber);
    // The journal the table writes into, begun (the table's own) when there is none,
    // with the table joined. Unless HeaderFirst (the caller writes the data header
    // first itself), a table that joins now writes its data header first with the
    // change counter raised.
    TRollbackJournal& JoinJournal(bool HeaderFirst);
    // After a failed write: the table's own journal puts the files back and the
    // cache is dropped (failures of that ignored: a journal left behind is put back
    // by the next user).
    void AbandonWrites() noexcept;
    // Puts back what the table's own journal holds (writes since the last completed
    // flush). When that fails the journal file stays for the next user's recovery,
    // the data header is marked stale so that this object looks for it too, nothing
    // is written before it has been put back (RecoveryPending), and the failure is
    // returned.
    std::exception_ptr PutBackOwnWrites() noexcept;
    // When an own journal could not be put back: puts it back now (RecoverJournal)
    // and drops the cache, which then holds nothing of what the journal covered.
    // Raises when it still can't be done.
    void FinishPendingRecovery();
    // Drops every cached buffer and re-reads the index and BLOB headers (the data
    // header was just read).
    void DropCaches();
    // Whether the table reads its files without writing them, so that a journal a
    // writer that died left beside them can't be put back (a table of a disk folder,
    // not temporary, read-only).
    bool CantPutBackJournal() const;
    // For such a table: raises 11013 with the journal file's name while a journal
    // beside it holds writes to its files still to be put back (TablesToPutBack),
    // so that the files are never read as that writer left them.
    void RefuseJournalLeft();
    // Raises Code with the table's display name and the database's name.
    [[noreturn]] void RaiseTableError(std::uint16_t Code) const;

    TDataDirectory& Directory;  // the owning database
    TDataEngine& Engine;        // the directory's session's engine

    std::uint16_t OpenCount = 0;  // cursors that opened the table
    std::uint16_t RefCount = 0;   // the directory's second use count
    std::string TableName;        // without the data extension, at most 60 characters
    std::string DisplayName;      // for messages; the table name when empty

    bool Opened = false;               // the files are open
    bool Exclusive = false;            // opened exclusively
    bool ReadOnlyRequested = false;    // made read-only by its database
    bool ReadOnly = false;             // no writes (database or files read-only)
    bool ReadOnlyByAttribute = false;  // a file is marked read-only
    bool Temporary = false;            // temporary extensions; files removed with the last close
    bool DiscardAtClose = false;       // the last close drops the cache: the files go next
    bool Remote = false;               // a table of a server database: headers only
    bool IndexMissing = false;         // the index file was made anew at open
    bool TransactionActive = false;    // in its database's transaction
    bool TableLocked = false;          // the table lock is held
    bool TableUnlockPending = false;   // the table lock's release waits for the transaction's end
    bool Written = false;              // the table wrote to its files since it was opened
    // Each file's identity as the open's check of kept caches found it under the read
    // lock (none when it found a difference): while nothing is written, the next
    // close keeps it in place of a fresh look. A later change of another user moves
    // the files' identity or header from what was kept, and the next open drops the
    // caches.
    std::optional<std::array<TDiskFileIdentity, 3>> CheckedIdentities;

    TDataTableLocks* Locks = nullptr;  // the lock-file entry, owned by the directory's locks
    TRecordsBitmap RecordLocks;        // records locked by this object
    TRecordsBitmap PendingUnlocks;     // records whose unlock waits for the transaction's end
    TRecordsBitmap Semaphores;         // semaphores held (1 to 1024)
    // Record locks of the current transaction: the number taken one by one, and,
    // once more were asked for than the engine's TransRecordLockThreshold, the runs
    // of records locked at once instead (EscalateRecordLocks), lowest first.
    std::int32_t TransRecordLockCount = 0;
    bool RecordLocksEscalated = false;
    std::vector<TRecordRun> EscalatedRuns;

    std::unique_ptr<TDataFile> DataFile;
    std::unique_ptr<TIndexFile> IndexFile;
    std::unique_ptr<TBlobFile> BlobFile;
    TDataPassword Password;  // the table password, a copy of a session entry

    bool Journaling = false;  // writes go through a rollback journal (set by a successful open)
    std::string JournalPath;  // the table's journal file name, while Journaling
    std::unique_ptr<TRollbackJournal> OwnJournal;  // the journal of writes outside a commit
    TRollbackJournal* Journal = nullptr;  // the journal being written: OwnJournal or a commit's
    bool FailedWrites = false;  // an eviction's write failed since the last completed flush
    bool RecoveryPending = false;  // the own journal could not be put back: no writes till it is
    bool JournalLeft = false;      // read-only, a journal to put back was found: refused till it goes
};

// Holds a table's read or write lock in the lock file for a scope when it took it
// (a lock held already, or none to take, is left alone): Release ends it with the
// unlock's errors; a guard left unreleased (an error path) releases quietly.
class TTableLockGuard {
  public:
    ~TTableLockGuard();
    TTableLockGuard(const TTableLockGuard&) = delete;
    TTableLockGuard& operator=(const TTableLockGuard&) = delete;
    void Release();
    // Whether taking the lock found the table changed.
    bool TableChanged() const { return Changed; }
    // Whether the guard took the lock and still holds it; taking it read the data
    // file's header, and every header when it found the table changed.
    bool HoldsTakenLock() const { return Took; }

  protected:
    // Takes the write lock when Write, else the read lock.
    TTableLockGuard(TDataTable& Table, bool Write);

  private:
    void Unlock();

    TDataTable& Table;
    bool Write;            // a write lock, else a read lock
    bool Changed = false;  // the lock found the table changed
    bool Took = false;     // the guard took the lock and has not released it
};

class TTableReadLockGuard : public TTableLockGuard {
  public:
    explicit TTableReadLockGuard(TDataTable& Table) : TTableLockGuard(Table, false) {}
};

class TTableWriteLockGuard : public TTableLockGuard {
  public:
    explicit TTableWriteLockGuard(TDataTable& Table) : TTableLockGuard(Table, true) {}
};

}  // namespace vovida
