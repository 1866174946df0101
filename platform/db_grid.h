// TDBGrid: a grid that shows any dataset through a data source and edits it in
// place. Its rows are the dataset's buffer window (as many records as the grid
// shows), so a grid never reads more than about one window: it scrolls by moving
// the dataset, and its scroll bar follows RecNo only for a sequenced dataset
// (otherwise it only tells the first, a middle and the last record apart).
//
// Editing: the first keystroke that changes a cell puts the dataset into Edit
// (a refused edit leaves the cell as it was); the editor's text is written to
// the field when the cell is left, and leaving the row posts (or cancels an
// untouched new record); Esc takes back what was typed into the cell, and on a
// cell without a change cancels the record's changes; F2 edits on from the end
// of the cell's text; a click into an editable cell shows the editor with the
// cursor where it fell (the keyboard's ways in select the whole text); Down
// on the last record appends. A value
// the field refuses is reported and the cell keeps the focus.
//
// dgAlwaysShowEditor keeps the editor on the current cell while the grid has
// the focus (switching it on shows the editor there, switching it off hides an
// editor with nothing typed). The current cell of a grid that has the focus is
// drawn highlighted inside a dark frame; without the focus it stays highlighted
// in a lighter shade only with dgAlwaysShowSelection.
//
// The grid is a frame holding up to two table views over one model: the
// leading FrozenColumns in a view that never scrolls sideways, the others in a
// view that does, and a vertical scroll bar of its own.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_types.h"

class QListWidget;
class QScrollBar;
class QTableView;

namespace ostrel {

class TDataSource;
class TField;
class TDBGrid;
class TGridDataLink;
class TGridModel;
class TGridView;
class TInplaceEdit;

enum TDBGridOption : std::uint8_t {
    dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
    dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection
};
using TDBGridOptions = TSet<TDBGridOption>;

// A column of a grid: the field it shows and how.
class TColumn {
public:
    explicit TColumn(TDBGrid* Grid) : grid_(Grid) {}
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    // The field of that name in the grid's dataset while it is open, or none.
    TField* Field() const;

    // Caption (the field's display label when empty), alignment and bold title.
    struct TTitle {
        std::string Caption;
        TAlignment Alignment = taLeftJustify;
        bool Bold = false;
    };
    const TTitle& Title() const { return title_; }
    void SetTitle(const TTitle& Value);
    // The caption shown: Title().Caption, else the field's display label.
    std::string TitleCaption() const;
    // Width in pixels; 0 hides the column's cells without removing it.
    int Width() const { return width_; }
    void SetWidth(int Value);
    // Cell alignment: the field's unless set.
    TAlignment Alignment() const;
    void SetAlignment(TAlignment Value);
    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    // The cell shows a small "..." button that runs OnEditButtonClick.
    bool EllipsisButton() const { return ellipsis_; }
    void SetEllipsisButton(bool Value);
    // The values the cell offers in a drop-down list (its button, Alt+Down or
    // F4); the chosen one is written to the field as if typed.
    const std::vector<std::string>& PickList() const { return pickList_; }
    void SetPickList(std::vector<std::string> Value) { pickList_ = std::move(Value); }

private:
    friend class TDBGrid;
    TDBGrid* grid_;                 // the grid the column belongs to
    std::string fieldName_;         // field shown
    TTitle title_;
    int width_ = 64;
    bool alignmentSet_ = false;     // alignment_ overrides the field's
    TAlignment alignment_ = taLeftJustify;
    bool visible_ = true;
    bool readOnly_ = false;
    bool ellipsis_ = false;
    std::vector<std::string> pickList_;
};

class TDBGrid : public QFrame {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);

    // ---- columns ----------------------------------------------------------
    // Without added columns the grid shows a column per visible field.
    TColumn& AddColumn(const std::string& FieldName = std::string());
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TColumn& Column(int Index) const { return *columns_.at(static_cast<std::size_t>(Index)); }
    // Removes every column (the grid goes back to the default columns).
    void ClearColumns();
    // Groups column changes; the views are laid out once at the end.
    void BeginColumnUpdate() { ++columnUpdates_; }
    void EndColumnUpdate();
    // The leading columns that stay in view while the grid scrolls sideways.
    int FrozenColumns() const { return frozenColumns_; }
    void SetFrozenColumns(int Value);

    // ---- options and state --------------------------------------------------
    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    // The current column (an index into the columns).
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int Value);
    TField* SelectedField() const;
    // Rows of records the grid shows (the dataset's window for it).
    int VisibleRowCount() const { return visibleRows_; }
    // The current record's row counted from the title row (0) when titles show.
    int Row() const;
    // Pixels of a row, and of a grid line between rows and columns.
    int DefaultRowHeight() const;
    // The width a column needs to show its whole title in the titles' font.
    int TitleWidth(int Index) const;
    int GridLineWidth() const;
    // The grid's height that shows Rows records below the titles (with no
    // horizontal scroll bar).
    int HeightForRows(int Rows) const;
    // Pixels of the title row (0 without titles).
    int TitleHeight() const;
    // The focus is on the grid, one of its views or its editor.
    bool HasFocusWithin() const;
    // The current cell on the screen (pickers open below it).
    QRect CellScreenRect() const;
    // The in-place editor is showing.
    bool EditorMode() const;
    void SetEditorMode(bool Value);
    // Writes the editor's text to the field (as the dataset asks before a post);
    // raises what the field raises.
    void UpdateData();
    // The text of the in-place editor (for tests and the windows).
    QString EditorText() const;
    // The in-place editor shows text typed and not yet written to its field.
    bool EditorModified() const;
    // The view that holds column Index (the frozen or the scrolling one).
    QTableView* ViewOf(int Index) const;
    // Opens the current column's pick list under its cell (nothing without
    // one, or when the cell can't be edited); the list, while open.
    void DropDownPickList();
    QListWidget* PickListBox() const;

    // ---- hooks, run before the grid's own handling ------------------------
    // Key is the Qt key; setting it to 0 swallows it.
    std::function<void(int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown;
    // Key is the typed character; setting it to 0 swallows it.
    std::function<void(char32_t& Key)> OnKeyPress;
    std::function<void()> OnDblClick;
    std::function<void(TColumn& Column)> OnTitleClick;
    std::function<void()> OnEditButtonClick;
    // A left click in a data cell, when the button is released (the current
    // cell has moved there with the press).
    std::function<void()> OnCellClick;
    // A mouse button released over the grid's cells; Pos is relative to the
    // grid's client area (inside its frame), the title row at the top.
    std::function<void(Qt::MouseButton Button, QPoint Pos)> OnMouseUp;
    // The focus went from the grid to another control of the grid's window
    // (not to another window, such as a picker or a message).
    std::function<void()> OnExit;
    // Background of a cell; leaving Color invalid keeps the default.
    std::function<void(int DataCol, TColumn& Column, bool Selected, QColor& Color)> OnCellBackground;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;

private:
    friend class TGridDataLink;
    friend class TGridView;
    friend class TGridModel;
    friend class TInplaceEdit;
    friend class TColumn;

    // Link notifications.
    void LinkActive();
    void LinkDataChanged(bool Scrolled);
    void LinkRecordChanged(TField* Field);
    void LinkEditingChanged();
    void LinkLayoutChanged();
    // Re-reads the shown rows into the model, moves the current cell and the
    // editor, sets the scroll bar. Moved: the dataset moved to another record,
    // whose cell the editor shows selected.
    void Refresh(bool Moved = false);
    void UpdateScrollBar();
    void ScrollBarAction(int Action);
    void LayoutColumns();
    void UpdateRowCount();
    // Key and mouse handling of the views (true: used up).
    bool ViewKeyPress(TGridView* View, QKeyEvent* Event);
    void ViewCellPressed(int Row, int Col, QPoint Pos);
    // The left button went up after ViewCellPressed: the click is over.
    void ViewCellReleased() { click_ = TClickUnderway(); }
    // Whether a click underway fell on the current cell.
    bool ClickOnCurrentCell() const;
    // Whether Event's keys are the shortcut of one of the grid's own enabled
    // actions (the items of its context menu), which go before the editor's
    // own keys.
    bool IsOwnShortcut(const QKeyEvent* Event) const;
    void ViewWheel(int Notches);
    // Moves Distance records after writing the editor; false when a refused
    // value or post kept the grid where it was.
    bool MoveRecords(int Distance);
    bool MoveToColumn(int Col);
    // Shows the editor on the current cell with the field's text: selected
    // (Keyboard: Enter, Tab, the arrows, a typed character, which then
    // replaces it), with the cursor after it (F2), or with the cursor where a
    // click at Click (in the cell's viewport) falls, the text kept whole.
    // The editor shown while a click on its cell is underway (the window
    // switching dgAlwaysShowEditor on as the button goes up) enters as that
    // click.
    enum class TEditorEntry { Keyboard, F2, Click };
    void ShowEditor(TEditorEntry Entry, QPoint Click = QPoint());
    void HideEditor();
    // Puts the dataset into Edit for a keystroke; false when refused.
    bool CanEditModify();
    bool CanEditShow() const;
    // Cancels the record's changes and shows the field's text again.
    void CancelEdit();
    // Shows the field's text in the editor again, in place of what was typed.
    void RestoreCell();
    void PlaceEditor();
    void SyncCurrentCell();
    int NextVisibleColumn(int From, int Step) const;
    // Writes a value chosen in the pick list to the current cell.
    void PickValue(const QString& Value);
    // The application's focus moved from old to now.
    void FocusChanged(QWidget* Old, QWidget* Now);
    bool Contains(const QWidget* Widget) const;
    void RepaintCells();

    std::unique_ptr<TGridDataLink> link_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    bool defaultColumns_ = true;         // columns_ were made from the fields
    int columnUpdates_ = 0;              // depth of BeginColumnUpdate
    int frozenColumns_ = 0;
    TDBGridOptions options_;
    bool readOnly_ = false;
    int selectedIndex_ = 0;
    int visibleRows_ = 1;
    bool refreshing_ = false;            // Refresh runs (ignore view signals)
    TGridModel* model_ = nullptr;        // owned by this frame
    TGridView* frozenView_ = nullptr;    // the leading columns
    TGridView* mainView_ = nullptr;      // the other columns
    QScrollBar* scrollBar_ = nullptr;    // follows the dataset
    TInplaceEdit* editor_ = nullptr;     // the in-place editor
    QPointer<QListWidget> pickListBox_;  // the open pick list (a popup), if any
    // A left click on a data cell between its press and its release.
    struct TClickUnderway {
        bool Active = false;
        int Row = -1, Col = -1;  // the cell pressed (model row and column)
        QPoint Pos;              // where, in its view's viewport
    };
    TClickUnderway click_;
    QMetaObject::Connection focusWatch_; // the application's focus changes
};

// The grid of the balance and budget windows: the leading columns (a spacer,
// the account number, the name and the year) stay in view while the amounts
// scroll sideways.
class TmyDBGrid : public TDBGrid {
    Q_OBJECT
public:
    explicit TmyDBGrid(QWidget* Parent = nullptr);
};

}  // namespace ostrel
