// The grid and the data-aware controls over a real table: in-place editing
// stores through the table, and typing into a record another session has
// locked reaches the table's edit-error event with the engine's lock error.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "storage/components/tests/table_test_support.h"
#include "tests/support/scripted_messages.h"

namespace {

using namespace ostrel;
using componenttest::TableTest;

// Starts each test with three stored records and an empty window for the controls. The tests
// create the source themselves and give the controls to the window as children.
class DataWidgetsTest : public TableTest {
  protected:
    void SetUp() override {
        TableTest::SetUp();
        // Qt needs its application object before any widget is made, so this comes before the
        // window.
        testsupport::TestApplication();
        CreateItems();
        TVOVIDATable& setup = Table();
        setup.Open();
        AddItems(setup, {{1, "rent", 100, 10, 1}, {2, "wages", 250, 20, 1}, {3, "tax", 30, 30, 1}});
        setup.Close();
        window = std::make_unique<QWidget>();
        window->resize(420, 300);
    }
    void TearDown() override {
        // The window goes first because it deletes its child controls, which are still attached to
        // the source; the source goes before the base class cleans up, as it is attached to a
        // table.
        window.reset();
        source.reset();
        TableTest::TearDown();
    }
    // Sends a key press to the focused widget, or to the window when the focus is nowhere or
    // outside it. sendEvent returns after the press is handled, so a test can check the table's
    // state at once.
    void Key(int key, const QString& text = QString()) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || !window->isAncestorOf(target)) target = window.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }
    // A widget gets the keyboard focus only in an active window, so the window is shown and
    // activated first; processEvents then lets the pending events arrive.
    void Focus(QWidget* w) {
        window->show();
        window->activateWindow();
        w->setFocus();
        QApplication::processEvents();
    }

    std::unique_ptr<TDataSource> source;
    std::unique_ptr<QWidget> window;
};

TEST_F(DataWidgetsTest, GridEditsTheTableInPlace) {
    TVOVIDATable& items = Table();
    items.Open();
    source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(&items);
    auto* grid = new TDBGrid(window.get());
    grid->setGeometry(0, 0, 420, 300);
    grid->SetDataSource(source.get());
    Focus(grid);
    EXPECT_EQ(grid->ViewOf(0)->model()->rowCount(), 3);
    // Column 1 is the second one, Name, which the check at the end reads.
    grid->SetSelectedIndex(1);
    Key(Qt::Key_A, "X");
    EXPECT_EQ(items.State(), dsEdit);
    // Leaving the row posts the edit: the table is back in browse state and stands on record 2.
    Key(Qt::Key_Down);
    EXPECT_EQ(items.State(), dsBrowse);
    EXPECT_EQ(items.RecNo(), 2);
    // A second table component reads what was stored, not what the first one holds. It opens on
    // the first record, the one edited.
    TVOVIDATable& check = Table();
    check.Open();
    EXPECT_EQ(check.FieldByName("Name")->AsString(), "X");
}

TEST_F(DataWidgetsTest, TypingIntoALockedRecordReachesTheEditErrorEvent) {
    TVOVIDASession other(nullptr);
    other.SetSessionName("otherSession");
    other.SetLockRetryCount(1);
    other.SetLockWaitTime(1);
    TVOVIDADatabase otherDatabase(nullptr);
    otherDatabase.SetSessionName("otherSession");
    otherDatabase.SetDatabaseName("otherDatabase");
    // The same folder as the fixture's, so both sessions open the same Items table and their locks
    // can meet.
    otherDatabase.SetDirectory(dir.path());
    TVOVIDATable locker(nullptr);
    locker.SetSessionName("otherSession");
    locker.SetDatabaseName("otherDatabase");
    locker.SetTableName("Items");
    locker.Open();
    locker.Edit();  // holds the lock of the first record

    TVOVIDATable& items = Table();
    items.Open();
    // Stays 0 if the event never comes or brings an error that is not the engine's.
    int code = 0;
    items.OnEditError = [&](TDataSet*, EDatabaseError& E, TDataAction& Action) {
        if (auto* engine = dynamic_cast<vovida::EVOVIDAEngineError*>(&E)) code = engine->ErrorCode;
        // Aborting gives up the edit, so the table remains in browse state and the control shows
        // "rent" again.
        Action = daAbort;
    };
    source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(&items);
    auto* edit = new TDBEdit(window.get());
    edit->SetDataSource(source.get());
    edit->SetDataField("Name");
    Focus(edit);
    Key(Qt::Key_A, "a");
    EXPECT_EQ(code, 10258);
    EXPECT_EQ(items.State(), dsBrowse);
    EXPECT_EQ(edit->text(), "rent");
    locker.Cancel();
}

}  // namespace
