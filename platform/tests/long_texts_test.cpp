// Long texts in the program's windows (long_texts.h): a box shows the start of
// a text the program puts into it, a read-only box draws it elided at its end,
// and boxes, grid cells and list rows too narrow for their text give it whole
// in their tooltip.
#include "platform/long_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <memory>
#include <string>

#include "platform/data_source.h"
#include "platform/db_grid.h"
#include "platform/elided_edit.h"
#include "platform/form_base.h"
#include "platform/tests/array_dataset.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

const QString kName = QStringLiteral("Accumulated Depreciation on Northern Depot Racking");

// The tooltip at pos of widget, as text for the messages.
std::string Tip(const QWidget* widget, QPoint pos) { return testsupport::ToolTipAt(widget, pos).toStdString(); }

// A window of the program with a button that holds the focus and boxes 120
// pixels wide, too narrow for kName.
class LongTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        window = std::make_unique<TForm>(QStringLiteral("frmLongTexts"));
        window->SetFixedClientSize(420, 300);
        button = new QPushButton(QStringLiteral("OK"), window->Client());
        button->setGeometry(300, 260, 75, 25);
    }
    QLineEdit* Box(QLineEdit* box, int top) {
        box->setParent(window->Client());
        box->setGeometry(0, top, 120, 21);
        return box;
    }
    void Show() {
        window->show();
        button->setFocus();
        QApplication::processEvents();
    }

    std::unique_ptr<TForm> window;
    QPushButton* button = nullptr;
};

// Pins the fault where a box showed the end of a name the program put into
// it ("mulated Depreciation on Northern Depot Racking"): setText leaves the
// cursor after the last character, also when the same text is set again.
TEST_F(LongTextsTest, ABoxShowsTheStartOfATextTheProgramPutsIntoIt) {
    QLineEdit* before = Box(new QLineEdit(kName), 0);  // set before the window shows
    QLineEdit* after = Box(new QLineEdit, 30);
    Show();
    EXPECT_EQ(before->cursorPosition(), 0);
    for (int round = 0; round < 2; ++round) {  // a new text, then the same again
        after->setText(kName);
        EXPECT_EQ(after->cursorPosition(), 0) << round;
    }
    // A selection the program makes stays (to be typed over once focused),
    // running from the end back to the start.
    after->selectAll();
    EXPECT_EQ(after->selectedText(), kName);

    // The focus passing through shows the start again; a text the user typed
    // keeps the place where the user left it.
    after->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(after->selectedText(), kName);
    EXPECT_EQ(after->cursorPosition(), 0);
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(after->cursorPosition(), 0);
    after->setFocus(Qt::TabFocusReason);
    after->end(false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    QApplication::sendEvent(after, &key);
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(after->cursorPosition(), kName.size() + 1);

    // A text that fits is typed on from its end once the box has the focus.
    QLineEdit* fits = Box(new QLineEdit(QStringLiteral("Cash")), 60);
    fits->show();
    EXPECT_EQ(fits->cursorPosition(), 0);
    fits->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(fits->cursorPosition(), 4);

    // While the user types, a text the program puts in (a search completing
    // what was typed) keeps the cursor where the program leaves it.
    before->setFocus(Qt::TabFocusReason);
    before->setText(QStringLiteral("Accum"));
    EXPECT_EQ(before->cursorPosition(), 5);
}

// A read-only box (and a box for a chosen text) without the focus draws its
// text from the start, elided at its end, where the box draws a text that
// fits; with the focus it shows the text as any box does. A box whose text
// doesn't fit gives it whole in its tooltip (after its own tooltip's text
// when it has one); a password never shows.
TEST_F(LongTextsTest, ABoxTooNarrowDrawsTheStartAndGivesTheWholeTextInItsTooltip) {
    QLineEdit* readOnly = Box(new QLineEdit(kName), 0);
    readOnly->setReadOnly(true);
    QLineEdit* chosen = Box(new TElidedEdit, 30);
    chosen->setText(kName);
    QLineEdit* editable = Box(new QLineEdit(kName), 60);
    QLineEdit* hinted = Box(new QLineEdit(kName), 90);
    hinted->setToolTip(QStringLiteral("Partial text OK"));
    QLineEdit* password = Box(new QLineEdit(kName), 120);
    password->setEchoMode(QLineEdit::Password);
    password->setReadOnly(true);
    QLineEdit* fits = Box(new QLineEdit(QStringLiteral("Cash")), 150);
    fits->setReadOnly(true);
    Show();

    for (QLineEdit* box : {readOnly, chosen}) {
        const QString shown = ShownBoxText(*box);
        EXPECT_TRUE(BoxDrawsElided(*box));
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(kName.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GT(shown.size(), 10);
        EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), BoxTextWidth(*box));
        EXPECT_EQ(box->text(), kName);
        EXPECT_EQ(Tip(box, QPoint(5, 5)), kName.toStdString());
    }
    // The elided text stands where the box draws a text that fits.
    QLineEdit* reference = Box(new QLineEdit(ShownBoxText(*readOnly)), 180);
    reference->setReadOnly(true);
    reference->show();
    QApplication::processEvents();
    EXPECT_TRUE(readOnly->grab().toImage() == reference->grab().toImage());

    EXPECT_FALSE(BoxDrawsElided(*editable));
    EXPECT_EQ(ShownBoxText(*editable), kName);
    EXPECT_EQ(Tip(editable, QPoint(5, 5)), kName.toStdString());
    EXPECT_EQ(Tip(hinted, QPoint(5, 5)), kName.toStdString() + "\nPartial text OK");
    EXPECT_EQ(Tip(password, QPoint(5, 5)), "");
    EXPECT_FALSE(BoxDrawsElided(*password));
    EXPECT_FALSE(BoxDrawsElided(*fits));
    EXPECT_EQ(Tip(fits, QPoint(5, 5)), "");

    readOnly->setFocus();
    EXPECT_FALSE(BoxDrawsElided(*readOnly));
    EXPECT_EQ(ShownBoxText(*readOnly), kName);
    readOnly->resize(readOnly->fontMetrics().horizontalAdvance(kName) + 20, 21);
    button->setFocus();
    EXPECT_FALSE(BoxDrawsElided(*readOnly));
    EXPECT_EQ(Tip(readOnly, QPoint(5, 5)), "");
}

// Pins two faults of selections in boxes: a read-only box lost its selection
// when its context menu opened, so the menu's Copy copied nothing; and a long
// text reached by Tab was selected with the cursor, and the view, at its end.
TEST_F(LongTextsTest, ABoxKeepsItsSelectionForItsMenuAndShowsTheStartOfATextReachedByTab) {
    QLineEdit* readOnly = Box(new QLineEdit(kName), 0);
    readOnly->setReadOnly(true);
    QLineEdit* editable = Box(new QLineEdit(kName), 30);
    Show();

    readOnly->setFocus(Qt::MouseFocusReason);
    readOnly->selectAll();  // Ctrl+A
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), readOnly->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(readOnly, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(readOnly->selectedText().toStdString(), kName.toStdString());
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Copy"))) copy = action;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());
    copy->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kName.toStdString());
    EXPECT_EQ(readOnly->selectedText().toStdString(), kName.toStdString());
    QApplication::setActiveWindow(window.get());

    // Reached by Tab: selected whole, from the start, and typed over.
    editable->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(editable->selectedText().toStdString(), kName.toStdString());
    EXPECT_EQ(editable->cursorPosition(), 0);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(editable, &key);
    EXPECT_EQ(editable->text().toStdString(), "x");

    // Leaving for another control of the window still shows the start.
    readOnly->setFocus(Qt::TabFocusReason);
    readOnly->end(false);
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(readOnly->cursorPosition(), 0);
}

// Pins three faults of the program's own selections and of keys in boxes: a
// selection the program made up to a long text's end (selectAll after
// Escape, a name completed after the typed letters) showed the text's end, the
// typed letters out of sight; a box that got the focus back after a message
// moved its cursor to the end; and Alt with a letter that no control takes
// typed the letter.
TEST_F(LongTextsTest, TheProgramsSelectionsShowTheStartAndFocusComingBackKeepsTheCursor) {
    QLineEdit* box = Box(new QLineEdit(kName), 0);
    QLineEdit* fits = Box(new QLineEdit(QStringLiteral("BN 123456")), 30);
    Show();

    // A whole selection shows the start; a completion after the typed
    // letters keeps them in view, the cursor after them.
    struct Selection {
        const char* name;
        int start;
    };
    for (const Selection& c : {Selection{"whole", 0}, Selection{"after two letters", 2}}) {
        SCOPED_TRACE(c.name);
        box->setFocus(Qt::MouseFocusReason);
        box->end(false);
        box->grab();  // painted at its end
        if (c.start == 0) {
            box->selectAll();
        } else {
            box->setSelection(c.start, static_cast<int>(kName.size()) - c.start);
        }
        EXPECT_EQ(box->selectedText().toStdString(), kName.mid(c.start).toStdString());
        EXPECT_EQ(box->cursorPosition(), c.start);
        EXPECT_TRUE(testsupport::BoxShowsItsStart(*box));
    }
    // A text that fits keeps Qt's own selection, the cursor at its end.
    fits->setFocus(Qt::MouseFocusReason);
    fits->selectAll();
    EXPECT_EQ(fits->cursorPosition(), fits->text().size());

    // The cursor stays where the user put it when the focus comes back.
    fits->deselect();
    fits->setCursorPosition(3);
    QWidget message;
    auto* messageButton = new QPushButton(QStringLiteral("OK"), &message);
    message.show();
    message.activateWindow();
    messageButton->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::processEvents();
    window->activateWindow();
    fits->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(fits->hasFocus());
    EXPECT_EQ(fits->cursorPosition(), 3);

    // Alt with a letter types nothing; AltGr (Ctrl+Alt) and plain keys type.
    struct Typed {
        Qt::KeyboardModifiers mods;
        const char* expected;
    };
    for (const Typed& t : {Typed{Qt::AltModifier, "BN 123456"}, Typed{Qt::AltModifier | Qt::ShiftModifier, "BN 123456"},
                           Typed{Qt::ControlModifier | Qt::AltModifier, "BN o123456"},
                           Typed{Qt::NoModifier, "BN o123456"}}) {
        fits->setText(QStringLiteral("BN 123456"));
        fits->setCursorPosition(3);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_O, t.mods, QStringLiteral("o"));
        QApplication::sendEvent(fits, &key);
        EXPECT_EQ(fits->text().toStdString(), t.expected) << t.mods.toInt();
    }
}

// Pins the fault where a grid row wrapped a long name onto a second line that
// the row cut in half: a row is one line, the name elided at its end and
// whole in the cell's tooltip; a cell that fits has no tooltip. List rows do
// the same.
TEST_F(LongTextsTest, AGridCellOrListRowTooNarrowShowsOneLineAndItsWholeTextInTheTooltip) {
    auto table = std::make_shared<testing::ArrayTable>(
        std::vector<testing::ArrayFieldSpec>{{"Number", ftString, 10}, {"Name", ftString, 50}});
    table->AddRow({"1140", kName.toStdString()});
    table->AddRow({"1150", "Cash"});
    testing::TArrayDataSet accounts(nullptr, table);
    TDataSource source(nullptr);
    source.SetDataSet(&accounts);
    auto* grid = new TDBGrid(window->Client());
    grid->setGeometry(0, 0, 300, 120);
    grid->AddColumn("Number").SetWidth(60);
    grid->AddColumn("Name").SetWidth(160);
    grid->SetDataSource(&source);
    accounts.Open();
    auto* list = new QListWidget(window->Client());
    list->setGeometry(0, 130, 160, 80);
    list->addItems({kName, QStringLiteral("Cash")});
    Show();

    QTableView* view = grid->ViewOf(1);
    EXPECT_FALSE(view->wordWrap());
    EXPECT_EQ(view->textElideMode(), Qt::ElideRight);
    auto cellTip = [](QAbstractItemView* v, const QModelIndex& index) {
        return Tip(v->viewport(), v->visualRect(index).center());
    };
    EXPECT_EQ(cellTip(view, view->model()->index(0, 1)), kName.toStdString());
    EXPECT_EQ(cellTip(view, view->model()->index(1, 1)), "");
    EXPECT_EQ(cellTip(view, view->model()->index(0, 0)), "");
    EXPECT_EQ(view->rowHeight(0), view->rowHeight(1));
    EXPECT_EQ(cellTip(list, list->model()->index(0, 0)), kName.toStdString());
    EXPECT_EQ(cellTip(list, list->model()->index(1, 0)), "");
    accounts.Close();
}

}  // namespace
}  // namespace ostrel
