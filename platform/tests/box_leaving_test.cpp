// Boxes that check their value when the user leaves them (box_leaving.h): a
// refused value is told once whatever leaves the box, the command that left
// it doesn't run, and a refusal never starts another box's check.
#include "platform/box_leaving.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QFocusEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QToolButton>
#include <functional>
#include <memory>

#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "platform/tests/array_dataset.h"
#include "platform/up_down.h"
#include "storage/lib/database_error.h"
#include "tests/support/focus_taking_messages.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using testing::ArrayFieldSpec;
using testing::ArrayTable;
using testing::TArrayDataSet;

// Two data-aware boxes whose fields refuse a period outside 1 to 12, a box of
// the window's own value (a TValueBoxes box), a "..." button that takes no
// focus, an OK button with an access key that reads the boxes and saves, a
// Cancel button, a menu command with a shortcut.
class TBoxesForm : public TForm {
public:
    explicit TBoxesForm(TDataSource* source) : TForm(QStringLiteral("frmBoxes")) {
        auto edit = [&](const char* name, const char* field, int top) {
            auto* e = new TDBEdit(Client());
            e->setObjectName(QLatin1String(name));
            e->setGeometry(0, top, 100, 24);
            e->SetDataSource(source);
            e->SetDataField(field);
            return e;
        };
        editFrom = edit("editFrom", "PeriodFrom", 0);
        editTo = edit("editTo", "PeriodTo", 30);
        editOwn = new QLineEdit(Client());
        editOwn->setObjectName(QStringLiteral("editOwn"));
        editOwn->setGeometry(0, 60, 100, 24);
        boxes = new TValueBoxes(*this);
        boxes->Add(
            editOwn,
            [this] {
                ++ownChecks;
                const int value = editOwn->text().toInt();
                if (value < 1 || value > 12) throw vovida::EDatabaseError("Own period must be between 1 and 12");
                own = value;
            },
            [this] { editOwn->setText(QString::number(own)); });
        picker = new QToolButton(Client());
        picker->setText(QStringLiteral("..."));
        picker->setFocusPolicy(Qt::NoFocus);
        picker->setGeometry(110, 0, 24, 24);
        connect(picker, &QToolButton::clicked, this, [this] { ++commands; });
        ok = new QPushButton(QStringLiteral("&OK"), Client());
        ok->setGeometry(110, 60, 80, 24);
        connect(ok, &QPushButton::clicked, this, [this, source] {
            RunGuarded([&] {
                boxes->ReadTyped();
                TDataSet* data = source->DataSet();
                if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
                ++commands;
            });
        });
        SetDefaultButton(ok);
        cancel = new QPushButton(QStringLiteral("&Cancel"), Client());
        cancel->setGeometry(110, 30, 80, 24);
        connect(cancel, &QPushButton::clicked, this, [this] { ++cancels; });
        SetCancelButton(cancel);
        command = MenuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Print"));
        command->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
        connect(command, &QAction::triggered, this, [this] { ++commands; });
        SetFixedClientSize(200, 100);
    }

    TDBEdit* editFrom;
    TDBEdit* editTo;
    QLineEdit* editOwn;
    QToolButton* picker;
    QPushButton* ok;
    QPushButton* cancel;
    QAction* command;
    TValueBoxes* boxes;
    int own = 5;        // the value of editOwn
    int commands = 0;   // commands run
    int cancels = 0;    // clicks on Cancel
    int closes = 0;     // asked to close (FormCloseQuery)
    int ownChecks = 0;  // checks of editOwn

protected:
    void FormCloseQuery(bool& canClose) override {
        ++closes;
        canClose = false;
    }
};

class BoxLeavingTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        table = std::make_shared<ArrayTable>(
            std::vector<ArrayFieldSpec>{{"PeriodFrom", ftInteger}, {"PeriodTo", ftInteger}});
        table->AddRow({"1", "2"});
        ds = std::make_unique<TArrayDataSet>(nullptr, table);
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(ds.get());
        ds->Open();
        for (const char* name : {"PeriodFrom", "PeriodTo"}) {
            ds->FieldByName(name)->OnValidate = [](TField* f) {
                if (f->AsInteger() < 1 || f->AsInteger() > 12) {
                    throw vovida::EDatabaseError(f->FieldName() + " must be between 1 and 12");
                }
            };
        }
        form = new TBoxesForm(source.get());
        form->show();
        QApplication::setActiveWindow(form);
        Application().ProcessMessages();
    }
    void TearDown() override {
        delete form;
        source.reset();
        ds.reset();
    }

    std::shared_ptr<ArrayTable> table;
    std::unique_ptr<TArrayDataSet> ds;
    std::unique_ptr<TDataSource> source;
    TBoxesForm* form = nullptr;
    testsupport::FocusTakingMessages messages;
};

// Fault pinned: a refused value followed by a command (its shortcut, a button
// that takes no focus, Enter) was told twice: the command's own leaving of
// the box checked it, and the message box taking the focus checked it again.
// And a refusal that put the focus back started the check of the box the
// focus was going to.
TEST_F(BoxLeavingTest, ARefusedValueIsToldOnceWhateverLeavesTheBox) {
    struct Way {
        const char* how;
        std::function<void(TBoxesForm&)> leave;
    };
    const Way ways[] = {
        {"Tab", [](TBoxesForm& f) { testsupport::PressKey(&f, Qt::Key_Tab); }},
        {"Shift+Tab", [](TBoxesForm& f) { testsupport::PressKey(&f, Qt::Key_Backtab, Qt::ShiftModifier); }},
        {"a click on the next box",
         [](TBoxesForm& f) {
             // A press of the mouse moves the focus before the box sees it.
             f.editTo->setFocus(Qt::MouseFocusReason);
             testsupport::ClickWidget(f.editTo);
         }},
        {"Enter", [](TBoxesForm& f) { testsupport::PressKey(&f, Qt::Key_Return); }},
        {"a button that takes no focus", [](TBoxesForm& f) { testsupport::ClickWidget(f.picker); }},
        {"a menu command's shortcut",
         [](TBoxesForm& f) {
             QShortcutEvent shortcut(QKeySequence(QStringLiteral("Ctrl+P")), 0);
             QApplication::sendEvent(f.command, &shortcut);
         }},
        {"the OK button's access key",
         [](TBoxesForm& f) {
             QShortcutEvent shortcut(QKeySequence(QStringLiteral("Alt+O")), 0);
             QApplication::sendEvent(f.ok, &shortcut);
         }},
    };
    struct Box {
        const char* name;
        std::function<QLineEdit*(TBoxesForm&)> box;
        const char* message;
    };
    const Box boxes[] = {
        {"data-aware box", [](TBoxesForm& f) { return f.editFrom; }, "PeriodFrom must be between 1 and 12."},
        {"box checked by its window", [](TBoxesForm& f) { return f.editOwn; }, "Own period must be between 1 and 12."},
    };
    for (const Box& b : boxes) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(b.name) + ", " + way.how);
            QLineEdit* box = b.box(*form);
            box->setFocus();
            box->selectAll();
            testsupport::PressKey(form, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
            testsupport::PressKey(form, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
            ASSERT_EQ(box->text(), "13");
            messages.Clear();
            form->commands = 0;
            way.leave(*form);
            if (form->ThrowsAway(QApplication::focusWidget())) {
                // Shift+Tab from the first box lands on Cancel: nothing is
                // checked and the text stays typed.
                EXPECT_TRUE(messages.Texts().empty());
                EXPECT_EQ(box->text(), "13");
                box->setFocus(Qt::TabFocusReason);
            } else {
                EXPECT_EQ(messages.Texts(), std::vector<std::string>{b.message});
                EXPECT_EQ(form->commands, 0) << "the command ran";
                EXPECT_EQ(QApplication::focusWidget(), box);
                EXPECT_EQ(box->text(), "13");
            }
            // Another window or a message taking the focus a while checks nothing.
            messages.Clear();
            QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(box, &away);
            QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(box, &back);
            EXPECT_TRUE(messages.Texts().empty());
            // A good value leaves.
            box->selectAll();
            testsupport::PressKey(form, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
            testsupport::PressKey(form, Qt::Key_Tab);
            EXPECT_TRUE(messages.Texts().empty());
            EXPECT_NE(QApplication::focusWidget(), box);
            if (ds->State() != dsBrowse) ds->Cancel();
        }
    }
}

// Fault pinned: a mouse press that left a box whose value was refused went on
// to the button under the mouse once the message was closed, which then
// stayed down (the message took its release); and after the mend every press
// was swallowed until the program's events ran again, so the user's next
// click did nothing either. Only the press that left the refused box (and its
// release) acts on nothing; the next press acts.
TEST_F(BoxLeavingTest, OnlyThePressThatLeftARefusedBoxActsOnNothing) {
    for (QLineEdit* box : {static_cast<QLineEdit*>(form->editFrom), form->editOwn}) {
        SCOPED_TRACE(box->objectName().toStdString());
        testsupport::TypeInto(box, QStringLiteral("13"));
        messages.Clear();
        form->commands = 0;
        // The press on OK moves the focus first, as the mouse does; the
        // message takes its release.
        form->ok->setFocus(Qt::MouseFocusReason);
        const QPointF at(form->ok->width() / 2, form->ok->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, form->ok->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(form->ok, &press);
        EXPECT_EQ(messages.Texts().size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), box);
        EXPECT_FALSE(form->ok->isDown()) << "OK went down for good";
        // The value mended, the next click (on a button that takes no focus)
        // before the program's events run: it acts.
        testsupport::TypeInto(box, QStringLiteral("7"));
        testsupport::ClickWidget(form->picker);
        EXPECT_EQ(form->commands, 1) << "the next click was swallowed";
        EXPECT_EQ(messages.Texts().size(), 1u);
        QApplication::processEvents();
        if (ds->State() != dsBrowse) ds->Cancel();
    }
}

// Fault pinned: a box left for Cancel (Shift+Tab onto it) was not checked,
// and the command run next read only the box holding the focus: it ran on
// the old value while the box showed the new one, and its question quoted
// the box. Leaving for Cancel checks nothing and keeps the text; the command
// reads and checks every box holding text typed, refusing once.
TEST_F(BoxLeavingTest, ACommandChecksTheBoxLeftForCancel) {
    for (QLineEdit* box : {static_cast<QLineEdit*>(form->editFrom), form->editOwn}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        testsupport::PressKey(form, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        testsupport::PressKey(form, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
        messages.Clear();
        form->cancel->setFocus(Qt::BacktabFocusReason);
        EXPECT_TRUE(messages.Texts().empty()) << "leaving for Cancel checked the box";
        EXPECT_EQ(box->text(), "13");
        form->commands = 0;
        testsupport::ClickWidget(form->ok);
        EXPECT_EQ(messages.Texts().size(), 1u) << ::testing::PrintToString(messages.Texts());
        EXPECT_EQ(form->commands, 0) << "the command ran on the value refused";
        // A good value typed: the command takes it.
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        testsupport::PressKey(form, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
        form->cancel->setFocus(Qt::BacktabFocusReason);
        messages.Clear();
        testsupport::ClickWidget(form->ok);
        EXPECT_TRUE(messages.Texts().empty()) << ::testing::PrintToString(messages.Texts());
        EXPECT_EQ(form->commands, 1);
        if (box == form->editOwn) {
            EXPECT_EQ(form->own, 7);
        } else {
            EXPECT_EQ(ds->FieldByName("PeriodFrom")->AsInteger(), 7);
        }
        // Clicking Cancel with a refused value typed throws it away.
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        testsupport::PressKey(form, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
        testsupport::PressKey(form, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
        messages.Clear();
        form->cancels = 0;
        form->cancel->setFocus(Qt::MouseFocusReason);
        testsupport::ClickWidget(form->cancel);
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_EQ(form->cancels, 1);
        if (ds->State() != dsBrowse) ds->Cancel();
    }
}

// Fault pinned: Esc in a box holding a change (a refused value after "Press
// Esc to undo") pressed the window's Cancel, throwing away every change of
// the window. The first Esc takes back what was typed into the box; an Esc
// in a box holding no change cancels the window, or closes it as its close
// box does (which asks first) where the window says so.
TEST_F(BoxLeavingTest, EscTakesBackTheBoxThenCancelsTheWindow) {
    for (QLineEdit* box : {static_cast<QLineEdit*>(form->editFrom), form->editOwn}) {
        for (const bool refusedFirst : {false, true}) {
            SCOPED_TRACE(box->objectName().toStdString() + (refusedFirst ? ", after a refusal" : ""));
            box->setFocus(Qt::TabFocusReason);
            const QString before = box->text();
            box->selectAll();
            testsupport::PressKey(form, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
            testsupport::PressKey(form, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
            messages.Clear();
            if (refusedFirst) {
                testsupport::PressKey(form, Qt::Key_Tab);
                ASSERT_EQ(messages.Texts().size(), 1u);
                ASSERT_EQ(QApplication::focusWidget(), box);
            }
            form->cancels = 0;
            testsupport::PressKey(form, Qt::Key_Escape);
            EXPECT_EQ(box->text(), before);
            EXPECT_EQ(form->cancels, 0) << "the first Esc cancelled the window";
            EXPECT_EQ(QApplication::focusWidget(), box);
            testsupport::PressKey(form, Qt::Key_Escape);
            EXPECT_EQ(form->cancels, 1);
            EXPECT_EQ(messages.Texts().size(), refusedFirst ? 1u : 0u);
            if (ds->State() != dsBrowse) ds->Cancel();
        }
    }
    form->SetEscapeCloses(true);
    form->editOwn->setFocus(Qt::TabFocusReason);
    form->cancels = form->closes = 0;
    testsupport::PressKey(form, Qt::Key_Escape);
    EXPECT_EQ(form->closes, 1);
    EXPECT_EQ(form->cancels, 0);
}

// Fault pinned: a refused box on one page of a page control, left by a click
// on another page's tab, was told once but the other page came up with the
// box hidden behind it. The click is a leaving of the box: refused, the page
// stays.
TEST(BoxLeavingPages, ARefusedBoxStaysInView) {
    testsupport::TestApplication();
    testsupport::FocusTakingMessages messages;
    auto form = std::make_unique<TForm>(QStringLiteral("frmPages"));
    form->SetFixedClientSize(300, 200);
    auto* pages = new QTabWidget(form->Client());
    pages->setGeometry(0, 0, 300, 200);
    auto* first = new QWidget();
    auto* second = new QWidget();
    pages->addTab(first, QStringLiteral("General"));
    pages->addTab(second, QStringLiteral("GL"));
    auto* box = new QLineEdit(QStringLiteral("5"), first);
    box->setGeometry(10, 10, 100, 24);
    auto* other = new QLineEdit(second);
    other->setGeometry(10, 10, 100, 24);
    auto* boxes = new TValueBoxes(*form);
    boxes->Add(box, [box] {
        if (box->text().size() > 3) throw vovida::EDatabaseError("Name must not be longer than 3 characters");
    });
    form->show();
    QApplication::setActiveWindow(form.get());
    box->setFocus(Qt::TabFocusReason);
    box->setText(QStringLiteral("ABCD"));
    box->setModified(true);
    QTabBar* bar = pages->findChild<QTabBar*>();
    testsupport::ClickAt(bar, bar->tabRect(1).center());
    QApplication::processEvents();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Name must not be longer than 3 characters."});
    EXPECT_EQ(pages->currentWidget(), first);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), box);
    // A good value: the click changes the page.
    box->setText(QStringLiteral("ABC"));
    box->setModified(true);
    testsupport::ClickAt(bar, bar->tabRect(1).center());
    QApplication::processEvents();
    EXPECT_EQ(pages->currentWidget(), second);
    EXPECT_EQ(messages.Texts().size(), 1u);
}

// Fault pinned: Ctrl+V (or the middle button) in a notes box with nothing on
// the clipboard, as on an X display where no program owns the clipboard,
// ended the program inside Qt's text control. A paste with no data does
// nothing in any text box; with data it pastes.
TEST(PasteGuard, APasteWithNothingOnTheClipboardDoesNothing) {
    testsupport::TestApplication();
    auto form = std::make_unique<TForm>(QStringLiteral("frmNotes"));
    form->SetFixedClientSize(300, 200);
    auto* notes = new QPlainTextEdit(form->Client());
    notes->setGeometry(0, 0, 300, 150);
    auto* line = new QLineEdit(form->Client());
    line->setGeometry(0, 160, 300, 24);
    form->show();
    QApplication::setActiveWindow(form.get());
    // What reaches the text edit itself: a paste key swallowed never does.
    int pastes = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
                ++*count;
            }
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
                ++*count;
            }
            return false;
        }
    } counter(&pastes);
    notes->installEventFilter(&counter);
    notes->viewport()->installEventFilter(&counter);
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto paste = [&](QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
        target->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
    };
    clipboard->setMimeData(new QMimeData());
    if (clipboard->supportsSelection()) clipboard->setMimeData(new QMimeData(), QClipboard::Selection);
    paste(notes, Qt::Key_V, Qt::ControlModifier);
    paste(notes, Qt::Key_Insert, Qt::ShiftModifier);
    paste(line, Qt::Key_V, Qt::ControlModifier);
    const QPointF at(5, 5);
    QMouseEvent middle(QEvent::MouseButtonRelease, at, notes->viewport()->mapToGlobal(at), Qt::MiddleButton,
                       Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(notes->viewport(), &middle);
    EXPECT_EQ(pastes, clipboard->supportsSelection() ? 0 : 1);
    EXPECT_EQ(notes->toPlainText(), QString());
    EXPECT_EQ(line->text(), QString());
    clipboard->setText(QStringLiteral("Rent"));
    paste(notes, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(notes->toPlainText(), "Rent");
    paste(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line->text(), "Rent");
    clipboard->clear();
}

// Fault pinned: the arrows beside a box stepped from the value last set and
// threw the text typed away ("2010" typed, the up arrow: "2024"), and a spin
// box put its last value back without a word. A step starts from the text the
// box shows; a text that is none of the box's values is refused once, naming
// the box, and stays as typed; a data-aware box writes its field first.
TEST_F(BoxLeavingTest, ArrowsAndKeysStepFromTheTextTyped) {
    auto* upDown = new TUpDown(form->Client(), form->editOwn, "Own", 1, 12);
    auto* spin = new TSpinEdit(form->Client(), "Zoom");
    spin->setRange(20, 200);
    spin->setSingleStep(10);
    spin->setValue(100);
    spin->setGeometry(0, 90, 60, 24);
    spin->show();
    auto click = [&](int step) {
        upDown->findChild<QToolButton*>(QLatin1String(step > 0 ? "up" : "down"))->click();
    };
    struct ArrowCase {
        const char* typed;
        int step;
        const char* after;    // the box's text after the arrow
        const char* refusal;  // the one message, or null
    };
    const ArrowCase arrows[] = {
        {"7", 1, "8", nullptr},   {"7", -1, "6", nullptr}, {"12", 1, "12", nullptr}, {"1", -1, "1", nullptr},
        {"x", 1, "x", "Own period must be between 1 and 12."},
        {"13", -1, "13", "Own period must be between 1 and 12."},
    };
    for (const ArrowCase& c : arrows) {
        SCOPED_TRACE(std::string(c.typed) + (c.step > 0 ? " up" : " down"));
        testsupport::TypeInto(form->editOwn, QString::fromLatin1(c.typed));
        messages.Clear();
        click(c.step);
        EXPECT_EQ(form->editOwn->text().toStdString(), c.after);
        EXPECT_EQ(messages.Texts(), c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
        EXPECT_EQ(QApplication::focusWidget(), form->editOwn);
        form->editOwn->setText(QStringLiteral("5"));
        form->own = 5;
    }
    // A box without a check of its own: the arrows refuse what is no number.
    auto* plain = new QLineEdit(form->Client());
    plain->setGeometry(70, 90, 40, 24);
    plain->show();
    TUpDown plainArrows(form->Client(), plain, "Year", 2000, 2050);
    testsupport::TypeInto(plain, QStringLiteral("2o26"));
    messages.Clear();
    plainArrows.Click(1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"'2o26' is not a valid integer value for 'Year'"});
    EXPECT_EQ(plain->text(), QStringLiteral("2o26"));
    testsupport::TypeInto(plain, QStringLiteral("1990"));
    plainArrows.Click(1);
    EXPECT_EQ(plain->text(), QStringLiteral("2000")) << "a number outside the range steps to its nearer end";

    // The spin box: a step, Enter and leaving take the text typed.
    struct SpinCase {
        const char* typed;
        int key;
        const char* after;
        bool refused;
    };
    const SpinCase spins[] = {
        {"150", Qt::Key_Up, "160", false}, {"150", Qt::Key_Down, "140", false}, {"5", Qt::Key_Up, "5", true},
        {"5", Qt::Key_Return, "5", true},  {"5", Qt::Key_Tab, "5", true},       {"", Qt::Key_Up, "", true},
    };
    for (const SpinCase& c : spins) {
        SCOPED_TRACE(std::string(c.typed) + " then key " + std::to_string(c.key));
        spin->setValue(100);
        spin->setFocus(Qt::TabFocusReason);
        spin->selectAll();
        testsupport::PressKey(form, Qt::Key_Backspace);
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            testsupport::PressKey(form, Qt::Key_0 + ch.digitValue(), Qt::NoModifier, QString(ch));
        }
        messages.Clear();
        testsupport::PressKey(form, c.key);
        EXPECT_EQ(spin->text().toStdString(), c.after);
        EXPECT_EQ(messages.Texts(), c.refused ? std::vector<std::string>{"Zoom must be between 20 and 200."}
                                              : std::vector<std::string>{});
        if (c.refused) {
            EXPECT_EQ(QApplication::focusWidget(), spin);
        }
    }
    spin->setValue(100);

    // A data-aware box writes what was typed before a key acts on its field.
    form->editFrom->setFocus(Qt::TabFocusReason);
    testsupport::TypeInto(form->editFrom, QStringLiteral("7"));
    TakeShownValue(*form->editFrom);
    EXPECT_EQ(ds->FieldByName("PeriodFrom")->AsInteger(), 7);
    testsupport::TypeInto(form->editFrom, QStringLiteral("13"));
    messages.Clear();
    EXPECT_FALSE(ActOnShownValue(*form->editFrom, [] { ADD_FAILURE() << "acted on a refused value"; }));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"PeriodFrom must be between 1 and 12."});
    EXPECT_EQ(form->editFrom->text(), QStringLiteral("13"));
    EXPECT_EQ(ds->FieldByName("PeriodFrom")->AsInteger(), 7);
    ds->Cancel();
}

// The rule inside one box's check: while it runs, no focus
// change is a leaving or an entering.
TEST_F(BoxLeavingTest, NothingIsLeftOrEnteredWhileACheckRuns) {
    const QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    const QFocusEvent window(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    const QFocusEvent popup(QEvent::FocusIn, Qt::PopupFocusReason);
    const QFocusEvent menu(QEvent::FocusIn, Qt::MenuBarFocusReason);
    EXPECT_TRUE(IsBoxLeaving(tab));
    EXPECT_FALSE(IsBoxLeaving(window));
    EXPECT_FALSE(IsBoxEntering(popup));
    EXPECT_FALSE(IsBoxEntering(menu));
    {
        TBoxLeavingCheck checking;
        EXPECT_TRUE(BoxLeavingChecked());
        EXPECT_FALSE(IsBoxLeaving(tab));
        EXPECT_FALSE(IsBoxEntering(QFocusEvent(QEvent::FocusIn, Qt::OtherFocusReason)));
    }
    EXPECT_FALSE(BoxLeavingChecked());
    EXPECT_TRUE(IsBoxLeaving(tab));
}

}  // namespace
}  // namespace ostrel
