// Many changed records in one transaction, the engine and SQLite side by side: K
// modifications and then K deletes of scattered rows (random IDs, each row at most
// once) in one transaction each, on a table of 200,000 rows, for K = 1,000,
// 10,000 and 40,000. Both sides start from the same rows, and after every
// transaction must hold the same number of rows with the same sum of amounts, else
// the benchmark prints what differs and exits 1. Each line prints the engine's time
// as a multiple of SQLite's; the summary says how each side's time grows from
// 10,000 to 40,000 changes (4.0 is linear).
//
// The cost that grows with K on the engine's side is the record lock each changed
// record keeps to the commit; what the program's tables run with is the default
// settings, at the program's cache, commits not synced on either side.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "bench/vovida_bench_database.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/field_types.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;

constexpr std::int32_t kRows = 200000;
constexpr std::array<std::int32_t, 3> kChanges = {1000, 10000, 40000};
constexpr std::size_t kNameLength = 40;

// What a side holds after a transaction: its rows and their amounts summed (in
// cents, so that both sides sum exactly).
struct TState {
    std::int64_t Rows = 0;
    std::int64_t CentsSum = 0;
    bool operator==(const TState&) const = default;
};

// The input, the same for both sides.
struct TData {
    std::vector<std::string> Names;                     // of ID 1 to kRows
    std::vector<std::int64_t> Cents;                    // amount of ID 1 to kRows, in cents
    std::array<std::vector<std::int32_t>, 3> Modified;  // IDs per K, each ID once
    std::array<std::vector<std::int32_t>, 3> Deleted;   // IDs per K, none twice in the run
};

TData MakeData() {
    std::mt19937 random(20240917);
    TData data;
    for (std::int32_t id = 1; id <= kRows; ++id) {
        std::string name(kNameLength, ' ');
        for (char& c : name) c = static_cast<char>('A' + random() % 26);
        data.Names.push_back(std::move(name));
        data.Cents.push_back(static_cast<std::int64_t>(random() % 10000000));
    }
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    for (std::size_t k = 0; k < kChanges.size(); ++k) {
        std::shuffle(ids.begin(), ids.end(), random);
        data.Modified[k].assign(ids.begin(), ids.begin() + kChanges[k]);
    }
    // The deletes of all three transactions are distinct rows of one shuffle.
    std::shuffle(ids.begin(), ids.end(), random);
    std::size_t at = 0;
    for (std::size_t k = 0; k < kChanges.size(); ++k) {
        data.Deleted[k].assign(ids.begin() + static_cast<std::ptrdiff_t>(at),
                               ids.begin() + static_cast<std::ptrdiff_t>(at + kChanges[k]));
        at += static_cast<std::size_t>(kChanges[k]);
    }
    return data;
}

// A modified row's new amount in cents.
std::int64_t NewCents(std::int32_t ID) { return (std::int64_t{ID} * 7919) % 10000000; }

// One side: the table of the input, and the two transactions.
class TSide {
  public:
    virtual ~TSide() = default;
    virtual std::string Name() const = 0;
    virtual void Create(const std::string& Folder, const TData& Data) = 0;
    // Sets each row's amount to NewCents, in one transaction.
    virtual void Modify(const std::vector<std::int32_t>& IDs) = 0;
    // Deletes each row, in one transaction.
    virtual void Delete(const std::vector<std::int32_t>& IDs) = 0;
    virtual TState State() = 0;
};

class TEngineSide final : public TSide {
  public:
    enum : std::int32_t { kID = 1, kName, kAmount, kDay };

    ~TEngineSide() override {
        Cursor.reset();
        Database.Close();
    }

    std::string Name() const override { return "VOVIDA"; }

    void Create(const std::string& Folder, const TData& Data) override {
        using namespace vovida;
        Database.Open(Folder, kProgramCache);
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
        Database.InTransaction({"Ledger"}, [&] {
            for (std::int32_t id = 1; id <= kRows; ++id) {
                Cursor->ClearRecordBuffer(Record.data());
                const double amount = static_cast<double>(Data.Cents[id - 1]) / 100.0;
                const std::int32_t day = 737000 + id % 2000;
                Cursor->WriteFieldValue(kID, Record.data(), false, false, &id);
                Cursor->WriteFieldValue(kName, Record.data(), false, false,
                                        Data.Names[id - 1].c_str());
                Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &amount);
                Cursor->WriteFieldValue(kDay, Record.data(), false, false, &day);
                Cursor->AppendRecord(Record.data(), true, false, false, false, true);
            }
        });
    }

    void Modify(const std::vector<std::int32_t>& IDs) override {
        Database.InTransaction({"Ledger"}, [&] {
            for (const std::int32_t id : IDs) {
                Seek(id);
                Cursor->CheckStatus(Cursor->GetCurrentRecord(Record.data(), true));
                const double amount = static_cast<double>(NewCents(id)) / 100.0;
                Cursor->WriteFieldValue(kAmount, Record.data(), false, false, &amount);
                Cursor->ModifyRecord(Record.data(), true, false, false);
            }
        });
    }

    void Delete(const std::vector<std::int32_t>& IDs) override {
        Database.InTransaction({"Ledger"}, [&] {
            for (const std::int32_t id : IDs) {
                Seek(id);
                Cursor->DeleteRecord(Record.data(), false);
            }
        });
    }

    TState State() override {
        TState state;
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(Record.data()) == 0) {
            bool isNull = false;
            double amount = 0;
            Cursor->ReadFieldValue(kAmount, Record.data(), isNull, &amount);
            ++state.Rows;
            state.CentsSum += static_cast<std::int64_t>(amount * 100.0 + 0.5);
        }
        return state;
    }

  private:
    void Seek(std::int32_t ID) {
        Cursor->ClearRecordBuffer(Key.data());
        Cursor->WriteFieldValue(kID, Key.data(), false, false, &ID);
        if (!Cursor->FindKeyRecord(Key.data(), Record.data()))
            throw std::runtime_error("row " + std::to_string(ID) + " is missing");
    }

    TVovidaBenchDatabase Database;
    std::unique_ptr<vovida::TDataCursor> Cursor;
    std::vector<std::uint8_t> Record;
    std::vector<std::uint8_t> Key;
};

class TSqliteSide final : public TSide {
  public:
    std::string Name() const override { return "SQLite " SQLITE_VERSION; }

    void Create(const std::string& Folder, const TData& Data) override {
        Db.Open(Folder + "/ledger.db", kProgramCache);
        Db.Execute(
            "CREATE TABLE Ledger (ID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Amount REAL, "
            "Day INTEGER)");
        Db.Execute("CREATE INDEX LedgerName ON Ledger (Name)");
        Db.Execute("CREATE INDEX LedgerDay ON Ledger (Day)");
        TStatement insert(Db.Get(),
                          "INSERT INTO Ledger (ID, Name, Amount, Day) VALUES (?, ?, ?, ?)");
        Db.Execute("BEGIN");
        for (std::int32_t id = 1; id <= kRows; ++id) {
            const std::string& name = Data.Names[static_cast<std::size_t>(id - 1)];
            sqlite3_bind_int(insert.Get(), 1, id);
            sqlite3_bind_text(insert.Get(), 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_double(insert.Get(), 3,
                                static_cast<double>(Data.Cents[id - 1]) / 100.0);
            sqlite3_bind_int(insert.Get(), 4, 737000 + id % 2000);
            insert.Step();
            insert.Reset();
        }
        Db.Execute("COMMIT");
    }

    void Modify(const std::vector<std::int32_t>& IDs) override {
        TStatement update(Db.Get(), "UPDATE Ledger SET Amount = ? WHERE ID = ?");
        Db.Execute("BEGIN");
        for (const std::int32_t id : IDs) {
            sqlite3_bind_double(update.Get(), 1, static_cast<double>(NewCents(id)) / 100.0);
            sqlite3_bind_int(update.Get(), 2, id);
            update.Step();
            update.Reset();
        }
        Db.Execute("COMMIT");
    }

    void Delete(const std::vector<std::int32_t>& IDs) override {
        TStatement remove(Db.Get(), "DELETE FROM Ledger WHERE ID = ?");
        Db.Execute("BEGIN");
        for (const std::int32_t id : IDs) {
            sqlite3_bind_int(remove.Get(), 1, id);
            remove.Step();
            remove.Reset();
        }
        Db.Execute("COMMIT");
    }

    TState State() override {
        TStatement select(Db.Get(), "SELECT Amount FROM Ledger");
        TState state;
        while (select.Step()) {
            ++state.Rows;
            state.CentsSum +=
                static_cast<std::int64_t>(sqlite3_column_double(select.Get(), 0) * 100.0 + 0.5);
        }
        return state;
    }

  private:
    TSqliteBenchDatabase Db;
};

// The state after each change, worked out from the input alone.
struct TExpected {
    std::vector<std::int64_t> Cents;
    std::vector<bool> Present;
    TState State() const {
        TState state;
        for (std::size_t i = 0; i < Cents.size(); ++i)
            if (Present[i]) {
                ++state.Rows;
                state.CentsSum += Cents[i];
            }
        return state;
    }
};

}  // namespace

int main() {
    const TData data = MakeData();
    TExpected expected{data.Cents, std::vector<bool>(kRows, true)};
    std::array<testsupport::TempDir, 2> folders;
    std::array<std::unique_ptr<TSide>, 2> sides{std::make_unique<TEngineSide>(),
                                                std::make_unique<TSqliteSide>()};
    // [0] modifications, [1] deletes; [k][side] seconds.
    std::array<std::array<std::array<double, 2>, kChanges.size()>, 2> seconds{};
    std::size_t current = 0;
    try {
        for (std::size_t s = 0; s < 2; ++s) {
            current = s;
            sides[s]->Create(folders[s].path(), data);
        }
        std::printf("%s rows; %s\n", Thousands(kRows).c_str(), SettingsLine(kProgramCache).c_str());
        std::printf("%-52s %10s %10s %7s\n", "one transaction of", "engine ms", "SQLite ms", "ratio");
        auto check = [&] {
            const TState want = expected.State();
            for (std::size_t s = 0; s < 2; ++s) {
                current = s;
                const TState got = sides[s]->State();
                if (!(got == want)) {
                    std::printf("%s holds %lld rows summing to %lld cents instead of %lld and %lld\n",
                                sides[s]->Name().c_str(), static_cast<long long>(got.Rows),
                                static_cast<long long>(got.CentsSum),
                                static_cast<long long>(want.Rows),
                                static_cast<long long>(want.CentsSum));
                    return false;
                }
            }
            return true;
        };
        for (std::size_t w = 0; w < 2; ++w) {
            for (std::size_t k = 0; k < kChanges.size(); ++k) {
                const auto& ids = w == 0 ? data.Modified[k] : data.Deleted[k];
                for (std::size_t s = 0; s < 2; ++s) {
                    current = s;
                    seconds[w][k][s] = Time([&] {
                        if (w == 0)
                            sides[s]->Modify(ids);
                        else
                            sides[s]->Delete(ids);
                    });
                }
                for (const std::int32_t id : ids) {
                    const auto i = static_cast<std::size_t>(id - 1);
                    if (w == 0)
                        expected.Cents[i] = NewCents(id);
                    else
                        expected.Present[i] = false;
                }
                if (!check()) return 1;
                const std::string label = Thousands(static_cast<std::size_t>(kChanges[k])) +
                                          (w == 0 ? " scattered modifications" : " scattered deletes by ID");
                std::printf("%-52s %10.1f %10.1f %7.2f\n", label.c_str(), seconds[w][k][0] * 1000,
                            seconds[w][k][1] * 1000, seconds[w][k][0] / seconds[w][k][1]);
            }
        }
    } catch (const std::exception& e) {
        std::printf("%s failed: %s\n", sides[current]->Name().c_str(), e.what());
        return 1;
    }
    std::printf("\ngrowth from 10,000 to 40,000 changes (linear: 4.0)\n");
    std::printf("%-24s %9s %9s\n", "workload", "engine", "SQLite");
    for (std::size_t w = 0; w < 2; ++w)
        std::printf("%-24s %9.2f %9.2f\n", w == 0 ? "modifications" : "deletes",
                    seconds[w][2][0] / seconds[w][1][0], seconds[w][2][1] / seconds[w][1][1]);
    std::printf("\nboth sides hold the expected rows after every transaction\n");
    return 0;
}
