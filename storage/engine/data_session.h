// TDataSession, one engine session: the lock and flush settings its cursors work
// with, the private folder of its temporary tables, the table passwords the user has
// given, and the databases opened through it. TDataPassword is one table password
// with its MD5 digest and the cipher context keyed by that digest.
//
// Each session has its own database objects (TDataDirectory) and through them its
// own open tables and buffer caches, while the files and their byte-range locks
// belong to the process (the engine's open-file registry): two sessions of one
// process conflict on locks exactly as two processes do.
//
// A remote session works on a database server instead of files: it connects, logs
// in and sends every operation the server must perform as a numbered request
// (remote_session.cpp; the frames are in remote_frame.h). All traffic of a session
// runs under its request lock, which is re-entrant: a server callback may send a
// request of its own inside the pending one. Keep-alive pings come from a thread of
// the session's own and take the same lock, so a ping never enters a request.
//
// A session is used by one thread at a time, plus its ping thread. The engine keeps
// the list of sessions under its SessionsLock (TDataEngine::CreateSession,
// FreeSession).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

class TDataCursor;
class TDataDirectory;
class TDataSession;
struct TRemoteConnection;

// Local or remote session.
enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };
// The record lock protocol that cursors follow.
enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Asked when a table needs a password that the session does not have. It may add
// passwords (TDataSession::AddPassword); true asks the session to try again, false
// gives up.
using TPasswordHandler = std::function<bool(TDataSession& Session)>;

// The engine version this client reports to a server (version times 10000).
constexpr std::int64_t kClientEngineVersion = 42600;

// What a remote trace record tells of.
enum TRemoteTraceKind : std::uint8_t {
    rtConnect = 0,
    rtReconnect = 1,
    rtDisconnect = 2,
    rtRequest = 3,  // a request was sent
    rtReply = 4,    // a reply was received
};

// One remote trace record. It carries codes, names and sizes, never a frame's
// bytes: no password and no login block ever reach a trace. Fields that do not
// apply to the kind are zero or empty.
struct TRemoteTraceRecord {
    double DateTime = 0;  // local date-time of the event
    TRemoteTraceKind Kind = rtConnect;
    std::int32_t ElapsedMs = 0;    // connecting, sending, or from the request to its reply
    bool Encryption = false;       // the session's RemoteEncryption
    std::uint8_t Compression = 0;  // the session's RemoteCompression
    std::string Host;
    std::string Address;
    std::int32_t Port = 0;
    std::string Service;
    std::string User;
    std::uint16_t RequestCode = 0;
    std::string RequestName;
    std::int32_t RequestSize = 0;  // bytes of the request frame
    std::uint16_t ReplyStatus = 0;
    std::string StatusName;
    std::int32_t ReplySize = 0;  // bytes of the reply frame as it came
};

// Asked for a login: fills User and Password (255 characters at most each); false
// gives up.
using TRemoteLoginHandler =
    std::function<bool(TDataSession& Session, std::string& User, std::string& Password)>;
// Asked when RemoteTimeout ran out while waiting for a reply; setting
// StayConnected (false on entry) waits again.
using TRemoteTimeoutHandler = std::function<void(TDataSession& Session, bool& StayConnected)>;
// Told how far a request or reply has moved: the bytes so far and the percentage.
using TRemoteProgressHandler =
    std::function<void(TDataSession& Session, std::int32_t Bytes, std::int32_t Percent)>;
// Told of each connect, reconnect, disconnect, request and reply while RemoteTrace
// is set; what it raises is dropped.
using TRemoteTraceHandler =
    std::function<void(TDataSession& Session, const TRemoteTraceRecord& Record)>;
// Asked before a lost connection is opened again. Clearing Continue (true on
// entry) ends the operation silently; StopAsking then ends later reconnects at once.
using TRemoteReconnectHandler =
    std::function<void(TDataSession& Session, bool& Continue, bool& StopAsking)>;
// Told of a server procedure's progress; clearing Continue asks the server to stop.
using TProcedureProgressHandler = std::function<void(
    TDataSession& Session, const std::string& Status, std::uint16_t Percent, bool& Continue)>;

// One table password: its text, the text's MD5 digest and a cipher context made by
// the engine's crypto hook from the digest as a 16-byte key. Copies share the
// context, which goes with the last of them. The text is never logged.
class TDataPassword {
  public:
    explicit TDataPassword(TDataEngine& Engine) : Engine(Engine) {}

    // Stores Text, its digest and a new cipher context keyed by the digest.
    void SetPassword(std::string_view Text);
    // Whether the context deciphers StoredCheck (a table's 16-byte password check)
    // into this password's own digest.
    bool MatchesCheck(const TMD5Digest& StoredCheck) const;
    // Whether the texts are equal, with regard to case.
    bool TextEquals(std::string_view Text) const { return this->Text == Text; }
    // Takes Other's text, digest and cipher context (shared).
    void Assign(const TDataPassword& Other);
    // Whether a password was set.
    bool IsSet() const { return static_cast<bool>(Cipher.Data); }

    const std::string& GetText() const { return Text; }
    const TMD5Digest& GetDigest() const { return Digest; }
    const TCipherContext& GetCipher() const { return Cipher; }

  private:
    TDataEngine& Engine;    // whose crypto hook makes the context
    std::string Text;       // the password, at most 255 characters
    TMD5Digest Digest{};    // its MD5 digest
    TCipherContext Cipher;  // keyed with Digest; empty before SetPassword
};

class TDataSession {
  public:
    // A local session with the default settings; PrivateDir is the temporary folder.
    explicit TDataSession(TDataEngine& Engine);
    // Frees the databases (each rolls back its transaction and closes its tables),
    // then every password entry.
    ~TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    TDataEngine& GetEngine() const { return Engine; }
    bool IsRemote() const { return SessionType == stRemote; }
    TSessionType GetSessionType() const { return SessionType; }

    // --- settings

    // The private folder with a trailing separator; the current folder when none is set.
    std::string GetPrivateDir() const;
    // Trimmed, with a trailing separator; an empty text clears it.
    void SetPrivateDir(std::string_view Directory);
    // 100 div ProgressSteps; 100 when ProgressSteps is 0.
    std::int32_t GetProgressStepPercent() const;
    // Each setter stores its value; nothing happens when it is unchanged. A
    // logged-in remote session sends all six to the server (SendSessionParams).
    void SetProgressSteps(std::uint16_t Steps);
    void SetForceBufferFlush(bool Force);
    void SetStrictChangeDetection(bool Strict);
    void SetLockRetryCount(std::uint8_t Count);
    void SetLockWaitTime(std::uint16_t Milliseconds);
    void SetLockProtocol(TLockProtocol Protocol);

    std::uint16_t GetProgressSteps() const { return ProgressSteps; }
    bool GetForceBufferFlush() const { return ForceBufferFlush; }
    bool GetStrictChangeDetection() const { return StrictChangeDetection; }
    std::uint8_t GetLockRetryCount() const { return LockRetryCount; }
    std::uint16_t GetLockWaitTime() const { return LockWaitTime; }
    TLockProtocol GetLockProtocol() const { return LockProtocol; }
    // The last auto-increment value an append of this session gave out (what SELECT
    // @@IDENTITY answers); 0 before the first.
    std::int32_t GetLastAutoIncValue() const { return LastAutoIncValue; }
    void SetLastAutoIncValue(std::int32_t Value) { LastAutoIncValue = Value; }
    // The cursors whose kept read period gives way (KeepReadPeriod): their held
    // read locks are given back before a cursor of the session takes another
    // table's read lock.
    std::vector<TDataCursor*>& GetYieldingReadPeriods() { return YieldingReadPeriods; }

    // --- databases

    // The session's database object of a folder (Directory; the current folder when
    // empty) or of the in-memory database (Name "Memory" in any case), counting one
    // use. An open database of the same path (compared without regard to case; with
    // MatchName also of the same name) is shared; otherwise a new one is made, which
    // opens the folder's lock file. A remote session asks the server to open the
    // database Name (request 60) and shares the object of a database of that name
    // it has open already. The object lives until its last CloseDatabase.
    TDataDirectory* OpenDatabase(std::string_view Name, std::string_view Directory,
                                 bool MatchName, bool ServerSide, bool KeepTablesOpen);
    // Gives back one use; the last frees the database, and a remote session tells
    // the server (request 70; a failure of that request is dropped). Nothing for a
    // database that is not the session's.
    void CloseDatabase(TDataDirectory* Directory, bool ServerSide);
    // The remote database Name that a statement's result lives in, by name and
    // without a request (the reply at hand is still being read): the open one of
    // that name, counting a use, or a new one the server has given no handle yet.
    // CloseDatabase sends no close for a database that never got a handle.
    TDataDirectory* OpenResultDatabase(std::string_view Name);
    // The databases open in the session, in the order they were opened.
    const std::vector<std::unique_ptr<TDataDirectory>>& GetDatabases() const { return Databases; }

    // --- passwords (texts compare with regard to case)
    //
    // A remote session keeps no list: the three changes go to the server (requests
    // 80, 90 and 100), the password as a plain item when RemoteEncryption is off.

    // Nothing for an empty text or one already listed; else a removed entry of that
    // text comes back, or a new entry is made, at the end of the list.
    void AddPassword(std::string_view Password);
    // Moves the first entry of that text to the removed entries.
    void RemovePassword(std::string_view Password);
    // Moves every entry to the removed entries.
    void RemoveAllPasswords();
    bool PasswordExists(std::string_view Password) const;
    // The entry of that text, nullptr when none.
    TDataPassword* FindPassword(std::string_view Password) const;
    // The first entry (in list order) whose cipher context deciphers StoredCheck
    // into its own digest, nullptr when none.
    TDataPassword* FindPasswordByDigest(const TMD5Digest& StoredCheck) const;
    // Asks the password handler: its answer, false without one.
    bool DoPassword();
    // The listed and the removed entries, in order.
    std::size_t GetPasswordCount() const { return Passwords.size(); }
    std::size_t GetRemovedPasswordCount() const { return RemovedPasswords.size(); }

    // --- event handlers

    void SetPasswordHandler(TPasswordHandler Handler) { PasswordHandler = std::move(Handler); }
    void SetRemoteLoginHandler(TRemoteLoginHandler Handler) { LoginHandler = std::move(Handler); }
    void SetRemoteTimeoutHandler(TRemoteTimeoutHandler Handler) {
        TimeoutHandler = std::move(Handler);
    }
    void SetRemoteSendProgressHandler(TRemoteProgressHandler Handler) {
        SendProgressHandler = std::move(Handler);
    }
    void SetRemoteReceiveProgressHandler(TRemoteProgressHandler Handler) {
        ReceiveProgressHandler = std::move(Handler);
    }
    void SetRemoteTraceHandler(TRemoteTraceHandler Handler) { TraceHandler = std::move(Handler); }
    void SetRemoteReconnectHandler(TRemoteReconnectHandler Handler) {
        ReconnectHandler = std::move(Handler);
    }
    void SetProcedureProgressHandler(TProcedureProgressHandler Handler) {
        ProcedureProgressHandler = std::move(Handler);
    }
    // Flags the session as running a trigger, trigger-error or server-procedure
    // handler. On keeps a copy of the password handler; Off installs that copy again.
    void SetInEventHandler(bool On);
    bool GetInEventHandler() const { return InEventHandler; }
    // True when the engine runs as a database server and the session is not inside
    // such a handler; never in this system.
    bool IsServerSession() const { return Engine.IsServerEngine && !InEventHandler; }

    // --- remote settings

    // Session type, encryption and its password stay as they are while connected.
    void SetSessionType(TSessionType Type);
    void SetRemoteEncryption(bool Encrypt);
    void SetRemoteEncryptionPassword(std::string_view Password);
    bool GetRemoteEncryption() const { return RemoteEncryption; }
    // Never logged or shown.
    const std::string& GetRemoteEncryptionPassword() const { return RemoteEncryptionPassword; }
    // Start or stop keep-alive pinging; a new interval restarts it.
    void SetRemotePing(bool Ping);
    void SetRemotePingInterval(std::uint16_t Seconds);
    bool GetRemotePing() const { return RemotePing; }
    std::uint16_t GetRemotePingInterval() const { return RemotePingInterval; }
    // RemoteHost when set, else RemoteAddress: the server's name in messages.
    std::string GetRemoteName() const;

    // The name the session component gives the session (at most 255 characters).
    std::string SessionName;

    // Settings of a remote session, written by the session component.
    std::uint8_t RemoteCompression = 0;       // zlib level of requests, 0 to 9
    std::string RemoteHost;                   // server host name
    std::string RemoteAddress = "127.0.0.1";  // server address, used when no host is set
    std::int32_t RemotePort = 12005;          // server data port
    std::string RemoteService;                // service name; names the port when set
    std::string RemoteUser;                   // login name; cleared after a refused login
    std::string RemotePassword;               // login password; never logged
    std::uint16_t RemoteTimeout = 300;        // seconds to wait for each part of a reply
    bool RemoteTrace = false;                 // trace records go to the trace handler

    // --- remote connection (remote_session.cpp)
    //
    // Failures raise the engine's remote errors: 11280 when no connection can be
    // opened, 11276 when it is lost or a frame is damaged, 15002 when a reply does
    // not hold what is read from it, and the status of a refusing reply with the
    // server's texts. A time-out or reconnect the application declines ends the
    // operation with a silent abort (EAbort).

    // Opens the connection and sends the connect request (0) as a plain frame; the
    // reply gives the session id and the server's engine version. Nothing when
    // connected.
    void Connect();
    // Asks the reconnect handler, then, when not connected, opens a new connection
    // and resumes the session on the server (request 10, plain) with its session id.
    // The pending request and its reply are kept across. A declined reconnect aborts
    // silently.
    void Reconnect();
    // Closes the connection; the session stays logged in for a reconnect.
    void Disconnect();
    // Connects when needed and logs in with RemoteUser and RemotePassword, asking
    // the login handler when either is empty or the server refuses them (three
    // tries); 11287 when refused or given up. Starts pinging when RemotePing is set.
    void Login();
    // Stops pinging, sends the logout request (30) without awaiting a reply and
    // disconnects. Never raises. Nothing unless logged in.
    void Logout();
    // Sends the six lock and flush settings (request 40).
    void SendSessionParams();
    // Clears List and, for a remote session, fills it with the server's databases
    // (request 900).
    void GetDatabaseNames(std::vector<std::string>& List);
    // Asks the server to start (request 1110); nothing for a local session.
    void StartRemoteServer();
    bool IsConnected() const;
    bool IsLoggedIn() const;
    // What the server gave at connect: the session id and its engine version.
    std::int32_t GetRemoteSessionID() const;
    std::int64_t GetRemoteEngineVersion() const;

    // What the ping timer does at each tick: unless a ping is under way, flags one
    // and wakes the ping thread, which sends it once it has the request lock.
    void PingTick();
    bool IsPingInProgress() const;

    // --- request transport
    //
    // One request: Lock, EnsureConnected, SetRequestCode, ResetRequest,
    // WriteRequestValue for each item, PackRequest, SendAndWait, CheckReplyStatus,
    // ReadReplyValue for each item, Unlock (TRemoteRequestLock holds the pair).
    // Cursors, statements and backups send theirs the same way.

    // Enters the request lock (re-entrant).
    void Lock();
    // Leaves it; leaving its outermost entry shrinks both buffers back to 64 KB.
    void Unlock();
    // Reconnects (Reconnect) when the connection is closed.
    void EnsureConnected();
    void SetRequestCode(std::uint16_t Code);
    std::uint16_t GetRequestCode() const;
    // Starts the request's items afresh.
    void ResetRequest();
    // Appends an item of Length bytes.
    void WriteRequestValue(const void* Bytes, std::int32_t Length);
    // Items of the width of their value; a text item holds only its characters.
    void WriteRequestByte(std::uint8_t Value);
    void WriteRequestBool(bool Value);
    void WriteRequestInt16(std::int16_t Value);
    void WriteRequestInt32(std::int32_t Value);
    void WriteRequestInt64(std::int64_t Value);
    void WriteRequestText(std::string_view Text);
    // Compresses, fills the header and enciphers the request (remote_frame.h); a
    // Plain frame is never enciphered.
    void PackRequest(bool Plain = false);
    // The plain header of the last packed request.
    const std::array<std::uint8_t, 27>& GetRequestHeader() const;
    // Sends the packed request; 11276 (after disconnecting) when it does not all go.
    void SendRequest();
    // Waits for the reply, serving the password (0) and procedure-progress (7)
    // callbacks of the server on the way. Another callback ends the wait with the
    // status 11284 and its kind in CallbackKind, for the caller to serve before it
    // waits again.
    void WaitForReply(std::uint16_t& CallbackKind);
    // SendRequest and WaitForReply; when they raise an engine error, reconnects and
    // sends the same request once more, and a second failure rises.
    void SendAndWait(std::uint16_t& CallbackKind);
    void SendAndWait();
    // SendRequest and WaitForReply with the server's callbacks served: each one
    // WaitForReply hands back goes to Serve, which answers it and says whether the
    // wait goes on (false: the callback's status ends the wait). A Serve that
    // raises disconnects, as the server still waits for its answer. When an engine
    // error rises on a connection that was lost, and no callback failed, reconnects
    // (a declined reconnect is the silent abort) and sends the same request once
    // more; a second failure rises. AfterSend runs after each send.
    void SendServingCallbacks(const std::function<bool(std::uint16_t Kind)>& Serve,
                              const std::function<void()>& AfterSend = {});
    // Answers a server callback with one-byte items (request 780, no reply awaited),
    // keeping the pending request and its reply as they are.
    void SendCallbackResponse(std::initializer_list<std::uint8_t> Answers);
    std::uint16_t GetReplyStatus() const;
    // Raises the reply's error when its status is not 0 (RaiseReplyError); 11285
    // for a callback that nobody served.
    void CheckReplyStatus();
    // Raises the reply's status as an engine error with the remote name, the reply's
    // eight context texts and, from server version 40900 on, its line and column.
    [[noreturn]] void RaiseReplyError();
    // Copies the next reply item into Bytes and gives its length; 15002 when the
    // item runs past the reply or does not fit Capacity.
    std::int32_t ReadReplyValue(void* Bytes, std::int32_t Capacity);
    // The next item whole. The typed reads want an item of exactly their width (15002
    // otherwise).
    std::vector<std::uint8_t> ReadReplyBytes();
    std::uint8_t ReadReplyByte();
    bool ReadReplyBool();
    std::int16_t ReadReplyInt16();
    std::int32_t ReadReplyInt32();
    std::int64_t ReadReplyInt64();
    std::string ReadReplyText();
    // A count item of 2 or 4 bytes; 15002 for a negative count or another width.
    std::int32_t ReadReplyCount();
    // The reply: its header (telling the restored payload size) and payload; valid
    // until the request lock is left.
    const std::uint8_t* GetReplyBuffer() const;
    std::int32_t GetReplyLength() const;

  private:
    TDataEngine& Engine;  // the engine that made the session

    std::uint8_t LockRetryCount = 15;   // tries after the first of record and table locks
    std::uint16_t LockWaitTime = 100;   // milliseconds between those tries
    TLockProtocol LockProtocol = lpPessimistic;
    std::int32_t LastAutoIncValue = 0;  // the last value an append of this session gave out
    std::vector<TDataCursor*> YieldingReadPeriods;  // GetYieldingReadPeriods
    std::uint16_t ProgressSteps = 20;   // progress events per operation
    bool ForceBufferFlush = false;      // every write of a table is flushed to disk at once
    bool StrictChangeDetection = false; // cursors look for changes before every read
    std::string PrivateDir;             // folder of temporary tables, trailing separator

    std::vector<std::unique_ptr<TDataDirectory>> Databases;  // open databases
    std::vector<std::unique_ptr<TDataPassword>> Passwords;   // given passwords, in order
    std::vector<std::unique_ptr<TDataPassword>> RemovedPasswords;  // kept for reuse

    TPasswordHandler PasswordHandler;       // asked for a missing password
    TPasswordHandler SavedPasswordHandler;  // kept while inside an event handler
    bool InEventHandler = false;            // running a trigger or server procedure handler

    TSessionType SessionType = stLocal;
    bool RemoteEncryption = false;         // requests and replies enciphered
    std::string RemoteEncryptionPassword;  // its digest keys the connection's cipher; never logged
    bool RemotePing = false;               // keep-alive pings while logged in
    std::uint16_t RemotePingInterval = 0;  // seconds between pings, set by the component

    TRemoteLoginHandler LoginHandler;
    TRemoteTimeoutHandler TimeoutHandler;
    TRemoteProgressHandler SendProgressHandler;
    TRemoteProgressHandler ReceiveProgressHandler;
    TRemoteTraceHandler TraceHandler;
    TRemoteReconnectHandler ReconnectHandler;
    TProcedureProgressHandler ProcedureProgressHandler;

    // The connection, its buffers and the ping thread (remote_session.cpp).
    struct TRemoteConnectionDeleter {
        void operator()(TRemoteConnection* Connection) const;
    };
    std::unique_ptr<TRemoteConnection, TRemoteConnectionDeleter> Remote;

    // A lock or flush setting changed: a logged-in remote session tells the server.
    void SettingChanged();

    // --- remote_session.cpp
    enum class TReceive { Frame, TimedOut, Failed };

    static TRemoteConnection* NewRemoteConnection();

    // The remote side of freeing a session: stops pinging and disconnects.
    void CloseRemote();
    TDataDirectory* OpenRemoteDatabase(std::string_view Name, bool KeepTablesOpen);
    void CloseRemoteDatabase(TDataDirectory& Directory);
    // Sends a request of Code with the text item, or none when Text is null, and
    // checks its status.
    void SendTextRequest(std::uint16_t Code, const std::string_view* Text);
    // Opens the socket and makes the connection's cipher; 11280 when either fails.
    void OpenConnection(TRemoteTraceKind Kind);
    // The items of the connect (0) or reconnect (10) request.
    void WriteClientItems(bool Reconnecting);
    // Sends one login try and gives the reply's status.
    std::uint16_t SendLogin();
    // WaitForReply; the reply of a Plain frame is not deciphered.
    void WaitForFrame(std::uint16_t& CallbackKind, bool Plain);
    // Reads a frame, or the rest of one that a time-out interrupted.
    TReceive ReceiveFrame(bool Plain);
    // A failed send or receive: disconnects and raises 11276.
    [[noreturn]] void ConnectionLost();
    // The next reply item's offset and Length; 15002 when it runs past the reply.
    std::size_t NextReplyItem(std::int32_t& Length);
    // Reads an item of exactly Width bytes into Bytes.
    void ReadReplyExactly(void* Bytes, std::int32_t Width);
    void Trace(TRemoteTraceKind Kind, std::int32_t ElapsedMs, std::int32_t RequestSize,
               std::int32_t ReplySize);
    void StartPinging();
    // Stops the ping thread and waits for it: safe also while the caller holds the
    // request lock, which the ping thread then gives up waiting for.
    void StopPinging();
    // Sends a request of Code without items and awaits no reply (logout, ping): on
    // a failure the session reconnects once and sends it again, and a second
    // failure rises. The caller holds the request lock.
    void SendUnanswered(std::uint16_t Code);
    void PingLoop();
};

// Holds a session's request lock for a scope.
class TRemoteRequestLock {
  public:
    explicit TRemoteRequestLock(TDataSession& Session) : Session(Session) { Session.Lock(); }
    ~TRemoteRequestLock() { Session.Unlock(); }
    TRemoteRequestLock(const TRemoteRequestLock&) = delete;
    TRemoteRequestLock& operator=(const TRemoteRequestLock&) = delete;

  private:
    TDataSession& Session;
};

}  // namespace vovida
