// Keys typed through an X11 server with a window manager while windows
// opened by a key come and go (type_ahead.h): the hold's native half, the
// focus the window manager gives and takes, and the keys sent back through
// the server, as a user's typing meets them.
#include "platform/type_ahead.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/form_base.h"
#include "platform/message_service.h"
#include "tests/support/format_settings_scope.h"
#include "tests/support/window_test.h"
#include "tests/support/x11_session.h"

namespace ostrel {
namespace {

// A window opened by a key, as an account picker is: the key that opened it
// typed again into its find box, a drop-down list, Enter taking what was typed
// and Esc giving up; '?' asks a question over it.
class TPicker : public TForm {
public:
    TPicker() : TForm(QStringLiteral("frmPicker")) {
        setWindowTitle(QStringLiteral("Picker"));
        find = new QLineEdit(Client());
        list = new QComboBox(Client());
        list->addItems({"Asset", "Liability", "Revenue", "Expense", "Equity"});
        list->move(0, 40);
        SetFixedClientSize(240, 120);
        find->installEventFilter(this);
    }
    QLineEdit* find;
    QComboBox* list;
    QChar first;                        // the key that opens it
    std::vector<TModalResult> answers;  // to the questions over it

protected:
    void FormShow() override {
        find->setFocus();
        find->clear();
        HoldTypeAheadFor(*this);
        if (first.isNull()) return;
        const int code = first.isDigit() ? Qt::Key_0 + first.digitValue() : Qt::Key_A + (first.toUpper().unicode() - 'A');
        TypeAheadFirst(*find, QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, first),
                       QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, first));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != find || event->type() != QEvent::KeyPress) return TForm::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            SetModalResult(mrOk);
        } else if (key->key() == Qt::Key_Escape) {
            SetModalResult(mrCancel);
        } else if (key->text() == QStringLiteral("?")) {
            answers.push_back(MessageDlg(QStringLiteral("Take it?"), TMsgDlgType::mtConfirmation, mbYes | mbNo));
        } else {
            return false;
        }
        return true;
    }
};

// The window typed in, as a voucher's lines are: four boxes; a character
// typed into one of the first two opens the picker with it, and the picker's
// text goes into the box; Enter and Tab go to the next box, and Enter in the
// last ends the line. Its work on each key, and after each picker, takes the
// time a case sets: a program on a loaded machine, reading the keys typed
// meanwhile all at once.
class TOpener : public TForm {
public:
    TOpener() : TForm(QStringLiteral("frmOpener")) {
        setWindowTitle(QStringLiteral("Opener"));
        for (int i = 0; i < 4; ++i) {
            boxes[i] = new QLineEdit(Client());
            boxes[i]->move(i * 90, 0);
            boxes[i]->resize(80, 24);
            boxes[i]->installEventFilter(this);
        }
        SetFixedClientSize(380, 60);
    }
    std::string Line() const {
        std::string line;
        for (QLineEdit* box : boxes) line += box->text().toStdString() + "|";
        return line;
    }
    QLineEdit* boxes[4];
    TPicker* picker = new TPicker;
    int keyWorkMs = 0;    // spent on each key
    int closeWorkMs = 0;  // spent after a picker closes
    bool ended = false;   // Enter in the last box

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return TForm::eventFilter(watched, event);
        int at = 0;
        while (at < 4 && boxes[at] != watched) ++at;
        if (at == 4) return TForm::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        QThread::msleep(static_cast<unsigned long>(keyWorkMs));
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
            if (at == 3) ended = key->key() != Qt::Key_Tab;
            else boxes[at + 1]->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (at > 1 || key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
        picker->first = key->text().at(0);
        picker->move(frameGeometry().bottomLeft() + QPoint(at * 90, 10));
        if (picker->ShowModal() == mrOk) boxes[at]->setText(picker->find->text());
        QThread::msleep(static_cast<unsigned long>(closeWorkMs));
        return true;
    }
};

class TypeAheadX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        Application().Initialize();
        Application().SetTitle("Ostrel General Ledger");
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
    }
    // The opener on screen with the focus in its first box.
    TOpener& ShowOpener() {
        auto* opener = new TOpener;
        opener->move(100, 100);
        opener->Show();
        opener->boxes[0]->setFocus();
        EXPECT_TRUE(testsupport::RunUntil([&] { return QApplication::activeWindow() == opener; }, 10000));
        return *opener;
    }
    testsupport::FormatSettingsScope formats_;
};

// Fault pinned: keys typed while a picker opened, and right after it closed,
// were lost or reached the wrong box on a busy machine: read by Qt with the
// key that opened the picker, they reached the window the picker then
// blocked; those typed just after Enter reached the closing picker; while the
// window manager handed the focus on, they reached no window; and keys sent
// back reached the picker still taken for the focused window. Every key typed
// reaches the box it was typed for, in order, each once.
TEST_F(TypeAheadX11Test, KeysTypedThroughPickersReachTheBoxesTheyWereTypedFor) {
    OSTREL_ON_X11();
    struct Case {
        int keyWorkMs;
        int closeWorkMs;
    };
    const Case cases[] = {{0, 0}, {70, 0}, {0, 150}};
    // OSTREL_X11_TYPING_FULL=1: more lines, the machine's cores kept busy.
    const bool full = std::getenv("OSTREL_X11_TYPING_FULL") != nullptr;
    testsupport::TBusyCores busy(full);
    TOpener& opener = ShowOpener();
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (int line = 0; line < (full ? 10 : 1); ++line, ++seed) {
            SCOPED_TRACE(::testing::Message() << "work " << c.keyWorkMs << " ms a key, " << c.closeWorkMs
                                              << " ms after a picker; seed " << seed);
            for (QLineEdit* box : opener.boxes) box->clear();
            opener.boxes[0]->setFocus();
            opener.ended = false;
            opener.keyWorkMs = c.keyWorkMs;
            opener.closeWorkMs = c.closeWorkMs;
            testsupport::TX11Input input;
            input.Type(testsupport::Keys("1130{Return}{Tab}21{Return}{Tab}65.80{Tab}note{Return}"), 30, 60, seed);
            EXPECT_TRUE(testsupport::RunUntil([&] { return input.Typed() && opener.ended; }, 20000));
            testsupport::RunUntil([] { return false; }, 100);
            EXPECT_EQ(opener.Line(), "1130|21|65.80|note|");
        }
    }
}

// Fault pinned: while a picker was held open, the keys of its own drop-down
// list and of a question shown over it were held and given to the picker:
// the list closed on the row it opened on, and the question never had its
// answer. Keys typed into a window the user opened since go to that window.
TEST_F(TypeAheadX11Test, ADropDownAndAQuestionOverAHeldPickerAnswerTheirKeys) {
    OSTREL_ON_X11();
    TOpener& opener = ShowOpener();
    TPicker& picker = *opener.picker;
    testsupport::TX11Input input;
    // Steps run from the event loop running then (the picker's, the list's,
    // the question's), each once its window is there.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // A window is there when the server gives it the keys, and what was
    // typed before has been typed.
    auto there = [&](QWidget* window) { return window && input.Typed() && input.HasFocus(*window); };
    auto pickerActive = [&] { return there(&picker); };
    auto question = [&] { return there(qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); };
    int list = -1;
    std::vector<Step> steps = {
        {pickerActive, [&] {
             picker.list->setCurrentIndex(0);
             input.Click(picker.list->mapToGlobal(picker.list->rect().center()));
         }},
        {[&] { return picker.list->view()->isVisible(); },
         [&] { input.Type(testsupport::Keys("{Down}{Down}{Return}"), 30, 60); }},
        {[&] { return !picker.list->view()->isVisible() && pickerActive(); },
         [&] {
             list = picker.list->currentIndex();
             picker.find->setFocus();
             input.Type(testsupport::Keys("?"), 30, 60);
         }},
        {question, [&] { input.Type(testsupport::Keys("{Return}"), 30, 60); }},
        {[&] { return pickerActive() && picker.answers.size() == 1; },
         [&] { input.Type(testsupport::Keys("?"), 30, 60); }},
        {question, [&] { input.Type(testsupport::Keys("{Escape}"), 30, 60); }},
        {[&] { return pickerActive() && picker.answers.size() == 2; },
         [&] { input.Type(testsupport::Keys("{Escape}"), 30, 60); }},
    };
    std::size_t next = 0;
    QElapsedTimer waited;
    waited.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next].ready()) steps[next++].act();
        if (next == steps.size() || waited.elapsed() < 30000) return;
        // Stuck (a key went elsewhere): what is open goes, so that the test
        // ends.
        ADD_FAILURE() << "stopped before step " << next;
        next = steps.size();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        picker.list->hidePopup();
        picker.SetModalResult(mrCancel);
    });
    driver.start(10);
    // The picker opened by a key, its hold on.
    input.Type(testsupport::Keys("7"), 30, 60);
    EXPECT_TRUE(testsupport::RunUntil([&] { return next == steps.size() && !picker.isVisible(); }, 40000));
    driver.stop();
    EXPECT_EQ(list, 2);  // Asset, Down, Down: Revenue
    EXPECT_EQ(picker.answers, (std::vector<TModalResult>{mrYes, mrNo}));
    EXPECT_EQ(opener.boxes[0]->text(), "");  // the picker was given up
}

}  // namespace
}  // namespace ostrel
