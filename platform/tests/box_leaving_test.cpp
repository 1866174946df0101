// Boxes that check their value when the user leaves them (box_leaving.h): a
// refused value is told once whatever leaves the box, the command that left
// it doesn't run, and a refusal never starts another box's check.
#include "platform/box_leaving.h"

#include <gtest/gtest.h>

#include <QAction>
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
#include "storage/lib/database_error.h"
#include "tests/support/focus_taking_messages.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using testing::ArrayFieldSpec;
using testing::ArrayTable;
using testing::TArrayDataSet;

// Two data-aware boxes whose fields refuse a period outside 1 to 12, a box of
// its own kind (checked by an event filter), a "..." button that takes no
// focus, an OK button with an access key, a menu command with a shortcut.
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
        editOwn->installEventFilter(this);
        picker = new QToolButton(Client());
        picker->setText(QStringLiteral("..."));
        picker->setFocusPolicy(Qt::NoFocus);
        picker->setGeometry(110, 0, 24, 24);
        connect(picker, &QToolButton::clicked, this, [this] { ++commands; });
        ok = new QPushButton(QStringLiteral("&OK"), Client());
        ok->setGeometry(110, 60, 80, 24);
        connect(ok, &QPushButton::clicked, this, [this] { ++commands; });
        SetDefaultButton(ok);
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
    QAction* command;
    int commands = 0;  // commands run
    int ownChecks = 0;  // checks of editOwn

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editOwn && event->type() == QEvent::FocusOut &&
            IsBoxLeaving(*static_cast<QFocusEvent*>(event))) {
            CheckBoxLeaving([&] {
                ++ownChecks;
                const int value = editOwn->text().toInt();
                if (value < 1 || value > 12) {
                    editOwn->setFocus();
                    throw vovida::EDatabaseError("Own period must be between 1 and 12");
                }
            });
        }
        return TForm::eventFilter(watched, event);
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
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{b.message});
            EXPECT_EQ(form->commands, 0) << "the command ran";
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->text(), "13");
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
