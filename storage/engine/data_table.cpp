/*
 * Runs one table stored as a data, an index and an optional blob file: opening, creating,
 * renaming, flushing and closing them under shared locks. Open finishes leftovers of a dead
 * writer, takes back caches kept from an earlier close if the files still match, then reads and
 * checks the headers under a read lock. Changes collect in the file objects' buffers until
 * FlushBuffers writes them, data header first, after a rollback journal has kept what they
 * overwrite. A failed write goes back through that journal; if that fails too, RecoveryPending
 * blocks further journaled writes until the files are restored. ReleaseAndCloseFiles is the common
 * end of closing, of a failed open and of destruction.
 */
#include "storage/engine/data_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/engine/data_directory.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/kept_table_files.h"
#include "storage/engine/rollback_journal.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Applied after TrimName, so a trimmed name of 70 characters keeps its first 60. File names and
// the lookup of table locks both use the cut name.
constexpr std::size_t kMaxTableNameLength = 60;

std::string CutTableName(std::string_view Name) {
    std::string name = TrimName(Name);
    if (name.size() > kMaxTableNameLength) name.resize(kMaxTableNameLength);
    return name;
}

}  // namespace

// Orders tables by the number of their lock object. A table without one sorts first: with a null
// and b set the result is 0 - 1 = -1, and two without locks compare equal.
int CompareTransactionTables(const TDataTable& A, const TDataTable& B) {
    const TDataTableLocks* a = A.GetLocks();
    const TDataTableLocks* b = B.GetLocks();
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return CompareIntegerItems(a->GetTableNumber(), b->GetTableNumber());
}

// ---------------------------------------------------------------------------
// Construction and names

TDataTable::TDataTable(TDataDirectory& Directory, std::string_view Name,
                       std::string_view DisplayName, bool Exclusive, bool Temporary, bool ReadOnly)
    : Directory(Directory),
      Engine(Directory.GetSession().GetEngine()),
      TableName(CutTableName(Name)),
      DisplayName(ToShortString(DisplayName)),
      Exclusive(Exclusive),
      ReadOnlyRequested(ReadOnly),
      ReadOnly(ReadOnly),
      Temporary(Temporary),
      Remote(Directory.IsRemote()),
      DataFile(std::make_unique<TDataFile>(Engine, this)),
      Password(Engine) {
    // Both constructors take the data file by reference, so they run here, once DataFile exists.
    IndexFile = std::make_unique<TIndexFile>(Engine, this, *DataFile);
    BlobFile = std::make_unique<TBlobFile>(Engine, this, *DataFile);
    RecordLocks.SetSize(kInitialLockBitmapRecords);
    PendingUnlocks.SetSize(kInitialLockBitmapRecords);
    Semaphores.SetSize(kMaxSemaphores);
}

// No exception may leave a destructor, so a failed rollback or flush is swallowed and the files
// are still released. A remote table has no local files and ends here at once.
TDataTable::~TDataTable() {
    if (!Opened || Remote) return;
    if (TransactionActive) {
        try {
            RollbackTransaction();
        } catch (...) {
        }
    }
    try {
        FlushForClose(true);
    } catch (...) {
    }
    ReleaseAndCloseFiles();
}

TDataSession& TDataTable::GetSession() const {
    return Directory.GetSession();
}

std::string TDataTable::GetDisplayName() const {
    return DisplayName.empty() ? TableName : DisplayName;
}

std::string TDataTable::GetDatabaseName() const {
    return Directory.GetDisplayName();
}

// Clears the display name as well, so GetDisplayName falls back to the new table name instead of
// showing a label given to the old one.
void TDataTable::SetTableName(std::string_view Name) {
    TableName = CutTableName(Name);
    DisplayName.clear();
}

void TDataTable::SetDisplayName(std::string_view Name) {
    DisplayName = ToShortString(Name);
}

bool TDataTable::StrictChangeDetection() const {
    return GetSession().GetStrictChangeDetection();
}

bool TDataTable::ForceBufferFlush() const {
    return GetSession().GetForceBufferFlush();
}

void TDataTable::RaiseTableError(std::uint16_t Code) const {
    RaiseEngineError(Code, {}, {}, GetDatabaseName(), GetDisplayName());
}

// An empty TargetPath means the directory's own path, taken as it is; any other path gets a
// trailing backslash before the name is appended.
std::string TDataTable::TableFileName(std::string_view TargetPath, std::string_view Name,
                                      std::string_view Extension) const {
    const std::string folder =
        TargetPath.empty() ? Directory.GetDirectoryPath() : AddTrailingBackslash(TargetPath);
    return ChangeOrAppendFileExt(folder + std::string(Name), Engine.TableDataExtension, Extension);
}

// Gives the three file objects their names and access flags. It has to run again whenever the
// objects are exchanged or the flags may differ, which is why Open, TakeKeptFiles and the
// operations on closed files call it first.
void TDataTable::SetFileNames() {
    const bool memory = Directory.IsInMemory();
    auto name = [&](TEngineFile& File, const std::string& Extension) {
        File.Name = TableFileName({}, TableName, Extension);
        File.InMemory = memory;
        File.Exclusive = Exclusive;
        File.ReadOnly = ReadOnly;
        File.Temporary = Temporary;
    };
    name(*DataFile, Temporary ? Engine.TableDataTempExtension : Engine.TableDataExtension);
    name(*IndexFile, Temporary ? Engine.TableIndexTempExtension : Engine.TableIndexExtension);
    name(*BlobFile, Temporary ? Engine.TableBlobTempExtension : Engine.TableBlobExtension);
}

// ---------------------------------------------------------------------------
// Lifecycle

void TDataTable::Open(bool Uncounted, bool CheckHeadersNow) {
    // Counted before the test for an open table, so a second Open of the same object merely raises
    // the count and has to be matched by its own Close. Uncounted opens leave the count alone.
    if (!Uncounted) ++OpenCount;
    std::unique_ptr<TKeptTable> kept;  // a cache kept at the last close, until checked
    if (Opened) return;
    if (Remote) {
        // The server opened its table; this one only holds what it sends.
        ReadOnly = ReadOnlyRequested;
        TableLocked = false;
        TableUnlockPending = false;
        Opened = true;
        return;
    }
    try {
        IndexMissing = false;
        Written = false;
        TableLocked = false;
        TableUnlockPending = false;
        // A starting value: the files opened below can still turn it on, by their own ReadOnly
        // flag or by their attribute.
        ReadOnly = ReadOnlyRequested || Directory.IsReadOnly();
        SetFileNames();
        // A rewrite of the table that a dying process left half done is finished
        // before its files are opened.
        if (!Temporary) Directory.FinishTableMoves(TableName);
        // Needs the names set above, since kept files are looked up by the data file's name, and
        // must come before the opens below so that these work on the file objects that carry the
        // caches.
        kept = TakeKeptFiles();
        // Identities belong to one open. CheckKeptFiles sets them again if the kept caches prove
        // to match.
        CheckedIdentities.reset();
        Opened = true;
        DataFile->Open();
        try {
            IndexFile->Open();
        } catch (const EVOVIDAEngineError& e) {
            // An index can be rebuilt from the records, so an absent or unreadable index file is
            // replaced by an empty one. Every other error ends the open.
            if (e.ErrorCode != VOVIDA_OSENOENT && e.ErrorCode != VOVIDA_READERR) throw;
            RecreateIndexFile();
            // Makes CheckHeaders pass over the index, whose zero keys would disagree with the
            // record count, and stops these caches from being kept at close.
            IndexMissing = true;
        }
        // The field definitions come from the data file, so whether a blob file belongs to the
        // table is known only after that file is open.
        if (DataFile->GetBlobFieldCount() > 0) BlobFile->Open();

        ReadOnlyByAttribute = false;
        for (const TBufferedFile* file : Files()) {
            if (!file->Opened) continue;
            if (file->ReadOnly) ReadOnly = true;
            if (file->ReadOnlyAttribute) ReadOnlyByAttribute = true;
        }
        if (ReadOnlyByAttribute) ReadOnly = true;

        // An exclusive table, or one with a read-only attribute on a file, works without a lock
        // object. A table that is read-only merely by request still takes locks, because others
        // may write to it.
        Locks = (Exclusive || ReadOnlyByAttribute) ? nullptr
                                                   : Directory.GetLocks()->GetTableLocks(TableName);
        // A journal that a writer left behind is put back before anything is read.
        const bool journaling = !ReadOnly && !Temporary && !Directory.IsInMemory();
        if (journaling) {
            JournalPath = TRollbackJournal::JournalFileName(*this);
            RecoverJournal(*this);
        }
        // Holds the read lock over the header reads and the check of kept caches, so that both
        // describe the same state of the files.
        TTableReadLockGuard lock(*this);
        // One that can't be put back keeps the table from being read.
        JournalLeft = false;
        if (CantPutBackJournal()) RefuseJournalLeft();
        // The lock taken just now read the data header already (and the others
        // when the table had changed).
        if (!lock.HoldsTakenLock()) {
            // This guard took no lock, as with an exclusive table, so all headers are read here.
            ReadHeaders();
        } else if (!lock.TableChanged()) {
            // The table had not changed when the lock was taken: the data header is current and
            // the other two still have to be read.
            if (IndexFile->Opened) IndexFile->ReadHeader();
            if (HasBlobFile()) BlobFile->ReadHeader();
        }
        // The kept caches' check looks at the files under this lock: the data file's
        // size it finds needs no second look.
        std::int64_t dataFileSize = -1;
        if (kept) {
            dataFileSize = CheckKeptFiles(*kept);
            kept.reset();
        }
        if (CheckHeadersNow) CheckHeaders(dataFileSize);
        // Released by hand so that a failing unlock reaches the catch below and fails the open;
        // the guard's destructor would swallow it.
        lock.Release();
        // Turned on last. Until here BeforeWrite and DeferCut pass straight through and
        // RefreshIfChanged doesn't look for a journal, which was dealt with above.
        Journaling = journaling;
    } catch (...) {
        // Caches taken back and not yet checked against the files go.
        if (kept)
            for (TBufferedFile* file : Files()) file->DropAll();
        // A failed open doesn't count, so the caller owes no Close for it.
        if (!Uncounted && OpenCount > 0) --OpenCount;
        ReleaseAndCloseFiles();
        throw;
    }
}

// Rules out tables whose files are not ordinary lasting disk files: remote, temporary and
// in-memory ones, and those to be discarded at close.
bool TDataTable::MayKeepFiles() const {
    return !Remote && !Temporary && !DiscardAtClose && !Directory.IsInMemory();
}

// True only if the caches hold nothing that the files don't: no open transaction, failed write,
// unfinished journal or unwritten definition. Encrypted tables and rebuilt indexes are refused
// too. It reads flags that ReleaseAndCloseFiles clears, so it has to be asked before that.
bool TDataTable::CachesMatchFiles() const {
    if (!Opened || TransactionActive || RecoveryPending || FailedWrites || IndexMissing) return false;
    if (OwnJournal && OwnJournal->IsActive()) return false;
    if (!DataFile->Opened || !IndexFile->Opened || DataFile->IsEncrypted()) return false;
    if (DataFile->DefinitionsChanged || IndexFile->DefinitionsChanged) return false;
    for (const TBufferedFile* file : Files())
        if (file->Opened && !file->CacheMatchesHeader()) return false;
    return true;
}

// Hands the file objects with their caches to the engine's store and leaves fresh, closed ones in
// this table. On false the files are still open and in place, at most with smaller caches, and the
// caller closes them. On true they are closed already.
bool TDataTable::KeepFiles() noexcept {
    std::unique_ptr<TKeptTable> kept;
    std::int64_t budget = 0;
    try {
        kept = std::make_unique<TKeptTable>();
        // Fresh file objects for this table first: nothing after them can fail.
        kept->Data = std::make_unique<TDataFile>(Engine, this);
        kept->Index = std::make_unique<TIndexFile>(Engine, this, *kept->Data);
        kept->Blob = std::make_unique<TBlobFile>(Engine, this, *kept->Data);
        const std::array<TBufferedFile*, 3> files = Files();
        for (std::size_t i = 0; i < files.size(); ++i) {
            TKeptTable::TFileState& state = kept->Files[i];
            TBufferedFile& file = *files[i];
            if (!file.Opened) continue;
            // While Written is unset, the identities that CheckKeptFiles found at open are reused;
            // otherwise the file is asked for its identity now.
            if (CheckedIdentities && !Written)
                state.Identity = (*CheckedIdentities)[i];
            else if (!file.GetIdentity(state.Identity))
                return false;
            // The header bytes as they are on disk are stored next to the identity. The next open
            // compares both, so a file rewritten meanwhile is noticed.
            if (!file.GetDiskBytes(0, kTableHeaderSize, state.DiskHeader.data())) return false;
            state.Name = file.Name;
            state.Kept = true;
            kept->Bytes += file.GetCachedBytes();
        }
        // At least one open table's cache limits fit.
        budget = std::max<std::int64_t>(Engine.MaxKeptTableCacheSize,
                                        std::int64_t{Engine.MaxTableDataBufferSize} +
                                            Engine.MaxTableIndexBufferSize +
                                            Engine.MaxTableBlobBufferSize);
        if (kept->Bytes > budget) {
            // Each file keeps its most recent buffers, in proportion.
            const double share = static_cast<double>(budget) / static_cast<double>(kept->Bytes);
            kept->Bytes = 0;
            for (TBufferedFile* file : files) {
                if (!file->Opened) continue;
                // With a budget of 30 MB and 40 MB cached the share is 0.75, so a file with 1000
                // buffers keeps 750. The cast rounds down, which keeps the buffer count from going
                // over the share.
                file->ShrinkCache(static_cast<std::int32_t>(file->GetBufferCount() * share));
                kept->Bytes += file->GetCachedBytes();
            }
        }
    } catch (...) {
        return false;
    }
    // From here on there is no way back to an open table. The owner pointer is cleared because the
    // file objects can outlive this table.
    for (TBufferedFile* file : Files()) {
        if (file->Opened) file->CloseKeepingBuffers();
        file->SetOwningTable(nullptr);
    }
    std::swap(DataFile, kept->Data);
    std::swap(IndexFile, kept->Index);
    std::swap(BlobFile, kept->Blob);
    // Should the store fail to take them, just the caches are lost: the files are closed, so the
    // result stays true.
    try {
        Engine.GetKeptTables().Keep(std::move(kept), budget);
    } catch (...) {
    }
    return true;
}

// Swaps the kept file objects into this table; the returned TKeptTable then holds the table's
// former ones together with the recorded file states. Those states must go through CheckKeptFiles
// before the caches are used.
std::unique_ptr<TKeptTable> TDataTable::TakeKeptFiles() {
    if (!MayKeepFiles()) return nullptr;
    std::unique_ptr<TKeptTable> kept = Engine.GetKeptTables().Take(DataFile->Name);
    if (!kept) return nullptr;
    std::swap(DataFile, kept->Data);
    std::swap(IndexFile, kept->Index);
    std::swap(BlobFile, kept->Blob);
    for (TBufferedFile* file : kept->FileObjects()) file->SetOwningTable(nullptr);
    for (TBufferedFile* file : Files()) file->SetOwningTable(this);
    // The objects taken back carry the flags of the open that kept them, so names, exclusiveness
    // and the rest are set anew.
    SetFileNames();
    return kept;
}

// Compares each open file with what KeepFiles recorded and drops the caches of all three at the
// first difference, since they are valid only together. Returns the data file's size as found on
// the way, or -1 if it wasn't learned.
std::int64_t TDataTable::CheckKeptFiles(const TKeptTable& Kept) {
    const std::array<TBufferedFile*, 3> files = Files();
    std::int64_t dataFileSize = -1;
    std::array<TDiskFileIdentity, 3> identities{};
    bool same = true;
    for (std::size_t i = 0; i < files.size() && same; ++i) {
        const TKeptTable::TFileState& state = Kept.Files[i];
        TBufferedFile& file = *files[i];
        // A file that is open now but wasn't kept, or the other way round, means that the table
        // has another make-up than at the close.
        if (file.Opened != state.Kept) {
            same = false;
            break;
        }
        if (!file.Opened) continue;
        TDiskFileIdentity& identity = identities[i];
        std::array<std::uint8_t, kTableHeaderSize> header{};
        const bool known = file.GetIdentity(identity);
        if (known && &file == DataFile.get()) dataFileSize = identity.Size;
        same = known && identity == state.Identity &&
               file.GetDiskBytes(0, kTableHeaderSize, header.data()) && header == state.DiskHeader;
    }
    // Remembered just for a full match. If nothing is written until the close, KeepFiles uses them
    // again.
    if (same) CheckedIdentities = identities;
    for (TBufferedFile* file : files) {
        if (!file->Opened) continue;
        if (same) {
            // Within the cache limits as they are now.
            file->NoteBufferChange();
            file->TrimCache();
        } else {
            file->DropAll();
        }
    }
    // The open took the kept definitions when the header looked the same: another
    // file under that header (a table made anew alike) has its own. No user changes
    // them while this table is open.
    if (!same) {
        DataFile->ReadDefinitions();
        if (IndexFile->Opened) IndexFile->ReadDefinitions();
    }
    return dataFileSize;
}

// Leaves an open index file without keys. Open marks this with IndexMissing; the rebuild itself is
// not done here.
void TDataTable::RecreateIndexFile() {
    IndexFile->Close();
    IndexFile->CreateFile();
    // The lost file's definitions are unknown: the new one is a sound file of the
    // default primary index and no text index, which the index rebuild starts from.
    IndexFile->ReplaceIndexDef(kPrimaryIndexSlot, DefaultPrimaryIndexDefinition());
    IndexFile->ReplaceIndexDef(kTextIndexSlot, EmptyTextIndexDefinition());
    IndexFile->WriteHeader(true);
    IndexFile->WriteDefinitions(true);
    IndexFile->Close();
    IndexFile->Open();
}

// Clears the bookkeeping in memory and releases nothing at the files, so local locks must be given
// back first: the bitmaps are the only list of which bytes to unlock.
void TDataTable::ForgetLocks() {
    RecordLocks.ClearAll();
    PendingUnlocks.ClearAll();
    Semaphores.ClearAll();
    EscalatedRuns.clear();
    TransRecordLockCount = 0;
    RecordLocksEscalated = false;
    TableLocked = false;
    TableUnlockPending = false;
}

// Closes the files when the last counted user leaves: after two opens the first Close goes from 2
// to 1 and returns. An active transaction keeps them open even at count 0.
void TDataTable::Close(bool DiscardTemporary, bool Uncounted) {
    if (!Opened) return;
    if (!Uncounted && OpenCount > 0) --OpenCount;
    if (TransactionActive) return;
    // With KeepTablesOpen set, a counted Close leaves a shared table open; an uncounted one still
    // gets through, provided the count is 0.
    if (Directory.GetKeepTablesOpen() && !Uncounted && !Exclusive) return;
    if (OpenCount > 0) return;
    if (Remote) {
        ForgetLocks();
        Opened = false;
        return;
    }
    try {
        FlushForClose(DiscardTemporary);
    } catch (...) {
        // The table stays open after a failed flush, so the count is restored and the caller can
        // close it again.
        if (!Uncounted) ++OpenCount;
        throw;
    }
    ReleaseAndCloseFiles();
}

// Acts on exclusive, writable tables alone. Unwritten buffers of a temporary table, or of one
// marked DiscardAtClose, are dropped instead of written if the caller agrees through
// DiscardTemporary.
void TDataTable::FlushForClose(bool DiscardTemporary) {
    if (!Opened || !Exclusive || ReadOnly) return;
    if ((Temporary || DiscardAtClose) && DiscardTemporary)
        DiscardBuffers(false, false, false);
    else
        FlushBuffers(true, false, false, false, false);
}

// Ends the use of the files whatever state the table is in, including a half-finished Open. The
// decision to keep the caches is taken first, because the steps after it clear the flags and locks
// it depends on.
void TDataTable::ReleaseAndCloseFiles() noexcept {
    // Caches that match their files are kept for the next open in this process.
    const bool keep = MayKeepFiles() && CachesMatchFiles();
    // Writes no flush completed go back (or stay journaled for the next user).
    PutBackOwnWrites();
    // Goes after PutBackOwnWrites, which still needs the journal to restore the files.
    OwnJournal.reset();
    Journal = nullptr;
    Journaling = false;
    FailedWrites = false;
    RecoveryPending = false;
    // A record within an escalated run holds no byte of its own: the run's unlock
    // covers it, and no byte is asked back twice.
    for (const TRecordRun& run : EscalatedRuns) DataFile->UnlockRecordBytesWithin(run.First, run.Count);
    // FindNext moves r on by itself, and no bit is cleared inside the loops; ForgetLocks does that
    // at the end.
    for (std::int32_t r = 0; RecordLocks.FindNext(r, 1);)
        if (!IsEscalatedRecord(r)) DataFile->UnlockRecordByte(r);
    // Records waiting for their unlock are treated like locked ones: their bytes are given back
    // here at the latest. The table and its TableUnlockPending flag follow the same rule below.
    for (std::int32_t r = 0; PendingUnlocks.FindNext(r, 1);)
        if (!IsEscalatedRecord(r)) DataFile->UnlockRecordByte(r);
    if (TableLocked || TableUnlockPending) DataFile->UnlockTableBytes();
    for (std::int32_t s = 0; Semaphores.FindNext(s, 1);) DataFile->UnlockSemaphoreByte(s);
    ForgetLocks();
    TransactionActive = false;
    if (Locks) {
        Locks->ReleaseAllQuietly();
        Locks = nullptr;
    }
    // KeepFiles closes the files itself when it succeeds; if the caches don't qualify or it
    // returns false, they are closed here.
    if (!keep || !KeepFiles()) {
        IndexFile->Close();
        BlobFile->Close();
        DataFile->Close();
    }
    Opened = false;
}

// Creates the files and leaves the table open and counted, without a lock object. The first
// contents are written directly instead of through the journal, as there is no earlier state to
// return to: on failure the new files are deleted.
void TDataTable::CreateFiles(const TTableDefinition& Definition) {
    ++OpenCount;
    Opened = true;
    IndexMissing = false;
    Written = false;
    ReadOnly = false;
    ReadOnlyByAttribute = false;
    Locks = nullptr;
    SetFileNames();
    // Only the files this call made are removed again on failure.
    std::vector<TBufferedFile*> made;
    try {
        DataFile->CreateFile();
        made.push_back(DataFile.get());
        TMD5Digest check{};
        if (Definition.Encrypted) {
            // Added to the session first, so that MakePasswordCheck can find it there without
            // asking the user.
            GetSession().AddPassword(Definition.Password);
            check = MakePasswordCheck(Definition.Password);
        }
        DataFile->SetFieldDefinitions(Definition.Fields);
        // A negative last auto-increment value is raised to 0, so -5 is stored as 0.
        DataFile->SetTableAttributes(Definition.Locale, Definition.UserMajorVersion,
                                     Definition.UserMinorVersion, Definition.Encrypted, check,
                                     Definition.Description, Definition.IndexPageSize,
                                     Definition.BlobBlockSize,
                                     std::max(Definition.LastAutoIncValue, 0));
        DataFile->WriteDefinitions();
        DataFile->WriteHeader(true);

        IndexFile->CreateFile();
        made.push_back(IndexFile.get());
        // Primary and text index slots are filled in either case, with a default or an empty
        // definition if the caller gives none. The index file thus has the same slots for every
        // table.
        if (Definition.PrimaryIndex)
            IndexFile->SetPrimaryIndexDef(*Definition.PrimaryIndex);
        else
            IndexFile->ReplaceIndexDef(kPrimaryIndexSlot, DefaultPrimaryIndexDefinition());
        for (const TIndexDefinition& index : Definition.SecondaryIndexes)
            IndexFile->AddSecondaryIndexDef(index);
        IndexFile->ReplaceIndexDef(kTextIndexSlot, Definition.TextIndex ? *Definition.TextIndex
                                                                        : EmptyTextIndexDefinition());
        IndexFile->WriteDefinitions(true);
        IndexFile->WriteHeader(true);

        if (DataFile->GetBlobFieldCount() > 0) {
            BlobFile->CreateFile();
            made.push_back(BlobFile.get());
            BlobFile->WriteHeader(true);
        }
        // The new files are whole now; what is written to them from here on goes
        // through the journal.
        if (!Temporary && !Directory.IsInMemory()) {
            JournalPath = TRollbackJournal::JournalFileName(*this);
            Journaling = true;
        }
    } catch (...) {
        DataFile->Close();
        IndexFile->Close();
        BlobFile->Close();
        for (TBufferedFile* file : made) Engine.DeleteFile(file->Name, file->InMemory);
        if (OpenCount > 0) --OpenCount;
        Opened = false;
        throw;
    }
}

// The blob file is tested first, because a table without blob fields has none.
void TDataTable::DeleteFiles() {
    SetFileNames();
    DataFile->DeleteFile();
    IndexFile->DeleteFile();
    if (BlobFile->FileExists()) BlobFile->DeleteFile();
}

// Moves the files to another folder or name, or to the backup extensions. A file that doesn't
// exist is passed over, and an older backup at the target is deleted first; without ToBackup an
// existing target is left to RenameFile.
void TDataTable::RenameFiles(std::string_view TargetPath, std::string_view NewName, bool ToBackup) {
    SetFileNames();
    const std::string name = ExtractBaseFileName(NewName, Engine.TableDataExtension);
    // The files already moved, moved back should a later one fail: a table is never
    // left half under one name and half under another.
    std::vector<std::pair<TBufferedFile*, std::string>> moved;
    auto move = [&](TBufferedFile& File, const std::string& TableExtension,
                    const std::string& BackupExtension) {
        if (!File.FileExists()) return;
        const std::string target =
            TableFileName(TargetPath, name, ToBackup ? BackupExtension : TableExtension);
        if (ToBackup && Engine.FileExists(target, File.InMemory)) {
            // The engine reports errors as negative numbers: a result of -5 is raised as code 5.
            const std::int32_t result = Engine.DeleteFile(target, File.InMemory);
            if (result < 0)
                RaiseEngineError(static_cast<std::uint16_t>(-result), {}, {}, GetDatabaseName(),
                                 target);
        }
        // Noted before the rename, after which File.Name is the new name. The undo below needs
        // both: the current name to move from and the old one to return to.
        const std::string from = File.Name;
        File.RenameFile(target);
        moved.emplace_back(&File, from);
    };
    try {
        move(*DataFile, Engine.TableDataExtension, Engine.TableDataBackupExtension);
        move(*IndexFile, Engine.TableIndexExtension, Engine.TableIndexBackupExtension);
        move(*BlobFile, Engine.TableBlobExtension, Engine.TableBlobBackupExtension);
    } catch (...) {
        for (auto& [file, from] : moved) Engine.RenameFile(file->Name, file->InMemory, from);
        throw;
    }
}

// Works on closed tables alone; Open does the same itself. The result is what RecoverJournal
// returns, and false if a journal can't apply to this table.
bool TDataTable::RecoverLeftJournal() {
    if (Opened || Temporary || Directory.IsInMemory()) return false;
    SetFileNames();
    return RecoverJournal(*this);
}

// Cached buffers still describe elements that were just cut off, so they are dropped along with
// the file contents.
void TDataTable::EmptyTable() {
    for (TBufferedFile* file : Files()) {
        if (!file->Opened) continue;
        file->Truncate();
        file->DropAll();
        file->TrimCache();
    }
}

void TDataTable::EmptyIndexFile() {
    IndexFile->Truncate();
    IndexFile->DropAll();
}

// The copy is taken from the file, so changes still in the cache are flushed to it first. This
// holds outside a transaction, as FlushBuffers writes no buffers during one. EndIndexBackup has to
// be given the same TargetPath to find the copy.
void TDataTable::BackupIndexFile(std::string_view TargetPath) {
    FlushBuffers(false, false, false, false, false);
    IndexFile->CopyToFile(TableFileName(TargetPath, TableName, Engine.TableIndexBackupExtension), 0);
}

// Finishes what BackupIndexFile began. After a failure the index is restored from the copy; then
// the copy is either deleted or, if it was made in another folder, brought into the table's own
// folder.
void TDataTable::EndIndexBackup(std::string_view TargetPath, bool Succeeded, bool DeleteBackup) {
    const std::string backup =
        TableFileName(TargetPath, TableName, Engine.TableIndexBackupExtension);
    const bool memory = Directory.IsInMemory();
    auto check = [&](std::int32_t Result, const std::string& Name) {
        if (Result < 0)
            RaiseEngineError(static_cast<std::uint16_t>(-Result), {}, {}, GetDatabaseName(), Name);
    };
    if (!Succeeded) {
        IndexFile->CopyFromFile(backup, {}, 0);
        // Pages, header and definitions in memory belong to the failed work, so they are replaced
        // by those of the restored file.
        IndexFile->DropAll();
        IndexFile->ReadHeader();
        IndexFile->ReadDefinitions();
    }
    if (DeleteBackup) {
        if (Engine.FileExists(backup, memory)) check(Engine.DeleteFile(backup, memory), backup);
        return;
    }
    const std::string own = TableFileName({}, TableName, Engine.TableIndexBackupExtension);
    // The backup is already in its final place.
    if (TargetPath.empty() || backup == own) return;
    TEngineFile source(Engine);
    source.Name = backup;
    source.InMemory = memory;
    source.Open();
    // The new copy is open by now, so an older backup isn't deleted for one that can't be read.
    // The source in turn is deleted last, once the copy is complete.
    if (Engine.FileExists(own, memory)) check(Engine.DeleteFile(own, memory), own);
    source.CopyToFile(own, 0);
    source.Close();
    check(Engine.DeleteFile(backup, memory), backup);
}

// ---------------------------------------------------------------------------
// Change detection and buffers

bool TDataTable::RefreshIfChanged() {
    // Returns true if the table was found changed and the caches were dropped, false if they can
    // still be used. The data header is the single thing looked at, since every writer changes it.
    if (!Opened) return false;
    if (!DataFile->RefreshHeader()) {
        if (!JournalLeft) return false;
        // Until the journal found is gone, every look finds the table changed.
        RefuseJournalLeft();
        // The journal seen earlier no longer concerns this table. The files may have been put back
        // meanwhile, so the header is read again and the caches go as after any change.
        DataFile->ReadHeader();
    }
    DropCaches();
    // A writer that died wrote its data header first: a journal it left is put back
    // before anything of the table is read.
    if (Journaling && DiskFileExistsExactly(JournalPath) && RecoverJournal(*this)) {
        // Putting the journal back altered the files after the first DropCaches had read their
        // headers, so the data header is read and the caches are dropped a second time.
        RecoveryPending = false;
        DataFile->ReadHeader();
        DropCaches();
    } else if (CantPutBackJournal()) {
        RefuseJournalLeft();
    }
    return true;
}

// The read-only counterpart of the journaling test in Open: the table is of a kind that can have a
// journal, but its files can't be written to restore them.
bool TDataTable::CantPutBackJournal() const {
    return ReadOnly && !Remote && !Temporary && !Directory.IsInMemory();
}

// Raises an access error if a journal on disk still lists this table, and returns quietly
// otherwise. JournalLeft stays set after the error, so RefreshIfChanged repeats the look even if
// the header hasn't moved.
void TDataTable::RefuseJournalLeft() {
    // Worked out here because JournalPath is set for journaling tables, and this runs for
    // read-only ones.
    const std::string path = TRollbackJournal::JournalFileName(*this);
    JournalLeft = false;
    if (!DiskFileExistsExactly(path)) return;
    // A journal can cover several tables; it matters here only if this one is among them.
    for (const std::string& table : TablesToPutBack(path)) {
        if (!AnsiSameText(table, TableName)) continue;
        JournalLeft = true;
        RaiseEngineError(VOVIDA_OSEACCES, {}, {}, GetDatabaseName(), path);
    }
}

// Expects the data header to be current, as it rereads just the index and blob headers.
void TDataTable::DropCaches() {
    DataFile->DropAll();
    IndexFile->ReadHeader();
    IndexFile->DropAll();
    if (DataFile->GetBlobFieldCount() > 0 && HasBlobFile()) {
        BlobFile->ReadHeader();
        BlobFile->DropAll();
    }
}

// Uses the journal already set, which may be that of a running commit, or else starts the table's
// own. HeaderFirst says that the caller will keep and write the data header itself as its first
// write; without it that is done here on joining.
TRollbackJournal& TDataTable::JoinJournal(bool HeaderFirst) {
    if (!Journal) {
        if (!OwnJournal) OwnJournal = std::make_unique<TRollbackJournal>(Directory);
        Journal = OwnJournal.get();
    }
    if (!Journal->HasJoined(*this)) {
        Journal->Join(*this);
        if (!HeaderFirst) {
            // Everyone who cached the table sees its counter move and looks for the
            // journal before trusting what is on file.
            const TFileExtent header{0, kTableHeaderSize};
            // The old header has to be in the journal before the next line overwrites it, or a
            // rollback couldn't restore the counter.
            Journal->Protect(*DataFile, &header, 1);
            DataFile->WriteHeader(true);
        }
    }
    return *Journal;
}

// Has to run before the given extents are overwritten, so that the journal can keep their old
// contents. An exception here means that the write must not take place.
void TDataTable::BeforeWrite(TBufferedFile& File, const TFileExtent* Extents, std::size_t Count) {
    if (!Journaling) return;
    // Nothing goes on top of writes that are still to be put back.
    if (RecoveryPending) RaiseEngineError(VOVIDA_WRITEERR, {}, {}, GetDatabaseName(), GetDisplayName());
    JoinJournal(false).Protect(File, Extents, Count);
}

// Remembered until a flush completes or the writes are put back; till then CachesMatchFiles
// refuses to keep the caches.
void TDataTable::WriteFailed(TBufferedFile& /*File*/) {
    if (Journaling) FailedWrites = true;
}

// Bytes cut off a file couldn't be restored, so the cut is left to the journal. True means that
// the journal has taken it over; false means that the caller has to cut the file itself.
bool TDataTable::DeferCut(TBufferedFile& File, std::int64_t Offset) {
    if (!Journaling) return false;
    if (RecoveryPending) RaiseEngineError(VOVIDA_WRITEERR, {}, {}, GetDatabaseName(), GetDisplayName());
    JoinJournal(false).DeferCut(File, Offset);
    return true;
}

// Clean-up after a failed flush: restores the files and empties the caches, so that memory and
// files agree again.
void TDataTable::AbandonWrites() noexcept {
    // A commit's journal is its database's to put back; a table without a journal
    // can't put back what it wrote and keeps what it has not written yet.
    if (!Journaling || (Journal && Journal != OwnJournal.get())) return;
    // True if the files are back in their old state. Otherwise headers and definitions aren't
    // reread, because the files hold a mixture; RecoveryPending is set and FinishPendingRecovery
    // reads them later.
    const bool putBack = !PutBackOwnWrites();
    try {
        for (TBufferedFile* file : Files()) {
            if (!file->Opened) continue;
            file->DropAll();
            if (putBack) file->ReadHeader();
        }
        if (putBack) {
            IndexFile->ReadDefinitions();
            DataFile->ReadDefinitions();
        }
    } catch (...) {
    }
}

// Rolls back the table's own journal and leaves a commit's journal alone. A failure is returned
// instead of thrown, since closing and clean-up must go on; a null result means success or nothing
// to do.
std::exception_ptr TDataTable::PutBackOwnWrites() noexcept {
    std::exception_ptr failure;
    if (OwnJournal && Journal == OwnJournal.get() && OwnJournal->IsActive()) {
        try {
            OwnJournal->Rollback();
        } catch (...) {
            failure = std::current_exception();
            // The rollback failed: this object lets go of the journal, and RecoveryPending makes
            // BeforeWrite refuse until RecoverJournal has put it back. The stale header forces a
            // new look at the file.
            OwnJournal->Forget();
            DataFile->MarkHeaderStale();
            RecoveryPending = true;
        }
    }
    if (Journal == OwnJournal.get()) Journal = nullptr;
    FailedWrites = false;
    return failure;
}

void TDataTable::FinishPendingRecovery() {
    if (!RecoveryPending) return;
    RecoverJournal(*this);
    // Cleared only after RecoverJournal has returned: if it throws, the flag stays set and the
    // next flush tries again.
    RecoveryPending = false;
    for (TBufferedFile* file : Files()) {
        if (!file->Opened) continue;
        file->DropAll();
        file->ReadHeader();
    }
    IndexFile->ReadDefinitions();
    DataFile->ReadDefinitions();
}

// Writes what the three files have pending as one unit: plan, journal, write, finish. The Force
// flags write a header even if nothing else changed. With Trim the caches are cut to their limits
// afterwards, also when there was nothing to write.
void TDataTable::FlushBuffers(bool Trim, bool ForceDataHeader, bool ForceOSFlush,
                              bool ForceBlobHeader, bool ForceIndexHeader) {
    if (ReadOnly || !Opened) return;
    // Nothing reaches the files during a transaction; the requested header changes are merely
    // noted for later.
    if (TransactionActive) {
        TouchHeaders(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        return;
    }
    if (RecoveryPending) {
        // What the cache holds was built on files that are still to be put back:
        // they are put back, and what was not written yet is lost with the failure
        // that left them.
        const bool pending = !DataFile->CollectDirty(true).empty() || DataFile->HeaderChanged ||
                             !IndexFile->CollectDirty(true).empty() || IndexFile->HeaderChanged;
        // Runs after pending was worked out, because it empties the caches that pending looks at.
        FinishPendingRecovery();
        // Raised just when unwritten changes were lost. If there were none, the recovery is
        // complete and the flush goes on as usual.
        if (pending) RaiseEngineError(VOVIDA_WRITEERR, {}, {}, GetDatabaseName(), GetDisplayName());
    }
    const bool toDisk = ForceOSFlush || GetSession().GetForceBufferFlush();
    // What each file writes: its dirty elements, its definitions, its header.
    struct TPlan {
        TBufferedFile* File = nullptr;
        std::vector<TBuffer*> Dirty;
        bool Definitions = false;
        bool Header = false;
        bool Any() const { return Header || Definitions || !Dirty.empty(); }
    };
    TPlan data;
    TPlan index;
    TPlan blob;
    data.File = DataFile.get();
    index.File = IndexFile.get();
    blob.File = BlobFile.get();
    data.Dirty = DataFile->CollectDirty(false);
    data.Definitions = DataFile->DefinitionsChanged;
    // An element or definition change always brings the index header with it; the blob file below
    // follows the same rule for its blocks.
    if (IndexFile->Opened) {
        index.Dirty = IndexFile->CollectDirty(false);
        index.Definitions = IndexFile->DefinitionsChanged;
        index.Header = ForceIndexHeader || IndexFile->HeaderChanged || !index.Dirty.empty() ||
                       index.Definitions;
    }
    if (HasBlobFile()) {
        blob.Dirty = BlobFile->CollectDirty(false);
        blob.Header = ForceBlobHeader || BlobFile->HeaderChanged || !blob.Dirty.empty();
    }
    // Every change to any of the files moves the data header's counter, which is
    // what other users watch.
    data.Header = ForceDataHeader || DataFile->HeaderChanged || data.Definitions ||
                  !data.Dirty.empty() || index.Any() || blob.Any();
    auto trim = [&] {
        if (!Trim) return;
        for (TBufferedFile* file : Files())
            if (file->Opened) file->TrimCache();
    };
    // Data.Header covers every other reason to write, so without it there is nothing to do. One
    // dirty blob block, for instance, sets blob.Header and through blob.Any() also data.Header,
    // and two headers are written.
    if (!data.Header) {
        trim();
        return;
    }

    try {
        // The journal first keeps what all of it overwrites, in one write: the data
        // header, which is written first, then each file's elements, definitions and
        // header.
        if (Journaling) {
            // Joined with HeaderFirst, since the data header is kept by the loop below and is the
            // first thing written after it.
            TRollbackJournal& journal = JoinJournal(true);
            if (toDisk) journal.RequireSync();
            for (TPlan* plan : {&data, &index, &blob}) {
                if (!plan->Any()) continue;
                if (plan->Header) {
                    const TFileExtent header{0, kTableHeaderSize};
                    journal.Keep(*plan->File, &header, 1);
                }
                const std::vector<TFileExtent> runs = plan->File->DirtyExtents(plan->Dirty);
                if (!runs.empty()) journal.Keep(*plan->File, runs.data(), runs.size());
                if (plan->Definitions) {
                    // The area between the header and the first element. With a header of 512
                    // bytes and a first element at 2048, it would start at 512 and be 1536 bytes
                    // long.
                    const TFileExtent definitions{kTableHeaderSize,
                                                  plan->File->GetFirstElementOffset() - kTableHeaderSize};
                    journal.Keep(*plan->File, &definitions, 1);
                }
            }
            // The old contents must be in the journal file before the first of them is overwritten
            // below.
            journal.WritePending();
        }
        // First of all writes, so that other users see the counter move before anything else in
        // the files does.
        DataFile->WriteHeader(true);
        DataFile->WriteDirty(data.Dirty);
        if (data.Definitions) DataFile->WriteDefinitions();
        if (index.Any()) {
            IndexFile->WriteDirty(index.Dirty);
            if (index.Definitions) IndexFile->WriteDefinitions(false);
            if (index.Header) IndexFile->WriteHeader(true);
        }
        if (blob.Any()) {
            BlobFile->WriteDirty(blob.Dirty);
            if (blob.Header) BlobFile->WriteHeader(true);
        }
        // A journal brings its files to disk itself when it is finished.
        if (toDisk && !Journaling)
            for (TPlan* plan : {&data, &index, &blob})
                if (plan->Any()) plan->File->Flush();
        // The table's own journal ends with this flush, and with it the chance to roll back. A
        // commit's journal stays in place, as other tables may still have to be written under it.
        if (Journal && Journal == OwnJournal.get()) {
            OwnJournal->Finish();
            Journal = nullptr;
        }
        FailedWrites = false;
    } catch (...) {
        AbandonWrites();
        throw;
    }
    // Follows the writes, so that the buffers trimmed now have already been saved.
    trim();
}

void TDataTable::TouchHeaders(bool Data, bool Index, bool Blob) {
    if (Data) DataFile->NoteChange();
    if (Index && IndexFile->Opened) IndexFile->NoteChange();
    if (Blob && HasBlobFile()) BlobFile->NoteChange();
}

// Drops unwritten changes instead of saving them. Whatever goes wrong on the way, the caches are
// emptied before the failure is raised.
void TDataTable::DiscardBuffers(bool Trim, bool RereadHeaders, bool ReloadIndexDefs) {
    // Writes since the last completed flush (evictions inside a change) go back
    // first: what is dropped then matches the files.
    const bool wrote = OwnJournal && Journal == OwnJournal.get() && OwnJournal->IsActive();
    // Clears Journal, which is why wrote had to be worked out before this call.
    std::exception_ptr failure = PutBackOwnWrites();
    if (!failure && RecoveryPending) {
        try {
            FinishPendingRecovery();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Once writes were undone the caller's wish no longer counts: the headers in memory are newer
    // than the files and have to be reread. After a failed undo they are not, because the files
    // are still to be put back.
    if (wrote) RereadHeaders = !failure;
    for (TBufferedFile* file : Files()) {
        if (!file->Opened) continue;
        file->DropAll();
        if (Trim) file->TrimCache();
        if (RereadHeaders) file->ReadHeader();
    }
    if (failure) std::rethrow_exception(failure);
    if (ReloadIndexDefs && IndexFile->Opened) IndexFile->ReadDefinitions();
}

void TDataTable::FlushOSBuffers() {
    // With ForceBufferFlush on, FlushBuffers asks for this itself at each flush.
    if (ReadOnly || GetSession().GetForceBufferFlush()) return;
    for (TBufferedFile* file : Files())
        if (file->Opened) file->Flush();
}

// ---------------------------------------------------------------------------
// Passwords and encryption

void TDataTable::VerifyPassword(const TMD5Digest& StoredCheck) {
    // Tries the passwords known to the session and lets DoPassword supply more, until one matches
    // or DoPassword returns false, which raises the error. The match is kept in Password, which
    // EncryptBuffer and DecryptBuffer need.
    TDataSession& session = GetSession();
    for (;;) {
        if (const TDataPassword* found = session.FindPasswordByDigest(StoredCheck)) {
            Password.Assign(*found);
            return;
        }
        if (!session.DoPassword()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    }
}

// Sets Password to the session's entry for this text and returns the check value for the header:
// the password's digest, encrypted with its own cipher, so that the plain digest isn't what gets
// stored.
TMD5Digest TDataTable::MakePasswordCheck(std::string_view Text) {
    TDataSession& session = GetSession();
    for (;;) {
        if (const TDataPassword* found = session.FindPassword(Text)) {
            Password.Assign(*found);
            break;
        }
        if (!session.DoPassword()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    }
    // A copy, as the encryption works in place and must leave the digest in Password unchanged.
    TMD5Digest check = Password.GetDigest();
    Engine.EncryptBuffer(Password.GetCipher(), check.data(), static_cast<std::int32_t>(check.size()));
    return check;
}

// Needs a password set by VerifyPassword or MakePasswordCheck; without one an error is raised and
// the buffer stays as it was. DecryptBuffer keeps the same rule.
void TDataTable::EncryptBuffer(std::uint8_t* Buffer, std::int32_t Length) {
    if (!Password.IsSet()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    Engine.EncryptBuffer(Password.GetCipher(), Buffer, Length);
}

void TDataTable::DecryptBuffer(std::uint8_t* Buffer, std::int32_t Length) {
    if (!Password.IsSet()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    Engine.DecryptBuffer(Password.GetCipher(), Buffer, Length);
}

// ---------------------------------------------------------------------------
// Headers

void TDataTable::ReadHeaders() {
    DataFile->ReadHeader();
    if (IndexFile->Opened) IndexFile->ReadHeader();
    if (HasBlobFile()) BlobFile->ReadHeader();
}

// A DataFileSize of -1 means that the caller doesn't know the size. Open passes a real one if
// CheckKeptFiles has just found it.
void TDataTable::CheckHeaders(std::int64_t DataFileSize) {
    DataFile->VerifyHeader(DataFileSize);
    if (!IndexMissing && IndexFile->Opened) {
        IndexFile->VerifyHeader();
        // Every record has one key in the primary index: a record count that
        // disagrees with the keys the root page counts is a damaged header.
        const std::int64_t keys = IndexFile->CountIndexKeys(kPrimaryIndexSlot);
        // A negative count means that no number of keys is available, and the comparison is left
        // out. With 100 keys and 99 records the header is reported as corrupt.
        if (keys >= 0 && keys != DataFile->GetRecordCount())
            DataFile->RaiseFileError(VOVIDA_HEADERCORRUPT);
    }
    if (HasBlobFile()) BlobFile->VerifyHeader();
}

// Checks all three headers and reports on each instead of stopping at the first bad one. With
// Repair false they are only checked. A table without blob fields or without a blob file counts as
// valid there.
void TDataTable::VerifyHeaders(TBufferedFileCursor* Cursor, bool Repair, bool& BlobValid,
                               bool& IndexValid, bool& DataValid) {
    DataValid = DataFile->RepairHeader(Cursor, !Repair);
    IndexValid = IndexFile->RepairHeader(Cursor, !Repair);
    BlobValid = DataFile->GetBlobFieldCount() == 0 || !HasBlobFile() ||
                BlobFile->RepairHeader(Cursor, !Repair);
}

void TDataTable::SetTableAttributes(TLocaleID Locale, std::uint16_t UserMajorVersion,
                                    std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                                    std::int32_t IndexPageSize, std::string_view Description,
                                    bool Encrypted, std::string_view PasswordText,
                                    std::uint16_t UserMinorVersion) {
    // Comes first, so that a refused password raises its error before any attribute is changed.
    const TMD5Digest check = Encrypted ? MakePasswordCheck(PasswordText) : TMD5Digest{};
    DataFile->SetTableAttributes(Locale, UserMajorVersion, UserMinorVersion, Encrypted, check,
                                 Description, IndexPageSize, BlobBlockSize, LastAutoIncValue);
}

// ---------------------------------------------------------------------------
// Elements

bool TDataTable::GetRecordBuffer(TBufferedFileCursor* Cursor, std::int32_t Slot, int Direction,
                                 TRecord*& Record) {
    // On false Record is null. The cast below relies on the data file creating its buffers as
    // TRecord objects; the page and block getters rely on the same for their files.
    TBuffer* buffer = nullptr;
    Record = nullptr;
    if (!DataFile->GetBuffer(Cursor, 0, Slot, Direction != kReadDirectionNone, Direction, buffer))
        return false;
    Record = static_cast<TRecord*>(buffer);
    return true;
}

bool TDataTable::GetIndexPage(TBufferedFileCursor* Cursor, std::int32_t IndexSlot,
                              std::int32_t PageNumber, TPage*& Page) {
    TBuffer* buffer = nullptr;
    Page = nullptr;
    // Pages are asked for by number without a reading direction, unlike records and blob blocks,
    // whose callers can pass one.
    if (!IndexFile->GetBuffer(Cursor, IndexSlot, PageNumber, false, kReadDirectionNone, buffer))
        return false;
    Page = static_cast<TPage*>(buffer);
    return true;
}

bool TDataTable::GetBlobBlock(TBufferedFileCursor* Cursor, std::int32_t BlockNumber,
                              int Direction, TBlock*& Block) {
    TBuffer* buffer = nullptr;
    Block = nullptr;
    if (!BlobFile->GetBuffer(Cursor, 0, BlockNumber, Direction != kReadDirectionNone, Direction,
                             buffer))
        return false;
    Block = static_cast<TBlock*>(buffer);
    return true;
}

// The page belongs to the caller. It is released from its first owner only after Clear, so an
// exception there still frees it.
std::unique_ptr<TPage> TDataTable::NewWorkPage(std::int32_t IndexSlot) {
    std::unique_ptr<TBuffer> buffer = IndexFile->CreateBufferObject();
    buffer->Clear(IndexSlot);
    return std::unique_ptr<TPage>(static_cast<TPage*>(buffer.release()));
}

std::unique_ptr<TRecord> TDataTable::NewWorkRecord() {
    std::unique_ptr<TBuffer> buffer = DataFile->CreateBufferObject();
    buffer->Clear(0);
    return std::unique_ptr<TRecord>(static_cast<TRecord*>(buffer.release()));
}

// A snapshot of the header held in memory, which can be newer than the one on disk until the next
// flush.
std::array<std::uint8_t, kTableHeaderSize> TDataTable::GetDataHeader() const {
    std::array<std::uint8_t, kTableHeaderSize> header{};
    std::memcpy(header.data(), DataFile->GetHeaderBytes(), header.size());
    return header;
}

std::array<std::uint8_t, kTableHeaderSize> TDataTable::GetIndexHeader() const {
    std::array<std::uint8_t, kTableHeaderSize> header{};
    std::memcpy(header.data(), IndexFile->GetHeaderBytes(), header.size());
    return header;
}

// Without blob fields there is no blob header to copy, and the result is all zeros.
std::array<std::uint8_t, kTableHeaderSize> TDataTable::GetBlobHeader() const {
    std::array<std::uint8_t, kTableHeaderSize> header{};
    if (DataFile->GetBlobFieldCount() > 0)
        std::memcpy(header.data(), BlobFile->GetHeaderBytes(), header.size());
    return header;
}

// ---------------------------------------------------------------------------
// Lock guards

TTableLockGuard::TTableLockGuard(TDataTable& Table, bool Write) : Table(Table), Write(Write) {
    // Takes the table lock and notes whether it was this guard that got it. If the lock was held
    // before, Took stays false and the unlock is left to the outer holder, so guards can be
    // nested. Took is also false for a table without a lock object.
    const std::uint8_t flag = Write ? kTableWriteLocked : kTableReadLocked;
    auto holds = [&] { return Table.GetLocks() && Table.GetLocks()->Holds(flag); };
    const bool heldBefore = holds();
    Changed = Write ? Table.WriteLockTable() : Table.ReadLockTable();
    Took = !heldBefore && holds();
}

// Covers the ways out that skip Release, above all exceptions, so an error in unlocking is
// swallowed here.
TTableLockGuard::~TTableLockGuard() {
    if (!Took) return;
    try {
        Unlock();
    } catch (...) {
    }
}

// Unlocks early and lets an error reach the caller. Took is cleared beforehand, so the destructor
// doesn't unlock a second time even if this throws.
void TTableLockGuard::Release() {
    if (!Took) return;
    Took = false;
    Unlock();
}

void TTableLockGuard::Unlock() {
    Took = false;
    if (Write)
        Table.WriteUnlockTable();
    else
        Table.ReadUnlockTable();
}

}  // namespace vovida
