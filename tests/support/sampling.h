// Sampled walks: the crash tests' kill points and the damage, repair and report walks
// play a part of their cases on each run, so that the suite keeps its time. Which part
// turns with a seed: OSTREL_SAMPLE_SEED when set, otherwise the day's number (days since
// 1 January 1970, UTC) plus the runs of the same test made before on that day, counted in
// a folder beside the test program ("sample-runs"; a fresh build tree, as CI makes, starts
// every test at nought). So a test's first run of each day plays the day's part, and a
// walk that plays one case in Stride reaches every case over Stride days; each further run
// on one day plays the next part. The seed is fixed when the test program starts (and
// handed to the programs it starts), printed once a run at its first use;
// OSTREL_SAMPLE_SEED=<that seed> plays the same sample again, and OSTREL_CRASH_FULL=1
// plays every case. Each walk checks that it played the share its sample holds
// (SampledShareFault).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/sanitized_build.h"

namespace testsupport {

// Whether every case is played (OSTREL_CRASH_FULL=1): the full run is what shows that
// every point is safe.
inline bool FullCrashRun() { return std::getenv("OSTREL_CRASH_FULL") != nullptr; }

namespace sampledetail {

// How many runs of this test were made before on day Day: the test program and the
// arguments it was started with (ctest names one test by its filter) name a counter in
// the folder "sample-runs" beside the program, which holds the day of the last run and
// the runs made before it that day. Nought where nothing can be counted.
inline std::int64_t RunsBefore(std::int64_t Day) {
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return 0;
    const std::string program(exe, static_cast<std::size_t>(length));
    std::ifstream line("/proc/self/cmdline", std::ios::binary);
    const std::string arguments{std::istreambuf_iterator<char>(line), {}};
    // FNV-1a of the arguments, the program's own name aside.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = arguments.find('\0') == std::string::npos ? arguments.size() : arguments.find('\0');
         i < arguments.size(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(arguments[i])) * 1099511628211ull;
    }
    const std::string folder = program.substr(0, program.rfind('/')) + "/sample-runs";
    ::mkdir(folder.c_str(), 0777);
    char name[40];
    std::snprintf(name, sizeof name, "-%016llx", static_cast<unsigned long long>(hash));
    const std::string counter = folder + "/" + program.substr(program.rfind('/') + 1) + name;
    long long day = -1, runs = -1;
    if (std::FILE* in = std::fopen(counter.c_str(), "r")) {
        if (std::fscanf(in, "%lld %lld", &day, &runs) != 2) day = runs = -1;
        std::fclose(in);
    }
    const std::int64_t before = day == Day && runs >= 0 ? runs + 1 : 0;
    const std::string written = counter + ".new." + std::to_string(::getpid());
    if (std::FILE* out = std::fopen(written.c_str(), "w")) {
        std::fprintf(out, "%lld %lld\n", static_cast<long long>(Day), static_cast<long long>(before));
        std::fclose(out);
        std::rename(written.c_str(), counter.c_str());
    }
    return before;
}

// The seed of this run (see above), fixed at its first use and handed to the programs
// this one starts through OSTREL_SAMPLE_SEED.
inline std::int64_t FixedSeed() {
    static const std::int64_t seed = [] {
        const char* given = std::getenv("OSTREL_SAMPLE_SEED");
        std::int64_t s = 0;
        if (given != nullptr && *given != '\0') {
            s = std::strtoll(given, nullptr, 10);
        } else {
            const std::int64_t day = static_cast<std::int64_t>(std::time(nullptr)) / 86400;
            s = day + RunsBefore(day);
        }
        if (s < 0) s = -s;
        ::setenv("OSTREL_SAMPLE_SEED", std::to_string(s).c_str(), 1);
        return s;
    }();
    return seed;
}

}  // namespace sampledetail

// Fixes the seed of this run before any test runs (the common main() does), so that a
// child process forked or started by a test samples as its parent does.
inline void FixSampleSeed() { (void)sampledetail::FixedSeed(); }

// The seed the samples of this run turn by (see above); printed at its first use.
inline std::int64_t SampleSeed() {
    static const std::int64_t seed = [] {
        const std::int64_t s = sampledetail::FixedSeed();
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

// How many of Count cases (indexes 0 .. Count - 1) a walk that plays one case in Stride
// plays in the run of seed Seed (see SampledCaseOf); SampledCount for this run, every
// case in a full run.
inline std::int64_t SampledCountOf(std::int64_t Seed, std::int64_t Count, std::int64_t Stride, std::int64_t Salt = 0,
                                   std::int64_t Turn = 1) {
    if (Count <= 0) return 0;
    if (Stride <= 1) return Count;
    const std::int64_t part = SamplePartOf(Seed, Stride, Salt, Turn);
    return part < Count ? (Count - 1 - part) / Stride + 1 : 0;
}
inline std::int64_t SampledCount(std::int64_t Count, std::int64_t Stride, std::int64_t Salt = 0,
                                 std::int64_t Turn = 1) {
    return FullCrashRun() ? (Count > 0 ? Count : 0) : SampledCountOf(SampleSeed(), Count, Stride, Salt, Turn);
}

// What is wrong with the share a sampled walk played: Played, the cases it played to
// their end, against Sampled, the cases its sample holds, which must be some. Empty when
// they agree; a failure prints it with the seed.
inline std::string SampledShareFault(std::int64_t Played, std::int64_t Sampled) {
    if (Sampled <= 0) return "the walk's sample holds no case (" + SampleNote() + ")";
    if (Played == Sampled) return {};
    return "the walk played " + std::to_string(Played) + " of the " + std::to_string(Sampled) +
           " cases its sample holds (" + SampleNote() + ")";
}

}  // namespace testsupport
