#include "platform/report_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/number_format.h"
#include "platform/tests/report_fixture.h"
#include "tests/support/report_checks.h"
#include "tests/support/window_test.h"

namespace ostrel::testing {
namespace {

using testsupport::DumpReportPages;
using testsupport::PageGeometryProblems;

class ReportLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::TestApplication(); }
};

// The texts of a page that a band of this kind printed.
std::vector<std::string> TextsOf(const TReportPage& page, TQRBandType band) {
    std::vector<std::string> texts;
    for (const TPageText& t : page.Texts) {
        if (t.Band == band) texts.push_back(t.Text.toStdString());
    }
    return texts;
}

TEST_F(ReportLayoutTest, FixtureDump) {
    TReportFixture fixture(TReportFixture::SmallData());
    auto pages = fixture.report.Prepare();
    for (const auto& line : DumpReportPages(*pages)) printf("%s\n", line.c_str());
}

}  // namespace
}  // namespace ostrel::testing
