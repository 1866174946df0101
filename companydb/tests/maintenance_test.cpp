// The maintenance dialogs of the open company over real company folders: the
// pack (all 54 tables, refusals while another window shows or another process
// holds the company), the backup (its checks as a table, a copy over last
// week's), Backup Options with a Null choice, and the backup on exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QDate>
#include <QLocale>
#include <QProgressBar>
#include <algorithm>
#include <cctype>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "companydb/backup_form.h"
#include "companydb/import_form.h"
#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "platform/db_controls.h"
#include "shell/command_windows.h"
#include "shell/company_hold.h"
#include "shell/login_form.h"
#include "shell/settings_file.h"
#include "companydb/tests/folder_files.h"
#include "companydb/tests/journal_kills.h"
#include "shell/tests/company_test_fixture.h"
#include "tests/support/file_dialog_answer.h"
#include "shell/window_services.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

using companytest::CopiedFiles;
using companytest::FolderFiles;

// What a window that meets a table Pack/Repair can mend says.
const std::string kPackRepairAdvice =
    "\n\nRun File > General > Pack/Repair: it repairs a damaged table header, record count or record, and makes a "
    "damaged or missing index, or an empty BLOB file, anew from the table's records, keeping the damaged original "
    "as backup files. Restore the company from its last backup only if Pack/Repair can't repair it.";

class MaintenanceTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        RegisterMaintenanceWindows();
        folder = MakeCompany("acme");
        ASSERT_TRUE(main->OpenCompany(QString(), folder));
        // As the program does: a company without users logs nobody in.
        ASSERT_TRUE(main->LoginUser());
    }
    // A visible window of the program other than the main window.
    TForm* OpenOtherWindow() {
        auto* other = new TForm(QStringLiteral("frmGLAccounts"));
        other->show();
        return other;
    }
    // Runs the handler and gives the message it raised (empty when none).
    template <class F>
    static std::string Refusal(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    // Runs body while another process has the company's table file open.
    void HeldElsewhere(const char* file, const std::function<void()>& body) {
        main->tblCompany->Close();
        CloseSession();
        testsupport::Channel go, done;
        testsupport::ChildProcess other([&] {
            std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "held", file));
            table->Open();
            done.Post(1);
            go.Wait();
            table->Close();
            return 0;
        });
        ASSERT_EQ(done.Wait(), 1);
        main->tblCompany->Open();
        body();
        go.Post(1);
        EXPECT_EQ(other.Join(), 0);
    }
    void SetBackupOnExit(std::optional<int> choice) {
        // The test's own setting: no right is asked.
        const TWritesUnder fixture = TWritesUnder::Program();
        TVOVIDATable& company = *main->tblCompany;
        company.Edit();
        if (choice) company.FieldByName("BackupOnExit")->SetAsInteger(*choice);
        else company.FieldByName("BackupOnExit")->Clear();
        company.Post();
    }
    // The rows of accounts first, first + 1, ... for Append.
    static std::function<void(TVOVIDATable&, int)> Accounts(int first) {
        return [first](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(first + i);
            t.FieldByName("GLAccount")->SetAsString(std::to_string(1000 * first + i));
            t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(first + i));
            t.FieldByName("AccountType")->SetAsInteger(1);
        };
    }
    QString folder;
};

// ---------------------------------------------------------------------------
// Pack and repair

TEST_F(MaintenanceTest, PackRepairsAndOptimizesEveryTable) {
    // A hidden window left from earlier is released without complaint.
    auto* hidden = new TForm(QStringLiteral("frmJVs"));
    QPointer<TForm> hiddenRef(hidden);
    int steps = 0, maximum = 0;
    script_.OnModal([&](TForm& form) {
        auto& pack = static_cast<TfrmPack&>(form);
        pack.btnOK->click();
        steps = pack.ProgressBar1->value();
        maximum = pack.ProgressBar1->maximum();
    });
    script_.Answer(mrOk);
    main->mnuPackRepairClick();
    Application().ProcessMessages();
    EXPECT_EQ(steps, 55);
    EXPECT_EQ(maximum, 55);
    EXPECT_TRUE(hiddenRef.isNull());
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
    EXPECT_FALSE(main->tblCompany->Exclusive());
    // It ends with its report.
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_EQ(script_.Messages()[0].text, "Pack/Repair finished: 54 of 54 tables packed, none needed repair.");
    // Each table was optimized with its old files kept as backups.
    int backups = 0;
    for (const auto& [name, bytes] : FolderFiles(folder.toStdString())) backups += name.ends_with(".dbk");
    EXPECT_EQ(backups, 54);
}

TEST_F(MaintenanceTest, PackRefusesWhileAnotherWindowShows) {
    TForm* other = OpenOtherWindow();
    const auto before = FolderFiles(folder.toStdString());
    auto* pack = new TfrmPack();
    EXPECT_EQ(Refusal([&] { pack->btnOKClick(); }), "All forms must be closed before running this option");
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(pack->ProgressBar1->value(), 0);
    delete pack;
    other->close();
    delete other;
    main->tblCompany->Close();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
}

// Another process holding the Company table, or any other table of the
// company (JV's ended the run there, with no word of the tables done),
// refuses the pack before any table is touched.
TEST_F(MaintenanceTest, PackRefusesWhileAnotherProcessHoldsTheCompany) {
    for (const char* file : {"Company.DAT", "JV.DAT"}) {
        SCOPED_TRACE(file);
        HeldElsewhere(file, [&] {
            auto* pack = new TfrmPack();
            EXPECT_EQ(Refusal([&] { pack->btnOKClick(); }), "No one else can be using Ostrel General Ledger");
            EXPECT_TRUE(main->tblCompany->Active());
            EXPECT_FALSE(main->tblCompany->Exclusive());
            EXPECT_EQ(pack->ProgressBar1->value(), 0);
            delete pack;
        });
        main->tblCompany->Close();
        const auto files = FolderFiles(folder.toStdString());
        EXPECT_FALSE(std::any_of(files.begin(), files.end(), [](const auto& f) { return f.first.ends_with(".dbk"); }));
        main->tblCompany->Open();
    }
    EXPECT_TRUE(script_.Messages().empty());
}

// Damaged table files: Pack/Repair said nothing of what it repaired or dropped,
// stopped at a table it could not open, and put the repaired table's own backup
// over the repair's copy of the damaged original.
TEST_F(MaintenanceTest, PackRepairsDamagedTablesKeepsTheirOriginalsAndReportsEach) {
    enum TDamage { CutEnd, ZeroStart, OverwriteMiddle };
    const char* const tables[] = {"JVDet", "JV", "GLAccnt", "GLHist"};
    constexpr int kRows = 200;
    int n = 0;
    for (TDamage damage : {CutEnd, ZeroStart, OverwriteMiddle}) {
        SCOPED_TRACE(damage);
        main->tblCompany->Close();
        CloseSession();
        const QString company = MakeCompany("damaged" + std::to_string(++n));
        const std::string folderName = company.toStdString();
        ASSERT_TRUE(main->OpenCompany(QString(), company));
        Append("JVDet.DAT", kRows, [](TVOVIDATable& t, int i) {
            t.FieldByName("JVID")->SetAsInteger(1 + i / 2);
            t.FieldByName("Seq")->SetAsInteger(1 + i % 2);
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i % 2);
            t.FieldByName("GLAmount")->SetAsFloat(i % 2 ? -12.5 : 12.5);
            t.FieldByName("LineDescription")->SetAsString("line " + std::to_string(i));
        });
        Append("JV.DAT", kRows, [](TVOVIDATable& t, int i) {
            t.FieldByName("JVID")->SetAsInteger(1 + i);
            t.FieldByName("JVNumber")->SetAsInteger(1001 + i);
            t.FieldByName("GLYear")->SetAsInteger(2024);
            t.FieldByName("GLPeriod")->SetAsInteger(1 + i % 12);
            t.FieldByName("TransDescription")->SetAsString("voucher " + std::to_string(i));
        });
        Append("GLAccnt.DAT", kRows, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i);
            t.FieldByName("GLAccount")->SetAsString(std::to_string(10000 + 10 * i));
            t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(i));
            t.FieldByName("AccountType")->SetAsInteger(1);
        });
        Append("GLHist.DAT", kRows, [](TVOVIDATable& t, int i) {
            t.FieldByName("GLAccountID")->SetAsInteger(1 + i % 2);
            t.FieldByName("GLYear")->SetAsInteger(2024);
            t.FieldByName("GLPeriod")->SetAsInteger(1);
            t.FieldByName("Source")->SetAsString("GL");
            t.FieldByName("JVNumber")->SetAsInteger(1001 + i / 2);
            t.FieldByName("TransDate")->SetAsDateTime(45300);
            t.FieldByName("Amount")->SetAsFloat(i % 2 ? -12.5 : 12.5);
        });
        main->tblCompany->Close();
        CloseSession();
        std::map<std::string, std::string> damaged;
        const auto written = FolderFiles(folderName);
        for (const char* table : tables) {
            std::string bytes = written.at(std::string(table) + ".dat");
            switch (damage) {
                case CutEnd: bytes.resize(bytes.size() - 100); break;
                case ZeroStart: std::fill_n(bytes.begin(), 32, '\0'); break;
                case OverwriteMiddle: std::fill_n(bytes.begin() + bytes.size() / 2, 64, '\xA5'); break;
            }
            std::ofstream(folderName + "/" + table + ".dat", std::ios::binary | std::ios::trunc) << bytes;
            damaged[table] = bytes;
        }
        main->tblCompany->Open();
        auto* pack = new TfrmPack();
        script_.Answer(mrOk);
        EXPECT_EQ(Refusal([&] { pack->btnOKClick(); }), "");
        EXPECT_EQ(pack->ProgressBar1->value(), 55);
        delete pack;
        ASSERT_EQ(script_.Messages().size(), static_cast<std::size_t>(n));
        const std::string report = script_.Messages().back().text.toStdString();
        SCOPED_TRACE(report);
        const auto files = FolderFiles(folderName);
        main->tblCompany->Close();
        CloseSession();
        int failed = 0;
        for (const std::string name : tables) {
            SCOPED_TRACE(name);
            if (damage == ZeroStart) {
                // The header is gone: the table is named with the reason, and left as it was.
                ++failed;
                EXPECT_NE(report.find("\n\n" + name + ": could not be repaired: VOVIDA Engine Error # 8961 " +
                                      "Header information corrupt in the table '" + name + "'"),
                          std::string::npos);
                EXPECT_TRUE(files.at(name + ".dat") == damaged.at(name));
                continue;
            }
            // The records kept are those the table has now; with those dropped
            // they make the rows written. The damaged original is the backup.
            std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "repaired", (name + ".DAT").c_str()));
            table->Open();
            const int kept = table->RecordCount();
            table->Close();
            const int dropped = kRows - kept;
            const std::string line = "\n\n" + name + ": repaired, " + std::to_string(kept) + " records kept, " +
                                     std::to_string(dropped) + (dropped == 1 ? " record" : " records") +
                                     " dropped.\nThe damaged original is kept as " + name + ".dbk, " + name + ".ibk" +
                                     (files.count(name + ".bbk") ? ", " + name + ".bbk" : "") +
                                     ". The next Pack/Repair writes its own backups over it: copy it elsewhere to "
                                     "keep it.";
            EXPECT_NE(report.find(line), std::string::npos) << line;
            EXPECT_TRUE(files.at(name + ".dbk") == damaged.at(name)) << "the backup is not the damaged original";
        }
        // Every other table was packed and needed no repair.
        EXPECT_NE(report.find("Pack/Repair finished: " + std::to_string(54 - failed) + " of 54 tables packed."),
                  std::string::npos);
        // With GL History repaired, GL Totals are compared with it: the rows of
        // history written here have no totals, and history lost rows, so the
        // totals are named and left as they are.
        if (damage == ZeroStart) {
            EXPECT_EQ(QString::fromStdString(report).count("\n\n"), 5) << "the folder and four tables";
        } else {
            EXPECT_EQ(QString::fromStdString(report).count("\n\n"), 6) << "the folder, four tables and GL Totals";
            EXPECT_NE(report.find("\n\nGLActual: needed no repair.\nGL Totals and GL History disagree; GL History lost "
                                  "rows too, so the GL Totals were left as they are:\n10000 Account 0, 2024: period 1 "
                                  "GL Totals 0.00, GL History "),
                      std::string::npos);
        }
        EXPECT_EQ(files.count("Logo.dbk"), 1u);
        main->tblCompany->Open();
    }
}

// A table the repair could not mend got no word of what to do, and a window
// that met it showed the engine's message alone: both say to restore the
// company from its last backup and name the damaged original's files.
TEST_F(MaintenanceTest, ADamagedTableThatCantBeRepairedSaysWhatToDo) {
    main->tblCompany->Close();
    CloseSession();
    const std::string folderName = folder.toStdString();
    std::string bytes = FolderFiles(folderName).at("GLAccnt.dat");
    std::fill_n(bytes.begin(), 32, '\0');
    std::ofstream(folderName + "/GLAccnt.dat", std::ios::binary | std::ios::trunc) << bytes;
    main->tblCompany->Open();
    auto* pack = new TfrmPack();
    script_.Answer(mrOk);
    EXPECT_EQ(Refusal([&] { pack->btnOKClick(); }), "");
    delete pack;
    ASSERT_EQ(script_.Messages().size(), 1u);
    const std::string report = script_.Messages()[0].text.toStdString();
    EXPECT_NE(report.find("\n\nGLAccnt: could not be repaired: VOVIDA Engine Error # 8961 Header information corrupt "
                          "in the table 'GLAccnt'\nRestore the company from its last backup. The damaged original is "
                          "kept as GLAccnt.dbk, GLAccnt.ibk, GLAccnt.bbk."),
              std::string::npos)
        << report;
    EXPECT_TRUE(FolderFiles(folderName).at("GLAccnt.dbk") == bytes);
    // A window opening the table shows the engine's message with the advice.
    script_.Answer(mrOk);
    RunGuarded([] {
        std::unique_ptr<TVOVIDATable> accounts(NewCompanyTable(nullptr, "tblGLAccnt", "GLAccnt.DAT"));
        accounts->Open();
    });
    ASSERT_EQ(script_.Messages().size(), 2u);
    EXPECT_EQ(script_.Messages()[1].text.toStdString(),
              "VOVIDA Engine Error # 8961 Header information corrupt in the table 'GLAccnt'\n\nPack/Repair can't "
              "repair this table: the version in its data file's header is damaged. Restore the "
              "company from its last backup. When Pack/Repair could not repair this table, the damaged original is "
              "kept as GLAccnt.dbk, GLAccnt.ibk, GLAccnt.bbk.");
    // A file "of another version" in a company folder is sent to Pack/Repair.
    script_.Answer(mrOk);
    {
        const std::size_t size = FolderFiles(folderName).at("JV.idx").size();
        std::ofstream(folderName + "/JV.idx", std::ios::binary | std::ios::trunc) << std::string(size, '\0');
    }
    RunGuarded([] {
        std::unique_ptr<TVOVIDATable> vouchers(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
        vouchers->Open();
    });
    ASSERT_EQ(script_.Messages().size(), 3u);
    EXPECT_NE(script_.Messages()[2].text.toStdString().find(kPackRepairAdvice), std::string::npos)
        << script_.Messages()[2].text.toStdString();
    // Another error keeps its message alone.
    script_.Answer(mrOk);
    RunGuarded([] { throw vovida::EDatabaseError("Something else"); });
    ASSERT_EQ(script_.Messages().size(), 4u);
    EXPECT_EQ(script_.Messages()[3].text, "Something else.");
}

// The Company table was opened again in a clean-up on the way out of the run:
// when that open failed the program ended (std::terminate) and the report was
// lost. The run ends with its report, which says so.
TEST_F(MaintenanceTest, PackEndsWithItsReportWhenTheCompanyTableCantBeOpenedAgain) {
    auto* pack = new TfrmPack();
    const std::string folderName = folder.toStdString();
    // The Company table goes once it has been packed.
    QObject::connect(pack->ProgressBar1, &QProgressBar::valueChanged, pack, [&](int value) {
        if (value != 40) return;
        for (const auto& [name, bytes] : FolderFiles(folderName)) {
            if (name.rfind("Company.", 0) == 0) fs::remove(folderName + "/" + name);
        }
    });
    script_.Answer(mrOk);
    EXPECT_EQ(Refusal([&] { pack->btnOKClick(); }), "");
    EXPECT_EQ(pack->ProgressBar1->value(), 55);
    delete pack;
    EXPECT_FALSE(main->tblCompany->Active());
    ASSERT_EQ(script_.Messages().size(), 1u);
    const std::string report = script_.Messages()[0].text.toStdString();
    EXPECT_NE(report.find("Pack/Repair finished: 54 of 54 tables packed."), std::string::npos) << report;
    EXPECT_NE(report.find("\n\nCompany: could not be opened again: VOVIDA Engine Error # 11010 "), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nOpen the company again from the File menu."), std::string::npos) << report;
}

TEST_F(MaintenanceTest, BackupRefusedWhileAnotherProcessHoldsTheCompany) {
    const std::string target = home_.file("copy");
    HeldElsewhere("Company.DAT", [&] {
        auto* backup = new TfrmBackup();
        backup->editBackupTo->setText(QString::fromStdString(target));
        EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "No one else can be using Ostrel General Ledger");
        EXPECT_EQ(backup->ModalResult(), mrNone);
        EXPECT_TRUE(main->tblCompany->Active());
        delete backup;
        // On exit the choice Always says that no backup was made, and the program ends.
        SetBackupOnExit(1);
        script_.Answer(mrOk);
        main->Close();
        EXPECT_TRUE(Application().Terminated());
        ASSERT_EQ(script_.Messages().size(), 1u);
        // The warning says why in plain words: someone else has the company open.
        EXPECT_EQ(script_.Messages()[0].text,
                  BackupFailedMessage(WeekdayBackupFolder(folder), "No one else can be using Ostrel General Ledger."));
    });
    EXPECT_FALSE(fs::exists(target));
}

// A hidden report preview stays through a pack but goes with a backup; the
// calendar popup stays through both.
TEST_F(MaintenanceTest, WindowsEachDialogSpares) {
    struct Case {
        const char* dialog;
        bool previewKept;
    };
    for (const Case c : {Case{"pack", true}, Case{"backup", false}}) {
        QPointer<TForm> preview = new TForm(QStringLiteral("frmPreview"));
        QPointer<TForm> calendar = new TForm(QStringLiteral("frmCalendar"));
        if (std::string(c.dialog) == "pack") {
            auto* pack = new TfrmPack();
            script_.Answer(mrOk);  // the report
            pack->btnOKClick();
            delete pack;
        } else {
            auto* backup = new TfrmBackup();
            backup->editBackupTo->setText(QString::fromStdString(home_.file("copy")));
            backup->btnOKClick();
            EXPECT_EQ(backup->ModalResult(), mrOk);
            delete backup;
        }
        Application().ProcessMessages();
        EXPECT_EQ(!preview.isNull(), c.previewKept) << c.dialog;
        EXPECT_FALSE(calendar.isNull()) << c.dialog;
        EXPECT_TRUE(main->tblCompany->Active()) << c.dialog;
        delete preview;
        delete calendar;
    }
}

// ---------------------------------------------------------------------------
// Backup

TEST_F(MaintenanceTest, BackupChecks) {
    const std::string db = folder.toStdString();
    fs::create_symlink(db, home_.file("alias"));
    const auto before = FolderFiles(db);
    struct Case {
        QString typed;
        const char* refusal;  // null: copied
        QString shown;        // the edit afterwards
    };
    const QString target = QString::fromStdString(home_.file("copy"));
    const Case cases[] = {
        {QString(), "Backup to folder must be entered", QString()},
        {QStringLiteral("/b/"), "Backup to folder invalid", QStringLiteral("/b/")},
        {QStringLiteral("/b"), "Backup to folder invalid", QStringLiteral("/b")},
        {folder.toUpper(), "Backup to folder must not be same as database folder", folder.toUpper()},
        {folder + "/", "Backup to folder must not be same as database folder", folder},
        {QString::fromStdString(home_.file("alias")), "Backup to folder must not be same as database folder",
         QString::fromStdString(home_.file("alias"))},
        {target + "/", nullptr, target},
    };
    for (const Case& c : cases) {
        auto* backup = new TfrmBackup();
        backup->editBackupTo->setText(c.typed);
        const std::string refusal = Refusal([&] { backup->btnOKClick(); });
        EXPECT_EQ(refusal, c.refusal ? c.refusal : "") << c.typed.toStdString();
        EXPECT_EQ(backup->ModalResult(), c.refusal ? mrNone : mrOk) << c.typed.toStdString();
        EXPECT_EQ(backup->editBackupTo->text(), c.shown);
        EXPECT_TRUE(main->tblCompany->Active());
        delete backup;
    }
    main->tblCompany->Close();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(db), before), "");
    EXPECT_EQ(testsupport::FilesDifference(CopiedFiles(target.toStdString()), CopiedFiles(db)), "");
}

// Pins the silent backup: a folder that can't be made or written got no
// message while the dialog stayed open. It now says so, as the backup on exit
// does, keeps the dialog open on the folder and leaves nothing behind.
TEST_F(MaintenanceTest, BackupToAFolderThatCantBeWrittenSaysSo) {
    home_.write("in the way", "a file");
    const std::string readOnly = home_.file("read only");
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string failing = home_.file("failing disk");
    struct Case {
        std::string folder;
        bool failingDisk;
    };
    std::vector<Case> cases = {{home_.file("in the way/Monday"), false}, {failing, true}};
    // A folder without write permission stops only a user who isn't root.
    if (::geteuid() != 0) cases.push_back({readOnly, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::optional<testsupport::FileFaults> disk;
        if (c.failingDisk) disk.emplace(c.folder, testsupport::FileFaults::Action::FailFrom, 1);
        auto* backup = new TfrmBackup();
        backup->Show();
        const QString typed = QString::fromStdString(c.folder);
        backup->editBackupTo->setText(typed);
        const std::string refusal = Refusal([&] { backup->btnOKClick(); });
        EXPECT_EQ(refusal, ("The database could not be backed up to " + typed +
                            "...\n\nThe files could not be copied.").toStdString());
        if (disk) {
            EXPECT_TRUE(disk->Failed());
        }
        disk.reset();
        EXPECT_EQ(backup->ModalResult(), mrNone);
        EXPECT_EQ(backup->editBackupTo->text(), typed);
        EXPECT_TRUE(main->tblCompany->Active());
        if (fs::is_directory(c.folder)) {
            EXPECT_TRUE(FolderFiles(c.folder).empty());
        }
        delete backup;
    }
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(MaintenanceTest, BackupReplacesLastWeeksCopy) {
    const QString proposed = WeekdayBackupFolder(folder);
    EXPECT_EQ(proposed, folder + "/backup/" + WeekdayFolderName(QDate::currentDate().dayOfWeek(), QLocale()));

    fs::create_directories(proposed.toStdString());
    std::ofstream(proposed.toStdString() + "/Company.dat") << "last week";
    std::ofstream(proposed.toStdString() + "/Gone.dat") << "kept";
    script_.OnModal([&](TForm& form) {
        auto& backup = static_cast<TfrmBackup&>(form);
        EXPECT_EQ(backup.editBackupTo->text(), proposed);
        backup.btnOK->click();
    });
    main->mnuBackupClick();
    main->tblCompany->Close();
    auto copied = FolderFiles(proposed.toStdString());
    EXPECT_EQ(copied["Gone.dat"], "kept");
    copied.erase("Gone.dat");
    EXPECT_EQ(testsupport::FilesDifference(copied, CopiedFiles(folder.toStdString())), "");
}

// Pins a backup written over a company (a restore of it from this one) that
// left there the journal of a program killed while it wrote that company: the
// table's next open put the killed program's bytes back over the copy. Once
// the writer of the other company's accounts is killed with the table's
// journal there, a backup of this company over it leaves every table with
// this company's rows, and no journal.
TEST_F(MaintenanceTest, ABackupOverACompanyWhoseWriterWasKilledHoldsTheBackupsRows) {
    Append("GLAccnt.DAT", 2, Accounts(1));
    const auto acme = companytest::CompanyRows();
    main->tblCompany->Close();
    CloseSession();
    const QString other = MakeCompany("other", "Other Co");
    Append("GLAccnt.DAT", 3, Accounts(10));
    CloseSession();
    testsupport::ChildProcess writer([&] {
        companytest::TStopAtJournal stop(other.toStdString(), "GLAccnt.jnl", 1);
        Append("GLAccnt.DAT", 5, Accounts(20));
        return 0;
    });
    ASSERT_EQ(writer.Join(), 128 + SIGKILL);
    ASSERT_FALSE(companytest::LeftWriteFiles(other.toStdString()).empty());

    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    script_.Answer(mrYes);  // the folder holds the company 'Other Co'
    auto* backup = new TfrmBackup();
    backup->editBackupTo->setText(other);
    EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "");
    EXPECT_EQ(backup->ModalResult(), mrOk);
    delete backup;
    EXPECT_TRUE(companytest::LeftWriteFiles(other.toStdString()).empty());
    ASSERT_TRUE(main->OpenCompany(QString(), other));
    EXPECT_EQ(companytest::CompanyRows(), acme);
}

// Pins Backup's Browse opening beside a folder the disk spells with its
// accent as a character of its own, when the box names it composed: it
// opens in that folder.
TEST_F(MaintenanceTest, BrowseOpensInTheFolderTheBoxNames) {
    const QString disk = QString::fromStdString(home_.file("Sauvegarde e\xCC\x81t\xC3\xA9"));
    ASSERT_TRUE(QDir().mkpath(disk));
    QString opened;
    auto* backup = new TfrmBackup();
    backup->editBackupTo->setText(QString::fromStdString(home_.file("Sauvegarde \xC3\xA9t\xC3\xA9")));
    testsupport::AnswerFileDialog([&](QFileDialog& dialog) {
        opened = dialog.directory().absolutePath();
        dialog.reject();
    });
    backup->btnBrowseClick();
    EXPECT_EQ(opened, disk);
    delete backup;
}

// Files by their names in small letters; with Over, those files of Over
// that Files lacks come along (the other company's files a copy leaves).
std::map<std::string, std::string> LowerCaseNames(const std::map<std::string, std::string>& Files,
                                                  const std::map<std::string, std::string>& Over = {}) {
    std::map<std::string, std::string> lower;
    auto small = [](std::string name) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    };
    for (const auto& [name, bytes] : Files) lower[small(name)] = bytes;
    for (const auto& [name, bytes] : Over) lower.emplace(small(name), bytes);
    return lower;
}

// Pins the backup that replaced another company without a word: a folder
// another company shortcut names, or one holding another company's database,
// is asked about first (No leaves that company's files byte for byte as they
// were; Yes writes the backup); this company's weekday folder, an earlier
// copy of it elsewhere, a new folder and a folder under a shortcut of this
// company itself are written without a question. A folder name the engine
// can't keep is refused.
TEST_F(MaintenanceTest, BackupIntoAnotherCompanysFolderAsksFirst) {
    main->tblCompany->Close();
    CloseSession();
    const QString second = MakeCompany("second", "Second Co");
    const QString fourth = MakeCompany("fourth", "Fourth Co");
    const QString renamed = MakeCompany("renamed", "Acme Ltd");  // a copy of Acme elsewhere
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    const QString weekday = WeekdayBackupFolder(folder);
    // Last week's copy, whose company record bears another name (the company
    // was renamed since).
    fs::create_directories(weekday.toStdString());
    for (const auto& [name, bytes] : FolderFiles(fourth.toStdString())) {
        std::ofstream(weekday.toStdString() + "/" + name, std::ios::binary) << bytes;
    }
    fs::create_directories(home_.file("damaged"));
    home_.write("damaged/company.dat", "not a table");
    TIniFile ini = SettingsFile();
    ini.WriteString(kCompaniesSection, "Acme Ltd", folder.toStdString());
    ini.WriteString(kCompaniesSection, "Acme at the office", (folder + "/").toStdString());
    ini.WriteString(kCompaniesSection, "Second Co", second.toStdString());
    ini.WriteString(kCompaniesSection, "Third Co", home_.file("third"));  // not made yet
    const QString replaces = "\n\nA backup there replaces its files with those of this company, 'Acme Ltd': its "
                             "data would be lost. Back up there anyway?";
    auto sameName = [&](const QString& target) {
        return "The folder '" + target + "' holds the database of a company of the same name, 'Acme Ltd', which is "
               "not one of this company's own backups: it may be another company's." + replaces;
    };
    // The copy the restore kept of this company before an import.
    const QString kept = NewBeforeImportFolder(folder);
    ASSERT_TRUE(CopyFolderFiles(renamed + "/*.*", kept));
    struct Case {
        QString target;
        QString question;  // empty: written without one
    };
    const Case cases[] = {
        {second, "The folder '" + second + "' is the database folder of the company 'Second Co'." + replaces},
        {QString::fromStdString(home_.file("third")),
         "The folder '" + QString::fromStdString(home_.file("third")) +
             "' is the database folder of the company 'Third Co'." + replaces},
        {fourth, "The folder '" + fourth + "' holds the database of the company 'Fourth Co'." + replaces},
        {QString::fromStdString(home_.file("damaged")),
         "The folder '" + QString::fromStdString(home_.file("damaged")) + "' holds a company database." + replaces},
        {weekday, QString()},
        {renamed, sameName(renamed)},
        {kept, sameName(kept)},
        {QString::fromStdString(home_.file("new/folder")), QString()},
    };
    const auto acme = CopiedFiles(folder.toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const std::string target = c.target.toStdString();
        const bool existed = fs::is_directory(target);
        const auto before = existed ? FolderFiles(target) : std::map<std::string, std::string>{};
        for (TModalResult answer : {mrNo, mrYes}) {
            if (c.question.isEmpty() && answer == mrNo) continue;
            if (!c.question.isEmpty()) script_.Answer(answer);
            const std::size_t shown = script_.Messages().size();
            auto* backup = new TfrmBackup();
            backup->Show();
            QApplication::setActiveWindow(backup);
            backup->editBackupTo->setText(c.target);
            EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "");
            EXPECT_TRUE(main->tblCompany->Active());
            if (c.question.isEmpty()) {
                EXPECT_EQ(script_.Messages().size(), shown);
            } else {
                ASSERT_EQ(script_.Messages().size(), shown + 1);
                const auto& asked = script_.Messages().back();
                EXPECT_EQ(asked.text, c.question);
                EXPECT_EQ(asked.buttons, mbYes | mbNo);
                EXPECT_EQ(asked.defaultButton, mrNo);
            }
            if (answer == mrNo) {
                EXPECT_EQ(backup->ModalResult(), mrNone);
                EXPECT_EQ(QApplication::focusWidget(), backup->editBackupTo);
                EXPECT_EQ(fs::is_directory(target), existed);
                if (existed) {
                    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(target), before), "");  // byte for byte
                }
            } else {
                EXPECT_EQ(backup->ModalResult(), mrOk);
                // Every file of Acme's in its place (a file of the same name in
                // other letter case replaced, keeping its spelling).
                main->tblCompany->Close();
                EXPECT_EQ(testsupport::FilesDifference(LowerCaseNames(FolderFiles(target)),
                                                       LowerCaseNames(acme, FolderFiles(target))),
                          "");
                main->tblCompany->Open();
            }
            delete backup;
        }
    }
    // A folder name with characters the engine's text lacks would be another
    // folder ("??????"): refused, naming the folder that holds them, nothing made.
    const QString cyrillic = QString::fromStdString(home_.file("")) + QStringLiteral("Резерв/Понедельник");
    auto* backup = new TfrmBackup();
    backup->editBackupTo->setText(cyrillic);
    EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }),
              "Backup to folder: the folder 'Резерв' must contain only letters, digits and signs of Western European "
              "languages: other characters can't be kept.");
    EXPECT_EQ(backup->ModalResult(), mrNone);
    delete backup;
    EXPECT_FALSE(fs::exists(home_.file("Резерв")));
    EXPECT_FALSE(fs::exists(home_.file("??????")));
}

// Pins the backup that wrote over another company whose name Windows-1252
// can't keep: "ООО Ромашка" and "ООО Василёк" were both stored as
// "??? ???????", and a folder whose company record bore this company's name
// was taken for a copy of it, its own company's data replaced without a
// word. Only this company's own backup folders go without a question: another
// company of the same stored name (Cyrillic, Chinese or Western), registered
// or not, and its weekday folder are asked about, naming both, and after No
// are byte for byte as they were.
TEST_F(MaintenanceTest, BackupIntoACompanyOfTheSameStoredNameAsks) {
    struct Case {
        const char* self;   // UTF-8, stored in Windows-1252
        const char* other;
    };
    const Case cases[] = {
        {"ООО Ромашка", "ООО Василёк"},
        {"北京贸易", "上海贸易"},
        {"Dupont SA", "Dupont SA"},
    };
    main->tblCompany->Close();
    CloseSession();
    const QString mine = MakeCompany("self"), theirs = MakeCompany("other");
    // Stores the name in the company record of the folder.
    auto name = [&](const QString& company, const std::string& stored) {
        main->VOVIDADatabase1->SetDirectory(company.toStdString());
        TVOVIDATable& record = *main->tblCompany;
        record.Open();
        record.Edit();
        record.FieldByName("CompanyName")->SetAsString(stored);
        record.Post();
        record.Close();
        CloseSession();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.self);
        const std::string self = vovida::Utf8ToAnsi(c.self), other = vovida::Utf8ToAnsi(c.other);
        ASSERT_EQ(self, other);  // one stored name
        name(mine, self);
        name(theirs, other);
        // The other company's own weekday backup (its company table is what
        // tells).
        const QString theirWeekday = WeekdayBackupFolder(theirs);
        ASSERT_TRUE(CopyFolderFiles(theirs + "/company.*", theirWeekday));
        ASSERT_TRUE(main->OpenCompany(QString(), mine));
        const QString stored = QString::fromStdString(vovida::AnsiToUtf8(self));
        for (const QString& target : {theirs, theirWeekday}) {
            SCOPED_TRACE(target.toStdString());
            const auto before = FolderFiles(target.toStdString());
            script_.Answer(mrNo);
            const std::size_t shown = script_.Messages().size();
            auto* backup = new TfrmBackup();
            backup->Show();
            backup->editBackupTo->setText(target);
            EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "");
            ASSERT_EQ(script_.Messages().size(), shown + 1);
            EXPECT_EQ(script_.Messages().back().text,
                      "The folder '" + target + "' holds the database of a company of the same name, '" + stored +
                          "', which is not one of this company's own backups: it may be another company's.\n\nA "
                          "backup there replaces its files with those of this company, '" + stored +
                          "': its data would be lost. Back up there anyway?");
            EXPECT_EQ(backup->ModalResult(), mrNone);
            delete backup;
            EXPECT_EQ(testsupport::FilesDifference(FolderFiles(target.toStdString()), before), "");  // byte for byte
        }
        main->tblCompany->Close();
        CloseSession();
    }
    // This company's own weekday folder, holding its earlier backup: written
    // without a question.
    ASSERT_TRUE(CopyFolderFiles(mine + "/company.*", WeekdayBackupFolder(mine)));
    ASSERT_TRUE(main->OpenCompany(QString(), mine));
    const std::size_t shown = script_.Messages().size();
    script_.OnModal([&](TForm& form) { static_cast<TfrmBackup&>(form).btnOK->click(); });
    main->mnuBackupClick();
    EXPECT_EQ(script_.Messages().size(), shown);
    main->tblCompany->Close();
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(WeekdayBackupFolder(mine).toStdString()),
                                           CopiedFiles(mine.toStdString())),
              "");
}

// ---------------------------------------------------------------------------
// Backup holds both companies

// Pins the restore (a backup written into a company's own folder) that wrote
// over a company another copy of the program had open: that copy was left on
// deleted files, and its later saves were lost without a word. The backup is
// refused with the plain sentence, that company's files are byte for byte as
// they were, and the other copy's save after it is stored.
TEST_F(MaintenanceTest, ARestoreIntoACompanyAnotherProcessHasOpenIsRefused) {
    main->tblCompany->Close();
    CloseSession();
    // Last Friday's backup of Acme, opened as a company of its own.
    const QString friday = QString::fromStdString(home_.file("backup/Friday"));
    ASSERT_TRUE(CopyFolderFiles(folder + "/*.*", friday));
    testsupport::Channel go, done;
    testsupport::ChildProcess other([&] {
        std::unique_ptr<TVOVIDATable> company(NewCompanyTable(nullptr, "held", "Company.DAT"));
        company->Open();
        done.Post(1);
        go.Wait();
        const TWritesUnder save = TWritesUnder::Program();
        company->Edit();
        company->FieldByName("Phone")->SetAsString("555 0199");
        company->Post();
        company->FlushBuffers();
        company->Close();
        return 0;
    });
    ASSERT_EQ(done.Wait(), 1);
    const auto before = FolderFiles(folder.toStdString());
    ASSERT_TRUE(main->OpenCompany(QString(), friday));
    ASSERT_TRUE(main->LoginUser());
    script_.Answer(mrYes);  // the folder holds a company of the same name
    auto* backup = new TfrmBackup();
    backup->editBackupTo->setText(folder);
    EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "No one else can be using Ostrel General Ledger");
    EXPECT_EQ(backup->ModalResult(), mrNone);
    EXPECT_TRUE(main->tblCompany->Active());
    delete backup;
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(folder.toStdString()), before), "");
    go.Post(1);
    EXPECT_EQ(other.Join(), 0);
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    EXPECT_EQ(main->tblCompany->FieldByName("Phone")->AsString(), "555 0199");
}

// Pins the restore that let a user of another company replace a company's
// users and data with one Yes: a backup into a folder that holds a company
// with users asks a login there, as a user with the Import right, before any
// file of it changes. Cancel, a wrong password and a user without the right
// change nothing, and the dialog stays; that company's user with the right
// lets the backup write.
TEST_F(MaintenanceTest, WritingOverACompanyWithUsersAsksALoginWithTheImportRight) {
    main->tblCompany->Close();
    CloseSession();
    const QString other = MakeCompany("other", "Other Co", "2024.0", {{"boss", "pw", true}, {"clerk", "pw2"}});
    {
        const TWritesUnder fixture = TWritesUnder::Program();
        main->VOVIDADatabase1->SetDirectory(other.toStdString());
        TVOVIDATable& users = *main->tblUsers;
        users.Open();
        ASSERT_TRUE(users.Locate("UserName", Variant(std::string("boss")), {}));
        users.Edit();
        users.FieldByName("Import")->SetAsBoolean(true);
        users.Post();
        users.Close();
        CloseSession();
    }
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    ASSERT_TRUE(main->LoginUser());
    const auto before = FolderFiles(other.toStdString());
    struct Case {
        const char* name;  // null: cancelled at once
        const char* password;
        const char* refusal;  // null: the backup writes
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {"boss", "wrong", "Invalid User Name or Password."},
        {"Boss", "pw", "Invalid User Name or Password."},
        {"clerk", "pw2", "clerk is not allowed access to Import, the right a backup needs to replace this company's data."},
        {"boss", "pw", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "cancelled");
        const bool writes = c.name && !c.refusal;
        script_.Answer(mrYes);  // the folder holds the company 'Other Co'
        QString asked;
        if (c.name) {
            script_.OnModal([&, login = Login(c.name, c.password)](TForm& form) {
                asked = static_cast<TfrmDatabaseLogin&>(form).lblDatabaseName->text();
                login(form);
            });
        }
        if (c.refusal) script_.Answer(mrOk);
        if (!writes) script_.OnModal(Login(QString(), QString(), false));
        const std::size_t shown = script_.Messages().size();
        auto* backup = new TfrmBackup();
        backup->Show();
        backup->editBackupTo->setText(other);
        EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "");
        EXPECT_EQ(backup->ModalResult(), writes ? mrOk : mrNone);
        EXPECT_TRUE(main->tblCompany->Active());
        delete backup;
        EXPECT_EQ(script_.Messages().size(), shown + 1 + (c.refusal ? 1 : 0));
        if (c.refusal) {
            EXPECT_EQ(script_.Texts().back(), c.refusal);
            EXPECT_EQ(script_.Messages().back().caption, "Ostrel General Ledger Security");
        }
        if (c.name) {
            EXPECT_EQ(asked, other);
        }
        main->tblCompany->Close();
        if (writes) {
            EXPECT_EQ(testsupport::FilesDifference(CopiedFiles(other.toStdString()),
                                                   CopiedFiles(folder.toStdString())),
                      "");
        } else {
            EXPECT_EQ(testsupport::FilesDifference(FolderFiles(other.toStdString()), before), "");
        }
        main->tblCompany->Open();
    }
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
}

// Pins the backup that copied a move record (which names full paths) and a
// journal: opening the copy moved the original's files, and its History
// could no longer be read. A table of the source with a journal or a move
// record left by a program killed while it wrote it is brought whole first,
// as its next open would bring it; the backup holds neither and holds the
// source's rows, and opening it changes no file of the source.
TEST_F(MaintenanceTest, ABackupOfASourceWithALeftJournalAndMoveRecordHoldsNeither) {
    Append("GLAccnt.DAT", 3, Accounts(1));
    Append("GLAcSub1.DAT", 4, [](TVOVIDATable& t, int i) {
        t.FieldByName("SubAccountID")->SetAsInteger(1 + i);
        t.FieldByName("SubAccount")->SetAsString("S" + std::to_string(i));
        t.FieldByName("SubAccountName")->SetAsString("Region " + std::to_string(i));
    });
    main->tblCompany->Close();
    CloseSession();
    const std::string db = folder.toStdString();
    testsupport::ChildProcess writer([&] {
        companytest::TStopAtJournal stop(db, "GLAccnt.jnl", 1);
        Append("GLAccnt.DAT", 5, Accounts(20));
        return 0;
    });
    ASSERT_EQ(writer.Join(), 128 + SIGKILL);
    testsupport::ChildProcess packer([&] {
        const TWritesUnder pack = TWritesUnder::Program();
        companytest::TStopAtMoveRecord stop(db, "glacsub1.mvr");
        std::unique_ptr<TVOVIDATable> regions(NewCompanyTable(nullptr, "tblRegions", "GLAcSub1.DAT"));
        regions->OptimizeTable(std::string(), true);
        return 0;
    });
    ASSERT_EQ(packer.Join(), 128 + SIGKILL);
    auto lower = [](std::vector<std::string> names) {
        for (std::string& name : names)
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(lower(companytest::LeftWriteFiles(db)), (std::vector<std::string>{"glaccnt.jnl", "glacsub1.mvr"}));

    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    ASSERT_TRUE(main->LoginUser());
    const QString target = QString::fromStdString(home_.file("copy"));
    auto* backup = new TfrmBackup();
    backup->editBackupTo->setText(target);
    EXPECT_EQ(Refusal([&] { backup->btnOKClick(); }), "");
    EXPECT_EQ(backup->ModalResult(), mrOk);
    delete backup;
    EXPECT_EQ(companytest::LeftWriteFiles(db), std::vector<std::string>{});
    EXPECT_EQ(companytest::LeftWriteFiles(target.toStdString()), std::vector<std::string>{});
    const auto rows = companytest::CompanyRows();
    EXPECT_EQ(rows.at("GLAccnt.DAT").size(), 3u);
    EXPECT_EQ(rows.at("GLAcSub1.DAT").size(), 4u);
    main->tblCompany->Close();
    CloseSession();
    const auto source = FolderFiles(db);
    {
        testsupport::FileFaults watched(db + "/");
        ASSERT_TRUE(main->OpenCompany(QString(), target));
        EXPECT_EQ(companytest::CompanyRows(), rows);
        main->tblCompany->Close();
        CloseSession();
        EXPECT_EQ(watched.Changes(), 0);
    }
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(db), source), "");
}

// A backup killed at each change it makes in the folder it writes over
// (another company's, as a restore does), then the program started again:
// that company opens whole, every table as before or every table as after,
// and no hidden file of the copy, marker or move record is left in it or in
// the company backed up. The companies hold four tables, for the walk's time.
TEST_F(MaintenanceTest, ABackupKilledAtEachChangeLeavesTheTargetAsBeforeOrAsAfter) {
    const std::vector<std::string> kept = {"company", "users", "glaccnt", "jv"};
    auto trim = [&](const QString& company) {
        for (const auto& entry : fs::directory_iterator(company.toStdString())) {
            std::string base = entry.path().stem().string();
            for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (entry.is_regular_file() && entry.path().filename() != "vovida.lck" &&
                std::find(kept.begin(), kept.end(), base) == kept.end())
                fs::remove(entry.path());
        }
    };
    // The rows of the four tables of the company in Folder, opened as the
    // program opens a company.
    auto rows = [&](const QString& company) {
        EXPECT_TRUE(main->OpenCompany(QString(), company))
            << ::testing::PrintToString(script_.Problems());
        std::map<std::string, std::vector<std::string>> all = companytest::CompanyRows();
        std::erase_if(all, [&](const auto& table) {
            std::string base = table.first.substr(0, table.first.find('.'));
            for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return std::find(kept.begin(), kept.end(), base) == kept.end();
        });
        main->tblCompany->Close();
        CloseSession();
        return all;
    };
    Append("GLAccnt.DAT", 3, Accounts(1));
    main->tblCompany->Close();
    CloseSession();
    const QString other = MakeCompany("other", "Other Co");
    Append("GLAccnt.DAT", 5, Accounts(10));
    CloseSession();
    trim(folder);
    trim(other);
    const auto after = rows(folder), before = rows(other);
    ASSERT_NE(after, before);
    const std::string pristine = home_.file("other as it was");
    fs::copy(other.toStdString(), pristine);
    auto putBack = [&] {
        fs::remove_all(other.toStdString());
        fs::copy(pristine, other.toStdString());
    };
    // The changes a whole backup makes there.
    std::int64_t changes = 0;
    {
        testsupport::FileFaults count(other.toStdString() + "/");
        ASSERT_TRUE(BackUpCompanyFolder(folder, other));
        changes = count.Changes();
    }
    EXPECT_EQ(rows(other), after);
    const QStringList leftKinds = {"*.copy*", kMaintenanceMarker, kImportMarker, kCopyMovesRecord};
    auto left = [&](const QString& company) {
        return QDir(company).entryList(leftKinds, QDir::Files | QDir::Hidden | QDir::System);
    };
    // What the openings say, kept and answered.
    struct TTold : TMessageService {
        TTold() { previous = SetMessageService(this); }
        ~TTold() override { SetMessageService(previous); }
        TModalResult Show(const TMessageRequest& request) override {
            texts.push_back(request.text);
            return request.cancelButton;
        }
        bool InputQuery(const QString&, const QString&, QString&) override { return false; }
        void WaitForModalResult(TForm& form) override { form.SetModalResult(mrCancel); }
        std::vector<QString> texts;
        TMessageService* previous = nullptr;
    } told;
    const QString finished = "A backup into this company's folder was cut off while it put its files in place. It "
                             "has been finished: the company's files are those of the backup.";
    const QString cutOff = "A backup into this company's folder was cut off before it put any file in place: the "
                           "company's files are as they were, and what the backup had written is removed.";
    int asBefore = 0, asAfter = 0;
    for (const std::int64_t n : testsupport::SampledPoints(changes, testsupport::KillPointStride(4))) {
        SCOPED_TRACE("killed at change " + std::to_string(n) + " of " + std::to_string(changes) + ", " +
                     testsupport::SampleNote());
        putBack();
        testsupport::ChildProcess backup([&] {
            testsupport::FileFaults kill(other.toStdString() + "/", testsupport::FileFaults::Action::Kill, n);
            BackUpCompanyFolder(folder, other);
            return 0;
        });
        ASSERT_EQ(backup.Join(), 128 + SIGKILL);
        // The program started again opens each company, and says what it
        // finished.
        told.texts.clear();
        const auto now = rows(other);
        EXPECT_TRUE(now == before || now == after);
        (now == before ? asBefore : asAfter) += 1;
        if (!told.texts.empty()) {
            EXPECT_EQ(told.texts, std::vector<QString>{now == before ? cutOff : finished});
        }
        EXPECT_EQ(left(other), QStringList());
        told.texts.clear();
        EXPECT_EQ(rows(folder), after);
        EXPECT_EQ(left(folder), QStringList());
        EXPECT_EQ(told.texts, std::vector<QString>{});
    }
    // The walk reached both sides of the switch.
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(asAfter, 0);
}

// Pins the backup on exit that ran into another copy holding the company
// ("VOVIDA Engine Error # 11013 ..."), and the one skipped without a word
// when the first user had been added since the company was opened without
// users: each says that no backup was made, and why, in plain words.
TEST_F(MaintenanceTest, BackupOnExitThatCantRunSaysWhy) {
    SetBackupOnExit(1);
    {
        const TWritesUnder fixture = TWritesUnder::Program();
        AddUser({"boss", "pw", true});
    }
    script_.Answer(mrOk);
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(script_.Texts(),
              (std::vector<QString>{BackupFailedMessage(
                  WeekdayBackupFolder(folder), "No one is logged in to this company, which has users now. Open it "
                                               "again and log in to back it up.")}));
    EXPECT_FALSE(fs::exists(folder.toStdString() + "/backup"));
}

TEST_F(MaintenanceTest, BackupOptionsWithANullChoice) {
    for (bool ok : {false, true}) {
        int shown = -2;
        script_.OnModal([&](TForm& form) {
            auto& options = static_cast<TfrmBackupOptions&>(form);
            shown = options.radioBackupOnExit->ItemIndex();
            (ok ? options.btnOK : options.btnCancel)->click();
        });
        main->mnuBackupOptionsClick();
        EXPECT_EQ(shown, 2);  // Ask
        main->tblCompany->Close();
        main->tblCompany->Open();
        TField* choice = main->tblCompany->FieldByName("BackupOnExit");
        if (ok) {
            EXPECT_EQ(choice->AsInteger(), 3);
        } else {
            EXPECT_TRUE(choice->IsNull());
        }
    }
}

// ---------------------------------------------------------------------------
// Backup on exit

TEST_F(MaintenanceTest, BackupOnExitAlwaysCopies) {
    SetBackupOnExit(1);
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    const std::string copy = WeekdayBackupFolder(folder).toStdString();
    ASSERT_TRUE(fs::is_directory(copy));
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(copy), CopiedFiles(folder.toStdString())), "");
}

TEST_F(MaintenanceTest, BackupOnExitAlwaysWarnsWhenTheCopyFails) {
    SetBackupOnExit(1);
    // A file where the backup folder must go: the copy can't be made.
    home_.write("acme/backup", "in the way");
    script_.Answer(mrOk);
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_TRUE(script_.Messages()[0].text.startsWith("The database could not be backed up to " +
                                                       WeekdayBackupFolder(folder) + "..."))
        << script_.Messages()[0].text.toStdString();
}

// Fault pinned: the exit acted on the backup choice as this copy read it when
// the company was opened: Always, chosen since in another copy of the program
// (here a second session, which shares no buffers with this one), made no
// backup.
TEST_F(MaintenanceTest, BackupOnExitFollowsTheChoiceAsStoredNow) {
    SetBackupOnExit(2);
    {
        TVOVIDASession session(nullptr);
        session.SetSessionName("otherSession");
        TVOVIDADatabase database(nullptr);
        database.SetSessionName("otherSession");
        database.SetDatabaseName("otherDatabase");
        database.SetDirectory(folder.toStdString());
        TVOVIDATable company(nullptr);
        company.SetSessionName("otherSession");
        company.SetDatabaseName("otherDatabase");
        company.SetTableName("Company.DAT");
        company.Open();
        company.Edit();
        company.FieldByName("BackupOnExit")->SetAsInteger(1);
        company.Post();
        company.Close();
        session.Close();
    }
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    const std::string copy = WeekdayBackupFolder(folder).toStdString();
    ASSERT_TRUE(fs::is_directory(copy));
    EXPECT_EQ(testsupport::FilesDifference(FolderFiles(copy), CopiedFiles(folder.toStdString())), "");
}

TEST_F(MaintenanceTest, BackupOnExitAskShowsTheBackupAndANullChoiceTheOptionsFirst) {
    std::vector<QString> dialogs;
    script_.OnModal([&](TForm& form) {
        dialogs.push_back(form.Name());
        auto& options = static_cast<TfrmBackupOptions&>(form);
        options.btnOK->click();  // Ask, as proposed
    });
    script_.OnModal([&](TForm& form) {
        dialogs.push_back(form.Name());
        static_cast<TfrmBackup&>(form).btnCancel->click();
    });
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(dialogs, (std::vector<QString>{"frmBackupOptions", "frmBackup"}));
}

// Fault pinned: with the login cancelled, the exit ran the company's backup on
// exit all the same: Backup Options and Backup opened for whoever sat at the
// keyboard, and Always copied every file of the company, its users' table too.
// Nothing of a company nobody logged in to runs at the exit now, and the
// backup commands refuse on their own, whatever the choice.
class BackupWithoutLoginTest : public MaintenanceTest, public ::testing::WithParamInterface<std::optional<int>> {};

TEST_P(BackupWithoutLoginTest, NothingOfTheCompanyRunsAtTheExit) {
    main->tblCompany->Close();
    CloseSession();
    folder = MakeCompany("secured", "Acme Ltd", "2024.0", {{"boss", "pw", true, true}});
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    SetBackupOnExit(GetParam());
    script_.OnModal(Login("boss", QString(), false));
    EXPECT_FALSE(main->LoginUser());
    const QString refused = QStringLiteral(" is available once a user has logged in.\n\nLog in now?");
    script_.Answer(mrNo).Answer(mrNo);
    main->mnuBackupClick();
    main->mnuBackupOptionsClick();
    EXPECT_EQ(script_.Texts(), (std::vector<QString>{"No one is logged in to this company: Backup" + refused,
                                                     "No one is logged in to this company: Backup Options" + refused}));
    main->Close();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(script_.Messages().size(), 2u);
    EXPECT_FALSE(fs::exists(folder.toStdString() + "/backup"));
}

INSTANTIATE_TEST_SUITE_P(AlwaysAskAndNotSet, BackupWithoutLoginTest,
                         ::testing::Values(std::optional<int>(1), std::optional<int>(3), std::optional<int>()));

// The four dialogs saved as images in OSTREL_SCREENSHOT_DIR when that variable
// is set (for looking at them; run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(MaintenanceTest, ScreenshotsOfTheDialogs) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    auto save = [&](TForm* w, const char* name) {
        w->show();
        w->CallFormShow();
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
        w->hide();
        delete w;
    };
    auto* pack = new TfrmPack();
    pack->ProgressBar1->setRange(0, 55);
    pack->ProgressBar1->setValue(20);
    save(pack, "pack");
    save(new TfrmBackup(), "backup");
    save(new TfrmBackupOptions(), "backup_options");
    main->tblCompany->Cancel();
    auto* import = new TfrmImport();
    import->editDatabaseFrom->setText("/home/ann/Ostrel/Old Data");
    import->StatusStep->setText("Importing GLAccnt.DAT");
    import->ProgressBar1->setRange(0, 54);
    import->ProgressBar1->setValue(6);
    save(import, "import");
}

}  // namespace
}  // namespace ostrel
