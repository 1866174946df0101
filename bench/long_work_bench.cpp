// Long work on a company of real size through the program's own windows and
// code: the company of tests/support/large_company.h (OSTREL_LARGE_VOUCHERS
// vouchers, 60,000 by default: about 360,000 lines over three fiscal years,
// 500 accounts with 50 sub-accounts on each level) is written, then each step
// below is timed, with the process's peak memory (RSS) during it and its
// memory after it:
//  - posting every voucher through the Post dialog;
//  - the General Ledger preview of the middle year's twelve periods, from the
//    wizard's Preview until its last page is made (and until its first page
//    shows);
//  - that preview's Excel export, then its PDF export;
//  - closing the preview;
//  - Unpost All;
//  - posting again, so that the company is left posted.
// OSTREL_BENCH_FOLDER makes the company in that folder and keeps it there (for
// a walk in the program); otherwise it goes with the temporary folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/program_vouchers.h"
#include "bench/side_by_side.h"
#include "companydb/company_database.h"
#include "companydb/lookups_module.h"
#include "ledger/jv_post_form.h"
#include "ledger/jv_posting.h"
#include "platform/application.h"
#include "platform/message_service.h"
#include "platform/preview_form.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_reports.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "tests/support/large_company.h"
#include "tests/support/process_memory.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;

using testsupport::Memory;
using testsupport::ResetPeak;
using testsupport::TMemory;

// Runs step, timed, and prints its time and memory.
void Step(const char* name, const std::function<void()>& step) {
    const TMemory before = Memory();
    ResetPeak();
    const double seconds = Time(step);
    const TMemory after = Memory();
    std::printf("%-44s %8.2f s   memory before %7.0f MB, peak %7.0f MB, after %7.0f MB\n", name, seconds, before.Now,
                after.Peak, after.Now);
    std::fflush(stdout);
}

void Spin() { Application().ProcessMessages(); }

// Save dialogs answered with a file of the export's kind in folder.
class TExportFiles : public TReportDialogs {
public:
    explicit TExportFiles(std::string folder) : folder_(std::move(folder)) { previous_ = SetReportDialogs(this); }
    ~TExportFiles() override { SetReportDialogs(previous_); }
    bool ExecutePrintDialog(TPrintDialogOptions&, QWidget*) override { return false; }
    bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget*) override {
        options.FileName = QString::fromStdString(folder_ + "/general_ledger.") + options.DefaultExt;
        return true;
    }
    void PrintPages(const TReportPages&) override {}
    bool OpenFile(const QString&) override { return true; }

private:
    std::string folder_;
    TReportDialogs* previous_ = nullptr;
};

void Post() {
    auto* dialog = new TfrmJVsPost();
    dialog->btnOKClick();
    const int result = dialog->ModalResult();
    delete dialog;
    if (result != mrOk) throw std::runtime_error("the posting ended with " + std::to_string(result));
}

}  // namespace

int main(int argc, char** argv) {
    TProgramBench program(argc, argv);
    TAgreeingMessages messages;
    TMessageService* previousMessages = SetMessageService(&messages);
    const testsupport::TLargeCompanySize size = testsupport::LargeCompanySize(60000);
    const char* kept = std::getenv("OSTREL_BENCH_FOLDER");
    const std::string folder = kept ? std::string(kept) : program.Home.file("large");
    std::filesystem::create_directories(folder);
    std::printf("A company of %d accounts, %d sub-accounts on each level, %d vouchers over %d years\n", size.Accounts,
                size.SubAccounts, size.Vouchers, size.Years);
    std::int64_t lines = 0;
    Step("writing the company", [&] {
        frmOstrel->VOVIDADatabase1->SetDirectory(folder);
        CreateAllTables();
        lines = testsupport::WriteLargeCompany(size);
        frmOstrel->VOVIDASession1->GetDatabase(0)->CloseDataSets();
        frmOstrel->VOVIDASession1->Close();
        if (!frmOstrel->OpenCompany(QString(), QString::fromStdString(folder))) {
            throw std::runtime_error("the company did not open");
        }
    });
    std::printf("%lld voucher lines\n", static_cast<long long>(lines));
    Step("posting every voucher", Post);

    TdmLookUps lookUps(nullptr);
    const int year = size.FirstYear + size.Years / 2;
    TfrmGLReports::Today = [year] { return std::make_pair(year, 12); };
    QPointer<TfrmPreview> preview;
    double firstPage = 0;
    Step("General Ledger preview, periods 1-12", [&] {
        QElapsedTimer clock;
        clock.start();
        auto* wizard = new TfrmGLReports();
        wizard->Show();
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
        preview = frmPreview != before ? frmPreview.data() : nullptr;
        if (!preview) throw std::runtime_error("no preview");
        while (preview->QRPreview1->Pages()->PageCount() == 0) Spin();
        firstPage = clock.elapsed() / 1000.0;
        while (preview->QRPreview1->Pages()->Generating()) Spin();
    });
    std::printf("  first page shown after %.2f s; %d pages\n", firstPage, preview->QRPreview1->Pages()->PageCount());
    {
        TExportFiles files(folder);
        Step("its Excel export", [&] { preview->btnExcelClick(); });
        Step("its PDF export", [&] { preview->btnPDFClick(); });
        std::error_code error;
        std::printf("  files of %.0f MB and %.0f MB\n",
                    std::filesystem::file_size(folder + "/general_ledger.xlsx", error) / 1e6,
                    std::filesystem::file_size(folder + "/general_ledger.pdf", error) / 1e6);
    }
    Step("closing the preview", [&] {
        preview->Close();
        for (int i = 0; i < 20 && preview; ++i) Spin();
        if (preview) throw std::runtime_error("the preview stayed");
    });
    Step("Unpost All", [] {
        if (!UnpostAllJournalVouchers()) throw std::runtime_error("Unpost All refused");
    });
    Step("posting every voucher again", Post);
    frmOstrel->VOVIDASession1->GetDatabase(0)->CloseDataSets();
    SetMessageService(previousMessages);
    return 0;
}
