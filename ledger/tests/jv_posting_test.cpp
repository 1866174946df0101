/*
 * Drives the posting and unposting of journal vouchers against table files on disk and checks what
 * they leave behind. A test writes vouchers and lines straight into the tables, runs the posting
 * or unposting directly, through the posting dialog or through the entry window, and then reads
 * history, period amounts and posted flags back. Answers to message boxes are queued in script_
 * before the call that asks for them, and NewTexts gives the messages shown since it was last
 * read. Refusals and failures are checked for side effects too: unchanged data, and in many tests
 * a second table handle that must be able to take the lock.
 */
#include "ledger/jv_posting.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <map>

#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_post_form.h"
#include <QPointer>
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

// Vouchers are written unposted and without any check, so a test can store unbalanced lines or an
// impossible period and leave the refusal to the posting. Account 1 is Cash, account 2 is Sales,
// and level 1 has sub-account 7, ids that the tests below use as bare numbers.
class PostingTest : public LedgerTest {
public:
    void SetUp() override {
        LedgerTest::SetUp();
        AddAccount(1, "1000", "Cash");
        AddAccount(2, "4000", "Sales");
        AddSubAccount(1, 7, "N", "North");
    }
    std::string Folder() { return main->VOVIDADatabase1->Directory(); }
    // The voucher number is 1000 + jvid, so voucher 2 appears in messages as JV 1002. The
    // description and the vendor have defaults; a vendor left Null is expected to reach history as
    // 0.
    void Voucher(int jvid, int year, int period, bool autoReverse, const char* description = "Accrual",
                 Variant vendor = Variant::Null()) {
        AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(1000 + jvid)}, {"GLYear", Variant(year)},
                          {"GLPeriod", Variant(period)}, {"TransDate", Variant::FromDateTime(739000)}, {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                          {"TransDescription", Variant(description)}, {"AutoReverse", Variant(autoReverse)},
                          {"Posted", Variant(false)}, {"VendorID", vendor}});
    }
    // A positive amount is a debit and a negative one a credit. Nothing ties seq to the position
    // of the line, so gaps are possible, and the caller has to make the amounts of a voucher add
    // up to zero if it is meant to post.
    void Line(int jvid, int seq, int account, Variant sub1, double amount, const char* description = "") {
        AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(seq)}, {"GLAccountID", Variant(account)},
                             {"SubAccount1ID", sub1}, {"SubAccount2ID", Variant::Null()},
                             {"SubAccount3ID", Variant::Null()}, {"GLAmount", Variant(amount)},
                             {"LineDescription", Variant(description)}});
    }
    // Gives the first field of the first row, or an empty Variant when no row matches. Further
    // rows are ignored, so the condition should single out one row, or rows that agree in the
    // field.
    Variant Query(const std::string& select) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add(select);
        query.Open();
        if (query.Eof()) return Variant();
        return query.Fields()[0]->AsVariant();
    }
    // Period field of the GLActual row of account, level-1 sub-account (0: none) and year.
    Variant Actual(int account, int sub1, int year, const std::string& field) {
        // In SQL a comparison with = does not match Null, so sub1 = 0 has to become IS NULL.
        // Sub-account levels 2 and 3 are not part of the condition; a test that uses them on the
        // same account and year may get either row.
        return Query("SELECT " + field + " FROM GLActual WHERE GLAccountID = " + std::to_string(account) +
                     (sub1 ? " AND SubAccount1ID = " + std::to_string(sub1) : " AND SubAccount1ID IS NULL") +
                     " AND GLYear = " + std::to_string(year));
    }
    // The bytes of every file of the posting's tables.
    std::map<QString, QByteArray> Snapshot() {
        // Keyed by lower-case name, so two snapshots compare whatever the case of the names on
        // disk.
        std::map<QString, QByteArray> files;
        const QDir dir(QString::fromStdString(Folder()));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QString lower = name.toLower();
            // The dot belongs to the prefix: "jv." takes the files of Jv.DAT but not those of
            // JVDet.DAT. Any extension counts, so files stored beside the data under the same
            // table name are compared as well.
            if (!lower.startsWith("jv.") && !lower.startsWith("glhist.") && !lower.startsWith("glactual.")) continue;
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) files[lower] = file.readAll();
        }
        return files;
    }
    // The result stays mrNone unless the posting returns, so an exception cannot pass for mrOk or
    // mrCancel. Tests that examine the exception itself call PostJournalVouchers without this
    // wrapper.
    TModalResult Post(const std::function<void(int)>& hook = {}) {
        TModalResult result = mrNone;
        RunGuarded([&] { result = PostJournalVouchers(hook); });
        return result;
    }
};

// Voucher 1 covers descriptions, adding up and sub-account matching; voucher 2 covers the
// automatic reversal across a year end. Both go through in one run, so the row counts below are
// totals of the two.
TEST_F(PostingTest, WritesHistoryAndExactPeriodAmounts) {
    // An existing row of Sales with no sub-accounts; Cash has one without and one with.
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(2)}, {"GLYear", Variant(2025)}, {"ActualBudget", Variant("A")},
                            {"Amount3", Variant(0.2)}});
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2025)}, {"ActualBudget", Variant("A")},
                            {"Amount3", Variant(1.0)}});
    // 40 characters, chosen against the 29 of the first line's text: joined with a space they make
    // 70, more than history keeps.
    const std::string longText(40, 'd');
    Voucher(1, 2025, 3, false, longText.c_str());
    Line(1, 1, 1, Variant(7), 10.1234, "twenty-nine characters long..");
    Line(1, 2, 1, Variant(7), 5.0001);
    Line(1, 3, 2, Variant::Null(), -15.1235, "sale");
    // Period 12 makes the reversal leave the year: its rows are expected in period 1 of 2026, not
    // in a period 13 of 2025.
    Voucher(2, 2025, 12, true, "Year-end accrual", Variant(44));
    Line(2, 1, 1, Variant::Null(), 100.0);
    Line(2, 2, 2, Variant::Null(), -100.0);

    EXPECT_EQ(Post(), mrOk);

    EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
    // Voucher 1 gives one row for each of its 3 lines. Voucher 2 has 2 lines, written once as they
    // stand and once reversed, which makes 4.
    EXPECT_EQ(Count("GLHist"), 3 + 2 * 2);
    EXPECT_EQ(Count("GLHist WHERE TransType = 'JVR' AND GLYear = 2026 AND GLPeriod = 1"), 2);
    EXPECT_EQ(Count("GLHist WHERE JVID = 1 AND VendorID = 0"), 3);
    EXPECT_EQ(Count("GLHist WHERE JVID = 2 AND VendorID = 44"), 4);
    // History holds voucher text, a space and line text, cut at 60 characters: 40 + 1 + 19. The
    // condition Amount > 10 picks the line of 10.1234.
    EXPECT_EQ(Query("SELECT TransDescription FROM GLHist WHERE JVID = 1 AND Amount > 10").AsString(),
              longText + " " + std::string("twenty-nine characters long..").substr(0, 19));
    // The line of 5.0001 has no text of its own, so the voucher text stands alone, without a
    // trailing space.
    EXPECT_EQ(Query("SELECT TransDescription FROM GLHist WHERE JVID = 1 AND Amount > 5 AND Amount < 6").AsString(),
              longText);
    // The reversal carries the opposite sign: the line debited Cash with 100, so its JVR row holds
    // -100.
    EXPECT_EQ(Query("SELECT Amount FROM GLHist WHERE TransType = 'JVR' AND GLAccountID = 1").AsDouble(), -100.0);

    // Two lines on one key add up in one new row; Null sub-accounts match only Null.
    EXPECT_EQ(Actual(1, 7, 2025, "Amount3").AsDouble(), 15.1235);
    EXPECT_EQ(Actual(1, 0, 2025, "Amount3").AsDouble(), 1.0);
    // The stored 0.2 takes the credit of 15.1235, giving -14.9235. The row found here is the one
    // that was there before the run.
    EXPECT_EQ(Actual(2, 0, 2025, "Amount3").AsDouble(), -14.9235);
    EXPECT_EQ(Actual(1, 0, 2025, "Amount12").AsDouble(), 100.0);
    EXPECT_EQ(Actual(2, 0, 2025, "Amount12").AsDouble(), -100.0);
    // The reversal opens rows of the next year holding Amount1 alone.
    EXPECT_EQ(Actual(1, 0, 2026, "Amount1").AsDouble(), -100.0);
    EXPECT_EQ(Actual(2, 0, 2026, "Amount1").AsDouble(), 100.0);
    EXPECT_TRUE(Actual(1, 0, 2026, "Amount2").IsNull());
    EXPECT_TRUE(Actual(1, 0, 2026, "OpeningBal").IsNull());
    EXPECT_EQ(Actual(1, 0, 2026, "ActualBudget").AsString(), "A");
    // The two rows stored beforehand, one new row for Cash with sub-account 7 in 2025, and one row
    // for each account in 2026. Amount12 of 2025 went into the existing rows, so period 12 adds
    // none.
    EXPECT_EQ(Count("GLActual"), 5);

    // A second run has nothing to post.
    EXPECT_EQ(Post(), mrCancel);
    EXPECT_EQ(Count("GLHist"), 7);
}

// Sums are exact in ten-thousandths, also past a trillion, where the fault
// read a period amount of 11,999,999,999,999.88 back from its double as
// ...999.8816 and posted 0.01 onto it as ...999.8916.
TEST_F(PostingTest, SumsAreExactInTenThousandths) {
    const struct {
        double stored, amount, expected;
    } cases[] = {{0.2, 0.1, 0.3}, {1234567.8901, 0.0099, 1234567.9}, {-0.0001, 0.0001, 0.0}, {2.00004, 0.0, 2.0},
                 {11999999999999.88, 0.01, 11999999999999.89}, {999999999999.99, 999999999999.99, 1999999999999.98}};
    int jvid = 0;
    for (const auto& c : cases) {
        ++jvid;
        // Each case has a year of its own, 2031 for the first, so the six vouchers can be posted
        // in one run without adding into one another's rows.
        AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2030 + jvid)},
                                {"ActualBudget", Variant("A")}, {"Amount5", Variant(c.stored)}});
        Voucher(jvid, 2030 + jvid, 5, false);
        Line(jvid, 1, 1, Variant::Null(), c.amount);
        Line(jvid, 2, 2, Variant::Null(), -c.amount);
    }
    EXPECT_EQ(Post(), mrOk);
    jvid = 0;
    for (const auto& c : cases) {
        ++jvid;
        EXPECT_EQ(Actual(1, 0, 2030 + jvid, "Amount5").AsDouble(), c.expected) << c.stored;
    }
}

// The vouchers fall in periods 4, 5 and 6, the second one auto-reversing, so a run that stopped
// halfway would leave traces in more than one row and year.
TEST_F(PostingTest, AFailureOnTheLastVoucherLeavesTablesUnchangedAndUnlocked) {
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2025)}, {"ActualBudget", Variant("A")},
                            {"Amount3", Variant(2.5)}});
    for (int jvid = 1; jvid <= 3; ++jvid) {
        Voucher(jvid, 2025, 3 + jvid, jvid == 2);
        Line(jvid, 1, 1, Variant::Null(), 1.25 * jvid);
        Line(jvid, 2, 2, Variant(7), -1.25 * jvid);
    }
    const auto before = Snapshot();
    // Two empty snapshots would be equal and prove nothing, so the test stops here if no file was
    // read.
    ASSERT_FALSE(before.empty());
    // The hook receives the id of a voucher and its exception stands for a failure in the middle
    // of the run. The posting has to undo its work and pass the same exception on to the caller.
    EXPECT_THROW(PostJournalVouchers([](int jvid) {
                     if (jvid == 3) throw vovida::EDatabaseError("disk full");
                 }),
                 vovida::EDatabaseError);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
    // A second handle on the same files shows whether the posting still holds a lock, which the
    // unchanged bytes alone would not reveal.
    OtherTable jv(Folder(), "Jv.DAT");
    OtherTable actual(Folder(), "GLActual.DAT");
    EXPECT_TRUE(jv.CanLock());
    EXPECT_TRUE(actual.CanLock());
}

// 0 and 13 are the values just outside the range on either side. Voucher 1 is valid, so its
// staying unposted shows that one bad voucher holds back the whole run.
TEST_F(PostingTest, AVoucherWithAPeriodOutsideOneToTwelveStopsTheRun) {
    for (int period : {0, 13}) {
        SCOPED_TRACE(period);
        // Both passes store vouchers 1 and 2, so the rows of the first pass have to go before the
        // ids are used again.
        Empty("JV");
        Empty("JVDet");
        Voucher(1, 2025, 4, false);
        Line(1, 1, 1, Variant::Null(), 3.0);
        Line(1, 2, 2, Variant::Null(), -3.0);
        Voucher(2, 2025, period, true);
        Line(2, 1, 1, Variant::Null(), 3.0);
        Line(2, 2, 2, Variant::Null(), -3.0);
        try {
            PostJournalVouchers();
            ADD_FAILURE() << "posted";
        } catch (const vovida::EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Nothing was posted: JV 1002 of period " + std::to_string(period) +
                          "/2025 has a period outside 1 to 12 and cannot be posted.");
        }
        EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
        EXPECT_EQ(Count("GLHist"), 0);
        EXPECT_EQ(Count("GLActual"), 0);
    }
}

// Faults pinned: posting wrote into a year that another copy of the program
// had closed (it checked no year, and this copy's company record still held
// the old one), and posted lines on an account or sub-account another copy had
// deleted, leaving history and amount rows on no account.
TEST_F(PostingTest, AClosedYearOrADeletedAccountStopsTheRun) {
    const struct {
        const char* name;
        std::function<void()> change;
        std::string message;
    } cases[] = {
        {"year closed in the store", [] { ExecCompanySQL("UPDATE Company SET FiscalYear = 2026"); },
         "Nothing was posted: JV 1002 of period 12/2025 is from a previous closed year and cannot be posted.\n\nYou "
         "need to re-open the year before you can post this JV.\nMenu File | General | Your Company\nChange the "
         "Fiscal Year."},
        {"account deleted", [] { ExecCompanySQL("DELETE FROM GLAccnt WHERE GLAccountID = 2"); },
         "Nothing was posted: JV 1001 of period 4/2026 cannot be posted: GL Account of line 2 not found (GLAccountID "
         "2)."},
        {"sub-account deleted", [] { ExecCompanySQL("DELETE FROM GLAcSub2 WHERE SubAccountID = 8"); },
         "Nothing was posted: JV 1002 of period 12/2025 cannot be posted: Subaccount 2 of line 3 not found "
         "(SubAccount2ID 8)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Account and sub-account tables are emptied as well, because a case may have deleted from
        // them and the rows are added afresh below. Sub-account 7 of level 1 is in another table
        // and stays from the set-up.
        for (const char* table : {"JV", "JVDet", "GLAccnt", "GLAcSub2"}) Empty(table);
        // Undoes the first case, which leaves the stored year at 2026; voucher 2 of 2025 would
        // otherwise be refused in the later cases for the wrong reason.
        ExecCompanySQL("UPDATE Company SET FiscalYear = 2025");
        AddAccount(1, "1000", "Cash");
        AddAccount(2, "4000", "Sales");
        AddSubAccount(2, 8, "R", "Retail");
        Voucher(1, 2026, 4, false);
        Line(1, 1, 1, Variant(7), 3.0);
        Line(1, 2, 2, Variant::Null(), -3.0);
        Voucher(2, 2025, 12, true);
        Line(2, 1, 1, Variant::Null(), 3.0);
        Line(2, 2, 2, Variant::Null(), -1.0);
        AddRow("JVDet.DAT", {{"JVID", Variant(2)}, {"Seq", Variant(5)}, {"GLAccountID", Variant(2)},
                             {"SubAccount2ID", Variant(8)}, {"GLAmount", Variant(-2.0)}});
        // Taken before the change, which is possible because the changes touch company and account
        // tables and none of the tables in the snapshot.
        const auto before = Snapshot();
        c.change();
        try {
            PostJournalVouchers();
            ADD_FAILURE() << "posted";
        } catch (const vovida::EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
        OtherTable actual(Folder(), "GLActual.DAT");
        EXPECT_TRUE(actual.CanLock());
    }
    // This copy's company record still holds the year it loaded.
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);
    // With the year open and every account in place the same vouchers post.
    AddSubAccount(2, 8, "R", "Retail");
    EXPECT_EQ(Post(), mrOk);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
}

// A difference of 0.0001 is enough for a refusal: 10.00 against 9.9999. The message shows at least
// two decimals and up to four. A voucher with no lines, or with a single line of zero, is in
// balance and posts.
TEST_F(PostingTest, AVoucherWhoseLinesDoNotBalanceIsRefusedByNumber) {
    // Posting wrote whatever lines a voucher had: a voucher that had lost a line
    // put the ledger out of balance and the run reported success.
    const struct {
        // Signed amounts, one per line of voucher 2. For -4.0 and 1.0 the message has debits 1.00
        // and credits 4.00, so the two sides are summed separately by sign.
        std::vector<double> amounts;
        const char* message;  // null: posts
    } cases[] = {
        {{450.0, 287.5, 200.0}, "JV 1002 of period 5/2025 is out of balance (debits 937.50, credits 0.00) and cannot be posted."},
        {{10.0, -9.9999}, "JV 1002 of period 5/2025 is out of balance (debits 10.00, credits 9.9999) and cannot be posted."},
        {{-4.0, 1.0}, "JV 1002 of period 5/2025 is out of balance (debits 1.00, credits 4.00) and cannot be posted."},
        {{0.0}, nullptr},
        {{}, nullptr},
        {{1.0001, 2.0, -3.0001}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amounts.size());
        for (const char* table : {"JV", "JVDet", "GLHist", "GLActual"}) Empty(table);
        Voucher(1, 2025, 4, false);
        Line(1, 1, 1, Variant::Null(), 3.0);
        Line(1, 2, 2, Variant::Null(), -3.0);
        Voucher(2, 2025, 5, false);
        int seq = 0;
        for (double amount : c.amounts) {
            ++seq;
            // Odd lines go to Cash and even ones to Sales, so a case with three amounts has two
            // lines on one account.
            Line(2, seq, seq % 2 ? 1 : 2, Variant::Null(), amount);
        }
        const auto before = Snapshot();
        try {
            EXPECT_EQ(PostJournalVouchers(), mrOk);
            // Reached when the posting returned without an exception; a case that has a message
            // should not get this far.
            EXPECT_EQ(c.message, nullptr) << "posted";
        } catch (const vovida::EDatabaseError& e) {
            // Has to be an assertion that stops the test, since the next statement would build a
            // string from a null pointer.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), std::string("Nothing was posted: ") + c.message);
        }
        if (c.message) {
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
            EXPECT_TRUE(OtherTable(Folder(), "Jv.DAT").CanLock());
        } else {
            EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
            // Voucher 1 posts with 3.0 and -3.0 in these cases, so there are rows to add up even
            // when voucher 2 has no lines.
            EXPECT_EQ(Query("SELECT SUM(Amount) FROM GLHist").AsDouble(), 0.0);
        }
    }
}

// Fault pinned: Cancel at a lock question of the posting (or of unposting a
// voucher) was followed by the engine's "Cannot lock the table" error.
TEST_F(PostingTest, CancelAtALockQuestionEndsSilentlyAndFreesTheFirstLock) {
    Voucher(1, 2025, 4, false);
    Line(1, 1, 1, Variant::Null(), 3.0);
    Line(1, 2, 2, Variant::Null(), -3.0);
    const std::string jvPrompt =
        "Unable to lock JVs table... this table is being updated by another process (such as New/Edit).";
    const std::string actualPrompt = "Unable to lock GL Actual table... this table is being updated by another job.";
    const auto before = Snapshot();
    // The posting dialog with the table held elsewhere: Retry asks again,
    // Cancel closes the dialog with Cancel, nothing posted, no lock left.
    const struct {
        const char* held;
        std::vector<TModalResult> answers;
        std::vector<std::string> asked;
    } cases[] = {
        {"Jv.DAT", {mrCancel}, {jvPrompt}},
        {"Jv.DAT", {mrRetry, mrCancel}, {jvPrompt, jvPrompt}},
        {"GLActual.DAT", {mrCancel}, {actualPrompt}},
        {"GLActual.DAT", {mrRetry, mrRetry, mrCancel}, {actualPrompt, actualPrompt, actualPrompt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " " + std::to_string(c.answers.size()));
        OtherTable other(Folder(), c.held);
        // The lock is held through a separate handle for the whole pass, so each Retry meets it
        // again.
        other.table.LockTable();
        for (TModalResult answer : c.answers) script_.Answer(answer);
        QPointer<TfrmJVsPost> dialog = new TfrmJVsPost();
        RunGuarded([&] { dialog->btnOKClick(); });
        EXPECT_EQ(dialog->ModalResult(), mrCancel);
        delete dialog;
        // The whole list is compared, so an engine error shown after the Cancel would appear as
        // one text too many.
        EXPECT_EQ(NewTexts(), c.asked);
        EXPECT_EQ(Snapshot(), before);
        for (const char* table : {"Jv.DAT", "GLActual.DAT"}) {
            // The table held by this test cannot be free. The other one must be, which catches a
            // lock that the posting took before it was stopped at the second table.
            if (std::string(table) == c.held) continue;
            OtherTable free(Folder(), table);
            EXPECT_TRUE(free.CanLock()) << table;
        }
        other.table.UnlockTable();
    }
    // With the locks gone the same voucher posts, so the cancelled attempts left it in a state
    // that can still be posted.
    EXPECT_EQ(Post(), mrOk);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 1);
    const auto posted = Snapshot();
    // Unposting from the entry window: Cancel leaves the voucher posted, and
    // its window as it was.
    {
        OtherTable other(Folder(), "GLActual.DAT");
        other.table.LockTable();
        QPointer<TfrmJV> window = new TfrmJV();
        window->OpenVoucher(1);
        window->Show();
        // Yes answers the question whether to unpost, Cancel answers the lock prompt that follows
        // it. The order of the answers is the order of the questions.
        script_.Answer(mrYes).Answer(mrCancel);
        RunGuarded([&] { window->btnUnpostClick(); });
        EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Unpost this JV?", actualPrompt}));
        EXPECT_TRUE(window->lblPosted->isVisible());
        // The table of the window must not be left in edit state by an attempt that was given up.
        EXPECT_EQ(window->tblJV->State(), dsBrowse);
        window->Close();
        Application().ProcessMessages();
        other.table.UnlockTable();
    }
    EXPECT_EQ(Snapshot(), posted);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 1);
}

// The voucher has a single line and would not balance, yet the message is about the window: that
// check comes first. The refusal returns mrAbort, distinct from the mrCancel of a run with nothing
// to post.
TEST_F(PostingTest, AnOpenEntryWindowRefusesWithAbort) {
    Voucher(1, 2025, 4, false);
    Line(1, 1, 1, Variant::Null(), 3.0);
    auto* window = new TfrmJV();
    // The name has a suffix, so a search for exactly "frmJV" would not be enough to find this
    // window.
    window->setObjectName(QStringLiteral("frmJV_2"));
    window->showMinimized();
    script_.Answer(mrOk);
    EXPECT_EQ(Post(), mrAbort);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Please close the 'New/Edit Journal Voucher' window before posting."});
    // A minimized window is brought back, so that the user can see what the message asks to close.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
}

// Adds the means to compare all period amounts before and after an unposting, and a set of
// balances and two vouchers shared by the tests below.
class UnpostTest : public PostingTest {
public:
    // A window on the stored voucher, shown.
    TfrmJV* Open(int jvid) {
        auto* window = new TfrmJV();
        window->OpenVoucher(jvid);
        window->Show();
        return window;
    }
    // Every amount of GLActual in key order, as text.
    std::string Amounts() {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT * FROM GLActual ORDER BY GLAccountID, SubAccount1ID, GLYear");
        query.Open();
        std::string text;
        for (; !query.Eof(); query.Next()) {
            text += query.FieldByName("GLAccountID")->AsString() + "/" + query.FieldByName("SubAccount1ID")->AsString() +
                    "/" + query.FieldByName("GLYear")->AsString() + ":";
            for (int p = 1; p <= 12; ++p) {
                TField* f = query.FieldByName("Amount" + std::to_string(p));
                // An amount that was never set prints as "-" and differs from zero. Posting must
                // leave the periods it does not touch unset.
                text += " " + (f->IsNull() ? std::string("-") : std::to_string(f->AsCurrency().Value));
            }
            text += "\n";
        }
        return text;
    }
    // Opening rows of both years with amounts that the vouchers below change.
    void Balances() {
        AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2025)}, {"ActualBudget", Variant("A")},
                                {"Amount12", Variant(0.2)}});
        AddRow("GLActual.DAT", {{"GLAccountID", Variant(2)}, {"GLYear", Variant(2026)}, {"ActualBudget", Variant("A")},
                                {"Amount1", Variant(-7.0001)}});
        Voucher(1, 2025, 12, true);
        Line(1, 1, 1, Variant::Null(), 0.1, "a");
        Line(1, 2, 2, Variant::Null(), -0.0999, "b");
        Line(1, 3, 2, Variant(7), -0.0001);
        Voucher(2, 2025, 3, false);
        Line(2, 1, 1, Variant(7), 12.3456);
        Line(2, 2, 2, Variant::Null(), -12.3456);
        // The year is set through the program's own company table, so the record it holds has 2025
        // as well; the closed-year refusals below depend on that starting point.
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2025);
        main->tblCompany->Post();
    }
};

// Posting, unposting and posting again has to end with the same amounts as the first posting, so
// rounding may not creep in on the way.
TEST_F(UnpostTest, UnpostingRestoresHistoryAndEveryAmountExactly) {
    Balances();
    ASSERT_EQ(Post(), mrOk);
    const std::string posted = Amounts();
    // Voucher 1 (auto-reversing, period 12) out through its window, then posted again.
    // An open voucher list moves to the voucher unposted.
    QPointer<TfrmJVs> list = new TfrmJVs();
    list->Show();
    // The list is placed on voucher 2 first; otherwise finding it on voucher 1 later would not
    // show that the unposting moved it.
    list->tblJV->Locate("JVID", Variant(2), {});
    TfrmJV* window = Open(1);
    ASSERT_TRUE(window->btnUnpost->isVisible());
    script_.Answer(mrYes);
    RunGuarded([&] { window->btnUnpostClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Unpost this JV?"});
    EXPECT_EQ(list->tblJV->FieldByName("JVID")->AsInteger(), 1);
    list->DetachCloseHandler();
    list->close();
    EXPECT_FALSE(window->btnUnpost->isVisible());
    EXPECT_NE(window->tblJV->State(), dsEdit);
    // With its history still present, the voucher's own rows are removed, the three reversals
    // included, and no offsetting rows are written.
    EXPECT_EQ(Count("GLHist WHERE JVID = 1"), 0);
    EXPECT_EQ(Count("GLHist WHERE JVID = 2"), 2);
    EXPECT_EQ(Count("JV WHERE Posted = false"), 1);
    // Both years are back to the opening rows plus voucher 2; rows made by posting stay at zero.
    EXPECT_EQ(Actual(1, 0, 2025, "Amount12").AsDouble(), 0.2);
    EXPECT_EQ(Actual(2, 0, 2026, "Amount1").AsDouble(), -7.0001);
    // The reversal had put -0.1 here in a row that posting created. Taking it out leaves 0, and
    // the row is kept rather than deleted, which is why the second posting can produce identical
    // text.
    EXPECT_EQ(Actual(1, 0, 2026, "Amount1").AsDouble(), 0.0);
    EXPECT_EQ(Actual(2, 7, 2025, "Amount12").AsDouble(), 0.0);
    window->close();
    Application().ProcessMessages();
    ASSERT_EQ(Post(), mrOk);
    EXPECT_EQ(Amounts(), posted);
    EXPECT_EQ(Count("GLHist"), 3 * 2 + 2);
}

// When the history rows of a voucher are gone there is nothing to delete, so the unposting writes
// rows with opposite amounts and no JVID, one for each of the 3 lines and one for each reversal.
TEST_F(UnpostTest, AVoucherWithoutHistoryGetsOffsetRows) {
    Balances();
    ASSERT_EQ(Post(), mrOk);
    ExecCompanySQL("DELETE FROM GLHist WHERE JVID = 1");
    TfrmJV* window = Open(1);
    script_.Answer(mrYes);
    RunGuarded([&] { window->btnUnpostClick(); });
    EXPECT_EQ(Count("GLHist WHERE JVID IS NULL"), 6);
    EXPECT_EQ(Count("GLHist WHERE JVID IS NULL AND TransType = 'JVR' AND GLYear = 2026 AND GLPeriod = 1"), 3);
    // The line was 0.1, so its offset is -0.1. The reversal was -0.1, so the offset of the JVR row
    // below is 0.1.
    EXPECT_EQ(Query("SELECT Amount FROM GLHist WHERE JVID IS NULL AND TransType = 'JV' AND GLAccountID = 1")
                  .AsDouble(), -0.1);
    EXPECT_EQ(Query("SELECT Amount FROM GLHist WHERE JVID IS NULL AND TransType = 'JVR' AND GLAccountID = 1")
                  .AsDouble(), 0.1);
    // The offset rows carry the voucher text alone; the line text "a" is not appended as it is on
    // posting.
    EXPECT_EQ(Query("SELECT TransDescription FROM GLHist WHERE JVID IS NULL AND GLAccountID = 1").AsString(),
              "Accrual");
    EXPECT_EQ(Actual(1, 0, 2025, "Amount12").AsDouble(), 0.2);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 1);
}

// Each refusal is provoked after the window has opened on a posted voucher, so the window itself
// still shows the earlier state. A single mrOk means refusal before the question; mrYes followed
// by mrOk means that the check came after it.
TEST_F(UnpostTest, RefusalsChangeNothing) {
    Balances();
    ASSERT_EQ(Post(), mrOk);
    const std::string posted = Amounts();
    const struct {
        const char* name;
        std::function<void()> before;
        std::vector<TModalResult> answers;
        std::string message;
    } cases[] = {
        {"closed year", [&] { main->tblCompany->Edit(); main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2026);
                              main->tblCompany->Post(); }, {mrOk},
         "JV is from a previous closed year.\n\nYou need to re-open the year before you can unpost this JV.\n"
         "Menu File | General | Your Company\nChange the Fiscal Year."},
        {"answered No", [] {}, {mrNo}, "Unpost this JV?"},
        // This copy still holds 2025 as the fiscal year: the year as stored is
        // checked before the question (and again under the lock).
        {"closed by another copy", [&] { ExecCompanySQL("UPDATE Company SET FiscalYear = 2026"); }, {mrOk},
         "JV is from a previous closed year.\n\nYou need to re-open the year before you can unpost this JV.\n"
         "Menu File | General | Your Company\nChange the Fiscal Year."},
        {"unposted elsewhere", [&] { ExecCompanySQL("UPDATE JV SET Posted = false WHERE JVID = 1"); },
         {mrYes, mrOk}, "JV has already been unposted by another user."},
        {"period 13", [&] { ExecCompanySQL("UPDATE JV SET GLPeriod = 13 WHERE JVID = 1"); }, {mrYes, mrOk},
         "JV 1001 of period 13/2025 has a period outside 1 to 12 and cannot be unposted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmJV* window = Open(1);
        c.before();
        for (TModalResult answer : c.answers) script_.Answer(answer);
        RunGuarded([&] { window->btnUnpostClick(); });
        // The last message is the one that matters, since the question may come before it. For the
        // answer No the question itself is the last text.
        EXPECT_EQ(NewTexts().back(), c.message);
        EXPECT_EQ(Amounts(), posted);
        EXPECT_EQ(Count("GLHist"), 8);
        OtherTable actual(Folder(), "GLActual.DAT");
        EXPECT_TRUE(actual.CanLock());
        window->close();
        Application().ProcessMessages();
        // Puts back what the last two cases change, the posted flag and the period, so that the
        // next pass opens the same posted voucher.
        ExecCompanySQL("UPDATE JV SET Posted = true, GLPeriod = 12 WHERE JVID = 1");
        // The year may have been changed in the store behind this table, so the record is read
        // again before it is edited and set back to 2025.
        main->tblCompany->Refresh();
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2025);
        main->tblCompany->Post();
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The target year is that of the oldest voucher: voucher 3 of 2023 takes the fiscal year back from
// 2025 by two years.
TEST_F(UnpostTest, UnpostAllEmptiesHistoryAndAmountsAndSetsTheYearBack) {
    Balances();
    // Voucher 3 has no lines and no AutoReverse value. It posts without adding history and serves
    // to supply the earliest year.
    AddRow("Jv.DAT", {{"JVID", Variant(3)}, {"JVNumber", Variant(1003)}, {"GLYear", Variant(2023)},
                      {"GLPeriod", Variant(2)}, {"TransDate", Variant::FromDateTime(739000)}, {"Posted", Variant(false)}});
    // Posted while 2023 was open; the year moves on to 2025 afterwards.
    auto setYear = [&](int year) {
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(year);
        main->tblCompany->Post();
    };
    // With 2025 as the fiscal year the posting would refuse voucher 3 for its closed year.
    setYear(2023);
    ASSERT_EQ(Post(), mrOk);
    setYear(2025);
    // The period ranges go back by as many years as the fiscal year (2025 to
    // 2023); a year not set stays unset.
    TVOVIDATable& company = *main->tblCompany;
    company.Edit();
    for (const auto& [name, value] : {std::pair{"DefaultPeriodYYYY", 2025}, {"DefaultPeriodPP", 1},
                                      {"WPeriodFromYYYY", 2025}, {"WPeriodFromPP", 3}, {"WPeriodToYYYY", 2026},
                                      {"WPeriodToPP", 12}, {"EPeriodToYYYY", 2025}, {"EPeriodToPP", 6}}) {
        company.FieldByName(name)->SetAsInteger(value);
    }
    company.FieldByName("EPeriodFromYYYY")->Clear();
    company.Post();
    // Each value is followed by a space, so the expected strings end in one; "-" marks a year that
    // is not set.
    auto periods = [&] {
        std::string text;
        for (const char* name : {"FiscalYear", "DefaultPeriodYYYY", "WPeriodFromYYYY", "WPeriodToYYYY",
                                 "EPeriodFromYYYY", "EPeriodToYYYY"}) {
            const TField* f = company.FieldByName(name);
            text += (f->IsNull() ? std::string("-") : f->AsString()) + " ";
        }
        return text;
    };
    // Cancel at the confirmation makes the call return false before anything is changed.
    script_.Answer(mrCancel);
    EXPECT_FALSE(UnpostAllJournalVouchers());
    EXPECT_EQ(Count("JV WHERE Posted = true"), 3);
    EXPECT_EQ(periods(), "2025 2025 2025 2026 - 2025 ");
    // A run that fails (another user holds GL Actual) says that nothing was
    // unposted, and nothing was.
    {
        OtherTable actual(Folder(), "GLActual.DAT");
        actual.table.LockTable();
        // The first OK confirms the run, the second closes the error message.
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([] { UnpostAllJournalVouchers(); });
        EXPECT_EQ(NewTexts().back(),
                  "Nothing was unposted: The GL totals are being changed by another user; try again in a moment.");
        actual.table.UnlockTable();
    }
    EXPECT_EQ(Count("JV WHERE Posted = true"), 3);
    // Reads the record again, so that the comparison is with the stored years and not with values
    // still held in this table.
    company.Refresh();
    EXPECT_EQ(periods(), "2025 2025 2025 2026 - 2025 ");
    script_.Answer(mrOk);
    EXPECT_TRUE(UnpostAllJournalVouchers());
    EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
    EXPECT_EQ(Count("GLHist"), 0);
    // The opening rows from Balances go too, unlike in the unposting of a single voucher, which
    // keeps rows and takes out amounts.
    EXPECT_EQ(Count("GLActual"), 0);
    // Every year that is set moves by 2025 - 2023 = 2, so 2026 becomes 2024. The period numbers
    // beside them stay as they were.
    EXPECT_EQ(periods(), "2023 2023 2023 2024 - 2023 ");
    EXPECT_EQ(company.FieldByName("WPeriodFromPP")->AsInteger(), 3);
}

// Unposting everything empties the history, so it is allowed only if the stored vouchers can
// produce all of it again. A history row whose voucher is gone, or one with no JVID, is enough to
// refuse.
TEST_F(UnpostTest, UnpostAllIsRefusedWhenHistoryCouldNotBeRebuilt) {
    const struct {
        const char* name;
        const char* prepare;
    } cases[] = {
        {"first voucher purged", "DELETE FROM JV WHERE JVID = 1"},
        {"history row without a voucher", "UPDATE GLHist SET JVID = NULL WHERE JVID = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"JV", "JVDet", "GLHist", "GLActual"}) Empty(table);
        Balances();
        ASSERT_EQ(Post(), mrOk);
        ExecCompanySQL(c.prepare);
        // Counted after the preparation, so the comparison is with the state that the refused call
        // found.
        const int history = Count("GLHist");
        script_.Answer(mrOk).Answer(mrOk);
        EXPECT_FALSE(UnpostAllJournalVouchers());
        EXPECT_EQ(NewTexts().back(), "Global Unpost cannot be used because old JVs have been purged.\n\nThey are no "
                                     "longer available to be reposted, so would be missing from History and Totals.");
        EXPECT_EQ(Count("GLHist"), history);
        // Looks for unposted vouchers instead of counting posted ones, because the first case
        // leaves one voucher and the second leaves two.
        EXPECT_EQ(Count("JV WHERE Posted = false"), 0);
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// One dialog is used for a failing run and then a successful one, so the failure must not leave
// locks or state that block the second attempt.
TEST_F(PostingTest, TheDialogCountsPostsAndReportsItsResult) {
    QPointer<TfrmJVsPost> empty = new TfrmJVsPost();
    EXPECT_EQ(empty->lblRecordCount->text(), QStringLiteral("0 JV(s) to be posted"));
    // With nothing to post the dialog ends with Cancel, as the posting does when called directly.
    RunGuarded([&] { empty->btnOKClick(); });
    EXPECT_EQ(empty->ModalResult(), mrCancel);
    delete empty;

    Voucher(1, 2025, 4, false);
    Line(1, 1, 1, Variant::Null(), 3.0);
    Line(1, 2, 2, Variant::Null(), -3.0);
    Voucher(2, 2025, 13, false);  // refused: the run fails after the locks
    Line(2, 1, 1, Variant::Null(), 3.0);
    Line(2, 2, 2, Variant::Null(), -3.0);
    QPointer<TfrmJVsPost> dialog = new TfrmJVsPost();
    // The count covers unposted vouchers before any check, so the one with period 13 is included.
    EXPECT_EQ(dialog->lblRecordCount->text(), QStringLiteral("2 JV(s) to be posted"));
    EXPECT_EQ(dialog->qryJV->RecordCount(), 2);
    script_.Answer(mrOk);
    RunGuarded([&] { dialog->btnOKClick(); });
    // The failed run also ends with OK, after its one message; the posted flags below show the
    // difference, not the dialog's result.
    EXPECT_EQ(dialog->ModalResult(), mrOk);
    EXPECT_EQ(NewTexts().size(), 1u);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 0);
    // Period 12 is within range, so the same two vouchers now pass.
    ExecCompanySQL("UPDATE JV SET GLPeriod = 12 WHERE JVID = 2");
    RunGuarded([&] { dialog->btnOKClick(); });
    EXPECT_EQ(dialog->ModalResult(), mrOk);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
    // Without the variable no picture is taken and the test is unaffected. Its value is the folder
    // for the image and has to exist already, as save does not create it.
    if (const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR")) {
        dialog->show();
        Application().ProcessMessages();
        dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/jvs_post.png"));
    }
    delete dialog;
}

}  // namespace
}  // namespace ostrel
