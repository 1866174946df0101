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
// A session is used by one thread at a time. The engine keeps the list of sessions
// under its SessionsLock (TDataEngine::CreateSession, FreeSession). This is the
// local session; requests to a database server belong to the remote connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

class TDataDirectory;
class TDataSession;

// Local or remote session.
enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };
// The record lock protocol that cursors follow.
enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Asked when a table needs a password that the session does not have. It may add
// passwords (TDataSession::AddPassword); true asks the session to try again, false
// gives up.
using TPasswordHandler = std::function<bool(TDataSession& Session)>;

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

    // --- settings

    // The private folder with a trailing separator; the current folder when none is set.
    std::string GetPrivateDir() const;
    // Trimmed, with a trailing separator; an empty text clears it.
    void SetPrivateDir(std::string_view Directory);
    // 100 div ProgressSteps; 100 when ProgressSteps is 0.
    std::int32_t GetProgressStepPercent() const;
    // Each setter stores its value; nothing happens when it is unchanged.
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

    // --- databases

    // The session's database object of a folder (Directory; the current folder when
    // empty) or of the in-memory database (Name "Memory" in any case), counting one
    // use. An open database of the same path (compared without regard to case; with
    // MatchName also of the same name) is shared; otherwise a new one is made, which
    // opens the folder's lock file. A remote session raises 11280: it has no
    // connection here. The object lives until its last CloseDatabase.
    TDataDirectory* OpenDatabase(std::string_view Name, std::string_view Directory,
                                 bool MatchName, bool ServerSide, bool KeepTablesOpen);
    // Gives back one use; the last frees the database. Nothing for a database that
    // is not the session's.
    void CloseDatabase(TDataDirectory* Directory, bool ServerSide);
    // The databases open in the session, in the order they were opened.
    const std::vector<std::unique_ptr<TDataDirectory>>& GetDatabases() const { return Databases; }

    // --- passwords (texts compare with regard to case)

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
    // Flags the session as running a trigger, trigger-error or server-procedure
    // handler. On keeps a copy of the password handler; Off installs that copy again.
    void SetInEventHandler(bool On);
    bool GetInEventHandler() const { return InEventHandler; }
    // True when the engine runs as a database server and the session is not inside
    // such a handler; never in this system.
    bool IsServerSession() const { return Engine.IsServerEngine && !InEventHandler; }

    // The name the session component gives the session (at most 255 characters).
    std::string SessionName;

    // Settings of a remote session, written by the session component; the remote
    // connection uses them.
    TSessionType SessionType = stLocal;
    bool RemoteEncryption = false;          // requests and replies enciphered
    std::string RemoteEncryptionPassword;   // its digest keys the connection's cipher; never logged
    std::uint8_t RemoteCompression = 0;     // zlib level of requests, 0 to 9
    std::string RemoteHost;                 // server host name
    std::string RemoteAddress = "127.0.0.1";  // server address, used when no host is set
    std::int32_t RemotePort = 12005;        // server data port
    std::string RemoteService;              // service name
    std::string RemoteUser;                 // login name
    std::string RemotePassword;             // login password; never logged
    std::uint16_t RemoteTimeout = 300;      // seconds to wait for each part of a reply
    bool RemotePing = false;                // keep-alive pings while logged in
    std::uint16_t RemotePingInterval = 0;   // seconds between pings, set by the component
    bool RemoteTrace = false;               // trace requests and replies

  private:
    TDataEngine& Engine;  // the engine that made the session

    std::uint8_t LockRetryCount = 15;   // tries after the first of record and table locks
    std::uint16_t LockWaitTime = 100;   // milliseconds between those tries
    TLockProtocol LockProtocol = lpPessimistic;
    std::int32_t LastAutoIncValue = 0;  // the last value an append of this session gave out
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
};

}  // namespace vovida
