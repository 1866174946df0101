#include "platform/chart_panel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QRegularExpression>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/number_format.h"
#include "platform/screen_text.h"

namespace ostrel {

namespace {

// The automatic colours, in the order series and slices take them.
const QColor kPalette[] = {QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(255, 255, 0), QColor(0, 0, 255),
                           QColor(128, 128, 128), QColor(255, 0, 255), QColor(0, 128, 128), QColor(0, 0, 128),
                           QColor(128, 0, 0),   QColor(0, 255, 0),   QColor(128, 128, 0), QColor(128, 0, 128),
                           QColor(192, 192, 192), QColor(0, 255, 255), QColor(0, 0, 0)};

QColor PaletteColour(std::size_t index) { return kPalette[index % std::size(kPalette)]; }

// A font of the given size in points as drawn on a 96 pixels-per-inch screen,
// held in pixels so that it scales with the painter when printed.
QFont PixelFont(int points, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 4.0 / 3.0))));
    font.setBold(bold);
    return font;
}

QFont ArialPixels(int pixels, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString ValueText(double value) { return ScreenText(FormatFloat("#,##0.###", value)); }

// A step of 1, 2 or 5 times a power of ten giving about eight intervals.
double NiceStep(double span) {
    if (!(span > 0)) return 1;
    const double raw = span / 8;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
}

void StyleChart(QChart* chart) {
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 8, 4, 4));
    chart->legend()->hide();
    // Values on the axis and the bars with thousands grouped, as the legend has them.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    chart->setLocale(locale);
    chart->setLocalizeNumbers(true);
}

}  // namespace

double PrintCanvasScale(int resolution) { return std::max(0.05, (100.0 - resolution) / 200.0); }

// ---------------------------------------------------------------------------
// Laying out texts for a page

namespace {

const double kLabelPadding = 2;  // free on each side of a bottom axis label in its slot
const double kTickSpace = 6;     // between the axis line and its labels
const double kValueLabelGap = 3;     // between a bar's end and its value label
const double kPieLabelGap = 3;       // between a pie label's arm and its text
const double kPieLabelSpacing = 2;   // between two pie labels above each other
// The smallest a printed chart's texts become where the page needs it: what
// prints at this size in points, and never below this many pixels of the
// canvas, where a font's measures grow coarse.
const double kSmallestPrintedPoints = 6.5;
const int kSmallestCanvasPixels = 5;

double PixelSizeOf(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : std::max(1.0, font.pointSizeF() * 4.0 / 3.0);
}

QFont WithPixelSize(const QFont& font, int pixels) {
    QFont sized(font);
    sized.setPixelSize(std::max(1, pixels));
    return sized;
}

double WidestText(const QStringList& texts, const QFont& font) {
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

// A category's text as drawn: without the invisible spaces that keep repeated
// labels apart on the category axis.
QString DrawnLabel(QString label) { return label.remove(QChar(0x200B)); }

// Text broken at blanks into lines no wider than width in font, a word wider
// than width on its own where its line is full.
QStringList WrappedInWidth(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    QStringList lines;
    QString line;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        line.clear();
        while (metrics.horizontalAdvance(word) > width && word.size() > 1) {
            qsizetype fits = word.size() - 1;
            while (fits > 1 && metrics.horizontalAdvance(word.left(fits)) > width) --fits;
            lines << word.left(fits);
            word.remove(0, fits);
        }
        line = word;
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << line;
    return lines;
}

}  // namespace

TAxisLabelLayout LayOutAxisLabels(const QStringList& labels, const QFont& font, double SlotWidth, int SmallestPixels) {
    const int full = static_cast<int>(std::lround(PixelSizeOf(font)));
    const int threeQuarters = std::max(1, static_cast<int>(std::lround(full * 0.75)));
    const int smallest = SmallestPixels > 0 ? std::min(threeQuarters, SmallestPixels) : threeQuarters;
    for (int size = full; size >= threeQuarters; --size) {
        const QFont sized = WithPixelSize(font, size);
        if (WidestText(labels, sized) + 2 * kLabelPadding <= SlotWidth)
            return {size, false, 1, QFontMetricsF(sized).height() + kTickSpace};
    }
    for (int size = full; size >= smallest; --size) {
        const QFont sized = WithPixelSize(font, size);
        if (QFontMetricsF(sized).height() + 2 * kLabelPadding <= SlotWidth)
            return {size, true, 1, WidestText(labels, sized) + kTickSpace};
    }
    const QFont sized = WithPixelSize(font, smallest);
    const double needed = QFontMetricsF(sized).height() + 2 * kLabelPadding;
    const int step = SlotWidth > 0 ? std::max(2, static_cast<int>(std::ceil(needed / SlotWidth)))
                                   : std::max(1, static_cast<int>(labels.size()));
    return {smallest, true, step, WidestText(labels, sized) + kTickSpace};
}

QStringList WrapCaptionLine(const QString& text, QFont* font, double width) {
    static const QRegularExpression kWord(QStringLiteral("\\S+"));
    std::vector<std::pair<qsizetype, qsizetype>> words;  // start and end of each word
    QStringList plain;
    for (auto it = kWord.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        words.emplace_back(match.capturedStart(), match.capturedEnd());
        plain << match.captured();
    }
    // A word that is wider than the line on its own makes the font smaller.
    for (double widest = WidestText(plain, *font); widest > width && PixelSizeOf(*font) > 1;
         widest = WidestText(plain, *font)) {
        const int size = static_cast<int>(std::lround(PixelSizeOf(*font)));
        font->setPixelSize(std::max(1, std::min(size - 1, static_cast<int>(std::floor(size * width / widest)))));
    }
    const QFontMetricsF metrics(*font);
    if (words.empty() || metrics.horizontalAdvance(text) <= width) return {text};
    QStringList lines;
    qsizetype lineStart = words.front().first, lineEnd = words.front().second;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto [start, end] = words[i];
        if (metrics.horizontalAdvance(text.mid(lineStart, end - lineStart)) <= width) {
            lineEnd = end;
            continue;
        }
        lines << text.mid(lineStart, lineEnd - lineStart);
        lineStart = start;
        lineEnd = end;
    }
    lines << text.mid(lineStart, lineEnd - lineStart);
    return lines;
}

namespace {

// The value labels placed at one font size (see PlaceValueLabels), taking
// their places in the order given; the boxes in the order of labels, none
// for a label left out.
std::vector<std::optional<TValueLabelPlaces::TBox>> PlaceAtSize(const std::vector<TValueLabel>& labels,
                                                                 const QFont& font, const QRectF& area,
                                                                 const std::vector<std::size_t>& order,
                                                                 bool turnedFirst) {
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    // The bars: a label beyond its bar's end may not lie over another bar.
    std::vector<QRectF> bars;
    for (const TValueLabel& label : labels) {
        bars.push_back(QRectF(QPointF(label.Centre - label.Width / 2, std::min(label.End, label.Base)),
                              QPointF(label.Centre + label.Width / 2, std::max(label.End, label.Base))));
    }
    std::vector<std::optional<TValueLabelPlaces::TBox>> placed(labels.size());
    std::vector<QRectF> taken;  // the boxes placed, with a label's padding round them
    auto within = [&](const QRectF& box) {
        return box.left() >= area.left() && box.right() <= area.right() && box.top() >= area.top() &&
               box.bottom() <= area.bottom();
    };
    // What box meets: the figures placed, and (barsToo) the other bars and
    // its own bar unless the box lies inside it. Empty when it meets none.
    auto obstacles = [&](const QRectF& box, std::size_t own, bool inside, bool barsToo) {
        std::vector<QRectF> met;
        for (const QRectF& other : taken) {
            if (other.intersects(box)) met.push_back(other);
        }
        for (std::size_t k = 0; k < bars.size(); ++k) {
            if (k == own && inside) continue;
            if (k != own && !barsToo) continue;
            if (bars[k].width() <= 0 || bars[k].height() <= 0 || !bars[k].intersects(box)) continue;
            // Beyond its own bar's end: touching it at most.
            if (k == own && box.intersected(bars[k]).height() <= 0.5) continue;
            met.push_back(bars[k].adjusted(0, -kValueLabelGap, 0, kValueLabelGap));
        }
        return met;
    };
    for (const std::size_t i : order) {
        const TValueLabel& label = labels[i];
        const double length = metrics.horizontalAdvance(label.Text);
        // A box of the given size beyond the bar's end (away from its base),
        // inside the bar short of its end, and across the base from the bar.
        auto beyond = [&](double across, double along) {
            const double top = label.Rises ? label.End - kValueLabelGap - along : label.End + kValueLabelGap;
            return QRectF(label.Centre - across / 2, top, across, along);
        };
        auto inside = [&](double across, double along) {
            const double top = label.Rises ? label.End + kValueLabelGap : label.End - kValueLabelGap - along;
            return QRectF(label.Centre - across / 2, top, across, along);
        };
        auto across = [&](double width, double along) {
            const double top = label.Rises ? label.Base + kValueLabelGap : label.Base - kValueLabelGap - along;
            return QRectF(label.Centre - width / 2, top, width, along);
        };
        const double barLength = std::fabs(label.Base - label.End);
        struct TCandidate {
            QRectF Box;
            bool Turned, Inside;
            bool Moves = false;  // moved on past what it meets
            bool Up = true;      // which way it moves
        };
        std::vector<TCandidate> candidates = {{beyond(length, line), false, false}, {beyond(line, length), true, false}};
        if (turnedFirst) std::swap(candidates[0], candidates[1]);
        if (barLength >= length + 2 * kValueLabelGap) candidates.push_back({inside(line, length), true, true});
        if (barLength >= line + 2 * kValueLabelGap && label.Width >= length) {
            candidates.push_back({inside(length, line), false, true});
        }
        // A bar that runs past the plot's edge: its label moves inside the
        // plot at that edge.
        auto atEdge = [&](QRectF box) {
            box.moveTop(std::clamp(box.top(), area.top(),
                                   std::max(area.top(), area.bottom() - kValueLabelGap - box.height())));
            return box;
        };
        // A bar that falls with no room below its end: its label stands
        // across the base, as a bar of nothing's would.
        if (!label.Rises) {
            candidates.push_back({across(length, line), false, false});
            candidates.push_back({across(line, length), true, false});
        }
        candidates.push_back({atEdge(beyond(length, line)), false, true});
        candidates.push_back({atEdge(beyond(line, length)), true, true});
        // Beyond the end, moved on past the figures and bars in its way:
        // stacked above a neighbour's figure; for a bar that falls with no
        // room below it, from across the base upwards.
        candidates.push_back({beyond(length, line), false, false, true, label.Rises});
        candidates.push_back({beyond(line, length), true, false, true, label.Rises});
        if (!label.Rises) {
            candidates.push_back({across(length, line), false, false, true, true});
            candidates.push_back({across(line, length), true, false, true, true});
        }
        // Clear of the other bars where it can be; else over the edge of a
        // neighbouring bar, clear of every other figure, rather than not at all.
        bool done = false;
        for (const bool barsToo : {true, false}) {
            for (const TCandidate& c : candidates) {
                // Moved along the axis within the plot where it would stand
                // past its side.
                QRectF box = c.Box;
                box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - box.width())));
                std::vector<QRectF> met = obstacles(box, i, c.Inside, barsToo);
                // Each move passes at least one figure or bar.
                for (std::size_t moved = 0; c.Moves && !met.empty() && moved <= 2 * labels.size() && within(box);
                     ++moved) {
                    if (c.Up) {
                        double top = box.top();
                        for (const QRectF& o : met) top = std::min(top, o.top());
                        box.moveBottom(top - 0.01);
                    } else {
                        double bottom = box.bottom();
                        for (const QRectF& o : met) bottom = std::max(bottom, o.bottom());
                        box.moveTop(bottom + 0.01);
                    }
                    met = obstacles(box, i, c.Inside, barsToo);
                }
                if (!within(box) || !met.empty()) continue;
                // Within a dark bar the figure is white.
                const bool dark = c.Inside && bars[i].contains(box) && qGray(label.Fill.rgb()) < 128;
                placed[i] = TValueLabelPlaces::TBox{label.Text, box, c.Turned, c.Inside,
                                                    dark ? QColor(Qt::white) : QColor(Qt::black), !barsToo,
                                                    box.top() != c.Box.top()};
                taken.push_back(box.adjusted(-kLabelPadding / 2, -kLabelPadding / 2, kLabelPadding / 2, kLabelPadding / 2));
                done = true;
                break;
            }
            if (done) break;
        }
    }
    return placed;
}

// The sizes tried, from the labels' own down to the smallest.
std::pair<int, int> ValueLabelSizes(const QFont& font, int SmallestPixels) {
    const int full = static_cast<int>(std::lround(PixelSizeOf(font)));
    const int threeQuarters = std::max(1, static_cast<int>(std::lround(full * 0.75)));
    return {full, SmallestPixels > 0 ? std::min(threeQuarters, SmallestPixels) : threeQuarters};
}

// The font of the count of value labels left out.
QFont NoteFont(const QFont& valueFont, int smallestPixels) {
    return WithPixelSize(valueFont, std::max(smallestPixels, static_cast<int>(std::lround(PixelSizeOf(valueFont)))));
}

}  // namespace

QString ValuesNotShownText(int count) {
    return count == 1 ? QStringLiteral("1 value not shown") : QStringLiteral("%1 values not shown").arg(count);
}

TValueLabelPlaces PlaceValueLabels(const std::vector<TValueLabel>& labels, const QFont& font, double SlotWidth,
                                   const QRectF& area, int SmallestPixels) {
    (void)SlotWidth;
    // How often a figure left out where a smaller one has its place is given
    // the first choice of places, and all placed again.
    const int kRetries = 4;
    const auto [full, smallest] = ValueLabelSizes(font, SmallestPixels);
    const std::size_t all = labels.size();
    std::vector<std::size_t> ranked(all);  // largest value first
    for (std::size_t i = 0; i < all; ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t l, std::size_t r) {
        return std::fabs(labels[l].Value) > std::fabs(labels[r].Value);
    });
    std::vector<std::optional<TValueLabelPlaces::TBox>> best;
    std::size_t bestShown = 0, bestClean = 0, bestMoved = 0;
    int bestSize = full;
    bool found = false;
    // At each size the figures side by side first, then turned first (side
    // by side, a wide figure can take the room of its neighbours' turned
    // ones); the largest size that places every figure clear of other bars,
    // else the one that places the most.
    for (int size = full; size >= smallest && !(found && bestClean == all && bestMoved == 0); --size) {
        for (const bool turnedFirst : {false, true}) {
            std::vector<std::size_t> order = ranked;
            for (int attempt = 0; attempt <= kRetries; ++attempt) {
                auto placed = PlaceAtSize(labels, WithPixelSize(font, size), area, order, turnedFirst);
                // No figure shows where a larger one is left out: those
                // smaller than the largest left out are left out too.
                std::size_t shown = 0;
                while (shown < all && placed[ranked[shown]]) ++shown;
                const std::size_t missing = shown;  // the largest left out, by rank
                const double cut = shown < all ? std::fabs(labels[ranked[shown]].Value) : 0;
                std::size_t clean = 0, moved = 0;
                for (std::size_t k = shown; k < all; ++k) {
                    std::optional<TValueLabelPlaces::TBox>& box = placed[ranked[k]];
                    if (box && std::fabs(labels[ranked[k]].Value) < cut) box.reset();
                }
                shown = 0;
                for (const auto& box : placed) {
                    shown += box.has_value();
                    clean += box.has_value() && !box->OverBar;
                    moved += box.has_value() && box->Moved;
                }
                if (!found || shown > bestShown || (shown == bestShown && clean > bestClean) ||
                    (shown == bestShown && clean == bestClean && moved < bestMoved)) {
                    found = true;
                    bestShown = shown;
                    bestClean = clean;
                    bestMoved = moved;
                    bestSize = size;
                    best = std::move(placed);
                }
                if (clean == all && moved == 0) break;
                // The largest figure left out takes its place first.
                if (missing == all) break;
                const auto at = std::find(order.begin(), order.end(), ranked[missing]);
                if (at == order.begin()) break;
                std::rotate(order.begin(), at, at + 1);
            }
            if (bestClean == all && bestMoved == 0) break;
        }
    }
    TValueLabelPlaces places;
    places.Font = WithPixelSize(font, bestSize);
    for (auto& box : best) {
        if (box) places.Boxes.push_back(std::move(*box));
    }
    places.NotShown = static_cast<int>(all - places.Boxes.size());
    return places;
}

double ValueLabelRoomNeeded(const std::vector<TValueLabel>& labels, const QFont& font, double SlotWidth,
                            const QRectF& area, int SmallestPixels) {
    // Placed as if the page had room above the plot without end.
    const QRectF open = area.adjusted(0, -1e6, 0, 0);
    const TValueLabelPlaces places = PlaceValueLabels(labels, font, SlotWidth, open, SmallestPixels);
    double needed = 0;
    for (const TValueLabelPlaces::TBox& box : places.Boxes) needed = std::max(needed, area.top() - box.Box.top());
    return needed;
}

namespace {

// A point at angle degrees (0 at twelve o'clock, clockwise, as the pie counts
// its slices) and distance from centre.
QPointF OnCircle(const QPointF& centre, double distance, double degrees) {
    const double radians = degrees * M_PI / 180;
    return {centre.x() + distance * std::sin(radians), centre.y() - distance * std::cos(radians)};
}

// The labels of one side of the pie (indexes into labels) placed in a column
// at x (their left edge on the right side, their right edge on the left),
// each on its lines as wrapped to the column's width (wrapped[i]), each as
// near the height of its slice as the others leave it, none over another,
// all within area. False when the side's labels are higher than area.
bool PlacePieSide(const std::vector<std::size_t>& side, const std::vector<TPieLabel>& labels,
                  const std::vector<QStringList>& wrapped, const QFont& font, const QPointF& centre, double reach,
                  double x, bool right, const QRectF& area, std::vector<TPlacedPieLabel>& placed) {
    struct TEntry {
        std::size_t Index;
        QFont Font;
        QStringList Lines;
        double Height, Wanted;
    };
    std::vector<TEntry> entries;
    double total = 0;
    for (std::size_t i : side) {
        const QStringList& lines = wrapped[i];
        const double height = QFontMetricsF(font).height() * static_cast<double>(lines.size());
        entries.push_back({i, font, lines, height, OnCircle(centre, reach, labels[i].Angle).y()});
        total += height + kPieLabelSpacing;
    }
    if (total - kPieLabelSpacing > area.height()) return false;
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Wanted < b.Wanted; });
    // Down from the top, each at its height or below the one above; then up
    // from the bottom where the last ones went past it.
    std::vector<double> tops(entries.size());
    double next = area.top();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        tops[k] = std::max(next, entries[k].Wanted - entries[k].Height / 2);
        next = tops[k] + entries[k].Height + kPieLabelSpacing;
    }
    double limit = area.bottom();
    for (std::size_t k = entries.size(); k-- > 0;) {
        tops[k] = std::min(tops[k], limit - entries[k].Height);
        limit = tops[k] - kPieLabelSpacing;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const TEntry& e = entries[k];
        double widest = 0;
        for (const QString& line : e.Lines) widest = std::max(widest, QFontMetricsF(e.Font).horizontalAdvance(line));
        placed.push_back({e.Index, e.Font, e.Lines, QRectF(right ? x : x - widest, tops[k], widest, e.Height)});
    }
    return true;
}

}  // namespace

TPieLabelPlaces PlacePieLabels(const std::vector<TPieLabel>& labels, const QFont& font, const QRectF& area,
                               int SmallestPixels) {
    const double shorter = std::min(area.width(), area.height());
    const int full = static_cast<int>(std::lround(PixelSizeOf(font)));
    const int threeQuarters = std::max(1, static_cast<int>(std::lround(full * 0.75)));
    const int smallest = SmallestPixels > 0 ? std::min(threeQuarters, SmallestPixels) : threeQuarters;
    const QPointF centre = area.center();
    // The largest pie whose labels fit beside it, at their size or smaller
    // down to the smallest; with too many slices for the room, the smallest
    // slices go unnamed.
    std::vector<std::size_t> order(labels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return labels[a].Value > labels[b].Value; });
    constexpr int kSteps = 11;  // pie sizes from 0.7 down to 0.2
    // What the tries below share, measured once: the width of each word of
    // each name at each size, and each name wrapped to the column of each
    // size and pie (when first needed).
    const std::size_t sizes = static_cast<std::size_t>(full - smallest + 1);
    std::vector<std::vector<std::vector<double>>> wordWidths(sizes);
    std::vector<std::vector<QStringList>> wraps(sizes * kSteps);
    std::vector<std::vector<char>> wrapped(sizes * kSteps, std::vector<char>(labels.size(), 0));
    for (int pixels = full; pixels >= smallest; --pixels) {
        const QFontMetricsF metrics(WithPixelSize(font, pixels));
        auto& widths = wordWidths[static_cast<std::size_t>(full - pixels)];
        for (const TPieLabel& label : labels) {
            widths.emplace_back();
            for (const QString& word : label.Text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                widths.back().push_back(metrics.horizontalAdvance(word));
            }
        }
    }
    for (std::size_t named = labels.size(); named > 0; --named) {
        for (int pixels = full; pixels >= smallest; --pixels) {
            const QFont sized = WithPixelSize(font, pixels);
            const std::size_t at = static_cast<std::size_t>(full - pixels);
            for (int step = 0; step < kSteps; ++step) {
                const double size = 0.7 - 0.05 * step;
                const double radius = shorter * size / 2;
                const double arm = std::max(4.0, radius * 0.12);
                const double column = radius + arm + kPieLabelGap;
                const double width = area.width() / 2 - column;
                if (width <= 0) continue;
                // A word of a name that the smallest pie leaves room for
                // stays whole: no pie so large that it must break.
                const double widest = area.width() / 2 - (shorter * 0.2 / 2 + std::max(4.0, shorter * 0.012) + kPieLabelGap);
                bool breaksAWord = false;
                for (std::size_t k = 0; k < named && !breaksAWord; ++k) {
                    for (const double w : wordWidths[at][order[k]]) breaksAWord = breaksAWord || (w > width && w <= widest);
                }
                if (breaksAWord) continue;
                std::vector<QStringList>& lines = wraps[at * kSteps + static_cast<std::size_t>(step)];
                std::vector<char>& done = wrapped[at * kSteps + static_cast<std::size_t>(step)];
                lines.resize(labels.size());
                for (std::size_t k = 0; k < named; ++k) {
                    if (done[order[k]]) continue;
                    lines[order[k]] = WrappedInWidth(labels[order[k]].Text, sized, width);
                    done[order[k]] = 1;
                }
                // Each name beside its slice's half of the pie; where one
                // column can't hold its names, the names of the slices nearest
                // the pie's top or foot go over to the other column, whose side
                // of the pie they reach without crossing it.
                std::vector<std::size_t> left, right;
                std::vector<double> height(labels.size(), 0);
                double leftHeight = 0, rightHeight = 0;
                for (std::size_t k = 0; k < named; ++k) {
                    const std::size_t i = order[k];
                    height[i] = QFontMetricsF(sized).height() * static_cast<double>(lines[i].size()) + kPieLabelSpacing;
                    const bool onRight = std::fmod(labels[i].Angle, 360.0) < 180;
                    (onRight ? right : left).push_back(i);
                    (onRight ? rightHeight : leftHeight) += height[i];
                }
                auto nearTopOrFoot = [&](std::size_t i) {
                    const double a = std::fmod(labels[i].Angle, 360.0);
                    return std::min({a, 360 - a, std::fabs(a - 180)});
                };
                for (;;) {
                    std::vector<std::size_t>& tall = leftHeight > rightHeight ? left : right;
                    std::vector<std::size_t>& low = leftHeight > rightHeight ? right : left;
                    double& tallHeight = leftHeight > rightHeight ? leftHeight : rightHeight;
                    double& lowHeight = leftHeight > rightHeight ? rightHeight : leftHeight;
                    if (tall.empty() || tallHeight <= area.height() + kPieLabelSpacing) break;
                    const auto moved = std::min_element(tall.begin(), tall.end(), [&](std::size_t a, std::size_t b) {
                        return nearTopOrFoot(a) < nearTopOrFoot(b);
                    });
                    if (tallHeight - lowHeight <= 2 * height[*moved]) break;
                    tallHeight -= height[*moved];
                    lowHeight += height[*moved];
                    low.push_back(*moved);
                    tall.erase(moved);
                }
                std::vector<TPlacedPieLabel> placed;
                if (PlacePieSide(right, labels, lines, sized, centre, radius + arm, centre.x() + column, true, area, placed) &&
                    PlacePieSide(left, labels, lines, sized, centre, radius + arm, centre.x() - column, false, area, placed)) {
                    return {size, radius, arm, std::move(placed)};
                }
            }
        }
    }
    return {0.7, shorter * 0.35, 0, {}};
}

std::vector<QPolygonF> PieLabelArms(const QPointF& centre, double radius, double arm, const std::vector<TPieArm>& arms) {
    std::vector<QPolygonF> paths(arms.size());
    // The arms that go round, by side, and whether each goes down or up.
    struct TRound {
        std::size_t Index;
        QPointF Edge, Elbow;  // where it leaves the pie, and its end out from there
        double From;          // the height where it reaches its run
        bool Down;
    };
    std::vector<TRound> rounds[2];  // left, right
    for (std::size_t i = 0; i < arms.size(); ++i) {
        const QPointF edge = OnCircle(centre, radius, arms[i].Angle);
        const QPointF elbow = OnCircle(centre, radius + arm, arms[i].Angle);
        const QPointF end = arms[i].End;
        // Straight on when the line from the elbow to the name keeps off the
        // pie: the point of it nearest the centre lies outside the pie.
        const QPointF along = end - elbow;
        const double length2 = QPointF::dotProduct(along, along);
        const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(centre - elbow, along) / length2, 0.0, 1.0) : 0.0;
        const QPointF nearest = elbow + t * along;
        if (std::hypot(nearest.x() - centre.x(), nearest.y() - centre.y()) >= radius + 0.5) {
            paths[i] = {edge, elbow, end};
            continue;
        }
        const bool right = end.x() >= centre.x();
        const bool sameSide = (elbow.x() >= centre.x()) == right;
        const double from = sameSide ? elbow.y() : elbow.y() <= centre.y() ? centre.y() - radius : centre.y() + radius;
        rounds[right ? 1 : 0].push_back({i, edge, elbow, from, end.y() > from});
    }
    // Each side's runs stand apart between the pie and the elbows, nested so
    // that they cross one another as little as may be: of the arms going
    // down, the higher one runs further out; of those going up, the lower.
    for (int side = 0; side < 2; ++side) {
        std::vector<TRound>& round = rounds[side];
        std::stable_sort(round.begin(), round.end(), [](const TRound& a, const TRound& b) {
            if (a.Down != b.Down) return a.Down;
            return a.Down ? a.From < b.From : a.From > b.From;
        });
        for (std::size_t k = 0; k < round.size(); ++k) {
            const std::size_t n = round.size();
            // Outermost first: a point moved away from the centre's line
            // across or along the pie only grows further from its centre, and
            // every run lies beyond the pie's edge.
            const double out = radius + arm * static_cast<double>(n - k) / static_cast<double>(n);
            const TRound& r = round[k];
            const QPointF end = arms[r.Index].End;
            const bool right = side == 1;
            const double run = centre.x() + (right ? out : -out);
            if ((r.Elbow.x() >= centre.x()) == right) {
                paths[r.Index] = {r.Edge, r.Elbow, QPointF(run, r.Elbow.y()), QPointF(run, end.y()), end};
            } else {
                // Over the pie's top or foot to the other side.
                const double over = r.Elbow.y() <= centre.y() ? centre.y() - out : centre.y() + out;
                paths[r.Index] = {r.Edge, r.Elbow, QPointF(r.Elbow.x(), over), QPointF(run, over), QPointF(run, end.y()), end};
            }
        }
    }
    return paths;
}

// ---------------------------------------------------------------------------
// Series

TCustomChartSeries::TCustomChartSeries(TSeriesKind kind, const QString& name, QObject* owner)
    : QObject(owner), kind_(kind), marksVisible_(kind != TSeriesKind::Line) {
    setObjectName(name);
}

TCustomChartSeries::~TCustomChartSeries() {
    if (chart_) chart_->RemoveSeries(this);
}

void TCustomChartSeries::Changed() {
    if (chart_) chart_->SeriesChanged();
}

void TCustomChartSeries::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Changed();
}

void TCustomChartSeries::SetSeriesColor(const QColor& colour) {
    colour_ = colour;
    Changed();
}

void TCustomChartSeries::SetTitle(const QString& title) {
    title_ = title;
    Changed();
}

void TCustomChartSeries::SetMarksVisible(bool visible) {
    if (marksVisible_ == visible) return;
    marksVisible_ = visible;
    Changed();
}

void TCustomChartSeries::SetMarksFontSize(int points) {
    marksFontSize_ = points;
    Changed();
}

void TCustomChartSeries::SetPenWidth(int width) {
    penWidth_ = width;
    Changed();
}

void TCustomChartSeries::Clear() {
    values_.clear();
    labels_.clear();
    Changed();
}

void TCustomChartSeries::Add(double value, const QString& label) {
    values_.push_back(value);
    labels_.push_back(label);
    Changed();
}

// ---------------------------------------------------------------------------
// The plot views

class TChart::TPlotView : public QChartView {
public:
    TPlotView(TChart* owner, bool pie) : QChartView(new QChart(), owner), owner_(owner), pie_(pie) {
        StyleChart(chart());
        setRenderHint(QPainter::Antialiasing);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(Qt::white);
        setRubberBand(QChartView::NoRubberBand);
    }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        if (!pie_ && owner_->barLabels_) owner_->DrawScreenValueLabels(*painter);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!pie_ && event->button() == Qt::RightButton && owner_->allowPanning_) {
            panning_ = true;
            last_ = event->position();
            event->accept();
            return;
        }
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (panning_) {
            const QPointF delta = event->position() - last_;
            last_ = event->position();
            if (owner_->allowPanning_) owner_->Pan(delta.x(), delta.y());
            event->accept();
            return;
        }
        QChartView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (panning_ && event->button() == Qt::RightButton) {
            panning_ = false;
            event->accept();
            return;
        }
        QChartView::mouseReleaseEvent(event);
    }

private:
    TChart* owner_;
    bool pie_;
    bool panning_ = false;  // a right-button drag is under way
    QPointF last_;          // where the drag was last seen
};

// ---------------------------------------------------------------------------
// The chart

TChart::TChart(QWidget* parent, const QString& name)
    : QWidget(parent),
      titleFont_(ArialPixels(19, true)),
      footFont_(ArialPixels(12, true)),
      legendFont_(ArialPixels(11, true)) {
    setObjectName(name);
    setAutoFillBackground(false);
    axisView_ = new TPlotView(this, false);
    pieView_ = new TPlotView(this, true);
    pieView_->hide();

    QChart* chart = axisView_->chart();
    auto* x = new QBarCategoryAxis();
    auto* y = new QValueAxis();
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(x), static_cast<QAbstractAxis*>(y)}) {
        axis->setLabelsFont(PixelFont(8));
        axis->setLabelsColor(Qt::black);
        axis->setLinePen(QPen(Qt::black, 1));
        axis->setGridLinePen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
    }
    x->setGridLineVisible(false);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Ticks at round values however far the view is zoomed.
    connect(y, &QValueAxis::rangeChanged, this, [y](qreal min, qreal max) {
        const double step = NiceStep(max - min);
        if (y->tickInterval() != step) y->setTickInterval(step);
        y->setLabelFormat(step < 1 ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
    });
    ApplyValueRange();
}

TChart::~TChart() {
    for (TCustomChartSeries* s : series_) s->chart_ = nullptr;
}

void TChart::SetTitle(const QStringList& lines) {
    title_ = lines;
    FrameChanged();
}

void TChart::SetFoot(const QStringList& lines) {
    foot_ = lines;
    FrameChanged();
}

void TChart::SetFonts(const QFont& title, const QFont& foot, const QFont& legend) {
    titleFont_ = title;
    footFont_ = foot;
    legendFont_ = legend;
    FrameChanged();
}

void TChart::SetLegendVisible(bool visible) {
    legendVisible_ = visible;
    FrameChanged();
}

void TChart::SetLeftAxisAutomatic(bool automatic) {
    automatic_ = automatic;
    ApplyValueRange();
}

void TChart::SetLeftAxisRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    ApplyValueRange();
}

void TChart::SetBottomAxisLabels(bool visible) {
    bottomLabels_ = visible;
    for (QAbstractAxis* axis : axisView_->chart()->axes(Qt::Horizontal)) axis->setLabelsVisible(visible);
}

void TChart::AddSeries(TCustomChartSeries* series) {
    if (series->chart_ == this) return;
    if (series->chart_) series->chart_->RemoveSeries(series);
    series->chart_ = this;
    series_.push_back(series);
    SeriesChanged();
}

void TChart::RemoveSeries(TCustomChartSeries* series) {
    auto it = std::find(series_.begin(), series_.end(), series);
    if (it == series_.end()) return;
    series_.erase(it);
    series->chart_ = nullptr;
    SeriesChanged();
}

void TChart::SetAllowZoom(bool allow) {
    allowZoom_ = allow;
    axisView_->setRubberBand(allow ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
}

void TChart::SetAllowPanning(bool allow) { allowPanning_ = allow; }

void TChart::ZoomPercent(double percent) {
    EnsureBuilt();
    if (percent > 0) axisView_->chart()->zoom(percent / 100.0);
}

void TChart::Pan(double dx, double dy) {
    EnsureBuilt();
    axisView_->chart()->scroll(-dx, dy);
}

void TChart::UndoZoom() {
    EnsureBuilt();
    for (QAbstractAxis* axis : axisView_->chart()->axes(Qt::Horizontal)) {
        if (!categories_.isEmpty()) axis->setRange(categories_.first(), categories_.last());
    }
    ApplyValueRange();
}

void TChart::PrintPartial(QPainter& painter, const QRect& target, const std::function<void()>& newPage) {
    EnsureBuilt();
    const double canvasHeight = std::max(50.0, height() * PrintCanvasScale(printResolution_));
    const double canvasWidth = canvasHeight * target.width() / std::max(1, target.height());
    const double scale = target.height() / canvasHeight;
    const QRect canvas(0, 0, static_cast<int>(std::lround(canvasWidth)), static_cast<int>(std::lround(canvasHeight)));
    // The smallest size a text may take on the canvas: one that prints at
    // kSmallestPrintedPoints on the page, never below kSmallestCanvasPixels.
    const double pointsPerPixel = scale * 72.0 / std::max(1, painter.device() ? painter.device()->logicalDpiY() : 96);
    const TPageLegend page{std::max(kSmallestCanvasPixels,
                                    static_cast<int>(std::ceil(kSmallestPrintedPoints / pointsPerPixel))),
                           static_cast<bool>(newPage)};
    auto begin = [&] {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(target.topLeft());
        painter.scale(scale, scale);
        painter.fillRect(canvas, Qt::white);
    };
    begin();
    std::size_t held = 0;
    int pixels = 0;
    const QRect plot = DrawFrame(&painter, canvas, &page, &held, &pixels);
    if (!ShowingPie()) {
        RenderAxisPlotForPage(painter, plot, page.SmallestPixels);
    } else {
        RenderPieForPage(painter, plot, page.SmallestPixels);
    }
    painter.restore();
    // The rest of the legend on pages of its own.
    const std::size_t entries = legendVisible_ ? LegendEntries().size() : 0;
    while (newPage && held < entries) {
        newPage();
        begin();
        const std::size_t drawn = DrawLegendPage(painter, canvas, held, pixels);
        painter.restore();
        if (drawn == 0) break;
        held += drawn;
    }
}

void TChart::RenderAxisPlotForPage(QPainter& painter, const QRect& plot, int smallestPixels) {
    QChart* chart = axisView_->chart();
    auto* x = static_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).first());
    const QSizeF onScreen = chart->size();
    const QMargins margins = chart->margins();
    auto layOut = [chart](const QSizeF& size) {
        chart->resize(size);
        if (chart->layout()) chart->layout()->activate();
    };
    // The labels of the bottom axis are drawn here rather than by the axis,
    // which cuts a label that is wider than its slot down to "...", and so are
    // the bars' value labels, which the bars draw at their size however
    // narrow the bars are, over each other and over the value axis.
    QAbstractSeries* anchor = chart->series().isEmpty() ? nullptr : chart->series().first();
    const bool ownLabels = bottomLabels_ && anchor && !categories_.isEmpty();
    if (ownLabels) x->setLabelsVisible(false);
    QBarSeries* bars = nullptr;
    for (QAbstractSeries* s : chart->series()) {
        if (!bars) bars = qobject_cast<QBarSeries*>(s);
    }
    const bool barLabels = bars && barLabels_;
    layOut(plot.size());

    // The value labels of the bars as the chart stands now, and the room
    // between two bars' middles.
    std::vector<TValueLabel> values;
    double barSlot = 0;
    QFont valueFont;
    auto valueLabels = [&] { values = BarValueLabels(&barSlot, &valueFont); };

    TAxisLabelLayout layout;
    double slot = 0;                                // between two labels' centres
    std::vector<std::pair<double, QString>> drawn;  // centre and text of each label drawn
    auto centre = [&](int index) { return chart->mapToPosition(QPointF(index, 0), anchor).x(); };
    auto visible = [&] {
        std::vector<std::pair<double, QString>> shown;
        const QRectF area = chart->plotArea();
        for (int i = 0; i < categories_.size(); ++i) {
            const double at = centre(i);
            if (at >= area.left() - 0.5 && at <= area.right() + 0.5) shown.emplace_back(at, DrawnLabel(categories_[i]));
        }
        return shown;
    };
    QMargins extra;
    if (ownLabels) {
        QStringList texts;
        for (const auto& label : visible()) texts << label.second;
        slot = centre(1) - centre(0);
        layout = LayOutAxisLabels(texts, x->labelsFont(), slot, smallestPixels);
        extra.setBottom(static_cast<int>(std::ceil(layout.Height)));
        chart->setMargins(margins + extra);
        layOut(plot.size());
    }
    if (barLabels) {
        // Room above the plot for the labels of the highest bars, found again
        // as the plot shrinks.
        for (int pass = 0; pass < 3; ++pass) {
            valueLabels();
            const double needed = ValueLabelRoomNeeded(values, valueFont, barSlot,
                                                       chart->plotArea().adjusted(0, -extra.top(), 0, 0), smallestPixels);
            // At most a quarter of the page's plot, however high the
            // figures would stack.
            const int most = plot.height() / 4;
            if (needed <= 0.5 || extra.top() >= most) break;
            extra.setTop(std::min(most, extra.top() + static_cast<int>(std::ceil(needed))));
            chart->setMargins(margins + extra);
            layOut(plot.size());
        }
        valueLabels();
        // A line below the axis for the count of the figures left out.
        const QRectF area = chart->plotArea().adjusted(0, -extra.top(), 0, 0);
        if (PlaceValueLabels(values, valueFont, barSlot, area, smallestPixels).NotShown > 0) {
            extra.setBottom(extra.bottom() + static_cast<int>(std::ceil(QFontMetricsF(NoteFont(valueFont, smallestPixels)).height())));
            chart->setMargins(margins + extra);
            layOut(plot.size());
            valueLabels();
        }
    }
    if (ownLabels) {
        const std::vector<std::pair<double, QString>> shown = visible();
        for (std::size_t i = 0; i < shown.size(); i += static_cast<std::size_t>(layout.Step)) drawn.push_back(shown[i]);
    }
    chart->scene()->render(&painter, QRectF(plot), QRectF(chart->pos(), QSizeF(plot.size())), Qt::IgnoreAspectRatio);

    if (ownLabels) {
        const QFont font = WithPixelSize(x->labelsFont(), layout.PixelSize);
        const QFontMetricsF metrics(font);
        const double top = plot.top() + chart->plotArea().bottom() + kTickSpace;
        const double textWidth = layout.Height - kTickSpace;
        painter.save();
        painter.setFont(font);
        painter.setPen(x->labelsColor());
        for (const auto& [at, text] : drawn) {
            const double cx = plot.left() + at;
            if (!layout.Turned) {
                painter.drawText(QRectF(cx - slot / 2, top, slot, metrics.height()),
                                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
                continue;
            }
            // Turned to read upwards, ending just below the axis.
            painter.save();
            painter.translate(cx, top);
            painter.rotate(-90);
            painter.drawText(QRectF(-textWidth, -metrics.height() / 2, textWidth, metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
            painter.restore();
        }
        painter.restore();
    }
    if (barLabels) {
        // The value labels within the plot and the room made above it.
        const QRectF area = chart->plotArea().adjusted(0, -extra.top(), 0, 0);
        const TValueLabelPlaces places = PlaceValueLabels(values, valueFont, barSlot, area, smallestPixels);
        painter.save();
        painter.setFont(places.Font);
        for (const TValueLabelPlaces::TBox& label : places.Boxes) {
            const QRectF box = label.Box.translated(plot.topLeft());
            painter.setPen(label.Pen);
            if (!label.Turned) {
                painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, label.Text);
                continue;
            }
            // Turned to read upwards from the box's foot.
            painter.save();
            painter.translate(box.left(), box.bottom());
            painter.rotate(-90);
            painter.drawText(QRectF(0, 0, box.height(), box.width()), Qt::AlignCenter | Qt::TextDontClip, label.Text);
            painter.restore();
        }
        // The figures that found no place are counted on the page, in the
        // corner below the plot's right end.
        if (places.NotShown > 0) {
            const QFont note = NoteFont(valueFont, smallestPixels);
            painter.setFont(note);
            painter.setPen(Qt::black);
            const double line = QFontMetricsF(note).height();
            painter.drawText(QRectF(plot.left(), plot.bottom() - line, plot.width(), line),
                             Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip, ValuesNotShownText(places.NotShown));
        }
        painter.restore();
    }
    chart->setMargins(margins);
    x->setLabelsVisible(bottomLabels_);
    layOut(onScreen);
}

std::vector<TValueLabel> TChart::BarValueLabels(double* slot, QFont* font) const {
    std::vector<TValueLabel> values;
    QChart* chart = axisView_->chart();
    QBarSeries* bars = nullptr;
    for (QAbstractSeries* s : chart->series()) {
        if (!bars) bars = qobject_cast<QBarSeries*>(s);
    }
    if (!bars) return values;
    const QList<QBarSet*> sets = bars->barSets();
    const int count = static_cast<int>(sets.size());
    const double width = bars->barWidth();
    const QRectF area = chart->plotArea();
    auto at = [&](double position, double value) { return chart->mapToPosition(QPointF(position, value), bars); };
    const double category = categories_.size() > 1 ? at(1, 0).x() - at(0, 0).x() : area.width();
    *slot = category * (count > 1 ? width / count : 1.0);
    const double base = std::clamp(at(0, 0).y(), area.top(), area.bottom());
    for (int i = 0; i < categories_.size(); ++i) {
        int series = 0;  // of the sets whose labels show
        for (int k = 0; k < count; ++k) {
            QBarSet* set = sets[k];
            if (set->labelColor().alpha() == 0) continue;
            ++series;
            if (i >= set->count()) continue;
            const QPointF end = at(i - width / 2 + (k + 0.5) * width / count, set->at(i));
            if (end.x() < area.left() - 0.5 || end.x() > area.right() + 0.5) continue;
            *font = set->labelFont();
            values.push_back({ValueText(set->at(i)), end.x(), std::clamp(end.y(), area.top(), area.bottom()),
                              end.y() <= base, series - 1, set->at(i), base, category * width / count, set->color()});
        }
    }
    return values;
}

void TChart::DrawScreenValueLabels(QPainter& painter) const {
    double slot = 0;
    QFont font;
    const std::vector<TValueLabel> values = BarValueLabels(&slot, &font);
    if (values.empty()) return;
    QChart* chart = axisView_->chart();
    const QRectF area = chart->plotArea();
    const TValueLabelPlaces places = PlaceValueLabels(values, font, slot, area);
    painter.save();
    painter.translate(chart->pos());
    painter.setFont(places.Font);
    for (const TValueLabelPlaces::TBox& label : places.Boxes) {
        painter.setPen(label.Pen);
        if (!label.Turned) {
            painter.drawText(label.Box, Qt::AlignCenter | Qt::TextDontClip, label.Text);
            continue;
        }
        painter.save();
        painter.translate(label.Box.left(), label.Box.bottom());
        painter.rotate(-90);
        painter.drawText(QRectF(0, 0, label.Box.height(), label.Box.width()), Qt::AlignCenter | Qt::TextDontClip,
                         label.Text);
        painter.restore();
    }
    // The count of the figures left out, in the plot's top right corner.
    if (places.NotShown > 0) {
        const QFontMetricsF metrics(font);
        const QString note = ValuesNotShownText(places.NotShown);
        const double width = metrics.horizontalAdvance(note) + 4;
        const QRectF box(area.right() - width, area.top(), width, metrics.height());
        painter.fillRect(box, Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, note);
    }
    painter.restore();
}

void TChart::RenderPieForPage(QPainter& painter, const QRect& plot, int smallestPixels) {
    // The plot is laid out afresh at the canvas' size, drawn, and put back.
    QChart* chart = pieView_->chart();
    const QSizeF onScreen = chart->size();
    auto layOut = [chart](const QSizeF& size) {
        chart->resize(size);
        if (chart->layout()) chart->layout()->activate();
    };
    layOut(plot.size());
    auto* series = chart->series().isEmpty() ? nullptr : qobject_cast<QPieSeries*>(chart->series().first());
    const TCustomChartSeries* pie = ActivePie();
    // The slices' names are drawn here rather than by the pie, which cuts a
    // name that runs past the plot down to "...".
    const bool names = series && pie && pie->MarksVisible() && !series->slices().isEmpty();
    const double sizeOnScreen = series ? series->pieSize() : 0.7;
    TPieLabelPlaces places;
    if (names) {
        std::vector<TPieLabel> labels;
        for (QPieSlice* slice : series->slices()) {
            slice->setLabelVisible(false);
            labels.push_back({slice->label(), slice->value(), slice->startAngle() + slice->angleSpan() / 2});
        }
        places = PlacePieLabels(labels, PixelFont(pie->MarksFontSize()), chart->plotArea(), smallestPixels);
        series->setPieSize(places.PieSize);
        if (chart->layout()) chart->layout()->activate();
    }
    chart->scene()->render(&painter, QRectF(plot), QRectF(chart->pos(), QSizeF(plot.size())), Qt::IgnoreAspectRatio);
    if (names) {
        const QPointF centre = chart->plotArea().center() + plot.topLeft();
        painter.save();
        painter.setPen(QPen(Qt::black, 1));
        std::vector<TPieArm> arms;
        for (const TPlacedPieLabel& label : places.Labels) {
            const QPieSlice* slice = series->slices().at(static_cast<qsizetype>(label.Index));
            const QRectF box = label.Box.translated(plot.topLeft());
            const bool right = box.left() >= centre.x();
            arms.push_back({slice->startAngle() + slice->angleSpan() / 2,
                            QPointF(right ? box.left() - kPieLabelGap / 2 : box.right() + kPieLabelGap / 2, box.center().y())});
        }
        const std::vector<QPolygonF> paths = PieLabelArms(centre, places.Radius, places.Arm, arms);
        for (std::size_t k = 0; k < places.Labels.size(); ++k) {
            const TPlacedPieLabel& label = places.Labels[k];
            const QRectF box = label.Box.translated(plot.topLeft());
            const bool right = box.left() >= centre.x();
            painter.drawPolyline(paths[k]);
            painter.setFont(label.Font);
            const double line = QFontMetricsF(label.Font).height();
            for (int i = 0; i < label.Lines.size(); ++i) {
                painter.drawText(QRectF(box.left(), box.top() + i * line, box.width(), line),
                                 (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextDontClip,
                                 label.Lines[i]);
            }
        }
        painter.restore();
        series->setPieSize(sizeOnScreen);
        for (QPieSlice* slice : series->slices()) slice->setLabelVisible(true);
    }
    layOut(onScreen);
}

QChart* TChart::AxisChart() {
    EnsureBuilt();
    return axisView_->chart();
}

QChart* TChart::PieChart() {
    EnsureBuilt();
    return pieView_->chart();
}

bool TChart::ShowingPie() {
    EnsureBuilt();
    return ActivePie() != nullptr;
}

double TChart::VisibleMinimum() {
    EnsureBuilt();
    return static_cast<QValueAxis*>(axisView_->chart()->axes(Qt::Vertical).first())->min();
}

double TChart::VisibleMaximum() {
    EnsureBuilt();
    return static_cast<QValueAxis*>(axisView_->chart()->axes(Qt::Vertical).first())->max();
}

QStringList TChart::LegendTexts() {
    QStringList texts;
    if (!legendVisible_) return texts;
    for (const TLegendEntry& e : LegendEntries()) texts << (e.Value.isEmpty() ? e.Text : e.Value + ' ' + e.Text);
    return texts;
}

void TChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    DrawFrame(&painter, rect());
}

void TChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceViews();
}

void TChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    EnsureBuilt();
}

void TChart::SeriesChanged() {
    dirty_ = true;
    if (!buildPosted_) {
        buildPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            buildPosted_ = false;
            EnsureBuilt();
        });
    }
    PlaceViews();
    update();
}

void TChart::FrameChanged() {
    PlaceViews();
    update();
}

void TChart::EnsureBuilt() {
    if (dirty_) Build();
}

TCustomChartSeries* TChart::ActivePie() const {
    for (TCustomChartSeries* s : series_)
        if (s->Kind() == TSeriesKind::Pie && s->Active()) return s;
    return nullptr;
}

void TChart::Build() {
    dirty_ = false;
    QChart* chart = axisView_->chart();
    chart->removeAllSeries();
    auto* x = static_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).first());
    auto* y = static_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());

    // One label per position, from the longest drawn series; the category axis
    // needs distinct texts, so a repeated label gets invisible spaces.
    const TCustomChartSeries* longest = nullptr;
    for (const TCustomChartSeries* s : series_) {
        if (s->Active() && s->Kind() != TSeriesKind::Pie && (!longest || s->Count() > longest->Count())) longest = s;
    }
    QStringList categories;
    if (longest) {
        for (int i = 0; i < longest->Count(); ++i) {
            QString label = longest->Label(i);
            while (categories.contains(label)) label += QChar(0x200B);
            categories << label;
        }
    }
    if (categories != categories_) {
        categories_ = categories;
        x->setCategories(categories);
    }

    QBarSeries* bars = nullptr;
    bool barLabels = false;
    std::size_t automaticColour = 0;
    auto colourOf = [&](const TCustomChartSeries* s) {
        return s->SeriesColor().isValid() ? s->SeriesColor() : PaletteColour(automaticColour++);
    };
    for (const TCustomChartSeries* s : series_) {
        if (!s->Active() || s->Kind() != TSeriesKind::Bar) continue;
        if (!bars) bars = new QBarSeries();
        auto* set = new QBarSet(s->Title());
        for (int i = 0; i < s->Count(); ++i) set->append(s->Value(i));
        const QColor colour = colourOf(s);
        set->setColor(colour);
        set->setBorderColor(colour.darker(150));
        set->setLabelFont(PixelFont(s->MarksFontSize()));
        // Value labels per set: a hidden set's labels are drawn transparent.
        set->setLabelColor(s->MarksVisible() ? QColor(Qt::black) : QColor(Qt::transparent));
        barLabels = barLabels || s->MarksVisible();
        bars->append(set);
    }
    barLabels_ = bars && barLabels;
    if (bars) {
        // The chart draws the value labels itself (DrawScreenValueLabels):
        // Qt's run over each other and are cut at the plot's edge.
        bars->setLabelsVisible(false);
        bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        bars->setLabelsFormat(QStringLiteral("@value"));
        bars->setLabelsPrecision(15);
        chart->addSeries(bars);
        bars->attachAxis(x);
        bars->attachAxis(y);
    }
    for (const TCustomChartSeries* s : series_) {
        if (!s->Active() || s->Kind() != TSeriesKind::Line) continue;
        auto* line = new QLineSeries();
        line->setName(s->Title());
        for (int i = 0; i < s->Count(); ++i) line->append(i, s->Value(i));
        line->setPen(QPen(colourOf(s), std::max(1, s->PenWidth())));
        line->setPointLabelsVisible(s->MarksVisible());
        line->setPointLabelsFont(PixelFont(s->MarksFontSize()));
        line->setPointLabelsFormat(QStringLiteral("@yPoint"));
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    x->setLabelsVisible(bottomLabels_);
    if (automatic_) ApplyValueRange();
    BuildPie();
    const bool pie = ActivePie() != nullptr;
    pieView_->setVisible(pie);
    axisView_->setVisible(!pie);
    PlaceViews();
    update();
}

void TChart::BuildPie() {
    QChart* chart = pieView_->chart();
    chart->removeAllSeries();
    const TCustomChartSeries* pie = ActivePie();
    if (!pie) return;
    auto* series = new QPieSeries();
    series->setPieSize(0.7);
    for (int i = 0; i < pie->Count(); ++i) {
        QPieSlice* slice = series->append(pie->Label(i), std::fabs(pie->Value(i)));
        slice->setColor(PaletteColour(static_cast<std::size_t>(i)));
        slice->setBorderColor(Qt::black);
        slice->setLabelVisible(pie->MarksVisible());
        slice->setLabelFont(PixelFont(pie->MarksFontSize()));
        slice->setLabelColor(Qt::black);
        slice->setLabelArmLengthFactor(0.1);
    }
    chart->addSeries(series);
}

void TChart::ApplyValueRange() {
    double low = minimum_, high = maximum_;
    if (automatic_) {
        bool any = false;
        for (const TCustomChartSeries* s : series_) {
            if (!s->Active() || s->Kind() == TSeriesKind::Pie) continue;
            for (int i = 0; i < s->Count(); ++i) {
                low = any ? std::min(low, s->Value(i)) : s->Value(i);
                high = any ? std::max(high, s->Value(i)) : s->Value(i);
                any = true;
            }
        }
    }
    // An empty range would collapse the plot; it shows one unit above.
    if (!(high > low)) high = low + 1;
    // The ticks of the wider of the two ranges go in first: a shown axis lays
    // out its ticks at once, and a range thousands of times wider than its
    // ticks' step would make millions of them.
    auto* y = static_cast<QValueAxis*>(axisView_->chart()->axes(Qt::Vertical).first());
    const double step = NiceStep(high - low);
    if (step >= y->tickInterval()) {
        y->setTickInterval(step);
        y->setRange(low, high);
    } else {
        y->setRange(low, high);
        y->setTickInterval(step);
    }
}

std::vector<TLegendEntry> TChart::LegendEntries() const {
    std::vector<TLegendEntry> entries;
    std::vector<const TCustomChartSeries*> drawn;
    for (const TCustomChartSeries* s : series_)
        if (s->Active()) drawn.push_back(s);
    if (drawn.size() == 1) {
        // One series: its points, each with its value and label.
        const TCustomChartSeries* s = drawn.front();
        const QColor colour = s->SeriesColor().isValid() ? s->SeriesColor() : PaletteColour(0);
        for (int i = 0; i < s->Count(); ++i) {
            entries.push_back({s->Kind() == TSeriesKind::Pie ? PaletteColour(static_cast<std::size_t>(i)) : colour,
                               ValueText(s->Value(i)), s->Label(i)});
        }
        return entries;
    }
    std::size_t automaticColour = 0;
    for (const TCustomChartSeries* s : drawn) {
        const QColor colour = s->SeriesColor().isValid() ? s->SeriesColor() : PaletteColour(automaticColour++);
        if (!s->Title().isEmpty()) entries.push_back({colour, QString(), s->Title()});
    }
    return entries;
}

// ---------------------------------------------------------------------------
// The legend

namespace {

const double kLegendPad = 4;        // inside the legend's frame
const double kLegendGap = 4;        // between an entry's colour, value and text
const double kLegendColumnGap = 8;  // between two columns of entries
const double kLegendSpacing = 2;    // below each entry

QString LegendNote(std::size_t left, bool continues) {
    return continues ? QStringLiteral("%1 more on the next page").arg(left)
                     : QStringLiteral("%1 more not shown").arg(left);
}

// The legend's entries from First on, laid out in a box: the font, the
// columns and the place of each entry held, and a last line (Note) when it
// holds not all of them.
struct TLegendBox {
    QFont Font;
    double ValueWidth = 0;    // of the values' column (0: the entries have none)
    double TextWidth = 0;     // of the texts' column
    QSizeF Size;              // of the whole box, frame included
    std::size_t First = 0;    // the first entry held
    std::vector<QStringList> Lines;  // of each entry held, as drawn
    std::vector<QPointF> At;         // the top-left corner of each entry held, in the box
    QString Note;

    std::size_t Count() const { return Lines.size(); }
};

// Lays out entries[first...] in a box at most maxWidth by maxHeight: in
// columns (at most maxColumns), each text at most textCap wide, in the fewest
// columns that hold them all at a pixel size from largest down to smallest,
// at the largest such size. wrap: a text wider than its column goes on over
// further lines (a page), else it ends in "..." (the screen). When no size
// holds them all, the box holds what it can at smallest, and its last line
// says how many follow (continues) or are left out.
TLegendBox LayOutLegend(const std::vector<TLegendEntry>& entries, std::size_t first, const QFont& font, int largest,
                        int smallest, int maxColumns, double textCap, double maxWidth, double maxHeight, bool wrap,
                        bool continues) {
    auto fill = [&](int pixels, int columns, bool note) {
        TLegendBox box;
        box.First = first;
        box.Font = WithPixelSize(font, pixels);
        const QFontMetricsF metrics(box.Font);
        const double line = metrics.height();
        double widestText = 0;
        for (std::size_t i = first; i < entries.size(); ++i) {
            box.ValueWidth = std::max(box.ValueWidth, metrics.horizontalAdvance(entries[i].Value));
            widestText = std::max(widestText, metrics.horizontalAdvance(entries[i].Text));
        }
        const double fixed = kLegendPad + line * 0.7 + kLegendGap + (box.ValueWidth > 0 ? box.ValueWidth + kLegendGap : 0);
        const double share = (maxWidth - kLegendPad - (columns - 1) * kLegendColumnGap) / columns - fixed;
        box.TextWidth = std::min({widestText, textCap, share});
        // Columns so narrow that a text breaks into scraps don't count.
        if (box.TextWidth < std::min(widestText, metrics.averageCharWidth() * 10)) return std::optional<TLegendBox>();
        const double column = fixed + box.TextWidth;
        const double room = maxHeight - 2 * kLegendPad - (note ? line + kLegendSpacing : 0);
        double y = 0, tallest = 0;
        int at = 0, used = 1;
        for (std::size_t i = first; i < entries.size(); ++i) {
            const QStringList lines = wrap ? WrappedInWidth(entries[i].Text, box.Font, box.TextWidth)
                                           : QStringList{metrics.elidedText(entries[i].Text, Qt::ElideRight, box.TextWidth)};
            const double height = line * static_cast<double>(lines.size()) + kLegendSpacing;
            if (y > 0 && y + height > room + kLegendSpacing) {
                if (++at == columns) break;
                y = 0;
            }
            if (height > room + kLegendSpacing) break;
            box.Lines.push_back(lines);
            box.At.emplace_back(at * (column + kLegendColumnGap), kLegendPad + y);
            used = at + 1;
            y += height;
            tallest = std::max(tallest, y);
        }
        const std::size_t left = entries.size() - first - box.Count();
        if (left > 0) {
            box.Note = LegendNote(left, continues);
            tallest += line + kLegendSpacing;
        }
        box.Size = QSizeF(used * column + (used - 1) * kLegendColumnGap + kLegendPad, tallest + 2 * kLegendPad);
        if (left > 0) box.Size.setWidth(std::max(box.Size.width(), 2 * kLegendPad + metrics.horizontalAdvance(box.Note)));
        return std::optional<TLegendBox>(std::move(box));
    };
    const std::size_t wanted = entries.size() - first;
    // One column as narrow as the entries let it be, at the largest size
    // that holds them, leaves the chart the most room; then more columns.
    for (int columns = 1; columns <= maxColumns; ++columns) {
        for (int pixels = largest; pixels >= smallest; --pixels) {
            std::optional<TLegendBox> box = fill(pixels, columns, false);
            if (box && box->Count() == wanted) return std::move(*box);
        }
    }
    std::optional<TLegendBox> best;
    for (int columns = 1; columns <= maxColumns; ++columns) {
        std::optional<TLegendBox> box = fill(smallest, columns, true);
        if (!box) break;
        if (!best || box->Count() > best->Count()) best = std::move(box);
    }
    if (!best) {
        TLegendBox none;
        none.First = first;
        none.Font = WithPixelSize(font, smallest);
        none.Note = LegendNote(wanted, continues);
        const QFontMetricsF metrics(none.Font);
        none.Size = QSizeF(2 * kLegendPad + metrics.horizontalAdvance(none.Note), 2 * kLegendPad + metrics.height());
        return none;
    }
    return std::move(*best);
}

// Draws a laid out legend with its frame's top-left corner at topLeft.
void DrawLegendBox(QPainter& painter, const TLegendBox& box, const std::vector<TLegendEntry>& entries,
                   const QPointF& topLeft) {
    const QFontMetricsF metrics(box.Font);
    const double line = metrics.height(), mark = line * 0.7;
    painter.save();
    painter.setFont(box.Font);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(topLeft, box.Size));
    for (std::size_t k = 0; k < box.Count(); ++k) {
        const TLegendEntry& e = entries[box.First + k];
        const QPointF at = topLeft + box.At[k];
        const double row = line + kLegendSpacing;
        painter.setBrush(e.Colour);
        painter.drawRect(QRectF(at.x() + kLegendPad, at.y() + (row - mark) / 2, mark, mark));
        double x = at.x() + kLegendPad + mark + kLegendGap;
        if (box.ValueWidth > 0) {
            painter.drawText(QRectF(x, at.y(), box.ValueWidth, row), Qt::AlignRight | Qt::AlignVCenter, e.Value);
            x += box.ValueWidth + kLegendGap;
        }
        const QStringList& lines = box.Lines[k];
        for (int i = 0; i < lines.size(); ++i) {
            painter.drawText(QRectF(x, at.y() + i * line, box.TextWidth, row), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
    }
    if (!box.Note.isEmpty()) {
        painter.drawText(QRectF(topLeft.x() + kLegendPad, topLeft.y() + box.Size.height() - kLegendPad - line,
                                box.Size.width() - 2 * kLegendPad, line),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, box.Note);
    }
    painter.restore();
}

// Draws one caption line centred in r's width from y, wrapped within it
// (WrapCaptionLine), when painter is given; returns its height.
double DrawCaptionLine(QPainter* painter, const QFont& designed, const QString& line, const QRectF& r, double y) {
    QFont font = designed;
    const QStringList parts = WrapCaptionLine(line, &font, r.width());
    const double height = QFontMetricsF(font).height();
    if (painter) {
        painter->setFont(font);
        painter->setPen(Qt::black);
        for (const QString& part : parts) {
            painter->drawText(QRectF(r.left(), y, r.width(), height), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                              part);
            y += height;
        }
    }
    return height * static_cast<double>(parts.size());
}

}  // namespace

double TChart::DrawTitle(QPainter* painter, const QRectF& area) const {
    double top = area.top();
    for (const QString& line : title_) top += DrawCaptionLine(painter, titleFont_, line, area, top);
    return top;
}

QRect TChart::DrawFrame(QPainter* painter, const QRect& area, const TPageLegend* page, std::size_t* held,
                        int* pixels) const {
    const QRect r = area.adjusted(6, 4, -6, -4);
    const double top = DrawTitle(painter, r);
    double bottom = r.bottom() + 1;
    for (auto it = foot_.rbegin(); it != foot_.rend(); ++it) {
        bottom -= DrawCaptionLine(nullptr, footFont_, *it, r, 0);
        DrawCaptionLine(painter, footFont_, *it, r, bottom);
    }
    bottom -= 2;
    double right = r.right() + 1;

    const std::vector<TLegendEntry> entries = legendVisible_ ? LegendEntries() : std::vector<TLegendEntry>();
    if (held) *held = entries.size();
    if (!entries.empty()) {
        // On the screen the legend holds what its column holds at its size.
        // On a page its texts go on over further lines, in a smaller font or
        // more columns where the entries need it; beside the plot it takes at
        // most half the width.
        const int full = static_cast<int>(std::lround(PixelSizeOf(legendFont_)));
        const int threeQuarters = std::max(1, static_cast<int>(std::lround(full * 0.75)));
        const int smallest = page ? std::min(threeQuarters, std::max(1, page->SmallestPixels)) : full;
        TLegendBox box = LayOutLegend(entries, 0, legendFont_, full, smallest, page ? 4 : 1, r.width() * 0.3,
                                      page ? r.width() * 0.5 : r.width(), bottom - top, page != nullptr,
                                      page && page->Continues);
        // What follows on other pages is at three quarters of the legend's
        // size (or the smallest that prints readably): the page holds what it
        // can at that size.
        if (page && page->Continues && box.Count() < entries.size()) {
            const int following = std::max(threeQuarters, smallest);
            box = LayOutLegend(entries, 0, legendFont_, following, following, 4, r.width() * 0.3, r.width() * 0.5,
                               bottom - top, true, true);
        }
        if (held) *held = box.Count();
        if (pixels) *pixels = static_cast<int>(std::lround(PixelSizeOf(box.Font)));
        const double left = right - box.Size.width();
        if (painter) DrawLegendBox(*painter, box, entries, QPointF(left, top + (bottom - top - box.Size.height()) / 2));
        right = left - 8;
    }
    return QRect(QPoint(r.left(), static_cast<int>(std::ceil(top))),
                 QPoint(static_cast<int>(right) - 1, static_cast<int>(bottom) - 1));
}

std::size_t TChart::DrawLegendPage(QPainter& painter, const QRect& area, std::size_t first, int pixels) const {
    const QRect r = area.adjusted(6, 4, -6, -4);
    const double top = DrawTitle(&painter, r);
    const std::vector<TLegendEntry> entries = LegendEntries();
    const TLegendBox box = LayOutLegend(entries, first, legendFont_, pixels, pixels, 16, r.width() * 0.3, r.width(),
                                        r.bottom() + 1 - top, true, true);
    DrawLegendBox(painter, box, entries, QPointF(r.left(), top));
    return box.Count();
}

void TChart::PlaceViews() {
    const QRect plot = DrawFrame(nullptr, rect());
    axisView_->setGeometry(plot);
    pieView_->setGeometry(plot);
}

}  // namespace ostrel
