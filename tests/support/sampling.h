// Sampled walks: the crash tests' kill points and the damage, repair and report walks
// play a part of their cases on each run, so that the suite keeps its time. Which part
// turns with a seed: OSTREL_SAMPLE_SEED when set, otherwise the day's number (days since
// 1 January 1970, UTC), so that successive days' runs play different parts and a walk
// that plays one case in Stride reaches every case over Stride days. The seed is printed
// once a run; OSTREL_SAMPLE_SEED=<that seed> plays the same sample again, and
// OSTREL_CRASH_FULL=1 plays every case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/sanitized_build.h"

namespace testsupport {

// Whether every case is played (OSTREL_CRASH_FULL=1): the full run is what shows that
// every point is safe.
inline bool FullCrashRun() { return std::getenv("OSTREL_CRASH_FULL") != nullptr; }

// The seed the samples of this run turn by (see above); printed at its first use.
inline std::int64_t SampleSeed() {
    static const std::int64_t seed = [] {
        const char* given = std::getenv("OSTREL_SAMPLE_SEED");
        std::int64_t s = 0;
        if (given != nullptr && *given != '\0') {
            s = std::strtoll(given, nullptr, 10);
        } else {
            s = static_cast<std::int64_t>(std::time(nullptr)) / 86400;
        }
        if (s < 0) s = -s;
        std::fprintf(stderr,
                     "[sample] seed %lld (OSTREL_SAMPLE_SEED=%lld plays this sample again, "
                     "OSTREL_CRASH_FULL=1 every case)\n",
                     static_cast<long long>(s), static_cast<long long>(s));
        return s;
    }();
    return seed;
}

// The seed as a failure names it.
inline std::string SampleNote() {
    return FullCrashRun() ? std::string("full run")
                          : "sample seed " + std::to_string(SampleSeed()) + " (OSTREL_SAMPLE_SEED)";
}

// Which of Stride parts the run of seed Seed plays (0 .. Stride - 1); Salt sets walks
// that share a stride on different parts of the same run. Turn divides the seed first, so
// that a second choice made beside a first of Turn parts turns once the first has gone
// round.
inline std::int64_t SamplePartOf(std::int64_t Seed, std::int64_t Stride, std::int64_t Salt = 0,
                                 std::int64_t Turn = 1) {
    if (Stride <= 1) return 0;
    const std::int64_t t = Turn < 1 ? 1 : Turn;
    return (Seed / t + Salt % Stride + Stride) % Stride;
}

// Whether case Index of a walk that plays one case in Stride is played by the run of
// seed Seed (see SamplePartOf); SampledCase asks it for this run.
inline bool SampledCaseOf(std::int64_t Seed, std::int64_t Index, std::int64_t Stride, std::int64_t Salt = 0,
                          std::int64_t Turn = 1) {
    if (Stride <= 1) return true;
    return Index % Stride == SamplePartOf(Seed, Stride, Salt, Turn);
}

// The points 1 .. Count of a run, one in Stride from the part of seed Seed, and always the
// last point, since a change's last write is often its commit.
inline std::vector<std::int64_t> SampledPointsOf(std::int64_t Seed, std::int64_t Count, std::int64_t Stride,
                                                 std::int64_t Salt = 0) {
    std::vector<std::int64_t> points;
    if (Count <= 0) return points;
    const std::int64_t stride = Stride < 1 ? 1 : Stride;
    for (std::int64_t n = 1 + SamplePartOf(Seed, stride, Salt); n <= Count; n += stride) points.push_back(n);
    if (points.empty() || points.back() != Count) points.push_back(Count);
    return points;
}

// Whether case Index (from 0) of a walk that plays one case in Stride is played this run:
// every case in a full run.
inline bool SampledCase(std::int64_t Index, std::int64_t Stride, std::int64_t Salt = 0, std::int64_t Turn = 1) {
    return FullCrashRun() || SampledCaseOf(SampleSeed(), Index, Stride, Salt, Turn);
}

// The points 1 .. Count this run plays, one in Stride and the last: all in a full run.
inline std::vector<std::int64_t> SampledPoints(std::int64_t Count, std::int64_t Stride, std::int64_t Salt = 0) {
    return SampledPointsOf(FullCrashRun() ? 0 : SampleSeed(), Count, FullCrashRun() ? 1 : Stride, Salt);
}

}  // namespace testsupport
