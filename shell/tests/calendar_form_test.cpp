#include "shell/calendar_form.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/application.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using vovida::Now;
using vovida::TDateTime;

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    EXPECT_TRUE(vovida::TryEncodeDate(year, month, day, value));
    return value;
}

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        Application().Initialize();
        saved_ = vovida::FormatSettings();
        vovida::FormatSettings() = vovida::TFormatSettings();
        calendar_ = new TfrmCalendar();
    }
    void TearDown() override {
        Application().DestroyForms();
        vovida::FormatSettings() = saved_;
        EXPECT_TRUE(script_.Problems().empty());
    }
    // Shows the calendar at `date`, presses the keys and returns the result
    // and the date then.
    int Pick(TDateTime date, std::vector<std::pair<int, Qt::KeyboardModifiers>> keys) {
        calendar_->SetDate(date);
        script_.OnModal([keys](TForm& form) {
            QApplication::setActiveWindow(&form);
            form.findChild<QCalendarWidget*>()->setFocus();
            for (auto [key, mods] : keys) testsupport::PressKey(&form, key, mods);
        });
        return calendar_->ShowModal();
    }
    TfrmCalendar* calendar_;
    testsupport::ScriptedMessages script_;
    vovida::TFormatSettings saved_;
};

TEST_F(CalendarTest, KeysMoveByDayWeekAndMonth) {
    struct Case {
        TDateTime start;
        int key;
        Qt::KeyboardModifiers mods;
        TDateTime expected;
    } cases[] = {
        {EncodeDate(2024, 1, 31), Qt::Key_Right, Qt::ControlModifier, EncodeDate(2024, 2, 29)},
        {EncodeDate(2023, 1, 31), Qt::Key_Right, Qt::ControlModifier, EncodeDate(2023, 2, 28)},
        {EncodeDate(2024, 3, 31), Qt::Key_Left, Qt::ControlModifier, EncodeDate(2024, 2, 29)},
        {EncodeDate(2024, 3, 1), Qt::Key_Left, Qt::NoModifier, EncodeDate(2024, 2, 29)},
        {EncodeDate(2024, 3, 1), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, EncodeDate(2024, 2, 29)},
        {EncodeDate(2024, 12, 31), Qt::Key_Right, Qt::NoModifier, EncodeDate(2025, 1, 1)},
        {EncodeDate(2024, 3, 1), Qt::Key_Up, Qt::NoModifier, EncodeDate(2024, 2, 23)},
        {EncodeDate(2024, 3, 1), Qt::Key_Down, Qt::NoModifier, EncodeDate(2024, 3, 8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pick(c.start, {{c.key, c.mods}, {Qt::Key_Return, Qt::NoModifier}}), mrOk);
        EXPECT_EQ(calendar_->GetDate(), c.expected);
    }
    calendar_->SetDate(EncodeDate(2024, 3, 1));
    EXPECT_EQ(calendar_->findChild<QLabel*>("lblTitle")->text(), "March, 2024");
    calendar_->btnPrevMonthClick();
    EXPECT_EQ(calendar_->findChild<QLabel*>("lblTitle")->text(), "February, 2024");
    EXPECT_EQ(calendar_->findChild<QCalendarWidget*>()->selectedDate(), QDate(2024, 2, 1));
}

// Fault pinned: the keys typed after Ctrl+Enter while the calendar was on its
// way (the window typed in blocked by it) were dropped, and Enter took the date
// the calendar opened on. They reach the calendar in order.
TEST_F(CalendarTest, KeysTypedWhileItOpensReachIt) {
    auto* opener = new TForm(QStringLiteral("frmOpener"));
    auto* box = new QLineEdit(opener->Client());
    opener->Show();
    QApplication::setActiveWindow(opener);
    box->setFocus();
    Application().ProcessMessages();
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}) {
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    calendar_->SetDate(EncodeDate(2024, 2, 28));
    script_.OnModal([](TForm& form) {
        for (int i = 0; i < 20 && form.ModalResult() == mrNone; ++i) Application().ProcessMessages();
    });
    EXPECT_EQ(calendar_->ShowModal(), mrOk);
    EXPECT_EQ(calendar_->GetDate(), EncodeDate(2024, 3, 1));
}

TEST_F(CalendarTest, EscapeCancelsAndTodayKeepsTheTimeOfTheShowing) {
    EXPECT_EQ(Pick(EncodeDate(2024, 5, 5), {{Qt::Key_Escape, Qt::NoModifier}}), mrCancel);
    EXPECT_EQ(calendar_->GetDate(), EncodeDate(2024, 5, 5));

    calendar_->SetDate(EncodeDate(2000, 1, 1));
    TDateTime before = Now();
    script_.OnModal([](TForm& form) {
        auto* today = form.findChild<QToolButton*>("btnToday");
        EXPECT_EQ(today->text().toStdString(), "Today: " + vovida::FormatDateTime("ddddd", vovida::Today()));
        today->click();
    });
    EXPECT_EQ(calendar_->ShowModal(), mrOk);
    EXPECT_GE(calendar_->GetDate(), before);
    EXPECT_LE(calendar_->GetDate(), Now());

    script_.OnModal([](TForm& form) {
        form.findChild<QCalendarWidget*>()->clicked(QDate(2024, 7, 4));
    });
    EXPECT_EQ(calendar_->ShowModal(), mrOk);
    EXPECT_EQ(calendar_->GetDate(), EncodeDate(2024, 7, 4));
}

}  // namespace
}  // namespace ostrel
