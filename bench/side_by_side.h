// What the side-by-side benchmarks of the engine and SQLite share: the settings
// that hold the two sides alike, the timing of a workload and the numbers of the
// printed tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ledgerbench {

constexpr std::int32_t KiB = 1024;
constexpr std::int32_t MiB = 1024 * KiB;

// The engine's index page size of the benchmark tables, and SQLite's page size.
constexpr std::int32_t kPageSize = 4096;

// How a store is opened; both engines under test get the same settings.
struct TStoreSettings {
    bool ForcedFlush = false;          // every commit is synced to disk
    std::int32_t DataCacheBytes = 0;   // the engine's data file cache of the table
    std::int32_t IndexCacheBytes = 0;  // the engine's index file cache of the table

    // The whole cache: what SQLite gets for its connection.
    std::int32_t CacheBytes() const { return DataCacheBytes + IndexCacheBytes; }
};

// The program's own engine settings (shell/session_settings.h and the engine's
// default data cache).
constexpr TStoreSettings kProgramCache{false, 32 * KiB, 192 * KiB};

// N with its thousands separated: "1,000,000".
std::string Thousands(std::size_t N);
// N bytes as whole MiB or KiB: "2 MiB", "224 KiB".
std::string Bytes(std::int32_t N);
// The caches of both sides and the durability of Settings, for a table's heading.
std::string SettingsLine(const TStoreSettings& Settings);
// The seconds Body took.
double Time(const std::function<void()>& Body);
// Whether the environment asks for a quick run (OSTREL_BENCH_QUICK set and not
// "0"): the benchmarks that honour it run their workloads on a tenth of the rows,
// to try them out; their times then say little.
bool QuickRun();

}  // namespace ledgerbench
