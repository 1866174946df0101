// Backup and restore of a database's tables (TDataDirectory, data_directory.h).
//
// Backup file (little-endian; a short text is a length byte and that many
// characters):
//
//   Section         Size    Field
//   head            16      MD5 digest of the engine signature text
//                   8       int64 engine version, 42600
//                   8       date and time of the backup (double, days since 30
//                           December 1899)
//                   1 + n   short text: description
//                   4       int32 table count N
//                   N x     short texts: the table names, without folder and data
//                   (1 + n) extension
//   per table, in   1 + n   short text: the data file's name (without folder)
//   the same order  4       int32 number of BLOB fields of the table
//                   8       int64 size of the data file
//                   ...     the data file's copy image (file_copy.h)
//                   1 + n   short text: the index file's name
//                   8       int64 size of the index file
//                   ...     its image
//   only with       1 + n   short text: the BLOB file's name
//   BLOB fields     8       int64 size of the BLOB file
//                   ...     its image
//
// A size is what its image restores: the file's length when it was copied (for a
// sound file its first element's offset plus element size times element count).
//
// A reader trusts nothing of the file before it has checked it: the digest must be
// the engine's signature's or the default signature's; the count lies within the
// 4096 tables of a lock file; each table name is a plain name (not empty, at most
// 60 characters, no folder separator, drive colon, control character or "..", no
// blanks around it, no data extension) and names no other table of the file; each
// file name is its table's name with that file's extension (case ignored); the
// BLOB field count and the sizes lie within the table formats' limits. Anything else
// is 12036. An image that is damaged or ends early raises 15002 or 9217 from the
// copy routines.
//
// A backup is a consistent picture of its tables: it holds every transaction byte
// of the lock file, which every writer takes before it writes (a table's own byte
// with its write lock, or all of them for a transaction over the whole database),
// so no other process or session writes while the files are copied. It is written
// under a side name beside the file asked for and takes that name in one step once
// it is whole.
//
// A restore holds every transaction byte and every write slot, and works in two
// rounds. First it reads the whole backup file: every listed table's files are
// restored beside the database's files under side names that are no table's, the
// others are read past. A file that turns out damaged or cut then leaves nothing
// behind. Then each table in turn takes its new files as one change (a move record,
// table_file_moves.h): its old files step aside, the new ones take their names, the
// old ones are removed last; a process that dies on the way leaves the table as it
// was or as restored, and the next open finishes the change. A table that anyone
// has open (a cursor of this database, or any open of its files by another session
// or process, which an exclusive open of each file tells) is left as it is, with a
// log line. A process that dies before a table's change leaves the side files
// behind; they are no table's files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/base_file.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/date_time.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

constexpr std::int64_t kBackupEngineVersion = 42600;
constexpr std::int32_t kMaxBackupTables = kMaxLockFileTables;
constexpr std::size_t kMaxTableNameLength = 60;
// The largest table file of any engine setting (large files on).
constexpr std::int64_t kLargestTableFile = 128'000'000'000LL;
// A backup file being written, beside the file it becomes.
constexpr const char* kBackupSideSuffix = ".bkp";
// A table file being restored, beside the table's files.
constexpr const char* kRestoreSideSuffix = ".rst";
// An old table file that steps aside while a restored one takes its name.
constexpr const char* kAsideSuffix = ".old";

// The words of the log lines after the table name, by file kind.
constexpr std::array<const char*, kTableFileKinds> kBackupWords = {" (data) ", " (index) ",
                                                                   " (BLOBs) "};
constexpr std::array<const char*, kTableFileKinds> kRestoreWords = {" (data) ", " (indexes) ",
                                                                    " (BLOBs) "};

// Whether Name can stand for a table of a folder: the name a database keeps for it
// (trimmed, without data extension), and nothing that reaches out of the folder.
bool IsPlainTableName(const std::string& Name, const std::string& DataExtension) {
    if (Name.empty() || Name.size() > kMaxTableNameLength) return false;
    if (Name.find("..") != std::string::npos) return false;
    for (const char c : Name)
        if (IsPathDelimiter(c) || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return TrimName(Name) == Name && ExtractBaseFileName(Name, DataExtension) == Name;
}

void PutShortText(std::vector<std::uint8_t>& Bytes, std::string_view Text) {
    const std::string text = ToShortString(Text);
    Bytes.push_back(static_cast<std::uint8_t>(text.size()));
    Bytes.insert(Bytes.end(), text.begin(), text.end());
}

void PutInt32(std::vector<std::uint8_t>& Bytes, std::int32_t Value) {
    std::uint8_t raw[4];
    PutLE32(raw, static_cast<std::uint32_t>(Value));
    Bytes.insert(Bytes.end(), raw, raw + 4);
}

void PutInt64(std::vector<std::uint8_t>& Bytes, std::int64_t Value) {
    std::uint8_t raw[8];
    PutLE64(raw, static_cast<std::uint64_t>(Value));
    Bytes.insert(Bytes.end(), raw, raw + 8);
}

void WriteBytes(TEngineFile& File, const std::vector<std::uint8_t>& Bytes) {
    File.Write(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
}

// Reads a backup file from its position: every read is whole (9217 otherwise), and
// what does not hold (Invalid) is 12036 with the file's name.
class TBackupReader {
  public:
    explicit TBackupReader(TEngineFile& File) : File(File) {}

    void Read(void* Buffer, std::int32_t Count) {
        if (Count > 0) File.Read(Buffer, Count, false);
    }
    std::string ShortText() {
        std::uint8_t length = 0;
        Read(&length, 1);
        std::string text(length, '\0');
        Read(text.data(), length);
        return text;
    }
    std::int32_t Int32() {
        std::uint8_t raw[4];
        Read(raw, 4);
        return static_cast<std::int32_t>(GetLE32(raw));
    }
    std::int64_t Int64() {
        std::uint8_t raw[8];
        Read(raw, 8);
        return static_cast<std::int64_t>(GetLE64(raw));
    }
    double Double() {
        std::uint8_t raw[8];
        Read(raw, 8);
        return GetLEDouble(raw);
    }
    // Reads the name of Table's file of Extension, which must be that name.
    void FileName(const std::string& Table, const std::string& Extension) {
        if (!AnsiSameText(ShortText(), Table + Extension)) Invalid();
    }
    // Reads a file size.
    std::int64_t FileSize() {
        const std::int64_t size = Int64();
        if (size < 0 || size > kLargestTableFile) Invalid();
        return size;
    }
    [[noreturn]] void Invalid() const {
        RaiseEngineError(VOVIDA_BADSIGNATURE, {}, {}, {}, File.Name);
    }

  private:
    TEngineFile& File;
};

struct TBackupHead {
    double DateTime = 0;
    std::string Description;
    std::vector<std::string> Tables;  // plain names, none twice
};

TBackupHead ReadHead(TBackupReader& Reader, const TDataEngine& Engine) {
    TMD5Digest digest{};
    Reader.Read(digest.data(), static_cast<std::int32_t>(digest.size()));
    if (!SameDigestMD5(digest, Engine.SignatureDigest) &&
        !SameDigestMD5(digest, DigestStringMD5(kDefaultEngineSignature)))
        Reader.Invalid();
    TBackupHead head;
    Reader.Int64();  // the engine version that wrote it
    head.DateTime = Reader.Double();
    head.Description = Reader.ShortText();
    const std::int32_t count = Reader.Int32();
    if (count < 0 || count > kMaxBackupTables) Reader.Invalid();
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name = Reader.ShortText();
        if (!IsPlainTableName(name, Engine.TableDataExtension)) Reader.Invalid();
        for (const std::string& other : head.Tables)
            if (AnsiSameText(other, name)) Reader.Invalid();
        head.Tables.push_back(std::move(name));
    }
    return head;
}

// The lock file's transaction bytes and write slots that a backup or restore holds,
// released when the scope ends (quietly on an error path).
class TDatabaseLocksHeld {
  public:
    explicit TDatabaseLocksHeld(TDataDirectoryLocks& Locks) : Locks(Locks) {}
    ~TDatabaseLocksHeld() {
        try {
            Release();
        } catch (...) {
        }
    }
    TDatabaseLocksHeld(const TDatabaseLocksHeld&) = delete;
    TDatabaseLocksHeld& operator=(const TDatabaseLocksHeld&) = delete;

    void TakeTransactionLocks() {
        Locks.TransLockAll();
        Trans = true;
    }
    void TakeWriteLocks() {
        Locks.WriteLockAll();
        Write = true;
    }
    void Release() {
        if (Write) {
            Write = false;
            Locks.WriteUnlockAll();
        }
        if (Trans) {
            Trans = false;
            Locks.TransUnlockAll();
        }
    }

  private:
    TDataDirectoryLocks& Locks;
    bool Trans = false;  // all transaction bytes are held
    bool Write = false;  // all write slots are held
};

}  // namespace

struct TDataDirectory::TRestoredTable {
    std::string Name;  // the table, as the backup file names it
    // The side names of its restored files by kind; empty for a file the backup
    // does not hold (a table without BLOB fields has no BLOB file).
    std::array<std::string, kTableFileKinds> Files;
};

// ---------------------------------------------------------------------------
// Handlers

void TDataDirectory::DoLog(const std::string& Text) {
    if (LogHandler) LogHandler(Text);
}

void TDataDirectory::DoProgress(const std::string& FileName, std::uint16_t Percent) {
    if (!ProgressHandler) return;
    const TDataEngine& engine = Session.GetEngine();
    const std::string file = ExtractFileName(FileName);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return;
    const std::string extension = file.substr(dot);
    static constexpr std::array<const char*, kTableFileKinds> kWords = {" (data)", " (indexes)",
                                                                        " (BLOBs)"};
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind)
        if (AnsiSameText(extension, engine.TableExtension(kind))) {
            ProgressHandler(file.substr(0, dot) + kWords[kind], Percent);
            return;
        }
}

void TDataDirectory::SendTableList(const std::vector<std::string>& Tables) const {
    Session.WriteRequestInt32(static_cast<std::int32_t>(Tables.size()));
    for (const std::string& table : Tables) Session.WriteRequestText(ToShortString(table));
}

// ---------------------------------------------------------------------------
// Backup

bool TDataDirectory::Backup(const std::string& FileName, const std::string& Description,
                            const std::vector<std::string>& Tables, std::uint8_t CompressionLevel,
                            bool WantProgress, bool WantLog) {
    if (Remote) {
        // The server writes the backup and reports its progress and log lines back.
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_BACKUP);
        Session.WriteRequestText(ToShortString(FileName));
        Session.WriteRequestText(ToShortString(Description));
        Session.WriteRequestByte(CompressionLevel);
        SendTableList(Tables);
        Session.WriteRequestBool(WantProgress);
        Session.WriteRequestBool(WantLog);
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        return Session.ReadReplyBool();
    }
    TDataEngine& engine = Session.GetEngine();
    const std::string display = GetDisplayName();
    TDatabaseLocksHeld locks(*Locks);
    TEngineFile file(engine);
    std::string side;  // the backup being written, until it takes FileName
    auto discard = [&] {
        file.Close();
        if (!side.empty()) engine.DeleteFile(side, false);
    };
    try {
        CommitActiveTransaction();
        DoLog("Backup of database " + display + " started at " + TDataCursor::LogTimeText());
        locks.TakeTransactionLocks();

        std::vector<std::string> names;
        for (const std::string& entry : Tables) {
            std::string name = TableNameOf(entry);
            // No backup holds a name that its restore would refuse.
            if (!IsPlainTableName(name, engine.TableDataExtension))
                RaiseEngineError(VOVIDA_BADSIGNATURE, {}, {}, display, name);
            bool listed = false;
            for (const std::string& other : names) listed = listed || AnsiSameText(other, name);
            if (!listed) names.push_back(std::move(name));
        }

        side = engine.GetUniqueFileName(ExtractFileFolder(FileName), kBackupSideSuffix, false);
        file.Name = side;
        file.Exclusive = true;
        file.CreateFile();
        DoLog("Backup file " + FileName + " created");

        std::vector<std::uint8_t> head(engine.SignatureDigest.begin(),
                                       engine.SignatureDigest.end());
        PutInt64(head, kBackupEngineVersion);
        std::uint8_t when[8];
        PutLEDouble(when, Now());
        head.insert(head.end(), when, when + 8);
        PutShortText(head, Description);
        PutInt32(head, static_cast<std::int32_t>(names.size()));
        for (const std::string& name : names) PutShortText(head, name);
        WriteBytes(file, head);
        for (const std::string& name : names) BackupTable(file, name, CompressionLevel);

        file.Flush();
        file.Close();
        if (!ReplaceDiskFile(side, FileName))
            RaiseEngineError(RecordOSError(), {}, {}, display, FileName);
        side.clear();
        locks.Release();
        DoLog("Backup of database " + display + " completed at " + TDataCursor::LogTimeText());
        return true;
    } catch (const EVOVIDAEngineError& e) {
        discard();
        DoLog("Error during backup of database " + display + " - " + e.what());
        return false;
    } catch (...) {
        discard();
        throw;
    }
}

void TDataDirectory::BackupTable(TEngineFile& File, const std::string& Name, std::uint8_t Level) {
    DoLog("Starting backup of table " + Name);
    TDataTable* table = OpenTable(Name, {}, true, false, false, false, false, false);
    try {
        // A table this database had open may have missed a writer that died since:
        // what its journal holds goes back before the files are copied.
        table->RefreshIfChanged();
        const std::int32_t blobFields = table->GetDataFile().GetBlobFieldCount();
        const std::int32_t step = Session.GetProgressStepPercent();
        const TCopyProgress progress = [this](const std::string& FileName, std::int32_t Percent) {
            DoProgress(FileName, static_cast<std::uint16_t>(Percent));
        };
        TBufferedFile* files[] = {&table->GetDataFile(), &table->GetIndexFile(),
                                  &table->GetBlobFile()};
        for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
            if (kind == tfBlob && blobFields == 0) break;
            TBufferedFile& source = *files[kind];
            // The size is what the image will hold: the file as it is.
            const std::int64_t size = source.GetSize();
            std::vector<std::uint8_t> entry;
            PutShortText(entry, ExtractFileName(source.Name));
            if (kind == tfData) PutInt32(entry, blobFields);
            PutInt64(entry, size);
            WriteBytes(File, entry);
            DoLog("Backing up table " + Name + kBackupWords[kind] + std::to_string(size) +
                  " bytes");
            source.CopyToHandleWithProgress(File, Level, progress, step);
        }
    } catch (...) {
        try {
            CloseTable(table, false, false, false, false);
        } catch (...) {
        }
        throw;
    }
    DoLog("Backup of table " + Name + " completed");
    CloseTable(table, false, false, false, false);
}

// ---------------------------------------------------------------------------
// Backup info

bool TDataDirectory::GetBackupInfo(const std::string& FileName, std::string& Description,
                                   double& BackupDateTime, std::vector<std::string>& Tables) {
    Tables.clear();
    try {
        if (Remote) {
            TRemoteRequestLock lock(Session);
            StartRequest(REQUEST_BACKUPINFO);
            Session.WriteRequestText(ToShortString(FileName));
            Session.PackRequest();
            SendAndWait();
            Session.CheckReplyStatus();
            if (!Session.ReadReplyBool()) return false;
            Description = Session.ReadReplyText();
            std::uint8_t when[8] = {};
            if (Session.ReadReplyValue(when, sizeof when) != sizeof when)
                RaiseEngineError(VOVIDA_UNCOMPRESS, Session.GetRemoteName());
            BackupDateTime = GetLEDouble(when);
            const std::int32_t count = Session.ReadReplyCount();
            for (std::int32_t i = 0; i < count; ++i) Tables.push_back(Session.ReadReplyText());
            return true;
        }
        TEngineFile file(Session.GetEngine());
        file.Name = FileName;
        file.Exclusive = true;
        file.ReadOnly = true;
        file.Open();
        TBackupReader reader(file);
        TBackupHead head = ReadHead(reader, Session.GetEngine());
        file.Close();
        Description = std::move(head.Description);
        BackupDateTime = head.DateTime;
        Tables = std::move(head.Tables);
        return true;
    } catch (...) {
        Tables.clear();
        return false;
    }
}

// ---------------------------------------------------------------------------
// Restore

bool TDataDirectory::Restore(const std::string& FileName, const std::vector<std::string>& Tables,
                             bool WantProgress, bool WantLog) {
    if (Remote) {
        TRemoteRequestLock lock(Session);
        StartRequest(REQUEST_RESTORE);
        Session.WriteRequestText(ToShortString(FileName));
        SendTableList(Tables);
        Session.WriteRequestBool(WantProgress);
        Session.WriteRequestBool(WantLog);
        Session.PackRequest();
        SendAndWait();
        Session.CheckReplyStatus();
        return Session.ReadReplyBool();
    }
    TDataEngine& engine = Session.GetEngine();
    const bool memory = IsInMemory();
    const std::string display = GetDisplayName();
    TDatabaseLocksHeld locks(*Locks);
    TEngineFile file(engine);
    std::vector<TRestoredTable> restored;
    // Side files that took no table's place go again.
    auto removeSideFiles = [&](TRestoredTable& Table) {
        for (std::string& side : Table.Files) {
            if (!side.empty()) engine.DeleteFile(side, memory);
            side.clear();
        }
    };
    auto discard = [&] {
        file.Close();
        for (TRestoredTable& table : restored) removeSideFiles(table);
    };
    try {
        CommitActiveTransaction();
        DoLog("Restore of database " + display + " started at " + TDataCursor::LogTimeText());
        CheckWritable(display);
        locks.TakeTransactionLocks();
        file.Name = FileName;
        file.Exclusive = true;
        file.ReadOnly = true;
        file.Open();
        DoLog("Backup file " + FileName + " read");
        locks.TakeWriteLocks();

        TBackupReader reader(file);
        const TBackupHead head = ReadHead(reader, engine);
        bool result = true;
        std::vector<bool> wanted(head.Tables.size(), false);
        for (const std::string& entry : Tables) {
            const std::string name = TableNameOf(entry);
            bool found = false;
            for (std::size_t i = 0; i < head.Tables.size(); ++i)
                if (AnsiSameText(head.Tables[i], name)) wanted[i] = found = true;
            if (!found) {
                DoLog("Table " + name + " is not in the backup file " + FileName);
                result = false;
            }
        }

        // Every image is read, the listed tables' into side files, before any table
        // changes: a damaged or cut file changes nothing.
        const std::int32_t step = Session.GetProgressStepPercent();
        for (std::size_t i = 0; i < head.Tables.size(); ++i) {
            const std::string& name = head.Tables[i];
            if (wanted[i]) {
                restored.push_back(TRestoredTable{name, {}});
                DoLog("Starting restore of table " + name);
            }
            std::int32_t blobFields = 0;
            for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
                if (kind == tfBlob && blobFields == 0) break;
                const std::string& extension = engine.TableExtension(kind);
                reader.FileName(name, extension);
                if (kind == tfData) {
                    blobFields = reader.Int32();
                    if (blobFields < 0 || blobFields > kMaxFieldCount) reader.Invalid();
                }
                const std::int64_t size = reader.FileSize();
                if (!wanted[i]) {
                    file.SkipCopiedData(size);
                    continue;
                }
                DoLog("Restoring table " + name + kRestoreWords[kind] + std::to_string(size) +
                      " bytes");
                std::string& sideName = restored.back().Files[kind];
                sideName = engine.GetUniqueFileName(DirectoryPath, kRestoreSideSuffix, memory);
                TEngineFile side(engine);
                side.Name = sideName;
                side.InMemory = memory;
                side.CreateFile();
                const std::string target = TableFilePath(name, extension);
                side.CopyFromHandle(
                    file, size,
                    [this, &target](const std::string&, std::int32_t Percent) {
                        DoProgress(target, static_cast<std::uint16_t>(Percent));
                    },
                    step);
                side.Close();
            }
        }

        for (TRestoredTable& table : restored) {
            bool put = false;
            try {
                put = PutRestoredTable(table);
            } catch (...) {
                // A change that could not be taken back stays in its move record, which
                // the table's next open finishes: its side files are the record's now.
                if (!memory && DiskFileExistsExactly(MoveRecordPath(table.Name)))
                    for (std::string& side : table.Files) side.clear();
                throw;
            }
            if (put) {
                // The side names belong to nobody now.
                for (std::string& side : table.Files) side.clear();
                DoLog("Restore of table " + table.Name + " completed");
            } else {
                removeSideFiles(table);
                result = false;
            }
        }
        locks.Release();
        file.Close();
        DoLog("Restore of database " + display + " completed at " + TDataCursor::LogTimeText());
        return result;
    } catch (const EVOVIDAEngineError& e) {
        discard();
        DoLog("Error during restore of database " + display + " - " + e.what());
        return false;
    } catch (...) {
        discard();
        throw;
    }
}

bool TDataDirectory::PutRestoredTable(const TRestoredTable& Restored) {
    TDataEngine& engine = Session.GetEngine();
    const bool memory = IsInMemory();
    const std::string& name = Restored.Name;
    auto refuse = [&] {
        TErrorContext context;
        context.DatabaseName = GetDisplayName();
        context.TableName = name;
        DoLog("Error during restore of table " + name + " - " +
              EVOVIDAEngineError(VOVIDA_OSEACCES, context).what());
        return false;
    };

    // A cursor of this database uses the table: it stays. Files kept open for the
    // database only are closed.
    if (const TDataTable* open = FindOpenTable(name))
        if (open->GetOpenCount() > 0 || open->InTransaction()) return refuse();
    if (TDataTable* open = PrepareFileChange(name)) FreeTable(open);
    FinishTableMoves(name);

    auto path = [&](std::size_t Kind) {
        const std::string file = TableFilePath(name, engine.TableExtension(Kind));
        return memory ? file : ResolveFileName(file);
    };
    // Anyone else who has a file of the table open (another session, another
    // process) keeps the table as it is.
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        const std::string file = path(kind);
        if (!engine.FileExists(file, memory)) continue;
        std::shared_ptr<TBaseFile> probe;
        bool attribute = false;
        bool readOnly = true;
        const std::int32_t handle =
            engine.OpenFile(file, memory, probe, attribute, readOnly, true, false, false);
        if (handle == -static_cast<std::int32_t>(VOVIDA_OSEACCES)) return refuse();
        if (handle < 0)
            RaiseEngineError(static_cast<std::uint16_t>(-handle), {}, {}, GetDisplayName(), file);
        engine.CloseFile(probe.get(), memory, handle);
    }
    // What a writer that died left in a journal for the old files goes back first
    // (with the other tables it wrote together with them): no journal may be left
    // to be put back onto the new files.
    RecoverLeftJournal(name);

    TTableFileMoves moves;
    std::vector<std::string> asides;
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        const std::string current = path(kind);
        if (!engine.FileExists(current, memory)) continue;
        std::string aside;
        for (std::uint32_t n = 0; aside.empty(); ++n) {
            std::string candidate = current + "." + std::to_string(n) + kAsideSuffix;
            if (!engine.FileExists(candidate, memory)) aside = std::move(candidate);
        }
        moves.Move(current, aside);
        asides.push_back(std::move(aside));
    }
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind)
        if (!Restored.Files[kind].empty()) moves.Move(Restored.Files[kind], path(kind));
    for (const std::string& aside : asides) moves.Remove(aside);
    moves.Run(engine, memory, memory ? std::string() : MoveRecordPath(name));
    return true;
}

}  // namespace vovida
