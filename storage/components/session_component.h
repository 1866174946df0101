// TVOVIDASession, the component face of one engine session (vovida::TDataSession):
// local, on folders and the in-memory database of this machine, or remote, on a
// database server. It carries the multi-user settings of its engine session, the
// connection settings of a remote session, the table passwords, and the database
// components bound to it. Datasets and databases find it by name through the
// engine component.
//
// Opening (Active true) opens the engine and the session "Default" first, makes
// the engine session and hands it the settings; a remote session then connects
// and logs in. Any failure on the way closes the session again. Closing frees the
// temporary databases and closes the others, last first, then frees the engine
// session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/gui_hooks.h"
#include "storage/engine/data_session.h"

namespace ostrel {

class TStrings;
class TVOVIDADatabase;

using vovida::TLockProtocol;
using vovida::lpOptimistic;
using vovida::lpPessimistic;
using vovida::TSessionType;
using vovida::stLocal;
using vovida::stRemote;
using TTraceRecord = vovida::TRemoteTraceRecord;

// Asked for a missing table password; Continue (false on entry) true tries again.
using TPasswordEvent = std::function<void(TObject* Sender, bool& Continue)>;
// Asked for a remote login; clearing Continue gives up.
using TLoginEvent = std::function<void(TObject* Sender, std::string& UserName,
                                       std::string& Password, bool& Continue)>;
using TTimeoutEvent = std::function<void(TObject* Sender, bool& StayConnected)>;
using TSendReceiveProgressEvent =
    std::function<void(TObject* Sender, int NumBytes, std::uint16_t PercentDone)>;
using TTraceEvent = std::function<void(TObject* Sender, const TTraceRecord& TraceRecord)>;
using TReconnectEvent = std::function<void(TObject* Sender, bool& Continue, bool& StopAsking)>;
using TProcedureProgressEvent = std::function<void(TObject* Sender, const std::string& Status,
                                                   std::uint16_t PercentDone, bool& Abort)>;

// The private folder of sessions that are given none: a per-user folder under
// $XDG_CACHE_HOME (~/.cache), made when missing. Never the current folder.
std::string DefaultPrivateDir();

class TVOVIDASession : public TComponent, public IDBSession {
public:
    explicit TVOVIDASession(TComponent* AOwner);
    ~TVOVIDASession() override;

    std::string EngineVersion() const;

    // ---- activity -----------------------------------------------------------
    bool GetActive() const { return engineSession_ != nullptr; }
    void SetActive(bool Value);
    void Close() { SetActive(false); }
    // The engine session while active, else none.
    vovida::TDataSession* EngineSession() const { return engineSession_; }
    // Makes the component the face of an engine session it did not create
    // (trigger handlers): the settings are copied from it, the password dispatcher
    // installed. Closing then leaves the engine session as it is.
    void AttachEngineSession(vovida::TDataSession* Session);

    // ---- names --------------------------------------------------------------
    const std::string& SessionName() const { return sessionName_; }
    // Raises "Cannot perform this operation on the active auto-session" for an
    // automatic name, "Session name '%s' already exists" for another session's.
    void SetSessionName(const std::string& Value);
    bool AutoSessionName() const { return autoSessionName_; }
    // True names the session "<component name>_<number>" and keeps that name
    // in step with the component's name.
    void SetAutoSessionName(bool Value);
    void SetName(const std::string& NewName) override;
    bool KeepConnections = true;  // copied into databases opened by name

    // ---- settings handed to the engine session while active -----------------
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool Value);
    std::uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(std::uint8_t Value);
    std::uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(std::uint16_t Value);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol Value);
    // Empty: the folder of DefaultPrivateDir. More than 255 characters are refused.
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const std::string& Value);
    // A value above 100 is ignored.
    std::uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(std::uint16_t Value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool Value);
    std::uint8_t RemoteCompression() const { return remoteCompression_; }
    void SetRemoteCompression(std::uint8_t Value);
    bool RemoteTrace() const { return remoteTrace_; }
    void SetRemoteTrace(bool Value);
    // Values below 60 become 60.
    std::uint16_t RemoteTimeout() const { return remoteTimeout_; }
    void SetRemoteTimeout(std::uint16_t Value);
    bool RemotePing() const { return remotePing_; }
    void SetRemotePing(bool Value);
    // Values below 30 become 30.
    std::uint16_t RemotePingInterval() const { return remotePingInterval_; }
    void SetRemotePingInterval(std::uint16_t Value);

    // ---- settings refused while active ("Cannot perform this operation on an
    // active session"); texts over 255 characters are refused -------------------
    TSessionType SessionType() const { return sessionType_; }
    void SetSessionType(TSessionType Value);
    bool RemoteEncryption() const { return remoteEncryption_; }
    void SetRemoteEncryption(bool Value);
    // Never logged or shown.
    const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
    void SetRemoteEncryptionPassword(const std::string& Value);
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& Value);
    const std::string& RemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(const std::string& Value);
    std::int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(std::int32_t Value);
    const std::string& RemoteService() const { return remoteService_; }
    void SetRemoteService(const std::string& Value);
    const std::string& RemoteUser() const { return remoteUser_; }
    void SetRemoteUser(const std::string& Value);
    // Never logged or shown.
    const std::string& RemotePassword() const { return remotePassword_; }
    void SetRemotePassword(const std::string& Value);

    // ---- databases ----------------------------------------------------------
    int GetDatabaseCount() const { return static_cast<int>(databases_.size()); }
    TVOVIDADatabase* GetDatabase(int Index) const;
    // Called by a database component when it binds to or leaves the session.
    void AddDatabase(TVOVIDADatabase* Database);
    void RemoveDatabase(TVOVIDADatabase* Database);
    // The first bound database whose DatabaseName is Name without regard to case.
    TVOVIDADatabase* FindDatabase(const std::string& Name) const;
    // An open database for Name with one more use: a bound one, or a temporary
    // one made for the name (a folder path names its Directory).
    TVOVIDADatabase* OpenDatabase(const std::string& Name);
    // Gives back one use; the last frees a temporary database or closes another
    // one unless it keeps its connection.
    void CloseDatabase(TVOVIDADatabase* Database);

    // ---- passwords and server requests (need an active session) -------------
    void AddPassword(const std::string& Password) override;
    void RemovePassword(const std::string& Password) override;
    void RemoveAllPasswords() override;
    // Clears List; a remote session fills it with the server's databases.
    void GetRemoteDatabaseNames(TStrings& List);
    // Asks the server to start accepting connections; nothing for a local session.
    void StartRemoteServer();

    // ---- events -------------------------------------------------------------
    TPasswordEvent OnPassword;
    TNotifyEvent OnStartup, OnShutdown;
    TLoginEvent OnRemoteLogin;
    TTimeoutEvent OnRemoteTimeout;
    TSendReceiveProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
    TTraceEvent OnRemoteTrace;
    TReconnectEvent OnRemoteReconnect;
    TProcedureProgressEvent OnRemoteProcedureProgress;

    // Raise "Cannot perform this operation on an active session" / "... on an
    // inactive session".
    void CheckInactive() const;
    void CheckActive() const;

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void Open();
    void CloseSession();
    void HandSettings();
    void InstallRemoteDispatchers(bool Install);
    bool PasswordDispatcher();
    // Gives every database and session-bound dataset of the owner this session's name.
    void UpdateOwnerSessionNames();
    void MakeAutoSessionName();
    // Refuses a second auto-session (or, Activating, a second active session) in Owner.
    void CheckAutoSessions(TComponent* Owner, bool Activating) const;
    // Stores a setting that is refused while active.
    template <class T>
    void SetInactiveValue(T& Held, const T& Value);

    vovida::TDataSession* engineSession_ = nullptr;  // while active
    bool attached_ = false;          // the engine session was taken over, not made here
    bool streamedActive_ = false;    // Active remembered while loading
    int autoSessionNumber_ = -1;     // the automatic number, -1 when none
    bool autoNaming_ = false;        // the automatic naming sets the name
    std::uint64_t identity_ = 0;     // unique among live session components
    std::vector<TVOVIDADatabase*> databases_;  // bound databases, in binding order

    std::string sessionName_;
    bool autoSessionName_ = false;
    bool forceBufferFlush_ = false;
    std::uint8_t lockRetryCount_ = 15;
    std::uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = lpPessimistic;
    std::string privateDir_;
    std::uint16_t progressSteps_ = 20;
    bool strictChangeDetection_ = false;
    TSessionType sessionType_ = stLocal;
    bool remoteEncryption_ = false;
    std::string remoteEncryptionPassword_;  // the engine's connection key by default
    std::uint8_t remoteCompression_ = 0;
    std::string remoteHost_;
    std::string remoteAddress_ = "127.0.0.1";
    std::int32_t remotePort_ = 12005;
    std::string remoteService_;
    bool remoteTrace_ = false;
    std::string remoteUser_;
    std::string remotePassword_;
    std::uint16_t remoteTimeout_ = 300;
    bool remotePing_ = false;
    std::uint16_t remotePingInterval_ = 60;
};

// The auto-session among the components of Owner, or none: databases and
// session-bound datasets made in that owner bind to it.
TVOVIDASession* FindOwnerAutoSession(const TComponent* Owner);

// Refuses a text the engine keeps as a short string: "<What> is longer than 255
// characters" (the text itself is not shown; it may be a password).
void CheckShortText(const std::string& Value, const char* What);

}  // namespace ostrel
