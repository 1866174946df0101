// The remote side of TDataSession: the connection to a database server, login and
// logout, keep-alive pings, and the transport of one request (frames in
// remote_frame.h).
//
// Everything that moves bytes runs under the request lock. The lock is re-entrant
// because a server callback is served inside the pending request, and a password
// handler may send a request of its own there (request 80); the pending request and
// its reply are set aside around it, as a reconnect sets them aside around its own
// request, so that the one resend after a reconnect sends what was pending.
//
// What a peer says is bounded before it is used: the total of a frame is checked
// before anything more is read, the buffer grows with the bytes that came rather
// than to the announced total, the payload size must fit the total, a compressed
// payload may only restore to a bounded size, and every item is checked against
// the end of the reply.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_frame.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/database_error.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/socket_layer.h"
#include "storage/lib/string_functions.h"
#include "storage/lib/thread_timer.h"

namespace vovida {

namespace {

// Counts logins sent, not questions asked: when the server rejects a stored user and password,
// these use up the first try and the handler is asked at most twice more.
constexpr int kLoginTries = 3;
// Both OpenRemoteDatabase and OpenResultDatabase cut their lookup key to this length, so that each
// finds the entries the other has stored.
constexpr std::size_t kMaxDatabaseNameLength = 60;
// How often a ping that waits for the request lock looks whether pinging stopped.
constexpr auto kPingLockPoll = std::chrono::milliseconds(20);
// A wait for the rest of a frame that runs out just waits again; it need not
// wake more often than this.
constexpr std::int64_t kMinChunkWaitMs = 100;

}  // namespace

// What the session keeps about its server connection. It outlives the socket: Disconnect leaves
// the session ID, the version and the login flag in place, which is what Reconnect builds on. The
// pending request, its reply and the progress of a partly read frame belong to whoever holds
// RequestLock, while the atomic flags are also read without it, for instance by PingTick and
// IsConnected.
struct TRemoteConnection {
    // The pending request and its reply.
    struct TRequestState {
        std::vector<std::uint8_t> Request;  // header room and items; the frame once packed
        std::uint16_t Code = 0;
        // Kept apart from Request because encryption starts at offset 20 and so makes the code and
        // the payload size in the packed frame unreadable.
        TFrameHeaderBytes Header{};       // plain header of the last packed request
        std::vector<std::uint8_t> Reply;  // header and plain payload of the last reply
        std::uint16_t Status = 0;
        // Items start right behind the header. Each read moves this on, so items can only be taken
        // in the order in which the server wrote them.
        std::size_t ReadPosition = kFrameHeaderSize;
    };

    TRemoteConnection() : PingEvent(CreateWaitEvent()) {}
    // Expects StopPinging to have joined the ping thread: destroying a std::thread that is still
    // joinable ends the program, and that thread waits on the event closed here.
    ~TRemoteConnection() {
        PingTimer.reset();  // waits for a tick that still signals the event
        CloseEventHandle(PingEvent);
        CloseSocket(Socket);
    }

    // Timed, so that PingLoop can try for it in short waits and give up once pinging stops.
    std::recursive_timed_mutex RequestLock;
    // Changed only while the lock is held. When it falls to 0 the outermost holder is leaving, and
    // Unlock may trim the buffers.
    std::int32_t LockDepth = 0;  // entries of the thread that holds RequestLock

    TSocketHandle Socket = kInvalidSocket;
    // True as soon as the socket is open, which is before the server has accepted the session.
    std::atomic<bool> Connected{false};
    // Stays true when the connection is lost, since the session can be resumed on a new one;
    // Logout clears it.
    std::atomic<bool> LoggedIn{false};
    // Set when the reconnect handler refuses and wants no further questions. Reconnect then aborts
    // at once, until a new Connect clears it.
    bool ReconnectDeclined = false;
    // Given by the server in reply to Connect and sent back to it by Reconnect.
    std::int32_t SessionID = 0;
    // Stays 0 until the first Connect has its reply, so that first request is packed as for an old
    // server.
    std::int64_t ServerVersion = 0;
    TCipherContext Cipher;  // keyed with the digest of RemoteEncryptionPassword

    TRequestState Current;
    bool Receiving = false;       // a frame is partly read (a time-out interrupted it)
    std::int32_t Received = 0;    // its bytes so far
    std::int32_t Total = 0;       // its total, once read
    std::uint32_t SentTicks = 0;  // when the last request went, for its reply's trace

    TWaitEvent* PingEvent;  // wakes the ping thread
    std::unique_ptr<TThreadTimer> PingTimer = std::make_unique<TThreadTimer>();
    std::thread PingThread;
    std::atomic<bool> PingActive{false};      // pinging is on
    std::atomic<bool> PingStop{false};        // the ping thread is to end
    std::atomic<bool> PingInProgress{false};  // a tick asked for a ping not yet sent
    std::atomic<bool> Pinging{false};         // the ping thread sends: no progress events
};

// Creation and deletion both sit here, where TRemoteConnection is a complete type; deleting it
// through a mere forward declaration would not run its destructor properly.
TRemoteConnection* TDataSession::NewRemoteConnection() {
    return new TRemoteConnection();
}

void TDataSession::TRemoteConnectionDeleter::operator()(TRemoteConnection* Connection) const {
    delete Connection;
}

// ---------------------------------------------------------------------------
// Settings

void TDataSession::SetSessionType(TSessionType Type) {
    if (!IsConnected()) SessionType = Type;
}

// A change while connected is dropped without an error. The server learns the encryption flag when
// the connection is made, and the cipher is keyed then too, so a later change of flag or password
// would leave the two sides disagreeing.
void TDataSession::SetRemoteEncryption(bool Encrypt) {
    if (!IsConnected()) RemoteEncryption = Encrypt;
}

void TDataSession::SetRemoteEncryptionPassword(std::string_view Password) {
    if (!IsConnected()) RemoteEncryptionPassword = ToShortString(Password);
}

// Switching on starts pings at once only in a remote session that is logged in; otherwise the
// setting waits for Login, which calls StartPinging again.
void TDataSession::SetRemotePing(bool Ping) {
    if (Ping == RemotePing) return;
    RemotePing = Ping;
    if (Ping)
        StartPinging();
    else
        StopPinging();
}

// The timer takes its interval in StartPinging, so running pings are stopped and started again for
// the new value to count.
void TDataSession::SetRemotePingInterval(std::uint16_t Seconds) {
    if (Seconds == RemotePingInterval) return;
    RemotePingInterval = Seconds;
    if (!Remote->PingActive) return;
    StopPinging();
    StartPinging();
}

// Names the server in the session's engine errors: the host name if there is one, else the
// address.
std::string TDataSession::GetRemoteName() const {
    return RemoteHost.empty() ? RemoteAddress : RemoteHost;
}

bool TDataSession::IsConnected() const {
    return Remote->Connected;
}

bool TDataSession::IsLoggedIn() const {
    return Remote->LoggedIn;
}

std::int32_t TDataSession::GetRemoteSessionID() const {
    return Remote->SessionID;
}

std::int64_t TDataSession::GetRemoteEngineVersion() const {
    return Remote->ServerVersion;
}

// Pinging stops first, because a ping that finds the connection closed would reconnect it through
// EnsureConnected.
void TDataSession::CloseRemote() {
    StopPinging();
    Disconnect();
}

// Does nothing unless tracing is on and a handler is set. An exception from the handler is
// swallowed, so that a trace can't make the traced request fail.
void TDataSession::Trace(TRemoteTraceKind Kind, std::int32_t ElapsedMs, std::int32_t RequestSize,
                         std::int32_t ReplySize) {
    if (!RemoteTrace || !TraceHandler) return;
    const TRemoteConnection& c = *Remote;
    TRemoteTraceRecord record;
    record.DateTime = CurrentLocalDateTime();
    record.Kind = Kind;
    record.ElapsedMs = ElapsedMs;
    record.Encryption = RemoteEncryption;
    record.Compression = RemoteCompression;
    record.Host = RemoteHost;
    record.Address = RemoteAddress;
    record.Port = RemotePort;
    record.Service = RemoteService;
    record.User = RemoteUser;
    // For a connect or disconnect Current may still hold some unrelated request, so these fields
    // keep their defaults then.
    if (Kind == rtRequest || Kind == rtReply) {
        record.RequestCode = c.Current.Code;
        record.RequestName = RequestName(c.Current.Code);
        record.RequestSize = RequestSize;
    }
    if (Kind == rtReply) {
        record.ReplyStatus = c.Current.Status;
        record.StatusName = StatusName(c.Current.Status);
        record.ReplySize = ReplySize;
    }
    try {
        TraceHandler(*this, record);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Connection

void TDataSession::OpenConnection(TRemoteTraceKind Kind) {
    // Opens the socket and keys the cipher but exchanges no frame; Connect and Reconnect each send
    // their own first request afterwards. A failure of either step raises VOVIDA_REMOTECONNECT.
    TRemoteConnection& c = *Remote;
    const std::uint32_t start = GetTicks();
    c.Socket = OpenClientSocket(RemoteHost, RemoteAddress, RemotePort, RemoteService);
    if (c.Socket == kInvalidSocket) {
        RecordSocketError(GetLastOSError());
        RaiseEngineError(VOVIDA_REMOTECONNECT, GetRemoteName());
    }
    // Set before the cipher is keyed, so that a failure there makes Disconnect trace the end of a
    // connection whose start was traced.
    c.Connected = true;
    // A frame partly read from the old socket must not be continued with bytes from the new one.
    c.Receiving = false;
    Trace(Kind, static_cast<std::int32_t>(TicksBetween(start, GetTicks())), 0, 0);
    try {
        // The key is the 16-byte MD5 digest of the password, whatever the password's length. It is
        // made anew for each connection, so a password set while disconnected counts from here on.
        const TMD5Digest key = DigestStringMD5(RemoteEncryptionPassword);
        c.Cipher = Engine.CryptoInit(key.data(), static_cast<std::int32_t>(key.size()));
    } catch (...) {
        Disconnect();
        RaiseEngineError(VOVIDA_REMOTECONNECT, GetRemoteName());
    }
}

// Writes the items that requests 0 and 10 share. The server reads them by position and width, so a
// change of order here breaks both connecting and reconnecting.
void TDataSession::WriteClientItems(bool Reconnecting) {
    WriteRequestInt64(kClientEngineVersion);
    if (Reconnecting) WriteRequestInt32(Remote->SessionID);
    WriteRequestBool(RemoteEncryption);
    WriteRequestText(ToShortString(GetComputerNameStr() + std::to_string(CurrentProcessID())));
    WriteRequestInt32(static_cast<std::int32_t>(CurrentThreadID()));
}

// Starts a new session, or does nothing when a connection stands. Request and reply both go in
// plain, because the server learns only from these items whether later frames are enciphered. On
// failure, a malformed reply included, the socket is closed before the error goes on.
void TDataSession::Connect() {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    if (c.Connected) return;
    c.ReconnectDeclined = false;
    c.SessionID = 0;
    OpenConnection(rtConnect);
    try {
        SetRequestCode(REQUEST_CONNECTPARAMS);
        ResetRequest();
        WriteClientItems(false);
        PackRequest(true);
        SendRequest();
        std::uint16_t kind = 0;
        WaitForFrame(kind, true);
        // A refusal is raised with its status and the server's name alone; the items of the reply
        // are not read.
        if (c.Current.Status != 0) RaiseEngineError(c.Current.Status, GetRemoteName());
        c.SessionID = ReadReplyInt32();
        c.ServerVersion = ReadReplyInt64();
        if (c.ServerVersion >= kServerVersionConnectExtras) {
            ReadReplyInt32();
            ReadReplyText();
        }
    } catch (...) {
        Disconnect();
        throw;
    }
}

// Resumes the session under its old ID on a new socket. Without a handler it simply tries; a
// handler may refuse, which ends in EAbort. On return the caller's request stands in Current as it
// did before, still packed, so it can be sent again.
void TDataSession::Reconnect() {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    if (c.ReconnectDeclined) throw EAbort();
    if (ReconnectHandler) {
        bool proceed = true;
        bool stopAsking = false;
        ReconnectHandler(*this, proceed, stopAsking);
        if (!proceed) {
            c.ReconnectDeclined = stopAsking;
            throw EAbort();
        }
        c.ReconnectDeclined = false;
    }
    // Looked at after the handler has run, since the handler may itself have brought the
    // connection back; opening another socket would then overwrite the one in use.
    if (c.Connected) return;
    OpenConnection(rtReconnect);
    std::uint16_t status = 0;
    {
        // Request 10 gets an empty state of its own, and the cleanup brings the caller's back even
        // when the exchange below throws.
        TRemoteConnection::TRequestState pending = std::exchange(c.Current, {});
        TScopeCleanup restore([&] { c.Current = std::move(pending); });
        SetRequestCode(REQUEST_RECONNECT);
        ResetRequest();
        WriteClientItems(true);
        PackRequest(true);
        SendRequest();
        std::uint16_t kind = 0;
        WaitForFrame(kind, true);
        // Copied before the block ends, because the cleanup then replaces Current and with it this
        // status.
        status = c.Current.Status;
    }
    if (status != 0) {
        Disconnect();
        RaiseEngineError(status, GetRemoteName());
    }
}

// May be called in any state, also from within a request; only a connection that was open is
// traced. LoggedIn, SessionID and ServerVersion are left alone, so the next request can reconnect.
void TDataSession::Disconnect() {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    c.Receiving = false;
    const bool wasConnected = c.Connected;
    CloseSocket(c.Socket);
    c.Connected = false;
    if (wasConnected) Trace(rtDisconnect, 0, 0, 0);
}

// Goes by the flag alone and does not probe the socket: a connection that the server has dropped
// shows only when a send or a receive fails.
void TDataSession::EnsureConnected() {
    TRemoteRequestLock lock(*this);
    if (!Remote->Connected) Reconnect();
}

// The order matters: SendAndWait tells a lost connection from an error on a standing one by
// IsConnected, so the connection must be closed before the error is raised.
void TDataSession::ConnectionLost() {
    Disconnect();
    RaiseEngineError(VOVIDA_REMOTECOMMLOST, GetRemoteName());
}

// Returns the server's status rather than raising it, so that Login can tell rejected credentials
// from other errors. The cipher must be keyed already, which OpenConnection does. Nothing is
// resent here: a connection lost on the way rises to the caller.
std::uint16_t TDataSession::SendLogin() {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    std::vector<std::uint8_t> block = MakeLoginBlock(RemoteUser, RemotePassword);
    TScopeCleanup wipe([&] { std::fill(block.begin(), block.end(), std::uint8_t{0}); });
    // The login block is always enciphered, whether or not the frame is.
    Engine.EncryptBuffer(c.Cipher, block.data(), static_cast<std::int32_t>(block.size()));
    SetRequestCode(REQUEST_LOGIN);
    ResetRequest();
    // With a user of 4 characters and a password of 6 the block takes 1 + 4 + 1 + 6 = 12 bytes,
    // padded to 16. This item then says 16 and the next one holds those 16 bytes.
    WriteRequestInt32(static_cast<std::int32_t>(block.size()));
    WriteRequestValue(block.data(), static_cast<std::int32_t>(block.size()));
    PackRequest();
    SendRequest();
    std::uint16_t kind = 0;
    WaitForReply(kind);
    return c.Current.Status;
}

// Stored credentials are tried as they are; the handler is asked when either one is empty. A
// rejection clears both, which forces the question in the next round, while the connection stays
// open between tries. Each error that this loop raises itself closes the connection first.
void TDataSession::Login() {
    Connect();
    for (int attempt = 1;; ++attempt) {
        if (RemoteUser.empty() || RemotePassword.empty()) {
            std::string user = RemoteUser;
            std::string password = RemotePassword;
            if (!LoginHandler || !LoginHandler(*this, user, password)) {
                Disconnect();
                RaiseEngineError(VOVIDA_REMOTEINVLOGIN, GetRemoteName());
            }
            RemoteUser = ToShortString(user);
            RemotePassword = ToShortString(password);
        }
        const std::uint16_t status = SendLogin();
        if (status == 0) {
            // Must come before StartPinging, which returns at once for a session that is not
            // logged in.
            Remote->LoggedIn = true;
            StartPinging();
            return;
        }
        if (status != VOVIDA_REMOTEINVLOGIN) {
            Disconnect();
            RaiseEngineError(status, GetRemoteName());
        }
        RemoteUser.clear();
        RemotePassword.clear();
        if (attempt >= kLoginTries) {
            Disconnect();
            RaiseEngineError(VOVIDA_REMOTEINVLOGIN, GetRemoteName());
        }
    }
}

// The outcome for the caller doesn't depend on the server: if the request fails, the flag is
// cleared and the connection closed all the same. Pinging has to end first, or a late ping could
// reconnect the session that was just closed.
void TDataSession::Logout() {
    if (!Remote->LoggedIn) return;
    // Outside the request lock: a ping may be waiting for it.
    StopPinging();
    try {
        TRemoteRequestLock lock(*this);
        SendUnanswered(REQUEST_LOGOUT);
    } catch (...) {
    }
    Remote->LoggedIn = false;
    Disconnect();
}

// Shows the steps of an ordinary request: take the lock, ensure the connection, set the code,
// reset, write the items, pack, send and wait, check the status. Items go between ResetRequest and
// PackRequest. A reply's items must be read before the lock is released, because the outermost
// Unlock may drop the reply.
void TDataSession::SendSessionParams() {
    TRemoteRequestLock lock(*this);
    EnsureConnected();
    SetRequestCode(REQUEST_SESSIONPARAMS);
    ResetRequest();
    WriteRequestBool(ForceBufferFlush);
    WriteRequestBool(StrictChangeDetection);
    WriteRequestByte(LockRetryCount);
    WriteRequestInt16(static_cast<std::int16_t>(LockWaitTime));
    WriteRequestByte(LockProtocol);
    WriteRequestInt16(static_cast<std::int16_t>(ProgressSteps));
    PackRequest();
    SendAndWait();
    CheckReplyStatus();
}

// A null Text writes no item at all, unlike an empty text, which goes as an item of length 0.
void TDataSession::SendTextRequest(std::uint16_t Code, const std::string_view* Text) {
    TRemoteRequestLock lock(*this);
    EnsureConnected();
    SetRequestCode(Code);
    ResetRequest();
    if (Text) WriteRequestText(ToShortString(*Text));
    PackRequest();
    SendAndWait();
    CheckReplyStatus();
}

// The list is cleared before anything else, so a local session or a refused request leaves it
// empty. An error among the names leaves those read before it.
void TDataSession::GetDatabaseNames(std::vector<std::string>& List) {
    List.clear();
    if (!IsRemote()) return;
    TRemoteRequestLock lock(*this);
    EnsureConnected();
    SetRequestCode(REQUEST_GETDBNAMES);
    ResetRequest();
    PackRequest();
    SendAndWait();
    CheckReplyStatus();
    // Each name is an item of the reply, so a count larger than the reply holds
    // ends at 15002 before it costs anything.
    const std::int32_t count = ReadReplyCount();
    for (std::int32_t i = 0; i < count; ++i) List.push_back(ToShortString(ReadReplyText()));
}

void TDataSession::StartRemoteServer() {
    if (IsRemote()) SendTextRequest(REQUEST_STARTSERVER, nullptr);
}

// ---------------------------------------------------------------------------
// Databases

TDataDirectory* TDataSession::OpenRemoteDatabase(std::string_view Name, bool KeepTablesOpen) {
    // The server is asked on each call, even when the database is already open here, so a refusal
    // rises before any use count changes. Databases owns the objects; the pointer returned stays
    // valid when the list grows, because the list moves its unique_ptrs and not the objects.
    const std::string name = ToShortString(TrimName(Name));
    TRemoteRequestLock lock(*this);
    EnsureConnected();
    SetRequestCode(REQUEST_OPENDATADIR);
    ResetRequest();
    WriteRequestText(name);
    if (Remote->ServerVersion >= kServerVersionKeepTablesOpen) WriteRequestBool(KeepTablesOpen);
    PackRequest();
    SendAndWait();
    CheckReplyStatus();
    const std::string key = name.substr(0, kMaxDatabaseNameLength);
    for (const auto& database : Databases) {
        // Local databases of the same name are passed over. On a match the handle and flag in the
        // reply stay unread, and the existing object keeps its own.
        if (!database->IsRemote() || CompareTextShort(database->GetDatabaseName(), key) != 0)
            continue;
        database->IncUseCount();
        return database.get();
    }
    const std::int32_t handle = ReadReplyInt32();
    const bool readOnly = ReadReplyBool();
    auto database = std::make_unique<TDataDirectory>(*this, key, handle, readOnly, KeepTablesOpen);
    database->IncUseCount();
    Databases.push_back(std::move(database));
    return Databases.back().get();
}

// Finds or makes the entry without asking the server; a new one gets handle 0 in place of a handle
// from a reply.
TDataDirectory* TDataSession::OpenResultDatabase(std::string_view Name) {
    const std::string key = ToShortString(TrimName(Name)).substr(0, kMaxDatabaseNameLength);
    for (const auto& database : Databases) {
        if (!database->IsRemote() || CompareTextShort(database->GetDatabaseName(), key) != 0)
            continue;
        database->IncUseCount();
        return database.get();
    }
    auto database = std::make_unique<TDataDirectory>(*this, key, 0, false, false);
    database->IncUseCount();
    Databases.push_back(std::move(database));
    return Databases.back().get();
}

void TDataSession::SendServingCallbacks(const std::function<bool(std::uint16_t Kind)>& Serve,
                                        const std::function<void()>& AfterSend) {
    // Serve is called for each callback kind that WaitForReply does not answer itself. It has to
    // send the response too, and returns true to go on waiting. On false the status stays 11284,
    // which CheckReplyStatus turns into an error. AfterSend runs each time the request has gone
    // out, the resend included.
    TRemoteRequestLock lock(*this);
    // Needed because the Disconnect after a failed callback makes IsConnected false, which would
    // otherwise look like a lost connection and cause a resend.
    bool callbackFailed = false;
    auto sendAndWait = [&] {
        SendRequest();
        if (AfterSend) AfterSend();
        for (;;) {
            std::uint16_t kind = 0;
            WaitForReply(kind);
            if (GetReplyStatus() != VOVIDA_REMOTECALLBACK) return;
            bool served = false;
            try {
                served = Serve(kind);
            } catch (...) {
                // The server still waits for the answer: the connection is out of
                // step, and the next request starts on a new one.
                callbackFailed = true;
                Disconnect();
                throw;
            }
            // A kind nobody serves ends the wait; its status then rises (11285).
            if (!served) return;
        }
    };
    try {
        sendAndWait();
        return;
    } catch (const EVOVIDAEngineError&) {
        // Only a lost connection is sent again: on one that still stands, or
        // after a callback that could not be served, the server has had the
        // request and would run it twice.
        if (callbackFailed || IsConnected()) throw;
    }
    // This second round stands outside the try block, so a further loss goes to the caller and the
    // request is resent only once.
    Reconnect();
    sendAndWait();
}

// Even closing may reconnect first. The errors swallowed include the EAbort of a refused
// reconnect.
void TDataSession::CloseRemoteDatabase(TDataDirectory& Directory) {
    try {
        TRemoteRequestLock lock(*this);
        EnsureConnected();
        SetRequestCode(REQUEST_CLOSEDATADIR);
        ResetRequest();
        WriteRequestInt32(Directory.GetRemoteHandle());
        PackRequest();
        Directory.SendAndWait();
        CheckReplyStatus();
    } catch (...) {
        // The database goes whatever the server says.
    }
}

// ---------------------------------------------------------------------------
// Request transport

void TDataSession::Lock() {
    // The count follows the lock, so only the holder ever touches it and it needs no atomic type.
    Remote->RequestLock.lock();
    ++Remote->LockDepth;
}

// Only the outermost unlock trims; an inner one would discard a reply that its caller is still
// reading. A buffer that has grown beyond 64 KB is emptied and gets 64 KB reserved anew, while a
// smaller one keeps its contents.
void TDataSession::Unlock() {
    TRemoteConnection& c = *Remote;
    if (--c.LockDepth == 0) {
        // A large request or reply does not keep its memory.
        for (std::vector<std::uint8_t>* buffer : {&c.Current.Request, &c.Current.Reply}) {
            if (buffer->capacity() <= static_cast<std::size_t>(kFrameChunkSize)) continue;
            std::vector<std::uint8_t>().swap(*buffer);
            buffer->reserve(kFrameChunkSize);
        }
        c.Current.ReadPosition = kFrameHeaderSize;
    }
    c.RequestLock.unlock();
}

void TDataSession::SetRequestCode(std::uint16_t Code) {
    Remote->Current.Code = Code;
}

std::uint16_t TDataSession::GetRequestCode() const {
    return Remote->Current.Code;
}

// Must precede the first item of each request, since Current.Request still holds the last packed
// frame and new items would be appended behind it.
void TDataSession::ResetRequest() {
    StartFrame(Remote->Current.Request);
}

// The other writers all end here. An item is its int32 length and then its bytes:
// WriteRequestInt16(5) adds 02 00 00 00 05 00, six bytes in all.
void TDataSession::WriteRequestValue(const void* Bytes, std::int32_t Length) {
    AppendFrameItem(Remote->Current.Request, Bytes, Length);
}

void TDataSession::WriteRequestByte(std::uint8_t Value) {
    WriteRequestValue(&Value, 1);
}

void TDataSession::WriteRequestBool(bool Value) {
    WriteRequestByte(Value ? 1 : 0);
}

void TDataSession::WriteRequestInt16(std::int16_t Value) {
    std::uint8_t bytes[2];
    PutLE16(bytes, static_cast<std::uint16_t>(Value));
    WriteRequestValue(bytes, 2);
}

void TDataSession::WriteRequestInt32(std::int32_t Value) {
    std::uint8_t bytes[4];
    PutLE32(bytes, static_cast<std::uint32_t>(Value));
    WriteRequestValue(bytes, 4);
}

void TDataSession::WriteRequestInt64(std::int64_t Value) {
    std::uint8_t bytes[8];
    PutLE64(bytes, static_cast<std::uint64_t>(Value));
    WriteRequestValue(bytes, 8);
}

void TDataSession::WriteRequestText(std::string_view Text) {
    WriteRequestValue(Text.data(), static_cast<std::int32_t>(Text.size()));
}

// Turns the items into the finished frame, so nothing may be written after it. The level is capped
// at 9, the highest of zlib and the most that one decimal digit holds. With level 6 configured and
// a server of version 42300, a payload of 500 bytes is compressed at level 1 and its compression
// byte is 1 + 6 * 10 = 61; one of 10 bytes goes uncompressed with byte 60.
void TDataSession::PackRequest(bool Plain) {
    TRemoteConnection& c = *Remote;
    const bool encrypt = RemoteEncryption && !Plain;
    c.Current.Header = SealFrame(Engine, c.Current.Request, c.Current.Code,
                                 std::min<std::uint8_t>(RemoteCompression, 9), c.ServerVersion,
                                 Engine.SignatureDigest, encrypt ? &c.Cipher : nullptr);
}

const std::array<std::uint8_t, 27>& TDataSession::GetRequestHeader() const {
    return Remote->Current.Header;
}

// Sends the packed frame in Current.Request and leaves it unchanged, so that the same bytes can go
// out again after a reconnect. It does not wait for the reply.
void TDataSession::SendRequest() {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    const std::vector<std::uint8_t>& frame = c.Current.Request;
    const auto total = static_cast<std::int32_t>(frame.size());
    const bool report = SendProgressHandler && !c.Pinging;
    const std::int32_t step = std::max(GetProgressStepPercent(), 1);
    const std::uint32_t start = GetTicks();
    std::int32_t sent = 0;
    try {
        if (report) SendProgressHandler(*this, 0, 0);
        std::int32_t reported = 0;
        while (sent < total) {
            // Checked for each chunk, because a progress handler may have closed the connection
            // since the last one.
            if (!c.Connected) ConnectionLost();
            const std::int32_t chunk = std::min(kFrameChunkSize, total - sent);
            const std::int32_t n = SendSocket(c.Socket, frame.data() + sent, chunk);
            if (n <= 0) {
                RecordSocketError(GetLastOSError());
                ConnectionLost();
            }
            sent += n;
            // The product is taken in 64 bits, as sent * 100 leaves the int32 range from about 21
            // million bytes on.
            const auto percent = static_cast<std::int32_t>(std::int64_t{sent} * 100 / total);
            // With a total of 200000 bytes, full chunks and a step of 40, the percentages are 32,
            // 65, 98 and 100: 32 is below the step, 65 is reported, 98 is only 33 further on. The
            // 100 is left to the call after the loop.
            if (report && percent < 100 && percent - reported >= step) {
                reported = percent;
                SendProgressHandler(*this, sent, percent);
            }
        }
        if (report) SendProgressHandler(*this, total, 100);
    } catch (...) {
        // A frame cut short leaves the server waiting for its rest: start afresh.
        if (sent > 0 && sent < total) Disconnect();
        throw;
    }
    c.SentTicks = GetTicks();
    Trace(rtRequest, static_cast<std::int32_t>(TicksBetween(start, c.SentTicks)), total, 0);
}

// Reads one frame into Current.Reply: the digest, the total, then the rest. TimedOut leaves
// Receiving set, and the next call continues from Received instead of starting a new frame. Failed
// leaves the socket open, so the caller must drop the connection, whose byte stream is no longer
// at the start of a frame. Only Frame means that the status and the read position are valid.
TDataSession::TReceive TDataSession::ReceiveFrame(bool Plain) {
    TRemoteConnection& c = *Remote;
    std::vector<std::uint8_t>& frame = c.Current.Reply;
    if (!c.Receiving) {
        frame.clear();
        c.Received = 0;
        c.Total = 0;
        c.Receiving = true;
    }
    auto failed = [&](bool SocketFailed) {
        if (SocketFailed) RecordSocketError(GetLastOSError());
        c.Receiving = false;
        return TReceive::Failed;
    };
    // Read Count more bytes, at most, into the frame.
    auto receive = [&](std::int32_t Count) {
        // The buffer is widened for the read and then cut to what came, so its size equals
        // Received; OpenFrame relies on it holding exactly the total. Until the total is known, 20
        // bytes are the limit.
        ReserveFrame(frame, static_cast<std::size_t>(c.Received + Count),
                     static_cast<std::size_t>(std::max(c.Total, 20)));
        frame.resize(static_cast<std::size_t>(c.Received + Count));
        const std::int32_t n = ReceiveSocket(c.Socket, frame.data() + c.Received, Count);
        frame.resize(static_cast<std::size_t>(c.Received + std::max(n, 0)));
        if (n > 0) c.Received += n;
        return n;
    };
    const std::int64_t timeout = std::int64_t{RemoteTimeout} * 1000;

    // The digest and the total; a time-out here is the caller's to decide on.
    while (c.Received < 20) {
        if (!c.Connected) return failed(false);
        const int ready = WaitSocketReadable(c.Socket, timeout);
        if (ready == 0) return TReceive::TimedOut;
        if (ready < 0) return failed(true);
        // Reads stop exactly at 16 and at 20, which the two checks below depend on. With 5 bytes
        // there it asks for 11, with 18 for 2.
        const std::int32_t n = receive((c.Received < 16 ? 16 : 20) - c.Received);
        // Only a negative result is recorded as a socket error; 0 ends the read without one.
        if (n <= 0) return failed(n < 0);
        if (c.Received == 16 && !IsKnownFrameDigest(frame.data(), Engine.SignatureDigest))
            return failed(false);
        if (c.Received == 20) {
            const auto total = static_cast<std::int32_t>(GetLE32(frame.data() + kFrameTotalOffset));
            if (!IsValidFrameTotal(total)) return failed(false);
            // Stored only once the check has passed, because it then bounds both the loop below
            // and the growth of the buffer.
            c.Total = total;
        }
    }

    // The rest, in chunks; the buffer grows with what arrives, not to the total.
    const bool report = ReceiveProgressHandler && !c.Pinging;
    const std::int32_t step = std::max(GetProgressStepPercent(), 1);
    if (report && c.Received == 20) ReceiveProgressHandler(*this, c.Received, 0);
    std::int32_t reported = 0;
    while (c.Received < c.Total) {
        if (!c.Connected) return failed(false);
        const int ready = WaitSocketReadable(c.Socket, std::max(timeout, kMinChunkWaitMs));
        if (ready == 0) continue;
        if (ready < 0) return failed(true);
        const std::int32_t n = receive(std::min(kFrameChunkSize, c.Total - c.Received));
        if (n <= 0) return failed(n < 0);
        const auto percent = static_cast<std::int32_t>(std::int64_t{c.Received} * 100 / c.Total);
        if (report && percent < 100 && percent - reported >= step) {
            reported = percent;
            ReceiveProgressHandler(*this, c.Received, percent);
        }
    }
    c.Receiving = false;
    if (report) ReceiveProgressHandler(*this, c.Received, 100);

    TFrameHeader header;
    const bool decipher = RemoteEncryption && !Plain;
    // A frame whose sizes disagree is treated like a broken connection, not like an error reply.
    if (!OpenFrame(Engine, frame, decipher ? &c.Cipher : nullptr, header)) return failed(false);
    c.Current.Status = header.Code;
    c.Current.ReadPosition = kFrameHeaderSize;
    // Traces the size as it was received; header.Total by now tells the restored size, which
    // differs for a compressed or padded frame.
    Trace(rtReply, static_cast<std::int32_t>(TicksBetween(c.SentTicks, GetTicks())),
          static_cast<std::int32_t>(c.Current.Request.size()), c.Total);
    return TReceive::Frame;
}

void TDataSession::WaitForReply(std::uint16_t& CallbackKind) {
    WaitForFrame(CallbackKind, false);
}

// Returns at the reply to the pending request or at a callback for the caller. Kinds 0 and 7 are
// answered here and the wait goes on, so a CallbackKind of 0 can only mean an ordinary reply.
// Plain must match how the server sends the frame: true for the replies to requests 0 and 10.
void TDataSession::WaitForFrame(std::uint16_t& CallbackKind, bool Plain) {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    CallbackKind = 0;
    for (;;) {
        const TReceive got = ReceiveFrame(Plain);
        if (got == TReceive::TimedOut) {
            // Without a handler a time-out counts as a lost connection, which lets SendAndWait
            // reconnect and send again.
            if (!TimeoutHandler) ConnectionLost();
            bool stay = false;
            TimeoutHandler(*this, stay);
            if (!stay) {
                Disconnect();
                throw EAbort();
            }
            // Waiting on keeps the bytes that have come; ReceiveFrame picks up where it stopped.
            continue;
        }
        if (got == TReceive::Failed) ConnectionLost();
        if (c.Current.Status != VOVIDA_REMOTECALLBACK) return;

        // The kind is the first item of a callback. The items after it stay unread for whoever
        // serves it.
        const auto kind = static_cast<std::uint16_t>(ReadReplyInt16());
        if (kind == kCallbackPassword) {
            bool answer = false;
            {
                // The handler may add a password, which is a request of its own.
                TRemoteConnection::TRequestState pending = std::exchange(c.Current, {});
                TScopeCleanup restore([&] { c.Current = std::move(pending); });
                answer = DoPassword();
            }
            SendCallbackResponse({static_cast<std::uint8_t>(answer)});
        } else if (kind == kCallbackProcedureProgress) {
            const std::string status = ReadReplyText();
            const auto percent = static_cast<std::uint16_t>(ReadReplyInt16());
            // The server's own value stands unless a handler changes it, so without a handler it
            // is sent back as it came.
            bool proceed = ReadReplyBool();
            if (ProcedureProgressHandler) ProcedureProgressHandler(*this, status, percent, proceed);
            SendCallbackResponse({static_cast<std::uint8_t>(proceed)});
        } else {
            CallbackKind = kind;
            return;
        }
    }
}

// Returns for an error status as well, which the caller has to raise with CheckReplyStatus. What
// is caught here is a failure of the transport, and the request is resent at most once.
void TDataSession::SendAndWait(std::uint16_t& CallbackKind) {
    TRemoteRequestLock lock(*this);
    try {
        SendRequest();
        WaitForReply(CallbackKind);
        return;
    } catch (const EVOVIDAEngineError&) {
        // Only a lost connection is sent again: on a connection that still stands
        // the server has the request already and would run it twice.
        if (IsConnected()) throw;
    }
    // The server resumes the session on the new connection and gets the same
    // request once more.
    Reconnect();
    // Current still holds the frame packed before the loss, because Reconnect set it aside and
    // restored it; it is not packed again.
    SendRequest();
    WaitForReply(CallbackKind);
}

void TDataSession::SendAndWait() {
    std::uint16_t kind = 0;
    SendAndWait(kind);
}

// Works in a state of its own, because the pending request is still unanswered and may have to be
// resent later. It returns once the answer is sent; the caller then waits for the next frame.
void TDataSession::SendCallbackResponse(std::initializer_list<std::uint8_t> Answers) {
    TRemoteRequestLock lock(*this);
    TRemoteConnection& c = *Remote;
    TRemoteConnection::TRequestState pending = std::exchange(c.Current, {});
    TScopeCleanup restore([&] { c.Current = std::move(pending); });
    SetRequestCode(REQUEST_CALLBACKRESPONSE);
    ResetRequest();
    for (const std::uint8_t answer : Answers) WriteRequestByte(answer);
    PackRequest();
    SendRequest();
}

std::uint16_t TDataSession::GetReplyStatus() const {
    return Remote->Current.Status;
}

// A callback status left here means that nobody served the callback, so the error raised is
// VOVIDA_REMOTECALLBACKERR; such a reply holds callback items and not the texts that
// RaiseReplyError reads.
void TDataSession::CheckReplyStatus() {
    const std::uint16_t status = Remote->Current.Status;
    if (status == 0) return;
    if (status == VOVIDA_REMOTECALLBACK)
        RaiseEngineError(VOVIDA_REMOTECALLBACKERR, GetRemoteName());
    RaiseReplyError();
}

// All eight texts are read even if empty, since the line and column lie behind them. A reply with
// fewer items raises VOVIDA_UNCOMPRESS instead of the server's error.
void TDataSession::RaiseReplyError() {
    const std::uint16_t status = Remote->Current.Status;
    std::string texts[8];
    for (std::string& text : texts) text = ReadReplyText();
    std::int32_t line = 0;
    std::int32_t column = 0;
    if (Remote->ServerVersion >= kServerVersionErrorNumbers) {
        line = ReadReplyInt32();
        column = ReadReplyInt32();
    }
    RaiseEngineError(status, GetRemoteName(), texts[0], texts[1], texts[2], texts[3], texts[4],
                     texts[5], texts[6], texts[7], line, column);
}

// Every reader of a reply item passes through here, so a length that runs past the end of the
// reply raises an error before any byte is used. The result is an offset into the reply buffer,
// not a pointer.
std::size_t TDataSession::NextReplyItem(std::int32_t& Length) {
    TRemoteConnection::TRequestState& r = Remote->Current;
    std::size_t offset = 0;
    if (!NextFrameItem(r.Reply.data(), r.Reply.size(), r.ReadPosition, offset, Length))
        RaiseEngineError(VOVIDA_UNCOMPRESS);
    return offset;
}

// Takes items of any length up to Capacity and returns the length. A longer one raises an error
// rather than being cut. For an empty item Bytes is not touched.
std::int32_t TDataSession::ReadReplyValue(void* Bytes, std::int32_t Capacity) {
    std::int32_t length = 0;
    const std::size_t offset = NextReplyItem(length);
    if (length > Capacity) RaiseEngineError(VOVIDA_UNCOMPRESS);
    if (length > 0)
        std::copy_n(Remote->Current.Reply.data() + offset, length,
                    static_cast<std::uint8_t*>(Bytes));
    return length;
}

// The width must match exactly: an int16 item read as an int32 raises an error at that item
// instead of yielding a wrong number.
void TDataSession::ReadReplyExactly(void* Bytes, std::int32_t Width) {
    std::int32_t length = 0;
    const std::size_t offset = NextReplyItem(length);
    if (length != Width) RaiseEngineError(VOVIDA_UNCOMPRESS);
    std::copy_n(Remote->Current.Reply.data() + offset, Width, static_cast<std::uint8_t*>(Bytes));
}

std::vector<std::uint8_t> TDataSession::ReadReplyBytes() {
    std::int32_t length = 0;
    const std::size_t offset = NextReplyItem(length);
    const std::uint8_t* start = Remote->Current.Reply.data() + offset;
    return std::vector<std::uint8_t>(start, start + length);
}

std::uint8_t TDataSession::ReadReplyByte() {
    std::uint8_t value = 0;
    ReadReplyExactly(&value, 1);
    return value;
}

bool TDataSession::ReadReplyBool() {
    return ReadReplyByte() != 0;
}

std::int16_t TDataSession::ReadReplyInt16() {
    std::uint8_t bytes[2];
    ReadReplyExactly(bytes, 2);
    return static_cast<std::int16_t>(GetLE16(bytes));
}

std::int32_t TDataSession::ReadReplyInt32() {
    std::uint8_t bytes[4];
    ReadReplyExactly(bytes, 4);
    return static_cast<std::int32_t>(GetLE32(bytes));
}

std::int64_t TDataSession::ReadReplyInt64() {
    std::uint8_t bytes[8];
    ReadReplyExactly(bytes, 8);
    return static_cast<std::int64_t>(GetLE64(bytes));
}

std::string TDataSession::ReadReplyText() {
    std::int32_t length = 0;
    const std::size_t offset = NextReplyItem(length);
    return std::string(reinterpret_cast<const char*>(Remote->Current.Reply.data() + offset),
                       static_cast<std::size_t>(length));
}

// Accepts a count of two or four bytes. Any other width leaves the -1, and so fails the same check
// as a negative count: the bytes FF FF give -1 and raise the error.
std::int32_t TDataSession::ReadReplyCount() {
    std::int32_t length = 0;
    const std::size_t offset = NextReplyItem(length);
    const std::uint8_t* bytes = Remote->Current.Reply.data() + offset;
    std::int32_t count = -1;
    if (length == 2) count = static_cast<std::int16_t>(GetLE16(bytes));
    if (length == 4) count = static_cast<std::int32_t>(GetLE32(bytes));
    if (count < 0) RaiseEngineError(VOVIDA_UNCOMPRESS);
    return count;
}

// Points into the session's own buffer, so it holds only until the next reply arrives or the
// outermost Unlock trims the buffer.
const std::uint8_t* TDataSession::GetReplyBuffer() const {
    return Remote->Current.Reply.data();
}

// Includes the header: a plain payload of 13 bytes gives 27 + 13 = 40.
std::int32_t TDataSession::GetReplyLength() const {
    return static_cast<std::int32_t>(Remote->Current.Reply.size());
}

// ---------------------------------------------------------------------------
// Keep-alive pings

void TDataSession::PingTick() {
    // Runs on the timer and never sends anything itself. The exchange lets just one tick through
    // until PingLoop has dealt with it, so ticks don't pile up behind a long request.
    TRemoteConnection& c = *Remote;
    if (!c.PingActive) return;
    if (!c.PingInProgress.exchange(true)) SignalEvent(c.PingEvent);
}

bool TDataSession::IsPingInProgress() const {
    return Remote->PingInProgress;
}

// Does nothing unless the session is remote, logged in, set to ping and not pinging yet. The flags
// and the event are reset before the thread exists, as it would otherwise end at once on an old
// stop.
void TDataSession::StartPinging() {
    TRemoteConnection& c = *Remote;
    if (!IsRemote() || !c.LoggedIn || !RemotePing || c.PingActive) return;
    if (c.PingThread.joinable()) c.PingThread.join();  // one that its own handler stopped
    c.PingStop = false;
    c.PingInProgress = false;
    ClearEvent(c.PingEvent);
    c.PingThread = std::thread([this] { PingLoop(); });
    // Set before the timer is enabled, because PingTick ignores ticks while it is false.
    c.PingActive = true;
    c.PingTimer->SetOnTimer([this](TThreadTimer*) { PingTick(); });
    c.PingTimer->SetInterval(std::int32_t{RemotePingInterval} * 1000);
    c.PingTimer->SetEnabled(true);
}

// The caller holds the request lock from before this call, as the request is built here without
// taking it. Only the sending is covered by the one resend, since no reply is awaited that could
// show a later loss.
void TDataSession::SendUnanswered(std::uint16_t Code) {
    EnsureConnected();
    SetRequestCode(Code);
    ResetRequest();
    PackRequest();
    try {
        SendRequest();
    } catch (const EVOVIDAEngineError&) {
        Reconnect();
        SendRequest();
    }
}

// Can be called when no pings run. The timer and PingActive go first, so that no new ping is asked
// for, and PingStop is set before the signal, so that the woken thread finds it. Called on the
// ping thread, from a handler, it can't join itself and returns; a later StartPinging or
// StopPinging joins it.
void TDataSession::StopPinging() {
    TRemoteConnection& c = *Remote;
    c.PingTimer->SetEnabled(false);
    c.PingActive = false;
    if (!c.PingThread.joinable()) return;
    c.PingStop = true;
    SignalEvent(c.PingEvent);
    if (c.PingThread.get_id() == std::this_thread::get_id()) return;  // it ends by itself
    c.PingThread.join();
    c.PingInProgress = false;
}

void TDataSession::PingLoop() {
    TRemoteConnection& c = *Remote;
    for (;;) {
        if (WaitEvent(c.PingEvent, -1) != 1) break;
        // Cleared before PingStop is read: a stop signalled just before the clearing is still seen
        // through the flag, whereas clearing afterwards could lose it and leave the thread
        // waiting.
        ClearEvent(c.PingEvent);
        if (c.PingStop) break;
        // The request lock; a ping waits for a running request. It gives up when
        // pinging stops, so that a stop from a thread inside a request never waits
        // for a ping that waits for that request.
        bool locked = false;
        while (!c.PingStop && !(locked = c.RequestLock.try_lock_for(kPingLockPoll))) {
        }
        if (!locked) break;
        // The lock was taken directly and not through Lock, so the depth is counted by hand to
        // match the Unlock below.
        ++c.LockDepth;
        c.Pinging = true;
        try {
            SendUnanswered(REQUEST_PING);
        } catch (...) {
            // A ping that fails is given up; the next request finds out.
        }
        // Both flags are reset before the lock is released, so the next request on another thread
        // reports its progress again and the next tick can ask for a ping.
        c.Pinging = false;
        c.PingInProgress = false;
        Unlock();
    }
}

}  // namespace vovida
