#include "ledger/jv_form.h"

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QMouseEvent>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <set>
#include <QPixmap>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <tuple>

#include "ledger/gl_account_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/import_jv_data_form.h"
#include "ledger/jv_copy.h"
#include "ledger/report_option_controls.h"
#include "ledger/stored_voucher.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/work_progress.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "tests/support/grid_clicks.h"
#include "tests/support/regional_formats.h"
#include "tests/support/window_test.h"
#include "tests/support/x11_session.h"

namespace ostrel {
namespace {

class JVTest : public LedgerTest {
public:
    void SetUp() override {
        LedgerTest::SetUp();
        Account(1, "1000", "Cash");
        Account(2, "4000", "Sales");
        Account(3, "4100", "Service");
    }
    void Account(int id, const char* number, const char* name, bool suspended = false) {
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(1)},
                               {"Suspended", Variant(suspended)}});
    }
    void Sub(int level, int id, const char* code, const char* name, bool suspended = false) {
        AddRow(("GLAcSub" + std::to_string(level) + ".DAT").c_str(),
               {{"SubAccountID", Variant(id)}, {"SubAccount", Variant(code)}, {"SubAccountName", Variant(name)},
                {"Suspended", Variant(suspended)}});
    }
    // A window on a new voucher, shown.
    TfrmJV* NewJV() {
        auto* jv = new TfrmJV();
        jv->NewVoucher();
        jv->Show();
        return jv;
    }
    // Appends a line and posts it; the messages shown, when any.
    std::vector<std::string> Line(TfrmJV& jv, const char* debit, const char* credit, int account,
                                  const char* description = nullptr) {
        RunGuarded([&] {
            TVOVIDATable& t = *jv.tblJVDet;
            t.Append();
            if (debit) t.FieldByName("Debit")->SetText(debit);
            if (credit) t.FieldByName("Credit")->SetText(credit);
            if (account) t.FieldByName("GLAccountID")->SetAsInteger(account);
            if (description) t.FieldByName("LineDescription")->SetAsString(description);
            t.Post();
        });
        return NewTexts();
    }
    void SetCompany(std::initializer_list<std::pair<const char*, Variant>> values) {
        TVOVIDATable& company = *main->tblCompany;
        company.Edit();
        for (const auto& [name, value] : values) company.FieldByName(name)->SetAsVariant(value);
        company.Post();
    }
    std::string Totals(const TfrmJV& jv) { return jv.lblTotals->text().toStdString(); }
    // A new voucher dated 15 June 2025 with a description and, when balanced,
    // a debit and a credit line of 25.
    TfrmJV* Voucher(const char* description = "Accrual", bool balanced = true) {
        TfrmJV* jv = NewJV();
        vovida::TDateTime date;
        vovida::TryEncodeDate(2025, 6, 15, date);
        jv->tblJV->FieldByName("TransDate")->SetAsDateTime(date);
        if (description) jv->tblJV->FieldByName("TransDescription")->SetAsString(description);
        if (balanced) {
            Line(*jv, "25", nullptr, 1, "one");
            Line(*jv, nullptr, "25", 2, "two");
        }
        return jv;
    }
    // Presses OK (or OK & New); the messages shown.
    std::vector<std::string> Ok(TfrmJV& jv, bool andNew = false) {
        RunGuarded([&] { andNew ? jv.btnOKNewClick() : jv.btnOKClick(); });
        Application().ProcessMessages();
        return NewTexts();
    }
};

TEST_F(JVTest, LineChecksRefuseWithTheirMessageAndColumn) {
    Account(4, "5000", "Old", true);
    Sub(1, 1, "10", "North");
    struct Case {
        const char* debit;
        const char* credit;
        int account;
        int sub1;
        const char* description;
        const char* message;  // null: posted
        int column;
    };
    const std::string undo = "...\nMake changes or press Esc to undo.";
    const Case cases[] = {
        {"5", "5", 1, 0, nullptr, "Enter 'Debit' or 'Credit', not both", jcDebit},
        {"-5", nullptr, 1, 0, nullptr, "'Debit' must not be less than zero", jcDebit},
        {nullptr, "-5", 1, 0, nullptr, "'Credit' must not be less than zero", jcCredit},
        {"5", nullptr, 0, 0, nullptr, "'GL Account' must be entered", jcGLAccount},
        {"5", nullptr, 1, 0, "A line description twenty", "Combined description is too long (max 60)...\n\n"
         "JV Description (40) + space + Line Description (25) = 66\nMake changes or press Esc to undo.", jcDescription},
        {"5", nullptr, 1, 1, "Nineteen characters", nullptr, 0},
    };
    QPointer<TfrmJV> jv = NewJV();
    jv->tblJV->FieldByName("TransDescription")->SetAsString(std::string(40, 'x'));
    for (const Case& c : cases) {
        jv->DBGrid1->SetSelectedIndex(jcName);
        if (c.message) script_.Answer(mrOk);
        RunGuarded([&] {
            TVOVIDATable& t = *jv->tblJVDet;
            t.Append();
            if (c.debit) t.FieldByName("Debit")->SetText(c.debit);
            if (c.credit) t.FieldByName("Credit")->SetText(c.credit);
            if (c.account) t.FieldByName("GLAccountID")->SetAsInteger(c.account);
            if (c.sub1) t.FieldByName("SubAccount1ID")->SetAsInteger(c.sub1);
            if (c.description) t.FieldByName("LineDescription")->SetAsString(c.description);
            t.Post();
        });
        const std::vector<std::string> shown = NewTexts();
        if (!c.message) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        const std::string expected = std::string(c.message).find("...") != std::string::npos
                                         ? std::string(c.message)
                                         : std::string(c.message) + undo;
        EXPECT_EQ(shown, std::vector<std::string>{expected});
        EXPECT_EQ(jv->DBGrid1->SelectedIndex(), c.column) << c.message;
        EXPECT_EQ(jv->tblJVDet->State(), dsInsert);
        jv->tblJVDet->Cancel();
    }
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 1);
    // Account values are refused as they are set.
    jv->tblJVDet->Append();
    for (auto [field, id, message] :
         {std::tuple{"GLAccountID", 99, "GL Account not found...\nSelect a different account or press Esc to undo."},
          std::tuple{"GLAccountID", 4, "GL Account has been suspended."},
          std::tuple{"SubAccount1ID", 7, "Subaccount not found...\nSelect a different subaccount or press Esc to undo."}}) {
        script_.Answer(mrOk);
        RunGuarded([&] { jv->tblJVDet->FieldByName(field)->SetAsInteger(id); });
        EXPECT_EQ(NewTexts(), std::vector<std::string>{message});
        EXPECT_TRUE(jv->tblJVDet->FieldByName(field)->IsNull());
    }
    // An empty new line disappears silently; one with only an account posts as a zero credit.
    RunGuarded([&] { jv->tblJVDet->Post(); });
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 1);
    EXPECT_TRUE(Line(*jv, nullptr, nullptr, 2).empty());
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 2);
    EXPECT_EQ(jv->tblJVDet->FieldByName("GLAmount")->AsCurrency(), Currency{});
    EXPECT_EQ(Totals(*jv), "Debits: 5.00   Credits: 0.00   Diff: 5.00CR");
    jv->btnCancelClick();
}

TEST_F(JVTest, HeaderChecksRunInOrderBeforeTheSave) {
    struct Case {
        const char* name;
        std::function<void(JVTest&, TfrmJV&)> arrange;
        const char* message;  // null: saved without a message
    };
    auto company = [](std::initializer_list<std::pair<const char*, Variant>> list) {
        return [values = std::vector<std::pair<const char*, Variant>>(list)](JVTest& t, TfrmJV&) {
            for (const auto& [name, value] : values) t.SetCompany({{name, value}});
        };
    };
    // A period refused says the date as it was read, and its period.
    const Case cases[] = {
        {"no fiscal year", company({{"FiscalYear", Variant::Null()}}),
         "Current fiscal year is not yet defined...\nSee \"Your Company\""},
        {"prior year", company({{"FiscalYear", Variant(2026)}}),
         "GL Period is prior to current fiscal year \nas defined by \"Your Company\"\n\nDate: 15 Jun 2025, period 6/2025"},
        {"before the error range", company({{"EPeriodFromYYYY", Variant(2025)}, {"EPeriodFromPP", Variant(7)}}),
         "GL Period is not within allowed range \nas defined by \"Your Company\"\n\nDate: 15 Jun 2025, period 6/2025"},
        {"after the error range", company({{"EPeriodToYYYY", Variant(2025)}, {"EPeriodToPP", Variant(5)}}),
         "GL Period is not within allowed range \nas defined by \"Your Company\"\n\nDate: 15 Jun 2025, period 6/2025"},
        {"error range open at its end", company({{"EPeriodFromYYYY", Variant(2025)}, {"EPeriodFromPP", Variant(3)}}),
         nullptr},
        {"recurring from AP", [](JVTest&, TfrmJV& jv) {
             jv.tblJV->FieldByName("Source")->SetAsString("AP");
             jv.tblJV->FieldByName("Recurring")->SetAsBoolean(true);
         }, "'Recurring' is only allowed if source is GL (not AP, AR, etc.)"},
        {"auto-reverse from AR", [](JVTest&, TfrmJV& jv) {
             jv.tblJV->FieldByName("Source")->SetAsString("AR");
             jv.tblJV->FieldByName("AutoReverse")->SetAsBoolean(true);
         }, "'Auto-Reverse' is only allowed if source is GL (not AP, AR, etc.)"},
        {"no description", [](JVTest&, TfrmJV& jv) { jv.tblJV->FieldByName("TransDescription")->Clear(); },
         "'Description' must be entered"},
        {"no line", [](JVTest&, TfrmJV& jv) { while (!jv.tblJVDet->IsEmpty()) jv.tblJVDet->Delete(); },
         "Amounts and GL Accounts have not been entered"},
        {"no debit", [](JVTest& t, TfrmJV& jv) {
             jv.tblJVDet->First();
             jv.tblJVDet->Delete();
             t.Line(jv, nullptr, nullptr, 1);
         }, "No debits have been entered...\nYou must enter at least one debit amount."},
        {"no credit", [](JVTest&, TfrmJV& jv) {
             jv.tblJVDet->Last();
             jv.tblJVDet->Delete();
         }, "No credits have been entered...\nYou must enter at least one credit amount."},
        {"out of balance", [](JVTest& t, TfrmJV& jv) { t.Line(jv, "0.0001", nullptr, 3); },
         "Debits and Credits are out of balance"},
    };
    for (const Case& c : cases) {
        SetCompany({{"FiscalYear", Variant(2024)}, {"EPeriodFromYYYY", Variant::Null()},
                    {"EPeriodFromPP", Variant::Null()}, {"EPeriodToYYYY", Variant::Null()},
                    {"EPeriodToPP", Variant::Null()}});
        Empty("JV");
        Empty("JVDet");
        QPointer<TfrmJV> jv = Voucher();
        c.arrange(*this, *jv);
        if (c.message) script_.Answer(mrOk);
        const std::vector<std::string> shown = Ok(*jv);
        if (!c.message) {
            EXPECT_TRUE(shown.empty()) << c.name;
            EXPECT_EQ(Count("JV"), 1) << c.name;
            EXPECT_EQ(Count("JVDet"), 2) << c.name;
            EXPECT_TRUE(jv.isNull()) << c.name;
            continue;
        }
        // The application ends a shown message with a full stop after a character above it.
        std::string expected = c.message;
        if (expected.back() > '.') expected += '.';
        EXPECT_EQ(shown, std::vector<std::string>{expected}) << c.name;
        EXPECT_EQ(Count("JV"), 0) << c.name;
        EXPECT_EQ(Count("JVDet"), 0) << c.name;
        ASSERT_FALSE(jv.isNull()) << c.name;
        EXPECT_EQ(jv->tblJV->State(), dsInsert) << c.name;
        if (jv->tblJVDet->State() != dsBrowse) jv->tblJVDet->Cancel();
        jv->btnCancelClick();
    }
}

TEST_F(JVTest, AWarningPeriodAsksAndCancelReturnsToThePeriod) {
    SetCompany({{"WPeriodFromYYYY", Variant(2025)}, {"WPeriodFromPP", Variant(7)}});
    QPointer<TfrmJV> jv = Voucher();
    script_.Answer(mrCancel);
    EXPECT_EQ(Ok(*jv), std::vector<std::string>{"GL Period is not within expected range \nas defined by \"Your "
                                                "Company\".\n\nDate: 15 Jun 2025, period 6/2025"});
    EXPECT_EQ(Count("JV"), 0);
    ASSERT_FALSE(jv.isNull());
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*jv).size(), 1u);
    EXPECT_EQ(Count("JV WHERE JVAmount = 25"), 1);
    EXPECT_TRUE(jv.isNull());
}

TEST_F(JVTest, ASaveThatFailsRollsBackAndKeepsTheLines) {
    AddRow("JV.DAT", {{"JVID", Variant(50)}, {"GLYear", Variant(2025)}, {"GLPeriod", Variant(6)},
                      {"JVNumber", Variant(1500)}});
    AddRow("JVDet.DAT", {{"JVID", Variant(50)}, {"Seq", Variant(1)}, {"GLAccountID", Variant(1)},
                         {"GLAmount", Variant(Currency::FromUnits(9))}});
    QPointer<TfrmJV> jv = Voucher();
    jv->tblJV->FieldByName("JVNumber")->SetAsInteger(1500);
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*jv), std::vector<std::string>{"JV no. already exists for this period."});
    ASSERT_FALSE(jv.isNull());
    EXPECT_EQ(jv->tblJV->State(), dsInsert);
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 2);
    EXPECT_EQ(Count("JV"), 1);
    EXPECT_EQ(Count("JVDet"), 1);
    jv->tblJV->FieldByName("JVNumber")->SetAsInteger(1501);
    EXPECT_TRUE(Ok(*jv).empty());
    EXPECT_TRUE(jv.isNull());
    EXPECT_EQ(Count("JV WHERE JVNumber = 1501 AND JVAmount = 25"), 1);
    EXPECT_EQ(Count("JVDet WHERE GLAmount = -25"), 1);
}

// Fault pinned: OK & New while the voucher numbers were held elsewhere saved
// the voucher, then said "VOVIDA Engine Error # 11013 Access denied to table
// or backup file 'JVCtl'" and left the window on the voucher saved, its lines
// gone from it. Now, after a short wait, it says so plainly and the window
// goes; the voucher is saved.
TEST_F(JVTest, OkAndNewWithTheNumbersHeldElsewhereSavesAndCloses) {
    main->VOVIDASession1->SetLockRetryCount(3);
    main->VOVIDASession1->SetLockWaitTime(5);
    QPointer<TfrmJV> jv = Voucher();
    std::unique_ptr<TVOVIDATable> held(NewCompanyTable(nullptr, "tblJVCtl", "JVCtl.DAT"));
    held->SetExclusive(true);
    held->Open();
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*jv, true),
              std::vector<std::string>{"The JV numbers are being changed by another user; try again in a moment."});
    EXPECT_TRUE(jv.isNull());
    EXPECT_EQ(Count("JV WHERE JVAmount = 25"), 1);
    EXPECT_EQ(Count("JVDet"), 2);
}

TEST_F(JVTest, CancelLeavesTheTablesAndOkAndNewKeepsTheDateAndPeriod) {
    QPointer<TfrmJV> jv = Voucher();
    jv->tblJV->FieldByName("GLPeriod")->SetAsInteger(5);
    EXPECT_TRUE(Ok(*jv, true).empty());
    ASSERT_FALSE(jv.isNull());
    EXPECT_EQ(Count("JV WHERE GLPeriod = 5"), 1);
    EXPECT_EQ(jv->tblJV->State(), dsInsert);
    EXPECT_EQ(jv->tblJV->FieldByName("GLPeriod")->AsInteger(), 5);
    EXPECT_EQ(jv->tblJV->FieldByName("GLYear")->AsInteger(), 2025);
    int y = 0, m = 0, d = 0;
    vovida::DecodeDate(jv->tblJV->FieldByName("TransDate")->AsDateTime(), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20250615);
    EXPECT_TRUE(jv->tblJVDet->IsEmpty());
    jv->tblJVDet->Append();
    EXPECT_TRUE(jv->tblJVDet->FieldByName("LineDescription")->IsNull());
    jv->tblJVDet->Cancel();
    jv->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_TRUE(jv.isNull());

    // A stored voucher changed in a window and cancelled stays as it was.
    const std::int32_t saved = 1;
    QPointer<TfrmJV> again = new TfrmJV();
    again->OpenVoucher(saved);
    again->Show();
    EXPECT_EQ(Totals(*again), "Debits: 25.00   Credits: 25.00CR");
    EXPECT_EQ(again->tblJVDet->RecordCount(), 2);
    again->tblJVDet->First();
    again->tblJVDet->Edit();
    again->tblJVDet->FieldByName("Debit")->SetText("30");
    again->tblJVDet->Post();
    EXPECT_EQ(again->tblJVDet->FieldByName("Seq")->AsInteger(), 1);
    Line(*again, nullptr, "5", 3);
    EXPECT_EQ(again->tblJVDet->FieldByName("Seq")->AsInteger(), 3);
    again->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Count("JVDet WHERE JVID = 1"), 2);
    EXPECT_EQ(Count("JV WHERE JVID = 1 AND JVAmount = 25"), 1);

    // The close box on a changed voucher asks; Cancel keeps the window, No drops the changes.
    QPointer<TfrmJV> closing = Voucher();
    script_.Answer(mrCancel);
    RunGuarded([&] { closing->Close(); });
    Application().ProcessMessages();
    ASSERT_FALSE(closing.isNull());
    script_.Answer(mrNo);
    RunGuarded([&] { closing->Close(); });
    Application().ProcessMessages();
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Do you want to save changes?", "Do you want to save changes?"}));
    EXPECT_EQ(Count("JV"), 1);
}

// Fault pinned: a new voucher whose only change was a description being typed
// closed with no question, by its close box and by File > Exit, and nothing
// was kept. A text typed and not yet left is a change: the close asks, once.
TEST_F(JVTest, ADescriptionTypedIsAChangeTheCloseAsksAbout) {
    QPointer<TfrmJV> jv = NewJV();
    Application().ProcessMessages();
    testsupport::TypeInto(jv->editTransDescription, QStringLiteral("Rent for May"));
    script_.Answer(mrCancel);
    jv->close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    ASSERT_FALSE(jv.isNull());
    EXPECT_EQ(jv->editTransDescription->text(), QStringLiteral("Rent for May"));
    // File > Exit closes the other windows first: the same one question, and
    // the exit is refused while the voucher stays.
    script_.Answer(mrCancel).Answer(mrOk);
    RunGuarded([&] { main->Close(); });
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Do you want to save changes?",
                                                    "All unsaved changes must be resolved before closing Ostrel."}));
    ASSERT_FALSE(jv.isNull());
    jv->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Count("JV"), 0);
}

TEST_F(JVTest, AFourthWindowOnOneVoucherIsRefused) {
    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    std::vector<QPointer<TfrmJV>> windows;
    auto open = [&] {
        QPointer<TfrmJV> jv = new TfrmJV();
        jv->OpenVoucher(1);
        jv->Show();
        Application().ProcessMessages();
        return jv;
    };
    for (int i = 0; i < 3; ++i) windows.push_back(open());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(windows[i]->FMemoryInstance, i + 1);
    script_.Answer(mrOk);
    QPointer<TfrmJV> fourth = open();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Maximum instances of this JV are already open."});
    EXPECT_TRUE(fourth.isNull());
    windows[1]->btnCancelClick();
    Application().ProcessMessages();
    QPointer<TfrmJV> next = open();
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(next->FMemoryInstance, 2);
    EXPECT_EQ(next->tblJVDet->RecordCount(), 2);
}

// Fault pinned: Cancel on a new voucher dropped the memory table named after
// the voucher the header table fell back to (another window's lines, or none)
// and left its own behind; a window that read another header kept the name.
TEST_F(JVTest, CancelDropsTheNewVouchersOwnLinesAndLeavesAnotherWindowsAlone) {
    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    QPointer<TfrmJV> shown = new TfrmJV();
    shown->OpenVoucher(1);
    shown->Show();
    ASSERT_EQ(shown->FMemoryInstance, 1);
    QPointer<TfrmJV> fresh = Voucher("Cancelled");
    const std::string freshLines = fresh->MemoryTableName();
    EXPECT_EQ(freshLines, "\"\\Memory\\JVDet21\"");
    RunGuarded([&] { fresh->btnCancelClick(); });
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_TRUE(fresh.isNull());
    // The cancelled voucher's table is gone; the other window's stays, with its lines.
    EXPECT_THROW(ExecCompanySQL("DROP TABLE " + freshLines), vovida::EDatabaseError);
    shown->tblJVDet->Refresh();
    EXPECT_EQ(shown->tblJVDet->RecordCount(), 2);
    shown->tblJVDet->First();
    EXPECT_TRUE(Line(*shown, "5", nullptr, 3, "three").empty());
    EXPECT_TRUE(Line(*shown, nullptr, "5", 1, "four").empty());
    EXPECT_TRUE(Ok(*shown).empty());
    EXPECT_EQ(Count("JVDet WHERE JVID = 1"), 4);
}

TEST_F(JVTest, APostedVoucherCannotBeChanged) {
    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    ExecCompanySQL("UPDATE JV SET Posted = TRUE");
    QPointer<TfrmJV> jv = new TfrmJV();
    jv->OpenVoucher(1);
    jv->Show();
    EXPECT_TRUE(jv->lblPosted->isVisible());
    EXPECT_FALSE(jv->btnNew->isEnabled());
    script_.Answer(mrOk);
    RunGuarded([&] { jv->tblJVDet->Edit(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "Posted JVs cannot be changed...\n\nTo make changes you need to unpost the JV using "
                              "the button at the top right\n(not available for JVs from a prior closed year, but you "
                              "can re-open the year)."});
    EXPECT_EQ(jv->tblJV->State(), dsBrowse);
    EXPECT_EQ(jv->tblJVDet->State(), dsBrowse);
    // A posted voucher from payables shows its vendor after the description.
    AddRow("Vendor.DAT", {{"VendorID", Variant(4)}, {"VendorNo", Variant("V-7")}, {"VendorName", Variant("Acme")}});
    ExecCompanySQL("UPDATE JV SET Source = 'AP', VendorID = 4");
    jv->tblJV->Refresh();
    EXPECT_EQ(jv->tblJV->FieldByName("TransDescription")->DisplayText(), "Accrual - Acme (V-7)");
    EXPECT_EQ(jv->tblJV->FieldByName("TransDescription")->Text(), "Accrual");
    ExecCompanySQL("UPDATE JV SET VendorID = 5");
    jv->tblJV->Refresh();
    EXPECT_EQ(jv->tblJV->FieldByName("TransDescription")->DisplayText(), "Accrual");
}

TEST_F(JVTest, NumbersComeFromTheControlRowOrContinueAfterTheHighestVoucher) {
    struct Case {
        bool row;         // a control row exists
        Variant nextID;   // its NextJVID
        Variant nextNo;   // its NextJVNumber
        int jvid, number, storedNo;
    };
    const Case cases[] = {
        {false, Variant(), Variant(), 8, 1001, 1002},          // new company: no row
        {true, Variant::Null(), Variant::Null(), 8, 1001, 1002},
        {true, Variant(20), Variant(0), 20, 1001, 1002},
        {true, Variant(20), Variant(1000), 20, 1001, 1002},
        {true, Variant(20), Variant(10000001), 20, 1001, 1002},
        {true, Variant(20), Variant(10000000), 20, 10000000, 10000001},
        {true, Variant(20), Variant(1500), 20, 1500, 1501},
    };
    AddRow("JV.DAT", {{"JVID", Variant(7)}, {"JVNumber", Variant(1)}});
    for (const Case& c : cases) {
        Empty("JVCtl");
        if (c.row) AddRow("JVCtl.DAT", {{"NextJVID", c.nextID}, {"NextJVNumber", c.nextNo}});
        const TJVNumbers issued = IssueJVNumbers();
        EXPECT_EQ(issued.JVID, c.jvid);
        EXPECT_EQ(issued.JVNumber, c.number);
        EXPECT_EQ(Count("JVCtl WHERE NextJVID = " + std::to_string(c.jvid + 1) +
                        " AND NextJVNumber = " + std::to_string(c.storedNo)), 1)
            << c.jvid << " " << c.number;
    }
    // The window takes its numbers the same way, and two in a row differ.
    Empty("JVCtl");
    QPointer<TfrmJV> a = NewJV();
    QPointer<TfrmJV> b = NewJV();
    EXPECT_EQ(a->tblJV->FieldByName("JVID")->AsInteger(), 8);
    EXPECT_EQ(b->tblJV->FieldByName("JVID")->AsInteger(), 9);
    EXPECT_EQ(b->tblJV->FieldByName("JVNumber")->AsInteger(), 1002);
    EXPECT_EQ(a->Name(), QStringLiteral("frmJV"));
    EXPECT_EQ(b->Name(), QStringLiteral("frmJV_1"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("New Journal Voucher"));
}

TEST_F(JVTest, PeriodAndYearFollowTheDateAndTheYearBoxTakesTwoDigits) {
    struct Case {
        int yearEnd, month, period, year;
    };
    for (const Case& c : {Case{0, 7, 7, 2024}, Case{12, 7, 7, 2024}, Case{6, 7, 1, 2025}, Case{6, 6, 12, 2024},
                          Case{3, 4, 1, 2025}, Case{3, 3, 12, 2024}}) {
        SetCompany({{"YearEndMonth", Variant(c.yearEnd)}});
        QPointer<TfrmJV> jv = NewJV();
        vovida::TDateTime date;
        ASSERT_TRUE(vovida::TryEncodeDate(2024, c.month, 15, date));
        jv->tblJV->FieldByName("TransDate")->SetAsDateTime(date);
        EXPECT_EQ(jv->tblJV->FieldByName("GLPeriod")->AsInteger(), c.period) << c.yearEnd << " " << c.month;
        EXPECT_EQ(jv->tblJV->FieldByName("GLYear")->AsInteger(), c.year) << c.yearEnd << " " << c.month;
        jv->btnCancelClick();
    }
    QPointer<TfrmJV> jv = NewJV();
    TField* year = jv->tblJV->FieldByName("GLYear");
    struct YearCase {
        const char* typed;
        int year;  // 0: Null; -1: refused
    };
    for (const YearCase& c : {YearCase{"49", 2049}, YearCase{"50", 1950}, YearCase{"0", 2000}, YearCase{"", 0},
                              YearCase{"2026", 2026}, YearCase{"100", -1}, YearCase{"-1", -1}}) {
        year->SetAsInteger(2030);
        if (c.year < 0) script_.Answer(mrOk);
        RunGuarded([&] { year->SetText(c.typed); });
        if (c.year < 0) {
            EXPECT_EQ(NewTexts(), std::vector<std::string>{
                                      "Year of Period invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\n"
                                      "Example: for 2017 enter 17."});
            EXPECT_EQ(year->AsInteger(), 2030);
        } else if (c.year == 0) {
            EXPECT_TRUE(year->IsNull());
        } else {
            EXPECT_EQ(year->AsInteger(), c.year) << c.typed;
        }
    }
    year->SetAsInteger(2049);
    EXPECT_EQ(year->Text(), "49");
    EXPECT_EQ(year->DisplayText(), "2049");
    // The date box reads two-digit years by the shared window, not by the year box's rule.
    const bool monthFirst = vovida::FormatSettings().ShortDateFormat[0] == 'm' ||
                            vovida::FormatSettings().ShortDateFormat[0] == 'M';
    const std::string sep(1, vovida::FormatSettings().DateSeparator);
    jv->tblJV->FieldByName("TransDate")->SetText(monthFirst ? "07" + sep + "15" + sep + "50" : "15" + sep + "07" + sep + "50");
    int y = 0, m = 0, d = 0;
    vovida::DecodeDate(jv->tblJV->FieldByName("TransDate")->AsDateTime(), y, m, d);
    EXPECT_EQ(y, 2050);
}

TEST_F(JVTest, TotalsChangeExactlyWithEachLine) {
    QPointer<TfrmJV> jv = NewJV();
    EXPECT_EQ(Totals(*jv), "Debits: 0.00   Credits: 0.00");
    EXPECT_TRUE(Line(*jv, "100.00", nullptr, 1).empty());
    EXPECT_TRUE(Line(*jv, nullptr, "60", 2).empty());
    EXPECT_EQ(Totals(*jv), "Debits: 100.00   Credits: 60.00CR   Diff: 40.00CR");
    EXPECT_EQ(jv->tblJV->FieldByName("JVAmount")->AsCurrency(), Currency::FromUnits(100));
    // Ten-thousandths are kept exactly over many lines.
    for (int i = 0; i < 10; ++i) Line(*jv, "0.001", nullptr, 1);
    EXPECT_EQ(jv->FDebitTotal, Currency::FromRaw(1000100));
    EXPECT_EQ(Totals(*jv), "Debits: 100.01   Credits: 60.00CR   Diff: 40.01CR");
    // The first line changed from a debit of 100 to a credit of 20.
    jv->tblJVDet->First();
    jv->tblJVDet->Edit();
    jv->tblJVDet->FieldByName("Debit")->Clear();
    jv->tblJVDet->FieldByName("Credit")->SetText("20");
    jv->tblJVDet->Post();
    EXPECT_EQ(jv->tblJVDet->FieldByName("GLAmount")->AsCurrency(), -Currency::FromUnits(20));
    EXPECT_EQ(jv->FDebitTotal, Currency::FromRaw(100));
    EXPECT_EQ(jv->FCreditTotal, -Currency::FromUnits(80));
    // Deleting every line leaves both totals at zero.
    while (!jv->tblJVDet->IsEmpty()) jv->tblJVDet->Delete();
    EXPECT_EQ(Totals(*jv), "Debits: 0.00   Credits: 0.00");
    EXPECT_EQ(jv->tblJV->FieldByName("JVAmount")->AsCurrency(), Currency{});
    // A new line starts with the last description posted.
    Line(*jv, "5", nullptr, 1, "Rent");
    jv->tblJVDet->Append();
    EXPECT_EQ(jv->tblJVDet->FieldByName("LineDescription")->AsString(), "Rent");
    jv->tblJVDet->Cancel();
    jv->btnCancelClick();
}

TEST_F(JVTest, SouthAfricanTotalsShowTheirNoBreakSpace) {
    testsupport::RegionalFormats region(testsupport::SouthAfrica());
    QPointer<TfrmJV> jv = NewJV();
    EXPECT_TRUE(Line(*jv, "1003,13", nullptr, 1, "one").empty());
    EXPECT_TRUE(Line(*jv, nullptr, "1000", 2, "two").empty());
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(jv->lblTotals->text(), "Debits: 1" + nbsp + "003,13   Credits: 1" + nbsp + "000,00CR   Diff: 3,13CR");
    EXPECT_TRUE(Line(*jv, nullptr, "3,13", 3, "three").empty());
    EXPECT_EQ(jv->lblTotals->text(), "Debits: 1" + nbsp + "003,13   Credits: 1" + nbsp + "003,13CR");
    EXPECT_EQ(testsupport::BrokenTexts(jv), QStringList());
    jv->btnCancelClick();
}

TEST_F(JVTest, AStoredVoucherShowsItsLinesOwnSumsAndAnUnbalancedOneCannotBeSaved) {
    // The footer of a stored voucher was JVAmount on both sides: a voucher whose
    // lines no longer balance showed as balanced and saved as it stood.
    QPointer<TfrmJV> first = Voucher();
    Line(*first, "10", nullptr, 3, "three");
    Line(*first, nullptr, "10", 2, "four");
    ASSERT_TRUE(Ok(*first).empty());
    // The last credit line lost (as a repair of a damaged lines table may lose it).
    ExecCompanySQL("DELETE FROM JVDet WHERE JVID = 1 AND Seq = 4");
    ASSERT_EQ(Count("JV WHERE JVAmount = 35"), 1);
    QPointer<TfrmJV> jv = new TfrmJV();
    jv->OpenVoucher(1);
    EXPECT_EQ(Totals(*jv), "Debits: 35.00   Credits: 25.00CR   Diff: 10.00CR");
    jv->Show();
    EXPECT_EQ(Totals(*jv), "Debits: 35.00   Credits: 25.00CR   Diff: 10.00CR");
    // A change of the header alone is refused on saving.
    jv->tblJV->Edit();
    EXPECT_EQ(Totals(*jv), "Debits: 35.00   Credits: 25.00CR   Diff: 10.00CR");
    jv->tblJV->FieldByName("TransDescription")->SetAsString("Changed");
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*jv), std::vector<std::string>{"Debits and Credits are out of balance."});
    ASSERT_FALSE(jv.isNull());
    // A new credit line of the difference balances it, and it saves.
    EXPECT_TRUE(Line(*jv, nullptr, "10", 2).empty());
    EXPECT_EQ(Totals(*jv), "Debits: 35.00   Credits: 35.00CR");
    EXPECT_TRUE(Ok(*jv).empty());
    EXPECT_TRUE(jv.isNull());
    EXPECT_EQ(Count("JV WHERE JVAmount = 35 AND TransDescription = 'Changed'"), 1);

    // A copy of an unbalanced voucher shows its lines' sums too, and its save is refused.
    ExecCompanySQL("UPDATE JVDet SET GLAmount = -15 WHERE JVID = 1 AND GLAmount = -10");
    const std::optional<TStoredVoucher> stored = ReadStoredVoucher(1);
    ASSERT_TRUE(stored);
    QPointer<TfrmJV> copy = OpenVoucherCopy(*stored);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(Totals(*copy), "Debits: 35.00   Credits: 40.00CR   Diff: 5.00");
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*copy), std::vector<std::string>{"Debits and Credits are out of balance."});
    copy->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Count("JV"), 1);
}

// Pins the fault where a balanced voucher of thirteen figures couldn't be saved
// once reopened: its stored lines were added through doubles ("Debits:
// 6,999,999,999,999.932 ... Diff: 0.002CR") and a change of its description
// was refused as "Debits and Credits are out of balance.". Seven debits of
// 999,999,999,999.99 and one credit of 6,999,999,999,999.93, saved, reopened,
// changed and saved again.
TEST_F(JVTest, AStoredThirteenFigureVoucherReopensBalancedAndSaves) {
    QPointer<TfrmJV> first = Voucher("Thirteen figures", false);
    for (int i = 0; i < 7; ++i) Line(*first, "999999999999.99", nullptr, 1);
    Line(*first, nullptr, "6999999999999.93", 2);
    const std::string balanced = "Debits: 6,999,999,999,999.93   Credits: 6,999,999,999,999.93CR";
    EXPECT_EQ(Totals(*first), balanced);
    ASSERT_TRUE(Ok(*first).empty());
    QPointer<TfrmJV> jv = new TfrmJV();
    jv->OpenVoucher(1);
    jv->Show();
    EXPECT_EQ(Totals(*jv), balanced);
    jv->tblJV->Edit();
    EXPECT_EQ(Totals(*jv), balanced);
    jv->tblJV->FieldByName("TransDescription")->SetAsString("Changed");
    EXPECT_TRUE(Ok(*jv).empty());
    EXPECT_TRUE(jv.isNull());
    EXPECT_EQ(StoredRows("SELECT TransDescription FROM JV"), std::vector<std::string>{"Changed"});
    std::unique_ptr<TVOVIDATable> header(NewCompanyTable(nullptr, "header", "JV.DAT"));
    header->Open();
    EXPECT_EQ(header->FieldByName("JVAmount")->AsCurrency(), Currency::FromRaw(69999999999999300));
}

// A key pressed on the focused control of the window, as the keyboard sends it.
void Press(TfrmJV& jv, int key, const QString& text = QString()) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = jv.DBGrid1;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    Application().ProcessMessages();
}

TEST_F(JVTest, EnterSkipsAHiddenSubAccountColumnAndAppendsAfterTheLastColumn) {
    Sub(1, 1, "10", "North");
    Sub(3, 1, "30", "Retail");
    QPointer<TfrmJV> jv = NewJV();
    jv->activateWindow();
    jv->DBGrid1->setFocus();
    Application().ProcessMessages();
    EXPECT_FALSE(jv->DBGrid1->Column(jcSub2).Visible());
    EXPECT_TRUE(jv->DBGrid1->Column(jcSub3).Visible());
    jv->tblJVDet->Append();
    jv->tblJVDet->FieldByName("Debit")->SetText("12");
    jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(1);
    jv->DBGrid1->SetSelectedIndex(jcSub1);
    Press(*jv, Qt::Key_Return);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcSub3);
    Press(*jv, Qt::Key_Return);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcName);
    Press(*jv, Qt::Key_Return);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDescription);
    // From the last column of the last line: the line is posted and a new one appended.
    Press(*jv, Qt::Key_Return);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDebit);
    EXPECT_EQ(jv->tblJVDet->State(), dsInsert);
    EXPECT_EQ(jv->FDebitTotal, Currency::FromUnits(12));
    jv->tblJVDet->Cancel();
    // Page Down appends a line and goes to its first column.
    jv->DBGrid1->SetSelectedIndex(jcName);
    Press(*jv, Qt::Key_PageDown);
    EXPECT_EQ(jv->tblJVDet->State(), dsInsert);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDebit);
    jv->tblJVDet->Cancel();
    // Delete in the name column clears the account and its sub-accounts.
    jv->tblJVDet->First();
    jv->tblJVDet->Edit();
    jv->tblJVDet->FieldByName("SubAccount1ID")->SetAsInteger(1);
    jv->DBGrid1->SetSelectedIndex(jcName);
    jv->DBGrid1->setFocus();
    Press(*jv, Qt::Key_Delete);
    EXPECT_TRUE(jv->tblJVDet->FieldByName("GLAccountID")->IsNull());
    EXPECT_TRUE(jv->tblJVDet->FieldByName("SubAccount1ID")->IsNull());
    jv->tblJVDet->Cancel();
    jv->btnCancelClick();
}

TEST(JVGridRules, ShiftTabLeavesFromTheFirstCellAndTheCellAreaOpensPickers) {
    struct KeyCase {
        int key;
        Qt::KeyboardModifiers shift;
        int column, row;
        bool leaves;
    };
    for (const KeyCase& c : {KeyCase{Qt::Key_Backtab, Qt::ShiftModifier, jcDebit, 1, true},
                             KeyCase{Qt::Key_Tab, Qt::ShiftModifier, jcDebit, 1, true},
                             KeyCase{Qt::Key_Backtab, Qt::ShiftModifier, jcCredit, 1, false},
                             KeyCase{Qt::Key_Backtab, Qt::ShiftModifier, jcDebit, 2, false},
                             KeyCase{Qt::Key_Tab, Qt::NoModifier, jcDebit, 1, false}}) {
        EXPECT_EQ(JVGridKeyLeavesGrid(c.key, c.shift, c.column, c.row), c.leaves) << c.key << " " << c.column << " " << c.row;
    }
    // A grid 600 wide with a title row 20 high.
    struct AreaCase {
        int x, y;
        bool inside;
    };
    for (const AreaCase& c : {AreaCase{13, 21, true}, AreaCase{12, 40, false}, AreaCase{578, 40, true},
                              AreaCase{579, 40, false}, AreaCase{100, 20, false}}) {
        EXPECT_EQ(JVGridPickerArea(QPoint(c.x, c.y), 600, 20), c.inside) << c.x << "," << c.y;
    }
}

// A left click (press and release) on a cell of the lines grid.
void Click(TfrmJV& jv, int row, int column) {
    QTableView* view = jv.DBGrid1->ViewOf(column);
    const QPointF at = view->visualRect(view->model()->index(row, column)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    Application().ProcessMessages();
}

TEST_F(JVTest, KeysAndClicksShowTheGridEditorAndLeavingTheGridReturnsToItsStart) {
    QPointer<TfrmJV> jv = Voucher();
    jv->activateWindow();
    jv->DBGrid1->setFocus();
    Application().ProcessMessages();
    auto always = [&] { return jv->DBGrid1->Options().Contains(dgAlwaysShowEditor); };
    EXPECT_FALSE(always());
    jv->tblJVDet->First();
    // A key in the grid switches the editor on; it follows the current cell.
    Press(*jv, Qt::Key_Down);
    EXPECT_TRUE(always());
    EXPECT_TRUE(jv->DBGrid1->EditorMode());
    EXPECT_EQ(jv->tblJVDet->FieldByName("Seq")->AsInteger(), 2);
    // Leaving the grid for another control switches it off and returns the
    // grid to the first line and column 0.
    jv->DBGrid1->SetSelectedIndex(jcName);
    jv->editTransDescription->setFocus();
    Application().ProcessMessages();
    EXPECT_FALSE(always());
    EXPECT_FALSE(jv->DBGrid1->EditorMode());
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDebit);
    EXPECT_EQ(jv->tblJVDet->FieldByName("Seq")->AsInteger(), 1);
    // A click in a cell switches it on (a column without a picker opens none).
    Click(*jv, 1, jcCredit);
    EXPECT_TRUE(always());
    EXPECT_TRUE(jv->DBGrid1->EditorMode());
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcCredit);
    EXPECT_EQ(jv->tblJVDet->FieldByName("Seq")->AsInteger(), 2);
    // Shift+Tab is an ordinary key away from the first cell; from column 0 of
    // the first line it goes to the description box and the editor goes off.
    QKeyEvent backTab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &backTab);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDebit);
    EXPECT_TRUE(always());
    jv->tblJVDet->First();
    QApplication::sendEvent(QApplication::focusWidget(), &backTab);
    Application().ProcessMessages();
    EXPECT_EQ(QApplication::focusWidget(), jv->editTransDescription);
    EXPECT_FALSE(always());
    EXPECT_FALSE(jv->DBGrid1->EditorMode());
    // A line being typed is posted on the way out; an empty new line is dropped.
    jv->DBGrid1->setFocus();
    Press(*jv, Qt::Key_PageDown);
    Press(*jv, Qt::Key_7, QStringLiteral("7"));
    jv->DBGrid1->SetSelectedIndex(jcGLAccount);
    jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(3);
    jv->editTransDescription->setFocus();
    Application().ProcessMessages();
    EXPECT_EQ(jv->tblJVDet->State(), dsBrowse);
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 3);
    EXPECT_EQ(jv->FDebitTotal, Currency::FromUnits(32));
    jv->DBGrid1->setFocus();
    Press(*jv, Qt::Key_PageDown);
    jv->editTransDescription->setFocus();
    Application().ProcessMessages();
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 3);
    EXPECT_EQ(jv->tblJVDet->FieldByName("Seq")->AsInteger(), 1);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    jv->btnCancelClick();
}

TEST_F(JVTest, ReleasingTheMouseInAnAccountCellOpensItsPicker) {
    Sub(1, 1, "10", "North");
    QPointer<TfrmJV> jv = Voucher();
    jv->activateWindow();
    Application().ProcessMessages();
    std::vector<std::string> opened;
    auto picker = [&](TForm& form) {
        opened.push_back(form.Name().toStdString() + " " + form.windowTitle().toStdString());
        form.SetModalResult(mrCancel);
    };
    for (int column : {jcDebit, jcGLAccount, jcSub1, jcName, jcDescription}) {
        if (column != jcDebit && column != jcDescription) script_.OnModal(picker);
        Click(*jv, 1, column);
        EXPECT_EQ(jv->DBGrid1->SelectedIndex(), column);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"frmGLAccountSearch GL Account", "frmGLAccountSubSearch GL Subaccount 1",
                                                "frmGLAccountSearch GL Account"}));
    EXPECT_EQ(jv->tblJVDet->State(), dsBrowse);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    jv->btnCancelClick();
}


// A left click in the text that a line shows in a column, on the boundary
// before its character at (the amounts keep to the cell's right edge).
void ClickInText(TfrmJV& jv, int row, int column, int at) {
    testsupport::ClickInCellText(*jv.DBGrid1, row, column, at, column <= jcCredit);
    Application().ProcessMessages();
}

// Fault pinned: the first click into the lines grid, and a click into another
// line's cell while the editor showed, lost the cell's text to the key typed
// next ("450.00" became "9", or "450.009"). The key now lands where the click
// fell, the rest of the text kept.
TEST_F(JVTest, AKeyAfterAClickInALineLandsWhereTheClickFell) {
    struct Case {
        const char* name;
        bool fromOtherLine;  // the editor shows on the second line first
        int column, at;
        const char* expected;
    };
    for (const Case& c : {Case{"first click, Debit", false, jcDebit, 2, "4590.00"},
                          Case{"from another line, Debit", true, jcDebit, 2, "4590.00"},
                          Case{"first click, Description", false, jcDescription, 8, "Paid fro9m the bank"},
                          Case{"from another line, Description", true, jcDescription, 8, "Paid fro9m the bank"}}) {
        SCOPED_TRACE(c.name);
        QPointer<TfrmJV> jv = NewJV();
        Line(*jv, "450", nullptr, 1, "Paid from the bank");
        Line(*jv, nullptr, "450", 2, "Paid from the bank");
        jv->tblJVDet->First();
        jv->activateWindow();
        jv->editTransDescription->setFocus();
        Application().ProcessMessages();
        if (c.fromOtherLine) ClickInText(*jv, 1, c.column, 0);
        ClickInText(*jv, 0, c.column, c.at);
        ASSERT_TRUE(jv->DBGrid1->EditorMode());
        Press(*jv, Qt::Key_9, QStringLiteral("9"));
        EXPECT_EQ(jv->DBGrid1->EditorText().toStdString(), c.expected);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
        jv->btnCancelClick();
    }
}
// Fault pinned: Ctrl+Insert and Ctrl+Delete, which the lines grid's context
// menu shows, did nothing while the menu was closed. With the focus in the
// grid, on its cells or in its editor, they now append and delete a line;
// elsewhere in the window, and on a posted voucher, they do nothing.
TEST_F(JVTest, TheLineMenusShortcutsWorkWithTheMenuClosed) {
    QPointer<TfrmJV> jv = Voucher();
    jv->activateWindow();
    jv->editTransDescription->setFocus();
    Application().ProcessMessages();
    auto press = [&](int key) {
        testsupport::PressKeyWithShortcuts(jv, key, Qt::ControlModifier);
        Application().ProcessMessages();
    };
    press(Qt::Key_Insert);
    press(Qt::Key_Delete);
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 2);
    EXPECT_EQ(jv->tblJVDet->State(), dsBrowse);
    // On the grid's cells: a new line, in column 0.
    jv->DBGrid1->setFocus();
    jv->DBGrid1->SetSelectedIndex(jcDescription);
    press(Qt::Key_Insert);
    EXPECT_EQ(jv->tblJVDet->State(), dsInsert);
    EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcDebit);
    jv->tblJVDet->Cancel();
    // In the editor after a click on the second line: that line goes.
    Click(*jv, 1, jcDescription);
    ASSERT_TRUE(jv->DBGrid1->EditorMode());
    press(Qt::Key_Delete);
    EXPECT_EQ(jv->tblJVDet->RecordCount(), 1);
    EXPECT_EQ(jv->FCreditTotal, Currency{});
    EXPECT_EQ(jv->FDebitTotal, Currency::FromUnits(25));
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    jv->btnCancelClick();

    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    ExecCompanySQL("UPDATE JV SET Posted = TRUE");
    QPointer<TfrmJV> posted = new TfrmJV();
    posted->OpenVoucher(2);
    posted->Show();
    posted->activateWindow();
    posted->DBGrid1->setFocus();
    Application().ProcessMessages();
    ASSERT_TRUE(posted->lblPosted->isVisible());
    // On the cells (in the editor the keys would edit the text, which a
    // posted voucher refuses as it refuses any typing).
    for (int key : {Qt::Key_Insert, Qt::Key_Delete}) {
        posted->DBGrid1->setFocus();
        testsupport::PressKeyWithShortcuts(posted, key, Qt::ControlModifier);
        Application().ProcessMessages();
    }
    EXPECT_EQ(posted->tblJVDet->RecordCount(), 2);
    EXPECT_EQ(posted->tblJVDet->State(), dsBrowse);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
}

TEST_F(JVTest, TheFirstShowGivesTheGridTenLinesAndADoubleClickBelowRestoresTheSize) {
    QPointer<TfrmJV> jv = NewJV();
    Application().ProcessMessages();
    TDBGrid& grid = *jv->DBGrid1;
    EXPECT_EQ(grid.contentsRect().height(), 10 * (grid.DefaultRowHeight() + grid.GridLineWidth()));
    EXPECT_EQ(jv->FDesignHeight, jv->Client()->height());
    EXPECT_EQ(jv->FDesignWidth, jv->Client()->width());
    // The grid takes a change of the window's height; the buttons keep to the right.
    const int gridHeight = grid.height();
    const int okLeft = jv->btnOK->mapTo(jv->Client(), QPoint(0, 0)).x();
    jv->SetClientSize(jv->FDesignWidth + 100, jv->FDesignHeight + 80);
    Application().ProcessMessages();
    EXPECT_EQ(grid.height(), gridHeight + 80);
    EXPECT_EQ(jv->btnOK->mapTo(jv->Client(), QPoint(0, 0)).x(), okLeft + 100);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), jv->PanelBottom->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(jv->PanelBottom, &twice);
    Application().ProcessMessages();
    EXPECT_EQ(jv->Client()->size(), QSize(jv->FDesignWidth, jv->FDesignHeight));
    EXPECT_EQ(grid.height(), gridHeight);
    jv->btnCancelClick();
}

TEST_F(JVTest, PlusAndMinusInTheDateBoxMoveTheDateADay) {
    QPointer<TfrmJV> jv = NewJV();
    jv->activateWindow();
    TField* date = jv->tblJV->FieldByName("TransDate");
    date->Clear();
    jv->editTransDate->setFocus();
    Application().ProcessMessages();
    Press(*jv, Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(date->AsDateTime(), vovida::Today() + 1);
    Press(*jv, Qt::Key_Minus, QStringLiteral("-"));
    Press(*jv, Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(date->AsDateTime(), vovida::Today() - 1);
    jv->btnCancelClick();
}

TEST_F(JVTest, ACharacterTypedInTheAccountColumnOpensThePickerWithIt) {
    QPointer<TfrmJV> jv = NewJV();
    jv->activateWindow();
    jv->DBGrid1->setFocus();
    jv->tblJVDet->Append();
    jv->tblJVDet->FieldByName("Credit")->SetText("7");
    jv->DBGrid1->SetSelectedIndex(jcGLAccount);
    Application().ProcessMessages();
    std::string seen;
    script_.OnModal([&](TForm& form) {
        Application().ProcessMessages();
        auto& picker = static_cast<TfrmGLAccountSearch&>(form);
        seen = form.Name().toStdString() + " " + form.windowTitle().toStdString() + " " +
               picker.editFindGLAccount->text().toStdString() + " " + picker.GetGLAccount();
        picker.SetModalResult(mrOk);
    });
    Press(*jv, Qt::Key_4, QStringLiteral("4"));
    EXPECT_EQ(seen, "frmGLAccountSearch GL Account 4 4000");
    EXPECT_EQ(jv->tblJVDet->FieldByName("GLAccountID")->AsInteger(), 2);
    EXPECT_EQ(jv->tblJVDet->FieldByName("AccountNamewSubs")->AsString(), "Sales");
    EXPECT_TRUE(NewTexts().empty());
    jv->tblJVDet->Cancel();
    jv->btnCancelClick();
}

// Fault pinned: a letter sub-account code typed in a line reached the picker
// lower-cased and codes were searched by case, so "N" typed found nothing and
// Enter left the line without it; a digit code was kept. Every key reaches
// the find box as typed, a code is found as typed first and then with its
// letters in either case, and Enter takes the row found, at every level.
TEST_F(JVTest, ASubAccountCodeTypedInALineIsTheCodeTheLineHolds) {
    for (int level = 1; level <= 3; ++level) {
        Sub(level, 1, "20", "Site");
        Sub(level, 2, "N", "North");
        Sub(level, 3, "n2", "Narrow");
        Sub(level, 4, "S", "South");
    }
    struct Case {
        const char* typed;
        const char* code;  // the code the line holds
    };
    const Case cases[] = {{"N", "N"}, {"n", "n2"}, {"s", "S"}, {"2", "20"}};
    QPointer<TfrmJV> jv = NewJV();
    jv->activateWindow();
    jv->DBGrid1->setFocus();
    for (int level = 1; level <= 3; ++level) {
        for (const Case& c : cases) {
            const QString typed = QString::fromLatin1(c.typed);
            QApplication::setActiveWindow(jv.data());
            jv->DBGrid1->setFocus();
            jv->tblJVDet->Append();
            jv->tblJVDet->FieldByName("Debit")->SetText("5");
            jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(2);
            jv->DBGrid1->SetSelectedIndex(jcSub1 + level - 1);
            Application().ProcessMessages();
            std::string found;
            script_.OnModal([&](TForm& form) {
                Application().ProcessMessages();  // the key replayed
                auto& picker = static_cast<TfrmGLAccountSubSearch&>(form);
                found = picker.editFindSubAccount->text().toStdString();
                testsupport::PressKey(&picker, Qt::Key_Return);
            });
            const int key = typed.at(0).isDigit() ? Qt::Key_0 + typed.toInt() : Qt::Key_A + (typed.toUpper().at(0).unicode() - 'A');
            Press(*jv, key, typed);
            const std::string where = "level " + std::to_string(level) + " typed " + c.typed;
            EXPECT_EQ(found, c.typed) << where;
            EXPECT_EQ(jv->tblJVDet->FieldByName("SubAccount" + std::to_string(level))->AsString(), c.code) << where;
            jv->tblJVDet->Cancel();
        }
    }
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    jv->btnCancelClick();
}

// Fault pinned: the keys typed after the first character of a code, while the
// picker that character opened was on its way, were dropped (the window typed
// in was blocked by the picker), and Enter stored the line on the account the
// first character had found. Every key typed reaches the picker's find box in
// order, and Enter takes the code typed whole.
TEST_F(JVTest, KeysTypedWhileThePickerOpensReachItInOrder) {
    Account(4, "1005", "Petty cash");
    Account(5, "1100", "Receivables");
    Account(6, "1130", "Prepaid rent");
    Sub(1, 1, "2", "Two");
    Sub(1, 2, "20", "Site");
    Sub(1, 3, "21", "Shop");
    struct Case {
        int column;
        const char* typed;
        const char* field;  // the line's field that shows what was chosen
        const char* holds;  // and what it holds
    };
    const Case cases[] = {
        {jcGLAccount, "1130", "GLAccount", "1130"},
        {jcName, "prep", "GLAccount", "1130"},
        {jcSub1, "21", "SubAccount1", "21"},
    };
    QPointer<TfrmJV> jv = NewJV();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QApplication::setActiveWindow(jv.data());
        jv->DBGrid1->setFocus();
        jv->tblJVDet->Append();
        jv->tblJVDet->FieldByName("Debit")->SetText("5");
        if (c.column != jcGLAccount && c.column != jcName) jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(2);
        jv->DBGrid1->SetSelectedIndex(c.column);
        Application().ProcessMessages();
        // The keys after the first are already on their way to the voucher's
        // window when the first opens the picker.
        QWidget* typedIn = QApplication::focusWidget();
        ASSERT_NE(typedIn, nullptr);
        auto keyOf = [](QChar ch) {
            return ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_A + (ch.toUpper().unicode() - 'A');
        };
        const QString typed = QString::fromLatin1(c.typed);
        auto queue = [&](int key, const QString& text) {
            QCoreApplication::postEvent(typedIn, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(typedIn, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        };
        for (int i = 1; i < typed.size(); ++i) queue(keyOf(typed.at(i)), typed.mid(i, 1));
        queue(Qt::Key_Return, QStringLiteral("\r"));
        script_.OnModal([&](TForm& picker) {
            for (int i = 0; i < 20 && picker.ModalResult() == mrNone; ++i) Application().ProcessMessages();
        });
        Press(*jv, keyOf(typed.at(0)), typed.left(1));
        EXPECT_EQ(jv->tblJVDet->FieldByName(c.field)->AsString(), c.holds);
        jv->tblJVDet->Cancel();
    }
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    jv->btnCancelClick();
}

// Fault pinned: a code that matched nothing part way was stored on the
// account its start found, with only a beep: "1139" typed beside 1130 on
// 1130, "0123" on 1200; the sub-account code "zz" left the line without one;
// the chart's Find, on its name box, took the first name for "6300". The
// search drops a character no row continues, as ever; Enter after it takes
// no row (not even one a later key found), names the text typed, and the
// picker stays, nothing stored: every caller that opens one, each way a
// picker is typed into. Typed anew, the code is taken.
TEST_F(JVTest, ATextThatMatchesNothingPartWayIsRefusedNamingIt) {
    Account(4, "1130", "Prepaid rent");
    Account(5, "1135", "Prepaid insurance");
    Account(6, "1200", "Inventory");
    Sub(1, 1, "20", "Site");
    enum TCaller { kLine, kChartFind, kFilterBox };
    struct Case {
        TCaller caller;
        int column;  // of the voucher's line
        const char* typed;
        const char* refusal;
        const char* retyped;  // after the refusal, and Enter
        const char* stored;   // what the caller holds then
    };
    const Case cases[] = {
        {kLine, jcGLAccount, "1139", "No account number begins with '1139'.", "1130", "4 "},
        {kLine, jcGLAccount, "0123", "No account number begins with '0123'.", "1200", "6 "},
        {kLine, jcGLAccount, "11395", "No account number begins with '11395'.", "1135", "5 "},  // the 5 found 1135
        {kLine, jcName, "prepx", "No account name begins with 'prepx'.", "prepaid", "5 "},
        {kLine, jcSub1, "zz", "No subaccount number begins with 'zz'.", "20", "2 1"},  // the box left empty
        {kLine, jcSub1, "2x", "No subaccount number begins with '2x'.", "2", "2 1"},
        {kChartFind, 0, "6300", "No account name begins with '6300'.", "inv", "1200"},
        {kFilterBox, 0, "1139", "No account number begins with '1139'.", "1130", "4 1130"},
    };
    QPointer<TfrmJV> jv = NewJV();
    auto* chart = new TfrmGLAccounts();
    chart->Show();
    auto* filter = new TForm(QStringLiteral("frmFilterBox"));
    auto* number = new QLineEdit(filter->Client());
    auto* name = new QLineEdit(filter->Client());
    filter->Show();
    // The windows shown take their first activation now, not in the middle
    // of the first case.
    Application().ProcessMessages();
    auto keyOf = [](QChar ch) {
        return ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_A + (ch.toUpper().unicode() - 'A');
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        // The window typed in, and where each caller keeps what was chosen.
        std::function<void()> open;
        std::function<std::string()> stored;
        int filterID = 0;
        switch (c.caller) {
            case kLine:
                QApplication::setActiveWindow(jv.data());
                jv->DBGrid1->setFocus();
                jv->tblJVDet->Append();
                jv->tblJVDet->FieldByName("Debit")->SetText("5");
                if (c.column == jcSub1) jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(2);
                jv->DBGrid1->SetSelectedIndex(c.column);
                open = [&] { Press(*jv, keyOf(typed.at(0)), typed.left(1)); };
                stored = [&] {
                    return jv->tblJVDet->FieldByName("GLAccountID")->AsString() + " " +
                           jv->tblJVDet->FieldByName("SubAccount1ID")->AsString();
                };
                break;
            case kChartFind:
                QApplication::setActiveWindow(chart);
                chart->DBGrid1->setFocus();
                chart->tblGLAccnt->First();
                open = [&] { chart->mnuFindClick(); };  // the picker on its name box
                stored = [&] { return chart->tblGLAccnt->FieldByName("GLAccount")->AsString(); };
                break;
            case kFilterBox:
                QApplication::setActiveWindow(filter);
                number->setFocus();
                open = [&] {
                    RunGuarded([&] { PickAccountIntoEdits(*number, *name, filterID, typed.at(0).unicode()); });
                };
                stored = [&] { return std::to_string(filterID) + " " + number->text().toStdString(); };
                break;
        }
        Application().ProcessMessages();
        const std::string before = stored();
        // The keys after the first are on their way to the window typed in
        // when the first opens the picker; the Find command's are all.
        QWidget* typedIn = QApplication::focusWidget();
        ASSERT_NE(typedIn, nullptr);
        auto queue = [&](int key, const QString& text) {
            QCoreApplication::postEvent(typedIn, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(typedIn, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        };
        for (int i = c.caller == kChartFind ? 0 : 1; i < typed.size(); ++i) queue(keyOf(typed.at(i)), typed.mid(i, 1));
        queue(Qt::Key_Return, QStringLiteral("\r"));
        std::string seen;
        script_
            .OnModal([&](TForm& picker) {
                QApplication::setActiveWindow(&picker);
                const std::size_t shown = script_.Messages().size();
                for (int i = 0; i < 40 && script_.Messages().size() == shown; ++i) Application().ProcessMessages();
                seen = picker.ModalResult() == mrNone ? "stays, " + stored() : "closed";
                for (const QChar ch : QString::fromLatin1(c.retyped)) {
                    testsupport::PressKey(&picker, keyOf(ch), Qt::NoModifier, QString(ch));
                }
                testsupport::PressKey(&picker, Qt::Key_Return);
                if (picker.ModalResult() == mrNone) picker.SetModalResult(mrCancel);
            })
            .Answer(mrOk);
        open();
        EXPECT_EQ(seen, "stays, " + before);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{c.refusal});
        EXPECT_EQ(stored(), c.stored);
        if (c.caller == kLine) jv->tblJVDet->Cancel();
    }
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    jv->btnCancelClick();
}

// The voucher's lines as "account sub1 amount description", in order.
std::vector<std::string> LinesOf(TfrmJV& jv) {
    std::vector<std::string> lines;
    TVOVIDATable& t = *jv.tblJVDet;
    for (t.First(); !t.Eof(); t.Next()) {
        lines.push_back(t.FieldByName("GLAccountID")->AsString() + " " + t.FieldByName("SubAccount1ID")->AsString() +
                        " " + t.FieldByName("GLAmount")->AsString() + " " +
                        t.FieldByName("LineDescription")->AsUtf8());
    }
    return lines;
}

// Messages answered from the test's script, and modal windows waiting for
// their result in loops of their own, as in the program: what the user types
// through the window system answers them.
class TRealModalWaits : public TMessageService {
public:
    explicit TRealModalWaits(TMessageService& messages) : messages_(messages) {
        previous_ = SetMessageService(this);
    }
    ~TRealModalWaits() override { SetMessageService(previous_); }
    TModalResult Show(const TMessageRequest& request) override { return messages_.Show(request); }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
        return messages_.InputQuery(caption, prompt, value);
    }
    void WaitForModalResult(TForm& form) override { form.RunModalLoop(); }

private:
    TMessageService& messages_;
    TMessageService* previous_ = nullptr;
};

// A program on a loaded machine: it works a while on each key the voucher's
// grid takes, and after each picker closes, reading what was typed meanwhile
// all at once.
class TSlowProgram : public QObject {
public:
    TSlowProgram() { qApp->installEventFilter(this); }
    int keyMs = 0;
    int closeMs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && keyMs) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && qobject_cast<TfrmJV*>(widget->window())) {
                QThread::msleep(static_cast<unsigned long>(keyMs));
            }
        }
        if (event->type() == QEvent::Hide && closeMs &&
            (qobject_cast<TfrmGLAccountSearch*>(watched) || qobject_cast<TfrmGLAccountSubSearch*>(watched))) {
            QThread::msleep(static_cast<unsigned long>(closeMs));
        }
        return false;
    }
};

// The voucher window typed through an X11 server (tests/support/x11_session.h):
// off X11, the test runs again on a display of its own before any company is
// made here.
class JVTypingTest : public JVTest {
protected:
    void SetUp() override {
        elsewhere_ = !testsupport::OnX11Display();
        if (!elsewhere_) JVTest::SetUp();
    }
    void TearDown() override {
        if (!elsewhere_) JVTest::TearDown();
    }
    bool elsewhere_ = false;  // ran (or was skipped) in another process
};

// Fault pinned: typing a voucher's lines fast through the pickers on a busy
// machine, keys typed right after a picker closed were lost and the rest
// landed one or more cells early (a sub-account code as a credit, an account
// code in the wrong line). Typed through the X11 server at 30 to 60 ms a key,
// every key reaches the cell that comes next, in order, each once: the voucher
// holds the lines as typed.
TEST_F(JVTypingTest, AVoucherTypedFastThroughItsPickersHoldsItsLinesAsTyped) {
    if (elsewhere_) return;
    Account(4, "1130", "Prepaid rent");
    Sub(1, 1, "20", "Site");
    Sub(1, 2, "21", "Shop");
    TRealModalWaits waits(script_);
    TSlowProgram slow;
    struct Case {
        int keyMs;
        int closeMs;
    };
    // OSTREL_X11_TYPING_FULL=1: ten vouchers of each, the cores kept busy.
    const bool full = std::getenv("OSTREL_X11_TYPING_FULL") != nullptr;
    testsupport::TBusyCores busy(full);
    unsigned seed = 1;
    for (const Case& c : {Case{0, 0}, Case{60, 120}}) {
        for (int voucher = 0; voucher < (full ? 10 : 1); ++voucher, ++seed) {
            SCOPED_TRACE(::testing::Message() << c.keyMs << " ms a key, " << c.closeMs << " ms after a picker; seed "
                                              << seed);
            slow.keyMs = slow.closeMs = 0;
            QPointer<TfrmJV> jv = Voucher("Typed", false);
            ASSERT_TRUE(testsupport::RunUntil([&] { return QApplication::activeWindow() == jv; }, 10000));
            jv->DBGrid1->setFocus();
            jv->tblJVDet->Append();
            jv->DBGrid1->SetSelectedIndex(jcDebit);
            Application().ProcessMessages();
            slow.keyMs = c.keyMs;
            slow.closeMs = c.closeMs;
            testsupport::TX11Input input;
            // Debit, Credit, GL Account (a picker), Subaccount 1 (a picker),
            // the name, the description: a line; then the credit line.
            input.Type(testsupport::Keys("65.80{Return}{Return}1130{Return}{Return}21{Return}{Return}{Return}l1{Return}"
                                         "{Return}65.80{Return}4000{Return}{Return}20{Return}{Return}{Return}l2{Return}"),
                       30, 60, seed);
            // Done: the second line posted and a third begun.
            EXPECT_TRUE(testsupport::RunUntil(
                [&] {
                    return input.Typed() && jv->FCreditTotal == Currency::FromRaw(-658000) &&
                           jv->tblJVDet->State() == dsInsert && jv->DBGrid1->SelectedIndex() == jcDebit;
                },
                15000))
                << "credits " << jv->FCreditTotal.Value << ", in column " << jv->DBGrid1->SelectedIndex();
            testsupport::RunUntil([] { return false; }, 200);
            slow.keyMs = slow.closeMs = 0;
            if (jv->tblJVDet->State() == dsInsert) jv->tblJVDet->Cancel();
            EXPECT_EQ(LinesOf(*jv), (std::vector<std::string>{"4 2 65.8 l1", "2 1 -65.8 l2"}));
            EXPECT_EQ(NewTexts(), std::vector<std::string>{});
            jv->btnCancelClick();
            Application().ProcessMessages();
        }
    }
}

// Pins the faults where a bad amount stopped the import half-way with the
// engine's message and no line, the dialog closed with OK, the lines before it
// stayed in the voucher and those after it were dropped: every row is checked
// first, each bad one named by its line, and the voucher takes all the good
// lines or, after a No or a line the voucher refuses, none. Also pins the
// unreadable line quoted one character short and the refusal that still said
// to press Esc after no line was imported.
TEST_F(JVTest, ImportedLinesAreCheckedWholeAndTakenWholeOrNotAtAll) {
    Sub(1, 1, "10", "North");
    const std::string ask = "\n\nDo you want to continue?";
    const std::string cannot = "\nThis line cannot be imported." + ask;
    struct Case {
        const char* what;
        std::string file;
        std::vector<TModalResult> answers;
        std::vector<std::string> said;
        std::vector<std::string> lines;
        const char* header = nullptr;  // the voucher's description
        std::string path = "lines.csv";
    };
    const std::string utf16 = std::string("\xFE\xFF") + std::string("\0" "1\0" "0\0" "0\0" "0\0" ",", 10);
    const Case cases[] = {
        {"good: LF and CRLF ends, a blank line, a zero amount",
         "1000,,,,100.5,Cash in\r\n\r\n4000,10,,,-60.25,Sales north\n  \n4100,,,,-40.25,Service\n4100,,,,0,Nothing",
         {},
         {},
         {"1  100.5 Cash in", "2 1 -60.25 Sales north", "3  -40.25 Service", "3  0 Nothing"}},
        {"a bad amount, then No: nothing", "4000,10,,,12.00,first good\n4000,10,,,abc,bad number\n1000,,,,-12,last\n",
         {mrNo}, {"Line 2: Amount 'abc' is not a valid amount." + cannot}, {}},
        {"a bad amount, then Yes: the others", "4000,10,,,12.00,first good\n4000,10,,,abc,bad number\n1000,,,,-12,last\n",
         {mrYes}, {"Line 2: Amount 'abc' is not a valid amount." + cannot},
         {"2 1 12 first good", "1  -12 last"}},
        {"amounts no amount field holds", "1000,,,,1.234,a\n1000,,,,12345678901,b\n1000,,,,1e5,c\n1000,,,,-,d\n",
         {mrYes, mrYes, mrYes, mrYes},
         {"Line 1: Amount '1.234' is not a valid amount." + cannot,
          "Line 2: Amount '12345678901' is not a valid amount." + cannot,
          "Line 3: Amount '1e5' is not a valid amount." + cannot, "Line 4: Amount '-' is not a valid amount." + cannot},
         {}},
        {"missing columns", "1000,,,,\n1000\n1000,,,,5\n", {mrYes, mrYes},
         {"Line 1: Amount missing." + cannot, "Line 2: Amount missing." + cannot}, {"1  5 "}},
        {"a title line and unknown numbers", "Account,Sub1,Sub2,Sub3,Amount,Description\n1000,,,,5,a\n4000,,,77,-5,b\n",
         {mrYes, mrYes},
         {"Line 1: Account 'Account' does not exist.\nData for this account cannot be imported." + ask,
          "Line 3: SubAccount3 '77' does not exist.\nData for this SubAccount3 cannot be imported." + ask},
         {"1  5 a"}},
        {"values longer than their fields",
         "10000000001,,,,5,x\n1000,123456,,,5,y\n1000,,,,5," + std::string(31, 'D') + "\n1000,,,,5,ok\n",
         {mrYes, mrYes, mrYes},
         {"Line 1: Account '10000000001' is longer than 10 characters." + cannot,
          "Line 2: SubAccount1 '123456' is longer than 5 characters." + cannot,
          "Line 3: Description '" + std::string(31, 'D') + "' is longer than 30 characters." + cannot},
         {"1  5 ok"}},
        {"a line the engine can't read: the dialog stays", "1000,,,,5,a\n1000,,,,5,a,extra\n", {},
         {"Line 2: Invalid number of fields in import data.\n\nNothing was imported."}, {}},
        {"a quote left open, its text whole: the dialog stays", "1000,,,,5,a\n1000,,,,5,\"Unclosed,A\n", {},
         {"Line 2: Expected \" but instead found \"Unclosed,A in import data.\n\nNothing was imported."}, {}},
        {"a quoted line break: the dialog stays", "1000,,,,5,a\n4000,,,,-5,'Two\nlines'\n9999,,,,1,x\n", {},
         {"Line 2: Expected ' but instead found 'Two in import data.\n\nNothing was imported."}, {}},
        {"a byte-order mark: the first account as typed", "\xEF\xBB\xBF" "1000,,,,5,a\n4000,,,,-5,b\n", {}, {},
         {"1  5 a", "2  -5 b"}},
        {"a byte-order mark alone on the first line, then a bad line: numbered as in the file",
         "\xEF\xBB\xBF\n1000,,,,5,a\n7777,,,,-5,b\n", {mrYes},
         {"Line 3: Account '7777' does not exist.\nData for this account cannot be imported." + ask}, {"1  5 a"}},
        {"a Windows-1252 file", "1000,,,,5,Caf\xe9 cr\xe8me\n4000,,,,-5,\xc9t\xe9\n", {}, {},
         {"1  5 Caf\xc3\xa9 cr\xc3\xa8me", "2  -5 \xc3\x89t\xc3\xa9"}},
        {"a spreadsheet's CSV UTF-8 file with accents, one written apart",
         "\xEF\xBB\xBF" "1000,,,,5,Caf\xC3\xA9 cr\xC3\xA8me\r\n4000,,,,-5,E\xCC\x81t\xC3\xA9\r\n", {}, {},
         {"1  5 Caf\xc3\xa9 cr\xc3\xa8me", "2  -5 \xc3\x89t\xc3\xa9"}},
        {"a CSV UTF-8 line Windows-1252 can't keep: the dialog stays",
         "\xEF\xBB\xBF" "1000,,,,5,a\n4000,,,,-5,\xD0\xA1\xD1\x87\xD1\x91\xD1\x82\n", {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"an unmarked UTF-8 file with accents, one written apart",
         "1000,,,,5,Caf\xC3\xA9 pay\xC3\xA9\n4000,,,,-5,E\xCC\x81t\xC3\xA9\n", {}, {},
         {"1  5 Caf\xc3\xa9 pay\xc3\xa9", "2  -5 \xc3\x89t\xc3\xa9"}},
        {"an unmarked UTF-8 line Windows-1252 can't keep: the dialog stays",
         "1000,,,,5,Caf\xC3\xA9\n4000,,,,-5,\xD0\xA1\xD1\x87\xD1\x91\xD1\x82\n", {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"a UTF-16 file: the dialog stays", utf16, {},
         {"Line 1: Unreadable UTF-16 (Unicode) text found in import data.\n\nNothing was imported."}, {}},
        {"a file in a folder of a name Windows-1252 lacks", "1000,,,,5,a\n4000,,,,-5,b\n", {}, {},
         {"1  5 a", "2  -5 b"}, nullptr, "\xCE\x88\xCE\xB3\xCE\xB3\xF0\x9F\x93\x84/\xE4\xB8\xAD.csv"},
        {"a line the voucher refuses: none stay", "1000,,,,5,short\n4000,,,,-5," + std::string(25, 'L') + "\n", {},
         {"Line 2: Combined description is too long (max 60)...\n\nJV Description (40) + space + Line Description "
          "(25) = 66\n\nNo lines were imported."},
         {},
         "0123456789012345678901234567890123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<TfrmJV> jv = NewJV();
        if (c.header) jv->tblJV->FieldByName("TransDescription")->SetAsString(c.header);
        const std::string none = Totals(*jv);
        const std::string file = home_.file(c.path);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        home_.write(c.path, c.file);
        bool stayed = false;
        script_.OnModal([&](TForm& form) {
            auto& dialog = static_cast<TfrmImportJVData&>(form);
            dialog.editFileFrom->setText(QString::fromStdString(file));
            RunGuarded([&] { dialog.btnOKClick(); });
            if (dialog.ModalResult() == mrNone) {
                stayed = dialog.btnOK->isEnabled() && dialog.btnCancel->isEnabled();
                dialog.SetModalResult(mrCancel);
            }
        });
        for (TModalResult answer : c.answers) script_.Answer(answer);
        if (c.answers.empty() && !c.said.empty()) script_.Answer(mrOk);
        RunGuarded([&] { jv->mnuImportClick(); });
        Application().ProcessMessages();
        EXPECT_EQ(NewTexts(), c.said);
        EXPECT_EQ(LinesOf(*jv), c.lines);
        if (c.lines.empty()) {
            EXPECT_EQ(Totals(*jv), none);
        }
        EXPECT_EQ(stayed, std::string(c.what).find("dialog stays") != std::string::npos);
        jv->btnCancelClick();
    }
    EXPECT_EQ(script_.Messages()[0].caption, Application().Title());
    EXPECT_EQ(Count("JVDet"), 0);
}

// Fault pinned: a copy of the program whose voucher window was open before
// another copy suspended an account or sub-account took lines on it (its
// check read the lookup tables as they were when the window opened).
TEST_F(JVTest, AnAccountAnotherCopySuspendedIsRefusedAsItIsEntered) {
    Sub(1, 1, "10", "North");
    Sub(2, 2, "20", "South");
    Sub(3, 3, "30", "West");
    QPointer<TfrmJV> jv = NewJV();
    struct Case {
        const char* table;
        const char* key;
        int id;
        const char* field;
        const char* message;
    };
    for (const Case& c : {Case{"GLAccnt.DAT", "GLAccountID", 2, "GLAccountID", "GL Account has been suspended."},
                          Case{"GLAcSub1.DAT", "SubAccountID", 1, "SubAccount1ID", "Subaccount has been suspended."},
                          Case{"GLAcSub2.DAT", "SubAccountID", 2, "SubAccount2ID", "Subaccount has been suspended."},
                          Case{"GLAcSub3.DAT", "SubAccountID", 3, "SubAccount3ID", "Subaccount has been suspended."}}) {
        SCOPED_TRACE(c.table);
        {
            OtherTable other(main->VOVIDADatabase1->Directory(), c.table);
            ASSERT_TRUE(other.table.Locate(c.key, Variant(c.id), {}));
            other.table.Edit();
            other.table.FieldByName("Suspended")->SetAsBoolean(true);
            other.table.Post();
            other.table.FlushBuffers();
        }
        jv->tblJVDet->Append();
        script_.Answer(mrOk);
        RunGuarded([&] { jv->tblJVDet->FieldByName(c.field)->SetAsInteger(c.id); });
        EXPECT_EQ(NewTexts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(jv->tblJVDet->FieldByName(c.field)->IsNull());
        jv->tblJVDet->Cancel();
    }
    jv->btnCancelClick();
}

// Fault pinned: the line import made lines on a suspended account or
// sub-account (typing one is refused). Such a row is asked about like an
// unknown number, by its line, and Yes leaves it out; the suspension counts
// as stored, also when another copy of the program made it.
TEST_F(JVTest, ImportAsksAboutSuspendedAccountsAndSubAccounts) {
    Account(4, "5000", "Old", true);
    Sub(1, 1, "10", "North");
    Sub(2, 2, "20", "Closed", true);
    Sub(3, 3, "30", "Gone");
    const std::string ask = "\n\nDo you want to continue?";
    QPointer<TfrmJV> jv = NewJV();
    {
        // Suspended while the voucher window is open.
        OtherTable other(main->VOVIDADatabase1->Directory(), "GLAcSub3.DAT");
        ASSERT_TRUE(other.table.Locate("SubAccountID", Variant(3), {}));
        other.table.Edit();
        other.table.FieldByName("Suspended")->SetAsBoolean(true);
        other.table.Post();
        other.table.FlushBuffers();
    }
    const std::string file = home_.file("lines.csv");
    home_.write("lines.csv", "1000,,,,5,a\n5000,,,,-5,b\n4000,10,20,,-5,c\n4000,,,30,-5,d\n4000,10,,,-5,e\n");
    script_.OnModal([&](TForm& form) {
        auto& dialog = static_cast<TfrmImportJVData&>(form);
        dialog.editFileFrom->setText(QString::fromStdString(file));
        RunGuarded([&] { dialog.btnOKClick(); });
    });
    script_.Answer(mrYes).Answer(mrYes).Answer(mrYes);
    RunGuarded([&] { jv->mnuImportClick(); });
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(),
              (std::vector<std::string>{
                  "Line 2: Account '5000' has been suspended.\nData for this account cannot be imported." + ask,
                  "Line 3: SubAccount2 '20' has been suspended.\nData for this SubAccount2 cannot be imported." + ask,
                  "Line 4: SubAccount3 '30' has been suspended.\nData for this SubAccount3 cannot be imported." +
                      ask}));
    EXPECT_EQ(LinesOf(*jv), (std::vector<std::string>{"1  5 a", "2 1 -5 e"}));
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    jv->btnCancelClick();
}

// Pins the fault where a large line import left the import dialog's remains
// drawn over the voucher for seconds, with no progress and no way to stop it:
// the import shows its progress over the voucher window while the event loop
// turns, and its Cancel takes out every line it had added.
TEST_F(JVTest, ALargeLineImportShowsItsProgressAndCancelLeavesTheVoucher) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += i % 2 ? "4000,,,,-1,l\n" : "1000,,,,1,l\n";
    const std::string file = home_.file("lines.csv");
    home_.write("lines.csv", text);
    QPointer<TfrmJV> jv = NewJV();
    QApplication::setActiveWindow(jv);
    Application().ProcessMessages();
    const std::string none = Totals(*jv);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "run through");
        script_.OnModal([&](TForm& form) {
            auto& dialog = static_cast<TfrmImportJVData&>(form);
            dialog.editFileFrom->setText(QString::fromStdString(file));
            RunGuarded([&] { dialog.btnOKClick(); });
        });
        // Each turn of the event loop while the import runs.
        bool shown = false, over = false, cancelled = false;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            auto* progress = qobject_cast<TfrmWorkProgress*>(Application().FindForm(QStringLiteral("frmWorkProgress")));
            if (!progress || !progress->isVisible()) return;
            shown = true;
            over = jv->frameGeometry().contains(progress->frameGeometry().center());
            if (cancel && !cancelled && progress->lblText->text() == "Adding the lines...") {
                progress->btnCancel->click();
                cancelled = true;
            }
        });
        turns.start();
        RunGuarded([&] { jv->mnuImportClick(); });
        turns.stop();
        Application().ProcessMessages();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(over) << "over the voucher window";
        EXPECT_TRUE(NewTexts().empty());
        if (cancel) {
            EXPECT_TRUE(cancelled);
            EXPECT_TRUE(LinesOf(*jv).empty());
            EXPECT_EQ(Totals(*jv), none);
        } else {
            EXPECT_EQ(LinesOf(*jv).size(), 120u);
        }
    }
    jv->btnCancelClick();
}

// Fault pinned: a line was stored on an account the user didn't choose. With
// a voucher window open on a line for 9530, 9530 was deleted in GL Accounts
// and 9540 created; 9540 took 9530's identifier (the highest plus one) and
// OK saved the line on 9540 without a word. The same for sub-accounts of each
// level, and for an account renumbered meanwhile. Now the new record takes
// another identifier (the open window holds 9530's), and the save refuses,
// naming the line and the number it was made with; picked again, the line
// saves.
TEST_F(JVTest, ALineIsStoredOnlyOnTheAccountItWasMadeWith) {
    struct Case {
        const char* what;
        int level;      // 0: the account; 1 to 3: a sub-account of that level
        bool renumber;  // the record renumbered instead of deleted and made anew
        const char* message;
    };
    const Case cases[] = {
        {"account deleted, another made", 0, false,
         "GL Account '9530' of line 1 not found...\nIt may have been deleted by another user. Select a different "
         "account."},
        {"account renumbered", 0, true,
         "GL Account '9530' of line 1 has been deleted or changed since the line was entered...\nSelect the account "
         "again."},
        {"level-1 sub-account deleted, another made", 1, false,
         "Subaccount 1 '20' of line 1 not found...\nIt may have been deleted by another user. Select a different "
         "subaccount."},
        {"level-2 sub-account deleted, another made", 2, false,
         "Subaccount 2 '20' of line 1 not found...\nIt may have been deleted by another user. Select a different "
         "subaccount."},
        {"level-3 sub-account renumbered", 3, true,
         "Subaccount 3 '20' of line 1 has been deleted or changed since the line was entered...\nSelect the "
         "subaccount again."},
    };
    auto* chart = new TfrmGLAccounts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Empty("JV");
        Empty("JVDet");
        // The account or sub-account made in its dialog: the table's highest identifier plus one.
        QPointer<TForm> made;
        TVOVIDATable* table = nullptr;
        auto dialogFor = [&]() -> TVOVIDATable* {
            if (c.level == 0) {
                auto* d = new TfrmGLAccount();
                made = d;
                return d->tblGLAccnt;
            }
            auto* d = new TfrmGLAccountSub();
            d->OpenLevel(c.level);
            made = d;
            return d->tblGLAcSub;
        };
        auto save = [&](const char* number) {
            table = dialogFor();
            table->Insert();
            made->Show();
            table->FieldByName(c.level == 0 ? "GLAccount" : "SubAccount")->SetAsString(number);
            table->FieldByName(c.level == 0 ? "AccountName" : "SubAccountName")
                ->SetAsString(std::string("Made ") + number);
            if (c.level == 0) table->FieldByName("AccountType")->SetAsInteger(4);
            RunGuarded([&] { c.level == 0 ? static_cast<TfrmGLAccount*>(made.data())->btnOKClick()
                                          : static_cast<TfrmGLAccountSub*>(made.data())->btnOKClick(); });
            Application().ProcessMessages();
            EXPECT_TRUE(made.isNull());
        };
        const std::string idField = c.level == 0 ? "GLAccountID" : "SubAccountID";
        const std::string tableName = c.level == 0 ? "GLAccnt" : "GLAcSub" + std::to_string(c.level);
        auto idOf = [&](const char* number) {
            const std::vector<std::string> ids = StoredRows("SELECT " + idField + " FROM " + tableName + " WHERE " +
                                                            (c.level == 0 ? "GLAccount" : "SubAccount") + " = '" +
                                                            number + "'");
            return ids.empty() ? 0 : std::stoi(ids[0]);
        };
        save(c.level == 0 ? "9530" : "20");
        const int id = idOf(c.level == 0 ? "9530" : "20");
        ASSERT_GT(id, 0);
        const std::string keyField = c.level == 0 ? "GLAccountID" : "SubAccount" + std::to_string(c.level) + "ID";

        // The voucher's first line is on it.
        QPointer<TfrmJV> jv = NewJV();
        jv->tblJV->FieldByName("TransDescription")->SetAsString("Made with");
        RunGuarded([&] {
            TVOVIDATable& t = *jv->tblJVDet;
            t.Append();
            t.FieldByName("Debit")->SetText("25");
            t.FieldByName("GLAccountID")->SetAsInteger(c.level == 0 ? id : 1);
            if (c.level > 0) t.FieldByName(keyField)->SetAsInteger(id);
            t.Post();
        });
        Line(*jv, nullptr, "25", 2);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});

        // In GL Accounts: deleted and another made, or renumbered.
        chart->cboSubaccount->setCurrentIndex(c.level);
        chart->cboSubaccountChange();
        TVOVIDATable* listed = c.level == 0 ? chart->tblGLAccnt : chart->tblGLAcSub;
        ASSERT_TRUE(listed->Locate(idField, Variant(id), {}));
        if (c.renumber) {
            table = dialogFor();
            ASSERT_TRUE(table->Locate(idField, Variant(id), {}));
            made->Show();
            table->Edit();
            table->FieldByName(c.level == 0 ? "GLAccount" : "SubAccount")->SetAsString(c.level == 0 ? "9531" : "21");
            RunGuarded([&] { c.level == 0 ? static_cast<TfrmGLAccount*>(made.data())->btnOKClick()
                                          : static_cast<TfrmGLAccountSub*>(made.data())->btnOKClick(); });
            Application().ProcessMessages();
        } else {
            script_.Answer(mrOk);
            RunGuarded([&] { chart->mnuDeleteClick(); });
            EXPECT_EQ(NewTexts().size(), 1u);  // the confirmation
            save(c.level == 0 ? "9540" : "30");
            ASSERT_GT(idOf(c.level == 0 ? "9540" : "30"), id);
        }
        const int now = c.renumber ? id : idOf(c.level == 0 ? "9540" : "30");
        NewTexts();  // a statement tip, if any

        // OK refuses, on the line, and writes nothing.
        script_.Answer(mrOk);
        EXPECT_EQ(Ok(*jv), std::vector<std::string>{c.message});
        ASSERT_FALSE(jv.isNull());
        EXPECT_EQ(jv->tblJVDet->FieldByName("Seq")->AsInteger(), 1);
        EXPECT_EQ(jv->DBGrid1->SelectedIndex(), jcGLAccount + c.level);
        // The line shows what its identifier names now.
        EXPECT_EQ(jv->tblJVDet->FieldByName(c.level == 0 ? "GLAccount" : "SubAccount" + std::to_string(c.level))
                      ->AsString(),
                  c.renumber ? (c.level == 0 ? "9531" : "21") : "");
        EXPECT_EQ(Count("JV"), 0);
        EXPECT_EQ(Count("JVDet"), 0);
        // Picked again, it saves, on the account the line now shows.
        RunGuarded([&] {
            jv->tblJVDet->Edit();
            jv->tblJVDet->FieldByName(keyField)->SetAsInteger(now);
            jv->tblJVDet->Post();
        });
        EXPECT_EQ(Ok(*jv), std::vector<std::string>{});
        EXPECT_TRUE(jv.isNull());
        EXPECT_EQ(Count("JVDet WHERE Seq = 1 AND " + keyField + " = " + std::to_string(now)), 1);
        // Taken out again for the next case.
        Empty("JVDet");
        ExecCompanySQL("DELETE FROM " + tableName + " WHERE " + idField + " >= " + std::to_string(id));
    }
    delete chart;
}

// The other side of the two-process test: a copy of the program on the folder
// OSTREL_JV_FOLDER that enters and saves OSTREL_JV_COUNT vouchers, each in a new
// window. A start refused while the other copy holds JVCtl, and a save that
// meets its transaction, are tried again.
class JVCopy : public CompanyTest {};

TEST_F(JVCopy, DISABLED_SavesVouchers) {
    const char* folder = std::getenv("OSTREL_JV_FOLDER");
    ASSERT_NE(folder, nullptr);
    const int count = std::atoi(std::getenv("OSTREL_JV_COUNT"));
    ASSERT_TRUE(main->OpenCompany(QString(), QString::fromLocal8Bit(folder)));
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    TdmLookUps lookUps(nullptr);
    int refused = 0;
    auto retried = [&refused](const std::function<void()>& step) {
        for (int attempt = 0;; ++attempt) {
            try {
                step();
                return;
            } catch (const vovida::EVOVIDAEngineError&) {
                if (attempt == 500) throw;
                ++refused;
                QThread::msleep(2);
            }
        }
    };
    for (int i = 1; i <= count; ++i) {
        QPointer<TfrmJV> jv = new TfrmJV();
        retried([&] { jv->NewVoucher(); });
        jv->Show();
        jv->tblJV->FieldByName("TransDescription")->SetAsString("Copy " + std::to_string(::getpid()));
        for (auto [field, account] : {std::pair{"Debit", 1}, std::pair{"Credit", 2}}) {
            jv->tblJVDet->Append();
            jv->tblJVDet->FieldByName(field)->SetAsCurrency(Currency::FromRaw(10000 * i + 1));
            jv->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(account);
            jv->tblJVDet->Post();
        }
        retried([&] { jv->btnOKClick(); });
        Application().ProcessMessages();
        ASSERT_TRUE(jv.isNull()) << i;
    }
    EXPECT_TRUE(script_.Messages().empty());
    RecordProperty("refused", refused);
    std::fprintf(stderr, "tries refused and repeated: %d\n", refused);
}

TEST_F(JVTest, TwoCopiesSavingAtOnceGetDistinctNumbersAndKeepTheirLines) {
    const QString folder = QString::fromStdString(home_.file("co"));
    const int count = 100;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int n = 0; n < 2; ++n) {
        auto copy = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_JV_FOLDER"), folder);
        env.insert(QStringLiteral("OSTREL_JV_COUNT"), QString::number(count));
        copy->setProcessEnvironment(env);
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=JVCopy.DISABLED_SavesVouchers"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(copy->waitForStarted());
        copies.push_back(std::move(copy));
    }
    for (auto& copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(600000));
        EXPECT_EQ(copy->exitCode(), 0);
    }
    EXPECT_EQ(Count("JV"), 2 * count);
    EXPECT_EQ(Count("JVDet"), 4 * count);
    TVOVIDAQuery distinct(nullptr);
    distinct.SetSessionName("mySession");
    distinct.SetDatabaseName("myDatabase");
    distinct.SQL().Add("SELECT JVID, JVNumber FROM JV");
    distinct.Open();
    std::set<int> ids, numbers;
    for (; !distinct.Eof(); distinct.Next()) {
        ids.insert(distinct.Fields()[0]->AsInteger());
        numbers.insert(distinct.Fields()[1]->AsInteger());
    }
    EXPECT_EQ(ids.size(), 2u * count);
    EXPECT_EQ(numbers.size(), 2u * count);
    // Each voucher has its own two lines, balanced, of the amount it was saved with.
    TVOVIDAQuery lines(nullptr);
    lines.SetSessionName("mySession");
    lines.SetDatabaseName("myDatabase");
    lines.SQL().Add("SELECT J.JVID, COUNT(D.Seq), SUM(D.GLAmount), MAX(D.GLAmount), MAX(J.JVAmount) FROM JV J");
    lines.SQL().Add("LEFT OUTER JOIN JVDet D ON D.JVID = J.JVID GROUP BY J.JVID");
    lines.Open();
    int vouchers = 0;
    for (; !lines.Eof(); lines.Next(), ++vouchers) {
        EXPECT_EQ(lines.Fields()[1]->AsInteger(), 2);
        EXPECT_EQ(lines.Fields()[2]->AsCurrency(), Currency{});
        EXPECT_EQ(lines.Fields()[3]->AsCurrency(), lines.Fields()[4]->AsCurrency());
    }
    EXPECT_EQ(vouchers, 2 * count);
}

TEST_F(JVTest, HeaderConflictsUseTheWindowsOwnTextsAndReloadTheLines) {
    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    auto open = [] {
        QPointer<TfrmJV> jv = new TfrmJV();
        jv->OpenVoucher(1);
        jv->Show();
        return jv;
    };
    QPointer<TfrmJV> a = open();
    QPointer<TfrmJV> b = open();
    a->tblJV->Edit();
    script_.Answer(mrNo);
    RunGuarded([&] { b->tblJV->Edit(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "The journal voucher 1001 you are trying to edit or delete is currently locked. Do you "
                              "want to try again?\n\nThis would happen if the record (customer, invoice, etc.) is "
                              "currently being edited by another person or process."});
    EXPECT_EQ(b->tblJV->State(), dsBrowse);
    // The first window adds a line and saves; the second, still on the old
    // copy, is told, refreshed, and shows the stored lines again.
    Line(*a, "5", nullptr, 3);
    Line(*a, nullptr, "5", 1);
    EXPECT_TRUE(Ok(*a).empty());
    script_.Answer(mrOk);
    RunGuarded([&] { b->tblJVDet->Edit(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "The journal voucher 1001 you are trying to edit or delete has been changed or deleted "
                              "since last retrieved.\nData will now be refreshed."});
    EXPECT_EQ(b->tblJVDet->RecordCount(), 4);
    EXPECT_EQ(Totals(*b), "Debits: 30.00   Credits: 30.00CR");
    b->btnCancelClick();

    // Fault pinned: a change to the lines that left the total as it was went
    // unnoticed, and the other window's save put its old lines back.
    QPointer<TfrmJV> c = open();
    QPointer<TfrmJV> d = open();
    RunGuarded([&] {
        c->tblJVDet->First();
        c->tblJVDet->Edit();
        c->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(3);
        c->tblJVDet->Post();
    });
    EXPECT_TRUE(Ok(*c).empty());
    script_.Answer(mrOk);
    RunGuarded([&] {
        d->tblJVDet->Last();
        d->tblJVDet->Edit();
        d->tblJVDet->FieldByName("LineDescription")->SetAsString("stale");
    });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "The journal voucher 1001 you are trying to edit or delete has been changed or deleted "
                              "since last retrieved.\nData will now be refreshed."});
    EXPECT_EQ(d->tblJV->State(), dsBrowse);
    d->tblJVDet->First();
    EXPECT_EQ(d->tblJVDet->FieldByName("GLAccountID")->AsInteger(), 3);
    EXPECT_TRUE(Ok(*d).empty());
    EXPECT_EQ(StoredRows("SELECT Seq, GLAccountID, LineDescription FROM JVDet WHERE JVID = 1 ORDER BY Seq"),
              (std::vector<std::string>{"1 3 one", "2 2 two", "3 3 ", "4 1 "}));
}

// Fault pinned: a save deleted the voucher's stored lines and put the window's
// copy in their place without looking at them, so a line changed by a writer
// that took no lock on the header was lost.
TEST_F(JVTest, ASaveWritesNothingOverLinesChangedWhileItHeldTheVoucher) {
    QPointer<TfrmJV> first = Voucher();
    EXPECT_TRUE(Ok(*first).empty());
    QPointer<TfrmJV> jv = new TfrmJV();
    jv->OpenVoucher(1);
    jv->Show();
    RunGuarded([&] {
        jv->tblJVDet->First();
        jv->tblJVDet->Edit();
        jv->tblJVDet->FieldByName("LineDescription")->SetAsString("mine");
        jv->tblJVDet->Post();
    });
    ASSERT_EQ(jv->tblJV->State(), dsEdit);
    ExecCompanySQL("UPDATE JVDet SET LineDescription = 'elsewhere' WHERE JVID = 1 AND Seq = 2");
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*jv), std::vector<std::string>{
                           "The journal voucher 1001 you are trying to edit or delete has been changed or deleted "
                           "since last retrieved.\nData will now be refreshed."});
    ASSERT_FALSE(jv.isNull());
    EXPECT_EQ(jv->tblJV->State(), dsBrowse);
    jv->tblJVDet->Last();
    EXPECT_EQ(jv->tblJVDet->FieldByName("LineDescription")->AsString(), "elsewhere");
    jv->tblJVDet->First();
    EXPECT_EQ(jv->tblJVDet->FieldByName("LineDescription")->AsString(), "one");
    EXPECT_EQ(StoredRows("SELECT Seq, GLAccountID, LineDescription FROM JVDet WHERE JVID = 1 ORDER BY Seq"),
              (std::vector<std::string>{"1 1 one", "2 2 elsewhere"}));
    jv->btnCancelClick();
}

// The window as a user sees it, saved under OSTREL_SCREENSHOT_DIR when set
// (run under Xvfb with QT_QPA_PLATFORM=xcb; OSTREL_SCREENSHOT_SCALE sets the
// pixels per inch as a multiple of 96): a new voucher with lines (sub-account
// level 2 unused, its column hidden) with the focus elsewhere, on a cell of the
// grid, in the grid's editor and on a new line; and a posted voucher.
TEST_F(JVTest, Screenshots) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    const char* scaleText = std::getenv("OSTREL_SCREENSHOT_SCALE");
    const double scale = scaleText ? std::atof(scaleText) : 1.0;
    Application().SetPixelsPerInch(static_cast<int>(96 * scale));
    ScreenScale = scale;
    const QString suffix = scale == 1.0 ? QString() : QStringLiteral("_%1").arg(scale);
    auto save = [&](QWidget& window, const char* name) {
        for (int i = 0; i < 5; ++i) Application().ProcessMessages();
        window.grab().save(QString::fromLocal8Bit(dir) + "/" + name + suffix + ".png");
    };
    Sub(1, 1, "10", "North");
    Sub(3, 1, "30", "Retail");
    QPointer<TfrmJV> jv = Voucher("Month-end accrual");
    Line(*jv, "1234.5", nullptr, 3, "three");
    jv->tblJVDet->First();
    jv->tblJVDet->Edit();
    jv->tblJVDet->FieldByName("SubAccount1ID")->SetAsInteger(1);
    jv->tblJVDet->Post();
    save(*jv, "jv_new");
    jv->activateWindow();
    jv->DBGrid1->setFocus();
    jv->tblJVDet->Next();
    jv->DBGrid1->SetSelectedIndex(jcCredit);
    save(*jv, "jv_focus_cell");
    Press(*jv, Qt::Key_Right);
    save(*jv, "jv_focus_editor");
    Press(*jv, Qt::Key_PageDown);
    Press(*jv, Qt::Key_5, QStringLiteral("5"));
    Press(*jv, Qt::Key_Return);
    save(*jv, "jv_focus_new_line");
    jv->tblJVDet->Cancel();
    Line(*jv, nullptr, "1234.5", 2, "four");
    jv->btnOKClick();
    ExecCompanySQL("UPDATE JV SET Posted = TRUE");
    QPointer<TfrmJV> posted = new TfrmJV();
    posted->OpenVoucher(1);
    posted->Show();
    save(*posted, "jv_posted");
    Application().DestroyForms();
    Application().ProcessMessages();
    ScreenScale = 1.0;
}

}  // namespace
}  // namespace ostrel
