// The ledger from end to end on a real company folder: a company made through
// the company database dialog and its wizard, accounts and sub-accounts made
// in their dialogs, four vouchers entered in the entry window (one
// auto-reversing in period 12, sub-accounts on every level, four-decimal
// amounts), then post, unpost one, post again, year-end with the fiscal year
// rolled forward, unpost all, post, two more year-ends and a purge. After
// every step JV, GLHist and GLActual are compared row by row with the rows
// worked out by hand below, and every year's opening balances and period
// amounts sum to zero.
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "ledger/jv_posting.h"
#include "ledger/purge_form.h"
#include "ledger/tests/ledger_acceptance_fixture.h"
#include "ledger/year_end_form.h"
#include "shell/company_form.h"

namespace ostrel {
namespace {

using TRows = std::vector<std::string>;

// The history rows of each voucher when posted: a row per line in line order,
// each followed by its reversal in the next period for the auto-reversing one.
const TRows kHistory1 = {
    "1 1001 GL/JV 2024-03-10 1/1/-/- 2024/3 1234.5678 Cash sale",
    "1 1001 GL/JV 2024-03-10 4/1/-/- 2024/3 -1000.1234 Cash sale north",
    "1 1001 GL/JV 2024-03-10 4/2/1/- 2024/3 -234.4444 Cash sale south retail",
};
const TRows kHistory2to4 = {
    "2 1002 GL/JV 2024-12-31 15/-/-/- 2024/12 500.0001 Accrued salary December",
    "2 1002 GL/JVR 2024-12-31 15/-/-/- 2025/1 -500.0001 Accrued salary December",
    "2 1002 GL/JV 2024-12-31 3/-/-/- 2024/12 -500.0001 Accrued salary",
    "2 1002 GL/JVR 2024-12-31 3/-/-/- 2025/1 500.0001 Accrued salary",
    "3 1003 GL/JV 2024-07-15 18/-/-/1 2024/7 0.3333 Supplies paper",
    "3 1003 GL/JV 2024-07-15 18/-/-/1 2024/7 0.6667 Supplies toner",
    "3 1003 GL/JV 2024-07-15 47/-/-/- 2024/7 -1.0000 Supplies",
    "4 1004 GL/JV 2025-02-02 1/-/-/- 2025/2 10.0001 Deposit",
    "4 1004 GL/JV 2025-02-02 4/-/-/- 2025/2 -10.0001 Deposit",
};

TRows Join(std::initializer_list<TRows> parts) {
    TRows all;
    for (const TRows& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TRows JVs(bool p1, bool p2, bool p3, bool p4) {
    auto state = [](bool posted) { return std::string(posted ? " posted " : " unposted "); };
    return {"1 1001 2024/3 Cash sale" + state(p1) + "1234.5678", "2 1002 2024/12 Accrued salary AR" + state(p2) + "500.0001",
            "3 1003 2024/7 Supplies" + state(p3) + "1.0000", "4 1004 2025/2 Deposit" + state(p4) + "10.0001"};
}

// Amount rows with all four vouchers posted: 2024 period 3 is the cash sale,
// 7 the supplies (two lines on one key in one row), 12 the accrual, reversed
// in 2025 period 1; 2025 period 2 the deposit.
const TRows kAllPosted = {
    "1/-/-/- 2025 A: 2=10.0001",
    "1/1/-/- 2024 A: 3=1234.5678",
    "3/-/-/- 2024 A: 12=-500.0001",
    "3/-/-/- 2025 A: 1=500.0001",
    "4/-/-/- 2025 A: 2=-10.0001",
    "4/1/-/- 2024 A: 3=-1000.1234",
    "4/2/1/- 2024 A: 3=-234.4444",
    "15/-/-/- 2024 A: 12=500.0001",
    "15/-/-/- 2025 A: 1=-500.0001",
    "18/-/-/1 2024 A: 7=1.0000",
    "47/-/-/- 2024 A: 7=-1.0000",
};

// After the year-end of 2024: balance-sheet rows carry their closing balance
// into 2025 (Bank North 1234.5678 and Petty cash -1.0000 in new rows,
// Payables -500.0001 in its existing row); Salary's 2025 row starts at 0;
// Sales and Office supplies get no 2025 row; net income -1000.1234 - 234.4444
// + 500.0001 + 1.0000 = -733.5677 opens the retained-earnings account.
const TRows kClosed2024 = {
    "1/-/-/- 2025 A: 2=10.0001",
    "1/1/-/- 2024 A: 3=1234.5678",
    "1/1/-/- 2025 A: ob=1234.5678",
    "3/-/-/- 2024 A: 12=-500.0001",
    "3/-/-/- 2025 A: ob=-500.0001 1=500.0001",
    "4/-/-/- 2025 A: 2=-10.0001",
    "4/1/-/- 2024 A: 3=-1000.1234",
    "4/2/1/- 2024 A: 3=-234.4444",
    "14/-/-/- 2025 A: ob=-733.5677",
    "15/-/-/- 2024 A: 12=500.0001",
    "15/-/-/- 2025 A: ob=0.0000 1=-500.0001",
    "18/-/-/1 2024 A: 7=1.0000",
    "47/-/-/- 2024 A: 7=-1.0000",
    "47/-/-/- 2025 A: ob=-1.0000",
};

// After the year-end of 2025 as well: Bank 10.0001, Bank North 1234.5678 and
// Petty cash -1.0000 carried; Payables closes at 0 and gets no row; retained
// earnings -733.5677 plus the 2025 income -10.0001 - 500.0001 = -1243.5679.
const TRows kClosed2025 = Join({kClosed2024,
                               {"1/-/-/- 2026 A: ob=10.0001", "1/1/-/- 2026 A: ob=1234.5678",
                                "14/-/-/- 2026 A: ob=-1243.5679", "47/-/-/- 2026 A: ob=-1.0000"}});

class LedgerEndToEndTest : public LedgerAcceptanceTest {
protected:
    void Expect(const char* step, const TRows& jv, const TRows& history, const TRows& actual) {
        SCOPED_TRACE(step);
        EXPECT_EQ(JVRows(), jv);
        EXPECT_EQ(HistRows(), history);
        EXPECT_EQ(ActualRows(), SortedByAccount(actual));
        EXPECT_EQ(Unbalanced(), TRows{});
        EXPECT_EQ(NewTexts(), TRows{});
    }
    int FiscalYear() { return main->tblCompany->FieldByName("FiscalYear")->AsInteger(); }
    // The company window's Year-End: the dialog's OK, then Yes to closing the
    // year for good, and the company record saved.
    void YearEnd() {
        auto* company = new TfrmCompany();
        script_.OnModal([](TForm& form) { static_cast<TfrmYearEnd&>(form).btnOK->click(); }).Answer(mrYes);
        RunGuarded([&] { company->btnYearEndClick(); });
        RunGuarded([&] { company->btnOKClick(); });
        Application().ProcessMessages();
        ASSERT_EQ(NewTexts().size(), 1u);  // the closing question
    }
};

TEST_F(LedgerEndToEndTest, PostUnpostCloseUnpostAllAndPurge) {
    CreateLedger();
    EnterVouchers();
    Expect("entered", JVs(false, false, false, false), {}, {});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JVDet", [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"10"});

    ASSERT_EQ(Post(), mrOk);
    Expect("posted", JVs(true, true, true, true), Join({kHistory1, kHistory2to4}), kAllPosted);

    // The cash sale comes out: its history goes, its amounts return to 0 in
    // the rows that posting made.
    Unpost(1);
    TRows unposted = kAllPosted;
    for (std::string& row : unposted) {
        if (row.find(" 2024 A: 3=") != std::string::npos) row = row.substr(0, row.find("3=") + 2) + "0.0000";
    }
    Expect("cash sale unposted", JVs(false, true, true, true), kHistory2to4, unposted);

    ASSERT_EQ(Post(), mrOk);
    const TRows reposted = Join({kHistory2to4, kHistory1});
    Expect("posted again", JVs(true, true, true, true), reposted, kAllPosted);

    YearEnd();
    EXPECT_EQ(FiscalYear(), 2025);
    Expect("2024 closed", JVs(true, true, true, true), reposted, kClosed2024);

    // A voucher of the closed year stays posted.
    {
        QPointer<TfrmJV> window = new TfrmJV();
        window->OpenVoucher(1);
        window->Show();
        script_.Answer(mrOk);
        RunGuarded([&] { window->btnUnpostClick(); });
        EXPECT_EQ(NewTexts(), TRows{"JV is from a previous closed year.\n\nYou need to re-open the year before you can "
                                   "unpost this JV.\nMenu File | General | Your Company\nChange the Fiscal Year."});
        window->Close();
        Application().ProcessMessages();
    }

    script_.Answer(mrOk);
    ASSERT_TRUE(UnpostAllJournalVouchers());
    NewTexts();
    EXPECT_EQ(FiscalYear(), 2024);
    Expect("all unposted", JVs(false, false, false, false), {}, {});

    ASSERT_EQ(Post(), mrOk);
    Expect("all posted again", JVs(true, true, true, true), Join({kHistory1, kHistory2to4}), kAllPosted);

    YearEnd();
    YearEnd();
    EXPECT_EQ(FiscalYear(), 2026);
    Expect("2024 and 2025 closed", JVs(true, true, true, true), Join({kHistory1, kHistory2to4}), kClosed2025);

    // Purging before 2025 takes the vouchers of 2024 and their lines; history
    // and amounts stay, and Unpost All is refused from now on.
    {
        QPointer<TfrmPurge> purge = new TfrmPurge();
        purge->show();
        Application().ProcessMessages();
        EXPECT_EQ(purge->editYear->text(), QStringLiteral("2023"));
        purge->editYear->setText(QStringLiteral("2025"));
        script_.Answer(mrOk);
        RunGuarded([&] { purge->btnOKClick(); });
        EXPECT_EQ(purge->ModalResult(), mrOk);
        EXPECT_EQ(NewTexts().size(), 1u);
        delete purge;
    }
    Expect("purged", {JVs(true, true, true, true)[3]}, Join({kHistory1, kHistory2to4}), kClosed2025);
    EXPECT_EQ(Rows("SELECT JVID, COUNT(*) FROM JVDet GROUP BY JVID",
                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString() + ":" + q.Fields()[1]->AsString(); }),
              TRows{"4:2"});
    script_.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(UnpostAllJournalVouchers());
    EXPECT_EQ(NewTexts().back(), "Global Unpost cannot be used because old JVs have been purged.\n\nThey are no longer "
                                 "available to be reposted, so would be missing from History and Totals.");
    Expect("Unpost All refused", {JVs(true, true, true, true)[3]}, Join({kHistory1, kHistory2to4}), kClosed2025);
}

// Pins Unpost All leaving the period ranges of the year-end on the year after
// the one it reopens: every voucher of the reopened year asked "GL Period is
// not within expected range", and Return on that question cancelled the save.
TEST_F(LedgerEndToEndTest, UnpostAllTakesThePeriodRangesBackWithTheYear) {
    CreateLedger();
    EnterVouchers();
    ASSERT_EQ(Post(), mrOk);
    // The company's fiscal year, default period, warn range and error range.
    auto ranges = [this] {
        main->tblCompany->Refresh();
        auto year = [this](const char* name) {
            const TField* f = main->tblCompany->FieldByName(name);
            return f->IsNull() ? std::string("-") : f->AsString();
        };
        return year("FiscalYear") + " " + year("DefaultPeriodPP") + "/" + year("DefaultPeriodYYYY") + " " +
               year("WPeriodFromPP") + "/" + year("WPeriodFromYYYY") + "-" + year("WPeriodToPP") + "/" +
               year("WPeriodToYYYY") + " " + year("EPeriodFromPP") + "/" + year("EPeriodFromYYYY") + "-" +
               year("EPeriodToPP") + "/" + year("EPeriodToYYYY");
    };
    auto count = [this](const std::string& where) {
        return Rows("SELECT COUNT(*) FROM JV WHERE " + where, [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
    };
    // A voucher of the reopened year saves without a question, and everything
    // posts again.
    auto reopenedYearVoucher = [&](int day) {
        EnterVoucher({2024, 11, day, "Late invoice", false,
                      {{"75.25", nullptr, kBank, {0, 0, 0}, nullptr}, {nullptr, "75.25", kSales, {0, 0, 0}, nullptr}}});
        EXPECT_EQ(count("GLYear = 2024 AND GLPeriod = 11 AND TransDescription = 'Late invoice'"),
                  TRows{std::to_string(day)});
        ASSERT_EQ(Post(), mrOk);
        EXPECT_EQ(count("Posted = false"), TRows{"0"});
        EXPECT_EQ(Unbalanced(), TRows{});
    };

    YearEnd();
    ASSERT_EQ(ranges(), "2025 -/- 1/2025-12/2025 -/---/-");
    script_.Answer(mrOk);
    ASSERT_TRUE(UnpostAllJournalVouchers());
    NewTexts();
    EXPECT_EQ(ranges(), "2024 -/- 1/2024-12/2024 -/---/-");
    reopenedYearVoucher(1);

    // Closed again, with an error range set after the close: it moves back too.
    YearEnd();
    ASSERT_EQ(ranges(), "2025 -/- 1/2025-12/2025 -/---/-");
    main->tblCompany->Edit();
    main->tblCompany->FieldByName("EPeriodFromYYYY")->SetAsInteger(2025);
    main->tblCompany->FieldByName("EPeriodFromPP")->SetAsInteger(1);
    main->tblCompany->FieldByName("EPeriodToYYYY")->SetAsInteger(2026);
    main->tblCompany->FieldByName("EPeriodToPP")->SetAsInteger(6);
    main->tblCompany->Post();
    script_.Answer(mrOk);
    ASSERT_TRUE(UnpostAllJournalVouchers());
    NewTexts();
    EXPECT_EQ(ranges(), "2024 -/- 1/2024-12/2024 1/2024-6/2025");
    reopenedYearVoucher(2);

    // A year-end again rolls the ranges forward from the reopened year.
    YearEnd();
    EXPECT_EQ(ranges(), "2025 -/- 1/2025-12/2025 -/---/-");
}

std::string ClosingQuestion(int year) {
    const std::string y = std::to_string(year), next = std::to_string(year + 1);
    return "Year End: Permanently close " + y + "?\n\nGL balances have been carried forward, etc. so you can now "
           "print financial statements for " + next + ".  You can leave " + y + " open if there will be more "
           "transactions.";
}

// Faults pinned: the year-end's close was split between the carry-forward
// (written at the dialog's OK) and the new fiscal year (stored only at the
// company window's OK): Cancel after Yes kept the year open with the next
// year's openings written, a voucher posted between the two was left out of
// the openings, and a second Year-End in the same window, or one after typing
// a year back, said the year had been changed by another user.
TEST_F(LedgerEndToEndTest, TheYearClosesAtYesWithTheOpeningsOfWhatIsPostedThen) {
    CreateLedger();
    EnterVouchers();
    ASSERT_EQ(Post(), mrOk);
    // The fiscal year as the main window and the store hold it, and the
    // openings of that year against the history of the year before.
    auto agree = [this](int fiscalYear) {
        EXPECT_EQ(FiscalYear(), fiscalYear);
        EXPECT_EQ(StoredYear(), fiscalYear);
        EXPECT_EQ(StoredOpenings(fiscalYear), OpeningsFromHistory(fiscalYear - 1));
        EXPECT_EQ(Unbalanced(), TRows{});
    };
    auto dialogOK = [](TForm& form) { static_cast<TfrmYearEnd&>(form).btnOK->click(); };
    const TVoucher lateSale{2024, 12, 20, "Late sale", false,
                            {{"100", nullptr, kBank, {0, 0, 0}, nullptr},
                             {nullptr, "100", kSales, {0, 0, 0}, nullptr}}};

    {
        SCOPED_TRACE("a sale posted between the carry-forward and Yes, then Cancel");
        QPointer<TfrmCompany> company = new TfrmCompany();
        script_.OnModal([&](TForm& form) {
            dialogOK(form);
            EnterVoucher(lateSale);
            ASSERT_EQ(Post(), mrOk);
        }).Answer(mrYes);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), TRows{ClosingQuestion(2024)});
        EXPECT_EQ(company->tblCompany->State(), dsBrowse);
        EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
        company->btnCancelClick();
        Application().ProcessMessages();
        EXPECT_TRUE(company.isNull());
        agree(2025);
        TRows closed = kClosed2024;
        closed.push_back("1/-/-/- 2024 A: 12=100.0000");
        closed.push_back("4/-/-/- 2024 A: 12=-100.0000");
        for (std::string& row : closed) {
            if (row == "1/-/-/- 2025 A: 2=10.0001") row = "1/-/-/- 2025 A: ob=100.0000 2=10.0001";
            if (row == "4/-/-/- 2025 A: 2=-10.0001") row = "4/-/-/- 2025 A: ob=0.0000 2=-10.0001";
            if (row == "14/-/-/- 2025 A: ob=-733.5677") row = "14/-/-/- 2025 A: ob=-833.5677";
        }
        EXPECT_EQ(ActualRows(), SortedByAccount(closed));
    }
    {
        SCOPED_TRACE("No leaves the year open with the next year's openings written");
        QPointer<TfrmCompany> company = new TfrmCompany();
        script_.OnModal(dialogOK).Answer(mrNo);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), TRows{ClosingQuestion(2025)});
        RunGuarded([&] { company->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_EQ(FiscalYear(), 2025);
        EXPECT_EQ(StoredYear(), 2025);
        EXPECT_EQ(StoredOpenings(2026), OpeningsFromHistory(2025));
    }
    {
        SCOPED_TRACE("2024 opened again by typing it back, a refund posted into it, closed again");
        QPointer<TfrmCompany> company = new TfrmCompany();
        TVOVIDATable& record = *company->tblCompany;
        record.Edit();
        record.FieldByName("FiscalYear")->SetText("24");
        for (const char* field : {"WPeriodFromPP", "WPeriodFromYYYY", "WPeriodToPP", "WPeriodToYYYY"}) {
            record.FieldByName(field)->Clear();
        }
        RunGuarded([&] { company->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_EQ(FiscalYear(), 2024);
        EnterVoucher({2024, 12, 21, "Refund", false,
                      {{"40", nullptr, kSales, {0, 0, 0}, nullptr}, {nullptr, "40", kBank, {0, 0, 0}, nullptr}}});
        ASSERT_EQ(Post(), mrOk);
        // Twice in a row in one window, the second time with a change saved
        // by "Save now?".
        company = new TfrmCompany();
        script_.OnModal(dialogOK).Answer(mrYes);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), TRows{ClosingQuestion(2024)});
        agree(2025);
        company->tblCompany->Edit();
        company->tblCompany->FieldByName("Phone")->SetAsString("555-0100");
        script_.Answer(mrYes).OnModal(dialogOK).Answer(mrYes);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), (TRows{"Changes must be saved before year-end can proceed...\nSave now?",
                                     ClosingQuestion(2025)}));
        RunGuarded([&] { company->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(company.isNull());
        agree(2026);
        EXPECT_EQ(StoredOpenings(2025), OpeningsFromHistory(2024));
    }
    {
        SCOPED_TRACE("2025 typed back and closed at once");
        QPointer<TfrmCompany> company = new TfrmCompany();
        company->tblCompany->Edit();
        company->tblCompany->FieldByName("FiscalYear")->SetText("25");
        script_.Answer(mrYes).OnModal(dialogOK).Answer(mrYes);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), (TRows{"Changes must be saved before year-end can proceed...\nSave now?",
                                     ClosingQuestion(2025)}));
        company->btnCancelClick();
        Application().ProcessMessages();
        agree(2026);
    }
    {
        SCOPED_TRACE("a voucher of the year saved between the carry-forward and Yes refuses the close");
        QPointer<TfrmCompany> company = new TfrmCompany();
        script_.OnModal([&](TForm& form) {
            dialogOK(form);
            EnterVoucher({2026, 3, 1, "Unposted", false,
                          {{"5", nullptr, kBank, {0, 0, 0}, nullptr}, {nullptr, "5", kSales, {0, 0, 0}, nullptr}}});
        }).Answer(mrYes).Answer(mrOk);
        RunGuarded([&] { company->btnYearEndClick(); });
        EXPECT_EQ(NewTexts(), (TRows{ClosingQuestion(2026),
                                     "Unable to run year-end...\nUnposted JVs exist for year to be closed."}));
        EXPECT_EQ(company->tblCompany->State(), dsBrowse);
        EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);
        EXPECT_EQ(FiscalYear(), 2026);
        EXPECT_EQ(StoredYear(), 2026);
        company->btnCancelClick();
        Application().ProcessMessages();
    }
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel
