// The engine's side of the side-by-side benchmark: the ledger table in a folder
// database, with a primary index on ID and secondary indexes on Name and Day, used
// through one table cursor the way the program's datasets use it, in a database of
// its own (vovida_bench_database.h).

#include <cstring>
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
        const auto recordSize = static_cast<std::size_t>(Cursor->GetRecordBufferSize());
        std::vector<std::uint8_t> records(kWalkBlockRecords * recordSize);
        std::vector<std::uint8_t> bookmarks(kWalkBlockRecords *
                                            static_cast<std::size_t>(Cursor->GetKeySize()));
        TWalkResult walk;
        std::int32_t count = kWalkBlockRecords;
        std::uint16_t status =
            Cursor->ReadFirstRecordBlock(count, records.data(), bookmarks.data());
        for (;;) {
            for (std::int32_t i = 0; i < count; ++i)
                Take(walk, records.data() + static_cast<std::size_t>(i) * recordSize);
            if (status != 0) break;
            count = kWalkBlockRecords;
            status = Cursor->ReadNextRecordBlock(count, records.data(), bookmarks.data());
        }
        if (status != VOVIDA_EOF) Cursor->CheckStatus(status);
        Cursor->SetIndexName("");
        return walk;
    }

    // One record at a time: a read-lock period per record.
    TWalkResult ReferenceWalkByName() override {
        Cursor->SetIndexName("ByName");
        TWalkResult walk;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) Take(walk, Record.data());
        Cursor->SetIndexName("");
        return walk;
    }

    std::string ReferenceWalkName() const override { return "row by row (GetNextRecord)"; }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        for (std::size_t i = 0; i < IDs.size(); ++i) {
            InTransaction([&] {
                if (!Seek(IDs[i])) throw std::runtime_error("a row to modify is missing");
                // The dataset's edit: the record read again under its lock, then posted.
                Cursor->CheckStatus(Cursor->GetCurrentRecord(Record.data(), true));
                try {
                    Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Amounts[i]);
                    Cursor->ModifyRecord(Record.data(), true, false, true);
                } catch (...) {
                    Cursor->CancelRecord();
                    throw;
                }
            });
        }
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

    void Write(const TLedgerRow& Row) {
        Cursor->WriteFieldValue(kID, Record.data(), false, false, &Row.ID);
        Cursor->WriteFieldValue(kName, Record.data(), false, false, Row.Name.c_str());
        Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &Row.Amount);
        Cursor->WriteFieldValue(kDay, Record.data(), false, false, &Row.Day);
    }

    // Reads the four columns of From into Walk.
    void Take(TWalkResult& Walk, const std::uint8_t* From) const {
        bool isNull = false;
        std::int32_t id = 0;
        char name[64] = {};
        double amount = 0;
        std::int32_t day = 0;
        Cursor->ReadFieldValue(kID, From, isNull, &id);
        Cursor->ReadFieldValue(kName, From, isNull, name);
        Cursor->ReadFieldValue(kAmount, From, isNull, &amount);
        Cursor->ReadFieldValue(kDay, From, isNull, &day);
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
