#include "platform/report_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <map>
#include <filesystem>

#include "platform/number_format.h"
#include "platform/tests/report_fixture.h"
#include "tests/support/report_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"

namespace ostrel::testing {
namespace {

// What a program prints on its standard output (empty when it fails).
QString RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Simplified(const QString& text) { return text.simplified(); }

class ReportExportTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::TestApplication(); }
    testsupport::TempDir dir;
    QString Path(const char* name) const { return QString::fromStdString(dir.path()) + "/" + name; }
    // Names in the folder (the temporary files of failed exports would show).
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The PDF holds the pages' texts as text, page by page, on the pages' paper.
TEST_F(ReportExportTest, PdfReadBack) {
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Margins.setBottom(500);
    auto pages = fixture.report.Prepare();
    ASSERT_EQ(pages->PageCount(), 2);
    const QString path = Path("Fixture.pdf");
    ExportReportToPdf(*pages, path);

    const QString info = RunProgram("pdfinfo", {path});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Fixture Accounts"))) << info.toStdString();
    for (int n = 1; n <= 2; ++n) {
        const QString text = Simplified(RunProgram("pdftotext", {"-f", QString::number(n), "-l", QString::number(n), path, "-"}));
        for (const TPageText& t : pages->Page(n).Texts) {
            EXPECT_TRUE(text.contains(t.Text)) << "page " << n << " lacks " << t.Text.toStdString();
        }
    }
    // A landscape A4 report keeps its paper.
    fixture.report.PaperSize = TQRPaperSize::A4;
    fixture.report.Orientation = QPageLayout::Landscape;
    ExportReportToPdf(*fixture.report.Prepare(), path);
    EXPECT_TRUE(RunProgram("pdfinfo", {path}).contains(QRegularExpression("Page size:\\s+842 x 595 pts")));
}

// The workbook read back by another reader: one row per printed line, the
// column header once, no page footer, amounts as numbers with their format.
TEST_F(ReportExportTest, XlsxReadBack) {
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Margins.setBottom(500);
    auto pages = fixture.report.Prepare();
    const QString path = Path("Fixture.xlsx");
    ExportReportToXlsx(*pages, path);
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows():\n"
        "    cells = [c for c in row if c.value is not None]\n"
        "    print(' | '.join('%s%s=%r%s' % (c.column_letter, c.row, c.value,\n"
        "        (' ' + c.number_format) if isinstance(c.value, (int, float)) else '') for c in cells))\n");
    const QStringList rows = RunProgram("/usr/bin/python3", {"-c", script, path}).split('\n', Qt::SkipEmptyParts);
    const QString money = QStringLiteral("#,###,##0.00#;(#,###,##0.00#)");
    const QStringList expected = {
        "A1='Fixture Accounts'",
        "A2='Fixture Company'",
        "A3='Account' | B3='Name' | C3='Amount'",
        "A4='Assets'",
        "A5='1000' | B5='Cash' | C5=1500.25 " + money,
        "B6='- bank'",
        "B7='- daily'",
        "B8='Opening' | C8=1000 " + money,
        "B9='Deposit' | C9=500.25 " + money,
        "B10='Lines total:' | C10=1500.25 " + money,
        "A11='1010' | B11='Petty cash' | C11=-20.5 " + money,
        "B12='Total Assets:' | C12=1486.75 " + money,
        "A13='Expenses'",
        "A14='5000' | B14='Rent' | C14=800 " + money,
        "B15='- monthly'",
        "B16='January rent' | C16=800 " + money,
        "B17='Lines total:' | C17=800 " + money,
        "A18='5010' | B18='Notes'",
        "B19='Total Expenses:' | C19=800 " + money,
        "B20='Report Total:' | C20=2286.75 " + money,
    };
    EXPECT_EQ(rows, expected);
}

// Money went into cells as the doubles it was printed from, which libxlsxwriter
// writes with a sixteenth digit (8977.2 as 8977.200000000001), and sums made
// of doubles (0.1 + 0.2) carry digits no figure shows: every amount's cell
// holds, as a decimal, the figure the report prints. A layout's amounts and
// sums, and figures made of sums of doubles in every format the reports use.
TEST_F(ReportExportTest, XlsxAmountsAreThePrintedFigures) {
    TReportFixture fixture({{"Assets", "1000", "Cash", "8977.2", "", {{"Deposit", "4488.6"}, {"Deposit", "4488.6"}}},
                            {"Assets", "1010", "Petty cash", "0.1", "", {}},
                            {"Assets", "1020", "Stamps", "0.2", "", {}},
                            {"Expenses", "5000", "Rent", "-1234.56", "", {{"Rent", "-1234.56"}}}});
    const std::shared_ptr<TReportPages> layout = fixture.report.Prepare();

    TReportPages sums;
    sums.Columns = {0, 100};
    sums.Margins = QMarginsF(36, 36, 36, 36);
    sums.BeginGeneration();
    TReportPage page;
    auto add = [&](std::initializer_list<double> parts, const char* format) {
        double value = 0;
        for (double part : parts) value += part;  // in doubles, as a calculated field adds
        TPageText text;
        text.Number = value;
        text.NumberFormat = format;
        text.IsNumber = true;
        text.Text = QString::fromStdString(FormatFloat(format, value));
        text.Alignment = Qt::AlignRight;
        text.Rect = text.Extent = QRectF(136, 36 + 12 * page.Texts.size(), 90, 10);
        page.Texts.push_back(text);
    };
    const char* money = "#,###,##0.00#;(#,###,##0.00#)";
    const char* balance = "#,###,##0.00#;#,###,##0.00#CR";
    add({0.1, 0.2}, money);
    add({4488.6, 4488.6}, money);
    add({0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, money);
    add({-1234.56, -7742.64}, balance);
    add({100000.1, 200000.2}, balance);
    add({0.0001, 0.0004}, money);
    add({100.004, 0.001}, "0.00#");
    add({1000.5, 0.5}, "");
    add({-0.001, 0.0004}, money);
    add({-0.0004, 0.0001}, money);
    sums.AddPage(std::move(page));
    sums.FinishGeneration();

    for (const TReportPages* pages : {layout.get(), &sums}) {
        const QString path = Path("Amounts.xlsx");
        ExportReportToXlsx(*pages, path);
        const std::vector<std::string> printed = testsupport::PrintedAmountDecimals(*pages);
        ASSERT_GE(printed.size(), 8u);
        EXPECT_EQ(testsupport::XlsxAmountDecimals(path), printed);
    }
    EXPECT_EQ(testsupport::PrintedAmountDecimals(sums), (std::vector<std::string>{"0.3", "8977.2", "1", "-8977.2", "300000.3", "0.001",
                                                                "100.005", "1001", "-0.001", "0"}));
}

// A statement prints its line names left of its first amount column, whose
// heading gave the sheet its first column, and a voucher prints a caption
// beside its value within one such column: the spreadsheet put a name and its
// amount ("Bank 51,109.50"), or a caption and its value, in one text cell.
// Every printed item gets a cell of its own, in a column of its place shared
// by every row, each amount a number cell; a title over the page and a
// taller title beside a small text keep their lines.
TEST_F(ReportExportTest, EachPrintedItemGetsACellOfItsOwn) {
    TReportPages pages;
    pages.Margins = QMarginsF(36, 36, 36, 36);
    pages.Columns = {221, 277};  // the amount columns' headings
    pages.BeginGeneration();
    TReportPage page;
    auto add = [&](const char* text, double left, double top, double width, Qt::Alignment alignment,
                   TQRBandType band = TQRBandType::rbDetail, double size = 8) {
        TPageText t;
        t.Text = QString::fromLatin1(text);
        t.Lines = QStringList{t.Text};
        t.Font.Size = size;
        t.Band = band;
        t.Alignment = alignment;
        const double w = ReportTextWidth(t.Font, t.Text), h = ReportLineHeight(t.Font);
        t.Rect = QRectF(left, top, width > 0 ? width : w, h);
        const double x = alignment & Qt::AlignRight ? t.Rect.right() - w
                         : alignment & Qt::AlignHCenter ? t.Rect.center().x() - w / 2 : left;
        t.Extent = QRectF(x, top, w, h);
        static const QRegularExpression amount(QStringLiteral("^\\(?[0-9,.]+\\)?$"));
        if (amount.match(t.Text).hasMatch()) {
            t.IsNumber = true;
            t.NumberFormat = "#,###,##0.00#;(#,###,##0.00#)";
            QString digits = t.Text;
            digits.remove(',').remove('(').remove(')');
            t.Number = digits.toDouble() * (t.Text.startsWith('(') ? -1 : 1);
        }
        page.Texts.push_back(t);
    };
    add("Balance Sheet", 36, 36, 518, Qt::AlignHCenter, TQRBandType::rbTitle, 11);
    add("JV:  1001", 36, 52, 0, Qt::AlignLeft, TQRBandType::rbTitle, 14);
    add("Auto-Reverse", 186, 57, 0, Qt::AlignLeft, TQRBandType::rbTitle);
    add("2026", 221, 76, 53, Qt::AlignRight, TQRBandType::rbColumnHeader);
    add("2025", 277, 76, 53, Qt::AlignRight, TQRBandType::rbColumnHeader);
    add("ASSETS", 45, 90, 0, Qt::AlignLeft);
    add("Bank - GBP", 63, 104, 150, Qt::AlignLeft);
    add("51,109.50", 221, 104, 53, Qt::AlignRight);
    add("(48,000.00)", 277, 104, 53, Qt::AlignRight);
    add("Source:", 36, 118, 0, Qt::AlignLeft);
    add("GL JV", 76, 118, 0, Qt::AlignLeft);
    add("Date:", 225, 118, 0, Qt::AlignLeft);
    add("15 Mar 2026", 252, 118, 0, Qt::AlignLeft);
    add("Total Assets", 54, 132, 150, Qt::AlignLeft);
    add("3,109.50", 221, 132, 53, Qt::AlignRight);
    pages.AddPage(std::move(page));
    pages.FinishGeneration();
    const QString path = Path("Statement.xlsx");
    ExportReportToXlsx(pages, path);
    EXPECT_EQ(testsupport::SpreadsheetProblems(pages, path), std::vector<std::string>{});
    // Each item's column, by its text.
    std::map<std::string, int> column;
    for (const testsupport::TXlsxCell& c : testsupport::XlsxCells(path)) column[c.Value.toStdString()] = c.Column;
    EXPECT_EQ(column["ASSETS"], 1);
    EXPECT_EQ(column["Bank - GBP"], 1);
    EXPECT_EQ(column["Total Assets"], 1);
    EXPECT_EQ(column["Source:"], 1);
    EXPECT_EQ(column["51109.5"], column["2026"]);
    EXPECT_EQ(column["3109.5"], column["2026"]);
    EXPECT_EQ(column["-48000"], column["2025"]);
    EXPECT_GT(column["GL JV"], 1);
    EXPECT_LT(column["GL JV"], column["2026"]);
    EXPECT_GT(column["15 Mar 2026"], column["Date:"]);
}

// Pins the fault where a total of thirteen figures printed a third decimal the
// books don't hold (twelve periods of 999,999,999,999.99 printed as
// 11,999,999,999,999.881) and its spreadsheet cell differed from the figure:
// amounts of the currency type print and export their own digits, from the
// amounts stored as doubles (detail rows, a calculated total) and from sums,
// so each line and total is the sum of its lines to the cent, in the PDF and
// in the workbook alike.
TEST_F(ReportExportTest, ThirteenFigureAmountsPrintAndExportTheirOwnDigits) {
    std::vector<FixtureAccount> data;
    for (int period = 1; period <= 12; ++period) {
        data.push_back({"Budget", std::to_string(5100 + period), "Period " + std::to_string(period), "999999999999.99", "", {}});
    }
    // A total stored as an amount (the year of a budget, held as a double).
    data.push_back({"Year", "5116", "Year", "11999999999999.88", "", {}});
    data.push_back({"Year", "1005", "Bank", "-999999999999.99", "", {{"Period 12", "-999999999999.99"}}});
    TReportFixture fixture(data);
    auto pages = fixture.report.Prepare();
    std::map<std::string, int> printed;
    int amounts = 0;
    for (int n = 1; n <= pages->PageCount(); ++n) {
        for (const TPageText& t : pages->Page(n).Texts) {
            if (!t.IsNumber) continue;
            ++amounts;
            ++printed[t.Text.toStdString()];
            EXPECT_TRUE(t.IsMoney) << t.Text.toStdString();
            // Never more decimals than the amount has.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.[0-9]{2}\\)?$")).match(t.Text).hasMatch()) << t.Text.toStdString();
        }
    }
    EXPECT_EQ(amounts, 12 + 2 + 1 + 1 + 2 + 1);  // rows, lines, lines total, group totals, report total
    EXPECT_EQ(printed["999,999,999,999.99"], 12);
    EXPECT_EQ(printed["11,999,999,999,999.88"], 2) << "the stored year and the sum of its periods";
    EXPECT_EQ(printed["(999,999,999,999.99)"], 3);
    EXPECT_EQ(printed["10,999,999,999,999.89"], 1) << "the Year group";
    EXPECT_EQ(printed["22,999,999,999,999.77"], 1) << "the report total";
    const QString path = Path("Thirteen.xlsx");
    ExportReportToXlsx(*pages, path);
    EXPECT_EQ(testsupport::SpreadsheetProblems(*pages, path), std::vector<std::string>{});
    const QString pdf = Path("Thirteen.pdf");
    ExportReportToPdf(*pages, pdf);
    EXPECT_EQ(testsupport::PdfProblems(*pages, pdf), std::vector<std::string>{});
}

TEST(ExcelNumberFormatTest, Conversions) {
    const struct {
        const char* format;
        const char* excel;
    } cases[] = {
        {"", "General"},
        {"#,###,##0.00#;(#,###,##0.00#)", "#,###,##0.00#;(#,###,##0.00#)"},
        {"#,###,##0.00#;#,###,##0.00#CR", "#,###,##0.00#;#,###,##0.00#\"CR\""},
        {"0.00 'units'", "0.00 \"units\""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExcelNumberFormat(c.format), c.excel) << c.format;
}

// A failed export leaves nothing behind and raises its reason; an existing
// read-only file is refused and kept; a writable one is replaced whole.
TEST_F(ReportExportTest, FailuresLeaveNothingHalfWritten) {
    TReportFixture fixture(TReportFixture::SmallData());
    auto pages = fixture.report.Prepare();
    using Export = void (*)(const TReportPages&, const QString&);
    for (Export write : {Export(&ExportReportToPdf), Export(&ExportReportToXlsx)}) {
        const QString missing = Path("no-such-folder/report.out");
        EXPECT_NE(MessageOf([&] { write(*pages, missing); }).find("Cannot create file"), std::string::npos);

        const QString readOnly = Path("read-only.out");
        {
            QFile f(readOnly);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        ::chmod(readOnly.toLocal8Bit().constData(), 0444);
        {
            EXPECT_NE(MessageOf([&] { write(*pages, readOnly); }).find("Access is denied"), std::string::npos);
            QFile f(readOnly);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "old");
        }
        ::chmod(readOnly.toLocal8Bit().constData(), 0640);
        write(*pages, readOnly);
        struct stat st;
        ASSERT_EQ(::stat(readOnly.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
        EXPECT_GT(st.st_size, 100);
        EXPECT_EQ(Files(), std::vector<std::string>{"read-only.out"});
        QFile::remove(readOnly);
    }
}

// Renders the fixture to PNG and PDF: a page that is not blank. With
// OSTREL_REPORT_RENDER_DIR set the files are kept there to be looked at.
TEST_F(ReportExportTest, RenderFixture) {
    std::vector<FixtureAccount> data = TReportFixture::SmallData();
    for (int i = 0; i < 60; ++i) data.push_back({"Liabilities", std::to_string(2000 + i), "Loan " + std::to_string(i), "-12.5", "", {}});
    TReportFixture fixture(data);
    auto pages = fixture.report.Prepare();
    const char* keep = std::getenv("OSTREL_REPORT_RENDER_DIR");
    const QString folder = keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path());
    const double scale = 150 / 72.0;
    for (int n = 1; n <= pages->PageCount(); ++n) {
        QImage image((pages->PaperSize() * scale).toSize(), QImage::Format_RGB32);
        image.setDotsPerMeterX(static_cast<int>(150 / 0.0254));
        image.setDotsPerMeterY(static_cast<int>(150 / 0.0254));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawReportPage(painter, pages->Page(n), scale);
        painter.end();
        int dark = 0;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) dark += qGray(image.pixel(x, y)) < 128;
        }
        EXPECT_GT(dark, 100) << "page " << n;
        ASSERT_TRUE(image.save(folder + QStringLiteral("/fixture-%1.png").arg(n)));
    }
    ExportReportToPdf(*pages, folder + "/fixture.pdf");
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>());
}

}  // namespace
}  // namespace ostrel::testing
