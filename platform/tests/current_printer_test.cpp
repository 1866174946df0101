#include "platform/current_printer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/window_test.h"

namespace ostrel {
namespace {

// The default printer when there is one, else the PDF output, else nothing.
TEST(CurrentPrinterTest, DefaultPrinterThenThePdfOutput) {
    testsupport::TestApplication();
    const struct {
        const char* DefaultPrinter;  // null: asking fails
        bool PdfWorks;
        QString Expected;
    } cases[] = {
        {"Office", true, "Office"},
        {"Office", false, "Office"},
        {"", true, PdfPrinterName()},
        {nullptr, true, PdfPrinterName()},
        {"", false, ""},
        {nullptr, false, ""},
    };
    for (const auto& c : cases) {
        TPrinterSystem previous = SetPrinterSystem({[&c] {
                                                        if (!c.DefaultPrinter) throw std::runtime_error("no server");
                                                        return QString(c.DefaultPrinter);
                                                    },
                                                    [&c] { return c.PdfWorks; }});
        EXPECT_EQ(CurrentPrinterName(), c.Expected) << (c.DefaultPrinter ? c.DefaultPrinter : "(fails)") << c.PdfWorks;
        SetPrinterSystem(previous);
    }
    // Qt's PDF output is always there, so this machine has a current printer
    // whether or not it has a print server.
    EXPECT_FALSE(CurrentPrinterName().isEmpty());
}

}  // namespace
}  // namespace ostrel
