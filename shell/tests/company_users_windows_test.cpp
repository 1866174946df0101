// The Your Company window (two-digit years, the fiscal-year guard, the Cancel
// click, the year-end roll-forward) and the Users windows (All and None, a
// duplicate user, the close refused without a security user).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <functional>
#include <map>
#include <memory>

#include "companydb/lookups_module.h"
#include "platform/db_controls.h"
#include "platform/db_grid.h"
#include "platform/page_control.h"
#include "platform/string_list.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/company_lookups.h"
#include "shell/company_form.h"
#include "shell/company_years.h"
#include "shell/login_form.h"
#include "shell/stored_users.h"
#include "shell/tests/company_test_fixture.h"
#include "shell/users_form.h"
#include "storage/components/query_component.h"
#include "shell/win10_titlebar_msg_form.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {
namespace {

using testsupport::TypeInto;

using YourCompanyTest = CompanyTest;

// A journal voucher in the open company: the fiscal year can no longer be
// moved forward by typing.
void AddVoucher() {
    TVOVIDATable jv(nullptr);
    jv.SetSessionName("mySession");
    jv.SetDatabaseName("myDatabase");
    jv.SetTableName("Jv.DAT");
    jv.Open();
    jv.Append();
    jv.FieldByName("JVID")->SetAsInteger(1);
    jv.Post();
}

TEST_F(YourCompanyTest, TwoDigitYears) {
    const QString folder = MakeCompany("years");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto* company = new TfrmCompany();
    TVOVIDATable& table = *company->tblCompany;
    TField* year = table.FieldByName("FiscalYear");
    EXPECT_EQ(year->DisplayText(), "2024");
    EXPECT_EQ(year->Text(), "24");
    struct Case {
        const char* field;
        const char* typed;
        int stored;             // 0: cleared
        const char* message;    // the refusal, or null
    };
    const Case cases[] = {
        {"FiscalYear", "49", 2049, nullptr},
        {"FiscalYear", "50", 1950, nullptr},
        {"FiscalYear", "0", 2000, nullptr},
        {"FiscalYear", "2024", 2024, nullptr},
        {"FiscalYear", "123", 0, "Current Fiscal Year invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17"},
        {"WPeriodToYYYY", "-1", 0, "Warn After Period invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17"},
        {"EPeriodFromYYYY", "99", 1999, nullptr},
        {"DefaultPeriodYYYY", "", 0, nullptr},
        {"EPeriodToYYYY", "x1", 0, "'x1' is not a valid integer value for 'Error After Period'"},
        {"WPeriodFromYYYY", "2050", 0, "Warn Before Period invalid...\nEnter year as 2 digits, or 4 from 1950 to 2049.\nExample: for 2017 enter 17"},
    };
    for (const Case& c : cases) {
        table.Edit();
        TField* f = table.FieldByName(c.field);
        try {
            f->SetText(c.typed);
            EXPECT_EQ(c.message, nullptr) << c.typed;
            if (c.stored) EXPECT_EQ(f->AsInteger(), c.stored) << c.typed;
            else EXPECT_TRUE(f->IsNull()) << c.typed;
        } catch (const std::exception& e) {
            ASSERT_NE(c.message, nullptr) << c.typed << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
        table.Cancel();
    }
    company->Close();
}

// Fault pinned: the program's own copy of the company record stayed as read
// when the company opened, while this window showed the fiscal year another
// copy of the program had set since, so its Year-End refused the year shown.
TEST_F(YourCompanyTest, OpeningReadsTheProgramsOwnCopyOfTheRecordAgain) {
    const QString folder = MakeCompany("fresh");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    TVOVIDAQuery update(nullptr);
    update.SetSessionName("mySession");
    update.SetDatabaseName("myDatabase");
    update.SQL().Add("UPDATE Company SET FiscalYear = 2031");
    update.ExecSQL();
    auto* company = new TfrmCompany();
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2031);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2031);
    company->Close();
}

TEST_F(YourCompanyTest, FiscalYearMovesForwardOnlyWithoutTransactions) {
    const QString folder = MakeCompany("guard");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto* company = new TfrmCompany();
    TVOVIDATable& table = *company->tblCompany;
    table.Edit();
    table.FieldByName("FiscalYear")->SetAsInteger(2025);  // nothing entered yet
    table.FieldByName("FiscalYear")->SetAsInteger(2023);
    table.Cancel();
    AddVoucher();
    table.Edit();
    try {
        table.FieldByName("FiscalYear")->SetAsInteger(2025);
        ADD_FAILURE() << "moved forward";
    } catch (const vovida::EDatabaseError& e) {
        EXPECT_STREQ(e.what(),
                     "Fiscal Year cannot be changed forward by typing here...\nJournal Voucher(s) exist.\n"
                     "Press Esc to undo.\nUse the Year-End button to move the year forward");
    }
    table.FieldByName("FiscalYear")->SetAsInteger(2023);  // back is allowed
    table.Cancel();

    // Clicking Cancel while the fiscal year box holds a forward year: the box
    // writes the year as it loses the focus to Cancel, which skips the guard.
    company->Show();
    QApplication::setActiveWindow(company);
    company->editFiscalYear->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(company->editFiscalYear->hasFocus());
    company->editFiscalYear->setText("26");
    company->editFiscalYear->DataLink().EditForChange();
    company->editFiscalYear->DataLink().SetModified();
    QPointer<TfrmCompany> alive = company;
    const QPoint centre = company->btnCancel->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, company->btnCancel->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(company->btnCancel, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, company->btnCancel->mapToGlobal(centre),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(company->btnCancel, &release);
    Application().ProcessMessages();
    EXPECT_FALSE(alive);  // closed with no message
    EXPECT_TRUE(script_.Messages().empty());
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);
}

// Types text into a box as the keyboard does: the box entered by Tab, its
// text selected (or, with append, the cursor at its end), the keys pressed.
void TypeInto(QWidget& window, QLineEdit* box, const char* text, bool append = false) {
    box->setFocus(Qt::TabFocusReason);
    if (append) box->end(false);
    else box->selectAll();
    for (QChar c : QString::fromLatin1(text)) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toUpper().unicode() - 'A');
        testsupport::PressKey(&window, key, Qt::NoModifier, QString(c));
    }
}

// Fault pinned: the fiscal year's refusal says "Press Esc to undo", but Esc
// pressed the window's Cancel: the window closed and every other change (the
// phone typed before) was thrown away. The first Esc takes back the year
// typed; the next asks before the phone's change goes.
TEST_F(YourCompanyTest, EscAfterPressEscToUndoKeepsTheOtherChanges) {
    const QString folder = MakeCompany("esc");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    AddVoucher();
    QPointer<TfrmCompany> company = new TfrmCompany();
    company->Show();
    QApplication::setActiveWindow(company);
    Application().ProcessMessages();
    TypeInto(*company, company->editPhone, "9", true);
    testsupport::PressKey(company, Qt::Key_Tab);
    const std::string phone = company->tblCompany->FieldByName("Phone")->AsString();
    ASSERT_FALSE(phone.empty());
    ASSERT_EQ(phone.back(), '9');
    TypeInto(*company, company->editFiscalYear, "27");
    script_.Answer(mrOk);
    testsupport::PressKey(company, Qt::Key_Tab);
    ASSERT_EQ(script_.Texts().size(), 1u);
    EXPECT_TRUE(script_.Texts().back().contains(QStringLiteral("Press Esc to undo.")));
    ASSERT_EQ(QApplication::focusWidget(), company->editFiscalYear);
    // Esc, as told: the year goes back, the window and the phone stay.
    testsupport::PressKey(company, Qt::Key_Escape);
    ASSERT_TRUE(company && company->isVisible()) << "Esc closed the window";
    EXPECT_EQ(company->editFiscalYear->text(), "24");
    EXPECT_EQ(company->tblCompany->FieldByName("Phone")->AsString(), phone);
    EXPECT_EQ(script_.Texts().size(), 1u);
    // Esc again asks before the changes go: Cancel keeps them, Yes saves.
    script_.Answer(mrCancel);
    testsupport::PressKey(company, Qt::Key_Escape);
    ASSERT_EQ(script_.Texts().size(), 2u);
    EXPECT_EQ(script_.Texts().back(), "Do you want to save changes?");
    ASSERT_TRUE(company && company->isVisible());
    script_.Answer(mrYes);
    testsupport::PressKey(company, Qt::Key_Escape);
    Application().ProcessMessages();
    EXPECT_FALSE(company);
    EXPECT_EQ(main->tblCompany->FieldByName("Phone")->AsString(), phone);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Pins the company name typed in Cyrillic kept as "????? ? ???????" without a
// word: the name refuses a character Windows-1252 lacks, naming its box, and
// stays as it was; an accent typed as a character of its own is kept with its
// letter.
TEST_F(YourCompanyTest, ANameOutsideWesternTextIsRefused) {
    const QString folder = MakeCompany("names");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    struct Case {
        QString typed;
        const char* stored;  // the name stored after OK
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("Общество с ответственностью"), "Acme Ltd", true},
        {QStringLiteral("Ελληνική Εταιρεία"), "Acme Ltd", true},
        {QString::fromUtf8("Acme Sa\xCC\x88gewerk"), "Acme S\xE4gewerk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QPointer<TfrmCompany> company = new TfrmCompany();
        company->Show();
        QApplication::setActiveWindow(company);
        Application().ProcessMessages();
        if (c.refused) script_.Answer(mrOk);
        const std::size_t shown = script_.Texts().size();
        testsupport::TypeInto(company->editCompanyName, c.typed);
        testsupport::PressKey(company, Qt::Key_Tab);
        if (c.refused) {
            ASSERT_EQ(script_.Texts().size(), shown + 1);
            EXPECT_EQ(script_.Texts().back(),
                      "Company Name must contain only letters, digits and signs of Western European languages: "
                      "other characters can't be kept.");
            EXPECT_EQ(QApplication::focusWidget(), company->editCompanyName);
            company->btnCancelClick();
        } else {
            EXPECT_EQ(script_.Texts().size(), shown);
            company->btnOKClick();
        }
        Application().ProcessMessages();
        EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), c.stored);
    }
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Pins the close that asked "Do you want to save changes?" of a record with
// nothing changed: a name typed in Cyrillic, refused, and taken back with Esc
// leaves the record as it was read, and closing asks nothing.
TEST_F(YourCompanyTest, ARefusedNameTakenBackWithEscLeavesNothingToSave) {
    const QString folder = MakeCompany("taken back");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    QPointer<TfrmCompany> company = new TfrmCompany();
    company->Show();
    QApplication::setActiveWindow(company);
    Application().ProcessMessages();
    script_.Answer(mrOk);
    testsupport::TypeInto(company->editCompanyName, QStringLiteral("Иван Счёт"));
    testsupport::PressKey(company, Qt::Key_Tab);
    ASSERT_EQ(script_.Texts().size(), 1u);
    testsupport::PressKey(company, Qt::Key_Escape);
    ASSERT_TRUE(company && company->isVisible()) << "Esc closed the window";
    EXPECT_EQ(company->editCompanyName->text(), "Acme Ltd");
    company->close();
    Application().ProcessMessages();
    EXPECT_FALSE(company) << "the window stayed open";
    EXPECT_EQ(script_.Texts().size(), 1u) << script_.Texts().back().toStdString();
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Faults pinned: the year-end's Yes left the new fiscal year in the window's
// unsaved record, so Cancel afterwards kept the year open (while the ledger's
// close had been written), and the main window's copy of the record was not
// read again after "Save now?", so the next Year-End closed a year the window
// no longer showed.
TEST_F(YourCompanyTest, YearEndClosesAtYesAndTheMainWindowReadsTheRecordAgain) {
    const QString folder = MakeCompany("yearend");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    RegisterCommandWindow("TfrmYearEnd", {[] { return new TForm("frmYearEnd"); }, {}});
    // The ledger's close, as registered: the record rolled forward inside a
    // transaction over the company table, which a refusal rolls back.
    std::vector<int> closed;
    bool refuse = false;
    RegisterYearEndClose([&](int year, const std::function<void()>& rollForward) {
        closed.push_back(year);
        TStringList tables;
        tables.Add("Company");
        main->VOVIDADatabase1->StartTransaction(&tables);
        try {
            rollForward();
            if (refuse) throw vovida::EDatabaseError("Unable to run year-end...\nrefused");
            main->VOVIDADatabase1->Commit(true);
        } catch (...) {
            main->VOVIDADatabase1->Rollback();
            throw;
        }
        return true;
    });
    auto stored = [this] {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT FiscalYear FROM Company");
        query.Open();
        return query.Fields()[0]->AsInteger();
    };
    QPointer<TfrmCompany> company = new TfrmCompany();
    TVOVIDATable& table = *company->tblCompany;
    table.Edit();
    table.FieldByName("DefaultPeriodYYYY")->SetAsInteger(2024);
    table.FieldByName("DefaultPeriodPP")->SetAsInteger(4);
    table.FieldByName("EPeriodFromYYYY")->SetAsInteger(2024);
    table.FieldByName("EPeriodFromPP")->SetAsInteger(1);
    // Saved first; the year-end succeeds; Yes closes 2024 there and then.
    script_.Answer(mrYes).OnModal([](TForm& f) { f.SetModalResult(mrOk); }).Answer(mrYes);
    company->btnYearEndClick();
    EXPECT_EQ(script_.Texts()[0], "Changes must be saved before year-end can proceed...\nSave now?");
    EXPECT_EQ(script_.Texts()[1],
              "Year End: Permanently close 2024?\n\nGL balances have been carried forward, etc. so you can now "
              "print financial statements for 2025.  You can leave 2024 open if there will be more transactions.");
    EXPECT_EQ(closed, std::vector<int>{2024});
    EXPECT_EQ(table.State(), dsBrowse);
    struct Expect {
        const char* field;
        int value;  // 0: Null
    };
    for (const Expect& e : {Expect{"FiscalYear", 2025}, {"DefaultPeriodYYYY", 2025}, {"DefaultPeriodPP", 1},
                            {"WPeriodFromYYYY", 2025}, {"WPeriodFromPP", 1}, {"WPeriodToYYYY", 2025},
                            {"WPeriodToPP", 12}, {"EPeriodFromYYYY", 0}, {"EPeriodFromPP", 0}}) {
        TField* f = table.FieldByName(e.field);
        if (e.value) EXPECT_EQ(f->AsInteger(), e.value) << e.field;
        else EXPECT_TRUE(f->IsNull()) << e.field;
    }
    EXPECT_EQ(company->YearBeforeEdit, 2025);
    EXPECT_FALSE(RollingYearForward);
    EXPECT_EQ(stored(), 2025);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
    // Cancel doesn't take the close back.
    company->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(stored(), 2025);

    // No to the closing question leaves the year.
    company = new TfrmCompany();
    script_.OnModal([](TForm& f) { f.SetModalResult(mrOk); }).Answer(mrNo);
    company->btnYearEndClick();
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
    EXPECT_EQ(closed.size(), 1u);

    // The year typed back and saved by "Save now?": the year-end finds it in
    // the main window's copy of the record, and Yes closes it again.
    company->tblCompany->Edit();
    company->tblCompany->FieldByName("FiscalYear")->SetText("24");
    int yearSeen = 0;
    script_.Answer(mrYes)
        .OnModal([&](TForm& f) {
            yearSeen = main->tblCompany->FieldByName("FiscalYear")->AsInteger();
            f.SetModalResult(mrOk);
        })
        .Answer(mrYes);
    company->btnYearEndClick();
    EXPECT_EQ(yearSeen, 2024);
    EXPECT_EQ(closed, (std::vector<int>{2024, 2024}));
    EXPECT_EQ(stored(), 2025);

    // Twice in a row in one window: the second close is of the year the first
    // one opened.
    script_.OnModal([&](TForm& f) {
        yearSeen = main->tblCompany->FieldByName("FiscalYear")->AsInteger();
        f.SetModalResult(mrOk);
    }).Answer(mrYes);
    company->btnYearEndClick();
    EXPECT_EQ(yearSeen, 2025);
    EXPECT_EQ(closed, (std::vector<int>{2024, 2024, 2025}));
    EXPECT_EQ(stored(), 2026);
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);

    // A refused close is rolled back: the window shows the record as stored,
    // out of edit.
    refuse = true;
    script_.OnModal([](TForm& f) { f.SetModalResult(mrOk); }).Answer(mrYes).Answer(mrOk);
    RunGuarded([&] { company->btnYearEndClick(); });
    EXPECT_EQ(script_.Texts().back(), "Unable to run year-end...\nrefused.");
    EXPECT_EQ(stored(), 2026);
    EXPECT_EQ(company->tblCompany->State(), dsBrowse);
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);
    EXPECT_EQ(company->tblCompany->FieldByName("WPeriodToYYYY")->AsInteger(), 2026);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);
    EXPECT_FALSE(RollingYearForward);

    // The dialog refused, having found the year closed by another copy of the
    // program: the window shows the record as stored.
    script_.OnModal([](TForm& f) {
        TVOVIDAQuery update(nullptr);
        update.SetSessionName("mySession");
        update.SetDatabaseName("myDatabase");
        update.SQL().Add("UPDATE Company SET FiscalYear = 2027");
        update.ExecSQL();
        f.SetModalResult(mrCancel);
    });
    company->btnYearEndClick();
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2027);
    EXPECT_EQ(closed.size(), 4u);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    company->Close();
    RegisterYearEndClose({});
    UnregisterCommandWindow("TfrmYearEnd");
}

// Faults pinned: a year-end month of 13 was stored (vouchers then got periods
// outside 1 to 12), and a period-range bound without its year was stored,
// after which every voucher was refused as outside the allowed range.
TEST_F(YourCompanyTest, RefusesAYearEndMonthOutsideTheYearAndHalfARangeBound) {
    const QString folder = MakeCompany("refusals");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    constexpr int kClear = -1000;
    const char* const kMonth = "Year-end Month must be between 1 and 12 (if entered)";
    const std::string kBoth = "...\nEnter both the period and its year, or neither.";
    const struct Case {
        std::initializer_list<std::pair<const char*, int>> values;
        std::string message;           // empty: saved
        TDBEdit* TfrmCompany::*box;    // focused by the refusal
    } cases[] = {
        {{{"YearEndMonth", 13}}, kMonth, &TfrmCompany::editYearEndMonth},
        {{{"YearEndMonth", 0}}, kMonth, &TfrmCompany::editYearEndMonth},
        {{{"YearEndMonth", -1}}, kMonth, &TfrmCompany::editYearEndMonth},
        {{{"EPeriodToPP", 6}}, "Error if after: the year is missing" + kBoth, &TfrmCompany::editEPeriodToYYYY},
        {{{"EPeriodToYYYY", 2024}}, "Error if after: the period is missing" + kBoth, &TfrmCompany::editEPeriodToPP},
        {{{"WPeriodFromPP", 1}}, "Warn if before: the year is missing" + kBoth, &TfrmCompany::editWPeriodFromYYYY},
        {{{"EPeriodFromYYYY", 2024}}, "Error if before: the period is missing" + kBoth, &TfrmCompany::editEPeriodFromPP},
        {{{"WPeriodToYYYY", 2025}}, "Warn if after: the period is missing" + kBoth, &TfrmCompany::editWPeriodToPP},
        {{{"YearEndMonth", 12}, {"EPeriodToPP", 6}, {"EPeriodToYYYY", 2025}, {"WPeriodFromPP", 1},
          {"WPeriodFromYYYY", 2024}},
         {}, nullptr},
        {{{"YearEndMonth", 1}}, {}, nullptr},
        // A bound taken away whole, and the month cleared.
        {{{"YearEndMonth", kClear}, {"EPeriodToPP", kClear}, {"EPeriodToYYYY", kClear}}, {}, nullptr},
    };
    auto stored = [this] {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT YearEndMonth, WPeriodFromPP, WPeriodFromYYYY, EPeriodToPP, EPeriodToYYYY FROM Company");
        query.Open();
        std::string row;
        for (TField* f : query.Fields()) row += (f->IsNull() ? std::string("-") : f->AsString()) + " ";
        return row;
    };
    for (const Case& c : cases) {
        const std::string before = stored();
        SCOPED_TRACE(before);
        QPointer<TfrmCompany> company = new TfrmCompany();
        company->Show();
        QApplication::setActiveWindow(company);
        TVOVIDATable& table = *company->tblCompany;
        table.Edit();
        for (const auto& [field, value] : c.values) {
            if (value == kClear) table.FieldByName(field)->Clear();
            else table.FieldByName(field)->SetAsInteger(value);
        }
        const std::size_t shown = script_.Texts().size();
        if (!c.message.empty()) script_.Answer(mrOk);
        RunGuarded([&] { company->btnOKClick(); });
        Application().ProcessMessages();
        if (!c.message.empty()) {
            // Refused: the window stays open on the box, the record in edit.
            ASSERT_EQ(script_.Texts().size(), shown + 1);
            EXPECT_EQ(script_.Texts().back().toStdString(), c.message);
            ASSERT_FALSE(company.isNull());
            EXPECT_EQ(table.State(), dsEdit);
            EXPECT_TRUE((company->*c.box)->hasFocus());
            EXPECT_EQ(stored(), before);
            company->btnCancelClick();
            Application().ProcessMessages();
        } else {
            EXPECT_EQ(script_.Texts().size(), shown);
            EXPECT_TRUE(company.isNull());
            EXPECT_NE(stored(), before);
        }
    }
    EXPECT_EQ(stored(), "- 1 2024 - - ");
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

// Your Company opens the lookup module's currencies and accounts and gives its
// company table the default accounts' codes; its tabs follow the screen scale.
TEST_F(YourCompanyTest, LookUpsOfTheDefaultAccountsAndScaledTabs) {
    const QString folder = MakeCompany("lookups");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    {
        TVOVIDATable accounts(nullptr);
        accounts.SetSessionName("mySession");
        accounts.SetDatabaseName("myDatabase");
        accounts.SetTableName("GLAccnt.DAT");
        accounts.Open();
        accounts.Append();
        accounts.FieldByName("GLAccountID")->SetAsInteger(7);
        accounts.FieldByName("GLAccount")->SetAsString("4000");
        accounts.FieldByName("AccountName")->SetAsString("Sales");
        accounts.FieldByName("AccountType")->SetAsInteger(4);
        accounts.Post();
        TVOVIDATable& company = *main->tblCompany;
        company.Edit();
        company.FieldByName("DfltSalesGLAccountID")->SetAsInteger(7);
        company.Post();
    }
    auto lookUps = std::make_unique<TdmLookUps>(nullptr);
    ASSERT_NE(CompanyLookUps(), nullptr);
    QPointer<TfrmCompany> company = new TfrmCompany();
    EXPECT_TRUE(lookUps->tblCurrency->Active());
    EXPECT_TRUE(lookUps->tblGLAccnt->Active());
    TVOVIDATable& table = *company->tblCompany;
    const struct {
        const char* Field;
        const char* Key;
        const char* Code;
    } cases[] = {{"DfltSalesGLAccount", "DfltSalesGLAccountID", "4000"},
                 {"DfltCOGSGLAccount", "DfltCOGSGLAccountID", ""},
                 {"DfltInventoryGLAccount", "DfltInventoryGLAccountID", ""}};
    for (const auto& c : cases) {
        TField* field = table.FindField(c.Field);
        ASSERT_NE(field, nullptr) << c.Field;
        EXPECT_EQ(field->FieldKind(), fkLookup);
        EXPECT_EQ(field->Size(), 10);
        EXPECT_EQ(field->KeyFields(), c.Key);
        EXPECT_EQ(field->LookupDataSet(), lookUps->tblGLAccnt);
        EXPECT_EQ(field->AsString(), c.Code) << c.Field;
    }
    // Every column of the company table is there beside them.
    EXPECT_NE(table.FindField("Notes"), nullptr);
    EXPECT_EQ(table.FieldByName("CompanyName")->AsString(), "Acme Ltd");
    EXPECT_EQ(company->PageControl1->TabHeight(), 20);
    EXPECT_EQ(company->PageControl1->tabBar()->tabRect(0).height(), 20);
    company->Close();
    Application().ProcessMessages();

    // Without the lookup module the window does without the lookups.
    lookUps.reset();
    EXPECT_EQ(CompanyLookUps(), nullptr);
    Application().SetPixelsPerInch(120);
    company = new TfrmCompany();
    Application().SetPixelsPerInch(96);
    EXPECT_EQ(company->tblCompany->FindField("DfltSalesGLAccount"), nullptr);
    EXPECT_EQ(company->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2024);
    EXPECT_EQ(company->PageControl1->TabHeight(), 25);
    EXPECT_EQ(company->PageControl1->tabBar()->tabRect(1).height(), 25);
    company->Close();
}

using UsersWindowsTest = CompanyTest;

// The list has room for twelve users at first, and a double-click on its
// button panel brings that size back; a user window's tabs follow the scale.
TEST_F(UsersWindowsTest, TwelveRowsAtFirstAndScaledTabs) {
    const QString folder = MakeCompany("rows", "Acme Ltd", "2024.0", {{"Ann", "a", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto* list = new TfrmUsers();
    list->Show();
    Application().ProcessMessages();
    EXPECT_EQ(list->DBGrid1->VisibleRowCount(), 12);
    const QSize first = list->Client()->size();
    list->SetClientSize(first.width() + 40, first.height() + 90);
    Application().ProcessMessages();
    EXPECT_GT(list->DBGrid1->VisibleRowCount(), 12) << "the grid takes the room below the buttons";
    list->Panel1DblClick();
    Application().ProcessMessages();
    EXPECT_EQ(list->Client()->size(), first);
    list->CallFormShow();  // shown again: the size stays as the user left it
    EXPECT_EQ(list->Client()->size(), first);

    auto* user = new TfrmUser();
    EXPECT_EQ(user->PageControl1->TabHeight(), 20);
    user->Close();
    Application().SetPixelsPerInch(120);
    user = new TfrmUser();
    Application().SetPixelsPerInch(96);
    EXPECT_EQ(user->PageControl1->TabHeight(), 25);
    user->Close();
}

TEST_F(UsersWindowsTest, AllNoneDuplicateAndCloseWithoutASecurityUser) {
    const QString folder = MakeCompany("users", "Acme Ltd", "2024.0", {{"Ann", "a", false}, {"root", "r", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    // The windows' own rules are tested, under a user who may use Security.
    CompanySession().LoggedInAs("root");
    auto* list = new TfrmUsers();
    list->Show();
    auto* user = new TfrmUser();
    TVOVIDATable& table = *user->tblUsers;
    table.Insert();
    EXPECT_EQ(user->windowTitle(), "New User");
    EXPECT_EQ(user->editPassword->echoMode(), QLineEdit::Password);
    user->btnGeneralAllClick();
    user->btnGLAllClick();
    for (const char* right : kGeneralRights) EXPECT_TRUE(table.FieldByName(right)->AsBoolean()) << right;
    for (const char* right : kGLRights) EXPECT_TRUE(table.FieldByName(right)->AsBoolean()) << right;
    EXPECT_FALSE(table.FieldByName("Vendors")->AsBoolean());
    user->btnGeneralNoneClick();
    for (const char* right : kGeneralRights) EXPECT_FALSE(table.FieldByName(right)->AsBoolean()) << right;
    EXPECT_TRUE(table.FieldByName("GLHistory")->AsBoolean());

    table.FieldByName("UserName")->SetAsString("Ann");
    table.FieldByName("Password")->SetAsString("x");
    table.FieldByName("Security")->SetAsBoolean(true);  // the only one with it
    try {
        user->btnOKClick();
        ADD_FAILURE() << "saved twice";
    } catch (const vovida::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "User already exists");
    }
    EXPECT_TRUE(user->isVisible() || Application().FindForm("frmUser"));
    table.Cancel();
    user->Close();

    // Nobody has the Security right (root gives it up): the list stays open.
    ASSERT_TRUE(main->tblUsers->Locate("UserName", Variant("root"), {}));
    main->tblUsers->Edit();
    main->tblUsers->FieldByName("Security")->SetAsBoolean(false);
    main->tblUsers->Post();
    script_.Answer(mrOk);
    list->Close();
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(script_.Texts().back().startsWith("Exit not allowed yet..."));
    script_.Answer(mrOk);
    main->Close();  // nor does the program end
    EXPECT_FALSE(Application().Terminated());

    {
        // Given back by another copy of the program, whose user may use
        // Security: no one here may.
        const TWritesUnder otherCopy = TWritesUnder::Program();
        main->tblUsers->First();
        main->tblUsers->Edit();
        main->tblUsers->FieldByName("Security")->SetAsBoolean(true);
        main->tblUsers->Post();
    }
    list->Close();
    Application().ProcessMessages();
    EXPECT_EQ(Application().FindForm("frmUsers"), nullptr);
}

// Pins the lockout where a name or password saved in the Users window could
// not log in as typed: the table keeps no trailing blanks (and the login did
// not drop them), and the box cut a text past the field unseen (it is now
// refused at the save). Each row: what is typed at the save, the row stored
// (or the save's refusal), and whether the login as typed succeeds.
TEST_F(UsersWindowsTest, WhatIsTypedAtTheSaveLogsIn) {
    const QString folder = MakeCompany("typed", "Acme Ltd", "2024.0", {{"admin", "a", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto* list = new TfrmUsers();
    list->Show();
    const QString thirty(30, QLatin1Char('W')), pass30 = QString(29, QLatin1Char('p')) + "!";
    const QString pass35 = QStringLiteral("correct horse battery staple 12345");
    struct Case {
        QString name, password;     // typed at the save
        const char* refusal;        // the save's message, or null
        const char* storedName;     // the row stored
        const char* storedPassword; // null: Null
    };
    const std::string name30 = thirty.toStdString(), stored30 = pass30.toStdString();
    const Case cases[] = {
        {"sp", "pw ", nullptr, "sp", "pw"},
        {"tb ", "x", nullptr, "tb", "x"},
        {" lead", " pw", nullptr, " lead", " pw"},
        {"blank", "   ", "Password must not consist of blanks only: leave it empty for a user without a password.",
         nullptr, nullptr},
        {"nopass", "", nullptr, "nopass", nullptr},
        {"   ", "pw", "Field 'User Name' must have a value.", nullptr, nullptr},
        {thirty, pass30, nullptr, name30.c_str(), stored30.c_str()},
        {thirty + "XYZ", "x", "User Name must not be longer than 30 characters.", nullptr, nullptr},
        {"long", pass35, "Password must not be longer than 30 characters.", nullptr, nullptr},
        {"Case", "PwD", nullptr, "Case", "PwD"},
    };
    TComponent owner(nullptr);
    TVOVIDATable* stored = NewCompanyTable(&owner, "probe", "Users.DAT");
    int saved = 1;  // admin
    for (const Case& c : cases) {
        SCOPED_TRACE(("'" + c.name + "' / '" + c.password + "'").toStdString());
        // The windows' own rules are tested: each case saves under admin, who
        // may use Security, whoever the last case logged in.
        CompanySession().LoggedInAs("admin");
        QPointer<TfrmUser> user = new TfrmUser();
        user->Show();
        user->tblUsers->Insert();
        user->tblUsers->FieldByName("Security")->SetAsBoolean(true);
        // A name too long is refused as its box is left, a password at the save.
        const bool nameTooLong = c.name.size() > 30;
        if (c.refusal) script_.Answer(mrOk);
        TypeInto(user->editUserName, c.name);
        EXPECT_EQ(user->editUserName->text(), c.name.left(31));  // one character past the field, no more
        TypeInto(user->editPassword, c.password);
        EXPECT_EQ(user->editPassword->text(), c.password.left(31));
        if (nameTooLong) {
            EXPECT_EQ(QApplication::focusWidget(), user->editUserName);
        } else {
            RunGuarded([&] { user->btnOKClick(); });
        }
        stored->Open();
        stored->Refresh();
        if (c.refusal) {
            ASSERT_FALSE(script_.Texts().empty()) << "no refusal";
            EXPECT_EQ(script_.Texts().back(), c.refusal);
            ASSERT_FALSE(user.isNull()) << "saved and closed";
            EXPECT_EQ(user->tblUsers->State(), dsInsert);  // the window stays with what was typed
            EXPECT_EQ(stored->RecordCount(), saved);
            user->btnCancelClick();
            // Nothing stored logs in with what was typed.
            script_.OnModal(Login(c.name, c.password)).Answer(mrOk).OnModal(Login("", "", false));
            EXPECT_FALSE(main->LoginUser());
            continue;
        }
        EXPECT_EQ(stored->RecordCount(), ++saved);
        ASSERT_TRUE(stored->Locate("UserName", Variant(std::string(c.storedName)), {}));
        EXPECT_EQ(stored->FieldByName("UserName")->AsString(), c.storedName);
        TField* password = stored->FieldByName("Password");
        if (c.storedPassword) {
            EXPECT_EQ(password->AsString(), c.storedPassword);
        } else {
            EXPECT_TRUE(password->IsNull());
        }
        script_.OnModal(Login(c.name, c.password));
        EXPECT_TRUE(main->LoginUser());
        EXPECT_EQ(main->CurrentUserName.toStdString(), c.storedName);
    }
    // A text too long, left for Cancel: no message, nothing stored.
    auto* user = new TfrmUser();
    user->Show();
    user->tblUsers->Insert();
    TypeInto(user->editUserName, thirty + "XYZ");
    const std::size_t shown = script_.Messages().size();
    user->btnCancel->setFocus();
    EXPECT_EQ(script_.Messages().size(), shown);
    user->btnCancelClick();
    stored->Refresh();
    EXPECT_EQ(stored->RecordCount(), saved);
    // The letter case and a leading blank count.
    for (auto [name, password] : {std::pair{"case", "PwD"}, {"Case", "pwd"}, {"lead", " pw"}, {" lead", "pw"}}) {
        script_.OnModal(Login(name, password)).Answer(mrOk).OnModal(Login("", "", false));
        EXPECT_FALSE(main->LoginUser()) << name << " / " << password;
    }
    // No message ever shows a password.
    for (const QString& text : script_.Texts()) {
        EXPECT_FALSE(text.contains(pass35.left(30)) || text.contains(pass30)) << text.toStdString();
    }
}

// Pins the login that let in any password of the right length: a name or
// password outside Windows-1252 was stored as question marks, so "Иван" with
// any six Cyrillic letters, or "????" / "??????" typed, logged in. The users
// window now refuses such a character, naming the box (the name as the box is
// left, the password at the save), and the login never matches one; Western
// accents are kept and log in as typed, and only as typed.
TEST_F(UsersWindowsTest, ACharacterTheTableCantKeepIsRefusedAndNeverLogsIn) {
    const QString nameRefusal = "User Name must contain only letters, digits and signs of Western European languages: "
                                "other characters can't be kept.";
    const QString passwordRefusal = "Password must contain only letters, digits and signs of Western European "
                                    "languages: other characters can't be kept.";
    auto expectLogin = [&](const QString& name, const QString& password, bool in) {
        SCOPED_TRACE(("login " + name + " / " + password).toStdString());
        if (in) {
            script_.OnModal(Login(name, password));
            EXPECT_TRUE(main->LoginUser());
            return;
        }
        script_.OnModal(Login(name, password)).Answer(mrOk).OnModal(Login("", "", false));
        EXPECT_FALSE(main->LoginUser());
        EXPECT_EQ(script_.Texts().back(), "Invalid User Name or Password.");
    };
    struct Case {
        QString name, password;  // typed at the save
        QString refusal;         // empty: saved
        QString otherPassword;   // as long, other characters
    };
    const Case cases[] = {
        {QStringLiteral("Иван"), QStringLiteral("пароль"), nameRefusal, QStringLiteral("абвгде")},
        {QStringLiteral("王小明"), QStringLiteral("密码😀"), nameRefusal, QStringLiteral("口令😁")},
        {QStringLiteral("Anna"), QStringLiteral("пароль"), passwordRefusal, QStringLiteral("абвгде")},
        {QStringLiteral("Wang"), QStringLiteral("密码😀"), passwordRefusal, QStringLiteral("口令😁")},
        {QStringLiteral("Zoë Müller"), QStringLiteral("crème brûlée"), QString(), QStringLiteral("crème brûlé€")},
        {QStringLiteral("Ærø"), QStringLiteral("ß€œŠ"), QString(), QStringLiteral("ß€œš")},
    };
    const QString folder = MakeCompany("unkept", "Acme Ltd", "2024.0", {{"admin", "a", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto* list = new TfrmUsers();
    list->Show();
    TComponent owner(nullptr);
    TVOVIDATable* stored = NewCompanyTable(&owner, "probe", "Users.DAT");
    stored->Open();
    int saved = stored->RecordCount();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + " / " + c.password).toStdString());
        // The windows' own rules are tested: each case saves under admin, who
        // may use Security, whoever the last case logged in.
        CompanySession().LoggedInAs("admin");
        QPointer<TfrmUser> user = new TfrmUser();
        user->Show();
        user->tblUsers->Insert();
        user->tblUsers->FieldByName("Security")->SetAsBoolean(true);
        if (!c.refusal.isEmpty()) script_.Answer(mrOk);
        TypeInto(user->editUserName, c.name);
        TypeInto(user->editPassword, c.password);
        if (c.refusal == nameRefusal) {
            // Refused as the name box is left: the box keeps the focus and the name.
            EXPECT_EQ(QApplication::focusWidget(), user->editUserName);
            EXPECT_EQ(user->editUserName->text(), c.name);
        } else {
            RunGuarded([&] { user->btnOKClick(); });
        }
        stored->Refresh();
        if (!c.refusal.isEmpty()) {
            ASSERT_FALSE(script_.Texts().empty()) << "no refusal";
            EXPECT_EQ(script_.Texts().back(), c.refusal);
            ASSERT_FALSE(user.isNull()) << "saved and closed";
            EXPECT_EQ(user->tblUsers->State(), dsInsert);
            EXPECT_EQ(stored->RecordCount(), saved);
            user->btnCancelClick();
            expectLogin(c.name, c.password, false);
        } else {
            EXPECT_EQ(stored->RecordCount(), ++saved);
            ASSERT_TRUE(stored->Locate("UserName", Variant(vovida::Utf8ToAnsi(c.name.toStdString())), {}));
            EXPECT_EQ(stored->FieldByName("UserName")->AsUtf8(), c.name.toStdString());
            EXPECT_EQ(stored->FieldByName("Password")->AsUtf8(), c.password.toStdString());
            expectLogin(c.name, c.password, true);
        }
        // Nothing else logs in: another password of the same length, nor
        // question marks for the characters.
        expectLogin(c.name, c.otherPassword, false);
        expectLogin(QString(c.name.size(), QLatin1Char('?')), QString(c.password.size(), QLatin1Char('?')), false);
    }
    // No message ever shows a password.
    for (const QString& text : script_.Texts()) {
        for (const Case& c : cases) EXPECT_FALSE(text.contains(c.password)) << text.toStdString();
    }
    list->Close();
    Application().ProcessMessages();
    main->tblUsers->Close();
    CloseSession();

    // A row the old program stored for "Иван" / "пароль" stays as it was: its
    // question marks log in, no Cyrillic text does.
    const QString legacy = MakeCompany("legacy", "Acme Ltd", "2024.0", {{"????", "??????", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), legacy));
    expectLogin(QStringLiteral("Иван"), QStringLiteral("пароль"), false);
    expectLogin(QStringLiteral("Анна"), QStringLiteral("абвгде"), false);
    expectLogin(QStringLiteral("????"), QStringLiteral("??????"), true);
    stored->Close();
    stored->Open();
    ASSERT_EQ(stored->RecordCount(), 1);
    EXPECT_EQ(stored->FieldByName("UserName")->AsString(), "????");
    EXPECT_EQ(stored->FieldByName("Password")->AsString(), "??????");
}

// Pins the lost Security administrator: clearing one's own Security right and
// deleting the last other user with it, in either order, stored the second
// change and refused only the Security window's close. The change that would
// leave users but none with the right is now refused when it is made.
TEST_F(UsersWindowsTest, TheLastSecurityRightCannotBeRemovedInEitherOrder) {
    // Each refusal says what it refuses.
    const QString rule =
        "\n\nIf security is active (one or more users specified), then at least one user must be allowed access to "
        "Security.";
    const QString saveRefusal = "The user can't be saved without access to Security..." + rule;
    auto deleteRefusal = [&](const char* name) { return "'" + QString(name) + "' can't be deleted..." + rule; };
    auto storedRights = [this] {
        TComponent owner(nullptr);
        TVOVIDATable* users = NewCompanyTable(&owner, "probe", "Users.DAT");
        users->Open();
        std::map<std::string, bool> rights;
        for (users->First(); !users->Eof(); users->Next()) {
            rights[users->FieldByName("UserName")->AsString()] = users->FieldByName("Security")->AsBoolean();
        }
        return rights;
    };
    auto editUser = [](const char* name) {
        auto* user = new TfrmUser();
        EXPECT_TRUE(user->tblUsers->Locate("UserName", Variant(std::string(name)), {}));
        user->Show();
        return user;
    };
    auto clearSecurity = [](TfrmUser* user) {
        auto* box = user->findChild<TDBCheckBox*>("chkSecurity");
        ASSERT_TRUE(box->isChecked());
        box->click();
        ASSERT_FALSE(box->isChecked());
    };
    auto deleteUser = [&](TfrmUsers* list, const char* name) {
        ASSERT_TRUE(main->tblUsers->Locate("UserName", Variant(std::string(name)), {}));
        RunGuarded([&] { list->mnuDeleteClick(); });
    };
    for (bool ownRightFirst : {true, false}) {
        SCOPED_TRACE(ownRightFirst ? "own right first" : "other user first");
        const QString folder = MakeCompany(ownRightFirst ? "own" : "other", "Acme Ltd", "2024.0",
                                           {{"admin", "a", true}, {"clerk", "c", true}, {"viewer", "v", false}});
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        // The windows' own rules are tested, under admin, who may use Security.
        CompanySession().LoggedInAs("admin");
        auto* list = new TfrmUsers();
        list->Show();
        const std::map<std::string, bool> all = {{"admin", true}, {"clerk", true}, {"viewer", false}};
        ASSERT_EQ(storedRights(), all);
        if (ownRightFirst) {
            TfrmUser* admin = editUser("admin");
            clearSecurity(admin);
            admin->btnOKClick();  // clerk still has it
            const std::map<std::string, bool> cleared = {{"admin", false}, {"clerk", true}, {"viewer", false}};
            EXPECT_EQ(storedRights(), cleared);
            // clerk, the last who may use Security, deletes clerk.
            CompanySession().LoggedInAs("clerk");
            script_.Answer(mrOk);
            deleteUser(list, "clerk");
            EXPECT_EQ(script_.Texts().back(), deleteRefusal("clerk"));  // and no question whether to delete
            EXPECT_EQ(storedRights(), cleared);
        } else {
            // The user window open on admin while clerk is deleted in the list.
            TfrmUser* admin = editUser("admin");
            clearSecurity(admin);
            script_.Answer(mrOk);
            deleteUser(list, "clerk");
            EXPECT_EQ(script_.Texts().back(), "Delete 'clerk'?");
            const std::map<std::string, bool> deleted = {{"admin", true}, {"viewer", false}};
            EXPECT_EQ(storedRights(), deleted);
            script_.Answer(mrOk);
            RunGuarded([&] { admin->btnOKClick(); });
            EXPECT_EQ(script_.Texts().back(), saveRefusal);
            EXPECT_EQ(admin->tblUsers->State(), dsEdit);  // the window stays, the change unsaved
            EXPECT_EQ(storedRights(), deleted);
            admin->btnCancelClick();
        }
        // The last one with the right may be renamed, keeping it.
        TfrmUser* keeper = editUser(ownRightFirst ? "clerk" : "admin");
        keeper->tblUsers->Edit();
        keeper->tblUsers->FieldByName("UserName")->SetAsString("boss");
        keeper->btnOKClick();
        EXPECT_EQ(storedRights().count("boss"), 1u);
        EXPECT_TRUE(storedRights()["boss"]);
        list->Close();
        Application().ProcessMessages();
        EXPECT_EQ(Application().FindForm("frmUsers"), nullptr);
        main->tblUsers->Close();
        CloseSession();
    }

    // The first user of a company must have the right; the last user may go
    // (security is off then).
    const QString folder = MakeCompany("first");
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    ASSERT_TRUE(main->LoginUser());  // no users: nobody logs in
    auto* list = new TfrmUsers();
    list->Show();
    auto* user = new TfrmUser();
    user->tblUsers->Insert();
    user->tblUsers->FieldByName("UserName")->SetAsString("solo");
    script_.Answer(mrOk);
    RunGuarded([&] { user->btnOKClick(); });
    EXPECT_EQ(script_.Texts().back(), saveRefusal);
    EXPECT_TRUE(storedRights().empty());
    user->tblUsers->FieldByName("Security")->SetAsBoolean(true);
    user->btnOKClick();
    EXPECT_EQ(storedRights(), (std::map<std::string, bool>{{"solo", true}}));
    // The company has a user now: solo logs in to delete solo.
    script_.OnModal(Login("solo", ""));
    ASSERT_TRUE(main->LoginUser());
    script_.Answer(mrOk);
    deleteUser(list, "solo");
    EXPECT_TRUE(storedRights().empty());
}

// Fault pinned: a user who renamed themself in Security (boss to chief) was
// refused every command after, "boss is not allowed access to Security.",
// until the company was opened again. The user logged in who saves their own
// row goes on under the name saved; a password changed keeps the session; a
// row of another user changes nothing of it. Deleting one's own row is
// allowed while another user may use Security: the user logged in is then no
// longer stored, and every command is refused, naming them.
TEST_F(UsersWindowsTest, SavingOnesOwnUserKeepsTheSession) {
    struct TCase {
        const char* What;
        const char* Edited;    // whose row is saved or deleted
        const char* Name;      // the name saved; empty for the one stored
        const char* Password;  // the password saved; empty for the one stored
        bool Deleted;          // the row deleted
        const char* After;     // who is logged in after
    };
    const TCase cases[] = {
        {"own name changed", "boss", "chief", "", false, "chief"},
        {"own name changed in letter case", "boss", "Boss", "", false, "Boss"},
        {"own password changed", "boss", "", "new", false, "boss"},
        {"own name and password changed", "boss", "chief", "new", false, "chief"},
        {"another user renamed", "clerk", "teller", "", false, "boss"},
        {"own row deleted", "boss", "", "", true, "boss"},
    };
    int made = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = MakeCompany("self" + std::to_string(made++), "Acme Ltd", "2024.0",
                                           {{"boss", "b", true, true}, {"clerk", "c", true}});
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        script_.OnModal(Login("boss", "b"));
        ASSERT_TRUE(main->LoginUser());
        main->EnableCompanyCommands(true);
        auto* list = new TfrmUsers();
        list->Show();
        ASSERT_TRUE(main->tblUsers->Locate("UserName", Variant(std::string(c.Edited)), {}));
        if (c.Deleted) {
            script_.Answer(mrOk);  // "Delete 'boss'?"
            list->mnuDeleteClick();
        } else {
            auto* user = new TfrmUser();
            ASSERT_TRUE(user->tblUsers->Locate("UserName", Variant(std::string(c.Edited)), {}));
            user->Show();
            user->tblUsers->Edit();
            if (*c.Name) user->tblUsers->FieldByName("UserName")->SetAsString(c.Name);
            if (*c.Password) user->tblUsers->FieldByName("Password")->SetAsString(c.Password);
            user->btnOKClick();
        }
        EXPECT_EQ(main->CurrentUserName, QLatin1String(c.After));
        // The next commands: Security's, and one of another right.
        const std::size_t shown = script_.Texts().size();
        if (c.Deleted) {
            script_.Answer(mrOk).Answer(mrOk);
            EXPECT_FALSE(main->HasAccess("Security", "Security"));
            EXPECT_FALSE(main->HasAccess("GLAccounts", "GL Accounts"));
            const std::vector<QString> texts = script_.Texts();
            EXPECT_EQ(std::vector<QString>(texts.begin() + static_cast<std::ptrdiff_t>(shown), texts.end()),
                      (std::vector<QString>{"boss is not allowed access to Security.",
                                            "boss is not allowed access to GL Accounts."}));
        } else {
            EXPECT_TRUE(main->HasAccess("Security", "Security"));
            EXPECT_TRUE(main->HasAccess("GLAccounts", "GL Accounts"));
            EXPECT_EQ(script_.Texts().size(), shown);
            // A write goes through: another user saved.
            auto* other = new TfrmUser();
            other->tblUsers->Insert();
            other->tblUsers->FieldByName("UserName")->SetAsString("newbie");
            RunGuarded([&] { other->btnOKClick(); });
            EXPECT_EQ(script_.Texts().size(), shown);
            EXPECT_TRUE(TStoredUsers().Find("newbie").has_value());
        }
        for (TForm* form : std::vector<TForm*>(Application().Forms()))
            if (form != main) delete form;
        Application().ProcessMessages();
        main->CloseCompanyForms();
    }
}

// The login, Your Company, Users and title-bar notice windows saved as images in
// OSTREL_SCREENSHOT_DIR when that variable is set (for looking at them; run
// under Xvfb with QT_QPA_PLATFORM=xcb).
// Fault pinned: a user name one past its field's length, then a click on
// the GL tab: the refusal was told once, but the GL page came up with the
// name box hidden behind it. The refused box stays in view with the focus.
TEST_F(UsersWindowsTest, ARefusedNameStaysInViewWhenAnotherPageIsClicked) {
    const QString folder = MakeCompany("tab", "Acme Ltd", "2024.0", {{"Ann", "a", true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    QPointer<TfrmUser> user = new TfrmUser();
    user->tblUsers->Append();
    user->Show();
    QApplication::setActiveWindow(user);
    Application().ProcessMessages();
    TypeInto(*user, user->editUserName, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJK");
    script_.Answer(mrOk);
    QTabBar* tabs = user->PageControl1->tabBar();
    QMouseEvent press(QEvent::MouseButtonPress, tabs->tabRect(1).center(), tabs->mapToGlobal(tabs->tabRect(1).center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, tabs->tabRect(1).center(),
                        tabs->mapToGlobal(tabs->tabRect(1).center()), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &release);
    Application().ProcessMessages();
    EXPECT_EQ(script_.Texts(), std::vector<QString>{"User Name must not be longer than 30 characters."});
    EXPECT_EQ(user->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(user->editUserName->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), user->editUserName);
    user->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

TEST_F(UsersWindowsTest, ScreenshotsOfTheWindows) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    // At the screen's own scale (QT_FONT_DPI=120 for 1.25).
    Application().SetPixelsPerInch(0);
    ScreenScale = Application().PixelsPerInch() / 96.0;
    const QString folder = MakeCompany("shots", "Acme Ltd", "2024.0", {{"Ann", "secret", true, true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    };
    TfrmDatabaseLogin login(folder, "Ann");
    login.editPassword->setText("secret");
    save(&login, "login");
    login.hide();
    auto* company = new TfrmCompany();
    company->Show();
    save(company, "your_company");
    auto* list = new TfrmUsers();
    list->Show();
    save(list, "users");
    auto* user = new TfrmUser();
    user->tblUsers->First();
    user->Show();
    save(user, "user");
    auto* notice = new TfrmWin10TitlebarMsg();
    notice->Show();
    save(notice, "titlebar_notice");
}

}  // namespace
}  // namespace ostrel
