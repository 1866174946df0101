#include "ledger/jv_list_form.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QRadioButton>
#include <QPointer>
#include <QTableView>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdlib>

#include "ledger/copy_recurring_form.h"
#include "ledger/jv_copy.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/ledger_common.h"
#include "ledger/jv_filter_form.h"
#include "ledger/jv_find_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_post_form.h"
#include "ledger/jv_reports.h"
#include "ledger/stored_voucher.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_error.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/report_layout.h"
#include "platform/work_progress.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/format_settings.h"
#include "tests/support/focus_taking_messages.h"
#include "tests/support/regional_formats.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

vovida::TDateTime Date(int y, int m, int d) {
    vovida::TDateTime value = 0;
    vovida::TryEncodeDate(y, m, d, value);
    return value;
}

std::string DateText(vovida::TDateTime value) { return vovida::FormatDateTime("yyyy-mm-dd", value); }

// A short date format with "/" for the tests that read or print dates.
struct ShortDates {
    ShortDates(const char* format = "M/d/yyyy") : saved(vovida::FormatSettings()) {
        vovida::FormatSettings().ShortDateFormat = format;
        vovida::FormatSettings().DateSeparator = '/';
    }
    ~ShortDates() { vovida::FormatSettings() = saved; }
    vovida::TFormatSettings saved;
};

// A company with vouchers of every source, in several periods, posted and not:
//   JVID number period date        source desc                 posted recurring
//   1    1001   3/2024 2024-03-15  GL JV  Depreciation March   no     yes (auto-reverse)
//   2    1002   3/2024 2024-03-31  GL JV  Rent                 yes    yes
//   3    1001   4/2024 2024-04-02  AP Chq Cheque 77            no     no
//   4    1003   4/2024 2024-04-10  AP Inv Invoice 12           yes    no
//   5    1004   2/2024 2024-02-05  AR Pmt DEPRECIATION adj     no     yes
//   6    1005   1/2024 2024-01-20  IN Adj Stock count          yes    no
//   7    1006   1/2024 2024-01-31  GL JV  depreciation Jan     no     no   (no lines)
class JVListTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        AddAccount(1, "1000", "Cash");
        AddAccount(2, "4000", "Sales", 3);
        AddSubAccount(1, 7, "N", "North");
        AddSubAccount(3, 9, "Z", "Zone");
        for (const char* table : {"GLAccnt", "GLAcSub1", "GLAcSub3"}) {
            ExecCompanySQL(std::string("UPDATE ") + table + " SET Suspended = false");
        }
        Voucher(1, 1001, 2024, 3, Date(2024, 3, 15), "GL", "JV", "Depreciation March", false, true, true, 100);
        Line(1, 1, 1, Variant(7), Variant(9), 100, "Plant");
        Line(1, 2, 2, Variant::Null(), Variant::Null(), -100, "Reserve");
        Line(1, 3, 2, Variant::Null(), Variant::Null(), 0, "Nothing");
        Voucher(2, 1002, 2024, 3, Date(2024, 3, 31), "GL", "JV", "Rent", true, true, false, 50);
        Line(2, 1, 1, Variant::Null(), Variant::Null(), 200, "Office");
        Line(2, 5, 2, Variant::Null(), Variant::Null(), -200);
        Voucher(3, 1001, 2024, 4, Date(2024, 4, 2), "AP", "Chq", "Cheque 77", false, false, false, 75);
        Line(3, 1, 1, Variant::Null(), Variant::Null(), -75);
        Line(3, 2, 2, Variant::Null(), Variant::Null(), 75);
        Voucher(4, 1003, 2024, 4, Date(2024, 4, 10), "AP", "Inv", "Invoice 12", true, false, false, 30);
        Voucher(5, 1004, 2024, 2, Date(2024, 2, 5), "AR", "Pmt", "DEPRECIATION adj", false, true, false, 150);
        Line(5, 1, 1, Variant::Null(), Variant::Null(), 150);
        Line(5, 2, 2, Variant::Null(), Variant::Null(), -150, "Customer");
        Voucher(6, 1005, 2024, 1, Date(2024, 1, 20), "IN", "Adj", "Stock count", true, false, false, 10);
        Voucher(7, 1006, 2024, 1, Date(2024, 1, 31), "GL", "JV", "depreciation Jan", false, false, false, 0);
        AddRow("JVCtl.DAT", {{"NextJVID", Variant(8)}, {"NextJVNumber", Variant(1007)}});
    }
    void TearDown() override {
        // The list asks to post when it closes; the tests' windows go without asking.
        if (TfrmJVs* list = TfrmJVs::Find()) list->DetachCloseHandler();
        LedgerTest::TearDown();
    }
    void Voucher(int jvid, int number, int year, int period, vovida::TDateTime date, const char* source,
                 const char* type, const char* description, bool posted, bool recurring, bool autoReverse,
                 double amount) {
        AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(number)}, {"GLYear", Variant(year)},
                          {"GLPeriod", Variant(period)}, {"TransDate", Variant::FromDateTime(date)},
                          {"Source", Variant(source)}, {"TransType", Variant(type)},
                          {"TransDescription", Variant(description)}, {"Posted", Variant(posted)},
                          {"Recurring", Variant(recurring)}, {"AutoReverse", Variant(autoReverse)},
                          {"JVAmount", Variant(amount)}});
    }
    void Line(int jvid, int seq, int account, Variant sub1, Variant sub3, double amount, const char* text = "") {
        AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(seq)}, {"GLAccountID", Variant(account)},
                             {"SubAccount1ID", sub1}, {"SubAccount2ID", Variant::Null()}, {"SubAccount3ID", sub3},
                             {"GLAmount", Variant(amount)}, {"LineDescription", Variant(text)}});
    }
    std::string Folder() { return main->VOVIDADatabase1->Directory(); }
    // The list's rows as "number source" in its order.
    std::vector<std::string> Rows(TfrmJVs& list) {
        std::vector<std::string> rows;
        TBookmark mark = list.tblJV->GetBookmark();
        for (list.tblJV->First(); !list.tblJV->Eof(); list.tblJV->Next()) rows.push_back(Current(list));
        list.tblJV->GotoBookmark(mark);
        return rows;
    }
    std::string Current(TfrmJVs& list) {
        return list.tblJV->FieldByName("Periodppyyyy")->AsString() + " " +
               std::to_string(list.tblJV->FieldByName("JVNumber")->AsInteger()) + " " +
               list.tblJV->FieldByName("SourceType")->AsString();
    }
    void Go(TfrmJVs& list, int jvid) { ASSERT_TRUE(list.tblJV->Locate("JVID", Variant(jvid), {})); }
    // The message of the error the body raises, empty when none.
    template <class F>
    std::string ErrorOf(F&& body) {
        try {
            body();
        } catch (const EAbort&) {
            return "(abort)";
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    TfrmJVs* NewList() {
        auto* list = new TfrmJVs();
        list->Show();
        Application().ProcessMessages();
        return list;
    }
    // The rows of a table as text, for before-and-after comparisons.
    std::vector<std::string> Dump(const std::string& select) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add(select);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i]->AsString() + "|";
            rows.push_back(row);
        }
        return rows;
    }
};

TEST(JVListTexts, SourceTypeAndPeriod) {
    EXPECT_EQ(JVSourceType("AP", "Chq"), "AP Pmt");
    EXPECT_EQ(JVSourceType("AP", "Inv"), "AP Inv");
    EXPECT_EQ(JVSourceType("AR", "Pmt"), "AR Pmt");
    EXPECT_EQ(JVSourceType("GL", "JV"), "GL JV");
    EXPECT_EQ(JVPeriodText(3, 2024), "3/2024");
    EXPECT_EQ(JVPeriodText(12, 1999), "12/1999");
}

TEST_F(JVListTest, ListsEveryVoucherNewestPeriodFirst) {
    TfrmJVs* list = NewList();
    EXPECT_EQ(list->windowTitle(), "Journal Vouchers");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"4/2024 1003 AP Inv", "4/2024 1001 AP Pmt", "3/2024 1002 GL JV",
                                                     "3/2024 1001 GL JV", "2/2024 1004 AR Pmt", "1/2024 1006 GL JV",
                                                     "1/2024 1005 IN Adj"}));
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "Yes");
    EXPECT_TRUE(list->DBGrid1->Column(0).Title().Bold);
}

TEST_F(JVListTest, SortMenusAndTitleClicks) {
    TfrmJVs* list = NewList();
    auto title = [&](const char* field) {
        for (int i = 0; i < list->DBGrid1->ColumnCount(); ++i) {
            if (list->DBGrid1->Column(i).FieldName() == field) return &list->DBGrid1->Column(i);
        }
        return static_cast<TColumn*>(nullptr);
    };
    struct Step {
        const char* click;  // title clicked, or null for the menu order below
        TJVsOrder menu;
        const char* index;
        const char* bold;
        const char* checks;  // Period, Date, JV no., Description, P asc, P desc, D asc, D desc
    };
    const Step steps[] = {
        {"Periodppyyyy", {}, "PeriodJVNumber", "Periodppyyyy", "10001000"},
        {"Periodppyyyy", {}, "PeriodJVNumberDESC", "Periodppyyyy", "10000100"},
        {"JVNumber", {}, "JVNumber", "JVNumber", "00100000"},
        {"Periodppyyyy", {}, "PeriodJVNumberDESC", "Periodppyyyy", "10000100"},
        {"TransDate", {}, "DateJVNumberDESC", "TransDate", "01000001"},
        {"TransDate", {}, "DateJVNumber", "TransDate", "01000010"},
        {"TransDescription", {}, "Description_PeriodJVNumberDESC", "TransDescription", "00010000"},
        {"TransDate", {}, "DateJVNumberDESC", "TransDate", "01000001"},
        {nullptr, TJVsOrder::PeriodAscending, "PeriodJVNumber", "Periodppyyyy", "10001000"},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++n);
        if (s.click) {
            list->DBGrid1TitleClick(*title(s.click));
            Application().ProcessMessages();
        } else {
            list->Sort(s.menu);
        }
        EXPECT_EQ(list->tblJV->IndexName(), s.index);
        for (const char* field : {"Periodppyyyy", "TransDate", "JVNumber", "TransDescription"}) {
            EXPECT_EQ(title(field)->Title().Bold, std::string(field) == s.bold) << field;
        }
        std::string checks;
        for (QAction* a : {list->mnuSortPeriod, list->mnuSortDate, list->mnuSortJVno, list->mnuSortDescription,
                           list->mnuSortPeriodAscending, list->mnuSortPeriodDescending, list->mnuSortDateAscending,
                           list->mnuSortDateDescending}) {
            checks += a->isChecked() ? '1' : '0';
        }
        EXPECT_EQ(checks, s.checks);
    }
    // Source, Recurring and Posted open the filter; the list's order stays.
    for (const char* field : {"SourceType", "Recurring", "Posted"}) {
        script_.OnModal([](TForm& form) {
            EXPECT_EQ(form.Name(), "frmJVsFilter");
            form.SetModalResult(mrCancel);
        });
        list->DBGrid1TitleClick(*title(field));
    }
    EXPECT_EQ(list->tblJV->IndexName(), "PeriodJVNumber");
    list->DBGrid1TitleClick(*title("JVAmount"));
    EXPECT_TRUE(list->mnuSortBy->isVisible());
    list->mnuSortBy->hide();
    list->mnuView->hide();
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, ClosingRemindsToPost) {
    TfrmJVs* list = NewList();
    // Unposted vouchers: the posting dialog; Cancel lets the list hide.
    script_.OnModal([](TForm& form) {
        EXPECT_EQ(static_cast<TfrmJVsPost&>(form).UnpostedJVCount, 4);
        form.SetModalResult(mrCancel);
    });
    list->Close();
    EXPECT_FALSE(list->isVisible());
    // With an entry window open the dialog refuses to post: the list stays.
    list->Show();
    QPointer<TfrmJV> entry = new TfrmJV();
    script_.OnModal([](TForm& form) { RunGuarded([&] { static_cast<TfrmJVsPost&>(form).btnOKClick(); }); })
        .Answer(mrOk);
    list->Close();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Please close the 'New/Edit Journal Voucher' window before posting."});
    delete entry;
    // Nothing unposted: the list hides without a dialog.
    ExecCompanySQL("UPDATE JV SET Posted = true");
    list->Close();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, DeleteRules) {
    TfrmJVs* list = NewList();
    struct Case {
        int jvid;
        std::vector<TModalResult> answers;
        std::string error;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {3, {mrOk}, "Unable to delete JV '1001'...\nIts source is not GL", {"Delete JV '1001'?"}},
        {2,
         {mrOk, mrOk},
         "(abort)",
         {"Delete JV '1002'?",
          "Unable to delete JV '1002' until unposted. Posted JVs cannot be deleted...\n\nTo delete you need to first "
          "unpost the JV using the button at the top right on the \"Edit\" screen\n(not available for JVs from a "
          "prior closed year, but you can re-open the year)."}},
        {1, {mrCancel}, "(abort)", {"Delete JV '1001'?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jvid);
        Go(*list, c.jvid);
        for (TModalResult a : c.answers) script_.Answer(a);
        EXPECT_EQ(ErrorOf([&] { list->mnuDeleteClick(); }), c.error);
        EXPECT_EQ(NewTexts(), c.texts);
        EXPECT_EQ(list->tblJV->State(), dsBrowse);
        EXPECT_EQ(Count("JV WHERE JVID = " + std::to_string(c.jvid)), 1);
    }
    // The refused voucher is not left locked: another user can edit it.
    {
        OtherTable other(Folder(), "Jv.DAT");
        ASSERT_TRUE(other.table.Locate("JVID", Variant(2), {}));
        EXPECT_NO_THROW(other.table.Edit());
        other.table.Cancel();
    }
    // A voucher another user holds is not deleted.
    {
        OtherTable other(Folder(), "Jv.DAT");
        ASSERT_TRUE(other.table.Locate("JVID", Variant(1), {}));
        other.table.Edit();
        Go(*list, 1);
        script_.Answer(mrOk).Answer(mrNo);
        EXPECT_EQ(ErrorOf([&] { list->mnuDeleteClick(); }), "(abort)");
        const std::vector<std::string> texts = NewTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NE(texts[1].find("is currently locked"), std::string::npos);
        other.table.Cancel();
        EXPECT_EQ(Count("JVDet WHERE JVID = 1"), 3);
    }
    // A failure after the lines went, before the header goes: both stay.
    Go(*list, 1);
    list->tblJV->AfterCancel = [](TDataSet*) { throw vovida::EDatabaseError("disk full"); };
    script_.Answer(mrOk);
    EXPECT_EQ(ErrorOf([&] { list->mnuDeleteClick(); }), "disk full");
    list->tblJV->AfterCancel = nullptr;
    NewTexts();
    EXPECT_EQ(Count("JV WHERE JVID = 1"), 1);
    EXPECT_EQ(Count("JVDet WHERE JVID = 1"), 3);
    // A GL voucher not posted goes with its lines.
    Go(*list, 1);
    script_.Answer(mrOk);
    EXPECT_EQ(ErrorOf([&] { list->mnuDeleteClick(); }), "");
    EXPECT_EQ(Count("JV WHERE JVID = 1"), 0);
    EXPECT_EQ(Count("JVDet WHERE JVID = 1"), 0);
    EXPECT_EQ(Count("JVDet"), 6);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, CopyRules) {
    TfrmJVs* list = NewList();
    Go(*list, 5);
    EXPECT_EQ(ErrorOf([&] { list->mnuCopyClick(); }), "Unable to copy JV '1004'...\nIts source is not GL");
    EXPECT_EQ(Application().FindForm("frmJV"), nullptr);

    Go(*list, 1);
    list->mnuCopyClick();
    auto* entry = qobject_cast<TfrmJV*>(Application().FindForm("frmJV"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->windowTitle(), "New (copied) Journal Voucher");
    EXPECT_EQ(entry->tblJV->State(), dsInsert);
    EXPECT_EQ(entry->tblJV->FieldByName("JVID")->AsInteger(), 8);
    EXPECT_EQ(entry->tblJV->FieldByName("TransDescription")->AsString(), "Depreciation March");
    EXPECT_TRUE(entry->tblJV->FieldByName("AutoReverse")->AsBoolean());
    EXPECT_TRUE(entry->tblJV->FieldByName("Recurring")->AsBoolean());
    EXPECT_EQ(entry->FNextSeq, 4);
    EXPECT_EQ(entry->FDebitTotal, Currency{1000000});
    EXPECT_EQ(entry->FCreditTotal, Currency{-1000000});
    EXPECT_EQ(entry->lblTotals->text(), "Debits: 100.00   Credits: 100.00CR");
    std::vector<std::string> lines;
    TDataSet& copied = *entry->tblJVDet;
    for (copied.First(); !copied.Eof(); copied.Next()) {
        lines.push_back(copied.FieldByName("JVID")->AsString() + " " + copied.FieldByName("Seq")->AsString() + " " +
                        copied.FieldByName("SubAccount1ID")->AsString() + " " +
                        copied.FieldByName("SubAccount3ID")->AsString() + " " +
                        copied.FieldByName("Debit")->AsString() + "/" + copied.FieldByName("Credit")->AsString() +
                        " " + copied.FieldByName("LineDescription")->AsString());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"8 1 7 9 100/ Plant", "8 2   /100 Reserve", "8 3   / Nothing"}));
    // The line handlers are back: a new line gets the entry window's checks.
    EXPECT_TRUE(static_cast<bool>(copied.BeforePost));
    EXPECT_TRUE(static_cast<bool>(copied.AfterPost));
    EXPECT_TRUE(static_cast<bool>(copied.BeforeInsert));
    entry->btnCancelClick();
    Application().ProcessMessages();

    // A voucher without lines starts its line numbers at 1.
    Go(*list, 7);
    list->mnuCopyClick();
    entry = qobject_cast<TfrmJV*>(Application().FindForm("frmJV"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->FNextSeq, 1);
    EXPECT_TRUE(entry->tblJVDet->IsEmpty());
    entry->btnCancelClick();
    Application().ProcessMessages();

    // A failure while the lines are copied (a line that can't be written)
    // leaves no entry window behind.
    std::optional<TStoredVoucher> broken = ReadStoredVoucher(1);
    ASSERT_TRUE(broken);
    ASSERT_GE(broken->Lines.size(), 2u);
    broken->Lines[1].GLAmount = Variant("no amount");
    EXPECT_FALSE(ErrorOf([&] { OpenVoucherCopy(*broken); }).empty());
    Application().ProcessMessages();
    EXPECT_EQ(Application().FindForm("frmJV"), nullptr);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

// The lines of the big voucher below: OSTREL_BIG_VOUCHER_LINES (10,000 as a
// user met it: the copy takes most of a minute, and deleting it plays its
// Cancel too), else a few hundred, fewer under the sanitizers.
int BigVoucherLines() {
    if (const char* lines = std::getenv("OSTREL_BIG_VOUCHER_LINES")) return std::max(2, std::atoi(lines));
#if defined(__SANITIZE_ADDRESS__)
    return 120;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 120;
#endif
#endif
    return 400;
}

// Pins the fault where a copy of a voucher of 10,000 lines ran for most of a
// minute under the hourglass alone, and deleting one showed nothing: both show
// their progress, and Cancel leaves everything as it was (no copy; the voucher
// with all its lines).
TEST_F(JVListTest, ABigVouchersCopyAndDeleteShowProgressAndCancelLeavesAllAsItWas) {
    const int lines = BigVoucherLines();
    Voucher(8, 1007, 2024, 5, Date(2024, 5, 2), "GL", "JV", "Big", false, false, false, lines / 2);
    for (int i = 1; i <= lines; ++i) Line(8, i, i % 2 ? 1 : 2, Variant::Null(), Variant::Null(), i % 2 ? 1 : -1, "l");
    ExecCompanySQL("UPDATE JVCtl SET NextJVID = 9, NextJVNumber = 1008");
    TfrmJVs* list = NewList();
    const int vouchers = Count("JV"), allLines = Count("JVDet");
    for (const bool copy : {true, false}) {
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(copy ? "copy" : "delete") + (cancel ? ", cancelled" : ", run through"));
            // Deleting a few thousand lines takes some hundredths of a second,
            // sooner than the window shows: a voucher of fewer is deleted here
            // as from a disk that takes a millisecond a line, so that the
            // window shows and Cancel is played at every size.
            const bool slowed = !copy && lines < 5000;
            list->tblJVDet->AfterDelete = slowed ? TDataSetNotifyEvent([](TDataSet*) { QThread::msleep(1); })
                                                 : TDataSetNotifyEvent();
            Go(*list, 8);
            bool shown = false, cancelled = false;
            QTimer turns;
            turns.setInterval(0);
            QObject::connect(&turns, &QTimer::timeout, [&] {
                auto* progress = qobject_cast<TfrmWorkProgress*>(Application().FindForm(QStringLiteral("frmWorkProgress")));
                if (!progress || !progress->isVisible()) return;
                shown = true;
                if (cancel && !cancelled && progress->btnCancel && progress->btnCancel->isEnabled()) {
                    progress->btnCancel->click();
                    cancelled = true;
                }
            });
            turns.start();
            if (!copy) script_.Answer(mrOk);
            const std::string error = ErrorOf([&] { copy ? list->mnuCopyClick() : list->mnuDeleteClick(); });
            turns.stop();
            list->tblJVDet->AfterDelete = nullptr;
            Application().ProcessMessages();
            EXPECT_TRUE(shown);
            EXPECT_EQ(error, cancel ? "(abort)" : "");
            EXPECT_EQ(cancelled, cancel);
            auto* entry = qobject_cast<TfrmJV*>(Application().FindForm("frmJV"));
            if (copy && !cancel) {
                ASSERT_NE(entry, nullptr);
                int copied = 0;
                for (entry->tblJVDet->First(); !entry->tblJVDet->Eof(); entry->tblJVDet->Next()) ++copied;
                EXPECT_EQ(copied, lines);
                entry->btnCancelClick();
                Application().ProcessMessages();
            } else {
                EXPECT_EQ(entry, nullptr);
            }
            const bool gone = !copy && !cancel;
            EXPECT_EQ(Count("JV"), vouchers - gone);
            EXPECT_EQ(Count("JVDet WHERE JVID = 8"), gone ? 0 : lines);
            EXPECT_EQ(Count("JVDet"), allLines - (gone ? lines : 0));
            NewTexts();
        }
    }
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, CommandsReachingOtherWindows) {
    TfrmJVs* list = NewList();
    // Edit opens the current voucher with the sums of its lines (its JVAmount says 50).
    Go(*list, 2);
    list->mnuEditClick();
    auto* entry = qobject_cast<TfrmJV*>(Application().FindForm("frmJV"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tblJV->FieldByName("JVID")->AsInteger(), 2);
    EXPECT_EQ(entry->lblTotals->text(), "Debits: 200.00   Credits: 200.00CR");
    entry->Close();
    Application().ProcessMessages();
    // Post runs the posting dialog and refreshes the list.
    script_.OnModal([](TForm& form) { static_cast<TfrmJVsPost&>(form).btnOKClick(); });
    list->mnuPostClick();
    EXPECT_EQ(Count("JV WHERE Posted = false"), 0);
    Go(*list, 1);
    EXPECT_EQ(list->tblJV->FieldByName("Posted")->DisplayText(), "Yes");
    // Unposting one voucher happens in the entry window; Unpost All asks first.
    script_.Answer(mrOk).Answer(mrCancel);
    list->mnuUnpostClick();
    list->mnuUnpostAllClick();
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Posted JVs (except those from prior years, but you can re-open the year) can be unposted "
                        "from the \u201CEdit\u201D screen if they need to be edited or deleted.");
    EXPECT_EQ(texts[1].substr(0, 30), "This will unpost all JVs and s");
    EXPECT_EQ(Count("JV WHERE Posted = false"), 0);
    // History goes to GL History unfiltered, through the account jump.
    std::vector<std::string> jumps;
    RegisterAccountJump("TfrmGLHistory", [&](const TAccountJump& jump) {
        jumps.push_back(jump.ConditionLine + "|" + (jump.ID ? "id" : "none"));
    });
    list->mnuHistoryClick();
    UnregisterAccountJump("TfrmGLHistory");
    EXPECT_EQ(jumps, std::vector<std::string>{"|none"});
    // With nothing listed, Edit opens a new voucher and Delete, Copy and Print do nothing.
    list->tblJV->SetFilterText("(Source = 'XX')");
    list->tblJV->SetFiltered(true);
    list->mnuDeleteClick();
    list->mnuCopyClick();
    list->mnuPrintJVClick();
    EXPECT_EQ(Application().FindForm("frmJV"), nullptr);
    list->mnuEditClick();
    entry = qobject_cast<TfrmJV*>(Application().FindForm("frmJV"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tblJV->State(), dsInsert);
    entry->btnCancelClick();
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST(JVsFilter, FilterTexts) {
    const vovida::TDateTime jan1 = Date(2024, 1, 1), mar31 = Date(2024, 3, 31);
    struct Case {
        int source, posted, recurring;
        vovida::TDateTime from, to;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, -1, jan1, mar31,
         "(Source = 'AP') AND (TransType = 'Chq') AND (Posted = false) AND (TransDate BETWEEN '2024-01-01' AND "
         "'2024-03-31')"},
        {-1, -1, -1, 0, 0, ""},
        {-1, -1, -1, 0, mar31, "(TransDate <= '2024-03-31')"},
        {-1, -1, -1, jan1, 0, "(TransDate >= '2024-01-01')"},
        {4, 1, 1, 0, 0, "(Source = 'GL') AND (Posted = true) AND (Recurring = true)"},
        {5, -1, 0, 0, 0, "(Source = 'IN') AND (Recurring = false)"},
        {0, -1, -1, 0, 0, "(Source = 'AP') AND (TransType = 'Inv')"},
        {2, -1, -1, 0, 0, "(Source = 'AR') AND (TransType = 'Inv')"},
        {3, -1, -1, 0, 0, "(Source = 'AR') AND (TransType = 'Pmt')"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JVsFilterText(c.source, c.posted, c.recurring, c.from, c.to), c.text);
    }
}

TEST(JVsFilter, DatesAreReadByTheWindowedParser) {
    struct Case {
        const char* format;
        const char* text;
        const char* date;  // null: the conversion error
    };
    const Case cases[] = {
        {"M/d/yyyy", "  /  /  ", "1899-12-30"}, {"M/d/yyyy", "1/2/49", "2049-01-02"},
        {"M/d/yyyy", "1/2/51", "1951-01-02"},   {"M/d/yyyy", " 1/ 2/50", "2050-01-02"},
        {"M/d/yyyy", "02/29/00", "2000-02-29"}, {"M/d/yyyy", " 2/29/00", "2000-02-29"},
        {"d/M/yyyy", "29/02/00", "2000-02-29"}, {"d/M/yyyy", "3/4/1930", "2030-04-03"},
        {"M/d/yyyy", "1/1/2075", "1975-01-01"}, {"M/d/yyyy", "13/45/20", nullptr},
        {"d/M/yyyy", "02/29/00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShortDates dates(c.format);
        if (c.date) {
            EXPECT_EQ(DateText(ParseMaskedDate(c.text, "Date From")), c.date);
        } else {
            EXPECT_THROW(ParseMaskedDate(c.text, "Date From"), vovida::EConvertError);
        }
    }
}

// Fault pinned: after a save in an entry window the open list was neither
// re-read nor moved: a new voucher was missing from it and an edited
// description stayed old until the list was opened again.
TEST_F(JVListTest, TheListShowsAVoucherSavedInAnEntryWindow) {
    TfrmJVs* list = NewList();
    // The text of the current row's Description column, as the grid shows it.
    auto shown = [&] {
        const int row = list->DBGrid1->Row() - 1;
        return list->DBGrid1->ViewOf(4)->model()->index(row, 4).data().toString().toStdString();
    };
    struct Case {
        const char* name;
        const char* filter;  // null: unfiltered
        int jvid;            // 0: a new voucher
        const char* description;
        int rows;            // rows listed afterwards
    };
    const Case cases[] = {
        {"new", nullptr, 0, "Accrual May", 8},
        {"edited", nullptr, 1, "Depreciation for March", 8},
        {"new in a filtered list", "(TransDate >= '2024-03-01')", 0, "Accrual June", 6},
        {"edited in a filtered list", "(TransDate >= '2024-03-01')", 8, "Accrual for May", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->tblJV->SetFilterText(c.filter ? c.filter : "");
        list->tblJV->SetFiltered(c.filter != nullptr);
        Go(*list, 2);
        QPointer<TfrmJV> entry = new TfrmJV();
        if (c.jvid == 0) {
            entry->NewVoucher();
            entry->Show();
            entry->tblJV->FieldByName("TransDate")->SetAsDateTime(Date(2024, 5, 10));
            for (auto [field, account] : {std::pair{"Debit", 1}, std::pair{"Credit", 2}}) {
                entry->tblJVDet->Append();
                entry->tblJVDet->FieldByName(field)->SetText("25");
                entry->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(account);
                entry->tblJVDet->Post();
            }
        } else {
            entry->OpenVoucher(c.jvid);
            entry->Show();
            entry->tblJV->Edit();
        }
        entry->tblJV->FieldByName("TransDescription")->SetAsString(c.description);
        const int jvid = entry->tblJV->FieldByName("JVID")->AsInteger();
        RunGuarded([&] { entry->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(entry.isNull());
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
        EXPECT_EQ(list->tblJV->FieldByName("JVID")->AsInteger(), jvid);
        EXPECT_EQ(list->tblJV->FieldByName("TransDescription")->AsString(), c.description);
        EXPECT_EQ(shown(), c.description);
        EXPECT_EQ(Rows(*list).size(), static_cast<std::size_t>(c.rows));
    }
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

// Fault pinned: Edit on a voucher that was gone by then left a hidden entry
// window behind, and posting then refused to run while it existed.
TEST_F(JVListTest, EditOnAVoucherGoneMeanwhileLeavesNoWindow) {
    TfrmJVs* list = NewList();
    Go(*list, 7);
    ExecCompanySQL("DELETE FROM JV WHERE JVID = 7");
    script_.Answer(mrOk);
    EXPECT_EQ(ErrorOf([&] { list->mnuEditClick(); }), "");
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"The journal voucher 1006 has been deleted by another user."});
    Application().ProcessMessages();
    EXPECT_EQ(Application().FindForm("frmJV"), nullptr);
    EXPECT_EQ(Rows(*list).size(), 6u);
}

TEST_F(JVListTest, FilterDialogSetsAndRestores) {
    TfrmJVs* list = NewList();
    TfrmJVsFilter& filter = TfrmJVsFilter::Instance();
    script_.OnModal([&](TForm&) {
        filter.cboSource->setCurrentIndex(1);
        filter.optPostedNo->setChecked(true);
        filter.DateTo = Date(2024, 4, 30);
        filter.btnOKClick();
    });
    list->mnuFilterClick();
    EXPECT_TRUE(list->tblJV->Filtered());
    EXPECT_EQ(list->tblJV->Filter(), "(Source = 'AP') AND (TransType = 'Chq') AND (Posted = false) AND "
                                     "(TransDate <= '2024-04-30')");
    EXPECT_EQ(list->windowTitle(), "Journal Vouchers (Filtered)");
    EXPECT_TRUE(list->imgFilterOff->isVisibleTo(list));
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"4/2024 1001 AP Pmt"});
    // Cancel puts back the choices of the last showing, Reset included.
    script_.OnModal([&](TForm&) {
        filter.btnResetClick();
        filter.optRecurringYes->setChecked(true);
        filter.btnCancelClick();
    });
    list->mnuFilterClick();
    EXPECT_EQ(filter.cboSource->currentIndex(), 1);
    EXPECT_TRUE(filter.optPostedNo->isChecked());
    EXPECT_TRUE(filter.optRecurringAll->isChecked());
    EXPECT_EQ(DateText(filter.DateTo), "2024-04-30");
    EXPECT_TRUE(list->tblJV->Filtered());
    // A click on the filter-off image removes the filter and resets the dialog.
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(list->imgFilterOff, &release);
    }
    EXPECT_FALSE(list->tblJV->Filtered());
    EXPECT_EQ(list->windowTitle(), "Journal Vouchers");
    EXPECT_FALSE(list->imgFilterOff->isVisibleTo(list));
    EXPECT_EQ(filter.cboSource->currentIndex(), -1);
    script_.OnModal([&](TForm&) {
        filter.cboSource->setCurrentIndex(1);
        filter.optPostedNo->setChecked(true);
        filter.btnOKClick();
    });
    list->mnuFilterClick();
    EXPECT_TRUE(list->tblJV->Filtered());
    // OK with nothing chosen removes the filter.
    script_.OnModal([&](TForm&) {
        filter.btnResetClick();
        filter.btnOKClick();
    });
    list->mnuFilterClick();
    EXPECT_FALSE(list->tblJV->Filtered());
    EXPECT_EQ(list->windowTitle(), "Journal Vouchers");
    EXPECT_EQ(Rows(*list).size(), 7u);
    // A date typed into a box is read when OK is pressed with the focus there.
    {
        ShortDates dates("M/d/yyyy");
        script_.OnModal([&](TForm&) {
            filter.activateWindow();
            filter.editDateFrom->setFocus();
            Application().ProcessMessages();
            EXPECT_FALSE(filter.editDateFrom->inputMask().isEmpty());
            filter.editDateFrom->setText("01/02/49");
            filter.btnOKClick();
        });
        list->mnuFilterClick();
        EXPECT_EQ(list->tblJV->Filter(), "(TransDate >= '2049-01-02')");
        script_.OnModal([&](TForm&) {
            filter.btnResetClick();
            filter.btnOKClick();
        });
        list->mnuFilterClick();
    }
    // The main window's JVs command shows the list unfiltered, in its order.
    RegisterJVsWindow();
    list->Sort(TJVsOrder::JVNumber);
    list->tblJV->SetFilterText("(Source = 'GL')");
    list->tblJV->SetFiltered(true);
    list->mnuFilter->setChecked(true);
    main->mnuJVsClick();
    EXPECT_EQ(TfrmJVs::Find(), list);
    EXPECT_FALSE(list->tblJV->Filtered());
    EXPECT_FALSE(list->mnuFilter->isChecked());
    EXPECT_EQ(list->tblJV->IndexName(), "JVNumber");
    UnregisterCommandWindow("TfrmJVs");
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, FilterDatesShowTheRegionsMonthNames) {
    // French month abbreviations hold accented letters ("déc."), single
    // bytes in the engine's text.
    testsupport::RegionalFormats region(QLocale(QLocale::French, QLocale::France));
    TfrmJVs* list = NewList();
    TfrmJVsFilter& filter = TfrmJVsFilter::Instance();
    QString shown;
    QStringList broken;
    script_.OnModal([&](TForm&) {
        filter.btnResetClick();
        QApplication::setActiveWindow(&filter);
        filter.editDateFrom->setFocus();
        Application().ProcessMessages();
        filter.editDateFrom->setText(QStringLiteral("011226"));
        filter.editDateTo->setFocus(Qt::TabFocusReason);
        Application().ProcessMessages();
        shown = filter.editDateFrom->text();
        broken = testsupport::BrokenTexts(&filter);
        filter.btnResetClick();
        filter.btnOKClick();
    });
    list->mnuFilterClick();
    EXPECT_EQ(shown, QString::fromUtf8("01 d\xC3\xA9" "c. 2026"));
    EXPECT_EQ(broken, QStringList());
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

// Fault pinned: a date shown in a box went back into the two-digit-year mask in
// the four-digit-year short form, so entering and leaving the box untouched
// turned 2026 into 2020; an empty box left by Tab must mean no date, silently.
TEST_F(JVListTest, FilterDatesGoBackUnchangedThroughTheBox) {
    TfrmJVs* list = NewList();
    TfrmJVsFilter& filter = TfrmJVsFilter::Instance();
    struct Case {
        const char* format;
        const char* typed;  // digits typed into the mask
        const char* date;
    } cases[] = {
        {"dd/MM/yyyy", "011226", "2026-12-01"},
        {"M/d/yyyy", "011226", "2026-01-12"},
        {"yyyy/MM/dd", "20261201", "2026-12-01"},
        {"d/M/yyyy", "311249", "2049-12-31"},
        {"dd/MM/yyyy", "010251", "1951-02-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ShortDates dates(c.format);
        std::vector<std::string> seen;
        script_.OnModal([&](TForm&) {
            filter.btnResetClick();
            QApplication::setActiveWindow(&filter);
            filter.editDateFrom->setFocus();
            Application().ProcessMessages();
            filter.editDateFrom->setText(QString::fromLatin1(c.typed));
            // Tab to To, Shift+Tab back, Tab again: the date stays.
            for (QWidget* next : {static_cast<QWidget*>(filter.editDateTo), static_cast<QWidget*>(filter.editDateFrom),
                                  static_cast<QWidget*>(filter.editDateTo)}) {
                next->setFocus(Qt::TabFocusReason);
                Application().ProcessMessages();
                seen.push_back(DateText(filter.DateFrom));
            }
            // The empty To box is left by Tab without a message and means no date.
            filter.cboSource->setFocus(Qt::TabFocusReason);
            Application().ProcessMessages();
            EXPECT_EQ(filter.DateTo, 0);
            filter.btnOKClick();
        });
        list->mnuFilterClick();
        EXPECT_EQ(seen, std::vector<std::string>(3, c.date));
        EXPECT_EQ(list->tblJV->Filter(), std::string("(TransDate >= '") + c.date + "')");
    }
    script_.OnModal([&](TForm&) {
        filter.btnResetClick();
        filter.btnOKClick();
    });
    list->mnuFilterClick();
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    EXPECT_EQ(script_.Messages().size(), 0u);
}

TEST_F(JVListTest, FindSequences) {
    TfrmJVs* list = NewList();
    TfrmJVsFind& find = TfrmJVsFind::Instance();
    auto ok = [&] { return ErrorOf([&] { find.btnOKClick(); }); };
    // Descriptions holding "depr" in the list's order: 3/2024 1001, 2/2024 1004, 1/2024 1006.
    find.editDescription->setText("depr");
    Go(*list, 4);
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "3/2024 1001 GL JV");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "2/2024 1004 AR Pmt");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "1/2024 1006 GL JV");
    EXPECT_EQ(ok(), "No more JVs with 'depr' in description found");
    EXPECT_EQ(Current(*list), "1/2024 1006 GL JV");
    EXPECT_EQ(ok(), "");  // starts over
    EXPECT_EQ(Current(*list), "3/2024 1001 GL JV");
    // A changed text starts over; one found nowhere leaves the list where it was.
    find.editDescription->setText("xyz");
    EXPECT_EQ(ok(), "No JVs with 'xyz' in description found");
    EXPECT_EQ(Current(*list), "3/2024 1001 GL JV");
    // A voucher hidden by the filter is never found.
    list->tblJV->SetFilterText("(Source = 'GL')");
    list->tblJV->SetFiltered(true);
    find.editDescription->setText("DEPRECIATION");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "1/2024 1006 GL JV");
    EXPECT_EQ(ok(), "No more JVs with 'DEPRECIATION' in description found");
    list->tblJV->SetFiltered(false);
    find.editDescription->clear();
    // Line descriptions.
    find.editLineDescription->setText("custom");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "2/2024 1004 AR Pmt");
    EXPECT_EQ(ok(), "No more JVs with 'custom' in line description found");
    find.editLineDescription->clear();
    // Amount bounds, as currency: the debit lines of exactly 100.00 and 200.00.
    find.SetDebitFrom(Currency{1000000});
    find.SetDebitTo(Currency{2000000});
    find.editDebitFrom->setText("100.00");
    find.editDebitTo->setText("200.00");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "3/2024 1002 GL JV");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "3/2024 1001 GL JV");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "2/2024 1004 AR Pmt");
    EXPECT_EQ(ok(), "No more JVs with Debit from '100.00' to '200.00' found");
    // Credits by their size; a To of 0 is no upper bound.
    find.editDebitFrom->clear();
    find.editDebitTo->clear();
    find.SetCreditFrom(Currency{1500000});
    find.SetCreditTo(Currency{});
    find.editCreditFrom->setText("150.00");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "3/2024 1002 GL JV");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "2/2024 1004 AR Pmt");
    EXPECT_EQ(ok(), "No more JVs with Credit from '150.00' found");
    find.editCreditFrom->clear();
    find.SetCreditFrom(Currency{});
    find.SetCreditTo(Currency{100});
    find.editCreditTo->setText("0.01");
    Go(*list, 6);
    EXPECT_EQ(ok(), "No JVs with Credit to '0.01' found");
    EXPECT_EQ(Current(*list), "1/2024 1005 IN Adj");
    find.editCreditTo->clear();
    // Numbers, alone and within a period.
    find.editJV->setText("1001");
    find.editPeriod->setText("03/2024");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "3/2024 1001 GL JV");
    find.editPeriod->setText("04/2024");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "4/2024 1001 AP Pmt");
    find.editPeriod->setText("05/2024");
    EXPECT_EQ(ok(), "JV '1001' not found in period '05/2024'");
    find.editPeriod->clear();
    find.editJV->setText("1003");
    EXPECT_EQ(ok(), "");
    EXPECT_EQ(Current(*list), "4/2024 1003 AP Inv");
    find.editJV->setText("999");
    EXPECT_EQ(ok(), "JV '999' not found");
}

TEST(JVsFindAmounts, BoxesReadAsTyped) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // Under the United States formats; the range is the box's own check.
    const Case cases[] = {{"-5", true, -50000},          {"100000000.01", true, 1000000000100},
                          {"abc", false, 0},             {"", true, 0},
                          {"1,234.5", true, 12345000},   {"100000000", true, 1000000000000},
                          {"0.00005", true, 0},          {"1.2.3", false, 0}};
    for (const Case& c : cases) {
        Currency value{77};
        EXPECT_EQ(ReadFindAmount(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value.Value, c.value) << c.text;
        }
    }
}

// Also pins the fault where Find refused an amount above 100,000,000, though a
// voucher line may hold far more.
TEST_F(JVListTest, FindAmountBoxMessages) {
    NewList();
    TfrmJVsFind& find = TfrmJVsFind::Instance();
    find.editDebitTo->setText("-5");
    EXPECT_EQ(ErrorOf([&] { find.ParseAmountEdit(find.editDebitTo); }),
              "Debit To must be between 0 and 922,337,203,685,477.5807");
    // The range holds what a voucher line holds: an amount of thirteen figures
    // is searched for, one beyond the currency type is refused by the range.
    find.editCreditFrom->setText("6999999999999.93");
    EXPECT_EQ(ErrorOf([&] { find.ParseAmountEdit(find.editCreditFrom); }), "");
    EXPECT_EQ(find.GetCreditFrom(), Currency::FromRaw(69999999999999300));
    find.editCreditFrom->setText("1000000000000000");
    EXPECT_EQ(ErrorOf([&] { find.ParseAmountEdit(find.editCreditFrom); }),
              "Credit From must be between 0 and 922,337,203,685,477.5807");
    find.editCreditFrom->setText("abc");
    EXPECT_EQ(ErrorOf([&] { find.ParseAmountEdit(find.editCreditFrom); }),
              "'abc' is not a valid amount for 'Credit From'");
}

// Fault pinned: Find's amount boxes checked themselves on every focus-out:
// Enter after a refused amount told it twice (the message box taking the
// focus checked it again), and the box came back empty; under a locale with a
// decimal comma an amount typed with a point ("1000.00"), or letters, emptied
// the box without a word and the search ran without the amount. Each way out
// tells a refusal once and keeps the text; an amount in either format is read
// as typed.
TEST_F(JVListTest, FindAmountsAreCheckedOnceAndReadAsTyped) {
    NewList();
    for (const char* locale : {"C", "en_US", "en_GB", "en_ZA"}) {
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        SCOPED_TRACE(locale);
        testsupport::FocusTakingMessages messages;
        TfrmJVsFind& find = TfrmJVsFind::Instance();
        find.show();
        QApplication::setActiveWindow(&find);
        auto type = [&](QLineEdit* box, const char* text) {
            box->setFocus(Qt::TabFocusReason);
            box->selectAll();
            for (QChar c : QString::fromLatin1(text)) {
                testsupport::PressKey(&find, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, Qt::NoModifier,
                                      QString(c));
            }
        };
        for (const char* refused : {"-5", "1000000000000000", "abc"}) {
            for (const int key : {Qt::Key_Return, Qt::Key_Tab}) {
                SCOPED_TRACE(std::string(refused) + (key == Qt::Key_Return ? ", Enter" : ", Tab"));
                type(find.editDebitFrom, refused);
                messages.Clear();
                testsupport::PressKey(&find, key);
                EXPECT_EQ(messages.Texts().size(), 1u) << ::testing::PrintToString(messages.Texts());
                EXPECT_EQ(QApplication::focusWidget(), find.editDebitFrom);
                EXPECT_EQ(find.editDebitFrom->text().toStdString(), refused);
                EXPECT_TRUE(find.isVisible());
            }
        }
        // 1000 in the C format, and in the region's own: read as typed.
        const bool comma = vovida::FormatSettings().DecimalSeparator == ',';
        for (const char* typed : {"1000.00", comma ? "1000,00" : "1000"}) {
            SCOPED_TRACE(typed);
            type(find.editDebitFrom, typed);
            messages.Clear();
            testsupport::PressKey(&find, Qt::Key_Tab);
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
            EXPECT_EQ(find.GetDebitFrom(), Currency::FromUnits(1000));
        }
        find.editDebitFrom->clear();
        find.SetDebitFrom(Currency{});
        find.close();
    }
}

// Fault pinned: Copy Recurring JVs read only the box holding the focus when
// OK was pressed, and its question quoted the boxes' texts: a From period
// typed and left by Shift+Tab (onto Cancel, which checks nothing) was shown
// and confirmed but not used ("Copy recurring JVs from 3/2024 ..." then "0
// JVs were created"), and a refused one was quoted in the question. OK reads
// every box typed into; the question names the periods the copy uses.
TEST_F(JVListTest, CopyRecurringCopiesFromThePeriodConfirmed) {
    main->tblCompany->Edit();
    main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2024);
    main->tblCompany->Post();
    NewList();
    TfrmCopyRecurringJVs& dialog = TfrmCopyRecurringJVs::Instance();
    dialog.SetGLPeriod(1);
    dialog.SetGLYear(2024);
    dialog.SetGLPeriodTo(5);
    dialog.SetGLYearTo(2024);
    dialog.Show();
    QApplication::setActiveWindow(&dialog);
    Application().ProcessMessages();
    auto type = [&](const char* text) {
        for (QChar c : QString::fromLatin1(text)) {
            testsupport::PressKey(&dialog, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
        }
    };
    // A refused From period left by Shift+Tab: OK tells it once, asks nothing.
    ASSERT_EQ(QApplication::focusWidget(), dialog.editGLPeriod);
    type("13");
    testsupport::PressKey(&dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.btnCancel);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    script_.Answer(mrOk);
    dialog.btnOK->setFocus(Qt::MouseFocusReason);
    testsupport::ClickWidget(dialog.btnOK);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Period must be between 1 and 12."});
    EXPECT_EQ(QApplication::focusWidget(), dialog.editGLPeriod);
    // From 3, Shift+Tab, a click into To, 6, Tab, 24, OK: the copy runs from 3/2024.
    dialog.editGLPeriod->selectAll();
    type("3");
    testsupport::PressKey(&dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    dialog.editGLPeriodTo->setFocus(Qt::MouseFocusReason);
    dialog.editGLPeriodTo->selectAll();
    type("6");
    testsupport::PressKey(&dialog, Qt::Key_Tab);
    type("24");
    script_.Answer(mrYes).Answer(mrOk);
    dialog.btnOK->setFocus(Qt::MouseFocusReason);
    testsupport::ClickWidget(dialog.btnOK);
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Copy recurring JVs from 3/2024 to 6/2024?", "2 JVs were created."}));
    EXPECT_EQ(Count("JV WHERE GLPeriod = 6 AND GLYear = 2024"), 2);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    dialog.hide();
}

// Pins the fault where Find's amount boxes showed three decimals: the largest
// amount a line holds, 922,337,203,685,477.5807, was shown as ...477.581 and
// then refused by its own box. Every decimal a line holds is shown, and what
// a box shows reads back as its value.
TEST_F(JVListTest, FindAmountsShowEveryDecimalAndReadItBack) {
    testsupport::RegionalFormats region{QLocale(QLatin1String("en_US"))};
    NewList();
    TfrmJVsFind& find = TfrmJVsFind::Instance();
    find.show();
    auto focus = [](QLineEdit* box, QEvent::Type type) {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(box, &event);
    };
    struct Case {
        const char* typed;
        const char* shown;  // after leaving the box
        const char* bare;   // on entering it again
        std::int64_t raw;
    };
    const Case cases[] = {{"922337203685477.5807", "922,337,203,685,477.5807", "922337203685477.5807",
                           std::numeric_limits<std::int64_t>::max()},
                          {"1234.5678", "1,234.5678", "1234.5678", 12345678},
                          {"0.0001", "0.0001", "0.0001", 1},
                          {"12.5", "12.50", "12.50", 125000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        find.editCreditTo->setText(QString::fromLatin1(c.typed));
        for (int pass = 0; pass < 2; ++pass) {
            focus(find.editCreditTo, QEvent::FocusOut);
            EXPECT_EQ(find.editCreditTo->text().toStdString(), c.shown);
            EXPECT_EQ(find.GetCreditTo(), Currency::FromRaw(c.raw));
            focus(find.editCreditTo, QEvent::FocusIn);
            EXPECT_EQ(find.editCreditTo->text().toStdString(), c.bare);
        }
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    }
    find.editCreditTo->clear();
    find.SetCreditTo(Currency{});
    find.close();
}

TEST_F(JVListTest, FindAmountsInSouthAfricanFormats) {
    testsupport::RegionalFormats region(testsupport::SouthAfrica());
    NewList();
    TfrmJVsFind& find = TfrmJVsFind::Instance();
    for (QLineEdit* box : {find.editJV, find.editPeriod, find.editDescription, find.editLineDescription}) box->clear();
    find.show();
    auto focus = [](QLineEdit* box, QEvent::Type type) {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(box, &event);
    };
    const QString nbsp(QChar(0x00A0));
    // Leaving shows the amount grouped with a no-break space, entering the bare
    // value, and leaving again reads that back as the same amount.
    find.editDebitFrom->setText("1000");
    focus(find.editDebitFrom, QEvent::FocusOut);
    EXPECT_EQ(find.editDebitFrom->text(), "1" + nbsp + "000,00");
    EXPECT_EQ(find.GetDebitFrom(), Currency::FromUnits(1000));
    focus(find.editDebitFrom, QEvent::FocusIn);
    EXPECT_EQ(find.editDebitFrom->text(), "1000,00");
    focus(find.editDebitFrom, QEvent::FocusOut);
    EXPECT_EQ(find.editDebitFrom->text(), "1" + nbsp + "000,00");
    EXPECT_EQ(find.GetDebitFrom(), Currency::FromUnits(1000));
    EXPECT_EQ(testsupport::BrokenTexts(&find), QStringList());
    // A grouped text with a decimal comma, and the limit in the region's format.
    find.editDebitTo->setText("1" + nbsp + "234,5");
    find.ParseAmountEdit(find.editDebitTo);
    EXPECT_EQ(find.GetDebitTo(), Currency::FromRaw(12345000));
    find.editDebitTo->setText("-5");
    EXPECT_EQ(QString::fromStdString(ErrorOf([&] { find.ParseAmountEdit(find.editDebitTo); })),
              "Debit To must be between 0 and 922" + nbsp + "337" + nbsp + "203" + nbsp + "685" + nbsp + "477,5807");
    find.editDebitTo->clear();
    find.SetDebitTo(Currency{});
    EXPECT_EQ(QString::fromStdString(ErrorOf([&] { find.btnOKClick(); })),
              "No JVs with Debit from '1" + nbsp + "000,00' found");
    find.close();
}

TEST(CopyRecurring, MovedDates) {
    struct Case {
        int y, m, d, sp, sy, tp, ty;
        int ny, nm, nd;  // ny 0: refused
    };
    const Case cases[] = {
        {2024, 1, 31, 1, 2024, 2, 2024, 2024, 2, 29},   {2023, 1, 31, 1, 2023, 2, 2023, 2023, 2, 28},
        {2024, 3, 31, 3, 2024, 4, 2024, 2024, 4, 30},   {2023, 12, 10, 12, 2023, 1, 2024, 2024, 1, 10},
        {2024, 5, 20, 5, 2024, 2, 2024, 2024, 2, 20},   {2023, 7, 15, 1, 2024, 2, 2024, 2023, 8, 15},
        {2024, 8, 31, 8, 2024, 9, 2024, 2024, 9, 30},   {2024, 10, 31, 10, 2024, 11, 2024, 2024, 11, 30},
        {2024, 1, 31, 1, 2024, 6, 2024, 2024, 6, 30},   {2024, 5, 31, 5, 2024, 12, 2024, 2024, 12, 31},
        {2025, 3, 1, 3, 2024, 4, 2024, 0, 0, 0},        {2022, 3, 1, 3, 2024, 4, 2024, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TMovedDate moved{};
        const bool ok = MoveRecurringDate(c.y, c.m, c.d, c.sp, c.sy, c.tp, c.ty, moved);
        EXPECT_EQ(ok, c.ny != 0) << c.y << "-" << c.m << "-" << c.d;
        if (ok) {
            EXPECT_EQ(moved.Year * 10000 + moved.Month * 100 + moved.Day, c.ny * 10000 + c.nm * 100 + c.nd);
        }
    }
}

TEST(CopyRecurring, YearAndPeriodBoxes) {
    EXPECT_EQ(ParseCopyYear("49"), 2049);
    EXPECT_EQ(ParseCopyYear("50"), 1950);
    EXPECT_EQ(ParseCopyYear("26"), 2026);
    EXPECT_EQ(ParseCopyYear("2026"), 2026);
    EXPECT_EQ(ParseCopyYear(""), 2000);
    EXPECT_THROW(ParseCopyYear("123"), vovida::EDatabaseError);
    // Fault pinned: a text that is no number read as 0, which gave 2000.
    for (const char* bad : {"x", "2x", "2o26", "-5"}) {
        try {
            ParseCopyYear(bad, "Year To");
            ADD_FAILURE() << bad << " read";
        } catch (const vovida::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value for 'Year To'");
        }
    }
    // Find's period box: "12/26" is period 12 of 2026; a text that is no
    // period and year is refused, naming the box.
    struct PeriodCase {
        const char* shown;
        bool given;
        int period, year;
    };
    const PeriodCase periods[] = {{"12/26  ", true, 12, 2026}, {"01/2026", true, 1, 2026}, {"3 /49  ", true, 3, 2049},
                                  {"  /    ", false, 0, 0},    {"       ", false, 0, 0}};
    for (const PeriodCase& c : periods) {
        int period = 0, year = 0;
        EXPECT_EQ(ReadFindPeriod(QString::fromLatin1(c.shown), period, year), c.given) << c.shown;
        EXPECT_EQ(period * 10000 + year, c.period * 10000 + c.year) << c.shown;
    }
    for (const char* bad : {"13/2026", "  /2026", "12/    ", "12/202 ", "00/26  "}) {
        int period = 0, year = 0;
        EXPECT_THROW(ReadFindPeriod(QString::fromLatin1(bad), period, year), vovida::EConvertError) << bad;
    }
    EXPECT_EQ(ParseCopyPeriod("12", "m"), 12);
    EXPECT_THROW(ParseCopyPeriod("13", "Period must be between 1 and 12"), vovida::EDatabaseError);
    EXPECT_THROW(ParseCopyPeriod("", "Period must be between 1 and 12"), vovida::EDatabaseError);
}

TEST_F(JVListTest, RecurringRunSkipsTakenNumbersAndCopiesLines) {
    // Period 4 already uses 1001 and 1003; the control table restarts at 1001.
    ExecCompanySQL("UPDATE JVCtl SET NextJVNumber = 0");
    ShortDates dayFirst("dd/MM/yyyy");
    const int created = CopyRecurringJVs(3, 2024, 4, 2024);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(Dump("SELECT JVID, JVNumber, GLYear, GLPeriod, Source, TransType, TransDate, TransDescription, "
                   "JVAmount, AutoReverse, Posted, Recurring FROM JV WHERE JVID > 7 ORDER BY JVID"),
              (std::vector<std::string>{"8|1002|2024|4|GL|JV|15/04/2024|Depreciation March|100|True|False|True|",
                                        "9|1004|2024|4|GL|JV|30/04/2024|Rent|50|False|False|True|"}));
    EXPECT_EQ(Dump("SELECT JVID, Seq, GLAccountID, SubAccount1ID, SubAccount3ID, GLAmount, LineDescription FROM "
                   "JVDet WHERE JVID > 7 ORDER BY JVID, Seq"),
              (std::vector<std::string>{"8|1|1|7|9|100|Plant|", "8|2|2|||-100|Reserve|", "8|3|2|||0|Nothing|",
                                        "9|1|1|||200|Office|", "9|5|2|||-200||"}));
    EXPECT_EQ(Dump("SELECT NextJVID, NextJVNumber FROM JVCtl"), std::vector<std::string>{"10|1005|"});
}

TEST_F(JVListTest, RecurringRunIsAllOrNothing) {
    const char* const selects[] = {"SELECT * FROM JV ORDER BY JVID", "SELECT * FROM JVDet ORDER BY JVID, Seq",
                                   "SELECT * FROM JVCtl"};
    std::vector<std::vector<std::string>> before;
    for (const char* s : selects) before.push_back(Dump(s));
    EXPECT_THROW(CopyRecurringJVs(3, 2024, 5, 2024,
                                  [](int done, int) {
                                      if (done == 2) throw vovida::EDatabaseError("disk full");
                                  }),
                 vovida::EDatabaseError);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Dump(selects[i]), before[i]) << selects[i];
    // The control table is free again.
    EXPECT_TRUE(OtherTable(Folder(), "JVCtl.DAT").CanLock());
    // Another user holding the control table past the short wait: Retry asks
    // again, Cancel gives the refusal in plain words.
    {
        OtherTable other(Folder(), "JVCtl.DAT");
        script_.Answer(mrRetry).Answer(mrCancel);
        EXPECT_EQ(ErrorOf([] { CopyRecurringJVs(3, 2024, 5, 2024); }),
                  "The JV numbers are being changed by another user; try again in a moment.");
        EXPECT_EQ(NewTexts(), std::vector<std::string>(2, "Unable to open JV Control table exclusively."));
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Dump(selects[i]), before[i]) << selects[i];
    }
    // A voucher dated outside its period refuses the run before anything is written.
    ExecCompanySQL("UPDATE JV SET TransDate = '2025-03-31' WHERE JVID = 2");
    EXPECT_EQ(ErrorOf([&] { CopyRecurringJVs(3, 2024, 5, 2024); }),
              "JV 1002 is not dated within period 3/2024 and cannot be copied...\nCorrect its date, or clear its "
              "Recurring flag");
    EXPECT_EQ(Dump(selects[2]), before[2]);
    EXPECT_EQ(Count("JV"), 7);
    // A period without recurring GL vouchers (the AR one is recurring) copies nothing.
    EXPECT_EQ(CopyRecurringJVs(2, 2024, 5, 2024), 0);
    EXPECT_EQ(Count("JV"), 7);
}

// Fault pinned: a suspended account took postings through recurring copies
// (a line on it can't be entered, but the copy wrote one). A voucher with a
// line on a suspended account or sub-account of any level is left out and
// named with the account, takes no number, and the others are copied; the
// suspension counts as stored, also when another copy of the program made it.
TEST_F(JVListTest, RecurringRunLeavesOutVouchersOnSuspendedAccounts) {
    struct Case {
        const char* what;
        const char* table;  // whose row gets suspended, by another copy's session
        const char* key;
        int id;
        std::vector<std::string> leftOut;
        int created;
    };
    const Case cases[] = {
        {"nothing suspended", nullptr, nullptr, 0, {}, 2},
        {"the level-1 sub-account of 1001's first line", "GLAcSub1.DAT", "SubAccountID", 7,
         {"JV 1001 was not copied: Subaccount 1 'N' has been suspended."}, 1},
        {"the level-3 sub-account of 1001's first line", "GLAcSub3.DAT", "SubAccountID", 9,
         {"JV 1001 was not copied: Subaccount 3 'Z' has been suspended."}, 1},
        {"the account of every voucher's first line", "GLAccnt.DAT", "GLAccountID", 1,
         {"JV 1001 was not copied: GL Account '1000' has been suspended.",
          "JV 1002 was not copied: GL Account '1000' has been suspended."},
         0},
        {"the account of their last lines", "GLAccnt.DAT", "GLAccountID", 2,
         {"JV 1001 was not copied: GL Account '4000' has been suspended.",
          "JV 1002 was not copied: GL Account '4000' has been suspended."},
         0},
        // Deleted rather than suspended (the line was left before deletes
        // looked at vouchers, or another program wrote it).
        {"the level-3 sub-account of 1001's first line, deleted", "GLAcSub3", "SubAccountID", 9,
         {"JV 1001 was not copied: Subaccount 3 of line 1 not found."}, 1},
    };
    int period = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* table : {"GLAccnt", "GLAcSub1", "GLAcSub3"}) {
            ExecCompanySQL(std::string("UPDATE ") + table + " SET Suspended = false");
        }
        if (c.table && std::string(c.table).find('.') == std::string::npos) {
            ExecCompanySQL(std::string("DELETE FROM ") + c.table + " WHERE " + c.key + " = " + std::to_string(c.id));
        } else if (c.table) {
            OtherTable other(Folder(), c.table);
            ASSERT_TRUE(other.table.Locate(c.key, Variant(c.id), {}));
            other.table.Edit();
            other.table.FieldByName("Suspended")->SetAsBoolean(true);
            other.table.Post();
            other.table.FlushBuffers();
        }
        ++period;
        const std::vector<std::string> numbers = Dump("SELECT NextJVID, NextJVNumber FROM JVCtl");
        std::vector<std::string> leftOut;
        int done = 0;
        EXPECT_EQ(CopyRecurringJVs(3, 2024, period, 2024, [&](int d, int) { done = d; }, &leftOut), c.created);
        EXPECT_EQ(leftOut, c.leftOut);
        EXPECT_EQ(done, 2);
        EXPECT_EQ(Count("JV WHERE GLPeriod = " + std::to_string(period)), c.created);
        // Numbers are taken for the copies only.
        const int nextID = std::stoi(numbers[0]), nextNumber = std::stoi(numbers[0].substr(numbers[0].find('|') + 1));
        EXPECT_EQ(Dump("SELECT NextJVID, NextJVNumber FROM JVCtl"),
                  std::vector<std::string>{std::to_string(nextID + c.created) + "|" +
                                           std::to_string(nextNumber + c.created) + "|"});
    }
    AddSubAccount(3, 9, "Z", "Zone");
    // No line of any copy is on a suspended account.
    EXPECT_EQ(Dump("SELECT D.JVID FROM JVDet D INNER JOIN JV J ON J.JVID = D.JVID WHERE J.GLPeriod > 4 AND "
                   "((D.GLAccountID = 1 AND J.GLPeriod IN (8)) OR (D.GLAccountID = 2 AND J.GLPeriod IN (9)) OR "
                   "(D.SubAccount1ID = 7 AND J.GLPeriod = 6) OR (D.SubAccount3ID = 9 AND J.GLPeriod IN (7, 10)))"),
              std::vector<std::string>{});
    // The dialog's closing message names what was left out.
    ExecCompanySQL("UPDATE GLAccnt SET Suspended = false");
    ExecCompanySQL("UPDATE GLAcSub1 SET Suspended = true");
    main->tblCompany->Edit();
    main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2024);
    main->tblCompany->Post();
    TfrmJVs* list = NewList();
    script_.OnModal([](TForm& form) {
                auto& dialog = static_cast<TfrmCopyRecurringJVs&>(form);
                dialog.editGLPeriod->setText("3");
                dialog.editGLYear->setText("2024");
                dialog.editGLPeriodTo->setText("11");
                dialog.editGLYearTo->setText("2024");
                dialog.SetGLPeriod(3);
                dialog.SetGLYear(2024);
                dialog.SetGLPeriodTo(11);
                dialog.SetGLYearTo(2024);
                dialog.btnOKClick();
            })
        .Answer(mrYes)
        .Answer(mrOk);
    list->mnuCopyRecurringClick();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Copy recurring JVs from 3/2024 to 11/2024?",
                                                    "1 JVs were created.\n\nJV 1001 was not copied: Subaccount 1 "
                                                    "'N' has been suspended."}));
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, RecurringDialogRunsAndTheListRefreshes) {
    TfrmJVs* list = NewList();
    main->tblCompany->Edit();
    main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2024);
    main->tblCompany->Post();
    script_.OnModal([this](TForm& form) {
                auto& dialog = static_cast<TfrmCopyRecurringJVs&>(form);
                dialog.SetGLPeriod(3);
                dialog.SetGLYear(2024);
                dialog.SetGLPeriodTo(3);
                dialog.SetGLYearTo(2024);
                EXPECT_EQ(ErrorOf([&] { dialog.btnOKClick(); }), "Period to copy to must be a different period");
                dialog.SetGLYearTo(2023);
                EXPECT_EQ(ErrorOf([&] { dialog.btnOKClick(); }),
                          "GL Period is prior to current fiscal year \nas defined by \"Your Company\"");
                // The year as stored, not this copy's record of it: another
                // copy of the program closed 2024 meanwhile.
                ExecCompanySQL("UPDATE Company SET FiscalYear = 2025");
                dialog.SetGLYearTo(2024);
                dialog.SetGLPeriodTo(6);
                EXPECT_EQ(ErrorOf([&] { dialog.btnOKClick(); }),
                          "GL Period is prior to current fiscal year \nas defined by \"Your Company\"");
                ExecCompanySQL("UPDATE Company SET FiscalYear = 2024");
                dialog.editGLPeriod->setText("3");
                dialog.editGLYear->setText("2024");
                dialog.editGLPeriodTo->setText("6");
                dialog.editGLYearTo->setText("2024");
                dialog.btnOKClick();
            })
        .Answer(mrYes)
        .Answer(mrOk);
    list->mnuCopyRecurringClick();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Copy recurring JVs from 3/2024 to 6/2024?", "2 JVs were created."}));
    EXPECT_EQ(Rows(*list).front(), "6/2024 1008 GL JV");
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

TEST_F(JVListTest, PrintedListFollowsTheListsOrderAndFilter) {
    ShortDates dayFirst("d/M/yyyy");
    TfrmJVs* list = NewList();
    list->tblJV->SetFilterText("(Source = 'AP') AND (TransType = 'Chq')");
    list->tblJV->SetFiltered(true);
    TrptJVs report(*list);
    const auto pages = report.Prepare();
    std::vector<std::string> words;
    for (const std::string& line : testsupport::DumpReportPages(*pages)) {
        if (line.find(" rule ") != std::string::npos) continue;
        const std::string t = line.substr(line.find(' ', 2) + 1);
        words.push_back(t.substr(t.find(' ') + 1));
    }
    words.resize(words.size() - 2);  // the page footer
    EXPECT_EQ(words, (std::vector<std::string>{"Journal Vouchers*", "Period*", "JV no.*", "Source*", "Date*",
                                               "Description*", "Amount*", "Posted*", "4/2024", "1001", "AP Pmt",
                                               "02 Apr 2024", "Cheque 77", "75.00", "No"}));
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
}

TEST_F(JVListTest, PrintedVoucherShowsFlagsSubAccountsAndZeroLines) {
    ShortDates dayFirst("d/M/yyyy");
    TrptJV report(1, 1001);
    const auto pages = report.Prepare();
    std::vector<std::string> words;
    for (const std::string& line : testsupport::DumpReportPages(*pages)) {
        if (line.find(" rule ") != std::string::npos) continue;
        const std::string t = line.substr(line.find(' ', 2) + 1);
        words.push_back(t.substr(t.find(' ') + 1));
    }
    words.resize(words.size() - 2);  // the page footer
    EXPECT_EQ(words, (std::vector<std::string>{"JV:  1001*", "Auto-Reverse   Recurring", "Source:*", "GL JV",
                                               "Period:*", "3/2024", "Date:*", "15 Mar 2024", "Description:*",
                                               "Depreciation March", "Debit*", "Credit*", "Account no.*", "Name*",
                                               "Description*", "100.00", "1000-N- -Z", "Cash - North - Zone", "Plant",
                                               "100.00", "4000", "Sales", "Reserve", "0.00", "4000", "Sales",
                                               "Nothing", "Totals:", "100.00", "100.00"}));
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
    // A payables cheque keeps its own source name here.
    TrptJV cheque(3, 1001);
    bool found = false;
    for (const std::string& line : testsupport::DumpReportPages(*cheque.Prepare())) {
        found = found || line.find("AP Chq") != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(JVFlagsText(false, false), "");
    EXPECT_EQ(JVFlagsText(true, false), "Auto-Reverse   ");
    EXPECT_EQ(JVFlagsText(false, true), "Recurring");
    using S = std::optional<std::string>;
    EXPECT_EQ(GLAccountwSubs("1000", {S(), S(), S()}), "1000");
    EXPECT_EQ(GLAccountwSubs("1000", {S(), S(), S("Z")}), "1000- - -Z");
    EXPECT_EQ(GLAccountwSubs("1000", {S("N"), S(), S()}), "1000-N");
}

// Pins the fault where the printed voucher's description stopped at 400
// points, where the field's 60 characters of the widest letter need 453: the
// description has the room to the page's right edge, and 60 W's print there
// whole, on one line, in the voucher's own size.
TEST_F(JVListTest, APrintedVouchersDescriptionHasTheRoomToThePagesEdge) {
    const std::string wide(60, 'W');
    Voucher(9, 1009, 2024, 5, Date(2024, 5, 31), "GL", "JV", wide.c_str(), false, false, false, 100);
    Line(9, 1, 1, Variant::Null(), Variant::Null(), 100, "Cash");
    Line(9, 2, 2, Variant::Null(), Variant::Null(), -100, "Sales");
    TrptJV report(9, 1009);
    const auto pages = report.Prepare();
    ASSERT_GE(pages->PageCount(), 1);
    const TPageText* description = nullptr;
    const TPageText* source = nullptr;
    for (const TPageText& t : pages->Page(1).Texts) {
        if (t.Text.toStdString() == wide) description = &t;
        if (t.Text == "GL JV") source = &t;
    }
    ASSERT_TRUE(description && source);
    EXPECT_EQ(description->Lines.join(QLatin1Char('/')).toStdString(), wide);  // one line, whole
    EXPECT_EQ(description->Font.Size, source->Font.Size);
    EXPECT_LE(description->Extent.right(), pages->PrintableArea().right() + 0.01);
    EXPECT_GE(description->Rect.right(), description->Rect.left() + ReportTextWidth(description->Font, description->Text));
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
}

// A voucher's "Totals:" line could start a page by itself, under the column
// headings: for every page length it goes over with the voucher's last line,
// and every line is printed once.
TEST_F(JVListTest, APrintedVouchersTotalsStayWithItsLastLine) {
    Voucher(8, 1007, 2024, 5, Date(2024, 5, 31), "GL", "JV", "Month-end allocations", false, false, false, 4000);
    for (int seq = 1; seq <= 40; ++seq) {
        const std::string text = "Allocation of shared office costs to department number " + std::to_string(100 + seq);
        Line(8, seq, seq % 2 ? 1 : 2, Variant::Null(), Variant::Null(), seq % 2 ? 200 : -200, text.c_str());
    }
    auto isTotals = [](const TPageText& t) { return t.Text == "Totals:"; };
    int alone = 0;  // page lengths at which the totals would start a page without the keeping
    // 40 lines of 14 points fill a Letter page to about 100 points above its
    // foot: margins from 36 to 150 points move the page's end over the last
    // eight lines.
    for (double bottom = 36; bottom <= 150; bottom += 1) {
        SCOPED_TRACE(bottom);
        for (const bool keep : {true, false}) {
            TrptJV report(8, 1007);
            report.QuickReport().Margins.setBottom(bottom);
            for (const auto& band : report.QuickReport().Bands()) {
                if (auto* group = dynamic_cast<TQRGroup*>(band.get())) group->FooterBand.KeepWithPrevious = keep;
            }
            const auto pages = report.Prepare();
            const std::vector<std::string> problems = testsupport::PagesStartingWithAFooter(*pages, isTotals);
            if (!keep) {
                alone += !problems.empty();
                continue;
            }
            EXPECT_EQ(problems, std::vector<std::string>{});
            int lines = 0, totals = 0;
            for (int n = 1; n <= pages->PageCount(); ++n) {
                for (const auto& row : testsupport::BodyRows(pages->Page(n))) {
                    if (testsupport::RowHas(row, isTotals)) {
                        ++totals;
                    } else if (testsupport::RowHas(row, [](const TPageText& t) {
                                   return t.Text.startsWith("Allocation of shared");
                               })) {
                        ++lines;
                    }
                }
            }
            EXPECT_EQ(lines, 40);
            EXPECT_EQ(totals, 1);
            EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
        }
    }
    EXPECT_GT(alone, 0);
}

// The list, its dialogs and both previews saved as images in
// OSTREL_SCREENSHOT_DIR when that variable is set (run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(JVListTest, Screenshots) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        for (int i = 0; i < 5; ++i) Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    };
    TfrmJVs* list = NewList();
    list->FormShow();
    save(list, "jv_list");
    list->tblJV->SetFilterText("(Source = 'GL')");
    list->tblJV->SetFiltered(true);
    list->mnuFilter->setChecked(true);
    list->FormShow();
    save(list, "jv_list_filtered");
    TfrmJVsFind& find = TfrmJVsFind::Instance();
    save(&find, "jv_find");
    find.hide();
    TfrmJVsFilter& filter = TfrmJVsFilter::Instance();
    filter.cboSource->setCurrentIndex(1);
    filter.DateFrom = Date(2024, 1, 1);
    filter.editDateFrom->setText(QString::fromStdString(vovida::FormatDateTime(LedgerDateFormat(), filter.DateFrom)));
    save(&filter, "jv_filter");
    filter.hide();
    TfrmCopyRecurringJVs& copy = TfrmCopyRecurringJVs::Instance();
    copy.CallFormShow();
    save(&copy, "jv_copy_recurring");
    copy.hide();
    auto preview = [&](std::unique_ptr<TJVReport> report, const char* name) {
        report->QuickReport().Preview({});
        for (int i = 0; i < 50; ++i) Application().ProcessMessages();
        std::vector<TForm*> shown;
        for (TForm* form : Application().Forms()) {
            if (form->Name().startsWith("frmPreview")) shown.push_back(form);
        }
        for (TForm* form : shown) {
            save(form, name);
            delete form;
        }
        Application().ProcessMessages();
    };
    list->tblJV->SetFiltered(false);
    preview(std::make_unique<TrptJV>(1, 1001), "jv_printed_voucher");
    preview(std::make_unique<TrptJVs>(*list), "jv_printed_list");
}

}  // namespace
}  // namespace ostrel
