#include "shell/select_company_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "shell/tests/shell_test_fixture.h"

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

TEST_F(SelectCompanyTest, TypingFindsACompanyByItsFirstLetters) {
    WriteIni("[Companies]\nSample Data=/s\nAcme=/a\nAbbott=/b\nC1=/1\nC2=/2\nC3=/3\nC4=/4\n");
    RunSelectCompany([](TfrmSelectCompany& f) {
        EXPECT_EQ(f.lboCompanies->item(0)->text(), "Abbott");
        EXPECT_EQ(f.editCompany->text(), "Abbott");
        f.editCompany->selectAll();
        Type(f, Qt::Key_A, "a");
        EXPECT_EQ(f.editCompany->text(), "Abbott");
        EXPECT_EQ(f.editCompany->selectedText(), "bbott");
        Type(f, Qt::Key_B, "b");
        EXPECT_EQ(f.editCompany->selectedText(), "bott");
        Type(f, Qt::Key_X, "x");  // no such company: a beep, the box unchanged
        EXPECT_EQ(f.editCompany->text(), "Abbott");
        EXPECT_EQ(f.editCompany->selectedText(), "bott");
        Type(f, Qt::Key_Down, "");
        EXPECT_EQ(f.lboCompanies->currentRow(), 1);
        EXPECT_EQ(f.editCompany->text(), "Acme");
        EXPECT_EQ(f.editCompany->selectedText(), "Acme");
        Type(f, Qt::Key_Up, "");
        Type(f, Qt::Key_Up, "");
        EXPECT_EQ(f.lboCompanies->currentRow(), 0);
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
