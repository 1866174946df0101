// Checks of generated report pages, for the tests of every layout: a text dump
// of the pages, the page-geometry check, the texts not printed whole, the rows
// of a page's body, the amounts as printed and as an .xlsx file holds them,
// figures of more decimals than the books hold, report totals against their
// lines, the printed lines against the rows and cells of an .xlsx file and the
// text of a PDF file, and the texts as a device draws them. For tests only.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/number_format.h"
#include "platform/report_pages.h"
#include "platform/screen_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/number_text.h"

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
// a text or rule of the body that reaches below the top of the page footer's
// items, or two texts whose glyphs overlap. Empty when all is well.
inline std::vector<std::string> PageGeometryProblems(const ostrel::TReportPages& pages) {
    std::vector<std::string> problems;
    const QRectF area = pages.PrintableArea().adjusted(-0.01, -0.01, 0.01, 0.01);
    for (int n = 1; n <= pages.PageCount(); ++n) {
        const ostrel::TReportPage& page = pages.Page(n);
        const std::string where = "page " + std::to_string(n) + ": ";
        double footerTop = area.bottom();
        for (const ostrel::TPageText& t : page.Texts) {
            if (t.Band == ostrel::TQRBandType::rbPageFooter) footerTop = std::min(footerTop, t.Extent.top());
        }
        for (const ostrel::TPageLine& l : page.Lines) {
            if (l.Band == ostrel::TQRBandType::rbPageFooter) {
                footerTop = std::min(footerTop, std::min(l.Line.y1(), l.Line.y2()) - l.Width / 2);
            }
        }
        for (const ostrel::TPageText& t : page.Texts) {
            if (t.Band != ostrel::TQRBandType::rbPageFooter && t.Extent.bottom() > footerTop + 0.01) {
                problems.push_back(where + "over the page footer: " + t.Text.left(60).toStdString());
            }
        }
        for (const ostrel::TPageLine& l : page.Lines) {
            if (l.Band != ostrel::TQRBandType::rbPageFooter && std::max(l.Line.y1(), l.Line.y2()) > footerTop + 0.01) {
                problems.push_back(where + "a rule over the page footer");
            }
        }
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

// The printed texts that don't hold their whole text on their lines (a text
// cut at its item's width, a wrapped text whose item shows fewer lines than it
// has), blanks and line breaks aside, as "page n: the text printed as
// line/line", with the text; empty when every text is whole.
struct TCutText {
    std::string Problem;
    const ostrel::TPageText* Text;
};
inline std::vector<TCutText> CutTexts(const ostrel::TReportPages& pages) {
    // Blanks of every kind: the no-break space that groups a figure's digits
    // under some regions too, where the figure goes on over another line.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    std::vector<TCutText> cut;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const ostrel::TPageText& t : pages.Page(n).Texts) {
            if (QString(t.Lines.join(QString())).remove(blanks) == QString(t.Text).remove(blanks)) continue;
            cut.push_back({"page " + std::to_string(n) + ": \"" + t.Text.toStdString() + "\" printed as \"" +
                               t.Lines.join(QLatin1Char('/')).toStdString() + "\"",
                           &t});
        }
    }
    return cut;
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
// -8977.2, "0.30" is 0.3; in the separators of the format settings
// ("8 977,20CR" under South African English is -8977.2 too).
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
    text.remove(ostrel::ScreenChar(vovida::FormatSettings().ThousandSeparator));
    text.replace(ostrel::ScreenChar(vovida::FormatSettings().DecimalSeparator), QLatin1Char('.'));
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

// The printed amounts that show more decimals than the books hold
// ("11,999,999,999,999.881" where Decimals is 2), page by page; empty when
// none does.
inline std::vector<std::string> AmountsWithMoreDecimals(const ostrel::TReportPages& pages, std::size_t decimals) {
    std::vector<std::string> found;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const ostrel::TPageText& t : pages.Page(n).Texts) {
            if (!t.IsNumber) continue;
            const std::string decimal = PrintedDecimal(t.Text);
            const std::size_t dot = decimal.find('.');
            if (dot != std::string::npos && decimal.size() - dot - 1 > decimals) {
                found.push_back("page " + std::to_string(n) + ": " + t.Text.toStdString());
            }
        }
    }
    return found;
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

// The printed lines of the pages in the order they print, as an export of
// them has rows: the texts of every band but the page footer and, after the
// first page, the column header. A line is the texts whose first lines share
// their middle (within half the lower one's height), left to right.
inline std::vector<std::vector<const ostrel::TPageText*>> PrintedLines(const ostrel::TReportPages& pages) {
    auto firstLine = [](const ostrel::TPageText* t) {
        const double height = t->Extent.height() / std::max<qsizetype>(1, t->Lines.size());
        return std::pair{t->Extent.top() + height / 2, height};
    };
    std::vector<std::vector<const ostrel::TPageText*>> lines;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        std::vector<const ostrel::TPageText*> texts;
        for (const ostrel::TPageText& t : pages.Page(n).Texts) {
            if (t.Band == ostrel::TQRBandType::rbPageFooter) continue;
            if (n > 1 && t.Band == ostrel::TQRBandType::rbColumnHeader) continue;
            texts.push_back(&t);
        }
        std::stable_sort(texts.begin(), texts.end(), [&](const ostrel::TPageText* a, const ostrel::TPageText* b) {
            return firstLine(a).first < firstLine(b).first;
        });
        std::size_t start = lines.size();
        for (const ostrel::TPageText* t : texts) {
            const auto [middle, height] = firstLine(t);
            if (lines.size() > start) {
                const auto [lineMiddle, lineHeight] = firstLine(lines.back().front());
                if (std::abs(middle - lineMiddle) < std::min(height, lineHeight) / 2) {
                    lines.back().push_back(t);
                    continue;
                }
            }
            lines.push_back({t});
        }
        for (std::size_t i = start; i < lines.size(); ++i) {
            std::stable_sort(lines[i].begin(), lines[i].end(), [](const ostrel::TPageText* a, const ostrel::TPageText* b) {
                return a->Extent.left() < b->Extent.left();
            });
        }
    }
    return lines;
}

// What is wrong with the report totals of a report of lines (a line that
// starts "Report Total"): a column whose total is not the sum of the amounts
// printed above it, as the figures read.
inline std::vector<std::string> TotalsProblems(const ostrel::TReportPages& pages) {
    std::vector<std::string> problems;
    std::map<long, vovida::Currency> sums;  // by the right edge of the column
    for (const auto& line : PrintedLines(pages)) {
        const bool totals = std::any_of(line.begin(), line.end(), [](const ostrel::TPageText* t) {
            return t->Text.startsWith(QLatin1String("Report Total"));
        });
        for (const ostrel::TPageText* t : line) {
            if (!t->IsNumber) continue;
            const long column = std::lround(t->Rect.right());
            vovida::Currency value;
            if (!vovida::TryTextToCurr(PrintedDecimal(t->Text), value, '.')) {
                problems.push_back("not a figure: " + t->Text.toStdString());
                continue;
            }
            if (!totals) {
                sums[column] += value;
            } else if (sums[column] != value) {
                problems.push_back("the total " + t->Text.toStdString() + " is not its lines' sum " +
                                   ostrel::FormatCurrDecimal("", sums[column]));
            }
        }
    }
    return problems;
}

// A cell of an .xlsx file's sheet: its row and column (from 1), whether it
// holds a number, and its value: a number as the decimal its cell holds
// ("51109.5"), a text as itself.
struct TXlsxCell {
    int Row = 0, Column = 0;
    bool IsNumber = false;
    QString Value;
};

// The cells of an .xlsx file's first sheet in the order of its rows and
// columns, read by Python from the sheet's XML (a text's escaped characters,
// "_x000D_" for a memo's carriage return, read as Excel reads them); one cell
// with Row 0 and the reason when the file can't be read.
inline std::vector<TXlsxCell> XlsxCells(const QString& path) {
    const QString script = QStringLiteral(
        "import decimal, json, re, sys, zipfile\n"
        "import xml.etree.ElementTree as ET\n"
        "ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "shared = []\n"
        "if 'xl/sharedStrings.xml' in z.namelist():\n"
        "    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):\n"
        "        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))\n"
        "cells = []\n"
        "for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter('{%s}c' % ns['m']):\n"
        "    letters, row = re.match(r'([A-Z]+)([0-9]+)$', c.get('r')).groups()\n"
        "    column = 0\n"
        "    for ch in letters: column = column * 26 + ord(ch) - 64\n"
        "    kind, v = c.get('t', 'n'), c.find('m:v', ns)\n"
        "    if kind == 's': value = shared[int(v.text)]\n"
        "    elif kind == 'inlineStr': value = ''.join(t.text or '' for t in c.iter('{%s}t' % ns['m']))\n"
        "    elif kind == 'n' and v is not None: value = format(decimal.Decimal(v.text).normalize(), 'f')\n"
        "    else: value = v.text if v is not None else ''\n"
        "    if kind != 'n': value = re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), value)\n"
        "    cells.append([int(row), column, kind == 'n', value])\n"
        "print(json.dumps(cells))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        return {{0, 0, false, QStringLiteral("the file could not be read: ") + QString::fromUtf8(python.readAllStandardError())}};
    }
    std::vector<TXlsxCell> cells;
    for (const QJsonValue& c : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonArray a = c.toArray();
        cells.push_back({a[0].toInt(), a[1].toInt(), a[2].toBool(), a[3].toString()});
    }
    return cells;
}

// Whether a printed text is an amount: a figure with decimals, in
// parentheses, with a minus or a trailing "CR" for a negative one.
inline bool IsPrintedAmount(const ostrel::TPageText& text) {
    const QString group = QRegularExpression::escape(ostrel::ScreenChar(vovida::FormatSettings().ThousandSeparator));
    const QString point = QRegularExpression::escape(ostrel::ScreenChar(vovida::FormatSettings().DecimalSeparator));
    static QString separators;
    static QRegularExpression amount;
    if (separators != group + point) {
        separators = group + point;
        amount.setPattern(QStringLiteral("^\\(?-?[0-9][0-9") + group + QStringLiteral("]*") + point +
                          QStringLiteral("[0-9]+\\)?(CR)?$"));
    }
    return text.IsNumber || amount.match(text.Text).hasMatch();
}

// What an .xlsx export of the pages gets wrong against their printed lines
// (PrintedLines): a row that holds other items than its line in the line's
// order, a cell that holds two items, an amount that is not a number cell
// equal, as a decimal, to the figure printed, a text that is not a text cell.
// Empty when every row holds its line's items, one in each cell.
inline std::vector<std::string> SpreadsheetProblems(const ostrel::TReportPages& pages, const QString& xlsx) {
    std::vector<std::string> problems;
    const std::vector<TXlsxCell> cells = XlsxCells(xlsx);
    if (!cells.empty() && cells.front().Row == 0) return {cells.front().Value.toStdString()};
    std::map<int, std::vector<const TXlsxCell*>> rows;
    for (const TXlsxCell& c : cells) rows[c.Row].push_back(&c);
    const auto lines = PrintedLines(pages);
    auto show = [](const QString& text) { return "\"" + text.toStdString() + "\""; };
    if (rows.size() != lines.size()) {
        problems.push_back("the sheet has " + std::to_string(rows.size()) + " rows for " +
                           std::to_string(lines.size()) + " printed lines");
    }
    auto row = rows.begin();
    for (std::size_t i = 0; i < lines.size() && row != rows.end() && problems.size() < 20; ++i, ++row) {
        const auto& line = lines[i];
        const auto& sheet = row->second;
        const std::string where = "row " + std::to_string(row->first) + ": ";
        std::string printed, held;
        for (const ostrel::TPageText* t : line) printed += (printed.empty() ? "" : " | ") + show(t->Text);
        for (const TXlsxCell* c : sheet) held += (held.empty() ? "" : " | ") + show(c->Value);
        if (sheet.size() != line.size()) {
            problems.push_back(where + "holds " + held + " where the line prints " + printed);
            continue;
        }
        for (std::size_t k = 0; k < line.size(); ++k) {
            const ostrel::TPageText& t = *line[k];
            const TXlsxCell& c = *sheet[k];
            if (k > 0 && c.Column <= sheet[k - 1]->Column) problems.push_back(where + "cells out of order");
            if (IsPrintedAmount(t)) {
                if (!c.IsNumber || c.Value.toStdString() != PrintedDecimal(t.Text)) {
                    problems.push_back(where + "the amount " + show(t.Text) + " is " + (c.IsNumber ? "the number " : "the text ") +
                                       show(c.Value));
                }
            } else if (c.IsNumber || c.Value != t.Text) {
                problems.push_back(where + "the text " + show(t.Text) + " is " + (c.IsNumber ? "the number " : "the text ") +
                                   show(c.Value));
            }
        }
    }
    return problems;
}

// What a PDF file lacks of the pages: another number of pages, or a page
// whose text (read back by pdftotext) lacks one of the page's printed lines of
// text. Empty when the file holds the pages.
inline std::vector<std::string> PdfProblems(const ostrel::TReportPages& pages, const QString& pdf) {
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!reader.waitForFinished(300000) || reader.exitCode() != 0) return {"the PDF file could not be read"};
    QStringList texts = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!texts.isEmpty() && texts.back().trimmed().isEmpty()) texts.removeLast();
    std::vector<std::string> problems;
    if (texts.size() != pages.PageCount()) {
        problems.push_back("the PDF has " + std::to_string(texts.size()) + " pages for " +
                           std::to_string(pages.PageCount()));
    }
    for (int n = 1; n <= std::min<int>(pages.PageCount(), texts.size()) && problems.size() < 20; ++n) {
        const QString page = texts[n - 1].simplified();
        for (const ostrel::TPageText& t : pages.Page(n).Texts) {
            for (const QString& line : t.Lines) {
                if (!page.contains(line.simplified())) {
                    problems.push_back("page " + std::to_string(n) + " of the PDF lacks \"" + line.toStdString() + "\"");
                }
            }
        }
    }
    return problems;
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
