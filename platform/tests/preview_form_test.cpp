#include "platform/preview_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QPainter>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "platform/application.h"
#include "platform/tests/report_fixture.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/file_dialog_answer.h"
#include "tests/support/window_test.h"

namespace ostrel::testing {
namespace {

// Answers the preview's dialogs and records its print jobs and opened files.
class TScriptedDialogs : public TReportDialogs {
public:
    TScriptedDialogs() { previous_ = SetReportDialogs(this); }
    ~TScriptedDialogs() override { SetReportDialogs(previous_); }

    std::function<bool(TPrintDialogOptions&)> OnPrint = [](TPrintDialogOptions&) { return false; };
    std::function<bool(TSaveDialogOptions&)> OnSave = [](TSaveDialogOptions&) { return false; };
    std::vector<TPrintDialogOptions> PrintDialogs;   // as prepared, before the answer
    std::vector<TSaveDialogOptions> SaveDialogs;
    std::vector<TReportPages::TPrinterSettings> Jobs;
    std::vector<QString> Opened;

    bool ExecutePrintDialog(TPrintDialogOptions& options, QWidget*) override {
        PrintDialogs.push_back(options);
        return OnPrint(options);
    }
    bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget*) override {
        SaveDialogs.push_back(options);
        return OnSave(options);
    }
    void PrintPages(const TReportPages& pages) override { Jobs.push_back(pages.PrinterSettings); }
    bool OnOpen = true;  // a program opens the files
    bool OpenFile(const QString& path) override {
        Opened.push_back(path);
        return OnOpen;
    }

private:
    TReportDialogs* previous_ = nullptr;
};

std::vector<FixtureAccount> ManyAccounts(int count) {
    std::vector<FixtureAccount> data;
    for (int i = 0; i < count; ++i) data.push_back({"A", std::to_string(i), "Account", "1", "", {}});
    return data;
}

class PreviewFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        Application().SetTitle("Ostrel General Ledger");
    }
    void TearDown() override {
        Application().ProcessMessages();
        EXPECT_EQ(messages.Problems(), std::vector<std::string>());
    }
    // Runs the event loop until the pages are made.
    static void Generate(const TReportPages& pages) {
        for (int i = 0; i < 10000 && pages.Generating(); ++i) Application().ProcessMessages();
    }
    testsupport::ScriptedMessages messages;
    TScriptedDialogs dialogs;
};

// Pages show as they are made; the counter, navigation and zoom keep within
// their bounds; closing frees the window and runs the follow-up once.
TEST_F(PreviewFormTest, PagesNavigationAndZoom) {
    TReportFixture fixture(ManyAccounts(150));
    int after = 0;
    fixture.report.Preview([&] { ++after; });
    QPointer<TfrmPreview> form = frmPreview;
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), "frmPreview");
    EXPECT_TRUE(form->isVisible());
    const auto pages = form->QRPreview1->Pages();
    EXPECT_TRUE(pages->Generating());
    Generate(*pages);
    const int count = pages->PageCount();
    ASSERT_GE(count, 3);
    EXPECT_EQ(form->panelPageNumber->text(), QString("Page 1 of %1").arg(count));

    form->btnPrevClick();
    EXPECT_EQ(form->QRPreview1->PageNumber(), 1);
    form->btnNextClick();
    EXPECT_EQ(form->panelPageNumber->text(), QString("Page 2 of %1").arg(count));
    form->btnLastClick();
    form->btnNextClick();
    EXPECT_EQ(form->QRPreview1->PageNumber(), count);
    form->btnFirstClick();
    EXPECT_EQ(form->panelPageNumber->text(), QString("Page 1 of %1").arg(count));

    for (auto [asked, zoom] : {std::pair{150, 150}, {500, 200}, {5, 20}}) {
        form->SpinEdit1->setValue(asked);
        EXPECT_EQ(form->QRPreview1->Zoom(), zoom);
    }
    form->Close();
    EXPECT_EQ(after, 1);
    Application().ProcessMessages();
    EXPECT_FALSE(form);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(pages->PageCount(), count);  // the pages outlive the window while held
}

// Two previews at once are named apart and each closing runs its own
// follow-up at once, in either order.
TEST_F(PreviewFormTest, TwoPreviewsClosedInEitherOrder) {
    for (bool firstFirst : {true, false}) {
        SCOPED_TRACE(firstFirst);
        TReportFixture one(TReportFixture::SmallData());
        TReportFixture two(TReportFixture::SmallData());
        std::vector<std::string> done;
        one.report.Preview([&] { done.push_back("one"); });
        QPointer<TfrmPreview> first = frmPreview;
        two.report.Preview([&] { done.push_back("two"); });
        QPointer<TfrmPreview> second = frmPreview;
        EXPECT_EQ(first->objectName(), "frmPreview");
        EXPECT_EQ(second->objectName(), "frmPreview_1");
        Generate(*first->QRPreview1->Pages());
        Generate(*second->QRPreview1->Pages());
        (firstFirst ? first : second)->Close();
        EXPECT_EQ(done, std::vector<std::string>{firstFirst ? "one" : "two"});
        (firstFirst ? second : first)->Close();
        EXPECT_EQ(done.size(), 2u);
        Application().ProcessMessages();
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
    }
}

// Closing while pages are made: between steps generation is cancelled and the
// window stays with what it has; from within a step (an event of a band that
// lets messages run) it can't be, and the window says so and stays.
TEST_F(PreviewFormTest, CloseDuringGeneration) {
    {
        TReportFixture fixture(ManyAccounts(150));
        int after = 0;
        fixture.report.Preview([&] { ++after; });
        QPointer<TfrmPreview> form = frmPreview;
        messages.Answer(mrOk);
        form->Close();
        EXPECT_EQ(messages.Texts(), std::vector<QString>{"Report generation has been cancelled."});
        EXPECT_TRUE(form && form->isVisible());
        EXPECT_EQ(form->QRPreview1->Pages()->State(), TReportPages::psCancelled);
        EXPECT_EQ(after, 0);
        Application().ProcessMessages();
        EXPECT_EQ(form->QRPreview1->Pages()->PageCount(), 0);
        form->Close();
        EXPECT_EQ(after, 1);
    }
    {
        TReportFixture fixture(ManyAccounts(3));
        bool closed = false;
        fixture.report.Band(TQRBandType::rbSummary).BeforePrint = [&](TQRBand&, bool&) {
            if (!closed) frmPreview->Close();
            closed = true;
        };
        int after = 0;
        fixture.report.Preview([&] { ++after; });
        QPointer<TfrmPreview> form = frmPreview;
        messages.Answer(mrOk);
        Generate(*form->QRPreview1->Pages());
        EXPECT_EQ(messages.Texts().back(), "Preview cannot be closed while report is being generated.");
        EXPECT_EQ(form->QRPreview1->Pages()->State(), TReportPages::psFinished);
        EXPECT_EQ(after, 0);
        form->Close();
        EXPECT_EQ(after, 1);
    }
}

// Pins the fault where a preview closed while its pages were being made kept
// what it had ("Page 1 of 838") and offered it for Print, Excel and PDF as if
// it were the report. Cancelled by Esc or the close box once its first page
// is there, and stopped part way by an error, the preview says that the
// report is incomplete and neither prints nor exports it; closed again, it
// goes.
TEST_F(PreviewFormTest, AReportCutShortIsNeverOfferedAsTheReport) {
    struct TWay {
        const char* Name;
        std::function<void(TfrmPreview&)> Stop;  // null: an error stops the pages
        TReportPages::TState State;
    };
    const TWay ways[] = {
        {"Esc",
         [](TfrmPreview& form) {
             QApplication::setActiveWindow(&form);
             testsupport::PressKey(&form, Qt::Key_Escape);
         },
         TReportPages::psCancelled},
        {"the close box",
         [](TfrmPreview& form) {
             QCloseEvent close;
             QApplication::sendEvent(form.windowHandle(), &close);
         },
         TReportPages::psCancelled},
        {"an error", nullptr, TReportPages::psFailed},
    };
    dialogs.OnPrint = [](TPrintDialogOptions&) { return true; };
    dialogs.OnSave = [](TSaveDialogOptions&) { return true; };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.Name);
        TReportFixture fixture(ManyAccounts(150));
        int details = 0;
        if (!way.Stop) {
            fixture.report.Band(TQRBandType::rbDetail).BeforePrint = [&](TQRBand&, bool&) {
                if (++details == 60) throw std::runtime_error("The disk is full");
            };
        }
        int after = 0;
        fixture.report.Preview([&] { ++after; });
        QPointer<TfrmPreview> form = frmPreview;
        const auto pages = form->QRPreview1->Pages();
        for (int i = 0; i < 1000 && pages->Generating() && pages->PageCount() < 1; ++i) Application().ProcessMessages();
        ASSERT_GE(pages->PageCount(), 1);
        messages.Answer(mrOk);
        if (way.Stop) {
            ASSERT_TRUE(pages->Generating());
            way.Stop(*form);
            EXPECT_EQ(messages.Texts().back(), "Report generation has been cancelled.");
        } else {
            Generate(*pages);
            EXPECT_EQ(messages.Texts().back(), "The disk is full.");
        }
        ASSERT_TRUE(form && form->isVisible());
        EXPECT_EQ(pages->State(), way.State);
        EXPECT_TRUE(form->lblGenerating->isVisible());
        EXPECT_TRUE(form->lblGenerating->text().startsWith("Incomplete report")) << form->lblGenerating->text().toStdString();
        for (QToolButton* button : {form->btnPrint, form->btnExcel, form->btnPDF}) {
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        }
        form->btnPrintClick();
        form->btnPDFClick();
        form->btnExcelClick();
        EXPECT_TRUE(dialogs.PrintDialogs.empty());
        EXPECT_TRUE(dialogs.SaveDialogs.empty());
        EXPECT_TRUE(dialogs.Jobs.empty());
        EXPECT_EQ(after, 0);
        form->Close();
        EXPECT_EQ(after, 1);
        Application().ProcessMessages();
        EXPECT_FALSE(form);
    }
}

// The print dialog as prepared (collate from two pages on), Cancel printing
// nothing, and three copies printed as three jobs of one copy.
TEST_F(PreviewFormTest, PrintCopiesAndCollate) {
    for (int accounts : {3, 150}) {
        TReportFixture fixture(ManyAccounts(accounts));
        fixture.report.Preview([] {});
        QPointer<TfrmPreview> form = frmPreview;
        const auto pages = form->QRPreview1->Pages();
        Generate(*pages);
        const int count = pages->PageCount();
        dialogs.PrintDialogs.clear();
        dialogs.Jobs.clear();
        dialogs.OnPrint = [](TPrintDialogOptions&) { return false; };
        form->btnPrintClick();
        ASSERT_EQ(dialogs.PrintDialogs.size(), 1u);
        const TPrintDialogOptions& shown = dialogs.PrintDialogs[0];
        EXPECT_TRUE(shown.AllPages);
        EXPECT_EQ(shown.Collate, count >= 2);
        EXPECT_EQ(std::tie(shown.FromPage, shown.MinPage, shown.ToPage, shown.MaxPage, shown.Copies),
                  std::make_tuple(1, 1, count, count, 1));
        EXPECT_TRUE(dialogs.Jobs.empty());

        dialogs.OnPrint = [count](TPrintDialogOptions& o) {
            o.Copies = 3;
            o.FromPage = count;
            o.PrinterIndex = 2;
            o.PrinterName = "Office";
            return true;
        };
        form->btnPrintClick();
        ASSERT_EQ(dialogs.Jobs.size(), 3u);
        for (const auto& job : dialogs.Jobs) {
            EXPECT_EQ(std::tie(job.Copies, job.FirstPage, job.LastPage, job.PrinterIndex),
                      std::make_tuple(1, count, count, 2));
            EXPECT_EQ(job.PrinterName, "Office");
        }
        form->Close();
    }
}

// Exports propose the title with the characters a file name can't hold as
// blanks, write the chosen file and open it; a failure shows its reason and
// opens nothing; a file no program opens is named in a message.
TEST_F(PreviewFormTest, ExportsThroughTheSaveDialog) {
    testsupport::TempDir dir;
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.ReportTitle = "P&L 1/2: why?";
    fixture.report.Preview([] {});
    QPointer<TfrmPreview> form = frmPreview;
    Generate(*form->QRPreview1->Pages());
    QString target = QString::fromStdString(dir.path()) + "/out";
    dialogs.OnSave = [&](TSaveDialogOptions& o) {
        o.FileName = target + "." + o.DefaultExt;
        return true;
    };
    form->btnPDFClick();
    form->btnExcelClick();
    ASSERT_EQ(dialogs.SaveDialogs.size(), 2u);
    EXPECT_EQ(dialogs.SaveDialogs[0].FileName, "P&L 1 2  why ");
    EXPECT_EQ(dialogs.SaveDialogs[0].Title, "Export Report to PDF");
    EXPECT_EQ(dialogs.SaveDialogs[0].Filter, "PDF files (*.pdf)|*.pdf");
    EXPECT_EQ(dialogs.SaveDialogs[1].Title, "Export Report to Excel");
    EXPECT_EQ(dialogs.SaveDialogs[1].DefaultExt, "xlsx");
    EXPECT_EQ(dialogs.SaveDialogs[1].Filter, "Excel files (*.xlsx)|*.xlsx");
    EXPECT_EQ(dialogs.Opened, (std::vector<QString>{target + ".pdf", target + ".xlsx"}));
    EXPECT_TRUE(QFileInfo(target + ".pdf").size() > 0 && QFileInfo(target + ".xlsx").size() > 0);

    target = QString::fromStdString(dir.path()) + "/missing/out";
    messages.Answer(mrOk);
    form->btnPDF->click();  // the button's handler shows what it raises
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(messages.Texts()[0].startsWith("Cannot create file")) << messages.Texts()[0].toStdString();
    EXPECT_EQ(dialogs.Opened.size(), 2u);

    // No program opens the file: the user is told where it was saved.
    target = QString::fromStdString(dir.path()) + "/out2";
    dialogs.OnOpen = false;
    messages.Answer(mrOk);
    form->btnExcelClick();
    ASSERT_EQ(messages.Texts().size(), 2u);
    EXPECT_EQ(messages.Texts()[1], "The report was saved to " + target + ".xlsx.\n\nNo program was found to open it.");
    EXPECT_EQ(messages.Messages()[1].type, TMsgDlgType::mtInformation);
    EXPECT_GT(QFileInfo(target + ".xlsx").size(), 0);
    form->Close();
}

// Esc did not close a preview: it closes it as the close box does.
TEST_F(PreviewFormTest, EscapeClosesThePreview) {
    TReportFixture fixture(TReportFixture::SmallData());
    int after = 0;
    fixture.report.Preview([&] { ++after; });
    QPointer<TfrmPreview> form = frmPreview;
    Generate(*form->QRPreview1->Pages());
    QApplication::setActiveWindow(form);
    form->SpinEdit1->setFocus();
    testsupport::PressKey(form, Qt::Key_Escape);
    EXPECT_EQ(after, 1);
    Application().ProcessMessages();
    EXPECT_FALSE(form);
}

// Printing to the PDF output chosen in the print dialog lost the file and
// failed: the pages now go to that file, from the preview and page by page.
TEST_F(PreviewFormTest, PrintingToThePdfOutputWritesItsFile) {
    testsupport::TempDir dir;
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Preview([] {});
    QPointer<TfrmPreview> form = frmPreview;
    const auto pages = form->QRPreview1->Pages();
    Generate(*pages);
    const QString file = QString::fromStdString(dir.file("printed.pdf"));
    dialogs.OnPrint = [&](TPrintDialogOptions& o) {
        o.OutputFileName = file;
        return true;
    };
    form->btnPrintClick();
    ASSERT_EQ(dialogs.Jobs.size(), 1u);
    EXPECT_EQ(dialogs.Jobs[0].OutputFileName, file);

    // The Qt service prints what the preview handed over.
    TReportDialogs* scripted = SetReportDialogs(nullptr);
    ReportDialogs().PrintPages(*pages);
    EXPECT_GT(QFileInfo(file).size(), 0);
    TPrintDialogOptions one;
    one.OutputFileName = QString::fromStdString(dir.file("page.pdf"));
    bool drawn = false;
    ReportDialogs().PrintPage(one, "Chart", QPageLayout::Landscape, [&](QPainter& painter, const QRect& page) {
        drawn = page.width() > page.height();
        painter.drawText(page, "Chart");
    });
    EXPECT_TRUE(drawn);
    EXPECT_GT(QFileInfo(one.OutputFileName).size(), 0);
    SetReportDialogs(scripted);
    form->Close();
}

// With no printer installed the print dialog listed nothing to print to and
// its Print ended in an error: Qt's PDF output is offered there as a printer,
// and printing to it writes the report's pages into the file chosen.
TEST_F(PreviewFormTest, PrintDialogOffersThePdfOutputWithNoPrinter) {
    testsupport::TempDir dir;
    TReportFixture fixture(TReportFixture::SmallData());
    fixture.report.Preview([] {});
    QPointer<TfrmPreview> form = frmPreview;
    Generate(*form->QRPreview1->Pages());
    const QString file = QString::fromStdString(dir.file("printed.pdf"));
    QStringList offered;
    bool answered = false;
    // Answers the dialog as a user does: the PDF entry of the printer list,
    // the file, then Print.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, answer);
            return;
        }
        answered = true;
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (printers) {
            for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
        }
        // The dialog as it opens, under OSTREL_SCREENSHOT_DIR.
        if (const char* shots = std::getenv("OSTREL_SCREENSHOT_DIR")) {
            Application().ProcessMessages();
            const QPixmap shot = QGuiApplication::platformName() == "xcb" ? QGuiApplication::primaryScreen()->grabWindow(0)
                                                                           : dialog->grab();
            shot.save(QString::fromLocal8Bit(shots) + "/print_dialog_no_printer.png");
        }
        const int pdf = printers ? printers->findText(QStringLiteral("PDF"), Qt::MatchContains) : -1;
        if (pdf < 0 || !fileName || !buttons) {
            dialog->reject();
            return;
        }
        printers->setCurrentIndex(pdf);
        fileName->setText(file);
        buttons->button(QDialogButtonBox::Ok)->click();
    };
    TReportDialogs* scripted = SetReportDialogs(nullptr);
    QTimer::singleShot(0, answer);
    form->btnPrintClick();
    SetReportDialogs(scripted);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(offered.filter(QStringLiteral("PDF")).size() == 1) << offered.join(", ").toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const char* expected : {"Fixture Accounts", "Fixture Company", "Petty cash", "January rent", "Report Total:"}) {
        EXPECT_TRUE(printed.contains(QLatin1String(expected))) << expected << " not in: " << printed.toStdString();
    }
    form->Close();
}

// Pins the save dialog and a folder the disk spells with its accent as a
// character of its own ("Donne\u0301es"): it opened beside that folder when
// given it by its composed name, a folder so typed was not opened, and a file
// name so typed came back as typed, the export failing with "No such file or
// directory". The dialog opens in the folder, a folder typed is opened, and
// the file typed is the one in that folder.
TEST_F(PreviewFormTest, TheSaveDialogFindsAFolderTheDiskSpellsDecomposed) {
    testsupport::TempDir dir;
    const QString disk = QString::fromStdString(dir.file("Donne\xCC\x81" "es"));
    const QString typed = QString::fromStdString(dir.file("Donn\xC3\xA9" "es"));
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_FALSE(QFileInfo::exists(typed));
    struct Case {
        const char* what;
        QString proposed;  // the name the dialog is given
        QString type;      // typed into its name box, then Save; empty: none
        QString opened;    // the folder it shows then
        QString chosen;    // the file chosen; empty: none (the dialog stays)
    } cases[] = {
        {"given a file in it", typed + "/Trial Balance.pdf", QString(), disk, QString()},
        {"a folder typed", "Trial Balance", typed, disk, QString()},
        {"a file typed", "Trial Balance", typed + "/Balance.pdf", disk, disk + "/Balance.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString opened;
        auto answer = [&](QFileDialog& dialog) {
            if (!c.type.isEmpty()) {
                auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(c.type);
                static_cast<QDialog&>(dialog).accept();
            }
            opened = dialog.directory().absolutePath();
            if (dialog.isVisible()) dialog.reject();
        };
        TReportDialogs* scripted = SetReportDialogs(nullptr);
        TSaveDialogOptions options;
        options.Title = QStringLiteral("Export Report to PDF");
        options.DefaultExt = QStringLiteral("pdf");
        options.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
        options.FileName = c.proposed;
        testsupport::AnswerFileDialog(answer);
        const bool chosen = ReportDialogs().ExecuteSaveDialog(options, nullptr);
        SetReportDialogs(scripted);
        EXPECT_EQ(chosen, !c.chosen.isEmpty());
        if (chosen) {
            EXPECT_EQ(options.FileName, c.chosen);
        } else {
            EXPECT_EQ(opened, c.opened);
        }
    }
}

// Placement by orientation and screen scale, shrunk to a smaller work area
// and screen, centred otherwise.
TEST(PreviewPlacementTest, Cases) {
    const struct {
        QPageLayout::Orientation orientation;
        double scale;
        QSize screen;
        int workAreaBottom;
        QRect place;
    } cases[] = {
        {QPageLayout::Landscape, 1, {1920, 1080}, 1040, {385, 90, 1150, 900}},
        {QPageLayout::Portrait, 1, {1920, 1080}, 1040, {510, 0, 900, 1040}},
        {QPageLayout::Portrait, 1, {1920, 1400}, 1360, {510, 75, 900, 1250}},
        {QPageLayout::Landscape, 1.25, {1920, 1200}, 1160, {241, 38, 1438, 1125}},
        {QPageLayout::Landscape, 1, {1024, 768}, 728, {0, 0, 1024, 728}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewPlacement(c.orientation, c.scale, c.screen, c.workAreaBottom), c.place)
            << c.screen.width() << "x" << c.screen.height() << " scale " << c.scale;
    }
}

}  // namespace
}  // namespace ostrel::testing
