// A second copy of the program with windows, for tests of what one copy sees of
// another's changes on one company folder. A forked child must not draw windows
// (Qt's drawing threads stay behind in the parent), so the child starts this
// test program anew on one disabled test and gets the company folder and the
// descriptors of two channels through the environment. For tests only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/child_process.h"

namespace testsupport {

// The body of a ChildProcess that starts this test program again on the test
// named (a disabled one), handing it Folder and the channels toOther (read by the
// other copy) and toHere (written by it).
inline std::function<int()> StartOtherCopy(std::string test, std::string folder, Channel& toOther,
                                           Channel& toHere) {
    return [test, folder, &toOther, &toHere]() -> int {
        ::setenv("OSTREL_OTHER_COPY_FOLDER", folder.c_str(), 1);
        const std::string fds = std::to_string(toOther.ReadFd()) + " " + std::to_string(toOther.WriteFd()) + " " +
                                std::to_string(toHere.ReadFd()) + " " + std::to_string(toHere.WriteFd());
        ::setenv("OSTREL_OTHER_COPY_CHANNELS", fds.c_str(), 1);
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 96;
        const std::string filter = "--gtest_filter=" + test;
        ::execl(self, self, filter.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        return 97;
    };
}

// In the copy StartOtherCopy started: the company folder it was handed and the
// descriptors of its two channels (to the other side: read, write; to here:
// read, write). False in a copy not started so.
inline bool HandedOtherCopy(std::string& folder, int (&fds)[4]) {
    const char* handedFolder = std::getenv("OSTREL_OTHER_COPY_FOLDER");
    const char* channels = std::getenv("OSTREL_OTHER_COPY_CHANNELS");
    if (!handedFolder || !channels) return false;
    if (std::sscanf(channels, "%d %d %d %d", &fds[0], &fds[1], &fds[2], &fds[3]) != 4) return false;
    folder = handedFolder;
    return true;
}

}  // namespace testsupport
