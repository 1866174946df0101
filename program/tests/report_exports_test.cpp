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
// (-999,999,999,999.99 in period 12 of the bank account 1005, and
// 999,999,999,999.99 in every period of 5116, a year of thirteen), and beside the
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
// Under the sanitizers each run takes a part of the exports, of the page
// lengths and of the custom statements' runs, which part turning with the
// sample seed (tests/support/sampling.h), so that a few runs in a row take
// them all; OSTREL_REPORT_WALK_FULL=1 (or OSTREL_CRASH_FULL=1) takes every one.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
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
#include "charts/sales_chart_form.h"
#include "companydb/company_database_form.h"
#include "companydb/lookups_module.h"
#include "companydb/maintenance_windows.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/chart_panel.h"
#include "platform/db_controls.h"
#include "platform/number_format.h"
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
#include "storage/lib/number_text.h"
#include "tests/support/drawn_page.h"
#include "tests/support/regional_formats.h"
#include "tests/support/report_checks.h"
#include "tests/support/sampling.h"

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
        // than a column of the printed budget holds at the smallest size, and
        // Meals and Entertainment (5116) twelve figures in every period, as
        // Copy Period 1 to All leaves them: a year of thirteen figures.
        Append("GLBudget.DAT", 2, [&](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(i == 0 ? 1 : kMealsAccount);
            t.FieldByName("GLYear")->SetAsInteger(year_);
            t.FieldByName("ActualBudget")->SetAsString("B");
            if (i == 0) t.FieldByName("Amount12")->SetAsFloat(-999999999999.99);
            for (int p = 1; p <= 12 && i == 1; ++p) t.FieldByName("Amount" + std::to_string(p))->SetAsFloat(999999999999.99);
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
        int customRuns = 0;  // the custom statements' runs, of which one in CustomStatementSample() is made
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
                            if (row == rkCustomStatements &&
                                !testsupport::SampledCase(customRuns++, CustomStatementSample()))
                                continue;
                            options(row, stmt);
                            if (wizard->cboColumnFormat->isVisibleTo(wizard)) wizard->cboColumnFormat->setCurrentIndex(format);
                            wizard->chkValidate->setChecked(false);
                            wizard->chkAccountDetail->setChecked(detail);
                            SetPeriods(*wizard, range);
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
        // for a period and a range (the statements' runs sampled), and the
        // ledger reports filtered.
        EXPECT_EQ(customRuns, 4 * 4 * 2 * 2);
        const auto customMade = static_cast<int>(testsupport::SampledCount(customRuns, CustomStatementSample()));
        EXPECT_GE(customMade, customRuns / CustomStatementSample());
        EXPECT_EQ(reports, 2 * (3 + 2 * 4) + customMade + (withFilters ? 3 : 0)) << testsupport::SampleNote();
    }

    // The wizard's report period: period 12 of the year, or periods 1 to 12.
    void SetPeriods(TfrmGLReports& wizard, bool range) {
        wizard.ReportPeriod = range ? 1 : 12;
        wizard.ReportYear = year_;
        wizard.ReportPeriodTo = range ? 12 : 0;
        wizard.ReportYearTo = range ? year_ : 0;
        wizard.editGLPeriod->setText(QString::number(wizard.ReportPeriod));
        wizard.editGLYear->setText(QString::number(year_));
        wizard.editGLPeriodTo->setText(range ? QStringLiteral("12") : QString());
        wizard.editGLYearTo->setText(range ? QString::number(year_) : QString());
    }

    // Whether the walks are made in full (OSTREL_REPORT_WALK_FULL=1).
    static bool FullWalk() {
        const char* full = std::getenv("OSTREL_REPORT_WALK_FULL");
        return full != nullptr && std::string(full) == "1";
    }

    // The vouchers of the walks added since the full walk: a few by default,
    // as many as the full walk's with a full walk.
    static int WalkVouchers(int few) { return FullWalk() ? 3000 : few; }

    // The part of a walk's cases one run plays under the sanitizers, where each
    // case costs several times as much: one in Stride, which one turning with
    // the sample seed (tests/support/sampling.h); every case in the optimised
    // build and a full walk. The walks sampled so:
    // - the custom statements' runs of the walk over every report (statement,
    //   format, detail and period in turn), one in three, which still takes
    //   every statement in several formats, with and without detail, for a
    //   period and for a range (kCustomStatementSample);
    // - the reports exported to PDF and Excel and read back, one in two, the
    //   exports costing most of that walk (kExportSample; see
    //   EveryExportHoldsThePrintedItemsCellByCell);
    // - the page lengths checked, one in three, laying a report out again
    //   being what costs (kLengthSample; see
    //   NoPageStartsWithTheReportTotalsAtAnyPageLength).
    static constexpr int kCustomStatementSample = 3;
    static constexpr int kExportSample = 2;
    static constexpr int kLengthSample = 3;
    static int Sample(int Stride) {
#if OSTREL_SANITIZED_BUILD
        return FullWalk() ? 1 : Stride;
#else
        (void)Stride;
        return 1;
#endif
    }
    static int CustomStatementSample() { return Sample(kCustomStatementSample); }
    static int ExportSample() { return Sample(kExportSample); }
    static int LengthSample() { return Sample(kLengthSample); }

    // The preview of a report of the wizard (row; the statement titled stmt
    // of the custom ones), in format (none for the ledger reports), for period
    // 12 or periods 1 to 12; set changes the options page before Preview.
    TfrmPreview* WizardPreview(int row, const QString& stmt, const QString& format, bool range,
                               const std::function<void(TfrmGLReports&)>& set = {}) {
        // One wizard for the test, as the user keeps it.
        if (!wizard_) wizard_ = qobject_cast<TfrmGLReports*>(FindCommandWindow(QStringLiteral("TfrmGLReports"))->create());
        TfrmGLReports* wizard = wizard_;
        if (!wizard->isVisible()) wizard->Show();
        Spin();
        while (wizard->btnBack->isEnabled()) wizard->btnBackClick();
        wizard->lboReports->setCurrentRow(row);
        wizard->btnNextClick();
        if (row == rkCustomStatements) {
            wizard->grdStmts->setCurrentItem(wizard->grdStmts->findItems(stmt, Qt::MatchExactly).value(0));
            wizard->btnNextClick();
        }
        if (!format.isEmpty()) {
            const int index = wizard->cboColumnFormat->findText(format);
            EXPECT_GE(index, 0) << format.toStdString();
            wizard->cboColumnFormat->setCurrentIndex(index);
        }
        wizard->chkValidate->setChecked(false);
        SetPeriods(*wizard, range);
        if (set) set(*wizard);
        wizard->btnCancel->setFocus();
        TfrmPreview* before = frmPreview;
        RunGuarded([&] { wizard->btnNextClick(); });
        return NewPreview(before);
    }

    // The preview of a window's print command (the first whose caption starts
    // with "Print"); the window closes once the preview stands.
    TfrmPreview* WindowPreview(const char* className) {
        TForm* window = FindCommandWindow(QString::fromLatin1(className))->create();
        window->Show();
        Spin(3);
        TfrmPreview* before = frmPreview;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->menu() || !Caption(action->text()).startsWith(QLatin1String("Print"))) continue;
            action->trigger();
            break;
        }
        TfrmPreview* preview = NewPreview(before);
        QPointer<TForm> open = window;
        RunGuarded([&] { open->Close(); });
        Spin(3);
        return preview;
    }

    // What the preview's PDF and Excel files, its pages and their texts get
    // wrong: an item not in its cell or an amount unequal to its cell, a line
    // the PDF lacks, a text over a page footer, over another or off the page,
    // a text not printed whole.
    std::vector<std::string> ExportProblems(TfrmPreview& preview) {
        const QString pdf = QString::fromStdString(home_.file("walk.pdf"));
        const QString xlsx = QString::fromStdString(home_.file("walk.xlsx"));
        TExportDialogs dialogs(pdf, xlsx);
        QFile::remove(pdf);
        QFile::remove(xlsx);
        preview.btnPDFClick();
        preview.btnExcelClick();
        const TReportPages& pages = *preview.QRPreview1->Pages();
        std::vector<std::string> found = testsupport::SpreadsheetProblems(pages, xlsx);
        for (const std::string& p : testsupport::PdfProblems(pages, pdf)) found.push_back(p);
        for (const std::string& p : testsupport::PageGeometryProblems(pages)) found.push_back(p);
        for (const testsupport::TCutText& cut : testsupport::CutTexts(pages)) found.push_back("cut " + cut.Problem);
        return found;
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
    // The sample's Meals and Entertainment, 5116.
    static constexpr int kMealsAccount = 45;
    std::string folder_;
    int year_ = 0;
    QPointer<TfrmGLReports> wizard_;  // the reports wizard of WizardPreview
    std::unique_ptr<TdmLookUps> lookUps_;
    QStringList registeredBefore_ = RegisteredCommandWindows();
};

// The notes of a hundred lines that a statement prints under its title,
// typed in the wizard and stored with a custom statement by the designer.
QString HundredNoteLines() {
    QString notes;
    for (int i = 1; i <= 100; ++i) {
        notes += QStringLiteral("%1Note %2: figures before audit, to be read with the board's minutes of the year")
                     .arg(i == 1 ? "" : "\n").arg(i, 3, 10, QLatin1Char('0'));
    }
    return notes;
}

// Pins the fault where a statement's notes of more than a page printed over
// the page footer and off the page and lost the rest (100 lines: 75 through
// the footer rule, 76 on the footer line, 77 to 80 below it, 81 to 100
// nowhere), typed in the wizard or stored with a custom statement: every line
// prints once, in order, over the pages it needs, nothing over a footer or off
// the page, the statement's lines after the last of them, and the PDF and
// Excel files hold them all.
TEST_F(ReportExportsTest, StatementNotesOfAHundredLinesPrintEveryLineOnce) {
    AddPostedVouchers(WalkVouchers(60));
    const QString notes = HundredNoteLines();
    // The designer's notes of "Income Statement by Account" (10).
    {
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName("FStmt.DAT");
        table.Open();
        ASSERT_TRUE(table.Locate("StmtID", Variant(10), {}));
        table.Edit();
        table.FieldByName("Notes")->SetAsString(notes.toStdString());
        table.Post();
        table.Close();
    }
    struct Case {
        const char* Name;
        int Row;
        const char* Format;
        bool Typed;  // the notes typed in the wizard; else the designer's shown there
    };
    const Case cases[] = {
        {"Balance Sheet, notes typed", rkBalanceSheet, "Balance: Compare budget", true},
        {"Income Statement, notes typed", rkIncomeStatement, "Net Change: Compare year", true},
        {"Income Statement by Account, the designer's notes", rkCustomStatements, "Net Change: Compare budget", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmPreview* preview = WizardPreview(c.Row, QStringLiteral("Income Statement by Account"), QString::fromLatin1(c.Format), false, [&](TfrmGLReports& w) {
            if (c.Typed) w.memoFStmtNotes->setPlainText(notes);
            EXPECT_EQ(w.memoFStmtNotes->toPlainText(), notes);
        });
        ASSERT_TRUE(preview);
        const TReportPages& pages = *preview->QRPreview1->Pages();
        QStringList printed;
        int notesPage = 0;
        double notesBottom = 0;
        int firstLinePage = 0;
        double firstLineTop = 0;
        for (int n = 1; n <= pages.PageCount(); ++n) {
            for (const TPageText& t : pages.Page(n).Texts) {
                if (t.Band == TQRBandType::rbTitle && t.WordWrap) {
                    printed += t.Lines;
                    notesPage = n;
                    notesBottom = t.Extent.bottom();
                } else if (t.Band == TQRBandType::rbDetail && firstLinePage == 0) {
                    firstLinePage = n;
                    firstLineTop = t.Rect.top();
                }
            }
        }
        const QString joined = printed.join(QLatin1Char(' '));
        for (int i = 1; i <= 100; ++i) {
            const QString marker = QStringLiteral("Note %1:").arg(i, 3, 10, QLatin1Char('0'));
            EXPECT_EQ(joined.count(marker), 1) << marker.toStdString();
            if (i > 1) {
                EXPECT_LT(joined.indexOf(QStringLiteral("Note %1:").arg(i - 1, 3, 10, QLatin1Char('0'))), joined.indexOf(marker));
            }
        }
        EXPECT_GE(pages.PageCount(), 3);
        EXPECT_TRUE(firstLinePage > notesPage || (firstLinePage == notesPage && firstLineTop >= notesBottom - 0.01))
            << "the statement follows its notes";
        EXPECT_EQ(ExportProblems(*preview), std::vector<std::string>());
        ClosePreview(preview);
    }
}

// What is wrong with the figures that go on over a second line: a line that
// doesn't end between groups of the figure's whole units, or a last line
// without them before its decimals.
std::vector<std::string> FigureBreakProblems(const TReportPages& pages) {
    std::vector<std::string> problems;
    const QChar group = ScreenChar(vovida::FormatSettings().ThousandSeparator);
    const QChar point = ScreenChar(vovida::FormatSettings().DecimalSeparator);
    const QRegularExpression last(QStringLiteral("^[0-9]{3}") + QRegularExpression::escape(point) + QStringLiteral("[0-9]+(CR|\\))?$"));
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const TPageText& t : pages.Page(n).Texts) {
            if (!t.IsNumber || t.Lines.size() < 2) continue;
            const std::string shown = t.Lines.join('/').toStdString();
            if (!last.match(t.Lines.back()).hasMatch()) problems.push_back("the decimals apart from their units: " + shown);
            qsizetype at = 0;
            for (qsizetype k = 0; k + 1 < t.Lines.size(); ++k) {
                at = t.Text.indexOf(t.Lines[k], at) + t.Lines[k].size();
                if (!t.Lines[k].endsWith(group) && (at >= t.Text.size() || t.Text[at] != group)) {
                    problems.push_back("broken inside a group: " + shown);
                }
            }
        }
    }
    return problems;
}

// Pins the fault where a figure of thirteen digits printed a third decimal the
// books don't hold and a total differed from its lines and from its Excel cell
// (5116's year budget of 12 x 999,999,999,999.99 printed as
// 11,999,999,999,999.881, the budget total as ...459.889), and the fault where
// under South African English a figure on two lines broke at its decimal comma
// ("999 999 999 999," over "99CR"): under the C, British and South African
// formats the Trial Balance, the Balance Sheet and Income Statement with their
// budgets and the printed budget print every amount as its Excel cell holds it
// and as the books hold it (two decimals), every report total as the sum of
// its lines, and a figure on two lines breaks between groups of its units.
TEST_F(ReportExportsTest, ThirteenFigureBudgetsPrintAsTheBooksHoldThem) {
    AddPostedVouchers(WalkVouchers(60));
    const std::pair<const char*, QLocale> regions[] = {
        {"C", QLocale::c()},
        {"en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom)},
        {"en_ZA", testsupport::SouthAfrica()},
    };
    int year = 0;
    for (const auto& [region, locale] : regions) {
        testsupport::RegionalFormats formats(locale);
        struct Case {
            const char* Name;
            int Row;
            const char* Format;
            bool Range;
        };
        const Case cases[] = {
            {"Trial Balance period 12", rkTrialBalance, "", false},
            {"Trial Balance periods 1-12", rkTrialBalance, "", true},
            {"Balance Sheet", rkBalanceSheet, "Balance: Compare budget", false},
            {"Income Statement period 12", rkIncomeStatement, "Net Change: Compare budget", false},
            {"Income Statement periods 1-12", rkIncomeStatement, "Net Change: Compare budget", true},
            {"GL Budget", -1, "", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(region) + " " + c.Name);
            TfrmPreview* preview = c.Row < 0 ? WindowPreview("TfrmGLBudget")
                                             : WizardPreview(c.Row, QString(), QString::fromLatin1(c.Format), c.Range);
            ASSERT_TRUE(preview);
            const TReportPages& pages = *preview->QRPreview1->Pages();
            EXPECT_EQ(ExportProblems(*preview), std::vector<std::string>());
            EXPECT_EQ(FigureBreakProblems(pages), std::vector<std::string>());
            if (c.Row == rkTrialBalance || c.Row < 0) {
                EXPECT_EQ(testsupport::TotalsProblems(pages), std::vector<std::string>());
            }
            // Two decimals, as the books hold them; the year of 5116 whole.
            EXPECT_EQ(testsupport::AmountsWithMoreDecimals(pages, 2), std::vector<std::string>());
            if (c.Row == rkTrialBalance && c.Range) {
                const std::vector<std::string> printed = testsupport::PrintedAmountDecimals(pages);
                EXPECT_NE(std::find(printed.begin(), printed.end(), "11999999999999.88"), printed.end())
                    << "5116's budget of the year";
            }
            ++year;
            ClosePreview(preview);
        }
    }
    EXPECT_EQ(year, 18);
}

// The print seam answering the print dialog with OK and drawing a printed
// chart's page, landscape Letter at 300 dots an inch, on a page that keeps
// what is drawn.
class TChartPageDialogs : public TReportDialogs {
public:
    TChartPageDialogs() { previous_ = SetReportDialogs(this); }
    ~TChartPageDialogs() override { SetReportDialogs(previous_); }
    bool ExecutePrintDialog(TPrintDialogOptions&, QWidget*) override { return true; }
    bool ExecuteSaveDialog(TSaveDialogOptions&, QWidget*) override { return false; }
    void PrintPages(const TReportPages&) override {}
    bool OpenFile(const QString&) override { return true; }
    void PrintPage(const TPrintDialogOptions&, const QString&, QPageLayout::Orientation,
                   const std::function<void(QPainter&, const QRect&)>& draw) override {
        page = std::make_unique<testsupport::TDrawnPage>(QSize(3300, 2550));
        QPainter painter(page.get());
        draw(painter, Page());
    }
    QRect Page() const { return QRect(0, 0, 3300, 2550); }
    std::unique_ptr<testsupport::TDrawnPage> page;

private:
    TReportDialogs* previous_ = nullptr;
};

// Pins the fault where the printed Top Expenses chart ran its bar figures
// into each other and began the largest under the value axis, and its pie
// printed its slice names cut ("Sal...", "Cost ..."): Charts > Top Expenses
// for 1/26 to 12/26 printed in its bar view and its pie view, with its legend
// and without, draws no text over another, an axis or the page's edge, every
// bar's figure whole and every slice's name whole.
TEST_F(ReportExportsTest, TopExpensesPrintsEveryFigureAndNameClear) {
    AddPostedVouchers(WalkVouchers(60));
    TfrmGLCharts& wizard = ShowGLChartsWizard();
    wizard.lboReports->setCurrentRow(6);
    wizard.btnNextClick();
    wizard.editGLPeriod->setText(QStringLiteral("1"));
    wizard.editGLYear->setText(QString::number(year_ % 100));
    wizard.editGLPeriodTo->setText(QStringLiteral("12"));
    wizard.editGLYearTo->setText(QString::number(year_ % 100));
    TfrmGLCharts::SetReportPeriod(1);
    TfrmGLCharts::SetReportYear(year_);
    TfrmGLCharts::SetReportPeriodTo(12);
    TfrmGLCharts::SetReportYearTo(year_);
    wizard.btnCancel->setFocus();
    wizard.btnNextClick();
    Spin(3);
    TfrmSalesChart* chart = nullptr;
    for (TForm* form : Application().Forms()) {
        if (auto* w = qobject_cast<TfrmSalesChart*>(form); w && w->isVisible()) chart = w;
    }
    ASSERT_TRUE(chart);
    ASSERT_TRUE(chart->BarSeries[0]);
    ASSERT_GE(chart->BarSeries[0]->Count(), 10);
    TChartPageDialogs dialogs;
    for (const bool pie : {false, true}) {
        (pie ? chart->mnuPie : chart->mnuBar)->trigger();
        Spin();
        for (const bool legend : {true, false}) {
            SCOPED_TRACE(std::string(pie ? "pie" : "bars") + (legend ? " with the legend" : ""));
            if (chart->mnuLegend->isChecked() != legend) chart->mnuLegend->trigger();
            chart->mnuPrint->trigger();
            ASSERT_TRUE(dialogs.page);
            EXPECT_EQ(testsupport::PrintedTextProblems(*dialogs.page, dialogs.Page()), std::vector<std::string>());
            if (legend) continue;
            const auto& texts = dialogs.page->Texts();
            if (!pie) {
                for (int i = 0; i < chart->BarSeries[0]->Count(); ++i) {
                    const QString figure = ScreenText(FormatFloat("#,##0.###", chart->BarSeries[0]->Value(i)));
                    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.Text == figure; }))
                        << figure.toStdString();
                }
                continue;
            }
            for (int i = 0; i < chart->PieSeries->Count(); ++i) {
                const QString name = chart->PieSeries->Label(i);
                bool whole = false;
                for (std::size_t k = 0; k < texts.size() && !whole; ++k) {
                    QString joined;
                    for (std::size_t j = k; j < texts.size() && joined.size() < name.size(); ++j) {
                        joined += (joined.isEmpty() ? QString() : QStringLiteral(" ")) + texts[j].Text;
                    }
                    whole = joined == name;
                }
                EXPECT_TRUE(whole) << name.toStdString();
            }
        }
    }
    chart->Close();
    wizard.Close();
}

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
    // Under the sanitizers a smaller company, whose longest reports still run
    // to some seventy pages (two hundred with a full walk's 1,200 vouchers).
#if OSTREL_SANITIZED_BUILD
    AddPostedVouchers(FullWalk() ? 1200 : 400);
#else
    AddPostedVouchers(3000);
#endif
    const QString pdf = QString::fromStdString(home_.file("report.pdf"));
    const QString xlsx = QString::fromStdString(home_.file("report.xlsx"));
    TExportDialogs dialogs(pdf, xlsx);
    std::map<std::string, std::vector<std::string>> problems;
    int mostPages = 0;
    int notesChecked = 0;
    const std::set<QString> accountNumbers = PostedAccountNumbers();
    std::set<QString> numbersPrinted;  // the longest among them, where they printed
    // Every report's pages are checked; its PDF and Excel files are made and
    // read back for one report in ExportSample(), which turning with the
    // sample seed, so that that many runs in a row export every report.
    int reports = 0, exported = 0;
    EveryReport([&](const std::string& name, TfrmPreview& preview) {
        const std::shared_ptr<TReportPages> pages = preview.QRPreview1->Pages();
        mostPages = std::max(mostPages, pages->PageCount());
        std::vector<std::string>& found = problems[name + " (" + std::to_string(pages->PageCount()) + " pages)"];
        if (testsupport::SampledCase(reports++, ExportSample())) {
            ++exported;
            QFile::remove(pdf);
            QFile::remove(xlsx);
            preview.btnPDFClick();
            preview.btnExcelClick();
            for (const std::string& p : testsupport::SpreadsheetProblems(*pages, xlsx)) found.push_back(p);
            for (const std::string& p : testsupport::PdfProblems(*pages, pdf)) found.push_back(p);
        }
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
        std::printf("checked: %s\n", name.c_str());
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 8); ++i) report += name + ": " + list[i] + "\n";
    }
    EXPECT_EQ(report, "") << testsupport::SampleNote();
    std::printf("reports: %d, exported: %d\n", reports, exported);
    EXPECT_EQ(testsupport::SampledShareFault(exported, testsupport::SampledCount(reports, ExportSample())), "");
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
#if OSTREL_SANITIZED_BUILD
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
    int checked = 0, sampledOut = 0;  // the lengths checked and those the sample passed over
    int sampled = 0;                  // the lengths the sample holds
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
        // The lengths checked: every one in a full walk; else one in
        // LengthSample() and the shortest and longest, which part turning with
        // the sample seed and from one report to the next, so that the runs of
        // LengthSample() seeds in a row check every length of every report. The
        // search for a length that puts the totals alone without the keeping
        // goes over every length until it finds one.
        const int salt = static_cast<int>(withTotals.size());
        auto tryLength = [&](int k) {
            const double length = k * step;
            layout.Margins.setBottom(bottom + length);
            if (!reached) {
                for (auto& [band, keeps] : summaries) band->KeepWithPrevious = false;
                reached = !testsupport::PagesStartingWithAFooter(*layout.Prepare(), isSummary).empty();
                for (auto& [band, keeps] : summaries) band->KeepWithPrevious = keeps;
            }
            if (k != 0 && k != lengths && !testsupport::SampledCase(k, LengthSample(), salt)) {
                ++sampledOut;
                return;
            }
            ++checked;
            const std::shared_ptr<TReportPages> pages = layout.Prepare();
            const std::string at = "at " + std::to_string(length) + " points shorter: ";
            for (const std::string& s : testsupport::PagesStartingWithAFooter(*pages, isSummary)) found.push_back(at + s);
            if (bodyTexts(*pages) != texts) found.push_back(at + "lines lost or printed twice");
            for (const std::string& p : testsupport::PageGeometryProblems(*pages)) found.push_back(at + p);
            if (k == 0 || k == lengths) add(testsupport::DrawingProblems(*pages));
        };
        for (int k = lengths; k >= 0; --k) tryLength(k);
        int lastTried = lengths;
        for (int k = lengths + 1; !reached && k <= longest; ++k) {
            tryLength(k);
            lastTried = k;
        }
        // The lengths From .. To the sample holds.
        auto held = [&](int From, int To) {
            return To < From ? 0
                             : static_cast<int>(testsupport::SampledCount(To + 1, LengthSample(), salt) -
                                                testsupport::SampledCount(From, LengthSample(), salt));
        };
        sampled += (lengths > 0 ? 2 : 1) + held(1, lengths - 1) + held(lengths + 1, lastTried);
        layout.Margins.setBottom(bottom);
        if (!reached) found.push_back("no page length puts the totals at a page's top without the keeping");
    });
    std::string report;
    for (const auto& [name, list] : problems) {
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 8); ++i) report += name + ": " + list[i] + "\n";
    }
    EXPECT_EQ(report, "") << testsupport::SampleNote();
    std::string names;
    for (const std::string& name : withTotals) names += " [" + name + "]";
    std::printf("reports with totals:%s\n", names.c_str());
    std::printf("page lengths checked: %d, passed over by the sample: %d\n", checked, sampledOut);
    EXPECT_EQ(testsupport::SampledShareFault(checked, sampled), "");
    EXPECT_GE(checked * LengthSample(), sampledOut);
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
