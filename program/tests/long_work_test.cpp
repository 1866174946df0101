// Long work on a company of real size (tests/support/large_company.h; small
// by default, OSTREL_LARGE_VOUCHERS=60000 for the size of a real company):
// the windows are painted and the progress moves while it runs, a Cancel that
// shows stops a posting with nothing written, and memory comes back when a
// preview closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "companydb/company_database.h"
#include "companydb/lookups_module.h"
#include "ledger/jv_post_form.h"
#include "ledger/jv_posting.h"
#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/work_progress.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_reports.h"
#include "shell/tests/company_test_fixture.h"
#include "tests/support/large_company.h"
#include "tests/support/process_memory.h"
#include "tests/support/sanitized_build.h"

namespace ostrel {
namespace {

void Spin(int n = 1) {
    for (int i = 0; i < n; ++i) Application().ProcessMessages();
}

using testsupport::Memory;
using testsupport::ResetPeak;

// Runs each() at every turn of the event loop while it lives: what a step of
// long work lets happen between its steps.
class TLoopTurns {
public:
    explicit TLoopTurns(std::function<void()> each) : each_(std::move(each)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++turns_;
            if (each_) each_();
        });
        timer_.start();
    }
    int Turns() const { return turns_; }

private:
    QTimer timer_;
    std::function<void()> each_;
    int turns_ = 0;
};

// Every row of the tables posting writes, as text.
std::string PostedTables() {
    std::string text;
    for (const char* table : {"JV", "GLHist", "GLActual"}) {
        TVOVIDATable t(nullptr);
        t.SetSessionName("mySession");
        t.SetDatabaseName("myDatabase");
        t.SetTableName(table);
        t.Open();
        text += std::string("[") + table + "] " + std::to_string(t.RecordCount()) + "\n";
        for (t.First(); !t.Eof(); t.Next()) {
            for (int i = 0; i < t.Fields().Count(); ++i) {
                TField* field = t.Fields()[i];
                text += field->IsNull() ? "<null>" : VarToStr(field->AsVariant());
                text += ';';
            }
            text += '\n';
        }
    }
    return text;
}

int Count(const char* table) {
    TVOVIDATable t(nullptr);
    t.SetSessionName("mySession");
    t.SetDatabaseName("myDatabase");
    t.SetTableName(table);
    t.Open();
    return t.RecordCount();
}

class LongWorkTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        size_ = testsupport::LargeCompanySize(kVouchers);
        const std::string folder = home_.file("large");
        std::filesystem::create_directories(folder);
        main->VOVIDADatabase1->SetDirectory(folder);
        CreateAllTables();
        lines_ = testsupport::WriteLargeCompany(size_);
        CloseSession();
        ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
        // A window of the program on screen, over which work shows its progress.
        (new TForm(QStringLiteral("frmOnScreen")))->Show();
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }
    void TearDown() override {
        Application().DestroyForms();
        Spin(3);
        lookUps_.reset();
        CompanyTest::TearDown();
    }

    // Posts every voucher through the Post dialog; step runs on each turn of
    // the event loop while it posts, given the dialog.
    TModalResult Post(const std::function<void(TfrmJVsPost&)>& step = {}) {
        auto* dialog = new TfrmJVsPost();
        QPointer<TfrmJVsPost> alive = dialog;
        script_.OnModal([&step](TForm& form) {
            auto& post = static_cast<TfrmJVsPost&>(form);
            TLoopTurns turns([&] {
                if (step) step(post);
            });
            RunGuarded([&] { post.btnOKClick(); });
        });
        const auto result = static_cast<TModalResult>(dialog->ShowModal());
        Spin(3);
        return result;
    }

    // The General Ledger of the middle year's twelve periods, previewed as the
    // wizard previews it; each runs on every turn of the event loop until its
    // pages are all made.
    TfrmPreview* PreviewGeneralLedger(const std::function<void(TfrmPreview*)>& each = {}) {
        const int year = size_.FirstYear + size_.Years / 2;
        SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
        TfrmGLReports::Today = [year] { return std::make_pair(year, 12); };
        auto* wizard = new TfrmGLReports();
        wizard->Show();
        Spin(3);
        wizard->lboReports->setCurrentRow(rkGeneralLedger);
        wizard->btnNextClick();
        wizard->ReportPeriod = 1;
        wizard->ReportYear = year;
        wizard->ReportPeriodTo = 12;
        wizard->ReportYearTo = year;
        std::unique_ptr<TLedgerReport> report = wizard->PrepareLedgerReport();
        wizard->Close();
        TfrmPreview* before = frmPreview;
        TLedgerReport::PreviewAndFree(std::move(report));
        TfrmPreview* preview = frmPreview != before ? frmPreview.data() : nullptr;
        if (!preview) return nullptr;
        TLoopTurns turns([&] {
            if (each) each(preview);
        });
        for (int i = 0; i < 1000000 && preview->QRPreview1->Pages()->Generating(); ++i) Spin();
        return preview;
    }

    static constexpr int kVouchers = 1500;
    testsupport::TLargeCompanySize size_;
    std::int64_t lines_ = 0;
    std::unique_ptr<TdmLookUps> lookUps_;
};

// The posting's Cancel looked live and did nothing (the run posted in one
// call with no event processing): clicked, pressed as Esc, or the close box
// while the vouchers are being posted, it stops the run; its one transaction
// rolls back and every voucher, history row and amount row is as it was.
// Afterwards the posting runs through, its bar moving, the other windows
// painted as it goes.
TEST_F(LongWorkTest, CancelDuringPostingLeavesEveryVoucherAsItWas) {
    const std::string before = PostedTables();
    ASSERT_EQ(Count("GLHist"), 0);
    struct TWay {
        const char* name;
        std::function<void(TfrmJVsPost&)> cancel;
    };
    // As the window system gives them: to the dialog's window, which hands
    // them to its widgets.
    const TWay ways[] = {
        {"Cancel clicked", [](TfrmJVsPost& d) {
             const QPointF at = d.btnCancel->mapTo(&d, d.btnCancel->rect().center());
             for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                 QMouseEvent click(type, at, d.mapToGlobal(at), Qt::LeftButton,
                                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                 QApplication::sendEvent(d.windowHandle(), &click);
             }
         }},
        {"Esc", [](TfrmJVsPost& d) {
             for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                 QKeyEvent esc(type, Qt::Key_Escape, Qt::NoModifier);
                 QApplication::sendEvent(d.windowHandle(), &esc);
             }
         }},
        {"the close box", [](TfrmJVsPost& d) {
             QCloseEvent close;
             QApplication::sendEvent(d.windowHandle(), &close);
         }},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        bool cancelled = false, okLive = true, cancelLive = false;
        int atCancel = 0;
        const TModalResult result = Post([&](TfrmJVsPost& dialog) {
            const int value = dialog.ProgressBar1->value();
            if (cancelled || value < size_.Vouchers / 3) return;
            okLive = dialog.btnOK->isEnabled();
            cancelLive = dialog.btnCancel->isEnabled();
            atCancel = value;
            cancelled = true;
            way.cancel(dialog);
        });
        EXPECT_TRUE(cancelled) << "the event loop never ran while posting";
        EXPECT_FALSE(okLive);
        EXPECT_TRUE(cancelLive);
        EXPECT_GT(atCancel, 0);
        EXPECT_LT(atCancel, size_.Vouchers);
        EXPECT_EQ(result, mrCancel);
        EXPECT_TRUE(PostedTables() == before) << "the cancelled run left changes";
    }
    // Run through: the bar moves over the vouchers while the loop turns.
    std::set<int> seen;
    ASSERT_EQ(Post([&](TfrmJVsPost& dialog) { seen.insert(dialog.ProgressBar1->value()); }), mrOk);
    EXPECT_GE(seen.size(), 3u);
    EXPECT_GE(Count("GLHist"), lines_);
    EXPECT_EQ(script_.Texts().size(), 0u);
}

// Unpost All worked with no progress and no repaint (a stale message box
// stayed painted over the list): its bar moves over the rows of its three
// statements while the event loop turns, and the result is the same:
// nothing posted, history and amounts empty.
TEST_F(LongWorkTest, UnpostAllShowsItsProgress) {
    ASSERT_EQ(Post(), mrOk);
    ASSERT_GT(Count("GLHist"), 0);
    script_.Answer(mrOk);  // "This will unpost all JVs ..."
    std::set<int> values;
    int maximum = 0, turnsWhileWorking = 0;
    bool shown = false;
    {
        TLoopTurns turns([&] {
            if (!TWorkProgress::Running()) return;
            ++turnsWhileWorking;
            if (auto* window = Application().FindForm(QStringLiteral("frmWorkProgress"))) {
                auto* bar = window->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
                values.insert(bar->value());
                maximum = bar->maximum();
                shown = shown || window->isVisible();
            }
        });
        ASSERT_TRUE(UnpostAllJournalVouchers());
    }
    EXPECT_GT(turnsWhileWorking, 2);
    EXPECT_TRUE(shown);
    EXPECT_GE(values.size(), 3u) << "the bar did not move";
    EXPECT_GE(maximum, Count("JV"));
    EXPECT_EQ(Count("GLHist"), 0);
    EXPECT_EQ(Count("GLActual"), 0);
    TVOVIDATable jv(nullptr);
    jv.SetSessionName("mySession");
    jv.SetDatabaseName("myDatabase");
    jv.SetTableName("JV");
    jv.Open();
    for (jv.First(); !jv.Eof(); jv.Next()) ASSERT_FALSE(jv.FieldByName("Posted")->AsBoolean());
}

// The General Ledger's preview stayed unpainted until its last page (its
// lines were all made in one step): pages come one after another with the
// event loop turning between them, the window shows that it is still making
// them and offers print and export only once they are all there.
TEST_F(LongWorkTest, TheGeneralLedgerPreviewShowsPagesAsTheyAreMade) {
    ASSERT_EQ(Post(), mrOk);
    std::set<int> pagesSeen;
    int turnsWhileMaking = 0;
    bool labelShown = false, exportOffered = false;
    QPointer<TfrmPreview> preview = PreviewGeneralLedger([&](TfrmPreview* shown) {
        const auto& pages = shown->QRPreview1->Pages();
        if (!pages || !pages->Generating()) return;
        ++turnsWhileMaking;
        pagesSeen.insert(pages->PageCount());
        labelShown = labelShown || shown->lblGenerating->isVisible();
        exportOffered = exportOffered || shown->btnExcel->isEnabled() || shown->btnPrint->isEnabled();
    });
    ASSERT_TRUE(preview);
    const int pages = preview->QRPreview1->Pages()->PageCount();
    ASSERT_GE(pages, 20);
    EXPECT_GE(pagesSeen.size(), 10u) << "pages were not shown as they were made";
    EXPECT_GT(turnsWhileMaking, pages / 2);
    EXPECT_TRUE(labelShown);
    EXPECT_FALSE(exportOffered);
    EXPECT_FALSE(preview->lblGenerating->isVisible());
    EXPECT_TRUE(preview->btnExcel->isEnabled());
    EXPECT_EQ(preview->panelPageNumber->text(), QStringLiteral("Page 1 of %1").arg(pages));
    preview->Close();
    Spin(5);
    EXPECT_TRUE(preview.isNull());
}

// A large export kept its memory: the spreadsheet of the General Ledger held
// the report twice over (its rows, the workbook's cells, the sheet read back
// whole) and that memory stayed after the preview closed. The export's peak
// stays well below the size of what it writes, and closing the preview gives
// back what it took. Memory is not measured under the sanitizer, which keeps
// freed memory.
TEST_F(LongWorkTest, MemoryComesBackWhenThePreviewCloses) {
#if OSTREL_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer keeps freed memory";
#endif
    ASSERT_EQ(Post(), mrOk);
    // A first preview and export, so that what stays for good (fonts, the
    // engine's caches) is there before the measure.
    const std::string xlsx = home_.file("ledger.xlsx");
    class TSaveTo : public TReportDialogs {
    public:
        explicit TSaveTo(QString path) : path_(std::move(path)) { previous_ = SetReportDialogs(this); }
        ~TSaveTo() override { SetReportDialogs(previous_); }
        bool ExecutePrintDialog(TPrintDialogOptions&, QWidget*) override { return false; }
        bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget*) override {
            options.FileName = path_;
            return true;
        }
        void PrintPages(const TReportPages&) override {}
        bool OpenFile(const QString&) override { return true; }

    private:
        QString path_;
        TReportDialogs* previous_ = nullptr;
    } dialogs(QString::fromStdString(xlsx));
    auto previewAndExport = [&](double& exportRise, double& afterClose, double& previewRise) {
        const double before = Memory().Now;
        QPointer<TfrmPreview> preview = PreviewGeneralLedger();
        ASSERT_TRUE(preview);
        Spin(3);
        const double shown = Memory().Now;
        previewRise = shown - before;
        ResetPeak();
        preview->btnExcelClick();
        exportRise = Memory().Peak - shown;
        preview->Close();
        Spin(10);
        ASSERT_TRUE(preview.isNull());
        afterClose = Memory().Now - before;
    };
    double exportRise = 0, afterClose = 0, previewRise = 0;
    previewAndExport(exportRise, afterClose, previewRise);
    previewAndExport(exportRise, afterClose, previewRise);
    // What the workbook's sheet holds, unpacked: the size of the report it writes.
    const double written = static_cast<double>(std::filesystem::file_size(xlsx)) / (1 << 20);
    std::printf("preview %.1f MB, export peak %.1f MB over it (file %.1f MB), after closing %.1f MB\n", previewRise,
                exportRise, written, afterClose);
    EXPECT_LT(exportRise, std::max(4.0, previewRise / 4)) << "the export holds the report again";
    EXPECT_LT(afterClose, std::max(3.0, previewRise / 4)) << "the preview's memory stayed after it closed";
}

}  // namespace
}  // namespace ostrel
