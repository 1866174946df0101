#include "storage/engine/data_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/engine/data_directory.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

constexpr std::size_t kMaxTableNameLength = 60;

std::string CutTableName(std::string_view Name) {
    std::string name = TrimName(Name);
    if (name.size() > kMaxTableNameLength) name.resize(kMaxTableNameLength);
    return name;
}

}  // namespace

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
      DataFile(std::make_unique<TDataFile>(Engine, this)),
      Password(Engine) {
    IndexFile = std::make_unique<TIndexFile>(Engine, this, *DataFile);
    BlobFile = std::make_unique<TBlobFile>(Engine, this, *DataFile);
    RecordLocks.SetSize(kInitialLockBitmapRecords);
    PendingUnlocks.SetSize(kInitialLockBitmapRecords);
    Semaphores.SetSize(kMaxSemaphores);
}

TDataTable::~TDataTable() {
    if (!Opened) return;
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

void TDataTable::SetTableName(std::string_view Name) {
    TableName = CutTableName(Name);
    DisplayName.clear();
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

std::string TDataTable::TableFileName(std::string_view TargetPath, std::string_view Name,
                                      std::string_view Extension) const {
    const std::string folder =
        TargetPath.empty() ? Directory.GetDirectoryPath() : AddTrailingBackslash(TargetPath);
    return ChangeOrAppendFileExt(folder + std::string(Name), Engine.TableDataExtension, Extension);
}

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
    if (!Uncounted) ++OpenCount;
    if (Opened) return;
    try {
        IndexMissing = false;
        Written = false;
        TableLocked = false;
        TableUnlockPending = false;
        ReadOnly = ReadOnlyRequested || Directory.IsReadOnly();
        SetFileNames();
        Opened = true;
        DataFile->Open();
        try {
            IndexFile->Open();
        } catch (const EVOVIDAEngineError& e) {
            if (e.ErrorCode != VOVIDA_OSENOENT && e.ErrorCode != VOVIDA_READERR) throw;
            RecreateIndexFile();
            IndexMissing = true;
        }
        if (DataFile->GetBlobFieldCount() > 0) BlobFile->Open();

        ReadOnlyByAttribute = false;
        for (const TBufferedFile* file : Files()) {
            if (!file->Opened) continue;
            if (file->ReadOnly) ReadOnly = true;
            if (file->ReadOnlyAttribute) ReadOnlyByAttribute = true;
        }
        if (ReadOnlyByAttribute) ReadOnly = true;

        Locks = (Exclusive || ReadOnlyByAttribute) ? nullptr
                                                   : Directory.GetLocks()->GetTableLocks(TableName);
        TTableReadLockGuard lock(*this);
        ReadHeaders();
        if (CheckHeadersNow) CheckHeaders();
        lock.Release();
    } catch (...) {
        if (!Uncounted && OpenCount > 0) --OpenCount;
        ReleaseAndCloseFiles();
        throw;
    }
}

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

void TDataTable::Close(bool DiscardTemporary, bool Uncounted) {
    if (!Opened) return;
    if (!Uncounted && OpenCount > 0) --OpenCount;
    if (TransactionActive) return;
    if (Directory.GetKeepTablesOpen() && !Uncounted && !Exclusive) return;
    if (OpenCount > 0) return;
    try {
        FlushForClose(DiscardTemporary);
    } catch (...) {
        if (!Uncounted) ++OpenCount;
        throw;
    }
    ReleaseAndCloseFiles();
}

void TDataTable::FlushForClose(bool DiscardTemporary) {
    if (!Opened || !Exclusive || ReadOnly) return;
    if (Temporary && DiscardTemporary)
        DiscardBuffers(false, false, false);
    else
        FlushBuffers(true, false, false, false, false);
}

void TDataTable::ReleaseAndCloseFiles() noexcept {
    for (std::int32_t r = 0; RecordLocks.FindNext(r, 1);) DataFile->UnlockRecordByte(r);
    for (std::int32_t r = 0; PendingUnlocks.FindNext(r, 1);) DataFile->UnlockRecordByte(r);
    if (TableLocked || TableUnlockPending) DataFile->UnlockTableBytes();
    for (std::int32_t s = 0; Semaphores.FindNext(s, 1);) DataFile->UnlockSemaphoreByte(s);
    RecordLocks.ClearAll();
    PendingUnlocks.ClearAll();
    Semaphores.ClearAll();
    TableLocked = false;
    TableUnlockPending = false;
    TransactionActive = false;
    if (Locks) {
        Locks->ReleaseAllQuietly();
        Locks = nullptr;
    }
    IndexFile->Close();
    BlobFile->Close();
    DataFile->Close();
    Opened = false;
}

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
            GetSession().AddPassword(Definition.Password);
            check = MakePasswordCheck(Definition.Password);
        }
        DataFile->SetFieldDefinitions(Definition.Fields);
        DataFile->SetTableAttributes(Definition.Locale, Definition.UserMajorVersion,
                                     Definition.UserMinorVersion, Definition.Encrypted, check,
                                     Definition.Description, Definition.IndexPageSize,
                                     Definition.BlobBlockSize,
                                     std::max(Definition.LastAutoIncValue, 0));
        DataFile->WriteDefinitions();
        DataFile->WriteHeader(true);

        IndexFile->CreateFile();
        made.push_back(IndexFile.get());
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

void TDataTable::DeleteFiles() {
    SetFileNames();
    DataFile->DeleteFile();
    IndexFile->DeleteFile();
    if (BlobFile->FileExists()) BlobFile->DeleteFile();
}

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
            const std::int32_t result = Engine.DeleteFile(target, File.InMemory);
            if (result < 0)
                RaiseEngineError(static_cast<std::uint16_t>(-result), {}, {}, GetDatabaseName(),
                                 target);
        }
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

void TDataTable::BackupIndexFile(std::string_view TargetPath) {
    FlushBuffers(false, false, false, false, false);
    IndexFile->CopyToFile(TableFileName(TargetPath, TableName, Engine.TableIndexBackupExtension), 0);
}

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
        IndexFile->DropAll();
        IndexFile->ReadHeader();
        IndexFile->ReadDefinitions();
    }
    if (DeleteBackup) {
        if (Engine.FileExists(backup, memory)) check(Engine.DeleteFile(backup, memory), backup);
        return;
    }
    const std::string own = TableFileName({}, TableName, Engine.TableIndexBackupExtension);
    if (TargetPath.empty() || backup == own) return;
    TEngineFile source(Engine);
    source.Name = backup;
    source.InMemory = memory;
    source.Open();
    if (Engine.FileExists(own, memory)) check(Engine.DeleteFile(own, memory), own);
    source.CopyToFile(own, 0);
    source.Close();
    check(Engine.DeleteFile(backup, memory), backup);
}

// ---------------------------------------------------------------------------
// Change detection and buffers

bool TDataTable::RefreshIfChanged() {
    if (!Opened || !DataFile->RefreshHeader()) return false;
    DataFile->DropAll();
    IndexFile->ReadHeader();
    IndexFile->DropAll();
    if (DataFile->GetBlobFieldCount() > 0 && HasBlobFile()) {
        BlobFile->ReadHeader();
        BlobFile->DropAll();
    }
    return true;
}

void TDataTable::FlushBuffers(bool Trim, bool ForceDataHeader, bool ForceOSFlush,
                              bool ForceBlobHeader, bool ForceIndexHeader) {
    if (ReadOnly || !Opened) return;
    if (TransactionActive) {
        TouchHeaders(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        return;
    }
    const bool toDisk = ForceOSFlush || GetSession().GetForceBufferFlush();
    // Elements, then definitions, then the header, so that a header others read
    // never runs ahead of what it describes. Returns whether anything was written.
    auto flush = [&](TBufferedFile& File, bool ForceHeader, auto WriteDefinitions) {
        bool wrote = File.FlushDirty(false);
        wrote = WriteDefinitions() || wrote;
        wrote = File.WriteHeader(ForceHeader || wrote) || wrote;
        if (wrote && toDisk) File.Flush();
        if (Trim) File.TrimCache();
        return wrote;
    };
    const bool dataWritten = flush(*DataFile, ForceDataHeader, [&] {
        const bool changed = DataFile->DefinitionsChanged;
        DataFile->WriteDefinitions();
        return changed;
    });
    bool otherWritten = flush(*IndexFile, ForceIndexHeader, [&] {
        const bool changed = IndexFile->DefinitionsChanged;
        IndexFile->WriteDefinitions(false);
        return changed;
    });
    if (HasBlobFile()) otherWritten = flush(*BlobFile, ForceBlobHeader, [] { return false; }) || otherWritten;
    // Other users watch only the data header's counter.
    if (otherWritten && !dataWritten) {
        DataFile->WriteHeader(true);
        if (toDisk) DataFile->Flush();
    }
}

void TDataTable::TouchHeaders(bool Data, bool Index, bool Blob) {
    if (Data) DataFile->NoteChange();
    if (Index && IndexFile->Opened) IndexFile->NoteChange();
    if (Blob && HasBlobFile()) BlobFile->NoteChange();
}

void TDataTable::DiscardBuffers(bool Trim, bool RereadHeaders, bool ReloadIndexDefs) {
    for (TBufferedFile* file : Files()) {
        if (!file->Opened) continue;
        file->DropAll();
        if (Trim) file->TrimCache();
        if (RereadHeaders) file->ReadHeader();
    }
    if (ReloadIndexDefs && IndexFile->Opened) IndexFile->ReadDefinitions();
}

void TDataTable::FlushOSBuffers() {
    if (ReadOnly || GetSession().GetForceBufferFlush()) return;
    for (TBufferedFile* file : Files())
        if (file->Opened) file->Flush();
}

// ---------------------------------------------------------------------------
// Passwords and encryption

void TDataTable::VerifyPassword(const TMD5Digest& StoredCheck) {
    TDataSession& session = GetSession();
    for (;;) {
        if (const TDataPassword* found = session.FindPasswordByDigest(StoredCheck)) {
            Password.Assign(*found);
            return;
        }
        if (!session.DoPassword()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    }
}

TMD5Digest TDataTable::MakePasswordCheck(std::string_view Text) {
    TDataSession& session = GetSession();
    for (;;) {
        if (const TDataPassword* found = session.FindPassword(Text)) {
            Password.Assign(*found);
            break;
        }
        if (!session.DoPassword()) RaiseTableError(VOVIDA_NOTSUFFTABLERIGHTS);
    }
    TMD5Digest check = Password.GetDigest();
    Engine.EncryptBuffer(Password.GetCipher(), check.data(), static_cast<std::int32_t>(check.size()));
    return check;
}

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

void TDataTable::CheckHeaders() {
    DataFile->VerifyHeader();
    if (!IndexMissing && IndexFile->Opened) {
        IndexFile->VerifyHeader();
        // Every record has one key in the primary index: a record count that
        // disagrees with the keys the root page counts is a damaged header.
        const std::int64_t keys = IndexFile->CountIndexKeys(kPrimaryIndexSlot);
        if (keys >= 0 && keys != DataFile->GetRecordCount())
            DataFile->RaiseFileError(VOVIDA_HEADERCORRUPT);
    }
    if (HasBlobFile()) BlobFile->VerifyHeader();
}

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
    const TMD5Digest check = Encrypted ? MakePasswordCheck(PasswordText) : TMD5Digest{};
    DataFile->SetTableAttributes(Locale, UserMajorVersion, UserMinorVersion, Encrypted, check,
                                 Description, IndexPageSize, BlobBlockSize, LastAutoIncValue);
}

// ---------------------------------------------------------------------------
// Elements

bool TDataTable::GetRecordBuffer(TBufferedFileCursor* Cursor, std::int32_t Slot, int Direction,
                                 TRecord*& Record) {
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

std::array<std::uint8_t, kTableHeaderSize> TDataTable::GetBlobHeader() const {
    std::array<std::uint8_t, kTableHeaderSize> header{};
    if (DataFile->GetBlobFieldCount() > 0)
        std::memcpy(header.data(), BlobFile->GetHeaderBytes(), header.size());
    return header;
}

// ---------------------------------------------------------------------------
// Lock guards

TTableLockGuard::TTableLockGuard(TDataTable& Table, bool Write) : Table(Table), Write(Write) {
    const std::uint8_t flag = Write ? kTableWriteLocked : kTableReadLocked;
    auto holds = [&] { return Table.GetLocks() && Table.GetLocks()->Holds(flag); };
    const bool heldBefore = holds();
    Changed = Write ? Table.WriteLockTable() : Table.ReadLockTable();
    Took = !heldBefore && holds();
}

TTableLockGuard::~TTableLockGuard() {
    if (!Took) return;
    try {
        Unlock();
    } catch (...) {
    }
}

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
