// The engine and SQLite side by side: the same workloads on the same ledger table
// (ledger_store.h), run on both in one process, in configurations that hold the two
// sides alike:
//   - durability: SQLite's rollback journal (journal_mode = DELETE) unsynced
//     (synchronous = OFF) against the engine's default flushing (its own rollback
//     journal, unsynced); and, as a pair of its own with smaller counts, SQLite's
//     synchronous = FULL against the engine's forced flushes (every commit synced);
//   - cache: the engine's data and index caches of the table hold together as many
//     bytes as SQLite's page cache of the connection: the program's own settings
//     (data 32 KiB, index 192 KiB), and 64 KiB, 2 MiB and 16 MiB split half data,
//     half index on the engine's side;
//   - reads: each side's batch of lookups as an application reads a batch (SQLite
//     in one read transaction; the engine's lookups as they are, which lock only
//     what they read from the files: vovida_ledger_store.cpp and
//     sqlite_ledger_store.cpp say why that is like with like); the walks read all
//     four columns on both sides, through the name index.
// The workloads of each configuration of the ledger, in this order on fresh tables:
//   1. append the rows in one transaction;
//   2. lookups of random rows by primary key;
//   3. the walk in name order: the engine's in blocks of 100 records (as a dataset
//      fills its window) and row by row (GetNextRecord), SQLite's stepped (its only
//      way) each time; and, for reference, SQLite's walk of the name index alone;
//   4. opening and reading the first 100 rows in name order, a fresh cursor or
//      statement each time: the engine opens a cursor, makes the name index
//      active, reads a block of 100 records and closes the cursor, with the table
//      held open by another cursor and with the table open nowhere else, and runs
//      "SELECT ... ORDER BY Name TOP 100" through its SQL with the table open
//      nowhere else; SQLite prepares, steps and finalizes "SELECT ... ORDER BY
//      Name LIMIT 100" each time (its connection stays open, as the engine's
//      database does);
//   5. modifications of the amount of random rows, one transaction each.
// And on a table of their own (200,000 rows), at each cache size: K modifications
// of the amount of scattered rows (random rows in random order), then K deletes of
// others, each K in one transaction, for K = 1,000, 10,000 and 40,000.
// The reads (2 to 4) are timed kReadRepeats times and count their fastest run; the
// writes run once. Both sides must answer what the input says they should (the
// lookups' sum, the walks' and every open's IDs and columns, the table's rows at
// the end), else the benchmark prints what differs and exits 1. Each configuration
// prints its times and the engine's time as a multiple of SQLite's; the summary at
// the end says whether a larger cache ever made the engine slower, how the times
// grow with ten times the rows, whether the opens keep their time as the table
// grows and whether the scattered changes grow linearly with K.
//
// Environment: OSTREL_BENCH_QUICK=1 runs every part on a tenth of the rows (and
// of K), to try the benchmark out. OSTREL_ENGINE_BENCH_ONLY takes a comma-separated
// list of the parts to run: "cache" (100,000 rows at each cache size), "sizes"
// (10,000, 100,000 and 1,000,000 rows at the program's cache), "forced" (synced
// commits) and "scattered" (the changes in one transaction); all by default.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;

constexpr std::size_t kNameLength = 40;
// The workloads that only read run this many times and count their fastest time,
// so that a moment's load on the machine does not pass for the engine's speed; the
// writes run once.
constexpr int kReadRepeats = 3;
// A larger cache that is slower by more than this counts as slower in the summary;
// less is within what two runs of the same timing differ by.
constexpr double kTimingNoise = 0.10;
// The rows each open reads, and the opens of one timed run (their time is given
// per open).
constexpr std::size_t kOpenRows = 100;
constexpr int kOpens = 20;
// The scattered changes grow linearly when four times the changes take at most
// this many times as long.
constexpr double kLinearLimit = 4.5;
// The opens keep their time when the largest table's open takes at most this many
// times as long as the smallest's, a hundredth of its rows: room for an index one
// level deeper and for the noise of timings of a few microseconds, where a cost
// that grows with the table takes ten times as long or more.
constexpr double kConstantLimit = 2.0;
constexpr double kNotRun = std::numeric_limits<double>::quiet_NaN();

// Engine and SQLite times, [side][workload]; kNotRun where a side has no such
// workload.
using TTimes = std::array<std::vector<double>, 2>;
constexpr std::array<const char*, 2> kSideNames = {"engine", "SQLite"};

// ---------------------------------------------------------------------------
// What both sides run and what they must answer

struct TCounts {
    std::size_t Rows = 0;      // appended in one transaction, then walked
    std::size_t Lookups = 0;   // by primary key
    std::size_t Modifies = 0;  // one transaction each
};

// How many scattered changes the table of its own gets, each size in one
// transaction, first as modifications, then as deletes.
constexpr std::size_t kScatterSizes = 3;
struct TScatterCounts {
    std::size_t Rows = 0;
    std::array<std::size_t, kScatterSizes> Changes{};
};

// The sizes of one run: the ledger's tables and the scattered changes.
struct TPlan {
    TCounts Cache;   // at every cache size
    TCounts Small;   // a tenth of Cache's rows, at the program's cache
    TCounts Large;   // ten times Cache's rows, at the program's cache
    TCounts Forced;  // every commit syncs
    TScatterCounts Scatter;
};

constexpr TPlan kPlan{{100000, 100000, 10000},
                      {10000, 100000, 10000},
                      {1000000, 100000, 10000},
                      {10000, 10000, 1000},
                      {200000, {1000, 10000, 40000}}};
constexpr TPlan kQuickPlan{{10000, 10000, 1000},
                           {1000, 10000, 1000},
                           {100000, 10000, 1000},
                           {1000, 1000, 100},
                           {20000, {100, 1000, 4000}}};

// The cache series, smallest first: the program's settings among three even splits.
const std::vector<TStoreSettings> kCacheSeries = {
    {false, 32 * KiB, 32 * KiB},
    kProgramCache,
    {false, 1 * MiB, 1 * MiB},
    {false, 8 * MiB, 8 * MiB},
};

// The rows of a table (IDs 1 to Rows in a random order, unique random names) and
// Lookups and Modifies random existing IDs, the same for both sides.
struct TWorkloadData {
    std::vector<TLedgerRow> Rows;         // in append order
    std::vector<std::int32_t> LookupIDs;  // random existing IDs
    std::vector<std::int32_t> ModifyIDs;  // random existing IDs
    std::vector<double> ModifyAmounts;    // their new amounts
};

double RandomAmount(std::mt19937& Random) {
    return static_cast<double>(Random() % 10000000) / 100.0;
}

TWorkloadData MakeData(const TCounts& Counts, std::mt19937& Random) {
    TWorkloadData data;
    std::vector<std::int32_t> ids(Counts.Rows);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), Random);
    std::unordered_set<std::string> names;
    auto anyID = [&] { return static_cast<std::int32_t>(1 + Random() % Counts.Rows); };
    for (const std::int32_t id : ids) {
        TLedgerRow row;
        row.ID = id;
        do {
            row.Name.assign(kNameLength, ' ');
            for (char& c : row.Name) c = static_cast<char>('A' + Random() % 26);
        } while (!names.insert(row.Name).second);
        row.Amount = RandomAmount(Random);
        row.Day = 737000 + static_cast<std::int32_t>(Random() % 2000);
        data.Rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < Counts.Lookups; ++i) data.LookupIDs.push_back(anyID());
    for (std::size_t i = 0; i < Counts.Modifies; ++i) {
        data.ModifyIDs.push_back(anyID());
        data.ModifyAmounts.push_back(RandomAmount(Random));
    }
    return data;
}

// The rows of Rows in ID order (IDs 1 to n).
std::vector<TLedgerRow> ByID(const std::vector<TLedgerRow>& Rows) {
    std::vector<TLedgerRow> byID(Rows.size());
    for (const TLedgerRow& row : Rows) byID[static_cast<std::size_t>(row.ID - 1)] = row;
    return byID;
}

// The first Limit rows of Rows in name order (all with 0), as a walk meets them.
TWalkResult WalkOf(const std::vector<TLedgerRow>& Rows, std::size_t Limit) {
    std::vector<const TLedgerRow*> byName;
    for (const TLedgerRow& row : Rows) byName.push_back(&row);
    std::sort(byName.begin(), byName.end(),
              [](const TLedgerRow* A, const TLedgerRow* B) { return A->Name < B->Name; });
    if (Limit != 0 && byName.size() > Limit) byName.resize(Limit);
    TWalkResult walk;
    for (const TLedgerRow* row : byName) {
        walk.IDs.push_back(row->ID);
        walk.NameBytes += row->Name.size();
        walk.AmountSum += row->Amount;
        walk.DaySum += row->Day;
    }
    return walk;
}

// Where two ID sequences first part, for the message.
std::string FirstDifference(const std::vector<std::int32_t>& Got,
                            const std::vector<std::int32_t>& Want) {
    const auto at = std::mismatch(Got.begin(), Got.end(), Want.begin(), Want.end());
    const auto n = static_cast<std::size_t>(at.first - Got.begin());
    if (at.first == Got.end() || at.second == Want.end())
        return Thousands(Got.size()) + " rows instead of " + Thousands(Want.size());
    return "row " + Thousands(n + 1) + " has ID " + std::to_string(*at.first) + " instead of " +
           std::to_string(*at.second);
}

// What differs between a walk and the one expected; empty when nothing does.
std::string WalkDifference(const TWalkResult& Got, const TWalkResult& Want) {
    if (Got.IDs != Want.IDs) return FirstDifference(Got.IDs, Want.IDs);
    if (!(Got == Want)) return "the right rows, but other names, amounts or days";
    return {};
}

// What differs between the table's rows and the ones expected (both in ID order);
// empty when nothing does.
std::string TableDifference(const std::vector<TLedgerRow>& Got,
                            const std::vector<TLedgerRow>& Want) {
    if (Got == Want) return {};
    std::vector<std::int32_t> got, want;
    for (const TLedgerRow& row : Got) got.push_back(row.ID);
    for (const TLedgerRow& row : Want) want.push_back(row.ID);
    if (got != want) return FirstDifference(got, want);
    const auto at = std::mismatch(Got.begin(), Got.end(), Want.begin());
    return "the row with ID " + std::to_string(at.first->ID) + " holds other values";
}

// ---------------------------------------------------------------------------
// Running the two sides

// One side: its store (closed before its folder goes), the times of its workloads
// and what its reads answered.
struct TSide {
    testsupport::TempDir Folder;
    std::unique_ptr<TLedgerStore> Store;
    std::vector<double> Seconds;
    std::vector<std::string> Differences;  // what it answered otherwise than expected

    // Notes What once, however often it is met.
    void Differs(const std::string& What) {
        if (std::find(Differences.begin(), Differences.end(), What) == Differences.end())
            Differences.push_back(What);
    }
};

// The engine and SQLite, created on fresh folders with the same settings.
class TPair {
  public:
    explicit TPair(std::size_t Workloads) {
        Sides[0].Store = MakeVovidaLedgerStore();
        Sides[1].Store = MakeSqliteLedgerStore();
        for (TSide& side : Sides) side.Seconds.assign(Workloads, kNotRun);
    }

    // Creates both tables; Body runs the workloads. Prints what failed or differs;
    // false then.
    bool Run(const TStoreSettings& Settings, const std::function<void()>& Body) {
        try {
            for (TSide& side : Sides) {
                Current = &side;
                side.Store->Create(side.Folder.path(), Settings);
            }
            Body();
        } catch (const std::exception& e) {
            std::printf("%s failed: %s\n", Current->Store->Name().c_str(), e.what());
            return false;
        }
        bool same = true;
        for (const TSide& side : Sides)
            for (const std::string& what : side.Differences) {
                std::printf("%s: %s\n", side.Store->Name().c_str(), what.c_str());
                same = false;
            }
        return same;
    }

    // Runs Body on each side in turn, Repeats times; the fastest time counts.
    void Time(std::size_t Workload, int Repeats, const std::function<void(TSide&)>& Body) {
        for (int r = 0; r < Repeats; ++r) {
            for (TSide& side : Sides) {
                Current = &side;
                const double seconds = ledgerbench::Time([&] { Body(side); });
                double& best = side.Seconds[Workload];
                if (r == 0 || seconds < best) best = seconds;
            }
        }
    }

    // Runs Body on each side, untimed.
    void Each(const std::function<void(TSide&)>& Body) {
        for (TSide& side : Sides) {
            Current = &side;
            Body(side);
        }
    }

    TTimes Times() const { return {Sides[0].Seconds, Sides[1].Seconds}; }

    std::array<TSide, 2> Sides;

  private:
    TSide* Current = &Sides[0];
};

// Prints a heading line of a table of times.
void PrintHeading(const std::string& Label) {
    std::printf("%-64s %10s %10s %7s\n", Label.c_str(), "engine ms", "SQLite ms", "ratio");
}

// Prints one workload's line; "-" for a side that has no time.
void PrintLine(const std::string& Label, double Engine, double Sqlite, int Decimals = 1) {
    auto ms = [&](double Seconds) {
        char text[32];
        if (std::isnan(Seconds))
            std::snprintf(text, sizeof text, "-");
        else
            std::snprintf(text, sizeof text, "%.*f", Decimals, Seconds * 1000);
        return std::string(text);
    };
    char ratio[32] = "-";
    if (!std::isnan(Engine) && !std::isnan(Sqlite))
        std::snprintf(ratio, sizeof ratio, "%.2f", Engine / Sqlite);
    std::printf("%-64s %10s %10s %7s\n", Label.c_str(), ms(Engine).c_str(), ms(Sqlite).c_str(),
                ratio);
}

// ---------------------------------------------------------------------------
// The ledger's workloads

enum TWorkload : std::size_t {
    wAppend,
    wLookups,
    wWalkBlocks,
    wWalkRows,
    wWalkIndexOnly,
    wOpenHeld,
    wOpenClosed,
    wQueryClosed,
    wModify,
    kWorkloads
};

constexpr std::array<const char*, kWorkloads> kShortNames = {
    "append",          "lookups",          "walk, blocks",       "walk, row by row",
    "name index only", "open + 100, held", "open + 100, closed", "SQL TOP 100, closed",
    "modifications"};

// Runs every workload of the ledger on fresh tables of both sides with Settings,
// the engine and SQLite taking turns, checks what both answered and prints the
// table; the times, or nothing when a side failed or answered otherwise than
// expected.
std::optional<TTimes> RunLedger(const TStoreSettings& Settings, const TCounts& Counts) {
    std::mt19937 random(20240611);
    const TWorkloadData data = MakeData(Counts, random);
    std::vector<TLedgerRow> final = ByID(data.Rows);
    double lookupSum = 0;
    for (const std::int32_t id : data.LookupIDs)
        lookupSum += final[static_cast<std::size_t>(id - 1)].Amount;
    const TWalkResult walk = WalkOf(data.Rows, 0);
    const TWalkResult firstRows = WalkOf(data.Rows, kOpenRows);
    for (std::size_t i = 0; i < data.ModifyIDs.size(); ++i)
        final[static_cast<std::size_t>(data.ModifyIDs[i] - 1)].Amount = data.ModifyAmounts[i];

    TPair pair(kWorkloads);
    auto checkWalk = [](TSide& Side, const char* What, const TWalkResult& Got,
                        const TWalkResult& Want) {
        if (const std::string d = WalkDifference(Got, Want); !d.empty())
            Side.Differs(std::string(What) + " differs: " + d);
    };
    // kOpens opens, each checked.
    auto opens = [&](TSide& Side) {
        for (int i = 0; i < kOpens; ++i)
            checkWalk(Side, "an open's first rows", Side.Store->OpenAndReadByName(kOpenRows),
                      firstRows);
    };
    auto queries = [&](TSide& Side) {
        for (int i = 0; i < kOpens; ++i)
            checkWalk(Side, "a query's first rows", Side.Store->QueryFirstByName(kOpenRows),
                      firstRows);
    };
    const bool ok = pair.Run(Settings, [&] {
        pair.Time(wAppend, 1, [&](TSide& s) { s.Store->AppendAll(data.Rows); });
        pair.Time(wLookups, kReadRepeats, [&](TSide& s) {
            const double sum = s.Store->LookupAll(data.LookupIDs);
            if (sum != lookupSum)
                s.Differs("the lookups found amounts summing to " + std::to_string(sum) +
                          " instead of " + std::to_string(lookupSum));
        });
        pair.Time(wWalkBlocks, kReadRepeats, [&](TSide& s) {
            checkWalk(s, "the walk in name order", s.Store->WalkByName(), walk);
        });
        pair.Time(wWalkRows, kReadRepeats, [&](TSide& s) {
            checkWalk(s, "the walk row by row", s.Store->WalkByNameRowByRow(), walk);
        });
        // Timed on the side that has such a walk; the other's time stays "not run".
        for (int r = 0; r < kReadRepeats; ++r)
            pair.Each([&](TSide& s) {
                TWalkResult ids;
                bool has = false;
                const double seconds = Time([&] { has = s.Store->WalkNameIndexOnly(ids); });
                if (!has) return;
                if (ids.IDs != walk.IDs)
                    s.Differs("the walk of the name index differs: " +
                              FirstDifference(ids.IDs, walk.IDs));
                double& best = s.Seconds[wWalkIndexOnly];
                if (r == 0 || seconds < best) best = seconds;
            });
        pair.Time(wOpenHeld, kReadRepeats, opens);
        pair.Each([](TSide& s) { s.Store->KeepTableOpen(false); });
        pair.Time(wOpenClosed, kReadRepeats, opens);
        pair.Time(wQueryClosed, kReadRepeats, queries);
        pair.Each([](TSide& s) { s.Store->KeepTableOpen(true); });
        pair.Time(wModify, 1,
                  [&](TSide& s) { s.Store->ModifyAmounts(data.ModifyIDs, data.ModifyAmounts); });
        pair.Each([&](TSide& s) {
            if (const std::string d = TableDifference(s.Store->ReadAll(), final); !d.empty())
                s.Differs("the table differs: " + d);
        });
    });
    if (!ok) return std::nullopt;

    const TTimes times = pair.Times();
    const auto& engine = times[0];
    const auto& sqlite = times[1];
    auto line = [&](const std::string& Label, std::size_t W, int Decimals = 1) {
        PrintLine(Label, engine[W], sqlite[W], Decimals);
    };
    std::printf("\n%s rows; %s\n", Thousands(Counts.Rows).c_str(), SettingsLine(Settings).c_str());
    PrintHeading("workload (reads: fastest of " + std::to_string(kReadRepeats) + ")");
    line("append " + Thousands(Counts.Rows) + " rows, one transaction", wAppend);
    line(Thousands(Counts.Lookups) + " lookups by primary key (SQLite: one read transaction)",
         wLookups);
    line("walk in name order, all columns (engine: blocks of 100)", wWalkBlocks);
    line("walk in name order, all columns, row by row (GetNextRecord)", wWalkRows);
    line("  SQLite's walk of the name index alone, the ID (reference)", wWalkIndexOnly);
    // Per open.
    const double perOpen = 1.0 / kOpens;
    PrintLine("open + first 100 by name, per open: table held open", engine[wOpenHeld] * perOpen,
              sqlite[wOpenHeld] * perOpen, 3);
    PrintLine("open + first 100 by name, per open: table open nowhere else",
              engine[wOpenClosed] * perOpen, sqlite[wOpenClosed] * perOpen, 3);
    PrintLine("  the same through SQL (engine: ... ORDER BY Name TOP 100)",
              engine[wQueryClosed] * perOpen, sqlite[wQueryClosed] * perOpen, 3);
    line(Thousands(Counts.Modifies) + " modifications, one transaction each", wModify);
    return times;
}

// ---------------------------------------------------------------------------
// Scattered changes in one transaction

// Modifications of each size, then deletes of each size.
constexpr std::size_t kScatterWorkloads = 2 * kScatterSizes;

// On a table of Counts.Rows rows, modifies Counts.Changes[k] scattered rows in one
// transaction for each k, then deletes Counts.Changes[k] others in one transaction
// for each k; every change on a row of its own, so that each transaction changes
// as many records as it names. Checks the table at the end and prints the times;
// nothing when a side failed or differs.
std::optional<TTimes> RunScattered(const TStoreSettings& Settings, const TScatterCounts& Counts) {
    std::mt19937 random(20250101);
    const TWorkloadData data = MakeData({Counts.Rows, 0, 0}, random);
    // Random rows in random order, none twice.
    std::vector<std::int32_t> rows(Counts.Rows);
    std::iota(rows.begin(), rows.end(), 1);
    std::shuffle(rows.begin(), rows.end(), random);
    std::vector<TLedgerRow> final = ByID(data.Rows);
    auto next = rows.begin();
    std::array<std::vector<std::int32_t>, kScatterSizes> modifyIDs, deleteIDs;
    std::array<std::vector<double>, kScatterSizes> amounts;
    for (std::size_t k = 0; k < kScatterSizes; ++k) {
        modifyIDs[k].assign(next, next + static_cast<std::ptrdiff_t>(Counts.Changes[k]));
        next += static_cast<std::ptrdiff_t>(Counts.Changes[k]);
        for (const std::int32_t id : modifyIDs[k]) {
            amounts[k].push_back(RandomAmount(random));
            final[static_cast<std::size_t>(id - 1)].Amount = amounts[k].back();
        }
    }
    std::vector<bool> deleted(Counts.Rows + 1);
    for (std::size_t k = 0; k < kScatterSizes; ++k) {
        deleteIDs[k].assign(next, next + static_cast<std::ptrdiff_t>(Counts.Changes[k]));
        next += static_cast<std::ptrdiff_t>(Counts.Changes[k]);
        for (const std::int32_t id : deleteIDs[k]) deleted[static_cast<std::size_t>(id)] = true;
    }
    std::erase_if(final,
                  [&](const TLedgerRow& R) { return deleted[static_cast<std::size_t>(R.ID)]; });

    TPair pair(kScatterWorkloads);
    const bool ok = pair.Run(Settings, [&] {
        pair.Each([&](TSide& s) { s.Store->AppendAll(data.Rows); });
        for (std::size_t k = 0; k < kScatterSizes; ++k)
            pair.Time(k, 1, [&](TSide& s) {
                s.Store->ModifyAmountsInOneTransaction(modifyIDs[k], amounts[k]);
            });
        for (std::size_t k = 0; k < kScatterSizes; ++k)
            pair.Time(kScatterSizes + k, 1,
                      [&](TSide& s) { s.Store->DeleteInOneTransaction(deleteIDs[k]); });
        pair.Each([&](TSide& s) {
            if (const std::string d = TableDifference(s.Store->ReadAll(), final); !d.empty())
                s.Differs("the table after the scattered changes differs: " + d);
        });
    });
    if (!ok) return std::nullopt;

    const TTimes times = pair.Times();
    std::printf("\nscattered changes on %s rows; %s\n", Thousands(Counts.Rows).c_str(),
                SettingsLine(Settings).c_str());
    PrintHeading("workload (each line one transaction)");
    for (std::size_t w = 0; w < kScatterWorkloads; ++w) {
        const std::size_t k = w % kScatterSizes;
        PrintLine(
            Thousands(Counts.Changes[k]) + (w < kScatterSizes ? " modifications of scattered rows"
                                                              : " deletes of scattered rows"),
            times[0][w], times[1][w]);
    }
    return times;
}

// ---------------------------------------------------------------------------
// The summary

// Per workload that the engine runs (Names: each workload's short name), whether
// it was ever slower with a larger cache of Caches than with a smaller one; its
// times by cache size, and the worst such pair.
void PrintCacheSummary(const std::string& Title, const std::vector<std::string>& Names,
                       const std::vector<TStoreSettings>& Caches,
                       const std::vector<TTimes>& Series) {
    std::printf("\nlarger must never be slower: %s, the engine's ms by total cache\n",
                Title.c_str());
    std::printf("%-24s", "workload");
    for (const TStoreSettings& s : Caches) std::printf(" %9s", Bytes(s.CacheBytes()).c_str());
    std::printf("  larger cache slower?\n");
    for (std::size_t w = 0; w < Names.size(); ++w) {
        if (std::isnan(Series.front()[0][w])) continue;
        std::printf("%-24s", Names[w].c_str());
        for (const TTimes& times : Series) std::printf(" %9.1f", times[0][w] * 1000);
        double worst = 1;
        std::size_t smaller = 0, larger = 0;
        for (std::size_t i = 0; i < Series.size(); ++i)
            for (std::size_t j = i + 1; j < Series.size(); ++j)
                if (const double r = Series[j][0][w] / Series[i][0][w]; r > worst) {
                    worst = r;
                    smaller = i;
                    larger = j;
                }
        if (worst == 1) {
            std::printf("  no\n");
        } else {
            std::printf("  %s: %s %.0f%% slower than %s\n",
                        worst > 1 + kTimingNoise ? "YES" : "no (within timing noise)",
                        Bytes(Caches[larger].CacheBytes()).c_str(), (worst - 1) * 100,
                        Bytes(Caches[smaller].CacheBytes()).c_str());
        }
    }
}

// How much longer each workload took with ten times the rows, at the program's
// cache, from Sizes (the times at Counts[i] rows, smallest first); and whether the
// opens kept their time.
void PrintGrowth(const std::array<TCounts, 3>& Counts, const std::array<TTimes, 3>& Sizes) {
    std::printf(
        "\ngrowth with the table at the program's cache: time at ten times the rows over "
        "the time before (%s lookups and %s modifications at every size)\n",
        Thousands(Counts[0].Lookups).c_str(), Thousands(Counts[0].Modifies).c_str());
    std::string steps[2];
    for (std::size_t i = 0; i < 2; ++i)
        steps[i] = Thousands(Counts[i].Rows) + " > " + Thousands(Counts[i + 1].Rows);
    std::printf("%-24s", "workload");
    for (const char* side : kSideNames)
        for (const std::string& step : steps)
            std::printf(" %21s", (std::string(side) + " " + step).c_str());
    std::printf("\n");
    for (std::size_t w = 0; w < kWorkloads; ++w) {
        std::printf("%-24s", kShortNames[w]);
        for (std::size_t side = 0; side < 2; ++side)
            for (std::size_t i = 0; i < 2; ++i) {
                const double r = Sizes[i + 1][side][w] / Sizes[i][side][w];
                if (std::isnan(r))
                    std::printf(" %21s", "-");
                else
                    std::printf(" %21.2f", r);
            }
        std::printf("\n");
    }
    for (const std::size_t w : {wOpenHeld, wOpenClosed, wQueryClosed}) {
        const double perOpen = 1000.0 / kOpens;
        const double engine = Sizes[2][0][w] / Sizes[0][0][w];
        std::printf(
            "%s keeps its time as the table grows (%s rows no more than %.1f times %s)? "
            "%s: engine %.3f / %.3f / %.3f ms, x%.2f; SQLite %.3f / %.3f / %.3f ms, x%.2f\n",
            kShortNames[w], Thousands(Counts[2].Rows).c_str(), kConstantLimit,
            Thousands(Counts[0].Rows).c_str(), engine <= kConstantLimit ? "yes" : "NO",
            Sizes[0][0][w] * perOpen, Sizes[1][0][w] * perOpen, Sizes[2][0][w] * perOpen, engine,
            Sizes[0][1][w] * perOpen, Sizes[1][1][w] * perOpen, Sizes[2][1][w] * perOpen,
            Sizes[2][1][w] / Sizes[0][1][w]);
    }
}

// Whether the scattered changes grow linearly: per cache, the time of the most
// changes over the time of a quarter of them, on both sides.
void PrintScatterGrowth(const TScatterCounts& Counts, const std::vector<TStoreSettings>& Caches,
                        const std::vector<TTimes>& Series) {
    const std::size_t most = kScatterSizes - 1;
    std::printf(
        "\nlinear growth of the scattered changes: time of %s changes over the time of %s, "
        "at most %.1f\n",
        Thousands(Counts.Changes[most]).c_str(), Thousands(Counts.Changes[most - 1]).c_str(),
        kLinearLimit);
    std::printf("%-10s %-14s %9s %9s  %s\n", "cache", "changes", "engine", "SQLite",
                "engine linear?");
    for (std::size_t c = 0; c < Caches.size(); ++c)
        for (std::size_t first : {std::size_t{0}, kScatterSizes}) {
            const std::size_t w = first + most;
            const double engine = Series[c][0][w] / Series[c][0][w - 1];
            const double sqlite = Series[c][1][w] / Series[c][1][w - 1];
            std::printf("%-10s %-14s %9.2f %9.2f  %s\n", Bytes(Caches[c].CacheBytes()).c_str(),
                        first == 0 ? "modifications" : "deletes", engine, sqlite,
                        engine <= kLinearLimit ? "yes" : "NO");
        }
}

// Whether the comma-separated list Only (all parts when empty) names Part.
bool Wanted(const std::string& Only, const std::string& Part) {
    if (Only.empty()) return true;
    return ("," + Only + ",").find("," + Part + ",") != std::string::npos;
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    const TPlan& plan = QuickRun() ? kQuickPlan : kPlan;
    const char* onlyText = std::getenv("OSTREL_ENGINE_BENCH_ONLY");
    const std::string only = onlyText != nullptr ? onlyText : "";
    if (QuickRun()) std::printf("a quick run: a tenth of the rows; the times say little\n");

    std::vector<TTimes> series;
    std::optional<TTimes> programCache;
    if (Wanted(only, "cache")) {
        for (const TStoreSettings& settings : kCacheSeries) {
            const auto times = RunLedger(settings, plan.Cache);
            if (!times) return 1;
            series.push_back(*times);
            if (settings.CacheBytes() == kProgramCache.CacheBytes()) programCache = times;
        }
    }
    std::optional<std::array<TTimes, 3>> sizes;
    if (Wanted(only, "sizes")) {
        const auto small = RunLedger(kProgramCache, plan.Small);
        if (!small) return 1;
        if (!programCache) programCache = RunLedger(kProgramCache, plan.Cache);
        if (!programCache) return 1;
        const auto large = RunLedger(kProgramCache, plan.Large);
        if (!large) return 1;
        sizes = {*small, *programCache, *large};
    }
    if (Wanted(only, "forced")) {
        TStoreSettings forced = kProgramCache;
        forced.ForcedFlush = true;
        if (!RunLedger(forced, plan.Forced)) return 1;
    }
    std::vector<TTimes> scattered;
    if (Wanted(only, "scattered")) {
        for (const TStoreSettings& settings : kCacheSeries) {
            const auto times = RunScattered(settings, plan.Scatter);
            if (!times) return 1;
            scattered.push_back(*times);
        }
    }

    if (!series.empty()) {
        std::vector<std::string> names(kShortNames.begin(), kShortNames.end());
        PrintCacheSummary("the ledger at " + Thousands(plan.Cache.Rows) + " rows", names,
                          kCacheSeries, series);
    }
    if (!scattered.empty()) {
        std::vector<std::string> names;
        for (std::size_t w = 0; w < kScatterWorkloads; ++w)
            names.push_back(Thousands(plan.Scatter.Changes[w % kScatterSizes]) +
                            (w < kScatterSizes ? " modifications" : " deletes"));
        PrintCacheSummary("the scattered changes on " + Thousands(plan.Scatter.Rows) + " rows",
                          names, kCacheSeries, scattered);
    }
    if (sizes) PrintGrowth({plan.Small, plan.Cache, plan.Large}, *sizes);
    if (!scattered.empty()) PrintScatterGrowth(plan.Scatter, kCacheSeries, scattered);
    std::printf("\nboth sides returned the expected rows in every configuration (%.0f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
