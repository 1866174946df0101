// The fit check of a window, for window tests: every text of a label, button,
// check box, radio button, group box title and fixed-list combo box fits the
// control that shows it (font metrics of the control's own font plus what the
// style draws around the text), and every control lies inside its parent. In
// item views (lists, grids, the calendar's month grid, a combo box's open
// list) every cell's text fits its cell, every column title its column, and
// in a view that can't scroll every cell lies inside the view. A label that
// elides its text by design (TElidedLabel) is checked for what it draws.
//
// Texts the program fills in at run time (a name, a description, a folder)
// may be longer than the place that shows them, but their start shows: a box
// (line edit) without the focus keeps its cursor at the text's start, a label
// that elides shows the start, a cell or row of a list or grid shows one line
// elided at its end; and wherever the text is not whole, the tooltip holds it
// whole. A password box never shows its text in a tooltip.
// For tests only.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QAbstractSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/elided_label.h"
#include "platform/long_texts.h"
#include "tests/support/window_test.h"

namespace testsupport {

namespace fitdetail {

// The text as drawn: no mnemonic markers ("&&" stays one "&").
inline QString DrawnText(QString text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Width and height of a possibly multi-line text in a font.
inline QSize TextSize(const QFontMetrics& metrics, const QString& text) {
    int width = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() * static_cast<int>(lines.size())};
}

// A name for messages: the chain of object names (or class names) from the
// window down to the widget.
inline QString PathOf(const QWidget* widget, const QWidget* window) {
    QStringList parts;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        QString name = w->objectName();
        if (name.isEmpty()) name = QString::fromLatin1(w->metaObject()->className());
        parts.prepend(name);
    }
    return parts.join(QLatin1Char('/'));
}

// Children that Qt's compound controls make and lay out themselves.
inline bool IsInternal(const QWidget* widget) {
    return widget->objectName().startsWith(QLatin1String("qt_"));
}

// Controls that show something of their own (rather than hold others).
inline bool IsControl(const QWidget* widget) {
    return !IsInternal(widget) &&
           (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget) ||
            qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
            qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QProgressBar*>(widget) ||
            qobject_cast<const QAbstractScrollArea*>(widget));
}

// The size a control needs to show its whole text, or an empty size when it
// is not a text control this check knows.
inline QSize NeededSize(const QWidget* widget) {
    QStyle* style = widget->style();
    const QFontMetrics metrics = widget->fontMetrics();
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
        // The style's indicator, spacing and focus margin beside the text; in
        // height the text or the indicator, whichever is taller.
        auto* button = static_cast<const QAbstractButton*>(widget);
        if (button->text().isEmpty()) return {};
        const bool radio = qobject_cast<const QRadioButton*>(widget) != nullptr;
        const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight
                                                       : QStyle::PM_IndicatorHeight, nullptr, widget);
        const QSize text = TextSize(metrics, DrawnText(button->text()));
        return {button->sizeHint().width(), std::max(indicator, text.height())};
    }
    if (auto* tool = qobject_cast<const QToolButton*>(widget)) {
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
            (!tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonFollowStyle)) {
            return {};
        }
        QSize text = TextSize(metrics, DrawnText(tool->text()));
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.text = tool->text();
        option.toolButtonStyle = Qt::ToolButtonTextOnly;
        return style->sizeFromContents(QStyle::CT_ToolButton, &option, text, tool);
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
        if (button->text().isEmpty()) return {};
        QSize text = TextSize(metrics, DrawnText(button->text()));
        if (!button->icon().isNull()) text.rwidth() += button->iconSize().width() + 4;
        // The style's frame and margins around the text, without the smallest
        // width it gives every button.
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = QStyleOptionButton::None;
        if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        return {text.width() + margin, text.height()};
    }
    if (auto* label = qobject_cast<const ostrel::TElidedLabel*>(widget)) {
        if (label->text().isEmpty()) return {};
        const QMargins m = label->contentsMargins();
        const QSize text = TextSize(metrics, label->ShownText());
        return {text.width() + m.left() + m.right(), text.height() + m.top() + m.bottom()};
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || label->pixmap().isNull() == false) return {};
        const int frame = 2 * label->frameWidth();
        const QMargins m = label->contentsMargins();
        const int indent = label->indent() > 0 ? label->indent() : 0;
        QSize text;
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            text = document.size().toSize();
            if (label->wordWrap()) text.setWidth(0);
        } else if (label->wordWrap()) {
            // Wrapped text needs the height of its lines at the label's width.
            text = QSize(0, label->heightForWidth(label->width()) - frame - m.top() - m.bottom());
        } else {
            QString shown = label->text();
            if (label->buddy()) shown = DrawnText(shown);
            text = TextSize(metrics, shown);
        }
        return {text.width() + frame + m.left() + m.right() + indent,
                text.height() + frame + m.top() + m.bottom()};
    }
    if (auto* box = qobject_cast<const QGroupBox*>(widget)) {
        if (box->title().isEmpty()) return {};
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        return {label.right() + 1 + (label.left() > 0 ? label.left() : 0), 0};
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        if (combo->isEditable() || combo->count() == 0) return {};
        int width = 0;
        for (int i = 0; i < combo->count(); ++i) {
            width = std::max(width, metrics.horizontalAdvance(combo->itemText(i)));
        }
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        return style->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(width, metrics.height()), combo);
    }
    return {};
}

// What the check is told of the window it checks.
struct TFitOptions {
    // Leaves out a control and what it holds.
    std::function<bool(const QWidget*)> Skip = [](const QWidget*) { return false; };
    // Whether a whole text is one the program filled in at run time (a name,
    // a description, a folder): a cell or row too narrow for it may show it
    // elided at its end, with the whole text in its tooltip.
    std::function<bool(const QString&)> RunTimeText = [](const QString&) { return false; };
};

// A cell's text that doesn't fit: a text filled in at run time shows its start
// on one line, elided at its end, and is whole in the cell's tooltip; any
// other text must fit.
inline void CutCellProblems(const QAbstractItemView* view, const QRect& cell, const QString& text, int width,
                            int needed, const QString& place, const TFitOptions& options,
                            std::vector<std::string>& problems) {
    if (!options.RunTimeText(text)) {
        problems.push_back(QStringLiteral("%1 is %2 wide but its text needs %3").arg(place).arg(width).arg(needed)
                               .toStdString());
        return;
    }
    bool wraps = false;
    if (auto* table = qobject_cast<const QTableView*>(view)) wraps = table->wordWrap();
    if (auto* list = qobject_cast<const QListView*>(view)) wraps = list->wordWrap();
    if (wraps) {
        problems.push_back(QStringLiteral("%1 wraps its text onto lines the row cuts").arg(place).toStdString());
    }
    if (view->textElideMode() != Qt::ElideRight) {
        problems.push_back(QStringLiteral("%1 is not elided at its end").arg(place).toStdString());
    }
    const QString tip = ToolTipAt(view->viewport(), cell.center());
    if (tip != text) {
        problems.push_back(QStringLiteral("%1 is cut but its tooltip \"%2\" is not its whole text")
                               .arg(place, tip.left(40)).toStdString());
    }
}

// The cells of an item view: each text fits its cell (with the margins the
// item delegate keeps on both sides, and the icon when there is one), or shows
// its start (CutCellProblems); each column title fits its column; in a view
// without scroll bars each cell lies inside the viewport, where a cell past
// the edge can't be seen at all (a list's rows may reach past its right edge:
// their text must fit what shows).
inline void ItemViewProblems(const QAbstractItemView* view, const QString& path, const TFitOptions& options,
                             std::vector<std::string>& problems) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    QStyle* style = view->style();
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const QRect viewport = view->viewport()->rect();
    const bool scrolls = view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
                         view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    auto hidden = [&](int row, int column) {
        if (auto* table = qobject_cast<const QTableView*>(view)) {
            return table->isRowHidden(row) || table->isColumnHidden(column);
        }
        if (auto* list = qobject_cast<const QListView*>(view)) return list->isRowHidden(row);
        return false;
    };
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            if (hidden(row, column)) continue;
            const QModelIndex index = model->index(row, column, root);
            const QRect cell = view->visualRect(index);
            if (cell.isEmpty()) continue;
            if (scrolls && cell.top() > viewport.bottom()) break;
            const QString text = model->data(index, Qt::DisplayRole).toString();
            if (!scrolls && (cell.top() < viewport.top() || cell.bottom() > viewport.bottom() ||
                             !cell.intersects(viewport))) {
                problems.push_back(QStringLiteral("%1 cell (%2,%3) \"%4\" at (%5,%6 %7x%8) lies outside the view (%9x%10)")
                                       .arg(path).arg(row).arg(column).arg(text.left(40)).arg(cell.x()).arg(cell.y())
                                       .arg(cell.width()).arg(cell.height()).arg(viewport.width())
                                       .arg(viewport.height()).toStdString());
                continue;
            }
            // What shows of the cell: a list's rows may reach past its right
            // edge, where nothing is drawn; a cell of a view that scrolls
            // shows whole once scrolled to.
            const QRect shown = cell.intersected(viewport);
            if (text.isEmpty() || shown.isEmpty()) continue;
            const int width = scrolls ? cell.width() : shown.width();
            const QVariant fontData = model->data(index, Qt::FontRole);
            const QFont font = fontData.isValid() ? fontData.value<QFont>() : view->font();
            int needed = QFontMetrics(font).horizontalAdvance(text) + margin;
            if (!model->data(index, Qt::DecorationRole).isNull()) needed += view->iconSize().width() + margin / 2;
            if (needed > width) {
                const QString place = QStringLiteral("%1 cell (%2,%3) \"%4\"").arg(path).arg(row).arg(column).arg(text.left(40));
                CutCellProblems(view, shown, text, width, needed, place, options, problems);
            }
        }
    }
    auto* table = qobject_cast<const QTableView*>(view);
    const QHeaderView* header = table ? table->horizontalHeader() : nullptr;
    if (!header || !header->isVisibleTo(view)) return;
    const int headerMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0) continue;
        const QString title = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        if (title.isEmpty()) continue;
        const int needed = QFontMetrics(header->font()).horizontalAdvance(title) + headerMargin;
        if (needed > header->sectionSize(section)) {
            problems.push_back(QStringLiteral("%1 column title \"%2\" is %3 wide but needs %4")
                                   .arg(path, title.left(40)).arg(header->sectionSize(section)).arg(needed)
                                   .toStdString());
        }
    }
}

// A box (line edit) shows its text from the start: a text too long for the
// box has the cursor at its start (setText leaves it after the last
// character, and the box scrolls to show it there), unless the box has the
// focus and the user changed the text or the program selected a part; its
// whole text is the tooltip. A password box never shows its text as a
// tooltip.
inline void LineEditProblems(const QLineEdit* edit, const QString& path, std::vector<std::string>& problems) {
    const QString whole = edit->text();
    if (whole.isEmpty()) return;
    const QString tip = ToolTipAt(edit, edit->rect().center());
    if (edit->echoMode() != QLineEdit::Normal) {
        if (!tip.isEmpty() && tip.contains(whole)) {
            problems.push_back(QStringLiteral("%1 shows its hidden text in its tooltip").arg(path).toStdString());
        }
        return;
    }
    const int width = edit->fontMetrics().horizontalAdvance(whole);
    const int room = ostrel::BoxTextWidth(*edit);
    if (width <= room) return;
    const bool userPlace = edit->hasFocus() && (edit->isModified() || edit->hasSelectedText());
    if (edit->cursorPosition() > 0 && !userPlace) {
        problems.push_back(QStringLiteral("%1 \"%2\" shows the end of its text, %3 wide in %4")
                               .arg(path, whole.left(40)).arg(width).arg(room).toStdString());
    }
    if (tip != whole) {
        problems.push_back(QStringLiteral("%1 \"%2\" is cut but its tooltip \"%3\" is not its whole text")
                               .arg(path, whole.left(40), tip.left(40)).toStdString());
    }
}

// A label that elides (TElidedLabel) shows its text's start, and its tooltip
// holds the text whole when it is elided.
inline void ElidedLabelProblems(const ostrel::TElidedLabel* label, const QString& path,
                                std::vector<std::string>& problems) {
    const QString whole = label->text();
    const QString shown = label->ShownText();
    if (whole.isEmpty() || shown == whole) return;
    const QChar ellipsis(0x2026);
    const QString start = shown.section(ellipsis, 0, 0);
    if (start.isEmpty() || !whole.startsWith(start)) {
        problems.push_back(QStringLiteral("%1 \"%2\" shows \"%3\", not the start of its text")
                               .arg(path, whole.left(40), shown.left(40)).toStdString());
    }
    const QString tip = ToolTipAt(label, label->rect().center());
    if (tip != whole) {
        problems.push_back(QStringLiteral("%1 \"%2\" is elided but its tooltip \"%3\" is not its whole text")
                               .arg(path, whole.left(40), tip.left(40)).toStdString());
    }
}

inline void Collect(const QWidget* window, const QWidget* widget, std::vector<std::string>& problems,
                    const TFitOptions& options) {
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(window) || options.Skip(child)) continue;
        const QString path = PathOf(child, window);
        const QRect area = widget->rect();
        const QRect place = child->geometry();
        if (!area.contains(place) && !IsInternal(child)) {
            problems.push_back(QStringLiteral("%1 at (%2,%3 %4x%5) lies outside its parent (%6x%7)")
                                   .arg(path).arg(place.x()).arg(place.y()).arg(place.width())
                                   .arg(place.height()).arg(area.width()).arg(area.height())
                                   .toStdString());
        }
        const QSize needed = NeededSize(child);
        if (needed.isValid()) {
            const bool narrow = needed.width() > child->width();
            const bool low = needed.height() > child->height();
            if (narrow || low) {
                QString text;
                if (auto* b = qobject_cast<QAbstractButton*>(child)) text = b->text();
                else if (auto* l = qobject_cast<QLabel*>(child)) text = l->text();
                else if (auto* g = qobject_cast<QGroupBox*>(child)) text = g->title();
                else if (auto* c = qobject_cast<QComboBox*>(child)) text = c->currentText();
                problems.push_back(QStringLiteral("%1 \"%2\" is %3x%4 but its text needs %5x%6")
                                       .arg(path, text.left(40)).arg(child->width()).arg(child->height())
                                       .arg(needed.width()).arg(needed.height())
                                       .toStdString());
            }
        }
        if (auto* edit = qobject_cast<QLineEdit*>(child); edit && !IsInternal(child)) {
            LineEditProblems(edit, path, problems);
        }
        if (auto* label = qobject_cast<ostrel::TElidedLabel*>(child)) ElidedLabelProblems(label, path, problems);
        // Two controls drawn over each other hide a part of one of them.
        if (IsControl(child)) {
            for (QObject* otherObject : widget->children()) {
                if (otherObject == object) break;
                auto* other = qobject_cast<QWidget*>(otherObject);
                if (!other || other->isWindow() || !other->isVisibleTo(window) || options.Skip(other) ||
                    !IsControl(other) || !other->geometry().intersects(place)) {
                    continue;
                }
                problems.push_back(QStringLiteral("%1 overlaps %2").arg(path, PathOf(other, window)).toStdString());
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(child)) ItemViewProblems(view, path, options, problems);
        // What a scroll area shows scrolls; what compound controls hold they place.
        if (qobject_cast<QAbstractScrollArea*>(child) || qobject_cast<QComboBox*>(child)) continue;
        Collect(window, child, problems, options);
    }
}

}  // namespace fitdetail

using fitdetail::TFitOptions;

// The fit problems of a shown window, one line each ("path text is WxH but its
// text needs WxH", "path at (...) lies outside its parent"); empty when all
// fits.
inline std::vector<std::string> WindowFitProblems(const QWidget& window, const TFitOptions& options = {}) {
    std::vector<std::string> problems;
    fitdetail::Collect(&window, &window, problems, options);
    return problems;
}

}  // namespace testsupport
