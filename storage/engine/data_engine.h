// The engine object: all process-wide state of the storage engine. Its settings
// (file extensions, buffer limits, lock timing, the lock file name, the engine
// signature, large-file support), the limits and byte-range lock layout computed at
// start, the error context, the hooks and custom functions, and start-up and
// shut-down.
//
// The data access layer creates the one engine object of the process and overwrites
// its settings while it is stopped; every part of the engine reaches it through
// EngineAccessor. Settings and the lock layout are written only while the engine is
// stopped and read without locks afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/data_locale.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_hooks.h"
#include "storage/engine/file_copy.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/locale_string_list.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/string_functions.h"

namespace vovida {

class TBaseFile;
class TDataSession;
class TKeptTableFiles;
class TDataTable;

// The three files of a table, in this order wherever they are listed.
enum TTableFileKind : std::size_t { tfData, tfIndex, tfBlob, kTableFileKinds };

// The built-in key of remote connections (the encryption password of remote
// sessions and of a database server). A setting with this default; never logged or
// shown.
constexpr std::string_view kDefaultRemoteEncryptionPassword = "quartzmoon7";

// The settings of a database server, handed to StartEngine. Only a server engine
// uses them, and this system never runs one; they are carried so that the data
// access layer can hand its published server properties on.
struct TServerSettings {
    std::string ServerName = "VIRIZU";
    std::string ServerDescription = "VOVIDA Database Server";
    std::string MainAddress;        // empty: every address
    std::int32_t MainPort = 12005;  // data port
    std::int32_t MainThreadCacheSize = 10;
    std::string AdminAddress;        // empty: every address
    std::int32_t AdminPort = 12006;  // administration port
    std::int32_t AdminThreadCacheSize = 1;
    bool EncryptedOnly = false;  // refuse unencrypted connections
    std::string EncryptionPassword{kDefaultRemoteEncryptionPassword};  // never logged
    std::string ConfigFileName = "virizu.scf";
    std::string ConfigPassword{kDefaultRemoteEncryptionPassword};  // never logged
};

class TDataEngine {
  public:
    // Writes every default and registers the object as the process's engine (see
    // EngineAccessor). Throws std::logic_error when an engine object already exists.
    // The locales are not loaded here: the data access layer calls LoadLocales.
    TDataEngine();
    // Stops the engine and unregisters it.
    ~TDataEngine();
    TDataEngine(const TDataEngine&) = delete;
    TDataEngine& operator=(const TDataEngine&) = delete;

    // --- start-up and shut-down

    // Starts the engine: seeds the random generator, takes the lock file name, sets
    // the size and record limits and the lock layout for LargeFileSupport, loads the
    // custom function table and sets Active. Server settings serve a server engine
    // only. Raises what the function-list handler raises.
    void StartEngine(std::string_view LockFileName, const TServerSettings& Server = {});
    // Frees the custom function table, every registered disk file and every file of
    // the in-memory database (which is then empty), and clears Active.
    void StopEngine();
    // Start the listeners of a server engine; nothing here, where the engine never
    // runs as a server.
    void StartAdminServer() {}
    void StartMainServer() {}

    // Stores the signature text and its MD5 digest.
    void SetEngineSignature(std::string_view Text);

    // A draw from the generator seeded at start, in [0, Range); 0 when Range is 0.
    // Read locks choose their byte by it. Safe from any thread.
    std::uint32_t Random(std::uint32_t Range);

    // --- table format versions and errors

    // True for the version bytes 0 to 6.
    static bool IsKnownTableVersion(std::uint8_t Version);
    // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00" for 0 to 6; empty otherwise.
    static std::string GetTableVersionText(std::uint8_t Version);
    // The code carried by E: its ErrorCode when E is an EVOVIDAEngineError, else 11047.
    static std::uint16_t GetErrorCode(const std::exception& E);

    // --- locales and format settings (data_locale.cpp)

    // Fills Locales: "ANSI Standard" (id 0) first, then every locale of the locale
    // table with an abbreviated name, German (standard) followed by its phone-book
    // sort, in the order of their names.
    void LoadLocales();
    // Frees every locale, last first.
    void FreeLocales();
    // True for 0 and for a locale whose collation this system has.
    bool IsLocaleSupported(TLocaleID ID) const;
    // Whether a listed locale has Name, without regard to case.
    bool LocaleNameExists(std::string_view Name) const;
    // The id of the first listed locale named Name (without regard to case), 0 when none.
    TLocaleID GetLocaleIDByName(std::string_view Name) const;
    // The character order table of the listed locale ID; that of "ANSI Standard" (the
    // identity) when ID is not listed. Valid as long as the engine object.
    const TCollationTable& GetCollationTable(TLocaleID ID);

    // Enter and leave FormatLock, which every switch of the process-wide format
    // settings holds from saving them to restoring them (see TLocaleFormatSwitch).
    void LockFormatSettings() { FormatLock.lock(); }
    void UnlockFormatSettings() { FormatLock.unlock(); }
    // The formats of a locale: fixed values for 0, else the locale's own values
    // (never a user's overrides) with Windows' fallbacks for what it lacks.
    void GetLocaleFormatSettings(TLocaleID ID, TLocaleFormatSettings& Settings);
    // Copies the process-wide settings into Settings, or Settings into them.
    void SaveFormatSettings(TLocaleFormatSettings& Settings) const;
    void ApplyFormatSettings(const TLocaleFormatSettings& Settings);

    // --- hooks (engine_hooks.cpp)

    // Each setter installs a handler; an empty one clears the slot, and the engine
    // then uses its own behaviour for the hook.
    void SetCryptoInitHandler(TCryptoInitHandler Handler) {
        CryptoInitHandler = std::move(Handler);
    }
    void SetEncryptBlockHandler(TCipherBlockHandler Handler) {
        EncryptBlockHandler = std::move(Handler);
    }
    void SetDecryptBlockHandler(TCipherBlockHandler Handler) {
        DecryptBlockHandler = std::move(Handler);
    }
    void SetCryptoResetHandler(TCryptoResetHandler Handler) {
        CryptoResetHandler = std::move(Handler);
    }
    void SetCompressHandler(TCompressHandler Handler) { CompressHandler = std::move(Handler); }
    void SetDecompressHandler(TDecompressHandler Handler) {
        DecompressHandler = std::move(Handler);
    }
    void SetTextIndexFilterHandler(TTextIndexFilterHandler Handler) {
        TextIndexFilterHandler = std::move(Handler);
    }
    void SetTextIndexTokenFilterHandler(TTextIndexTokenFilterHandler Handler) {
        TextIndexTokenFilterHandler = std::move(Handler);
    }
    void SetCustomFunctionHandler(TCustomFunctionHandler Handler) {
        CustomFunctionHandler = std::move(Handler);
    }
    void SetFunctionListHandler(TFunctionListHandler Handler) {
        FunctionListHandler = std::move(Handler);
    }
    void SetTriggerHandler(TTriggerHandler Handler) { TriggerHandler = std::move(Handler); }
    void SetTriggerErrorHandler(TTriggerErrorHandler Handler) {
        TriggerErrorHandler = std::move(Handler);
    }
    // Whether record changes run a trigger handler.
    bool HasTriggerHandler() const { return static_cast<bool>(TriggerHandler); }

    // A cipher context keyed with KeyLength key bytes (callers pass the 16-byte MD5
    // digest of a password): the crypto-init handler's, or a Blowfish context of
    // 4184 bytes with no initial vector.
    TCipherContext CryptoInit(const void* Key, std::int32_t KeyLength);
    // One 8-byte block in place, or the reset of the chaining state, through the
    // handler or Blowfish in CBC mode. What a handler raises travels on.
    void EncryptBlock(const TCipherContext& Context, std::uint8_t* Block);
    void DecryptBlock(const TCipherContext& Context, std::uint8_t* Block);
    void CryptoReset(const TCipherContext& Context);
    // Whole buffers in place: the Length div 8 whole blocks form one CBC chain from
    // the reset state; bytes after the last whole block stay as they are. The
    // context is reset afterwards, also when a block operation raises.
    void EncryptBuffer(const TCipherContext& Context, void* Buffer, std::int32_t Length) {
        CipherBuffer(Context, Buffer, Length, &TDataEngine::EncryptBlock);
    }
    void DecryptBuffer(const TCipherContext& Context, void* Buffer, std::int32_t Length) {
        CipherBuffer(Context, Buffer, Length, &TDataEngine::DecryptBlock);
    }

    // Compresses InSize bytes at Level (zlib's 0 to 9 by default) into a new buffer.
    // Any failure raises 15001 with an empty context.
    std::vector<std::uint8_t> Compress(const void* InBuffer, std::int32_t InSize,
                                       std::uint8_t Level);
    // Restores what Compress made, when it comes to at most MaxSize bytes (the most
    // the caller accepts). Any failure (damaged or cut data, a result that would grow
    // beyond MaxSize) raises 15002 with an empty context; the output is never grown
    // past MaxSize + 1 bytes on the way.
    std::vector<std::uint8_t> Decompress(const void* InBuffer, std::int32_t InSize,
                                         std::int32_t MaxSize);

    // The text that the text index splits for a field: the filter handler's text, or
    // Text itself when there is no handler or the handler raised.
    std::string DoTextIndexFilter(const std::string& TableName, const std::string& FieldName,
                                  const std::string& Text);
    // Whether the token filter handler lets Word into the text index; true without a
    // handler or when the handler raised.
    bool DoTextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                                const std::string& Word);

    // Splits Text into the words of a text index: Words (sorted, without duplicates)
    // is cleared and gets each word that the token filter lets in. A word is a run of
    // IncludeChars (and '*' in SearchMode) ended by a SpaceChars character (not '*'
    // in SearchMode); other characters are dropped without ending it; it keeps its
    // first 60 characters. CountMode attaches to each word its number of
    // occurrences (at most 65535), else the 0-based offset of its first occurrence.
    void SplitTextIndexWords(const std::string& TableName, const std::string& FieldName,
                             std::string_view Text, TLocaleStringList& Words,
                             const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                             bool CountMode, bool SearchMode);
    // Adds the 22 default stop words to StopWords and gives the default space and
    // include characters.
    static void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars,
                                          TCharSet& IncludeChars);

    // Calls the custom function handler with Call unchanged; no result (NULL) without
    // a handler. What the handler raises travels on: a failing function fails its
    // statement or filter.
    std::optional<std::vector<std::uint8_t>> DoCustomFunction(const TCustomFunctionCall& Call);

    // Fills Functions through the function-list handler (empties it without one).
    void LoadFunctions();
    // Empties Functions.
    void FreeFunctions();
    // The first entry whose name equals Name without regard to case, nullptr when none.
    // The entry stays valid until the engine stops.
    const TEngineFunction* FindFunction(std::string_view Name) const;
    // The same function as the expression language declares it (with the value size
    // of its result type); valid as long as the entry.
    const TExpressionFunction* FindExpressionFunction(std::string_view Name) const;

    // --- open-file registry (file_registry.cpp)
    //
    // Every opener of one file name shares one TBaseFile: one operating-system
    // handle, one set of byte-range locks. DiskFiles holds the open disk files,
    // MemoryFiles the files of the in-memory database, which live there from their
    // creation to their deletion or the engine's stop. Names compare trimmed of
    // blanks and without regard to case. Each operation holds the lock of the list
    // it touches (MemoryFilesLock when InMemory, else DiskFilesLock). Nothing here
    // raises: results are a handle id (0 or more) or the negative of an engine code
    // (-11010 not there, -11013 access refused, or the file's own code).

    // The position of Name in its list, or where it would be inserted (false).
    // Caller holds the list's lock.
    bool FindFile(const std::string& Name, bool InMemory, std::size_t& Index);
    // In-memory: whether Name is registered. Disk: registered, or on disk.
    bool FileExists(const std::string& Name, bool InMemory);
    // Clears List and adds the names, without folder, of the files matching Mask:
    // in-memory, the registered files (wildcard "*", case ignored); disk, the
    // folder's files. Extensions are kept when WithExtensions.
    void ListFiles(bool InMemory, const std::string& Mask, std::vector<std::string>& List,
                   bool WithExtensions);
    // Creates Name anew for exclusive use and gives its shared object; -11013 while
    // it has open handles.
    std::int32_t CreateFile(const std::string& Name, bool InMemory, bool Temporary, bool Hidden,
                            std::shared_ptr<TBaseFile>& File);
    // Opens Name, sharing the object of earlier openers. ReadOnly is the request and
    // comes back as granted; ReadOnlyAttribute tells whether the disk file is marked
    // read-only. -11013 when Exclusive is asked of an open file or the file is open
    // exclusively; -11010 for an in-memory name that was never created.
    std::int32_t OpenFile(const std::string& Name, bool InMemory, std::shared_ptr<TBaseFile>& File,
                          bool& ReadOnlyAttribute, bool& ReadOnly, bool Exclusive, bool Temporary,
                          bool Hidden);
    // Closes the handle. With the last handle a temporary file is deleted and
    // unregistered, a disk file unregistered; an in-memory file stays with its
    // contents. 0, or -11010 when File is not registered or has no open handle.
    std::int32_t CloseFile(TBaseFile* File, bool InMemory, std::int32_t HandleID);
    // Renames a file that nobody has open (also one that is not registered, on
    // disk): 0, -11013 when either name is in use, or the file's code.
    std::int32_t RenameFile(const std::string& OldName, bool InMemory, const std::string& NewName);
    // Deletes a file that nobody has open: 0, -11013 while open, or the file's code.
    std::int32_t DeleteFile(const std::string& Name, bool InMemory);
    // A name in Directory made of the first five digits of the calling thread's id,
    // a counter from 0 and Suffix, not yet in use. The name is taken at once, so no
    // other caller can get it: on disk an empty file is created with it exclusively
    // (O_EXCL), in memory an empty file is registered. The caller creates over it
    // (CreateFile) or deletes it. When a disk folder can't be written the name is
    // returned untaken, and the caller's create reports why.
    std::string GetUniqueFileName(const std::string& Directory, const std::string& Suffix,
                                  bool InMemory);
    // Unregister every file of a list, last first. Objects that engine file handles
    // still hold live on until those close, but can no longer be found.
    void FreeDiskFiles();
    void FreeMemoryFiles();

    std::vector<std::shared_ptr<TBaseFile>> DiskFiles;    // open disk files, by name
    std::vector<std::shared_ptr<TBaseFile>> MemoryFiles;  // in-memory database files, by name
    std::recursive_mutex DiskFilesLock;                   // guards DiskFiles
    std::recursive_mutex MemoryFilesLock;                 // guards MemoryFiles

    // --- file copies (file_copy.cpp)
    //
    // Copy images are described in file_copy.h. Each routine holds the access locks
    // of the file objects it uses for its whole run (first the one passed in), calls
    // Progress (when set) with the name of the file object passed in: 0 first, then
    // whenever the percentage grew by Step, 100 at the end. Each returns 0 or the
    // negative of an engine code; a compression failure raises 15001 or 15002.
    // Everything opened is closed and the locks released on every path.

    // Copies the whole of Source into a new file DestName (in-memory when InMemory)
    // as an image at Level (0 plain). A failure removes the partial DestName.
    std::int32_t CopyFileToName(TBaseFile& Source, std::int32_t SourceHandle, bool InMemory,
                                const std::string& DestName, std::uint8_t Level,
                                const TCopyProgress& Progress, std::int32_t Step);
    // Fills Dest from its start with the file SourceName restored from its image
    // (plain or compressed), and cuts Dest after the restored bytes.
    std::int32_t CopyFileFromName(TBaseFile& Dest, std::int32_t DestHandle, bool InMemory,
                                  const std::string& SourceName, const TCopyProgress& Progress,
                                  std::int32_t Step);
    // Writes the whole of Source as one image at Level at Dest's position.
    std::int32_t CopyFileToFile(TBaseFile& Source, std::int32_t SourceHandle, TBaseFile& Dest,
                                std::int32_t DestHandle, std::uint8_t Level,
                                const TCopyProgress& Progress, std::int32_t Step);
    // Reads one image from Source's position and writes the Count bytes it restores
    // at Dest's position; an image that holds fewer or more is an error.
    std::int32_t CopyFileFromFile(TBaseFile& Dest, std::int32_t DestHandle, TBaseFile& Source,
                                  std::int32_t SourceHandle, std::int64_t Count,
                                  const TCopyProgress& Progress, std::int32_t Step);
    // Reads past one image of Count restored bytes from File's position.
    std::int32_t SkipFileImage(TBaseFile& File, std::int32_t Handle, std::int64_t Count);

    // --- sessions (data_session.cpp)

    // A new local session with the default settings, appended to Sessions under
    // SessionsLock. It lives until FreeSession, FreeAllSessions or the engine's end.
    TDataSession* CreateSession();
    // Under SessionsLock: frees Session and removes it when it is listed; nothing
    // otherwise (so a second free of the same session does nothing).
    void FreeSession(TDataSession* Session);
    // Under SessionsLock: frees every session, last first.
    void FreeAllSessions();

    // Run the trigger or trigger-error handler with all arguments, the session
    // flagged as inside an event handler for the call (left flagged when it was
    // before); nothing without a handler. What the handler raises travels on.
    void DoTrigger(std::uint8_t Kind, TDataSession* Session, std::uint8_t* OldRecord,
                   std::uint8_t* NewRecord, std::int32_t RecordNumber, TDataCursor* Cursor,
                   TDataDirectory* Database);
    void DoTriggerError(std::uint8_t Kind, TDataSession* Session, std::int32_t& Action,
                        std::exception_ptr Error, std::uint8_t* Record, std::int32_t RecordNumber,
                        TDataCursor* Cursor, TDataDirectory* Database);

    std::vector<std::unique_ptr<TDataSession>> Sessions;  // every session of the process
    std::recursive_mutex SessionsLock;                    // guards Sessions

    // --- state

    bool Active = false;              // StartEngine ran and StopEngine did not
    bool IsServerEngine = false;      // never set in this system
    std::recursive_mutex FormatLock;  // guards the process-wide format settings
    bool LegacyCaseMapping = false;   // Windows 95 4.0 case mapping; never on this platform

    std::recursive_mutex ErrorLock;  // guards ErrorContext during a raise
    TErrorContext ErrorContext;      // what the most recent raise recorded

    std::vector<std::unique_ptr<TDataLocale>> Locales;  // "ANSI Standard" first, then by name

    bool LargeFileSupport = false;            // selects the large limits at start
    std::int64_t MaxTableFileSize = 0;        // largest table file; set at start
    std::int32_t MaxTableRecordCount = 0;     // most records of one table; set at start
    std::string LockFileName = "vovida.lck";  // lock file of each database directory

    // Byte-range lock layout, set at start (used by the lock file and record locks).
    std::int64_t DirectoryLockBase = 0;    // top of the lock regions in a lock file
    std::int64_t RecordLockBase = 0;       // top of the lock regions in a data file
    std::int64_t TableListLockSize = 0;    // bytes of the table-list lock region
    std::int64_t TransLockSize = 0;        // bytes of the transaction region, one per table
    std::int64_t TableReadLockSize = 0;    // bytes of one table's read-lock slot
    std::int64_t TableWriteLockSize = 0;   // bytes of one table's write-lock slot
    std::int64_t AllWriteLocksSize = 0;    // bytes of all 4096 table slots
    std::int64_t AllRecordsLockSize = 0;   // bytes of the record-lock region
    std::int64_t TransLockStart = 0;       // transaction byte of table n: TransLockStart - n
    std::int64_t TableReadLockStart = 0;   // slot of table n begins at this - n * TableReadLockSize
    std::int64_t TableWriteLockStart = 0;  // equal to TableReadLockStart: one slot per table
    std::int64_t SemaphoreLockStart = 0;   // semaphore s is the byte SemaphoreLockStart - s
    std::int64_t MaxSemaphores = 0;        // semaphores per table

    std::string EngineSignature;   // the signature text
    TMD5Digest SignatureDigest{};  // its MD5 digest

    // The extension of a table's file of Kind (TTableFileKind): its own, of
    // its backup, of the old file an upgrade keeps.
    const std::string& TableExtension(std::size_t Kind) const;
    const std::string& TableBackupExtension(std::size_t Kind) const;
    const std::string& TableUpgradeExtension(std::size_t Kind) const;

    // File extensions, each with its leading ".", at most 255 characters.
    std::string TableDataExtension = ".dat";
    std::string TableIndexExtension = ".idx";
    std::string TableBlobExtension = ".blb";
    std::string TableDataBackupExtension = ".dbk";  // kept by alter, repair, upgrade
    std::string TableIndexBackupExtension = ".ibk";
    std::string TableBlobBackupExtension = ".bbk";
    std::string TableDataUpgradeExtension = ".dup";  // files of a table being upgraded
    std::string TableIndexUpgradeExtension = ".iup";
    std::string TableBlobUpgradeExtension = ".bup";
    std::string TableDataTempExtension = ".dat";  // files of a temporary table
    std::string TableIndexTempExtension = ".idx";
    std::string TableBlobTempExtension = ".blb";

    bool CreateTempTablesInDatabase = false;        // temporary tables go into the database folder
    std::int32_t MaxTableDataBufferSize = 32768;    // bytes of cached records per open table
    std::int32_t MaxTableDataBufferCount = 8192;    // most cached record buffers
    std::int32_t MaxTableIndexBufferSize = 65536;   // bytes of cached index pages
    std::int32_t MaxTableIndexBufferCount = 8192;   // most cached index page buffers
    std::int32_t MaxTableBlobBufferSize = 32768;    // bytes of cached BLOB blocks
    std::int32_t MaxTableBlobBufferCount = 8192;    // most cached BLOB block buffers
    std::uint8_t TableFilterIndexThreshhold = 1;    // 0 to 100, for filter optimisation
    std::uint16_t TableReadLockWaitTime = 3;        // ms between tries of a table read lock
    std::uint16_t TableReadLockRetryCount = 32768;  // tries of a table read lock
    std::uint16_t TableWriteLockWaitTime = 3;
    std::uint16_t TableWriteLockRetryCount = 32768;
    std::uint16_t TableTransLockWaitTime = 3;
    std::uint16_t TableTransLockRetryCount = 32768;
    std::uint16_t TableMaxReadLockCount = 100;  // read-lock periods of a long scan
    // What the SQL engine keeps of one statement in memory: the rows it sorts (ORDER
    // BY, DISTINCT, TOP, the result's key order), beyond which sorted runs go to a
    // file of the private folder; and a canned result's rows, beyond which the
    // result is a table of the private folder instead of the in-memory database.
    std::int64_t MaxSqlSortBufferSize = 64 << 20;
    std::int64_t MaxSqlResultBufferSize = 64 << 20;
    // What a build of a whole index keeps of its keys in memory (per index being
    // built) while it sorts them; beyond it sorted runs go to a file of the private
    // folder.
    std::int64_t MaxIndexBuildBufferSize = 16 << 20;
    // Record locks a transaction takes one by one on a table; at the next one, every
    // record byte of the table that nobody holds is locked at once until the
    // transaction ends (other sessions can then lock none of its records but those
    // they held at that moment). 0 never.
    std::int32_t TransRecordLockThreshold = 1000;
    // The memory that closed tables' cached buffers may keep for their next open in
    // this process (kept_table_files.h), at least one open table's cache limits.
    std::int64_t MaxKeptTableCacheSize = 8 << 20;

    // The closed tables' files kept with their caches.
    TKeptTableFiles& GetKeptTables() { return *KeptTables; }

    // The key that new remote sessions take as their encryption password; never
    // logged or shown.
    std::string RemoteEncryptionPassword{kDefaultRemoteEncryptionPassword};

    std::vector<TEngineFunction> Functions;  // custom functions, filled at each start
    std::vector<TExpressionFunction> ExpressionFunctions;  // the same, as expressions see them

  private:
    // The whole-buffer rule of EncryptBuffer and DecryptBuffer with one block operation.
    void CipherBuffer(const TCipherContext& Context, void* Buffer, std::int32_t Length,
                      void (TDataEngine::*BlockOperation)(const TCipherContext&, std::uint8_t*));

    TCryptoInitHandler CryptoInitHandler;
    TCipherBlockHandler EncryptBlockHandler;
    TCipherBlockHandler DecryptBlockHandler;
    TCryptoResetHandler CryptoResetHandler;
    TCompressHandler CompressHandler;
    TDecompressHandler DecompressHandler;
    TTextIndexFilterHandler TextIndexFilterHandler;
    TTextIndexTokenFilterHandler TextIndexTokenFilterHandler;
    TCustomFunctionHandler CustomFunctionHandler;
    TFunctionListHandler FunctionListHandler;
    TTriggerHandler TriggerHandler;
    TTriggerErrorHandler TriggerErrorHandler;

    std::unique_ptr<TKeptTableFiles> KeptTables;  // closed tables' files with their caches
    std::mutex RandomLock;         // guards RandomGenerator
    std::mt19937 RandomGenerator;  // seeded at each start
};

// The process's engine object, nullptr while none exists.
TDataEngine* EngineAccessor();

// Ordering helpers for sorted lists and binary searches: -1, 0 or 1, -1 when the
// first operand sorts first.
int CompareInt64Item(std::int64_t Item, std::int64_t Key);
int CompareIntegerItems(std::int32_t A, std::int32_t B);
// An open table's name with a name, both trimmed of blanks, without regard to case
// (the order of a database's open tables).
int CompareTableNameItem(std::string_view TableName, std::string_view Name);
// Two open tables by their number in the lock file; a table without a lock-file
// entry sorts before one with an entry, two without are equal (the order in which a
// transaction takes its tables' locks). Defined in data_table.cpp.
int CompareTransactionTables(const TDataTable& A, const TDataTable& B);

}  // namespace vovida
