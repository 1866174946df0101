/*
 * Runs the component side of an engine session: it holds the settings, hands them over on opening
 * and passes engine callbacks on to the component's events. Open starts the engine and the default
 * session, then creates and configures the engine session and, for a remote one, connects and logs
 * in. CloseSession closes the bound databases before it lets the engine session go. Some setters
 * forward to engineSession_ when it is set, while others refuse an active session. The list of
 * bound databases is shared by closing, lookup and the counted OpenDatabase and CloseDatabase
 * calls.
 */
#include "storage/components/session_component.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/db_error.h"
#include "platform/string_list.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/string_functions.h"

namespace ostrel {

namespace {

// The atomic increment gives each component its own number, even when several threads create
// sessions at once.
std::atomic<std::uint64_t> gNextIdentity{1};  // numbers the session components made

// The owner, after refusing a second auto-session in it (run before the
// component joins its owner).
TComponent* CheckedOwner(TComponent* Owner) {
    if (Owner == nullptr) return Owner;
    for (int i = 0; i < Owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TVOVIDASession*>(Owner->Components(i));
        if (other != nullptr && other->AutoSessionName()) DatabaseError("This auto-session already exists");
    }
    return Owner;
}

}  // namespace

void CheckShortText(const std::string& Value, const char* What) {
    // The size is counted in bytes: 255 pass, 256 raise the error.
    if (Value.size() > 255) DatabaseErrorFmt("%s is longer than 255 characters", What);
}

std::string DefaultPrivateDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path folder;
    // Only an absolute XDG_CACHE_HOME counts. Otherwise .cache under HOME is used, or under /tmp
    // when HOME is missing or empty: HOME=/home/u gives /home/u/.cache/Ostrel.
    if (cache != nullptr && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / ".cache";
    }
    folder /= "Ostrel";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that can't be made is still named: creating a temporary table
    // there then says why it fails. The engine's names are Windows-1252.
    return vovida::Utf8ToAnsi(folder.string());
}

TVOVIDASession* FindOwnerAutoSession(const TComponent* Owner) {
    if (Owner == nullptr) return nullptr;
    for (int i = 0; i < Owner->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TVOVIDASession*>(Owner->Components(i));
        if (session != nullptr && session->AutoSessionName()) return session;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Lifecycle

TVOVIDASession::TVOVIDASession(TComponent* AOwner)
    : TComponent(CheckedOwner(AOwner)), identity_(gNextIdentity++) {
    TVOVIDAEngine* engine = GetEngineComponent();
    // The engine's password is only the starting value; SetRemoteEncryptionPassword can replace it
    // while the session is closed.
    remoteEncryptionPassword_ = engine->EngineCore().RemoteEncryptionPassword;
    engine->AddSession(this);
}

// The order matters: the session closes first, then its databases move away, and last its number
// and its place in the engine's list are given up. SessionRemoved has to take the database off
// databases_, or the loop would not end. The engine is only peeked at, because it may be gone
// already.
TVOVIDASession::~TVOVIDASession() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        ApplicationHandleException(this);
    }
    // Databases still bound (closed now) go to the default session, or to none
    // when this is the default session going away.
    while (!databases_.empty()) databases_.back()->SessionRemoved(this);
    TVOVIDAEngine* engine = PeekEngineComponent();
    if (engine != nullptr) {
        if (autoSessionName_) engine->FreeSessionNumber(autoSessionNumber_);
        engine->RemoveSession(this);
    }
}

std::string TVOVIDASession::EngineVersion() const { return kVOVIDAEngineVersion; }

void TVOVIDASession::Loaded() {
    TComponent::Loaded();
    try {
        // The owner's databases get the session name before the session opens. An activation asked
        // for during loading was only stored in streamedActive_, so it is carried out here.
        if (autoSessionName_) UpdateOwnerSessionNames();
        if (streamedActive_) SetActive(true);
    } catch (...) {
        // In the designer a failure is shown and loading goes on; at run time it reaches the
        // caller.
        if (!ComponentState().Contains(csDesigning)) throw;
        ApplicationHandleException(this);
    }
}

void TVOVIDASession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (!autoSessionName_ || Operation != opInsert || AComponent == this) return;
    // Components made later bind to the auto-session themselves, once they are
    // whole; here only one that is already whole (moved into the owner) is bound.
    if (auto* database = dynamic_cast<TVOVIDADatabase*>(AComponent)) database->JoinSession(this);
}

void TVOVIDASession::SetName(const std::string& NewName) {
    TComponent::SetName(NewName);
    // The automatic name is built from the component name, so a rename has to rebuild it.
    if (autoSessionName_) MakeAutoSessionName();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TVOVIDASession::SetActive(bool Value) {
    // During loading other settings may not have been read yet, so the wish is only stored for
    // Loaded to act on.
    if (IsLoading()) {
        streamedActive_ = Value;
        return;
    }
    if (Value == GetActive()) return;
    if (Value) {
        Open();
    } else {
        CloseSession();
    }
}

void TVOVIDASession::Open() {
    TVOVIDAEngine* engine = GetEngineComponent();
    if (engine->EngineType() == etServer && sessionType_ == stRemote)
        DatabaseError("Cannot activate a remote session with the server engine", this);
    engine->SetActive(true);
    // OnStartup runs ahead of the name check, so a session name set by the handler still counts.
    if (OnStartup) OnStartup(this);
    if (sessionName_.empty()) DatabaseError("Session name is missing", this);
    TVOVIDASession* defaultSession = GetDefaultSession();
    // The default session opens before this one. The test against this keeps the default session
    // from calling its own Open again without end.
    if (defaultSession != this && defaultSession != nullptr) defaultSession->SetActive(true);

    engineSession_ = engine->EngineCore().CreateSession();
    attached_ = false;
    try {
        // Adding identity_ keeps engine sessions apart: the session name Main with identity 7
        // becomes Main_7.
        engineSession_->SessionName = vovida::ToShortString(sessionName_ + "_" + std::to_string(identity_));
        HandSettings();
        if (sessionType_ == stLocal) {
            engineSession_->SetSessionType(stLocal);
            return;
        }
        vovida::TDataSession& s = *engineSession_;
        // The connection settings are in place before Connect, which needs them to reach the
        // server.
        s.SetRemoteEncryption(remoteEncryption_);
        s.SetRemoteEncryptionPassword(remoteEncryptionPassword_);
        s.RemoteCompression = remoteCompression_;
        s.RemoteHost = remoteHost_;
        s.RemoteAddress = remoteAddress_;
        s.RemotePort = remotePort_;
        s.RemoteService = remoteService_;
        s.RemoteTrace = remoteTrace_;
        s.RemoteUser = remoteUser_;
        s.RemotePassword = remotePassword_;
        s.RemoteTimeout = remoteTimeout_;
        s.SetRemotePing(remotePing_);
        s.SetRemotePingInterval(remotePingInterval_);
        s.SetSessionType(stRemote);
        s.Connect();
        // The dispatchers go in before Login, because the login handler supplies the user and
        // password.
        InstallRemoteDispatchers(true);
        // The login handler comes off however this block is left, by success or by an exception,
        // so it serves only this login.
        vovida::TScopeCleanup noLogin([&] { s.SetRemoteLoginHandler(nullptr); });
        s.Login();
        s.SendSessionParams();
    } catch (...) {
        // The engine session exists already, so a failure must release it. CloseSession also
        // clears engineSession_, which leaves the component closed and able to open again.
        CloseSession();
        throw;
    }
}

void TVOVIDASession::HandSettings() {
    vovida::TDataSession& s = *engineSession_;
    // An empty privateDir_ stands for the default folder, which is worked out at each open; the
    // member itself stays empty.
    s.SetPrivateDir(privateDir_.empty() ? DefaultPrivateDir() : privateDir_);
    s.SetStrictChangeDetection(strictChangeDetection_);
    s.SetForceBufferFlush(forceBufferFlush_);
    s.SetLockRetryCount(lockRetryCount_);
    s.SetLockWaitTime(lockWaitTime_);
    s.SetLockProtocol(lockProtocol_);
    s.SetProgressSteps(progressSteps_);
    s.SetPasswordHandler([this](vovida::TDataSession&) { return PasswordDispatcher(); });
    s.SetInEventHandler(true);
}

void TVOVIDASession::CloseSession() {
    // Databases last bound first: temporary ones are freed, the others closed.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        // Closing one database can take others off the list too, so the size is tested again. With
        // three bound, if handling index 2 leaves one entry, index 1 is skipped and index 0 is
        // still handled.
        if (i >= databases_.size()) continue;
        TVOVIDADatabase* database = databases_[i];
        if (database->Temporary()) {
            // A temporary database that is already being destroyed is left alone, since deleting
            // it here would destroy it twice.
            if (!database->IsDestroying()) delete database;
        } else {
            database->Close();
        }
    }
    vovida::TDataSession* session = engineSession_;
    // An attached engine session was made elsewhere, so it is only let go, neither logged out nor
    // freed.
    if (attached_) {
        attached_ = false;
    } else if (session != nullptr) {
        if (session->IsRemote()) {
            // The dispatchers stay in place during Logout, so its events can still arrive.
            // Removing them goes through engineSession_, which is why that pointer is cleared only
            // later.
            session->Logout();
            InstallRemoteDispatchers(false);
        }
        if (TVOVIDAEngine* engine = PeekEngineComponent()) engine->EngineCore().FreeSession(session);
    }
    engineSession_ = nullptr;
    // The handler finds engineSession_ already cleared. It runs after a failed open too, because
    // Open cleans up through this method.
    if (OnShutdown) OnShutdown(this);
}

// Works the opposite way to HandSettings: the component takes its settings from an engine session
// that exists already. The members are set directly, as the setters would send the values back or
// run their checks. The attached_ flag tells CloseSession not to free the session.
void TVOVIDASession::AttachEngineSession(vovida::TDataSession* Session) {
    engineSession_ = Session;
    attached_ = true;
    sessionName_ = Session->SessionName;
    privateDir_ = Session->GetPrivateDir();
    strictChangeDetection_ = Session->GetStrictChangeDetection();
    forceBufferFlush_ = Session->GetForceBufferFlush();
    lockRetryCount_ = Session->GetLockRetryCount();
    lockWaitTime_ = Session->GetLockWaitTime();
    lockProtocol_ = Session->GetLockProtocol();
    progressSteps_ = Session->GetProgressSteps();
    Session->SetPasswordHandler([this](vovida::TDataSession&) { return PasswordDispatcher(); });
}

// ---------------------------------------------------------------------------
// Dispatchers

bool TVOVIDASession::PasswordDispatcher() {
    // An OnPassword handler decides alone, and the dialog isn't tried after it. Since proceed
    // starts as false, a handler that does nothing turns the request down.
    if (OnPassword) {
        bool proceed = false;
        OnPassword(this, proceed);
        return proceed;
    }
    // With the server engine no dialog is shown and the request is turned down.
    if (GetEngineComponent()->EngineType() == etServer) return false;
    if (PasswordDialog) return PasswordDialog(*this);
    return false;
}

// Needs engineSession_ to be set, both for installing and for removing. Each handler looks at its
// event when it is called, so an event can be assigned or cleared while the session is open. The
// handlers capture this, so they must not be called once the component is gone.
void TVOVIDASession::InstallRemoteDispatchers(bool Install) {
    vovida::TDataSession& s = *engineSession_;
    if (!Install) {
        s.SetRemoteSendProgressHandler(nullptr);
        s.SetRemoteReceiveProgressHandler(nullptr);
        s.SetRemoteTraceHandler(nullptr);
        s.SetRemoteTimeoutHandler(nullptr);
        s.SetRemoteReconnectHandler(nullptr);
        s.SetRemoteLoginHandler(nullptr);
        s.SetProcedureProgressHandler(nullptr);
        return;
    }
    s.SetRemoteSendProgressHandler([this](vovida::TDataSession&, std::int32_t Bytes, std::int32_t Percent) {
        if (OnRemoteSendProgress) OnRemoteSendProgress(this, Bytes, static_cast<std::uint16_t>(Percent));
    });
    s.SetRemoteReceiveProgressHandler([this](vovida::TDataSession&, std::int32_t Bytes, std::int32_t Percent) {
        if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, Bytes, static_cast<std::uint16_t>(Percent));
    });
    s.SetRemoteTraceHandler([this](vovida::TDataSession&, const TTraceRecord& Record) {
        if (OnRemoteTrace) OnRemoteTrace(this, Record);
    });
    s.SetRemoteTimeoutHandler([this](vovida::TDataSession&, bool& StayConnected) {
        if (OnRemoteTimeout) OnRemoteTimeout(this, StayConnected);
    });
    s.SetRemoteReconnectHandler([this](vovida::TDataSession&, bool& Continue, bool& StopAsking) {
        if (OnRemoteReconnect) OnRemoteReconnect(this, Continue, StopAsking);
    });
    s.SetRemoteLoginHandler([this](vovida::TDataSession& Session, std::string& User, std::string& Password) {
        std::string user = Session.RemoteUser;
        std::string password = Session.RemotePassword;
        // Here proceed starts as true, unlike in PasswordDispatcher, so an event that only fills
        // in the user and password goes ahead. Without an event or a dialog the login is refused.
        bool proceed = true;
        if (OnRemoteLogin) {
            OnRemoteLogin(this, user, password, proceed);
        } else if (RemoteLoginDialogProc) {
            proceed = RemoteLoginDialogProc(user, password);
        } else {
            proceed = false;
        }
        User = vovida::ToShortString(user);
        Password = vovida::ToShortString(password);
        return proceed;
    });
    s.SetProcedureProgressHandler([this](vovida::TDataSession&, const std::string& Status,
                                         std::uint16_t Percent, bool& Continue) {
        // Without an event, Continue keeps the value the engine passed in.
        if (!OnRemoteProcedureProgress) return;
        // The event asks whether to abort; the engine whether to go on.
        bool abort = !Continue;
        // If Continue arrives as true, abort starts as false; a handler that sets abort to true
        // makes Continue false.
        OnRemoteProcedureProgress(this, Status, Percent, abort);
        Continue = !abort;
    });
}

// ---------------------------------------------------------------------------
// Names

void TVOVIDASession::SetSessionName(const std::string& Value) {
    if (Value == sessionName_) return;
    // MakeAutoSessionName sets autoNaming_ around its own call, which lets the generated name
    // through while other callers are turned away.
    if (autoSessionName_ && !autoNaming_)
        DatabaseError("Cannot perform this operation on the active auto-session", this);
    CheckInactive();
    if (!Value.empty()) {
        // FindSession may return this very session, which is no clash. An empty name skips the
        // search and is accepted here, but Open refuses it.
        TVOVIDASession* other = GetEngineComponent()->FindSession(Value);
        if (other != nullptr && other != this) DatabaseErrorFmt("Session name '%s' already exists", Value);
    }
    sessionName_ = Value;
}

void TVOVIDASession::SetAutoSessionName(bool Value) {
    if (Value == autoSessionName_) return;
    if (Value) {
        CheckInactive();
        // The checks come before a number is taken, so a refusal here leaves nothing to give back.
        CheckAutoSessions(Owner(), true);
        autoSessionNumber_ = GetEngineComponent()->AllocSessionNumber();
        autoSessionName_ = true;
        try {
            MakeAutoSessionName();
        } catch (...) {
            // The number goes back to the engine, or it would stay taken by a session that doesn't
            // use it.
            GetEngineComponent()->FreeSessionNumber(autoSessionNumber_);
            autoSessionNumber_ = -1;
            autoSessionName_ = false;
            throw;
        }
    } else {
        // Turning the setting off keeps the last generated name, which can then be changed through
        // SetSessionName.
        GetEngineComponent()->FreeSessionNumber(autoSessionNumber_);
        autoSessionNumber_ = -1;
        autoSessionName_ = false;
    }
}

void TVOVIDASession::MakeAutoSessionName() {
    {
        vovida::TFlagScope naming(autoNaming_);
        // The number is raised by one for display: the component name Session1 with number 0 gives
        // Session1_1.
        SetSessionName(FormatPrintf("%s_%d", Name(), autoSessionNumber_ + 1));
    }
    // This runs after the flag's scope has ended, so only the session's own rename gets the
    // exemption.
    UpdateOwnerSessionNames();
}

void TVOVIDASession::UpdateOwnerSessionNames() {
    if (Owner() == nullptr) return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* database = dynamic_cast<TVOVIDADatabase*>(Owner()->Components(i));
        // The comparison ignores case, so a database whose session name differs only in case is
        // not renamed.
        if (database != nullptr && !vovida::AnsiSameText(database->SessionName(), sessionName_))
            database->SetSessionName(sessionName_);
    }
}

// With Activating set, any other session in the owner is a clash; without it, only another
// auto-session is. No owner means there is nothing to clash with.
void TVOVIDASession::CheckAutoSessions(TComponent* AOwner, bool Activating) const {
    if (AOwner == nullptr) return;
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TVOVIDASession*>(AOwner->Components(i));
        if (other == nullptr || other == this) continue;
        if (Activating) DatabaseError("The active auto-session can be the only active session", this);
        if (other->autoSessionName_) DatabaseError("This auto-session already exists", this);
    }
}

// ---------------------------------------------------------------------------
// Settings

void TVOVIDASession::CheckInactive() const {
    if (GetActive()) DatabaseError("Cannot perform this operation on an active session", this);
}

void TVOVIDASession::CheckActive() const {
    if (!GetActive()) DatabaseError("Cannot perform this operation on an inactive session", this);
}

template <class T>
void TVOVIDASession::SetInactiveValue(T& Held, const T& Value) {
    // Equality is tested first, so assigning the held value again is allowed even on an active
    // session. A real change needs a closed one, because these values are handed over only during
    // Open.
    if (Held == Value) return;
    CheckInactive();
    if constexpr (std::is_same_v<T, std::string>) CheckShortText(Value, "A session setting");
    Held = Value;
}

void TVOVIDASession::SetSessionType(TSessionType Value) { SetInactiveValue(sessionType_, Value); }
void TVOVIDASession::SetRemoteEncryption(bool Value) { SetInactiveValue(remoteEncryption_, Value); }
void TVOVIDASession::SetRemoteEncryptionPassword(const std::string& Value) {
    SetInactiveValue(remoteEncryptionPassword_, Value);
}
void TVOVIDASession::SetRemoteHost(const std::string& Value) { SetInactiveValue(remoteHost_, Value); }
void TVOVIDASession::SetRemoteAddress(const std::string& Value) { SetInactiveValue(remoteAddress_, Value); }
void TVOVIDASession::SetRemotePort(std::int32_t Value) { SetInactiveValue(remotePort_, Value); }
void TVOVIDASession::SetRemoteService(const std::string& Value) { SetInactiveValue(remoteService_, Value); }
void TVOVIDASession::SetRemoteUser(const std::string& Value) { SetInactiveValue(remoteUser_, Value); }
void TVOVIDASession::SetRemotePassword(const std::string& Value) {
    SetInactiveValue(remotePassword_, Value);
}

// Held-and-forwarded settings: stored, and handed to an active engine session at
// once (which tells a logged-in server about the lock and flush settings).

void TVOVIDASession::SetForceBufferFlush(bool Value) {
    forceBufferFlush_ = Value;
    if (engineSession_) engineSession_->SetForceBufferFlush(Value);
}

void TVOVIDASession::SetLockRetryCount(std::uint8_t Value) {
    lockRetryCount_ = Value;
    if (engineSession_) engineSession_->SetLockRetryCount(Value);
}

void TVOVIDASession::SetLockWaitTime(std::uint16_t Value) {
    lockWaitTime_ = Value;
    if (engineSession_) engineSession_->SetLockWaitTime(Value);
}

void TVOVIDASession::SetLockProtocol(TLockProtocol Value) {
    lockProtocol_ = Value;
    if (engineSession_) engineSession_->SetLockProtocol(Value);
}

void TVOVIDASession::SetPrivateDir(const std::string& Value) {
    if (Value == privateDir_) return;
    CheckShortText(Value, "The private folder");
    const std::string folder = vovida::NormalizePathDelimiters(Value);
    privateDir_ = folder;
    // An empty value puts an open engine session back on the default folder, while the member
    // stays empty.
    if (engineSession_) engineSession_->SetPrivateDir(privateDir_.empty() ? DefaultPrivateDir() : privateDir_);
}

void TVOVIDASession::SetProgressSteps(std::uint16_t Value) {
    // Larger values are dropped without an error: 100 is stored, 101 leaves the old value in
    // place.
    if (Value > 100) return;
    progressSteps_ = Value;
    if (engineSession_) engineSession_->SetProgressSteps(Value);
}

void TVOVIDASession::SetStrictChangeDetection(bool Value) {
    strictChangeDetection_ = Value;
    if (engineSession_) engineSession_->SetStrictChangeDetection(Value);
}

void TVOVIDASession::SetRemoteCompression(std::uint8_t Value) {
    remoteCompression_ = Value;
    if (engineSession_) engineSession_->RemoteCompression = Value;
}

void TVOVIDASession::SetRemoteTrace(bool Value) {
    remoteTrace_ = Value;
    if (engineSession_) engineSession_->RemoteTrace = Value;
}

void TVOVIDASession::SetRemoteTimeout(std::uint16_t Value) {
    // The value is raised to at least 60: 10 becomes 60, and 90 stays 90. The engine session gets
    // the adjusted value, not the one passed in.
    remoteTimeout_ = std::max<std::uint16_t>(Value, 60);
    if (engineSession_) engineSession_->RemoteTimeout = remoteTimeout_;
}

void TVOVIDASession::SetRemotePing(bool Value) {
    remotePing_ = Value;
    if (engineSession_) engineSession_->SetRemotePing(Value);
}

void TVOVIDASession::SetRemotePingInterval(std::uint16_t Value) {
    // The lower limit here is 30, so 5 becomes 30 and 45 stays 45.
    remotePingInterval_ = std::max<std::uint16_t>(Value, 30);
    if (engineSession_) engineSession_->SetRemotePingInterval(remotePingInterval_);
}

// ---------------------------------------------------------------------------
// Databases

TVOVIDADatabase* TVOVIDASession::GetDatabase(int Index) const {
    // The index is tested while still signed, because -1 converted to std::size_t would become a
    // huge index.
    if (Index < 0 || Index >= GetDatabaseCount())
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    return databases_[static_cast<std::size_t>(Index)];
}

void TVOVIDASession::AddDatabase(TVOVIDADatabase* Database) {
    // A second entry for the same database would make CloseSession handle it twice, perhaps after
    // it was deleted. New entries go at the end, which gives the joining order that closing walks
    // backwards.
    if (std::find(databases_.begin(), databases_.end(), Database) == databases_.end())
        databases_.push_back(Database);
}

void TVOVIDASession::RemoveDatabase(TVOVIDADatabase* Database) {
    const auto at = std::find(databases_.begin(), databases_.end(), Database);
    // Removing a database that isn't in the list does nothing.
    if (at != databases_.end()) databases_.erase(at);
}

TVOVIDADatabase* TVOVIDASession::FindDatabase(const std::string& Name) const {
    // Folder paths and plain names are compared by different functions, and an in-memory database
    // counts as a plain name. The first match in joining order is returned, or null when there is
    // none.
    const bool path = vovida::IsPathName(Name) && !vovida::IsMemoryDatabase(Name);
    for (TVOVIDADatabase* database : databases_) {
        const bool same = path ? vovida::CompareTextShort(database->DatabaseName(), Name) == 0
                               : vovida::AnsiSameText(database->DatabaseName(), Name);
        if (same) return database;
    }
    return nullptr;
}

// Each successful call counts one use and should be matched by one CloseDatabase call.
TVOVIDADatabase* TVOVIDASession::OpenDatabase(const std::string& Name) {
    SetActive(true);
    TVOVIDADatabase* database = FindDatabase(vovida::NormalizePathDelimiters(Name));
    // A new database belongs to made until Open has succeeded, so an error on the way deletes it.
    // For a database that was found, made stays empty and the later release does nothing.
    std::unique_ptr<TVOVIDADatabase> made;
    if (database == nullptr) {
        made = std::make_unique<TVOVIDADatabase>(nullptr);
        database = made.get();
        // This mark makes CloseSession and CloseDatabase delete the database instead of just
        // closing it.
        database->temporary_ = true;
        database->JoinSession(this);
        database->SetDatabaseName(Name);
        if (sessionType_ == stRemote) {
            database->SetRemoteDatabase(Name);
        } else if (vovida::IsPathName(Name) && !vovida::IsMemoryDatabase(Name)) {
            database->SetDirectory(Name);
        }
        database->SetKeepConnection(KeepConnections);
    }
    database->Open();
    made.release();  // a temporary database lives until its last use ends
    // The use is counted only after Open, so a failed open leaves no use behind.
    ++database->useCount_;
    return database;
}

void TVOVIDASession::CloseDatabase(TVOVIDADatabase* Database) {
    if (Database == nullptr) return;
    // The count never drops below 0. After two opens, the first close leaves 1 and the database
    // stays open; the second reaches 0 and ends it, unless KeepConnection or disconnecting_ is
    // set.
    if (Database->useCount_ > 0) --Database->useCount_;
    if (Database->useCount_ != 0 || Database->KeepConnection() || Database->disconnecting_) return;
    if (Database->Temporary()) {
        // The caller's pointer is no longer valid after this.
        if (!Database->IsDestroying()) delete Database;
    } else {
        Database->Close();
    }
}

// ---------------------------------------------------------------------------
// Passwords and server requests

void TVOVIDASession::AddPassword(const std::string& Password) {
    // The check comes first because the call goes through engineSession_, which CloseSession
    // leaves null.
    CheckActive();
    CheckShortText(Password, "A password");
    engineSession_->AddPassword(Password);
}

void TVOVIDASession::RemovePassword(const std::string& Password) {
    CheckActive();
    CheckShortText(Password, "A password");
    engineSession_->RemovePassword(Password);
}

void TVOVIDASession::RemoveAllPasswords() {
    CheckActive();
    engineSession_->RemoveAllPasswords();
}

void TVOVIDASession::GetRemoteDatabaseNames(TStrings& List) {
    CheckActive();
    // The list is emptied before the names are fetched, so a failing request leaves it empty
    // instead of holding old names.
    List.Clear();
    std::vector<std::string> names;
    engineSession_->GetDatabaseNames(names);
    for (const std::string& name : names) List.Add(name);
}

void TVOVIDASession::StartRemoteServer() {
    CheckActive();
    engineSession_->StartRemoteServer();
}

}  // namespace ostrel
