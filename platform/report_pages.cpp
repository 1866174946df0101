#include "platform/report_pages.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace ostrel {

namespace {

// Texts are measured on an image of this resolution, unhinted, so that sizes
// don't depend on the screen; 720 dots per inch are ten dots per point.
constexpr double kMeasureDotsPerPoint = 10;

const QImage& MeasureDevice() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = static_cast<int>(std::lround(72 * kMeasureDotsPerPoint / 0.0254));
        i.setDotsPerMeterX(dotsPerMeter);
        i.setDotsPerMeterY(dotsPerMeter);
        return i;
    }();
    return image;
}

QFontMetricsF Metrics(const TReportFont& font) {
    return QFontMetricsF(ReportQFont(font), &MeasureDevice());
}

}  // namespace

QString ReportFontFamily(const QString& name) {
    static const struct {
        const char* named;
        const char* drawn;
    } kFamilies[] = {
        {"Arial", "Liberation Sans"},           {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},   {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
    };
    for (const auto& f : kFamilies) {
        if (name.compare(QLatin1String(f.named), Qt::CaseInsensitive) == 0) return QString::fromLatin1(f.drawn);
    }
    return name;
}

QFont ReportQFont(const TReportFont& font) {
    QFont q(ReportFontFamily(font.Name));
    q.setPointSizeF(font.Size);
    q.setBold(font.Bold);
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

double ReportTextWidth(const TReportFont& font, const QString& text) {
    return Metrics(font).horizontalAdvance(text) / kMeasureDotsPerPoint;
}

double ReportLineHeight(const TReportFont& font) {
    return Metrics(font).height() / kMeasureDotsPerPoint;
}

QStringList ReportWrappedLines(const TReportFont& font, const QString& text, double width) {
    // A line break of the text (a memo's lines) ends a printed line.
    QString laid = text;
    laid.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, ReportQFont(font), &MeasureDevice());
    // Lines break at blanks; a word wider than the line breaks where the
    // line is full, so no line runs past the width.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * kMeasureDotsPerPoint);
        // The blanks a line was broken after are not printed.
        QString part = laid.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

QString ReportFittingStart(const TReportFont& font, const QString& text, double width) {
    if (ReportTextWidth(font, text) <= width) return text;
    // The ends of the text's characters (a character of several code units
    // is never split), and the last end whose start fits.
    QList<qsizetype> ends;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) ends << end;
    qsizetype fits = 0, low = 0, high = ends.size() - 1;
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        if (ReportTextWidth(font, text.left(ends[middle])) <= width) {
            fits = ends[middle];
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // Blanks before the cut would only shift a right-aligned start away from its edge.
    QString start = text.left(fits);
    while (!start.isEmpty() && start.back().isSpace()) start.chop(1);
    return start;
}

double ReportWrappedHeight(const TReportFont& font, const QString& text, double width) {
    return ReportWrappedLines(font, text, width).size() * ReportLineHeight(font);
}

void DrawReportPage(QPainter& painter, const TReportPage& page, double pixelsPerPoint) {
    painter.save();
    for (const TPageLine& line : page.Lines) {
        QPen pen(Qt::black);
        pen.setWidthF(line.Width * pixelsPerPoint);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QLineF(line.Line.p1() * pixelsPerPoint, line.Line.p2() * pixelsPerPoint));
    }
    painter.setPen(Qt::black);
    // Texts are drawn in the units they were measured in: the font has the
    // measuring resolution's size in pixels and the painter scales them to the
    // device. The device's own font size (hinted, rounded advances) would make
    // lines wider or narrower than the layout made room for.
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    painter.scale(pixelsPerPoint / kMeasureDotsPerPoint, pixelsPerPoint / kMeasureDotsPerPoint);
    for (const TPageText& text : page.Texts) {
        QFont font = ReportQFont(text.Font);
        // The device reads a font's points by its own resolution.
        font.setPointSizeF(text.Font.Size * kMeasureDotsPerPoint * 72 / deviceDpi);
        painter.setFont(font);
        const int flags = static_cast<int>(text.Alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                          Qt::TextSingleLine | Qt::TextDontClip;
        const double lineHeight = ReportLineHeight(text.Font);
        for (int i = 0; i < text.Lines.size(); ++i) {
            const QRectF line(text.Rect.left(), text.Rect.top() + i * lineHeight, text.Rect.width(), lineHeight);
            painter.drawText(QRectF(line.topLeft() * kMeasureDotsPerPoint, line.size() * kMeasureDotsPerPoint), flags,
                             text.Lines[i]);
        }
    }
    painter.restore();
}

QSizeF TReportPages::PaperSize() const {
    QSizeF size = PageSize.size(QPageSize::Point);
    if (Orientation == QPageLayout::Landscape) size.transpose();
    return size;
}

bool TReportPages::Cancel() {
    if (state_ != psGenerating || inStep_) return false;
    state_ = psCancelled;
    emit GenerationEnded();
    return true;
}

void TReportPages::BeginGeneration() {
    pages_.clear();
    state_ = psGenerating;
}

void TReportPages::AddPage(TReportPage page) {
    pages_.push_back(std::move(page));
    emit PageAvailable(PageCount());
}

void TReportPages::FinishGeneration() {
    if (state_ != psGenerating) return;
    state_ = psFinished;
    emit GenerationEnded();
}

void TReportPages::FailGeneration() {
    if (state_ != psGenerating) return;
    state_ = psFailed;
    emit GenerationEnded();
}

}  // namespace ostrel
