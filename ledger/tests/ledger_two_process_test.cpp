// Two copies of the program on one company folder, this process and the test
// program started again, each with its own engine: both post at once (the second answers Retry
// until the first has committed), one saves a voucher while the other posts,
// both edit one voucher (record lock, retry prompt), one unposts while the
// other posts. Each step is held at its critical point by signals between the
// two. At the end each voucher is posted once, history holds one row per line
// (two when auto-reversing), each amount row is the sum worked out from the
// voucher lines, and every table of the company verifies.
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ledger/gl_account_form.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/stored_voucher.h"
#include "ledger/year_end_form.h"
#include "shell/company_form.h"
#include "shell/users_form.h"
#include "storage/components/engine_component.h"
#include "ledger/tests/ledger_two_process_fixture.h"

namespace ostrel {
namespace {

const QString kJVLockPrompt =
    QStringLiteral("Unable to lock JVs table... this table is being updated by another process (such as New/Edit).");
// A write refused, once the engine's wait ran out, while the other copy holds
// a table it needs: "The journal vouchers are being changed by another user;
// try again in a moment." (which of the tables the other copy holds is met
// first depends on their order in the lock file), never the engine's words.
bool SaidPlainly(const std::string& text) {
    return text.rfind("The ", 0) == 0 && text.ends_with(" being changed by another user; try again in a moment.");
}

const QString kRecordLockedPrompt = QStringLiteral(
    "The journal voucher 1005 you are trying to edit or delete is currently locked. Do you want to try again?\n\nThis "
    "would happen if the record (customer, invoice, etc.) is currently being edited by another person or process.");


// The other copy of the program (StartOtherCopy): the same test program
// started again on the company folder, signalling through the pipes it was
// handed. Each step waits for this side's signal and answers with its own.
TEST_F(LedgerTwoProcessTest, DISABLED_OtherCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    TAnswering answers([](const QString&) { return mrNone; });
    // Holds its posting after the first voucher until the other side says so.
    auto holdAt = [&](int step) {
        return [&, step, held = false](int) mutable {
            if (held) return;
            held = true;
            toHere.Post(static_cast<char>(step));
            toOther.Wait();
        };
    };
    // Both post.
    ASSERT_EQ(PostJournalVouchers(holdAt(1)), mrOk);
    toHere.Post(2);
    // Saves a voucher of its own and posts it while the other side saves one.
    ASSERT_EQ(toOther.Wait(), 2);
    QPointer<TfrmJV> window = NewVoucher({2025, 3, 1, "Rent", false,
                                          {{"750.25", nullptr, kOfficeSupplies, {kSouth, 0, 0}, nullptr},
                                           {nullptr, "750.25", kBank, {0, 0, 0}, nullptr}}});
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    ASSERT_TRUE(window.isNull());
    ASSERT_EQ(PostJournalVouchers(holdAt(3)), mrOk);
    toHere.Post(4);
    // Edits the voucher the other side holds in edit: the record lock's
    // prompt is answered Yes once the other side has let go.
    ASSERT_EQ(toOther.Wait(), 4);
    {
        TAnswering retry([&, count = 0](const QString& text) mutable {
            if (text != kRecordLockedPrompt) return mrNone;
            if (count++ == 0) {
                toHere.Post(5);
                toOther.Wait();
            }
            return count < 100 ? mrYes : mrNo;
        });
        window = OpenVoucher(5);
        RunGuarded([&] { window->tblJV->Edit(); });
        EXPECT_GE(retry.Count(kRecordLockedPrompt), 1);
        ASSERT_EQ(window->tblJV->State(), dsEdit);
        window->tblJV->FieldByName("TransDescription")->SetAsString("Telephone, checked");
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        ASSERT_TRUE(window.isNull());
    }
    toHere.Post(6);
    // Posts while the other side unposts.
    ASSERT_EQ(toOther.Wait(), 6);
    ASSERT_EQ(PostJournalVouchers(holdAt(7)), mrOk);
    toHere.Post(8);
    EXPECT_EQ(answers.shown, std::vector<std::string>{});
}

TEST_F(LedgerTwoProcessTest, TwoCopiesPostSaveEditAndUnpostAtOnce) {
    CreateLedger();
    EnterVouchers();
    CloseCompany();
    // A write here that meets the other copy's transaction gives up after a
    // few tries instead of waiting for it.
    TVOVIDAEngine& engine = *GetEngineComponent();
    engine.SetActive(false);
    engine.SetTableWriteLockRetryCount(20);
    engine.SetTableTransLockRetryCount(20);

    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_OtherCopy", toOther, toHere));

    // Both post: the other copy holds its run after the first voucher; this
    // one is refused the JV lock and retries until the other has committed,
    // then finds nothing left to post and says that they were posted.
    ASSERT_EQ(Reached(toHere, other), 1);
    OpenCompany();
    {
        const QString postedElsewhere = QStringLiteral("The JV(s) have already been posted by another user.");
        TAnswering answers(RetryLocks(kJVLockPrompt, [&] { toOther.Post(1); }));
        EXPECT_EQ(Post(), mrOk);
        EXPECT_GE(answers.Count(kJVLockPrompt), 1);
        EXPECT_EQ(answers.Count(postedElsewhere), 1);
        EXPECT_EQ(answers.shown.size(), static_cast<std::size_t>(answers.Count(kJVLockPrompt)) + 1);
        EXPECT_EQ(answers.shown.back(), postedElsewhere.toStdString());
    }
    ASSERT_EQ(Reached(toHere, other), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JV WHERE Posted = true", [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"4"});
    EXPECT_EQ(HistRows().size(), 12u);

    // One saves while the other posts: this copy's voucher can't be saved
    // while the other holds the JV table, the window keeps its lines, and OK
    // after the other's run saves it unposted.
    QPointer<TfrmJV> window = NewVoucher({2025, 3, 2, "Telephone", false,
                                          {{"42.4242", nullptr, kOfficeSupplies, {0, kRetail, 0}, "March"},
                                           {nullptr, "42.4242", kPettyCash, {0, 0, 0}, nullptr}}});
    toOther.Post(2);
    ASSERT_EQ(Reached(toHere, other), 3);
    script_.Answer(mrOk);
    RunGuarded([&] { window->btnOKClick(); });
    const TRows refused = NewTexts();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(SaidPlainly(refused[0])) << refused[0];
    Application().ProcessMessages();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->tblJVDet->RecordCount(), 2);
    toOther.Post(3);
    ASSERT_EQ(Reached(toHere, other), 4);
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_EQ(JVRows(), (TRows{"1 1001 2024/3 Cash sale posted 1234.5678",
                               "2 1002 2024/12 Accrued salary AR posted 500.0001",
                               "3 1003 2024/7 Supplies posted 1.0000", "4 1004 2025/2 Deposit posted 10.0001",
                               "5 1005 2025/3 Telephone unposted 42.4242", "6 1006 2025/3 Rent posted 750.2500"}));

    // Both edit voucher 5: this copy holds it in edit; the other is asked
    // whether to try again, and gets it once this copy lets go.
    window = OpenVoucher(5);
    window->tblJV->Edit();
    toOther.Post(4);
    ASSERT_EQ(Reached(toHere, other), 5);
    window->btnCancelClick();
    Application().ProcessMessages();
    toOther.Post(5);
    ASSERT_EQ(Reached(toHere, other), 6);
    EXPECT_EQ(JVRows()[4], "5 1005 2025/3 Telephone, checked unposted 42.4242");

    // One unposts while the other posts: this copy waits for the GL Actual
    // lock that the other's run holds, then takes the cash sale back.
    toOther.Post(6);
    ASSERT_EQ(Reached(toHere, other), 7);
    {
        TAnswering answers(RetryLocks(kGLActualLockPrompt, [&] { toOther.Post(7); }, mrYes));
        window = OpenVoucher(1);
        RunGuarded([&] { window->btnUnpostClick(); });
        EXPECT_GE(answers.Count(kGLActualLockPrompt), 1);
        EXPECT_EQ(answers.Count(QStringLiteral("Unpost this JV?")), 1);
        window->Close();
        Application().ProcessMessages();
    }
    ASSERT_EQ(Reached(toHere, other), 8);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(JVRows()[0], "1 1001 2024/3 Cash sale unposted 1234.5678");
    EXPECT_EQ(JVRows()[4], "5 1005 2025/3 Telephone, checked posted 42.4242");

    ASSERT_EQ(Post(), mrOk);
    EXPECT_EQ(Rows("SELECT JVID FROM JV WHERE Posted = false", [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{});
    // History: one row per line, two for the auto-reversing voucher.
    EXPECT_EQ(Rows("SELECT JVID, COUNT(*) FROM GLHist GROUP BY JVID ORDER BY JVID",
                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString() + ":" + q.Fields()[1]->AsString(); }),
              (TRows{"1:3", "2:4", "3:3", "4:2", "5:2", "6:2"}));
    EXPECT_EQ(ActualRows(), ExpectedAmounts());
    EXPECT_EQ(Unbalanced(), TRows{});
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: runs Year-End on the company's fiscal
// year, deletes the account 5995 in the chart of accounts and signals 1; on
// the next signal posts every voucher and signals 2.
TEST_F(LedgerTwoProcessTest, DISABLED_ClosingCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    // Year-End from Your Company: the dialog carries the balances forward,
    // Yes closes the year for good, OK saves the company record.
    QPointer<TfrmCompany> company = new TfrmCompany();
    script_.OnModal([](TForm& form) { RunGuarded([&] { static_cast<TfrmYearEnd&>(form).btnOKClick(); }); })
        .Answer(mrYes);
    company->btnYearEndClick();
    RunGuarded([&] { company->btnOKClick(); });
    Application().ProcessMessages();
    ASSERT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
    {
        QPointer<TfrmGLAccounts> chart = new TfrmGLAccounts();
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccount", Variant("5995"), {}));
        script_.Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        delete chart;
    }
    toHere.Post(1);
    ASSERT_EQ(toOther.Wait(), 1);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    toHere.Post(2);
    EXPECT_EQ(NewTexts(), (TRows{"Year End: Permanently close 2024?\n\nGL balances have been carried forward, etc. so "
                                 "you can now print financial statements for 2025.  You can leave 2024 open if there "
                                 "will be more transactions.",
                                 "Delete '5995: Travel costs'?"}));
}

// Faults pinned: with the fiscal year closed by another copy of the program,
// this copy saved a voucher into the closed year (its check read the company
// record as this copy had loaded it); a voucher on an account the other copy
// had deleted was saved with a line on no account; and a posting that found
// the other copy had posted everything closed without a word, the list still
// showing the voucher unposted.
TEST_F(LedgerTwoProcessTest, NoSavingIntoAYearOrOnAnAccountTheOtherCopyClosedOrDeleted) {
    CreateLedger();
    NewAccount("5995", "Travel costs", 4);
    EnterVouchers();
    ASSERT_EQ(Post(), mrOk);
    EnterVoucher({2025, 3, 4, "Rent", false,
                  {{"750.25", nullptr, kOfficeSupplies, {0, 0, 0}, nullptr},
                   {nullptr, "750.25", kBank, {0, 0, 0}, nullptr}}});
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    const TRows travel = Rows("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '5995'",
                              [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
    ASSERT_EQ(travel.size(), 1u);
    const TRows vouchers = JVRows();
    const TRows history = HistRows();
    auto yearRows = [this](const char* year) {
        TRows rows;
        for (const std::string& row : ActualRows()) {
            if (row.find(std::string(" ") + year + " A:") != std::string::npos) rows.push_back(row);
        }
        return rows;
    };
    const TRows actual2024 = yearRows("2024");
    ASSERT_FALSE(actual2024.empty());

    // The list and two entry windows are open, with lines typed, while the
    // other copy closes 2024 and deletes Travel.
    auto* list = new TfrmJVs();
    list->Show();
    Application().ProcessMessages();
    QPointer<TfrmJV> closedYear = NewVoucher({2024, 12, 30, "Accrued rent", false,
                                              {{"100", nullptr, kOfficeSupplies, {0, 0, 0}, nullptr},
                                               {nullptr, "100", kBank, {0, 0, 0}, nullptr}}});
    QPointer<TfrmJV> taxi = NewVoucher({2025, 3, 5, "Taxi", false,
                                        {{nullptr, "35", kBank, {0, 0, 0}, nullptr},
                                         {"35", nullptr, std::stoi(travel[0]), {0, 0, 0}, "airport"}}});
    EXPECT_EQ(NewTexts(), TRows{});
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_ClosingCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 1);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);  // this copy's record, as loaded
    const TRows actual2025 = yearRows("2025");
    ASSERT_FALSE(actual2025.empty());

    // Both saves are refused, each window stays open with its lines, and
    // nothing is written.
    script_.Answer(mrOk);
    RunGuarded([&] { closedYear->btnOKClick(); });
    EXPECT_EQ(NewTexts(), TRows{"GL Period is prior to current fiscal year \nas defined by \"Your Company\"\n\n"
                                "Date: 30 Dec 2024, period 12/2024."});
    script_.Answer(mrOk);
    RunGuarded([&] { taxi->btnOKClick(); });
    EXPECT_EQ(NewTexts(), TRows{"GL Account '5995' of line 2 not found...\nIt may have been deleted by another user. Select "
                                "a different account."});
    Application().ProcessMessages();
    ASSERT_FALSE(closedYear.isNull());
    ASSERT_FALSE(taxi.isNull());
    EXPECT_EQ(closedYear->tblJVDet->RecordCount(), 2);
    EXPECT_EQ(taxi->tblJVDet->FieldByName("Seq")->AsInteger(), 2);
    EXPECT_EQ(JVRows(), vouchers);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JVDet WHERE GLAccountID = " + travel[0],
                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"0"});
    closedYear->btnCancelClick();
    taxi->btnCancelClick();
    Application().ProcessMessages();

    // This copy's posting dialog counted the rent voucher; the other copy
    // posts it before OK is pressed here: the dialog says so and the list
    // reads the voucher again.
    ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(5), {}));
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "No");
    script_.OnModal([&](TForm& form) {
        auto& dialog = static_cast<TfrmJVsPost&>(form);
        EXPECT_EQ(dialog.lblRecordCount->text(), QStringLiteral("1 JV(s) to be posted"));
        toOther.Post(1);
        ASSERT_EQ(Reached(toHere, other), 2);
        script_.Answer(mrOk);
        RunGuarded([&] { dialog.btnOKClick(); });
    });
    list->mnuPostClick();
    EXPECT_EQ(NewTexts(), TRows{"The JV(s) have already been posted by another user."});
    ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(5), {}));
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "Yes");
    EXPECT_EQ(other.Join(), 0);

    // Row for row: the vouchers as before with rent posted once, history as
    // before with the rent lines in 2025, 2024's amounts untouched, no line
    // or amount on the deleted account.
    TRows posted = vouchers;
    posted[4] = "5 1005 2025/3 Rent posted 750.2500";
    EXPECT_EQ(JVRows(), posted);
    TRows withRent = history;
    withRent.push_back("5 1005 GL/JV 2025-03-04 18/-/-/- 2025/3 750.2500 Rent");
    withRent.push_back("5 1005 GL/JV 2025-03-04 1/-/-/- 2025/3 -750.2500 Rent");
    EXPECT_EQ(HistRows(), withRent);
    EXPECT_EQ(yearRows("2024"), actual2024);
    for (const char* table : {"JVDet", "GLHist", "GLActual"}) {
        EXPECT_EQ(Rows(std::string("SELECT COUNT(*) FROM ") + table + " WHERE GLAccountID = " + travel[0],
                       [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
                  TRows{"0"})
            << table;
    }
    EXPECT_EQ(Unbalanced(), TRows{});
    delete list;  // closing only hides it
    CloseCompany();
    OpenCompany();
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: Year-End from Your Company. After the
// dialog's carry-forward it signals 1 and waits; Yes then closes the year, and
// where the company record is posted (inside the close's transaction, not yet
// committed) it signals 2 and waits again; after OK it signals 3.
TEST_F(LedgerTwoProcessTest, DISABLED_YearEndCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    QPointer<TfrmCompany> company = new TfrmCompany();
    company->tblCompany->AfterPost = [&](TDataSet*) {
        toHere.Post(2);
        toOther.Wait();
    };
    script_.OnModal([&](TForm& form) {
        static_cast<TfrmYearEnd&>(form).btnOK->click();
        toHere.Post(1);
        toOther.Wait();
    }).Answer(mrYes);
    RunGuarded([&] { company->btnYearEndClick(); });
    RunGuarded([&] { company->btnOKClick(); });
    toHere.Post(3);
    EXPECT_EQ(NewTexts(), (TRows{"Year End: Permanently close 2024?\n\nGL balances have been carried forward, etc. so "
                                 "you can now print financial statements for 2025.  You can leave 2024 open if there "
                                 "will be more transactions."}));
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
}

// Fault pinned: the other copy's Year-End wrote the next year's openings at its
// dialog's OK but stored the new fiscal year only at its company window's OK;
// a voucher this copy saved and posted into the closing year in between was
// left out of the openings, which then disagreed with the history. Now the
// close at Yes carries forward what is posted by then, and while it runs this
// copy can't save into the year; afterwards the year is closed.
TEST_F(LedgerTwoProcessTest, AYearEndClosesWithWhatTheOtherCopyPostedMeanwhile) {
    CreateLedger();
    EnterVouchers();
    ASSERT_EQ(Post(), mrOk);
    CloseCompany();
    // A save that meets the other copy's transaction gives up after a few tries.
    TVOVIDAEngine& engine = *GetEngineComponent();
    engine.SetActive(false);
    engine.SetTableWriteLockRetryCount(20);
    engine.SetTableTransLockRetryCount(20);

    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_YearEndCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 1);
    OpenCompany();
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    // Between the other copy's carry-forward and its Yes: a late sale of
    // 2024 saved and posted here.
    EnterVoucher({2024, 12, 20, "Late sale", false,
                  {{"100", nullptr, kBank, {0, 0, 0}, nullptr}, {nullptr, "100", kSales, {0, 0, 0}, nullptr}}});
    ASSERT_EQ(Post(), mrOk);
    toOther.Post(1);

    // While the close runs, a voucher of 2024 can't be saved: the window
    // keeps its lines.
    ASSERT_EQ(Reached(toHere, other), 2);
    QPointer<TfrmJV> window = NewVoucher({2024, 12, 22, "Later sale", false,
                                          {{"7", nullptr, kBank, {0, 0, 0}, nullptr},
                                           {nullptr, "7", kSales, {0, 0, 0}, nullptr}}});
    script_.Answer(mrOk);
    RunGuarded([&] { window->btnOKClick(); });
    TRows refused = NewTexts();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(SaidPlainly(refused[0])) << refused[0];
    Application().ProcessMessages();
    ASSERT_FALSE(window.isNull());
    toOther.Post(2);

    // Closed: the same save is refused as one into a closed year.
    ASSERT_EQ(Reached(toHere, other), 3);
    EXPECT_EQ(other.Join(), 0);
    script_.Answer(mrOk);
    RunGuarded([&] { window->btnOKClick(); });
    EXPECT_EQ(NewTexts(), TRows{"GL Period is prior to current fiscal year \nas defined by \"Your Company\"\n\n"
                                "Date: 22 Dec 2024, period 12/2024."});
    ASSERT_FALSE(window.isNull());
    window->btnCancelClick();
    Application().ProcessMessages();

    EXPECT_EQ(StoredYear(), 2025);
    EXPECT_EQ(StoredOpenings(2025), OpeningsFromHistory(2024));
    // Bank holds the late sale; retained earnings -733.5677 less the sale.
    EXPECT_EQ(StoredOpenings(2025),
              (TRows{"1/-/-/-: 100.0000", "1/1/-/-: 1234.5678", "3/-/-/-: -500.0001", "14/-/-/-: -833.5677",
                     "47/-/-/-: -1.0000"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JV WHERE GLYear = 2024",
                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"4"});
    EXPECT_EQ(Unbalanced(), TRows{});
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: opens the company folder it was handed,
// posts every voucher and signals 1.
TEST_F(LedgerTwoProcessTest, DISABLED_PostingCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    TAnswering answers([](const QString&) { return mrNone; });
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    toHere.Post(1);
    EXPECT_EQ(answers.shown, std::vector<std::string>{});
}

// Fault pinned: a voucher that another copy of the program posted opened as
// unposted in this copy (no POSTED label, no Unpost button, line buttons
// enabled, typing refused by a message naming a button that wasn't there),
// and the voucher list kept showing it unposted.
TEST_F(LedgerTwoProcessTest, AVoucherTheOtherCopyPostedOpensPosted) {
    CreateLedger();
    EnterVouchers();
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    // The list and one entry window are open while the other copy posts.
    auto* list = new TfrmJVs();
    list->Show();
    Application().ProcessMessages();
    ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(4), {}));
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "No");
    QPointer<TfrmJV> early = OpenVoucher(3);
    EXPECT_FALSE(early->lblPosted->isVisible());

    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_PostingCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 1);
    EXPECT_EQ(other.Join(), 0);

    // A window opened on the voucher (as GL History opens one) reads it as
    // stored: posted.
    {
        QPointer<TfrmJV> direct = OpenVoucher(4);
        EXPECT_TRUE(direct->lblPosted->isVisible());
        EXPECT_TRUE(direct->btnUnpost->isVisible());
        EXPECT_FALSE(direct->btnNew->isEnabled());
        direct->Close();
        Application().ProcessMessages();
    }
    // Edit from the list reads the voucher again: the list's row and the
    // entry window show it posted.
    list->mnuEditClick();
    auto* entry = qobject_cast<TfrmJV*>(Application().FindForm(QStringLiteral("frmJV_1")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tblJV->FieldByName("JVID")->AsInteger(), 4);
    EXPECT_EQ(list->tblJV->FieldByName("JVID")->AsInteger(), 4);
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "Yes");
    EXPECT_TRUE(entry->lblPosted->isVisible());
    EXPECT_TRUE(entry->btnUnpost->isVisible());
    EXPECT_FALSE(entry->btnNew->isEnabled());
    EXPECT_FALSE(entry->btnDelete->isEnabled());
    EXPECT_EQ(NewTexts(), TRows{});

    // The window opened before: the first change meets the record changed
    // since it was read, says so and reads it again, and the window shows it
    // posted; the next change is refused with the message that points at the
    // Unpost button, which is there now.
    script_.Answer(mrOk);
    RunGuarded([&] { early->tblJVDet->Edit(); });
    EXPECT_EQ(NewTexts(), TRows{"The journal voucher 1003 you are trying to edit or delete has been changed or "
                                "deleted since last retrieved.\nData will now be refreshed."});
    EXPECT_EQ(early->tblJV->State(), dsBrowse);
    EXPECT_EQ(early->tblJVDet->State(), dsBrowse);
    EXPECT_TRUE(early->lblPosted->isVisible());
    EXPECT_TRUE(early->btnUnpost->isVisible());
    EXPECT_FALSE(early->btnNew->isEnabled());
    script_.Answer(mrOk);
    RunGuarded([&] { early->tblJVDet->Edit(); });
    const TRows refused = NewTexts();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].substr(0, 28), "Posted JVs cannot be changed");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JV WHERE Posted = false", [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"0"});
}


// The other copy for the test below: signals 0 once the company is open, then
// changes the amounts of lines 2 and 3 of the cash sale (its total stays) and
// saves, once straight away (signal 1) and once after holding the voucher in
// edit until told (signals 2 and 3).
TEST_F(LedgerTwoProcessTest, DISABLED_LineEditingCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    TAnswering answers([](const QString&) { return mrNone; });
    toHere.Post(0);
    auto changeLines = [](TfrmJV& window, const char* second, const char* third) {
        TVOVIDATable& lines = *window.tblJVDet;
        lines.First();
        lines.Next();
        lines.Edit();
        lines.FieldByName("Credit")->SetText(second);
        lines.Post();
        lines.Next();
        lines.Edit();
        lines.FieldByName("Credit")->SetText(third);
        lines.Post();
    };
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(toOther.Wait(), round);
        QPointer<TfrmJV> window = OpenVoucher(1);
        RunGuarded([&] { changeLines(*window, round == 1 ? "990.1234" : "980.1234",
                                     round == 1 ? "244.4444" : "254.4444"); });
        if (round == 2) {
            toHere.Post(2);
            ASSERT_EQ(toOther.Wait(), 3);
        }
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        ASSERT_TRUE(window.isNull());
        toHere.Post(round == 1 ? 1 : 3);
    }
    EXPECT_EQ(answers.shown, std::vector<std::string>{});
}

// Fault pinned: a voucher's lines saved in one copy were written over by the
// lines another copy had loaded before, without a word, whenever the change
// left the voucher's total as it was (the header alone was compared), also
// after the record lock's retry question.
TEST_F(LedgerTwoProcessTest, ASaveNeverWritesOverLinesTheOtherCopyChanged) {
    CreateLedger();
    EnterVouchers();
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    const QString changed = QStringLiteral(
        "The journal voucher 1001 you are trying to edit or delete has been changed or deleted since last "
        "retrieved.\nData will now be refreshed.");
    const QString locked = QStringLiteral(
        "The journal voucher 1001 you are trying to edit or delete is currently locked. Do you want to try "
        "again?\n\nThis would happen if the record (customer, invoice, etc.) is currently being edited by another "
        "person or process.");
    auto lines = [this] {
        return Rows("SELECT * FROM JVDet WHERE JVID = 1 ORDER BY Seq", [](TVOVIDAQuery& q) {
            return Text(q.FieldByName("Seq")) + " " + Key(q) + " " + Money(q.FieldByName("GLAmount")) + " " +
                   Text(q.FieldByName("LineDescription"));
        });
    };
    auto memoryLines = [](TfrmJV& window) {
        TRows rows;
        TVOVIDATable& t = *window.tblJVDet;
        for (t.First(); !t.Eof(); t.Next()) rows.push_back(Money(t.FieldByName("GLAmount")) + " " + Text(t.FieldByName("LineDescription")));
        return rows;
    };
    // The user's own change: a description on line 1.
    auto describeFirstLine = [](TfrmJV& window, const char* text) {
        window.tblJVDet->First();
        window.tblJVDet->Edit();
        window.tblJVDet->FieldByName("LineDescription")->SetAsString(text);
        window.tblJVDet->Post();
    };

    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_LineEditingCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 0);

    // The other copy saves while this one shows the voucher: the first change
    // here is told of it and finds the stored lines; done again, it is saved
    // beside the other copy's amounts.
    QPointer<TfrmJV> window = OpenVoucher(1);
    toOther.Post(1);
    ASSERT_EQ(Reached(toHere, other), 1);
    script_.Answer(mrOk);
    RunGuarded([&] { describeFirstLine(*window, "banked"); });
    EXPECT_EQ(NewTexts(), TRows{changed.toStdString()});
    EXPECT_EQ(window->tblJV->State(), dsBrowse);
    EXPECT_EQ(memoryLines(*window), (TRows{"1234.5678 -", "-990.1234 north", "-244.4444 south retail"}));
    RunGuarded([&] { describeFirstLine(*window, "banked"); });
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_EQ(lines(), (TRows{"1 1/1/-/- 1234.5678 banked", "2 4/1/-/- -990.1234 north",
                              "3 4/2/1/- -244.4444 south retail"}));

    // The other copy holds the voucher in edit: the lock's question comes
    // here, the other copy saves meanwhile, and Yes finds its change.
    window = OpenVoucher(1);
    toOther.Post(2);
    ASSERT_EQ(Reached(toHere, other), 2);
    {
        TAnswering answers([&, count = 0](const QString& text) mutable {
            if (text != locked) return mrOk;
            if (count++ == 0) {
                toOther.Post(3);
                EXPECT_EQ(Reached(toHere, other), 3);
            }
            return count < 100 ? mrYes : mrNo;
        });
        RunGuarded([&] { describeFirstLine(*window, "banked twice"); });
        ASSERT_GE(answers.shown.size(), 2u);
        EXPECT_EQ(answers.shown.front(), locked.toStdString());
        EXPECT_EQ(answers.shown.back(), changed.toStdString());
        EXPECT_EQ(answers.Count(changed), 1);
    }
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(window->tblJV->State(), dsBrowse);
    EXPECT_EQ(memoryLines(*window), (TRows{"1234.5678 banked", "-980.1234 north", "-254.4444 south retail"}));
    RunGuarded([&] { describeFirstLine(*window, "banked twice"); });
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_EQ(lines(), (TRows{"1 1/1/-/- 1234.5678 banked twice", "2 4/1/-/- -980.1234 north",
                              "3 4/2/1/- -254.4444 south retail"}));
    EXPECT_EQ(JVRows()[0], "1 1001 2024/3 Cash sale unposted 1234.5678");
    main->tblUsers->Close();
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: deletes the account 9501 and the level-1
// sub-account 20 in the chart of accounts, makes 9502 and 30 in their dialogs
// (each takes the identifier of the one deleted) and signals 1.
TEST_F(LedgerTwoProcessTest, DISABLED_RecreatingCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    {
        QPointer<TfrmGLAccounts> chart = new TfrmGLAccounts();
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccount", Variant("9501"), {}));
        script_.Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        chart->cboSubaccount->setCurrentIndex(1);
        chart->cboSubaccountChange();
        ASSERT_TRUE(chart->tblGLAcSub->Locate("SubAccount", Variant("20"), {}));
        script_.Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        delete chart;
    }
    NewAccount("9502", "Equipment hire", 4);
    NewSubAccount(1, "30", "East Region");
    EXPECT_EQ(NewTexts(), (TRows{"Delete '9501: Temporary'?", "Delete '20: West Region'?"}));
    toHere.Post(1);
}

// Fault pinned: a line was stored on an account the user didn't choose. This
// copy has a voucher with a line on 9501 and sub-account 20, not saved; the
// other copy deletes both and makes 9502 and 30, which take their identifiers
// (the highest plus one). OK here saved the line on 9502 and 30 without a
// word while the window showed 9501 and 20. Now each save is refused, naming
// what the line was made with, until the account and the sub-account are
// picked again; then the voucher saves and posts on them.
TEST_F(LedgerTwoProcessTest, ALineIsNeverStoredOnAnAccountTheOtherCopyMadeInPlaceOfItsOwn) {
    CreateLedger();
    NewAccount("9501", "Temporary", 4);
    NewSubAccount(1, "20", "West Region");
    auto single = [this](const std::string& select) {
        const TRows rows = Rows(select, [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
        return rows.size() == 1 ? std::stoi(rows[0]) : 0;
    };
    const int account = single("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '9501'");
    const int sub = single("SELECT SubAccountID FROM GLAcSub1 WHERE SubAccount = '20'");
    ASSERT_GT(account, 0);
    ASSERT_GT(sub, 0);
    QPointer<TfrmJV> window = NewVoucher({2024, 5, 2, "Hire", false,
                                          {{"80", nullptr, account, {sub, 0, 0}, "drill"},
                                           {nullptr, "80", kBank, {0, 0, 0}, nullptr}}});
    EXPECT_EQ(NewTexts(), TRows{});
    {
        Channel toOther, toHere;
        ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_RecreatingCopy", toOther, toHere));
        ASSERT_EQ(Reached(toHere, other), 1);
        EXPECT_EQ(other.Join(), 0);
    }
    ASSERT_EQ(single("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '9502'"), account);
    ASSERT_EQ(single("SELECT SubAccountID FROM GLAcSub1 WHERE SubAccount = '30'"), sub);

    const TRows vouchers = JVRows();
    auto ok = [&] {
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        return NewTexts();
    };
    auto pickAgain = [&](const char* field, int id) {
        RunGuarded([&] {
            window->tblJVDet->First();
            window->tblJVDet->Edit();
            window->tblJVDet->FieldByName(field)->SetAsInteger(id);
            window->tblJVDet->Post();
        });
    };
    script_.Answer(mrOk);
    EXPECT_EQ(ok(), TRows{"GL Account '9501' of line 1 has been deleted or changed since the line was entered...\n"
                          "Select the account again."});
    ASSERT_FALSE(window.isNull());
    // The line now shows what its identifier names.
    EXPECT_EQ(window->tblJVDet->FieldByName("GLAccount")->AsString(), "9502");
    EXPECT_EQ(window->tblJVDet->FieldByName("SubAccount1")->AsString(), "30");
    pickAgain("GLAccountID", account);
    script_.Answer(mrOk);
    EXPECT_EQ(ok(), TRows{"Subaccount 1 '20' of line 1 has been deleted or changed since the line was entered...\n"
                          "Select the subaccount again."});
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(JVRows(), vouchers);
    EXPECT_EQ(single("SELECT COUNT(*) FROM JVDet"), 0);
    pickAgain("SubAccount1ID", sub);
    EXPECT_EQ(ok(), TRows{});
    EXPECT_TRUE(window.isNull());
    ASSERT_EQ(Post(), mrOk);
    EXPECT_EQ(HistRows(), (TRows{"1 1001 GL/JV 2024-05-02 " + std::to_string(account) + "/" + std::to_string(sub) +
                                     "/-/- 2024/5 80.0000 Hire drill",
                                 "1 1001 GL/JV 2024-05-02 1/-/-/- 2024/5 -80.0000 Hire"}));
    EXPECT_EQ(Unbalanced(), TRows{});
    CloseCompany();
    OpenCompany();
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: unposts the cash sale, deletes it and
// the deposit in the voucher list, and signals 1.
TEST_F(LedgerTwoProcessTest, DISABLED_DeletingCopy) {
    int fds[4];
    ASSERT_TRUE(OpenHandedCompany(fds));
    Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    TAnswering answers([](const QString& text) {
        return text == QStringLiteral("Unpost this JV?") ? mrYes
               : text.startsWith(QStringLiteral("Delete JV")) ? mrOk
                                                              : mrNone;
    });
    {
        QPointer<TfrmJV> window = OpenVoucher(1);
        RunGuarded([&] { window->btnUnpostClick(); });
        window->Close();
        Application().ProcessMessages();
    }
    auto* list = new TfrmJVs();
    list->Show();
    for (int jvid : {1, 4}) {
        ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(jvid), {}));
        RunGuarded([&] { list->mnuDeleteClick(); });
    }
    delete list;
    toHere.Post(1);
    EXPECT_EQ(answers.shown, (std::vector<std::string>{"Unpost this JV?", "Delete JV '1001'?", "Delete JV '1004'?"}));
}

// Fault pinned: a voucher that the other copy of the program deleted, shown
// here in an entry window, took the next voucher's header over its own lines at
// the first change, after the message that it had changed, and then showed
// "Table or backup file 'JVDet..' does not exist" at every further key;
// unposting it unposted the voucher next to it; Edit in the voucher list
// said "JV 4 not found", naming its identifier.
TEST_F(LedgerTwoProcessTest, AVoucherTheOtherCopyDeletedIsNamedAndItsWindowCloses) {
    CreateLedger();
    EnterVouchers();
    ASSERT_EQ(Post(), mrOk);
    Unpost(4);
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    // Each way into a change of the deposit in a window of its own, the
    // posted cash sale, and the supplies, which stay.
    QPointer<TfrmJV> lineEdit = OpenVoucher(4), newLine = OpenVoucher(4), header = OpenVoucher(4);
    QPointer<TfrmJV> posted = OpenVoucher(1), kept = OpenVoucher(3);
    auto* list = new TfrmJVs();
    list->Show();
    ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(4), {}));

    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_DeletingCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 1);
    EXPECT_EQ(other.Join(), 0);
    const TRows vouchers = JVRows();
    ASSERT_EQ(vouchers, (TRows{"2 1002 2024/12 Accrued salary AR posted 500.0001", "3 1003 2024/7 Supplies posted 1.0000"}));
    const TRows history = HistRows(), amounts = ActualRows();

    const struct {
        QPointer<TfrmJV>& window;
        std::function<void(TfrmJV&)> change;
        TRows texts;
    } cases[] = {
        {lineEdit, [](TfrmJV& w) { w.tblJVDet->Edit(); },
         {"The journal voucher 1004 has been deleted by another user."}},
        {newLine, [](TfrmJV& w) { w.btnNewClick(); }, {"The journal voucher 1004 has been deleted by another user."}},
        {header, [](TfrmJV& w) { w.editTransDescription->DataLink().EditForChange(); },
         {"The journal voucher 1004 has been deleted by another user."}},
        {posted, [](TfrmJV& w) { w.btnUnpostClick(); },
         {"Unpost this JV?", "The journal voucher 1001 has been deleted by another user."}},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.window.isNull());
        for (std::size_t i = 0; i < c.texts.size(); ++i) script_.Answer(i + 1 < c.texts.size() ? mrYes : mrOk);
        RunGuarded([&] { c.change(*c.window); });
        EXPECT_EQ(NewTexts(), c.texts);
        Application().ProcessMessages();
        EXPECT_TRUE(c.window.isNull()) << c.texts.back();
    }
    // The list, which still shows the deposit: Edit names it and opens nothing.
    const std::size_t windows = Application().Forms().size();
    script_.Answer(mrOk);
    RunGuarded([&] { list->mnuEditClick(); });
    EXPECT_EQ(NewTexts(), TRows{"The journal voucher 1004 has been deleted by another user."});
    EXPECT_EQ(Application().Forms().size(), windows);
    EXPECT_EQ(JVRows(), vouchers);
    EXPECT_EQ(HistRows(), history);
    EXPECT_EQ(ActualRows(), amounts);

    // The window on a voucher that is still there keeps its lines and saves.
    ASSERT_FALSE(kept.isNull());
    script_.Answer(mrYes);
    RunGuarded([&] { kept->btnUnpostClick(); });
    EXPECT_EQ(NewTexts(), TRows{"Unpost this JV?"});
    kept->tblJVDet->First();
    RunGuarded([&] {
        kept->tblJVDet->Edit();
        kept->tblJVDet->FieldByName("LineDescription")->SetAsString("copier paper");
        kept->tblJVDet->Post();
        kept->btnOKClick();
    });
    Application().ProcessMessages();
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_EQ(Rows("SELECT Seq, LineDescription FROM JVDet WHERE JVID = 3 ORDER BY Seq",
                   [](TVOVIDAQuery& q) { return Text(q.Fields()[1]); }),
              (TRows{"copier paper", "toner", "-"}));
    EXPECT_EQ(Unbalanced(), TRows{});
    delete list;  // closing only hides it
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Ticks or clears Suspended of the account (level 0) or sub-account id in its
// dialog, as a user does, and saves with OK.
void Suspend(int level, int id, bool on) {
    if (level == 0) {
        QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
        ASSERT_TRUE(dialog->tblGLAccnt->Locate("GLAccountID", Variant(id), {}));
        dialog->Show();
        dialog->tblGLAccnt->Edit();
        dialog->tblGLAccnt->FieldByName("Suspended")->SetAsBoolean(on);
        RunGuarded([&] { dialog->btnOKClick(); });
    } else {
        QPointer<TfrmGLAccountSub> dialog = new TfrmGLAccountSub();
        dialog->OpenLevel(level);
        ASSERT_TRUE(dialog->tblGLAcSub->Locate("SubAccountID", Variant(id), {}));
        dialog->Show();
        dialog->tblGLAcSub->Edit();
        dialog->tblGLAcSub->FieldByName("Suspended")->SetAsBoolean(on);
        RunGuarded([&] { dialog->btnOKClick(); });
    }
    Application().ProcessMessages();
}

}  // namespace

// Fault pinned: a line entered before its account or sub-account was
// suspended was saved and then posted onto it, one copy being enough: the
// save read each line's account as stored but not its Suspended flag, and
// posting read neither. Now both refuse, naming the voucher, the line and the
// account, at every level of the account key.
TEST_F(LedgerTwoProcessTest, ALineIsNeitherSavedNorPostedOnAnAccountSuspendedAfterItWasEntered) {
    CreateLedger();
    struct Case {
        int level, id;
    };
    const Case cases[] = {{0, kOfficeSupplies}, {1, kNorth}, {2, kRetail}, {3, kExport}};
    int jvNumber = 1001;
    for (const Case& c : cases) {
        const std::string number = Rows("SELECT " + std::string(c.level == 0 ? "GLAccount FROM GLAccnt WHERE GLAccountID"
                                                                              : "SubAccount FROM GLAcSub" +
                                                                                    std::to_string(c.level) +
                                                                                    " WHERE SubAccountID") +
                                            " = " + std::to_string(c.id),
                                        [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); })
                                       .at(0);
        const std::string what = (c.level == 0 ? std::string("GL Account") : "Subaccount " + std::to_string(c.level)) +
                                 " '" + number + "' of line 1";
        SCOPED_TRACE(what);
        const std::string jv = std::to_string(jvNumber++);
        QPointer<TfrmJV> window = NewVoucher({2024, 5, 2, "Hire", false,
                                              {{"12", nullptr, kOfficeSupplies, {kNorth, kRetail, kExport}, nullptr},
                                               {nullptr, "12", kBank, {0, 0, 0}, nullptr}}});
        Suspend(c.level, c.id, true);
        const TRows vouchers = JVRows();
        script_.Answer(mrOk);
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_EQ(NewTexts(), TRows{what + " of JV " + jv + " has been suspended...\nSelect a different " +
                                    (c.level == 0 ? "account" : "subaccount") + ", or clear Suspended in GL Accounts."});
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(JVRows(), vouchers);

        // Saved while it is not suspended, then suspended: not posted.
        Suspend(c.level, c.id, false);
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(NewTexts(), TRows{});
        Suspend(c.level, c.id, true);
        const TRows history = HistRows(), amounts = ActualRows();
        script_.Answer(mrOk);
        EXPECT_EQ(Post(), mrOk);
        EXPECT_EQ(NewTexts(), TRows{"Nothing was posted: JV " + jv + " of period 5/2024 cannot be posted: " + what +
                                    " has been suspended."});
        EXPECT_EQ(HistRows(), history);
        EXPECT_EQ(ActualRows(), amounts);
        Suspend(c.level, c.id, false);
        EXPECT_EQ(Post(), mrOk);
        EXPECT_EQ(NewTexts(), TRows{});
    }
    EXPECT_EQ(HistRows().size(), 8u);
    EXPECT_EQ(Unbalanced(), TRows{});
}

// The other copy for the test below: on each signal n it ticks (n odd) or
// clears (n even) Suspended of Office Supplies in its dialog and answers n;
// 100 ends it.
TEST_F(LedgerTwoProcessTest, DISABLED_SuspendingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    for (int step = copy->toOther.Wait(); step > 0 && step < 100; step = copy->toOther.Wait()) {
        Suspend(0, kOfficeSupplies, step % 2 == 1);
        copy->toHere.Post(static_cast<char>(step));
    }
    EXPECT_EQ(NewTexts(), TRows{});
}

// Fault pinned: with two copies, the other copy suspended Office Supplies
// while this copy's voucher on it was open, and this copy saved and posted
// the line onto it.
TEST_F(LedgerTwoProcessTest, ALineIsNeitherSavedNorPostedOnAnAccountTheOtherCopySuspended) {
    CreateLedger();
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);
    const std::string number =
        Rows("SELECT GLAccount FROM GLAccnt WHERE GLAccountID = " + std::to_string(kOfficeSupplies),
             [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); })
            .at(0);
    QPointer<TfrmJV> window = NewVoucher({2024, 5, 2, "Hire", false,
                                          {{"60", nullptr, kOfficeSupplies, {0, 0, 0}, nullptr},
                                           {nullptr, "60", kBank, {0, 0, 0}, nullptr}}});
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_SuspendingCopy", toOther, toHere));
    toOther.Post(1);
    ASSERT_EQ(Reached(toHere, other), 1);
    script_.Answer(mrOk);
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), TRows{"GL Account '" + number + "' of line 1 of JV 1001 has been suspended...\nSelect a "
                                "different account, or clear Suspended in GL Accounts."});
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(JVRows(), TRows{});
    toOther.Post(2);
    ASSERT_EQ(Reached(toHere, other), 2);
    RunGuarded([&] { window->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(window.isNull());
    toOther.Post(3);
    ASSERT_EQ(Reached(toHere, other), 3);
    script_.Answer(mrOk);
    EXPECT_EQ(Post(), mrOk);
    EXPECT_EQ(NewTexts(), TRows{"Nothing was posted: JV 1001 of period 5/2024 cannot be posted: GL Account '" +
                                number + "' of line 1 has been suspended."});
    EXPECT_EQ(HistRows(), TRows{});
    EXPECT_EQ(ActualRows(), TRows{});
    toOther.Post(100);
    EXPECT_EQ(other.Join(), 0);
}

// The other copy for the three tests below: once the company is open it
// signals 0; on the next signal n it makes the change n (whose check another
// copy can change), holding it after the check, before the write: it signals
// 1 there and waits; on the next signal it writes, and signals 2 once done.
TEST_F(LedgerTwoProcessTest, DISABLED_CheckHoldingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    Channel &toOther = copy->toOther, &toHere = copy->toHere;
    toHere.Post(0);
    const int which = toOther.Wait();
    // After the check of the write that is made now, before the write.
    auto holdAfter = [&](TDataSetNotifyEvent& event) {
        event = [&, check = event](TDataSet* d) {
            if (check) check(d);
            toHere.Post(1);
            toOther.Wait();
        };
    };
    if (which == 1) {
        // Saves a voucher with a line on 9501: held after its lines are
        // checked against the chart.
        const TRows account = Rows("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '9501'",
                                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
        ASSERT_EQ(account.size(), 1u);
        QPointer<TfrmJV> window = NewVoucher({2024, 5, 2, "Hire", false,
                                              {{"80", nullptr, std::stoi(account[0]), {0, 0, 0}, nullptr},
                                               {nullptr, "80", kBank, {0, 0, 0}, nullptr}}});
        holdAfter(window->tblJV->BeforePost);
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(window.isNull());
    } else if (which == 2) {
        // Makes 9501, an Expense account, an Asset: held after the check that
        // it has no posted history.
        QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
        ASSERT_TRUE(dialog->tblGLAccnt->Locate("GLAccount", Variant("9501"), {}));
        dialog->Show();
        dialog->tblGLAccnt->Edit();
        dialog->tblGLAccnt->FieldByName("AccountType")->SetAsInteger(1);
        holdAfter(dialog->tblGLAccnt->BeforePost);
        RunGuarded([&] { dialog->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(dialog.isNull());
    } else {
        // Takes the Security right from Anna: held after the check that
        // another user keeps it. The lock around the check is tested: Anna,
        // who may use Security, gives it up herself.
        CompanySession().LoggedInAs("Anna");
        QPointer<TfrmUser> user = new TfrmUser();
        ASSERT_TRUE(user->tblUsers->Locate("UserName", Variant("Anna"), {}));
        user->Show();
        user->tblUsers->Edit();
        user->tblUsers->FieldByName("Security")->SetAsBoolean(false);
        holdAfter(user->tblUsers->BeforePost);
        RunGuarded([&] { user->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(user.isNull());
    }
    toHere.Post(2);
    EXPECT_EQ(NewTexts(), TRows{});
}

class CheckUnderLockTest : public LedgerTwoProcessTest {
protected:
    // Reopens the company with this copy's writes giving up after a few tries
    // when they meet the other copy's transaction; starts the other copy,
    // runs prepare once it has the company open, and lets it run the change
    // which (1 to 3) to its hold, after its check.
    void HoldOtherAfterItsCheck(int which, const std::function<void()>& prepare = {}) {
        ShortTransactionWaits();
        other_ = std::make_unique<ChildProcess>(
            OtherCopy("LedgerTwoProcessTest.DISABLED_CheckHoldingCopy", toOther_, toHere_));
        ASSERT_EQ(Reached(toHere_, *other_), 0);
        if (prepare) prepare();
        toOther_.Post(static_cast<char>(which));
        ASSERT_EQ(Reached(toHere_, *other_), 1);
    }
    // Lets the other copy write, and waits until it has written.
    void LetOtherWrite() {
        toOther_.Post(1);
        ASSERT_EQ(Reached(toHere_, *other_), 2);
        EXPECT_EQ(other_->Join(), 0);
    }
    std::string Single(const std::string& select) {
        const TRows rows = Rows(select, [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }
    Channel toOther_, toHere_;
    std::unique_ptr<ChildProcess> other_;
};

// Fault pinned: the voucher save checked its lines' accounts in a transaction
// that held JV and JVDet but not the chart: another copy could delete the
// account between the check and the commit (its own check not seeing the
// lines yet), leaving a line on no account. The delete now waits for the save,
// and then finds the line.
TEST_F(CheckUnderLockTest, AnAccountIsNotDeletedWhileAVoucherOnItIsSaved) {
    CreateLedger();
    NewAccount("9501", "Temporary", 4);
    const std::string account = Single("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '9501'");
    HoldOtherAfterItsCheck(1);
    auto deleteTemporary = [&] {
        auto* chart = new TfrmGLAccounts();
        EXPECT_TRUE(chart->tblGLAccnt->Locate("GLAccount", Variant("9501"), {}));
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        delete chart;
        return NewTexts();
    };
    TRows texts = deleteTemporary();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Delete '9501: Temporary'?");
    EXPECT_TRUE(SaidPlainly(texts[1])) << texts[1];
    LetOtherWrite();
    EXPECT_EQ(deleteTemporary(), (TRows{"Delete '9501: Temporary'?",
                                       "Unable to delete '9501: Temporary'...\nJV(s) exist for this account."}));
    EXPECT_EQ(Single("SELECT GLAccount FROM GLAccnt WHERE GLAccountID = " + account), "9501");
    EXPECT_EQ(Single("SELECT COUNT(*) FROM JVDet WHERE GLAccountID = " + account), "1");
}

// Fault pinned: the account dialog checked that an account whose type changes
// across the sides of the books has no posted history without holding GL
// Actual or GL History: another copy could post onto it between the check and
// the save, and the account then changed sides with its balance. Posting now
// waits for the save.
TEST_F(CheckUnderLockTest, NoPostingBetweenTheTypeChangeCheckAndTheSave) {
    CreateLedger();
    NewAccount("9501", "Temporary", 4);
    const std::string account = Single("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '9501'");
    EnterVoucher({2024, 5, 2, "Hire", false,
                  {{"80", nullptr, std::stoi(account), {0, 0, 0}, nullptr}, {nullptr, "80", kBank, {0, 0, 0}, nullptr}}});
    HoldOtherAfterItsCheck(2);
    script_.Answer(mrOk);
    EXPECT_EQ(Post(), mrOk);
    const TRows texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string nothing = "Nothing was posted: ";
    ASSERT_EQ(texts[0].rfind(nothing, 0), 0u) << texts[0];
    EXPECT_TRUE(SaidPlainly(texts[0].substr(nothing.size()))) << texts[0];
    EXPECT_EQ(HistRows(), TRows{});
    LetOtherWrite();
    // An Asset now: what is posted from here on is posted to an Asset.
    EXPECT_EQ(Post(), mrOk);
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_EQ(Single("SELECT AccountType FROM GLAccnt WHERE GLAccountID = " + account), "1");
    EXPECT_EQ(HistRows().size(), 2u);
}

// Fault pinned: two copies each taking the Security right from a different
// user both passed the check that some user keeps it (each read the other's
// holder as it was before), leaving users and no one allowed into Security.
// The second save now waits for the first, and is then refused.
TEST_F(CheckUnderLockTest, TwoCopiesLeaveSomeoneWithTheSecurityRight) {
    CreateLedger();
    // Made once the other copy has the company open: it logs in no one.
    HoldOtherAfterItsCheck(3, [] {
        const TWritesUnder fixture = TWritesUnder::Program();  // the test's own users
        for (const char* user : {"('Anna', 'a', true)", "('Bob', 'b', true)", "('Carl', 'c', false)"}) {
            ExecCompanySQL(std::string("INSERT INTO Users (UserName, Password, Security) VALUES ") + user);
        }
    });
    // The lock around the check is tested: Bob, who may use Security, gives
    // it up himself.
    CompanySession().LoggedInAs("Bob");
    QPointer<TfrmUser> bob = new TfrmUser();
    ASSERT_TRUE(bob->tblUsers->Locate("UserName", Variant("Bob"), {}));
    bob->Show();
    bob->tblUsers->Edit();
    bob->tblUsers->FieldByName("Security")->SetAsBoolean(false);
    script_.Answer(mrOk);
    RunGuarded([&] { bob->btnOKClick(); });
    TRows texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(SaidPlainly(texts[0])) << texts[0];
    LetOtherWrite();
    script_.Answer(mrOk);
    RunGuarded([&] { bob->btnOKClick(); });
    texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("The user can't be saved without access to Security...", 0), 0u) << texts[0];
    ASSERT_FALSE(bob.isNull());
    bob->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Single("SELECT UserName FROM Users WHERE Security = true"), "Bob");
}

namespace {

// What the other copy holds, told by its first signal.
enum THold : char { kHoldVoucherDelete = 1, kHoldNumbers, kHoldPostingLocks };

constexpr int kLongVoucherLines = 200;

// Rows of JVDet of voucher 5 read by select (a condition on Seq appended):
// "lines sum".
std::string LinesAndSum(const std::string& condition) {
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    query.SQL().Add("SELECT GLAmount FROM JVDet WHERE JVID = 5 " + condition);
    query.Open();
    int lines = 0;
    Currency sum;
    for (; !query.Eof(); query.Next(), ++lines) {
        Currency amount;
        Currency::FromDouble(query.Fields()[0]->AsFloat(), amount);
        sum += amount;
    }
    return std::to_string(lines) + " " + std::to_string(sum.Value);
}

}  // namespace

class TwoCopiesWaitTest : public LedgerTwoProcessTest {
protected:
    // The company with the four vouchers, and voucher 5 (number 1005, 2024
    // period 5) of kLongVoucherLines lines written as stored rows: each debit
    // followed by a credit of its amount, each of another amount.
    void SetUp() override {
        LedgerTwoProcessTest::SetUp();
        CreateLedger();
        EnterVouchers();
        {
            const TWritesUnder fixture = TWritesUnder::Program();
            ExecCompanySQL("UPDATE JVCtl SET NextJVID = 6, NextJVNumber = 1006");
            ExecCompanySQL("INSERT INTO JV (JVID, JVNumber, GLYear, GLPeriod, TransDate, Source, TransType, "
                           "TransDescription, JVAmount, Posted, AutoReverse, Recurring) VALUES (5, 1005, 2024, 5, "
                           "'2024-05-31', 'GL', 'JV', 'Allocations', " +
                           std::to_string(100 * (kLongVoucherLines / 2) + (kLongVoucherLines / 2) * (kLongVoucherLines / 2)) +
                           ", false, false, false)");
            for (int seq = 1; seq <= kLongVoucherLines; ++seq) {
                const int amount = seq % 2 == 1 ? 100 + seq : -(100 + seq - 1);
                ExecCompanySQL("INSERT INTO JVDet (JVID, Seq, GLAccountID, GLAmount, LineDescription) VALUES (5, " +
                               std::to_string(seq) + ", " + std::to_string(amount > 0 ? kOfficeSupplies : kBank) +
                               ", " + std::to_string(amount) + ", 'line " + std::to_string(seq) + "')");
            }
        }
        ASSERT_EQ(LinesAndSum(""), std::to_string(kLongVoucherLines) + " 0");
    }
    // The number of entry windows of this copy.
    static int EntryWindows() {
        int count = 0;
        for (TForm* form : Application().Forms()) count += form->Name().startsWith(QStringLiteral("frmJV")) &&
                                                          form->Name() != QStringLiteral("frmJVs");
        return count;
    }
};

// The other copy for the tests below. On the first signal it holds what the
// signal names, signals 1 there and waits; on the next signal it lets go,
// ends what it was doing and signals 2:
//  - kHoldVoucherDelete: deletes voucher 5 in its voucher list, held after
//    half its lines, inside the delete's transaction;
//  - kHoldNumbers: holds JVCtl open exclusively, as a copy issuing a voucher
//    number does for a moment;
//  - kHoldPostingLocks: posts, held once it has locked JV and GL Actual,
//    before its transaction.
// Its first signal 0 tells that voucher 5 is to be deleted, not held: it
// signals 1 where its delete is about to start its transaction (its header
// record locked), 3 once inside it (at its first line) and 2 once the
// voucher is gone.
TEST_F(LedgerTwoProcessTest, DISABLED_HoldingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    Channel &toOther = copy->toOther, &toHere = copy->toHere;
    TAnswering answers([](const QString& text) { return text.startsWith(QStringLiteral("Delete JV")) ? mrOk : mrNone; });
    const int hold = toOther.Wait();
    auto holdHere = [&] {
        toHere.Post(1);
        toOther.Wait();
    };
    if (hold == 0 || hold == kHoldVoucherDelete) {
        auto* list = new TfrmJVs();
        list->Show();
        ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(5), {}));
        if (hold == 0) {
            list->tblJV->BeforeEdit = [&](TDataSet*) { toHere.Post(1); };
            list->tblJVDet->BeforeDelete = [&, first = true](TDataSet*) mutable {
                if (first) toHere.Post(3);
                first = false;
            };
        } else {
            list->tblJVDet->AfterDelete = [&, count = 0](TDataSet*) mutable {
                if (++count == kLongVoucherLines / 2) holdHere();
            };
        }
        RunGuarded([&] { list->mnuDeleteClick(); });
        delete list;
        EXPECT_EQ(answers.shown, std::vector<std::string>{"Delete JV '1005'?"});
    } else if (hold == kHoldNumbers) {
        TVOVIDATable control(nullptr);
        control.SetSessionName("mySession");
        control.SetDatabaseName("myDatabase");
        control.SetTableName("JVCtl.DAT");
        control.SetExclusive(true);
        control.Open();
        holdHere();
        control.Close();
        EXPECT_EQ(answers.shown, std::vector<std::string>{});
    } else {
        EXPECT_EQ(PostJournalVouchers({}, [&](int) { holdHere(); }), mrOk);
        EXPECT_EQ(answers.shown, std::vector<std::string>{});
    }
    toHere.Post(2);
}

// Faults pinned, with another copy of the program holding what a command of
// this one needs: the voucher list's Copy of a voucher that the other copy was
// deleting showed part of its lines (debits against credits of another sum)
// and no message; New while the other copy issued a number said "VOVIDA Engine
// Error # 11013 Access denied to table or backup file 'JVCtl'" and left a
// hidden entry window behind, after which every Post said "Please close the
// 'New/Edit Journal Voucher' window before posting."; a voucher's OK while the
// other copy posted said "VOVIDA Engine Error # 10258 Cannot lock record in
// the table 'JV'". Now each waits a moment, then says in plain words that the
// other user is changing what it needs, shows nothing in part and leaves no
// window behind; once the other copy has let go the command does its work.
TEST_F(TwoCopiesWaitTest, ACommandMeetingWhatTheOtherCopyHoldsWaitsThenSaysSoPlainly) {
    ShortTransactionWaits();
    auto* list = new TfrmJVs();
    list->Show();
    QPointer<TfrmJV> typed;
    const struct {
        const char* what;
        THold hold;
        std::function<void()> before;  // this copy, before the other holds
        std::function<void()> command;
        TRows held;   // what the command says while the other holds
        TRows after;  // and once it has let go
        std::function<void()> check;   // what the command left, each time
    } cases[] = {
        {"Copy while the other copy deletes", kHoldVoucherDelete,
         [&] { ASSERT_TRUE(list->tblJV->Locate("JVID", Variant(5), {})); },
         [&] { RunGuarded([&] { list->mnuCopyClick(); }); },
         {"The journal vouchers are being changed by another user; try again in a moment."},
         {"The journal voucher 1005 has been deleted by another user."},
         [&] { EXPECT_EQ(EntryWindows(), 0); }},
        {"New while the other copy issues a number", kHoldNumbers, [] {},
         [&] { RunGuarded([&] { list->mnuNewClick(); }); },
         {"The JV numbers are being changed by another user; try again in a moment."}, {},
         [&] {
             // Nothing hidden keeps posting refused: the one window is the
             // one opened once the other copy let go.
             if (EntryWindows() == 0) return;
             auto* window = qobject_cast<TfrmJV*>(Application().FindForm(QStringLiteral("frmJV")));
             ASSERT_NE(window, nullptr);
             EXPECT_TRUE(window->isVisible());
             EXPECT_EQ(window->tblJV->FieldByName("JVNumber")->AsInteger(), 1006);
             window->btnCancelClick();
             Application().ProcessMessages();
             EXPECT_EQ(EntryWindows(), 0);
         }},
        {"OK while the other copy posts", kHoldPostingLocks,
         [&] {
             typed = NewVoucher({2024, 6, 3, "Telephone", false,
                                 {{"42.42", nullptr, kOfficeSupplies, {0, 0, 0}, nullptr},
                                  {nullptr, "42.42", kBank, {0, 0, 0}, nullptr}}});
         },
         [&] {
             RunGuarded([&] { typed->btnOKClick(); });
             Application().ProcessMessages();
         },
         {"The journal vouchers are being changed by another user; try again in a moment."}, {},
         [&] {
             // Kept with its lines while refused; saved unposted once let go.
             const TRows telephone = Rows("SELECT JVNumber, Posted FROM JV WHERE TransDescription = 'Telephone'",
                                          [](TVOVIDAQuery& q) {
                                              return q.Fields()[0]->AsString() +
                                                     (q.Fields()[1]->AsBoolean() ? " posted" : " unposted");
                                          });
             if (typed.isNull()) {
                 EXPECT_EQ(telephone, TRows{"1007 unposted"});
             } else {
                 EXPECT_EQ(typed->tblJVDet->RecordCount(), 2);
                 EXPECT_EQ(telephone, TRows{});
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        Channel toOther, toHere;
        ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_HoldingCopy", toOther, toHere));
        toOther.Post(c.hold);
        ASSERT_EQ(Reached(toHere, other), 1);
        for (std::size_t i = 0; i < c.held.size(); ++i) script_.Answer(mrOk);
        c.command();
        EXPECT_EQ(NewTexts(), c.held);
        c.check();
        toOther.Post(1);
        ASSERT_EQ(Reached(toHere, other), 2);
        EXPECT_EQ(other.Join(), 0);
        for (std::size_t i = 0; i < c.after.size(); ++i) script_.Answer(mrOk);
        c.command();
        EXPECT_EQ(NewTexts(), c.after);
        c.check();
    }
    delete list;  // closing only hides it
    EXPECT_EQ(JVRows(), (TRows{"1 1001 2024/3 Cash sale posted 1234.5678",
                               "2 1002 2024/12 Accrued salary AR posted 500.0001",
                               "3 1003 2024/7 Supplies posted 1.0000", "4 1004 2025/2 Deposit posted 10.0001",
                               "7 1007 2024/6 Telephone unposted 42.4200"}));
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// Fault pinned: a voucher's lines read while another copy of the program
// deleted it were read in part, the rest gone before the read reached them
// (the delete's commit fell between the engine's blocks of reading). Read
// whole, the lines are all there however the other copy's delete falls: it
// waits for the read, then deletes.
TEST_F(TwoCopiesWaitTest, TheOtherCopysDeleteNeverFallsInsideAVoucherReadWhole) {
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_HoldingCopy", toOther, toHere));
    std::string first, second;
    bool deletingMeanwhile = false;
    ReadVoucherWhole([&] {
        first = LinesAndSum("AND Seq <= " + std::to_string(kLongVoucherLines / 2));
        toOther.Post(0);
        ASSERT_EQ(Reached(toHere, other), 1);
        // Time for the other copy's delete to start its transaction, which
        // it can't while this read holds the voucher's tables; when it did,
        // its end is waited for before the rest is read.
        deletingMeanwhile = toHere.Wait(2000) == 3;
        if (deletingMeanwhile) {
            ASSERT_EQ(Reached(toHere, other), 2);
        }
        second = LinesAndSum("AND Seq > " + std::to_string(kLongVoucherLines / 2));
    });
    EXPECT_FALSE(deletingMeanwhile);
    const std::string half = std::to_string(kLongVoucherLines / 2) + " 0";
    EXPECT_EQ(first, half);
    EXPECT_EQ(second, half);
    if (!deletingMeanwhile) {
        ASSERT_EQ(Reached(toHere, other), 3);
        ASSERT_EQ(Reached(toHere, other), 2);
    }
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(LinesAndSum(""), "0 0");
    EXPECT_EQ(JVRows().size(), 4u);
}

// The other copy for the test below: at each signal 1 it takes a voucher
// number at once and signals 1; 0 ends it. It waits as a copy of the
// program does by default.
TEST_F(LedgerTwoProcessTest, DISABLED_NumberingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    main->VOVIDASession1->SetLockRetryCount(15);
    main->VOVIDASession1->SetLockWaitTime(100);
    while (copy->toOther.Wait() == 1) {
        IssueJVNumbers();
        copy->toHere.Post(1);
    }
    EXPECT_EQ(NewTexts(), TRows{});
}

// Fault pinned: two copies taking voucher numbers at the same moment (both
// pressing New) met "VOVIDA Engine Error # 11013 Access denied to table or
// backup file 'JVCtl'" (the control table is opened exclusively, and the
// second open did not wait). Both now take their numbers, each once.
TEST_F(TwoCopiesWaitTest, TwoCopiesTakingVoucherNumbersAtOnceEachGetTheirOwn) {
    constexpr int kCount = 40;
    // Each copy waits as a copy of the program does by default: the other's
    // hold lasts as long as its flush of the control table to disk.
    main->VOVIDASession1->SetLockRetryCount(15);
    main->VOVIDASession1->SetLockWaitTime(100);
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_NumberingCopy", toOther, toHere));
    std::vector<int> numbers;
    for (int i = 0; i < kCount; ++i) {
        toOther.Post(1);
        numbers.push_back(IssueJVNumbers().JVNumber);
        ASSERT_EQ(Reached(toHere, other), 1);
    }
    toOther.Post(0);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(NewTexts(), TRows{});
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(Rows("SELECT NextJVID, NextJVNumber FROM JVCtl",
                   [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString() + " " + q.Fields()[1]->AsString(); }),
              TRows{std::to_string(6 + 2 * kCount) + " " + std::to_string(1006 + 2 * kCount)});
}

}  // namespace ostrel
