// The main() of every test executable: window tests draw offscreen unless the
// caller chose a display, the sanitizers get the project's defaults, and the seed of
// the sampled walks is fixed before any test (or any process a test starts) asks it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/sampling.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks inside system libraries that window tests load (Qt's platform plugins,
// fonts, D-Bus); they are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libQt6\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libxkbcommon\n";
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::FixSampleSeed();
    return RUN_ALL_TESTS();
}
