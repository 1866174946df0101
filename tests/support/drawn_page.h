// A page as a paint device that keeps what is drawn on it, for the tests of
// printed charts: each run of text with the box of its glyphs and each solid
// line, and what is wrong with the texts (outside the page, over each other,
// over an axis). For tests only.
#pragma once

#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QRect>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <string>
#include <vector>

namespace testsupport {

// A page as a paint device that keeps what is drawn on it: each run of text
// with the box of its glyphs, and each solid line (the axes; the grid is
// dotted), in the device's pixels.
class TDrawnPage : public QPaintDevice {
public:
    explicit TDrawnPage(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    struct TText {
        QString Text;
        QRectF Box;
    };
    const std::vector<TText>& Texts() const { return engine_.texts; }
    const std::vector<QLineF>& Lines() const { return engine_.lines; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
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
            if (state.state() & QPaintEngine::DirtyPen) pen = state.pen();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF* l, int count) override {
            if (pen.style() != Qt::SolidLine) return;
            for (int i = 0; i < count; ++i) lines.push_back(transform.map(l[i]));
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            texts.push_back({item.text(), transform.mapRect(box)});
        }
        Type type() const override { return QPaintEngine::User; }
        QTransform transform;
        QPen pen;
        std::vector<TText> texts;
        std::vector<QLineF> lines;
    };
    QSize size_;
    mutable TEngine engine_;
};

// What is wrong with the texts of a printed chart: a text outside the target,
// two texts over each other (their glyphs' boxes meet), a text over an axis.
inline std::vector<std::string> PrintedTextProblems(const TDrawnPage& page, const QRect& target) {
    std::vector<std::string> problems;
    const auto& texts = page.Texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRectF& a = texts[i].Box;
        const std::string text = texts[i].Text.toStdString();
        if (!QRectF(target).adjusted(-0.5, -0.5, 0.5, 0.5).contains(a)) problems.push_back("outside: " + text);
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            // Glyph boxes carry the font's leading: a pixel of it may touch.
            if (a.adjusted(1, 1, -1, -1).intersects(texts[j].Box.adjusted(1, 1, -1, -1)))
                problems.push_back("over each other: " + text + " / " + texts[j].Text.toStdString());
        }
        for (const QLineF& line : page.Lines()) {
            if (line.length() < 100) continue;  // ticks, the legend's box
            const QRectF inner = a.adjusted(1, 1, -1, -1);
            const QRectF span = QRectF(line.p1(), line.p2()).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
            if (inner.intersects(span)) problems.push_back("over an axis: " + text);
        }
    }
    return problems;
}

}  // namespace testsupport
