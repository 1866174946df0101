// GL Totals against GL History after damage, and the company record that
// decides the fiscal year: Pack/Repair, posting and Year-End on a company
// whose figures or record a repair lost. Each test's first line says which
// fault it pins.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "companydb/gl_figures.h"
#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "ledger/jv_posting.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "ledger/year_end_form.h"
#include "shell/command_windows.h"
#include "shell/company_form.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"

namespace ostrel {
namespace {

class LedgerFiguresTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        RegisterMaintenanceWindows();
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "2000", "Payables", 2);
        AddAccount(3, "4000", "Sales", 3);
        AddAccount(4, "5000", "Costs", 4);
        AddAccount(5, "3900", "Retained earnings", 5);
        ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 5)");
        SetFiscalYear(2025);
    }
    void SetFiscalYear(int year) {
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(year);
        main->tblCompany->Post();
    }
    // An unposted voucher of two lines: amount from credit to debit.
    void Voucher(int jvid, int year, int period, int debit, int credit, double amount) {
        AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(1000 + jvid)}, {"GLYear", Variant(year)},
                          {"GLPeriod", Variant(period)}, {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                          {"TransDate", Variant::FromDateTime(46000)}, {"TransDescription", Variant("Voucher")},
                          {"Posted", Variant(false)}, {"AutoReverse", Variant(false)}});
        AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(1)}, {"GLAccountID", Variant(debit)},
                             {"GLAmount", Variant(amount)}});
        AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(2)}, {"GLAccountID", Variant(credit)},
                             {"GLAmount", Variant(-amount)}});
    }
    // Every GLActual row as text, in key order.
    std::vector<std::string> Totals() {
        return StoredRows("SELECT GLAccountID, SubAccount1ID, GLYear, ActualBudget, OpeningBal, Amount1, Amount2, "
                          "Amount3, Amount4, Amount5, Amount6, Amount7, Amount8, Amount9, Amount10, Amount11, Amount12 "
                          "FROM GLActual ORDER BY GLAccountID, SubAccount1ID, GLYear");
    }
    int YearEnd() {
        QPointer<TfrmYearEnd> dialog = new TfrmYearEnd();
        RunGuarded([&] { dialog->btnOKClick(); });
        const int result = dialog->ModalResult();
        delete dialog;
        return result;
    }
    // The data file of a table of the open company with the company closed;
    // Change works on its bytes and slot offsets, then the company opens again.
    void Damage(const char* table, const std::function<void(std::string&, std::size_t first, std::size_t size)>& change) {
        const std::string folder = main->VOVIDADatabase1->Directory();
        lookUps_.reset();
        main->CloseCompanyForms();
        const std::string path = vovida::ResolveFileName(folder + "/" + table + ".dat");
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        in.close();
        const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const std::size_t size = vovida::GetLE16(at + 45);
        change(bytes, 512 + 768 * static_cast<std::size_t>(vovida::GetLE16(at + 47)), size);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
    }
    std::string Pack() {
        auto* pack = new TfrmPack();
        script_.Answer(mrOk);
        RunGuarded([&] { pack->btnOKClick(); });
        delete pack;
        return NewTexts().back();
    }
};

// GLActual record 21 dropped by a repair left the trial balance off by its
// amounts, and Year-End then carried them forward: the totals are made anew
// from history (as posting wrote them) and the openings of the next year are
// carried forward again, so every row is as it was.
TEST_F(LedgerFiguresTest, PackRepairMakesTheTotalsAnewFromHistoryAndCarriesTheOpenings) {
    Voucher(1, 2025, 3, 1, 3, 400);   // cash sale
    Voucher(2, 2025, 5, 4, 2, 150);   // costs owed
    Voucher(3, 2025, 7, 2, 1, 100);   // paid
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    ASSERT_EQ(YearEnd(), mrOk);       // 2026 openings carried
    Voucher(4, 2026, 1, 1, 3, 75);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    const std::vector<std::string> before = Totals();
    ASSERT_TRUE(CheckFigures(0).Agree());
    // The rows in the order written: cash, sales, costs, payables of 2025; the
    // openings of cash, payables and retained earnings of 2026; sales of 2026.
    // Cash of 2025 loses bytes, cash of 2026 (its opening and amount) its
    // status byte.
    Damage("GLActual", [](std::string& bytes, std::size_t first, std::size_t size) {
        ASSERT_EQ((bytes.size() - first) / size, 8u);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(first + 40), 8, '\xA5');
        bytes[first + 4 * size] = 1;
    });
    const std::string report = Pack();
    EXPECT_NE(report.find("GL Totals disagreed with GL History and were made anew from it"), std::string::npos) << report;
    EXPECT_NE(report.find("The opening balances of 2026 were carried forward again from 2025: 1000 Cash was 0.00, now 300.00."),
              std::string::npos)
        << report;
    EXPECT_EQ(Totals(), before);
    EXPECT_TRUE(CheckFigures(0).Agree());
}

// Each way Pack/Repair comes to mend GL Totals after a Year-End that carried
// a retained earnings account with its own row into the next year.
enum class TTotalsDamage { IndexRemoved, RowLost, CentOff, CentOffThirteenFigures };

const char* DamageText(TTotalsDamage damage) {
    const char* names[] = {"IndexRemoved", "RowLost", "CentOff", "CentOffThirteenFigures"};
    return names[static_cast<int>(damage)];
}
void PrintTo(TTotalsDamage damage, std::ostream* out) { *out << DamageText(damage); }
std::string DamageName(const ::testing::TestParamInfo<TTotalsDamage>& info) { return DamageText(info.param); }

class LedgerFiguresDamageTest : public LedgerFiguresTest, public ::testing::WithParamInterface<TTotalsDamage> {};

// Pins two faults. Pack/Repair's openings check compared the retained
// earnings account's own row (set to 0 with the year's equity rows) and the
// total the year-end carries into it as two entries, and wrote the 0: after
// GLActual.idx was removed or a GL Totals row lost, the next year's trial
// balance was off by the whole retained earnings. And a period amount a cent
// off its history in a sound record was named by the trial balance's warning,
// whose advice (Pack/Repair) then did nothing. After one run and after two,
// every row is as posting and Year-End wrote it and every year is in balance.
TEST_P(LedgerFiguresDamageTest, PackRepairLeavesEveryYearInBalance) {
    Voucher(1, 2025, 1, 1, 5, 1000);              // capital into retained earnings
    Voucher(2, 2025, 3, 1, 3, 400);               // cash sale
    Voucher(3, 2025, 5, 4, 2, 150);               // costs owed
    Voucher(4, 2025, 6, 4, 2, 6999999999999.93);  // a thirteen-figure cost
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    ASSERT_EQ(YearEnd(), mrOk);
    SetFiscalYear(2026);
    Voucher(5, 2026, 1, 1, 3, 75);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    const std::vector<std::string> before = Totals();
    const std::string folder = main->VOVIDADatabase1->Directory();
    std::string named;  // the disagreement the report names
    switch (GetParam()) {
    case TTotalsDamage::IndexRemoved:
        Damage("GLActual", [&](std::string&, std::size_t, std::size_t) {
            std::filesystem::remove(vovida::ResolveFileName(folder + "/GLActual.idx"));
        });
        break;
    case TTotalsDamage::RowLost:
        // The first row written, cash of 2025, loses its status byte.
        Damage("GLActual", [](std::string& bytes, std::size_t first, std::size_t) { bytes[first] = 1; });
        named = "1000 Cash, 2025: period 1 GL Totals 0.00, GL History 1,000.00";
        break;
    case TTotalsDamage::CentOff:
        ExecCompanySQL("UPDATE GLActual SET Amount5 = 150.01 WHERE GLAccountID = 4 AND GLYear = 2025");
        named = "5000 Costs, 2025: period 5 GL Totals 150.01, GL History 150.00";
        break;
    case TTotalsDamage::CentOffThirteenFigures:
        ExecCompanySQL("UPDATE GLActual SET Amount6 = 6999999999999.94 WHERE GLAccountID = 4 AND GLYear = 2025");
        named = "5000 Costs, 2025: period 6 GL Totals 6,999,999,999,999.94, GL History 6,999,999,999,999.93";
        break;
    }
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string report = Pack();
        if (run == 1) {
            EXPECT_NE(report.find("Trial balance check: the opening balances and each period of every year (2025, "
                                  "2026) sum to 0.00."),
                      std::string::npos)
                << report;
            if (!named.empty()) {
                EXPECT_NE(report.find("made anew from it (as posting writes them):\n" + named), std::string::npos)
                    << report;
            }
        } else {
            EXPECT_EQ(report, "Pack/Repair finished: 54 of 54 tables packed, none needed repair.");
        }
        EXPECT_EQ(Totals(), before);
        for (const TYearBalance& year : YearBalances()) EXPECT_TRUE(year.Balanced()) << year.Year;
        EXPECT_EQ(FiguresDisagreementText(2025), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, LedgerFiguresDamageTest,
                         ::testing::Values(TTotalsDamage::IndexRemoved, TTotalsDamage::RowLost, TTotalsDamage::CentOff,
                                           TTotalsDamage::CentOffThirteenFigures),
                         DamageName);

// Pins the fault where GL Totals were checked by history summed otherwise
// than exactly: 50,000,000,000,000.01 and 40,000,000,000,000.03 in one period
// sum to .04, as doubles to .03. They agree with the total posting wrote; a
// total a cent off is named to the cent.
TEST_F(LedgerFiguresTest, HistoryOfFourteenFiguresIsSummedExactly) {
    Voucher(1, 2025, 3, 4, 1, 50000000000000.01);
    Voucher(2, 2025, 3, 4, 1, 40000000000000.03);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    EXPECT_TRUE(CheckFigures(2025).Agree()) << FiguresDisagreementText(2025);
    EXPECT_EQ(MendFiguresFromHistory(true, false), std::vector<std::string>{});
    ExecCompanySQL("UPDATE GLActual SET Amount3 = 90000000000000.02 WHERE GLAccountID = 4");
    EXPECT_NE(FiguresDisagreementText(2025).find("5000 Costs, 2025: period 3 GL Totals 90,000,000,000,000.02, GL "
                                                 "History 90,000,000,000,000.04"),
              std::string::npos)
        << FiguresDisagreementText(2025);
}

// Openings that can't be vouched for: GL Totals of the year before lost a row
// in the same repair in which GL History lost one, so neither can make the
// other anew. The openings are named with what the year before carries and
// left as the year-end wrote them, and the trial balance check names the year
// the lost row leaves out of balance.
TEST_F(LedgerFiguresTest, OpeningsOfAYearThatCantBeVouchedForAreLeftAsTheyAre) {
    Voucher(1, 2025, 3, 1, 3, 400);  // cash sale
    Voucher(2, 2025, 5, 4, 2, 150);  // costs owed
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    ASSERT_EQ(YearEnd(), mrOk);
    SetFiscalYear(2026);
    const std::vector<std::string> before = Totals();
    // The rows in the order written: cash, sales, costs, payables of 2025.
    // Sales of 2025 loses its status byte, and the last history row bytes.
    Damage("GLActual", [](std::string& bytes, std::size_t first, std::size_t size) { bytes[first + size] = 1; });
    Damage("GLHist", [](std::string& bytes, std::size_t first, std::size_t size) {
        const std::size_t slotCount = (bytes.size() - first) / size;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(first + (slotCount - 1) * size + 40), 8, '\xA5');
    });
    const std::string report = Pack();
    EXPECT_NE(report.find("The opening balances of 2026 don't match the closing balances of 2025, whose GL Totals "
                          "lost rows that GL History can't make anew, so they were left as they are: 3900 Retained "
                          "earnings -250.00 where 2025 carries 150.00."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Trial balance check: not every year is in balance; 2025: period 3 sums to 400.00."),
              std::string::npos)
        << report;
    auto of2026 = [](std::vector<std::string> rows) {
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const std::string& row) { return row.find(" 2026 ") == std::string::npos; }),
                   rows.end());
        return rows;
    };
    EXPECT_EQ(of2026(Totals()), of2026(before));
    EXPECT_EQ(of2026(before).size(), 3u);
}

// A GLHist row dropped by a repair left history summing to 8.00, unnamed, and
// Year-End closed on figures that disagree with it: the lost row is named by
// voucher and account, the totals are left, and Year-End closes only once the
// bookkeeper has seen where they disagree and said so.
TEST_F(LedgerFiguresTest, LostHistoryIsNamedAndYearEndAsksBeforeClosingOnFiguresThatDisagree) {
    Voucher(1, 2025, 3, 1, 3, 400);
    Voucher(2, 2025, 5, 4, 2, 8);
    Voucher(3, 2025, 6, 2, 1, 50);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    // The last history row (the payment's credit to Cash) loses bytes.
    Damage("GLHist", [](std::string& bytes, std::size_t first, std::size_t size) {
        const std::size_t slotCount = (bytes.size() - first) / size;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(first + (slotCount - 1) * size + 40), 8, '\xA5');
    });
    const std::string report = Pack();
    EXPECT_NE(report.find("\n\nGLHist: repaired, 5 records kept, 1 record dropped."), std::string::npos) << report;
    EXPECT_NE(report.find("JV 1003 of period 6/2025, 1000 Cash, -50.00 in 6/2025: its GL History row was lost."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("GL Totals and GL History disagree; GL History lost rows too, so the GL Totals were left "
                          "as they are:\n1000 Cash, 2025: period 6 GL Totals -50.00, GL History 0.00"),
              std::string::npos)
        << report;
    // No: nothing is carried.
    script_.Answer(mrNo);
    EXPECT_EQ(YearEnd(), mrCancel);
    std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("GL Totals of 2025 disagree with GL History:\n1000 Cash, 2025: period 6 GL Totals "
                            "-50.00, GL History 0.00"),
              std::string::npos)
        << texts[0];
    EXPECT_EQ(Count("GLActual WHERE GLYear = 2026"), 0);
    EXPECT_EQ(script_.Messages().back().defaultButton, mrNo);
    // Yes: the year closes on the totals.
    script_.Answer(mrYes);
    EXPECT_EQ(YearEnd(), mrOk);
    EXPECT_GT(Count("GLActual WHERE GLYear = 2026"), 0);
}

// Pins the fault where GL Totals of thirteen figures were read otherwise than
// posting reads them: vouchers of 5,000,000,000,000.01 and 0.01 in one period
// were told to disagree with their history ("GL Totals
// 5,000,000,000,000.0192, GL History 5,000,000,000,000.0196"), Year-End asked
// before closing, and the mend Pack/Repair runs said it had made them anew and
// left them so. They agree; a period amount that truly disagrees is named to
// the cent and made anew, after which they agree.
TEST_F(LedgerFiguresTest, ThirteenFigureTotalsAgreeWithTheirHistory) {
    Voucher(1, 2025, 3, 4, 1, 5000000000000.01);
    Voucher(2, 2025, 3, 4, 1, 0.01);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    EXPECT_TRUE(CheckFigures(2025).Agree());
    EXPECT_EQ(FiguresDisagreementText(2025), "");
    EXPECT_EQ(MendFiguresFromHistory(true, false), std::vector<std::string>{});
    ExecCompanySQL("UPDATE GLActual SET Amount3 = -5000000000000.01 WHERE GLAccountID = 1");
    const std::string named = "1000 Cash, 2025: period 3 GL Totals -5,000,000,000,000.01, GL History "
                              "-5,000,000,000,000.02";
    EXPECT_NE(FiguresDisagreementText(2025).find(named), std::string::npos) << FiguresDisagreementText(2025);
    const std::vector<std::string> mended = MendFiguresFromHistory(true, false);
    EXPECT_NE(std::find(mended.begin(), mended.end(), named), mended.end()) << ::testing::PrintToString(mended);
    EXPECT_TRUE(CheckFigures(2025).Agree());
    EXPECT_EQ(YearEnd(), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
}

// Pack/Repair lost the row holding only a carried opening (retained earnings
// after Year-End) and said nothing of the figure, so the next year's trial
// balance was off by it: each year's openings are checked against the
// closings of the year before and carried forward again from it, named by
// account and amount, and every row is as it was.
TEST_F(LedgerFiguresTest, ALostOpeningIsCarriedForwardAgainFromTheYearBefore) {
    Voucher(1, 2025, 3, 1, 3, 400);  // cash sale
    Voucher(2, 2025, 5, 4, 2, 150);  // costs owed
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    ASSERT_EQ(YearEnd(), mrOk);
    SetFiscalYear(2026);
    const std::vector<std::string> before = Totals();
    // The rows in the order written: cash, sales, costs, payables of 2025;
    // the openings of cash, payables and retained earnings of 2026. The last
    // loses its status byte.
    Damage("GLActual", [](std::string& bytes, std::size_t first, std::size_t size) {
        ASSERT_EQ((bytes.size() - first) / size, 7u);
        bytes[first + 6 * size] = 1;
    });
    const std::string report = Pack();
    EXPECT_NE(report.find("\n\nGLActual: repaired, 6 records kept, 1 record dropped."), std::string::npos) << report;
    EXPECT_NE(report.find("The opening balances of 2026 were carried forward again from 2025: 3900 Retained earnings "
                          "was 0.00 (no row), now -250.00."),
              std::string::npos)
        << report;
    EXPECT_EQ(Totals(), before);
}

// Pins the fault where an opening carried forward again took the kind of the
// retained earnings account's own row, where the year-end makes that row with
// the kind of the year's last row: a year brought in by an import from a
// previous release (GL Totals, no GL History), its last row not marked actual,
// closed; the retained earnings row of the next year lost; the mend makes it
// again as the year-end made it.
TEST_F(LedgerFiguresTest, AnOpeningCarriedAgainIsMadeOfTheKindTheYearEndGaveIt) {
    AddAccount(6, "1900", "Suspense", 1);
    auto row = [&](int account, const char* kind, double amount) {
        ExecCompanySQL("INSERT INTO GLActual (GLAccountID, GLYear, ActualBudget, Amount1) VALUES (" +
                       std::to_string(account) + ", 2024, '" + kind + "', " + std::to_string(amount) + ")");
    };
    row(1, "A", 500);   // cash
    row(3, "A", -250);  // sales
    row(5, "A", -300);  // retained earnings' own row
    row(6, "B", 50);    // suspense, the year's last row, not marked actual
    SetFiscalYear(2024);
    script_.Answer(mrYes);  // close on figures GL History can't vouch for
    ASSERT_EQ(YearEnd(), mrOk);
    const std::vector<std::string> before = Totals();
    ASSERT_EQ(StoredRows("SELECT ActualBudget, OpeningBal FROM GLActual WHERE GLAccountID = 5 AND GLYear = 2025"),
              std::vector<std::string>{"B -550"});
    ExecCompanySQL("DELETE FROM GLActual WHERE GLAccountID = 5 AND GLYear = 2025");
    const std::vector<std::string> mended = MendFiguresFromHistory(true, false);
    const std::string carried = "The opening balances of 2025 were carried forward again from 2024: 3900 Retained "
                                "earnings was 0.00 (no row), now -550.00.";
    EXPECT_NE(std::find(mended.begin(), mended.end(), carried), mended.end()) << ::testing::PrintToString(mended);
    EXPECT_EQ(Totals(), before);
}

// A later Pack/Repair made GL Totals anew from the GL History an earlier one
// had found short, and from then on nothing warned, since totals and history
// agreed: what GL History lost is kept with the company, so a repair that
// loses nothing leaves GL Totals as posted (unless the bookkeeper says
// otherwise), the trial balance's warning and Year-End name the row lost, and
// posting its voucher again makes GL History whole.
TEST_F(LedgerFiguresTest, GLHistoryKnownShortNeverMakesTheTotalsAnew) {
    Voucher(1, 2025, 3, 1, 3, 400);
    Voucher(2, 2025, 6, 2, 1, 50);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    const std::vector<std::string> before = Totals();
    // The last history row (the payment's credit to Cash) loses bytes.
    Damage("GLHist", [](std::string& bytes, std::size_t first, std::size_t size) {
        const std::size_t slotCount = (bytes.size() - first) / size;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(first + (slotCount - 1) * size + 40), 8, '\xA5');
    });
    std::string report = Pack();
    const std::string lost = "JV 1002 of period 6/2025, 1000 Cash, -50.00 in 6/2025: its GL History row was lost.";
    EXPECT_NE(report.find(lost), std::string::npos) << report;
    // GL Totals' index goes missing: the next Pack/Repair loses nothing.
    const std::string folder = main->VOVIDADatabase1->Directory();
    Damage("GLActual", [&](std::string&, std::size_t, std::size_t) {
        std::filesystem::remove(vovida::ResolveFileName(folder + "/GLActual.idx"));
    });
    script_.Answer(mrNo);  // make GL Totals anew from the short history? No
    const std::size_t shown = script_.Messages().size();
    report = Pack();
    ASSERT_EQ(script_.Messages().size(), shown + 2);
    const std::string question = script_.Messages()[shown].text.toStdString();
    EXPECT_NE(question.find("an earlier Pack/Repair found GL History short of rows that have not been posted again "
                            "since:\n" + lost),
              std::string::npos)
        << question;
    EXPECT_EQ(report.find("made anew from it"), std::string::npos) << report;
    EXPECT_EQ(Totals(), before);
    // The warning before the trial balance and Year-End's question name it.
    const std::string warning = FiguresDisagreementText(2025);
    EXPECT_NE(warning.find(lost), std::string::npos) << warning;
    script_.Answer(mrNo);
    EXPECT_EQ(YearEnd(), mrCancel);
    ASSERT_EQ(NewTexts().size(), 1u);
    // The voucher posted again: GL History is whole, and nothing is left to tell.
    {
        TVOVIDATable jv(nullptr);
        jv.SetSessionName("mySession");
        jv.SetDatabaseName("myDatabase");
        jv.SetTableName("Jv.DAT");
        jv.Open();
        ASSERT_TRUE(jv.Locate("JVID", Variant(2), {}));
        UnpostJournalVoucher(jv);
    }
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    EXPECT_EQ(FiguresDisagreementText(2025), "");
    EXPECT_FALSE(std::filesystem::exists(vovida::ResolveFileName(folder + "/GLHist.lost")));
    EXPECT_EQ(Totals(), before);
}

// GL History that lost the only row of an account's year in a closed year
// was said to be "history not kept, as after an import": the report says GL
// History lost rows, the row is named, and GL Totals and the next year's
// openings are left as the year-end wrote them.
TEST_F(LedgerFiguresTest, HistoryLostInAClosedYearLeavesTheTotalsAndTheOpenings) {
    Voucher(1, 2025, 3, 1, 3, 400);
    Voucher(2, 2025, 5, 4, 2, 150);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    ASSERT_EQ(YearEnd(), mrOk);
    SetFiscalYear(2026);
    const std::vector<std::string> before = Totals();
    // The second history row, the sale's credit to Sales, loses bytes.
    Damage("GLHist", [](std::string& bytes, std::size_t first, std::size_t size) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(first + size + 40), 8, '\xA5');
    });
    const std::string report = Pack();
    const std::string lost = "JV 1001 of period 3/2025, 4000 Sales, -400.00 in 3/2025: its GL History row was lost.";
    EXPECT_NE(report.find(lost), std::string::npos) << report;
    EXPECT_NE(report.find("GL Totals of 2025 can't be checked: GL History holds nothing for some of their periods "
                          "(GL History lost rows, or history not kept"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("carried forward again"), std::string::npos) << report;
    EXPECT_EQ(Totals(), before);
    EXPECT_NE(FiguresDisagreementText(2025).find(lost), std::string::npos);
}

// A company record lost to damage let posting post every voucher with no
// fiscal year set: posting, unposting, Unpost All and Year-End are refused
// until Your Company is saved again, with one message that says why.
TEST_F(LedgerFiguresTest, ALostCompanyRecordStopsPostingUnpostingAndYearEnd) {
    Voucher(1, 2025, 3, 1, 3, 400);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    Voucher(2, 2025, 4, 1, 3, 50);
    const std::vector<std::string> totals = Totals();
    const std::string lost = "The company record was lost to damage and has not been entered again";
    for (const bool noRow : {false, true}) {
        SCOPED_TRACE(noRow);
        ExecCompanySQL(noRow ? "DELETE FROM Company" : "UPDATE Company SET FiscalYear = NULL");
        main->tblCompany->Refresh();
        try {
            PostJournalVouchers();
            ADD_FAILURE() << "posted";
        } catch (const vovida::EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Unable to post...\n" + lost, 0), 0u) << e.what();
        }
        TVOVIDATable jv(nullptr);
        jv.SetSessionName("mySession");
        jv.SetDatabaseName("myDatabase");
        jv.SetTableName("Jv.DAT");
        jv.Open();
        ASSERT_TRUE(jv.Locate("JVID", Variant(1), {}));
        EXPECT_THROW(UnpostJournalVoucher(jv), vovida::EDatabaseError);
        jv.Close();
        EXPECT_THROW(UnpostAllJournalVouchers(), vovida::EDatabaseError);
        if (!noRow) {
            script_.Answer(mrOk);
            EXPECT_EQ(YearEnd(), mrCancel);
            const std::vector<std::string> texts = NewTexts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back().rfind("Unable to run year-end...\n" + lost, 0), 0u) << texts.back();
        }
        EXPECT_EQ(Totals(), totals);
        EXPECT_EQ(Count("JV WHERE Posted = true"), 1);
    }
}

// A failure after the carry-forward (the company record's roll-forward
// refused) left the company window in edit with the next year shown: the
// carry-forward is rolled back with it and the window shows the year stored.
TEST_F(LedgerFiguresTest, AFailureAfterTheCarryForwardLeavesTheYearAsStored) {
    Voucher(1, 2025, 3, 1, 3, 400);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    RegisterLedgerWindows();
    main->mnuYourCompanyClick();
    auto* window = dynamic_cast<TfrmCompany*>(Application().FindForm(QStringLiteral("frmCompany")));
    ASSERT_NE(window, nullptr);
    window->tblCompany->BeforePost = [](TDataSet*) { throw vovida::EDatabaseError("The disk is full"); };
    script_.OnModal([](TForm& form) { static_cast<TfrmYearEnd&>(form).btnOK->click(); });
    script_.Answer(mrYes);  // close 2025 for good
    script_.Answer(mrOk);   // the failure
    RunGuarded([&] { window->btnYearEnd->click(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "The disk is full.");
    EXPECT_EQ(window->tblCompany->State(), dsBrowse);
    EXPECT_EQ(window->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2025);
    EXPECT_EQ(StoredRows("SELECT FiscalYear FROM Company"), std::vector<std::string>{"2025"});
    window->tblCompany->BeforePost = nullptr;
}

}  // namespace
}  // namespace ostrel
