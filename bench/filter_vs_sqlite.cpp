// Counting the records of a condition: the engine's filter against SQLite's
// SELECT COUNT(*), both in one process on the same 1,000,000 postings of a table
// shaped like the ledger's history (GLHist): a unique Integer key, the fiscal year
// GLYear (2021 to 2025), the period GLPeriod (1 to 12) and a currency amount. The
// condition is "GLYear = 2024 AND GLPeriod <= 3". In this order, on fresh tables:
//   1. the postings are loaded: the engine appends them through an exclusive
//      cursor, which writes them (through its rollback journal) when it closes;
//      SQLite inserts them in one transaction;
//   2. the count without an index on either column: the engine's filter tests the
//      records one by one (optimize level 0), SQLite scans the table;
//   3. an index on GLYear, then one on GLPeriod, is added to each side (the
//      engine's AddSecondaryIndex through an exclusive cursor, SQLite's CREATE
//      INDEX); each build is timed;
//   4. the count again: the engine's filter is answered by the two indexes alone
//      (level 2), SQLite chooses its own plan (printed with the results);
//   5. a composite index on (GLYear, GLPeriod) is added to each side beside the
//      two (timed), and the count runs once more: each side chooses among its
//      three indexes (the engine's filter must still be answered by indexes
//      alone), as the ledger's history is indexed on year and period together.
// The engine's count is the filter added, activated and its visible records
// counted (GetRecordCount) on a shared cursor, as a dataset filters its table;
// SQLite's is its statement prepared and stepped. Each count runs once to warm up,
// then kCountRepeats times, and its fastest run counts. Every run of either side
// must count what the generated postings hold, and the engine's filter must rate
// as said above; otherwise the benchmark prints what differs and exits 1.
// Durability and caches are held alike as in engine_vs_sqlite: SQLite's rollback
// journal unsynced against the engine's default flushing; the engine's data and
// index caches of the table together as many bytes as SQLite's page cache, at the
// program's own settings and at 16 MiB.
// OSTREL_BENCH_QUICK=1 runs it on 100,000 postings, to try it out.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "bench/vovida_bench_database.h"
#include "storage/engine/cursor_filter.h"
#include "storage/lib/field_types.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;

constexpr std::size_t kPostings = 1000000;
constexpr std::size_t kQuickPostings = 100000;
constexpr std::int16_t kFirstYear = 2021;
constexpr std::int16_t kYears = 5;
constexpr std::int16_t kPeriods = 12;
// The condition counted: the first quarter of one year.
constexpr std::int16_t kCountedYear = 2024;
constexpr std::int16_t kLastCountedPeriod = 3;
const std::string kCondition = "GLYear = " + std::to_string(kCountedYear) +
                               " AND GLPeriod <= " + std::to_string(kLastCountedPeriod);
const std::string kCountSql = "SELECT COUNT(*) FROM GLHist WHERE " + kCondition;
constexpr int kCountRepeats = 5;

// The cache configurations, smaller first.
const std::vector<TStoreSettings> kConfigurations = {kProgramCache, {false, 8 * MiB, 8 * MiB}};

// One row of the history table.
struct TPosting {
    std::int32_t GLHistID = 0;
    std::int16_t GLYear = 0;
    std::int16_t GLPeriod = 0;
    double Amount = 0;  // money, two decimals, signed
};

// Count postings in key order, as the ledger issues its keys; the same every run.
std::vector<TPosting> MakePostings(std::size_t Count) {
    std::mt19937 random(20250331);
    std::vector<TPosting> postings(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        TPosting& p = postings[i];
        p.GLHistID = static_cast<std::int32_t>(i + 1);
        p.GLYear = static_cast<std::int16_t>(kFirstYear + random() % kYears);
        p.GLPeriod = static_cast<std::int16_t>(1 + random() % kPeriods);
        p.Amount =
            static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100;
    }
    return postings;
}

// What kCondition selects, counted from the postings themselves.
std::int64_t ExpectedCount(const std::vector<TPosting>& Postings) {
    std::int64_t count = 0;
    for (const TPosting& p : Postings)
        count += p.GLYear == kCountedYear && p.GLPeriod <= kLastCountedPeriod;
    return count;
}

// One count of kCondition.
struct TCount {
    std::int64_t Records = 0;
    double Seconds = 0;
    int Level = -1;  // the engine's filter's optimize level; -1 for SQLite
};

// A storage engine holding the history table in a folder of its own.
class TCountingSide {
  public:
    virtual ~TCountingSide() = default;
    virtual std::string Name() const = 0;
    // Creates the table, indexed on its key alone, in Folder (which exists) and
    // opens it with Settings.
    virtual void Create(const std::string& Folder, const TStoreSettings& Settings) = 0;
    // Appends Postings, in their order, and writes them to the files.
    virtual void Load(const std::vector<TPosting>& Postings) = 0;
    // Counts kCondition; times what the count alone takes.
    virtual TCount Count() = 0;
    // Adds an index named Name on Columns (in their order) and builds it.
    virtual void AddIndex(const std::string& Name, const std::vector<std::string>& Columns) = 0;
    // How the last count was answered, for the results.
    virtual std::string HowCounted() = 0;
    // Closes the table; the side is not used again.
    virtual void Close() = 0;
};

class TEngineSide final : public TCountingSide {
  public:
    ~TEngineSide() override { Close(); }

    std::string Name() const override { return "VOVIDA"; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        using namespace vovida;
        Database.Open(Folder, Settings);
        Database.CreateTable(
            "GLHist", MakeTableDefinition(
                          {MakeField("GLHistID", kTypeInteger), MakeField("GLYear", kTypeSmallInt),
                           MakeField("GLPeriod", kTypeSmallInt),
                           MakeField("Amount", kTypeFloat, 0, kSubtypeCurrency)},
                          MakeIndex("", kGLHistID, true), {}));
    }

    void Load(const std::vector<TPosting>& Postings) override {
        const auto cursor = OpenExclusive();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        for (const TPosting& p : Postings) {
            cursor->ClearRecordBuffer(record.data());
            cursor->WriteFieldValue(kGLHistID, record.data(), false, false, &p.GLHistID);
            cursor->WriteFieldValue(kGLYear, record.data(), false, false, &p.GLYear);
            cursor->WriteFieldValue(kGLPeriod, record.data(), false, false, &p.GLPeriod);
            cursor->WriteFieldValue(kAmount, record.data(), false, false, &p.Amount);
            // Nothing reads the cursor's position meanwhile: no repositioning.
            cursor->AppendRecord(record.data(), false, false, false, false, true);
        }
        // Closing writes the records; a failure of that write rises here.
        cursor->CloseCursor(false);
    }

    TCount Count() override {
        if (!Reader) {
            Reader = Database.NewCursor("GLHist");
            Reader->OpenCursor();
        }
        TCount count;
        vovida::TFilter* filter = nullptr;
        count.Seconds = Time([&] {
            filter =
                Reader->AddFilter(0, kCondition, false, false, true, false, nullptr, true, nullptr);
            Reader->ActivateFilter(filter);
            count.Records = Reader->GetRecordCount();
        });
        count.Level = LastLevel = filter->OptimizeLevel;
        Reader->DropFilter(filter, false);
        return count;
    }

    // The exclusive cursor's close is part of the build's writes, as SQLite's
    // commit of CREATE INDEX is.
    void AddIndex(const std::string& Name, const std::vector<std::string>& Columns) override {
        Reader.reset();
        const auto cursor = OpenExclusive();
        std::vector<std::int16_t> fields;
        for (const std::string& column : Columns)
            fields.push_back(cursor->GetFieldDefByName(column).FieldNumber);
        cursor->AddSecondaryIndex(MakeIndex(Name.c_str(), fields, false), false, false, false);
        cursor->CloseCursor(false);
    }

    std::string HowCounted() override {
        switch (LastLevel) {
            case vovida::kFilterUnoptimized:
                return "filter level 0: record by record";
            case vovida::kFilterPartiallyOptimized:
                return "filter level 1: indexes, then records";
            default:
                return "filter level 2: indexes alone";
        }
    }

    void Close() override {
        Reader.reset();
        Database.Close();
    }

  private:
    enum : std::int16_t { kGLHistID = 1, kGLYear, kGLPeriod, kAmount };

    std::unique_ptr<vovida::TDataCursor> OpenExclusive() {
        auto cursor = Database.NewCursor("GLHist");
        cursor->Exclusive = true;
        cursor->OpenCursor();
        return cursor;
    }

    TVovidaBenchDatabase Database;
    std::unique_ptr<vovida::TDataCursor> Reader;  // shared, for the counts
    int LastLevel = 0;                            // of the last count's filter
};

class TSqliteSide final : public TCountingSide {
  public:
    ~TSqliteSide() override { Close(); }

    std::string Name() const override { return "SQLite " SQLITE_VERSION; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        Db.Open(Folder + "/glhist.db", Settings);
        Db.Execute(
            "CREATE TABLE GLHist (GLHistID INTEGER PRIMARY KEY, GLYear INTEGER NOT NULL, "
            "GLPeriod INTEGER NOT NULL, Amount REAL NOT NULL)");
    }

    void Load(const std::vector<TPosting>& Postings) override {
        TStatement insert(Db.Get(),
                          "INSERT INTO GLHist (GLHistID, GLYear, GLPeriod, Amount) "
                          "VALUES (?, ?, ?, ?)");
        Db.Execute("BEGIN");
        for (const TPosting& p : Postings) {
            sqlite3_bind_int(insert.Get(), 1, p.GLHistID);
            sqlite3_bind_int(insert.Get(), 2, p.GLYear);
            sqlite3_bind_int(insert.Get(), 3, p.GLPeriod);
            sqlite3_bind_double(insert.Get(), 4, p.Amount);
            insert.Step();
            insert.Reset();
        }
        Db.Execute("COMMIT");
    }

    TCount Count() override {
        TCount count;
        count.Seconds = Time([&] {
            TStatement select(Db.Get(), kCountSql.c_str());
            select.Step();
            count.Records = sqlite3_column_int64(select.Get(), 0);
        });
        return count;
    }

    void AddIndex(const std::string& Name, const std::vector<std::string>& Columns) override {
        std::string list;
        for (const std::string& column : Columns) list += (list.empty() ? "" : ", ") + column;
        Db.Execute("CREATE INDEX GLHist" + Name + " ON GLHist (" + list + ")");
    }

    // SQLite's plan of the count.
    std::string HowCounted() override {
        TStatement plan(Db.Get(), ("EXPLAIN QUERY PLAN " + kCountSql).c_str());
        std::string text;
        while (plan.Step()) {
            if (!text.empty()) text += "; ";
            text += reinterpret_cast<const char*>(sqlite3_column_text(plan.Get(), 3));
        }
        return text;
    }

    void Close() override { Db.Close(); }

  private:
    TSqliteBenchDatabase Db;
};

enum TWorkload : std::size_t {
    wLoad,
    wCountUnindexed,
    wIndexYear,
    wIndexPeriod,
    wCountIndexed,
    wIndexComposite,
    wCountComposite,
    kWorkloads
};

// One side of a configuration: its store (closed before its folder goes), the times
// of its workloads and how it counted.
struct TSide {
    testsupport::TempDir Folder;
    std::unique_ptr<TCountingSide> Store;
    std::array<double, kWorkloads> Seconds{};
    std::array<std::string, kWorkloads> How;
};

// Loads both sides, counts, indexes and counts again; prints the table. False when
// a side failed or counted otherwise than Expected says.
bool RunConfiguration(const TStoreSettings& Settings, const std::vector<TPosting>& Postings,
                      std::int64_t Expected) {
    std::array<TSide, 2> sides;
    sides[0].Store = std::make_unique<TEngineSide>();
    sides[1].Store = std::make_unique<TSqliteSide>();
    TSide* current = nullptr;
    bool same = true;
    auto differs = [&](const std::string& What) {
        std::printf("%s: %s\n", current->Store->Name().c_str(), What.c_str());
        same = false;
    };
    // Counts on each side in turn: a warm-up, then the fastest of the repeats. Every
    // run must count Expected records, and the engine's filter must rate Level.
    auto count = [&](TWorkload Workload, int Level) {
        for (int r = 0; r <= kCountRepeats; ++r) {
            for (TSide& side : sides) {
                current = &side;
                const TCount got = side.Store->Count();
                if (got.Records != Expected)
                    differs(Thousands(static_cast<std::size_t>(got.Records)) +
                            " records counted instead of " +
                            Thousands(static_cast<std::size_t>(Expected)));
                if (got.Level >= 0 && got.Level != Level)
                    differs("the filter rated level " + std::to_string(got.Level) + " instead of " +
                            std::to_string(Level));
                if (r == 1 || (r > 1 && got.Seconds < side.Seconds[Workload]))
                    side.Seconds[Workload] = got.Seconds;
                if (r == 0) side.How[Workload] = side.Store->HowCounted();
            }
            if (!same) return;
        }
    };
    // Runs Body on each side in turn, once.
    auto once = [&](TWorkload Workload, const std::function<void(TCountingSide&)>& Body) {
        for (TSide& side : sides) {
            current = &side;
            side.Seconds[Workload] = Time([&] { Body(*side.Store); });
        }
    };
    try {
        for (TSide& side : sides) {
            current = &side;
            side.Store->Create(side.Folder.path(), Settings);
        }
        once(wLoad, [&](TCountingSide& s) { s.Load(Postings); });
        count(wCountUnindexed, vovida::kFilterUnoptimized);
        if (same) {
            once(wIndexYear, [](TCountingSide& s) { s.AddIndex("GLYear", {"GLYear"}); });
            once(wIndexPeriod, [](TCountingSide& s) { s.AddIndex("GLPeriod", {"GLPeriod"}); });
            count(wCountIndexed, vovida::kFilterOptimized);
        }
        if (same) {
            once(wIndexComposite, [](TCountingSide& s) {
                s.AddIndex("GLYearPeriod", {"GLYear", "GLPeriod"});
            });
            count(wCountComposite, vovida::kFilterOptimized);
        }
    } catch (const std::exception& e) {
        std::printf("%s failed: %s\n", current->Store->Name().c_str(), e.what());
        return false;
    }
    if (!same) return false;

    std::printf("\n%s postings; %s\n", Thousands(Postings.size()).c_str(),
                SettingsLine(Settings).c_str());
    const std::string heading =
        "workload (counts: fastest of " + std::to_string(kCountRepeats) + " after a warm-up)";
    std::printf("%-50s %10s %10s %7s\n", heading.c_str(), "engine ms", "SQLite ms", "ratio");
    auto line = [&](const std::string& Label, TWorkload Workload) {
        const double engine = sides[0].Seconds[Workload];
        const double sqlite = sides[1].Seconds[Workload];
        std::printf("%-50s %10.1f %10.1f %7.2f\n", Label.c_str(), engine * 1000, sqlite * 1000,
                    engine / sqlite);
    };
    auto how = [&](TWorkload Workload) {
        std::printf("  engine: %s\n  SQLite: %s\n", sides[0].How[Workload].c_str(),
                    sides[1].How[Workload].c_str());
    };
    line("load " + Thousands(Postings.size()) + " postings", wLoad);
    line("count, no index on GLYear or GLPeriod", wCountUnindexed);
    how(wCountUnindexed);
    line("add the index on GLYear", wIndexYear);
    line("add the index on GLPeriod", wIndexPeriod);
    line("count, an index on each column", wCountIndexed);
    how(wCountIndexed);
    line("add the index on (GLYear, GLPeriod)", wIndexComposite);
    line("count, with the index on (GLYear, GLPeriod) as well", wCountComposite);
    how(wCountComposite);
    return true;
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TPosting> postings = MakePostings(QuickRun() ? kQuickPostings : kPostings);
    if (QuickRun()) std::printf("a quick run: a tenth of the postings; the times say little\n");
    const std::int64_t expected = ExpectedCount(postings);
    std::printf("%s: %s of %s postings\n", kCondition.c_str(),
                Thousands(static_cast<std::size_t>(expected)).c_str(),
                Thousands(postings.size()).c_str());
    for (const TStoreSettings& settings : kConfigurations)
        if (!RunConfiguration(settings, postings, expected)) return 1;
    std::printf("\nboth sides counted the expected records in every run (%.0f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
