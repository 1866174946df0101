#include "platform/report_pages.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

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

double ReportWrappedHeight(const TReportFont& font, const QString& text, double width) {
    QRectF area(0, 0, width * kMeasureDotsPerPoint, 1e7);
    QRectF used = Metrics(font).boundingRect(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return used.height() / kMeasureDotsPerPoint;
}

void DrawReportPage(QPainter& painter, const TReportPage& page, double pixelsPerPoint) {
    painter.save();
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    auto scaled = [pixelsPerPoint](const QRectF& r) {
        return QRectF(r.x() * pixelsPerPoint, r.y() * pixelsPerPoint, r.width() * pixelsPerPoint,
                      r.height() * pixelsPerPoint);
    };
    for (const TPageLine& line : page.Lines) {
        QPen pen(Qt::black);
        pen.setWidthF(line.Width * pixelsPerPoint);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QLineF(line.Line.p1() * pixelsPerPoint, line.Line.p2() * pixelsPerPoint));
    }
    painter.setPen(Qt::black);
    for (const TPageText& text : page.Texts) {
        QFont font = ReportQFont(text.Font);
        // Points on the page become device pixels here; the device reads a
        // font's points by its own resolution.
        font.setPointSizeF(text.Font.Size * pixelsPerPoint * 72 / deviceDpi);
        painter.setFont(font);
        int flags = static_cast<int>(text.Alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextDontClip;
        flags |= text.WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
        painter.drawText(scaled(text.Rect), flags, text.Text);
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

}  // namespace ostrel
