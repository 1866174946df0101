/*
 * Formats numbers and store settings for printed tables, times a workload and reads the quick-run
 * switch, keeping no state between calls.
 */
#include "bench/side_by_side.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace ledgerbench {

std::string Thousands(std::size_t N) {
    const std::string digits = std::to_string(N);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Of 12345, only i = 2 has a multiple of three digits left, giving 12,345; i > 0 keeps 123
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string Bytes(std::int32_t N) {
    return N % MiB == 0 ? std::to_string(N / MiB) + " MiB" : std::to_string(N / KiB) + " KiB";
}

std::string SettingsLine(const TStoreSettings& Settings) {
    // SQLite takes a negative cache_size as KiB, so 32 + 192 KiB gives -224.
    return "cache " + Bytes(Settings.CacheBytes()) + " (engine data " +
           Bytes(Settings.DataCacheBytes) + " + index " + Bytes(Settings.IndexCacheBytes) +
           ", SQLite cache_size = -" + std::to_string(Settings.CacheBytes() / KiB) + "); " +
           (Settings.ForcedFlush
                ? "forced flushes (engine SetForceBufferFlush, SQLite synchronous = FULL)"
                : "no forced flushes (SQLite synchronous = OFF)");
}

double Time(const std::function<void()>& Body) {
    // A steady clock, so setting the system time cannot skew the result.
    const auto start = std::chrono::steady_clock::now();
    Body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool QuickRun() {
    const char* value = std::getenv("OSTREL_BENCH_QUICK");
    // An empty value counts as unset, but "no" still asks for a quick run.
    return value != nullptr && *value != 0 && std::string_view(value) != "0";
}

}  // namespace ledgerbench
