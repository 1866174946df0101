// The engine and SQLite side by side: the same four workloads on the same ledger
// table (ledger_store.h), run on both in one process, each timed once.
//   1. append 100,000 rows in one transaction;
//   2. 100,000 lookups by primary key;
//   3. a full walk in secondary-index (name) order;
//   4. 10,000 modifications of the amount, each in its own transaction.
// Google Benchmark prints each time; the table after it gives both times per
// workload and the engine's time as a multiple of SQLite's. The run then checks that
// both engines hold the same rows and answered the lookups and the walk alike, and
// fails (exit code 1) when they don't or when a workload failed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"

namespace {

using namespace ledgerbench;

constexpr std::size_t kRowCount = 100000;
constexpr std::size_t kLookupCount = 100000;
constexpr std::size_t kModifyCount = 10000;
constexpr std::size_t kNameLength = 40;

constexpr std::array<const char*, 4> kWorkloads = {
    "append 100,000 rows, one transaction",
    "100,000 lookups by primary key",
    "walk in secondary-index order",
    "10,000 modifications, one transaction each",
};

// The input of the workloads, the same for every engine.
struct TWorkloadData {
    std::vector<TLedgerRow> Rows;         // in append order (IDs shuffled)
    std::vector<std::int32_t> LookupIDs;  // random existing IDs
    std::vector<std::int32_t> ModifyIDs;  // random existing IDs
    std::vector<double> ModifyAmounts;    // their new amounts
};

TWorkloadData MakeData() {
    std::mt19937 random(20240611);
    TWorkloadData data;
    std::vector<std::int32_t> ids(kRowCount);
    for (std::size_t i = 0; i < kRowCount; ++i) ids[i] = static_cast<std::int32_t>(i + 1);
    std::shuffle(ids.begin(), ids.end(), random);
    std::set<std::string> names;
    auto amount = [&] { return static_cast<double>(random() % 10000000) / 100.0; };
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
    for (std::size_t i = 0; i < kLookupCount; ++i)
        data.LookupIDs.push_back(static_cast<std::int32_t>(1 + random() % kRowCount));
    for (std::size_t i = 0; i < kModifyCount; ++i) {
        data.ModifyIDs.push_back(static_cast<std::int32_t>(1 + random() % kRowCount));
        data.ModifyAmounts.push_back(amount());
    }
    return data;
}

// One engine under test: its store, its folder and what its workloads answered.
struct TStoreRun {
    std::unique_ptr<TLedgerStore> Store;
    std::filesystem::path Folder;
    std::array<double, kWorkloads.size()> Seconds{};  // per workload; 0 when not run
    double LookupSum = 0;
    std::vector<std::int32_t> Walk;
};

// Runs Body once as the benchmark's only iteration and records its time; a
// failure is reported as the benchmark's error and leaves the time 0.
void TimeOnce(benchmark::State& State, double& Seconds, const std::function<void()>& Body) {
    for (auto _ : State) {
        try {
            const auto start = std::chrono::steady_clock::now();
            Body();
            Seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            State.SetIterationTime(Seconds);
        } catch (const std::exception& e) {
            Seconds = 0;
            State.SkipWithError(e.what());
        }
    }
}

// Whether both stores ran everything and agree; prints what differs.
bool SameResults(TStoreRun& A, TStoreRun& B) {
    bool same = true;
    if (A.LookupSum != B.LookupSum) {
        std::printf("lookups differ: %s %.2f, %s %.2f\n", A.Store->Name().c_str(), A.LookupSum,
                    B.Store->Name().c_str(), B.LookupSum);
        same = false;
    }
    if (A.Walk != B.Walk) {
        std::printf("the walks in name order differ (%zu and %zu rows)\n", A.Walk.size(),
                    B.Walk.size());
        same = false;
    }
    const std::vector<TLedgerRow> rowsA = A.Store->ReadAll();
    const std::vector<TLedgerRow> rowsB = B.Store->ReadAll();
    if (rowsA != rowsB) {
        std::printf("the tables differ: %zu and %zu rows\n", rowsA.size(), rowsB.size());
        same = false;
    } else if (rowsA.size() != kRowCount) {
        std::printf("both tables hold %zu rows instead of %zu\n", rowsA.size(), kRowCount);
        same = false;
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const TWorkloadData data = MakeData();
    std::vector<TStoreRun> runs;
    for (auto* make : {&MakeVovidaLedgerStore, &MakeSqliteLedgerStore}) {
        TStoreRun run;
        run.Store = make();
        char pattern[] = "/tmp/engine_vs_sqlite_XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        run.Folder = pattern;
        run.Store->Create(run.Folder.string());
        runs.push_back(std::move(run));
    }

    for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
        for (TStoreRun& run : runs) {
            const std::string name = run.Store->Name() + ": " + kWorkloads[w];
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&run, &data, w](benchmark::State& state) {
                    TimeOnce(state, run.Seconds[w], [&] {
                        switch (w) {
                            case 0:
                                run.Store->AppendAll(data.Rows);
                                break;
                            case 1:
                                run.LookupSum = run.Store->LookupAll(data.LookupIDs);
                                break;
                            case 2:
                                run.Walk = run.Store->WalkByName();
                                break;
                            default:
                                run.Store->ModifyAmounts(data.ModifyIDs, data.ModifyAmounts);
                        }
                    });
                })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-44s %12s %12s %8s\n", "workload", "engine ms", "SQLite ms", "ratio");
    for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
        const double engine = runs[0].Seconds[w];
        const double sqlite = runs[1].Seconds[w];
        std::printf("%-44s %12.1f %12.1f %8.2f\n", kWorkloads[w], engine * 1000, sqlite * 1000,
                    sqlite > 0 ? engine / sqlite : 0.0);
    }
    const bool ran = std::all_of(runs.begin(), runs.end(), [](const TStoreRun& r) {
        return std::all_of(r.Seconds.begin(), r.Seconds.end(), [](double s) { return s > 0; });
    });
    int status = 1;
    if (!ran) {
        std::printf("not every workload ran; the rows are not compared\n");
    } else if (SameResults(runs[0], runs[1])) {
        std::printf("both engines hold the same %zu rows\n", kRowCount);
        status = 0;
    }
    for (TStoreRun& run : runs) {
        run.Store->Close();
        run.Store.reset();
        std::filesystem::remove_all(run.Folder);
    }
    return status;
}
