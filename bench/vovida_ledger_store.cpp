// The engine's side of the side-by-side benchmark: the ledger table in a folder
// database, with a primary index on ID and secondary indexes on Name and Day, used
// through one table cursor the way the program's datasets use it, in a database of
// its own (vovida_bench_database.h).

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"
#include "bench/vovida_bench_database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/field_types.h"
#include "storage/sql/query_statement.h"

namespace ledgerbench {

namespace {

using namespace vovida;

enum : std::int32_t { kID = 1, kName, kAmount, kDay };

// Records per block of the walk: a dataset's buffer window of a tall grid.
constexpr std::int32_t kWalkBlockRecords = 100;

class TVovidaLedgerStore final : public TLedgerStore {
  public:
    ~TVovidaLedgerStore() override { Close(); }

    std::string Name() const override { return "VOVIDA"; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        Database.Open(Folder, Settings);
        // Where the SQL statements put their temporary tables.
        const std::string privateDir = Folder + "/private";
        std::filesystem::create_directory(privateDir);
        Database.GetDatabase().GetSession().SetPrivateDir(privateDir);
        Database.CreateTable(
            "Ledger",
            MakeTableDefinition(
                {MakeField("ID", kTypeInteger), MakeField("Name", kTypeString, 40),
                 MakeField("Amount", kTypeFloat, 0, kSubtypeCurrency), MakeField("Day", kTypeDate)},
                MakeIndex("", kID, true),
                {MakeIndex("ByName", kName, false), MakeIndex("ByDay", kDay, false)}));
        Cursor = Database.NewCursor("Ledger");
        Cursor->OpenCursor();
        Record.assign(static_cast<std::size_t>(Cursor->GetRecordBufferSize()), 0);
        Key = Record;
    }

    void AppendAll(const std::vector<TLedgerRow>& Rows) override {
        InTransaction([&] {
            for (const TLedgerRow& row : Rows) {
                Cursor->ClearRecordBuffer(Record.data());
                Write(row);
                Cursor->AppendRecord(Record.data(), true, false, false, false, true);
            }
        });
    }

    // Each lookup as the engine does it for any caller (an application has no call
    // that holds the table's read lock across several of them: every operation
    // gives it back at its end). The lookup compares the table's change counters
    // in memory and reads the index pages and the record from the caches; only a
    // page or record that must come from the file takes the table's read lock
    // (which re-reads the data header) and gives it back after the lookup. So with
    // the table in the cache the lookups touch no file at all, as SQLite's inside
    // one read transaction; each lookup that misses pays the lock that SQLite takes
    // once for the batch (sqlite_ledger_store.cpp).
    double LookupAll(const std::vector<std::int32_t>& IDs) override {
        double sum = 0;
        for (const std::int32_t id : IDs)
            if (Seek(id)) sum += ReadRow(Record).Amount;
        return sum;
    }

    // Blocks of records, as a dataset fills its buffer window: one read-lock period
    // of the table per block.
    TWalkResult WalkByName() override {
        Cursor->SetIndexName("ByName");
        TWalkResult walk;
        ReadBlocks(*Cursor, 0, walk);
        Cursor->SetIndexName("");
        return walk;
    }

    // One record at a time: a read-lock period per record.
    TWalkResult WalkByNameRowByRow() override {
        Cursor->SetIndexName("ByName");
        TWalkResult walk;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) Take(*Cursor, walk, Record.data());
        Cursor->SetIndexName("");
        return walk;
    }

    // The engine's walks read the records.
    bool WalkNameIndexOnly(TWalkResult&) override { return false; }

    // Closed, the cursor leaves the table open nowhere (its shared table and the
    // caches go with it); open again, it stands before the first record by ID.
    void KeepTableOpen(bool Keep) override {
        if (Keep)
            Cursor->OpenCursor();
        else
            Cursor->CloseCursor(false);
    }

    // As a window or report opens a table on an index: a cursor of its own, the
    // index made active, the first block of records read as a dataset fills its
    // buffer window, the cursor closed.
    TWalkResult OpenAndReadByName(std::size_t Count) override {
        const auto cursor = Database.NewCursor("Ledger");
        cursor->OpenCursor();
        cursor->SetIndexName("ByName");
        TWalkResult walk;
        ReadBlocks(*cursor, static_cast<std::int32_t>(Count), walk);
        cursor->CloseCursor(false);
        return walk;
    }

    // The program's SQL (TOP n follows ORDER BY): the statement prepared and run,
    // its result read from the first row, the statement and its result freed.
    TWalkResult QueryFirstByName(std::size_t Count) override {
        TQueryStatement statement(Database.GetDatabase());
        statement.SetMaxRowCount(-1);
        statement.Prepare(
            "SELECT ID, Name, Amount, Day FROM Ledger ORDER BY Name TOP " + std::to_string(Count),
            1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.Execute(result, {}, nullptr, false, plan);
        if (!result) throw std::runtime_error("the query gave no result cursor");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(result->GetRecordBufferSize()));
        TWalkResult walk;
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            char name[64] = {};
            double amount = 0;
            std::int32_t day = 0;
            auto read = [&](std::int32_t Column, void* Value) {
                result->ReadFieldValueByDef(result->GetFieldDefByPosition(Column), record.data(),
                                            isNull, Value);
            };
            read(1, &id);
            read(2, name);
            read(3, &amount);
            read(4, &day);
            walk.IDs.push_back(id);
            walk.NameBytes += std::strlen(name);
            walk.AmountSum += amount;
            walk.DaySum += day;
        }
        return walk;
    }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        for (std::size_t i = 0; i < IDs.size(); ++i)
            InTransaction([&] { ModifyAmount(IDs[i], Amounts[i]); });
    }

    void ModifyAmountsInOneTransaction(const std::vector<std::int32_t>& IDs,
                                       const std::vector<double>& Amounts) override {
        InTransaction([&] {
            for (std::size_t i = 0; i < IDs.size(); ++i) ModifyAmount(IDs[i], Amounts[i]);
        });
    }

    // The dataset's delete: the record found, then deleted as read.
    void DeleteInOneTransaction(const std::vector<std::int32_t>& IDs) override {
        InTransaction([&] {
            for (const std::int32_t id : IDs) {
                if (!Seek(id)) throw std::runtime_error("a row to delete is missing");
                Cursor->DeleteRecord(Record.data(), true);
            }
        });
    }

    std::vector<TLedgerRow> ReadAll() override {
        std::vector<TLedgerRow> rows;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) rows.push_back(ReadRow(Record));
        return rows;
    }

    void Close() override {
        Cursor.reset();
        Database.Close();
    }

  private:
    void InTransaction(const std::function<void()>& Body) {
        Database.InTransaction({"Ledger"}, Body);
    }

    // Stands on the row with primary key ID and reads it into Record.
    bool Seek(std::int32_t ID) {
        Cursor->ClearRecordBuffer(Key.data());
        Cursor->WriteFieldValue(kID, Key.data(), false, false, &ID);
        return Cursor->FindKeyRecord(Key.data(), Record.data());
    }

    // The dataset's edit of row ID: the record read again under its lock, the
    // amount set, the record posted.
    void ModifyAmount(std::int32_t ID, double Amount) {
        if (!Seek(ID)) throw std::runtime_error("a row to modify is missing");
        Cursor->CheckStatus(Cursor->GetCurrentRecord(Record.data(), true));
        try {
            Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Amount);
            Cursor->ModifyRecord(Record.data(), true, false, true);
        } catch (...) {
            Cursor->CancelRecord();
            throw;
        }
    }

    // Reads From's records in its active order from the first in blocks of
    // kWalkBlockRecords into Walk, at most Limit of them (0: all).
    static void ReadBlocks(TDataCursor& From, std::int32_t Limit, TWalkResult& Walk) {
        const auto recordSize = static_cast<std::size_t>(From.GetRecordBufferSize());
        std::vector<std::uint8_t> records(kWalkBlockRecords * recordSize);
        std::vector<std::uint8_t> bookmarks(kWalkBlockRecords *
                                            static_cast<std::size_t>(From.GetKeySize()));
        auto wanted = [&] {
            if (Limit == 0) return kWalkBlockRecords;
            return std::min(kWalkBlockRecords, Limit - static_cast<std::int32_t>(Walk.IDs.size()));
        };
        std::int32_t count = wanted();
        std::uint16_t status = From.ReadFirstRecordBlock(count, records.data(), bookmarks.data());
        for (;;) {
            for (std::int32_t i = 0; i < count; ++i)
                Take(From, Walk, records.data() + static_cast<std::size_t>(i) * recordSize);
            if (status != 0 || (Limit != 0 && static_cast<std::int32_t>(Walk.IDs.size()) >= Limit))
                break;
            count = wanted();
            status = From.ReadNextRecordBlock(count, records.data(), bookmarks.data());
        }
        if (status != 0 && status != VOVIDA_EOF) From.CheckStatus(status);
    }

    void Write(const TLedgerRow& Row) {
        Cursor->WriteFieldValue(kID, Record.data(), false, false, &Row.ID);
        Cursor->WriteFieldValue(kName, Record.data(), false, false, Row.Name.c_str());
        Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Row.Amount);
        Cursor->WriteFieldValue(kDay, Record.data(), false, false, &Row.Day);
    }

    // Reads the four columns of From, a record of cursor Of, into Walk.
    static void Take(TDataCursor& Of, TWalkResult& Walk, const std::uint8_t* From) {
        bool isNull = false;
        std::int32_t id = 0;
        char name[64] = {};
        double amount = 0;
        std::int32_t day = 0;
        Of.ReadFieldValue(kID, From, isNull, &id);
        Of.ReadFieldValue(kName, From, isNull, name);
        Of.ReadFieldValue(kAmount, From, isNull, &amount);
        Of.ReadFieldValue(kDay, From, isNull, &day);
        Walk.IDs.push_back(id);
        Walk.NameBytes += std::strlen(name);
        Walk.AmountSum += amount;
        Walk.DaySum += day;
    }

    TLedgerRow ReadRow(const std::vector<std::uint8_t>& From) const {
        TLedgerRow row;
        bool isNull = false;
        char name[64] = {};
        Cursor->ReadFieldValue(kID, From.data(), isNull, &row.ID);
        Cursor->ReadFieldValue(kName, From.data(), isNull, name);
        row.Name = name;
        Cursor->ReadFieldValue(kAmount, From.data(), isNull, &row.Amount);
        Cursor->ReadFieldValue(kDay, From.data(), isNull, &row.Day);
        return row;
    }

    TVovidaBenchDatabase Database;
    std::unique_ptr<TDataCursor> Cursor;  // on "Ledger"
    std::vector<std::uint8_t> Record;     // a record buffer of the cursor
    std::vector<std::uint8_t> Key;        // the values searched for
};

}  // namespace

std::unique_ptr<TLedgerStore> MakeVovidaLedgerStore() {
    return std::make_unique<TVovidaLedgerStore>();
}

}  // namespace ledgerbench
