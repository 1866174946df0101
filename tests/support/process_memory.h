// The process's own memory, read from /proc: what it holds now (RSS) and its
// peak since the last ResetPeak, in MB. Linux only; for tests and benchmarks
// that compare memory before, during and after a step.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

struct TMemory {
    double Now = 0, Peak = 0;
};

inline TMemory Memory() {
    std::ifstream status("/proc/self/status");
    TMemory memory;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        double kb = 0;
        fields >> name >> kb;
        if (name == "VmRSS:") memory.Now = kb / 1024;
        if (name == "VmHWM:") memory.Peak = kb / 1024;
    }
    return memory;
}

// The peak starts again from the memory now.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace testsupport
