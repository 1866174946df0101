/*
 * Connects a database component to a session and to the engine's database object. Opening runs
 * through DoConnect, which binds and activates the session before asking its engine session for
 * the directory; DoDisconnect closes the datasets first and then gives the directory back. A set
 * engineDirectory_ is the one sign of being open: CheckOpen, CheckClosed and the transaction
 * methods all test it. While the component is loading, the name and folder setters only store
 * their values, and the session is looked up later, in Loaded or on connecting.
 */
#include "storage/components/database_component.h"

#include <algorithm>

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/gui_hooks.h"
#include "platform/string_list.h"
#include "storage/components/db_dataset.h"
#include "storage/components/engine_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// A folder path with "/" separators and without its trailing one ("/" stays).
std::string CleanFolder(const std::string& Value) {
    const std::string folder = vovida::NormalizePathDelimiters(Value);
    const std::string trimmed = vovida::RemoveTrailingBackslash(folder);
    // Trimming "/" leaves nothing, which would read as no folder at all, so the root is put back.
    // "\data\" becomes "/data", and an empty value stays empty.
    return trimmed.empty() && !vovida::TrimName(folder).empty() ? "/" : trimmed;
}

}  // namespace

TVOVIDADatabase::TVOVIDADatabase(TComponent* AOwner) : TCustomConnection(AOwner) {
    TVOVIDASession* session = FindOwnerAutoSession(AOwner);
    if (session == nullptr) session = dynamic_cast<TVOVIDASession*>(AOwner);
    if (session == nullptr) session = GetDefaultSession();
    JoinSession(session);
    keepConnection_ = true;
}

TVOVIDADatabase::~TVOVIDADatabase() {
    // Closing has to happen here, because DoDisconnect can no longer be reached through the
    // virtual call once the base destructor runs. An exception is reported instead of leaving the
    // destructor, which would end the program. LeaveSession comes last, since closing still needs
    // the session, and it keeps the session's list from holding a freed database.
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    LeaveSession();
}

std::string TVOVIDADatabase::EngineVersion() const { return kVOVIDAEngineVersion; }

void TVOVIDADatabase::Loaded() {
    TCustomConnection::Loaded();
    // SetSessionName only stored the name during loading, so the session is looked up now. A
    // component streamed as connected is left out, as DoConnect binds for itself.
    if (!StreamedConnected()) BindSession(false);
}

void TVOVIDADatabase::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomConnection::Notification(AComponent, Operation);
    // A session that goes away tells its databases from its own destructor
    // (SessionRemoved), while it is still whole.
}

// ---------------------------------------------------------------------------
// Binding to a session

void TVOVIDADatabase::JoinSession(TVOVIDASession* Session) {
    if (Session == session_) return;
    LeaveSession();
    session_ = Session;
    if (session_ == nullptr) return;
    // Overwrites the name the component was given; callers that need that name must put it back
    // afterwards.
    sessionName_ = session_->SessionName();
    session_->AddDatabase(this);
}

void TVOVIDADatabase::LeaveSession() {
    if (session_ == nullptr) return;
    session_->RemoveDatabase(this);
    session_ = nullptr;
}

void TVOVIDADatabase::SessionRemoved(TVOVIDASession* Session) {
    if (Session != session_) return;
    // Close comes before LeaveSession because DoDisconnect reaches the engine session through
    // session_. A failure is reported and the unbinding goes on, so the departing session does not
    // stay referenced here.
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    LeaveSession();
    TVOVIDASession* fallback = GetDefaultSession();
    // When the default session is the one going away, the database ends up with no session.
    if (fallback == Session) fallback = nullptr;
    if (fallback != nullptr) JoinSession(fallback);
    sessionName_.clear();  // the empty name stands for the default session
}

// Without Activate an unknown name is no error: the database stays with its present session and
// keeps the name, to be looked up again on connecting. The session is activated last, after the
// database name has passed.
void TVOVIDADatabase::BindSession(bool Activate) {
    TVOVIDAEngine* engine = GetEngineComponent();
    TVOVIDASession* session = Activate ? engine->GetSession(sessionName_) : engine->FindSession(sessionName_);
    if (session != nullptr && session != session_) {
        // JoinSession replaces sessionName_ with the session's own name. Restoring it keeps the
        // value as it was set, such as the empty name for the default session.
        const std::string name = sessionName_;
        JoinSession(session);
        sessionName_ = name;
    }
    try {
        CheckDuplicateName(databaseName_);
    } catch (...) {
        // The name is taken in the session just joined, so it is dropped before the error goes on;
        // the component is left bound but nameless.
        databaseName_.clear();
        throw;
    }
    if (Activate && session_ != nullptr) session_->SetActive(true);
}

void TVOVIDADatabase::SetSessionName(const std::string& Value) {
    if (IsLoading()) {
        sessionName_ = Value;
        return;
    }
    if (Value == sessionName_) return;
    CheckClosed();
    sessionName_ = Value;
    BindSession(false);
}

// ---------------------------------------------------------------------------
// Names and folders

void TVOVIDADatabase::SetDatabaseName(const std::string& Value) {
    CheckShortText(Value, "A database name");
    const std::string name = vovida::NormalizePathDelimiters(Value);
    if (IsLoading()) {
        databaseName_ = name;
        return;
    }
    // Compared after the separators are unified, so setting "a\b" over "a/b" counts as unchanged
    // and passes even while open.
    if (name == databaseName_) return;
    CheckClosed();
    if (!name.empty() && !temporary_ && vovida::IsPathName(name))
        DatabaseErrorFmt("Database name '%s' is not valid", name);
    CheckDuplicateName(name);
    databaseName_ = name;
}

void TVOVIDADatabase::CheckDuplicateName(const std::string& Name) {
    if (Name.empty() || session_ == nullptr) return;
    TVOVIDADatabase* other = session_->FindDatabase(Name);
    if (other == nullptr || other == this) return;
    if (!other->Temporary() || other->UseCount() > 0) DatabaseErrorFmt("Database name '%s' already exists", Name);
    // Only a temporary database without uses gets this far. Its destructor closes it and takes it
    // off the session's list, which frees the name.
    delete other;
}

void TVOVIDADatabase::SetDirectory(const std::string& Value) {
    // Checked before the path helpers, which cut what they return to 255.
    CheckShortText(Value, "A database folder");
    const std::string folder = CleanFolder(Value);
    if (IsLoading()) {
        directory_ = folder;
        return;
    }
    if (folder == directory_) return;
    CheckClosed();
    directory_ = folder;
}

void TVOVIDADatabase::SetRemoteDatabase(const std::string& Value) {
    CheckShortText(Value, "A server database name");
    std::string name = Value;
    // Separators are unified before trimming, so that "/sales/main/" loses its outer ones too and
    // becomes "sales\main".
    std::replace(name.begin(), name.end(), '/', '\\');
    name = vovida::TrimBackslashes(name);
    if (IsLoading()) {
        remoteDatabase_ = name;
        return;
    }
    if (name == remoteDatabase_) return;
    CheckClosed();
    remoteDatabase_ = name;
}

void TVOVIDADatabase::SetKeepConnection(bool Value) {
    if (Value == keepConnection_) return;
    keepConnection_ = Value;
    // useCount_ counts only uses through the session's OpenDatabase, so a connection opened
    // directly with Open is closed here as well.
    if (!Value && useCount_ == 0) Close();
}

void TVOVIDADatabase::SetKeepTablesOpen(bool Value) {
    // The setting reaches the engine only as an argument in DoConnect, so a change while open
    // would have no effect on the running connection.
    CheckClosed();
    keepTablesOpen_ = Value;
}

// ---------------------------------------------------------------------------
// Connecting

void TVOVIDADatabase::DoConnect() {
    // Also covers an attached directory, which must not be replaced by a newly opened one.
    if (engineDirectory_ != nullptr) return;
    if (databaseName_.empty() && !temporary_) DatabaseError("Database name is missing", this);
    BindSession(true);
    vovida::TDataSession* session = session_->EngineSession();
    // A remote session is given only the server's database name; DatabaseName and Directory play
    // no part in the call.
    if (session->IsRemote()) {
        engineDirectory_ = session->OpenDatabase(remoteDatabase_, "", false, false, keepTablesOpen_);
    } else {
        const std::string name = vovida::TrimBackslashes(databaseName_);
        // The in-memory database has no folder; any other database is its Directory.
        const std::string folder = vovida::IsMemoryDatabase(databaseName_) ? std::string() : directory_;
        engineDirectory_ = session->OpenDatabase(name, folder, false, false, keepTablesOpen_);
    }
    attached_ = false;
}

void TVOVIDADatabase::DoDisconnect() {
    if (engineDirectory_ == nullptr) return;
    {
        // Datasets closing now give their uses back; that must not close or free
        // this database a second time.
        vovida::TFlagScope closing(disconnecting_);
        // Runs while engineDirectory_ is still set, so the datasets close against a live database.
        // If one raises, the database still counts as open.
        CloseDataSets();
    }
    // An attached directory belongs to whoever opened it, so only the pointer is dropped. The same
    // happens when the engine session is already gone and there is nothing left to close it
    // through.
    if (attached_) {
        attached_ = false;
    } else if (session_ != nullptr && session_->EngineSession() != nullptr) {
        session_->EngineSession()->CloseDatabase(engineDirectory_, false);
    }
    engineDirectory_ = nullptr;
    useCount_ = 0;
}

void TVOVIDADatabase::AttachDirectory(vovida::TDataDirectory* Directory) {
    // The fields are written directly because the setters would refuse: with engineDirectory_ set,
    // CheckClosed raises. The checks for path names and duplicates are skipped with them.
    engineDirectory_ = Directory;
    attached_ = true;
    databaseName_ = Directory->GetDatabaseName();
    directory_ = CleanFolder(Directory->GetDirectoryPath());
}

void TVOVIDADatabase::CloseDataSets() {
    // The count is read afresh on each round, as closing a dataset can shorten the list. Taking a
    // dataset off by hand when it is still last keeps the loop from meeting it forever.
    while (DataSetCount() > 0) {
        TDataSet* last = DataSets(DataSetCount() - 1);
        if (auto* bound = dynamic_cast<TVOVIDADBDataSet*>(last)) {
            bound->Disconnect();
        } else {
            last->Close();
        }
        // A dataset that still holds the database for something else leaves the list too.
        if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == last) UnRegisterClient(last);
    }
}

// ---------------------------------------------------------------------------
// Statements

std::int32_t TVOVIDADatabase::Execute(const std::string& SQL, const TVOVIDAParams* Params, TVOVIDAQuery* Query) {
    Open();
    std::unique_ptr<TVOVIDAQuery> made;
    // A query made here lives until the method returns. One passed in is closed, loses its
    // previous SQL text, and stays set to this session and database afterwards.
    if (Query == nullptr) {
        made = std::make_unique<TVOVIDAQuery>(nullptr);
        Query = made.get();
    }
    Query->Close();
    Query->SetSessionName(sessionName_);
    Query->SetDatabaseName(databaseName_);
    Query->SQL().SetText(SQL);
    if (Params != nullptr) Query->Params().Assign(Params);
    Query->ExecSQL();
    return Query->RowsAffected();
}

// ---------------------------------------------------------------------------
// Transactions

void TVOVIDADatabase::CheckOpen() const {
    if (engineDirectory_ == nullptr) DatabaseError("Cannot perform this operation on a closed database", this);
}

void TVOVIDADatabase::CheckClosed() const {
    if (engineDirectory_ != nullptr) DatabaseError("Cannot perform this operation on an open database", this);
}

bool TVOVIDADatabase::InTransaction() const {
    // A closed database simply answers false, whereas starting, committing or rolling back on one
    // raises.
    return engineDirectory_ != nullptr && engineDirectory_->InTransaction();
}

void TVOVIDADatabase::StartTransaction(const TStrings* Tables) {
    CheckOpen();
    if (engineDirectory_->InTransaction())
        DatabaseErrorFmt("Database '%s' already has an active transaction", databaseName_);
    // An empty list arrives at the engine as the same empty vector as no list, so it also means
    // the whole database.
    std::vector<std::string> tables;
    if (Tables != nullptr)
        for (int i = 0; i < Tables->Count(); ++i) tables.push_back(Tables->Get(i));
    engineDirectory_->StartTransaction(tables);
}

void TVOVIDADatabase::Commit(bool ForceFlush) {
    CheckOpen();
    // Checked here so that a commit without a matching StartTransaction raises an error naming the
    // database and never reaches the engine.
    if (!engineDirectory_->InTransaction())
        DatabaseErrorFmt("Database '%s' has no active transaction", databaseName_);
    engineDirectory_->CommitTransaction(ForceFlush, true);
}

void TVOVIDADatabase::Rollback() {
    CheckOpen();
    if (!engineDirectory_->InTransaction())
        DatabaseErrorFmt("Database '%s' has no active transaction", databaseName_);
    engineDirectory_->RollbackTransaction();
}

}  // namespace ostrel
