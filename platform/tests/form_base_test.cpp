#include "platform/form_base.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>
#include <functional>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include "platform/application.h"
#include "platform/elided_label.h"
#include "platform/help_service.h"
#include "platform/work_progress.h"
#include "storage/lib/database_error.h"
#include "tests/support/window_test.h"
#include "tests/support/format_settings_scope.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/temp_dir.h"

namespace ostrel {
namespace {

// A dialog with OK and Cancel whose handlers the tests steer.
class TTestDialog : public TForm {
public:
    explicit TTestDialog(const QString& name = "frmTest") : TForm(name) {
        edit = new QLineEdit(Client());
        edit->setObjectName("editName");
        edit2 = new QLineEdit(Client());
        edit2->move(0, 30);
        ok = new QPushButton("OK", Client());
        ok->move(0, 60);
        cancel = new QPushButton("Cancel", Client());
        cancel->move(80, 60);
        SetButtonModalResult(ok, mrOk);
        SetButtonModalResult(cancel, mrCancel);
        SetDefaultButton(ok);
        SetCancelButton(cancel);
        SetFixedClientSize(200, 100);
    }
    QLineEdit* edit;
    QLineEdit* edit2;
    QPushButton* ok;
    QPushButton* cancel;
    bool refuseClose = false;
    TCloseAction closeAction = caHide;
    int shows = 0;
    std::vector<int> keysSeen;

protected:
    void FormShow() override { ++shows; }
    void FormCloseQuery(bool& canClose) override { canClose = !refuseClose; }
    void FormClose(TCloseAction& action) override { action = closeAction; }
    void FormKeyDown(int& key, Qt::KeyboardModifiers) override {
        keysSeen.push_back(key);
        if (key == Qt::Key_F5) key = 0;
    }
};

class FormBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        Application().Initialize();
        Application().SetTitle("Ostrel General Ledger");
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        EXPECT_TRUE(script_.Problems().empty());
    }
    // Initialize reads the locale into the process-wide formats.
    testsupport::FormatSettingsScope formats_;
    testsupport::ScriptedMessages script_;
};

TEST_F(FormBaseTest, ShowModalReturnsTheResultOnceTheCloseHandlersAgree) {
    auto* dialog = new TTestDialog;
    dialog->refuseClose = true;
    script_.OnModal([](TForm& f) { static_cast<TTestDialog&>(f).ok->click(); })
        .OnModal([](TForm& f) {
            auto& d = static_cast<TTestDialog&>(f);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.ModalResult(), mrNone);  // the refusal cleared it
            d.refuseClose = false;
            d.cancel->click();
        });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->shows, 1);
    EXPECT_THROW(({
                     dialog->show();
                     dialog->ShowModal();
                 }),
                 std::logic_error);
}

TEST_F(FormBaseTest, CloseActionsHideOrFreeAndTheMainFormEndsTheProgram) {
    QPointer<TTestDialog> dialog = new TTestDialog;
    dialog->closeAction = caFree;
    script_.OnModal([](TForm& f) { f.Close(); });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    ASSERT_TRUE(dialog);  // freed only once pending messages have run
    Application().ProcessMessages();
    EXPECT_FALSE(dialog);

    QPointer<TTestDialog> window = new TTestDialog("frmWindow");
    window->Show();
    window->refuseClose = true;
    window->Close();
    EXPECT_TRUE(window->isVisible());
    window->refuseClose = false;
    window->closeAction = caNone;
    window->Close();
    EXPECT_TRUE(window->isVisible());
    window->closeAction = caHide;
    window->Close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(window);

    Application().SetMainForm(window);
    EXPECT_FALSE(Application().Terminated());
    window->Close();
    EXPECT_TRUE(Application().Terminated());
    Application().ProcessMessages();
    Application().Initialize();
}

TEST_F(FormBaseTest, WindowsAreFoundByNameInCreationOrder) {
    auto* a = new TTestDialog("frmFirst");
    auto* b = new TTestDialog("frmSecond");
    ASSERT_EQ(Application().Forms().size(), 2u);
    EXPECT_EQ(Application().Forms()[0], a);
    EXPECT_EQ(Application().FindForm("FRMSECOND"), b);
    EXPECT_EQ(Application().FindForm("frmThird"), nullptr);
    delete a;
    EXPECT_EQ(Application().Forms().size(), 1u);
}

TEST_F(FormBaseTest, KeysEnterEscapePreviewAndLoneAlt) {
    auto* dialog = new TTestDialog;
    dialog->SetKeyPreview(true);
    script_.OnModal([](TForm& f) {
        auto& d = static_cast<TTestDialog&>(f);
        d.edit->setFocus();
        QApplication::setActiveWindow(&d);
        d.edit->setFocus();
        testsupport::PressKey(&d, Qt::Key_Alt);
        testsupport::PressKey(&d, Qt::Key_F5);
        testsupport::PressKey(&d, Qt::Key_A, Qt::NoModifier, "a");
        EXPECT_EQ(d.edit->text(), "a");  // F5 was swallowed by the preview, A was not
        EXPECT_EQ(d.keysSeen, (std::vector<int>{Qt::Key_F5, Qt::Key_A}));  // Alt never got there
        testsupport::PressKey(&d, Qt::Key_Return);  // the default button
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);

    dialog->SetEnterMovesFocus(true);
    script_.OnModal([](TForm& f) {
        auto& d = static_cast<TTestDialog&>(f);
        QApplication::setActiveWindow(&d);
        d.edit->setFocus();
        testsupport::PressKey(&d, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.edit2);
        testsupport::PressKey(&d, Qt::Key_Escape);  // the cancel button
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

// A window that takes its period box's value on leaving the box, as the
// wizards do: a period from 1 to 12 is read into Period and shown, anything
// else is refused with the focus kept; entering the box shows Period again.
class TPeriodDialog : public TForm {
public:
    TPeriodDialog() : TForm("frmPeriod") {
        box = new QLineEdit(Client());
        box->setObjectName("editPeriod");
        box->installEventFilter(this);
        other = new QLineEdit(Client());
        other->move(0, 30);
        picker = new QToolButton(Client());
        picker->setText("...");
        picker->setFocusPolicy(Qt::NoFocus);
        picker->move(120, 0);
        connect(picker, &QToolButton::clicked, this, [this] { used.push_back(Period); });
        ok = new QPushButton("OK", Client());
        ok->move(0, 60);
        connect(ok, &QPushButton::clicked, this, [this] { used.push_back(Period); });
        SetDefaultButton(ok);
        command = MenuBar()->addMenu("&File")->addAction("&Print");
        command->setShortcut(QKeySequence("Ctrl+P"));
        connect(command, &QAction::triggered, this, [this] { used.push_back(Period); });
        SetFixedClientSize(200, 100);
        box->setText("11");
    }
    QLineEdit* box;
    QLineEdit* other;
    QToolButton* picker;
    QPushButton* ok;
    QAction* command;
    int Period = 11;
    std::vector<int> used;
    int entered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box && event->type() == QEvent::FocusOut) {
            bool valid = false;
            RunGuarded([&] {
                const int value = box->text().toInt();
                if (value < 1 || value > 12) {
                    box->setFocus();
                    throw vovida::EDatabaseError("Period must be from 1 to 12");
                }
                Period = value;
                valid = true;
            });
            return !valid;
        }
        if (watched == box && event->type() == QEvent::FocusIn) {
            ++entered;
            box->setText(QString::number(Period));
        }
        return TForm::eventFilter(watched, event);
    }
};

// Fault pinned: a value typed and then used without leaving the box by Tab (a
// click on a button that takes no focus, the menu bar, a command's shortcut,
// Enter) was not taken: the command used the value from before.
TEST_F(FormBaseTest, ACommandThatLeavesTheFocusInTheBoxTakesTheValueTyped) {
    auto* dialog = new TPeriodDialog;
    dialog->show();
    QApplication::setActiveWindow(dialog);
    dialog->box->setFocus();
    Application().ProcessMessages();
    ASSERT_EQ(QApplication::focusWidget(), dialog->box);
    const struct {
        const char* how;
        std::function<void()> use;
    } ways[] = {
        {"the \"...\" button", [&] { testsupport::ClickWidget(dialog->picker); }},
        {"Enter", [&] { testsupport::PressKey(dialog, Qt::Key_Return); }},
        {"the command's shortcut", [&] {
             QShortcutEvent shortcut(QKeySequence("Ctrl+P"), 0);
             QApplication::sendEvent(dialog->command, &shortcut);
         }},
    };
    int period = 1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        dialog->used.clear();
        ++period;
        dialog->box->setText(QString::number(period));
        way.use();
        EXPECT_EQ(dialog->used, std::vector<int>{period});
        EXPECT_EQ(QApplication::focusWidget(), dialog->box);
        EXPECT_EQ(dialog->box->text(), QString::number(period));
        // A refused value: the message, once; the command doesn't run; the box
        // keeps the text typed.
        script_.Answer(mrOk);
        dialog->used.clear();
        dialog->box->setText("13");
        const std::size_t shown = script_.Messages().size();
        way.use();
        EXPECT_EQ(dialog->used, std::vector<int>{});
        EXPECT_EQ(script_.Messages().size(), shown + 1);
        EXPECT_EQ(dialog->box->text(), "13");
        EXPECT_EQ(QApplication::focusWidget(), dialog->box);
    }
    // Leaving and coming back keeps where the user's cursor and selection stood
    // in a text the leaving left as it was.
    dialog->box->setText("10");
    for (const auto& [start, length] : {std::pair{1, 0}, {0, 1}, {2, -1}}) {
        SCOPED_TRACE(std::to_string(start) + "," + std::to_string(length));
        dialog->box->setSelection(start, length);
        const int cursor = dialog->box->cursorPosition();
        const QString selected = dialog->box->selectedText();
        testsupport::ClickWidget(dialog->picker);
        EXPECT_EQ(dialog->box->text(), "10");
        EXPECT_EQ(dialog->box->cursorPosition(), cursor);
        EXPECT_EQ(dialog->box->selectedText(), selected);
    }
    // The menu bar: a press on it leaves the box before a menu opens.
    dialog->box->setText("5");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), dialog->MenuBar()->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog->MenuBar(), &press);
    EXPECT_EQ(dialog->Period, 5);
    for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    // Nothing happens to a box that doesn't hold the focus, or with no box.
    const int entered = dialog->entered;
    dialog->other->setFocus();
    Application().ProcessMessages();
    dialog->used.clear();
    testsupport::ClickWidget(dialog->picker);
    EXPECT_EQ(dialog->used, std::vector<int>{5});
    EXPECT_EQ(dialog->entered, entered);
    EXPECT_TRUE(LeaveFocusedBox(*dialog));
}

// F1 did nothing in a window with a help context, where its Help button worked.
TEST_F(FormBaseTest, F1OpensTheHelpOfTheWindowsContext) {
    testsupport::TempDir help;
    help.write("472.html", "<html></html>");
    SetHelpFolder(QString::fromStdString(help.path()));
    std::vector<QUrl> opened;
    TUrlOpener previous = SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    auto* dialog = new TTestDialog;
    dialog->SetKeyPreview(true);
    script_.OnModal([&](TForm& f) {
        auto& d = static_cast<TTestDialog&>(f);
        QApplication::setActiveWindow(&d);
        d.edit2->setFocus();
        testsupport::PressKey(&d, Qt::Key_F1);  // no help context: nothing
        EXPECT_TRUE(opened.empty());
        d.SetHelpContext(472);
        testsupport::PressKey(&d, Qt::Key_F1, Qt::ShiftModifier);  // not plain F1
        EXPECT_TRUE(opened.empty());
        testsupport::PressKey(&d, Qt::Key_F1);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(help.file("472.html"))));
        EXPECT_EQ(d.keysSeen.back(), Qt::Key_F1) << "the window's own key handler sees F1 first";
        d.cancel->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    SetUrlOpener(previous);
    SetHelpFolder(QString());
}

TEST_F(FormBaseTest, DesignedSizesScaleWithTheScreen) {
    Application().SetPixelsPerInch(120);
    EXPECT_EQ(TForm::Scaled(100), 125);
    EXPECT_EQ(TForm::Scaled(26), 33);  // 32.5 rounds up
    Application().SetPixelsPerInch(0);
    EXPECT_GT(Application().PixelsPerInch(), 0);
}

TEST_F(FormBaseTest, ErrorsOfHandlersAreShownAndSilentAbortsAreNot) {
    script_.Answer(mrOk).Answer(mrOk);
    RunGuarded([] { throw std::runtime_error("All forms must be closed"); });
    RunGuarded([] { throw vovida::EAbort(); });
    RunGuarded([] { throw std::runtime_error("Ends with dots..."); });
    ASSERT_EQ(script_.Messages().size(), 2u);
    EXPECT_EQ(script_.Messages()[0].text, "All forms must be closed.");
    EXPECT_EQ(script_.Messages()[0].caption, "Ostrel General Ledger");
    EXPECT_EQ(script_.Messages()[0].icon, TMsgIcon::Stop);
    EXPECT_EQ(script_.Messages()[1].text, "Ends with dots...");
}

TEST_F(FormBaseTest, MessageDialogsCarryTheirTypeAsCaption) {
    script_.Answer(mrNo).Answer(mrYes).Answer(mrOk);
    EXPECT_EQ(MessageDlg("Close application?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
    EXPECT_EQ(MessageBox("Proceed?", "Ostrel General Ledger", mbYes | mbNo, TMsgIcon::Question,
                         mrNo),
              mrYes);
    MessageDlg("Locked", TMsgDlgType::mtWarning, mbOK);
    const auto& shown = script_.Messages();
    EXPECT_EQ(shown[0].caption, "Confirm");
    EXPECT_EQ(shown[0].defaultButton, mrYes);
    EXPECT_EQ(shown[1].defaultButton, mrNo);
    EXPECT_FALSE(shown[1].typed);
    EXPECT_EQ(shown[2].caption, "Warning");
    EXPECT_EQ(MessageDlgCaption(TMsgDlgType::mtError), "Error");
    EXPECT_EQ(MessageDlgCaption(TMsgDlgType::mtInformation), "Information");
}

// Pins the fault where a message raised just after a dialog closed (no window
// active until the window system activates the next one) opened over the
// window made last rather than the one the dialog was opened from.
TEST_F(FormBaseTest, AMessageAfterADialogClosedOpensOverTheWindowActiveBeforeIt) {
    TTestDialog first("frmFirst");
    TTestDialog second("frmSecond");
    second.Show();
    first.Show();
    Application().ProcessMessages();
    ASSERT_EQ(QApplication::activeWindow(), &first);
    TTestDialog dialog("frmDialog");
    script_.OnModal([](TForm& form) { form.SetModalResult(mrOk); }).Answer(mrOk);
    script_.OnModal([](TForm& form) {
        // While a dialog is up its messages open over it.
        ShowMessage("Inside");
        form.SetModalResult(mrOk);
    });
    script_.Answer(mrOk);
    ASSERT_EQ(dialog.ShowModal(), mrOk);
    QApplication::setActiveWindow(nullptr);
    ShowMessage("After");
    TTestDialog again("frmAgain");
    again.ShowModal();
    ASSERT_EQ(script_.Messages().size(), 2u);
    EXPECT_EQ(script_.Messages()[0].owner, "frmFirst");
    EXPECT_EQ(script_.Messages()[1].owner, "frmAgain");
    EXPECT_TRUE(script_.Messages()[1].ownerShown);
}

// Pins the fault where the window system cut a message box's caption in the
// middle ("Ostrel Gene...er Security"): a box with a short text is as wide as
// its caption in a bold title font, with room for the frame's buttons.
TEST(QtMessages, ABoxWithAShortTextIsWideEnoughForItsCaption) {
    testsupport::TestApplication();
    testsupport::FormatSettingsScope formats;
    // An earlier test's end of the program leaves Qt's quit flag set, which
    // ends every loop at once until the application's own loop runs again.
    Application().Initialize();
    Application().ProcessMessages();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    TMessageService* previous = SetMessageService(nullptr);
    const QString caption = "Ostrel General Ledger Security";
    int width = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            width = box->width();
            box->reject();
        }
    });
    timer.start(10);
    MessageBox("Invalid User Name or Password.", caption, mbOK, TMsgIcon::Stop);
    SetMessageService(previous);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(width, metrics.horizontalAdvance(caption) + 4 * metrics.height());
}

// Pins the fault where a long folder path was cut at the label's edge in the
// middle of a word: it is elided in the middle, whole in the tooltip, at any
// width and for any text set later.
TEST(ElidedLabel, ALongTextIsElidedInTheMiddleAndWholeInItsTooltip) {
    testsupport::TestApplication();
    QWidget window;
    window.resize(400, 40);
    const QString path = "/home/accounts/Companies/Northwestern Hardware and Lumber/Data 2024";
    auto* label = new TElidedLabel(path, &window);
    label->setGeometry(0, 0, 200, 20);
    window.show();
    auto tooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &help);
        return QToolTip::text();
    };
    auto elidedFrom = [&](const QString& whole) {
        const QString shown = label->ShownText();
        EXPECT_NE(shown, whole);
        EXPECT_TRUE(shown.startsWith(whole.left(4))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(whole.right(4))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    };
    elidedFrom(path);
    EXPECT_EQ(label->text(), path);
    EXPECT_EQ(tooltip(), path);
    EXPECT_LT(label->minimumSizeHint().width(), 200);

    label->resize(label->fontMetrics().horizontalAdvance(path) + 4, 20);
    EXPECT_EQ(label->ShownText(), path);
    label->resize(150, 20);
    elidedFrom(path);
    const QString other = "/srv/ledger/Remote Companies/Maple Leaf Landscaping and Snow Removal/GL";
    label->setText(other);
    elidedFrom(other);
    EXPECT_EQ(tooltip(), other);
    QToolTip::hideText();
}

// Frames pulled onto the screen: the bottom and right edges come back first,
// then a frame larger than the screen keeps its title bar and left edge on it.
TEST(WindowPlacement, FramesArePulledOntoTheScreen) {
    struct Case {
        QRect Screen;
        QSize Frame;
        QPoint Wanted;
        QPoint Placed;
    };
    const Case cases[] = {
        {{0, 0, 1600, 1000}, {300, 200}, {100, 50}, {100, 50}},       // inside: kept
        {{0, 0, 1600, 1000}, {300, 200}, {100, 900}, {100, 800}},     // bottom passes: up
        {{0, 0, 1600, 1000}, {300, 200}, {1400, 50}, {1300, 50}},     // right passes: left
        {{0, 0, 1600, 1000}, {300, 200}, {1500, 950}, {1300, 800}},   // both
        {{0, 0, 1600, 1000}, {900, 1250}, {350, 0}, {350, 0}},        // taller: title bar stays
        {{0, 0, 1600, 1000}, {1800, 300}, {10, 10}, {0, 10}},         // wider: left edge stays
        {{0, 0, 1600, 1000}, {300, 200}, {-40, -25}, {0, 0}},         // above and left: onto it
        {{1600, 0, 1280, 1024}, {300, 200}, {2800, 900}, {2580, 824}},  // a second screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PulledOntoScreen(c.Screen, c.Frame, c.Wanted), c.Placed) << c.Wanted.x() << "," << c.Wanted.y();
    }
}

// Centring divides by 2 truncating toward zero, also for a frame larger than
// its owner.
TEST(WindowPlacement, FramesAreCentredOverTheirOwner) {
    EXPECT_EQ(CentredOver(QRect(100, 100, 400, 300), QSize(201, 101)), QPoint(199, 199));
    EXPECT_EQ(CentredOver(QRect(100, 100, 200, 100), QSize(301, 151)), QPoint(50, 75));
}

// Pins the fault where a dialog that opens centred on the screen (the reminder
// to post) ignored being placed over its window: the place given before the
// first showing is where it shows.
TEST_F(FormBaseTest, AWindowPlacedBeforeItsFirstShowingStaysThere) {
    TTestDialog owner("frmOwner");
    owner.MoveFrameTo(QPoint(40, 30));
    owner.show();
    auto* dialog = new TTestDialog();
    dialog->SetPosition(TFormPosition::ScreenCenter);
    dialog->PlaceFrameOver(owner);
    dialog->show();
    Application().ProcessMessages();
    EXPECT_EQ(dialog->frameGeometry().topLeft(), CentredOver(owner.frameGeometry(), dialog->FrameSize()));
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(40, 30));
    delete dialog;

    auto* centred = new TTestDialog("frmCentred");
    centred->SetPosition(TFormPosition::ScreenCenter);
    centred->show();
    Application().ProcessMessages();
    const QRect area = centred->screen()->availableGeometry();
    EXPECT_EQ(centred->frameGeometry().topLeft(), CentredOver(area, centred->FrameSize()));
    delete centred;
}

// Pins the fault where the progress of Unpost All and of a backup stood in
// the middle of the screen: made just after a question closed, when the
// window system has activated no window yet, a progress window stands over
// the window that was active before the question.
TEST_F(FormBaseTest, AProgressWindowStandsOverTheWindowItWorksFor) {
    TTestDialog owner("frmOwner");
    owner.MoveFrameTo(QPoint(400, 300));
    owner.Show();
    QApplication::setActiveWindow(&owner);
    Application().ProcessMessages();
    ASSERT_EQ(Application().LastActiveForm(), &owner);
    QApplication::setActiveWindow(nullptr);  // a question has just closed
    TfrmWorkProgress progress(QStringLiteral("Unpost All JVs"), QStringLiteral("Unposting all JVs..."));
    // Shown once the work has run a moment.
    QThread::msleep(60);
    progress.Work().Step();
    Application().ProcessMessages();
    ASSERT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.frameGeometry().topLeft(), CentredOver(owner.frameGeometry(), progress.FrameSize()));
}

}  // namespace
}  // namespace ostrel
