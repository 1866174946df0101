// TVOVIDADBDataSet, the dataset that names its session and database instead of
// holding them: tables and queries bind to "mySession" and "myDatabase" by name.
// The dataset holds its database while any of its usage flags is set (open
// cursor, prepared statement, maintenance on a temporary cursor, reading field or
// index definitions): the first flag acquires the database through its session
// and registers the dataset as a client, the last one gives it back.
#pragma once

#include <cstdint>
#include <string>

#include "storage/components/cursor_dataset.h"

namespace ostrel {

class TVOVIDADatabase;

// The usage flags of a session-bound dataset.
enum TDBFlag : std::uint8_t {
    dbfOpened = 0,     // the cursor is open
    dbfPrepared = 1,   // a query's statement is prepared
    dbfExecute = 3,    // maintenance on a temporary cursor
    dbfFieldList = 4,  // reading field definitions
    dbfIndexList = 5,  // reading index definitions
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
