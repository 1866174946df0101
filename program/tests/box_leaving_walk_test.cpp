// A walk over the windows whose boxes check their value when the user leaves
// them: a refused value is typed, and the box is left by each way the user
// has (Tab, Shift+Tab, a click elsewhere, Enter, a button that takes no focus,
// a menu command's shortcut, a button's access key, a click on OK, Shift+Tab
// onto Cancel and then OK, Esc, a click on Cancel, the close box), under the
// C, United States, British and South African locales. Each way tells the
// refusal exactly once or not at all, keeps the focus and the text typed in
// the box, and runs no command; Esc takes the text back, Cancel and the close
// box throw it away without a check. A value typed and left for Cancel is the
// value a command's question names.
//
// By default each box is walked by every way under one of the locales in
// turn, the turn moving on with the sample seed (tests/support/sampling.h);
// OSTREL_CRASH_FULL=1 walks every box by every way under every locale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcutEvent>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "balances/copy_budget_form.h"
#include "balances/gl_balances_filter.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "charts/gl_charts_form.h"
#include "ledger/copy_recurring_form.h"
#include "ledger/jv_filter_form.h"
#include "ledger/jv_find_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "ledger/purge_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/application.h"
#include "platform/form_base.h"
#include "reports/gl_reports_form.h"
#include "shell/calendar_form.h"
#include "shell/company_form.h"
#include "shell/getting_started_form.h"
#include "shell/users_form.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"
#include "tests/support/focus_taking_messages.h"
#include "tests/support/regional_formats.h"
#include "tests/support/window_test.h"
#include "tests/support/sampling.h"

namespace ostrel {
namespace {

// A message service that takes the focus as a message box does, and counts
// the modal windows the program opens (a command that ran).
class TWalkMessages : public testsupport::FocusTakingMessages {
public:
    void WaitForModalResult(TForm& form) override {
        ++modals;
        FocusTakingMessages::WaitForModalResult(form);
    }
    int modals = 0;
};

bool FullWalk() {
    const char* full = std::getenv("OSTREL_CRASH_FULL");
    return full && std::string(full) == "1";
}

class BoxLeavingWalkTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(1)}, {"GLAccount", Variant("1000")},
                               {"AccountName", Variant("Cash")}, {"AccountType", Variant(1)},
                               {"Suspended", Variant(false)}});
    }

    // The shown windows of the program.
    static std::vector<QWidget*> ShownWindows() {
        std::vector<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) shown.push_back(w);
        }
        return shown;
    }
};

// What a way of leaving should tell.
enum class TTold {
    Once,     // the refusal, once; the box keeps the focus and the text
    Nothing,  // no message: the focus went to a button that throws the text away
    TakenBack,  // no message, the text typed taken back, the box still focused
    ThrownAway,  // no check: the window cancels or closes (or asks before)
};

// A way of leaving the focused box; what it should tell, or nullopt when the
// window offers no such way.
using TLeave = std::function<std::optional<TTold>(TForm& window, QLineEdit& box)>;

struct TWay {
    const char* how;
    TLeave leave;
};

// The first control of window other than box that the user can click into.
QWidget* OtherBox(TForm& window, const QLineEdit& box) {
    for (QLineEdit* other : window.findChildren<QLineEdit*>()) {
        if (other != &box && other->isVisible() && other->isEnabled() && !other->isReadOnly() &&
            (other->focusPolicy() & Qt::ClickFocus)) {
            return other;
        }
    }
    return nullptr;
}

QAbstractButton* ShownButton(TForm& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(QLatin1String(name));
    return button && button->isVisible() && button->isEnabled() ? button : nullptr;
}

// A click on button as the mouse gives it: the focus first, then the click.
void Click(QAbstractButton* button) {
    button->setFocus(Qt::MouseFocusReason);
    if (QApplication::focusWidget() == button) testsupport::ClickWidget(button);
}

const TWay kWays[] = {
    {"Tab",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         testsupport::PressKey(&w, Qt::Key_Tab);
         return TTold::Once;
     }},
    {"Shift+Tab",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         testsupport::PressKey(&w, Qt::Key_Backtab, Qt::ShiftModifier);
         return w.ThrowsAway(QApplication::focusWidget()) ? TTold::Nothing : TTold::Once;
     }},
    {"a click in another box",
     [](TForm& w, QLineEdit& box) -> std::optional<TTold> {
         QWidget* other = OtherBox(w, box);
         if (!other) return std::nullopt;
         other->setFocus(Qt::MouseFocusReason);
         if (QApplication::focusWidget() == other) testsupport::ClickWidget(other);
         return TTold::Once;
     }},
    {"Enter",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         testsupport::PressKey(&w, Qt::Key_Return);
         return TTold::Once;
     }},
    {"a button that takes no focus",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
             if (button->isVisible() && button->isEnabled() && !(button->focusPolicy() & Qt::ClickFocus)) {
                 testsupport::ClickWidget(button);
                 return TTold::Once;
             }
         }
         return std::nullopt;
     }},
    {"a menu command's shortcut",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         if (!w.findChild<QMenuBar*>()) return std::nullopt;
         for (QAction* action : w.findChild<QMenuBar*>()->findChildren<QAction*>()) {
             if (!action->shortcut().isEmpty() && action->isEnabled()) {
                 QShortcutEvent shortcut(action->shortcut(), 0);
                 QApplication::sendEvent(action, &shortcut);
                 return TTold::Once;
             }
         }
         return std::nullopt;
     }},
    {"a button's access key",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
             const QString text = button->text();
             const qsizetype amp = text.indexOf(QLatin1Char('&'));
             if (button->isVisible() && button->isEnabled() && amp >= 0 && amp + 1 < text.size() &&
                 text.at(amp + 1) != QLatin1Char('&') && !w.ThrowsAway(button)) {
                 QShortcutEvent shortcut(QKeySequence(QStringLiteral("Alt+") + text.at(amp + 1)), 0);
                 QApplication::sendEvent(button, &shortcut);
                 return TTold::Once;
             }
         }
         return std::nullopt;
     }},
    {"a click on OK",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         QAbstractButton* ok = ShownButton(w, "btnOK");
         if (!ok) ok = ShownButton(w, "btnNext");
         if (!ok) return std::nullopt;
         Click(ok);
         return TTold::Once;
     }},
    {"Shift+Tab onto Cancel, then OK",
     [](TForm& w, QLineEdit& box) -> std::optional<TTold> {
         QAbstractButton* ok = ShownButton(w, "btnOK");
         if (!ok) ok = ShownButton(w, "btnNext");
         QAbstractButton* cancel = ShownButton(w, "btnCancel");
         if (!ok || !cancel || !w.ThrowsAway(cancel)) return std::nullopt;
         cancel->setFocus(Qt::BacktabFocusReason);
         // Leaving for Cancel checks nothing and keeps the text; OK reads it.
         const QString text = box.text();
         if (QApplication::focusWidget() != cancel || box.text() != text) return TTold::Nothing;
         Click(ok);
         return TTold::Once;
     }},
    {"Esc",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         testsupport::PressKey(&w, Qt::Key_Escape);
         return TTold::TakenBack;
     }},
    {"a click on Cancel",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         QAbstractButton* cancel = ShownButton(w, "btnCancel");
         if (!cancel || !w.ThrowsAway(cancel)) return std::nullopt;
         Click(cancel);
         return TTold::ThrownAway;
     }},
    {"the close box",
     [](TForm& w, QLineEdit&) -> std::optional<TTold> {
         w.close();
         return TTold::ThrownAway;
     }},
};

// A window that checks a box on leaving, and a value the box refuses.
struct TBoxCase {
    const char* window;
    std::function<TForm*()> open;  // opens and shows the window
    const char* box;                // the box's component name
    const char* typed;              // keys typed into it (all its text selected first)
    const char* message;            // a part of the message, or null
};

// Presses the keys of text in the focused box.
void TypeKeys(TForm& window, const char* text) {
    for (QChar ch : QString::fromLatin1(text)) {
        const int key = ch.isDigit()                   ? Qt::Key_0 + ch.digitValue()
                        : ch == QLatin1Char('.')       ? Qt::Key_Period
                        : ch == QLatin1Char('-')       ? Qt::Key_Minus
                        : ch == QLatin1Char('/')       ? Qt::Key_Slash
                                                       : Qt::Key_A;
        testsupport::PressKey(&window, key, Qt::NoModifier, QString(ch));
    }
}

// Openers of the windows walked: each makes (or finds) its window and shows it.
TForm* ShowNewVoucher() {
    auto* jv = new TfrmJV();
    jv->NewVoucher();
    jv->Show();
    return jv;
}
TForm* ShowNewBudget() {
    auto* form = new TfrmGLBudgetAccount();
    form->tblGLBudget->Append();
    form->Show();
    return form;
}
// A dialog kept for the run (T::Instance).
template <class T>
TForm* ShowDialog() {
    T& dialog = T::Instance();
    dialog.Show();
    return &dialog;
}
TForm* ShowHistoryFilter() {
    if (!Application().FindForm(QStringLiteral("frmGLHistory"))) new TfrmGLHistory();
    return ShowDialog<TfrmGLHistoryFilter>();
}

// The window goes before the next way, its changes cancelled; the dialogs
// kept for the run are hidden.
void CloseWalked(QPointer<TForm>& window) {
    if (window) {
        if (auto* cancel = ShownButton(*window, "btnCancel"); cancel && window->isVisible()) {
            const TBoxLeavingCheck cancelling;
            cancel->click();
        }
    }
    Application().ProcessMessages();
    if (window && !qobject_cast<TfrmCopyRecurringJVs*>(window) && !qobject_cast<TfrmCopyBudget*>(window) &&
        !qobject_cast<TfrmJVsFilter*>(window) && !qobject_cast<TfrmJVsFind*>(window) &&
        !qobject_cast<TInquiryFilter*>(window) && !qobject_cast<TfrmGLCharts*>(window) &&
        !qobject_cast<TfrmGLReports*>(window)) {
        window->DetachCloseHandler();
        delete window;
    } else if (window) {
        window->hide();
    }
    Application().ProcessMessages();
}

TEST_F(BoxLeavingWalkTest, ARefusedValueIsToldOnceWhicheverWayTheBoxIsLeft) {
    const auto voucher = ShowNewVoucher;
    const auto budget = ShowNewBudget;
    const auto copyRecurring = ShowDialog<TfrmCopyRecurringJVs>;
    const auto copyBudget = ShowDialog<TfrmCopyBudget>;
    const auto jvFilter = ShowDialog<TfrmJVsFilter>;
    const auto jvFind = ShowDialog<TfrmJVsFind>;
    const auto historyFilter = ShowHistoryFilter;
    const auto user = [] {
        auto* form = new TfrmUser();
        form->tblUsers->Append();
        form->Show();
        return static_cast<TForm*>(form);
    };
    const auto company = [] {
        auto* form = qobject_cast<TfrmCompany*>(Application().FindForm(QStringLiteral("frmCompany")));
        if (!form) form = new TfrmCompany();
        form->Show();
        return static_cast<TForm*>(form);
    };
    const auto newCompany = [] {
        auto* form = qobject_cast<TfrmGettingStarted*>(Application().FindForm(QStringLiteral("frmGettingStarted")));
        if (!form) form = new TfrmGettingStarted();
        form->Show();
        return static_cast<TForm*>(form);
    };
    const auto reports = [] {
        auto* form = qobject_cast<TfrmGLReports*>(Application().FindForm(QStringLiteral("frmGLReports")));
        if (!form) form = new TfrmGLReports();
        form->Show();
        if (!form->PanelOptions->isVisible()) {
            form->lboReports->setCurrentRow(0);
            form->btnNextClick();
        }
        return static_cast<TForm*>(form);
    };
    const auto charts = [] {
        TfrmGLCharts& form = ShowGLChartsWizard();
        if (!form.PanelOptions->isVisible()) {
            form.lboReports->setCurrentRow(0);
            form.btnNextClick();
        }
        return static_cast<TForm*>(&form);
    };
    const TBoxCase boxes[] = {
        {"voucher", voucher, "editGLPeriod", "13", nullptr},
        {"voucher", voucher, "editTransDate", "999999", nullptr},
        {"budget entry", budget, "editGLYear", "100", "Enter year as 2 digits, or 4 from 1950 to 2049."},
        {"budget entry", budget, "editAmount1", "1.2.3", "'Period 1'"},
        {"budget entry", budget, "editOpeningBal", "abc", "'Opening Bal'"},
        {"copy recurring", copyRecurring, "editGLPeriod", "13", "Period must be between 1 and 12"},
        {"copy recurring", copyRecurring, "editGLYear", "123", "Enter year as 2 digits, or 4 from 1950 to 2049."},
        {"copy recurring", copyRecurring, "editGLPeriodTo", "13", "Period To must be between 1 and 12"},
        {"copy recurring", copyRecurring, "editGLYearTo", "123", "Enter year as 2 digits, or 4 from 1950 to 2049."},
        {"copy budget", copyBudget, "editYearFrom", "123", "Enter year as 2 digits, or 4 from 1950 to 2049."},
        {"copy budget", copyBudget, "editYearTo", "123", "Enter year as 2 digits, or 4 from 1950 to 2049."},
        {"copy budget", copyBudget, "editChange", "600", "Change Percentage must be between -90 and 500"},
        {"copy budget", copyBudget, "editDecimalPlaces", "9", "Decimal places must be from 0 to 4"},
        {"voucher filter", jvFilter, "editDateFrom", "999999", nullptr},
        {"voucher filter", jvFilter, "editDateTo", "999999", nullptr},
        {"find", jvFind, "editDebitFrom", "-5", "Debit From must be between 0 and"},
        {"find", jvFind, "editCreditTo", "abc", "'Credit To'"},
        {"history filter", historyFilter, "editDateFrom", "999999", nullptr},
        {"history filter", historyFilter, "editDateTo", "999999", nullptr},
        {"user", user, "editUserName", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJK", "User Name must not be longer than 30"},
        {"your company", company, "editFiscalYear", "123", "Current Fiscal Year invalid..."},
        {"new company", newCompany, "editYearEndMonth", "1a", "'Year-end Month'"},
        {"reports wizard", reports, "editGLPeriod", "13", "Period"},
        {"charts wizard", charts, "editGLPeriodTo", "13", "Period To must be between 1 and 12"},
    };
    const auto close = [](QPointer<TForm>& window) { CloseWalked(window); };
    const char* const locales[] = {"C", "en_US", "en_GB", "en_ZA"};
    int walked = 0, failed = 0;
    std::int64_t played = 0;  // the boxes and locales walked every way
    for (std::size_t b = 0; b < std::size(boxes); ++b) {
        const TBoxCase& c = boxes[b];
        for (std::size_t l = 0; l < std::size(locales); ++l) {
            // By default each box under one locale in turn, turned by the seed.
            const auto count = static_cast<std::int64_t>(std::size(locales));
            if (!FullWalk() &&
                !testsupport::SampledCase(static_cast<std::int64_t>(l + std::size(locales) - b % std::size(locales)), count))
                continue;
            const char* locale = locales[l];
            testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
            TWalkMessages messages;
            for (const TWay& way : kWays) {
                SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", " + way.how + "; " +
                             testsupport::SampleNote());
                QPointer<TForm> window = c.open();
                QApplication::setActiveWindow(window);
                Application().ProcessMessages();
                auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
                ASSERT_TRUE(box);
                const std::vector<QWidget*> shown = ShownWindows();
                box->setFocus(Qt::TabFocusReason);
                ASSERT_EQ(QApplication::focusWidget(), box)
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
                    << " in " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
                box->selectAll();
                TypeKeys(*window, c.typed);
                const QString text = box->text();
                ASSERT_NE(text, QString());
                messages.Clear();
                messages.modals = 0;
                const std::optional<TTold> told = way.leave(*window, *box);
                if (!told) {
                    close(window);
                    continue;
                }
                ++walked;
                const std::vector<std::string> texts = messages.Texts();
                bool good = true;
                switch (*told) {
                    case TTold::Once: {
                        const bool once = texts.size() == 1;
                        const bool named = !c.message || (once && texts.front().find(c.message) != std::string::npos);
                        const bool noCommand = messages.modals == 0 && ShownWindows() == shown;
                        const bool kept = window && QApplication::focusWidget() == box && box->text() == text;
                        EXPECT_TRUE(once) << ::testing::PrintToString(texts);
                        EXPECT_TRUE(named) << ::testing::PrintToString(texts);
                        EXPECT_TRUE(noCommand) << "a command ran: " << messages.modals << " modal windows";
                        EXPECT_TRUE(kept) << "the focus or the text typed left the box";
                        good = once && named && noCommand && kept;
                        break;
                    }
                    case TTold::Nothing:
                        EXPECT_EQ(texts, std::vector<std::string>{});
                        EXPECT_EQ(box->text(), text) << "the text typed went";
                        good = texts.empty() && box->text() == text;
                        break;
                    case TTold::TakenBack: {
                        const bool stays = window && window->isVisible() && QApplication::focusWidget() == box;
                        const bool takenBack = stays && box->text() != text;
                        EXPECT_EQ(texts, std::vector<std::string>{});
                        EXPECT_TRUE(stays) << "the first Esc left the box or the window";
                        EXPECT_TRUE(takenBack) << "the text typed stayed";
                        good = texts.empty() && takenBack;
                        break;
                    }
                    case TTold::ThrownAway: {
                        // No check; a window holding changes may ask first.
                        bool asked = true;
                        for (const std::string& t : texts) asked = asked && t == "Do you want to save changes?";
                        EXPECT_TRUE(asked) << ::testing::PrintToString(texts);
                        good = asked;
                        break;
                    }
                }
                if (!good) ++failed;
                close(window);
            }
            ++played;
        }
    }
    std::printf("Leavings walked: %d, failed: %d\n", walked, failed);
    // Each box under one locale (every locale in a full walk).
    const auto everyLocale = static_cast<std::int64_t>(std::size(locales));
    EXPECT_EQ(testsupport::SampledShareFault(
                  played, static_cast<std::int64_t>(std::size(boxes)) * (testsupport::FullCrashRun() ? everyLocale : 1)),
              "");
    EXPECT_GT(walked, FullWalk() ? 800 : 200);
}

// Fault pinned: a value typed and left for Cancel (Shift+Tab onto it) was
// not what OK used, while the question quoted the box's text. The question
// names the value typed, in every locale.
TEST_F(BoxLeavingWalkTest, TheQuestionNamesTheValueLeftForCancel) {
    for (const char* locale : {"C", "en_US", "en_GB", "en_ZA"}) {
        SCOPED_TRACE(locale);
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        TWalkMessages messages;
        struct Case {
            std::function<TForm*()> open;
            const char* box;
            const char* typed;
            const char* question;  // a part of the question OK asks
        };
        const Case cases[] = {
            {[] {
                 TfrmCopyRecurringJVs& d = TfrmCopyRecurringJVs::Instance();
                 d.SetGLPeriod(1);
                 d.SetGLYear(2024);
                 d.SetGLPeriodTo(5);
                 d.SetGLYearTo(2024);
                 d.Show();
                 return static_cast<TForm*>(&d);
             },
             "editGLPeriod", "3", "from 3/2024 to 5/2024?"},
            {[] {
                 TfrmCopyBudget& d = TfrmCopyBudget::Instance();
                 d.Settings.YearFrom = 2023;
                 d.Settings.YearTo = 2024;
                 d.Show();
                 return static_cast<TForm*>(&d);
             },
             "editYearFrom", "21", "Copy from Actual 2021 to Budget 2024?"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.box);
            main->tblCompany->Edit();
            main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2024);
            main->tblCompany->Post();
            TForm* window = c.open();
            QApplication::setActiveWindow(window);
            Application().ProcessMessages();
            auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
            box->setFocus(Qt::TabFocusReason);
            box->selectAll();
            TypeKeys(*window, c.typed);
            window->CancelButton()->setFocus(Qt::BacktabFocusReason);
            messages.Clear();
            Click(window->findChild<QAbstractButton*>(QStringLiteral("btnOK")));
            const std::vector<std::string> texts = messages.Texts();
            ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
            EXPECT_NE(texts.front().find(c.question), std::string::npos) << texts.front();
            window->hide();
        }
    }
}

// The modal windows the walk meets answered Cancel; the calendar's date as
// it was shown is kept.
class TStepMessages : public TWalkMessages {
public:
    void WaitForModalResult(TForm& form) override {
        if (auto* calendar = qobject_cast<TfrmCalendar*>(&form)) calendarDate = calendar->GetDate();
        TWalkMessages::WaitForModalResult(form);
    }
    vovida::TDateTime calendarDate = 0;
};

// Fault pinned: the + and - keys in a voucher's Date box stepped from the
// stored date and threw the date typed away, a date the box can't hold was
// replaced without a word, Ctrl+Enter's calendar opened on the stored date,
// and the up arrow beside Purge's year stepped from the year last set. Every
// key, arrow or pop-up that acts on a box's value starts from the text typed;
// a text that is none of the box's values is refused once, naming the box,
// and stays as typed.
TEST_F(BoxLeavingWalkTest, KeysThatStepAValueStartFromTheTextTyped) {
    if (!frmCalendar) Application().CreateForm(frmCalendar);
    vovida::TDateTime typedDate = 0;
    ASSERT_TRUE(vovida::TryEncodeDate(2026, 12, 20, typedDate));
    const auto voucher = ShowNewVoucher;
    const auto jvFilter = ShowDialog<TfrmJVsFilter>;
    const auto historyFilter = ShowHistoryFilter;
    const auto totalsFilter = ShowDialog<TfrmGLBalancesFilter>;
    const auto purge = [] {
        auto* dialog = new TfrmPurge();
        dialog->Show();
        return static_cast<TForm*>(dialog);
    };
    // The date a date box's window holds.
    const auto voucherDate = [](TForm& w) {
        return static_cast<TfrmJV&>(w).tblJV->FieldByName("TransDate")->AsDateTime();
    };
    const auto jvFilterFrom = [](TForm& w) { return static_cast<TfrmJVsFilter&>(w).DateFrom; };
    const auto jvFilterTo = [](TForm& w) { return static_cast<TfrmJVsFilter&>(w).DateTo; };
    const auto historyFrom = [](TForm& w) { return static_cast<TfrmGLHistoryFilter&>(w).DateFrom; };
    const auto historyTo = [](TForm& w) { return static_cast<TfrmGLHistoryFilter&>(w).DateTo; };
    struct TDateBox {
        const char* window;
        std::function<TForm*()> open;
        const char* box;
        std::function<vovida::TDateTime(TForm&)> date;
        const char* label;  // named in the refusal
    };
    const TDateBox dates[] = {
        {"voucher", voucher, "editTransDate", voucherDate, "'Date'"},
        {"voucher filter", jvFilter, "editDateFrom", jvFilterFrom, "'Date From'"},
        {"voucher filter", jvFilter, "editDateTo", jvFilterTo, "'Date To'"},
        {"history filter", historyFilter, "editDateFrom", historyFrom, "'Date From'"},
        {"history filter", historyFilter, "editDateTo", historyTo, "'Date To'"},
    };
    // The keys of a date box and the date each gives from the date typed
    // (the calendar: the date it opens on).
    struct TDateKey {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int days;
    };
    const TDateKey keys[] = {{"+", Qt::Key_Plus, Qt::NoModifier, "+", 1},
                             {"-", Qt::Key_Minus, Qt::NoModifier, "-", -1},
                             {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, "", 0}};
    struct TArrowBox {
        const char* window;
        std::function<TForm*()> open;
        const char* box;
        const char* arrows;
        const char* typed;
        const char* up;    // the box's text after the up arrow
        const char* down;  // after the down arrow
        const char* impossible;
        const char* refusal;
    };
    const TArrowBox arrowBoxes[] = {
        {"purge", purge, "editYear", "UpDownYear", "2010", "2011", "2009", "2o1o",
         "'2o1o' is not a valid integer value for 'Year'"},
        {"totals filter", totalsFilter, "editYear", "UpDownYear", "2010", "2011", "2009", "2o26",
         "'2o26' is not a valid integer value for 'Year'"},
        {"history filter", historyFilter, "editYear", "UpDownYear", "2010", "2011", "2009", "2o26",
         "'2o26' is not a valid integer value for 'Year'"},
        {"history filter", historyFilter, "editPeriod", "UpDownPeriod", "5", "6", "4", "1x",
         "'1x' is not a valid integer value for 'Period'"},
    };
    // Opens the window and types text into the box, all its text selected
    // first: a date as its digits under the box's mask.
    const auto typeInto = [](const std::function<TForm*()>& open, const char* name, const QString& text) {
        QPointer<TForm> window = open();
        QApplication::setActiveWindow(window);
        Application().ProcessMessages();
        auto* box = window->findChild<QLineEdit*>(QLatin1String(name));
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        TypeKeys(*window, text.toLatin1().constData());
        return std::make_pair(window, box);
    };
    int stepped = 0;
    for (const char* locale : {"C", "en_US", "en_GB", "en_ZA"}) {
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        TStepMessages messages;
        QString digits = MaskedDateText(typedDate);
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        for (const TDateBox& c : dates) {
            for (const TDateKey& k : keys) {
                for (const bool impossible : {false, true}) {
                    SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", " + k.name +
                                 (impossible ? ", after an impossible date" : ""));
                    // As many digits as the box holds (a year first takes four).
                    auto [window, box] =
                        typeInto(c.open, c.box, impossible ? QString(digits.size(), QLatin1Char('9')) : digits);
                    const QString text = box->text();
                    const vovida::TDateTime before = c.date(*window);
                    messages.Clear();
                    messages.calendarDate = 0;
                    testsupport::PressKey(window, k.key, k.modifiers, QString::fromLatin1(k.text));
                    Application().ProcessMessages();
                    ++stepped;
                    if (impossible) {
                        const std::vector<std::string> texts = messages.Texts();
                        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
                        EXPECT_NE(texts.front().find("'" + text.toStdString() + "'"), std::string::npos)
                            << texts.front();
                        EXPECT_NE(texts.front().find(c.label), std::string::npos) << texts.front();
                        EXPECT_EQ(box->text(), text) << "the text typed was replaced";
                        EXPECT_EQ(QApplication::focusWidget(), box);
                        EXPECT_EQ(c.date(*window), before);
                        EXPECT_EQ(messages.calendarDate, 0) << "the calendar opened";
                    } else {
                        EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
                        const vovida::TDateTime got = k.days == 0 ? messages.calendarDate : c.date(*window);
                        EXPECT_EQ(got, typedDate + k.days) << vovida::FormatDateTime("yyyy-mm-dd", got);
                    }
                    CloseWalked(window);
                }
            }
        }
        for (const TArrowBox& c : arrowBoxes) {
            for (const bool up : {true, false}) {
                for (const bool impossible : {false, true}) {
                    SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + (up ? ", up" : ", down") +
                                 (impossible ? ", after an impossible value" : ""));
                    auto [window, box] = typeInto(c.open, c.box, QLatin1String(impossible ? c.impossible : c.typed));
                    auto* arrows = window->findChild<QWidget*>(QLatin1String(c.arrows));
                    ASSERT_TRUE(arrows);
                    messages.Clear();
                    testsupport::ClickWidget(arrows->findChild<QAbstractButton*>(QLatin1String(up ? "up" : "down")));
                    Application().ProcessMessages();
                    ++stepped;
                    if (impossible) {
                        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.refusal});
                        EXPECT_EQ(box->text().toStdString(), c.impossible) << "the text typed was replaced";
                        EXPECT_EQ(QApplication::focusWidget(), box);
                    } else {
                        EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
                        EXPECT_EQ(box->text().toStdString(), up ? c.up : c.down);
                    }
                    CloseWalked(window);
                }
            }
        }
    }
    std::printf("Keys and arrows that step a value, walked: %d\n", stepped);
}

// Fault pinned: under South African English "1,000" typed as an amount was
// stored as one, while "1,000.00" in the same box was a thousand. An amount
// the regional and the C format read as two values is refused, naming its
// box; one with one reading is taken, in every locale, in every window that
// takes an amount.
TEST_F(BoxLeavingWalkTest, AnAmountWithTwoReadingsIsRefusedNamingItsBox) {
    struct TAmountBox {
        const char* window;
        std::function<TForm*()> open;
        // Types text where the window takes the amount and leaves it by Tab.
        std::function<void(TForm&, const char*)> type;
        std::function<double(TForm&)> value;
        const char* label;
        double most;  // a larger amount is refused for its range
    };
    const auto typeInBox = [](const char* name) {
        return [name](TForm& w, const char* text) {
            auto* box = w.findChild<QLineEdit*>(QLatin1String(name));
            box->setFocus(Qt::TabFocusReason);
            box->selectAll();
            TypeKeys(w, text);
            testsupport::PressKey(&w, Qt::Key_Tab);
        };
    };
    const TAmountBox boxes[] = {
        {"budget entry", ShowNewBudget, typeInBox("editAmount8"),
         [](TForm& w) { return static_cast<TfrmGLBudgetAccount&>(w).tblGLBudget->FieldByName("Amount8")->AsFloat(); },
         "Period 8", 1e12},
        {"voucher grid", ShowNewVoucher,
         [](TForm& w, const char* text) {
             auto& jv = static_cast<TfrmJV&>(w);
             jv.btnNewClick();
             Application().ProcessMessages();
             TypeKeys(w, text);
             testsupport::PressKey(&w, Qt::Key_Tab);
         },
         [](TForm& w) { return static_cast<TfrmJV&>(w).tblJVDet->FieldByName("Debit")->AsFloat(); }, "Debit", 1e12},
        {"find", ShowDialog<TfrmJVsFind>, typeInBox("editDebitFrom"),
         [](TForm& w) { return static_cast<TfrmJVsFind&>(w).GetDebitFrom().ToDouble(); }, "Debit From", 1e8},
        {"copy budget", ShowDialog<TfrmCopyBudget>, typeInBox("editChange"), [](TForm& w) { return static_cast<TfrmCopyBudget&>(w).Settings.ChangePercent; },
         "Change %", 500},
    };
    struct TReading {
        const char* typed;
        double decimalPoint;  // the value under a locale whose decimal separator is "."; 0: refused
        double decimalComma;  // under South African English (a decimal comma, blanks between thousands)
    };
    const TReading readings[] = {
        {"1,000", 1000, 0}, {"1,000.00", 1000, 1000}, {"1 000,00", 0, 1000}, {"1,5", 0, 1.5}};
    int typed = 0;
    for (const char* locale : {"C", "en_US", "en_GB", "en_ZA"}) {
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        const bool comma = vovida::FormatSettings().DecimalSeparator == ',';
        TWalkMessages messages;
        for (const TAmountBox& c : boxes) {
            for (const TReading& r : readings) {
                SCOPED_TRACE(std::string(locale) + ", " + c.window + ", \"" + r.typed + "\"");
                QPointer<TForm> window = c.open();
                QApplication::setActiveWindow(window);
                Application().ProcessMessages();
                messages.Clear();
                c.type(*window, r.typed);
                Application().ProcessMessages();
                ++typed;
                const double expected = comma ? r.decimalComma : r.decimalPoint;
                const std::vector<std::string> texts = messages.Texts();
                if (expected == 0 || expected > c.most) {
                    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
                    if (expected == 0) {
                        EXPECT_NE(texts.front().find(c.label), std::string::npos) << texts.front();
                        EXPECT_NE(texts.front().find(r.typed), std::string::npos) << texts.front();
                    }
                    if (comma && std::string(r.typed) == "1,000") {
                        EXPECT_NE(texts.front().find("reads as 1 or as 1"), std::string::npos) << texts.front();
                    }
                    EXPECT_NE(c.value(*window), 1.0) << "a refused amount was taken";
                } else {
                    EXPECT_EQ(texts, std::vector<std::string>{});
                    EXPECT_DOUBLE_EQ(c.value(*window), expected);
                }
                CloseWalked(window);
            }
        }
    }
    std::printf("Amounts typed: %d\n", typed);
}


// The date the parts of a typed text stand for in an order ("dmy"): day and
// month of one or two digits, a year of two (00 to 50 are 2000 to 2050, 51 to
// 99 1951 to 1999) or four; 0 for no date.
vovida::TDateTime DateInOrder(const QStringList& parts, const QString& order) {
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        const QString text = parts.at(i);
        const int value = text.toInt();
        if (order.at(i) == u'y') {
            if (text.size() == 3 || text.size() > 4) return 0;
            year = text.size() == 4 ? value : value <= 50 ? 2000 + value : 1900 + value;
        } else if (text.size() > 2) {
            return 0;
        } else {
            (order.at(i) == u'd' ? day : month) = value;
        }
    }
    vovida::TDateTime date = 0;
    return vovida::TryEncodeDate(year, month, day, date) ? date : 0;
}

// The date a text typed into a date box stands for, its parts in the order of
// the short date format; where the year comes first, a first part of one or
// two digits reads day first too, and the two dates, when both are and
// differ, stand for none. 0 for a text that stands for no date.
vovida::TDateTime DateMeant(const QString& typed) {
    const QStringList parts = typed.split(QRegularExpression(QStringLiteral("[/-]")));
    QString order;
    for (const char c : vovida::FormatSettings().ShortDateFormat) {
        const QChar part = QChar(QLatin1Char(c)).toLower();
        if ((part == u'd' || part == u'm' || part == u'y') && !order.contains(part)) order += part;
    }
    const vovida::TDateTime meant = DateInOrder(parts, order);
    if (!order.startsWith(u'y') || parts.at(0).size() > 2) return meant;
    // Where the year comes first, a text whose first part is short reads as
    // written by hand too, day first or month first: one date or none.
    vovida::TDateTime only = meant;
    for (const QString handwritten : {QStringLiteral("dmy"), QStringLiteral("mdy")}) {
        const vovida::TDateTime reading = DateInOrder(parts, handwritten);
        if (reading == 0 || reading == only) continue;
        if (only != 0) return 0;
        only = reading;
    }
    return only;
}

// Whether a refusal names the box by label ("'Date From'"): as the text's
// box ("... for 'Date From'") or the box it was typed in ("... in Date From
// reads as ...").
bool NamesBox(const std::string& text, const std::string& label) {
    const std::string bare = label.substr(1, label.size() - 2);
    return text.find(label) != std::string::npos || text.find(" in " + bare + " reads as ") != std::string::npos;
}

// Fault pinned: a date box entered by Tab put the cursor on its first blank
// and dropped the selection, and its mask's "/" jumped to the next part: over
// 12/17/26, 1/2/26 typed stored Dec 27, 2026 (en_US), 31/1/26 stored 31 Dec
// 2026 (C), and 4/1/2025 stored Apr 1, 2020, without a word. Whichever way a
// date box is entered (Tab, Shift+Tab, a click, the focus back after a
// message), a date typed with separators is the date stored, its year as
// typed; a text that is no date under the locale is refused, naming the box,
// and nothing else is stored.
TEST_F(BoxLeavingWalkTest, ADateTypedIsTheDateStoredWhicheverWayTheBoxIsEntered) {
    // The date each box's window holds.
    const auto voucherDate = [](TForm& w) -> vovida::TDateTime* {
        static vovida::TDateTime shown;
        shown = static_cast<TfrmJV&>(w).tblJV->FieldByName("TransDate")->AsDateTime();
        return &shown;
    };
    const auto jvFilterFrom = [](TForm& w) { return &static_cast<TfrmJVsFilter&>(w).DateFrom; };
    const auto jvFilterTo = [](TForm& w) { return &static_cast<TfrmJVsFilter&>(w).DateTo; };
    const auto historyFrom = [](TForm& w) { return &static_cast<TfrmGLHistoryFilter&>(w).DateFrom; };
    const auto historyTo = [](TForm& w) { return &static_cast<TfrmGLHistoryFilter&>(w).DateTo; };
    struct TDateBox {
        const char* window;
        std::function<TForm*()> open;
        const char* box;
        std::function<vovida::TDateTime*(TForm&)> date;
        const char* label;  // named in a refusal
    };
    const TDateBox dates[] = {
        {"voucher", ShowNewVoucher, "editTransDate", voucherDate, "'Date'"},
        {"voucher filter", ShowDialog<TfrmJVsFilter>, "editDateFrom", jvFilterFrom, "'Date From'"},
        {"voucher filter", ShowDialog<TfrmJVsFilter>, "editDateTo", jvFilterTo, "'Date To'"},
        {"history filter", ShowHistoryFilter, "editDateFrom", historyFrom, "'Date From'"},
        {"history filter", ShowHistoryFilter, "editDateTo", historyTo, "'Date To'"},
    };
    // The ways into the box, each leaving it focused.
    struct TEntry {
        const char* how;
        std::function<void(QLineEdit&)> enter;
    };
    const TEntry entries[] = {
        {"Tab", [](QLineEdit& box) { box.setFocus(Qt::TabFocusReason); }},
        {"Shift+Tab", [](QLineEdit& box) { box.setFocus(Qt::BacktabFocusReason); }},
        // The focus as the press gives it, then the press and release.
        {"a click",
         [](QLineEdit& box) {
             box.setFocus(Qt::MouseFocusReason);
             testsupport::ClickAt(&box, QPointF(box.width() / 2, box.height() / 2));
         }},
        {"Tab, then a message and the focus back",
         [](QLineEdit& box) {
             box.setFocus(Qt::TabFocusReason);
             QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(&box, &away);
             QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(&box, &back);
         }},
    };
    const char* const typed[] = {"1/2/26", "01/02/2026", "1-2-26", "31/1/26", "4/1/2025"};
    vovida::TDateTime before = 0;
    ASSERT_TRUE(vovida::TryEncodeDate(2026, 12, 17, before));
    int stored = 0, refused = 0;
    for (const char* locale : {"C", "en_US", "en_GB", "en_ZA"}) {
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        TWalkMessages messages;
        for (const TDateBox& c : dates) {
            QPointer<TForm> window = c.open();
            QApplication::setActiveWindow(window);
            Application().ProcessMessages();
            auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
            ASSERT_TRUE(box);
            for (const TEntry& entry : entries) {
                for (const char* text : typed) {
                    SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", " + entry.how + ", " + text);
                    // The box holds the date before, and another control the focus.
                    {
                        const TBoxLeavingCheck away;
                        window->setFocus(Qt::OtherFocusReason);
                        if (auto* jv = qobject_cast<TfrmJV*>(window)) {
                            jv->tblJV->FieldByName("TransDate")->SetAsDateTime(before);
                        } else {
                            *c.date(*window) = before;
                        }
                    }
                    entry.enter(*box);
                    ASSERT_EQ(QApplication::focusWidget(), box);
                    messages.Clear();
                    TypeKeys(*window, text);
                    const QString shown = box->displayText();
                    testsupport::PressKey(window, Qt::Key_Tab);
                    const vovida::TDateTime meant = DateMeant(QString::fromLatin1(text));
                    const std::vector<std::string> texts = messages.Texts();
                    if (meant > 0) {
                        ++stored;
                        EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", *c.date(*window)),
                                  vovida::FormatDateTime("yyyy-mm-dd", meant))
                            << "the box showed \"" << shown.toStdString() << "\"";
                        EXPECT_EQ(texts, std::vector<std::string>{});
                    } else {
                        ++refused;
                        EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", *c.date(*window)), "2026-12-17")
                            << "the box showed \"" << shown.toStdString() << "\"";
                        EXPECT_TRUE(texts.size() == 1 && NamesBox(texts.front(), c.label))
                            << ::testing::PrintToString(texts);
                        EXPECT_EQ(QApplication::focusWidget(), box);
                        testsupport::PressKey(window, Qt::Key_Escape);
                    }
                }
            }
            CloseWalked(window);
        }
    }
    // Each locale reads some of the texts as dates and refuses others.
    EXPECT_GT(stored, 0);
    EXPECT_GT(refused, 0);
}


// The date each date box's window holds, and the boxes walked by the tests
// below: the voucher's Date, the voucher filter's Date From and the history
// filter's Date To.
struct TDateBoxOf {
    const char* window;
    std::function<TForm*()> open;
    const char* box;
    std::function<vovida::TDateTime&(TForm&)> date;
    const char* label;  // named in a refusal
};
std::vector<TDateBoxOf> DateBoxesWalked() {
    static vovida::TDateTime voucherDate;
    return {
        {"voucher", ShowNewVoucher, "editTransDate",
         [](TForm& w) -> vovida::TDateTime& {
             voucherDate = static_cast<TfrmJV&>(w).tblJV->FieldByName("TransDate")->AsDateTime();
             return voucherDate;
         },
         "Date"},
        {"voucher filter", ShowDialog<TfrmJVsFilter>, "editDateFrom",
         [](TForm& w) -> vovida::TDateTime& { return static_cast<TfrmJVsFilter&>(w).DateFrom; }, "Date From"},
        {"history filter", ShowHistoryFilter, "editDateTo",
         [](TForm& w) -> vovida::TDateTime& { return static_cast<TfrmGLHistoryFilter&>(w).DateTo; }, "Date To"},
    };
}

// Puts date into the box's window, the focus elsewhere, then enters the box by Tab.
void EnterDateBox(TForm& window, QLineEdit& box, const TDateBoxOf& c, vovida::TDateTime date) {
    {
        const TBoxLeavingCheck away;
        window.setFocus(Qt::OtherFocusReason);
        if (auto* jv = qobject_cast<TfrmJV*>(&window)) {
            jv->tblJV->FieldByName("TransDate")->SetAsDateTime(date);
        } else {
            c.date(window) = date;
        }
    }
    box.setFocus(Qt::TabFocusReason);
}

// Fault pinned: under South African formats (the year first) the voucher's
// Date box showed 17 Dec 2026 as "26/12/17", and "31/1/26" typed day first,
// as dates are written by hand there, was stored as 26 Jan 2031 without a
// word, "15/11/26" as 26 Nov 2015. Where the year comes first every date box
// shows and takes the year's four digits; a date typed with a first part of
// one or two digits is the date it reads as when it reads as one (year,
// day or month first), and is refused naming every date it reads as.
TEST_F(BoxLeavingWalkTest, WhereTheYearComesFirstADateTypedDayFirstIsTheDateOrRefusedNamingBoth) {
    testsupport::RegionalFormats region{testsupport::SouthAfrica()};
    struct TTyped {
        const char* typed;
        const char* stored;    // "yyyy-mm-dd"; null: refused
        const char* readings;  // the two dates the refusal names
    };
    const TTyped cases[] = {
        {"2026/01/31", "2026-01-31", nullptr},
        {"2026/1/5", "2026-01-05", nullptr},
        {"31/01/2026", "2026-01-31", nullptr},  // no day 2026: day first only
        {"25/12/40", "2040-12-25", nullptr},    // no day 40, no month 25: day first only
        {"5/12/40", nullptr, "reads as 05 Dec 2040 or as 12 May 2040..."},  // month first too
        {"31/1/26", nullptr, "reads as 26 Jan 2031 or as 31 Jan 2026..."},
        {"15/11/26", nullptr, "reads as 26 Nov 2015 or as 15 Nov 2026..."},
        {"3/12/26", nullptr, "reads as 26 Dec 2003, as 03 Dec 2026 or as 12 Mar 2026..."},
        {"26/12/05", nullptr, "reads as 05 Dec 2026 or as 26 Dec 2005..."},
    };
    vovida::TDateTime before = 0;
    ASSERT_TRUE(vovida::TryEncodeDate(2026, 12, 17, before));
    TWalkMessages messages;
    for (const TDateBoxOf& c : DateBoxesWalked()) {
        QPointer<TForm> window = c.open();
        QApplication::setActiveWindow(window);
        Application().ProcessMessages();
        auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
        ASSERT_TRUE(box);
        for (const TTyped& t : cases) {
            SCOPED_TRACE(std::string(c.window) + ", " + c.box + ", " + t.typed);
            EnterDateBox(*window, *box, c, before);
            ASSERT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->text(), QStringLiteral("2026/12/17"));
            messages.Clear();
            TypeKeys(*window, t.typed);
            const QString shown = box->displayText();
            testsupport::PressKey(window, Qt::Key_Tab);
            const std::vector<std::string> texts = messages.Texts();
            const std::string stored = vovida::FormatDateTime("yyyy-mm-dd", c.date(*window));
            if (t.stored) {
                EXPECT_EQ(stored, t.stored) << "the box showed \"" << shown.toStdString() << "\"";
                EXPECT_EQ(texts, std::vector<std::string>{});
                continue;
            }
            EXPECT_EQ(stored, "2026-12-17") << "the box showed \"" << shown.toStdString() << "\"";
            ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
            EXPECT_NE(texts.front().find(std::string(" in ") + c.label + " " + t.readings), std::string::npos)
                << texts.front();
            EXPECT_EQ(QApplication::focusWidget(), box);
            testsupport::PressKey(window, Qt::Key_Escape);
        }
        CloseWalked(window);
    }
}

// The calendar's date taken with Return and the account picker's row with
// Enter; any other modal window cancelled. Each takes the activation from the
// window below as a window of its own does; the test gives it back.
class TChoosingMessages : public TWalkMessages {
public:
    void WaitForModalResult(TForm& form) override {
        QApplication::setActiveWindow(&form);
        if (qobject_cast<TfrmCalendar*>(&form) || form.objectName() == QLatin1String("frmGLAccountSearch")) {
            ++modals;
            form.SetModalResult(mrOk);
            return;
        }
        TWalkMessages::WaitForModalResult(form);
    }
};

// Fault pinned: after Ctrl+Enter and Return in the calendar the voucher's
// Date box showed 01/15/26 with the cursor at its end, and "2/3/26" typed
// made it 01/15/26232, refused; after "+" (en_GB) "3/4/26" made 18/12/26342:
// the calendar selected the text before its window was active again, and
// the box put the date back unselected when the focus came back; the budget's
// account box took the picker's account unselected. Every way the program
// puts a value into a box (the calendar, + and -, a picker closing) leaves
// its text selected, as Tab does, so that a date typed next is the date
// stored.
TEST_F(BoxLeavingWalkTest, AValueTheProgramPutsIntoABoxIsSelectedAsTabSelectsIt) {
    if (!frmCalendar) Application().CreateForm(frmCalendar);
    struct TKey {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const TKey keys[] = {{"Ctrl+Enter, Return", Qt::Key_Return, Qt::ControlModifier, ""},
                         {"+", Qt::Key_Plus, Qt::NoModifier, "+"},
                         {"-", Qt::Key_Minus, Qt::NoModifier, "-"}};
    // 4 March 2026 as each region writes it by hand.
    const std::pair<const char*, const char*> regions[] = {
        {"en_US", "3/4/26"}, {"en_GB", "4/3/26"}, {"en_ZA", "2026/3/4"}};
    vovida::TDateTime before = 0, typedDate = 0;
    ASSERT_TRUE(vovida::TryEncodeDate(2026, 12, 17, before));
    ASSERT_TRUE(vovida::TryEncodeDate(2026, 3, 4, typedDate));
    for (const auto& [locale, typed] : regions) {
        testsupport::RegionalFormats region{QLocale(QLatin1String(locale))};
        TChoosingMessages messages;
        for (const TDateBoxOf& c : DateBoxesWalked()) {
            for (const TKey& k : keys) {
                SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", " + k.name);
                QPointer<TForm> window = c.open();
                QApplication::setActiveWindow(window);
                Application().ProcessMessages();
                auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
                ASSERT_TRUE(box);
                EnterDateBox(*window, *box, c, before);
                messages.Clear();
                messages.modals = 0;
                testsupport::PressKey(window, k.key, k.modifiers, QString::fromLatin1(k.text));
                // The window active again, as after a window of its own.
                Application().ProcessMessages();
                QApplication::setActiveWindow(window);
                EXPECT_EQ(messages.modals, k.modifiers == Qt::ControlModifier ? 1 : 0);
                ASSERT_EQ(QApplication::focusWidget(), box);
                EXPECT_EQ(box->selectedText(), box->text()) << "the box showed \"" << box->displayText().toStdString()
                                                            << "\" with the cursor at " << box->cursorPosition();
                TypeKeys(*window, typed);
                const QString shown = box->displayText();
                testsupport::PressKey(window, Qt::Key_Tab);
                EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
                EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", c.date(*window)),
                          vovida::FormatDateTime("yyyy-mm-dd", typedDate))
                    << "the box showed \"" << shown.toStdString() << "\"";
                CloseWalked(window);
            }
        }
    }
    // The budget's account box, the picker opened from it by Ctrl+Enter.
    TChoosingMessages messages;
    QPointer<TForm> budget = ShowNewBudget();
    QApplication::setActiveWindow(budget);
    Application().ProcessMessages();
    auto* account = budget->findChild<QLineEdit*>(QStringLiteral("editGLAccount"));
    account->setFocus(Qt::TabFocusReason);
    testsupport::PressKey(budget, Qt::Key_Return, Qt::ControlModifier);
    Application().ProcessMessages();
    QApplication::setActiveWindow(budget);
    EXPECT_EQ(messages.modals, 1);
    EXPECT_EQ(QApplication::focusWidget(), account);
    EXPECT_EQ(account->text(), QStringLiteral("1000"));
    EXPECT_EQ(account->selectedText(), QStringLiteral("1000"));
    CloseWalked(budget);
}

}  // namespace
}  // namespace ostrel
