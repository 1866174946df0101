// TVOVIDAEngine, the component face of the process's one storage engine object:
// every engine-wide setting (buffer limits, file extensions, lock timing, the
// lock file name, the signature, large files, the settings of a database server)
// as a property handed to the engine core, the engine-wide events (cipher and
// compression hooks, text-index filters, record triggers and their error events),
// the list of session components and the automatic session numbers.
//
// One engine component exists per process. GetEngineComponent makes it on first
// use, together with the session "Default"; ShutdownEngineComponent frees it
// (sessions closed, engine stopped) and must run before static destruction, at
// the end of the program's and of each test program's main.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/db_types.h"
#include "platform/variant.h"
#include "storage/engine/data_engine.h"

namespace ostrel {

class TVOVIDADatabase;
class TVOVIDAFunctions;
class TVOVIDAParams;
class TVOVIDARecord;
class TVOVIDASession;

// The engine version every component reports.
inline constexpr const char* kVOVIDAEngineVersion = "4.26 Build 3";

enum TEngineType : std::uint8_t { etClient, etServer };

// Cipher and compression hooks: the engine's own Blowfish and zlib are used while
// an event is unassigned. A cipher context is what OnCryptoInit makes; the block
// events get its Data.
using TCryptoInitEvent = std::function<void(TObject* Sender, const void* Key, int KeyLen,
                                            std::shared_ptr<void>& OutData, int& OutDataBytes)>;
using TEncryptBlockEvent = std::function<void(TObject* Sender, void* Data, void* BlockBuffer)>;
using TDecryptBlockEvent = std::function<void(TObject* Sender, void* Data, void* BlockBuffer)>;
using TCryptoResetEvent = std::function<void(TObject* Sender, void* Data)>;
using TCompressEvent = std::function<void(TObject* Sender, const void* InBuffer, int InBytes,
                                          std::uint8_t Level, std::vector<std::uint8_t>& OutBuffer)>;
using TDecompressEvent = std::function<void(TObject* Sender, const void* InBuffer, int InBytes,
                                            std::vector<std::uint8_t>& OutBuffer)>;
// Text-index hooks: the text a field gives its text index, and whether one word
// goes in (Include starts true).
using TTextIndexFilterEvent = std::function<void(TObject* Sender, const std::string& TableName,
                                                 const std::string& FieldName,
                                                 std::string& TextToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TObject* Sender, const std::string& TableName, const std::string& FieldName,
                       const std::string& TextIndexToken, bool& Include)>;
// Computes a custom function: the arguments in declaration order, Result (Null on
// entry) the value; Null or Unassigned is SQL NULL.
using TCustomFunctionEvent = std::function<void(TObject* Sender, const std::string& FunctionName,
                                                TVOVIDAParams& FunctionParams, Variant& Result)>;
// A record trigger: the session, database and table of the change and the record
// being written (editable in a before-trigger).
using TTriggerEvent =
    std::function<void(TObject* Sender, TVOVIDASession* TriggerSession,
                       TVOVIDADatabase* TriggerDatabase, const std::string& TableName,
                       TVOVIDARecord* CurrentRecord)>;
// A failed insert, update or delete; Action (daFail on entry) says what follows.
using TErrorEvent = std::function<void(TObject* Sender, TVOVIDASession* ErrorSession,
                                       TVOVIDADatabase* ErrorDatabase, const std::string& TableName,
                                       TVOVIDARecord* CurrentRecord, const std::exception& E,
                                       TDataAction& Action)>;

class TVOVIDAEngine : public TComponent {
public:
    // A placed engine component: adds a reference to the one engine object (made
    // with the "Default" session when there is none yet). Raises "An engine
    // component already exists" while the program's own and one placed reference
    // are held. Give the reference back with FreeInstance.
    static TVOVIDAEngine* NewInstance();
    // Drops one reference; the last one stops the engine, frees every session and
    // the engine core.
    void FreeInstance();

    // ---- activity -----------------------------------------------------------
    bool Active() const;
    // True: OnStartup, then the engine core starts. False: every session closes,
    // the core stops, OnShutdown. While loading only remembered.
    void SetActive(bool Value);
    // Raises "Cannot perform this operation when the engine is active" while the
    // core is active (never while loading).
    void CheckInactive() const;

    std::string EngineVersion() const { return kVOVIDAEngineVersion; }
    vovida::TDataEngine& EngineCore() const { return *core_; }

    // ---- settings (a held value given again does nothing; the others are refused
    // while active, except FilterRecordCounts) ----------------------------------
    TEngineType EngineType() const { return engineType_; }
    void SetEngineType(TEngineType Value);
    const std::string& EngineSignature() const { return core_->EngineSignature; }
    void SetEngineSignature(const std::string& Value);
    bool LargeFileSupport() const { return core_->LargeFileSupport; }
    void SetLargeFileSupport(bool Value);
    // Read by the datasets when they count a filtered or ranged cursor's records.
    bool FilterRecordCounts = true;
    // The custom functions the engine reads at each start; refused while active.
    TVOVIDAFunctions& Functions() { return *functions_; }
    void SetFunctions(const TVOVIDAFunctions& Value);
    const std::string& LockFileName() const { return lockFileName_; }
    void SetLockFileName(const std::string& Value);

    // Buffer limits; values below the floor (8192, 16, 32768, 8, 8192, 32) take it.
    std::int32_t MaxTableDataBufferSize() const { return core_->MaxTableDataBufferSize; }
    void SetMaxTableDataBufferSize(std::int32_t Value);
    std::int32_t MaxTableDataBufferCount() const { return core_->MaxTableDataBufferCount; }
    void SetMaxTableDataBufferCount(std::int32_t Value);
    std::int32_t MaxTableIndexBufferSize() const { return core_->MaxTableIndexBufferSize; }
    void SetMaxTableIndexBufferSize(std::int32_t Value);
    std::int32_t MaxTableIndexBufferCount() const { return core_->MaxTableIndexBufferCount; }
    void SetMaxTableIndexBufferCount(std::int32_t Value);
    std::int32_t MaxTableBlobBufferSize() const { return core_->MaxTableBlobBufferSize; }
    void SetMaxTableBlobBufferSize(std::int32_t Value);
    std::int32_t MaxTableBlobBufferCount() const { return core_->MaxTableBlobBufferCount; }
    void SetMaxTableBlobBufferCount(std::int32_t Value);

    // File extensions: a "." is put in front of a text that lacks it; an empty
    // text is ignored; more than 255 characters are refused.
    const std::string& TableDataExtension() const { return core_->TableDataExtension; }
    void SetTableDataExtension(const std::string& Value);
    const std::string& TableIndexExtension() const { return core_->TableIndexExtension; }
    void SetTableIndexExtension(const std::string& Value);
    const std::string& TableBlobExtension() const { return core_->TableBlobExtension; }
    void SetTableBlobExtension(const std::string& Value);
    const std::string& TableDataBackupExtension() const { return core_->TableDataBackupExtension; }
    void SetTableDataBackupExtension(const std::string& Value);
    const std::string& TableIndexBackupExtension() const { return core_->TableIndexBackupExtension; }
    void SetTableIndexBackupExtension(const std::string& Value);
    const std::string& TableBlobBackupExtension() const { return core_->TableBlobBackupExtension; }
    void SetTableBlobBackupExtension(const std::string& Value);
    const std::string& TableDataUpgradeExtension() const { return core_->TableDataUpgradeExtension; }
    void SetTableDataUpgradeExtension(const std::string& Value);
    const std::string& TableIndexUpgradeExtension() const { return core_->TableIndexUpgradeExtension; }
    void SetTableIndexUpgradeExtension(const std::string& Value);
    const std::string& TableBlobUpgradeExtension() const { return core_->TableBlobUpgradeExtension; }
    void SetTableBlobUpgradeExtension(const std::string& Value);
    const std::string& TableDataTempExtension() const { return core_->TableDataTempExtension; }
    void SetTableDataTempExtension(const std::string& Value);
    const std::string& TableIndexTempExtension() const { return core_->TableIndexTempExtension; }
    void SetTableIndexTempExtension(const std::string& Value);
    const std::string& TableBlobTempExtension() const { return core_->TableBlobTempExtension; }
    void SetTableBlobTempExtension(const std::string& Value);

    bool CreateTempTablesInDatabase() const { return core_->CreateTempTablesInDatabase; }
    void SetCreateTempTablesInDatabase(bool Value);
    // A value above 100 is ignored.
    std::uint8_t TableFilterIndexThreshhold() const { return core_->TableFilterIndexThreshhold; }
    void SetTableFilterIndexThreshhold(std::uint8_t Value);
    std::uint16_t TableReadLockWaitTime() const { return core_->TableReadLockWaitTime; }
    void SetTableReadLockWaitTime(std::uint16_t Value);
    std::uint16_t TableReadLockRetryCount() const { return core_->TableReadLockRetryCount; }
    void SetTableReadLockRetryCount(std::uint16_t Value);
    std::uint16_t TableWriteLockWaitTime() const { return core_->TableWriteLockWaitTime; }
    void SetTableWriteLockWaitTime(std::uint16_t Value);
    std::uint16_t TableWriteLockRetryCount() const { return core_->TableWriteLockRetryCount; }
    void SetTableWriteLockRetryCount(std::uint16_t Value);
    std::uint16_t TableTransLockWaitTime() const { return core_->TableTransLockWaitTime; }
    void SetTableTransLockWaitTime(std::uint16_t Value);
    std::uint16_t TableTransLockRetryCount() const { return core_->TableTransLockRetryCount; }
    void SetTableTransLockRetryCount(std::uint16_t Value);
    // 0 is ignored.
    std::uint16_t TableMaxReadLockCount() const { return core_->TableMaxReadLockCount; }
    void SetTableMaxReadLockCount(std::uint16_t Value);
    // Record locks a transaction takes one by one on a table before one lock over
    // the table's free records replaces them; 0 never. A negative value is ignored.
    std::int32_t TransRecordLockThreshold() const { return core_->TransRecordLockThreshold; }
    void SetTransRecordLockThreshold(std::int32_t Value);

    // The settings of a database server, handed to the core at start; this system
    // never runs one. The passwords are never logged or shown.
    const vovida::TServerSettings& ServerSettings() const { return server_; }
    void SetServerName(const std::string& Value);
    void SetServerDescription(const std::string& Value);
    void SetServerMainAddress(const std::string& Value);
    void SetServerMainPort(std::int32_t Value);
    void SetServerMainThreadCacheSize(std::int32_t Value);
    void SetServerAdminAddress(const std::string& Value);
    void SetServerAdminPort(std::int32_t Value);
    void SetServerAdminThreadCacheSize(std::int32_t Value);
    void SetServerEncryptedOnly(bool Value);
    void SetServerEncryptionPassword(const std::string& Value);
    void SetServerConfigFileName(const std::string& Value);
    void SetServerConfigPassword(const std::string& Value);

    // ---- events -------------------------------------------------------------
    // Assigning one of these installs this component's dispatcher for the hook in
    // the engine core; clearing it gives the hook back to the engine's own work.
    void SetOnCryptoInit(TCryptoInitEvent Value);
    void SetOnEncryptBlock(TEncryptBlockEvent Value);
    void SetOnDecryptBlock(TDecryptBlockEvent Value);
    void SetOnCryptoReset(TCryptoResetEvent Value);
    void SetOnCompress(TCompressEvent Value);
    void SetOnDecompress(TDecompressEvent Value);
    void SetOnTextIndexFilter(TTextIndexFilterEvent Value);
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value);
    void SetOnCustomFunction(TCustomFunctionEvent Value);

    // Record triggers and their error events; the dispatchers are always installed
    // and return at once while none is assigned.
    TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
    TTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
    TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
    TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
    TNotifyEvent OnStartup, OnShutdown;

    // ---- sessions -----------------------------------------------------------
    // Called by each session component's constructor and destructor.
    void AddSession(TVOVIDASession* Session);
    void RemoveSession(TVOVIDASession* Session);
    // The session whose SessionName is Name without regard to case (the default
    // session for an empty Name), or none.
    TVOVIDASession* FindSession(const std::string& Name) const;
    // The same; raises "Session name '%s' is not valid" when none.
    TVOVIDASession* GetSession(const std::string& Name) const;
    // The session component that is the face of an engine session, or none.
    TVOVIDASession* FindSessionOf(const vovida::TDataSession* EngineSession) const;
    int SessionCount() const;
    TVOVIDASession* Sessions(int Index) const;
    // The lowest free automatic session number, now taken; FreeSessionNumber gives
    // one back (a negative number is ignored).
    int AllocSessionNumber();
    void FreeSessionNumber(int Number);
    // Closes every session, the last registered first.
    void CloseSessions();
    // Frees every session, the last registered first.
    void FreeSessions();

protected:
    void Loaded() override;

private:
    friend TVOVIDAEngine* GetEngineComponent();
    friend void ShutdownEngineComponent();

    TVOVIDAEngine();
    ~TVOVIDAEngine() override;
    void SetDefaults();
    void InstallDispatchers();
    void StartCore();
    void StopCore();
    // Stores an extension by the extension rule.
    void SetExtension(std::string& Held, const std::string& Value);
    // A custom function's value in the engine's form of its declared result type;
    // none for NULL.
    std::optional<std::vector<std::uint8_t>> CallCustomFunction(const vovida::TCustomFunctionCall& Call);
    // Stores a server setting that is refused while active.
    template <class T>
    void SetServerValue(T& Held, const T& Value);

    std::unique_ptr<vovida::TDataEngine> core_;  // the engine core
    std::unique_ptr<TVOVIDAFunctions> functions_;  // custom function declarations
    TEngineType engineType_ = etClient;
    std::string lockFileName_ = "vovida.lck";    // handed to the core at start
    vovida::TServerSettings server_;             // handed to the core at start
    bool streamedActive_ = false;                // Active remembered while loading
    int references_ = 0;                         // live references to the object

    TCryptoInitEvent onCryptoInit_;
    TEncryptBlockEvent onEncryptBlock_;
    TDecryptBlockEvent onDecryptBlock_;
    TCryptoResetEvent onCryptoReset_;
    TCompressEvent onCompress_;
    TDecompressEvent onDecompress_;
    TTextIndexFilterEvent onTextIndexFilter_;
    TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
    TCustomFunctionEvent onCustomFunction_;

    mutable std::recursive_mutex sessionsLock_;  // guards sessions_ and sessionNumbers_
    std::vector<TVOVIDASession*> sessions_;      // registered sessions, in order; freed at the end
    std::vector<bool> sessionNumbers_;           // automatic session numbers in use
};

// The process's engine component, made with the "Default" session on first use.
TVOVIDAEngine* GetEngineComponent();
// The engine component when one exists, without making it (for destructors).
TVOVIDAEngine* PeekEngineComponent();
// The session "Default".
TVOVIDASession* GetDefaultSession();
// Gives back the program's reference to the engine component; with no placed
// component left the engine stops and every session and the core are freed.
// Call before static destruction; nothing when there is no engine component.
void ShutdownEngineComponent();

}  // namespace ostrel
