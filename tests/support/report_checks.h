// Checks of generated report pages, for the tests of every layout: a text dump
// of the pages, the page-geometry check, the rows of a page's body, the
// amounts as printed and as an .xlsx file holds them, and the texts as a
// device draws them. For tests only.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/report_pages.h"

namespace testsupport {

// One line per item, pages in order and within a page by top then left:
// "page top left text" for texts ("*" after the text marks bold) and
// "page top left rule width" for lines; positions in points, one decimal.
inline std::vector<std::string> DumpReportPages(const ostrel::TReportPages& pages) {
    std::vector<std::string> dump;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        struct Entry {
            double top, left;
            QString line;
        };
        std::vector<Entry> entries;
        const ostrel::TReportPage& page = pages.Page(n);
        for (const ostrel::TPageText& t : page.Texts) {
            entries.push_back({t.Rect.top(), t.Rect.left(),
                               QStringLiteral("%1 %2 %3 %4%5").arg(n).arg(t.Rect.top(), 0, 'f', 1)
                                   .arg(t.Rect.left(), 0, 'f', 1).arg(t.Text, t.Font.Bold ? "*" : "")});
        }
        for (const ostrel::TPageLine& l : page.Lines) {
            const double top = std::min(l.Line.y1(), l.Line.y2());
            const double left = std::min(l.Line.x1(), l.Line.x2());
            entries.push_back({top, left, QStringLiteral("%1 %2 %3 rule %4").arg(n).arg(top, 0, 'f', 1)
                                              .arg(left, 0, 'f', 1).arg(l.Line.length(), 0, 'f', 1)});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        for (const Entry& e : entries) dump.push_back(e.line.toStdString());
    }
    return dump;
}

// What is wrong with the pages' geometry: an item outside the printable area,
// or two texts whose glyphs overlap. Empty when all is well.
inline std::vector<std::string> PageGeometryProblems(const ostrel::TReportPages& pages) {
    std::vector<std::string> problems;
    const QRectF area = pages.PrintableArea().adjusted(-0.01, -0.01, 0.01, 0.01);
    for (int n = 1; n <= pages.PageCount(); ++n) {
        const ostrel::TReportPage& page = pages.Page(n);
        const std::string where = "page " + std::to_string(n) + ": ";
        for (std::size_t i = 0; i < page.Texts.size(); ++i) {
            const ostrel::TPageText& a = page.Texts[i];
            if (!area.contains(a.Extent)) problems.push_back(where + "outside the printable area: " + a.Text.toStdString());
            for (std::size_t j = i + 1; j < page.Texts.size(); ++j) {
                const ostrel::TPageText& b = page.Texts[j];
                if (a.Extent.adjusted(0.01, 0.01, -0.01, -0.01).intersects(b.Extent)) {
                    problems.push_back(where + "overlapping: " + a.Text.toStdString() + " / " + b.Text.toStdString());
                }
            }
        }
        for (const ostrel::TPageLine& l : page.Lines) {
            if (!area.contains(l.Line.p1()) || !area.contains(l.Line.p2())) {
                problems.push_back(where + "line outside the printable area");
            }
        }
    }
    return problems;
}

// The rows of a page's body (the texts of every band but the title, the
// column header and the page footer), top to bottom; a row is the texts that
// share a top, left to right.
inline std::vector<std::vector<const ostrel::TPageText*>> BodyRows(const ostrel::TReportPage& page) {
    std::map<double, std::vector<const ostrel::TPageText*>> rows;
    for (const ostrel::TPageText& t : page.Texts) {
        if (t.Band == ostrel::TQRBandType::rbTitle || t.Band == ostrel::TQRBandType::rbColumnHeader ||
            t.Band == ostrel::TQRBandType::rbPageFooter) {
            continue;
        }
        rows[t.Rect.top()].push_back(&t);
    }
    std::vector<std::vector<const ostrel::TPageText*>> out;
    for (auto& [top, row] : rows) {
        std::stable_sort(row.begin(), row.end(), [](const ostrel::TPageText* a, const ostrel::TPageText* b) {
            return a->Rect.left() < b->Rect.left();
        });
        out.push_back(std::move(row));
    }
    return out;
}

// Whether a row holds a text that isFooter picks out.
inline bool RowHas(const std::vector<const ostrel::TPageText*>& row,
                   const std::function<bool(const ostrel::TPageText&)>& isFooter) {
    return std::any_of(row.begin(), row.end(), [&](const ostrel::TPageText* t) { return isFooter(*t); });
}

// The pages whose body starts with a totals line (a row that holds a text
// isFooter picks out), one line each ("page 3 starts with Period Totals:");
// empty when no page does.
inline std::vector<std::string> PagesStartingWithAFooter(const ostrel::TReportPages& pages,
                                                         const std::function<bool(const ostrel::TPageText&)>& isFooter) {
    std::vector<std::string> problems;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        const auto rows = BodyRows(pages.Page(n));
        if (!rows.empty() && RowHas(rows.front(), isFooter)) {
            problems.push_back("page " + std::to_string(n) + " starts with " + rows.front().front()->Text.toStdString());
        }
    }
    return problems;
}

// A printed figure as a plain decimal: "8,977.20CR" and "(8,977.20)" are
// -8977.2, "0.30" is 0.3.
inline std::string PrintedDecimal(QString text) {
    bool minus = false;
    if (text.startsWith('(') && text.endsWith(')')) {
        minus = true;
        text = text.mid(1, text.size() - 2);
    }
    if (text.endsWith(QLatin1String("CR"))) {
        minus = true;
        text.chop(2);
    }
    if (text.startsWith('-')) {
        minus = true;
        text.remove(0, 1);
    }
    text.remove(',');
    if (text.contains('.')) {
        while (text.endsWith('0')) text.chop(1);
        if (text.endsWith('.')) text.chop(1);
    }
    return (minus && text != "0" ? "-" : "") + text.toStdString();
}

// The amounts of the pages, in the order of their lines, as printed.
inline std::vector<std::string> PrintedAmountDecimals(const ostrel::TReportPages& pages) {
    std::vector<std::string> decimals;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const auto& row : BodyRows(pages.Page(n))) {
            for (const ostrel::TPageText* t : row) {
                if (t->IsNumber) decimals.push_back(PrintedDecimal(t->Text));
            }
        }
    }
    return decimals;
}

// The amounts of an .xlsx file, in its rows' order, as the decimals its cells
// hold: the text of each number cell of the sheet's XML, read by Python.
inline std::vector<std::string> XlsxAmountDecimals(const QString& path) {
    const QString script = QStringLiteral(
        "import re, sys, zipfile, decimal\n"
        "xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
        "for cell in re.findall(r'<c r=\"[A-Z]+[0-9]+\"[^>]*>.*?</c>|<c [^>]*/>', xml):\n"
        "    v = re.search(r'<v>([^<]*)</v>', cell)\n"
        "    if v and ' t=\"' not in cell.split('>')[0]:\n"
        "        print(format(decimal.Decimal(v.group(1)).normalize(), 'f'))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    std::vector<std::string> decimals;
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {"(the file could not be read)"};
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        decimals.push_back(line.toStdString());
    }
    return decimals;
}

// A text as a device drew it: its run of characters and the box of its glyphs
// (advance width, ascent and descent), in points from the paper's corner.
struct TDrawnText {
    QString Text;
    QRectF Box;
};

// A paint device of a resolution that records the texts drawn on it.
class TTextRecordingDevice : public QPaintDevice {
public:
    TTextRecordingDevice(QSizeF paperPoints, double dpi) : paper_(paperPoints), dpi_(dpi) {}
    ~TTextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    double PixelsPerPoint() const { return dpi_ / 72; }
    // What was drawn, boxes in points.
    std::vector<TDrawnText> Drawn() const {
        std::vector<TDrawnText> drawn = engine_.drawn;
        for (TDrawnText& d : drawn) {
            const QRectF& b = d.Box;
            const double k = PixelsPerPoint();
            d.Box = QRectF(b.x() / k, b.y() / k, b.width() / k, b.height() / k);
        }
        return drawn;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return static_cast<int>(std::lround(paper_.width() * PixelsPerPoint()));
            case PdmHeight: return static_cast<int>(std::lround(paper_.height() * PixelsPerPoint()));
            case PdmWidthMM: return static_cast<int>(std::lround(paper_.width() * 25.4 / 72));
            case PdmHeightMM: return static_cast<int>(std::lround(paper_.height() * 25.4 / 72));
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return static_cast<int>(std::lround(dpi_));
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    class TEngine : public QPaintEngine {
    public:
        TEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            drawn.push_back({item.text(), transform.mapRect(box)});
        }
        Type type() const override { return QPaintEngine::User; }
        QTransform transform;
        std::vector<TDrawnText> drawn;
    };
    QSizeF paper_;
    double dpi_;
    mutable TEngine engine_;
};

// The texts of page n drawn at a resolution (dots per inch) and zoom (1 is
// 100%), as the preview, the printer and the PDF file draw them.
inline std::vector<TDrawnText> DrawnReportTexts(const ostrel::TReportPages& pages, int n, double dpi, double zoom = 1) {
    TTextRecordingDevice device(pages.PaperSize() * zoom, dpi);
    QPainter painter(&device);
    ostrel::DrawReportPage(painter, pages.Page(n), zoom * dpi / 72);
    painter.end();
    std::vector<TDrawnText> drawn = device.Drawn();
    for (TDrawnText& d : drawn) d.Box = QRectF(d.Box.topLeft() / zoom, d.Box.size() / zoom);
    return drawn;
}

// What differs between the pages as the screen shows them (96 dots per inch,
// at 100% and at 150%) and as a PDF file or a printer holds them (1200): a
// text broken or placed otherwise, or two texts whose drawn boxes overlap.
// Empty when every device draws the same pages.
inline std::vector<std::string> DrawingProblems(const ostrel::TReportPages& pages) {
    std::vector<std::string> problems;
    auto line = [](const TDrawnText& d) {
        return QStringLiteral("%1 %2 %3").arg(d.Box.top(), 0, 'f', 1).arg(d.Box.left(), 0, 'f', 1).arg(d.Text).toStdString();
    };
    for (int n = 1; n <= pages.PageCount(); ++n) {
        const std::string where = "page " + std::to_string(n) + ": ";
        const std::vector<TDrawnText> pdf = DrawnReportTexts(pages, n, 1200);
        for (const auto& [dpi, zoom] : {std::pair{96.0, 1.0}, {96.0, 1.5}}) {
            const std::vector<TDrawnText> screen = DrawnReportTexts(pages, n, dpi, zoom);
            const std::string device = "at " + std::to_string(static_cast<int>(zoom * 100)) + "% ";
            for (std::size_t i = 0; i < std::max(screen.size(), pdf.size()); ++i) {
                const std::string s = i < screen.size() ? line(screen[i]) : "(nothing)";
                const std::string p = i < pdf.size() ? line(pdf[i]) : "(nothing)";
                // Positions agree within a pixel of the screen.
                const bool same = i < screen.size() && i < pdf.size() && screen[i].Text == pdf[i].Text &&
                                  std::abs(screen[i].Box.left() - pdf[i].Box.left()) < 0.75 &&
                                  std::abs(screen[i].Box.top() - pdf[i].Box.top()) < 0.75 &&
                                  std::abs(screen[i].Box.right() - pdf[i].Box.right()) < 0.75;
                if (!same) {
                    problems.push_back(where + device + "draws " + s + " where the PDF has " + p);
                    break;
                }
            }
            for (std::size_t i = 0; i < screen.size(); ++i) {
                for (std::size_t j = i + 1; j < screen.size(); ++j) {
                    if (screen[i].Box.adjusted(0.05, 0.05, -0.05, -0.05).intersects(screen[j].Box)) {
                        problems.push_back(where + device + "overlapping: " + line(screen[i]) + " / " + line(screen[j]));
                    }
                }
            }
        }
    }
    return problems;
}

}  // namespace testsupport
