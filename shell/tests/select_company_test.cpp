#include "shell/select_company_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "platform/long_texts.h"
#include "shell/tests/shell_test_fixture.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class SelectCompanyTest : public ShellTest {
protected:
    // Opens Select Company through File > Companies > More... and runs the step.
    // `answers` messages that the step brings up are answered with OK.
    void RunSelectCompany(std::function<void(TfrmSelectCompany&)> step, int answers = 0) {
        TfrmOstrel* main = Application().CreateForm(frmOstrel, QStringList{"OstrelGL"});
        QAction* more = main->findChild<QMenu*>("mnuCompanies")->actions().back();
        ASSERT_EQ(more->text(), "&More...");
        script_.OnModal([step](TForm& form) {
            QApplication::setActiveWindow(&form);
            step(static_cast<TfrmSelectCompany&>(form));
        });
        for (int i = 0; i < answers; ++i) script_.Answer(mrOk);
        more->trigger();
    }
    static void Type(TfrmSelectCompany& f, int key, const QString& text) {
        f.editCompany->setFocus();
        testsupport::PressKey(&f, key, Qt::NoModifier, text);
    }
};

// The box opens on the first company, wholly selected, so that type-ahead
// works from the first key (it was not selected: typing appended the key to
// the whole name and beeped).
TEST_F(SelectCompanyTest, TypingFindsACompanyByItsFirstLettersFromOpening) {
    WriteIni("[Companies]\nSample Data=/s\nAcme=/a\nAbbott=/b\nC1=/1\nC2=/2\nC3=/3\nC4=/4\n");
    struct Step {
        int key;
        const char* text;
        const char* box;       // the box's text afterwards
        const char* selected;  // its selected part
        int row;               // the list's current row
    };
    const Step steps[] = {
        {Qt::Key_A, "a", "Abbott", "bbott", 0},
        {Qt::Key_B, "b", "Abbott", "bott", 0},
        {Qt::Key_X, "x", "Abbott", "bott", 0},  // no such company: a beep, the box unchanged
        {Qt::Key_Down, "", "Acme", "Acme", 1},
        {Qt::Key_Up, "", "Abbott", "Abbott", 0},
        {Qt::Key_Up, "", "Abbott", "Abbott", 0},
        {Qt::Key_C, "c", "C1", "1", 2},
    };
    RunSelectCompany([&](TfrmSelectCompany& f) {
        EXPECT_EQ(f.lboCompanies->item(0)->text(), "Abbott");
        EXPECT_EQ(f.editCompany->text(), "Abbott");
        EXPECT_EQ(f.editCompany->selectedText(), "Abbott");
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string("after ") + (*step.text ? step.text : step.key == Qt::Key_Up ? "Up" : "Down"));
            Type(f, step.key, step.text);
            EXPECT_EQ(f.editCompany->text().toStdString(), step.box);
            EXPECT_EQ(f.editCompany->selectedText().toStdString(), step.selected);
            EXPECT_EQ(f.lboCompanies->currentRow(), step.row);
        }
        Type(f, Qt::Key_Escape, "");
    });
    EXPECT_EQ(script_.Messages().size(), 0u);
}

// A first company's name longer than the box opens showing its start, wholly
// selected: the first letter of another company goes to it.
TEST_F(SelectCompanyTest, ALongNameOpensSelectedFromItsStart) {
    WriteIni("[Companies]\nSample Data=/s\nNorthwestern Hardware and Lumber Co. Ltd=/n\n"
             "Western Hardware and Lumber Co. Ltd=/w\nZ1=/1\nZ2=/2\nZ3=/3\n");
    RunSelectCompany([&](TfrmSelectCompany& f) {
        f.editCompany->setFocus();
        QLineEdit& box = *f.editCompany;
        EXPECT_EQ(box.text(), "Northwestern Hardware and Lumber Co. Ltd");
        EXPECT_FALSE(BoxTextFits(box));
        EXPECT_EQ(box.selectedText(), box.text());
        EXPECT_TRUE(testsupport::BoxShowsItsStart(box));
        Type(f, Qt::Key_W, "W");
        EXPECT_EQ(box.text(), "Western Hardware and Lumber Co. Ltd");
        EXPECT_EQ(f.lboCompanies->currentItem()->text(), "Western Hardware and Lumber Co. Ltd");
        Type(f, Qt::Key_Escape, "");
    });
    EXPECT_EQ(script_.Messages().size(), 0u);
}

// The box opens on the first company; a Backspace takes the name's last
// character off the box as off the search, whichever way the box got the focus.
TEST_F(SelectCompanyTest, BackspaceTakesTheLastCharacterOfTheNameShown) {
    WriteIni("[Companies]\nSample Data=/s\nAcme=/a\nAbbott=/b\nC1=/1\nC2=/2\nC3=/3\nC4=/4\n");
    RunSelectCompany([](TfrmSelectCompany& f) {
        f.lboCompanies->setFocus();
        for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::OtherFocusReason}) {
            f.editCompany->setText("Abbott");
            f.editCompany->setFocus(reason);
            f.editCompany->deselect();
            testsupport::PressKey(&f, Qt::Key_Backspace, Qt::NoModifier, "\b");
            EXPECT_EQ(f.editCompany->text(), "Abbot") << reason;
            EXPECT_EQ(f.lboCompanies->currentItem()->text(), "Abbott") << reason;
            f.lboCompanies->setFocus();
        }
        Type(f, Qt::Key_Escape, "");
    });
}

TEST_F(SelectCompanyTest, OkNeedsASelectionAndOpensTheSelectedCompany) {
    WriteIni("[Companies]\nSample Data=/s\nAcme=/nowhere\nB=/b\nC=/c\nD=/d\nE=/e\n");
    RunSelectCompany([](TfrmSelectCompany& f) {
        f.lboCompanies->clearSelection();
        f.btnOK->click();
        EXPECT_EQ(f.ModalResult(), mrNone);  // stays open
        f.lboCompanies->setCurrentRow(0);
        f.btnOK->click();
    }, 2);
    ASSERT_EQ(script_.Texts().size(), 2u);
    EXPECT_EQ(script_.Texts()[0], "No company selected.");
    EXPECT_EQ(script_.Texts()[1],
              "Error opening company 'Acme', database '/nowhere'...\nThe specified directory does not exist.");
    EXPECT_FALSE(frmOstrel->findChild<QMenu*>("mnuGL")->menuAction()->isEnabled());
}

}  // namespace
}  // namespace ostrel
