#include "platform/long_texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <algorithm>

#include "platform/box_leaving.h"
#include "platform/screen_text.h"
#include "storage/lib/date_time.h"
#include "platform/elided_edit.h"
#include "platform/form_base.h"

namespace ostrel {

namespace {

// QLineEdit keeps this many pixels between its text and its contents' edges.
constexpr int kTextMargin = 2;

// Marks a box whose text changes are watched.
constexpr const char* kWatched = "ostrelStartFirst";

// The frame of a box as QLineEdit describes it to the style.
QStyleOptionFrame FrameOption(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.contentsRect();
    option.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (box.isReadOnly()) option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    return option;
}

// The rectangle a box lays its text out in.
QRect TextRect(const QLineEdit& box, const QStyleOptionFrame& option) {
    const QRect contents =
        box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box).marginsRemoved(box.textMargins());
    return contents.adjusted(kTextMargin, 0, -kTextMargin, 0);
}

// Draws the box's frame and its text elided at its end, where QLineEdit would
// draw the text scrolled.
void PaintElided(QLineEdit& box) {
    QPainter painter(&box);
    const QStyleOptionFrame option = FrameOption(box);
    box.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &box);
    const QRect text = TextRect(box, option);
    painter.setClipRect(text);
    const Qt::Alignment horizontal = QStyle::visualAlignment(box.layoutDirection(), box.alignment()) &
                                     Qt::AlignHorizontal_Mask;
    box.style()->drawItemText(&painter, text, static_cast<int>(horizontal | Qt::AlignVCenter), box.palette(),
                              box.isEnabled(), ShownBoxText(box), QPalette::Text);
}

// A box that shows a text the user doesn't type: read-only, or a TElidedEdit.
bool ShowsChosenText(const QLineEdit& box) { return box.isReadOnly() || qobject_cast<const TElidedEdit*>(&box); }

// The tooltip of a box whose text doesn't fit: the whole text, then the box's
// own tooltip when it has one. Empty when the box's own tooltip will do.
QString BoxToolTip(const QLineEdit& box) {
    if (box.echoMode() != QLineEdit::Normal || box.text().isEmpty() || BoxTextFits(box)) return QString();
    return box.toolTip().isEmpty() ? box.text() : box.text() + QLatin1Char('\n') + box.toolTip();
}

// The text of an item view's cell at pos when the cell cuts it (and the model
// gives the cell no tooltip of its own); empty otherwise. rect: the cell.
QString CutCellText(const QAbstractItemView& view, QPoint pos, QRect& rect) {
    const QModelIndex index = view.indexAt(pos);
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid()) return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return QString();
    rect = view.visualRect(index).intersected(view.viewport()->rect());
    // The item delegate keeps a margin on both sides of the text.
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const QVariant fontData = index.data(Qt::FontRole);
    const QFont font = fontData.isValid() ? fontData.value<QFont>() : view.font();
    int needed = QFontMetrics(font).horizontalAdvance(text) + margin;
    if (!index.data(Qt::DecorationRole).isNull()) needed += view.iconSize().width() + margin / 2;
    return needed > rect.width() || text.contains(QLatin1Char('\n')) ? text : QString();
}

// Whether the widget is part of one of the program's windows (also inside a
// pop-up that one of its controls opens).
bool InForm(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const TForm*>(w)) return true;
    }
    return false;
}

// Watches the boxes (and the cells of item views) of the program's windows.
class LongTextFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Paint &&
            type != QEvent::ToolTip) {
            return false;
        }
        if (auto* box = qobject_cast<QLineEdit*>(watched)) return InForm(box) && BoxEvent(*box, event);
        if (type == QEvent::ToolTip) {
            auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
            if (view && view->viewport() == watched && InForm(view)) {
                return CellToolTip(*view, static_cast<QHelpEvent*>(event));
            }
        }
        return false;
    }

private:
    static bool BoxEvent(QLineEdit& box, QEvent* event) {
        switch (event->type()) {
            case QEvent::Polish:
                Watch(box);
                return false;
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                // Reached by the keyboard, QLineEdit selects the whole text
                // with the cursor at its end; a long text is selected from
                // the start instead, which the box then keeps.
                const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                      reason == Qt::ShortcutFocusReason;
                if (keyboard && box.inputMask().isEmpty() && !box.hasSelectedText()) {
                    if (!BoxTextFits(box)) SelectWholeText(box);
                    return false;
                }
                // A text that fits is typed on from its end, as a box holds it
                // after setText (a search box completes what it holds; a
                // Backspace takes its last character). A click puts the cursor
                // where it falls; a text that doesn't fit keeps its start in
                // view; a box that gets the focus back after a message, a menu
                // or another window keeps its cursor where the user left it.
                const bool back = IsFocusPause(*static_cast<QFocusEvent*>(event));
                if (!ShowsChosenText(box) && !box.isModified() && !box.hasSelectedText() && BoxTextFits(box) &&
                    reason != Qt::MouseFocusReason && !back) {
                    box.setCursorPosition(box.text().size());
                }
                return false;
            }
            case QEvent::FocusOut: {
                // Leaving a text the program put in shows it from its start
                // again. While the focus is away only for a moment (a context
                // menu, a message) every box keeps its cursor and selection,
                // so that the menu's Copy copies what the user selected.
                const bool moment = IsFocusPause(*static_cast<QFocusEvent*>(event));
                if (!box.isModified() && !moment) box.setCursorPosition(0);
                return false;
            }
            case QEvent::Paint:
                if (!BoxDrawsElided(box)) return false;
                PaintElided(box);
                return true;
            case QEvent::ToolTip: {
                const QString tip = BoxToolTip(box);
                if (tip.isEmpty()) return false;
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, &box, box.rect());
                return true;
            }
            default:
                return false;
        }
    }

    // From now on a text the program puts into the box while it lacks the
    // focus shows from its start; so does the text it holds already. Setting
    // the text it holds already changes no text but moves the cursor after
    // it; a selection the program makes stays.
    static void Watch(QLineEdit& box) {
        if (box.property(kWatched).toBool()) return;
        box.setProperty(kWatched, true);
        QPointer<QLineEdit> guarded(&box);
        QObject::connect(&box, &QLineEdit::textChanged, &box, [guarded] {
            if (guarded && !guarded->hasFocus()) guarded->setCursorPosition(0);
        });
        QObject::connect(&box, &QLineEdit::cursorPositionChanged, &box, [guarded](int, int position) {
            if (guarded && position > 0 && position == guarded->text().size() && !guarded->hasFocus() &&
                !guarded->hasSelectedText() && !guarded->isModified()) {
                guarded->setCursorPosition(0);
            }
        });
        // A selection up to the end of a text too long for the box, made by
        // the program (selectAll after Escape or a refused value, a name
        // completed after the typed letters), runs from the end back: the
        // cursor stands at the selection's start, so the box shows the start
        // of its text and the letters typed. The user's own selecting (the
        // mouse held down, Shift with a key) stays as made.
        QObject::connect(&box, &QLineEdit::selectionChanged, &box, [guarded] {
            if (!guarded || !guarded->hasSelectedText()) return;
            QLineEdit& b = *guarded;
            const int length = static_cast<int>(b.text().size());
            const int start = b.selectionStart();
            if (b.cursorPosition() != length || start + b.selectedText().size() != length || start == length) return;
            if (QGuiApplication::mouseButtons() != Qt::NoButton ||
                (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) || BoxTextFits(b)) {
                return;
            }
            if (start > 0 && b.isVisible()) {
                // The box scrolls as it paints: painted with the cursor at the
                // start, it keeps the start in view with the cursor after the
                // letters typed.
                b.setSelection(length, -length);
                b.repaint();
            }
            b.setSelection(length, start - length);
        });
        if (!box.hasFocus() && !box.isModified() && !box.hasSelectedText()) box.setCursorPosition(0);
    }

    static bool CellToolTip(QAbstractItemView& view, QHelpEvent* event) {
        QRect cell;
        const QString text = CutCellText(view, event->pos(), cell);
        if (text.isEmpty()) return false;
        QToolTip::showText(event->globalPos(), text, view.viewport(), cell);
        return true;
    }
};

}  // namespace

void InstallLongTexts() {
    static QPointer<LongTextFilter> filter;
    if (filter || !qApp) return;
    filter = new LongTextFilter(qApp);
    qApp->installEventFilter(filter);
}

void SelectWholeText(QLineEdit& box) {
    const int length = static_cast<int>(box.text().size());
    box.setSelection(length, -length);
}

int BoxTextWidth(const QLineEdit& box) { return TextRect(box, FrameOption(box)).width(); }

bool BoxTextFits(const QLineEdit& box) {
    return box.fontMetrics().horizontalAdvance(box.displayText()) <= BoxTextWidth(box);
}

bool BoxDrawsElided(const QLineEdit& box) {
    return ShowsChosenText(box) && !box.hasFocus() &&
           box.echoMode() == QLineEdit::Normal && !BoxTextFits(box);
}

QString ShownBoxText(const QLineEdit& box) {
    if (!BoxDrawsElided(box)) return box.displayText();
    // A pixel to spare: the box lays its text out with fractional advances.
    return box.fontMetrics().elidedText(box.text(), Qt::ElideRight, std::max(0, BoxTextWidth(box) - 1));
}

QString WidestDateText(const QFontMetrics& metrics, const std::string& format) {
    const int year = vovida::CurrentLocalYear();
    vovida::TDateTime day = 0, end = 0;
    vovida::TryEncodeDate(year, 1, 1, day);
    vovida::TryEncodeDate(year + 1, 1, 1, end);
    QString widest;
    int widestWidth = -1;
    for (; day < end; day += 1) {
        const QString text = ScreenText(vovida::FormatDateTime(format, day));
        const int width = metrics.horizontalAdvance(text);
        if (width > widestWidth) {
            widest = text;
            widestWidth = width;
        }
    }
    return widest;
}

}  // namespace ostrel
