#include "ledger/gl_accounts_form.h"

#include <QComboBox>

#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_grid.h"

namespace ostrel {
namespace {

using ChartOfAccountsTest = LedgerTest;

TEST_F(ChartOfAccountsTest, UsageCheckRefusesWithTheFirstUseFound) {
    AddAccount(5, "1000", "Cash");
    AddAccount(6, "2000", "Payables");
    struct Case {
        const char* table;
        std::vector<std::pair<const char*, Variant>> rows;  // one row per entry, all on table
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"GLActual", {{"Amount1", Variant(100.0)}}, "GL Totals data exists for this account"},
        {"GLActual", {{"OpeningBal", Variant(-0.01)}}, "GL Totals data exists for this account"},
        {"GLActual", {{"Amount12", Variant(0.0001)}}, "GL Totals data exists for this account"},
        {"GLBudget", {{"GLAccountID", Variant(5)}}, "Budget data exists for this account"},
        {"GLHist", {{"GLAccountID", Variant(5)}}, "GL History exists for this account"},
        {"JVDet", {{"GLAccountID", Variant(5)}}, "JV(s) exist for this account"},
        {"APInvDet", {{"GLAccountID", Variant(5)}}, "AP Invoice(s) exist for this account"},
        {"ARInvPmt", {{"WriteOffGLAccountID", Variant(5)}}, "AR Payment(s) exist for this account"},
        {"Item", {{"SalesGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Item", {{"COGSGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Item", {{"InventoryGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Tax", {{"TaxGLAccountID", Variant(5)}}, "Tax(s) exist for this account"},
        {"Currency", {{"DfltWriteOffGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"APGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"GainLossExchangeGLAccntID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"APDiscGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"ARGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"ARDiscGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Bank", {{"BankGLAccountID", Variant(5)}}, "Bank(s) exist for this account"},
    };
    auto* chart = new TfrmGLAccounts();
    for (const Case& c : cases) {
        for (const auto& [field, value] : c.rows) {
            if (std::string(c.table) == "GLActual") {
                AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2024)}, {field, value}});
            } else {
                AddRow((std::string(c.table) + ".DAT").c_str(), {{field, value}});
            }
        }
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Delete '1000: Cash'?",
                                                        std::string("Unable to delete '1000: Cash'...\n") + c.reason +
                                                            "."}))
            << c.table << " " << c.rows.front().first;
        EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 5"), 1);
        Empty(c.table);
    }
    // The first use met is the one named: budget rows come before history rows.
    AddRow("GLHist.DAT", {{"GLAccountID", Variant(5)}});
    AddRow("GLBudget.DAT", {{"GLAccountID", Variant(5)}});
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    script_.Answer(mrOk).Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts().back(), "Unable to delete '1000: Cash'...\nBudget data exists for this account.");
}

TEST_F(ChartOfAccountsTest, UsageCheckReadsTheCompanyDefaults) {
    AddAccount(5, "1000", "Cash");
    auto* chart = new TfrmGLAccounts();
    TVOVIDATable& company = *main->tblCompany;
    for (auto [field, reason] : {std::pair{"DfltSalesGLAccountID", "Default Sales GL Account"},
                                 std::pair{"DfltCOGSGLAccountID", "Default Cost of Goods Sold GL Account"},
                                 std::pair{"DfltInventoryGLAccountID", "Default Inventory GL Account"}}) {
        company.Edit();
        company.FieldByName(field)->SetAsInteger(5);
        company.Post();
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts().back(),
                  std::string("Unable to delete '1000: Cash'...\nYour Company uses this account (") + reason + ")");
        company.Edit();
        company.FieldByName(field)->Clear();
        company.Post();
    }
    // Null company fields never match, so account 0 never exists; the account goes.
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt"), 0);
}

TEST_F(ChartOfAccountsTest, DeleteRemovesZeroSumRowsAndCancelDeletesNothing) {
    AddAccount(5, "1000", "Cash");
    AddAccount(6, "2000", "Payables");
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2023)}, {"Amount1", Variant(100.0)},
                            {"Amount2", Variant(-100.0)}});
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2024)},
                            {"OpeningBal", Variant(0.00000005)}});
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(6)}, {"GLYear", Variant(2024)}});
    auto* chart = new TfrmGLAccounts();
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    script_.Answer(mrCancel);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt"), 2);
    EXPECT_EQ(Count("GLActual"), 3);

    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 6"), 1);
}

TEST_F(ChartOfAccountsTest, SubAccountUsageCheckLooksAtItsLevelOnly) {
    AddSubAccount(3, 4, "10", "Branch");
    auto* chart = new TfrmGLAccounts();
    chart->cboSubaccount->setCurrentIndex(3);
    chart->cboSubaccountChange();
    const std::pair<const char*, const char*> uses[] = {
        {"GLBudget", "SubAccount3ID"}, {"GLHist", "SubAccount3ID"}, {"JVDet", "SubAccount3ID"},
        {"APInvDet", "SubAccount3ID"}, {"ARInvPmt", "WriteOffSubAccount3ID"}, {"Item", "InventorySubAccount3ID"},
        {"Item", "COGSSubAccount3ID"}, {"Item", "SalesSubAccount3ID"}};
    const char* reasons[] = {"Budget data exists", "GL History exists", "JV(s) exist", "AP Invoice(s) exist",
                             "AR Payment(s) exist", "Item(s) exist", "Item(s) exist", "Item(s) exist"};
    for (std::size_t i = 0; i < std::size(uses); ++i) {
        AddRow((std::string(uses[i].first) + ".DAT").c_str(), {{uses[i].second, Variant(4)}});
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts().back(),
                  std::string("Unable to delete '10: Branch'...\n") + reasons[i] + " for this subaccount.");
        Empty(uses[i].first);
    }
    // Level 1 and the account fields of other tables are not this level's uses.
    AddRow("GLHist.DAT", {{"SubAccount1ID", Variant(4)}, {"GLAccountID", Variant(4)}});
    AddRow("Tax.DAT", {{"TaxGLAccountID", Variant(4)}});
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"SubAccount3ID", Variant(4)}, {"GLYear", Variant(2024)}});
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '10: Branch'?"});
    EXPECT_EQ(Count("GLAcSub3"), 0);
    EXPECT_EQ(Count("GLActual"), 0);
}

TEST(GLActualStatements, KeepTheirLinesAndTolerance) {
    const std::vector<std::string> usage = GLActualUsageLines();
    ASSERT_EQ(usage.size(), 29u);
    EXPECT_EQ(usage[kGLActualConditionLine], "WHERE substitute");
    EXPECT_EQ(usage[2], "AND ((COALESCE(OpeningBal,0)");
    EXPECT_EQ(usage[3], "+ COALESCE(Amount1,0)");
    EXPECT_EQ(usage[14], "+ COALESCE(Amount12,0) < -0.0000001)");
    EXPECT_EQ(usage[15], "OR (COALESCE(OpeningBal,0)");
    EXPECT_EQ(usage[27], "+ COALESCE(Amount12,0) > 0.0000001))");
    EXPECT_EQ(usage[28], "TOP 1");
    const std::vector<std::string> clean = GLActualDeleteLines();
    ASSERT_EQ(clean.size(), 28u);
    EXPECT_EQ(clean[0], "DELETE FROM GLActual");
    EXPECT_EQ(clean[14], "+ COALESCE(Amount12,0) > -0.0000001)");
    EXPECT_EQ(clean[15], "AND (COALESCE(OpeningBal,0)");
    EXPECT_EQ(clean[27], "+ COALESCE(Amount12,0) < 0.0000001)");
}

TEST(JumpConditionLines, ByLevel) {
    EXPECT_EQ(JumpConditionLine("G.", "", 0, 7), "WHERE (G.GLAccountID = 7)");
    EXPECT_EQ(JumpConditionLine("H.", "H.", 2, 3), "WHERE (H.SubAccount2ID = 3)");
    EXPECT_EQ(JumpConditionLine("G.", "", 3, 9), "WHERE (SubAccount3ID = 9)");
    EXPECT_EQ(JumpConditionLine("G.", "", 1, std::nullopt), "");
}

}  // namespace
}  // namespace ostrel
