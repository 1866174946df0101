// TVOVIDADBDataSet, the dataset that names its session and database instead of
// holding them: tables and queries bind to "mySession" and "myDatabase" by name.
// The dataset holds its database while any of its usage flags is set (open
// cursor, prepared statement, maintenance on a temporary cursor, reading field or
// index definitions): the first flag acquires the database through its session
// and registers the dataset as a client, the last one gives it back. For a
// provider it runs transactions and statements on that database and applies
// changes through the update object's SQL (dataset_provider.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/components/cursor_dataset.h"

namespace ostrel {

class TParams;
class TVOVIDADatabase;

// The usage flags of a session-bound dataset.
enum TDBFlag : std::uint8_t {
    dbfOpened = 0,     // the cursor is open
    dbfPrepared = 1,   // a query's statement is prepared
    dbfExecute = 3,    // maintenance on a temporary cursor
    dbfFieldList = 4,  // reading field definitions
    dbfIndexList = 5,  // reading index definitions
    dbfProvider = 6,   // a provider's transaction or statement
};

class TVOVIDADBDataSet : public TVOVIDADataSet {
public:
    explicit TVOVIDADBDataSet(TComponent* AOwner) : TVOVIDADataSet(AOwner) {}
    ~TVOVIDADBDataSet() override;

    const std::string& DatabaseName() const { return databaseName_; }
    // "\" becomes "/"; refused while open or while the database is held.
    void SetDatabaseName(const std::string& Value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& Value);
    // The database while any usage flag is set, else none.
    TVOVIDADatabase* Database() const { return database_; }

    // Sets or clears a usage flag; the first flag acquires the database, the last
    // releases it. Returns whether the flag was set before.
    virtual bool SetDBFlag(TDBFlag Flag, bool Value);
    // Closes the dataset; the database calls it when it disconnects.
    virtual void Disconnect();

    // ---- provider support (dataset_provider.cpp) ---------------------------
    // Whether the database of DatabaseName in the session of SessionName is in a
    // transaction; "Session name '%s' is not valid" for an unknown session.
    bool PSInTransaction() override;
    // A transaction over the whole database, which the dataset holds until
    // PSEndTransaction commits (flushing) or rolls it back.
    void PSStartTransaction() override;
    void PSEndTransaction(bool Commit) override;
    // Runs SQL on the database (one statement or a script); ResultSet, when
    // given, receives the query it ran on, open on a SELECT's result. The rows
    // changed.
    std::int32_t PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                    std::unique_ptr<TDataSet>* ResultSet = nullptr) override;
    // The framework's attributes: a database adds none of its own.
    void PSGetAttributes(TPacketAttributeList& List) override { TVOVIDADataSet::PSGetAttributes(List); }
    std::string PSGetQuoteChar() override { return "\""; }
    bool PSIsSQLBased() override { return false; }
    // OnUpdateRecord first; when it did not apply the change, the update
    // object's statement for UpdateKind (none: false), its parameters from Delta.
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

    // Runs an update statement whose ":name" parameters Fill gives values;
    // "Record not found or changed by another user" when it changes no row.
    void ExecuteUpdateSQL(const std::string& SQL, const std::function<void(TParams&)>& Fill);
    // Fills the parameters named after a field of Record, or "OLD_" and a field
    // name (without regard to case), with ValueOf(that field, whether OLD_) and
    // the field's type; the others stay as they are.
    static void AssignFieldParams(TDataSet& Record, TParams& Params,
                                  const std::function<Variant(TField& Field, bool Old)>& ValueOf);
    // AssignFieldParams from a provider's change record: a field's old value, or
    // its new value (the old one when the new is Unassigned).
    static void AssignDeltaParams(TDataSet& Delta, TParams& Params);

protected:
    // The usage flags in use, one bit each.
    std::uint16_t DBFlags() const { return flags_; }
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;

private:
    // A database component made before its session moves to its session first.
    void RebindDatabase();
    void AcquireDatabase();
    void ReleaseDatabase();

    std::uint16_t flags_ = 0;              // usage flags in use
    TVOVIDADatabase* database_ = nullptr;  // held while flags_ is not empty
    std::string databaseName_;
    std::string sessionName_;
};

}  // namespace ostrel
