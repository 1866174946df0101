// Checks of generated report pages, for the tests of every layout: a text dump
// of the pages and the page-geometry check. For tests only.
#pragma once

#include <QString>
#include <algorithm>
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

}  // namespace testsupport
