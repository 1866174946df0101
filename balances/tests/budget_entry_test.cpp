#include <QApplication>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <functional>

#include "balances/gl_budget_account_form.h"
#include "balances/gl_budget_form.h"
#include "balances/tests/balances_test_support.h"
#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_controls.h"
#include "platform/elided_edit.h"
#include "platform/field.h"
#include "platform/long_texts.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "tests/support/regional_formats.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/window_test.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"
#include "platform/message_service.h"

namespace ostrel {
namespace {

TEST(BudgetEntryRulesTest, SignConventionAndSliderScale) {
    for (int type : {0, 1, 2, 3, 4, 5, 6}) EXPECT_EQ(DebitNormal(type), type == 1 || type == 4) << type;
    const std::pair<double, double> scales[] = {
        {0, 2000},           {1999.9999, 2000},   {2000, 4000},        {3999.99, 4000},    {4000, 10000},
        {4500, 10000},       {9999.9999, 10000},  {10000, 20000},      {19999, 20000},     {20000, 40000},
        {39999.99, 40000},   {40000, 100000},     {99999.9999, 100000}, {100000, 200000},  {225000, 300000},
        {1234567.5, 1300000},
    };
    for (const auto& [base, scale] : scales) EXPECT_EQ(SliderScaleFor(C(base)), C(scale)) << base;
    // The largest amount in the account's normal direction, times 1.5.
    std::array<std::optional<Currency>, 13> amounts;
    amounts[0] = C(-500);
    amounts[3] = C(3000);
    amounts[7] = C(-150000);
    EXPECT_EQ(ScaleBase(4, amounts), C(4500));
    EXPECT_EQ(ScaleBase(2, amounts), C(225000));
    EXPECT_EQ(ScaleBase(1, {}), Currency{});
    EXPECT_EQ(ScaleBase(3, {C(0.0001)}), Currency{});
}

TEST(BudgetEntryRulesTest, SliderPositionAndAmountBothWays) {
    struct Case {
        int type;
        double amount, scale;
        int position;
    } cases[] = {
        {4, 3000, 10000, 3000},   {1, -1, 10000, 0},         {1, 10001, 10000, 10000}, {1, 10000, 10000, 10000},
        {4, 0.5, 10000, 0},       {4, 1.5, 10000, 2},        {4, 2.5, 10000, 2},       {2, -150000, 300000, 5000},
        {3, 5, 10000, 0},         {0, -1, 2000, 5},          {5, -400000, 300000, 10000}, {3, -2500, 10000, 2500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackBarPosition(C(c.amount), C(c.scale), c.type), c.position) << c.type << " " << c.amount;
    }
    struct Back {
        int type, position;
        double scale, amount;
    } back[] = {
        {4, 2500, 10000, 2500},   {3, 2500, 10000, -2500}, {0, 1, 10000, -1},     {1, 10000, 300000, 300000},
        {2, 3, 2000, -0.6},       {1, 1, 1300000, 130},    {4, 0, 40000, 0},
    };
    for (const Back& b : back) {
        EXPECT_EQ(AmountViaTrackBar(b.position, C(b.scale), b.type), C(b.amount)) << b.type << " " << b.position;
    }
}

TEST(BudgetEntryRulesTest, TwoDigitYear) {
    const std::pair<const char*, std::optional<int>> years[] = {
        {"", std::nullopt}, {" ", std::nullopt}, {"17", 2017}, {"0", 2000}, {"49", 2049}, {"50", 1950}, {"99", 1999},
        {"07", 2007}, {"2017", 2017}, {"1950", 1950},
    };
    for (const auto& [text, year] : years) EXPECT_EQ(ReadBudgetYear(QString::fromLatin1(text)), year) << text;
    for (const char* text : {"100", "-1", "2050", "1949"}) {
        try {
            ReadBudgetYear(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const vovida::EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "Year invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17");
        }
    }
    EXPECT_THROW(ReadBudgetYear(QStringLiteral("1x")), vovida::EConvertError);
}

class BudgetEntryTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        Account(1, "1000", "Cash", 1);
        Account(2, "4000", "Sales", 3);
        Account(3, "5000", "Rent", 4);
        Account(4, "2000", "Loan", 2);
        AddRow("GLAcSub1.DAT", {{"SubAccountID", Variant(7)}, {"SubAccount", Variant("N")},
                                {"SubAccountName", Variant("North")}, {"Suspended", Variant(false)}});
    }
    void Account(int id, const char* number, const char* name, int type) {
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(type)},
                               {"Suspended", Variant(false)}});
    }
    TfrmGLBudgetAccount* NewForm() {
        auto* form = new TfrmGLBudgetAccount();
        form->tblGLBudget->Append();
        form->Show();
        Application().ProcessMessages();
        return form;
    }
    void Set(TfrmGLBudgetAccount& form, const char* field, std::optional<double> value) {
        TField* f = form.tblGLBudget->FieldByName(field);
        if (value) f->SetAsCurrency(C(*value));
        else f->Clear();
    }
};

TEST_F(BudgetEntryTest, SaveChecksInOrderEachFocusingItsControl) {
    struct Case {
        const char* what;
        std::optional<int> account;
        std::optional<int> sub1;
        std::optional<int> year;
        double opening, period3;
        TModalResult warningAnswer;  // mrNone: no warning expected
        const char* message;         // empty: the post is stopped silently
        const char* focused;
    } cases[] = {
        {"no account", std::nullopt, std::nullopt, 2025, 0, 0, mrNone, "Field 'Account' must have a value.",
         "editGLAccount"},
        {"account gone", 9, std::nullopt, 2025, 0, 0, mrNone, "GL Account no longer exists...\nSelect the account again.",
         "editGLAccount"},
        {"sub-account gone", 3, 8, 2025, 0, 0, mrNone,
         "Subaccount 1 no longer exists...\nSelect the subaccount again.", "cboSubAccount1"},
        {"expense opening", 3, std::nullopt, 2025, 5, -1, mrNone,
         "Opening balance should not be entered for revenue or expense accounts.", "editOpeningBal"},
        {"revenue opening before the sign", 2, std::nullopt, 2025, 5, 1, mrNone,
         "Opening balance should not be entered for revenue or expense accounts.", "editOpeningBal"},
        {"expense credit, Cancel", 3, 7, 2025, 0, -1, mrCancel, "", "editAmount3"},
        {"liability debit, Cancel", 4, std::nullopt, 2025, -1, 1, mrCancel, "", "editAmount3"},
        {"expense credit, OK, no year", 3, std::nullopt, std::nullopt, 0, -1, mrOk, "Field 'Year' must have a value.",
         nullptr},
        {"duplicate", 1, std::nullopt, 2024, 10, 0, mrNone, "Budget for this account and year already exists.",
         "editGLAccount"},
    };
    AddRow("GLBudget.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2024)}, {"ActualBudget", Variant("B")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmGLBudgetAccount* form = NewForm();
        if (c.account) {
            // An account that is gone from the chart is already in the record.
            if (*c.account == 9) form->tblGLBudget->FieldByName("GLAccountID")->OnValidate = nullptr;
            form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(*c.account);
        }
        if (c.sub1) form->tblGLBudget->FieldByName("SubAccount1ID")->SetAsInteger(*c.sub1);
        if (c.year) form->tblGLBudget->FieldByName("GLYear")->SetAsInteger(*c.year);
        Set(*form, "OpeningBal", c.opening);
        Set(*form, "Amount3", c.period3);
        if (c.warningAnswer != mrNone) script_.Answer(c.warningAnswer);
        if (*c.message) script_.Answer(mrOk);
        const std::size_t first = script_.Messages().size();
        RunGuarded([&] { form->btnOKClick(); });
        std::vector<std::string> texts = NewTexts();
        if (c.warningAnswer != mrNone) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front().find(DebitNormal(*c.account == 3 ? 4 : 2) ? "Assets and expenses are normally debits..."
                                                                             : "Revenues, liabilities, and equity"),
                      0u);
            EXPECT_EQ(script_.Messages()[first].caption, "Warning");
            EXPECT_EQ(script_.Messages()[first].defaultButton, mrCancel);
            texts.erase(texts.begin());
        }
        EXPECT_EQ(texts, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(form->tblGLBudget->State(), dsInsert);
        if (c.focused) {
            ASSERT_NE(form->focusWidget(), nullptr);
            EXPECT_EQ(form->focusWidget()->objectName().toStdString(), c.focused);
        }
        form->btnCancelClick();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Count("GLBudget"), 1);
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Types text into box as the keyboard does, the box's text selected first.
void TypeInto(TForm& form, QLineEdit* box, const char* text) {
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    for (QChar c : QString::fromLatin1(text)) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == QLatin1Char('.') ? Qt::Key_Period : Qt::Key_A;
        testsupport::PressKey(&form, key, Qt::NoModifier, QString(c));
    }
}

// Fault pinned: Esc in budget entry (Year 26, Period 1 100, Period 2 200, or
// a refused Period 2) closed the window without a word and stored nothing:
// the window's Cancel took the key before the box. The first Esc takes back
// the box's change; the next one asks before the other changes go. The close
// box on a new budget with a figure typed and not yet left asked nothing.
TEST_F(BudgetEntryTest, EscTakesBackTheBoxThenAsksBeforeTheChangesGo) {
    for (const char* period2 : {"200", "1.2.3"}) {
        SCOPED_TRACE(period2);
        QPointer<TfrmGLBudgetAccount> form = NewForm();
        form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(3);
        TypeInto(*form, form->editGLYear, "26");
        testsupport::PressKey(form, Qt::Key_Tab);
        TypeInto(*form, form->editAmount[1], "100");
        testsupport::PressKey(form, Qt::Key_Tab);
        TypeInto(*form, form->editAmount[2], period2);
        const bool refused = std::string(period2) == "1.2.3";
        if (refused) {
            script_.Answer(mrOk);
            testsupport::PressKey(form, Qt::Key_Tab);
            EXPECT_EQ(NewTexts(), std::vector<std::string>{"'1.2.3' is not a valid floating point value for field 'Period 2'"});
            ASSERT_EQ(QApplication::focusWidget(), form->editAmount[2]);
        }
        testsupport::PressKey(form, Qt::Key_Escape);
        ASSERT_TRUE(form && form->isVisible()) << "the first Esc closed the window";
        EXPECT_EQ(form->editAmount[2]->text(), "");
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount1")->AsCurrency(), C(100));
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
        // The next Esc asks; Cancel keeps the window and what was typed.
        script_.Answer(mrCancel);
        testsupport::PressKey(form, Qt::Key_Escape);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
        ASSERT_TRUE(form && form->isVisible());
        EXPECT_EQ(form->tblGLBudget->FieldByName("GLYear")->AsInteger(), 2026);
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount1")->AsCurrency(), C(100));
        // Yes saves.
        script_.Answer(mrYes);
        testsupport::PressKey(form, Qt::Key_Escape);
        Application().ProcessMessages();
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
        EXPECT_EQ(Count("GLBudget WHERE GLYear = 2026 AND Amount1 = 100"), 1);
        ExecCompanySQL("DELETE FROM GLBudget");
    }
    // A figure typed into a new budget and not yet left is a change: the close
    // box asks.
    QPointer<TfrmGLBudgetAccount> form = NewForm();
    TypeInto(*form, form->editAmount[1], "100");
    script_.Answer(mrCancel);
    form->close();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->editAmount[1]->text(), "100");
    form->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Messages answered by script that, as a message box does, leave the window
// that showed them inactive until the event loop runs again: no control has
// the focus meanwhile.
class TDeactivatingMessages : public testsupport::ScriptedMessages {
public:
    TModalResult Show(const TMessageRequest& request) override {
        const TModalResult result = ScriptedMessages::Show(request);
        QApplication::setActiveWindow(nullptr);
        return result;
    }
};

// Fault pinned: budget entry asked "Do you want to save changes?" twice: Esc
// after a credit typed for an expense, Yes, the sign warning's Cancel (to go
// back and fix it), and the question again, whose No threw the budget away:
// the Esc whose close failed went on to the window, which closed again. One
// question per close, by Esc and by the close box; Cancel goes back to the
// figure with the budget kept.
TEST_F(BudgetEntryTest, OneQuestionPerClose) {
    QPointer<TfrmGLBudgetAccount> form = NewForm();
    form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(3);  // Rent, an expense
    TypeInto(*form, form->editGLYear, "26");
    testsupport::PressKey(form, Qt::Key_Tab);
    TypeInto(*form, form->editAmount[5], "-5");
    testsupport::PressKey(form, Qt::Key_Tab);
    const std::vector<std::string> told = {"Do you want to save changes?",
                                           "Assets and expenses are normally debits...\nYou have entered a credit."};
    for (const bool byEsc : {true, false}) {
        SCOPED_TRACE(byEsc ? "Esc" : "the close box");
        QApplication::setActiveWindow(form);
        form->editAmount[7]->setFocus(Qt::MouseFocusReason);
        TDeactivatingMessages messages;
        messages.Answer(mrYes).Answer(mrCancel);
        if (byEsc) testsupport::PressKey(form, Qt::Key_Escape);
        else form->close();
        Application().ProcessMessages();
        std::vector<std::string> texts;
        for (const QString& text : messages.Texts()) texts.push_back(text.toStdString());
        EXPECT_EQ(texts, told);
        EXPECT_TRUE(messages.Problems().empty()) << ::testing::PrintToString(messages.Problems());
        ASSERT_TRUE(form && form->isVisible());
        QApplication::setActiveWindow(form);
        EXPECT_EQ(QApplication::focusWidget(), form->editAmount[5]);
        EXPECT_EQ(form->tblGLBudget->State(), dsInsert);
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount5")->AsCurrency(), C(-5));
        EXPECT_EQ(Count("GLBudget"), 0);
    }
    form->btnCancelClick();
    Application().ProcessMessages();
}

// Fault pinned: an amount typed in the C format under a locale whose decimal
// separator is a comma ("1000.00" under South African English) was refused,
// and a grouped amount in the region's own format too. A typed amount is read
// in the regional format, or in the C format where that is plain; one that is
// neither is refused naming the box.
TEST_F(BudgetEntryTest, AnAmountIsReadAsTypedInEitherFormat) {
    struct Case {
        const char* locale;
        const char* typed;
        std::optional<double> stored;  // none: refused
    };
    const Case cases[] = {
        {"en_ZA", "1000.00", 1000},      {"en_ZA", "1000,50", 1000.5},  {"en_ZA", "1 000,50", 1000.5},
        {"en_ZA", "2.5", 2.5},           {"en_US", "1,000.50", 1000.5}, {"en_US", "1000", 1000},
        {"en_US", "1,5", std::nullopt},  {"C", "abc", std::nullopt},    {"en_GB", "-12.25", -12.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        testsupport::RegionalFormats region{QLocale(QLatin1String(c.locale))};
        QPointer<TfrmGLBudgetAccount> form = NewForm();
        TField* amount = form->tblGLBudget->FieldByName("Amount1");
        try {
            amount->SetText(c.typed);
            ASSERT_TRUE(c.stored.has_value()) << "taken";
            EXPECT_EQ(amount->AsCurrency(), C(*c.stored));
        } catch (const vovida::EDatabaseError& e) {
            EXPECT_FALSE(c.stored.has_value()) << e.what();
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.typed) + "' is not a valid floating point value for field 'Period 1'");
        }
        form->btnCancelClick();
        Application().ProcessMessages();
    }
}

TEST_F(BudgetEntryTest, SlidersFollowAmountsAndCopyPeriodOne) {
    AddRow("GLBudget.DAT", {{"GLAccountID", Variant(3)}, {"GLYear", Variant(2024)}, {"ActualBudget", Variant("B")},
                            {"Amount2", Variant(3000.0)}, {"Amount5", Variant(-20.0)}});
    auto* form = new TfrmGLBudgetAccount();
    ASSERT_TRUE(form->tblGLBudget->Locate(kBudgetKey, VarArrayOf({Variant(3), Variant::Null(), Variant::Null(),
                                                                   Variant::Null(), Variant(2024)}), {}));
    form->Show();
    Application().ProcessMessages();
    EXPECT_EQ(form->windowTitle(), "2024 Budget: Rent");
    EXPECT_EQ(form->SliderScale, C(10000));
    EXPECT_EQ(form->TrackBar[2]->value(), 3000);
    EXPECT_EQ(form->TrackBar[5]->value(), 0);
    EXPECT_EQ(form->editGLAccount->text(), "5000");
    // A slider moved by the user sets its amount; an amount typed moves its slider.
    form->TrackBar[1]->setFocus();
    form->TrackBar[1]->setValue(2500);
    EXPECT_EQ(form->tblGLBudget->FieldByName("Amount1")->AsCurrency(), C(2500));
    form->editAmount[4]->setFocus();
    form->tblGLBudget->FieldByName("Amount4")->SetAsCurrency(C(1234));
    EXPECT_EQ(form->TrackBar[4]->value(), 1234);
    EXPECT_EQ(form->tblGLBudget->FieldByName("AmountTot")->AsCurrency(), C(2500 + 3000 + 1234 - 20));
    // The year box takes two digits.
    form->tblGLBudget->FieldByName("GLYear")->SetText("17");
    EXPECT_EQ(form->tblGLBudget->FieldByName("GLYear")->AsInteger(), 2017);
    EXPECT_EQ(form->windowTitle(), "2017 Budget: Rent");
    form->tblGLBudget->FieldByName("GLYear")->SetText("50");
    EXPECT_EQ(form->tblGLBudget->FieldByName("GLYear")->AsInteger(), 1950);
    form->tblGLBudget->FieldByName("GLYear")->SetText("");
    EXPECT_TRUE(form->tblGLBudget->FieldByName("GLYear")->IsNull());
    EXPECT_EQ(form->windowTitle(), "Budget: Rent");
    // Copy Period 1 to All, then with an empty period 1.
    form->btnCopyClick();
    for (int n = 2; n <= 12; ++n) {
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount" + std::to_string(n))->AsCurrency(), C(2500)) << n;
    }
    form->tblGLBudget->FieldByName("Amount1")->Clear();
    form->btnCopyClick();
    for (int n = 2; n <= 12; ++n) EXPECT_TRUE(form->tblGLBudget->FieldByName("Amount" + std::to_string(n))->IsNull());
    form->btnCancelClick();
    Application().ProcessMessages();
    // A new row starts at the scale 10,000; a revenue slider gives credits.
    TfrmGLBudgetAccount* created = NewForm();
    EXPECT_EQ(created->SliderScale, C(10000));
    EXPECT_EQ(created->windowTitle(), "Budget");
    created->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(2);
    created->TrackBar[0]->setFocus();
    created->TrackBar[0]->setValue(2500);
    EXPECT_EQ(created->tblGLBudget->FieldByName("OpeningBal")->AsCurrency(), C(-2500));
    // Two forms may be open at once.
    TfrmGLBudgetAccount* second = NewForm();
    EXPECT_TRUE(TfrmGLBudgetAccount::AnyOpen());
    second->btnCancelClick();
    created->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_FALSE(TfrmGLBudgetAccount::AnyOpen());
}

// A press of the mouse's left button at (in widget's coordinates), as the
// mouse gives it: the focus moves to a control that takes it on a click
// first. The release is not sent (a message shown meanwhile takes it) unless
// asked for.
void MousePress(QWidget* widget, QPointF at, bool release) {
    if (widget->focusPolicy() & Qt::ClickFocus) widget->setFocus(Qt::MouseFocusReason);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    if (!release) return;
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

// Lets the application's events and timers run for ms milliseconds.
void RunEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Fault pinned: a click beside a slider's handle stepped from the amount
// stored: 250 copied to every period, 900 typed into Period 3 and a click on
// its slider right of the handle stored 260.00. A step starts from the amount
// the box shows, however it reaches the slider: a press that moves the focus
// first (the box left, its figure written), and a press or a key that reaches
// the slider while the box still holds the focus and the figure typed (taken
// first); and the slider follows every amount written, the handle standing on
// the figure before it steps.
TEST_F(BudgetEntryTest, ASliderStepsFromTheAmountItsBoxShows) {
    testsupport::RegionalFormats region{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    struct TStep {
        const char* how;
        std::function<void(QSlider*)> step;
    };
    const TStep steps[] = {
        {"a click, the focus moved first",
         [](QSlider* s) { MousePress(s, QPointF(s->width() - 3, s->height() / 2), true); }},
        {"a click, the focus where it was",
         [](QSlider* s) { testsupport::ClickAt(s, QPointF(s->width() - 3, s->height() / 2)); }},
        {"Page Up, the focus where it was",
         [](QSlider* s) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
             QApplication::sendEvent(s, &press);
         }},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.how);
        QPointer<TfrmGLBudgetAccount> form = NewForm();
        form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(3);  // Rent, an expense
        QSlider* slider = form->TrackBar[3];
        const auto position = [&](double units) { return TrackBarPosition(C(units), form->SliderScale, 4); };
        testsupport::TypeInto(form->editAmount[1], QStringLiteral("250"));
        form->btnCopyClick();
        EXPECT_EQ(slider->value(), position(250));
        testsupport::TypeInto(form->editAmount[3], QStringLiteral("900"));
        s.step(slider);
        const Currency step = AmountViaTrackBar(slider->pageStep(), form->SliderScale, 4);
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount3")->AsCurrency(), C(900) + step);
        EXPECT_EQ(slider->value(), position(900) + slider->pageStep());
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
        form->btnCancelClick();
        Application().ProcessMessages();
    }
}

// Fault pinned: under a decimal comma "1,000" typed into a period was refused
// as the user clicked a slider; the message took the mouse's release and the
// slider went on stepping by itself. After the same refusal a click on the
// account box opened the picker. The click that left a refused box acts on
// nothing: the box keeps the focus and the text typed. Only that click: the
// user's next click acts, even before the program's events run again.
TEST_F(BudgetEntryTest, AClickThatLeavesARefusedBoxActsOnNothing) {
    testsupport::RegionalFormats region{testsupport::SouthAfrica()};
    QPointer<TfrmGLBudgetAccount> form = NewForm();
    form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(3);
    QSlider* slider = form->TrackBar[3];
    TField* amount = form->tblGLBudget->FieldByName("Amount3");
    for (QWidget* clicked : {static_cast<QWidget*>(slider), static_cast<QWidget*>(form->editGLAccount)}) {
        SCOPED_TRACE(clicked->objectName().toStdString());
        const std::string stored = amount->AsString();
        const int at = slider->value();
        testsupport::TypeInto(form->editAmount[3], QStringLiteral("1,000"));
        script_.Answer(mrOk);
        MousePress(clicked, QPointF(clicked->width() - 3, clicked->height() / 2), false);
        ASSERT_EQ(NewTexts().size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), form->editAmount[3]);
        EXPECT_EQ(form->editAmount[3]->text(), "1,000");
        EXPECT_FALSE(slider->isSliderDown());
        EXPECT_EQ(slider->value(), at);
        EXPECT_EQ(amount->AsString(), stored);
        EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
        // The next click, on the slider with the amount mended: it steps.
        testsupport::TypeInto(form->editAmount[3], QStringLiteral("1000"));
        MousePress(slider, QPointF(slider->width() - 3, slider->height() / 2), true);
        EXPECT_EQ(amount->AsCurrency(), C(1000) + AmountViaTrackBar(slider->pageStep(), form->SliderScale, 4))
            << "the next click acted on nothing";
        const Currency stepped = amount->AsCurrency();
        RunEventsFor(700);  // a held slider repeats after half a second
        EXPECT_FALSE(slider->isSliderDown());
        EXPECT_EQ(amount->AsCurrency(), stepped);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    }
    form->btnCancelClick();
    Application().ProcessMessages();
}

// Fault pinned: a sub-account box found only by the name it shows: "2" typed
// chose nothing where the code 20 was stored, and "N" the first name starting
// with N. Keys typed choose by code first (as typed, then with its letters in
// either case), then by name, at every level.
TEST_F(BudgetEntryTest, ACodeTypedIntoASubAccountBoxChoosesItsSubAccount) {
    for (int level = 1; level <= 3; ++level) {
        const std::string file = "GLAcSub" + std::to_string(level) + ".DAT";
        auto sub = [&](int id, const char* code, const char* name) {
            AddRow(file.c_str(), {{"SubAccountID", Variant(id)}, {"SubAccount", Variant(code)},
                                  {"SubAccountName", Variant(name)}, {"Suspended", Variant(false)}});
        };
        if (level > 1) sub(7, "N", "North");
        sub(8, "20", "Site");
        sub(9, "s", "Nearby");
        sub(10, "30", "West");
    }
    for (TVOVIDATable* t : {dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3}) {
        if (t->Active()) t->Refresh();
    }
    struct Case {
        const char* typed;
        int id;
    };
    // Nearby and North both start with N: the code N comes first.
    const Case cases[] = {{"N", 7}, {"n", 7}, {"2", 8}, {"S", 9}, {"W", 10}};
    QPointer<TfrmGLBudgetAccount> form = NewForm();
    for (int level = 1; level <= 3; ++level) {
        TDBLookupComboBox* box = form->cboSubAccount[static_cast<std::size_t>(level - 1)];
        box->setFocus();
        for (const Case& c : cases) {
            // Each typed anew: Delete empties the box first (keys of one
            // burst would be one text, "Nn2", which names no sub-account).
            QKeyEvent empty(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(box, &empty);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromLatin1(c.typed));
            QApplication::sendEvent(box, &press);
            const TField* key = form->tblGLBudget->FieldByName("SubAccount" + std::to_string(level) + "ID");
            EXPECT_EQ(key->IsNull() ? 0 : key->AsInteger(), c.id) << "level " << level << " typed " << c.typed;
        }
    }
    form->btnCancelClick();
    Application().ProcessMessages();
}

// Fault pinned: the total kept showing its last sum after every period was
// emptied (Copy Period 1 to All with Period 1 empty), as the calculation
// cleared it without a word to its box.
TEST_F(BudgetEntryTest, TheTotalShowsTheSumOfThePeriodsShown) {
    TfrmGLBudgetAccount* form = NewForm();
    auto total = [&] { return form->editAmountTot->text().toStdString(); };
    Set(*form, "Amount2", 50);
    EXPECT_EQ(total(), "50.00");
    form->btnCopyClick();
    EXPECT_TRUE(form->tblGLBudget->FieldByName("AmountTot")->IsNull());
    EXPECT_EQ(total(), "");
    Set(*form, "Amount1", 20);
    Set(*form, "Amount7", 5);
    EXPECT_EQ(total(), "25.00");
    form->btnCopyClick();
    EXPECT_EQ(total(), "240.00");
    Set(*form, "Amount1", std::nullopt);
    form->btnCopyClick();
    EXPECT_EQ(total(), "");
    form->btnCancelClick();
    Application().ProcessMessages();
}

// Fault pinned: Copy Period 1 to All copied the stored Period 1, not the
// figure typed in its box and left for Cancel; writing that box must not run
// the record's save checks (no account chosen yet). A figure the box refuses
// stops the copy.
TEST_F(BudgetEntryTest, CopyPeriodOneTakesTheFigureTypedInItsBox) {
    TfrmGLBudgetAccount* form = NewForm();
    TypeInto(*form, form->editAmount[1], "75");
    form->CancelButton()->setFocus(Qt::BacktabFocusReason);
    ASSERT_NO_THROW(form->btnCopyClick());
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(form->tblGLBudget->FieldByName("Amount" + std::to_string(n))->AsCurrency(), C(75)) << n;
    }
    TypeInto(*form, form->editAmount[1], "1.2.3");
    form->CancelButton()->setFocus(Qt::BacktabFocusReason);
    EXPECT_THROW(form->btnCopyClick(), vovida::EDatabaseError);
    EXPECT_EQ(form->tblGLBudget->FieldByName("Amount2")->AsCurrency(), C(75));
    EXPECT_EQ(QApplication::focusWidget(), form->editAmount[1]);
    form->btnCancelClick();
    Application().ProcessMessages();
}

TEST_F(BudgetEntryTest, SouthAfricanAmountsShowTheirNoBreakSpace) {
    testsupport::RegionalFormats region(testsupport::SouthAfrica());
    TfrmGLBudgetAccount* form = NewForm();
    Set(*form, "Amount1", 1003.13);
    form->btnCopyClick();
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(form->editAmountTot->text(), "12" + nbsp + "037,56");
    EXPECT_EQ(testsupport::BrokenTexts(form), QStringList());
    form->btnCancelClick();
    Application().ProcessMessages();
}

// The account boxes open the picker with the character typed; Delete clears the account.
TEST_F(BudgetEntryTest, AccountBoxesUseThePicker) {
    TfrmGLBudgetAccount* form = NewForm();
    form->editGLAccount->setFocus();
    script_.OnModal([](TForm& window) {
        auto& picker = static_cast<TfrmGLAccountSearch&>(window);
        EXPECT_EQ(picker.windowTitle(), "GL Account");
        EXPECT_EQ(picker.tblGLAccnt->IndexName(), "GLAccount");
        EXPECT_EQ(picker.FirstKey, U'5');
        picker.SetGLAccountID(3);
        picker.SetModalResult(mrOk);
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QApplication::sendEvent(form->editGLAccount, &press);
    EXPECT_EQ(form->tblGLBudget->FieldByName("GLAccountID")->AsInteger(), 3);
    EXPECT_EQ(form->editGLAccount->text(), "5000");
    EXPECT_EQ(form->editAccountName->text(), "Rent");
    EXPECT_EQ(form->windowTitle(), "Budget: Rent");
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form->editAccountName, &del);
    EXPECT_TRUE(form->tblGLBudget->FieldByName("GLAccountID")->IsNull());
    EXPECT_EQ(form->editGLAccount->text(), "");
    // Closing a changed new row asks; No drops it.
    script_.Answer(mrNo);
    form->Close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    EXPECT_FALSE(TfrmGLBudgetAccount::AnyOpen());
    EXPECT_EQ(Count("GLBudget"), 0);
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Fault pinned: the keys typed after the first digit of an account, while the
// picker that digit opened was on its way, were dropped, and Enter took the
// account the first digit found. The picker gets them all, in order.
TEST_F(BudgetEntryTest, KeysTypedWhileThePickerOpensReachIt) {
    Account(5, "5100", "Rates", 4);
    TfrmGLBudgetAccount* form = NewForm();
    QApplication::setActiveWindow(form);
    form->editGLAccount->setFocus();
    for (auto [key, text] : {std::pair{Qt::Key_1, "1"}, {Qt::Key_Return, "\r"}}) {
        QCoreApplication::postEvent(form->editGLAccount,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QLatin1String(text)));
        QCoreApplication::postEvent(form->editGLAccount,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QLatin1String(text)));
    }
    script_.OnModal([](TForm& picker) {
        for (int i = 0; i < 20 && picker.ModalResult() == mrNone; ++i) Application().ProcessMessages();
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QApplication::sendEvent(form->editGLAccount, &press);
    EXPECT_EQ(form->editGLAccount->text(), "5100");
    EXPECT_EQ(form->tblGLBudget->FieldByName("GLAccountID")->AsInteger(), 5);
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    form->tblGLBudget->Cancel();
}

// A name longer than its box showed its end ("...ciation Computer
// Equipment"): it shows its start, elided at its end, with the whole name in
// the tooltip; a name that fits shows whole, and so does a long one in a box
// made wide enough for it.
TEST_F(BudgetEntryTest, ALongAccountNameShowsItsStartAndIsWholeInTheTooltip) {
    const QString longName = QStringLiteral("Accum Depreciation Vehicles and Delivery Trucks");
    Account(5, "1650", longName.toLatin1().constData(), 1);
    TfrmGLBudgetAccount* form = NewForm();
    TElidedEdit* box = form->editAccountName;
    form->editGLYear->setFocus();
    for (const auto& [account, name] : {std::pair{5, longName}, {3, QStringLiteral("Rent")}, {5, longName}}) {
        SCOPED_TRACE(name.toStdString());
        form->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(account);
        EXPECT_EQ(box->text(), name);
        EXPECT_EQ(box->cursorPosition(), 0);
        const bool fits = BoxTextFits(*box);
        EXPECT_EQ(fits, name == "Rent");
        EXPECT_EQ(testsupport::ToolTipAt(box, QPoint(5, 5)), fits ? QString() : name);
        const QString shown = ShownBoxText(*box);
        if (fits) {
            EXPECT_EQ(shown, name);
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_GT(shown.size(), 10);
            EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), BoxTextWidth(*box));
        }
    }
    EXPECT_EQ(form->windowTitle(), "Budget: " + longName);
    box->resize(box->fontMetrics().horizontalAdvance(longName) + box->width(), box->height());
    EXPECT_EQ(ShownBoxText(*box), longName);
    form->btnCancelClick();
    Application().ProcessMessages();
}

// Answers each message through a function; installed while it lives.
class TAnsweringMessages : public TMessageService {
public:
    explicit TAnsweringMessages(std::function<TModalResult(const QString&)> answer) : answer_(std::move(answer)) {
        previous_ = SetMessageService(this);
    }
    ~TAnsweringMessages() override { SetMessageService(previous_); }
    TModalResult Show(const TMessageRequest& request) override {
        shown.push_back(request.text.toStdString());
        return answer_(request.text);
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(TForm& form) override { form.SetModalResult(mrCancel); }
    std::vector<std::string> shown;

private:
    std::function<TModalResult(const QString&)> answer_;
    TMessageService* previous_ = nullptr;
};

class BudgetTwoCopiesTest : public BudgetEntryTest {
protected:
    // The entry form on the Rent budget row, shown.
    TfrmGLBudgetAccount* RentForm() {
        auto* form = new TfrmGLBudgetAccount();
        EXPECT_TRUE(form->tblGLBudget->Locate("GLAccountID", Variant(3), {}));
        form->Show();
        Application().ProcessMessages();
        return form;
    }
    // Types an amount as the amount box does: the row goes into edit first.
    void Type(TfrmGLBudgetAccount& form, const char* field, double value) {
        RunGuarded([&] {
            if (form.tblGLBudget->State() == dsBrowse) form.tblGLBudget->Edit();
            Set(form, field, value);
        });
    }
    std::string Stored() {
        TVOVIDAQuery q(nullptr);
        q.SetSessionName("mySession");
        q.SetDatabaseName("myDatabase");
        q.SQL().Add("SELECT Amount1, Amount2 FROM GLBudget WHERE GLAccountID = 3");
        q.Open();
        return q.Fields()[0]->AsString() + " " + q.Fields()[1]->AsString();
    }
};

// The other copy of the program for the test below, started again on the
// company folder with the pipes it was handed (StartOtherCopy): signals 0 once
// open; told 1, sets period 1 to 110 and saves (1); told 2, sets it to 120 and
// holds the row in edit (2) until told 3, then saves (3).
TEST_F(BudgetTwoCopiesTest, DISABLED_OtherCopy) {
    const auto copy = OpenHandedCopy();
    ASSERT_TRUE(copy);
    testsupport::Channel &toOther = copy->toOther, &toHere = copy->toHere;
    toHere.Post(0);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(toOther.Wait(), round);
        QPointer<TfrmGLBudgetAccount> form = RentForm();
        Type(*form, "Amount1", round == 1 ? 110 : 120);
        if (round == 2) {
            toHere.Post(2);
            ASSERT_EQ(toOther.Wait(), 3);
        }
        RunGuarded([&] { form->btnOKClick(); });
        Application().ProcessMessages();
        ASSERT_TRUE(form.isNull());
        toHere.Post(round == 1 ? 1 : 3);
    }
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
}

// What holds when two copies of the program change one budget row: the row is
// the one record the form writes, so the record's lock and the engine's check
// of the record as read find the other copy's change, named in the user's
// words, straight away and after the lock's question; nothing is written over it.
TEST_F(BudgetTwoCopiesTest, TheOtherCopysChangeIsFoundAndKept) {
    // The Rent (5000) budget of 2026: 100.00 in period 1, 200.00 in period 2.
    AddRow("GLBudget.DAT", {{"GLAccountID", Variant(3)}, {"GLYear", Variant(2026)}, {"ActualBudget", Variant("B")},
                            {"Amount1", Variant(100.0)}, {"Amount2", Variant(200.0)}});
    const std::string changed =
        "The 2026 budget of account 5000 you are trying to edit or delete has been changed or deleted since last "
        "retrieved.\nData will now be refreshed.";
    const std::string locked =
        "The 2026 budget of account 5000 you are trying to edit or delete is currently locked. Do you want to try "
        "again?\n\nThis would happen if the record (JV, etc.) is currently being edited by another person or process.";
    main->VOVIDASession1->SetLockRetryCount(20);
    main->VOVIDASession1->SetLockWaitTime(10);

    testsupport::Channel toOther, toHere;
    const std::string folder = main->VOVIDADatabase1->Directory();
    testsupport::ChildProcess other(testsupport::StartOtherCopy("BudgetTwoCopiesTest.DISABLED_OtherCopy", folder, toOther, toHere));
    auto reached = [&](int step) {
        const int got = toHere.Wait();
        if (got < 0) other.Kill();
        return got == step;
    };
    ASSERT_TRUE(reached(0));

    // Saved there while the form here shows the row.
    QPointer<TfrmGLBudgetAccount> form = RentForm();
    toOther.Post(1);
    ASSERT_TRUE(reached(1));
    script_.Answer(mrOk);
    Type(*form, "Amount2", 210);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{changed});
    EXPECT_EQ(form->tblGLBudget->State(), dsBrowse);
    EXPECT_EQ(form->tblGLBudget->FieldByName("Amount1")->AsFloat(), 110.0);
    Type(*form, "Amount2", 210);
    RunGuarded([&] { form->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(Stored(), "110 210");

    // Held in edit there: the question here, Yes after the other copy saved.
    form = RentForm();
    toOther.Post(2);
    ASSERT_TRUE(reached(2));
    {
        TAnsweringMessages answers([&, count = 0](const QString& text) mutable {
            if (text.toStdString() != locked) return mrOk;
            if (count++ == 0) {
                toOther.Post(3);
                EXPECT_TRUE(reached(3));
            }
            return count < 100 ? mrYes : mrNo;
        });
        Type(*form, "Amount2", 220);
        ASSERT_GE(answers.shown.size(), 2u);
        EXPECT_EQ(answers.shown.front(), locked);
        EXPECT_EQ(answers.shown.back(), changed);
    }
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(form->tblGLBudget->FieldByName("Amount1")->AsFloat(), 120.0);
    Type(*form, "Amount2", 220);
    RunGuarded([&] { form->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(Stored(), "120 220");
}

}  // namespace
}  // namespace ostrel
