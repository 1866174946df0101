// TVOVIDADatabase, the connection component of one database: for a local session
// a folder of table files or the in-memory database "Memory", for a remote
// session a database on the server. It binds to a session by name, opens the
// engine's database object (vovida::TDataDirectory) when connected, runs the
// transactions of that database, and closes the datasets bound to it when it
// disconnects.
//
// Paths: Directory and DatabaseName take "/" or "\" separators and keep "/", so
// a Linux folder reaches the file layer unchanged; RemoteDatabase is a server's
// name and keeps "\". Texts over 255 characters are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/connection.h"

namespace vovida {
class TDataDirectory;
}

namespace ostrel {

class TStrings;
class TVOVIDAParams;
class TVOVIDAQuery;
class TVOVIDASession;

using TSteppedProgressEvent =
    std::function<void(TObject* Sender, const std::string& Step, std::uint16_t PercentDone)>;
using TLogEvent = std::function<void(TObject* Sender, const std::string& LogMessage)>;

class TVOVIDADatabase : public TCustomConnection {
public:
    // Binds to an auto-session of the owner, to the owner when it is a session,
    // else to the default session.
    explicit TVOVIDADatabase(TComponent* AOwner);
    ~TVOVIDADatabase() override;

    std::string EngineVersion() const;

    const std::string& DatabaseName() const { return databaseName_; }
    // Refused while open; a folder path is refused on a database that is not
    // temporary ("Database name '%s' is not valid"); another database of the
    // session with that name refuses it unless it is an unused temporary one,
    // which is freed.
    void SetDatabaseName(const std::string& Value);
    const std::string& Directory() const { return directory_; }
    // Refused while open; stored without a trailing separator.
    void SetDirectory(const std::string& Value);
    const std::string& RemoteDatabase() const { return remoteDatabase_; }
    // Refused while open; "/" becomes "\", leading and trailing "\" go.
    void SetRemoteDatabase(const std::string& Value);
    bool KeepConnection() const { return keepConnection_; }
    // False with no use left closes the database.
    void SetKeepConnection(bool Value);
    bool KeepTablesOpen() const { return keepTablesOpen_; }
    // Refused while open, even when unchanged.
    void SetKeepTablesOpen(bool Value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& Value);

    // The bound session component.
    TVOVIDASession* Session() const { return session_; }
    // The engine's database while open, else none.
    vovida::TDataDirectory* EngineDirectory() const { return engineDirectory_; }
    // Made by TVOVIDASession::OpenDatabase for a name no database component carried.
    bool Temporary() const { return temporary_; }
    std::uint16_t UseCount() const { return useCount_; }

    // Finds the session named SessionName (raising for an unknown name when
    // Activate, which also opens the session), binds to it and checks the name.
    void BindSession(bool Activate);
    // Makes the component the face of an engine database it did not open (trigger
    // handlers); disconnecting then leaves the engine database as it is.
    void AttachDirectory(vovida::TDataDirectory* Directory);
    // Closes every dataset bound to the database, the last bound first.
    void CloseDataSets();

    // Runs SQL (one statement or a script) on this database through Query, or a
    // query made for it; Params, when given, fill its parameters. The rows the
    // statements changed.
    std::int32_t Execute(const std::string& SQL, const TVOVIDAParams* Params = nullptr, TVOVIDAQuery* Query = nullptr);

    // ---- transactions -------------------------------------------------------
    bool InTransaction() const;
    // Over the whole database (Tables none) or over the listed tables.
    void StartTransaction(const TStrings* Tables = nullptr);
    // ForceFlush: the committed tables are also flushed to disk.
    void Commit(bool ForceFlush = true);
    void Rollback();

    // Raise "Cannot perform this operation on a closed database" / "... on an open
    // database".
    void CheckOpen() const;
    void CheckClosed() const;

    TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;  // never called here
    TLogEvent OnBackupLog, OnRestoreLog;                        // never called here

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() override { return engineDirectory_ != nullptr; }
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TVOVIDASession;

    void CheckDuplicateName(const std::string& Name);
    // The bound session is being freed: the database is closed and goes to the
    // default session (to none when the default session itself goes).
    void SessionRemoved(TVOVIDASession* Session);
    // Leaves the bound session (its list and the free notification).
    void LeaveSession();
    void JoinSession(TVOVIDASession* Session);

    TVOVIDASession* session_ = nullptr;               // the bound session
    vovida::TDataDirectory* engineDirectory_ = nullptr;  // while open
    std::string databaseName_;
    std::string directory_;
    std::string remoteDatabase_;
    std::string sessionName_;
    bool keepConnection_ = true;
    bool keepTablesOpen_ = false;
    bool temporary_ = false;   // made by the session for a name; freed at its last use
    std::uint16_t useCount_ = 0;  // uses through TVOVIDASession::OpenDatabase
    bool attached_ = false;    // the engine database was taken over, not opened here
    bool disconnecting_ = false;  // DoDisconnect is closing the datasets
};

}  // namespace ostrel
