// The New Company Wizard (its checks, the starter chart written in one piece,
// Back, Cancel) and the company list organizer (delete, the selection after a
// delete, the Delete rule, type-ahead, its result), over company databases made
// by CreateAllTables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/db_controls.h"
#include "platform/help_service.h"
#include "shell/getting_started_form.h"
#include "shell/organize_companies_form.h"
#include "shell/tests/company_test_fixture.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class GettingStartedTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        folder_ = MakeCompany("new", "", nullptr);
        ASSERT_TRUE(main->OpenCompany(QString(), folder_));
        std::filesystem::create_directories(home_.file("help"));
        home_.write("help/999.html", "");
        SetHelpFolder(QString::fromStdString(home_.file("help")));
    }
    void TearDown() override {
        SetHelpFolder(QString());
        CompanyTest::TearDown();
    }
    // Types text into a box as a user would: focus, text, focus leaves.
    static void Type(TfrmGettingStarted& w, TDBEdit* box, const QString& text) {
        box->setFocus();
        box->setText(text);
        box->DataLink().EditForChange();
        box->DataLink().SetModified();
        w.btnNext->setFocus();
    }
    // Rows of a table of the open company, read afresh.
    int Rows(const char* file) {
        TComponent owner(nullptr);
        TVOVIDATable* table = NewCompanyTable(&owner, "tblCount", file);
        table->Open();
        return table->RecordCount();
    }

    QString folder_;
};

TEST_F(GettingStartedTest, TheCompanyPageChecksInOrder) {
    struct Case {
        const char* name;
        const char* year;
        const char* month;
        const char* message;  // null: accepted
        const char* focused;
    };
    const Case cases[] = {
        {"", "2024", "12", "Field 'Company Name' must have a value.", "editCompanyName"},
        {"", "1989", "13", "Field 'Company Name' must have a value.", "editCompanyName"},
        {"Acme", "1989", "12", "Fiscal Year must be between 1990 and 2050.", "editFiscalYear"},
        {"Acme", "2051", "", "Fiscal Year must be between 1990 and 2050.", "editFiscalYear"},
        {"Acme", "2050", "0", "Year-end Month must be between 1 and 12 (if entered)", "editYearEndMonth"},
        {"Acme", "1990", "13", "Year-end Month must be between 1 and 12 (if entered)", "editYearEndMonth"},
        {"Acme", "1990", "", nullptr, nullptr},
        {"Acme", "2050", "1", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.year + "/" + c.month);
        auto* wizard = new TfrmGettingStarted();
        wizard->Show();
        QApplication::setActiveWindow(wizard);
        Type(*wizard, wizard->editCompanyName, c.name);
        Type(*wizard, wizard->editFiscalYear, c.year);
        Type(*wizard, wizard->editYearEndMonth, c.month);
        if (c.message) script_.Answer(mrOk);
        size_t shown = script_.Messages().size();
        wizard->btnNext->click();
        if (c.message) {
            ASSERT_EQ(script_.Messages().size(), shown + 1);
            EXPECT_EQ(script_.Texts().back(), c.message);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focused);
            EXPECT_FALSE(wizard->PanelCompany->isHidden());
        } else {
            EXPECT_TRUE(wizard->PanelCompany->isHidden());
            EXPECT_EQ(wizard->btnNext->text(), "&Finish");
        }
        wizard->Close();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Rows("Company.DAT"), 0);
}

// Fault pinned: after "Fiscal Year must be between 1990 and 2050." the Fiscal
// Year box got the focus back with its text unselected, so 26 typed made
// 198026; and "202", a year half typed, was taken as the year 202. A refused
// year is given back its box with the text selected: the year typed next is
// the year stored.
TEST_F(GettingStartedTest, ARefusedYearIsGivenBackSelected) {
    const std::pair<const char*, const char*> cases[] = {
        {"1980", "Fiscal Year must be between 1990 and 2050."},
        {"202", "'202' is not a valid year for 'Fiscal Year'"},
    };
    for (const auto& [typed, message] : cases) {
        SCOPED_TRACE(typed);
        auto* wizard = new TfrmGettingStarted();
        wizard->Show();
        QApplication::setActiveWindow(wizard);
        testsupport::TypeInto(wizard->editCompanyName, QStringLiteral("Acme"));
        testsupport::TypeInto(wizard->editFiscalYear, QString::fromLatin1(typed));
        script_.Answer(mrOk);
        const std::size_t shown = script_.Messages().size();
        testsupport::PressKey(wizard, Qt::Key_Return);  // Next
        ASSERT_EQ(script_.Messages().size(), shown + 1);
        EXPECT_EQ(script_.Texts().back(), message);
        ASSERT_EQ(QApplication::focusWidget(), wizard->editFiscalYear);
        EXPECT_EQ(wizard->editFiscalYear->selectedText(), QString::fromLatin1(typed));
        for (const char c : {'2', '6'}) testsupport::PressKey(wizard, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QLatin1Char(c)));
        testsupport::PressKey(wizard, Qt::Key_Return);
        EXPECT_EQ(script_.Messages().size(), shown + 1);
        EXPECT_TRUE(wizard->PanelCompany->isHidden());
        EXPECT_EQ(wizard->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);
        wizard->Close();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Rows("Company.DAT"), 0);
}

const char kOnlyWestern[] =
    " must contain only letters, digits and signs of Western European languages: other characters can't be kept.";

// Pins the company names typed in Cyrillic kept as "??? ???????" without a
// word, so that two companies read alike (and Backup took one for the
// other): the name refuses a character Windows-1252 lacks, naming its box;
// an accent typed as a character of its own is kept with its letter.
TEST_F(GettingStartedTest, ANameOutsideWesternTextIsRefused) {
    struct Case {
        QString typed;
        const char* stored;  // null: refused
    };
    const Case cases[] = {
        {QStringLiteral("ООО Ромашка"), nullptr},
        {QStringLiteral("北京有限公司"), nullptr},
        {QString::fromUtf8("Cafe\xCC\x81 Cr\xC3\xA8me"), "Caf\xE9 Cr\xE8me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto* wizard = new TfrmGettingStarted();
        wizard->Show();
        QApplication::setActiveWindow(wizard);
        if (!c.stored) script_.Answer(mrOk);
        const std::size_t shown = script_.Messages().size();
        testsupport::TypeInto(wizard->editCompanyName, c.typed);
        testsupport::PressKey(wizard, Qt::Key_Return);  // Next
        if (c.stored) {
            EXPECT_EQ(script_.Messages().size(), shown);
            EXPECT_TRUE(wizard->PanelCompany->isHidden());
            EXPECT_EQ(wizard->tblCompany->FieldByName("CompanyName")->AsString(), c.stored);
        } else {
            ASSERT_EQ(script_.Messages().size(), shown + 1);
            EXPECT_EQ(script_.Texts().back(), QStringLiteral("Company Name") + kOnlyWestern);
            EXPECT_FALSE(wizard->PanelCompany->isHidden());
            EXPECT_EQ(QApplication::focusWidget(), wizard->editCompanyName);
        }
        wizard->Close();
        Application().ProcessMessages();
    }
    EXPECT_EQ(Rows("Company.DAT"), 0);
}

// Fault pinned: a year-end month that is no number ("1x") was refused as
// "... for field 'YearEndMonth'", the column's name; the message names the
// box by its label.
TEST_F(GettingStartedTest, AMessageNamesTheBoxByItsLabel) {
    auto* wizard = new TfrmGettingStarted();
    wizard->Show();
    QApplication::setActiveWindow(wizard);
    script_.Answer(mrOk);
    Type(*wizard, wizard->editYearEndMonth, QStringLiteral("1x"));
    EXPECT_EQ(script_.Texts(), std::vector<QString>{"'1x' is not a valid integer value for field 'Year-end Month'"});
    EXPECT_EQ(QApplication::focusWidget(), wizard->editYearEndMonth);
    wizard->Close();
    Application().ProcessMessages();
}

TEST_F(GettingStartedTest, FinishWritesTheCompanyAndTheStarterChart) {
    script_.OnModal([this](TForm& form) {
        auto& w = static_cast<TfrmGettingStarted&>(form);
        QApplication::setActiveWindow(&w);
        EXPECT_FALSE(w.btnBack->isEnabled());
        Type(w, w.editCompanyName, "Acme Ltd");
        Type(w, w.editFiscalYear, "2031");
        w.btnNext->click();
        EXPECT_TRUE(w.btnBack->isEnabled());
        w.btnBack->click();  // the typed values stay
        EXPECT_EQ(w.editCompanyName->text(), "Acme Ltd");
        EXPECT_EQ(w.editFiscalYear->text(), "2031");
        EXPECT_EQ(w.btnNext->text(), "&Next >");
        w.btnNext->click();
        w.btnNext->click();
    });
    EXPECT_EQ(main->ShowModalWindow("TfrmGettingStarted"), mrOk);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].toString().endsWith("/999.html"));

    // The main window's company table sees the new row.
    EXPECT_EQ(main->tblCompany->RecordCount(), 1);
    TVOVIDATable& company = *main->tblCompany;
    EXPECT_EQ(company.FieldByName("CompanyNo")->AsInteger(), 1);
    EXPECT_EQ(company.FieldByName("CompanyName")->AsUtf8(), "Acme Ltd");
    EXPECT_EQ(company.FieldByName("FiscalYear")->AsInteger(), 2031);
    EXPECT_EQ(company.FieldByName("YearEndMonth")->AsInteger(), 12);
    EXPECT_EQ(company.FieldByName("ApplicationVersion")->AsUtf8(), "2024.0");
    EXPECT_EQ(company.FieldByName("ARInvoiceCopies")->AsInteger(), 1);

    TComponent owner(nullptr);
    TVOVIDATable* accounts = NewCompanyTable(&owner, "tblGLAccnt", "GLAccnt.DAT");
    accounts->Open();
    ASSERT_EQ(accounts->RecordCount(), 46);
    int flagged = 0;
    for (const TStarterAccount& expected : StarterAccounts()) {
        ASSERT_TRUE(accounts->Locate("GLAccountID", Variant(expected.ID), {}));
        EXPECT_EQ(accounts->FieldByName("GLAccount")->AsUtf8(), expected.Code);
        EXPECT_EQ(accounts->FieldByName("AccountName")->AsUtf8(), expected.Name);
        EXPECT_EQ(accounts->FieldByName("AccountType")->AsInteger(), expected.AccountType);
        EXPECT_FALSE(accounts->FieldByName("Suspended")->AsBoolean());
        if (accounts->FieldByName("RetainedEarnings")->AsBoolean()) {
            ++flagged;
            EXPECT_STREQ(expected.Code, "3110");
        }
    }
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(StarterAccounts()[2].ID, 45);  // out of code order, as inserted
}

// Pins the fault of a Finish that fails part-way: accounts and the company row
// are written in one transaction, so nothing stays and Finish can be retried.
TEST_F(GettingStartedTest, AFailedFinishWritesNothingAndCanBeRetried) {
    {
        TComponent owner(nullptr);
        TVOVIDATable* accounts = NewCompanyTable(&owner, "tblGLAccnt", "GLAccnt.DAT");
        accounts->Open();
        accounts->Append();  // takes the ID of 5113 "Telephone"
        accounts->FieldByName("GLAccountID")->SetAsInteger(20);
        accounts->FieldByName("GLAccount")->SetAsString("X1");
        accounts->FieldByName("AccountName")->SetAsString("Blocker");
        accounts->FieldByName("AccountType")->SetAsInteger(4);
        accounts->Post();
    }
    auto* wizard = new TfrmGettingStarted();
    wizard->Show();
    QApplication::setActiveWindow(wizard);
    Type(*wizard, wizard->editCompanyName, "Acme Ltd");
    wizard->btnNext->click();
    script_.Answer(mrOk);
    wizard->btnNext->click();  // Finish
    ASSERT_EQ(script_.Texts().size(), 1u);
    EXPECT_EQ(wizard->ModalResult(), mrNone);
    EXPECT_EQ(Rows("GLAccnt.DAT"), 1);
    EXPECT_EQ(Rows("Company.DAT"), 0);
    EXPECT_EQ(wizard->tblCompany->State(), dsInsert);

    {
        TComponent owner(nullptr);
        TVOVIDATable* accounts = NewCompanyTable(&owner, "tblGLAccnt", "GLAccnt.DAT");
        accounts->Open();
        accounts->Delete();
    }
    wizard->btnNext->click();  // Finish again
    EXPECT_EQ(Rows("GLAccnt.DAT"), 46);
    EXPECT_EQ(Rows("Company.DAT"), 1);
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsUtf8(), "Acme Ltd");
}

// The help that Finish opens by itself says nothing when help is not
// installed: the user asked for none.
TEST_F(GettingStartedTest, FinishWithoutHelpInstalledShowsNoMessage) {
    SetHelpFolder(QString::fromStdString(home_.file("nohelp")));
    auto* wizard = new TfrmGettingStarted();
    wizard->Show();
    QApplication::setActiveWindow(wizard);
    Type(*wizard, wizard->editCompanyName, "Acme Ltd");
    wizard->btnNext->click();
    wizard->btnNext->click();  // Finish
    EXPECT_EQ(wizard->ModalResult(), mrOk);
    EXPECT_EQ(Rows("Company.DAT"), 1);
    EXPECT_TRUE(script_.Messages().empty()) << script_.Texts().front().toStdString();
    EXPECT_TRUE(opened_.empty());
}

TEST_F(GettingStartedTest, CancelWritesNothing) {
    script_.OnModal([](TForm& form) {
        auto& w = static_cast<TfrmGettingStarted&>(form);
        QApplication::setActiveWindow(&w);
        Type(w, w.editCompanyName, "Acme Ltd");
        w.btnNext->click();
        w.btnCancel->click();
    });
    EXPECT_EQ(main->ShowModalWindow("TfrmGettingStarted"), mrCancel);
    Application().ProcessMessages();
    EXPECT_EQ(Application().FindForm("frmGettingStarted"), nullptr);
    EXPECT_EQ(Rows("GLAccnt.DAT"), 0);
    EXPECT_EQ(Rows("Company.DAT"), 0);
}

// ---------------------------------------------------------------------------

class OrganizeCompaniesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        WriteIni("[Companies]\nSample Data=/s\nacme=/a\nAbbott=/b\nZeta=/z\n");
        main = Application().CreateForm(frmOstrel, QStringList{"OstrelGL"});
    }
    // Opens the organizer through its command and runs the step on it.
    int Run(std::function<void(TfrmOrganizeCompanies&)> step, std::initializer_list<TModalResult> answers = {}) {
        script_.OnModal([step](TForm& form) {
            QApplication::setActiveWindow(&form);
            step(static_cast<TfrmOrganizeCompanies&>(form));
            if (form.ModalResult() == mrNone) static_cast<TfrmOrganizeCompanies&>(form).btnClose->click();
        });
        for (TModalResult answer : answers) script_.Answer(answer);
        return main->ShowModalWindow("TfrmOrganizeCompanies");
    }
    static QStringList Items(const TfrmOrganizeCompanies& f) {
        QStringList items;
        for (int row = 0; row < f.lboCompanies->count(); ++row) items << f.lboCompanies->item(row)->text();
        return items;
    }

    TfrmOstrel* main = nullptr;
};

TEST_F(OrganizeCompaniesTest, DeleteRemovesTheShortcutOnlyAndMovesTheSelection) {
    std::filesystem::create_directories(home_.file("zeta"));
    WriteIni("[Companies]\nSample Data=/s\nacme=/a\nAbbott=/b\nZeta=" + home_.file("zeta") + "\n");
    int result = Run([](TfrmOrganizeCompanies& f) {
        EXPECT_EQ(Items(f), QStringList({"Abbott", "acme", "Sample Data", "Zeta"}));
        EXPECT_EQ(f.editCompany->text(), "Abbott");
        EXPECT_TRUE(f.btnDelete->isEnabled());
        f.lboCompanies->setCurrentRow(2);
        EXPECT_EQ(f.editCompany->text(), "Sample Data");
        EXPECT_FALSE(f.btnDelete->isEnabled());  // exactly "Sample Data"
        f.lboCompanies->setCurrentRow(3);
        EXPECT_TRUE(f.btnDelete->isEnabled());
        f.btnDelete->click();  // Cancel: nothing happens
        EXPECT_EQ(f.lboCompanies->count(), 4);
        EXPECT_FALSE(f.CompaniesChanged);
        f.btnDelete->click();  // the last item goes: the one before it is selected
        EXPECT_EQ(Items(f), QStringList({"Abbott", "acme", "Sample Data"}));
        EXPECT_EQ(f.lboCompanies->currentRow(), 2);
        EXPECT_EQ(f.editCompany->text(), "Sample Data");
        EXPECT_EQ(f.editCompany->selectedText(), "Sample Data");
        EXPECT_FALSE(f.btnDelete->isEnabled());
        f.lboCompanies->setCurrentRow(0);
        f.btnDelete->click();  // a middle item: the next one takes its place
        EXPECT_EQ(f.lboCompanies->currentRow(), 0);
        EXPECT_EQ(f.editCompany->text(), "acme");
    }, {mrCancel, mrOk, mrOk});
    EXPECT_EQ(result, mrYes);
    ASSERT_GE(script_.Texts().size(), 1u);
    EXPECT_EQ(script_.Texts()[0], "Delete shortcut to company 'Zeta'?");
    EXPECT_EQ(Ini().ReadSection("Companies"), std::vector<std::string>({"Sample Data", "acme"}));
    EXPECT_TRUE(std::filesystem::is_directory(home_.file("zeta")));  // the folder stays
}

TEST_F(OrganizeCompaniesTest, ResultIsNoWithoutAChangeAndTypingSearches) {
    int result = Run([](TfrmOrganizeCompanies& f) {
        f.editCompany->setFocus();
        f.editCompany->selectAll();
        testsupport::PressKey(&f, Qt::Key_A, Qt::NoModifier, "a");
        testsupport::PressKey(&f, Qt::Key_C, Qt::NoModifier, "C");
        EXPECT_EQ(f.editCompany->text(), "acme");
        EXPECT_EQ(f.editCompany->selectedText(), "me");
        testsupport::PressKey(&f, Qt::Key_Down, Qt::NoModifier, "");
        EXPECT_EQ(f.editCompany->text(), "Sample Data");
        EXPECT_FALSE(f.btnDelete->isEnabled());
        f.btnEdit->click();  // no company database dialog registered here: nothing
    });
    EXPECT_EQ(result, mrNo);
    // Closed by the window's own close box, the result is the same.
    EXPECT_EQ(Run([](TfrmOrganizeCompanies& f) { f.Close(); }), mrNo);
}

// Fault pinned: a name pasted into the box was not searched: the box showed
// the name pasted and Edit (Enter) or Delete acted on the company selected
// before it. A paste searches as typing does, and a command acts on the
// company the box shows; a name that is no company's is refused.
TEST_F(OrganizeCompaniesTest, APastedNameIsSearchedAndTheCommandsTakeIt) {
    const int result = Run([](TfrmOrganizeCompanies& f) {
        auto paste = [&](const char* text) {
            QApplication::clipboard()->setText(QLatin1String(text));
            f.editCompany->setFocus();
            f.editCompany->selectAll();
            testsupport::PressKey(&f, Qt::Key_V, Qt::ControlModifier);
        };
        paste("zeta");
        EXPECT_EQ(f.editCompany->text(), "zeta");
        EXPECT_EQ(f.lboCompanies->currentItem()->text(), "Zeta");
        f.btnDelete->click();  // the question names the company shown; Cancel
        paste("Nobody");
        EXPECT_EQ(f.editCompany->text(), "Nobody");
        f.btnDelete->click();  // refused, nothing asked
        EXPECT_EQ(QApplication::focusWidget(), f.editCompany);
        EXPECT_EQ(f.lboCompanies->count(), 4);
    }, {mrCancel, mrOk});
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(script_.Texts(), (std::vector<QString>{"Delete shortcut to company 'Zeta'?",
                                                      "'Nobody' is not a company in the list."}));
}

// Fault pinned: a key that matched no name was dropped with a beep and the
// box went on showing the name its start found ("zx" showed Zeta): Delete or
// Edit acted on that company. The commands refuse the text typed until the
// box is edited or another name chosen.
TEST_F(OrganizeCompaniesTest, ANameTypedThatMatchesNoneIsRefusedByTheCommands) {
    const int result = Run([](TfrmOrganizeCompanies& f) {
        for (const char* typed : {"zx", "qa"}) {
            f.editCompany->setFocus();
            f.editCompany->selectAll();
            for (const QChar c : QString::fromLatin1(typed)) {
                testsupport::PressKey(&f, Qt::Key_A + (c.unicode() - 'a'), Qt::NoModifier, QString(c));
            }
            f.btnDelete->click();  // refused, nothing asked
            EXPECT_EQ(QApplication::focusWidget(), f.editCompany) << typed;
            EXPECT_EQ(f.lboCompanies->count(), 4) << typed;
        }
        // A name chosen another way is taken again: "a" found Abbott, Down
        // goes on to acme.
        testsupport::PressKey(&f, Qt::Key_Down, Qt::NoModifier, "");
        f.btnDelete->click();  // asked; Cancel
    }, {mrOk, mrOk, mrCancel});
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(script_.Texts(), (std::vector<QString>{"'Zx' is not a company in the list.",  // the box shows the name's Z
                                                      "'qa' is not a company in the list.",
                                                      "Delete shortcut to company 'acme'?"}));
}

TEST_F(OrganizeCompaniesTest, WithoutCompaniesEditAndDeleteAreDisabled) {
    WriteIni("[General]\n");
    EXPECT_EQ(Run([](TfrmOrganizeCompanies& f) {
                  EXPECT_EQ(f.lboCompanies->count(), 0);
                  EXPECT_FALSE(f.btnEdit->isEnabled());
                  EXPECT_FALSE(f.btnDelete->isEnabled());
              }),
              mrNo);
}

}  // namespace
}  // namespace ostrel
