// The statement designer on a real company, headless: edits written at once,
// Cancel putting the three tables back, moves, deletes, the type rules and the
// refusals, numbering, AutoCreate and the structure check by script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "ledger/gl_account_search.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "reports/financial_stmt_form.h"
#include "reports/financial_stmt_report.h"
#include "reports/statement_generator.h"
#include "reports/statement_validation.h"
#include "reports/tests/statement_test_fixture.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"
#include "tests/support/report_checks.h"
#include "tests/support/grid_clicks.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class DesignerTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "2000", "Payables", 2);
        AddAccount(3, "3000", "Capital", 5);
        AddAccount(4, "4000", "Sales", 3);
        AddAccount(5, "5000", "Rent", 4);
        AddSubAccount(1, 7, "N", "North");
        // Statement 0 (a balance sheet) and statement 1, which nothing here touches.
        AddStatement(0, "Balance Sheet", "Balance: Simple");
        TStatementGenerator({}, 0).BuildBalanceSheet();
        AddStatement(1, "Income Statement", "Net Change: Simple");
        TStatementGenerator({}, 1).BuildIncomeStatement();
        AddRow("FStmtCtl.DAT", {{"NextStmtID", Variant(2)}});
    }
    // Every row of the three tables, links without their entry numbers.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const char* select : {
                 "SELECT StmtID, Seq, LineNo, LineHeading, LineType FROM FStmtLin ORDER BY StmtID, Seq",
                 "SELECT StmtID, Seq, AccountFrom, AccountTo, SubAccount1ID, SubAccount2ID, SubAccount3ID FROM FStmtLAc "
                 "ORDER BY StmtID, Seq, AccountFrom",
                 "SELECT StmtID, Seq, TotalLineSeq FROM FStmtLTo ORDER BY StmtID, Seq, TotalLineSeq"}) {
            for (const std::string& row : Select(select)) rows.push_back(row);
        }
        return rows;
    }
    QPointer<TfrmFinancialStmt> Edit(int stmtID) {
        QPointer<TfrmFinancialStmt> form = new TfrmFinancialStmt();
        form->EditStatement(stmtID);
        form->Show();
        Application().ProcessMessages();
        return form;
    }
    static void GoToLine(TfrmFinancialStmt& f, const char* heading) {
        ASSERT_TRUE(f.tblFStmtLin->Locate("LineHeading", Variant(heading), {})) << heading;
    }
    // Runs a handler as a click does and answers the one message it shows; the
    // text of that message.
    std::string Shown(const std::function<void()>& body) {
        script_.Answer(mrOk);
        RunGuarded(body);
        std::vector<std::string> texts = NewTexts();
        return texts.empty() ? std::string() : texts.back();
    }
};

// The other copy of the program for the test below: the test program started
// again on the company folder with the pipes it was handed (StartOtherCopy).
// Signals 0 once the company is open; told 1, renames the balance sheet's line
// "Cash" in its own designer, saves with OK and signals 1.
TEST_F(DesignerTest, DISABLED_OtherCopy) {
    const auto copy = OpenHandedCopy();
    ASSERT_TRUE(copy);
    testsupport::Channel &toOther = copy->toOther, &toHere = copy->toHere;
    toHere.Post(0);
    ASSERT_EQ(toOther.Wait(), 1);
    QPointer<TfrmFinancialStmt> f = Edit(0);
    GoToLine(*f, "Cash");
    RunGuarded([&] {
        f->tblFStmtLin->Edit();
        f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("Cash at bank");
        f->tblFStmtLin->Post();
        f->btnOKClick();
    });
    Application().ProcessMessages();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    toHere.Post(1);
}

// Fault pinned: the designer went on changing a statement whose lines another
// copy of the program had changed since the designer read them, without a
// word: only a change of the statement's own row was found.
TEST_F(DesignerTest, TheFirstChangeFindsWhatAnotherCopySavedSinceTheStatementWasRead) {
    std::vector<std::string> expected = Rows();
    for (std::string& row : expected) {
        if (row == "0|2|2|Cash|Detail|") row = "0|2|2|Cash at bank|Detail|";
    }
    QPointer<TfrmFinancialStmt> f = Edit(0);
    GoToLine(*f, "Cash");  // the line the other copy renames, as read here

    testsupport::Channel toOther, toHere;
    const std::string folder = main->VOVIDADatabase1->Directory();
    testsupport::ChildProcess other(testsupport::StartOtherCopy("DesignerTest.DISABLED_OtherCopy", folder, toOther, toHere));
    auto reached = [&](int step) {
        const int got = toHere.Wait();
        if (got < 0) other.Kill();
        return got == step;
    };
    ASSERT_TRUE(reached(0));
    toOther.Post(1);
    ASSERT_TRUE(reached(1));
    EXPECT_EQ(other.Join(), 0);
    ASSERT_EQ(Rows(), expected);

    // The first change here is told, changes nothing and shows the stored lines.
    GoToLine(*f, "Total Assets");
    script_.Answer(mrOk);
    RunGuarded([&] {
        f->tblFStmtLin->Edit();
        f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("All assets");
        f->tblFStmtLin->Post();
    });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "The statement \"Balance Sheet\" you are trying to edit or delete has been changed or "
                              "deleted since last retrieved.\nData will now be refreshed."});
    EXPECT_EQ(f->tblFStmt->State(), dsBrowse);
    EXPECT_EQ(f->tblFStmtLin->State(), dsBrowse);
    EXPECT_EQ(Rows(), expected);
    EXPECT_TRUE(f->tblFStmtLin->Locate("LineHeading", Variant("Cash at bank"), {}));

    // Made again, the change is kept beside the other copy's.
    GoToLine(*f, "Total Assets");
    RunGuarded([&] {
        f->tblFStmtLin->Edit();
        f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("All assets");
        f->tblFStmtLin->Post();
        f->btnOKClick();
    });
    Application().ProcessMessages();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    for (std::string& row : expected) {
        if (row.starts_with("0|") && row.find("|Total Assets|") != std::string::npos) {
            row.replace(row.find("|Total Assets|"), 14, "|All assets|");
        }
    }
    EXPECT_EQ(Rows(), expected);
}

TEST_F(DesignerTest, CancelPutsLinesRangesAndLinksBack) {
    const std::vector<std::string> before = Rows();
    QPointer<TfrmFinancialStmt> f = Edit(0);
    GoToLine(*f, "Cash");
    f->tblFStmtLin->Edit();
    f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("Cash at bank");
    f->tblFStmtLin->Post();
    f->tblFStmtLAc->Edit();  // only a sub-account filter changes
    f->tblFStmtLAc->FieldByName("SubAccount1ID")->SetAsInteger(7);
    f->tblFStmtLAc->Post();
    f->mnuNewAccountClick();
    f->tblFStmtLAc->FieldByName("AccountFrom")->SetAsString("1100");
    f->tblFStmtLAc->Post();
    f->btnNewLineClick();
    f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("Extra");
    f->tblFStmtLin->FieldByName("LineType")->SetAsString("Detail");
    f->mnuNewTotalClick();  // posts the new line first
    GoToLine(*f, "Total Assets");
    f->btnDeleteLineClick();
    f->btnMoveUpClick();
    EXPECT_NE(Rows(), before);  // written at once
    f->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(Rows(), before);
}

// Pins a fault of restoring row by row: a failure part-way through Cancel used
// to leave the statement without its lines. The restore is all or nothing.
TEST_F(DesignerTest, ARestoreThatFailsPartWayChangesNothing) {
    const std::vector<std::string> before = Rows();
    TFStmtLinRecords lines = TakeLinesSnapshot(0);
    lines.push_back(lines.front());  // the second copy of a line breaks its key
    TFStmtLAcRecords ranges;          // would empty the ranges
    EXPECT_THROW(RestoreStatementSnapshots(0, lines, ranges, std::nullopt), std::exception);
    EXPECT_EQ(Rows(), before);
}

TEST_F(DesignerTest, NewLinesTakeTheNextNumbersAfterTheExistingLines) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->btnNewLineClick();
    f->tblFStmtLin->FieldByName("LineType")->SetAsString("Heading");
    f->tblFStmtLin->Post();
    // The last total of statement 1 has Seq 107 (N+102 with five accounts).
    EXPECT_EQ(f->tblFStmtLin->FieldByName("Seq")->AsInteger(), 108);
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineNo")->AsInteger(), 10);
    // A line without a type is refused by the required field.
    f->btnNewLineClick();
    EXPECT_EQ(Shown([&] { f->tblFStmtLin->Post(); }), "Field 'Line Type' must have a value.");
    f->btnCancelClick();
}

TEST_F(DesignerTest, MovesSwapNeighboursAndStopAtTheEnds) {
    const std::vector<std::string> before = Rows();
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->tblFStmtLin->First();
    f->btnMoveUpClick();
    f->tblFStmtLin->Last();
    f->btnMoveDownClick();
    EXPECT_EQ(Rows(), before);
    GoToLine(*f, "Sales");
    f->btnMoveDownClick();
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Sales");
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineNo")->AsInteger(), 3);
    GoToLine(*f, "Total Revenue");
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineNo")->AsInteger(), 2);
    f->btnOKClick();
    Application().ProcessMessages();
}

TEST_F(DesignerTest, DeletingATotalRemovesTheLinksIntoIt) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    GoToLine(*f, "Net Income");
    f->btnDeleteLineClick();
    f->btnOKClick();
    Application().ProcessMessages();
    EXPECT_EQ(Count("FStmtLTo WHERE StmtID = 1 AND TotalLineSeq = 107"), 0);
    EXPECT_EQ(Count("FStmtLTo WHERE StmtID = 1"), 2);
    EXPECT_EQ(Count("FStmtLAc WHERE StmtID = 1"), 2);
    EXPECT_EQ(Count("FStmtLin WHERE StmtID = 1"), 8);
}

TEST_F(DesignerTest, TypeRulesAndRefusals) {
    QPointer<TfrmFinancialStmt> f = Edit(0);
    GoToLine(*f, "Cash");
    f->tblFStmtLin->Edit();
    EXPECT_EQ(Shown([&] { f->tblFStmtLin->FieldByName("LineType")->SetAsString("Bogus"); }),
              "Choose an item from the list.");
    EXPECT_EQ(Shown([&] { f->tblFStmtLin->FieldByName("LineType")->SetAsString("Total"); }),
              "To change a detail line to a heading or total you must first delete the Detail Line Properties "
              "(accounts and totals).");
    f->tblFStmtLin->FieldByName("LineType")->SetAsString("Detail Li Eq");
    f->tblFStmtLin->Post();
    EXPECT_EQ(Count("FStmtLAc WHERE StmtID = 0 AND Seq = 2"), 1);
    // A range without an account, and a second range at the same account.
    f->mnuNewAccountClick();
    EXPECT_EQ(Shown([&] { f->tblFStmtLAc->Post(); }),
              "Field 'From Account' must have a value...\rMake changes or press Esc to undo.");
    f->tblFStmtLAc->FieldByName("AccountFrom")->SetAsString("1000");
    EXPECT_EQ(Shown([&] { f->tblFStmtLAc->Post(); }),
              "'From Account' has already been specified...\rEnter a different account number or press Esc to undo.");
    f->tblFStmtLAc->Cancel();
    // A second link to the same total; a link without a total goes silently.
    f->mnuNewTotalClick();
    f->tblFStmtLTo->FieldByName("TotalLineSeq")->SetAsInteger(105);
    EXPECT_EQ(Shown([&] { f->tblFStmtLTo->Post(); }), "'Total' has already been specified.");
    f->tblFStmtLTo->Cancel();
    f->mnuNewTotalClick();
    RunGuarded([&] { f->tblFStmtLTo->Post(); });
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_EQ(Count("FStmtLTo WHERE StmtID = 0 AND Seq = 2"), 1);
    // Title and format must agree.
    f->tblFStmt->FieldByName("ColumnFormat")->SetAsString("Net Change: Simple");
    EXPECT_EQ(Shown([&] { f->btnOKClick(); }), "Format should be 'Balance' for a balance sheet.");
    f->tblFStmt->FieldByName("StmtTitle")->SetAsString("Profit and loss");
    f->tblFStmt->FieldByName("ColumnFormat")->SetAsString("Balance: Compare year");
    EXPECT_EQ(Shown([&] { f->btnOKClick(); }), "Format should be 'Net Change' for an income statement.");
    ASSERT_FALSE(f.isNull());
    f->btnCancelClick();
}

// Pins statement titles typed in Cyrillic kept as "??????" without a word, so
// that two statements read alike in the reports' list: the title refuses a
// character Windows-1252 lacks, naming its box; an accent typed as a
// character of its own is kept with its letter.
TEST_F(DesignerTest, ATitleOutsideWesternTextIsRefused) {
    struct Case {
        QString typed;
        const char* stored;  // null: refused
    };
    const Case cases[] = {
        {QStringLiteral("Баланс 2025"), nullptr},
        {QStringLiteral("貸借対照表"), nullptr},
        {QString::fromUtf8("Bilan de l'anne\xCC\x81" "e"), "Bilan de l'ann\xE9" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QPointer<TfrmFinancialStmt> f = Edit(0);
        if (!c.stored) script_.Answer(mrOk);
        testsupport::TypeInto(f->editStmtTitle, c.typed);
        testsupport::PressKey(f, Qt::Key_Tab);
        if (c.stored) {
            EXPECT_EQ(NewTexts(), std::vector<std::string>{});
            EXPECT_EQ(f->tblFStmt->FieldByName("StmtTitle")->AsString(), c.stored);
        } else {
            EXPECT_EQ(NewTexts(), std::vector<std::string>{"Statement Title must contain only letters, digits and "
                                                           "signs of Western European languages: other characters "
                                                           "can't be kept."});
            EXPECT_EQ(QApplication::focusWidget(), f->editStmtTitle);
            EXPECT_EQ(f->tblFStmt->FieldByName("StmtTitle")->AsString(), "Balance Sheet");
        }
        f->btnCancelClick();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Select("SELECT StmtTitle FROM FStmt WHERE StmtID = 0"), std::vector<std::string>{"Balance Sheet|"});
}

TEST_F(DesignerTest, NewStatementNumbersStayUsedWhenCancelled) {
    QPointer<TfrmFinancialStmt> f = new TfrmFinancialStmt();
    f->NewStatement();
    EXPECT_EQ(f->tblFStmt->FieldByName("StmtID")->AsInteger(), 2);
    f->tblFStmt->FieldByName("StmtTitle")->SetAsString("Cash");
    f->tblFStmt->FieldByName("ColumnFormat")->SetAsString("Balance: Simple");
    f->btnNewLineClick();
    f->tblFStmtLin->FieldByName("LineType")->SetAsString("Detail");
    f->mnuNewAccountClick();
    f->tblFStmtLAc->FieldByName("AccountFrom")->SetAsString("1000");
    f->tblFStmtLAc->Post();
    EXPECT_EQ(Count("FStmtLAc WHERE StmtID = 2"), 1);
    f->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Count("FStmt WHERE StmtID = 2") + Count("FStmtLin WHERE StmtID = 2") + Count("FStmtLAc WHERE StmtID = 2"), 0);
    EXPECT_EQ(Count("FStmtCtl WHERE NextStmtID = 3"), 1);
    // While another user issues a number, no new statement starts.
    TVOVIDATable holder(nullptr);
    holder.SetSessionName("mySession");
    holder.SetDatabaseName("myDatabase");
    holder.SetTableName("FStmtCtl.DAT");
    holder.Open();
    QPointer<TfrmFinancialStmt> g = new TfrmFinancialStmt();
    EXPECT_THROW(g->NewStatement(), std::exception);
    EXPECT_NE(g->tblFStmt->State(), dsInsert);
    holder.Close();
    g->Close();
}

// Fault pinned: a new statement given only lines (a heading typed, Tab, a
// type, Enter) closed by its close box without a question, and its lines were
// lost; the same with a heading typed and not left. A new statement asks once
// it holds a line or a line typed; one given nothing (an empty line appended
// is nothing) goes without a question. Cancel keeps the window, No lets it go
// with its lines.
TEST_F(DesignerTest, ClosingAsksOnlyWhenTheUserChangedSomething) {
    struct Case {
        const char* what;
        std::function<void(TfrmFinancialStmt&)> change;
        bool asks;
    };
    const Case cases[] = {
        {"nothing", [](TfrmFinancialStmt&) {}, false},
        {"an empty line", [](TfrmFinancialStmt& f) { f.btnNewLineClick(); }, false},
        {"a line entered",
         [](TfrmFinancialStmt& f) {
             f.btnNewLineClick();
             f.tblFStmtLin->FieldByName("LineHeading")->SetAsString("Cash");
             f.tblFStmtLin->FieldByName("LineType")->SetAsString("Heading");
             f.tblFStmtLin->Post();
             f.btnNewLineClick();
         },
         true},
        {"a heading typed and not left",
         [](TfrmFinancialStmt& f) {
             f.btnNewLineClick();
             for (QChar c : QStringLiteral("Cash")) testsupport::PressKey(&f, Qt::Key_A, Qt::NoModifier, c);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<TfrmFinancialStmt> f = new TfrmFinancialStmt();
        f->NewStatement();
        f->Show();
        QApplication::setActiveWindow(f.data());
        Application().ProcessMessages();
        const int id = f->tblFStmt->FieldByName("StmtID")->AsInteger();
        c.change(*f);
        if (c.asks) script_.Answer(mrCancel).Answer(mrNo);
        f->close();
        Application().ProcessMessages();
        if (c.asks) {
            ASSERT_FALSE(f.isNull());
            f->close();
            Application().ProcessMessages();
        }
        EXPECT_EQ(NewTexts(), c.asks ? std::vector<std::string>(2, "Do you want to save changes?")
                                     : std::vector<std::string>{});
        EXPECT_TRUE(f.isNull());
        EXPECT_EQ(Count("FStmtLin WHERE StmtID = " + std::to_string(id)), 0);
    }
    // A changed statement asks; No undoes, Cancel keeps the window.
    const std::vector<std::string> before = Rows();
    QPointer<TfrmFinancialStmt> g = Edit(1);
    GoToLine(*g, "Sales");
    g->tblFStmtLin->Edit();
    g->tblFStmtLin->FieldByName("LineHeading")->SetAsString("Turnover");
    g->tblFStmtLin->Post();
    script_.Answer(mrCancel).Answer(mrNo);
    g->Close();
    Application().ProcessMessages();
    ASSERT_FALSE(g.isNull());
    g->Close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Do you want to save changes?", "Do you want to save changes?"}));
    EXPECT_TRUE(g.isNull());
    EXPECT_EQ(Rows(), before);
}

// Fault pinned: a new statement whose only change was the title being typed
// closed by its close box with no question, and nothing was kept. A title
// typed and not yet left is a change: the close asks once; Cancel keeps the
// window and the title typed, No lets it go.
TEST_F(DesignerTest, ATitleTypedIsAChangeTheCloseAsksAbout) {
    QPointer<TfrmFinancialStmt> f = new TfrmFinancialStmt();
    f->NewStatement();
    f->Show();
    Application().ProcessMessages();
    testsupport::TypeInto(f->editStmtTitle, QStringLiteral("My statement"));
    script_.Answer(mrCancel);
    f->close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    ASSERT_FALSE(f.isNull());
    EXPECT_EQ(f->editStmtTitle->text(), QStringLiteral("My statement"));
    script_.Answer(mrNo);
    f->close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(Count("FStmt WHERE StmtTitle = 'My statement'"), 0);
}

TEST_F(DesignerTest, AutoCreateByScriptThenCancelBringsTheOldLinesBack) {
    const std::vector<std::string> before = Rows();
    QPointer<TfrmFinancialStmt> f = Edit(0);
    std::string preselected;
    script_.OnModal([&](TForm& form) {
        auto& dialog = static_cast<TfrmFinancialStmtAuto&>(form);
        preselected = dialog.optBalanceSheet->isChecked() ? "balance" : "income";
        dialog.optIncomeStmt->setChecked(true);
        dialog.SetModalResult(mrOk);
    });
    script_.Answer(mrOk);  // "AutoCreate will replace previous statement lines."
    RunGuarded([&] { f->btnAutoCreateClick(); });
    EXPECT_EQ(preselected, "balance");
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"AutoCreate will replace previous statement lines."});
    EXPECT_EQ(f->tblFStmt->FieldByName("StmtTitle")->AsString(), "Income Statement");
    EXPECT_EQ(f->tblFStmt->FieldByName("ColumnFormat")->AsString(), "Net Change: Simple");
    EXPECT_EQ(Count("FStmtLin WHERE StmtID = 0"), 9);
    EXPECT_EQ(f->NextSeq, 108);
    // The structure check finds nothing.
    script_.Answer(mrOk);
    RunGuarded([&] { f->btnValidateClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Validation completed."});
    f->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Rows(), before);
}

TEST_F(DesignerTest, StructureQuestionsAnsweredByScript) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->btnNewLineClick();
    f->tblFStmtLin->FieldByName("LineHeading")->SetAsString("Orphan");
    f->tblFStmtLin->FieldByName("LineType")->SetAsString("Detail");
    f->tblFStmtLin->Post();
    f->tblFStmtLin->First();
    // A and B for the orphan: No to A, Yes to B shows its Totals page.
    script_.Answer(mrNo).Answer(mrYes);
    RunGuarded([&] { f->btnValidateClick(); });
    const std::vector<std::string> shown = NewTexts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].starts_with("Detail line 'Orphan' has no accounts linked to it..."));
    EXPECT_TRUE(shown[1].starts_with("Detail line 'Orphan' has no total lines linked to it..."));
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Orphan");
    EXPECT_EQ(f->pageDetail->currentIndex(), 1);
    // Cancel ends the check on the first line without the closing message.
    script_.Answer(mrCancel);
    RunGuarded([&] { f->btnValidateClick(); });
    EXPECT_EQ(NewTexts().size(), 1u);
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Revenue");
    f->btnCancelClick();
}

// A key pressed on the focused control of the window, as the keyboard sends it.
void Press(TfrmFinancialStmt& f, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = QString()) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = &f;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    Application().ProcessMessages();
}

TEST_F(DesignerTest, KeysMoveOverTheGridsAndAppendRows) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->activateWindow();
    Application().ProcessMessages();
    // Where the focus starts (a control, or a grid with its line and column),
    // the key, and where the focus, the column and the current line end up
    // ("*" a new row of the grid's table; "" the focus anywhere but the
    // format list); the line's type afterwards where one is given.
    struct Case {
        const char* from;
        const char* line;
        int column;
        int key;
        Qt::KeyboardModifiers mods;
        const char* to;
        int columnAfter;
        const char* lineAfter;
        const char* typeAfter;
    };
    const Case cases[] = {
        {"editStmtTitle", "Sales", 0, Qt::Key_Return, {}, "cboColumnFormat", -1, "Sales", nullptr},
        {"memoNotes", "Sales", 0, Qt::Key_Return, {}, "memoNotes", -1, "Sales", nullptr},
        {"DBGrid1", "Sales", 0, Qt::Key_Return, {}, "DBGrid1", 1, "Sales", nullptr},
        {"DBGrid1", "Sales", 1, Qt::Key_Return, {}, "DBGrid1", 0, "Total Revenue", nullptr},
        {"DBGrid1", "Net Income", 1, Qt::Key_Return, {}, "DBGrid1", 0, "*", nullptr},
        {"gridAccounts", "Sales", 0, Qt::Key_Return, {}, "gridAccounts", 1, "Sales", nullptr},
        {"gridAccounts", "Sales", 4, Qt::Key_Return, {}, "gridAccounts", 0, "*", nullptr},
        {"gridTotals", "Sales", 0, Qt::Key_Return, {}, "gridTotals", 0, "*", nullptr},
        {"DBGrid1", "Sales", 1, Qt::Key_PageDown, {}, "DBGrid1", 0, "*", nullptr},
        {"gridAccounts", "Sales", 2, Qt::Key_PageDown, {}, "DBGrid1", 0, "*", nullptr},
        {"editStmtTitle", "Sales", 0, Qt::Key_PageDown, {}, "DBGrid1", 0, "Revenue", nullptr},
        {"DBGrid1", "Revenue", 0, Qt::Key_Backtab, Qt::ShiftModifier, "cboColumnFormat", -1, "Revenue", nullptr},
        {"DBGrid1", "Revenue", 1, Qt::Key_Backtab, Qt::ShiftModifier, "DBGrid1", 0, "Revenue", nullptr},
        {"DBGrid1", "Sales", 0, Qt::Key_Backtab, Qt::ShiftModifier, "", -1, "Sales", nullptr},
        // The type column: letters choose and cycle within their group.
        {"DBGrid1", "Revenue", 1, Qt::Key_D, {}, "DBGrid1", 1, "Revenue", "Detail"},
        {"DBGrid1", "Total Expenses", 1, Qt::Key_T, {}, "DBGrid1", 1, "Total Expenses", "Total Revenue"},
        {"DBGrid1", "Total Revenue", 1, Qt::Key_T, {}, "DBGrid1", 1, "Total Revenue", "Total Li Eq"},
        {"DBGrid1", "Net Income", 1, Qt::Key_H, {}, "DBGrid1", 1, "Net Income", "Heading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.line + " " + std::to_string(c.column) + " key " +
                     std::to_string(c.key));
        GoToLine(*f, c.line);
        auto* from = f->findChild<QWidget*>(QString::fromLatin1(c.from));
        ASSERT_NE(from, nullptr);
        f->pageDetail->setCurrentIndex(from == f->gridTotals ? 1 : 0);
        from->setFocus();
        if (auto* grid = qobject_cast<TDBGrid*>(from)) {
            grid->SetSelectedIndex(c.column);
            if (grid != f->DBGrid1) grid->DataSource()->DataSet()->Last();
        }
        Application().ProcessMessages();
        Press(*f, c.key, c.mods, c.key >= Qt::Key_A && c.key <= Qt::Key_Z ? QString(QChar(c.key)).toLower() : QString());
        QWidget* focus = QApplication::focusWidget();
        if (c.to[0]) {
            auto* to = f->findChild<QWidget*>(QString::fromLatin1(c.to));
            EXPECT_TRUE(focus == to || to->isAncestorOf(focus)) << (focus ? focus->objectName().toStdString() : "none");
            if (auto* grid = qobject_cast<TDBGrid*>(to); grid && c.columnAfter >= 0) {
                EXPECT_EQ(grid->SelectedIndex(), c.columnAfter);
            }
        } else {
            EXPECT_NE(focus, f->cboColumnFormat);
        }
        TVOVIDATable* table = std::string(c.to) == "gridAccounts" ? f->tblFStmtLAc
                              : std::string(c.to) == "gridTotals" ? f->tblFStmtLTo
                                                                   : f->tblFStmtLin;
        if (std::string(c.lineAfter) == "*") {
            EXPECT_EQ(table->State(), dsInsert);
        } else {
            EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), c.lineAfter);
        }
        if (c.typeAfter) {
            EXPECT_EQ(f->tblFStmtLin->FieldByName("LineType")->AsString(), c.typeAfter);
        }
        for (TVOVIDATable* t : {f->tblFStmtLAc, f->tblFStmtLTo, f->tblFStmtLin}) {
            if (t->State() != dsBrowse) t->Cancel();
        }
    }
    EXPECT_TRUE(NewTexts().empty());
    f->btnCancelClick();
}

// A left click in the heading that the lines grid shows in row, on the
// boundary before its character at.
void ClickInHeading(TfrmFinancialStmt& f, int row, int at) {
    testsupport::ClickInCellText(*f.DBGrid1, row, 0, at, false);
    Application().ProcessMessages();
}

// Fault pinned: the designer's first click into a line's heading (the focus
// in the title, or in the editor of another line) only chose the cell, and
// the key typed next replaced the whole heading ("Banks" became "X"). The
// lines grid has the voucher grid's click rule: the key lands where the click
// fell.
TEST_F(DesignerTest, AKeyAfterAClickInAHeadingLandsWhereTheClickFell) {
    struct Case {
        const char* name;
        std::function<void(TfrmFinancialStmt&)> before;
    };
    const Case cases[] = {
        {"first click, from the title", [](TfrmFinancialStmt&) {}},
        {"from the editor of another line", [](TfrmFinancialStmt& f) { ClickInHeading(f, 1, 1); }},
        {"a second click in the same cell", [](TfrmFinancialStmt& f) { ClickInHeading(f, 0, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TfrmFinancialStmt> f = Edit(0);
        f->activateWindow();
        f->editStmtTitle->setFocus();
        Application().ProcessMessages();
        const QString heading = f->DBGrid1->ViewOf(0)->model()->index(0, 0).data().toString();
        ASSERT_GE(heading.size(), 3);
        c.before(*f);
        ClickInHeading(*f, 0, 2);
        ASSERT_TRUE(f->DBGrid1->EditorMode());
        Press(*f, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
        EXPECT_EQ(f->DBGrid1->EditorText(), heading.left(2) + QStringLiteral("X") + heading.mid(2));
        f->btnCancelClick();
        Application().ProcessMessages();
    }
    EXPECT_TRUE(NewTexts().empty());
}

TEST_F(DesignerTest, LeavingAGridOrTheNotes) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->activateWindow();
    GoToLine(*f, "Sales");
    // The lines and Accounts grids go back to their first column.
    for (TDBGrid* grid : {f->DBGrid1, f->gridAccounts}) {
        grid->setFocus();
        grid->SetSelectedIndex(1);
        f->editStmtTitle->setFocus();
        Application().ProcessMessages();
        EXPECT_EQ(grid->SelectedIndex(), 0) << grid->objectName().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), f->editStmtTitle);
    }
    // A link without a total goes; one with a total stays pending.
    f->pageDetail->setCurrentIndex(1);
    for (bool withTotal : {false, true}) {
        f->gridTotals->setFocus();
        f->mnuNewTotalClick();
        if (withTotal) f->tblFStmtLTo->FieldByName("TotalLineSeq")->SetAsInteger(107);
        f->DBGrid1->setFocus();
        Application().ProcessMessages();
        EXPECT_EQ(f->tblFStmtLTo->State(), withTotal ? dsInsert : dsBrowse);
    }
    f->tblFStmtLTo->Cancel();
    // The notes keep no selection, their caret at the start.
    f->memoNotes->setFocus();
    f->memoNotes->selectAll();
    f->DBGrid1->setFocus();
    Application().ProcessMessages();
    EXPECT_FALSE(f->memoNotes->textCursor().hasSelection());
    EXPECT_EQ(f->memoNotes->textCursor().position(), 0);
    f->btnCancelClick();
}

TEST_F(DesignerTest, TheTypeColumnOffersTheSevenTypes) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    f->activateWindow();
    GoToLine(*f, "Revenue");
    f->DBGrid1->setFocus();
    f->DBGrid1->SetSelectedIndex(1);
    Application().ProcessMessages();
    Press(*f, Qt::Key_F4);
    QListWidget* list = f->DBGrid1->PickListBox();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Heading", "Detail", "Detail Revenue", "Detail Li Eq", "Total",
                                               "Total Revenue", "Total Li Eq"}));
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Heading"));
    // Enter in the open list chooses; it doesn't move on.
    list->setCurrentRow(6);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    Application().ProcessMessages();
    EXPECT_EQ(f->DBGrid1->PickListBox(), nullptr);
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineType")->AsString(), "Total Li Eq");
    EXPECT_EQ(f->DBGrid1->SelectedIndex(), 1);
    f->tblFStmtLin->Cancel();
    // The type rule still holds for a choice from the list.
    GoToLine(*f, "Sales");
    f->DBGrid1->setFocus();
    Press(*f, Qt::Key_Down, Qt::AltModifier);
    list = f->DBGrid1->PickListBox();
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(4);
    script_.Answer(mrOk);
    QApplication::sendEvent(list, &enter);
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"To change a detail line to a heading or total you must first "
                                                   "delete the Detail Line Properties (accounts and totals)."});
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineType")->AsString(), "Detail Revenue");
    f->btnCancelClick();
}

TEST_F(DesignerTest, DoubleClickOnTheBottomPanelRestoresTheDesignedSize) {
    QPointer<TfrmFinancialStmt> f = Edit(1);
    ASSERT_GT(f->DesignedClientHeight, 0);
    f->SetClientSize(f->DesignedClientWidth + 120, f->DesignedClientHeight + 80);
    Application().ProcessMessages();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(f->panelBottom, &click);
    Application().ProcessMessages();
    EXPECT_EQ(f->Client()->size(), QSize(f->DesignedClientWidth, f->DesignedClientHeight));
    f->btnCancelClick();
}

// A left click (press and release) on the line headed heading in the lines grid.
void ClickLine(TfrmFinancialStmt& f, const std::vector<std::string>& headings, const char* heading) {
    const auto at = std::find(headings.begin(), headings.end(), std::string(heading));
    ASSERT_NE(at, headings.end()) << heading;
    QTableView* view = f.DBGrid1->ViewOf(0);
    const QPointF point = view->visualRect(view->model()->index(static_cast<int>(at - headings.begin()), 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, view->viewport()->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    Application().ProcessMessages();
}

// Pins the range and link tables staying on the previous line while one of
// their rows was in edit: the next line clicked showed the previous line's
// ranges, deleting it deleted them, and the coverage check counted the
// deleted line's leftover range. Each line keeps exactly its own ranges and
// links, and the statement adds up as the one AutoCreate makes.
TEST_F(DesignerTest, RangesAndLinksStayWithTheirLineThroughClicksAndDeletes) {
    AddAccount(6, "5100", "Supplies", 4);
    AddAccount(7, "5200", "Travel", 4);
    std::array<double, 13> sales{}, rent{}, supplies{}, travel{};
    for (int i = 1; i <= 12; ++i) {
        sales[i] = -1000.0 * i;
        rent[i] = 100.0 * i;
        supplies[i] = 10.25 * i;
        travel[i] = 3.5;
    }
    AddAmounts("GLActual.DAT", 4, 0, 0, 0, 2024, sales);
    AddAmounts("GLActual.DAT", 5, 0, 0, 0, 2024, rent);
    AddAmounts("GLActual.DAT", 6, 0, 0, 0, 2024, supplies);
    AddAmounts("GLActual.DAT", 7, 0, 0, 0, 2024, travel);
    // Each line of a statement: "heading: from-to ...; totals it is added into".
    auto properties = [this](int stmtID) {
        auto field = [](const std::string& row, int index) {
            std::size_t start = 0;
            for (int i = 0; i < index; ++i) start = row.find('|', start) + 1;
            return row.substr(start, row.find('|', start) - start);
        };
        std::vector<std::string> rows;
        const std::string id = std::to_string(stmtID);
        for (const std::string& line :
             Select("SELECT Seq, LineHeading, LineNo FROM FStmtLin WHERE StmtID = " + id + " ORDER BY LineNo")) {
            const std::string seq = field(line, 0);
            std::string row = field(line, 1) + ":";
            for (const std::string& r : Select("SELECT AccountFrom, AccountTo FROM FStmtLAc WHERE StmtID = " + id +
                                               " AND Seq = " + seq + " ORDER BY AccountFrom")) {
                row += " " + field(r, 0) + "-" + field(r, 1);
            }
            row += ";";
            std::vector<std::string> totals = Select(
                "SELECT L.LineHeading FROM FStmtLTo T INNER JOIN FStmtLin L ON L.StmtID = T.StmtID AND L.Seq = "
                "T.TotalLineSeq WHERE T.StmtID = " + id + " AND T.Seq = " + seq);
            std::sort(totals.begin(), totals.end());
            for (const std::string& t : totals) row += " " + field(t, 0);
            rows.push_back(row);
        }
        return rows;
    };
    // The printed figure of each total line of a statement for 2024.
    auto totals = [](int stmtID) {
        TrptFinancialStmt report;
        report.ReportYear = 2024;
        report.ReportPeriod = 1;
        report.ReportPeriodTo = 12;
        report.SelectedStmtID = stmtID;
        report.StmtTitle = "Income Statement";
        report.ColumnFormat = "Net Change: Simple";
        report.PrepareStatement();
        const std::vector<std::string> dump = testsupport::DumpReportPages(*report.Prepare());
        std::vector<std::string> figures;
        for (const std::string& item : dump) {
            for (const char* total : {"Total Revenue", "Total Expenses", "Net Income"}) {
                // "page y x text": the figure is the other text on the same page and height.
                const std::size_t text = item.find(' ', item.find(' ', item.find(' ') + 1) + 1) + 1;
                if (item.substr(text) != total) continue;
                const std::string row = item.substr(0, item.find(' ', item.find(' ') + 1) + 1);
                for (const std::string& other : dump) {
                    if (other != item && other.starts_with(row) && other.find("rule") == std::string::npos) {
                        figures.push_back(std::string(total) + " " + other.substr(other.rfind(' ') + 1));
                    }
                }
            }
        }
        return figures;
    };
    AddStatement(6, "Income Statement", "Net Change: Simple");
    TStatementGenerator({}, 6).BuildIncomeStatement();
    const std::vector<std::string> standard = properties(6);
    const std::vector<std::string> standardTotals = totals(6);
    ASSERT_EQ(standardTotals.size(), 3u);

    // Rent takes in Supplies' account while one of its rows is pending; then
    // Supplies is clicked and deleted.
    struct Case {
        const char* name;
        std::function<void(TfrmFinancialStmt&)> pending;
        const char* rentAfter;
    };
    const Case cases[] = {
        {"range in edit",
         [](TfrmFinancialStmt& f) {
             f.tblFStmtLAc->Edit();
             f.tblFStmtLAc->FieldByName("AccountTo")->SetAsString("5100");
         },
         "Rent: 5000-5100; Net Income Total Expenses"},
        {"new range and a link without a total",
         [](TfrmFinancialStmt& f) {
             f.mnuNewAccountClick();
             f.tblFStmtLAc->FieldByName("AccountFrom")->SetAsString("5100");
             f.mnuNewTotalClick();
         },
         "Rent: 5000- 5100-; Net Income Total Expenses"},
        {"range and link in edit",
         [](TfrmFinancialStmt& f) {
             f.tblFStmtLAc->Edit();
             f.tblFStmtLAc->FieldByName("AccountTo")->SetAsString("5100");
             f.pageDetail->setCurrentIndex(1);
             f.tblFStmtLTo->Last();
             f.tblFStmtLTo->Edit();
             f.tblFStmtLTo->FieldByName("TotalLineSeq")->SetAsInteger(f.tblFStmtLTo->FieldByName("TotalLineSeq")->AsInteger());
         },
         "Rent: 5000-5100; Net Income Total Expenses"},
    };
    int stmtID = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++stmtID;
        AddStatement(stmtID, "Income Statement", "Net Change: Simple");
        TStatementGenerator({}, stmtID).BuildIncomeStatement();
        std::vector<std::string> headings;
        for (const std::string& row : Select("SELECT LineHeading, LineNo FROM FStmtLin WHERE StmtID = " +
                                             std::to_string(stmtID) + " ORDER BY LineNo")) {
            headings.push_back(row.substr(0, row.find('|')));
        }
        QPointer<TfrmFinancialStmt> f = Edit(stmtID);
        f->activateWindow();
        GoToLine(*f, "Rent");
        f->gridAccounts->setFocus();
        Application().ProcessMessages();
        c.pending(*f);
        ClickLine(*f, headings, "Supplies");
        EXPECT_TRUE(NewTexts().empty());
        EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Supplies");
        // The Accounts grid shows Supplies' range alone, the Totals grid its two links.
        EXPECT_EQ(f->tblFStmtLAc->RecordCount(), 1);
        EXPECT_EQ(f->tblFStmtLAc->FieldByName("AccountFrom")->AsString(), "5100");
        EXPECT_EQ(f->tblFStmtLTo->RecordCount(), 2);
        EXPECT_EQ(f->tblFStmtLTo->FieldByName("Seq")->AsInteger(), f->tblFStmtLin->FieldByName("Seq")->AsInteger());
        f->btnDeleteLineClick();
        EXPECT_TRUE(NewTexts().empty());
        f->btnOKClick();
        Application().ProcessMessages();
        ASSERT_TRUE(f.isNull());

        std::vector<std::string> expected;
        for (const std::string& line : standard) {
            if (line.starts_with("Supplies:")) continue;
            expected.push_back(line.starts_with("Rent:") ? std::string(c.rentAfter) : line);
        }
        EXPECT_EQ(properties(stmtID), expected);
        const TCoverageResult coverage = CheckAccountCoverage(stmtID);
        EXPECT_TRUE(coverage.AllClear);
        EXPECT_EQ(coverage.MoreThanOnce.size() + coverage.Missing.size(), 0u);
        EXPECT_EQ(totals(stmtID), standardTotals);
    }

    // A new range left empty goes without a word. One the line can't keep
    // stops the click: the line stays, with the row and the refusal; once the
    // row is right the click moves on.
    QPointer<TfrmFinancialStmt> f = Edit(6);
    std::vector<std::string> headings;
    for (const std::string& row : Select("SELECT LineHeading, LineNo FROM FStmtLin WHERE StmtID = 6 ORDER BY LineNo")) {
        headings.push_back(row.substr(0, row.find('|')));
    }
    f->activateWindow();
    GoToLine(*f, "Rent");
    f->mnuNewAccountClick();
    ClickLine(*f, headings, "Travel");
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Travel");
    EXPECT_EQ(f->tblFStmtLAc->State(), dsBrowse);
    GoToLine(*f, "Rent");
    f->mnuNewAccountClick();
    f->tblFStmtLAc->FieldByName("SubAccount1ID")->SetAsInteger(7);
    script_.Answer(mrOk);
    ClickLine(*f, headings, "Travel");
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Field 'From Account' must have a value...\rMake changes or press "
                                                   "Esc to undo."});
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Rent");
    EXPECT_EQ(f->tblFStmtLAc->State(), dsInsert);
    f->tblFStmtLAc->FieldByName("AccountFrom")->SetAsString("5200");
    ClickLine(*f, headings, "Travel");
    EXPECT_EQ(f->tblFStmtLin->FieldByName("LineHeading")->AsString(), "Travel");
    EXPECT_EQ(Count("FStmtLAc WHERE StmtID = 6 AND AccountFrom = '5200'"), 2);
    f->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(properties(6), standard);
}

// A range row left behind by a line that is gone counts for nothing in the
// coverage check.
TEST_F(DesignerTest, CoverageReadsOnlyRangesOfExistingLines) {
    const TCoverageResult before = CheckAccountCoverage(1);
    AddRange(1, 999, "4000", "5000");
    AddRange(1, 998, "1000");
    const TCoverageResult after = CheckAccountCoverage(1);
    EXPECT_EQ(after.AllClear, before.AllClear);
    EXPECT_EQ(after.MoreThanOnce.size(), before.MoreThanOnce.size());
    EXPECT_EQ(after.AccountType.size(), before.AccountType.size());
    EXPECT_EQ(after.Missing.size(), before.Missing.size());
    EXPECT_TRUE(before.MoreThanOnce.empty());
}

// The designer as a user sees it, under OSTREL_SCREENSHOT_DIR when set.
TEST_F(DesignerTest, Screenshot) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    QPointer<TfrmFinancialStmt> f = Edit(0);
    GoToLine(*f, "Retained Earnings Current Year");
    Application().ProcessMessages();
    f->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_designer.png");
    f->pageDetail->setCurrentIndex(1);
    Application().ProcessMessages();
    f->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_designer_totals.png");
    // The Type column's list, open.
    f->activateWindow();
    f->DBGrid1->setFocus();
    f->DBGrid1->SetSelectedIndex(1);
    f->DBGrid1->DropDownPickList();
    Application().ProcessMessages();
    f->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_designer_type.png");
    if (QListWidget* list = f->DBGrid1->PickListBox()) {
        list->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_designer_type_list.png");
        list->close();
    }
    f->btnCancelClick();
    QPointer<TfrmFinancialStmtAuto> autoCreate = new TfrmFinancialStmtAuto("Balance: Simple");
    autoCreate->Show();
    Application().ProcessMessages();
    autoCreate->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_autocreate.png");
    autoCreate->Close();
    // Statement 1 with a range over everything: assets counted in an income
    // statement, revenue twice.
    AddRange(1, 2, "1000", "9999");
    AddAccount(6, "5100", "Wages", 4);
    QPointer<TfrmFStmtValidation> check = new TfrmFStmtValidation();
    check->StmtID = 1;
    check->ValidateAccountCoverage();
    EXPECT_FALSE(check->AllClear);
    check->Show();
    Application().ProcessMessages();
    check->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_validation.png");
    check->Close();
}

// Fault pinned: a range's sub-account was stored by identifier without a look
// at the chart: one deleted (in another copy) after it was picked was stored
// all the same, and a later sub-account took its identifier and its amounts;
// one deleted before deletes looked at statements left its range filtering on
// nothing without a word, the cell showing no sub-account at all.
TEST_F(DesignerTest, ARangeKeepsTheSubAccountItWasPickedAs) {
    AddSubAccount(1, 8, "S", "South");
    const std::vector<std::string> before = Rows();
    QPointer<TfrmFinancialStmt> f = Edit(1);
    GoToLine(*f, "Sales");
    ASSERT_EQ(f->tblFStmtLAc->FieldByName("AccountFrom")->AsString(), "4000");
    auto pick = [&](int id) {
        script_.OnModal([id](TForm& form) {
            static_cast<TfrmGLAccountSubSearch&>(form).SetSubAccountID(Variant(id));
            form.SetModalResult(mrOk);
        });
        RunGuarded([&] { f->OpenPicker(2, 0); });  // the Sub1 column
        EXPECT_EQ(f->tblFStmtLAc->FieldByName("SubAccount1ID")->AsInteger(), id);
    };
    // Deleted between the pick and the save: the range is not stored on it.
    pick(7);
    ExecCompanySQL("DELETE FROM GLAcSub1 WHERE SubAccountID = 7");
    EXPECT_EQ(Shown([&] { f->tblFStmtLAc->Post(); }),
              "Subaccount 1 'N' (North) no longer exists...\rChoose the subaccount again, or press Delete to clear it "
              "or Esc to undo.");
    EXPECT_EQ(f->tblFStmtLAc->State(), dsEdit);
    f->tblFStmtLAc->Cancel();
    // Deleted by another copy after the check, before the range was written:
    // the range, read again once written, goes again.
    pick(8);
    f->tblFStmtLAc->BeforePost = [check = f->tblFStmtLAc->BeforePost](TDataSet* d) {
        check(d);
        ExecCompanySQL("DELETE FROM GLAcSub1 WHERE SubAccountID = 8");
    };
    EXPECT_EQ(Shown([&] { f->tblFStmtLAc->Post(); }),
              "Subaccount 1 'S' (South) no longer exists...\rThe range was not kept. Enter it again with another "
              "subaccount.");
    EXPECT_EQ(Count("FStmtLAc WHERE StmtID = 1 AND AccountFrom = '4000'"), 0);
    f->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Rows(), before);

    // A range left on a sub-account that is gone: said when the statement is
    // opened, and its cell doesn't pass for an empty one.
    ExecCompanySQL("UPDATE FStmtLAc SET SubAccount1ID = 99 WHERE StmtID = 1 AND AccountFrom = '4000'");
    script_.Answer(mrOk);
    f = Edit(1);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Line 'Sales' (accounts from 4000) is limited to Subaccount 1, which "
                                                   "no longer exists...\rIt may have been deleted. Choose the "
                                                   "subaccount of the range again in the statement, or clear it."});
    GoToLine(*f, "Sales");
    EXPECT_EQ(f->tblFStmtLAc->FieldByName("SubAccount1ID")->DisplayText(), "?");
    f->btnCancelClick();
}

}  // namespace
}  // namespace ostrel
