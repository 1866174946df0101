#include "shell/calendar_form.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/application.h"
#include "tests/support/regional_formats.h"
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
        EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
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
    // Ctrl+Enter and the keys after it typed as one burst: an arrow, or a day.
    struct Case {
        std::vector<int> keys;
        TDateTime date;
    };
    for (const Case& c : {Case{{Qt::Key_1, Qt::Key_5, Qt::Key_Return}, EncodeDate(2024, 2, 15)},
                          Case{{Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}, EncodeDate(2024, 3, 1)}}) {
        for (int key : c.keys) {
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
        }
        // A calendar of its own each round: the offscreen platform of the tests
        // activates a window on its first showing only.
        calendar_ = new TfrmCalendar();
        calendar_->SetDate(EncodeDate(2024, 2, 28));
        script_.OnModal([](TForm& form) {
            for (int i = 0; i < 20 && form.ModalResult() == mrNone; ++i) Application().ProcessMessages();
        });
        EXPECT_EQ(calendar_->ShowModal(), mrOk);
        EXPECT_EQ(calendar_->GetDate(), c.date);
        QApplication::setActiveWindow(opener);
        box->setFocus();
        Application().ProcessMessages();
    }
}

// Fault pinned: digits typed into the calendar went to the calendar widget's
// own date editor, which read "15" as the 15th of today's month (or of 2015),
// and Return stored that date without a word. The calendar reads no typed
// date of its own: digits choose that day of the month shown, a day the month
// lacks is refused with a beep, and Return after keys that name no day says
// so and takes nothing. The same under every regional format.
TEST_F(CalendarTest, DigitsTypedChooseThatDayOfTheMonthShown) {
    struct Case {
        const char* keys;     // typed, then Return
        const char* date;     // taken, "yyyy-mm-dd"; null: refused
        const char* refusal;  // the message then
    };
    const Case cases[] = {
        {"15", "2024-02-15", nullptr},
        {"05", "2024-02-05", nullptr},
        {"29", "2024-02-29", nullptr},  // a leap year's February
        {"7", "2024-02-07", nullptr},
        {"30", nullptr, "February 2024 has no day '30'."},
        {"152", nullptr, "February 2024 has no day '152'."},
        {"0", nullptr, "February 2024 has no day '0'."},
        {"15/2/24", nullptr, "February 2024 has no day '15/2/24'."},  // a date typed is none of its
        {"35>", "2024-02-04", nullptr},  // an arrow after a refusal moves on from the day chosen
    };
    auto keyOf = [](QChar c) {
        if (c == u'>') return int(Qt::Key_Right);
        return c == u'/' ? int(Qt::Key_Slash) : Qt::Key_0 + c.digitValue();
    };
    for (const char* region : {"en_US", "en_GB", "en_ZA"}) {
        testsupport::RegionalFormats formats{QLocale(QLatin1String(region))};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(region) + " " + c.keys);
            // A month not today's: the day typed is the shown month's.
            calendar_->SetDate(EncodeDate(2024, 2, 10));
            const std::size_t shown = script_.Messages().size();
            std::string stays;
            script_.OnModal([&](TForm& form) {
                QApplication::setActiveWindow(&form);
                form.findChild<QCalendarWidget*>()->setFocus();
                for (const QChar key : QString::fromLatin1(c.keys)) testsupport::PressKey(&form, keyOf(key));
                testsupport::PressKey(&form, Qt::Key_Return);
                if (form.ModalResult() != mrNone) return;
                stays = "stays";
                testsupport::PressKey(&form, Qt::Key_Escape);
            });
            if (c.refusal) script_.Answer(mrOk);
            const int result = calendar_->ShowModal();
            if (c.date) {
                EXPECT_EQ(result, mrOk);
                EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", calendar_->GetDate()), c.date);
                EXPECT_EQ(script_.Messages().size(), shown);
            } else {
                EXPECT_EQ(result, mrCancel);
                EXPECT_EQ(stays, "stays");
                ASSERT_EQ(script_.Messages().size(), shown + 1);
                EXPECT_EQ(script_.Messages().back().text.toStdString(), c.refusal);
            }
        }
    }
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
