/*
 * Drives the two account picker windows the way a user would, sending key events to their boxes or
 * calling click and change handlers, then reading back the current row, index, filter and modal
 * result. Both pickers come from Instance(), so a test puts the picker into a known index, filter
 * or key before relying on it. Modal windows block their caller, so the script's answers and
 * handlers are queued before the call that opens one. The last tests cross over to the chart
 * window: a key typed there opens the picker, and the pickers' buttons open the chart.
 */
#include "ledger/gl_account_search.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

// The rows below are built so that ID, number and name give different orders: by number the IDs
// run 3, 1, 2, 4, by name 3, 2, 4, 1. A search on the wrong index therefore tends to show up as a
// wrong row.
class AccountPickerTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        AddAccount(1, "4000", "Sales", 3);
        AddAccount(2, "4100", "Cost of sales", 4);
        AddAccount(3, "1000", "Accrued income", 1);
        AddAccount(4, "4200", "Other revenue", 3);
    }
    // Types one character into a box as the keyboard would.
    static void Type(QWidget* box, int key, const QString& text = QString()) {
        // sendEvent delivers at once and straight to the box, so checks can follow directly and
        // focus plays no part. Keys such as Backspace and Delete are sent with no text.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(box, &press);
    }
    static std::string Current(TfrmGLAccountSearch& picker) { return picker.GetGLAccount(); }
};

// Starts on the name index so that the first digit has to switch the table to the number index
// before it can find 4000.
TEST_F(AccountPickerTest, IncrementalSearchByNumberAndByName) {
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.SetIndex("AccountName1");
    Type(picker.editFindGLAccount, Qt::Key_4, "4");
    EXPECT_EQ(picker.tblGLAccnt->IndexName(), "GLAccount");
    EXPECT_EQ(Current(picker), "4000");
    Type(picker.editFindGLAccount, Qt::Key_1, "1");
    EXPECT_EQ(Current(picker), "4100");
    EXPECT_EQ(picker.editFindGLAccount->text(), "41");
    // No match: the character is dropped and the row stays.
    Type(picker.editFindGLAccount, Qt::Key_X, "x");
    EXPECT_EQ(picker.editFindGLAccount->text(), "41");
    EXPECT_EQ(Current(picker), "4100");
    // Backspace edits the box only.
    picker.editFindGLAccount->setCursorPosition(2);
    // The cursor stands after "41", so this leaves "4". Searching again for "4" would go back to
    // 4000; staying on 4100 shows that no search ran.
    Type(picker.editFindGLAccount, Qt::Key_Backspace);
    EXPECT_EQ(Current(picker), "4100");
    // Names are searched without regard to case.
    Type(picker.editFindAccountName, Qt::Key_O, "O");
    Type(picker.editFindAccountName, Qt::Key_T, "t");
    EXPECT_EQ(picker.tblGLAccnt->IndexName(), "AccountName1");
    EXPECT_EQ(Current(picker), "4200");
    EXPECT_EQ(picker.editFindAccountName->text(), "Ot");
    // A key typed over a selection (Tab or Ctrl+A selected the box's text)
    // replaces it: the search is the text before the selection and the key.
    picker.editFindAccountName->selectAll();
    // Appending would give "Otc", which matches nothing. Replacing gives "c", which finds Cost of
    // sales, number 4100.
    Type(picker.editFindAccountName, Qt::Key_C, "c");
    EXPECT_EQ(picker.editFindAccountName->text(), "c");
    EXPECT_EQ(Current(picker), "4100");
    picker.editFindGLAccount->setText("41");
    picker.editFindGLAccount->setSelection(1, 1);
    // Only the "1" is selected, so the search text is the "4" before it plus the key: "42".
    Type(picker.editFindGLAccount, Qt::Key_2, "2");
    EXPECT_EQ(picker.editFindGLAccount->text(), "42");
    EXPECT_EQ(Current(picker), "4200");
    // Numbers are found as typed first, then with their letters in either
    // case; the box shows what was typed.
    AddAccount(5, "a200", "Lower", 1);
    AddAccount(6, "A100", "Upper", 1);
    AddAccount(7, "B300", "Upper B", 1);
    // The three accounts were added after the picker's table was in use, so it is refreshed before
    // they are searched.
    picker.tblGLAccnt->Refresh();
    struct Case {
        const char* typed;
        const char* found;
    };
    // With both a200 and A100 present, "a" and "A" each find their own spelling. No number starts
    // with a small b, so "b" falls through to B300.
    for (const Case& c : {Case{"a", "a200"}, Case{"A", "A100"}, Case{"b", "B300"}, Case{"B", "B300"}}) {
        picker.editFindGLAccount->clear();
        // Qt::Key_A is sent in all four cases, also for b and B, so the result has to come from
        // the event's text and not its key code.
        Type(picker.editFindGLAccount, Qt::Key_A, QString::fromLatin1(c.typed));
        EXPECT_EQ(Current(picker), c.found) << c.typed;
        EXPECT_EQ(picker.editFindGLAccount->text().toStdString(), c.typed);
    }
}

// Fault pinned: a text pasted into a find box was not searched: the box showed
// it and Enter picked the row found before. A paste searches as typing does;
// Enter with a text no account starts with is refused, naming the box, and
// the picker stays.
TEST_F(AccountPickerTest, APasteSearchesAndEnterTakesTheRowItFinds) {
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.Show();
    // Qt reports a focus widget only for the active window, and the check after the refused Enter
    // reads it.
    QApplication::setActiveWindow(&picker);
    picker.editFindGLAccount->setFocus();
    // Selecting everything first makes the pasted text replace the previous one, so "9" is
    // searched as "9" and not as "429".
    auto paste = [&](const char* text) {
        QApplication::clipboard()->setText(QLatin1String(text));
        picker.editFindGLAccount->selectAll();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(picker.editFindGLAccount, &press);
    };
    paste("42");
    EXPECT_EQ(picker.editFindGLAccount->text(), "42");
    EXPECT_EQ(Current(picker), "4200");
    paste("9");
    EXPECT_EQ(Current(picker), "4200");
    // The refusal is a message that waits for an answer, so the answer must be queued before Enter
    // is pressed.
    script_.Answer(mrOk);
    testsupport::PressKey(&picker, Qt::Key_Return);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"No account number begins with '9'."});
    EXPECT_EQ(picker.ModalResult(), mrNone);
    EXPECT_EQ(QApplication::focusWidget(), picker.editFindGLAccount);
    paste("10");
    EXPECT_EQ(Current(picker), "1000");
    testsupport::PressKey(&picker, Qt::Key_Return);
    // NewTexts() returned the refusal earlier and is empty now, so this Enter was accepted without
    // a message.
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(picker.ModalResult(), mrOk);
    picker.hide();
}

TEST_F(AccountPickerTest, TypeFilterNarrowsTheCallersFilter) {
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.SetCallerFilter("(AccountType = 3)");
    // The box index is one less than the stored type: index 3 filters on type 4.
    picker.cboAccountType->setCurrentIndex(3);  // Expense
    picker.cboAccountTypeChange();
    EXPECT_EQ(picker.tblGLAccnt->Filter(), "(AccountType = 3) AND (AccountType = 4)");
    picker.tblGLAccnt->First();
    EXPECT_TRUE(picker.tblGLAccnt->IsEmpty());
    // Types 3 and 4 exclude each other, so no row is left. An empty list reads as ID 0 and an
    // empty number.
    EXPECT_EQ(picker.GetGLAccountID(), 0);
    EXPECT_EQ(picker.GetGLAccount(), "");
    Type(picker.cboAccountType, Qt::Key_Delete);
    EXPECT_EQ(picker.cboAccountType->currentIndex(), -1);
    EXPECT_EQ(picker.tblGLAccnt->Filter(), "(AccountType = 3)");
    EXPECT_TRUE(picker.tblGLAccnt->Filtered());
    // An ID outside the caller's filter puts the picker on its first row.
    picker.SetIndex("GLAccount");
    // ID 3 is account 1000 of type 1, which the filter on type 3 hides. By number the first
    // visible row is 4000, whose ID is 1.
    picker.SetGLAccountID(3);
    EXPECT_EQ(picker.GetGLAccountID(), 1);
    // Without a caller's filter the type filter stands alone and clears to none.
    picker.SetCallerFilter("");
    picker.cboAccountType->setCurrentIndex(0);
    picker.cboAccountTypeChange();
    EXPECT_EQ(picker.tblGLAccnt->Filter(), "AccountType = 1");
    Type(picker.cboAccountType, Qt::Key_Delete);
    EXPECT_FALSE(picker.tblGLAccnt->Filtered());
    picker.SetGLAccount("1000");
    EXPECT_EQ(picker.GetGLAccountID(), 3);
}

// FirstKey is the character that opened the picker. It is played into the find box once the window
// is showing, and keeps its value for the next showing.
TEST_F(AccountPickerTest, FirstKeyIsReplayedAndKept) {
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.SetIndex("AccountName1");
    picker.FirstKey = U'A';
    std::vector<std::string> seen;
    auto look = [&](TForm&) {
        // The replayed key arrives through the message queue, so messages are pumped before the
        // box is read.
        Application().ProcessMessages();
        seen.push_back(picker.editFindAccountName->text().toStdString() + " " + Current(picker));
        picker.SetModalResult(mrOk);
    };
    script_.OnModal(look).OnModal(look);
    picker.ShowModal();
    // A caller that doesn't set FirstKey replays the last one.
    picker.tblGLAccnt->Last();
    picker.ShowModal();
    EXPECT_EQ(seen, (std::vector<std::string>{"A 1000", "A 1000"}));
    // Zero means there is no key to replay, and the box is expected to be empty even though the
    // last showing left "A" in it.
    picker.FirstKey = 0;
    script_.OnModal([&](TForm&) {
        Application().ProcessMessages();
        EXPECT_EQ(picker.editFindAccountName->text(), "");
        picker.SetModalResult(mrCancel);
    });
    EXPECT_EQ(picker.ShowModal(), mrCancel);
    EXPECT_EQ(&TfrmGLAccountSearch::Instance(), &picker);
}

TEST_F(AccountPickerTest, ChartFindsTheAccountTypedInItsGrid) {
    auto* chart = new TfrmGLAccounts();
    script_.OnModal([&](TForm& form) {
        Application().ProcessMessages();
        auto& picker = static_cast<TfrmGLAccountSearch&>(form);
        EXPECT_EQ(form.windowTitle(), "Find Account");
        EXPECT_EQ(picker.tblGLAccnt->IndexName(), "GLAccount");
        EXPECT_EQ(picker.editFindGLAccount->text(), "4");
        Type(picker.editFindGLAccount, Qt::Key_2, "2");
        form.SetModalResult(mrOk);
    });
    char32_t key = U'4';
    chart->DBGrid1KeyPress(key);
    // The key is passed by reference and comes back as zero, which marks it as used up.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "4200");
}

// The tick decides whether there is a sub-account at all: unticked, the picker returns Null
// whatever row it stands on. Setting Null unticks the box and setting an ID ticks it.
TEST_F(AccountPickerTest, SubAccountUsedBox) {
    AddSubAccount(2, 5, "10", "Head office");
    AddSubAccount(2, 6, "20", "Branch");
    TfrmGLAccountSubSearch& picker = TfrmGLAccountSubSearch::Instance();
    picker.SetLevel(2);
    EXPECT_EQ(picker.windowTitle(), "GL Subaccount 2");
    picker.SetSubAccountID(Variant::Null());
    EXPECT_FALSE(picker.chkSubUsed->isChecked());
    EXPECT_TRUE(picker.GetSubAccountID().IsNull());
    picker.SetSubAccountID(Variant(6));
    EXPECT_TRUE(picker.chkSubUsed->isChecked());
    EXPECT_EQ(picker.GetSubAccountID().AsInteger(), 6);
    picker.chkSubUsed->setChecked(false);
    EXPECT_TRUE(picker.GetSubAccountID().IsNull());
    // A match ticks the box; names match without regard to case.
    Type(picker.editFindSubAccountName, Qt::Key_H, "h");
    EXPECT_TRUE(picker.chkSubUsed->isChecked());
    EXPECT_EQ(picker.GetSubAccountID().AsInteger(), 5);
    // Neither 10 nor 20 starts with 3, so the character is dropped, and both the row and the tick
    // stay as the name search left them.
    Type(picker.editFindSubAccount, Qt::Key_3, "3");
    EXPECT_EQ(picker.editFindSubAccount->text(), "");
    EXPECT_EQ(picker.GetSubAccountID().AsInteger(), 5);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(AccountPickerTest, AddOrEditButtonsOpenTheChartOnTheRow) {
    AddSubAccount(2, 5, "10", "Head office");
    AddSubAccount(2, 6, "20", "Branch");
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.SetIndex("GLAccount");
    picker.SetGLAccountID(4);
    picker.btnGLAccountsClick();
    // The button closes the picker as cancelled, so a caller waiting on it takes no account.
    EXPECT_EQ(picker.ModalResult(), mrCancel);
    auto* chart = qobject_cast<TfrmGLAccounts*>(Application().FindForm("frmGLAccounts"));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "4200");

    TfrmGLAccountSubSearch& sub = TfrmGLAccountSubSearch::Instance();
    sub.SetLevel(2);
    sub.SetSubAccountID(Variant(6));
    sub.btnGLSubaccountsClick();
    // The chart is looked up again because the button may have replaced the window, which would
    // leave the earlier pointer dangling.
    chart = qobject_cast<TfrmGLAccounts*>(Application().FindForm("frmGLAccounts"));
    ASSERT_NE(chart, nullptr);
    // The index of the chart's sub-account box equals the level, with 0 for the accounts
    // themselves. ID 6 is the row numbered 20.
    EXPECT_EQ(chart->cboSubaccount->currentIndex(), 2);
    EXPECT_EQ(chart->tblGLAcSub->FieldByName("SubAccount")->AsString(), "20");
    EXPECT_TRUE(NewTexts().empty());
}

}  // namespace
}  // namespace ostrel
