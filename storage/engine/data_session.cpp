/*
 * Keeps the state of one session: its lock and flush settings, its open databases and the
 * passwords given to it. Opening a database and changing the passwords first check the session
 * type, as a remote session sends requests for these. Databases are shared by use count, and
 * passwords move between a listed and a removed list without being destroyed. A changed setting is
 * stored first and then announced through SettingChanged, which does nothing unless a remote
 * session is logged in.
 */
#include "storage/engine/data_session.h"

#include <algorithm>

#include "storage/engine/data_directory.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"

namespace vovida {

// ---------------------------------------------------------------------------
// TDataPassword

void TDataPassword::SetPassword(std::string_view NewText) {
    // The digest is taken from the shortened text, so passwords that agree in their first 255
    // characters get the same digest and key.
    Text = ToShortString(NewText);
    Digest = DigestStringMD5(Text);
    Cipher = Engine.CryptoInit(Digest.data(), static_cast<std::int32_t>(Digest.size()));
}

bool TDataPassword::MatchesCheck(const TMD5Digest& StoredCheck) const {
    if (!IsSet()) return false;
    // Deciphering works in place, so it runs on a copy and the caller's stored check stays intact.
    TMD5Digest check = StoredCheck;
    Engine.DecryptBuffer(Cipher, check.data(), static_cast<std::int32_t>(check.size()));
    return SameDigestMD5(check, Digest);
}

void TDataPassword::Assign(const TDataPassword& Other) {
    Text = Other.Text;
    Digest = Other.Digest;
    Cipher = Other.Cipher;
}

// ---------------------------------------------------------------------------
// TDataSession: lifecycle and settings

TDataSession::TDataSession(TDataEngine& Engine)
    : Engine(Engine),
      PrivateDir(ToShortString(GetTempDirectoryStr())),
      RemoteEncryptionPassword(Engine.RemoteEncryptionPassword),
      Remote(NewRemoteConnection()) {}

// The databases were made with a reference to this session, so they are freed here while it is
// still whole; left to the member destructors, they would go after the password lists.
TDataSession::~TDataSession() {
    CloseRemote();
    // A remote database goes without a request: the connection is closed.
    while (!Databases.empty()) Databases.pop_back();
    Passwords.clear();
    RemovedPasswords.clear();
}

std::string TDataSession::GetPrivateDir() const {
    if (!PrivateDir.empty()) return PrivateDir;
    return ToShortString(AddTrailingBackslash(GetCurrentDirectoryStr()));
}

void TDataSession::SetPrivateDir(std::string_view Directory) {
    PrivateDir = ToShortString(AddTrailingBackslash(Directory));
}

void TDataSession::SettingChanged() {
    if (IsRemote() && IsLoggedIn()) SendSessionParams();
}

// Whole-number division: 20 steps give 5, 30 give 3, and more than 100 steps give 0.
std::int32_t TDataSession::GetProgressStepPercent() const {
    return ProgressSteps == 0 ? 100 : 100 / ProgressSteps;
}

void TDataSession::SetProgressSteps(std::uint16_t Steps) {
    if (ProgressSteps == Steps) return;
    ProgressSteps = Steps;
    SettingChanged();
}

void TDataSession::SetForceBufferFlush(bool Force) {
    if (ForceBufferFlush == Force) return;
    ForceBufferFlush = Force;
    SettingChanged();
}

void TDataSession::SetStrictChangeDetection(bool Strict) {
    if (StrictChangeDetection == Strict) return;
    StrictChangeDetection = Strict;
    SettingChanged();
}

void TDataSession::SetLockRetryCount(std::uint8_t Count) {
    if (LockRetryCount == Count) return;
    LockRetryCount = Count;
    SettingChanged();
}

void TDataSession::SetLockWaitTime(std::uint16_t Milliseconds) {
    if (LockWaitTime == Milliseconds) return;
    LockWaitTime = Milliseconds;
    SettingChanged();
}

void TDataSession::SetLockProtocol(TLockProtocol Protocol) {
    if (LockProtocol == Protocol) return;
    LockProtocol = Protocol;
    SettingChanged();
}

// ---------------------------------------------------------------------------
// Databases

TDataDirectory* TDataSession::OpenDatabase(std::string_view Name, std::string_view Directory,
                                           bool MatchName, bool ServerSide, bool KeepTablesOpen) {
    if (IsRemote() && !ServerSide) return OpenRemoteDatabase(Name, KeepTablesOpen);
    const std::string name = ToShortString(TrimName(Name));
    std::string path = AddTrailingBackslash(Directory);
    if (path.empty() && !IsMemoryDatabase(name))
        path = AddTrailingBackslash(GetCurrentDirectoryStr());
    path = ToShortString(path);

    for (const auto& database : Databases) {
        if (CompareTextShort(database->GetDirectoryPath(), path) != 0) continue;
        // A folder database and the in-memory one must not share an object, even when their paths
        // are equal.
        if (IsMemoryDatabase(database->GetDatabaseName()) != IsMemoryDatabase(name)) continue;
        if (MatchName && CompareTextShort(database->GetDatabaseName(), name) != 0) continue;
        // The shared object keeps the KeepTablesOpen it was made with; this call's value is not
        // used.
        database->IncUseCount();
        return database.get();
    }
    auto database = std::make_unique<TDataDirectory>(*this, name, path, KeepTablesOpen);
    // Counting the first use here lets each CloseDatabase balance one OpenDatabase: after two
    // opens, the first close leaves 1 and the second frees the object.
    database->IncUseCount();
    Databases.push_back(std::move(database));
    return Databases.back().get();
}

void TDataSession::CloseDatabase(TDataDirectory* Directory, bool /*ServerSide*/) {
    const auto at = std::find_if(Databases.begin(), Databases.end(),
                                 [Directory](const auto& d) { return d.get() == Directory; });
    // The pointer is only compared up to here, so null or another session's database changes
    // nothing.
    if (at == Databases.end()) return;
    if ((*at)->DecUseCount() > 0) return;
    // Taken off the list before the server is told: if that call raises, the database is no longer
    // listed and is still freed on the way out.
    std::unique_ptr<TDataDirectory> freed = std::move(*at);
    Databases.erase(at);
    if (freed->IsRemote() && freed->GetRemoteHandle() != 0) CloseRemoteDatabase(*freed);
}

// ---------------------------------------------------------------------------
// Passwords

void TDataSession::AddPassword(std::string_view Password) {
    if (IsRemote()) return SendTextRequest(REQUEST_ADDPASSWORD, &Password);
    if (Password.empty() || PasswordExists(Password)) return;
    const auto removed = std::find_if(RemovedPasswords.begin(), RemovedPasswords.end(),
                                      [&](const auto& p) { return p->TextEquals(Password); });
    if (removed != RemovedPasswords.end()) {
        Passwords.push_back(std::move(*removed));
        // The move left an empty pointer in this slot; it must go, as the searches dereference
        // each entry.
        RemovedPasswords.erase(removed);
        return;
    }
    auto entry = std::make_unique<TDataPassword>(Engine);
    entry->SetPassword(Password);
    Passwords.push_back(std::move(entry));
}

void TDataSession::RemovePassword(std::string_view Password) {
    if (IsRemote()) return SendTextRequest(REQUEST_DELPASSWORD, &Password);
    const auto at = std::find_if(Passwords.begin(), Passwords.end(),
                                 [&](const auto& p) { return p->TextEquals(Password); });
    if (at == Passwords.end()) return;
    // The entry is moved, not destroyed, so a pointer that FindPassword gave out stays valid until
    // the session ends.
    RemovedPasswords.push_back(std::move(*at));
    Passwords.erase(at);
}

void TDataSession::RemoveAllPasswords() {
    if (IsRemote()) return SendTextRequest(REQUEST_DELALLPASSWORDS, nullptr);
    for (auto& p : Passwords) RemovedPasswords.push_back(std::move(p));
    Passwords.clear();
}

bool TDataSession::PasswordExists(std::string_view Password) const {
    return FindPassword(Password) != nullptr;
}

TDataPassword* TDataSession::FindPassword(std::string_view Password) const {
    for (const auto& p : Passwords)
        if (p->TextEquals(Password)) return p.get();
    return nullptr;
}

TDataPassword* TDataSession::FindPasswordByDigest(const TMD5Digest& StoredCheck) const {
    for (const auto& p : Passwords)
        if (p->MatchesCheck(StoredCheck)) return p.get();
    return nullptr;
}

bool TDataSession::DoPassword() {
    return PasswordHandler ? PasswordHandler(*this) : false;
}

// With handler A set, then On, then handler B set, Off brings A back. Calls must come in pairs and
// not nest: a second On would overwrite the saved A with B, and an Off without an On installs
// whatever was saved last, at first no handler.
void TDataSession::SetInEventHandler(bool On) {
    if (On)
        SavedPasswordHandler = PasswordHandler;
    else
        PasswordHandler = SavedPasswordHandler;
    InEventHandler = On;
}

}  // namespace vovida
