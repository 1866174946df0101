// The chart component read back from its Qt charts: three line and three bar
// series become three line series and one bar series of three sets side by
// side, with their values, labels, colours and per-set value labels; the pie
// shows in its own plot; a manual value range survives zoom, panning and
// switching series, and the reset brings it back exactly; right-button panning
// follows its switch; printing draws into a rectangle at a print resolution.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QImage>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QLocale>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <set>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "platform/chart_panel.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "tests/support/drawn_page.h"
#include "tests/support/format_settings_scope.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class ChartPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        window = std::make_unique<QWidget>();
        window->resize(800, 400);
        chart = new TChart(window.get());
        chart->setGeometry(0, 0, 800, 400);
    }

    TCustomChartSeries* Add(TSeriesKind kind, const QString& name, QColor colour, const QString& title,
                            std::vector<double> values) {
        auto* s = new TCustomChartSeries(kind, name, window.get());
        s->SetSeriesColor(colour);
        s->SetTitle(title);
        for (std::size_t i = 0; i < values.size(); ++i) s->Add(values[i], QStringLiteral("%1").arg(2021 + i));
        chart->AddSeries(s);
        return s;
    }

    // Three lines and three bars; the bars hidden.
    void AddSixSeries() {
        const std::vector<std::vector<double>> values = {{10, 20, 30}, {-5, 15, 25}, {5, 5, 5}};
        const QColor colours[] = {Qt::blue, Qt::red, QColor(0, 128, 0)};
        const QString titles[] = {"Revenue", "Expenses", "Income"};
        for (int k = 0; k < 3; ++k) lines[k] = Add(TSeriesKind::Line, "Line" + QString::number(k), colours[k], titles[k], values[k]);
        for (int k = 0; k < 3; ++k) {
            bars[k] = Add(TSeriesKind::Bar, "Bar" + QString::number(k), colours[k], titles[k], values[k]);
            bars[k]->SetActive(false);
        }
    }

    std::unique_ptr<QWidget> window;
    TChart* chart = nullptr;
    TCustomChartSeries* lines[3] = {};
    TCustomChartSeries* bars[3] = {};
};

template <class T>
std::vector<T*> SeriesOf(QChart* chart) {
    std::vector<T*> found;
    for (QAbstractSeries* s : chart->series())
        if (auto* t = qobject_cast<T*>(s)) found.push_back(t);
    return found;
}

// Whether name is drawn whole among texts: on consecutive texts, however its
// lines were broken.
bool DrawnWhole(const std::vector<testsupport::TDrawnPage::TText>& texts, const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString wanted = QString(name).remove(blanks);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        QString joined;
        for (std::size_t j = k; j < texts.size() && joined.size() < wanted.size(); ++j) {
            joined += QString(texts[j].Text).remove(blanks);
        }
        if (joined == wanted) return true;
    }
    return false;
}

// A chart printed into pages of target's size: the first, then each one
// that newPage starts.
struct TPrintedPages {
    std::vector<std::unique_ptr<testsupport::TDrawnPage>> Pages;
    std::vector<testsupport::TDrawnPage::TText> AllTexts() const {
        std::vector<testsupport::TDrawnPage::TText> all;
        for (const auto& page : Pages) all.insert(all.end(), page->Texts().begin(), page->Texts().end());
        return all;
    }
};
TPrintedPages PrintChart(TChart& chart, const QRect& target, bool continues) {
    TPrintedPages printed;
    printed.Pages.push_back(std::make_unique<testsupport::TDrawnPage>(target.size()));
    QPainter painter(printed.Pages.back().get());
    std::function<void()> newPage;
    if (continues) {
        newPage = [&] {
            painter.end();
            printed.Pages.push_back(std::make_unique<testsupport::TDrawnPage>(target.size()));
            painter.begin(printed.Pages.back().get());
        };
    }
    chart.PrintPartial(painter, target, newPage);
    return printed;
}

TEST_F(ChartPanelTest, LinesAndBarsOnOneCategoryAxis) {
    AddSixSeries();
    QChart* qt = chart->AxisChart();
    auto qtLines = SeriesOf<QLineSeries>(qt);
    ASSERT_EQ(qtLines.size(), 3u);
    EXPECT_TRUE(SeriesOf<QBarSeries>(qt).empty());
    EXPECT_EQ(qtLines[1]->points(), (QList<QPointF>{{0, -5}, {1, 15}, {2, 25}}));
    EXPECT_EQ(qtLines[1]->pen().color(), QColor(Qt::red));
    EXPECT_EQ(qtLines[2]->name(), "Income");
    auto* x = qobject_cast<QBarCategoryAxis*>(qt->axes(Qt::Horizontal).first());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->categories(), (QStringList{"2021", "2022", "2023"}));
    EXPECT_EQ(qtLines[0]->attachedAxes().first(), x);

    for (auto* l : lines) l->SetActive(false);
    for (auto* b : bars) b->SetActive(true);
    bars[0]->SetMarksVisible(false);
    bars[1]->SetMarksFontSize(7);
    EXPECT_TRUE(SeriesOf<QLineSeries>(chart->AxisChart()).empty());
    auto qtBars = SeriesOf<QBarSeries>(chart->AxisChart());
    ASSERT_EQ(qtBars.size(), 1u) << "bars side by side need one bar series";
    const QList<QBarSet*> sets = qtBars[0]->barSets();
    ASSERT_EQ(sets.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sets[k]->label(), bars[k]->Title());
        EXPECT_EQ(sets[k]->color(), bars[k]->SeriesColor());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sets[k]->at(i), bars[k]->Value(i));
    }
    EXPECT_TRUE(chart->BarValueLabelsShown());
    EXPECT_FALSE(qtBars[0]->isLabelsVisible()) << "the chart draws them, placed";
    EXPECT_EQ(sets[0]->labelColor().alpha(), 0) << "slot 0's labels hidden";
    EXPECT_EQ(sets[1]->labelColor(), QColor(Qt::black));
    EXPECT_GT(sets[0]->labelFont().pixelSize(), sets[1]->labelFont().pixelSize());
    EXPECT_EQ(chart->LegendTexts(), (QStringList{"Revenue", "Expenses", "Income"}));
    EXPECT_FALSE(chart->ShowingPie());
}

TEST_F(ChartPanelTest, PieInItsOwnPlotAndOneSeriesLegendListsPoints) {
    auto* pie = Add(TSeriesKind::Pie, "Pie", QColor(), QString(), {1200, 300});
    pie->SetActive(true);
    EXPECT_TRUE(chart->ShowingPie());
    auto pies = SeriesOf<QPieSeries>(chart->PieChart());
    ASSERT_EQ(pies.size(), 1u);
    ASSERT_EQ(pies[0]->count(), 2);
    EXPECT_EQ(pies[0]->slices()[0]->label(), "2021");
    EXPECT_EQ(pies[0]->slices()[1]->value(), 300);
    EXPECT_NE(pies[0]->slices()[0]->color(), pies[0]->slices()[1]->color());
    EXPECT_TRUE(chart->PieChart()->axes().isEmpty());
    EXPECT_EQ(chart->LegendTexts(), (QStringList{"1,200 2021", "300 2022"}));
    chart->SetLegendVisible(false);
    EXPECT_TRUE(chart->LegendTexts().isEmpty());
    pie->SetActive(false);
    EXPECT_FALSE(chart->ShowingPie());
}

TEST_F(ChartPanelTest, LegendValuesShowTheRegionsNoBreakSpace) {
    // South African formats: thousands grouped with a no-break space, the byte
    // 0xA0 in the engine's Windows-1252 text.
    testsupport::FormatSettingsScope formats;
    vovida::FormatSettings().ThousandSeparator = '\xA0';
    vovida::FormatSettings().DecimalSeparator = ',';
    auto* pie = Add(TSeriesKind::Pie, "Pie", QColor(), QString(), {1200.5, 300});
    pie->SetActive(true);
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(chart->LegendTexts(), (QStringList{"1" + nbsp + "200,5 2021", "300 2022"}));
}

TEST_F(ChartPanelTest, ManualRangeSurvivesZoomPanAndSwitchingAndComesBackOnReset) {
    AddSixSeries();
    chart->SetLeftAxisAutomatic(false);
    chart->SetLeftAxisRange(-10, 110);
    window->show();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(chart->VisibleMinimum(), -10);
    EXPECT_DOUBLE_EQ(chart->VisibleMaximum(), 110);

    chart->ZoomPercent(110);
    const double zoomedSpan = chart->VisibleMaximum() - chart->VisibleMinimum();
    EXPECT_NEAR(zoomedSpan, 120 / 1.1, 0.5);
    EXPECT_NEAR((chart->VisibleMaximum() + chart->VisibleMinimum()) / 2, 50, 0.5) << "zoom about the centre";
    chart->Pan(0, 40);
    EXPECT_GT(chart->VisibleMinimum(), -10 + (120 - zoomedSpan) / 2);
    const double pannedMin = chart->VisibleMinimum();
    // The view stays as the user left it when other series are drawn.
    for (auto* l : lines) l->SetActive(false);
    for (auto* b : bars) b->SetActive(true);
    EXPECT_NEAR(chart->VisibleMinimum(), pannedMin, 1e-9);
    chart->ZoomPercent(90);
    EXPECT_NEAR(chart->VisibleMaximum() - chart->VisibleMinimum(), zoomedSpan / 0.9, 0.5);

    chart->UndoZoom();
    EXPECT_DOUBLE_EQ(chart->VisibleMinimum(), -10);
    EXPECT_DOUBLE_EQ(chart->VisibleMaximum(), 110);
    auto* x = qobject_cast<QBarCategoryAxis*>(chart->AxisChart()->axes(Qt::Horizontal).first());
    EXPECT_EQ(x->min(), "2021");
    EXPECT_EQ(x->max(), "2023");
}

TEST_F(ChartPanelTest, RightButtonPansOnlyWhenAllowed) {
    AddSixSeries();
    chart->SetLeftAxisAutomatic(false);
    chart->SetLeftAxisRange(0, 100);
    window->show();
    QApplication::processEvents();
    QChartView* view = nullptr;
    for (QChartView* v : chart->findChildren<QChartView*>())
        if (v->isVisible()) view = v;
    ASSERT_NE(view, nullptr);
    auto drag = [&] {
        const QPointF from(200, 100), to(200, 160);
        QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &release);
    };
    chart->SetAllowPanning(false);
    drag();
    EXPECT_DOUBLE_EQ(chart->VisibleMinimum(), 0);
    chart->SetAllowPanning(true);
    drag();
    EXPECT_GT(chart->VisibleMinimum(), 0) << "dragging down shows higher values";
    EXPECT_NEAR(chart->VisibleMaximum() - chart->VisibleMinimum(), 100, 1e-6);
}

TEST(PrintCanvasScaleTest, ScreenProportionsAtMinus100AndFallingWithResolution) {
    EXPECT_DOUBLE_EQ(PrintCanvasScale(-100), 1.0);
    EXPECT_DOUBLE_EQ(PrintCanvasScale(0), 0.5);
    int previous = -6000;
    for (int r : {-5000, -1000, -300, -120, -100, -84, -34, 0, 4, 16}) {
        EXPECT_LT(PrintCanvasScale(r), PrintCanvasScale(previous)) << r;
        previous = r;
    }
}

TEST_F(ChartPanelTest, PrintsIntoTheRectangleOnly) {
    AddSixSeries();
    chart->SetTitle({"Income by Year", ""});
    chart->SetFoot({"From: 2021"});
    window->show();
    QApplication::processEvents();
    const QSize before = chart->AxisChart()->size().toSize();
    QImage page(1100, 850, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        chart->SetPrintResolution(-100);
        chart->PrintPartial(painter, QRect(100, 100, 900, 650));
    }
    auto inked = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255)) return true;
        return false;
    };
    EXPECT_FALSE(inked(QRect(0, 0, 1100, 99)));
    EXPECT_FALSE(inked(QRect(0, 0, 99, 850)));
    EXPECT_FALSE(inked(QRect(1001, 0, 99, 850)));
    EXPECT_TRUE(inked(QRect(100, 100, 900, 80))) << "the title";
    EXPECT_TRUE(inked(QRect(150, 250, 700, 400))) << "the plot";
    EXPECT_EQ(chart->AxisChart()->size().toSize(), before) << "the plot on screen is put back";
}

// A printed chart cut labels wider than their slot down to "1/...": labels
// for a page stand side by side while they fit, then smaller, then turned,
// then turned and thinned, and whatever is drawn fits its slot.
TEST(AxisLabelLayoutTest, SideBySideThenSmallerThenTurnedThenThinned) {
    testsupport::TestApplication();
    QStringList labels;
    for (int year : {2026, 2027})
        for (int period = 1; period <= 12; ++period) labels << QStringLiteral("%1/%2").arg(period).arg(year);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    auto widest = [&](int pixels) {
        QFont f(font);
        f.setPixelSize(pixels);
        double w = 0;
        for (const QString& l : labels) w = std::max(w, QFontMetricsF(f).horizontalAdvance(l));
        return w;
    };
    auto high = [&](int pixels) {
        QFont f(font);
        f.setPixelSize(pixels);
        return QFontMetricsF(f).height();
    };
    struct Case {
        const char* Name;
        double Slot;
        bool Turned;
        int Step;
        bool Smaller;
    };
    const Case cases[] = {
        {"wide slots", widest(12) + 5, false, 1, false},
        {"a little too narrow", widest(12) - 1, false, 1, true},
        {"narrower than the smallest label", widest(9) - 1, true, 1, false},
        {"narrower than a turned label", high(9) + 4.5, true, 1, true},
        {"half a turned label", (high(9) + 4) / 2 + 0.5, true, 2, true},
        {"a third of a turned label", (high(9) + 4) / 3 + 0.5, true, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TAxisLabelLayout layout = LayOutAxisLabels(labels, font, c.Slot);
        EXPECT_EQ(layout.Turned, c.Turned);
        EXPECT_EQ(layout.Step, c.Step);
        EXPECT_EQ(layout.PixelSize < 12, c.Smaller) << layout.PixelSize;
        EXPECT_GE(layout.PixelSize, 9);
        if (layout.Turned) {
            EXPECT_LE(high(layout.PixelSize) + 4, c.Slot * layout.Step);
            EXPECT_GE(layout.Height, widest(layout.PixelSize)) << "room below the axis for the longest label";
        } else {
            EXPECT_LE(widest(layout.PixelSize) + 4, c.Slot);
            EXPECT_GE(layout.Height, high(layout.PixelSize));
        }
    }
}

// Pins the fault where the printed Top Expenses chart ran its bar figures
// into each other ("19,250" eleven points into "18,569", five figures one
// unreadable run) and began the largest under the value axis, so it read
// "34,229", and the printed pie cut its slice names ("Sal...", "Cost ..."):
// the chart was laid out at the page's proportions and the window's height,
// narrowing the bars, and the figures kept their size. Printed, a chart's
// value labels stand beyond their bars' ends side by side, smaller, turned or
// thinned out as its axis labels do, the pie's names beside it whole, in
// columns, none over another, an axis or the edge, at every print resolution
// and in every view.
TEST_F(ChartPanelTest, PrintedValueLabelsAndSliceNamesStandClear) {
    testsupport::FormatSettingsScope defaults(true);
    const std::vector<std::pair<double, QString>> expenses = {
        {534229, "Salaries and Wages"}, {19250, "Cost of Goods Sold"}, {18569, "Rent or Lease Expense"},
        {18000, "Advertising and Promotion"}, {10737, "Utilities"}, {5400, "Office Supplies"}, {3586, "Insurance"},
        {3098, "Telephone"}, {2735, "Travel"}, {-1250, QString(50, 'W')}};
    auto* bar = new TCustomChartSeries(TSeriesKind::Bar, "BarSeries", window.get());
    auto* pie = new TCustomChartSeries(TSeriesKind::Pie, "PieSeries", window.get());
    bar->SetSeriesColor(Qt::red);
    for (const auto& [value, name] : expenses) {
        bar->Add(value, name.left(25));
        pie->Add(value, name);
    }
    pie->Add(40000, "Other");
    // Revenue, expenses and income of 24 periods side by side.
    std::vector<TCustomChartSeries*> periods;
    const QColor colours[] = {Qt::blue, Qt::red, QColor(0, 128, 0)};
    for (int k = 0; k < 3; ++k) {
        periods.push_back(new TCustomChartSeries(TSeriesKind::Bar, "Bar" + QString::number(k), window.get()));
        periods.back()->SetSeriesColor(colours[k]);
        for (int p = 0; p < 24; ++p) {
            periods.back()->Add(k == 2 ? 4100 - 900 * (p % 7) : 48000 + 1750 * k + 310 * p,
                                QStringLiteral("%1/%2").arg(1 + p % 12).arg(26 + p / 12));
        }
    }
    auto show = [&](TCustomChartSeries* shown) {
        for (TCustomChartSeries* s : chart->SeriesList()) chart->RemoveSeries(s);
        if (shown == nullptr) {
            for (TCustomChartSeries* s : periods) chart->AddSeries(s);
        } else {
            chart->AddSeries(shown);
        }
    };
    chart->SetTitle({"Top 10 Expenses", ""});
    chart->SetFoot({"1/26 - 12/26"});
    chart->SetLeftAxisAutomatic(false);
    // Without the legend, which repeats the figures and names in its own way.
    chart->SetLegendVisible(false);
    window->show();
    // The chart window's chart, 1042 by 396, printed on a landscape page at
    // 300 dots an inch: as shown (resolution -100), made twice as high (0),
    // made smaller (-120); the figures at each size the window offers.
    struct Case {
        const char* what;
        int view;  // 0: Top Expenses' bars, 1: its pie, 2: three bars a period
        QSize window;
        int resolution;
        int points;
    };
    const Case cases[] = {
        {"bars as shown", 0, QSize(1042, 396), -100, 8},
        {"bars of a window twice as high, 9 points", 0, QSize(1042, 792), 0, 9},
        {"bars of a smaller window, 7 points", 0, QSize(990, 376), -120, 7},
        {"three bars a period for two years", 2, QSize(1042, 396), -100, 8},
        {"the pie as shown", 1, QSize(1042, 396), -100, 8},
        {"the pie of a window twice as high, 9 points", 1, QSize(1042, 792), 0, 9},
    };
    const QRect target(0, 0, 3000, 2250);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.view == 0 ? bar : c.view == 1 ? pie : nullptr);
        chart->SetBottomAxisLabels(c.view == 2);  // Top Expenses names its bars in the legend
        chart->SetLeftAxisRange(c.view == 2 ? 0 : 0, c.view == 2 ? 60000 : 534229 * 1.1);
        for (TCustomChartSeries* s : {bar, pie, periods[0], periods[1], periods[2]}) s->SetMarksFontSize(c.points);
        chart->setGeometry(QRect(QPoint(0, 0), c.window));
        window->resize(c.window);
        QApplication::processEvents();
        const QSize before = chart->AxisChart()->size().toSize();
        testsupport::TDrawnPage page(target.size());
        {
            QPainter painter(&page);
            chart->SetPrintResolution(c.resolution);
            chart->PrintPartial(painter, target);
        }
        EXPECT_EQ(testsupport::PrintedTextProblems(page, target), std::vector<std::string>());
        if (const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR")) {
            QImage picture(target.size(), QImage::Format_RGB32);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            chart->PrintPartial(painter, target);
            painter.end();
            picture.scaledToWidth(1100, Qt::SmoothTransformation)
                .save(QString::fromLocal8Bit(dir) + "/printed_labels_" + QString::number(&c - cases) + ".png");
        }
        EXPECT_EQ(chart->AxisChart()->size().toSize(), before) << "the plot on screen is put back";
        std::map<QString, int> drawn;
        for (const testsupport::TDrawnPage::TText& t : page.Texts()) ++drawn[t.Text];
        if (c.view == 0) {
            // Every figure whole, once.
            for (const char* figure : {"534,229", "19,250", "18,569", "18,000", "10,737", "5,400", "3,586", "3,098", "2,735", "-1,250"}) {
                EXPECT_EQ(drawn[QString::fromLatin1(figure)], 1) << figure;
            }
        } else if (c.view == 2) {
            // Figures whole, of bars 7 pixels wide side by side: beside,
            // turned or inside their bars, each printed or counted.
            std::map<QString, int> values;
            for (TCustomChartSeries* s : periods) {
                for (int i = 0; i < s->Count(); ++i) ++values[QString::fromStdString(FormatFloat("#,##0", s->Value(i)))];
            }
            int figures = 0, notShown = 0;
            for (const auto& [text, count] : drawn) {
                figures += values.count(text) ? count : 0;
                if (text.endsWith(QStringLiteral(" not shown"))) notShown += text.section(QLatin1Char(' '), 0, 0).toInt();
            }
            // Every figure printed or counted as not shown.
            EXPECT_EQ(figures + notShown, 72) << [&] {
                std::string all;
                for (const auto& [text, count] : drawn) all += text.toStdString() + "|";
                return all;
            }();
        } else {
            // Every name whole on its lines, one after another.
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            const auto& texts = page.Texts();
            for (int i = 0; i < pie->Count(); ++i) {
                const QString name = QString(pie->Label(i)).remove(blanks);
                bool whole = false;
                for (std::size_t k = 0; k < texts.size() && !whole; ++k) {
                    QString joined;
                    for (std::size_t j = k; j < texts.size() && joined.size() < name.size(); ++j) {
                        joined += QString(texts[j].Text).remove(blanks);
                    }
                    whole = joined == name;
                }
                EXPECT_TRUE(whole) << pie->Label(i).toStdString();
            }
        }
    }
}

// A foot line of the account "WWWWWWWWWW" named with 50 W's ran past both
// edges of the printed page: a caption line wraps at blanks within the width,
// and a word wider than the width makes the font smaller until it fits.
TEST(CaptionWrapTest, WrapsAtBlanksAndShrinksForAWordWiderThanTheLine) {
    testsupport::TestApplication();
    struct Case {
        const char* Name;
        QString Text;
        double Width;
        int MinLines, MaxLines;  // the number of lines expected
        bool Smaller;            // the font had to shrink
    };
    const QString account = QString(10, 'W') + "  " + QString(50, 'W');
    const Case cases[] = {
        {"fits", "Income by Period", 400, 1, 1, false},
        {"empty", "", 400, 1, 1, false},
        {"wraps at blanks", "Revenue, Expenses, Income by Period", 120, 2, 4, false},
        {"a word wider than the line", account, 300, 2, 2, true},
        {"fits once smaller", QString(50, 'W'), 300, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(12);
        font.setBold(true);
        const QStringList lines = WrapCaptionLine(c.Text, &font, c.Width);
        EXPECT_GE(lines.size(), c.MinLines) << lines.join('|').toStdString();
        EXPECT_LE(lines.size(), c.MaxLines) << lines.join('|').toStdString();
        EXPECT_EQ(font.pixelSize() < 12, c.Smaller);
        for (const QString& line : lines) EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), c.Width) << line.toStdString();
        EXPECT_EQ(lines.join(' ').split(' ', Qt::SkipEmptyParts), c.Text.split(' ', Qt::SkipEmptyParts))
            << "every word whole, in order";
    }
}

// Pins the fault where a printed legend drew only the entries its height
// held: Top Expenses of 43 accounts with names of 49 characters printed 28
// of its entries, and eleven figures stood nowhere on the page, with nothing
// to say so. Printed, every entry's value and whole name is on a page (more
// columns, a smaller size, then the pages that follow), none over another;
// where no page follows, and on the screen, the legend says how many it
// leaves out.
TEST_F(ChartPanelTest, EveryLegendEntryIsPrintedOrCounted) {
    testsupport::FormatSettingsScope defaults(true);
    chart->SetTitle({"Top 45 Expenses", ""});
    chart->SetFoot({"1/26 - 12/26"});
    chart->SetBottomAxisLabels(false);
    chart->SetLeftAxisAutomatic(false);
    chart->SetPrintResolution(-100);  // the chart window as shown
    window->resize(1042, 396);
    chart->setGeometry(0, 0, 1042, 396);
    window->show();
    const QRect target(0, 0, 3000, 2250);
    struct Case {
        int accounts;
        bool pie;
        bool names;  // the pie's names beside it
    };
    // A hundred and fifty slices, unnamed beside the pie: a legend longer
    // than a page.
    for (const Case c : {Case{10, false, true}, Case{20, true, true}, Case{45, false, true}, Case{45, true, true},
                         Case{150, true, false}}) {
        SCOPED_TRACE(std::to_string(c.accounts) + (c.pie ? " slices" : " bars"));
        auto* series = new TCustomChartSeries(c.pie ? TSeriesKind::Pie : TSeriesKind::Bar, "Series", window.get());
        series->SetSeriesColor(Qt::red);
        series->SetMarksVisible(c.names);
        for (int i = 0; i < c.accounts; ++i) {
            series->Add(1250 - 5 * i, QStringLiteral("Expense account number %1 of a long name, as kept").arg(i + 1));
        }
        chart->AddSeries(series);
        chart->SetLeftAxisRange(0, 1375);
        QApplication::processEvents();

        if (const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR")) {
            std::vector<QImage> pictures(1, QImage(target.size(), QImage::Format_RGB32));
            pictures.back().fill(Qt::white);
            QPainter painter(&pictures.back());
            chart->PrintPartial(painter, target, [&] {
                painter.end();
                pictures.emplace_back(target.size(), QImage::Format_RGB32);
                pictures.back().fill(Qt::white);
                painter.begin(&pictures.back());
            });
            painter.end();
            for (std::size_t k = 0; k < pictures.size(); ++k) {
                pictures[k].scaledToWidth(1100, Qt::SmoothTransformation)
                    .save(QStringLiteral("%1/printed_legend_%2%3_%4.png")
                              .arg(QString::fromLocal8Bit(dir)).arg(c.accounts).arg(c.pie ? "pie" : "bars").arg(k + 1));
            }
        }
        const TPrintedPages printed = PrintChart(*chart, target, true);
        EXPECT_EQ(printed.Pages.size() > 1, c.accounts > 100) << printed.Pages.size() << " pages";
        for (const auto& page : printed.Pages) {
            EXPECT_EQ(testsupport::PrintedTextProblems(*page, target), std::vector<std::string>());
        }
        const auto texts = printed.AllTexts();
        for (int i = 0; i < series->Count(); ++i) {
            const QString value = ScreenText(FormatFloat("#,##0.###", series->Value(i)));
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.Text == value; }))
                << value.toStdString();
            EXPECT_TRUE(DrawnWhole(texts, series->Label(i))) << series->Label(i).toStdString();
        }

        // One page only: what it holds, and how many it leaves out (counted
        // where no names stand beside a pie).
        auto leftOut = [](const std::vector<testsupport::TDrawnPage::TText>& texts) {
            static const QRegularExpression note(QStringLiteral("^(\\d+) more not shown$"));
            for (const auto& t : texts) {
                if (const QRegularExpressionMatch m = note.match(t.Text); m.hasMatch()) return m.captured(1).toInt();
            }
            return 0;
        };
        const TPrintedPages one = PrintChart(*chart, target, false);
        ASSERT_EQ(one.Pages.size(), 1u);
        EXPECT_EQ(testsupport::PrintedTextProblems(*one.Pages[0], target), std::vector<std::string>());
        int missing = 0;
        for (int i = 0; i < series->Count(); ++i) missing += !DrawnWhole(one.Pages[0]->Texts(), series->Label(i));
        if (!(c.pie && c.names)) {
            EXPECT_EQ(leftOut(one.Pages[0]->Texts()), missing);
        }
        EXPECT_EQ(leftOut(one.Pages[0]->Texts()) > 0, printed.Pages.size() > 1);

        // The screen's legend, in a window too low for it (the pie's own
        // names hidden).
        if (c.accounts < 20) {
            delete series;
            continue;
        }
        series->SetMarksVisible(false);
        window->resize(1042, 250);
        chart->setGeometry(0, 0, 1042, 250);
        QApplication::processEvents();
        testsupport::TDrawnPage screen(chart->size());
        chart->render(&screen);
        int shown = 0;
        for (const auto& t : screen.Texts()) shown += t.Text.startsWith(QStringLiteral("Expense account"));
        EXPECT_LT(shown, series->Count());
        EXPECT_EQ(leftOut(screen.Texts()), series->Count() - shown);
        window->resize(1042, 396);
        chart->setGeometry(0, 0, 1042, 396);
        delete series;
    }
}

// Pins the faults where a printed bar chart of three series printed three of
// its nine figures though the page had room, and where Top Expenses of 45 bars
// labelled bars 1, 4, 7, ..., so that the second largest had no figure: every
// figure that has a place prints, the largest take theirs first, none is over
// another or past the area, and those left out are counted. A plot too small
// for its figures leaves some out, and none larger than a figure shown.
TEST(ValueLabelPlacesTest, EveryFigureWithAPlacePrintsLargestFirst) {
    testsupport::TestApplication();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    struct TCase {
        const char* What;
        int Series, Periods;
        double Width;  // of the area
        bool All;      // every figure finds a place
        bool Sample;   // Sample Data's revenue, expenses and income, in the last three periods
        bool Out = false;  // too many figures for the plot: some are left out
    };
    const TCase cases[] = {{"three series, three periods", 3, 3, 600, true, false},
                           {"three series, twelve periods", 3, 12, 700, true, false},
                           {"two series, twelve periods", 2, 12, 500, true, false},
                           {"Sample Data's three series", 3, 12, 400, true, true},
                           {"45 bars", 1, 45, 600, false, false},
                           {"200 bars", 1, 200, 300, false, false, true}};
    // Revenue, expenses and income of Sample Data's last three periods: bars
    // narrower than their figures, the tallest eleven times the others, and
    // one below the base with no room beneath it.
    const double sample[3][3] = {{798750, 79893, 56145}, {707250, 72798, 69267}, {91500, 7095, -13122}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QRectF area(0, 0, c.Width, 300);
        const double category = c.Width / c.Periods, bar = category * 0.8 / c.Series;
        std::vector<TValueLabel> labels;
        for (int p = 0; p < c.Periods; ++p) {
            for (int k = 0; k < c.Series; ++k) {
                // Near each other in each period, falling across the periods;
                // the third series small and once below the base.
                // Too many: bars of every height, tall and short side by side.
                const double value = c.Out           ? 20000 + (p * 7919) % 500000 + p
                                     : c.Sample      ? (p < 9 ? 0 : sample[k][p - 9])
                                     : c.Series == 1 ? 534229 - 11000.0 * p - (p == 1 ? 300000 : 0)
                                     : k == 2        ? (p == 5 ? -13122 : 72798 - 997.0 * p)
                                                     : 798750 - 91500.0 * k - 1000.0 * p;
                const double base = c.Sample ? 290 : 250, scale = c.Sample ? 3000 : c.Out ? 2100 : 4000;
                const double end = std::clamp(base - value / scale, area.top(), area.bottom());
                labels.push_back({QString::fromStdString(FormatFloat("#,##0", value)),
                                  category * p + category * 0.1 + bar * (k + 0.5), end, end <= base, k, value, base,
                                  bar});
            }
        }
        const TValueLabelPlaces places = PlaceValueLabels(labels, font, bar, area, 8);
        std::set<QString> shown;
        for (const auto& box : places.Boxes) {
            shown.insert(box.Text);
            EXPECT_TRUE(area.contains(box.Box)) << box.Text.toStdString();
        }
        EXPECT_EQ(places.NotShown, static_cast<int>(labels.size() - places.Boxes.size()));
        if (c.All) {
            EXPECT_EQ(places.NotShown, 0);
        }
        if (c.Out) {
            EXPECT_GT(places.NotShown, 0);
        }
        if (c.Sample) {
            for (const auto& box : places.Boxes) EXPECT_FALSE(box.OverBar) << box.Text.toStdString() << " over a bar";
        }
        for (std::size_t i = 0; i < places.Boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < places.Boxes.size(); ++j) {
                EXPECT_FALSE(places.Boxes[i].Box.intersects(places.Boxes[j].Box))
                    << places.Boxes[i].Text.toStdString() << " over " << places.Boxes[j].Text.toStdString();
            }
        }
        // No figure is left out while a smaller one shows.
        for (const TValueLabel& out : labels) {
            if (shown.count(out.Text)) continue;
            for (const TValueLabel& in : labels) {
                if (shown.count(in.Text)) {
                    EXPECT_GE(std::fabs(in.Value), std::fabs(out.Value))
                        << out.Text.toStdString() << " left out, " << in.Text.toStdString() << " shown";
                }
            }
        }
        // The two largest of each series keep their figures.
        for (int k = 0; k < c.Series; ++k) {
            std::vector<const TValueLabel*> own;
            for (const TValueLabel& l : labels) {
                if (l.Series == k) own.push_back(&l);
            }
            std::sort(own.begin(), own.end(), [](auto* l, auto* r) { return std::fabs(l->Value) > std::fabs(r->Value); });
            for (std::size_t n = 0; n < 2 && n < own.size(); ++n) {
                EXPECT_TRUE(shown.count(own[n]->Text)) << own[n]->Text.toStdString();
            }
        }
    }
}

// Pins the faults where, on the screen, the first of 45 bars read "4,229" for
// 534,229 (Qt's label, wider than the bar, was cut at the plot's edge), and
// where Sample Data's income of -13,122, a bar below the base with no room
// beneath it, had no figure and no count. Every figure drawn is whole and one
// of the bars'; the rest are counted; no figure is left out while a smaller
// one is drawn, in a window too small for its figures too.
TEST_F(ChartPanelTest, ScreenFiguresAreWholeOrCounted) {
    struct TCase {
        const char* What;
        std::vector<std::vector<double>> Series;  // the values of each bar series
        QSize Size;
        bool All;  // every figure drawn
        bool Out = false;  // too many figures for the plot: some are left out
    };
    std::vector<double> expenses;
    for (int i = 0; i < 45; ++i) expenses.push_back(i == 0 ? 534229 : 222750 - 4500.0 * i);
    // Sample Data's revenue, expenses and income of the periods with figures.
    const std::vector<std::vector<double>> sample = {{798750, 79893, 56145}, {707250, 72798, 69267}, {91500, 7095, -13122}};
    // Bars of every height, tall and short side by side.
    std::vector<double> crowded;
    for (int i = 0; i < 120; ++i) crowded.push_back(i == 0 ? 534229 : 20000 + (i * 7919) % 500000 + i);
    const TCase cases[] = {{"45 bars", {expenses}, QSize(1042, 396), false},
                           {"Sample Data's three series", sample, QSize(1042, 396), true},
                           {"Sample Data's three series, smaller", sample, QSize(800, 400), true},
                           {"120 bars in a small window", {crowded}, QSize(600, 300), false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<TCustomChartSeries*> before = chart->SeriesList();
        for (TCustomChartSeries* s : before) delete s;
        std::map<QString, double> figures;  // of the bars, with their values
        std::size_t bars = 0;
        const QColor colours[] = {Qt::blue, Qt::red, QColor(0, 128, 0)};
        for (std::size_t k = 0; k < c.Series.size(); ++k) {
            auto* bar = new TCustomChartSeries(TSeriesKind::Bar, QStringLiteral("Bar%1").arg(k), window.get());
            bar->SetSeriesColor(colours[k]);
            for (std::size_t i = 0; i < c.Series[k].size(); ++i) {
                const double value = c.Series[k][i];
                bar->Add(value, QStringLiteral("Name %1").arg(i));
                figures[QString::fromStdString(FormatFloat("#,##0", value))] = value;
                ++bars;
            }
            chart->AddSeries(bar);
        }
        chart->SetBottomAxisLabels(false);
        chart->SetLegendVisible(false);
        const double largest = c.Series[0][0] > 700000 ? 798750 : 534229;
        chart->SetLeftAxisAutomatic(c.Series.size() > 1);
        if (c.Series.size() == 1) chart->SetLeftAxisRange(0, largest * 1.1);
        window->resize(c.Size);
        chart->setGeometry(QRect(QPoint(0, 0), c.Size));
        window->show();
        QApplication::processEvents();
        testsupport::TDrawnPage screen(chart->size());
        chart->render(&screen);
        std::size_t drawn = 0, notShown = 0;
        std::set<QString> seen;
        for (const auto& t : screen.Texts()) {
            if (t.Text.endsWith(QStringLiteral(" not shown"))) {
                notShown += t.Text.section(QLatin1Char(' '), 0, 0).toUInt();
                continue;
            }
            if (t.Text.startsWith(QStringLiteral("Name"))) continue;
            // The value axis' labels: round hundred thousands, no bar's figure.
            if (!t.Text.contains(QLatin1Char(',')) || QString(t.Text).remove(QLatin1Char(',')).toLongLong() % 100000 == 0) {
                continue;
            }
            EXPECT_TRUE(figures.count(t.Text)) << t.Text.toStdString() << " is no bar's figure";
            seen.insert(t.Text);
            ++drawn;
        }
        EXPECT_TRUE(seen.count(QString::fromStdString(FormatFloat("#,##0", largest))));
        EXPECT_EQ(drawn + notShown, bars) << drawn << " drawn, " << notShown << " counted as not shown";
        if (c.All) {
            EXPECT_EQ(notShown, 0u);
            for (const auto& [text, value] : figures) EXPECT_TRUE(seen.count(text)) << text.toStdString();
        }
        if (c.Out) {
            EXPECT_GT(bars - drawn, 0u) << "every figure drawn";
        }
        for (const auto& [out, outValue] : figures) {
            if (seen.count(out)) continue;
            for (const QString& in : seen) {
                EXPECT_GE(std::fabs(figures[in]), std::fabs(outValue)) << out.toStdString() << " left out, " << in.toStdString() << " drawn";
            }
        }
    }
}

// Pins the fault where the arms to many small slices of a printed pie ran
// straight across both large slices to names placed far from their slice:
// an arm that would cross the pie goes round it, and none enters it.
TEST(PieLabelArmsTest, NoArmCrossesThePie) {
    const QPointF centre(500, 400);
    const double radius = 200, arm = 24;
    const double column = radius + arm + 3;
    // Names down both sides, each to a slice of its own round the pie.
    std::vector<TPieArm> arms;
    for (double angle = 0; angle < 360; angle += 7.5) {
        const int k = static_cast<int>(arms.size());
        arms.push_back({angle, QPointF(centre.x() + (k % 2 ? column : -column), 120 + (k * 37) % 580)});
    }
    const std::vector<QPolygonF> paths = PieLabelArms(centre, radius, arm, arms);
    ASSERT_EQ(paths.size(), arms.size());
    int routed = 0;
    for (std::size_t k = 0; k < arms.size(); ++k) {
        SCOPED_TRACE("angle " + std::to_string(arms[k].Angle));
        const QPolygonF& path = paths[k];
        ASSERT_GE(path.size(), 3);
        EXPECT_EQ(path.back(), arms[k].End);
        routed += path.size() > 3;
        // Every point of every piece but the arm's start on the edge lies
        // outside the pie.
        for (int i = 1; i < path.size(); ++i) {
            for (int step = i == 1 ? 1 : 0; step <= 20; ++step) {
                const QPointF p = path[i - 1] + (path[i] - path[i - 1]) * (step / 20.0);
                EXPECT_GE(std::hypot(p.x() - centre.x(), p.y() - centre.y()), radius - 0.01) << i << " " << step;
            }
        }
    }
    EXPECT_GT(routed, 0) << "some arms had to go round";
}

TEST_F(ChartPanelTest, SeriesLeaveTheChartWhenFreedAndOutliveIt) {
    AddSixSeries();
    delete lines[0];
    EXPECT_EQ(chart->SeriesList().size(), 5u);
    EXPECT_EQ(SeriesOf<QLineSeries>(chart->AxisChart()).size(), 2u);
    delete chart;
    EXPECT_EQ(lines[1]->ParentChart(), nullptr);
    lines[1]->Add(1, "x");  // no chart to tell
}

}  // namespace
}  // namespace ostrel

