/*
 * Keeps the process's one engine object and its life cycle. Construction publishes the object
 * through an atomic pointer, and destruction frees sessions, files and locales before withdrawing
 * it. In between, StartEngine derives size limits and a map of byte-range locks from
 * LargeFileSupport and loads the custom functions, while StopEngine drops kept tables, functions
 * and registered files. Sessions and random draws each have their own lock; the remaining routines
 * are small lookups and comparisons.
 */
#include "storage/engine/data_engine.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "storage/engine/base_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/kept_table_files.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"

namespace vovida {

namespace {

std::atomic<TDataEngine*> gEngine{nullptr};  // the process's engine object

}  // namespace

TDataEngine* EngineAccessor() {
    return gEngine.load(std::memory_order_acquire);
}

TDataEngine::TDataEngine() : KeptTables(std::make_unique<TKeptTableFiles>()) {
    SetEngineSignature(kDefaultEngineSignature);
    TDataEngine* none = nullptr;
    // Publishing comes last, so a thread that gets the pointer from EngineAccessor also sees the
    // defaults written before it. The exchange succeeds only from nullptr, so a second object
    // can't replace the first.
    if (!gEngine.compare_exchange_strong(none, this, std::memory_order_acq_rel))
        throw std::logic_error("An engine object already exists");
}

TDataEngine::~TDataEngine() {
    // Sessions go first, so that their tables release their locks and write what
    // exclusive tables hold while the registry still knows their files.
    FreeAllSessions();
    StopEngine();
    FreeLocales();
    TDataEngine* self = this;
    gEngine.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void TDataEngine::SetEngineSignature(std::string_view Text) {
    EngineSignature = ToShortString(Text);
    // The digest covers the stored text, after ToShortString, not the caller's Text.
    SignatureDigest = DigestStringMD5(EngineSignature);
}

void TDataEngine::StartEngine(std::string_view LockFileName, const TServerSettings& /*Server*/) {
    {
        std::lock_guard<std::mutex> lock(RandomLock);
        RandomGenerator.seed(std::random_device{}());
    }
    LegacyCaseMapping = GetOSVersionNumber() == 4.0 && GetOSPlatformID() == 1;
    this->LockFileName = ToShortString(LockFileName);

    if (LargeFileSupport) {
        MaxTableFileSize = 128'000'000'000LL;
        MaxTableRecordCount = 1'000'000'000;
    } else {
        MaxTableFileSize = 4'000'000'000LL;
        MaxTableRecordCount = 200'000'000;
    }

    // Regions are laid out downwards from the base. With the small limits, 4294967295 - 200000000
    // puts SemaphoreLockStart at 4094967295, above the 4000000000-byte file limit, so record locks
    // don't fall on table data.
    const std::int64_t base = LargeFileSupport ? 0x7FFFFFFFFFFFFFFFLL : 0xFFFFFFFFLL;
    DirectoryLockBase = base;
    RecordLockBase = base;
    TableListLockSize = 65535;
    TransLockSize = 4096;
    TableReadLockSize = 65535;
    TableWriteLockSize = 65535;
    AllWriteLocksSize = 4096LL * 65535;
    AllRecordsLockSize = MaxTableRecordCount;
    TransLockStart = DirectoryLockBase - TableListLockSize;
    TableReadLockStart = TransLockStart - TransLockSize;
    // Same start as the read slots: a lock over a table's whole slot collides with whichever byte
    // a reader drew.
    TableWriteLockStart = TransLockStart - TransLockSize;
    SemaphoreLockStart = RecordLockBase - MaxTableRecordCount;
    MaxSemaphores = 1024;

    LoadFunctions();
    // Set last, so Active stays false when LoadFunctions raises.
    Active = true;
}

void TDataEngine::StopEngine() {
    // Goes before the disk files are unregistered, because CloseFile refuses a file that the
    // registry no longer lists.
    KeptTables->Clear();
    FreeFunctions();
    FreeDiskFiles();
    FreeMemoryFiles();
    Active = false;
}

TDataSession* TDataEngine::CreateSession() {
    auto session = std::make_unique<TDataSession>(*this);
    std::lock_guard<std::recursive_mutex> lock(SessionsLock);
    Sessions.push_back(std::move(session));
    return Sessions.back().get();
}

void TDataEngine::FreeSession(TDataSession* Session) {
    // Declared before the lock, so it is destroyed after the lock is released: the session's
    // destructor runs outside SessionsLock, unlike in FreeAllSessions.
    std::unique_ptr<TDataSession> freed;
    std::lock_guard<std::recursive_mutex> lock(SessionsLock);
    const auto at = std::find_if(Sessions.begin(), Sessions.end(),
                                 [Session](const auto& s) { return s.get() == Session; });
    if (at == Sessions.end()) return;
    freed = std::move(*at);
    Sessions.erase(at);
}

void TDataEngine::FreeAllSessions() {
    std::lock_guard<std::recursive_mutex> lock(SessionsLock);
    while (!Sessions.empty()) Sessions.pop_back();
}

std::uint32_t TDataEngine::Random(std::uint32_t Range) {
    if (Range == 0) return 0;
    std::lock_guard<std::mutex> lock(RandomLock);
    // The distribution includes its upper bound, hence Range - 1; a Range of 0 would wrap to
    // 4294967295 without the early return.
    return std::uniform_int_distribution<std::uint32_t>(0, Range - 1)(RandomGenerator);
}

bool TDataEngine::IsKnownTableVersion(std::uint8_t Version) {
    return Version < 7;
}

std::string TDataEngine::GetTableVersionText(std::uint8_t Version) {
    static constexpr const char* kTexts[] = {"1.00", "1.02", "1.04", "1.08",
                                             "2.00", "3.00", "4.00"};
    // The check bounds the index, so its limit and the seven texts must change together.
    return IsKnownTableVersion(Version) ? kTexts[Version] : std::string();
}

std::uint16_t TDataEngine::GetErrorCode(const std::exception& E) {
    if (const auto* engineError = dynamic_cast<const EVOVIDAEngineError*>(&E))
        return engineError->ErrorCode;
    return VOVIDA_OSUNKNOWN;
}

int CompareInt64Item(std::int64_t Item, std::int64_t Key) {
    // Compares instead of subtracting: a difference can overflow, and 4294967296 - 0 narrowed to
    // int would give 0, meaning equal.
    return Item < Key ? -1 : (Item > Key ? 1 : 0);
}

int CompareIntegerItems(std::int32_t A, std::int32_t B) {
    return A < B ? -1 : (A > B ? 1 : 0);
}

int CompareTableNameItem(std::string_view TableName, std::string_view Name) {
    return CompareTextShort(TrimBlanks(TableName), TrimBlanks(Name));
}

// ---------------------------------------------------------------------------
// Table file extensions

const std::string& TDataEngine::TableExtension(std::size_t Kind) const {
    // Every Kind other than tfData and tfIndex gets the BLOB extension; nothing is raised for a
    // value out of range.
    return Kind == tfData    ? TableDataExtension
           : Kind == tfIndex ? TableIndexExtension
                             : TableBlobExtension;
}

const std::string& TDataEngine::TableBackupExtension(std::size_t Kind) const {
    return Kind == tfData    ? TableDataBackupExtension
           : Kind == tfIndex ? TableIndexBackupExtension
                             : TableBlobBackupExtension;
}

const std::string& TDataEngine::TableUpgradeExtension(std::size_t Kind) const {
    return Kind == tfData    ? TableDataUpgradeExtension
           : Kind == tfIndex ? TableIndexUpgradeExtension
                             : TableBlobUpgradeExtension;
}

}  // namespace vovida
