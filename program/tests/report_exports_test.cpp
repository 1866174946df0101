// Every report and printed list of the program, previewed as a user previews
// it on the sample company: the print commands of every window that the main
// window's commands open (each level of the chart of accounts, each data mode
// of GL Totals, the longest row limit of GL History, the voucher list and a
// voucher), and every choice of the reports wizard (the ledger reports, the
// standard statements and every custom statement under each column format the
// wizard offers, with and without account detail, for one period and for a
// range, the ledger reports also filtered by sub-accounts and an account).
// The company has a year of a few thousand posted vouchers (two numbered
// 12345678 and 1234567890), an account numbered with ten W's, account
// numbers, names and descriptions as long as their fields hold, among them an
// account name and voucher and line descriptions of one word without a blank
// (50 and 60 W's, references of 60 and 30 characters), wider than the columns
// that print them, two accounts with notes of several pages (40 pasted lines
// of 4,300 characters, seven lines of 7,300), a budget of thirteen figures
// (-999,999,999,999.99 in period 12 of the bank account 1005), and beside the
// sample's statements two made from the chart as the designer's AutoCreate
// makes them.
//  - Each preview is exported to PDF and to Excel as a user exports it: every
//    spreadsheet row holds its printed line's items in order, one in each cell,
//    every amount a number cell equal, as a decimal, to the figure printed; the
//    PDF holds the pages, no two printed items overlap where their glyphs
//    lie, nothing prints over a page footer or off the page, the account
//    list prints every line of the long notes once, in order, over as many
//    pages as they need, and every printed text holds its whole text on its
//    lines (a word wider than its column breaks inside; a number, a code or
//    any other text that doesn't wrap prints in the size that fits, on
//    further lines of the smallest size when it must), apart from the places
//    that cut by design (kExpectedCuts).
//  - Each report with a summary band (its report totals) is generated at every
//    page length: no page starts with the summary, every line prints once, and
//    the screen and the PDF draw the same pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "balances/gl_balances_form.h"
#include "balances/gl_history_form.h"
#include "charts/gl_charts_form.h"
#include "companydb/company_database_form.h"
#include "companydb/lookups_module.h"
#include "companydb/maintenance_windows.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/db_controls.h"
#include "platform/preview_form.h"
#include "platform/report_layout.h"
#include "platform/screen_text.h"
#include "platform/variant.h"
#include "program/every_window.h"
#include "reports/gl_reports_form.h"
#include "reports/statement_generator.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "shell/calendar_form.h"
#include "shell/command_windows.h"
#include "storage/components/query_component.h"
#include "storage/lib/date_time.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

void Spin(int n = 1) {
    for (int i = 0; i < n; ++i) Application().ProcessMessages();
}

// Save dialogs answered with the path of the file's kind; nothing is opened.
class TExportDialogs : public TReportDialogs {
public:
    TExportDialogs(QString pdf, QString xlsx) : pdf_(std::move(pdf)), xlsx_(std::move(xlsx)) {
        previous_ = SetReportDialogs(this);
    }
    ~TExportDialogs() override { SetReportDialogs(previous_); }
    bool ExecutePrintDialog(TPrintDialogOptions&, QWidget*) override { return false; }
    bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget*) override {
        options.FileName = options.DefaultExt == QLatin1String("pdf") ? pdf_ : xlsx_;
        return true;
    }
    void PrintPages(const TReportPages&) override {}
    bool OpenFile(const QString&) override { return true; }

private:
    QString pdf_, xlsx_;
    TReportDialogs* previous_ = nullptr;
};

// A caption without its accelerator and trailing dots ("&Print List..." is
// "Print List").
QString Caption(QString text) {
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    return text;
}

// The ways a window's list can be shown before it is printed, by component
// name: each is a name and a step that sets the window so.
using TVariant = std::pair<std::string, std::function<void(TForm&)>>;
std::vector<TVariant> ListVariants(TForm& window) {
    const QString name = window.objectName();
    std::vector<TVariant> variants;
    if (name == QLatin1String("frmGLAccounts")) {
        auto* level = window.findChild<QComboBox*>(QStringLiteral("cboSubaccount"));
        for (int i = 0; i < level->count(); ++i) {
            variants.push_back({level->itemText(i).toStdString(), [i](TForm& w) {
                                    w.findChild<QComboBox*>(QStringLiteral("cboSubaccount"))->setCurrentIndex(i);
                                    static_cast<TfrmGLAccounts&>(w).cboSubaccountChange();
                                }});
        }
    } else if (name == QLatin1String("frmGLBalances")) {
        for (QAction* mode : {static_cast<TfrmGLBalances&>(window).mnuDataAuto, static_cast<TfrmGLBalances&>(window).mnuDataBalance,
                              static_cast<TfrmGLBalances&>(window).mnuDataNetChange}) {
            variants.push_back({Caption(mode->text()).toStdString(), [mode](TForm&) { mode->trigger(); }});
        }
    } else if (name == QLatin1String("frmGLHistory")) {
        auto* top = window.findChild<QComboBox*>(QStringLiteral("cboTop"));
        variants.push_back({"top " + top->itemText(top->count() - 1).toStdString(), [](TForm& w) {
                                auto* top = w.findChild<QComboBox*>(QStringLiteral("cboTop"));
                                top->setCurrentIndex(top->count() - 1);
                                static_cast<TfrmGLHistory&>(w).cboTopChange();
                            }});
    }
    if (variants.empty()) variants.push_back({"", [](TForm&) {}});
    return variants;
}

class ReportExportsTest : public SampleCompanyTest {
protected:
    void SetUp() override {
        SampleCompanyTest::SetUp();
        RegisterEveryWindow();
        // The sample company of mid-December 2026: its fiscal year is 2026.
        folder_ = MakeSample("Sample", Day(2026, 12, 15), TSampleCountry::UnitedKingdom);
        CloseSession();
        delete main;
        WriteIni("[General]\nPrinterInstalled=1\nDatabase=" + folder_ + "\n[Companies]\nSample Data=" + folder_ +
                 "\nAcme Ltd=" + home_.file("acme") + "\n");
        main = Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
        main->VOVIDASession1->SetLockRetryCount(1);
        main->VOVIDASession1->SetLockWaitTime(5);
        main->Show();
        Spin();
        ASSERT_TRUE(main->tblCompany->Active());
        year_ = main->tblCompany->FieldByName("FiscalYear")->AsInteger();
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
        Application().CreateForm(frmCalendar);
        TfrmGLReports::Today = [] { return std::make_pair(2026, 12); };
        AddLongNamedAccounts();
        // Beside the sample's two statements, an income statement and a
        // balance sheet made from the chart as the designer's AutoCreate makes
        // them: a detail line per account.
        Append("FStmt.DAT", 2, [](TVOVIDATable& t, int i) {
            t.FieldByName("StmtID")->SetAsInteger(10 + i);
            t.FieldByName("StmtTitle")->SetAsString(i == 0 ? "Income Statement by Account" : "Balance Sheet by Account");
            t.FieldByName("ColumnFormat")->SetAsString(i == 0 ? "Net Change: Simple" : "Balance: Simple");
        });
        TStatementGenerator({}, 10).BuildIncomeStatement();
        TStatementGenerator({}, 11).BuildBalanceSheet();
    }
    void TearDown() override {
        Application().DestroyForms();
        Spin();
        lookUps_.reset();
        for (const QString& name : RegisteredCommandWindows()) {
            if (!registeredBefore_.contains(name)) UnregisterCommandWindow(name);
        }
        SampleCompanyTest::TearDown();
    }

    // Forty accounts of long names (of the field's 50 characters and a little
    // less) of every type, and an asset account, first of the chart, whose name
    // is one word of 50 capital W's, wider than any column that prints it; a
    // budget of the year for each, and three sub-accounts of codes and names of
    // their fields' length on each level.
    void AddLongNamedAccounts() {
        for (int level = 1; level <= 3; ++level) {
            Append(("GLAcSub" + std::to_string(level) + ".DAT").c_str(), 3, [level](TVOVIDATable& t, int i) {
                static const char* const kCodes[] = {"NWDEP", "SEWHS", "HQMGT"};
                static const char* const kNames[] = {"Northwestern", "Southeastern", "Headquarters"};
                t.FieldByName("SubAccountID")->SetAsInteger(i + 1);
                t.FieldByName("SubAccount")->SetAsString(std::string(kCodes[i]).substr(0, 4) + std::to_string(level));
                t.FieldByName("SubAccountName")->SetAsString(kNames[(i + level) % 3]);
                t.FieldByName("Suspended")->SetAsBoolean(false);
            });
        }
        static const char* const kWords[] = {"Accumulated", "Depreciation", "on", "Northern", "Depot", "Racking",
                                             "Shelving", "and", "Warehouse", "Equipment", "Leased", "Vehicles"};
        std::vector<int> ids;
        Append("GLAccnt.DAT", 41, [&](TVOVIDATable& t, int i) {
            std::string name;
            for (int w = 0; name.size() < 60; ++w) name += std::string(name.empty() ? "" : " ") + kWords[(i + w) % 12];
            name.resize(39 + i % 9);
            name += " " + std::to_string(10 + i);  // 42 to 50 characters, each name once
            if (i == kWideNamed - 5000) name = std::string(50, 'W');
            t.FieldByName("GLAccountID")->SetAsInteger(5000 + i);
            std::string number = i == kWideNamed - 5000 ? "1001" : std::to_string(1000 + 50 * i + 3);
            if (i == kWideNumbered - 5000) number = std::string(10, 'W');  // the field's length of the widest letter
            t.FieldByName("GLAccount")->SetAsString(number);
            t.FieldByName("AccountName")->SetAsString(name);
            t.FieldByName("AccountType")->SetAsInteger(1 + i % 5);
            t.FieldByName("Suspended")->SetAsBoolean(false);
            t.FieldByName("RetainedEarnings")->SetAsBoolean(false);
            // Two accounts carry notes of several pages.
            if (i == 1 || i == 2) t.FieldByName("Notes")->SetAsString(LongNote(i).toStdString());
        });
        // The bank account 1005 budgets thirteen figures in period 12, wider
        // than a column of the printed budget holds at the smallest size.
        Append("GLBudget.DAT", 1, [&](TVOVIDATable& t, int) {
            t.FieldByName("GLAccountID")->SetAsInteger(1);
            t.FieldByName("GLYear")->SetAsInteger(year_);
            t.FieldByName("ActualBudget")->SetAsString("B");
            t.FieldByName("Amount12")->SetAsFloat(-999999999999.99);
        });
        Append("GLBudget.DAT", 41, [&](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(5000 + i);
            t.FieldByName("GLYear")->SetAsInteger(year_);
            t.FieldByName("ActualBudget")->SetAsString("B");
            for (int p = 1; p <= 12; ++p) {
                // The first account's budget runs to seven figures, which a
                // narrow column of the printed lists holds in a smaller size.
                t.FieldByName("Amount" + std::to_string(p))
                    ->SetAsFloat(i == 0 ? -1059698.65 * p : 125.5 * (1 + i % 7) * (i % 3 == 0 ? -1 : 1));
            }
        });
    }

    // The notes of the long-named account i (1 or 2): 40 pasted lines of
    // about 4,300 characters, or seven lines of about 7,300; each line starts
    // with its number ("Line 07:").
    static QString LongNote(int i) {
        const QString sentence = QStringLiteral(
            "Reconciled against the bank statement, the supplier's remittance advice and the signed delivery notes "
            "kept in the file.");
        QString note;
        for (int line = 1; line <= (i == 1 ? 40 : 7); ++line) {
            note += QStringLiteral("%1Line %2:").arg(line == 1 ? "" : "\r\n").arg(line, 2, 10, QLatin1Char('0'));
            if (i == 1) {
                note += QLatin1Char(' ') + sentence.left(94);
            } else {
                for (int k = 1; k <= 8; ++k) note += QStringLiteral(" (%1.%2) ").arg(line).arg(k) + sentence;
            }
        }
        return note;
    }

    // What the printed chart of accounts gets wrong of the long notes: a note
    // whose parts, page by page in its column, don't hold its whole text once
    // and in order, or one of its lines not printed once.
    static std::vector<std::string> NoteProblems(const TReportPages& pages) {
        std::vector<std::string> problems;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        for (int i : {1, 2}) {
            const QString note = LongNote(i);
            QStringList parts;
            std::optional<double> column;
            for (int n = 1; n <= pages.PageCount(); ++n) {
                for (const TPageText& t : pages.Page(n).Texts) {
                    if (t.Band != TQRBandType::rbDetail || t.Text.isEmpty()) continue;
                    if (!column && note.startsWith(t.Text)) column = t.Rect.left();
                    if (column && t.Rect.left() == *column && note.contains(t.Text)) parts << t.Text;
                }
            }
            const std::string which = "the note of " + std::to_string(note.size()) + " characters ";
            if (QString(parts.join(QString())).remove(blanks) != QString(note).remove(blanks)) {
                problems.push_back(which + "prints in " + std::to_string(parts.size()) + " parts that don't hold it once");
            }
            const QString printed = parts.join(QLatin1Char(' '));
            for (int line = 1; line <= (i == 1 ? 40 : 7); ++line) {
                const QString marker = QStringLiteral("Line %1:").arg(line, 2, 10, QLatin1Char('0'));
                if (printed.count(marker) != 1) problems.push_back(which + "prints " + marker.toStdString() + " " +
                                                                   std::to_string(printed.count(marker)) + " times");
            }
        }
        return problems;
    }

    // Count vouchers of two to six lines over the twelve periods of the
    // fiscal year, on every account of the chart (sub-accounts on some
    // lines), a tenth of them reversing, with the sample's own vouchers, all
    // posted. Descriptions of vouchers and lines are often as long as their
    // fields hold, some of them one word without a blank, and the last
    // voucher, the first the voucher list shows, has a description of 60 W's
    // and a dozen lines of such descriptions on the long-named accounts (the
    // W's among them) with a sub-account on every level.
    void AddPostedVouchers(int count) {
        std::vector<int> accounts;
        {
            TVOVIDATable table(nullptr);
            table.SetSessionName("mySession");
            table.SetDatabaseName("myDatabase");
            table.SetTableName("GLAccnt.DAT");
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) accounts.push_back(table.FieldByName("GLAccountID")->AsInteger());
        }
        ASSERT_GT(accounts.size(), 50u);
        std::mt19937 random(81);
        struct TLine {
            int Account, Sub1, Sub2, Sub3;
            double Amount;
            std::string Text;
        };
        // Line descriptions of the field's 30 characters, in words and in one word.
        const std::string lineText = "Allocation of shared warehouse";
        const std::string lineWord = "WarehouseAllocationNorthDepot1";
        std::vector<std::vector<TLine>> lines(static_cast<std::size_t>(count));
        for (std::size_t v = 0; v < lines.size(); ++v) {
            const bool last = v + 1 == lines.size();
            const int n = last ? 12 : 2 + static_cast<int>(random() % 5);
            double sum = 0;
            for (int l = 0; l < n; ++l) {
                // The last voucher moves seven figures between two of its
                // accounts (balances the printed lists show in narrow columns).
                const double amount = l + 1 == n        ? -sum
                                      : last && l == 0 ? 1234567.89
                                                        : static_cast<double>(static_cast<int>(random() % 800000) - 300000) / 100.0;
                sum += amount;
                const int subs = last ? 3 : random() % 6 == 0 ? 1 + static_cast<int>(random() % 3) : 0;
                auto sub = [&](int level) { return subs >= level ? 1 + static_cast<int>(random() % 3) : 0; };
                const int account = last ? (l == 1 ? kWideNamed : 5000 + l) : accounts[random() % accounts.size()];
                // The W's account's line, sub-account 1 on each level, is what
                // the filtered ledger reports print.
                const bool filteredLine = last && l == 1;
                const std::string& text = l % 2 == 0 ? lineText : lineWord;
                const int sub1 = sub(1), sub2 = sub(2), sub3 = sub(3);
                lines[v].push_back({account, filteredLine ? 1 : sub1, filteredLine ? 1 : sub2, filteredLine ? 1 : sub3,
                                    amount, last || l % 3 == 0 ? text : ""});
            }
        }
        const int firstJV = 1000;
        Append("Jv.DAT", count, [&](TVOVIDATable& t, int i) {
            const int period = i + 1 == count ? 12 : 1 + i % 12;
            std::string description = "Voucher " + std::to_string(i + 1);
            if (i % 4 == 0) {
                description += " for the quarterly stock count adjustment at the Northern Depot";
                description.resize(60);  // the field's length
            } else if (i + 1 == count) {
                description = std::string(60, 'W');  // the widest the field holds
            } else if (i % 4 == 2) {
                // A reference of the field's 60 characters without a blank.
                description = "NorthernDepotQuarterlyStockCountAdjustmentRef2026Q4Batch0001";
            }
            t.FieldByName("JVID")->SetAsInteger(firstJV + i);
            // Two vouchers of period 12 numbered with eight and ten digits.
            t.FieldByName("JVNumber")->SetAsInteger(i == 11 ? 12345678 : i == 23 ? 1234567890 : 5000 + i);
            t.FieldByName("GLYear")->SetAsInteger(year_);
            t.FieldByName("GLPeriod")->SetAsInteger(period);
            t.FieldByName("TransDate")->SetAsDateTime(Day(year_, period, 1 + i % 28));
            t.FieldByName("Source")->SetAsString("GL");
            t.FieldByName("TransType")->SetAsString("JV");
            t.FieldByName("TransDescription")->SetAsString(description);
            t.FieldByName("AutoReverse")->SetAsBoolean(i % 10 == 0 && period < 12);
            t.FieldByName("Recurring")->SetAsBoolean(i % 50 == 0);
            t.FieldByName("Posted")->SetAsBoolean(false);
            t.FieldByName("JVAmount")->SetAsFloat(0);
        });
        std::vector<std::pair<int, const TLine*>> all;
        for (int i = 0; i < count; ++i) {
            for (const TLine& l : lines[static_cast<std::size_t>(i)]) all.push_back({firstJV + i, &l});
        }
        Append("JVDet.DAT", static_cast<int>(all.size()), [&](TVOVIDATable& t, int i) {
            const auto& [jvid, l] = all[static_cast<std::size_t>(i)];
            t.FieldByName("JVID")->SetAsInteger(jvid);
            t.FieldByName("Seq")->SetAsInteger(i + 1);
            t.FieldByName("GLAccountID")->SetAsInteger(l->Account);
            const int subs[3] = {l->Sub1, l->Sub2, l->Sub3};
            for (int level = 1; level <= 3; ++level) {
                if (subs[level - 1]) t.FieldByName("SubAccount" + std::to_string(level) + "ID")->SetAsInteger(subs[level - 1]);
            }
            t.FieldByName("GLAmount")->SetAsFloat(l->Amount);
            t.FieldByName("LineDescription")->SetAsString(l->Text);
        });
        ASSERT_EQ(PostJournalVouchers(), mrOk);
    }

    // Waits until a preview other than before shows and has made its pages.
    TfrmPreview* NewPreview(TfrmPreview* before) {
        for (int i = 0; i < 100000; ++i) {
            if (frmPreview && frmPreview != before && !frmPreview->QRPreview1->Pages()->Generating()) return frmPreview;
            Spin();
        }
        return nullptr;
    }
    void ClosePreview(TfrmPreview* preview) {
        QPointer<TfrmPreview> shown = preview;
        shown->Close();
        Spin(5);
        EXPECT_TRUE(shown.isNull());
    }

    // Previews every report and printed list of the program (see the top of
    // the file) and calls each with its name and its preview, which closes
    // afterwards; with withFilters, the ledger reports also filtered.
    void EveryReport(const std::function<void(const std::string&, TfrmPreview&)>& each, bool withFilters = false) {
        int printed = 0;
        for (const QString& className : RegisteredCommandWindows()) {
            const TCommandWindow* entry = FindCommandWindow(className);
            TForm* window = entry->create();
            // Charts print a picture through the print dialog; the wizard comes below.
            if (qobject_cast<TfrmGLCharts*>(window) || qobject_cast<TfrmGLReports*>(window)) continue;
            const QList<QAction*> actions = window->findChildren<QAction*>();
            if (std::none_of(actions.begin(), actions.end(), [](QAction* a) {
                    return !a->menu() && Caption(a->text()).startsWith(QLatin1String("Print"));
                })) {
                continue;
            }
            if (entry->resets) entry->resets(*window, false);
            window->Show();
            Spin(3);
            for (const auto& [variant, set] : ListVariants(*window)) {
                RunGuarded([&, &set = set] { set(*window); });
                Spin(3);
                std::set<QString> titles;  // a command that prints the same report as another
                for (QAction* action : actions) {
                    if (action->menu() || !Caption(action->text()).startsWith(QLatin1String("Print"))) continue;
                    TfrmPreview* before = frmPreview;
                    action->trigger();
                    TfrmPreview* preview = NewPreview(before);
                    const std::string name = window->objectName().toStdString() + " " + variant + " " +
                                             Caption(action->text()).toStdString();
                    if (!preview) {
                        ADD_FAILURE() << name << " showed no preview";
                        continue;
                    }
                    if (titles.insert(preview->QuickReport->ReportTitle).second) {
                        ++printed;
                        each(name, *preview);
                    }
                    ClosePreview(preview);
                }
            }
            QPointer<TForm> open = window;
            RunGuarded([&] { open->Close(); });
            Spin(3);
        }
        EXPECT_GE(printed, 11);  // the chart at four levels, GL Totals in three modes, History, Budget, vouchers and a voucher

        // The reports wizard: each choice with each of its options.
        auto* wizard = qobject_cast<TfrmGLReports*>(FindCommandWindow(QStringLiteral("TfrmGLReports"))->create());
        ASSERT_TRUE(wizard);
        // The options page of report row (statement stmt of the custom ones).
        auto options = [&](int row, int stmt) {
            if (!wizard->isVisible()) wizard->Show();
            Spin();
            while (wizard->btnBack->isEnabled()) wizard->btnBackClick();
            wizard->lboReports->setCurrentRow(row);
            wizard->btnNextClick();
            if (row == rkCustomStatements) {
                wizard->grdStmts->setCurrentRow(stmt);
                wizard->btnNextClick();
            }
        };
        int reports = 0;
        for (int row = 0; row < wizard->lboReports->count(); ++row) {
            if (row == rkCharts) continue;
            options(row, 0);
            const int statements = row == rkCustomStatements ? wizard->grdStmts->count() : 1;
            if (row == rkCustomStatements) {
                EXPECT_EQ(statements, 4);
            }
            for (int stmt = 0; stmt < statements; ++stmt) {
                options(row, stmt);
                const int formats = wizard->cboColumnFormat->isVisibleTo(wizard) ? wizard->cboColumnFormat->count() : 1;
                const bool details = wizard->chkAccountDetail->isVisibleTo(wizard);
                for (int format = 0; format < formats; ++format) {
                    for (const bool detail : details ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                        // Each for a period and a range; a ledger report
                        // also filtered by a sub-account of each level and the
                        // account of the W's, a caption wider than the page.
                        std::vector<std::pair<bool, bool>> runs = {{false, false}, {true, false}};
                        if (withFilters && row <= rkTrialBalance) runs.push_back({false, true});
                        for (const auto& [range, filtered] : runs) {
                            options(row, stmt);
                            if (wizard->cboColumnFormat->isVisibleTo(wizard)) wizard->cboColumnFormat->setCurrentIndex(format);
                            wizard->chkValidate->setChecked(false);
                            wizard->chkAccountDetail->setChecked(detail);
                            wizard->ReportPeriod = range ? 1 : 12;
                            wizard->ReportYear = year_;
                            wizard->ReportPeriodTo = range ? 12 : 0;
                            wizard->ReportYearTo = range ? year_ : 0;
                            wizard->editGLPeriod->setText(QString::number(wizard->ReportPeriod));
                            wizard->editGLYear->setText(QString::number(year_));
                            wizard->editGLPeriodTo->setText(range ? QStringLiteral("12") : QString());
                            wizard->editGLYearTo->setText(range ? QString::number(year_) : QString());
                            for (int level = 0; level < 3; ++level) {
                                wizard->cboSubAccount[level]->SetKeyValue(filtered ? Variant(1) : Variant::Null());
                            }
                            wizard->SelectedGLAccountID = filtered ? kWideNamed : 0;
                            wizard->editGLAccount->setText(filtered ? QStringLiteral("1001") : QString());
                            wizard->editAccountName->setText(filtered ? QString(50, QLatin1Char('W')) : QString());
                            wizard->btnCancel->setFocus();
                            std::string name = wizard->lboReports->item(row)->text().toStdString();
                            if (row == rkCustomStatements) name += " " + wizard->grdStmts->item(stmt)->text().toStdString();
                            if (wizard->cboColumnFormat->isVisibleTo(wizard)) {
                                name += " " + wizard->cboColumnFormat->currentText().toStdString();
                            }
                            name += std::string(detail ? " with detail" : "") + (range ? " periods 1-12" : " period 12") +
                                    (filtered ? " filtered" : "");
                            TfrmPreview* before = frmPreview;
                            RunGuarded([&] { wizard->btnNextClick(); });
                            TfrmPreview* preview = NewPreview(before);
                            if (!preview) {
                                ADD_FAILURE() << name << " showed no preview";
                                continue;
                            }
                            ++reports;
                            each(name, *preview);
                            ClosePreview(preview);
                        }
                    }
                }
            }
        }
        wizard->btnCancelClick();
        Spin();
        // Three ledger reports, two standard statements of four formats and
        // four custom statements of four formats with and without detail, each
        // for a period and a range, and the ledger reports filtered.
        EXPECT_EQ(reports, 2 * (3 + 2 * 4 + 4 * 4 * 2) + (withFilters ? 3 : 0));
    }

    // The account numbers of the posted account keys (GLAccountwSubs), as
    // the reports print them.
    static std::set<QString> PostedAccountNumbers() {
        std::set<QString> numbers;
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount FROM GLActual a");
        query.SQL().Add("LEFT OUTER JOIN GLAccnt g ON a.GLAccountID = g.GLAccountID");
        query.SQL().Add("LEFT OUTER JOIN GLAcSub1 s1 ON a.SubAccount1ID = s1.SubAccountID");
        query.SQL().Add("LEFT OUTER JOIN GLAcSub2 s2 ON a.SubAccount2ID = s2.SubAccountID");
        query.SQL().Add("LEFT OUTER JOIN GLAcSub3 s3 ON a.SubAccount3ID = s3.SubAccountID");
        query.Open();
        for (; !query.Eof(); query.Next()) {
            std::array<std::optional<std::string>, 3> subs;
            for (int level = 0; level < 3; ++level) {
                if (!query.Fields()[level + 1]->IsNull()) subs[level] = query.Fields()[level + 1]->AsString();
            }
            numbers.insert(ScreenText(GLAccountwSubs(query.Fields()[0]->AsString(), subs)));
        }
        return numbers;
    }

    // The account of the W's, and the account numbered with W's, on the last
    // voucher.
    static constexpr int kWideNamed = 5040;
    static constexpr int kWideNumbered = 5003;
    std::string folder_;
    int year_ = 0;
    std::unique_ptr<TdmLookUps> lookUps_;
    QStringList registeredBefore_ = RegisteredCommandWindows();
};

// The places whose design cuts a text at its item's width (a band that can't
// grow): the report (the start of its name in the walk) and the start of the
// text, with the reason. Numbers and codes (voucher and account numbers,
// periods, years) are never among them: they print whole in the size that
// fits. No place cuts today.
struct TExpectedCut {
    const char* Report;
    const char* Text;
    const char* Reason;
};
const std::vector<TExpectedCut> kExpectedCuts = {};

// Exported from its preview, every report's spreadsheet holds each printed
// item in a cell of its own, in its line's row and in its order, amounts as
// number cells of the printed figure; the statements put a line's name and
// its amount in one text cell before, and a voucher's captions with their
// values. Every printed text holds its whole text on its lines (a voucher
// number of eight or ten digits in the General Ledger's narrow column, an
// account number of ten W's, a filter caption wider than the page), apart
// from the places that cut by design.
TEST_F(ReportExportsTest, EveryExportHoldsThePrintedItemsCellByCell) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kVouchers = 1200;
#else
    constexpr int kVouchers = 3000;
#endif
    AddPostedVouchers(kVouchers);
    const QString pdf = QString::fromStdString(home_.file("report.pdf"));
    const QString xlsx = QString::fromStdString(home_.file("report.xlsx"));
    TExportDialogs dialogs(pdf, xlsx);
    std::map<std::string, std::vector<std::string>> problems;
    int mostPages = 0;
    int notesChecked = 0;
    const std::set<QString> accountNumbers = PostedAccountNumbers();
    std::set<QString> numbersPrinted;  // the longest among them, where they printed
    EveryReport([&](const std::string& name, TfrmPreview& preview) {
        const std::shared_ptr<TReportPages> pages = preview.QRPreview1->Pages();
        mostPages = std::max(mostPages, pages->PageCount());
        QFile::remove(pdf);
        QFile::remove(xlsx);
        preview.btnPDFClick();
        preview.btnExcelClick();
        std::vector<std::string>& found = problems[name + " (" + std::to_string(pages->PageCount()) + " pages)"];
        for (const std::string& p : testsupport::SpreadsheetProblems(*pages, xlsx)) found.push_back(p);
        for (const std::string& p : testsupport::PdfProblems(*pages, pdf)) found.push_back(p);
        for (const std::string& p : testsupport::PageGeometryProblems(*pages)) found.push_back(p);
        if (preview.QuickReport->ReportTitle == QLatin1String("GL Accounts")) {
            for (const std::string& p : NoteProblems(*pages)) found.push_back(p);
            ++notesChecked;
        }
        // An account number, with sub-accounts on every level, prints whole
        // on its line: a code broken over lines reads as two.
        for (int n = 1; n <= pages->PageCount(); ++n) {
            for (const TPageText& t : pages->Page(n).Texts) {
                const QString& number = t.Text;
                if (!accountNumbers.count(number)) continue;
                if (number.size() == 28) numbersPrinted.insert(QString::fromStdString(name.substr(0, name.find(' '))));
                if (t.Lines.size() != 1 || t.Lines.front() != number) {
                    found.push_back("page " + std::to_string(n) + ": account " + number.toStdString() + " printed as \"" +
                                    t.Lines.join(QLatin1Char('/')).toStdString() + "\"");
                }
            }
        }
        for (const testsupport::TCutText& cut : testsupport::CutTexts(*pages)) {
            if (std::none_of(kExpectedCuts.begin(), kExpectedCuts.end(), [&](const TExpectedCut& e) {
                    return name.rfind(e.Report, 0) == 0 && cut.Text->Text.startsWith(QLatin1String(e.Text));
                })) {
                found.push_back("cut " + cut.Problem);
            }
        }
    }, true);
    std::string report;
    for (const auto& [name, list] : problems) {
        std::printf("exported: %s\n", name.c_str());
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 8); ++i) report += name + ": " + list[i] + "\n";
    }
    EXPECT_EQ(report, "");
    EXPECT_GE(mostPages, 50);  // a report of real size went through
    EXPECT_EQ(notesChecked, 1);  // the account list, with its notes
    // The longest account numbers (ten W's and three sub-accounts of five
    // characters) went through the ledger reports and the lists. (The voucher
    // list prints the voucher it shows first, which is not the one that
    // carries them; its account numbers are checked whole above all the same.)
    for (const char* report : {"General", "Trial", "frmGLBalances", "frmGLHistory", "Custom"}) {
        EXPECT_TRUE(std::any_of(numbersPrinted.begin(), numbersPrinted.end(),
                                [&](const QString& name) { return name.startsWith(QLatin1String(report)); }))
            << report;
    }
}

// The report totals could stand alone on a last page: at every page length
// the summary of every report that has one goes over with its last line, every
// line prints once, and the screen and the PDF draw the same pages. The pages
// the preview made are the pages a run of the layout makes.
TEST_F(ReportExportsTest, NoPageStartsWithTheReportTotalsAtAnyPageLength) {
    // Every report is laid out again at some ninety page lengths: under the
    // sanitizer a smaller ledger, still of several pages, keeps the run short.
#if defined(__SANITIZE_ADDRESS__)
    AddPostedVouchers(25);
#else
    AddPostedVouchers(60);
#endif
    auto isSummary = [](const TPageText& t) { return t.Band == TQRBandType::rbSummary; };
    // The body's texts in order (what every length must print once each).
    auto bodyTexts = [](const TReportPages& pages) {
        std::vector<std::string> texts;
        for (int n = 1; n <= pages.PageCount(); ++n) {
            for (const auto& row : testsupport::BodyRows(pages.Page(n))) {
                for (const TPageText* t : row) texts.push_back(t->Text.toStdString());
            }
        }
        return texts;
    };
    std::map<std::string, std::vector<std::string>> problems;
    std::set<std::string> withTotals;
    EveryReport([&](const std::string& name, TfrmPreview& preview) {
        std::vector<std::string>& found = problems[name];
        auto add = [&](const std::vector<std::string>& list) { found.insert(found.end(), list.begin(), list.end()); };
        const std::shared_ptr<TReportPages> shown = preview.QRPreview1->Pages();
        TQuickReport& layout = *preview.QuickReport;
        layout.PrintTime = 45000;
        auto dump = [](const TReportPages& pages) {
            std::vector<std::string> lines;
            for (const std::string& line : testsupport::DumpReportPages(pages)) {
                if (line.find("Printed at") == std::string::npos) lines.push_back(line);
            }
            return lines;
        };
        const std::shared_ptr<TReportPages> made = layout.Prepare();
        if (dump(*made) != dump(*shown)) found.push_back("the preview's pages are not the layout's");
        bool summary = false;
        for (int n = 1; n <= made->PageCount() && !summary; ++n) {
            for (const TPageText& t : made->Page(n).Texts) summary = summary || isSummary(t);
        }
        if (!summary) return;
        withTotals.insert(name);
        const std::vector<std::string> texts = bodyTexts(*made);
        const double bottom = layout.Margins.bottom();
        // A page a point shorter moves the start of the last of n pages by
        // about n points: lengths 8 / n points apart move it over every line
        // (no band is lower than 9 points), and a page as much shorter as a
        // page holds, shared by the n pages, takes the totals to a page's top.
        // The lengths are taken from the shortest page back, where the totals
        // come alone soonest, so that the layout without the keeping is made
        // only until they did. A band of several lines (a name wrapped over
        // four) that goes over moves the lines after it by its height at once,
        // past the place where the totals stand alone: the lengths then go on
        // past that page until they did.
        const int n = made->PageCount();
        const double step = 8.0 / n;
        const double range = std::min((made->PrintableArea().height() + 40) / n, made->PrintableArea().height() - 200);
        const int lengths = static_cast<int>(range / step);
        const int longest = static_cast<int>((made->PrintableArea().height() - 200) / step);
        // The summary bands (also those printed as child bands), which without
        // their keeping would stand alone at some of these lengths.
        std::vector<std::pair<TQRBand*, bool>> summaries;
        for (const auto& band : layout.Bands()) {
            if (band->BandType() == TQRBandType::rbSummary) summaries.push_back({band.get(), band->KeepWithPrevious});
        }
        bool reached = false;  // a length put the totals alone at a page's top without the keeping
        auto tryLength = [&](int k) {
            const double length = k * step;
            layout.Margins.setBottom(bottom + length);
            if (!reached) {
                for (auto& [band, keeps] : summaries) band->KeepWithPrevious = false;
                reached = !testsupport::PagesStartingWithAFooter(*layout.Prepare(), isSummary).empty();
                for (auto& [band, keeps] : summaries) band->KeepWithPrevious = keeps;
            }
            const std::shared_ptr<TReportPages> pages = layout.Prepare();
            const std::string at = "at " + std::to_string(length) + " points shorter: ";
            for (const std::string& s : testsupport::PagesStartingWithAFooter(*pages, isSummary)) found.push_back(at + s);
            if (bodyTexts(*pages) != texts) found.push_back(at + "lines lost or printed twice");
            for (const std::string& p : testsupport::PageGeometryProblems(*pages)) found.push_back(at + p);
            if (k == 0 || k == lengths) add(testsupport::DrawingProblems(*pages));
        };
        for (int k = lengths; k >= 0; --k) tryLength(k);
        for (int k = lengths + 1; !reached && k <= longest; ++k) tryLength(k);
        layout.Margins.setBottom(bottom);
        if (!reached) found.push_back("no page length puts the totals at a page's top without the keeping");
    });
    std::string report;
    for (const auto& [name, list] : problems) {
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 8); ++i) report += name + ": " + list[i] + "\n";
    }
    EXPECT_EQ(report, "");
    std::string names;
    for (const std::string& name : withTotals) names += " [" + name + "]";
    std::printf("reports with totals:%s\n", names.c_str());
    // The trial balance and the summary (each for a period and a range), the
    // GL Totals list in its three modes, GL History and GL Budget.
    EXPECT_EQ(withTotals.size(), 9u) << names;
}

// The Balance Sheet's preview with its PDF and Excel files, the sample's
// income statement in six columns with its account rows likewise, and the
// Trial Balance's preview at its first and last pages, the first voucher of
// the voucher list printed, the GL Budget list (with its PDF and Excel files)
// and the first pages of the chart of accounts with its long notes (likewise),
// as a user sees them (the
// screen under a window manager when the platform is xcb), under
// OSTREL_SCREENSHOT_DIR. The asset account of W's, first of the chart, shows
// on each but the income statement, which lists income and expenses only.
TEST_F(ReportExportsTest, Screenshots) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(dir) + "/";
    AddPostedVouchers(60);
    TExportDialogs dialogs(folder + "balance_sheet.pdf", folder + "balance_sheet.xlsx");
    auto shoot = [&](TfrmPreview& preview, const QString& name) {
        preview.ShowPageNumber();
        // Time for the window manager to show the window and the page.
        for (int i = 0; i < 50; ++i) {
            Spin();
            QThread::msleep(10);
        }
        (QGuiApplication::platformName() == "xcb" ? QGuiApplication::primaryScreen()->grabWindow(0) : preview.grab())
            .save(folder + name + ".png");
    };
    auto* wizard = qobject_cast<TfrmGLReports*>(FindCommandWindow(QStringLiteral("TfrmGLReports"))->create());
    for (const int row : {rkBalanceSheet, rkTrialBalance, rkCustomStatements}) {
        wizard->Show();
        Spin();
        wizard->lboReports->setCurrentRow(row);
        wizard->btnNextClick();
        if (row == rkCustomStatements) {
            // The sample's income statement in six columns, with its account rows.
            wizard->grdStmts->setCurrentItem(
                wizard->grdStmts->findItems(QStringLiteral("Income Statement"), Qt::MatchExactly).value(0));
            wizard->btnNextClick();
            wizard->cboColumnFormat->setCurrentIndex(wizard->cboColumnFormat->findText("Net Change: Compare budget"));
            wizard->chkValidate->setChecked(false);
            wizard->chkAccountDetail->setChecked(true);
        }
        wizard->ReportPeriod = 12;
        wizard->ReportYear = year_;
        wizard->editGLPeriod->setText(QStringLiteral("12"));
        wizard->editGLYear->setText(QString::number(year_));
        wizard->btnCancel->setFocus();
        TfrmPreview* before = frmPreview;
        wizard->btnNextClick();
        TfrmPreview* preview = NewPreview(before);
        ASSERT_TRUE(preview);
        if (row == rkBalanceSheet) {
            preview->btnPDFClick();
            preview->btnExcelClick();
            shoot(*preview, "balance_sheet_preview");
        } else if (row == rkCustomStatements) {
            TExportDialogs income(folder + "income_statement.pdf", folder + "income_statement.xlsx");
            preview->btnPDFClick();
            preview->btnExcelClick();
            shoot(*preview, "income_statement_preview");
        } else {
            shoot(*preview, "trial_balance_preview_first");
            preview->btnLastClick();
            shoot(*preview, "trial_balance_preview_last");
        }
        ClosePreview(preview);
        wizard->btnCancelClick();
    }
    // The voucher the list shows first: a dozen lines of long texts.
    TForm* list = FindCommandWindow(QStringLiteral("TfrmJVs"))->create();
    list->Show();
    Spin(3);
    TfrmPreview* before = frmPreview;
    static_cast<TfrmJVs*>(list)->mnuPrintJVClick();
    TfrmPreview* voucher = NewPreview(before);
    ASSERT_TRUE(voucher);
    shoot(*voucher, "voucher_preview");
    ClosePreview(voucher);
    // GL Budget, whose first account's seven-figure budget prints in the size
    // its narrow columns hold.
    TForm* budget = FindCommandWindow(QStringLiteral("TfrmGLBudget"))->create();
    budget->Show();
    Spin(3);
    for (QAction* action : budget->findChildren<QAction*>()) {
        if (action->menu() || !Caption(action->text()).startsWith(QLatin1String("Print"))) continue;
        before = frmPreview;
        action->trigger();
        break;
    }
    TfrmPreview* budgetList = NewPreview(before);
    ASSERT_TRUE(budgetList);
    {
        TExportDialogs files(folder + "gl_budget.pdf", folder + "gl_budget.xlsx");
        budgetList->btnPDFClick();
        budgetList->btnExcelClick();
    }
    shoot(*budgetList, "gl_budget_preview");
    ClosePreview(budgetList);
    // The chart of accounts, whose second and third accounts carry notes of
    // several pages: the pages where the first goes on and ends.
    TForm* accounts = FindCommandWindow(QStringLiteral("TfrmGLAccounts"))->create();
    accounts->Show();
    Spin(3);
    for (QAction* action : accounts->findChildren<QAction*>()) {
        if (action->menu() || !Caption(action->text()).startsWith(QLatin1String("Print"))) continue;
        before = frmPreview;
        action->trigger();
        break;
    }
    TfrmPreview* accountList = NewPreview(before);
    ASSERT_TRUE(accountList);
    {
        TExportDialogs files(folder + "gl_accounts.pdf", folder + "gl_accounts.xlsx");
        accountList->btnPDFClick();
        accountList->btnExcelClick();
    }
    for (int page = 1; page <= std::min(3, accountList->QRPreview1->Pages()->PageCount()); ++page) {
        if (page > 1) accountList->btnNextClick();
        shoot(*accountList, QStringLiteral("gl_accounts_preview_%1").arg(page));
    }
    ClosePreview(accountList);
}

}  // namespace
}  // namespace ostrel
