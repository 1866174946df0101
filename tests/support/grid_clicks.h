// A click inside the text of a grid's cell, where a user puts the mouse to
// place the cursor. For tests only.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QTableView>

#include "platform/db_grid.h"
#include "tests/support/window_test.h"

namespace testsupport {

// A left click in the text that grid shows in row (of its views) and col,
// on the boundary before the text's character at, given to the control there
// as the mouse gives it: the cell's view, or the editor when it shows there.
// The text starts a few pixels in from the cell's left edge, or, rightAligned,
// ends as far from its right one.
inline void ClickInCellText(ostrel::TDBGrid& grid, int row, int col, int at, bool rightAligned) {
    QTableView* view = grid.ViewOf(col);
    const QModelIndex index = view->model()->index(row, col);
    const QRect cell = view->visualRect(index);
    const QString text = index.data().toString();
    const QFontMetrics metrics(grid.font());
    const int x = rightAligned ? cell.right() - 4 - metrics.horizontalAdvance(text.mid(at))
                               : cell.left() + 4 + metrics.horizontalAdvance(text.left(at));
    QPoint point(x, cell.center().y());
    QWidget* target = view->viewport();
    if (QWidget* child = target->childAt(point)) {
        point = child->mapFrom(target, point);
        target = child;
    }
    ClickAt(target, point);
    QApplication::processEvents();
}

}  // namespace testsupport
