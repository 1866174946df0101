#include "platform/report_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include "platform/number_format.h"
#include "platform/tests/report_fixture.h"
#include "platform/screen_text.h"
#include "tests/support/regional_formats.h"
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

// Every kind of band on two pages: the title once, the column header on both
// pages, group headers and footers with their sums, the detail refused for the
// hidden row, the tags child band, the lines of an account with their total,
// no lines total for an account without lines, the summary and the footers.
TEST_F(ReportLayoutTest, FixtureDumpOnTwoPages) {
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Margins.setBottom(500);  // a short page, so the data breaks
    auto pages = fixture.report.Prepare();
    const std::vector<std::string> expected = {
        "1 36.0 36.0 Fixture Accounts*",
        "1 60.0 36.0 Fixture Company",
        "1 77.0 36.0 rule 540.0",
        "1 82.0 36.0 Account*",
        "1 82.0 106.0 Name*",
        "1 82.0 366.0 Amount*",
        "1 95.0 36.0 rule 540.0",
        "1 101.0 36.0 Assets*",
        "1 116.0 36.0 1000",
        "1 116.0 106.0 Cash",
        "1 116.0 366.0 1,500.25",
        "1 129.0 126.0 - bank",
        "1 141.0 126.0 - daily",
        "1 153.0 126.0 Opening",
        "1 153.0 366.0 1,000.00",
        "1 165.0 126.0 Deposit",
        "1 165.0 366.0 500.25",
        "1 177.5 386.0 rule 70.0",
        "1 180.0 236.0 Lines total:",
        "1 180.0 366.0 1,500.25",
        "1 194.0 36.0 1010",
        "1 194.0 106.0 Petty cash",
        "1 194.0 366.0 (20.50)*",
        "1 208.5 386.0 rule 70.0",
        "1 212.0 106.0 Total Assets:",
        "1 212.0 366.0 1,486.75",
        "1 229.0 36.0 Expenses*",
        "1 244.0 36.0 5000",
        "1 244.0 106.0 Rent",
        "1 244.0 366.0 800.00",
        "1 257.0 126.0 - monthly",
        "1 272.5 36.0 rule 540.0",
        "1 278.0 36.0 Printed at 3/15/2023 12:00:00 PM",
        "1 278.0 476.0 Page 1",
        "2 37.0 36.0 rule 540.0",
        "2 42.0 36.0 Account*",
        "2 42.0 106.0 Name*",
        "2 42.0 366.0 Amount*",
        "2 55.0 36.0 rule 540.0",
        "2 59.0 126.0 January rent",
        "2 59.0 366.0 800.00",
        "2 71.5 386.0 rule 70.0",
        "2 74.0 236.0 Lines total:",
        "2 74.0 366.0 800.00",
        "2 88.0 36.0 5010",
        "2 88.0 106.0 Notes",
        "2 102.5 386.0 rule 70.0",
        "2 106.0 106.0 Total Expenses:",
        "2 106.0 366.0 800.00",
        "2 122.5 386.0 rule 70.0",
        "2 128.0 106.0 Report Total:*",
        "2 128.0 366.0 2,286.75",
        "2 272.5 36.0 rule 540.0",
        "2 278.0 36.0 Printed at 3/15/2023 12:00:00 PM",
        "2 278.0 476.0 Page 2",
    };
    EXPECT_EQ(DumpReportPages(*pages), expected);
    EXPECT_EQ(pages->State(), TReportPages::psFinished);
    EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
}

// Many accounts over several pages: headers and "Page n" on every page, the
// title only on the first, group sums restarting per key, and the pages'
// geometry sound.
TEST_F(ReportLayoutTest, EveryPageHasHeadersAndItsNumber) {
    std::vector<FixtureAccount> data;
    for (int i = 0; i < 150; ++i) {
        data.push_back({i < 100 ? "Assets" : "Liabilities", std::to_string(1000 + i), "Account " + std::to_string(i),
                        i < 100 ? "1.25" : "2", i % 10 == 0 ? "one;two" : "", {}});
    }
    TReportFixture fixture(data);
    auto pages = fixture.report.Prepare();
    ASSERT_GE(pages->PageCount(), 3);
    for (int n = 1; n <= pages->PageCount(); ++n) {
        SCOPED_TRACE(n);
        const TReportPage& page = pages->Page(n);
        EXPECT_EQ(TextsOf(page, TQRBandType::rbColumnHeader), (std::vector<std::string>{"Account", "Name", "Amount"}));
        EXPECT_EQ(TextsOf(page, TQRBandType::rbPageFooter),
                  (std::vector<std::string>{"Printed at 3/15/2023 12:00:00 PM", "Page " + std::to_string(n)}));
        EXPECT_EQ(TextsOf(page, TQRBandType::rbTitle).size(), n == 1 ? 2u : 0u);
    }
    std::vector<std::string> footers;
    for (int n = 1; n <= pages->PageCount(); ++n) {
        for (const std::string& t : TextsOf(pages->Page(n), TQRBandType::rbGroupFooter)) footers.push_back(t);
    }
    EXPECT_EQ(footers, (std::vector<std::string>{"Total Assets:", "125.00", "Total Liabilities:", "100.00"}));
    EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
}

// A group's header could end a page whose next page began with its first
// row: for every page length it goes over with that row (and the row's lines
// keep their place), and no band is lost or printed twice.
TEST_F(ReportLayoutTest, AGroupHeaderGoesOverWithItsFirstRow) {
    std::vector<FixtureAccount> data = TReportFixture::SmallData();
    data.push_back({"Income", "4000", "Sales", "10", "", {{"Invoice", "10"}}});
    int broken = 0;
    for (double bottom = 460; bottom <= 600; bottom += 1) {
        SCOPED_TRACE(bottom);
        TReportFixture fixture(data);
        fixture.report.Margins.setBottom(bottom);
        auto pages = fixture.report.Prepare();
        std::vector<std::string> headers;
        int details = 0;
        for (int n = 1; n <= pages->PageCount(); ++n) {
            const TReportPage& page = pages->Page(n);
            for (const std::string& t : TextsOf(page, TQRBandType::rbGroupHeader)) headers.push_back(t);
            details += static_cast<int>(TextsOf(page, TQRBandType::rbDetail).size());
            // The first and the last body text of the page, by their tops.
            const TPageText* first = nullptr;
            const TPageText* last = nullptr;
            for (const TPageText& t : page.Texts) {
                if (t.Band == TQRBandType::rbPageFooter || t.Band == TQRBandType::rbColumnHeader ||
                    t.Band == TQRBandType::rbTitle) {
                    continue;
                }
                if (!first || t.Rect.top() < first->Rect.top()) first = &t;
                if (!last || t.Rect.top() >= last->Rect.top()) last = &t;
            }
            ASSERT_TRUE(last);
            EXPECT_NE(last->Band, TQRBandType::rbGroupHeader) << "page " << n << " ends with " << last->Text.toStdString();
            broken += n > 1 && first->Band == TQRBandType::rbGroupHeader;
        }
        EXPECT_EQ(headers, (std::vector<std::string>{"Assets", "Expenses", "Income"}));
        EXPECT_EQ(details, 14);  // five rows of three texts, one without an amount
        EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
    }
    EXPECT_GT(broken, 0);  // some page lengths put a header at a page's top
}

// A group's footer (and a sub-detail's) could start a page under the column
// headings, its group on the page before: for every page length it goes over
// with the group's last row (and what keeps with that row), and no band is
// lost or printed twice.
TEST_F(ReportLayoutTest, AGroupFooterGoesOverWithItsLastRow) {
    std::vector<FixtureAccount> data = TReportFixture::SmallData();
    data.push_back({"Income", "4000", "Sales", "10", "", {{"Invoice", "10"}}});
    auto isFooter = [](const TPageText& t) { return t.Band == TQRBandType::rbGroupFooter; };
    // The footers' and rows' texts in order, as one long page prints them.
    auto texts = [](const TReportPages& pages, TQRBandType band) {
        std::vector<std::string> all;
        for (int n = 1; n <= pages.PageCount(); ++n) {
            for (const auto& row : testsupport::BodyRows(pages.Page(n))) {
                for (const TPageText* t : row) {
                    if (t->Band == band) all.push_back(t->Text.toStdString());
                }
            }
        }
        return all;
    };
    TReportFixture whole(data);
    const auto onePage = whole.report.Prepare();
    ASSERT_EQ(onePage->PageCount(), 1);
    const std::vector<std::string> footers = texts(*onePage, TQRBandType::rbGroupFooter);
    const std::vector<std::string> lines = texts(*onePage, TQRBandType::rbSubDetail);
    ASSERT_EQ(footers.size(), 12u);  // three groups and three line totals, caption and amount each
    int alone = 0;  // page lengths at which a footer would start a page without the keeping
    for (double bottom = 420; bottom <= 600; bottom += 1) {
        SCOPED_TRACE(bottom);
        for (const bool keep : {true, false}) {
            TReportFixture fixture(data);
            fixture.report.Margins.setBottom(bottom);
            fixture.group->FooterBand.KeepWithPrevious = keep;
            fixture.subDetail->FooterBand.KeepWithPrevious = keep;
            auto pages = fixture.report.Prepare();
            const std::vector<std::string> problems = testsupport::PagesStartingWithAFooter(*pages, isFooter);
            if (!keep) {
                alone += !problems.empty();
                continue;
            }
            EXPECT_EQ(problems, std::vector<std::string>{});
            EXPECT_EQ(texts(*pages, TQRBandType::rbGroupFooter), footers);
            EXPECT_EQ(texts(*pages, TQRBandType::rbSubDetail), lines);
            int details = 0;
            for (int n = 1; n <= pages->PageCount(); ++n) {
                details += static_cast<int>(TextsOf(pages->Page(n), TQRBandType::rbDetail).size());
            }
            EXPECT_EQ(details, 14);
            EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
        }
    }
    EXPECT_GT(alone, 0);  // some page lengths put a footer at a page's top
}

// The report's summary (its totals line) could start the last page under the
// column headings, the lines it sums up on the page before: for every page
// length it goes over with the last line (and what keeps with that line), and
// no band is lost or printed twice. So does a totals line that a layout prints
// as the summary in a child band below lines listed in child bands.
TEST_F(ReportLayoutTest, TheSummaryGoesOverWithTheLastLine) {
    auto isSummary = [](const TPageText& t) { return t.Band == TQRBandType::rbSummary; };
    auto bodyTexts = [](const TReportPages& pages) {
        std::vector<std::string> all;
        for (int n = 1; n <= pages.PageCount(); ++n) {
            for (const auto& row : testsupport::BodyRows(pages.Page(n))) {
                for (const TPageText* t : row) all.push_back(t->Text.toStdString());
            }
        }
        return all;
    };
    // The fixture's bands, or a list of 40 lines in child bands of an empty
    // summary with its totals in one more child band printed as the summary.
    struct TListed {
        TQuickReport report;
        TQRChildBand* totals = nullptr;
        TListed() {
            report.Band(TQRBandType::rbTitle).AddLabel("Listed", 0, 0);
            report.Band(TQRBandType::rbColumnHeader).AddLabel("Line", 0, 2);
            TQRBand& summary = report.Band(TQRBandType::rbSummary);
            summary.Height = 0;
            TQRChildBand* lines = report.AddChildBand(summary);
            lines->Height = 12;
            TQRLabel* line = lines->AddLabel("", 0, 1);
            lines->BeforePrint = [lines, line](TQRBand&, bool&) { line->SetCaption(QString::number(lines->ItemIndex)); };
            lines->Items = QStringList(40, QString());
            totals = report.AddChildBand(summary, TQRBandType::rbSummary);
            totals->Height = 18;
            totals->Items = QStringList{QString()};
            totals->AddLabel("Totals:", 0, 4);
            report.Band(TQRBandType::rbPageFooter).AddLabel("Page", 0, 4);
        }
    };
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "fixture");
        std::vector<FixtureAccount> data = TReportFixture::SmallData();
        data.push_back({"Income", "4000", "Sales", "10", "", {{"Invoice", "10"}}});
        TReportFixture fixture(data);
        TListed list;
        TQuickReport& report = listed ? list.report : fixture.report;
        TQRBand& summary = listed ? *list.totals : report.Band(TQRBandType::rbSummary);
        const std::vector<std::string> texts = bodyTexts(*report.Prepare());
        const bool keeps = summary.KeepWithPrevious;  // as the layout made it
        int alone = 0;  // page lengths at which the summary would start a page without the keeping
        for (double bottom = 36; bottom <= 600; bottom += 1) {
            SCOPED_TRACE(bottom);
            for (const bool keep : {true, false}) {
                report.Margins.setBottom(bottom);
                summary.KeepWithPrevious = keep && keeps;
                auto pages = report.Prepare();
                if (pages->Page(1).Texts.size() < 6) continue;  // no room for a line
                const std::vector<std::string> problems = testsupport::PagesStartingWithAFooter(*pages, isSummary);
                if (!keep) {
                    alone += !problems.empty();
                    continue;
                }
                EXPECT_EQ(problems, std::vector<std::string>{});
                EXPECT_EQ(bodyTexts(*pages), texts);
                EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
            }
            summary.KeepWithPrevious = keeps;
        }
        EXPECT_GT(alone, 0);  // some page lengths put the summary at a page's top
    }
    // A child band printed as the summary is not the layout's summary band.
    TQuickReport report;
    EXPECT_FALSE(report.AddChildBand(report.Band(TQRBandType::rbDetail))->KeepWithPrevious);
    EXPECT_TRUE(report.AddChildBand(report.Band(TQRBandType::rbDetail), TQRBandType::rbSummary)->KeepWithPrevious);
    EXPECT_EQ(report.FindBand(TQRBandType::rbSummary), nullptr);
    TQRBand& own = report.Band(TQRBandType::rbSummary);
    EXPECT_EQ(report.FindBand(TQRBandType::rbSummary), &own);
}

// A wrapped text is broken into lines by the layout: the band is as high as
// its lines, and the screen draws the lines the PDF holds, at their places,
// also for a name that only just fits its width.
TEST_F(ReportLayoutTest, WrappedTextsAreBrokenOnceForEveryDevice) {
    std::vector<FixtureAccount> data;
    for (const char* name : {"Accum Depreciation Computer Equipment", "Accrued Wages and Employee Benefits Owed",
                             "Cash", "Sales Revenue Export and Overseas Customers"}) {
        data.push_back({"Assets", "1000", name, "1", "", {}});
    }
    TReportFixture fixture(data);
    TQRText* name = nullptr;
    for (const auto& item : fixture.report.Band(TQRBandType::rbDetail).Items()) {
        if (item->Left == 70) name = dynamic_cast<TQRText*>(item.get());
    }
    ASSERT_TRUE(name);
    name->Width = ReportTextWidth(name->Font, "Accum Depreciation Computer Equipment") + 0.5;
    name->WordWrap = name->AutoStretch = true;
    auto pages = fixture.report.Prepare();
    std::vector<QStringList> lines;
    for (const TPageText& t : pages->Page(1).Texts) {
        if (t.Band == TQRBandType::rbDetail && t.Rect.left() == 106) lines.push_back(t.Lines);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], QStringList{"Accum Depreciation Computer Equipment"});
    EXPECT_EQ(lines[1].size(), 2);
    EXPECT_EQ(lines[1].join(' ').toStdString(), "Accrued Wages and Employee Benefits Owed");
    EXPECT_EQ(lines[2], QStringList{"Cash"});
    // A memo's own lines stay lines.
    EXPECT_EQ(ReportWrappedLines(name->Font, "First line\r\nSecond\nThird", 500),
              (QStringList{"First line", "Second", "Third"}));
    EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
    EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>());
}

// Pins the fault where a seven-figure balance in a narrow column of 6-point
// figures ("1,059,698.65CR" in 39 points) printed over the figure beside it:
// an amount wider than its item prints in the size that fits, on its line; one
// that fits, and a text in an item that cuts, keep their size.
TEST_F(ReportLayoutTest, AFigureTooWideForItsColumnPrintsInASizeThatFits) {
    TQuickReport report;
    report.PrintIfEmpty = true;
    report.Font = TReportFont{QStringLiteral("Arial"), 6, false};
    TQRBand& band = report.Band(TQRBandType::rbSummary);
    band.Height = 9;
    const std::string format = "#,###,##0.00#;#,###,##0.00#CR";
    const std::vector<std::int64_t> cents = {-105969865, 94850, -9876543210};
    for (std::size_t i = 0; i < cents.size(); ++i) {
        band.AddLabel(QString(), 186 + 41.0 * static_cast<double>(i), 1, 39, Qt::AlignRight)
            ->SetAmount(vovida::Currency::FromRaw(cents[i] * 100), format);
    }
    band.AddLabel(QStringLiteral("Accumulated Depreciation"), 227, 20, 39)->CutToWidth = true;
    auto pages = report.Prepare();
    ASSERT_EQ(pages->PageCount(), 1);
    std::vector<const TPageText*> figures;
    const TPageText* caption = nullptr;
    for (const TPageText& t : pages->Page(1).Texts) {
        if (t.IsNumber) figures.push_back(&t);
        if (t.Text == QStringLiteral("Accumulated Depreciation")) caption = &t;
    }
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[0]->Text.toStdString(), "1,059,698.65CR");
    for (const TPageText* t : figures) {
        EXPECT_GE(t->Extent.left(), t->Rect.left() - 0.01) << t->Text.toStdString();
        EXPECT_LE(t->Extent.right(), t->Rect.right() + 0.01) << t->Text.toStdString();
        EXPECT_NEAR(t->Extent.center().y(), figures[1]->Extent.center().y(), 0.01) << t->Text.toStdString();
    }
    EXPECT_LT(figures[0]->Font.Size, 6);
    EXPECT_GE(figures[0]->Font.Size, 5);
    EXPECT_EQ(figures[1]->Font.Size, 6);
    EXPECT_LT(figures[2]->Font.Size, figures[0]->Font.Size);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->Font.Size, 6);
    EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>());
}

// Pins the fault where a figure wider than its column even at the smallest
// size (a budget total of thirteen digits, "1,000,000,009,294.99CR" in 39
// points of 6-point figures) printed over the figure beside it, the line
// reading "9,295.00CR000,000,009,294.99CR": such a text goes on over a further
// line of the smallest size within its column, broken after a group of digits
// where one ends (a code without one where its line is full), its band as high
// as its lines so the band below stays clear; a figure that fits at a smaller
// size stays on one line.
TEST_F(ReportLayoutTest, AFigureTooWideAtTheSmallestSizeTakesAnotherLineInItsColumn) {
    struct Case {
        const char* what;
        std::int64_t cents;  // 0: the code below
        QStringList lines;   // printed; empty: one line, whole
        bool smallest;       // at the smallest size
    };
    const QString code(30, QLatin1Char('W'));
    const Case cases[] = {
        {"a figure that fits", -929500, {}, false},
        {"a seven-figure one shrinks", -105969865, {}, false},
        {"thirteen digits take a second line", -100000000929499, {"1,000,000,009,", "294.99CR"}, true},
        {"nines", -999999999999999, {"9,999,999,999,", "999.99CR"}, true},
        {"a code without a comma breaks where its line is full", 0, {}, true},
    };
    TQuickReport report;
    report.PrintIfEmpty = true;
    report.Orientation = QPageLayout::Landscape;
    report.Font = TReportFont{QStringLiteral("Arial"), 6, false};
    // The figures in the columns of the printed budget, 39 points wide, 41
    // apart, each between two neighbours that fit; a line of texts below.
    TQRBand& band = report.Band(TQRBandType::rbTitle);
    band.Height = 9;
    const std::string format = "#,###,##0.00#;#,###,##0.00#CR";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const double left = 3 * 41.0 * static_cast<double>(i);
        band.AddLabel(QString(), left, 1, 39, Qt::AlignRight)->SetAmount(vovida::Currency::FromRaw(-92950000), format);
        TQRLabel* label = band.AddLabel(code, left + 41, 1, 39, Qt::AlignRight);
        if (cases[i].cents != 0) label->SetAmount(vovida::Currency::FromRaw(cases[i].cents * 100), format);
        band.AddLabel(QString(), left + 82, 1, 39, Qt::AlignRight)->SetAmount(vovida::Currency::FromRaw(92950000), format);
    }
    TQRBand& below = report.Band(TQRBandType::rbSummary);
    below.Height = 9;
    for (std::size_t i = 0; i < 3 * std::size(cases); ++i) {
        below.AddLabel(QStringLiteral("9,295.00CR"), 41.0 * static_cast<double>(i), 0, 39, Qt::AlignRight);
    }
    auto pages = report.Prepare();
    ASSERT_EQ(pages->PageCount(), 1);
    const std::vector<TPageText>& texts = pages->Page(1).Texts;
    ASSERT_EQ(texts.size(), 6 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const TPageText& t = texts[3 * i + 1];
        SCOPED_TRACE(c.what);
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(t.Lines.join('/').toStdString(), c.lines.join('/').toStdString());
        } else if (c.cents != 0) {
            EXPECT_EQ(t.Lines, QStringList{t.Text});
        }
        EXPECT_EQ(t.Lines.join(QString()), t.Text);
        EXPECT_EQ(t.Lines.size() > 1, c.smallest);
        EXPECT_EQ(t.Font.Size == 4, c.smallest);
        for (const QString& line : t.Lines) {
            EXPECT_LE(ReportTextWidth(t.Font, line), 39 + 0.01) << line.toStdString();
        }
        EXPECT_GE(t.Extent.left(), t.Rect.left() - 0.01);
        EXPECT_NEAR(t.Extent.right(), t.Rect.right(), 0.01);
        EXPECT_NEAR(t.Extent.height(), t.Lines.size() * ReportLineHeight(t.Font), 0.01);
        // Its first line stands on the line of the figures beside it.
        EXPECT_GE(t.Extent.top(), texts[3 * i].Extent.top() - 0.01);
        EXPECT_LT(t.Extent.top(), texts[3 * i].Extent.center().y());
    }
    // The code of W's goes over lines broken where they are full.
    const TPageText& w = texts[3 * (std::size(cases) - 1) + 1];
    EXPECT_GE(w.Lines.size(), 2);
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>());
    EXPECT_EQ(testsupport::CutTexts(*pages).size(), 0u);
    EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>());
}

// Pins the fault where an account's notes of many lines printed only what
// one page below the account held: pasted notes of 40 lines (4,300
// characters) stopped after line 28 and a note of 7,300 characters after line
// 7, its last lines over the page footer and off the paper. A stretching text
// higher than a page starts beside its row where the row stands and goes on at
// the top of the next pages, below their column headings, every line once and
// in order, nothing over a page footer; the rows after it follow its last
// line, and each part holds the part of the text it prints for the exports.
TEST_F(ReportLayoutTest, AStretchingTextPrintsWholeOverThePagesItNeeds) {
    const QString sentence = QStringLiteral(
        "Reconciled against the bank statement, the supplier's remittance advice and the signed delivery notes "
        "kept in the file");
    QString pasted, long7, paragraph;
    for (int i = 1; i <= 40; ++i) {
        pasted += QStringLiteral("%1 Line %2: ").arg(i == 1 ? "" : "\r\n").arg(i, 2, 10, QLatin1Char('0')) +
                  sentence.left(94);
    }
    for (int i = 1; i <= 7; ++i) {
        long7 += QStringLiteral("%1Part %2:").arg(i == 1 ? "" : "\n").arg(i);
        for (int k = 1; k <= 8; ++k) long7 += QStringLiteral(" (%1.%2) ").arg(i).arg(k) + sentence + QStringLiteral(".");
    }
    for (int k = 1; k <= 40; ++k) paragraph += QStringLiteral("Clause %1 ").arg(k) + sentence + QStringLiteral(". ");
    struct Case {
        const char* what;
        QString note;
        int pages;  // at least
    };
    const Case cases[] = {
        {"forty pasted lines", pasted, 3},
        {"seven lines of a thousand characters", long7, 4},
        {"one paragraph", paragraph, 3},
    };
    EXPECT_NEAR(pasted.size(), 4300, 100);
    EXPECT_NEAR(long7.size(), 7300, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TReportFixture fixture(TReportFixture::SmallData());
        TQRBand& detail = fixture.report.Band(TQRBandType::rbDetail);
        constexpr double kNotesLeft = 430, kNotesWidth = 110;
        TQRLabel* notes = detail.AddLabel(QString(), kNotesLeft, 2, kNotesWidth);
        notes->WordWrap = notes->AutoStretch = true;
        auto before = detail.BeforePrint;
        detail.BeforePrint = [&, before, notes](TQRBand& band, bool& print) {
            before(band, print);
            notes->SetCaption(fixture.accounts->FieldByName("Account")->AsString() == "1010" ? c.note : QString());
        };
        auto pages = fixture.report.Prepare();
        EXPECT_GE(pages->PageCount(), c.pages);
        EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
        // The parts of the note, page by page.
        const double left = pages->PrintableArea().left() + kNotesLeft;
        QStringList printed;
        QString held;
        double firstTop = -1, accountTop = -2;
        int parts = 0;
        const double bodyTop = pages->PrintableArea().top() + fixture.report.Band(TQRBandType::rbColumnHeader).Height;
        for (int n = 1; n <= pages->PageCount(); ++n) {
            for (const TPageText& t : pages->Page(n).Texts) {
                if (t.Text == QLatin1String("1010")) accountTop = t.Rect.top();
                if (t.Rect.left() != left || t.Band != TQRBandType::rbDetail) continue;
                if (parts++ == 0) {
                    firstTop = t.Rect.top();
                } else {
                    // A later part begins at the top of its page's body.
                    EXPECT_EQ(n, parts) << "one part a page";
                    EXPECT_NEAR(t.Rect.top(), bodyTop, 0.01) << "page " << n;
                }
                printed += t.Lines;
                held += t.Text;
            }
        }
        EXPECT_NEAR(firstTop, accountTop, 0.01) << "the note starts beside its row";
        EXPECT_EQ(printed.join('\n').toStdString(), ReportWrappedLines(notes->Font, c.note, kNotesWidth).join('\n').toStdString());
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        EXPECT_EQ(QString(held).remove(blanks).toStdString(), QString(c.note).remove(blanks).toStdString());
        EXPECT_EQ(testsupport::CutTexts(*pages).size(), 0u);
        // The rows after the note follow its last line, on its last page.
        const TReportPage& last = pages->Page(pages->PageCount());
        double noteBottom = 0, rentTop = 0;
        for (const TPageText& t : last.Texts) {
            if (t.Rect.left() == left) noteBottom = t.Extent.bottom();
            if (t.Text == QLatin1String("Rent")) rentTop = t.Rect.top();
        }
        EXPECT_GT(noteBottom, 0);
        EXPECT_GT(rentTop, noteBottom);
    }
}

// Pins the fault where a statement's notes of 100 lines, which stretch its
// title band, printed lines 75 to 80 over the page footer and below it and
// lost lines 81 to 100: the title and column header were placed whole however
// high they were. A title higher than the room above the page footer goes on
// over the pages it needs, each below its column header, every line once and
// in order, nothing over a footer or off the page; the body follows its last
// line. So does a title that leaves less room on its page than the first
// body band needs: that band starts the next page.
TEST_F(ReportLayoutTest, ATitleOfManyLinesPrintsWholeOverThePagesItNeeds) {
    auto note = [](int lines) {
        QString text;
        for (int i = 1; i <= lines; ++i) {
            text += QStringLiteral("%1Line %2: pay the supplier within thirty days of the invoice")
                        .arg(i == 1 ? "" : "\r\n").arg(i, 3, 10, QLatin1Char('0'));
        }
        return text;
    };
    std::vector<int> counts = {1, 100, 160};
    for (int n = 50; n <= 80; ++n) counts.push_back(n);  // the title's end near page 1's foot
    for (int lines : counts) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        TReportFixture fixture(TReportFixture::SmallData());
        TQRBand& title = fixture.report.Band(TQRBandType::rbTitle);
        TQRLabel* notes = title.AddLabel(note(lines), 0, 38, 540, Qt::AlignHCenter);
        notes->WordWrap = notes->AutoStretch = true;
        auto pages = fixture.report.Prepare();
        EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
        EXPECT_EQ(testsupport::CutTexts(*pages).size(), 0u);
        // Every line once, in order; every page but the first starts with its
        // column header; the body follows the notes.
        QStringList printed;
        int lastNotesPage = 0;
        double lastNotesBottom = 0;
        std::vector<std::string> body;
        for (int n = 1; n <= pages->PageCount(); ++n) {
            const TReportPage& page = pages->Page(n);
            double headerTop = 1e9, firstTop = 1e9;
            for (const TPageText& t : page.Texts) {
                if (t.Band == TQRBandType::rbColumnHeader) headerTop = std::min(headerTop, t.Rect.top());
                if (t.Band != TQRBandType::rbPageFooter && t.Band != TQRBandType::rbColumnHeader) {
                    firstTop = std::min(firstTop, t.Rect.top());
                }
                if (t.Band == TQRBandType::rbTitle && t.WordWrap) {
                    printed += t.Lines;
                    lastNotesPage = n;
                    lastNotesBottom = t.Extent.bottom();
                }
                if (t.Band != TQRBandType::rbTitle && t.Band != TQRBandType::rbColumnHeader &&
                    t.Band != TQRBandType::rbPageFooter) {
                    body.push_back(t.Text.toStdString());
                    EXPECT_TRUE(n > lastNotesPage || t.Rect.top() >= lastNotesBottom - 0.01) << t.Text.toStdString();
                }
            }
            // Page 1 holds its header below the title where the title ends there.
            if (n > 1) {
                EXPECT_LT(headerTop, 1e9) << "page " << n << " has its column header";
                EXPECT_LE(headerTop, firstTop) << "page " << n;
            } else if (lastNotesPage == 1 && pages->PageCount() > 1 && headerTop < 1e9) {
                EXPECT_GE(headerTop, lastNotesBottom - 0.01);
            }
        }
        EXPECT_EQ(printed.join('\n').toStdString(), ReportWrappedLines(notes->Font, note(lines), 540).join('\n').toStdString());
        // The body prints once, as without the notes.
        TReportFixture plain(TReportFixture::SmallData());
        std::vector<std::string> expected;
        auto plainPages = plain.report.Prepare();
        for (int n = 1; n <= plainPages->PageCount(); ++n) {
            for (const TPageText& t : plainPages->Page(n).Texts) {
                if (t.Band != TQRBandType::rbTitle && t.Band != TQRBandType::rbColumnHeader &&
                    t.Band != TQRBandType::rbPageFooter) {
                    expected.push_back(t.Text.toStdString());
                }
            }
        }
        EXPECT_EQ(body, expected);
    }
    // A first band higher than the room a title leaves below the column
    // header goes to the next page, whole.
    for (int lines = 50; lines <= 80; ++lines) {
        SCOPED_TRACE(std::to_string(lines) + " lines above rows of 60 points");
        TReportFixture fixture(TReportFixture::SmallData());
        TQRBand& title = fixture.report.Band(TQRBandType::rbTitle);
        TQRLabel* notes = title.AddLabel(note(lines), 0, 38, 540, Qt::AlignHCenter);
        notes->WordWrap = notes->AutoStretch = true;
        // Group headers made so high by their event, past the designed height.
        fixture.group->Items().front()->Top = 40;  // the group's name
        fixture.group->AddRule(0, 56, 540, 1);
        fixture.group->BeforePrint = [](TQRBand& band, bool&) { band.Height = 60; };
        EXPECT_EQ(PageGeometryProblems(*fixture.report.Prepare()), std::vector<std::string>());
    }
}

// Pins the fault where a figure on two lines under South African English
// broke at its decimal comma ("999 999 999 999," over "99CR", the cents
// standing alone as a second figure): a figure breaks only after a group
// separator of its whole units as the region writes it (a comma, a no-break
// space, a point), so its decimals stay with the last group, in every region.
TEST_F(ReportLayoutTest, AFigureOnTwoLinesBreaksBetweenGroupsOfItsUnits) {
    const std::pair<const char*, QLocale> regions[] = {
        {"the defaults", QLocale::c()},
        {"British English", QLocale(QLocale::English, QLocale::UnitedKingdom)},
        {"South African English", testsupport::SouthAfrica()},
        {"German", QLocale(QLocale::German, QLocale::Germany)},
    };
    const std::int64_t raws[] = {-9999999999999900, -10000000092949900, 119999999999998800, -9223372036854775807};
    for (const auto& [name, locale] : regions) {
        SCOPED_TRACE(name);
        testsupport::RegionalFormats formats(locale);
        const QChar group = ScreenChar(vovida::FormatSettings().ThousandSeparator);
        const QChar decimal = ScreenChar(vovida::FormatSettings().DecimalSeparator);
        TQuickReport report;
        report.Font = TReportFont{QStringLiteral("Arial"), 6, false};
        TQRBand& band = report.Band(TQRBandType::rbTitle);
        for (std::size_t i = 0; i < std::size(raws); ++i) {
            band.AddLabel(QString(), 41.0 * static_cast<double>(i), 1, 39, Qt::AlignRight)
                ->SetAmount(vovida::Currency::FromRaw(raws[i]), "#,###,##0.00#;#,###,##0.00#CR");
        }
        auto pages = report.Prepare();
        const std::vector<TPageText>& texts = pages->Page(1).Texts;
        ASSERT_EQ(texts.size(), std::size(raws));
        // The last line: a group of units, its decimals and the sign.
        const QRegularExpression last(QStringLiteral("^[0-9]{1,3}") + QRegularExpression::escape(decimal) +
                                      QStringLiteral("[0-9]{2,3}(CR)?$"));
        for (const TPageText& t : texts) {
            SCOPED_TRACE(t.Text.toStdString());
            ASSERT_GE(t.Lines.size(), 2);
            EXPECT_TRUE(last.match(t.Lines.back()).hasMatch()) << t.Lines.join('/').toStdString();
            // Each line ends where a group separator stands in the figure.
            qsizetype at = 0;
            for (qsizetype k = 0; k + 1 < t.Lines.size(); ++k) {
                at = t.Text.indexOf(t.Lines[k], at) + t.Lines[k].size();
                const bool afterGroup = t.Lines[k].endsWith(group) || (at < t.Text.size() && t.Text[at] == group);
                EXPECT_TRUE(afterGroup) << t.Lines.join('/').toStdString();
                EXPECT_FALSE(t.Lines[k].contains(decimal)) << t.Lines.join('/').toStdString();
            }
            for (const QString& line : t.Lines) EXPECT_LE(ReportTextWidth(t.Font, line), 39 + 0.01);
        }
        EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
    }
}

// Pins the fault where a word wider than its item (an account name of W's, a
// reference without a blank) printed past the item's right edge, over the
// item beside it, and the fault where a text that doesn't wrap (a voucher
// number of ten digits, an account number of W's) printed only the start its
// width holds: a wrapping item breaks inside such a word, still at blanks where
// it can and at a memo's own line ends; any other text, amounts as numbers and
// codes, prints whole in a smaller size; only an item made to cut prints the
// start its width holds, placed by its alignment. Every text keeps its whole
// text for the exports, and every printed line lies within its item, beside a
// neighbour that starts right after it.
TEST_F(ReportLayoutTest, AWordWiderThanItsItemStaysInItsItem) {
    const TReportFont font{QStringLiteral("Arial"), 8, false};
    const QString w10(10, QLatin1Char('W'));
    const double width = ReportTextWidth(font, w10) + 0.5;
    struct Case {
        const char* what;
        QString text;  // empty: an amount
        bool wrap, cut;
        Qt::Alignment alignment;
        QStringList lines;  // printed
        bool smaller;       // in a smaller size than the item's
    };
    const QString digits = QStringLiteral("12345678901234567890");
    const Case cases[] = {
        {"a long word breaks inside", QString(25, 'W'), true, false, Qt::AlignLeft, {w10, w10, "WWWWW"}, false},
        {"at a blank where it can", "Cash " + QString(12, 'W'), true, false, Qt::AlignLeft, {"Cash", w10, "WW"}, false},
        {"a memo's lines stay lines", "Notes\n" + QString(12, 'W'), true, false, Qt::AlignRight, {"Notes", w10, "WW"}, false},
        {"a text that fits prints whole", "Cash", false, false, Qt::AlignLeft, {"Cash"}, false},
        {"a text too wide prints whole, smaller", QString(15, 'W'), false, false, Qt::AlignLeft, {QString(15, 'W')}, true},
        {"a number too wide prints whole, smaller", digits, false, false, Qt::AlignRight, {digits}, true},
        {"an item that cuts prints the start", QString(15, 'W'), false, true, Qt::AlignLeft, {w10}, false},
        {"right-aligned, at the right edge", "Cash " + QString(15, 'W'), false, true, Qt::AlignRight, {"Cash WWWWWWW"}, false},
        {"an amount shrinks", QString(), false, false, Qt::AlignRight, {"9,876,543,210,987.65"}, true},
        {"an amount in an item that cuts shrinks", QString(), false, true, Qt::AlignRight, {"9,876,543,210,987.65"}, true},
    };
    TQuickReport report;
    report.PrintIfEmpty = true;
    report.Font = font;
    TQRBand& band = report.Band(TQRBandType::rbSummary);
    band.Height = 40 * std::size(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TQRLabel* label = band.AddLabel(c.text, 0, 40.0 * static_cast<double>(i), width, c.alignment);
        label->WordWrap = label->AutoStretch = c.wrap;
        label->CutToWidth = c.cut;
        if (c.text.isEmpty()) label->SetAmount(vovida::Currency::FromRaw(987654321098765 * 100), "#,##0.00");
        band.AddLabel(QStringLiteral("|"), width + 0.5, 40.0 * static_cast<double>(i), 4);
    }
    auto pages = report.Prepare();
    ASSERT_EQ(pages->PageCount(), 1);
    const std::vector<TPageText>& texts = pages->Page(1).Texts;
    ASSERT_EQ(texts.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const TPageText& t = texts[2 * i];
        SCOPED_TRACE(c.what);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(t.Text, c.text);
        }
        EXPECT_EQ(t.Lines.join('/').toStdString(), c.lines.join('/').toStdString());
        if (c.smaller) {
            EXPECT_LT(t.Font.Size, font.Size);
        } else {
            EXPECT_EQ(t.Font.Size, font.Size);
        }
        EXPECT_GE(t.Extent.left(), t.Rect.left() - 0.01);
        EXPECT_LE(t.Extent.right(), t.Rect.right() + 0.01);
        if (c.alignment & Qt::AlignRight) {
            EXPECT_NEAR(t.Extent.right(), t.Rect.right(), 0.01);
        }
    }
    EXPECT_EQ(PageGeometryProblems(*pages), std::vector<std::string>());
    EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>());
}

// A wrapped text's extent is where its widest line lies, placed by the
// alignment, as high as its lines, not its whole item: the overlap checks read
// it, so a neighbour beside its lines doesn't count as overlapping and a line
// past its item is seen.
TEST_F(ReportLayoutTest, AWrappedTextsExtentIsItsWidestLine) {
    const TReportFont font{QStringLiteral("Arial"), 8, false};
    const QString text = QStringLiteral("Cash at the bank\nPetty cash");
    const double widest = ReportTextWidth(font, QStringLiteral("Cash at the bank"));
    const double width = 200;
    TQuickReport report;
    report.PrintIfEmpty = true;
    report.Font = font;
    TQRBand& band = report.Band(TQRBandType::rbSummary);
    band.Height = 120;
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (std::size_t i = 0; i < std::size(alignments); ++i) {
        TQRLabel* label = band.AddLabel(text, 0, 40.0 * static_cast<double>(i), width, alignments[i]);
        label->WordWrap = label->AutoStretch = true;
    }
    auto pages = report.Prepare();
    ASSERT_EQ(pages->PageCount(), 1);
    const std::vector<TPageText>& texts = pages->Page(1).Texts;
    ASSERT_EQ(texts.size(), std::size(alignments));
    const double left = pages->PrintableArea().left();
    const double lefts[] = {left, left + (width - widest) / 2, left + width - widest};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const TPageText& t = texts[i];
        EXPECT_EQ(t.Lines, (QStringList{"Cash at the bank", "Petty cash"}));
        EXPECT_NEAR(t.Extent.left(), lefts[i], 0.01);
        EXPECT_NEAR(t.Extent.width(), widest, 0.01);
        EXPECT_NEAR(t.Extent.height(), 2 * ReportLineHeight(font), 0.01);
        EXPECT_NEAR(t.Extent.top(), t.Rect.top(), 0.01);
    }
}

// An empty dataset prints title, headers, summary and footer when the layout
// prints also when empty, and no page otherwise.
TEST_F(ReportLayoutTest, PrintWhenEmpty) {
    for (bool printIfEmpty : {true, false}) {
        SCOPED_TRACE(printIfEmpty);
        TReportFixture fixture({});
        fixture.report.PrintIfEmpty = printIfEmpty;
        auto pages = fixture.report.Prepare();
        if (!printIfEmpty) {
            EXPECT_EQ(pages->PageCount(), 0);
            continue;
        }
        ASSERT_EQ(pages->PageCount(), 1);
        std::vector<std::string> texts;
        for (const TPageText& t : pages->Page(1).Texts) texts.push_back(t.Text.toStdString());
        EXPECT_EQ(texts, (std::vector<std::string>{"Fixture Accounts", "Fixture Company", "Account", "Name", "Amount",
                                                   "Report Total:", "0.00", "Printed at 3/15/2023 12:00:00 PM",
                                                   "Page 1"}));
    }
}

// Sums of many four-decimal amounts are exact: kept in ten-thousandths, not
// added up as doubles.
TEST_F(ReportLayoutTest, SumsOfFourDecimalAmountsAreExact) {
    std::vector<FixtureAccount> data;
    std::int64_t expected = 0;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::int64_t raw = static_cast<std::int64_t>(seed % 200000000u) - 100000000;  // +-10,000.0000
        expected += raw;
        char text[32];
        std::snprintf(text, sizeof text, "%s%lld.%04lld", raw < 0 ? "-" : "", static_cast<long long>(std::llabs(raw) / 10000),
                      static_cast<long long>(std::llabs(raw) % 10000));
        data.push_back({"All", std::to_string(i), "x", text, "", {}});
    }
    TReportFixture fixture(data);
    vovida::Currency total;
    fixture.report.Band(TQRBandType::rbSummary).AfterPrint = [&](TQRBand&, bool) {
        total = fixture.reportSum->Value();
    };
    auto pages = fixture.report.Prepare();
    EXPECT_EQ(total.Value, expected);
    const TPageText& printed = pages->Page(pages->PageCount()).Texts.at(
        pages->Page(pages->PageCount()).Texts.size() - 3);  // the summary's total, before the footer's two texts
    EXPECT_EQ(printed.Text.toStdString(),
              FormatFloat(TReportFixture::kAmountFormat, vovida::Currency::FromRaw(expected).ToDouble()));
    EXPECT_TRUE(printed.IsNumber);
    EXPECT_EQ(printed.Number, vovida::Currency::FromRaw(expected).ToDouble());
}

// A before-print event that raises ends generation with the pages so far and
// the error rises from Prepare.
TEST_F(ReportLayoutTest, EventErrorEndsGeneration) {
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Band(TQRBandType::rbSummary).BeforePrint = [](TQRBand&, bool&) {
        throw std::runtime_error("no summary");
    };
    EXPECT_EQ(MessageOf([&] { fixture.report.Prepare(); }), "no summary");
    // The layout can run again.
    fixture.report.Band(TQRBandType::rbSummary).BeforePrint = nullptr;
    EXPECT_EQ(fixture.report.Prepare()->PageCount(), 1);
}

}  // namespace
}  // namespace ostrel::testing
