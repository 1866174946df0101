// The kill-point loop of the crash tests: a change run in a child process on a
// fresh copy of a prepared folder, once to count the file changes it makes, then
// once killed before each of them, with the folder checked after every run; and
// what a look at a killed change's folder made read-only finds.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "tests/support/file_faults.h"

namespace enginetest {

// Whether Error is the engine's refusal of a table that a folder that can't be
// written can't put back: 11013 naming a journal or a move record.
inline bool RefusedAsUnfinished(const vovida::EVOVIDAEngineError& Error) {
    const std::string extension = std::filesystem::path(Error.TableName).extension().string();
    return Error.ErrorCode == vovida::VOVIDA_OSEACCES &&
           (vovida::AnsiSameText(extension, ".jnl") || vovida::AnsiSameText(extension, ".mvr"));
}

// Copies Base to Work and runs Change(Count, 0), which returns 0 and writes the
// number of changes it made to the file Counted (more than AtLeast); then, for
// each change n (one in KillPointStride(), turning with the sample seed, and
// always the last),
// copies Base to Work afresh and runs Change(Kill, n), which the kill must end.
// Check looks at Work after every run: Killed is false after the counting run.
inline void KillBeforeEveryChange(
    const std::string& Base, const std::string& Work, const std::string& Counted,
    const std::function<int(testsupport::FileFaults::Action, std::int64_t)>& Change,
    const std::function<void(bool Killed)>& Check, std::int64_t AtLeast = 5) {
    namespace fs = std::filesystem;
    using Action = testsupport::FileFaults::Action;
    fs::remove_all(Work);
    fs::copy(Base, Work);
    ASSERT_EQ(Change(Action::Count, 0), 0);
    Check(false);
    if (::testing::Test::HasFatalFailure()) return;
    std::int64_t changes = 0;
    std::ifstream(Counted) >> changes;
    ASSERT_GT(changes, AtLeast);
    const std::int64_t stride = testsupport::KillPointStride();
    const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride);
    std::int64_t played = 0;  // the points whose run the kill ended, checked
    for (const std::int64_t n : points) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + ", " + testsupport::SampleNote());
        fs::remove_all(Work);
        fs::copy(Base, Work);
        ASSERT_EQ(Change(Action::Kill, n), 128 + SIGKILL);
        Check(true);
        if (::testing::Test::HasFatalFailure()) return;
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
}

}  // namespace enginetest
