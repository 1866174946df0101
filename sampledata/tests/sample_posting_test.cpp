// The sample vouchers posted with the ledger's posting: the trial balance
// balances, and both sample statements are well formed, cover the chart of
// accounts and agree with the posted lines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "companydb/pack_form.h"
#include "ledger/jv_posting.h"
#include "reports/statement_validation.h"
#include "sampledata/tests/sample_test_fixture.h"

namespace ostrel {
namespace {

using TRow = std::map<std::string, Variant>;

struct TAccount {
    std::string Number;
    int Type;
};

// A statement line as the designer keeps it, with its ranges and links.
struct TLine {
    std::string Heading, Type;
    std::vector<std::pair<std::string, std::string>> Ranges;  // to "" for one account
    std::vector<int> Totals;
};

bool IsDetail(const std::string& type) { return type.rfind("Detail", 0) == 0; }
bool IsTotal(const std::string& type) { return type.rfind("Total", 0) == 0; }

bool InRange(const std::string& account, const std::pair<std::string, std::string>& range) {
    if (range.second.empty()) return account == range.first;
    return account >= range.first && account <= range.second;
}

class SamplePostingTest : public SampleCompanyTest {
protected:
    std::map<int, TLine> Statement(int stmt) {
        std::map<int, TLine> lines;
        for (const TRow& r : Rows("FStmtLin").Rows) {
            if (r.at("StmtID").AsInteger() != stmt) continue;
            TLine& line = lines[r.at("Seq").AsInteger()];
            line.Heading = r.at("LineHeading").IsNull() ? "" : r.at("LineHeading").AsString();
            line.Type = r.at("LineType").AsString();
        }
        for (const TRow& r : Rows("FStmtLAc").Rows) {
            if (r.at("StmtID").AsInteger() != stmt) continue;
            const std::string to = r.at("AccountTo").IsNull() ? "" : r.at("AccountTo").AsString();
            lines.at(r.at("Seq").AsInteger()).Ranges.push_back({r.at("AccountFrom").AsString(), to});
        }
        for (const TRow& r : Rows("FStmtLTo").Rows) {
            if (r.at("StmtID").AsInteger() != stmt) continue;
            lines.at(r.at("Seq").AsInteger()).Totals.push_back(r.at("TotalLineSeq").AsInteger());
        }
        return lines;
    }

    // Each detail line has ranges and links, each total is made of details of
    // its own kind, and the accounts the statement's family expects occur once.
    void CheckStructureAndCoverage(const std::map<int, TLine>& lines, bool netChange,
                                   const std::map<int, TAccount>& accounts) {
        std::map<int, int> detailsOfTotal;
        for (const auto& [seq, line] : lines) {
            if (!IsDetail(line.Type)) {
                EXPECT_TRUE(line.Ranges.empty() && line.Totals.empty()) << seq;
                continue;
            }
            EXPECT_FALSE(line.Ranges.empty()) << seq;
            EXPECT_FALSE(line.Totals.empty()) << seq;
            for (int total : line.Totals) {
                ASSERT_TRUE(lines.count(total)) << seq;
                const TLine& t = lines.at(total);
                ASSERT_TRUE(IsTotal(t.Type)) << seq << " adds to " << total;
                const std::string kind = t.Type.substr(5);  // "", " Revenue" or " Li Eq"
                const bool incomeTotal = t.Heading == "Income Before Tax" || t.Heading == "Net Income";
                EXPECT_TRUE(line.Type == "Detail" + kind || (incomeTotal && line.Type == "Detail"))
                    << seq << " " << line.Type << " adds to " << t.Type;
                ++detailsOfTotal[total];
            }
        }
        for (const auto& [seq, line] : lines) {
            if (IsTotal(line.Type)) {
                EXPECT_GT(detailsOfTotal[seq], 0) << seq;
            }
        }
        for (const auto& [id, account] : accounts) {
            int occurrences = 0;
            for (const auto& [seq, line] : lines) {
                for (const auto& range : line.Ranges) occurrences += InRange(account.Number, range);
            }
            const bool expected = !netChange || account.Type == 3 || account.Type == 4;
            EXPECT_EQ(occurrences, expected ? 1 : 0) << "account " << account.Number;
        }
    }

    // The signed amount of each line from per-account balances: a detail line
    // sums its ranges, a total line its linked details.
    static std::map<int, std::int64_t> LineAmounts(const std::map<int, TLine>& lines,
                                                   const std::map<std::string, std::int64_t>& balances) {
        std::map<int, std::int64_t> amounts;
        for (const auto& [seq, line] : lines) {
            if (!IsDetail(line.Type)) continue;
            for (const auto& [number, balance] : balances) {
                for (const auto& range : line.Ranges) {
                    if (InRange(number, range)) amounts[seq] += balance;
                }
            }
            for (int total : line.Totals) amounts[total] += amounts[seq];
        }
        return amounts;
    }
};

TEST_F(SamplePostingTest, PostedVouchersBalanceAndBothStatementsAgreeWithTheLedger) {
    for (vovida::TDateTime today : {Day(2027, 1, 15), Day(2026, 6, 10)}) {
        SCOPED_TRACE(vovida::FormatDateTime("yyyy-mm-dd", today));
        MakeSample(vovida::FormatDateTime("yyyymmdd", today), today, TSampleCountry::Australia);
        EXPECT_EQ(PostJournalVouchers(), mrOk);
        for (const TRow& v : Rows("JV").Rows) EXPECT_TRUE(v.at("Posted").AsBoolean()) << v.at("JVID").AsInteger();

        std::map<int, TAccount> accounts;
        for (const TRow& a : Rows("GLAccnt").Rows) {
            accounts[a.at("GLAccountID").AsInteger()] = {a.at("GLAccount").AsString(), a.at("AccountType").AsInteger()};
        }
        // The trial balance from the posted lines, and the same from the period amounts.
        std::map<std::string, std::int64_t> fromHistory, fromActual;
        std::int64_t total = 0;
        for (const TRow& h : Rows("GLHist").Rows) {
            const std::int64_t amount = h.at("Amount").AsCurrency().Value;
            fromHistory[accounts.at(h.at("GLAccountID").AsInteger()).Number] += amount;
            total += amount;
        }
        EXPECT_EQ(total, 0);
        for (const TRow& a : Rows("GLActual").Rows) {
            std::int64_t& balance = fromActual[accounts.at(a.at("GLAccountID").AsInteger()).Number];
            for (const char* field : {"OpeningBal", "Amount1", "Amount2", "Amount3", "Amount4", "Amount5", "Amount6",
                                      "Amount7", "Amount8", "Amount9", "Amount10", "Amount11", "Amount12"}) {
                if (!a.at(field).IsNull()) balance += a.at(field).AsCurrency().Value;
            }
        }
        EXPECT_EQ(fromActual, fromHistory);

        const std::map<int, TLine> income = Statement(0), balance = Statement(1);
        CheckStructureAndCoverage(income, true, accounts);
        CheckStructureAndCoverage(balance, false, accounts);
        // The statement designer's Validate finds nothing to ask about either.
        for (int stmt : {0, 1}) {
            EXPECT_TRUE(FindStructureProblems(stmt).empty()) << stmt;
            const TCoverageResult coverage = CheckAccountCoverage(stmt);
            EXPECT_TRUE(coverage.AllClear) << stmt;
            EXPECT_EQ(coverage.IncomeStatement, stmt == 0);
        }
        const auto incomeAmounts = LineAmounts(income, fromActual);
        const auto balanceAmounts = LineAmounts(balance, fromActual);
        EXPECT_EQ(incomeAmounts, LineAmounts(income, fromHistory));
        EXPECT_EQ(balanceAmounts, LineAmounts(balance, fromHistory));

        // Total Assets (Seq 11) against Total Liabilities & Equity (Seq 24),
        // which prints with its sign reversed.
        EXPECT_NE(balanceAmounts.at(11), 0);
        EXPECT_EQ(balanceAmounts.at(11), -balanceAmounts.at(24));
        // Net Income (Seq 27) is the year's part of Total Equity (Seq 22):
        // everything but retained earnings.
        auto posted = [&](const char* number) { return fromHistory.count(number) ? fromHistory.at(number) : 0; };
        EXPECT_EQ(incomeAmounts.at(27), balanceAmounts.at(22) - posted("3110"));
        // Net Sales (Seq 6): sales less cost of goods sold.
        EXPECT_NE(incomeAmounts.at(6), 0);
        EXPECT_EQ(incomeAmounts.at(6),
                  posted("4000") + posted("4910") + posted("4920") + posted("4930") + posted("5000"));
    }
}

// A voucher that lost lines with a damaged lines table (repaired by Pack/Repair)
// was posted as it stood, and the trial balance no longer balanced.
TEST_F(SamplePostingTest, AfterARepairOfDamagedVoucherTablesOnlyBalancedVouchersPost) {
    const struct {
        const char* table;
        bool cutEnd;  // else a block of the last records overwritten
    } cases[] = {{"JVDet", true}, {"JVDet", false}, {"JV", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.cutEnd ? " cut" : " overwritten"));
        const std::string folder = MakeSample("damaged" + std::to_string(++n), Day(2027, 1, 15),
                                              TSampleCountry::Australia);
        main->tblCompany->Open();
        main->tblCompany->Close();
        CloseSession();
        const std::string data = folder + "/" + c.table + ".dat";
        std::string bytes;
        {
            std::ifstream in(data, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (c.cutEnd) bytes.resize(bytes.size() - 100);
        else std::fill_n(bytes.end() - 300, 48, '\x5A');
        {
            std::ofstream out(data, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
        auto* pack = new TfrmPack();
        script_.Answer(mrOk);  // the report
        RunGuarded([&] { pack->btnOKClick(); });
        delete pack;
        ASSERT_FALSE(script_.Messages().empty());
        const std::string report = script_.Messages().back().text.toStdString();
        EXPECT_NE(report.find(std::string(c.table) + ": repaired, "), std::string::npos) << report;
        {
            std::ifstream in(folder + "/" + c.table + ".dbk", std::ios::binary);
            const std::string kept(std::istreambuf_iterator<char>(in), {});
            EXPECT_TRUE(kept == bytes) << "the backup is not the damaged original";
        }

        // The vouchers whose lines no longer balance, from the lines themselves.
        std::map<int, std::int64_t> sums;
        for (const TRow& v : Rows("JV").Rows) sums[v.at("JVID").AsInteger()] = 0;
        for (const TRow& l : Rows("JVDet").Rows) {
            const int jvid = l.at("JVID").AsInteger();
            if (sums.count(jvid) && !l.at("GLAmount").IsNull()) sums[jvid] += l.at("GLAmount").AsCurrency().Value;
        }
        std::set<std::string> unbalanced;
        for (const TRow& v : Rows("JV").Rows) {
            if (sums.at(v.at("JVID").AsInteger()) != 0) unbalanced.insert("JV " + VarToStr(v.at("JVNumber")) + " ");
        }
        std::string refusal;
        try {
            EXPECT_EQ(PostJournalVouchers(), mrOk);
        } catch (const vovida::EDatabaseError& e) {
            refusal = e.what();
        }
        if (unbalanced.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            // The refusal says that nothing was posted and names one of them.
            const std::string nothing = "Nothing was posted: ";
            bool named = false;
            for (const std::string& jv : unbalanced) named = named || refusal.rfind(nothing + jv, 0) == 0;
            EXPECT_TRUE(named) << refusal;
            EXPECT_NE(refusal.find(" is out of balance (debits "), std::string::npos) << refusal;
            EXPECT_TRUE(Rows("GLHist").Rows.empty());
        }
        // The trial balance's totals stay equal.
        std::int64_t debits = 0, credits = 0;
        for (const TRow& h : Rows("GLHist").Rows) {
            const std::int64_t amount = h.at("Amount").AsCurrency().Value;
            (amount > 0 ? debits : credits) += amount;
        }
        EXPECT_EQ(debits, -credits);
        std::int64_t actual = 0;
        for (const TRow& a : Rows("GLActual").Rows) {
            for (int p = 1; p <= 12; ++p) {
                const Variant& v = a.at("Amount" + std::to_string(p));
                if (!v.IsNull()) actual += v.AsCurrency().Value;
            }
        }
        EXPECT_EQ(actual, 0);
        if (c.table == std::string("JVDet") && c.cutEnd) {
            EXPECT_FALSE(unbalanced.empty()) << "a line was lost";
        }
        main->tblCompany->Close();
        CloseSession();
    }
}

}  // namespace
}  // namespace ostrel
