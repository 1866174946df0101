// The ledger's acceptance tests: a company made as a user makes one (the
// company database dialog and the New Company Wizard), accounts and
// sub-accounts saved through their dialogs, vouchers through the entry window,
// and the posting tables read back as text rows that compare exactly with rows
// worked out by hand.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companydb/company_database_form.h"
#include "companydb/company_schema.h"
#include "companydb/lookups_module.h"
#include "ledger/gl_account_form.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_post_form.h"
#include "ledger/ledger_common.h"
#include "platform/db_controls.h"
#include "platform/number_format.h"
#include "shell/command_windows.h"
#include "shell/getting_started_form.h"
#include "shell/tests/company_test_fixture.h"
#include "storage/components/query_component.h"
#include "storage/lib/date_time.h"

namespace ostrel {

class LedgerAcceptanceTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        RegisterCompanyDatabaseWindow();
        RegisterLedgerWindows();
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        lookUps_.reset();
        UnregisterCommandWindow("TfrmCompanyDatabase");
        CompanyTest::TearDown();
    }

    // Adds the company "Acme Ltd" in a new folder through the company database
    // dialog, whose New Company Wizard gets the fiscal year; opens it.
    void CreateCompany(int fiscalYear) {
        folder_ = home_.file("acme");
        const QString folder = QString::fromStdString(folder_);
        script_.OnModal([folder](TForm& form) {
            auto& dialog = static_cast<TfrmCompanyDatabase&>(form);
            dialog.editCompanyName->setText(QStringLiteral("Acme Ltd"));
            dialog.editDatabase->setText(folder);
            dialog.btnOK->click();
        });
        script_.OnModal([fiscalYear](TForm& form) {
            auto& wizard = static_cast<TfrmGettingStarted&>(form);
            QApplication::setActiveWindow(&wizard);
            TDBEdit* year = wizard.editFiscalYear;
            year->setFocus();
            year->setText(QString::number(fiscalYear));
            year->DataLink().EditForChange();
            year->DataLink().SetModified();
            wizard.btnNext->setFocus();
            wizard.btnNext->click();
            wizard.btnNext->click();  // Finish
        });
        ASSERT_EQ(main->ShowModalWindow("TfrmCompanyDatabase"), mrOk);
        NewTexts();
        ASSERT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), fiscalYear);
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }

    // A new GL account saved through its dialog.
    void NewAccount(const char* number, const char* name, int type) {
        QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
        dialog->tblGLAccnt->Insert();
        dialog->Show();
        dialog->tblGLAccnt->FieldByName("GLAccount")->SetAsString(number);
        dialog->tblGLAccnt->FieldByName("AccountName")->SetAsString(name);
        dialog->tblGLAccnt->FieldByName("AccountType")->SetAsInteger(type);
        RunGuarded([&] { dialog->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(dialog.isNull()) << number;
    }
    // A new sub-account of level 1 to 3 saved through its dialog.
    void NewSubAccount(int level, const char* code, const char* name) {
        QPointer<TfrmGLAccountSub> dialog = new TfrmGLAccountSub();
        dialog->OpenLevel(level);
        dialog->tblGLAcSub->Insert();
        dialog->Show();
        dialog->tblGLAcSub->FieldByName("SubAccount")->SetAsString(code);
        dialog->tblGLAcSub->FieldByName("SubAccountName")->SetAsString(name);
        RunGuarded([&] { dialog->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(dialog.isNull()) << code;
    }

    // One line as the user types it: a debit or a credit, the account, the
    // sub-account of each level (0: none) and a description (null: none).
    struct TLine {
        const char* Debit;
        const char* Credit;
        int Account;
        int Sub[3];
        const char* Description;
    };
    struct TVoucher {
        int Year, Month, Day;
        const char* Description;
        bool AutoReverse;
        std::vector<TLine> Lines;
    };
    // Types the lines of v into window's memory table.
    static void TypeLines(TfrmJV& window, const TVoucher& v) {
        vovida::TDateTime date;
        vovida::TryEncodeDate(v.Year, v.Month, v.Day, date);
        window.tblJV->FieldByName("TransDate")->SetAsDateTime(date);
        window.tblJV->FieldByName("TransDescription")->SetAsString(v.Description);
        window.tblJV->FieldByName("AutoReverse")->SetAsBoolean(v.AutoReverse);
        for (const TLine& line : v.Lines) {
            TVOVIDATable& t = *window.tblJVDet;
            t.Append();
            if (line.Debit) t.FieldByName("Debit")->SetText(line.Debit);
            if (line.Credit) t.FieldByName("Credit")->SetText(line.Credit);
            t.FieldByName("GLAccountID")->SetAsInteger(line.Account);
            for (int level = 1; level <= 3; ++level) {
                if (line.Sub[level - 1]) {
                    t.FieldByName("SubAccount" + std::to_string(level) + "ID")->SetAsInteger(line.Sub[level - 1]);
                }
            }
            if (line.Description) t.FieldByName("LineDescription")->SetAsString(line.Description);
            else t.FieldByName("LineDescription")->Clear();
            t.Post();
        }
    }
    // A voucher entered in a new entry window and saved with OK.
    void EnterVoucher(const TVoucher& v) {
        QPointer<TfrmJV> window = new TfrmJV();
        window->NewVoucher();
        window->Show();
        RunGuarded([&] { TypeLines(*window, v); });
        RunGuarded([&] { window->btnOKClick(); });
        Application().ProcessMessages();
        EXPECT_TRUE(window.isNull()) << v.Description;
        EXPECT_EQ(NewTexts(), std::vector<std::string>{}) << v.Description;
    }

    // Accounts of the wizard's starter chart, and Petty Cash made here.
    static constexpr int kBank = 1, kPayables = 3, kSales = 4, kRetained = 14, kSalary = 15, kOfficeSupplies = 18,
                         kPettyCash = 47;
    // Sub-accounts: North and South on level 1, Retail on level 2, Export on level 3.
    static constexpr int kNorth = 1, kSouth = 2, kRetail = 1, kExport = 1;

    // The company of both suites: fiscal year 2024, Petty Cash and the
    // sub-accounts made in their dialogs.
    void CreateLedger() {
        CreateCompany(2024);
        NewAccount("1010", "Petty Cash", 1);
        NewSubAccount(1, "N", "North");
        NewSubAccount(1, "S", "South");
        NewSubAccount(2, "R", "Retail");
        NewSubAccount(3, "X", "Export");
    }
    // The four vouchers (JVID 1 to 4, numbers 1001 to 1004): a cash sale in
    // 2024 period 3 on sub-accounts of levels 1 and 2, a salary accrual in
    // period 12 that reverses itself, supplies in period 7 on a level-3
    // sub-account (two lines on one key) and a deposit in 2025 period 2.
    void EnterVouchers() {
        const TVoucher vouchers[] = {
            {2024, 3, 10, "Cash sale", false,
             {{"1234.5678", nullptr, kBank, {kNorth, 0, 0}, nullptr},
              {nullptr, "1000.1234", kSales, {kNorth, 0, 0}, "north"},
              {nullptr, "234.4444", kSales, {kSouth, kRetail, 0}, "south retail"}}},
            {2024, 12, 31, "Accrued salary", true,
             {{"500.0001", nullptr, kSalary, {0, 0, 0}, "December"},
              {nullptr, "500.0001", kPayables, {0, 0, 0}, nullptr}}},
            {2024, 7, 15, "Supplies", false,
             {{"0.3333", nullptr, kOfficeSupplies, {0, 0, kExport}, "paper"},
              {"0.6667", nullptr, kOfficeSupplies, {0, 0, kExport}, "toner"},
              {nullptr, "1", kPettyCash, {0, 0, 0}, nullptr}}},
            {2025, 2, 2, "Deposit", false,
             {{"10.0001", nullptr, kBank, {0, 0, 0}, nullptr}, {nullptr, "10.0001", kSales, {0, 0, 0}, nullptr}}},
        };
        for (const TVoucher& v : vouchers) EnterVoucher(v);
    }

    // Posts through the posting dialog; its result.
    int Post() {
        QPointer<TfrmJVsPost> dialog = new TfrmJVsPost();
        RunGuarded([&] { dialog->btnOKClick(); });
        const int result = dialog->ModalResult();
        delete dialog;
        return result;
    }
    // Unposts a voucher through its entry window, answering Yes.
    void Unpost(int jvid) {
        QPointer<TfrmJV> window = new TfrmJV();
        window->OpenVoucher(jvid);
        window->Show();
        script_.Answer(mrYes);
        RunGuarded([&] { window->btnUnpostClick(); });
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"Unpost this JV?"});
        window->Close();
        Application().ProcessMessages();
    }

    // Rows of a statement on the company, each row's fields made into one text.
    std::vector<std::string> Rows(const std::string& select,
                                  const std::function<std::string(TVOVIDAQuery&)>& format) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add(select);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) rows.push_back(format(query));
        return rows;
    }
    // A money field as a four-decimal text ("-" for Null); a stored double that
    // is not the one nearest to its amount is marked with "?".
    static std::string Money(TField* field) {
        if (field->IsNull()) return "-";
        return MoneyText(StoredMoney(field)) + (MoneyToDouble(StoredMoney(field)) == field->AsFloat() ? "" : "?");
    }
    // The amount a money field holds (0 for Null), as the program reads it.
    static Currency StoredMoney(TField* field) {
        Currency value;
        if (!field->IsNull()) MoneyFromDouble(field->AsFloat(), value);
        return value;
    }
    static std::string MoneyText(Currency value) {
        const std::int64_t v = value.Value < 0 ? -value.Value : value.Value;
        std::string fraction = std::to_string(v % 10000);
        fraction.insert(0, 4 - fraction.size(), '0');
        return (value.Value < 0 ? "-" : "") + std::to_string(v / 10000) + "." + fraction;
    }
    static std::string Text(TField* field) { return field->IsNull() ? "-" : field->AsString(); }
    // The account key: "account/sub1/sub2/sub3".
    static std::string Key(TVOVIDAQuery& q) {
        return Text(q.FieldByName("GLAccountID")) + "/" + Text(q.FieldByName("SubAccount1ID")) + "/" +
               Text(q.FieldByName("SubAccount2ID")) + "/" + Text(q.FieldByName("SubAccount3ID"));
    }

    // JV: "JVID number year/period description [AR] posted|unposted amount".
    std::vector<std::string> JVRows() {
        return Rows("SELECT * FROM JV ORDER BY JVID", [](TVOVIDAQuery& q) {
            return Text(q.FieldByName("JVID")) + " " + Text(q.FieldByName("JVNumber")) + " " +
                   Text(q.FieldByName("GLYear")) + "/" + Text(q.FieldByName("GLPeriod")) + " " +
                   Text(q.FieldByName("TransDescription")) + (q.FieldByName("AutoReverse")->AsBoolean() ? " AR" : "") +
                   (q.FieldByName("Posted")->AsBoolean() ? " posted " : " unposted ") +
                   Money(q.FieldByName("JVAmount"));
        });
    }
    // GLHist in the order written: "JVID number source/type date key year/period
    // amount description", then " ids" when any header identifier is not 0 and
    // " reconciled" when a reconciliation flag is set.
    std::vector<std::string> HistRows() {
        return Rows("SELECT * FROM GLHist ORDER BY GLHistID", [](TVOVIDAQuery& q) {
            std::string ids;
            for (const char* id : {"VendorID", "APInvoiceID", "ChequeID", "CustomerID", "ARInvoiceID", "PaymentID",
                                   "AdjustmentID"}) {
                if (q.FieldByName(id)->IsNull() || q.FieldByName(id)->AsInteger() != 0) ids = " ids";
            }
            const bool reconciled = q.FieldByName("Reconciled")->AsBoolean() || q.FieldByName("Reconciling")->AsBoolean();
            return Text(q.FieldByName("JVID")) + " " + Text(q.FieldByName("JVNumber")) + " " +
                   Text(q.FieldByName("Source")) + "/" + Text(q.FieldByName("TransType")) + " " +
                   vovida::FormatDateTime("yyyy-mm-dd", q.FieldByName("TransDate")->AsDateTime()) + " " + Key(q) +
                   " " + Text(q.FieldByName("GLYear")) + "/" + Text(q.FieldByName("GLPeriod")) + " " +
                   Money(q.FieldByName("Amount")) + " " + Text(q.FieldByName("TransDescription")) + ids +
                   (reconciled ? " reconciled" : "");
        });
    }
    // GLActual in key order: "key year type: ob=opening p=amount ..." with the
    // fields that are not Null.
    std::vector<std::string> ActualRows() {
        return Rows("SELECT * FROM GLActual ORDER BY GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear",
                    [](TVOVIDAQuery& q) {
                        std::string row = Key(q) + " " + Text(q.FieldByName("GLYear")) + " " +
                                          Text(q.FieldByName("ActualBudget")) + ":";
                        if (!q.FieldByName("OpeningBal")->IsNull()) row += " ob=" + Money(q.FieldByName("OpeningBal"));
                        for (int p = 1; p <= 12; ++p) {
                            TField* amount = q.FieldByName("Amount" + std::to_string(p));
                            if (!amount->IsNull()) row += " " + std::to_string(p) + "=" + Money(amount);
                        }
                        return row;
                    });
    }
    // Amount rows in the order of ActualRows: by account number, then as text
    // (a Null sub-account, "-", before a number).
    static std::vector<std::string> SortedByAccount(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
            const int na = std::stoi(a), nb = std::stoi(b);
            return na != nb ? na < nb : a < b;
        });
        return rows;
    }
    // The years whose opening balances, or one of whose period amounts, do not
    // sum to zero, with the column: "2025 ob", "2024 7".
    std::vector<std::string> Unbalanced() {
        std::string columns = "SUM(OpeningBal)";
        for (int p = 1; p <= 12; ++p) columns += ", SUM(Amount" + std::to_string(p) + ")";
        std::vector<std::string> found;
        Rows("SELECT GLYear, " + columns + " FROM GLActual GROUP BY GLYear", [&](TVOVIDAQuery& q) {
            for (int column = 1; column <= 13; ++column) {
                TField* sum = q.Fields()[column];
                Currency value;
                if (!sum->IsNull()) Currency::FromDouble(sum->AsFloat(), value);
                if (value.Value != 0) {
                    found.push_back(q.Fields()[0]->AsString() + (column == 1 ? " ob" : " " + std::to_string(column - 1)));
                }
            }
            return std::string();
        });
        return found;
    }

    // The opening balances that year's posted history gives year + 1, as the
    // year-end carries them: each key's opening balance of year (GLActual) plus
    // its history rows of year; the keys of revenue, expense and the
    // retained-earnings account summed onto that account without sub-accounts.
    // "key: amount" for the amounts that are not zero, in account order.
    std::vector<std::string> OpeningsFromHistory(int year) {
        const std::string y = std::to_string(year);
        std::map<std::string, bool> income;  // account id -> closes into retained earnings
        std::string retainedKey;
        Rows("SELECT GLAccountID, AccountType, RetainedEarnings FROM GLAccnt", [&](TVOVIDAQuery& q) {
            const int type = q.Fields()[1]->AsInteger();
            const bool retained = type == 5 && q.Fields()[2]->AsBoolean();
            if (retained) retainedKey = q.Fields()[0]->AsString() + "/-/-/-";
            income[q.Fields()[0]->AsString()] = type == 3 || type == 4 || retained;
            return std::string();
        });
        std::map<std::string, Currency> closing;
        auto add = [&](TVOVIDAQuery& q, const char* field) {
            const std::string account = Text(q.FieldByName("GLAccountID"));
            closing[income.at(account) ? retainedKey : Key(q)] += StoredMoney(q.FieldByName(field));
            return std::string();
        };
        Rows("SELECT * FROM GLActual WHERE GLYear = " + y, [&](TVOVIDAQuery& q) { return add(q, "OpeningBal"); });
        Rows("SELECT * FROM GLHist WHERE GLYear = " + y, [&](TVOVIDAQuery& q) { return add(q, "Amount"); });
        std::vector<std::string> rows;
        for (const auto& [key, amount] : closing) {
            if (amount.Value != 0) rows.push_back(key + ": " + MoneyText(amount));
        }
        return SortedByAccount(rows);
    }
    // The opening balances stored for year that are not zero, in the form of
    // OpeningsFromHistory.
    std::vector<std::string> StoredOpenings(int year) {
        std::vector<std::string> rows;
        Rows("SELECT * FROM GLActual WHERE GLYear = " + std::to_string(year), [&](TVOVIDAQuery& q) {
            const Currency amount = StoredMoney(q.FieldByName("OpeningBal"));
            if (amount.Value != 0) rows.push_back(Key(q) + ": " + MoneyText(amount));
            return std::string();
        });
        return SortedByAccount(rows);
    }
    // The company's fiscal year as stored.
    int StoredYear() {
        const auto year = [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); };
        return std::stoi(Rows("SELECT FiscalYear FROM Company", year).at(0));
    }

    // Closes every window but the main window.
    void CloseOtherForms() {
        for (TForm* form : std::vector<TForm*>(Application().Forms())) {
            if (form != main) form->Close();
        }
        Application().ProcessMessages();
    }
    // What the verification of each company table reported beyond its start
    // and end, with the company closed (verifying needs each table for itself).
    std::vector<std::string> VerifyProblems() {
        CloseOtherForms();
        lookUps_.reset();
        main->tblCompany->Close();
        std::vector<std::string> problems;
        for (const TCompanyTable& table : CompanyTables()) {
            TVOVIDAQuery query(nullptr);
            query.SetSessionName("mySession");
            query.SetDatabaseName("myDatabase");
            bool completed = false;
            query.OnVerifyLog = [&](TObject*, const std::string& line) {
                if (line.rfind("Verification of table ", 0) != 0) problems.push_back(std::string(table.Name) + ": " + line);
                if (line.find(" completed at ") != std::string::npos) completed = true;
            };
            query.SQL().Add(std::string("VERIFY TABLE ") + table.Name);
            query.ExecSQL();
            if (!completed) problems.push_back(std::string(table.Name) + ": not verified");
        }
        return problems;
    }

    // The texts shown since the last call.
    std::vector<std::string> NewTexts() {
        std::vector<std::string> texts;
        const auto& all = script_.Messages();
        for (; seen_ < all.size(); ++seen_) texts.push_back(all[seen_].text.toStdString());
        return texts;
    }

    std::string folder_;
    std::unique_ptr<TdmLookUps> lookUps_;

private:
    std::size_t seen_ = 0;
};

}  // namespace ostrel
