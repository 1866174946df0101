/*
 * Shows a window of a dataset's records as a table and turns keys, mouse and wheel into record
 * moves, column moves and edits. Changes of the dataset arrive through a data link, whose
 * notifications make the grid read the texts anew into a model; two table views, the left one for
 * frozen columns, share that model and one selection. Input takes the opposite way: the views and
 * the in-place editor offer their events to the grid, which writes typed text to its field before
 * it moves to another cell. The model's active row and the grid's selected column together name
 * the current cell.
 */
#include "platform/db_grid.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/form_base.h"
#include "platform/data_source.h"
#include "platform/dataset.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/long_texts.h"

namespace ostrel {

// ---- the link ----------------------------------------------------------------

class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TDBGrid* Grid) : grid_(Grid) {}

protected:
    void ActiveChanged() override { grid_->LinkActive(); }
    void DataSetChanged() override { grid_->LinkDataChanged(false); }
    // The flag reaches Refresh as Moved: after a scroll the editor's text is wholly selected
    // again, while a plain data change on the same row leaves the user's selection in it.
    void DataSetScrolled(int) override { grid_->LinkDataChanged(true); }
    void LayoutChanged() override { grid_->LinkLayoutChanged(); }
    void RecordChanged(TField* Field) override { grid_->LinkRecordChanged(Field); }
    void EditingChanged() override { grid_->LinkEditingChanged(); }
    // An exception passes through here unchanged: when the field refuses the typed text, whoever
    // asked for the data gets the error and can stop.
    void UpdateData() override { grid_->UpdateData(); }
    // Claims the request by clearing *Field once a column of this grid shows that field. A null on
    // entry matches no column, and a field without a column here is left in place.
    void FocusControl(TField** Field) override {
        for (int i = 0; i < grid_->ColumnCount(); ++i) {
            if (*Field != nullptr && grid_->Column(i).Field() == *Field) {
                grid_->SetSelectedIndex(i);
                grid_->setFocus();
                *Field = nullptr;
                return;
            }
        }
    }

private:
    // Not owned: the grid owns this link and so outlives it.
    TDBGrid* grid_;
};

// ---- the model: the texts of the shown rows ------------------------------------

// Holds the display texts of the rows the grid shows, read when the dataset
// tells the grid of a change; painting never reads the dataset, so a grid
// whose dataset has its controls disabled stays as it was.
class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(TDBGrid* Grid) : QAbstractTableModel(Grid), grid_(Grid) {}

    // A table's cells have no children, so a valid parent gets 0. The count is that of the texts
    // last loaded, not of the dataset's records.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(texts_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : grid_->ColumnCount();
    }
    // Both indexes are checked against the stored texts, because the column count comes live from
    // the grid and can run ahead of them until ColumnsChanged or Load; a cell not yet loaded shows
    // empty.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto row = static_cast<std::size_t>(index.row());
        const auto col = static_cast<std::size_t>(index.column());
        if (role == Qt::DisplayRole) {
            if (row < texts_.size() && col < texts_[row].size()) return texts_[row][col];
            return {};
        }
        if (role == Qt::TextAlignmentRole && index.column() < grid_->ColumnCount()) {
            return static_cast<int>(QtAlignment(grid_->Column(index.column()).Alignment()) | Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            if (role == Qt::DisplayRole) {
                if (section != activeRow_) return QString();
                if (state_ == dsInsert) return QStringLiteral("*");
                if (state_ == dsEdit) return QStringLiteral("I");
                return QString(QChar(0x25B6));
            }
            return {};
        }
        // A view may still ask for a section of the former layout while the columns are being
        // replaced, so the index is checked before Column is called.
        if (section >= grid_->ColumnCount()) return {};
        const TColumn& column = grid_->Column(section);
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromUtf8(column.TitleCaption());
            case Qt::TextAlignmentRole:
                return static_cast<int>(QtAlignment(column.Title().Alignment) | Qt::AlignVCenter);
            case Qt::FontRole: {
                QFont font = grid_->font();
                font.setBold(column.Title().Bold);
                return font;
            }
            default:
                return {};
        }
    }

    // Reads every shown row of the link.
    void Load(TDataLink& Link) {
        // The new texts are built aside and put in place in one step, so the views never see a
        // half-read set of rows.
        std::vector<std::vector<QString>> texts;
        if (Link.Active()) {
            const int rows = Link.RecordCount();
            const int active = Link.ActiveRecord();
            texts.resize(static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r) {
                // A field gives the value of the link's active record, so each row is made active
                // in turn for ReadRow.
                Link.SetActiveRecord(r);
                texts[static_cast<std::size_t>(r)] = ReadRow();
            }
            // The loop moved the active record only to read. ReadRow swallows the error of a value
            // that fails, so such a value does not keep the link from being put back here.
            Link.SetActiveRecord(active);
            activeRow_ = active;
            state_ = Link.DataSource()->State();
        } else {
            // No current row: SyncCurrentCell, ShowEditor and PlaceEditor test for a negative row
            // and do nothing.
            activeRow_ = -1;
            state_ = dsInactive;
        }
        // Views learn of a new row count only by a reset, which also drops their current cell;
        // Refresh and LayoutColumns set it again with SyncCurrentCell. With the count unchanged,
        // 10 rows before and after, a change of rows 0 to 9 is enough and the selection stays.
        if (texts.size() != texts_.size()) {
            beginResetModel();
            texts_ = std::move(texts);
            endResetModel();
        } else {
            texts_ = std::move(texts);
            Changed(0, static_cast<int>(texts_.size()) - 1);
        }
    }
    // Reads the current row again.
    void LoadActive(TDataLink& Link) {
        // Rereads one row where a full Load would read them all. An inactive link, or an active
        // record outside the rows last loaded, falls back on Load, which also corrects the row
        // count and the active row.
        if (!Link.Active()) return Load(Link);
        const int row = Link.ActiveRecord();
        state_ = Link.DataSource()->State();
        if (row < 0 || row >= static_cast<int>(texts_.size())) return Load(Link);
        texts_[static_cast<std::size_t>(row)] = ReadRow();
        Changed(row, row);
    }
    // Fits the stored rows to the new column count under a reset. Texts are not moved to their new
    // columns, and added cells are empty, so LayoutColumns calls Load right after this when the
    // link is active.
    void ColumnsChanged() {
        beginResetModel();
        for (auto& row : texts_) row.resize(static_cast<std::size_t>(grid_->ColumnCount()));
        endResetModel();
    }
    int ActiveRow() const { return activeRow_; }

    static Qt::Alignment QtAlignment(TAlignment Value) {
        switch (Value) {
            case taRightJustify: return Qt::AlignRight;
            case taCenter: return Qt::AlignHCenter;
            default: return Qt::AlignLeft;
        }
    }

private:
    // Gives one entry for each column, also for a column without a field, so that a position in
    // the row is always the column's index.
    std::vector<QString> ReadRow() const {
        std::vector<QString> row;
        for (int c = 0; c < grid_->ColumnCount(); ++c) {
            QString text;
            if (TField* field = grid_->Column(c).Field()) {
                try {
                    text = QString::fromUtf8(field->TextUtf8(true));
                } catch (...) {
                    // A value that can't be shown (a failing calculation) shows empty.
                }
            }
            row.push_back(text);
        }
        return row;
    }
    void Changed(int first, int last) {
        // With no rows loaded the caller passes 0 and -1, and there is nothing to announce.
        if (last < first) return;
        emit dataChanged(index(first, 0), index(last, std::max(columnCount() - 1, 0)));
        // The row headers are announced as a whole, because the current-record mark may have left
        // one row and appeared in another.
        emit headerDataChanged(Qt::Vertical, 0, std::max(rowCount() - 1, 0));
    }

    TDBGrid* grid_;
    std::vector<std::vector<QString>> texts_;  // display texts, row by column
    int activeRow_ = -1;                       // the current record's row
    TDataSetState state_ = dsInactive;         // the state the indicator shows
};

// ---- the views -----------------------------------------------------------------

// A Tab or Shift+Tab press, which Qt would use to move the focus.
static bool IsTabKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Qt reports Shift+Tab as Key_Backtab, so both keys are tested. With Ctrl or Alt held the
    // press is not the grid's and takes Qt's usual way.
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Paints the cell background the grid's hook asks for, and the current cell:
// highlighted inside a dark frame while the grid has the focus, so that a
// keyboard user sees where typing goes; without the focus highlighted only
// with dgAlwaysShowSelection, a cell (not a whole row) in a lighter shade.
class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TDBGrid* Grid) : QStyledItemDelegate(Grid), grid_(Grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell(option);
        const bool rowSelect = grid_->Options().Contains(dgRowSelect);
        const bool focused = grid_->HasFocusWithin();
        // From here on this flag, not the style's state, says whether the cell is to look
        // selected; the state is brought into line with it below.
        bool selected = (cell.state & QStyle::State_Selected) != 0;
        if (selected && !focused) {
            if (!grid_->Options().Contains(dgAlwaysShowSelection)) {
                selected = false;
            } else if (!rowSelect) {
                const QColor highlight = cell.palette.color(QPalette::Active, QPalette::Highlight);
                const QColor base = cell.palette.color(QPalette::Active, QPalette::Base);
                // Two parts highlight and three parts base: with a highlight red of 0 and a base
                // red of 255 the result is (0 * 2 + 255 * 3) / 5 = 153. The sums stay far within
                // int.
                const QColor light((highlight.red() * 2 + base.red() * 3) / 5,
                                   (highlight.green() * 2 + base.green() * 3) / 5,
                                   (highlight.blue() * 2 + base.blue() * 3) / 5);
                // The style picks the colour group by the state of the view, so both groups get
                // the light shade. The text colour becomes the ordinary one, as the highlighted
                // text colour is meant for the full highlight.
                for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                    cell.palette.setColor(group, QPalette::Highlight, light);
                    cell.palette.setColor(group, QPalette::HighlightedText,
                                          cell.palette.color(QPalette::Active, QPalette::Text));
                }
            }
        }
        if (!selected && (cell.state & QStyle::State_Selected)) {
            // The view has filled a selected cell's row panel already.
            painter->fillRect(cell.rect, cell.palette.brush(QPalette::Active, QPalette::Base));
            cell.state &= ~QStyle::State_Selected;
        }
        // The style's own focus mark is replaced by the frame below.
        cell.state &= ~QStyle::State_HasFocus;
        // The hook is told whether the cell will look selected, after the focus rules above. A
        // colour it leaves invalid means no background of its own, and the fill comes before the
        // text so that the text stays on top.
        if (grid_->OnCellBackground && index.column() < grid_->ColumnCount()) {
            QColor color;
            grid_->OnCellBackground(index.column(), grid_->Column(index.column()), selected, color);
            if (color.isValid()) painter->fillRect(cell.rect, color);
        }
        QStyledItemDelegate::paint(painter, cell, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // Both views share one selection model, so the current index is the same in each; the
        // frame appears in the one that shows the column.
        if (focused && !rowSelect && view != nullptr && view->selectionModel() != nullptr &&
            index == view->selectionModel()->currentIndex()) {
            painter->save();
            QPen pen(FocusFrameColor(option.palette), 2);
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // A pen 2 wide is centred on its line. Moved in by 1 on each side, the line covers the
            // outer two pixels of the cell and none of its neighbours.
            painter->drawRect(QRectF(cell.rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }

    // The frame around the current cell of a focused grid.
    static QColor FocusFrameColor(const QPalette& palette) {
        // A factor of 220 divides the brightness of the highlight by 2.2, so that the frame stands
        // out against the highlighted cell inside it.
        return palette.color(QPalette::Active, QPalette::Highlight).darker(220);
    }

private:
    TDBGrid* grid_;
};

// One of the grid's two table views. It paints and finds the cell under the mouse, but a key, a
// press on a cell or a turn of the wheel goes to the grid, which moves the dataset first and then
// sets the current cell through the shared selection.
class TGridView : public QTableView {
public:
    TGridView(TDBGrid* Grid, QWidget* Parent) : QTableView(Parent), grid_(Grid) {
        // The view holds only the loaded rows. The position in the whole dataset is shown by the
        // grid's own scroll bar.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Editing goes through the grid's TInplaceEdit; an editor opened by Qt would bypass the
        // dataset's Edit state.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Tab belongs to ViewKeyPress, which knows dgTabs and skips hidden columns.
        setTabKeyNavigation(false);
        setFocusPolicy(Qt::StrongFocus);
        setItemDelegate(new TGridDelegate(Grid));
        // A row is one line: a text too long for its cell shows its start,
        // elided at its end, and is whole in the cell's tooltip (long_texts.h).
        setWordWrap(false);
        setTextElideMode(Qt::ElideRight);
        // UpdateRowCount divides the height by one row height, so no row may get a height of its
        // own.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setSectionsClickable(true);
        setCornerButtonEnabled(false);
    }

protected:
    // Tab and Shift+Tab reach the grid before Qt moves the focus with them.
    bool event(QEvent* event) override {
        if (IsTabKey(event) && grid_->ViewKeyPress(this, static_cast<QKeyEvent*>(event))) return true;
        return QTableView::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // A key the grid does not use goes on to Qt. The moveCursor below keeps Qt from moving the
        // current cell with it.
        if (!grid_->ViewKeyPress(this, event)) QTableView::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        setFocus();
        // A left press on a cell is handled by the grid alone. Qt's own handling would select the
        // cell under the mouse even where the grid refuses to leave the current record.
        if (index.isValid() && event->button() == Qt::LeftButton) {
            grid_->ViewCellPressed(index.row(), index.column(), event->position().toPoint());
            return;
        }
        QTableView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        // A hook may close the form and destroy this view. The guarded pointer turns null then,
        // and it is tested after each hook before a member is touched.
        const QPointer<TGridView> self(this);
        // The hooks run before ViewCellReleased, while the press recorded in click_ can still be
        // used: a hook that turns dgAlwaysShowEditor on makes SetOptions open the editor where the
        // click fell.
        if (indexAt(pos).isValid() && event->button() == Qt::LeftButton && grid_->OnCellClick) {
            RunGuarded([&] { grid_->OnCellClick(); });
        }
        if (self && grid_->OnMouseUp) {
            // The hook gets a point counted from the inside of the grid's frame. With the viewport
            // at (1, 25) in the grid and a frame of 1, a release at (10, 5) becomes (11, 30) and
            // then (10, 29).
            const QPoint at = viewport()->mapTo(grid_, pos) - grid_->contentsRect().topLeft();
            RunGuarded([&] { grid_->OnMouseUp(event->button(), at); });
        }
        if (self) {
            if (event->button() == Qt::LeftButton) grid_->ViewCellReleased();
            QTableView::mouseReleaseEvent(event);
        }
    }
    // Dragging does nothing: Qt would select the cells passed over, and the selection would no
    // longer show the dataset's current record.
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (grid_->OnDblClick) {
            RunGuarded([&] { grid_->OnDblClick(); });
            return;
        }
        QTableView::mouseDoubleClickEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        // A wheel notch counts 120. An angle of 240 gives 2 notches and -120 gives -1; a finer
        // step such as 60 gives 0 and moves nothing.
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0) grid_->ViewWheel(notches);
        // Accepted even when nothing moved, so that a scrolling area around the grid does not
        // scroll instead.
        event->accept();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTableView::focusOutEvent(event);
    }
    void scrollContentsBy(int dx, int dy) override {
        QTableView::scrollContentsBy(dx, dy);
        // The editor lies in the viewport over its cell and has to follow when the columns scroll
        // under it.
        grid_->PlaceEditor();
    }
    // Qt's own moves of the current cell are replaced by the grid's.
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }

private:
    TDBGrid* grid_;
};

// ---- the in-place editor ---------------------------------------------------------

class TInplaceEdit : public QLineEdit {
public:
    // Starts without a parent. ShowEditor puts it into the viewport of the view that shows the
    // current column, and until then the grid's methods read the missing parent as an editor never
    // opened.
    explicit TInplaceEdit(TDBGrid* Grid) : QLineEdit(nullptr), grid_(Grid) {
        hide();
        button_ = new QToolButton(this);
        button_->setText(QStringLiteral("..."));
        button_->setObjectName(QStringLiteral("EllipsisButton"));
        // Pressing the button leaves the focus in the editor, so the edit goes on and the grid
        // does not count as left.
        button_->setFocusPolicy(Qt::NoFocus);
        button_->setCursor(Qt::ArrowCursor);
        button_->hide();
        QObject::connect(button_, &QToolButton::clicked, this, [this] { RunButton(); });
    }

    // The "..." button at the right edge, shown for columns that ask for it;
    // an arrow that opens the list of a column with a pick list.
    void ShowButton(bool Show, bool DropDown) {
        dropDown_ = DropDown;
        button_->setText(DropDown ? QString(QChar(0x25BC)) : QStringLiteral("..."));
        button_->setVisible(Show);
        // The margin keeps the text from running under the button. It goes back to 0 when the
        // button is hidden.
        setTextMargins(0, 0, Show ? ButtonWidth() : 0, 0);
        PlaceButton();
    }
    // Asks whether the button is meant to show inside the editor, so the answer does not depend on
    // the editor itself being on screen.
    bool ButtonShown() const { return button_->isVisibleTo(this); }
    void RunButton() {
        // The list goes first: a column with both a pick list and an ellipsis button opens its
        // list, and OnEditButtonClick does not run.
        if (dropDown_) {
            grid_->DropDownPickList();
        } else if (grid_->OnEditButtonClick) RunGuarded([&] { grid_->OnEditButtonClick(); });
    }

    // Shows the field's edit text, not modified. A new text (or any text
    // with Reselect) is wholly selected from its end back to its start: a long
    // text shows its start, and a typed character replaces it, as in a cell
    // entered by the keyboard. The text the editor holds already keeps its
    // cursor and selection: the first key typed after F2 or a click puts the
    // record into Edit, which shows the same field again before the key lands.
    void Load(TField* Field, bool Reselect) {
        const QString text = Field != nullptr ? QString::fromUtf8(Field->TextUtf8(false)) : QString();
        const QString mask = Field != nullptr ? QString::fromStdString(QtInputMask(Field->EditMask())) : QString();
        // One character past a string field: a text typed too long is refused
        // when written (TField::SetText), never cut unseen as it is typed.
        const int length =
            Field != nullptr && Field->DataType() == ftString && Field->Size() > 0 ? Field->Size() + 1 : 32767;
        // Text, mask and length must all match for the editor to be left alone. A string field of
        // size 10 gives a length of 11, other fields 32767.
        const bool same = !Reselect && mask == inputMask() && length == maxLength() && text == this->text();
        if (!same) {
            // Mask and length come before the text, because setText fits the text to both: a
            // shorter limit left by the previous field would cut it.
            if (mask != inputMask()) setInputMask(mask);
            if (length != maxLength()) setMaxLength(length);
            setText(text);
            SelectWholeText(*this);
        }
        // Also runs for a text that was kept. What was just loaded is the field's own value, and
        // UpdateData writes only a modified text.
        setModified(false);
    }

protected:
    bool event(QEvent* event) override {
        // The null view tells ViewKeyPress that the key comes from the editor, where some keys
        // keep their meaning within the text.
        if (IsTabKey(event) && grid_->ViewKeyPress(nullptr, static_cast<QKeyEvent*>(event))) return true;
        // A shortcut of the grid's context menu (Ctrl+Delete, Ctrl+Insert)
        // goes to its item, not to the editing of the text.
        if (event->type() == QEvent::ShortcutOverride && grid_->IsOwnShortcut(static_cast<QKeyEvent*>(event))) {
            // An override left unaccepted lets Qt go on and match the key as a shortcut; accepted,
            // the key would arrive here as ordinary typing.
            event->ignore();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Ctrl+Enter presses the "..." button from the keyboard.
        if (ButtonShown() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::ControlModifier) {
            RunButton();
            return;
        }
        // The grid is asked before the text changes, so that its hooks and the keys that leave the
        // cell come before any editing.
        if (grid_->ViewKeyPress(nullptr, event)) return;
        // A key that only moves the cursor needs no permission. One that changes the text must
        // first bring the record into Edit; if that is refused the editor closes and the key is
        // dropped, so nothing is typed that could not be written.
        if (KeyChangesText(event)) {
            // Starts as refused, so the key does not reach the text unless CanEditModify has
            // returned true.
            bool allowed = false;
            RunGuarded([&] { allowed = grid_->CanEditModify(); });
            if (!allowed) {
                grid_->HideEditor();
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (grid_->OnDblClick) {
            RunGuarded([&] { grid_->OnDblClick(); });
            return;
        }
        QLineEdit::mouseDoubleClickEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0) grid_->ViewWheel(notches);
        event->accept();
    }

    void resizeEvent(QResizeEvent* event) override {
        QLineEdit::resizeEvent(event);
        PlaceButton();
    }

private:
    // At least as wide as the editor is high, and wide enough for the dots: at height 20 with dots
    // 9 wide the greater of 20 and 15 is taken. It depends on the height, so the editor must have
    // its size before ShowButton is called.
    int ButtonWidth() const { return std::max(height(), fontMetrics().horizontalAdvance(QStringLiteral("...")) + 6); }
    void PlaceButton() {
        // In a cell narrower than the button, the button shrinks to the cell instead of starting
        // left of it.
        const int w = std::min(ButtonWidth(), width());
        button_->setGeometry(width() - w, 0, w, height());
    }

    TDBGrid* grid_;
    QToolButton* button_ = nullptr;
    bool dropDown_ = false;  // the button opens the pick list
};

// The open list of a pick-list column: a click or Enter chooses, Esc closes.
class TPickListBox : public QListWidget {
public:
    // As a popup the list is a window of its own, which Qt closes on a click outside it. Closing
    // also deletes it, so a pointer to it must not be used after that without a check.
    explicit TPickListBox(QWidget* Parent) : QListWidget(Parent) {
        setWindowFlags(Qt::Popup);
        setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(item); });
    }
    // Set by DropDownPickList; gets the chosen text once the list has closed.
    std::function<void(const QString&)> OnChoose;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            Choose(currentItem());
            return;
        }
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F4 ||
            (event->key() == Qt::Key_Up && (event->modifiers() & Qt::AltModifier))) {
            close();
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    // The text is copied first, as the item goes with the list. Qt deletes a closed widget later,
    // from the event loop, so OnChoose can still be called here, and by then the popup no longer
    // holds the focus. Enter on an empty list has no item and only closes it.
    void Choose(QListWidgetItem* item) {
        const QString value = item ? item->text() : QString();
        close();
        if (item && OnChoose) OnChoose(value);
    }
};

// ---- TColumn -------------------------------------------------------------------

void TColumn::SetFieldName(const std::string& Value) {
    fieldName_ = Value;
    grid_->LayoutColumns();
}

// Looked up by name on each call and never kept, so a column holds no pointer to a field of a
// dataset since closed. Callers must expect null: for an empty name, an inactive link or a name
// the dataset does not have.
TField* TColumn::Field() const {
    TDataLink& link = *grid_->link_;
    if (fieldName_.empty() || !link.Active() || link.DataSet() == nullptr) return nullptr;
    return link.DataSet()->FindField(fieldName_);
}

void TColumn::SetTitle(const TTitle& Value) {
    title_ = Value;
    grid_->LayoutColumns();
}

// The column's own caption wins, then the display name of its field; without a field, as while the
// dataset is closed, the bare field name stands in.
std::string TColumn::TitleCaption() const {
    if (!title_.Caption.empty()) return title_.Caption;
    if (TField* field = Field()) return field->DisplayName();
    return fieldName_;
}

void TColumn::SetWidth(int Value) {
    // A negative width becomes 0. A column of width 0 is passed over by NextVisibleColumn, so the
    // keyboard does not stop on it.
    width_ = std::max(Value, 0);
    grid_->LayoutColumns();
}

TAlignment TColumn::Alignment() const {
    // The separate flag tells a column set to the left on purpose from one never set, which
    // follows its field.
    if (alignmentSet_) return alignment_;
    TField* field = Field();
    return field != nullptr ? field->Alignment() : taLeftJustify;
}

void TColumn::SetAlignment(TAlignment Value) {
    alignmentSet_ = true;
    alignment_ = Value;
    grid_->LayoutColumns();
}

void TColumn::SetVisible(bool Value) {
    visible_ = Value;
    grid_->LayoutColumns();
}

// Needs no new layout: ShowEditor reads the setting when it next opens the editor.
void TColumn::SetEllipsisButton(bool Value) { ellipsis_ = Value; }

// ---- TDBGrid -------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* Parent)
    : QFrame(Parent), link_(std::make_unique<TGridDataLink>(this)) {
    options_ = {dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs};
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    model_ = new TGridModel(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    frozenView_ = new TGridView(this, this);
    mainView_ = new TGridView(this, this);
    for (TGridView* view : {frozenView_, mainView_}) {
        view->setModel(model_);
        view->setFrameShape(QFrame::NoFrame);
        view->verticalHeader()->setDefaultSectionSize(DefaultRowHeight());
        view->verticalHeader()->setMinimumSectionSize(1);
        // Both headers report clicks with the same column numbers, as each view has a section for
        // every column and merely hides those the other one shows.
        connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (OnTitleClick && section < ColumnCount()) RunGuarded([&] { OnTitleClick(Column(section)); });
        });
        connect(view->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, view](int section, int, int size) {
                    // Widths set by LayoutColumns come back through this signal. Only a change the
                    // user makes is to be stored, so nothing is taken over while refreshing_ is
                    // set.
                    if (refreshing_ || section >= ColumnCount()) return;
                    // Hiding a section is reported as a resize to 0, which must not overwrite the
                    // column's real width.
                    if (view->isColumnHidden(section)) return;
                    // Written straight to the field, because SetWidth would lay out all columns
                    // again at every step of the drag.
                    columns_[static_cast<std::size_t>(section)]->width_ = size;
                    PlaceEditor();
                });
        layout->addWidget(view);
    }
    // One selection for both views: the current cell crosses from the frozen to the moving columns
    // without being copied. Qt asks for both views to have the same model, which they got above.
    frozenView_->setSelectionModel(mainView_->selectionModel());
    frozenView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozenView_->hide();
    // Position 1 is the main view, added second; it takes the space the frozen view leaves.
    layout->setStretch(1, 1);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setRange(0, 0);
    // This signal reports what the user did to the bar before the bar's value follows.
    // ScrollBarAction can therefore move the dataset and let the dataset decide where the bar
    // ends.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
    layout->addWidget(scrollBar_);
    editor_ = new TInplaceEdit(this);
    setFocusProxy(mainView_);
    // Has to wait until the editor exists, because it ends in PlaceEditor.
    LayoutColumns();
    // Listens to the whole application, as the focus may move between the views and the editor
    // without leaving the grid. The connection is kept so that the destructor can cut it.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TDBGrid::~TDBGrid() {
    // The views and the editor give up the focus as they go: no hook runs then.
    disconnect(focusWatch_);
    // Detached while the views, model and editor still exist, so a notification raised by this
    // finds them in place.
    link_->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* Value) {
    link_->SetDataSource(Value);
    LinkActive();
}

TColumn& TDBGrid::AddColumn(const std::string& FieldName) {
    // The first column added by hand replaces the ones made from the dataset's fields; from then
    // on the columns stay as the caller made them, until ClearColumns.
    if (defaultColumns_) {
        columns_.clear();
        defaultColumns_ = false;
    }
    columns_.push_back(std::make_unique<TColumn>(this));
    TColumn& column = *columns_.back();
    column.fieldName_ = FieldName;
    // Room for the field's display width: 10 characters of 7 pixels give 74. When the dataset is
    // not open yet there is no field to ask, and the column keeps the width it was created with.
    if (TField* field = column.Field()) column.width_ = field->DisplayWidth() * fontMetrics().averageCharWidth() + 4;
    LayoutColumns();
    // The reference stays good while further columns are added, since the list holds pointers;
    // ClearColumns ends it.
    return column;
}

void TDBGrid::ClearColumns() {
    columns_.clear();
    // Back to automatic columns, which LinkLayoutChanged builds at once if the dataset is open.
    defaultColumns_ = true;
    LinkLayoutChanged();
}

void TDBGrid::EndColumnUpdate() {
    // Updates may be nested: LayoutColumns returns at once while the count is above 0, so only the
    // last end lays the columns out. A surplus end does not push the count below 0.
    if (columnUpdates_ > 0) --columnUpdates_;
    LayoutColumns();
}

void TDBGrid::SetFrozenColumns(int Value) {
    // May exceed the number of columns; LayoutColumns then freezes none, and the setting takes
    // effect once there are enough.
    frozenColumns_ = std::max(Value, 0);
    LayoutColumns();
}

void TDBGrid::SetOptions(TDBGridOptions Value) {
    const TDBGridOptions editorOption{dgAlwaysShowEditor};
    // dgAlwaysShowEditor is left out of the comparison, because it changes nothing in the layout:
    // a click hook that turns it on does not cause the columns to be laid out and read again.
    const bool sameLayout = (options_ - editorOption) == (Value - editorOption);
    const bool wasAlways = options_.Contains(dgAlwaysShowEditor);
    options_ = Value;
    if (!options_.Contains(dgEditing) || options_.Contains(dgRowSelect)) HideEditor();
    if (!sameLayout) LayoutColumns();
    const bool always = options_.Contains(dgAlwaysShowEditor);
    // Only in a grid that has the focus, since ShowEditor takes the focus. If the current cell is
    // being clicked at this moment, the cursor goes to the clicked place; otherwise the whole text
    // is selected.
    if (always && !EditorMode() && HasFocusWithin()) {
        if (ClickOnCurrentCell()) {
            ShowEditor(TEditorEntry::Click, click_.Pos);
        } else {
            ShowEditor(TEditorEntry::Keyboard);
        }
    } else if (wasAlways && !always && EditorMode() && !editor_->isModified() && !link_->Editing()) {
        // Closes only an editor that was open because of the option. With typed text or a record
        // in Edit it stays, as HideEditor would drop the text.
        HideEditor();
    }
    // The delegate reads the options as it paints, so cells already on screen have to be painted
    // again.
    RepaintCells();
}

void TDBGrid::SetReadOnly(bool Value) {
    readOnly_ = Value;
    if (Value) HideEditor();
}

void TDBGrid::SetSelectedIndex(int Value) {
    if (ColumnCount() == 0) return;
    // Out of range means the nearest end: -3 selects column 0, and 9 of 5 columns selects 4. The
    // move itself may still be refused when the typed text is, and then the old column stays.
    Value = std::clamp(Value, 0, ColumnCount() - 1);
    if (Value == selectedIndex_) return;
    RunGuarded([&] { MoveToColumn(Value); });
}

TField* TDBGrid::SelectedField() const {
    // The index can lie past the end while there are no columns or they are being replaced.
    return selectedIndex_ < ColumnCount() ? Column(selectedIndex_).Field() : nullptr;
}

int TDBGrid::Row() const {
    // The title line counts as row 0 when shown: active record 2 is row 3 with titles and row 2
    // without.
    return link_->ActiveRecord() + (options_.Contains(dgTitles) ? 1 : 0);
}

int TDBGrid::TitleWidth(int Index) const {
    const QHeaderView* header = mainView_->horizontalHeader();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return header->fontMetrics().horizontalAdvance(QString::fromUtf8(Column(Index).TitleCaption())) + margin;
}

// The one source of the row height. LayoutColumns, UpdateRowCount and HeightForRows all depend on
// it, and would disagree about the rows that fit if one used another value.
int TDBGrid::DefaultRowHeight() const { return fontMetrics().height() + 6; }

int TDBGrid::GridLineWidth() const {
    return options_.Contains(dgRowLines) || options_.Contains(dgColLines) ? 1 : 0;
}

int TDBGrid::TitleHeight() const {
    return options_.Contains(dgTitles) ? mainView_->horizontalHeader()->sizeHint().height() : 0;
}

bool TDBGrid::Contains(const QWidget* Widget) const {
    // Qt counts only descendants in the same window, so the open pick list, a popup window, is
    // outside.
    return Widget != nullptr && (Widget == this || isAncestorOf(Widget));
}

bool TDBGrid::HasFocusWithin() const { return Contains(QApplication::focusWidget()); }

void TDBGrid::RepaintCells() {
    for (TGridView* view : {frozenView_, mainView_}) view->viewport()->update();
}

void TDBGrid::FocusChanged(QWidget* Old, QWidget* Now) {
    const bool wasIn = Contains(Old);
    const bool isIn = Contains(Now);
    // A move of the focus between a view and the editor stays inside and is no exit.
    if (wasIn == isIn) return;
    RepaintCells();
    // A press whose focus went elsewhere must not place a cursor later on.
    if (wasIn) click_ = TClickUnderway();
    // Leaving means that another control of the same window got the focus. Going to another
    // window, to the pick list or to no widget at all runs no OnExit.
    if (wasIn && Now != nullptr && Now->window() == window() && OnExit) RunGuarded([this] { OnExit(); });
}

QRect TDBGrid::CellScreenRect() const {
    QTableView* view = ViewOf(selectedIndex_);
    const int row = std::max(link_->ActiveRecord(), 0);
    QRect rect = view->visualRect(model_->index(row, selectedIndex_));
    // There is no rectangle for a hidden column or with no row loaded. One is then made up at the
    // left edge from the row height: row 3 at height 22 starts at 66.
    if (!rect.isValid()) {
        const int top = row * view->verticalHeader()->defaultSectionSize();
        rect = QRect(0, top, Column(selectedIndex_).Width(), view->verticalHeader()->defaultSectionSize());
    }
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// Tells whether the editor is shown within its viewport, whatever the windows around it do, so a
// grid on a hidden page keeps its editor mode.
bool TDBGrid::EditorMode() const { return editor_->isVisibleTo(editor_->parentWidget()) && editor_->parentWidget(); }

void TDBGrid::SetEditorMode(bool Value) {
    if (Value) {
        ShowEditor(TEditorEntry::Keyboard);
    } else {
        HideEditor();
    }
}

QString TDBGrid::EditorText() const { return editor_->text(); }

bool TDBGrid::EditorModified() const { return EditorMode() && editor_->isModified(); }

QTableView* TDBGrid::ViewOf(int Index) const {
    // The frozen view must also be in use: with 4 frozen of 3 columns LayoutColumns hides it, and
    // the main view shows them all.
    return Index < frozenColumns_ && frozenView_->isVisibleTo(const_cast<TDBGrid*>(this)) ? frozenView_ : mainView_;
}

void TDBGrid::UpdateData() {
    // Nothing is pending unless the editor is open and its text was changed. The callers can
    // therefore call this before any move, at no cost.
    if (!editor_->isModified() || editor_->parentWidget() == nullptr || !editor_->isVisibleTo(editor_->parentWidget())) return;
    TField* field = SelectedField();
    if (field == nullptr) return;
    QString text = editor_->text();
    // A masked editor with nothing typed holds only the mask's literals.
    if (!editor_->inputMask().isEmpty() && !editor_->hasAcceptableInput()) {
        // A date box that shows only blanks and points has no letter or digit and is written as an
        // empty text. One with a single digit typed counts as filled, and goes to the field to be
        // accepted or refused.
        bool blank = true;
        for (QChar c : editor_->displayText()) {
            if (c.isLetterOrNumber()) blank = false;
        }
        if (blank) text.clear();
    }
    try {
        field->SetTextUtf8(text.toStdString());
    } catch (...) {
        // A refused text keeps its cell, however the grid was being left
        // (a row moved, a click or Tab out of the grid, a save).
        KeepRefusedBox(*editor_);
        // Passed on so that the caller stops: MoveRecords and MoveToColumn catch it and stay on
        // the cell.
        throw;
    }
    // Reached only when the field took the text. A refused one stays marked as modified, and the
    // next UpdateData tries it again.
    editor_->setModified(false);
}

void TDBGrid::resizeEvent(QResizeEvent* Event) {
    QFrame::resizeEvent(Event);
    UpdateRowCount();
}

void TDBGrid::focusInEvent(QFocusEvent* Event) {
    QFrame::focusInEvent(Event);
    // The grid's focus proxy is the main view; a focus that lands on the frame itself goes to the
    // view that holds the current column.
    ViewOf(selectedIndex_)->setFocus();
}

// ---- link notifications ---------------------------------------------------------

void TDBGrid::LinkActive() {
    // Closed before the columns are rebuilt, because the field it shows may belong to a dataset
    // that is gone. Text still in it is dropped.
    HideEditor();
    LinkLayoutChanged();
}

void TDBGrid::LinkLayoutChanged() {
    if (defaultColumns_) {
        // Automatic columns are made anew from the visible fields in field order, so widths the
        // user dragged are lost here. Columns added by hand are kept.
        columns_.clear();
        if (link_->Active()) {
            for (TField* field : link_->DataSet()->Fields()) {
                if (!field->Visible()) continue;
                columns_.push_back(std::make_unique<TColumn>(this));
                columns_.back()->fieldName_ = field->FieldName();
                columns_.back()->width_ = field->DisplayWidth() * fontMetrics().averageCharWidth() + 4;
            }
        }
    }
    LayoutColumns();
    // Follows the layout, because the title line and the horizontal scroll bar it may bring take
    // height from the rows.
    UpdateRowCount();
    Refresh();
}

void TDBGrid::LinkDataChanged(bool Scrolled) { Refresh(Scrolled); }

void TDBGrid::LinkRecordChanged(TField* Field) {
    // Only the current record's texts and mark are read again, cheaper than a Refresh for each
    // changed field.
    model_->LoadActive(*link_);
    // The editor follows a change of its field made elsewhere.
    if (EditorMode() && (Field == nullptr || Field == SelectedField()) && !editor_->isModified()) {
        editor_->Load(SelectedField(), false);
    }
}

void TDBGrid::LinkEditingChanged() {
    model_->LoadActive(*link_);
    // The record was posted or cancelled, so the editor has nothing left to edit and closes,
    // unless it is to stay open at all times.
    if (!link_->Editing() && EditorMode() && !options_.Contains(dgAlwaysShowEditor)) HideEditor();
}

void TDBGrid::Refresh(bool Moved) {
    // Taken before Load, which overwrites it, to compare with the new row below.
    const int row = model_->ActiveRow();
    refreshing_ = true;
    model_->Load(*link_);
    refreshing_ = false;
    // Follows Load, since it reads the model's new active row, and a reset of the model has
    // dropped the views' current cell.
    SyncCurrentCell();
    UpdateScrollBar();
    // The row number alone does not show a change of record: moving down from the bottom row 9
    // shifts the records and leaves the active row at 9. Moved covers that case.
    if (EditorMode()) {
        // Another record's cell is entered as by the keyboard; the same cell
        // keeps what the user has selected in it.
        editor_->Load(SelectedField(), Moved || row != model_->ActiveRow());
        PlaceEditor();
    }
}

void TDBGrid::SyncCurrentCell() {
    if (ColumnCount() == 0 || model_->ActiveRow() < 0) return;
    refreshing_ = true;
    // The columns may have become fewer: index 5 of 3 columns becomes 2.
    selectedIndex_ = std::clamp(selectedIndex_, 0, ColumnCount() - 1);
    const QModelIndex index = model_->index(model_->ActiveRow(), selectedIndex_);
    QItemSelectionModel* selection = mainView_->selectionModel();
    selection->setCurrentIndex(index, options_.Contains(dgRowSelect)
                                          ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                          : QItemSelectionModel::ClearAndSelect);
    // Frozen columns are in view already. Scrolling the main view to one would ask it for a column
    // it hides.
    if (selectedIndex_ >= frozenColumns_) mainView_->scrollTo(index);
    refreshing_ = false;
}

void TDBGrid::UpdateScrollBar() {
    const QSignalBlocker block(scrollBar_);
    TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
    if (ds == nullptr || ds->IsEmpty()) {
        scrollBar_->setRange(0, 0);
        return;
    }
    if (ds->IsSequenced()) {
        const int count = std::max(ds->RecordCount(), 1);
        scrollBar_->setRange(0, count - 1);
        scrollBar_->setPageStep(std::max(visibleRows_, 1));
        // Record numbers start at 1 and the bar at 0: record 1 of 50 stands at 0, record 50 at 49.
        // A number outside, such as 0, is held within the range.
        scrollBar_->setValue(std::clamp(ds->RecNo() - 1, 0, count - 1));
    } else {
        // Without record numbers the bar tells only the first, a middle and the last record.
        scrollBar_->setRange(0, 4);
        scrollBar_->setPageStep(1);
        scrollBar_->setValue(ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
    }
}

void TDBGrid::ScrollBarAction(int Action) {
    RunGuarded([&] {
        TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
        if (ds == nullptr) return;
        switch (Action) {
            case QAbstractSlider::SliderSingleStepAdd: MoveRecords(1); break;
            case QAbstractSlider::SliderSingleStepSub: MoveRecords(-1); break;
            case QAbstractSlider::SliderPageStepAdd: MoveRecords(visibleRows_); break;
            case QAbstractSlider::SliderPageStepSub: MoveRecords(-visibleRows_); break;
            case QAbstractSlider::SliderToMinimum: ds->First(); break;
            case QAbstractSlider::SliderToMaximum: ds->Last(); break;
            case QAbstractSlider::SliderMove: {
                // Read before UpdateData, whose notifications can set the bar back to the current
                // record.
                const int pos = scrollBar_->sliderPosition();
                UpdateData();
                // With record numbers, position 0 is record 1. Without them only the two ends mean
                // a place; a position between leaves the current record.
                if (ds->IsSequenced()) {
                    ds->SetRecNo(pos + 1);
                } else if (pos <= 0) {
                    ds->First();
                } else if (pos >= scrollBar_->maximum()) {
                    ds->Last();
                }
                break;
            }
            default: break;
        }
    });
    // The bar shows where the dataset is, not where the action would have put it.
    UpdateScrollBar();
    // Qt still turns the slider's position into the bar's value after this handler. Set back to
    // the value, the position gives it nothing to change.
    scrollBar_->setSliderPosition(scrollBar_->value());
}

void TDBGrid::LayoutColumns() {
    // Between the start and end of a column update the work is put off; EndColumnUpdate makes up
    // for it.
    if (columnUpdates_ > 0) return;
    // Keeps the sectionResized handler from storing the widths set here as if the user had dragged
    // them.
    refreshing_ = true;
    model_->ColumnsChanged();
    if (link_->Active()) model_->Load(*link_);
    const bool titles = options_.Contains(dgTitles);
    // At least one column must remain for the main view: 4 frozen columns of 5 leave one to
    // scroll, while 4 of 4 means none are frozen.
    const bool frozen = frozenColumns_ > 0 && frozenColumns_ < ColumnCount();
    frozenView_->setVisible(frozen);
    int frozenWidth = 0;
    // Both views get the same title, grid and row settings, or their rows would not stand side by
    // side.
    for (TGridView* view : {frozenView_, mainView_}) {
        view->horizontalHeader()->setVisible(titles);
        view->setShowGrid(options_.Contains(dgColLines) || options_.Contains(dgRowLines));
        view->setSelectionBehavior(options_.Contains(dgRowSelect) ? QAbstractItemView::SelectRows
                                                                  : QAbstractItemView::SelectItems);
        view->horizontalHeader()->setSectionResizeMode(options_.Contains(dgColumnResize) ? QHeaderView::Interactive
                                                                                       : QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(DefaultRowHeight());
    }
    // The indicator column belongs to the leftmost view.
    frozenView_->verticalHeader()->setVisible(frozen && options_.Contains(dgIndicator));
    mainView_->verticalHeader()->setVisible(!frozen && options_.Contains(dgIndicator));
    for (int i = 0; i < ColumnCount(); ++i) {
        const TColumn& column = Column(i);
        const bool inFrozen = frozen && i < frozenColumns_;
        // A visible column shows in exactly one of the two views and is hidden in the other; an
        // invisible one is hidden in both.
        frozenView_->setColumnHidden(i, !inFrozen || !column.Visible());
        mainView_->setColumnHidden(i, inFrozen || !column.Visible());
        for (TGridView* view : {frozenView_, mainView_}) {
            if (!view->isColumnHidden(i)) view->setColumnWidth(i, column.Width());
        }
        if (inFrozen && column.Visible()) frozenWidth += column.Width();
    }
    if (frozen) {
        // The indicator column takes its width from its header, shown or not yet.
        if (options_.Contains(dgIndicator)) frozenWidth += frozenView_->verticalHeader()->sizeHint().width();
        // The frozen view gets just the room its columns need: 60, 80 and 40 with an indicator of
        // 16 make 196, set as 197.
        frozenView_->setFixedWidth(frozenWidth + 1);
    }
    // refreshing_ is a plain flag, not a count, and SyncCurrentCell clears it at its end. It may
    // therefore be called only after the part that needs the flag.
    refreshing_ = false;
    SyncCurrentCell();
    PlaceEditor();
}

int TDBGrid::HeightForRows(int Rows) const {
    // The counterpart of UpdateRowCount: a frame of 2, a title of 24 and 10 rows of 22 give 246. A
    // horizontal scroll bar is not counted.
    return height() - contentsRect().height() + TitleHeight() + Rows * DefaultRowHeight();
}

void TDBGrid::UpdateRowCount() {
    const int titleHeight = TitleHeight();
    int height = contentsRect().height() - titleHeight;
    if (mainView_->horizontalScrollBar()->isVisible()) height -= mainView_->horizontalScrollBar()->height();
    // Whole rows only: 220 pixels at height 22 hold 10, and 204, after a scroll bar of 16, hold 9.
    // A grid too low for one row still keeps 1, so the current record has a place.
    const int rows = std::max(height / DefaultRowHeight(), 1);
    // The link's own count is compared too, as it may differ from the grid's although the height
    // did not change.
    if (rows == visibleRows_ && link_->BufferCount() == rows) return;
    visibleRows_ = rows;
    link_->SetBufferCount(rows);
    // With another buffer size the link shows another range of records, so the texts are read
    // again.
    if (link_->Active()) Refresh();
}

// ---- keys and mouse ---------------------------------------------------------------

bool TDBGrid::ViewKeyPress(TGridView* View, QKeyEvent* Event) {
    // A local copy, which the hook may change: 0 swallows the key, and another value is treated
    // below as that key.
    int key = Event->key();
    // Keys of the number pad count like the others.
    const Qt::KeyboardModifiers shift = Event->modifiers() & ~Qt::KeypadModifier;
    bool used = false;
    RunGuarded([&] {
        if (OnKeyDown) {
            OnKeyDown(key, shift);
            if (key == 0) {
                used = true;
                return;
            }
        }
        const bool inEditor = View == nullptr;
        TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
        // Left unused, the key goes on to the view or the editor.
        if (ds == nullptr) return;
        const bool ctrl = (shift & Qt::ControlModifier) != 0;
        // Comes before the switch, where Alt+Down would be taken as a move to the next record.
        if ((key == Qt::Key_F4 || (key == Qt::Key_Down && (shift & Qt::AltModifier))) && ColumnCount() > 0 &&
            !Column(selectedIndex_).PickList().empty()) {
            DropDownPickList();
            used = true;
            return;
        }
        switch (key) {
            case Qt::Key_Up:
                // Going up from an untouched new record at the end just gives it up, without a
                // further move. Once something was entered, MoveRecords posts it first.
                if (ds->State() == dsInsert && !ds->Modified() && !editor_->isModified() && ds->Eof()) {
                    CancelEdit();
                } else {
                    MoveRecords(-1);
                }
                used = true;
                return;
            case Qt::Key_Down:
                if (ds->State() == dsInsert && !ds->Modified() && !editor_->isModified()) {
                    used = true;  // an untouched new record: nothing to go to
                    return;
                }
                // Down on the last record moves nowhere and sets Eof, which opens a new record,
                // provided the grid and the dataset may be edited. A refused move returns false
                // and appends nothing.
                if (MoveRecords(1) && ds->Eof() && options_.Contains(dgEditing) && !readOnly_ &&
                    ds->CanModify()) {
                    ds->Append();
                }
                used = true;
                return;
            case Qt::Key_PageUp: MoveRecords(-visibleRows_); used = true; return;
            case Qt::Key_PageDown: MoveRecords(visibleRows_); used = true; return;
            case Qt::Key_Home:
            case Qt::Key_End:
                if (inEditor && !ctrl) return;  // the editor moves within its text
                if (ctrl) {
                    UpdateData();
                    if (key == Qt::Key_Home) ds->First(); else ds->Last();
                } else {
                    // Starts just outside the columns and walks inwards: with 5 columns End begins
                    // at 5 and tries 4, 3 and so on until one is visible.
                    MoveToColumn(NextVisibleColumn(key == Qt::Key_Home ? -1 : ColumnCount(), key == Qt::Key_Home ? 1 : -1));
                }
                used = true;
                return;
            case Qt::Key_Left:
            case Qt::Key_Right: {
                // In an editor opened for editing, the arrows move the cursor in the text. Only
                // one that is always open lets them leave the cell, and then just from the edge of
                // its text.
                if (inEditor && !options_.Contains(dgAlwaysShowEditor)) return;
                if (inEditor) {
                    // A cell's whole text selected (as a cell entered by the
                    // keyboard holds it) stands at both edges.
                    const bool whole = editor_->hasSelectedText() && editor_->selectionLength() == editor_->text().size();
                    const bool atEdge = whole || (key == Qt::Key_Left ? editor_->cursorPosition() == 0 && !editor_->hasSelectedText()
                                                                      : editor_->cursorPosition() == editor_->text().size());
                    if (!atEdge) return;
                }
                MoveToColumn(NextVisibleColumn(selectedIndex_, key == Qt::Key_Left ? -1 : 1));
                used = true;
                return;
            }
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                if (!options_.Contains(dgTabs)) return;
                {
                    const int step = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier) ? -1 : 1;
                    const int next = NextVisibleColumn(selectedIndex_, step);
                    // No further column in that direction. The key stays unused, and Qt moves the
                    // focus out of the grid.
                    if (next == selectedIndex_) return;  // leave the grid
                    MoveToColumn(next);
                }
                used = true;
                return;
            case Qt::Key_Escape:
                // The first Escape takes back what was typed into the cell;
                // on a cell without a change it cancels the record's changes
                // (a new record goes).
                if (EditorMode() && editor_->isModified()) {
                    RestoreCell();
                    used = true;
                } else if (ds->State() == dsEdit || ds->State() == dsInsert) {
                    CancelEdit();
                    used = true;
                }
                return;
            case Qt::Key_F2:
                // Edits on from the end of the cell's text, in the editor too.
                if (inEditor) {
                    editor_->end(false);
                } else {
                    ShowEditor(TEditorEntry::F2);
                }
                used = true;
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (inEditor) {
                    // A refused text throws here, so HideEditor, which would drop it, is not
                    // reached.
                    UpdateData();
                    if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
                    used = true;
                } else if (CanEditShow()) {
                    ShowEditor(TEditorEntry::Keyboard);
                    used = true;
                }
                return;
            default:
                break;
        }
        // A typed character opens the editor on the cell and goes to it.
        QString text = Event->text();
        // Keys without a printable character, and those with Ctrl or Alt, are commands and open no
        // editor.
        if (text.isEmpty() || !text.at(0).isPrint() || ctrl || (shift & Qt::AltModifier)) return;
        // Taken as a full code point, so a character stored as two UTF-16 units reaches the hook
        // whole.
        char32_t ch = text.toUcs4().value(0);
        if (OnKeyPress) {
            OnKeyPress(ch);
            if (ch == 0) {
                used = true;
                return;
            }
        }
        // In the editor the line edit itself takes the character.
        if (inEditor || !CanEditShow()) return;
        if (!CanEditModify()) {
            // The refusal uses up the key; passed on, the view would search its rows for the typed
            // letter.
            used = true;
            return;
        }
        ShowEditor(TEditorEntry::Keyboard);
        editor_->setFocus();
        // Built anew from ch, so that a character the hook replaced is the one typed. The editor
        // has just loaded its text fully selected, and the character replaces it.
        QKeyEvent forwarded(QEvent::KeyPress, Event->key(), Event->modifiers(), QString::fromUcs4(&ch, 1));
        QApplication::sendEvent(editor_, &forwarded);
        used = true;
    });
    return used;
}

void TDBGrid::ViewCellPressed(int Row, int Col, QPoint Pos) {
    // Recorded before the moves below, so that code they run can already ask ClickOnCurrentCell.
    click_ = TClickUnderway{true, Row, Col, Pos};
    RunGuarded([&] {
        if (!link_->Active()) return;
        // The row counts within the shown records: a press on row 7 with row 4 active moves 3
        // records on. If the current record cannot be left, the click ends here.
        const int distance = Row - link_->ActiveRecord();
        if (distance != 0 && !MoveRecords(distance)) return;
        MoveToColumn(Col);
        // A click into an editable cell shows the editor with the cursor
        // where it fell, the text kept, as a click into a box does.
        if (options_.Contains(dgAlwaysShowEditor) || CanEditShow()) ShowEditor(TEditorEntry::Click, Pos);
    });
}

bool TDBGrid::ClickOnCurrentCell() const {
    // The press is compared with the cell that is current now, so it no longer counts once the
    // current cell is another one.
    return click_.Active && click_.Row == model_->ActiveRow() && click_.Col == selectedIndex_;
}

bool TDBGrid::IsOwnShortcut(const QKeyEvent* Event) const {
    const QKeySequence keys(Event->keyCombination());
    for (const QAction* action : actions()) {
        // A disabled item does not claim its key, which then stays with the editing of the text.
        if (action->isEnabled() && action->shortcuts().contains(keys)) return true;
    }
    return false;
}

void TDBGrid::ViewWheel(int Notches) {
    // Turning the wheel away from the user counts positive and goes to earlier records, hence the
    // sign.
    RunGuarded([&] { MoveRecords(-Notches); });
}

bool TDBGrid::MoveRecords(int Distance) {
    TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
    // A distance of 0 is a success when there is a dataset. False otherwise means that there is
    // none or that the record could not be left.
    if (ds == nullptr || Distance == 0) return ds != nullptr;
    try {
        // The typed text must reach its field before the record is posted, or the post would go
        // without it. An error of either is shown here, and the focus returns to the editor for a
        // correction.
        UpdateData();
        // Leaving the row posts (or cancels an untouched new record).
        if (ds->State() == dsEdit || ds->State() == dsInsert) ds->CheckBrowseMode();
    } catch (...) {
        Application().HandleException(std::current_exception());
        if (EditorMode()) editor_->setFocus();
        return false;
    }
    // Stands outside the try: a failure of the move itself goes on to the caller.
    ds->MoveBy(Distance);
    return true;
}

bool TDBGrid::MoveToColumn(int Col) {
    if (Col == selectedIndex_ || Col < 0 || Col >= ColumnCount()) return true;
    // Remembered now, as HideEditor below ends the editor mode.
    const bool editing = EditorMode();
    // A grid without the focus changes its column without taking the focus.
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = focus != nullptr && (focus == this || isAncestorOf(focus));
    try {
        UpdateData();
    } catch (...) {
        Application().HandleException(std::current_exception());
        editor_->setFocus();
        return false;
    }
    // Must precede the change of selectedIndex_, because HideEditor gives the focus to the view of
    // the column being left.
    HideEditor();
    selectedIndex_ = Col;
    SyncCurrentCell();
    if (!focused) return true;
    // The new column may lie in the other view, so the focus is given anew and not just kept.
    ViewOf(Col)->setFocus();
    // A user who was editing goes on editing in the new cell, with its text selected.
    if (editing || options_.Contains(dgAlwaysShowEditor)) ShowEditor(TEditorEntry::Keyboard);
    return true;
}

int TDBGrid::NextVisibleColumn(int From, int Step) const {
    // Walks on from From without looking at From itself: from 1 with column 2 hidden, a step of 1
    // gives 3. When nothing is found, From comes back, held within the columns, which Tab reads as
    // the end of the row.
    for (int i = From + Step; i >= 0 && i < ColumnCount(); i += Step) {
        if (Column(i).Visible() && Column(i).Width() > 0) return i;
    }
    return std::clamp(From, 0, std::max(ColumnCount() - 1, 0));
}

// Tells whether the editor may open on the current cell, and changes nothing. CanEditModify goes
// further and puts the record into Edit.
bool TDBGrid::CanEditShow() const {
    if (!options_.Contains(dgEditing) || options_.Contains(dgRowSelect) || readOnly_) return false;
    if (!link_->Active() || link_->ReadOnly() || ColumnCount() == 0) return false;
    const TColumn& column = Column(selectedIndex_);
    TField* field = column.Field();
    return field != nullptr && !column.ReadOnly() && !field->ReadOnly();
}

bool TDBGrid::CanEditModify() {
    if (!CanEditShow()) return false;
    TField* field = SelectedField();
    if (!link_->Editing()) {
        try {
            // May fail, for instance on a dataset that refuses to be edited. The error is shown
            // here, and the caller only learns that typing is not allowed.
            link_->Edit();
        } catch (...) {
            Application().HandleException(std::current_exception());
            return false;
        }
    }
    // Editing is asked again, since a return from Edit without an exception does not prove that
    // the record is in Edit.
    return link_->Editing() && field != nullptr && field->CanModify();
}

void TDBGrid::ShowEditor(TEditorEntry Entry, QPoint Click) {
    if (!CanEditShow() || model_->ActiveRow() < 0) return;
    QTableView* view = ViewOf(selectedIndex_);
    // The editor moves between the two views with the current column. Qt hides a widget given a
    // new parent, so it is shown again below.
    if (editor_->parentWidget() != view->viewport()) editor_->setParent(view->viewport());
    editor_->Load(SelectedField(), true);
    editor_->setAlignment(TGridModel::QtAlignment(Column(selectedIndex_).Alignment()) | Qt::AlignVCenter);
    // Gives the editor its size before ShowButton, which takes the button's width from the height.
    PlaceEditor();
    const TColumn& column = Column(selectedIndex_);
    editor_->ShowButton(column.EllipsisButton() || !column.PickList().empty(), !column.PickList().empty());
    editor_->show();
    // Loaded, the text is selected; F2 edits on from its end, a click puts the
    // cursor where it falls.
    if (Entry == TEditorEntry::F2) editor_->end(false);
    if (Entry == TEditorEntry::Click) {
        // The editor scrolls its text as it paints: painted with the text's
        // start in view, as the cell showed it, it tells where the click fell.
        editor_->repaint();
        // The click is counted in the viewport and the editor wants it from its own corner: a
        // click at x 130 in an editor at 100 falls at 30.
        const int at = editor_->cursorPositionAt(Click - editor_->pos());
        // The focus comes from the mouse, and the cursor is placed once the
        // editor has it: the window's rules for a box that gets the focus
        // otherwise (a text typed on from its end) leave a click's cursor be.
        editor_->setFocus(Qt::MouseFocusReason);
        editor_->setCursorPosition(at);
        return;
    }
    editor_->setFocus();
}

void TDBGrid::DropDownPickList() {
    if (ColumnCount() == 0 || Column(selectedIndex_).PickList().empty() || !CanEditShow() || model_->ActiveRow() < 0) {
        return;
    }
    // The list starts on the editor's text and PickValue writes through the editor, so the editor
    // is opened first.
    if (!EditorMode()) ShowEditor(TEditorEntry::Keyboard);
    if (pickListBox_) pickListBox_->close();
    auto* box = new TPickListBox(this);
    box->setObjectName(QStringLiteral("PickList"));
    for (const std::string& value : Column(selectedIndex_).PickList()) box->addItem(QString::fromUtf8(value));
    // Compares whole texts without regard to case, so "no" finds "No". A text not in the list
    // starts on the first item.
    const QList<QListWidgetItem*> current = box->findItems(editor_->text(), Qt::MatchFixedString);
    box->setCurrentRow(current.isEmpty() ? 0 : box->row(current.front()));
    box->OnChoose = [this](const QString& value) { PickValue(value); };
    const QRect cell = CellScreenRect();
    // At most 8 items show at once; a longer list scrolls.
    const int rows = std::min(box->count(), 8);
    box->resize(std::max(cell.width(), box->sizeHintForColumn(0) + 2 * box->frameWidth() + 4),
                rows * box->sizeHintForRow(0) + 2 * box->frameWidth());
    box->move(cell.left(), cell.bottom() + 1);
    pickListBox_ = box;
    box->show();
    box->setFocus();
}

QListWidget* TDBGrid::PickListBox() const { return pickListBox_; }

void TDBGrid::PickValue(const QString& Value) {
    RunGuarded([&] {
        // Puts the record into Edit before the text changes; if that is refused, the choice is
        // dropped and the cell stays as it was.
        if (!CanEditModify()) return;
        if (!EditorMode()) ShowEditor(TEditorEntry::Keyboard);
        editor_->setText(Value);
        // setText clears this mark, and without it UpdateData would take the choice for unchanged
        // and not write it.
        editor_->setModified(true);
        editor_->setFocus();
        UpdateData();
    });
}

// Drops whatever was typed: a caller that wants to keep the text calls UpdateData first, as
// MoveToColumn does.
void TDBGrid::HideEditor() {
    if (editor_->parentWidget() == nullptr) return;
    // The view takes the focus first: hiding the focused editor would pass it
    // to the next control of the window for a moment.
    if (editor_->hasFocus()) ViewOf(selectedIndex_)->setFocus();
    editor_->hide();
    editor_->setModified(false);
}

void TDBGrid::PlaceEditor() {
    if (editor_->parentWidget() == nullptr || model_->ActiveRow() < 0 || ColumnCount() == 0) return;
    QTableView* view = ViewOf(selectedIndex_);
    const QRect rect = view->visualRect(model_->index(model_->ActiveRow(), selectedIndex_));
    // One pixel less to the right and below leaves the grid lines in view: a cell of 80 by 22 gets
    // an editor of 79 by 21. A cell without a rectangle, as in a hidden column, leaves the editor
    // where it was.
    if (rect.isValid()) editor_->setGeometry(rect.adjusted(0, 0, -1, -1));
}

void TDBGrid::CancelEdit() {
    TDataSet* ds = link_->DataSet();
    // Cleared before the cancel, so that an UpdateData called on the way finds nothing to write
    // into the record.
    editor_->setModified(false);
    if (ds != nullptr && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Cancel();
    // Asked after the cancel, whose notification may have closed the editor already.
    if (EditorMode()) {
        editor_->Load(SelectedField(), true);
        if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
    }
}

void TDBGrid::RestoreCell() {
    // The typed text has not reached the field yet, so the field still holds the old one. The
    // record itself stays in Edit; a second Escape cancels it.
    editor_->Load(SelectedField(), true);
}

// ---- TmyDBGrid -------------------------------------------------------------------

TmyDBGrid::TmyDBGrid(QWidget* Parent) : TDBGrid(Parent) { SetFrozenColumns(4); }

}  // namespace ostrel
