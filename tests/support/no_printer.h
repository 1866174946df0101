// A machine on which nothing can print (no default printer, no PDF output),
// while the object lives. For tests only.
#pragma once

#include "platform/current_printer.h"

namespace testsupport {

class NoPrinter {
public:
    NoPrinter()
        : previous_(ostrel::SetPrinterSystem({[] { return QString(); }, [] { return false; }})) {}
    ~NoPrinter() { ostrel::SetPrinterSystem(std::move(previous_)); }
    NoPrinter(const NoPrinter&) = delete;
    NoPrinter& operator=(const NoPrinter&) = delete;

private:
    ostrel::TPrinterSystem previous_;  // restored at the end
};

}  // namespace testsupport
