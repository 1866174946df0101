#include "platform/elided_edit.h"

#include <QEvent>
#include <algorithm>
#include <QStyle>
#include <QStyleOptionFrame>

namespace ostrel {

namespace {

// QLineEdit keeps this many pixels on either side of its text.
constexpr int kTextMargin = 2;

}  // namespace

TElidedEdit::TElidedEdit(QWidget* parent) : QLineEdit(parent) {}

void TElidedEdit::SetWholeText(const QString& text) {
    whole_ = text;
    setToolTip(text);
    ShowElided();
}

int TElidedEdit::TextWidth() const {
    // The contents rectangle as QLineEdit paints it.
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    return contents.width() - 2 * kTextMargin;
}

void TElidedEdit::ShowElided() {
    // A pixel to spare: the box lays its text out with fractional advances.
    shown_ = fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(0, TextWidth() - 1));
    setText(shown_);
    setCursorPosition(0);
}

void TElidedEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    if (text() == shown_) ShowElided();
}

void TElidedEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && text() == shown_) {
        ShowElided();
    }
}

}  // namespace ostrel
