/*
 * Resolves a dataset's session and database names to a live database and counts its uses in a bit
 * set. SetDBFlag is the gate: opening a cursor goes through it before the inherited work, and
 * closing goes through it after. Both names are looked up at the moment of acquiring, which is why
 * they can change only while the dataset is inactive.
 */
#include "storage/components/db_dataset.h"

#include "platform/gui_hooks.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/lib/path_names.h"

namespace ostrel {

TVOVIDADBDataSet::~TVOVIDADBDataSet() {
    // Closing has to happen here, while this class's CloseCursor can still be reached; from a base
    // destructor the call would miss it. Errors are reported because a destructor must not throw.
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    // Whatever still holds the database lets it go with the dataset.
    if (database_ != nullptr) {
        flags_ = 0;
        try {
            ReleaseDatabase();
        } catch (...) {
            ApplicationHandleException(this);
        }
    }
}

void TVOVIDADBDataSet::SetDatabaseName(const std::string& Value) {
    if (IsLoading()) {
        databaseName_ = Value;
        return;
    }
    CheckShortText(Value, "A database name");
    const std::string name = vovida::NormalizePathDelimiters(Value);
    // Compared after normalising, so "data\main" does not count as a change from "data/main".
    if (name == databaseName_) return;
    CheckInactive();
    // A closed dataset can still hold the database, for instance through a prepared statement.
    if (flags_ != 0) DatabaseError("Cannot perform this operation on an open database", this);
    databaseName_ = name;
    DataEvent(dePropertyChange, 0);
}

void TVOVIDADBDataSet::SetSessionName(const std::string& Value) {
    if (Value == sessionName_) return;
    CheckInactive();
    sessionName_ = Value;
    DataEvent(dePropertyChange, 0);
}

bool TVOVIDADBDataSet::SetDBFlag(TDBFlag Flag, bool Value) {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << Flag);
    const bool old = (flags_ & bit) != 0;
    if (Value && !old) {
        // Opened sets bit 1 and Provider bit 64, giving 65; closing leaves 64, so the database
        // stays held. The bit is set after acquiring, so a failed acquire leaves the flags at 0.
        if (flags_ == 0) {
            RebindDatabase();
            AcquireDatabase();
        }
        flags_ |= bit;
    } else if (!Value && old) {
        flags_ &= static_cast<std::uint16_t>(~bit);
        if (flags_ == 0) ReleaseDatabase();
    }
    return old;
}

void TVOVIDADBDataSet::RebindDatabase() {
    if (sessionName_.empty() || databaseName_.empty()) return;
    TVOVIDAEngine* engine = GetEngineComponent();
    TVOVIDASession* session = engine->FindSession(sessionName_);
    TVOVIDASession* fallback = GetDefaultSession();
    if (session == nullptr || session == fallback || session->FindDatabase(databaseName_) != nullptr) return;
    TVOVIDADatabase* database = fallback->FindDatabase(databaseName_);
    if (database != nullptr) database->BindSession(true);
}

void TVOVIDADBDataSet::AcquireDatabase() {
    TVOVIDASession* session = GetEngineComponent()->GetSession(sessionName_);
    TVOVIDADatabase* database = session->OpenDatabase(databaseName_);
    database->RegisterClient(this);
    database_ = database;
}

void TVOVIDADBDataSet::ReleaseDatabase() {
    TVOVIDADatabase* database = database_;
    // Cleared first, so that a call coming back during the release finds nothing left to release.
    database_ = nullptr;
    if (database == nullptr) return;
    database->UnRegisterClient(this);
    if (database->Session() != nullptr) database->Session()->CloseDatabase(database);
}

void TVOVIDADBDataSet::Disconnect() { Close(); }

void TVOVIDADBDataSet::OpenCursor(bool InfoQuery) {
    SetDBFlag(dbfOpened, true);
    try {
        TVOVIDADataSet::OpenCursor(InfoQuery);
    } catch (...) {
        SetDBFlag(dbfOpened, false);
        throw;
    }
}

void TVOVIDADBDataSet::CloseCursor() {
    // The cursor goes before the database it runs on.
    TVOVIDADataSet::CloseCursor();
    SetDBFlag(dbfOpened, false);
}

}  // namespace ostrel
