/*
 * Tests the filter dialogs of GL Totals and GL History from three sides: settings turned into the
 * condition line of the statement, typed years and periods turned into numbers, and the dialogs
 * driven against open inquiry windows. The dialog tests create the inquiry window first, because
 * OK writes its condition into that window's query, where the tests read it back. The dialogs are
 * reached through Instance(), so the tests run the show handler before making choices and hide the
 * dialog when done. Show, choose, then OK or Cancel is the order that gives Cancel a snapshot to
 * return to.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "balances/gl_balances_filter.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "ledger/ledger_common.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_controls.h"
#include "storage/components/query_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"

namespace ostrel {
namespace {

// The first setting is a position in the type list, not an account type: 4 selects type 5, while 5
// and 6 each stand for a pair of types, put in parentheses so that the OR stays inside the AND
// chain. Type -1, account 0 and sub-account 0 add no condition. The year is optional instead, so a
// year of 0 is still a condition.
TEST(BalancesConditionTest, SettingsToLineTen) {
    struct Case {
        TBalancesFilterSettings settings;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{5, 2024, 0, {}}, "WHERE ((AccountType = 1) OR (AccountType = 2)) AND (GLYear = 2024)"},
        {{6, {}, 0, {}}, "WHERE ((AccountType = 3) OR (AccountType = 4))"},
        {{4, {}, 0, {}}, "WHERE (AccountType = 5)"},
        {{-1, 0, 0, {}}, "WHERE (GLYear = 0)"},
        {{-1, {}, 0, {0, 7, 0}}, "WHERE (SubAccount2ID = 7)"},
        {{-1, 2023, 12, {3, 0, 9}},
         "WHERE (GLYear = 2023) AND (G.GLAccountID = 12) AND (SubAccount1ID = 3) AND (SubAccount3ID = 9)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BalancesConditionLine(c.settings), c.line);
        EXPECT_EQ(BalancesFilterInForce(c.settings), *c.line != 0);
    }
}

// Sources 1 and 3 also fix the TransType, while 4 and 5 test the Source alone. A date of 0 leaves
// that end of the range open, so the pair gives BETWEEN, >= or <=. Dates enter the line only as
// the parameters :DateFrom and :DateTo, never as text.
TEST(HistoryConditionTest, SettingsToLineTen) {
    struct Case {
        THistoryFilterSettings settings;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{12, {0, 4, 0}, 1, 2024, 3, -1, 0, 0},
         "WHERE (H.GLAccountID = 12) AND (H.SubAccount2ID = 4) AND (Source = 'AP') AND (TransType = 'Chq') AND "
         "(GLYear = 2024) AND (GLPeriod = 3)"},
        {{0, {}, 4, {}, {}, 2, 0, 0}, "WHERE (Source = 'GL') AND (AccountType = 3)"},
        {{0, {}, 5, {}, {}, -1, 0, 0}, "WHERE (Source = 'IN')"},
        {{0, {}, -1, {}, {}, -1, 739000, 739030}, "WHERE (H.TransDate BETWEEN :DateFrom AND :DateTo)"},
        {{0, {}, -1, {}, {}, -1, 739000, 0}, "WHERE (H.TransDate >= :DateFrom)"},
        {{0, {}, 3, {}, {}, -1, 0, 739030}, "WHERE (Source = 'AR') AND (TransType = 'Pmt') AND (H.TransDate <= :DateTo)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryConditionLine(c.settings), c.line);
        // The filter counts as in force exactly when the line is not empty, so the two functions
        // must change together.
        EXPECT_EQ(HistoryFilterInForce(c.settings), *c.line != 0);
    }
}

// A typed year or period reaches a statement only as a number. Fault pinned:
// the GL Totals filter read "202", a year half typed, as the year 202 and
// showed an empty list; it is refused, as in every year box.
TEST(FilterNumberTest, YearAndPeriodTextsAreReadAsNumbersOrRefused) {
    EXPECT_EQ(ParseFilterYear("2024"), 2024);
    // Two digits are a year of 1950 to 2049, as in every year box.
    EXPECT_EQ(ParseFilterYear("26"), 2026);
    // Blanks around the number are ignored, and a single digit falls into the two-digit window
    // too: 0 is 2000.
    EXPECT_EQ(ParseFilterYear(" 0 "), 2000);
    // 50 is the lowest two-digit value that belongs to the 1900s; 49 would be 2049.
    EXPECT_EQ(ParseFilterYear("50"), 1950);
    EXPECT_EQ(ParseFilterPeriod("12"), 12);
    // "$7E8" is hexadecimal for 2024 and is refused all the same: only decimal digits count.
    // "2051" lies just past the upper limit, and "2o26" holds a letter.
    for (const char* bad : {"2024) OR (1=1", "", "<All>", "20x4", "2o26", "2051", "-1", "$7E8", "20245", "202"}) {
        EXPECT_THROW(ParseFilterYear(bad), vovida::EConvertError) << bad;
    }
    for (const char* bad : {"0", "13", "1;", "1.5"}) EXPECT_THROW(ParseFilterPeriod(bad), vovida::EConvertError) << bad;
    // The loop above already requires both of these texts to throw, so only the wording is checked
    // here: one message for text that is no number, another for a whole number that is no year.
    try {
        ParseFilterYear("2024) OR (1=1");
    } catch (const vovida::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'2024) OR (1=1' is not a valid integer value for 'Year'");
    }
    try {
        ParseFilterYear("202");
    } catch (const vovida::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'202' is not a valid year for 'Year'");
    }
}

class FilterDialogTest : public LedgerTest {
protected:
    // The base SetUp comes first, then the rows the dialogs look up. The sub-accounts must exist,
    // because a box given an unknown ID stays without a selection and its getter returns 0.
    void SetUp() override {
        LedgerTest::SetUp();
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "4000", "Sales", 3);
        AddSubAccount(1, 7, "N", "North");
        AddSubAccount(2, 8, "E", "East");
    }
    // Reads just the condition line of the window's statement, so the tests can compare it as an
    // exact string.
    std::string Line(TInquiryWindow& window) { return window.Query().SQL()[kInquiryConditionLine]; }
};

TEST_F(FilterDialogTest, TotalsFilterOkCancelAndReset) {
    auto* totals = new TfrmGLBalances();
    TfrmGLBalancesFilter& filter = TfrmGLBalancesFilter::Instance();
    filter.show();
    // Runs the show handler directly, so that the dialog's starting state is set before the first
    // choice.
    filter.CallFormShow();
    EXPECT_EQ(filter.editYear->text(), "<All>");
    filter.cboAccountType->setCurrentIndex(5);
    // PresetYear also clears "All"; with it checked, OK would take no year at all.
    filter.PresetYear(2024);
    filter.btnOKClick();
    EXPECT_EQ(Line(*totals), "WHERE ((AccountType = 1) OR (AccountType = 2)) AND (GLYear = 2024)");
    EXPECT_TRUE(totals->mnuFilter->isChecked());
    EXPECT_EQ(totals->windowTitle(), "GL Totals (Filtered)");

    // Cancel goes back to the last show; the list is not touched.
    filter.CallFormShow();
    // The show just before this took the snapshot with type 5 and 2024 already chosen. Cancel must
    // therefore bring those back, and not an empty dialog.
    filter.SetAccount(2, "4000", "Sales");
    filter.editYear->setText("1999");
    filter.SetSubAccountID(2, 8);
    EXPECT_EQ(filter.GetSubAccount2ID(), 8);
    filter.btnCancelClick();
    EXPECT_EQ(filter.GLAccountID, 0);
    EXPECT_EQ(filter.editGLAccount->text(), "");
    EXPECT_EQ(filter.editYear->text(), "2024");
    EXPECT_EQ(filter.GetSubAccount2ID(), 0);
    EXPECT_EQ(filter.cboAccountType->currentIndex(), 5);
    EXPECT_EQ(Line(*totals), "WHERE ((AccountType = 1) OR (AccountType = 2)) AND (GLYear = 2024)");

    // An account clears the type.
    filter.SetAccount(1, "1000", "Cash");
    // Type 5 is still selected here, yet the account wins: OK clears the type and its condition
    // disappears, while the year stays.
    filter.btnOKClick();
    EXPECT_EQ(filter.cboAccountType->currentIndex(), -1);
    EXPECT_EQ(Line(*totals), "WHERE (GLYear = 2024) AND (G.GLAccountID = 1)");

    // Reset then OK leaves no condition, so the menu check mark and the "(Filtered)" caption must
    // go as well.
    filter.btnResetClick();
    filter.btnOKClick();
    EXPECT_EQ(Line(*totals), "");
    EXPECT_FALSE(totals->mnuFilter->isChecked());
    EXPECT_EQ(totals->windowTitle(), "GL Totals");
    filter.hide();
}

// A year typed as text with SQL in it is refused before anything runs, and the
// dialog stays open with the list as it was.
TEST_F(FilterDialogTest, NonNumericYearIsRefusedAndTheDialogStaysOpen) {
    auto* totals = new TfrmGLBalances();
    auto* history = new TfrmGLHistory();
    // Both lines are kept from before the attempts, to prove that a refused OK changes neither
    // list.
    const std::string totalsLine = Line(*totals), historyLine = Line(*history);
    for (TInquiryFilter* filter : std::initializer_list<TInquiryFilter*>{&TfrmGLBalancesFilter::Instance(),
                                                                          &TfrmGLHistoryFilter::Instance()}) {
        filter->show();
        filter->CallFormShow();
        // "All" has to be off, or the year text would not be read and nothing would be refused.
        filter->chkYearAll->setChecked(false);
        filter->editYear->setText("2024) OR (1=1");
        EXPECT_THROW(filter->btnOKClick(), vovida::EConvertError);
        // A modal result of mrNone is what keeps the dialog open after the exception.
        EXPECT_EQ(filter->ModalResult(), mrNone);
        filter->hide();
    }
    EXPECT_EQ(Line(*totals), totalsLine);
    EXPECT_EQ(Line(*history), historyLine);
    TfrmGLHistoryFilter& filter = TfrmGLHistoryFilter::Instance();
    // The year is valid this time, so the refusal has to come from the period.
    filter.editYear->setText("2024");
    filter.chkPeriodAll->setChecked(false);
    filter.editPeriod->setText("1 OR 1=1");
    EXPECT_THROW(filter.btnOKClick(), vovida::EConvertError);
    EXPECT_EQ(Line(*history), historyLine);
}

TEST_F(FilterDialogTest, HistoryYearPeriodAndDatesExcludeEachOther) {
    auto* history = new TfrmGLHistory();
    TfrmGLHistoryFilter& filter = TfrmGLHistoryFilter::Instance();
    filter.show();
    filter.CallFormShow();
    EXPECT_EQ(filter.editPeriod->text(), "<All>");
    // A date typed sets year and period back to all.
    filter.chkYearAll->setChecked(false);
    filter.editYear->setText("2023");
    const char sep = vovida::FormatSettings().DateSeparator;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    // Sent as a real key event because it is typing in the date box that sets year and period
    // back; setting the text would not deliver a key.
    QApplication::sendEvent(filter.editDateFrom, &key);
    EXPECT_TRUE(filter.chkYearAll->isChecked());
    EXPECT_EQ(filter.editYear->text(), "<All>");
    // A two-digit year of the date window: 49 is 2049; the empty mask is no date.
    const bool monthFirst = std::toupper(vovida::FormatSettings().ShortDateFormat[0]) == 'M';
    filter.DateFrom = ParseMaskedDate(monthFirst ? QString("03") + sep + "15" + sep + "49"
                                                 : QString("15") + sep + "03" + sep + "49",
                                      "Date From");
    int y, m, d;
    vovida::DecodeDate(filter.DateFrom, y, m, d);
    EXPECT_EQ(y, 2049);
    EXPECT_EQ(ParseMaskedDate(QString("  ") + sep + "  " + sep + "  ", "Date From"), 0);
    // Leaves something in the box, so that the clearing below can be seen.
    filter.editDateFrom->setText("x");
    // Choosing a year clears the dates.
    filter.chkYearAll->setChecked(false);
    // Called by hand, since setChecked in Qt does not emit the clicked signal.
    filter.chkYearAllClick();
    EXPECT_EQ(filter.editYear->text(), "2024");
    EXPECT_EQ(filter.DateFrom, 0);
    EXPECT_EQ(filter.editDateFrom->text(), "");
    // Only a From date: the first parameter carries it.
    filter.chkYearAll->setChecked(true);
    filter.editYear->setText("<All>");
    filter.DateFrom = 45400;
    // An order other than the default is chosen first: it must survive a filter that has a
    // condition, and give way to period descending once an empty filter is confirmed.
    history->mnuSortClick(hsAmountAscending);
    filter.btnOKClick();
    EXPECT_EQ(Line(*history), "WHERE (H.TransDate >= :DateFrom)");
    EXPECT_EQ(history->Query().Params()[0]->AsDateTime(), 45400);
    EXPECT_TRUE(history->mnuSort[hsAmountAscending]->isChecked());
    // Confirming nothing brings the default order back.
    filter.CallFormShow();
    filter.btnResetClick();
    filter.btnOKClick();
    EXPECT_EQ(Line(*history), "");
    EXPECT_TRUE(history->mnuSortPeriodDescending->isChecked());
    EXPECT_EQ(history->Query().SQL()[kInquiryOrderLine], HistoryOrderLine(hsPeriodDescending));
    filter.hide();
}

// Covers the fields the history dialog adds to the shared snapshot: source, period and dates.
// DateTo is assigned directly, so no typing in a date box resets the period chosen just before.
TEST_F(FilterDialogTest, HistoryCancelRestoresTheSnapshot) {
    new TfrmGLHistory();
    TfrmGLHistoryFilter& filter = TfrmGLHistoryFilter::Instance();
    filter.show();
    filter.CallFormShow();
    filter.cboSource->setCurrentIndex(1);
    filter.chkPeriodAll->setChecked(false);
    filter.editPeriod->setText("4");
    filter.DateTo = 45400;
    filter.SetSubAccountID(1, 7);
    filter.btnCancelClick();
    EXPECT_EQ(filter.cboSource->currentIndex(), -1);
    EXPECT_TRUE(filter.chkPeriodAll->isChecked());
    EXPECT_EQ(filter.editPeriod->text(), "<All>");
    EXPECT_EQ(filter.DateTo, 0);
    EXPECT_EQ(filter.GetSubAccount1ID(), 0);
    filter.hide();
}

// Fault pinned: an empty date box couldn't be left (its text "//" was read as
// a date, and the message came twice), and a date shown went back into the
// two-digit-year mask in the four-digit-year form, turning 2026 into 2020.
TEST_F(FilterDialogTest, HistoryDateBoxesLeftEmptyOrUntouchedKeepTheirDate) {
    new TfrmGLHistory();
    TfrmGLHistoryFilter& filter = TfrmGLHistoryFilter::Instance();
    // The format settings are shared by the whole program, so they are copied here and put back at
    // the end.
    const vovida::TFormatSettings saved = vovida::FormatSettings();
    vovida::FormatSettings().DateSeparator = '/';
    filter.show();
    // Widgets get focus events only in an active window, and the checks on leaving a box depend on
    // them.
    filter.activateWindow();
    filter.CallFormShow();
    Application().ProcessMessages();
    // Moves the focus as the Tab key would, then lets pending messages run, so that the work done
    // on leaving a box is finished before the next check.
    auto tab = [&](QWidget* next) {
        next->setFocus(Qt::TabFocusReason);
        Application().ProcessMessages();
    };
    // The same digits, 011226, are read by both formats: day first gives 1 December 2026, month
    // first 12 January 2026.
    const std::pair<const char*, const char*> formats[] = {{"dd/MM/yyyy", "2026-12-01"}, {"M/d/yyyy", "2026-01-12"}};
    for (const auto& [format, date] : formats) {
        SCOPED_TRACE(format);
        vovida::FormatSettings().ShortDateFormat = format;
        filter.btnResetClick();
        // Entering and leaving the empty To box must give date 0 and no message.
        tab(filter.editDateTo);
        tab(filter.editDateFrom);
        EXPECT_EQ(filter.DateTo, 0);
        filter.editDateFrom->setText("011226");
        // The From box is left, entered again and left untouched. The second leaving reads back
        // the text the dialog itself put there, which must still mean 2026.
        tab(filter.editDateTo);
        tab(filter.editDateFrom);
        tab(filter.editDateTo);
        EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", filter.DateFrom), date);
        tab(filter.editGLAccount);
        EXPECT_EQ(filter.DateTo, 0);
        EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", filter.DateFrom), date);
    }
    EXPECT_EQ(script_.Messages().size(), 0u);
    // A date that isn't one gets its message once, and the box keeps the focus.
    script_.Answer(mrOk);
    tab(filter.editDateTo);
    filter.editDateTo->setText("999999");
    tab(filter.editGLAccount);
    // ASSERT rather than EXPECT, since the next check reads the first message and needs it to
    // exist.
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_TRUE(script_.Messages()[0].text.contains("is not a valid date")) << script_.Messages()[0].text.toStdString();
    EXPECT_EQ(filter.focusWidget(), filter.editDateTo);
    // Clears the impossible date before the dialog is hidden, so it is not left in the box.
    filter.btnResetClick();
    filter.hide();
    vovida::FormatSettings() = saved;
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel
