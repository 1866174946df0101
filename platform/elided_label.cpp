/*
 * Fits a label's text to its width at drawing time: paintEvent asks ShownText afresh on each
 * paint, so no shortened copy is stored that could go stale, and text() stays whole for the
 * tooltip.
 */
#include "platform/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace ostrel {

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text keeps markup characters in a name from being interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

// Room for three dots plus the margins, so a layout may shrink the label far below its text's
// width.
QSize TElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("...")) + m.left() + m.right(),
            QLabel::minimumSizeHint().height()};
}

bool TElidedLabel::event(QEvent* event) {
    // The tooltip is the whole text of the moment, whoever set it.
    if (event->type() == QEvent::ToolTip && !text().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          option.palette, isEnabled(), ShownText(), foregroundRole());
}

}  // namespace ostrel
