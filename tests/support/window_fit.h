// The fit check of a window, for window tests: every text of a label, button,
// check box, radio button, group box title and fixed-list combo box fits the
// control that shows it (font metrics of the control's own font plus what the
// style draws around the text), and every control lies inside its parent. In
// item views (lists, grids, the calendar's month grid, a combo box's open
// list) every cell's text fits its cell, every column title its column, and
// in a view that can't scroll every cell lies inside the view. A label that
// elides its text by design (TElidedLabel) is checked for what it draws. A
// box (line edit) without the focus shows its text from the start, and a text
// it shows elided ("Accum Depreciation Comp…") is whole in its tooltip.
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
#include <string>
#include <vector>

#include "platform/elided_label.h"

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

// The cells of an item view: each text fits its cell (with the margins the
// item delegate keeps on both sides, and the icon when there is one); each
// column title fits its column; in a view without scroll bars each cell lies
// inside the viewport, where a cell past the edge can't be seen at all (a
// list's rows may reach past its right edge: their text must fit what shows).
inline void ItemViewProblems(const QAbstractItemView* view, const QString& path, std::vector<std::string>& problems) {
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
                problems.push_back(QStringLiteral("%1 cell (%2,%3) \"%4\" is %5 wide but its text needs %6")
                                       .arg(path).arg(row).arg(column).arg(text.left(40)).arg(width)
                                       .arg(needed).toStdString());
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

// A box too narrow for its text showed the text's end (the cursor stays
// where setText leaves it, after the last character): without the focus it
// shows the start. A text elided at its end is whole in the tooltip.
inline void LineEditProblems(const QLineEdit* edit, const QString& path, std::vector<std::string>& problems) {
    const QString shown = edit->displayText();
    if (shown.isEmpty() || edit->hasFocus()) return;
    const int width = edit->fontMetrics().horizontalAdvance(shown);
    if (width >= edit->width() && edit->cursorPosition() > 0) {
        problems.push_back(QStringLiteral("%1 \"%2\" shows the end of its text, %3 wide in %4")
                               .arg(path, shown.left(40)).arg(width).arg(edit->width()).toStdString());
    }
    const QChar ellipsis(0x2026);
    if (shown.endsWith(ellipsis) &&
        (edit->toolTip().size() < shown.size() || !edit->toolTip().startsWith(shown.chopped(1)))) {
        problems.push_back(QStringLiteral("%1 \"%2\" is elided but its tooltip \"%3\" is not its whole text")
                               .arg(path, shown.left(40), edit->toolTip().left(40)).toStdString());
    }
}

inline void Collect(const QWidget* window, const QWidget* widget, std::vector<std::string>& problems,
                    const std::function<bool(const QWidget*)>& skip) {
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(window) || skip(child)) continue;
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
        // Two controls drawn over each other hide a part of one of them.
        if (IsControl(child)) {
            for (QObject* otherObject : widget->children()) {
                if (otherObject == object) break;
                auto* other = qobject_cast<QWidget*>(otherObject);
                if (!other || other->isWindow() || !other->isVisibleTo(window) || skip(other) ||
                    !IsControl(other) || !other->geometry().intersects(place)) {
                    continue;
                }
                problems.push_back(QStringLiteral("%1 overlaps %2").arg(path, PathOf(other, window)).toStdString());
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(child)) ItemViewProblems(view, path, problems);
        // What a scroll area shows scrolls; what compound controls hold they place.
        if (qobject_cast<QAbstractScrollArea*>(child) || qobject_cast<QComboBox*>(child)) continue;
        Collect(window, child, problems, skip);
    }
}

}  // namespace fitdetail

// The fit problems of a shown window, one line each ("path text is WxH but its
// text needs WxH", "path at (...) lies outside its parent"); empty when all
// fits. skip leaves out a control and what it holds (data-bound texts).
inline std::vector<std::string> WindowFitProblems(
    const QWidget& window, const std::function<bool(const QWidget*)>& skip = [](const QWidget*) { return false; }) {
    std::vector<std::string> problems;
    fitdetail::Collect(&window, &window, problems, skip);
    return problems;
}

}  // namespace testsupport
