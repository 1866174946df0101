// The data-aware controls and the grid over the array-backed dataset.
#include <gtest/gtest.h>

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <cstdlib>

#include "platform/application.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "platform/form_base.h"
#include "platform/tests/array_dataset.h"
#include "platform/typed_fields.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"
#include "tests/support/format_settings_scope.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/grid_clicks.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using testing::TArrayDataSet;
using testing::ArrayTable;
using testing::ArrayFieldSpec;

// An array dataset that counts the records it reads into its buffers.
class TCountingDataSet : public TArrayDataSet {
public:
    using TArrayDataSet::TArrayDataSet;
    int Reads = 0;

protected:
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        const TGetResult result = TArrayDataSet::GetRecord(Buffer, GetMode, DoCheck);
        if (result == grOK) ++Reads;
        return result;
    }
};

// A key sent to whatever has the focus inside the window (the grid's view or
// its editor), as the keyboard sends it.
void Key(QWidget& window, int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || !window.isAncestorOf(target)) target = &window;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
}

void Type(QWidget& window, const QString& text) {
    for (QChar c : text) Key(window, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

class GridTest : public ::testing::Test {
public:
    void SetUp() override {
        testsupport::TestApplication();
        table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
            {"ID", ftInteger}, {"Name", ftString, 10}, {"Amount", ftCurrency}});
        for (int i = 1; i <= RowCount(); ++i) {
            table->AddRow({std::to_string(i), "N" + std::to_string(i), std::to_string(i) + ".5"});
        }
        ds = std::make_unique<TCountingDataSet>(nullptr, table);
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(ds.get());
        window = std::make_unique<QWidget>();
        window->resize(420, 260);
        grid = new TDBGrid(window.get());
        grid->setGeometry(0, 0, 420, 260);
        grid->SetDataSource(source.get());
        ds->Open();
        window->show();
        window->activateWindow();
        grid->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        source.reset();
        ds.reset();
    }
    virtual int RowCount() const { return 3; }
    std::string Stored(int row, const char* field) {
        TArrayDataSet reader(nullptr, table);
        reader.Open();
        reader.MoveBy(row);
        return reader.FieldByName(field)->AsString();
    }

    std::shared_ptr<ArrayTable> table;
    std::unique_ptr<TCountingDataSet> ds;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<QWidget> window;
    TDBGrid* grid = nullptr;
};

// Fault pinned: a box took no more characters than its string field and
// dropped the rest of a text typed unseen ("Waterfront Fit-out" was stored as
// "Waterfront F" without a word). A box and a grid cell hold one character
// past the field, and a text longer than the field is refused when written,
// naming the field; nothing is cut.
TEST_F(GridTest, ATextLongerThanItsFieldIsRefusedNeverCut) {
    auto* box = new TDBEdit(window.get());
    box->setGeometry(0, 0, 200, 24);
    box->SetDataSource(source.get());
    box->SetDataField("Name");
    box->show();
    grid->setGeometry(0, 30, 420, 230);
    struct Case {
        bool cell;          // typed into the grid's Name cell, else into the box
        const char* typed;
        const char* name;   // the record's Name afterwards
    };
    const Case cases[] = {
        {false, "ABCDEFGHIJ", "ABCDEFGHIJ"}, {false, "ABCDEFGHIJK", "N1"}, {false, "ABCDEFGHIJKLMN", "N1"},
        {true, "ABCDEFGHIJ", "ABCDEFGHIJ"},  {true, "ABCDEFGHIJK", "N1"},  {true, "ABCDEFGHIJKLMN", "N1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cell ? "cell " : "box ") + c.typed);
        testsupport::ScriptedMessages messages;
        const bool refused = std::strlen(c.typed) > 10;
        if (refused) messages.Answer(mrOk);
        ds->First();
        if (c.cell) {
            grid->setFocus();
            grid->SetSelectedIndex(1);
            Type(*window, QString::fromLatin1(c.typed));
            Key(*window, Qt::Key_Down);  // leaves the row: writes the cell and posts
        } else {
            box->setFocus();
            box->selectAll();
            Type(*window, QString::fromLatin1(c.typed));
            EXPECT_EQ(box->text().size(), std::min<qsizetype>(11, std::strlen(c.typed)));
            grid->setFocus();  // leaves the box: writes the field
            if (!refused) ds->Post();
        }
        if (!c.cell || refused) EXPECT_EQ(ds->FieldByName("Name")->AsString(), c.name);  // the row kept
        EXPECT_EQ(messages.Texts(), refused ? std::vector<QString>{"Name must not be longer than 10 characters."}
                                            : std::vector<QString>{});
        if (refused) {
            EXPECT_TRUE(c.cell ? grid->EditorMode() : box->hasFocus());
            if (ds->State() != dsBrowse) ds->Cancel();
        }
        EXPECT_EQ(Stored(0, "Name"), c.name);
        if (!refused) {
            ds->First();
            ds->Edit();
            ds->FieldByName("Name")->SetAsString("N1");
            ds->Post();
        }
    }
}

// ---- the grid over a large table -------------------------------------------------

class LargeGridTest : public GridTest {
protected:
    // OSTREL_GRID_ROWS sizes the table (a million by default).
    int RowCount() const override {
        const char* rows = std::getenv("OSTREL_GRID_ROWS");
        return rows != nullptr ? std::atoi(rows) : 1000000;
    }
};

TEST_F(LargeGridTest, ReadsAboutOneWindowPerMove) {
    const int rows = grid->VisibleRowCount();
    ASSERT_GT(rows, 3);
    EXPECT_EQ(grid->ViewOf(0)->model()->rowCount(), rows);
    QScrollBar* bar = grid->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    struct Step {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        int recNo;
    };
    const Step steps[] = {{"page down", Qt::Key_PageDown, Qt::NoModifier, 1 + rows},
                          {"to the end", Qt::Key_End, Qt::ControlModifier, RowCount()},
                          {"back to the start", Qt::Key_Home, Qt::ControlModifier, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ds->Reads = 0;
        Key(*window, step.key, QString(), step.mods);
        EXPECT_EQ(ds->RecNo(), step.recNo);
        EXPECT_LE(ds->Reads, 3 * (rows + 1));
        EXPECT_EQ(bar->value(), step.recNo - 1);
    }
    EXPECT_EQ(bar->maximum(), RowCount() - 1);
}

// ---- editing in place ---------------------------------------------------------------

TEST_F(GridTest, EditingCases) {
    struct Case {
        const char* name;
        std::function<void(GridTest&)> act;
        TDataSetState state;
        int records;               // rows stored afterwards
        std::string name1;         // Name of the first record afterwards
        std::string amount1;       // Amount of the first record afterwards
        int messages;              // messages shown
    };
    auto type = [](const QString& t) {
        return [t](GridTest& g) {
            g.grid->SetSelectedIndex(1);
            Type(*g.window, t);
        };
    };
    const Case cases[] = {
        {"typing edits the record", type("X"), dsEdit, 3, "N1", "1.5", 0},
        {"changing the row posts",
         [&](GridTest& g) { type("X")(g); Key(*g.window, Qt::Key_Down); }, dsBrowse, 3, "X", "1.5", 0},
        {"Esc takes back the cell, a second Esc cancels",
         [&](GridTest& g) {
             type("XY")(g);
             Key(*g.window, Qt::Key_Escape);
             Key(*g.window, Qt::Key_Escape);
         },
         dsBrowse, 3, "N1", "1.5", 0},
        {"Down at the end appends",
         [](GridTest& g) { Key(*g.window, Qt::Key_End, {}, Qt::ControlModifier); Key(*g.window, Qt::Key_Down); },
         dsInsert, 3, "N1", "1.5", 0},
        {"an untouched appended row is cancelled",
         [](GridTest& g) {
             Key(*g.window, Qt::Key_End, {}, Qt::ControlModifier);
             Key(*g.window, Qt::Key_Down);
             Key(*g.window, Qt::Key_Up);
         },
         dsBrowse, 3, "N1", "1.5", 0},
        {"a typed appended row is posted",
         [&](GridTest& g) {
             Key(*g.window, Qt::Key_End, {}, Qt::ControlModifier);
             Key(*g.window, Qt::Key_Down);
             type("Z")(g);
             Key(*g.window, Qt::Key_Up);
         },
         dsBrowse, 4, "N1", "1.5", 0},
        {"a refused edit leaves the cell as it was",
         [&](GridTest& g) {
             g.ds->BeforeEdit = [](TDataSet*) { Abort(); };
             type("X")(g);
         },
         dsBrowse, 3, "N1", "1.5", 0},
        {"invalid text keeps the cell",
         [](GridTest& g) {
             g.grid->SetSelectedIndex(2);
             Type(*g.window, "7x");
             Key(*g.window, Qt::Key_Down);
         },
         dsEdit, 3, "N1", "1.5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        testsupport::ScriptedMessages messages;
        if (c.messages > 0) messages.Answer(mrOk);
        c.act(*this);
        EXPECT_EQ(ds->State(), c.state);
        EXPECT_EQ(static_cast<int>(table->rows.size()), c.records);
        EXPECT_EQ(Stored(0, "Name"), c.name1);
        EXPECT_EQ(Stored(0, "Amount"), c.amount1);
        EXPECT_EQ(static_cast<int>(messages.Messages().size()), c.messages);
        if (c.messages > 0) {
            // The refused value stays in the cell, which keeps the focus.
            EXPECT_EQ(ds->RecNo(), 1);
            EXPECT_TRUE(grid->EditorMode());
            EXPECT_EQ(grid->EditorText(), "7x");
        }
        if (std::string(c.name) == "a refused edit leaves the cell as it was") {
            EXPECT_FALSE(grid->EditorMode());
        }
    }
}

TEST_F(GridTest, EllipsisButtonShowsInItsColumnAndRunsTheEvent) {
    grid->BeginColumnUpdate();
    grid->AddColumn("ID");
    grid->AddColumn("Name").SetEllipsisButton(true);
    grid->EndColumnUpdate();
    int clicks = 0;
    grid->OnEditButtonClick = [&] { ++clicks; };
    auto button = [&]() -> QToolButton* {
        for (QToolButton* b : grid->findChildren<QToolButton*>(QStringLiteral("EllipsisButton"))) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    };

    grid->SetSelectedIndex(1);
    Key(*window, Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    ASSERT_NE(button(), nullptr);
    button()->click();
    Key(*window, Qt::Key_Return, {}, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(ds->State(), dsBrowse);  // pressing the button edits nothing by itself

    grid->SetSelectedIndex(0);  // a column without the button
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(button(), nullptr);
}

TEST_F(GridTest, WheelNotchMovesOneRecordAndDisabledControlsFreeze) {
    QTableView* view = grid->ViewOf(0);
    QWheelEvent down(QPointF(10, 30), view->mapToGlobal(QPointF(10, 30)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    EXPECT_EQ(ds->RecNo(), 2);

    const QString before = view->model()->index(0, 1).data().toString();
    ds->DisableControls();
    ds->First();
    ds->Edit();
    ds->FieldByName("Name")->SetAsString("Frozen");
    ds->Post();
    EXPECT_EQ(view->model()->index(0, 1).data().toString(), before);
    ds->EnableControls();
    EXPECT_EQ(view->model()->index(0, 1).data().toString(), "Frozen");
}

TEST_F(GridTest, ColumnsAndFrozenColumnsStayInView) {
    grid->BeginColumnUpdate();
    TColumn& amount = grid->AddColumn("Amount");
    amount.SetTitle({"Amount", taCenter, true});
    for (int i = 0; i < 12; ++i) grid->AddColumn("Name").SetWidth(90);
    grid->AddColumn("ID").SetVisible(false);
    grid->EndColumnUpdate();
    grid->SetFrozenColumns(1);
    QApplication::processEvents();
    auto& model = *grid->ViewOf(0)->model();
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Amount");
    EXPECT_TRUE(model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.index(0, 0).data().toString(), "1.5");
    EXPECT_EQ(model.index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    QTableView* frozen = grid->ViewOf(0);
    QTableView* scrolling = grid->ViewOf(5);
    ASSERT_NE(frozen, scrolling);
    const int frozenLeft = frozen->columnViewportPosition(0);
    scrolling->horizontalScrollBar()->setValue(scrolling->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(scrolling->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(frozen->columnViewportPosition(0), frozenLeft);
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_TRUE(scrolling->isColumnHidden(0));
    EXPECT_TRUE(scrolling->isColumnHidden(13));
    EXPECT_LT(scrolling->columnViewportPosition(1), 0);  // the first scrolling column left the view
}

TEST_F(GridTest, AlwaysShowEditorAndExitFollowTheFocus) {
    auto* other = new QLineEdit(window.get());
    other->setGeometry(0, 0, 50, 20);
    other->lower();
    other->show();
    int exits = 0;
    grid->OnExit = [&] { ++exits; };
    grid->SetSelectedIndex(1);
    ASSERT_TRUE(grid->HasFocusWithin());
    EXPECT_FALSE(grid->EditorMode());
    // On: the editor shows on the current cell of the focused grid.
    grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "N1");
    EXPECT_TRUE(grid->HasFocusWithin());
    Key(*window, Qt::Key_Down);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "N2");
    // Typed text (replacing the cell's, selected) stays when the option goes
    // off; an untouched editor goes.
    Type(*window, "Q");
    grid->SetOptions(grid->Options() - TDBGridOptions{dgAlwaysShowEditor});
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "Q");
    // The first Escape takes back the cell, the second the record's edit.
    Key(*window, Qt::Key_Escape);
    Key(*window, Qt::Key_Escape);
    grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
    grid->SetOptions(grid->Options() - TDBGridOptions{dgAlwaysShowEditor});
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(exits, 0);
    // Another control of the window takes the focus: the grid is left once.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(grid->HasFocusWithin());
    // Another window taking the focus (a picker, a message) is no exit.
    grid->setFocus();
    QApplication::processEvents();
    QWidget picker;
    auto* pickerEdit = new QLineEdit(&picker);
    picker.show();
    picker.activateWindow();
    pickerEdit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), pickerEdit);
    window->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
}

TEST_F(GridTest, ReleasingTheMouseOverACellReportsTheClickAndThePlace) {
    int clicks = 0;
    std::vector<QPoint> ups;
    grid->OnCellClick = [&] { ++clicks; };
    grid->OnMouseUp = [&](Qt::MouseButton button, QPoint at) {
        if (button == Qt::LeftButton) ups.push_back(at);
    };
    QTableView* view = grid->ViewOf(1);
    const QRect cell = view->visualRect(view->model()->index(1, 1));
    const QPointF at = cell.center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0], view->viewport()->mapTo(grid, cell.center()) - grid->contentsRect().topLeft());
    EXPECT_GT(ups[0].y(), grid->TitleHeight() + grid->DefaultRowHeight());
}

// Fault pinned: a cell entered by the keyboard showed a long text from its end
// and held no selection, so a typed character was added to the old text. Now
// Enter, Tab, the arrows and a new row select the cell's text from its start,
// where a typed character replaces it and an arrow goes on to the next cell;
// F2 edits on from the end, and a click puts the cursor where it falls.
TEST_F(GridTest, ACellEnteredByTheKeyboardHoldsItsTextSelectedFromItsStart) {
    const QString name = QStringLiteral("WWWWWWWWWW");  // wider than its narrowed column
    QLineEdit* editor = nullptr;
    // The editor shows its text from the start, wholly selected.
    auto selectedFromStart = [&] {
        return grid->EditorMode() && editor->selectedText() == name && editor->cursorPosition() == 0 &&
               testsupport::BoxShowsItsStart(*editor);
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool selected;      // the whole text selected from its start
        int cursor;         // else: where the cursor stands
        int column, recNo;  // the cell afterwards
    };
    const Case cases[] = {
        {"Enter", [&] { Key(*window, Qt::Key_Return); }, true, 0, 1, 1},
        {"Tab from the first column",
         [&] {
             grid->SetSelectedIndex(0);
             grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor, dgTabs});
             Key(*window, Qt::Key_Tab);
         },
         true, 0, 1, 1},
        {"Down", [&] { grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor}); Key(*window, Qt::Key_Down); },
         true, 0, 1, 2},
        {"Right from the selected cell goes on to the next",
         [&] {
             grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
             Key(*window, Qt::Key_Right);
         },
         false, 0, 2, 1},
        {"F2", [&] { Key(*window, Qt::Key_F2); }, false, 10, 1, 1},
        {"a click",
         [&] {
             grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
             QTableView* view = grid->ViewOf(1);
             const QRect cell = view->visualRect(view->model()->index(1, 1));
             // Between the second and third W, nearer the second's end.
             const QPoint at(cell.left() + grid->fontMetrics().horizontalAdvance(QStringLiteral("W")) * 23 / 10,
                             cell.center().y());
             for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                 QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                 QApplication::sendEvent(view->viewport(), &event);
             }
         },
         false, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            ds->Edit();
            ds->FieldByName("Name")->SetAsString(name.toStdString());
            ds->Post();
        }
        ds->First();
        grid->Column(1).SetWidth(50);
        grid->SetSelectedIndex(1);
        c.act();
        editor = grid->findChild<QLineEdit*>();  // in its view once shown
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(grid->SelectedIndex(), c.column);
        EXPECT_EQ(ds->RecNo(), c.recNo);
        if (c.selected) {
            EXPECT_TRUE(selectedFromStart()) << editor->selectedText().toStdString() << " " << editor->cursorPosition();
            // A typed character replaces the text.
            Type(*window, "Q");
            EXPECT_EQ(grid->EditorText().toStdString(), "Q");
        } else if (c.column == 1) {
            EXPECT_TRUE(grid->EditorMode());
            EXPECT_FALSE(editor->hasSelectedText());
            EXPECT_EQ(editor->cursorPosition(), c.cursor);
        } else {
            // The amount's cell, entered by the arrow, is selected in its turn.
            EXPECT_EQ(editor->selectedText().toStdString(), editor->text().toStdString());
            EXPECT_EQ(editor->cursorPosition(), 0);
        }
    }
}

// Fault pinned: after F2 or a click in a cell of a saved record, the first
// typed key put the record into Edit, which reloaded the editor with its text
// selected, and the key replaced the whole text; F2 in the editor went on to
// the grid, which loaded the field's text again over what was typed. A key now
// lands where the cursor stands, and F2 in the editor moves it to the end.
TEST_F(GridTest, AKeyTypedAfterF2OrAClickLandsWhereTheCursorStands) {
    const QString line = QStringLiteral("Line one");
    // A click on the current cell's editor (dgAlwaysShowEditor), between the
    // second and third letters.
    auto click = [&] {
        grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
        QTableView* view = grid->ViewOf(1);
        const QRect cell = view->visualRect(view->model()->index(0, 1));
        const QPoint at(cell.left() + grid->fontMetrics().horizontalAdvance(QStringLiteral("Li")) + 2,
                        cell.center().y());
        testsupport::ClickAt(view->viewport(), at);
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        QString typed;
        QString expected;  // empty: the text with the key where the click put the cursor
    };
    const Case cases[] = {
        {"F2", [&] { Key(*window, Qt::Key_F2); }, "X", "Line oneX"},
        {"F2 and Home", [&] { Key(*window, Qt::Key_F2); Key(*window, Qt::Key_Home); }, "X", "XLine one"},
        {"F2, Left twice", [&] { Key(*window, Qt::Key_F2); Key(*window, Qt::Key_Left); Key(*window, Qt::Key_Left); },
         "XY", "Line oXYne"},
        {"a click", click, "X", ""},
        {"Enter, then F2", [&] { Key(*window, Qt::Key_Return); Key(*window, Qt::Key_F2); }, "Q", "Line oneQ"},
        {"Tab, then F2",
         [&] {
             grid->SetSelectedIndex(0);
             grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
             Key(*window, Qt::Key_Tab);
             Key(*window, Qt::Key_F2);
         },
         "Q", "Line oneQ"},
        {"Enter, the key replaces the text", [&] { Key(*window, Qt::Key_Return); }, "Q", "Q"},
        {"Enter, a key, then F2 keeps the key",
         [&] {
             Key(*window, Qt::Key_Return);
             Type(*window, "Q");
             Key(*window, Qt::Key_F2);
         },
         "R", "QR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ds->Edit();
        ds->FieldByName("Name")->SetAsString(line.toStdString());
        ds->Post();
        grid->SetSelectedIndex(1);
        c.act();
        ASSERT_TRUE(grid->EditorMode());
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_EQ(ds->State(), c.expected == "QR" ? dsEdit : dsBrowse);
        const int cursor = editor->cursorPosition();
        QString expected = c.expected;
        if (expected.isEmpty()) {
            EXPECT_FALSE(editor->hasSelectedText());
            EXPECT_GT(cursor, 0);
            EXPECT_LT(cursor, line.size());
            expected = line.left(cursor) + c.typed + line.mid(cursor);
        }
        Type(*window, c.typed);
        EXPECT_EQ(ds->State(), dsEdit);
        EXPECT_EQ(grid->EditorText().toStdString(), expected.toStdString());
        Key(*window, Qt::Key_Down);
        EXPECT_EQ(Stored(0, "Name"), expected.toStdString());
    }
}

// A grid in one of the program's windows, where the rules for a box that gets
// the focus apply to its editor, below a box that holds the focus first; a
// text and an amount column. As the voucher window does, the grid switches
// dgAlwaysShowEditor on when the button of a click in a cell goes up, and on
// with a key.
class GridInWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        testsupport::TestApplication();
        table = std::make_shared<ArrayTable>(
            std::vector<ArrayFieldSpec>{{"Description", ftString, 30}, {"Debit", ftCurrency}});
        table->AddRow({"Paid from the bank", "450"});
        table->AddRow({"Cheque to the supplier", "287.5"});
        ds = std::make_unique<TArrayDataSet>(nullptr, table);
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(ds.get());
        window = std::make_unique<TForm>(QStringLiteral("frmGridClicks"));
        window->SetFixedClientSize(420, 200);
        box = new QLineEdit(QStringLiteral("Rent"), window->Client());
        box->setGeometry(0, 0, 200, 21);
        grid = new TDBGrid(window->Client());
        grid->setGeometry(0, 30, 420, 160);
        grid->SetDataSource(source.get());
        ds->Open();
        auto* debit = dynamic_cast<TNumericField*>(ds->FieldByName("Debit"));
        debit->SetDisplayFormat("#,###,##0.00#;; ;");
        debit->SetEditFormat("0.00#");
        grid->AddColumn("Description").SetWidth(220);
        grid->AddColumn("Debit").SetWidth(120);
        if (windowSwitchesEditor) {
            // As the voucher window does: the first click or key switches the
            // editor on for good.
            auto editorOn = [this] { grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor}); };
            grid->OnCellClick = editorOn;
            grid->OnKeyDown = [editorOn](int&, Qt::KeyboardModifiers) { editorOn(); };
        }
        window->show();
        window->activateWindow();
        box->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        source.reset();
        ds.reset();
    }
    // A left click in the text that row shows in column col, on the boundary
    // before its character at (the cell's text and the editor's start a few
    // pixels in from the left edge, or end as far from the right one), given
    // to the control there as the mouse gives it: the cell's view, or the
    // editor when it shows there.
    void ClickInText(int row, int col, int at) { testsupport::ClickInCellText(*grid, row, col, at, col != 0); }
    std::string Stored(int row, const char* field) {
        TArrayDataSet reader(nullptr, table);
        reader.Open();
        reader.MoveBy(row);
        return reader.FieldByName(field)->AsString();
    }

    std::shared_ptr<ArrayTable> table;
    std::unique_ptr<TArrayDataSet> ds;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TForm> window;
    QLineEdit* box = nullptr;
    TDBGrid* grid = nullptr;
    bool windowSwitchesEditor = true;  // the window's first click or key switches the editor on

    // Each click (and, with keyboardCases, each way in by the keyboard) into a
    // cell, then a key typed: the cell's text and the field after the row is left.
    void PlayClickCases(bool keyboardCases);
};

// Fault pinned: the first click into the grid showed the editor only as the
// button went up, as if entered by the keyboard, with the cell's text wholly
// selected, and the key typed next replaced it ("450.00" became "9"); a click
// into another row's cell while the editor showed put the cursor at the end
// of the text ("450.009"), because the editor took the focus as a box reached
// otherwise than by the mouse. A click anywhere in a cell's text now shows
// the editor with the cursor where it fell and the text kept; the keyboard's
// ways in still select the whole cell.
TEST_F(GridInWindowTest, AKeyAfterAClickLandsWhereTheClickFellAndTheKeyboardStillSelectsTheCell) {
    PlayClickCases(true);
}

// Fault pinned: in a grid whose window doesn't switch the editor on (the
// statement designer's lines), the first click into a cell only chose it, and
// the key typed next replaced the whole text ("Banks" became "X"). A click
// into an editable cell shows the editor with the cursor where it fell in
// every grid.
TEST_F(GridInWindowTest, AClickInAPlainEditingGridLandsWhereItFell) {
    windowSwitchesEditor = false;
    PlayClickCases(false);
}

void GridInWindowTest::PlayClickCases(bool keyboardCases) {
    enum { text = 0, amount = 1 };
    struct Case {
        const char* name;
        std::function<void()> before;  // what happened in the grid first
        std::function<void()> act;
        int row;               // the record that takes the key
        const char* expected;  // the cell's text with the key
        const char* stored;    // the field after the row is left
    };
    auto none = [] {};
    const Case cases[] = {
        {"first click, amount, current row", none, [&] { ClickInText(0, amount, 2); }, 0, "4590.00", "4590"},
        {"first click, amount, another row", none, [&] { ClickInText(1, amount, 2); }, 1, "2897.50", "2897.5"},
        {"first click, text", none, [&] { ClickInText(0, text, 8); }, 0, "Paid fro9m the bank",
         "Paid fro9m the bank"},
        {"another row, amount", [&] { ClickInText(1, amount, 0); }, [&] { ClickInText(0, amount, 2); }, 0,
         "4590.00", "4590"},
        {"another row, text", [&] { ClickInText(1, text, 0); }, [&] { ClickInText(0, text, 8); }, 0,
         "Paid fro9m the bank", "Paid fro9m the bank"},
        {"same row, amount", [&] { ClickInText(0, text, 0); }, [&] { ClickInText(0, amount, 2); }, 0, "4590.00",
         "4590"},
        {"same row, text", [&] { ClickInText(0, amount, 0); }, [&] { ClickInText(0, text, 8); }, 0,
         "Paid fro9m the bank", "Paid fro9m the bank"},
        {"same cell, amount", [&] { ClickInText(0, amount, 5); }, [&] { ClickInText(0, amount, 2); }, 0,
         "4590.00", "4590"},
        {"Enter selects the cell", [&] { grid->setFocus(); }, [&] { Key(*window, Qt::Key_Return); }, 0, "9", "9"},
        {"Down selects the next row's cell", [&] { grid->setFocus(); },
         [&] {
             grid->SetSelectedIndex(amount);
             Key(*window, Qt::Key_Down);
         },
         1, "9", "9"},
        {"Tab selects the next cell", [&] { grid->setFocus(); }, [&] { Key(*window, Qt::Key_Tab); }, 0, "9", "9"},
    };
    const std::size_t clicks = 8;  // the cases before the keyboard's
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (i >= clicks && !keyboardCases) break;
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.before();
        c.act();
        ASSERT_TRUE(grid->EditorMode());
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(ds->RecNo(), c.row + 1);
        const char* field = grid->SelectedIndex() == text ? "Description" : "Debit";
        Type(*window, "9");
        EXPECT_EQ(grid->EditorText().toStdString(), c.expected);
        // Leaving the row writes what the cell shows.
        Key(*window, c.row == 0 ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(Stored(c.row, field), c.stored);
    }
}

// Fault pinned: the shortcuts of a grid's context menu did nothing while its
// editor showed, which claims Ctrl+Insert (its Copy) as its own. An enabled
// action of the grid now takes its keys before the editor; a disabled one
// leaves them to the editor.
TEST_F(GridInWindowTest, TheGridsOwnShortcutsGoBeforeItsEditorsKeys) {
    int added = 0;
    int deleted = 0;
    auto action = [&](const char* caption, int key, int& runs) {
        auto* item = new QAction(QLatin1String(caption), grid);
        item->setShortcut(QKeySequence(Qt::CTRL | key));
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(item, &QAction::triggered, grid, [&runs] { ++runs; });
        grid->addAction(item);
        return item;
    };
    action("New", Qt::Key_Insert, added);
    QAction* deleteItem = action("Delete", Qt::Key_Delete, deleted);
    auto ctrl = [&](int key) { testsupport::PressKeyWithShortcuts(window.get(), key, Qt::ControlModifier); };
    // Outside the grid the keys are the box's.
    ctrl(Qt::Key_Insert);
    ctrl(Qt::Key_Delete);
    EXPECT_EQ(added + deleted, 0);
    // On the grid's cells and in its editor they are the actions'.
    grid->setFocus();
    ctrl(Qt::Key_Insert);
    ctrl(Qt::Key_Delete);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(deleted, 1);
    ClickInText(0, 0, 4);
    ASSERT_EQ(QApplication::focusWidget(), grid->findChild<QLineEdit*>());
    ctrl(Qt::Key_Insert);  // the editor's Copy
    ctrl(Qt::Key_Delete);  // the editor's delete to the next word
    EXPECT_EQ(added, 2);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(grid->EditorText().toStdString(), "Paid from the bank");
    deleteItem->setEnabled(false);
    ctrl(Qt::Key_Delete);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(grid->EditorText().toStdString(), "Paidfrom the bank");
}

// Fault pinned: one Escape in a changed cell dropped the whole record (a new
// line typed across several cells went). The first Escape now takes back the
// cell's change; an Escape on a cell without a change cancels the record.
TEST_F(GridTest, EscapeTakesBackTheCellFirstAndTheRecordOnAnUnchangedCell) {
    struct Case {
        const char* name;
        bool newRecord;        // a line appended below the last
        bool changeAmount;     // the amount typed after the name, its cell left open
        int escapes;
        TDataSetState state;   // afterwards
        QString cell;          // the current cell's editor text afterwards (the last
                               // record's once a new line went)
        int records;           // rows the grid shows (a new line while it stays)
    };
    const Case cases[] = {
        {"saved record, one Escape in the changed cell", false, false, 1, dsEdit, "N1", 3},
        {"saved record, a second Escape", false, false, 2, dsBrowse, "N1", 3},
        {"saved record, Escape in the next changed cell", false, true, 1, dsEdit, "1.5", 3},
        {"saved record, Escape in the next cell unchanged again", false, true, 2, dsBrowse, "1.5", 3},
        {"new line, one Escape", true, false, 1, dsInsert, "", 4},
        {"new line, Escape in the amount keeps the name", true, true, 1, dsInsert, "", 4},
        {"new line, a second Escape drops it", true, true, 2, dsBrowse, "3.5", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
        if (c.newRecord) {
            Key(*window, Qt::Key_End, {}, Qt::ControlModifier);
            Key(*window, Qt::Key_Down);
            ASSERT_EQ(ds->State(), dsInsert);
        }
        grid->SetSelectedIndex(1);
        Type(*window, "XY");
        if (c.changeAmount) {
            Key(*window, Qt::Key_Tab);
            ASSERT_EQ(grid->SelectedIndex(), 2);
            Type(*window, "7");
        }
        for (int i = 0; i < c.escapes; ++i) Key(*window, Qt::Key_Escape);
        EXPECT_EQ(ds->State(), c.state);
        EXPECT_EQ(grid->EditorText().toStdString(), c.cell.toStdString());
        EXPECT_EQ(grid->ViewOf(1)->model()->rowCount(), c.records);
        // The name typed stays while the record does; a cancelled one is as stored.
        const QString name = grid->ViewOf(1)->model()->index(grid->Row() - 1, 1).data().toString();
        if (c.state == dsBrowse) {
            EXPECT_EQ(name.toStdString(), c.newRecord ? "N3" : "N1");
        } else if (c.changeAmount) {
            EXPECT_EQ(name.toStdString(), "XY");
        }
        // A restored cell is wholly selected, to be typed over.
        auto* editor = grid->findChild<QLineEdit*>();
        if (c.state != dsBrowse && !editor->text().isEmpty()) {
            EXPECT_EQ(editor->selectedText(), editor->text());
        }
        EXPECT_EQ(static_cast<int>(table->rows.size()), 3);
    }
}

// Fault pinned: the current cell of an editing grid looked the same with and
// without the focus, so a keyboard user could not see where typing would go.
TEST_F(GridTest, TheCurrentCellIsFramedWhileTheGridHasTheFocus) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowSelection});
    auto* other = new QLineEdit(window.get());
    other->lower();
    other->show();
    grid->SetSelectedIndex(1);
    QTableView* view = grid->ViewOf(1);
    const QRect cell = view->visualRect(view->model()->index(0, 1));
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    // Colours as 8-bit RGB, as painted.
    auto rgb = [](const QColor& c) { return QColor(c.rgb()).name().toStdString(); };
    auto pixels = [&] {
        QApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage();
        return std::pair{rgb(image.pixelColor(cell.left() + 1, cell.center().y())),
                         rgb(image.pixelColor(cell.center().x(), cell.top() + 4))};
    };
    const auto [focusedEdge, focusedInside] = pixels();
    EXPECT_EQ(focusedEdge, rgb(highlight.darker(220)));
    EXPECT_EQ(focusedInside, rgb(highlight));
    other->setFocus();
    const auto [edge, inside] = pixels();
    EXPECT_EQ(edge, inside);
    EXPECT_NE(inside, rgb(highlight));
    EXPECT_NE(inside, rgb(grid->palette().color(QPalette::Active, QPalette::Base)));
    // Without dgAlwaysShowSelection a grid without the focus marks no cell.
    grid->SetOptions(grid->Options() - TDBGridOptions{dgAlwaysShowSelection});
    EXPECT_EQ(pixels().second, rgb(view->palette().color(QPalette::Active, QPalette::Base)));
}

// ---- controls -------------------------------------------------------------------------

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
            {"ID", ftInteger}, {"Amount", ftCurrency}, {"GLYear", ftSmallint}, {"TransDate", ftDate},
            {"Posted", ftBoolean}, {"Kind", ftString, 2}, {"SubID", ftInteger}, {"Notes", ftString, 40}});
        table->AddRow({"1", "-1234.5", "2024", "", "", "Q", "9", "one"});
        ds = std::make_unique<TArrayDataSet>(nullptr, table);
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(ds.get());
        subs = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
            {"SubAccountID", ftInteger}, {"SubAccountName", ftString, 12}, {"SubAccount", ftString, 5}});
        subs->AddRow({"1", "East", "E"});
        subs->AddRow({"2", "West", "W"});
        subsDs = std::make_unique<TArrayDataSet>(nullptr, subs);
        subsSource = std::make_unique<TDataSource>(nullptr);
        subsSource->SetDataSet(subsDs.get());
        subsDs->Open();
        window = std::make_unique<QWidget>();
        window->resize(300, 400);
    }
    void TearDown() override {
        EXPECT_EQ(messages.Problems(), std::vector<std::string>());
        window.reset();
        subsSource.reset();
        subsDs.reset();
        source.reset();
        ds.reset();
    }
    // An edit box on Field, put into the window.
    TDBEdit* Edit(const char* field, int top) {
        auto* edit = new TDBEdit(window.get());
        edit->setGeometry(0, top, 200, 24);
        edit->SetDataSource(source.get());
        edit->SetDataField(field);
        return edit;
    }
    void Focus(QWidget* w) {
        window->show();
        window->activateWindow();
        w->setFocus();
        QApplication::processEvents();
    }

    // The dates are typed and shown in the United States formats.
    testsupport::FormatSettingsScope formats{true};
    std::shared_ptr<ArrayTable> table, subs;
    std::unique_ptr<TArrayDataSet> ds, subsDs;
    std::unique_ptr<TDataSource> source, subsSource;
    std::unique_ptr<QWidget> window;
    testsupport::ScriptedMessages messages;
};

TEST_F(ControlsTest, EditRoundTrips) {
    struct Case {
        const char* name;
        const char* field;
        std::function<void(TField&)> setUp;
        QString shown;    // unfocused
        QString editing;  // focused
        QString typed;    // replaces the text
        std::string stored;
        QString shownAfter;
    };
    const Case cases[] = {
        {"amount", "Amount",
         [](TField& f) {
             static_cast<TNumericField&>(f).SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
             static_cast<TNumericField&>(f).SetEditFormat("0.00#");
         },
         "(1,234.50)", "-1234.50", "98765.125", "98765.125", "98,765.125"},
        {"two-digit year", "GLYear",
         [](TField& f) {
             f.OnGetText = [](TField* s, std::string& text, bool display) {
                 text = s->IsNull() ? "" : display ? s->AsString() : std::to_string(s->AsInteger() % 100);
             };
             f.OnSetText = [](TField* s, const std::string& text) {
                 const int n = std::stoi(text);
                 s->SetAsInteger(n > 49 ? 1900 + n : 2000 + n);
             };
         },
         "2024", "24", "51", "1951", "1951"},
        {"masked date", "TransDate",
         [](TField& f) { f.SetEditMask("!99/99/00;1;_"); }, "", "__/__/__", "03/15/24", "3/15/2024", "3/15/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ds->Open();
        c.setUp(*ds->FieldByName(c.field));
        TDBEdit* edit = Edit(c.field, 0);
        TDBEdit* other = Edit("Notes", 30);
        EXPECT_EQ(edit->text(), c.shown);
        Focus(edit);
        EXPECT_EQ(edit->displayText(), c.editing);
        edit->selectAll();
        Key(*window, Qt::Key_Delete);
        Type(*window, QString(c.typed).remove('/'));
        EXPECT_EQ(ds->State(), dsEdit);
        EXPECT_EQ(edit->text(), c.typed);
        Focus(other);
        EXPECT_EQ(ds->FieldByName(c.field)->AsString(), c.stored);
        EXPECT_EQ(edit->text(), c.shownAfter);
        ds->Post();
    }
}

TEST_F(ControlsTest, EditTakesItsLengthFromTheFieldAndFocusControlFocusesIt) {
    ds->Open();
    TDBEdit* kind = Edit("Kind", 0);
    TDBEdit* notes = Edit("Notes", 30);
    EXPECT_EQ(kind->maxLength(), 3);  // one past the field: a text too long is refused, not cut
    Focus(kind);
    ds->FieldByName("Notes")->FocusControl();
    QApplication::processEvents();
    EXPECT_TRUE(notes->hasFocus());
}

TEST_F(ControlsTest, CheckRadioLabelMemoAndLookupShowTheirValues) {
    ds->Open();
    auto* check = new TDBCheckBox("Posted", window.get());
    check->SetDataSource(source.get());
    check->SetDataField("Posted");
    auto* radio = new TDBRadioGroup("Kind", window.get());
    radio->SetItems({"Asset", "Liability"});
    radio->SetValues({"A", "L"});
    radio->SetDataSource(source.get());
    radio->SetDataField("Kind");
    auto* label = new TDBText(window.get());
    label->SetDataSource(source.get());
    label->SetDataField("Notes");
    auto* memo = new TDBMemo(window.get());
    memo->SetDataSource(source.get());
    memo->SetDataField("Notes");
    auto* combo = new TDBLookupComboBox(window.get());
    combo->SetListSource(subsSource.get());
    combo->SetKeyField("SubAccountID");
    combo->SetListField("SubAccountName;SubAccount");
    combo->SetDataSource(source.get());
    combo->SetDataField("SubID");
    auto* free = new TDBLookupComboBox(window.get());
    free->SetListSource(subsSource.get());
    free->SetKeyField("SubAccountID");
    free->SetListField("SubAccountName;SubAccount");

    // A Null Boolean, an unknown radio value and an unknown key show nothing.
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(radio->ItemIndex(), -1);
    EXPECT_EQ(label->text(), "one");
    EXPECT_EQ(memo->toPlainText(), "one");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "West");
    free->SetKeyValue(Variant(2));
    EXPECT_EQ(free->currentText(), "West");
    free->SetKeyValue(Variant(7));
    EXPECT_EQ(free->currentIndex(), -1);
    free->SetKeyValue(Null());
    EXPECT_EQ(free->currentIndex(), -1);

    check->click();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(ds->FieldByName("Posted")->AsBoolean());
    radio->Button(1)->click();
    EXPECT_EQ(ds->FieldByName("Kind")->AsString(), "L");
    emit combo->activated(0);
    EXPECT_EQ(ds->FieldByName("SubID")->AsInteger(), 1);
    ds->Post();
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(radio->ItemIndex(), 1);
    EXPECT_EQ(combo->currentText(), "East");
}

// Fault pinned: a window could not tell that the key chosen in a lookup box
// had come to name another row once the list was read again (a sub-account
// deleted and another made with its identifier): the box showed the new row
// and the window took it for the one chosen. The box keeps the row as chosen.
TEST_F(ControlsTest, LookupKeepsTheRowItsKeyWasChosenAs) {
    ds->Open();
    auto* free = new TDBLookupComboBox(window.get());
    free->SetListSource(subsSource.get());
    free->SetKeyField("SubAccountID");
    free->SetListField("SubAccountName;SubAccount");
    auto* bound = new TDBLookupComboBox(window.get());
    bound->SetListSource(subsSource.get());
    bound->SetKeyField("SubAccountID");
    bound->SetListField("SubAccountName;SubAccount");
    bound->SetDataSource(source.get());
    bound->SetDataField("SubID");
    using TRow = std::vector<std::string>;
    EXPECT_EQ(bound->KeyRow(), TRow{}) << "key 9 names no row";
    free->SetKeyValue(Variant(2));
    EXPECT_EQ(free->KeyRow(), (TRow{"West", "W"}));
    emit bound->activated(1);
    EXPECT_EQ(bound->KeyRow(), (TRow{"West", "W"}));
    // Row 2 becomes another record; the list is read again.
    ASSERT_TRUE(subsDs->Locate("SubAccountID", Variant(2), {}));
    subsDs->Edit();
    subsDs->FieldByName("SubAccountName")->SetAsString("North");
    subsDs->FieldByName("SubAccount")->SetAsString("N");
    subsDs->Post();
    EXPECT_EQ(free->currentText(), "North");
    EXPECT_EQ(free->KeyRow(), (TRow{"West", "W"}));
    EXPECT_EQ(bound->KeyRow(), (TRow{"West", "W"}));
    // Chosen again, or set to a key of no row.
    emit free->activated(1);
    EXPECT_EQ(free->KeyRow(), (TRow{"North", "N"}));
    free->SetKeyValue(Variant(7));
    EXPECT_EQ(free->KeyRow(), TRow{});
    ds->Cancel();
}

// Fault pinned: a key typed into a lookup box that continued no record
// started a search of its own, and a code that matched nothing part way
// ("10" then "9") chose the record that key alone found; one that matched
// nothing from the start left the box as it was, without a word. Such a key
// beeps and chooses nothing, and the box refuses to be left with it, naming
// the text typed, until Esc takes it back or a record is chosen otherwise.
TEST_F(ControlsTest, KeysTypedIntoALookupThatMatchNothingAreRefusedWhenItIsLeft) {
    auto* combo = new TDBLookupComboBox(window.get());
    combo->SetListSource(subsSource.get());
    combo->SetKeyField("SubAccountID");
    combo->SetListField("SubAccountName;SubAccount");
    combo->SetCaption("subaccount number or name");
    auto* next = new QLineEdit(window.get());
    next->setGeometry(0, 40, 100, 24);
    struct Case {
        const char* typed;
        bool escape;          // Esc after the keys
        const char* chosen;   // the key afterwards ("" for none)
        const char* refusal;  // on leaving
    };
    const Case cases[] = {
        {"w", false, "2", nullptr},
        {"zz", false, "", "No subaccount number or name begins with 'zz'."},
        {"wz", false, "2", "No subaccount number or name begins with 'wz'."},  // the w chose West
        {"zw", false, "2", "No subaccount number or name begins with 'zw'."},
        {"zz", true, "", nullptr},
        {"ea", false, "1", nullptr},  // a name as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        combo->SetKeyValue(Null());
        Focus(combo);
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (ch.unicode() - 'a'), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(combo, &press);
        }
        if (c.escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(combo, &press);
        }
        EXPECT_EQ(combo->KeyValue().IsClear() ? std::string() : combo->KeyValue().AsString(), c.chosen);
        const std::size_t shown = messages.Messages().size();
        if (c.refusal) messages.Answer(mrOk);
        next->setFocus();
        QApplication::processEvents();
        if (c.refusal) {
            ASSERT_EQ(messages.Messages().size(), shown + 1);
            EXPECT_EQ(messages.Messages().back().text.toStdString(), c.refusal);
            EXPECT_TRUE(combo->hasFocus());
            // Taken back, the box is left without a word.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(combo, &escape);
            next->setFocus();
            QApplication::processEvents();
        }
        EXPECT_EQ(messages.Messages().size(), shown + (c.refusal ? 1 : 0));
        EXPECT_TRUE(next->hasFocus());
    }
}

TEST(EditMaskTest, MasksAndDateFormats) {
    testsupport::FormatSettingsScope formats(true);
    EXPECT_EQ(QtInputMask("!99/99/00;1;_"), "00/00/99;_");
    EXPECT_EQ(QtInputMask(""), "");
    vovida::FormatSettings().DateSeparator = '.';
    EXPECT_EQ(QtInputMask("!99/99/00;1;_"), "00.00.99;_");
    EXPECT_EQ(MaskedDateFormat("!99/99/00;1;_", "M/d/yyyy"), "mm/dd/yy");
    EXPECT_EQ(MaskedDateFormat("!99/99/0000;1;_", "dd.MM.yyyy"), "dd/mm/yyyy");
    EXPECT_EQ(MaskedDateFormat("!LL-00;1;_", "M/d/yyyy"), "");
    // Where the year comes first it shows and takes its four digits: "26/12/17"
    // reads as the 26th of December to a reader of dates day first.
    EXPECT_EQ(MaskedDateFormat("!99/99/00;1;_", "yyyy/MM/dd"), "yyyy/mm/dd");
    EXPECT_EQ(RegionalDateMask("!99/99/00;1;_", "yyyy/MM/dd"), "!9999/99/00;1;_");
    EXPECT_EQ(RegionalDateMask("!99/99/00;1;_", "d/M/yyyy"), "!99/99/00;1;_");
    EXPECT_EQ(RegionalDateMask("!99/9999;1;_", "yyyy/MM/dd"), "!99/9999;1;_");
    vovida::FormatSettings().DateSeparator = '/';
    vovida::FormatSettings().ShortDateFormat = "yyyy/MM/dd";
    EXPECT_EQ(QtInputMask("!99/99/00;1;_"), "0000/00/99;_");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A window holding every control, saved as OSTREL_SCREENSHOT_DIR/controls.png
// when that variable is set (for looking at the controls; run under Xvfb with
// QT_QPA_PLATFORM=xcb and QT_SCALE_FACTOR for other scales).
TEST_F(ControlsTest, ScreenshotOfEveryControl) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    ds->Open();
    static_cast<TNumericField*>(ds->FieldByName("Amount"))->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    window->resize(620, 420);
    Edit("Amount", 8)->setObjectName("editAmount");
    auto* check = new TDBCheckBox("Posted", window.get());
    check->setGeometry(210, 8, 100, 24);
    check->SetDataSource(source.get());
    check->SetDataField("Posted");
    auto* radio = new TDBRadioGroup("Kind", window.get());
    radio->setGeometry(0, 40, 200, 90);
    radio->SetItems({"Asset", "Liability"});
    radio->SetValues({"A", "Q"});
    radio->SetDataSource(source.get());
    radio->SetDataField("Kind");
    auto* memo = new TDBMemo(window.get());
    memo->setGeometry(210, 40, 200, 90);
    memo->SetDataSource(source.get());
    memo->SetDataField("Notes");
    auto* label = new TDBText(window.get());
    label->setGeometry(420, 8, 190, 24);
    label->SetDataSource(source.get());
    label->SetDataField("Amount");
    auto* combo = new TDBLookupComboBox(window.get());
    combo->setGeometry(420, 40, 190, 26);
    combo->SetListSource(subsSource.get());
    combo->SetKeyField("SubAccountID");
    combo->SetListField("SubAccountName;SubAccount");
    combo->SetKeyValue(Variant(2));
    auto* grid = new TDBGrid(window.get());
    grid->setGeometry(0, 140, 620, 280);
    grid->BeginColumnUpdate();
    grid->AddColumn("Amount").SetTitle({"Amount", taCenter, true});
    grid->AddColumn("GLYear").SetTitle({"Year", taCenter, false});
    grid->AddColumn("TransDate");
    grid->AddColumn("Notes").SetWidth(300);
    grid->AddColumn("Kind");
    grid->EndColumnUpdate();
    grid->SetFrozenColumns(2);
    grid->SetDataSource(source.get());
    grid->OnCellBackground = [](int Col, TColumn&, bool Selected, QColor& Color) {
        if (Col < 2 && !Selected) Color = QColor(227, 227, 227);
    };
    window->show();
    QApplication::processEvents();
    window->grab().save(QString::fromUtf8(dir) + "/controls.png");
}

}  // namespace
}  // namespace ostrel
