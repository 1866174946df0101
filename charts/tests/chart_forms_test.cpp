// The chart window and the GL Charts wizard on a small company: the window's
// menu and view states as a table of steps for each kind of chart; the chart
// component holding a description's series; the print resolution table and a
// print into PDF through the report layer's print seam; the wizard's edit
// validators, its checks before a build (scripted messages) and the whole path
// from the main window's Charts command to chart windows whose series equal
// the description; a failing build leaves no window and no hourglass.
// Screenshots of the wizard and of every chart in its views are saved under
// OSTREL_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QAbstractItemView>
#include <QListWidget>
#include <QMenu>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "charts/chart_builds.h"
#include "charts/chart_description.h"
#include "charts/gl_charts_checks.h"
#include "charts/gl_charts_form.h"
#include "charts/sales_chart_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/chart_panel.h"
#include "platform/db_controls.h"
#include "platform/preview_form.h"
#include "shell/settings_file.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "tests/support/drawn_page.h"
#include "tests/support/no_printer.h"

namespace ostrel {
namespace {

// ---------------------------------------------------------------------------
// Pure parts

TEST(PrintResolutionTable, FirstRowWhoseBoundTheRatioReaches) {
    const std::pair<double, int> cases[] = {{3.0, 16},  {2.43, 16}, {2.42, 14},   {2.0, 0},     {1.999, -5},
                                            {1.5, -34}, {1.0, -100}, {0.999, -120}, {0.95, -120}, {0.5, -300},
                                            {0.05, -2000}, {0.049, -5000}, {0.0, -5000}};
    for (const auto& [ratio, resolution] : cases) EXPECT_EQ(PrintResolutionOfRatio(ratio), resolution) << ratio;
}

// Fault pinned: letters in a year edit were read as 0, the year 2000, without
// a word, and the four digits a year edit shows once left were refused when
// typed back. Letters are refused naming the edit; a year's four digits are
// taken.
TEST(WizardEditTexts, PeriodsAndTwoDigitYears) {
    struct Case {
        const char* Text;
        bool Year;
        std::optional<std::int32_t> Value;
    };
    const Case cases[] = {
        {"", false, 0},      {"1", false, 1},     {"12", false, 12},     {"13", false, {}},   {"0", false, {}},
        {"", true, 0},       {"17", true, 2017},  {"49", true, 2049},    {"50", true, 1950},  {"0", true, 2000},
        {"00", true, 2000},  {"2017", true, 2017}, {"2050", true, {}},   {"-1", true, {}},    {"100", true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Year ? ReadYearText(c.Text, "Year") : ReadPeriodText(c.Text, "Period"), c.Value) << c.Text;
    }
    for (const auto& [text, year] : {std::pair{"x7", true}, std::pair{"ab", false}}) {
        try {
            (void)(year ? ReadYearText(text, "Year To") : ReadPeriodText(text, "Period"));
            ADD_FAILURE() << text;
        } catch (const vovida::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value for '" +
                                                 (year ? "Year To" : "Period") + "'");
        }
    }
}

TEST(WizardRangeChecks, InOrderWithTheYearCopied) {
    struct Case {
        TChartRange Range;
        TRangeFault Fault;
        std::int32_t YearToAfter;
    };
    const Case cases[] = {
        {{5, 0, 0, 0}, TRangeFault::YearMissing, 0},
        {{5, 0, 3, 0}, TRangeFault::YearMissing, 0},
        {{0, 2017, 3, 0}, TRangeFault::None, 2017},
        {{0, 0, 3, 0}, TRangeFault::YearToMissing, 0},
        {{5, 2017, 4, 2017}, TRangeFault::ToBeforeFrom, 2017},
        {{0, 2018, 0, 2017}, TRangeFault::ToBeforeFrom, 2017},
        {{0, 0, 0, 2017}, TRangeFault::None, 2017},
        {{4, 2017, 4, 2017}, TRangeFault::None, 2017},
    };
    for (const Case& c : cases) {
        TChartRange range = c.Range;
        EXPECT_EQ(CheckReportRange(range).Fault, c.Fault);
        EXPECT_EQ(range.ReportYearTo, c.YearToAfter);
    }
}

// ---------------------------------------------------------------------------
// Windows on a small company

const char* ScreenshotDir() { return std::getenv("OSTREL_SCREENSHOT_DIR"); }

void SaveScreenshot(QWidget& window, const QString& name) {
    if (const char* dir = ScreenshotDir()) {
        QApplication::processEvents();
        window.grab().save(QString::fromUtf8(dir) + '/' + name + ".png");
    }
}

// The print seam answering the dialog with OK and printing into a PDF file.
class TPdfDialogs : public TReportDialogs {
public:
    explicit TPdfDialogs(std::string path) : path_(std::move(path)) { previous_ = SetReportDialogs(this); }
    ~TPdfDialogs() override { SetReportDialogs(previous_); }
    bool ExecutePrintDialog(TPrintDialogOptions& options, QWidget*) override {
        ++dialogs;
        rangeOffered = options.PageRangeEnabled;
        return answer;
    }
    bool ExecuteSaveDialog(TSaveDialogOptions&, QWidget*) override { return false; }
    void PrintPages(const TReportPages&) override {}
    bool OpenFile(const QString&) override { return true; }
    void PrintPage(const TPrintDialogOptions&, const QString& title, QPageLayout::Orientation orientation,
                   const std::function<void(QPainter&, const QRect&)>& draw) override {
        ++jobs;
        if (fail) throw std::runtime_error("Printer out of paper");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path_));
        PrintPageOn(printer, title, orientation, draw);
    }

    bool answer = true;
    bool fail = false;
    bool rangeOffered = true;
    int dialogs = 0;
    int jobs = 0;

private:
    std::string path_;
    TReportDialogs* previous_ = nullptr;
};

std::string RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput().toStdString();
}

class ChartFormsTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
        AddAccount(1, "1000", "Bank", 1);
        AddAccount(2, "4000", "Sales", 3);
        AddAccount(3, "5000", "Rent", 4);
        AddAccount(4, "5100", "Wages", 4);
        AddSubAccount(1, 7, "E", "East");
        AddSubAccount(1, 8, "W", "West");
        // Sales, rent and wages in 2023 and 2024 (2024 on sub-account East);
        // budgets in 2024.
        Amounts("GLActual", "A", 2, 2023, 0, -1000.4);
        Amounts("GLActual", "A", 3, 2023, 0, 300);
        Amounts("GLActual", "A", 4, 2023, 0, 450.5);
        Amounts("GLActual", "A", 2, 2024, 7, -1200);
        Amounts("GLActual", "A", 3, 2024, 7, 310);
        Amounts("GLActual", "A", 1, 2024, 0, 50);
        Amounts("GLBudget", "B", 2, 2024, 0, -1100);
        Amounts("GLBudget", "B", 3, 2024, 0, 320);
    }

    // One row whose periods hold Base, Base + 10, ... (negated signs kept).
    void Amounts(const char* table, const char* kind, int account, int year, int sub1, double base) {
        std::string columns = "GLAccountID, SubAccount1ID, GLYear, ActualBudget, OpeningBal";
        std::string values = std::to_string(account) + ", " + (sub1 ? std::to_string(sub1) : "NULL") + ", " +
                             std::to_string(year) + ", '" + kind + "', 0";
        for (int n = 1; n <= 12; ++n) {
            columns += ", Amount" + std::to_string(n);
            values += ", " + std::to_string(base + (base < 0 ? -10 : 10) * (n - 1));
        }
        ExecCompanySQL(std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + values + ")");
    }

    // The wizard shown, active, on the options page of the chart of index.
    TfrmGLCharts& Wizard(int index) {
        TfrmGLCharts& wizard = ShowGLChartsWizard();
        QApplication::setActiveWindow(&wizard);
        wizard.lboReports->setCurrentRow(index);
        wizard.btnNextClick();
        return wizard;
    }

    // Types text into edit and leaves it for the next edit, as Tab would.
    void Type(QLineEdit* edit, const QString& text, QWidget* next) {
        edit->setFocus();
        edit->setText(text);
        next->setFocus();
    }

    std::vector<TfrmSalesChart*> ChartWindows() const {
        std::vector<TfrmSalesChart*> found;
        for (TForm* form : Application().Forms())
            if (auto* w = qobject_cast<TfrmSalesChart*>(form); w && !w->isHidden()) found.push_back(w);
        return found;
    }

    TChartDescription Describe(const TGLChartOptions& options) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        return BuildGLChart(options, query);
    }
};

// What a chart window shows: the checked view, the drawn series, the enabled
// menu items.
struct TViewState {
    char View;            // 'L', 'B' or 'P': the checked chart type
    bool Line, Bar, Pie;  // LineSeries[0], BarSeries[0], PieSeries active
    bool LabelsEnabled, FontsEnabled, ZoomEnabled, DragEnabled;
    bool LineItem, PieItem;  // mnuLine, mnuPie enabled
};

TViewState StateOf(TfrmSalesChart& w) {
    auto active = [](TCustomChartSeries* s) { return s && s->Active(); };
    return {w.mnuPie->isChecked() ? 'P' : w.mnuBar->isChecked() ? 'B' : 'L',
            active(w.LineSeries[0]),
            active(w.BarSeries[0]),
            active(w.PieSeries),
            w.mnuLabels->isEnabled(),
            w.mnuLabelFont->menuAction()->isEnabled() && w.mnuLabelFont8->isEnabled(),
            w.mnuZoom->menuAction()->isEnabled() && w.mnuZoomIn->isEnabled(),
            w.mnuRightMouseDrag->isEnabled(),
            w.mnuLine->isEnabled(),
            w.mnuPie->isEnabled()};
}

bool operator==(const TViewState& a, const TViewState& b) {
    return a.View == b.View && a.Line == b.Line && a.Bar == b.Bar && a.Pie == b.Pie &&
           a.LabelsEnabled == b.LabelsEnabled && a.FontsEnabled == b.FontsEnabled && a.ZoomEnabled == b.ZoomEnabled &&
           a.DragEnabled == b.DragEnabled && a.LineItem == b.LineItem && a.PieItem == b.PieItem;
}
std::ostream& operator<<(std::ostream& out, const TViewState& s) {
    return out << s.View << " line " << s.Line << " bar " << s.Bar << " pie " << s.Pie << " labels "
               << s.LabelsEnabled << " fonts " << s.FontsEnabled << " zoom " << s.ZoomEnabled << " drag "
               << s.DragEnabled << " lineItem " << s.LineItem << " pieItem " << s.PieItem;
}

TEST_F(ChartFormsTest, MenuAndViewStatesFollowTheTable) {
    struct TStep {
        const char* Item;  // the menu item chosen; null: the state after the build
        TViewState After;
    };
    const TViewState lineView{'L', true, false, false, false, false, true, true, true, true};
    const TViewState barView{'B', false, true, false, true, true, true, true, true, true};
    const TViewState pieView{'P', false, false, true, true, true, false, false, true, true};
    struct TScenario {
        const char* Name;
        TGLChartOptions Options;
        std::vector<TStep> Steps;
    };
    TGLChartOptions byYear;
    byYear.ListIndex = 1;
    TGLChartOptions oneYear = byYear;
    oneYear.Range = {0, 2024, 0, 2024};
    TGLChartOptions budget = byYear;
    budget.Budget = true;
    TGLChartOptions top;
    top.ListIndex = 6;
    TViewState budgetLine = lineView, budgetBar = barView;
    budgetLine.PieItem = budgetBar.PieItem = false;
    TViewState topBar = barView, topPie = pieView;
    topBar.LineItem = topPie.LineItem = false;
    const std::vector<TScenario> scenarios = {
        {"single series", byYear,
         {{nullptr, lineView}, {"mnuBar", barView}, {"mnuPie", pieView}, {"mnuZoomIn", pieView},
          {"mnuLine", lineView}, {"mnuLabels", lineView}, {"mnuPie", pieView}, {"mnuBar", barView}}},
        {"one position", oneYear, {{nullptr, barView}, {"mnuLine", lineView}}},
        {"two series of a kind", budget,
         {{nullptr, budgetLine}, {"mnuPie", budgetLine}, {"mnuBar", budgetBar}, {"mnuLine", budgetLine}}},
        {"top expenses", top,
         {{nullptr, topBar}, {"mnuLine", topBar}, {"mnuPie", topPie}, {"mnuBar", topBar}}},
    };
    for (const TScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.Name);
        TfrmSalesChart* w = ShowSalesChart(Describe(scenario.Options));
        for (const TStep& step : scenario.Steps) {
            if (step.Item) w->findChild<QAction*>(QLatin1String(step.Item))->trigger();
            EXPECT_EQ(StateOf(*w), step.After) << (step.Item ? step.Item : "after the build");
            EXPECT_FALSE(w->Series1->Active());
        }
        w->Close();
    }
    Application().ProcessMessages();
    EXPECT_TRUE(ChartWindows().empty()) << "windows free themselves on close";
}

TEST_F(ChartFormsTest, LabelsFontsLegendZoomAndDragItems) {
    TGLChartOptions budget;
    budget.ListIndex = 1;
    budget.Budget = true;
    TfrmSalesChart* w = ShowSalesChart(Describe(budget));
    w->mnuBarClick();
    ASSERT_TRUE(w->BarSeries[0] && w->BarSeries[1]);
    w->mnuLabels->trigger();
    EXPECT_FALSE(w->mnuLabels->isChecked());
    EXPECT_FALSE(w->BarSeries[0]->MarksVisible());
    EXPECT_TRUE(w->BarSeries[1]->MarksVisible()) << "only slot 0 follows Labels";
    w->mnuLabelFont9->trigger();
    EXPECT_TRUE(w->mnuLabelFont9->isChecked());
    EXPECT_EQ(w->BarSeries[0]->MarksFontSize(), 9);
    EXPECT_EQ(w->BarSeries[1]->MarksFontSize(), 7);
    w->mnuLegend->trigger();
    EXPECT_FALSE(w->Chart1->LegendVisible());

    w->mnuRightMouseDrag->trigger();
    EXPECT_FALSE(w->Chart1->AllowPanning());
    w->mnuLine->trigger();
    EXPECT_FALSE(w->Chart1->AllowPanning()) << "the choice holds across Line and Bar";
    const double top = w->Chart1->VisibleMaximum();
    w->mnuZoomIn->trigger();
    EXPECT_LT(w->Chart1->VisibleMaximum(), top);
    w->mnuZoomReset->trigger();
    EXPECT_DOUBLE_EQ(w->Chart1->VisibleMaximum(), top);
    w->mnuZoomOut->trigger();
    EXPECT_GT(w->Chart1->VisibleMaximum(), top);
}

TEST_F(ChartFormsTest, TheComponentHoldsTheDescriptionsSeries) {
    TGLChartOptions options;
    options.ListIndex = 2;  // revenue, expenses, income: three lines, three bars
    const TChartDescription chart = Describe(options);
    TfrmSalesChart* w = ShowSalesChart(chart);
    EXPECT_EQ(w->windowTitle(), "GL Chart");
    EXPECT_EQ(w->Chart1->Title(), (QStringList{"Revenue, Expenses, Income by Period", ""}));
    EXPECT_DOUBLE_EQ(w->Chart1->VisibleMaximum(), chart.Maximum);
    EXPECT_DOUBLE_EQ(w->Chart1->VisibleMinimum(), chart.Minimum);
    auto check = [&](TChartSeriesKind kind, auto&& qtSeriesOf) {
        for (int slot = 0; slot < 3; ++slot) {
            const TChartSeries* s = kind == TChartSeriesKind::Line ? chart.LineSeries(slot) : chart.BarSeries(slot);
            ASSERT_NE(s, nullptr);
            qtSeriesOf(slot, *s);
        }
    };
    QList<QAbstractSeries*> lines = w->Chart1->AxisChart()->series();
    ASSERT_EQ(lines.size(), 3);
    check(TChartSeriesKind::Line, [&](int slot, const TChartSeries& s) {
        auto* line = qobject_cast<QLineSeries*>(lines[slot]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->name(), QString::fromStdString(s.Title));
        EXPECT_EQ(line->pen().color(), QColor(s.Colour->Red, s.Colour->Green, s.Colour->Blue));
        EXPECT_EQ(line->pen().width(), 2);
        ASSERT_EQ(line->count(), static_cast<int>(s.Points.size()));
        for (int i = 0; i < line->count(); ++i) EXPECT_EQ(line->at(i).y(), s.Points[static_cast<std::size_t>(i)].Value);
    });
    w->mnuBarClick();
    QList<QAbstractSeries*> bars = w->Chart1->AxisChart()->series();
    ASSERT_EQ(bars.size(), 1);
    const QList<QBarSet*> sets = qobject_cast<QBarSeries*>(bars[0])->barSets();
    ASSERT_EQ(sets.size(), 3);
    check(TChartSeriesKind::Bar, [&](int slot, const TChartSeries& s) {
        EXPECT_EQ(sets[slot]->label(), QString::fromStdString(s.Title));
        EXPECT_EQ(sets[slot]->color(), QColor(s.Colour->Red, s.Colour->Green, s.Colour->Blue));
        for (int i = 0; i < sets[slot]->count(); ++i) EXPECT_EQ(sets[slot]->at(i), s.Points[static_cast<std::size_t>(i)].Value);
    });
    auto* x = qobject_cast<QBarCategoryAxis*>(w->Chart1->AxisChart()->axes(Qt::Horizontal).first());
    ASSERT_EQ(x->count(), static_cast<int>(chart.LineSeries(0)->Points.size()));
    EXPECT_EQ(x->at(0), QString::fromStdString(chart.LineSeries(0)->Points[0].Label));
}

TEST_F(ChartFormsTest, PrintsLandscapeIntoPdfThroughTheSeam) {
    const std::string pdf = home_.file("chart.pdf");
    TPdfDialogs dialogs(pdf);
    TGLChartOptions options;
    options.ListIndex = 1;
    TfrmSalesChart* w = ShowSalesChart(Describe(options));
    QApplication::processEvents();
    w->mnuPrint->trigger();
    EXPECT_EQ(w->Chart1->PrintResolution(), -100) << "the window as shown";
    EXPECT_FALSE(dialogs.rangeOffered);
    EXPECT_EQ(dialogs.jobs, 1);
    const std::string info = RunProgram("pdfinfo", {QString::fromStdString(pdf)});
    int pages = 0;
    if (const std::size_t at = info.find("Pages:"); at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
    EXPECT_EQ(pages, 1) << info;
    double pageWidth = 0, pageHeight = 0;
    const std::size_t size = info.find("Page size:");
    ASSERT_NE(size, std::string::npos) << info;
    std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &pageWidth, &pageHeight);
    EXPECT_GT(pageWidth, pageHeight) << "landscape";
    const std::string text = RunProgram("pdftotext", {QString::fromStdString(pdf), "-"});
    EXPECT_NE(text.find("Income by Year"), std::string::npos) << text;
    if (const char* dir = ScreenshotDir()) RunProgram("pdftoppm", {"-png", "-r", "40", QString::fromStdString(pdf), QString::fromUtf8(dir) + "/printed"});

    // Twice the shown height prints at resolution 0; a cancelled dialog prints
    // nothing; a failing job is reported.
    w->resize(w->width(), w->height() + w->InitialClientHeight);
    QApplication::processEvents();
    dialogs.answer = false;
    w->mnuPrint->trigger();
    EXPECT_EQ(w->Chart1->PrintResolution(), 0);
    EXPECT_EQ(dialogs.jobs, 1);
    dialogs.answer = true;
    dialogs.fail = true;
    script_.Answer(mrOk);
    w->mnuPrint->trigger();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Printer out of paper."}));
}

// The words of a PDF's pages with their boxes (points, from the top left of
// their page), as pdftotext reads them; the size of the first page.
struct TPdfWord {
    QString Text;
    double XMin, YMin, XMax, YMax;
};
struct TPdfPage {
    double Width = 0, Height = 0;
    std::vector<TPdfWord> Words;
};

TPdfPage ReadPdfWords(const std::string& pdf) {
    TPdfPage page;
    const QString html = QString::fromStdString(RunProgram("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"}));
    static const QRegularExpression size(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    if (const QRegularExpressionMatch m = size.match(html); m.hasMatch()) {
        page.Width = m.captured(1).toDouble();
        page.Height = m.captured(2).toDouble();
    }
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(5);
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
        page.Words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                              m.captured(4).toDouble()});
    }
    return page;
}

// A printed chart cut its period labels down to "1/..." and let a long foot
// line run off both edges of the page. Every chart of the wizard is printed:
// no text is cut short, every word of the title and foot lies on the page,
// and (printed again without the legend, which repeats the labels of a single
// series) every label of the bottom axis is drawn whole.
TEST_F(ChartFormsTest, PrintedChartsKeepEveryAxisLabelWholeAndTheCaptionOnThePage) {
    const std::string number(10, 'W'), name(50, 'W');
    AddAccount(5, number.c_str(), name.c_str(), 3);
    Amounts("GLActual", "A", 5, 2023, 0, -700);
    Amounts("GLActual", "A", 5, 2024, 0, -800);
    Amounts("GLBudget", "B", 5, 2024, 0, -750);
    const std::string pdf = home_.file("labels.pdf");
    TPdfDialogs dialogs(pdf);
    auto print = [&](TfrmSalesChart& w) {
        std::remove(pdf.c_str());
        w.mnuPrint->trigger();
        return ReadPdfWords(pdf);
    };
    auto cut = [](const TPdfPage& page) {
        QStringList found;
        for (const TPdfWord& word : page.Words)
            if (word.Text.contains("...") || word.Text.contains(QChar(0x2026))) found << word.Text;
        return found;
    };
    int printed = 0;
    for (int index = 0; index <= 6; ++index) {
        for (bool budget : {false, true}) {
            if (budget && !(index == 0 || index == 1 || index == 4 || index == 5)) continue;
            SCOPED_TRACE("chart " + std::to_string(index) + (budget ? " with budget" : ""));
            TGLChartOptions options;
            options.ListIndex = index;
            options.Budget = budget;
            options.Range = {1, 2023, 12, 2024};
            options.GLAccountID = 5;
            options.AccountType = 3;
            options.GLAccountText = number;
            options.AccountNameText = name;
            const TChartDescription chart = Describe(options);
            TfrmSalesChart* w = ShowSalesChart(chart);
            QApplication::processEvents();

            const TPdfPage page = print(*w);
            ASSERT_GT(page.Width, page.Height) << "landscape";
            EXPECT_EQ(cut(page), QStringList());
            QStringList caption;
            for (const QString& line : w->Chart1->Title() + w->Chart1->Foot())
                caption << line.split(' ', Qt::SkipEmptyParts);
            ASSERT_FALSE(caption.isEmpty());
            for (const QString& text : caption) {
                const bool onPage = std::any_of(page.Words.begin(), page.Words.end(), [&](const TPdfWord& word) {
                    return word.Text == text && word.XMin >= 0 && word.XMax <= page.Width && word.YMin >= 0 &&
                           word.YMax <= page.Height;
                });
                EXPECT_TRUE(onPage) << text.toStdString();
            }
            if (const char* dir = ScreenshotDir())
                RunProgram("pdftoppm", {"-png", "-r", "50", QString::fromStdString(pdf),
                                        QString::fromUtf8(dir) + QStringLiteral("/printed-%1%2").arg(index).arg(budget ? "b" : "")});

            w->mnuLegend->trigger();
            const TPdfPage bare = print(*w);
            EXPECT_EQ(cut(bare), QStringList());
            const TChartSeries* first = chart.LineSeries(0) ? chart.LineSeries(0) : chart.BarSeries(0);
            ASSERT_NE(first, nullptr);
            if (chart.BottomAxisLabels) {
                EXPECT_GE(first->Points.size(), index == 1 || index == 3 || index == 5 ? 2u : 24u);
                for (const TChartPoint& point : first->Points) {
                    const QString label = QString::fromStdString(point.Label);
                    const bool drawn = std::any_of(bare.Words.begin(), bare.Words.end(),
                                                   [&](const TPdfWord& word) { return word.Text == label; });
                    EXPECT_TRUE(drawn) << point.Label;
                }
            }
            w->Close();
            ++printed;
        }
    }
    EXPECT_EQ(printed, 11);
    EXPECT_EQ(dialogs.jobs, 22);
}

// Pins the faults where a printed chart lost figures and names without a
// mark: its legend dropped the entries its height didn't hold (Top Expenses
// of 43 accounts printed 28), thinned value labels kept one series only (the
// Budget bars' figures, none of the Actual bars'), and two accounts whose
// names begin with the same 25 characters printed under one name. Every chart
// kind of the wizard, printed in the view it is shown in: every figure the
// window shows (at its bar, or beside its name in the legend) and every
// legend entry stand whole on the pages, in the PDF file and as drawn, no text
// over another; the two accounts are told apart. Where the page holds not all
// the bars' figures, those left out are counted and none is larger than a
// figure printed.
TEST_F(ChartFormsTest, PrintedChartsHoldEveryFigureAndLegendEntry) {
    // Forty-five expense accounts with names of 49 characters, two of them
    // alike in their first 25; a revenue account of thirteen figures.
    for (int i = 0; i < 45; ++i) {
        const std::string number = std::to_string(9001 + i);
        std::string name = "Expense account " + std::to_string(i + 1) + " with a name of forty-nine chars";
        if (i == 5) name = "Gain/Loss Foreign Exchange Realised Differences";
        if (i == 6) name = "Gain/Loss Foreign Exchange Unrealised Differences";
        AddAccount(10 + i, number.c_str(), name.c_str(), 4);
        Amounts("GLActual", "A", 10 + i, 2024, 0, 250 - 5 * i);
    }
    AddAccount(60, "4100", "Interest Received", 3);
    Amounts("GLActual", "A", 60, 2024, 0, -1000000000000.0);
    // Revenue of twelve figures in each period of the four years before,
    // and expenses: more figures than a page holds beside their bars.
    for (int year = 2020; year <= 2023; ++year) {
        Amounts("GLActual", "A", 60, year, 0, -(900000000000.0 + 1000000000.0 * (year - 2022)));
        Amounts("GLActual", "A", 10, year, 0, 90000000000.0 + 1000000000.0 * (year - 2022));
    }
    const std::string pdf = home_.file("every.pdf");
    TPdfDialogs dialogs(pdf);
    struct TCase {
        const char* Name;
        int Index;
        bool Budget;
        const char* To;  // Top Expenses' last rank
        bool Pie;
        TChartRange Range{1, 2024, 12, 2024};
        bool Out = false;  // too many figures for the page: some are left out
    };
    const TCase cases[] = {
        {"Top 10 as bars", 6, false, "10", false}, {"Top 10 as a pie", 6, false, "10", true},
        {"Top 20 as bars", 6, false, "20", false}, {"Top 20 as a pie", 6, false, "20", true},
        {"Top 45 as bars", 6, false, "45", false}, {"Top 45 as a pie", 6, false, "45", true},
        {"Income by Period", 0, false, "", false},  {"Income by Period with budget", 0, true, "", false},
        {"Revenue, Expenses, Income by Period", 2, false, "", false},
        {"Revenue, Expenses, Income by Year", 3, false, "", false},
        {"Account by Period", 4, false, "", false}, {"Account by Year", 5, false, "", false},
        {"Revenue, Expenses, Income by Period over five years", 2, false, "", false, {1, 2020, 12, 2024}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGLChartOptions options;
        options.ListIndex = c.Index;
        options.Budget = c.Budget;
        options.Range = c.Index == 3 || c.Index == 5 ? TChartRange{1, 2023, 12, 2024} : c.Range;
        options.ShowToText = c.To;
        options.GLAccountID = 60;
        options.AccountType = 3;
        options.GLAccountText = "4100";
        options.AccountNameText = "Interest Received";
        TfrmSalesChart* w = ShowSalesChart(Describe(options));
        // The view that shows the figures: the bars, or the pie.
        (c.Pie ? w->mnuPie : w->mnuBar)->trigger();
        if (c.Out) w->mnuLabelFont9->trigger();
        QApplication::processEvents();

        // What the window shows: each bar's figure where its labels show, by
        // series, and the legend's entries (with their figures for one series).
        std::vector<QStringList> figures;
        for (TCustomChartSeries* s : w->Chart1->SeriesList()) {
            if (!s->Active() || !(s->Kind() == TSeriesKind::Bar ? s->MarksVisible() : s->Kind() == TSeriesKind::Pie)) continue;
            figures.emplace_back();
            for (int i = 0; i < s->Count(); ++i) figures.back() << ScreenText(FormatFloat("#,##0.###", s->Value(i)));
        }
        ASSERT_FALSE(figures.empty());
        const QStringList legend = w->Chart1->LegendTexts();
        ASSERT_FALSE(legend.isEmpty());

        std::remove(pdf.c_str());
        w->mnuPrint->trigger();
        const TPdfPage words = ReadPdfWords(pdf);
        ASSERT_FALSE(words.Words.empty());
        auto inPdf = [&](const QString& text) {
            return std::any_of(words.Words.begin(), words.Words.end(), [&](const TPdfWord& word) { return word.Text == text; });
        };
        // The figures the page counts as not shown ("3 values not shown").
        int notShown = 0;
        for (std::size_t i = 2; i + 1 < words.Words.size(); ++i) {
            if (words.Words[i].Text == "not" && words.Words[i + 1].Text == "shown" &&
                (words.Words[i - 1].Text == "values" || words.Words[i - 1].Text == "value")) {
                notShown += words.Words[i - 2].Text.toInt();
            }
        }
        if (figures.size() == 1) {
            // One series: every figure, at its bar or in the legend.
            for (const QString& figure : figures[0]) EXPECT_TRUE(inPdf(figure)) << figure.toStdString();
        } else {
            // Bars side by side: every figure printed or counted as not
            // shown, none left out larger than a figure printed.
            int printed = 0, all = 0;
            std::vector<std::vector<double>> values;
            for (TCustomChartSeries* s : w->Chart1->SeriesList()) {
                if (!s->Active() || s->Kind() != TSeriesKind::Bar || !s->MarksVisible()) continue;
                values.emplace_back();
                for (int i = 0; i < s->Count(); ++i) values.back().push_back(std::fabs(s->Value(i)));
            }
            ASSERT_EQ(values.size(), figures.size());
            double smallestPrinted = std::numeric_limits<double>::max();
            for (std::size_t k = 0; k < figures.size(); ++k) {
                for (int i = 0; i < figures[k].size(); ++i) {
                    ++all;
                    if (!inPdf(figures[k][i])) continue;
                    ++printed;
                    smallestPrinted = std::min(smallestPrinted, values[k][static_cast<std::size_t>(i)]);
                }
            }
            // No figure of any series is left out while a smaller one prints.
            for (std::size_t k = 0; k < figures.size(); ++k) {
                for (int i = 0; i < figures[k].size(); ++i) {
                    if (inPdf(figures[k][i])) continue;
                    EXPECT_LE(values[k][static_cast<std::size_t>(i)], smallestPrinted)
                        << "series " << k << " lost " << figures[k][i].toStdString();
                }
            }
            EXPECT_EQ(printed + notShown, all) << printed << " printed, " << notShown << " counted as not shown";
            if (c.Out) {
                EXPECT_LT(printed, all) << "every figure printed";
            }
        }
        for (const QString& entry : legend) {
            for (const QString& word : entry.split(' ', Qt::SkipEmptyParts)) EXPECT_TRUE(inPdf(word)) << entry.toStdString();
        }
        if (c.Index == 6) {
            EXPECT_TRUE(inPdf("Realised") && inPdf("Unrealised")) << "the two accounts told apart";
        }
        if (const char* dir = ScreenshotDir()) {
            RunProgram("pdftoppm", {"-png", "-r", "60", QString::fromStdString(pdf),
                                    QString::fromUtf8(dir) + "/every-" + QString::fromLatin1(c.Name).replace(' ', '_')});
        }

        // The same pages as drawn: no text over another, an axis or the edge,
        // and each entry of the legend whole, on its lines.
        const QRect page(0, 0, 13200, 10200), target = page.adjusted(100, 100, -100, -100);
        std::vector<std::unique_ptr<testsupport::TDrawnPage>> drawn;
        drawn.push_back(std::make_unique<testsupport::TDrawnPage>(page.size()));
        {
            QPainter painter(drawn.back().get());
            w->Chart1->PrintPartial(painter, target, [&] {
                painter.end();
                drawn.push_back(std::make_unique<testsupport::TDrawnPage>(page.size()));
                painter.begin(drawn.back().get());
            });
        }
        QString all;
        for (const auto& one : drawn) {
            EXPECT_EQ(testsupport::PrintedTextProblems(*one, target), std::vector<std::string>());
            for (const auto& t : one->Texts()) all += t.Text;
        }
        all.remove(' ');
        for (const QString& entry : legend) EXPECT_TRUE(all.contains(QString(entry).remove(' '))) << entry.toStdString();
        w->Close();
    }
}

TEST_F(ChartFormsTest, YearAndPeriodEditsValidateOnLeaving) {
    TfrmGLCharts& w = Wizard(0);
    struct Case {
        QLineEdit* Edit;
        const char* Typed;
        const char* Shown;
        const char* Message;  // null: none
    };
    // A refusal names its box.
    const char* yearMessage = "Year invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17.";
    const char* yearToMessage =
        "Year To invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17.";
    const Case cases[] = {
        {w.editGLYear, "17", "2017", nullptr},
        {w.editGLYear, "50", "1950", nullptr},
        {w.editGLYear, "00", "2000", nullptr},
        {w.editGLYear, "ab", "ab", "'ab' is not a valid integer value for 'Year'"},
        {w.editGLYearTo, "202", "202", yearToMessage},
        {w.editGLYearTo, "49", "2049", nullptr},
        {w.editGLYear, "2017", "2017", nullptr},
        {w.editGLYear, "2050", "2050", yearMessage},
        {w.editGLPeriod, "13", "13", "Period must be between 1 and 12 if entered."},
        {w.editGLPeriod, "ab", "ab", "'ab' is not a valid integer value for 'Period'"},
        {w.editGLPeriodTo, "0", "0", "Period To must be between 1 and 12 if entered."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        if (c.Message) script_.Answer(mrOk);
        Type(c.Edit, QString::fromLatin1(c.Typed), w.chkBudget);
        EXPECT_EQ(c.Edit->text(), c.Shown);
        if (c.Message) {
            EXPECT_EQ(NewTexts(), (std::vector<std::string>{c.Message}));
            EXPECT_EQ(QApplication::focusWidget(), c.Edit) << "the focus goes back";
            EXPECT_EQ(c.Edit->selectedText(), c.Edit->text());
            c.Edit->clear();
            w.chkBudget->setFocus();
        } else {
            EXPECT_TRUE(NewTexts().empty());
        }
    }
    EXPECT_EQ(TfrmGLCharts::ReportYearTo(), 2049);
    // Entering a year edit shows its two digits selected; leaving for Cancel
    // checks nothing.
    w.editGLYearTo->setFocus();
    EXPECT_EQ(w.editGLYearTo->text(), "49");
    EXPECT_EQ(w.editGLYearTo->selectedText(), "49");
    w.editGLYearTo->setText("123");
    w.btnCancel->setFocus();
    EXPECT_TRUE(NewTexts().empty());
    // A message box or menu taking the focus away is no leaving: the edit is
    // not checked again behind its own message.
    w.editGLPeriod->setFocus();
    w.editGLPeriod->selectAll();
    testsupport::PressKey(&w, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    testsupport::PressKey(&w, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(w.editGLPeriod, &away);
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(w.editGLPeriod, &back);
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_EQ(w.editGLPeriod->text(), "13") << "coming back is no entering either";
    w.editGLPeriod->clear();
}

TEST_F(ChartFormsTest, ChecksBeforeABuildInTheirOrder) {
    TfrmGLCharts& w = Wizard(4);  // Account by Period
    // The printer comes first, even before a bad edit.
    auto none = std::make_unique<testsupport::NoPrinter>();
    SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", false);
    w.editGLPeriod->setFocus();
    w.editGLPeriod->setText("13");
    script_.Answer(mrNo).Answer(mrOk);
    w.btnNext->click();
    std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "You do not have a default printer defined.\r\rTo preview or print reports a printer must be "
                        "defined, though not necessarily attached.");
    SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
    none.reset();
    w.editGLPeriod->clear();

    struct Case {
        const char* Period;
        const char* Year;
        const char* PeriodTo;
        const char* YearTo;
        const char* Message;
        QLineEdit* Focus;
    };
    const Case cases[] = {
        {"13", "", "", "", "Period must be between 1 and 12 if entered", w.editGLPeriod},
        {"5", "", "", "", "Year must be entered if Period entered", w.editGLYear},
        {"", "", "3", "", "Year To must be entered if Period To entered", w.editGLYearTo},
        {"5", "17", "4", "17", "Period To must not be before Period From", w.editGLPeriodTo},
        {"", "18", "", "17", "Period To must not be before Period From", w.editGLPeriodTo},
        {"", "", "", "17", "Account must be selected", w.editGLAccount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        // The edits filled and validated as typing and leaving them would.
        const std::pair<QLineEdit*, const char*> edits[] = {
            {w.editGLYear, c.Year}, {w.editGLPeriodTo, c.PeriodTo}, {w.editGLYearTo, c.YearTo}, {w.editGLPeriod, c.Period}};
        for (const auto& [edit, text] : edits) {
            edit->setFocus();
            edit->setText(QString::fromLatin1(text));
        }
        script_.Answer(mrOk);
        testsupport::PressKey(&w, Qt::Key_Return);  // Enter: the default button with the focus in editGLPeriod
        EXPECT_EQ(NewTexts(), (std::vector<std::string>{std::string(c.Message) + "."}));
        EXPECT_EQ(QApplication::focusWidget(), c.Focus);
        EXPECT_TRUE(w.PanelOptions->isVisible());
        EXPECT_TRUE(ChartWindows().empty());
        for (QLineEdit* e : {w.editGLPeriod, w.editGLYear, w.editGLPeriodTo, w.editGLYearTo}) {
            e->setFocus();
            e->clear();
        }
        w.chkBudget->setFocus();
    }
}

TEST_F(ChartFormsTest, EnterValidatesTheFocusedYearAndTheToYearIsCopied) {
    TfrmGLCharts& w = Wizard(0);
    Type(w.editGLPeriodTo, "3", w.editGLYear);
    w.editGLYear->setText("24");
    testsupport::PressKey(&w, Qt::Key_Return);
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_EQ(TfrmGLCharts::ReportYear(), 2024);
    EXPECT_EQ(TfrmGLCharts::ReportYearTo(), 2024);
    EXPECT_EQ(w.editGLYearTo->text(), "24");
    ASSERT_EQ(ChartWindows().size(), 1u);
    EXPECT_EQ(ChartWindows()[0]->Chart1->Foot(), (QStringList{"2024 - 3/2024"}));
    EXPECT_TRUE(w.PanelReports->isVisible()) << "back on the list page";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChartFormsTest, CancelShowAndBudgetReset) {
    TfrmGLCharts& w = Wizard(1);
    EXPECT_FALSE(w.chkBudget->isChecked());
    w.chkBudget->setChecked(true);
    w.btnBackClick();
    w.btnNextClick();
    EXPECT_TRUE(w.chkBudget->isChecked()) << "Back and Next keep it";
    w.editGLPeriod->setFocus();
    w.editGLPeriod->setText("99");
    testsupport::PressKey(&w, Qt::Key_Escape);
    EXPECT_TRUE(NewTexts().empty()) << "Cancel with a bad period says nothing";
    EXPECT_FALSE(w.isVisible());
    TfrmGLCharts& again = Wizard(1);
    EXPECT_EQ(&again, &w);
    EXPECT_FALSE(w.chkBudget->isChecked());
    EXPECT_TRUE(w.editGLPeriod->text().isEmpty());
    EXPECT_EQ(TfrmGLCharts::ReportPeriod(), 0);
    EXPECT_EQ(w.editShowFrom->text(), "1");
}

TEST_F(ChartFormsTest, AccountPickerAndDeleteKeys) {
    TfrmGLCharts& w = Wizard(5);
    int index = 0;
    // A key typed in the number edit opens the picker ordered by number with
    // the key replayed; picking fills both edits.
    script_.OnModal([&](TForm& picker) {
        auto& search = static_cast<TfrmGLAccountSearch&>(picker);
        index = search.tblGLAccnt->IndexName() == "GLAccount" ? 1 : 2;
        EXPECT_EQ(search.FirstKey, U'5');
        search.SetGLAccountID(3);
        picker.SetModalResult(mrOk);
    });
    w.editGLAccount->setFocus();
    testsupport::PressKey(&w, Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(w.SelectedGLAccountID, 3);
    EXPECT_EQ(w.editGLAccount->text(), "5000");
    EXPECT_EQ(w.editAccountName->text(), "Rent");
    EXPECT_EQ(w.SelectedAccountType, 4);
    script_.OnModal([&](TForm& picker) {
        index = static_cast<TfrmGLAccountSearch&>(picker).tblGLAccnt->IndexName() == "GLAccount" ? 1 : 2;
        picker.SetModalResult(mrCancel);
    });
    w.editAccountName->setFocus();
    testsupport::PressKey(&w, Qt::Key_R, Qt::NoModifier, "r");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(w.SelectedGLAccountID, 3) << "cancel keeps the account";
    // Ctrl+Enter opens it with no key to replay.
    script_.OnModal([&](TForm& picker) {
        EXPECT_EQ(static_cast<TfrmGLAccountSearch&>(picker).FirstKey, 0u);
        picker.SetModalResult(mrCancel);
    });
    testsupport::PressKey(&w, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_TRUE(ChartWindows().empty()) << "no build";
    testsupport::PressKey(&w, Qt::Key_Delete);
    EXPECT_EQ(w.SelectedGLAccountID, 0);
    EXPECT_TRUE(w.editGLAccount->text().isEmpty() && w.editAccountName->text().isEmpty());
    EXPECT_EQ(w.SelectedAccountType, 4) << "the type stays";

    w.cboSubAccount[0]->SetKeyValue(Variant(7));
    w.cboSubAccount[1]->SetKeyValue(Variant(7));
    EXPECT_EQ(w.SelectedSubAccountID(1), 7);
    w.cboSubAccount[0]->setFocus();
    testsupport::PressKey(&w, Qt::Key_Delete);
    EXPECT_EQ(w.SelectedSubAccountID(1), 0);
    EXPECT_EQ(w.SelectedSubAccountID(2), 7) << "the other levels stay";

    // An open list is closed on its highlighted row before the later checks.
    w.cboSubAccount[0]->showPopup();
    w.cboSubAccount[0]->view()->setCurrentIndex(w.cboSubAccount[0]->model()->index(1, 0));
    script_.Answer(mrOk);
    w.btnNext->click();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Account must be selected."}));
    EXPECT_FALSE(w.cboSubAccount[0]->ListVisible());
    EXPECT_EQ(w.SelectedSubAccountID(1), 8);
}

TEST_F(ChartFormsTest, ChartsCommandToWindowsWhoseSeriesEqualTheDescription) {
    RegisterChartWindows();
    main->mnuGLChartsClick();
    auto* wizard = qobject_cast<TfrmGLCharts*>(Application().FindForm("frmGLCharts"));
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    QApplication::setActiveWindow(wizard);
    for (int index : {1, 4}) {
        wizard->lboReports->setCurrentRow(index);
        wizard->btnNextClick();
        if (index == 4) {
            wizard->SelectedGLAccountID = 2;
            wizard->SelectedAccountType = 3;
            wizard->editGLAccount->setText("4000");
            wizard->editAccountName->setText("Sales");
        }
        wizard->cboSubAccount[0]->SetKeyValue(Variant(7));
        Type(wizard->editGLYear, "24", wizard->chkBudget);
        wizard->btnNextClick();
    }
    main->mnuGLChartsClick();  // the same wizard again
    EXPECT_EQ(Application().FindForm("frmGLCharts"), wizard);
    const std::vector<TfrmSalesChart*> windows = ChartWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0]->objectName(), windows[1]->objectName());

    TGLChartOptions options;
    options.ListIndex = 4;
    options.Range.ReportYear = 2024;
    options.SubAccountID = {7, 0, 0};
    options.SubAccountText = {"East", "", ""};
    options.GLAccountID = 2;
    options.AccountType = 3;
    options.GLAccountText = "4000";
    options.AccountNameText = "Sales";
    const TChartDescription expected = Describe(options);
    TfrmSalesChart& w = *windows[1];
    EXPECT_EQ(w.Chart1->Foot(), (QStringList{"4000  Sales", "East", "From: 2024"}));
    ASSERT_NE(w.LineSeries[0], nullptr);
    const auto& points = expected.LineSeries(0)->Points;
    ASSERT_EQ(w.LineSeries[0]->Count(), static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(w.LineSeries[0]->Value(static_cast<int>(i)), points[i].Value);
        EXPECT_EQ(w.LineSeries[0]->Label(static_cast<int>(i)).toStdString(), points[i].Label);
    }
    EXPECT_EQ(points.front().Value, 1200) << "sales drawn above zero";

    windows[0]->Close();
    Application().ProcessMessages();
    EXPECT_EQ(ChartWindows().size(), 1u) << "closing one leaves the other";
}

// Fault pinned: the charts wizard offered the sub-accounts it had read first,
// and a chart of an account or sub-account renamed since it was chosen named
// it by its old name.
TEST_F(ChartFormsTest, ListsAndFootFollowTheChartOfAccounts) {
    auto names = [](TDBLookupComboBox& box) {
        QStringList shown;
        for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
        return shown;
    };
    TfrmGLCharts& w = Wizard(4);
    EXPECT_EQ(names(*w.cboSubAccount[0]), (QStringList{"East", "West"}));
    w.SelectedGLAccountID = 2;
    w.SelectedAccountType = 3;
    w.editGLAccount->setText("4000");
    w.editAccountName->setText("Sales");
    w.cboSubAccount[0]->SetKeyValue(Variant(7));
    Type(w.editGLYear, "24", w.chkBudget);
    // Another copy of the program renames both and adds a sub-account.
    ExecCompanySQL("UPDATE GLAccnt SET AccountName = 'Sales income' WHERE GLAccountID = 2");
    ExecCompanySQL("UPDATE GLAcSub1 SET SubAccountName = 'Eastern' WHERE SubAccountID = 7");
    AddSubAccount(1, 9, "N", "North");
    w.btnNextClick();
    const std::vector<TfrmSalesChart*> windows = ChartWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->Chart1->Foot(), (QStringList{"4000  Sales income", "Eastern", "From: 2024"}));
    EXPECT_EQ(w.SelectedAccountType, 3);
    EXPECT_EQ(names(*w.cboSubAccount[0]), (QStringList{"Eastern", "North", "West"}));
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
}

// Pins the failed build: the chart is computed before its window is made, so a
// statement that fails leaves no window and the cursor restored.
TEST_F(ChartFormsTest, FailedBuildLeavesNoWindowAndNoHourglass) {
    TfrmGLCharts& w = Wizard(1);
    ExecCompanySQL("DROP TABLE GLActual");
    script_.Answer(mrOk);
    w.btnNext->click();
    EXPECT_EQ(NewTexts().size(), 1u);
    EXPECT_TRUE(ChartWindows().empty());
    for (TForm* form : Application().Forms()) EXPECT_EQ(qobject_cast<TfrmSalesChart*>(form), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.PanelOptions->isVisible());
}

TEST_F(ChartFormsTest, TopExpensesBandEdits) {
    TfrmGLCharts& w = Wizard(6);
    w.editShowFrom->clear();
    w.editShowTo->setText("x1");
    script_.Answer(mrOk);
    w.btnNext->click();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"'x1' is not a valid integer value for 'To'"}));
    EXPECT_EQ(QApplication::focusWidget(), w.editShowTo);
    EXPECT_EQ(w.editShowFrom->text(), "1");
    EXPECT_TRUE(ChartWindows().empty());
    w.editShowTo->clear();
    w.btnNextClick();
    EXPECT_EQ(w.editShowTo->text(), "10");
    ASSERT_EQ(ChartWindows().size(), 1u);
    EXPECT_EQ(ChartWindows()[0]->Chart1->Title().first(), "Top 10 Expenses");
}

// Fault pinned: Top Expenses took a From of 0 and charted it as 1 ("Top 10
// Expenses"); a To before the From charted an empty band. Both are refused,
// naming the box, with the focus in it.
TEST_F(ChartFormsTest, TopExpensesRefusesABandOutsideTheRanks) {
    TfrmGLCharts& w = Wizard(6);
    struct Case {
        const char* from;
        const char* to;
        const char* message;
        QLineEdit* focus;
    };
    const Case cases[] = {
        {"0", "10", "From must be at least 1 (the largest expense)", w.editShowFrom},
        {"-2", "10", "From must be at least 1 (the largest expense)", w.editShowFrom},
        {"5", "3", "To must not be less than From.", w.editShowTo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        w.editShowFrom->setText(QString::fromLatin1(c.from));
        w.editShowTo->setText(QString::fromLatin1(c.to));
        script_.Answer(mrOk);
        w.btnNext->click();
        EXPECT_EQ(NewTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(QApplication::focusWidget(), c.focus);
        EXPECT_TRUE(ChartWindows().empty());
    }
    w.editShowFrom->setText(QStringLiteral("3"));
    w.editShowTo->setText(QStringLiteral("3"));
    w.btnNextClick();
    ASSERT_EQ(ChartWindows().size(), 1u);
    EXPECT_EQ(ChartWindows()[0]->Chart1->Title().first(), "Top Expenses 3 to 3");
}

// The wizard's pages and every chart in its views, saved as pictures.
TEST_F(ChartFormsTest, Screenshots) {
    if (!ScreenshotDir()) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    TfrmGLCharts& w = ShowGLChartsWizard();
    SaveScreenshot(w, "wizard_list");
    w.lboReports->setCurrentRow(4);
    w.btnNextClick();
    w.cboSubAccount[0]->SetKeyValue(Variant(7));
    SaveScreenshot(w, "wizard_account");
    w.btnBackClick();
    w.lboReports->setCurrentRow(6);
    w.btnNextClick();
    SaveScreenshot(w, "wizard_top");
    w.Close();
    for (int index = 0; index <= 6; ++index) {
        for (bool budget : {false, true}) {
            if (budget && index != 1 && index != 5) continue;
            TGLChartOptions options;
            options.ListIndex = index;
            options.Budget = budget;
            options.GLAccountID = 2;
            options.AccountType = 3;
            options.GLAccountText = "4000";
            options.AccountNameText = "Sales";
            if (index == 0 || index == 2 || index == 4) options.Range = {0, 2024, 0, 0};
            TfrmSalesChart* chart = ShowSalesChart(Describe(options));
            const QString name = QStringLiteral("chart%1%2").arg(index).arg(budget ? "_budget" : "");
            SaveScreenshot(*chart, name + "_opening");
            if (chart->mnuBar->isEnabled() && !chart->mnuBar->isChecked()) {
                chart->mnuBarClick();
                SaveScreenshot(*chart, name + "_bar");
            }
            if (chart->mnuPie->isEnabled()) {
                chart->mnuPieClick();
                SaveScreenshot(*chart, name + "_pie");
            }
            chart->Close();
        }
    }
}

}  // namespace
}  // namespace ostrel
