// The engine and SQLite side by side: the same workloads on the same ledger table
// (ledger_store.h), run on both in one process, each timed once, in configurations
// that hold the two sides alike:
//   - durability: SQLite's rollback journal (journal_mode = DELETE) unsynced
//     (synchronous = OFF) against the engine's default flushing (its own rollback
//     journal, unsynced); and, as a pair of its own with smaller counts, SQLite's
//     synchronous = FULL against the engine's forced flushes (every commit synced);
//   - cache: the engine's data and index caches of the table hold together as many
//     bytes as SQLite's page cache of the connection: the program's own settings
//     (data 32 KiB, index 192 KiB), and 64 KiB, 2 MiB and 16 MiB split half data,
//     half index on the engine's side;
//   - the walk reads all four columns on both sides, through the name index.
// The workloads of each configuration, in this order on fresh tables:
//   1. append the rows in one transaction;
//   2. lookups of random rows by primary key;
//   3. the walk in name order, and a reference walk of each side;
//   4. modifications of the amount of random rows, one transaction each.
// The reads (2 and 3) are timed kReadRepeats times and count their fastest run.
// Both sides must answer what the input says they should (the lookups' sum, the
// walks' IDs and columns, the table's rows at the end), else the benchmark prints
// what differs and exits 1. Each configuration prints its times and the engine's
// time as a multiple of SQLite's; the summary at the end says whether a larger
// cache ever made the engine slower, and how the times grow with ten times the rows.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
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

struct TCounts {
    std::size_t Rows = 0;      // appended in one transaction, then walked
    std::size_t Lookups = 0;   // by primary key
    std::size_t Modifies = 0;  // one transaction each
};

struct TConfiguration {
    TStoreSettings Settings;
    TCounts Counts;
};

enum TWorkload : std::size_t { wAppend, wLookups, wWalk, wReferenceWalk, wModify, kWorkloads };

constexpr std::array<const char*, kWorkloads> kShortNames = {
    "append", "lookups by primary key", "walk in name order", "reference walk", "modifications"};

constexpr TCounts kCounts{100000, 100000, 10000};
constexpr TCounts kLargeCounts{1000000, 100000, 10000};  // the same lookups, ten times the rows
constexpr TCounts kForcedCounts{10000, 10000, 1000};     // every commit syncs

// The cache series, smallest first: the program's settings among three even splits.
const std::vector<TStoreSettings> kCacheSeries = {
    {false, 32 * KiB, 32 * KiB},
    kProgramCache,
    {false, 1 * MiB, 1 * MiB},
    {false, 8 * MiB, 8 * MiB},
};

// The input of one configuration's workloads, the same for both sides.
struct TWorkloadData {
    std::vector<TLedgerRow> Rows;         // in append order (IDs 1 to N shuffled)
    std::vector<std::int32_t> LookupIDs;  // random existing IDs
    std::vector<std::int32_t> ModifyIDs;  // random existing IDs
    std::vector<double> ModifyAmounts;    // their new amounts
};

TWorkloadData MakeData(const TCounts& Counts) {
    std::mt19937 random(20240611);
    TWorkloadData data;
    std::vector<std::int32_t> ids(Counts.Rows);
    for (std::size_t i = 0; i < Counts.Rows; ++i) ids[i] = static_cast<std::int32_t>(i + 1);
    std::shuffle(ids.begin(), ids.end(), random);
    std::unordered_set<std::string> names;
    auto amount = [&] { return static_cast<double>(random() % 10000000) / 100.0; };
    auto anyID = [&] { return static_cast<std::int32_t>(1 + random() % Counts.Rows); };
    for (const std::int32_t id : ids) {
        TLedgerRow row;
        row.ID = id;
        do {
            row.Name.assign(kNameLength, ' ');
            for (char& c : row.Name) c = static_cast<char>('A' + random() % 26);
        } while (!names.insert(row.Name).second);
        row.Amount = amount();
        row.Day = 737000 + static_cast<std::int32_t>(random() % 2000);
        data.Rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < Counts.Lookups; ++i) data.LookupIDs.push_back(anyID());
    for (std::size_t i = 0; i < Counts.Modifies; ++i) {
        data.ModifyIDs.push_back(anyID());
        data.ModifyAmounts.push_back(amount());
    }
    return data;
}

// What the workloads must answer, worked out from the input alone.
struct TExpected {
    double LookupSum = 0;           // summed in lookup order
    TWalkResult Walk;               // in name order
    std::vector<TLedgerRow> Final;  // the rows after the modifications, in ID order
};

TExpected Expect(const TWorkloadData& Data) {
    TExpected expected;
    std::vector<TLedgerRow> byID(Data.Rows.size());
    for (const TLedgerRow& row : Data.Rows) byID[static_cast<std::size_t>(row.ID - 1)] = row;
    for (const std::int32_t id : Data.LookupIDs)
        expected.LookupSum += byID[static_cast<std::size_t>(id - 1)].Amount;
    std::vector<const TLedgerRow*> byName;
    for (const TLedgerRow& row : byID) byName.push_back(&row);
    std::sort(byName.begin(), byName.end(),
              [](const TLedgerRow* A, const TLedgerRow* B) { return A->Name < B->Name; });
    for (const TLedgerRow* row : byName) {
        expected.Walk.IDs.push_back(row->ID);
        expected.Walk.NameBytes += row->Name.size();
        expected.Walk.AmountSum += row->Amount;
        expected.Walk.DaySum += row->Day;
    }
    for (std::size_t i = 0; i < Data.ModifyIDs.size(); ++i)
        byID[static_cast<std::size_t>(Data.ModifyIDs[i] - 1)].Amount = Data.ModifyAmounts[i];
    expected.Final = std::move(byID);
    return expected;
}

// One side of a configuration: its store (closed before its folder goes), the times
// of its workloads and what they answered.
struct TSide {
    testsupport::TempDir Folder;
    std::unique_ptr<TLedgerStore> Store;
    std::array<double, kWorkloads> Seconds{};
    double LookupSum = 0;
    TWalkResult Walk;
    TWalkResult ReferenceWalk;
};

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

// Whether Side answered what Expected says; prints every difference. The reference
// walks are held to the IDs only (SQLite's reads nothing else).
bool Check(TSide& Side, const TExpected& Expected) {
    const std::string name = Side.Store->Name();
    bool same = true;
    auto differs = [&](const std::string& What) {
        std::printf("%s: %s\n", name.c_str(), What.c_str());
        same = false;
    };
    if (Side.LookupSum != Expected.LookupSum)
        differs("the lookups found amounts summing to " + std::to_string(Side.LookupSum) +
                " instead of " + std::to_string(Expected.LookupSum));
    if (Side.Walk.IDs != Expected.Walk.IDs)
        differs("the walk in name order differs: " +
                FirstDifference(Side.Walk.IDs, Expected.Walk.IDs));
    else if (!(Side.Walk == Expected.Walk))
        differs("the walk in name order met the right rows but read other names, amounts or days");
    if (Side.ReferenceWalk.IDs != Expected.Walk.IDs)
        differs("the reference walk differs: " +
                FirstDifference(Side.ReferenceWalk.IDs, Expected.Walk.IDs));
    const std::vector<TLedgerRow> rows = Side.Store->ReadAll();
    if (rows != Expected.Final) {
        std::vector<std::int32_t> got, want;
        for (const TLedgerRow& row : rows) got.push_back(row.ID);
        for (const TLedgerRow& row : Expected.Final) want.push_back(row.ID);
        if (got != want) {
            differs("the table differs: " + FirstDifference(got, want));
        } else {
            const auto at = std::mismatch(rows.begin(), rows.end(), Expected.Final.begin());
            differs("the table's row with ID " + std::to_string(at.first->ID) +
                    " holds other values than expected");
        }
    }
    return same;
}

using TTimes = std::array<std::array<double, kWorkloads>, 2>;  // [engine, SQLite][workload]

void PrintTable(const TConfiguration& Config, const TTimes& Times,
                const std::array<std::string, 2>& ReferenceWalks) {
    const TCounts& n = Config.Counts;
    std::printf("\n%s rows; %s\n", Thousands(n.Rows).c_str(),
                SettingsLine(Config.Settings).c_str());
    const std::string heading = "workload (reads: fastest of " + std::to_string(kReadRepeats) + ")";
    std::printf("%-56s %10s %10s %7s\n", heading.c_str(), "engine ms", "SQLite ms", "ratio");
    auto line = [](const std::string& Label, double Engine, double Sqlite) {
        std::printf("%-56s %10.1f %10.1f %7.2f\n", Label.c_str(), Engine * 1000, Sqlite * 1000,
                    Engine / Sqlite);
    };
    const auto& engine = Times[0];
    const auto& sqlite = Times[1];
    line("append " + Thousands(n.Rows) + " rows, one transaction", engine[wAppend],
         sqlite[wAppend]);
    line(Thousands(n.Lookups) + " lookups by primary key", engine[wLookups], sqlite[wLookups]);
    line("walk in name order, all columns (engine: blocks of 100)", engine[wWalk], sqlite[wWalk]);
    line("  engine " + ReferenceWalks[0] + ", all columns", engine[wReferenceWalk], sqlite[wWalk]);
    std::printf("%-56s %10s %10.1f %7s\n", ("  SQLite " + ReferenceWalks[1]).c_str(), "-",
                sqlite[wReferenceWalk] * 1000, "-");
    line(Thousands(n.Modifies) + " modifications, one transaction each", engine[wModify],
         sqlite[wModify]);
}

// Runs every workload of Config on fresh tables of both sides, the engine and SQLite
// taking turns, checks what both answered and prints the table; the times, or
// nothing when a side failed or answered otherwise than expected.
std::optional<TTimes> RunConfiguration(const TConfiguration& Config) {
    const TWorkloadData data = MakeData(Config.Counts);
    const TExpected expected = Expect(data);
    std::array<TSide, 2> sides;
    sides[0].Store = MakeVovidaLedgerStore();
    sides[1].Store = MakeSqliteLedgerStore();
    TSide* current = nullptr;
    try {
        for (TSide& side : sides) {
            current = &side;
            side.Store->Create(side.Folder.path(), Config.Settings);
        }
        // Runs Body on each side in turn, Repeats times; the fastest time counts.
        auto run = [&](TWorkload Workload, int Repeats, const std::function<void(TSide&)>& Body) {
            for (int r = 0; r < Repeats; ++r) {
                for (TSide& side : sides) {
                    current = &side;
                    const double seconds = Time([&] { Body(side); });
                    if (r == 0 || seconds < side.Seconds[Workload])
                        side.Seconds[Workload] = seconds;
                }
            }
        };
        run(wAppend, 1, [&](TSide& s) { s.Store->AppendAll(data.Rows); });
        run(wLookups, kReadRepeats,
            [&](TSide& s) { s.LookupSum = s.Store->LookupAll(data.LookupIDs); });
        run(wWalk, kReadRepeats, [&](TSide& s) { s.Walk = s.Store->WalkByName(); });
        run(wReferenceWalk, kReadRepeats,
            [&](TSide& s) { s.ReferenceWalk = s.Store->ReferenceWalkByName(); });
        run(wModify, 1,
            [&](TSide& s) { s.Store->ModifyAmounts(data.ModifyIDs, data.ModifyAmounts); });
        bool same = true;
        for (TSide& side : sides) {
            current = &side;
            same = Check(side, expected) && same;
        }
        if (!same) return std::nullopt;
    } catch (const std::exception& e) {
        std::printf("%s failed: %s\n", current->Store->Name().c_str(), e.what());
        return std::nullopt;
    }
    const TTimes times{sides[0].Seconds, sides[1].Seconds};
    PrintTable(Config, times,
               {sides[0].Store->ReferenceWalkName(), sides[1].Store->ReferenceWalkName()});
    return times;
}

// Per workload, whether the engine was ever slower with a larger cache than with a
// smaller one; each workload's times by cache size, and the worst such pair.
void PrintCacheSummary(const std::vector<TTimes>& Series) {
    std::printf(
        "\nlarger must never be slower: the engine's ms at %s rows by total cache "
        "(the reference walk: row by row)\n",
        Thousands(kCounts.Rows).c_str());
    std::printf("%-24s", "workload");
    for (const TStoreSettings& s : kCacheSeries) std::printf(" %9s", Bytes(s.CacheBytes()).c_str());
    std::printf("  larger cache slower?\n");
    for (std::size_t w = 0; w < kWorkloads; ++w) {
        std::printf("%-24s", kShortNames[w]);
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
                        Bytes(kCacheSeries[larger].CacheBytes()).c_str(), (worst - 1) * 100,
                        Bytes(kCacheSeries[smaller].CacheBytes()).c_str());
        }
    }
}

// How much longer each workload took with ten times the rows, at the program's cache.
void PrintGrowth(const TTimes& Small, const TTimes& Large) {
    std::printf(
        "\ngrowth from %s to %s rows at the program's cache (%s lookups and %s "
        "modifications on both): time at %s over time at %s\n",
        Thousands(kCounts.Rows).c_str(), Thousands(kLargeCounts.Rows).c_str(),
        Thousands(kLargeCounts.Lookups).c_str(), Thousands(kLargeCounts.Modifies).c_str(),
        Thousands(kLargeCounts.Rows).c_str(), Thousands(kCounts.Rows).c_str());
    std::printf("(the reference walk: the engine's row by row, SQLite's index only)\n");
    std::printf("%-24s %9s %9s\n", "workload", "engine", "SQLite");
    for (std::size_t w = 0; w < kWorkloads; ++w)
        std::printf("%-24s %9.2f %9.2f\n", kShortNames[w], Large[0][w] / Small[0][w],
                    Large[1][w] / Small[1][w]);
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<TTimes> series;
    std::optional<TTimes> programCache;
    for (const TStoreSettings& settings : kCacheSeries) {
        const auto times = RunConfiguration({settings, kCounts});
        if (!times) return 1;
        series.push_back(*times);
        if (settings.CacheBytes() == kProgramCache.CacheBytes()) programCache = times;
    }
    const auto large = RunConfiguration({kProgramCache, kLargeCounts});
    if (!large) return 1;
    TStoreSettings forced = kProgramCache;
    forced.ForcedFlush = true;
    if (!RunConfiguration({forced, kForcedCounts})) return 1;

    PrintCacheSummary(series);
    PrintGrowth(*programCache, *large);
    std::printf("\nboth sides returned the expected rows in every configuration (%.0f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
