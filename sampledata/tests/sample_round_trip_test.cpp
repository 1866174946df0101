// The sample company's files that go out and come back: the GL Budget
// window's export imported again by the budget import under several regions,
// and a chart of accounts saved by a spreadsheet as UTF-8 text (with its
// byte-order mark) imported by the account import.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <filesystem>

#include "balances/gl_budget_form.h"
#include "balances/import_gl_budget_form.h"
#include "balances/tests/balances_test_support.h"
#include "companydb/lookups_module.h"
#include "ledger/import_gl_accounts_form.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "tests/support/regional_formats.h"

namespace ostrel {
namespace {

class SampleRoundTripTest : public SampleCompanyTest {
protected:
    void SetUp() override {
        SampleCompanyTest::SetUp();
        folder_ = MakeSample("sample", Day(2026, 5, 5), TSampleCountry::Canada);
        CloseSession();
        ASSERT_TRUE(main->OpenCompany(QStringLiteral("Sample Data"), QString::fromStdString(folder_)));
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }
    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        lookUps_.reset();
        SampleCompanyTest::TearDown();
    }
    // The messages shown since the last call.
    std::vector<std::string> NewTexts() {
        std::vector<std::string> texts;
        const auto& all = script_.Messages();
        for (; seen_ < all.size(); ++seen_) texts.push_back(all[seen_].text.toStdString());
        return texts;
    }
    // Runs an import dialog's OK on file; the dialog closes with OK.
    template <class Dialog>
    void Import(const std::string& file) {
        auto* dialog = new Dialog();
        dialog->editFileFrom->setText(QString::fromStdString(file));
        RunGuarded([&] { dialog->btnOKClick(); });
        EXPECT_EQ(dialog->ModalResult(), mrOk);
        delete dialog;
    }
    // A table's rows as text, in record order.
    static std::vector<std::string> Lines(const char* table) {
        std::vector<std::string> lines;
        for (const auto& row : Rows(table).Rows) {
            std::string line;
            for (const auto& [name, value] : row) line += name + "=" + (value.IsNull() ? "<null>" : VarToStr(value)) + ";";
            lines.push_back(line);
        }
        return lines;
    }

    std::string folder_;
    std::unique_ptr<TdmLookUps> lookUps_;
    std::size_t seen_ = 0;
};

// Pins the budget's own export that couldn't be imported back without a
// question per account without a budget (57 of them on the sample company),
// and the import that refused the name its export wrote ("Бюджет.csv"): under
// each region, the export of the sample budgets, saved in a folder and under a
// name Windows-1252 lacks, imports back with no question, every budget row as
// it was.
TEST_F(SampleRoundTripTest, TheBudgetExportImportsBackWithoutAQuestion) {
    const std::vector<std::string> before = Lines("GLBudget.DAT");
    ASSERT_GT(before.size(), 10u);
    std::filesystem::create_directories(home_.file("Документы"));
    const std::string path = home_.file("Документы/Бюджет.csv");
    for (const char* region : {"C", "en_ZA", "ru_RU", "el_GR", "zh_CN", "ja_JP"}) {
        SCOPED_TRACE(region);
        testsupport::RegionalFormats formats{QLocale(QLatin1String(region))};
        auto* window = new TfrmGLBudget();
        {
            SaveTo dialog(QString::fromStdString(path));
            window->mnuExportClick();
        }
        window->Close();
        Import<TfrmImportGLBudget>(path);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{});
        EXPECT_EQ(Lines("GLBudget.DAT"), before);
    }
}

// Pins the byte-order mark kept inside the first account number ("ï»¿9001",
// listed last and found by nothing): a file saved as UTF-8 by a spreadsheet
// imports its first account as typed.
TEST_F(SampleRoundTripTest, AccountsSavedAsUtf8TextImportAsTyped) {
    home_.write("accounts.csv", "\xEF\xBB\xBF" "9001,Bom First,A\r\n9002,Caf\xC3\xA9 Cr\xC3\xA8me,E\r\n");
    Import<TfrmImportGLAccounts>(home_.file("accounts.csv"));
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    const TSampleRows accounts = Rows("GLAccnt.DAT");
    EXPECT_EQ(VarToStr(accounts.Find("GLAccount", Variant("9001")).at("AccountName")), "Bom First");
    // Read as UTF-8, kept in Windows-1252: not "CafÃ© CrÃ¨me".
    EXPECT_EQ(VarToStr(accounts.Find("GLAccount", Variant("9002")).at("AccountName")), "Caf\xE9 Cr\xE8me");
    for (const auto& row : accounts.Rows) {
        EXPECT_EQ(VarToStr(row.at("GLAccount")).find('\xEF'), std::string::npos) << VarToStr(row.at("GLAccount"));
    }
}

}  // namespace
}  // namespace ostrel
