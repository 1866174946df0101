// A walk over the windows whose boxes check their value when the user leaves
// them: a refused value is typed, and the box is left by each way the user
// has (Tab, Shift+Tab, a click elsewhere, Enter, a button that takes no focus,
// a menu command's shortcut or a button's access key), under the United
// States, British and C locales. Each way tells the refusal exactly once,
// keeps the focus and the text typed in the box, and runs no command.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QShortcutEvent>
#include <functional>
#include <string>
#include <vector>

#include "balances/copy_budget_form.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "ledger/copy_recurring_form.h"
#include "ledger/jv_filter_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/application.h"
#include "platform/form_base.h"
#include "shell/users_form.h"
#include "storage/lib/format_settings.h"
#include "tests/support/focus_taking_messages.h"
#include "tests/support/window_test.h"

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

// A way of leaving the focused box; false when the window offers none.
using TLeave = std::function<bool(TForm& window, QLineEdit& box)>;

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

const TWay kWays[] = {
    {"Tab",
     [](TForm& w, QLineEdit&) {
         testsupport::PressKey(&w, Qt::Key_Tab);
         return true;
     }},
    {"Shift+Tab",
     [](TForm& w, QLineEdit&) {
         testsupport::PressKey(&w, Qt::Key_Backtab, Qt::ShiftModifier);
         return true;
     }},
    {"a click in another box",
     [](TForm& w, QLineEdit& box) {
         QWidget* other = OtherBox(w, box);
         if (!other) return false;
         other->setFocus(Qt::MouseFocusReason);
         if (QApplication::focusWidget() == other) testsupport::ClickWidget(other);
         return true;
     }},
    {"Enter",
     [](TForm& w, QLineEdit&) {
         testsupport::PressKey(&w, Qt::Key_Return);
         return true;
     }},
    {"a button that takes no focus",
     [](TForm& w, QLineEdit&) {
         for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
             if (button->isVisible() && button->isEnabled() && !(button->focusPolicy() & Qt::ClickFocus)) {
                 testsupport::ClickWidget(button);
                 return true;
             }
         }
         return false;
     }},
    {"a menu command's shortcut",
     [](TForm& w, QLineEdit&) {
         if (!w.findChild<QMenuBar*>()) return false;
         for (QAction* action : w.findChild<QMenuBar*>()->findChildren<QAction*>()) {
             if (!action->shortcut().isEmpty() && action->isEnabled()) {
                 QShortcutEvent shortcut(action->shortcut(), 0);
                 QApplication::sendEvent(action, &shortcut);
                 return true;
             }
         }
         return false;
     }},
    {"a button's access key",
     [](TForm& w, QLineEdit&) {
         for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
             const QString text = button->text();
             const qsizetype amp = text.indexOf(QLatin1Char('&'));
             if (button->isVisible() && button->isEnabled() && amp >= 0 && amp + 1 < text.size() &&
                 text.at(amp + 1) != QLatin1Char('&') && !text.contains(QLatin1String("Cancel"))) {
                 QShortcutEvent shortcut(QKeySequence(QStringLiteral("Alt+") + text.at(amp + 1)), 0);
                 QApplication::sendEvent(button, &shortcut);
                 return true;
             }
         }
         return false;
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

TEST_F(BoxLeavingWalkTest, ARefusedValueIsToldOnceWhicheverWayTheBoxIsLeft) {
    const auto voucher = [] {
        auto* jv = new TfrmJV();
        jv->NewVoucher();
        jv->Show();
        return static_cast<TForm*>(jv);
    };
    const auto budget = [] {
        auto* form = new TfrmGLBudgetAccount();
        form->tblGLBudget->Append();
        form->Show();
        return static_cast<TForm*>(form);
    };
    const auto copyRecurring = [] {
        TfrmCopyRecurringJVs& dialog = TfrmCopyRecurringJVs::Instance();
        dialog.Show();
        return static_cast<TForm*>(&dialog);
    };
    const auto copyBudget = [] {
        TfrmCopyBudget& dialog = TfrmCopyBudget::Instance();
        dialog.Show();
        return static_cast<TForm*>(&dialog);
    };
    const auto jvFilter = [] {
        TfrmJVsFilter& dialog = TfrmJVsFilter::Instance();
        dialog.Show();
        return static_cast<TForm*>(&dialog);
    };
    const auto historyFilter = [] {
        if (!Application().FindForm(QStringLiteral("frmGLHistory"))) new TfrmGLHistory();
        TfrmGLHistoryFilter& dialog = TfrmGLHistoryFilter::Instance();
        dialog.Show();
        return static_cast<TForm*>(&dialog);
    };
    const auto user = [] {
        auto* form = new TfrmUser();
        form->tblUsers->Append();
        form->Show();
        return static_cast<TForm*>(form);
    };
    const TBoxCase boxes[] = {
        {"voucher", voucher, "editGLPeriod", "13", nullptr},
        {"voucher", voucher, "editTransDate", "999999", nullptr},
        {"budget entry", budget, "editGLYear", "100", "Enter year as 2 digits."},
        {"budget entry", budget, "editAmount1", "1.2.3", "'Period 1'"},
        {"budget entry", budget, "editOpeningBal", "1.2.3", "'Opening Bal'"},
        {"copy recurring", copyRecurring, "editGLPeriod", "13", "Period must be between 1 and 12"},
        {"copy recurring", copyRecurring, "editGLYear", "123", "Enter year as 2 digits."},
        {"copy recurring", copyRecurring, "editGLPeriodTo", "13", "Period To must be between 1 and 12"},
        {"copy recurring", copyRecurring, "editGLYearTo", "123", "Enter year as 2 digits."},
        {"copy budget", copyBudget, "editYearFrom", "123", "Enter year as 2 digits."},
        {"copy budget", copyBudget, "editYearTo", "123", "Enter year as 2 digits."},
        {"copy budget", copyBudget, "editChange", "501", "Change Percentage must be between -90 and 500"},
        {"copy budget", copyBudget, "editDecimalPlaces", "9", "Decimal places must be from 0 to 4"},
        {"voucher filter", jvFilter, "editDateFrom", "999999", nullptr},
        {"voucher filter", jvFilter, "editDateTo", "999999", nullptr},
        {"history filter", historyFilter, "editDateFrom", "999999", nullptr},
        {"history filter", historyFilter, "editDateTo", "999999", nullptr},
        {"user", user, "editUserName", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJK", "User Name must not be longer than 30"},
    };
    int walked = 0, failed = 0;
    for (const char* locale : {"en_US", "en_GB", "C"}) {
        LoadFormatSettings(QLocale(QLatin1String(locale)), vovida::FormatSettings());
        for (const TBoxCase& c : boxes) {
            TWalkMessages messages;
            QPointer<TForm> window = c.open();
            QApplication::setActiveWindow(window);
            Application().ProcessMessages();
            auto* box = window->findChild<QLineEdit*>(QLatin1String(c.box));
            ASSERT_TRUE(box) << c.window << " " << c.box;
            const std::vector<QWidget*> shown = ShownWindows();
            for (const TWay& way : kWays) {
                SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", " + way.how);
                box->setFocus(Qt::TabFocusReason);
                ASSERT_EQ(QApplication::focusWidget(), box);
                box->selectAll();
                for (QChar ch : QString::fromLatin1(c.typed)) {
                    testsupport::PressKey(window, ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_A, Qt::NoModifier,
                                          QString(ch));
                }
                const QString text = box->text();
                messages.Clear();
                messages.modals = 0;
                if (!way.leave(*window, *box)) continue;
                ++walked;
                QWidget* landed = QApplication::focusWidget();
                if (landed && (landed->objectName() == QLatin1String("btnCancel") ||
                               landed->objectName() == QLatin1String("btnReset"))) {
                    // Leaving for Cancel (or Reset) checks nothing.
                    EXPECT_TRUE(messages.Texts().empty()) << ::testing::PrintToString(messages.Texts());
                    continue;
                }
                const std::vector<std::string> texts = messages.Texts();
                const bool once = texts.size() == 1;
                const bool named = !c.message || (once && texts.front().find(c.message) != std::string::npos);
                const bool noCommand = messages.modals == 0 && ShownWindows() == shown;
                const bool kept = QApplication::focusWidget() == box && box->text() == text;
                EXPECT_TRUE(once) << ::testing::PrintToString(texts);
                EXPECT_TRUE(named) << ::testing::PrintToString(texts);
                EXPECT_TRUE(noCommand) << "a command ran: " << messages.modals << " modal windows";
                EXPECT_TRUE(kept) << "the focus or the text typed left the box";
                if (!(once && named && noCommand && kept)) ++failed;
                ASSERT_TRUE(window);
            }
            // Cancel (by Esc, which leaves the focus in the box) throws the
            // value away, telling nothing.
            if (auto* cancel = window->findChild<QAbstractButton*>(QStringLiteral("btnCancel"))) {
                SCOPED_TRACE(std::string(locale) + ", " + c.window + ", " + c.box + ", Cancel");
                box->setFocus(Qt::TabFocusReason);
                messages.Clear();
                cancel->click();
                EXPECT_EQ(messages.Texts(), std::vector<std::string>());
            }
            Application().ProcessMessages();
            if (window) {
                window->hide();
                delete window;
            }
            Application().ProcessMessages();
        }
    }
    std::printf("Leavings walked: %d, failed: %d\n", walked, failed);
    EXPECT_GT(walked, 200);
}

}  // namespace
}  // namespace ostrel
