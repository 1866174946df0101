// A company whose folder can't be written (its files and the folder itself
// without write permission; the superuser is held to it by the read-only lock
// file): the open says so, every command that writes is refused with one
// sentence before it changes a file, and a company a posting left half written
// is not opened there at all. Each test's first line says which fault it pins.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "companydb/maintenance_windows.h"
#include "companydb/pack_form.h"
#include "companydb/tests/journal_kills.h"
#include "ledger/jv_post_form.h"
#include "ledger/jv_posting.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "ledger/year_end_form.h"
#include "shell/read_only_company.h"
#include "storage/engine/engine_error.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/folder_files.h"
#include "tests/support/read_only_folder.h"

namespace ostrel {
namespace {

class ReadOnlyCompanyTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        RegisterMaintenanceWindows();
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "4000", "Sales", 3);
        AddAccount(3, "3900", "Retained earnings", 5);
        ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 3)");
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2025);
        main->tblCompany->Post();
        for (int jvid : {1, 2}) {
            AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(1000 + jvid)}, {"GLYear", Variant(2025)},
                              {"GLPeriod", Variant(jvid)}, {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                              {"TransDate", Variant::FromDateTime(46000)}, {"TransDescription", Variant("Sale")},
                              {"Posted", Variant(false)}, {"AutoReverse", Variant(false)}});
            AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(1)}, {"GLAccountID", Variant(1)},
                                 {"GLAmount", Variant(100.0 * jvid)}});
            AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(2)}, {"GLAccountID", Variant(2)},
                                 {"GLAmount", Variant(-100.0 * jvid)}});
        }
        folder_ = main->VOVIDADatabase1->Directory();
        CloseCompany();
    }
    void CloseCompany() {
        lookUps_.reset();
        main->CloseCompanyForms();
    }
    QString Folder() const { return QString::fromStdString(folder_); }
    // The message Body raised (empty when none).
    static std::string Refusal(const std::function<void()>& Body) {
        try {
            Body();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    std::string folder_;  // the company's folder
};

// Pins a folder that can't be written opening without a word, Post there
// saying "Database 'myDatabase' has no active transaction" and Pack/Repair
// "Access denied ... .dbk.part" for every table: the open says the folder
// can't be written and the company opens to be read, and Post, Pack/Repair
// and every other command that writes are refused with one sentence before
// any file of the folder changes. Once the folder can be written and the
// company opened again, posting works.
TEST_F(ReadOnlyCompanyTest, AFolderThatCantBeWrittenOpensToBeReadAndEveryWriteIsRefusedFirst) {
    {
        testsupport::ReadOnlyFolder readOnly(folder_);
        const auto files = testsupport::FolderFiles(folder_);
        testsupport::FileFaults changes(folder_);
        script_.Answer(mrOk);
        ASSERT_TRUE(main->OpenCompany(QString(), Folder()));
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"The company's folder '" + folder_ +
                                                        "' can't be written: the company opens to be read only. "
                                                        "Nothing can be saved, posted, repaired or imported in it "
                                                        "until this user may write the folder and its files and the "
                                                        "company is opened again."});
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
        EXPECT_EQ(Count("JV WHERE Posted = false"), 2);
        const std::string refusal = "The company's folder '" + folder_ +
                                    "' can't be written: nothing can be saved, posted, repaired or imported in "
                                    "it.\n\nAllow this user to write the folder and its files, then open the "
                                    "company again.";
        EXPECT_EQ(CompanyNotWritableText().toStdString(), refusal);
        const struct {
            const char* Command;
            std::function<void()> Run;
        } commands[] = {
            {"Post", [] { PostJournalVouchers(); }},
            {"the Post dialog's OK",
             [] {
                 std::unique_ptr<TfrmJVsPost> dialog(new TfrmJVsPost());
                 dialog->btnOKClick();
             }},
            {"Unpost All", [] { UnpostAllJournalVouchers(); }},
            {"Pack/Repair", [&] { main->mnuPackRepairClick(); }},
            {"Pack/Repair's OK",
             [] {
                 std::unique_ptr<TfrmPack> pack(new TfrmPack());
                 pack->btnOKClick();
             }},
            {"Import", [&] { main->mnuImportClick(); }},
            {"Backup Options", [&] { main->mnuBackupOptionsClick(); }},
            {"Year-End",
             [] {
                 std::unique_ptr<TfrmYearEnd> yearEnd(new TfrmYearEnd());
                 yearEnd->btnOKClick();
             }},
            {"an account edited",
             [] {
                 std::unique_ptr<TVOVIDATable> accounts(NewCompanyTable(nullptr, "tblAccounts", "GLAccnt.DAT"));
                 accounts->Open();
                 accounts->Edit();
             }},
            {"a statement", [] { ExecCompanySQL("UPDATE GLAccnt SET AccountName = 'Changed'"); }},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.Command);
            EXPECT_EQ(Refusal(c.Run), refusal);
        }
        EXPECT_EQ(changes.Changes(), 0);
        EXPECT_EQ(testsupport::FolderFiles(folder_), files);
        EXPECT_TRUE(NewTexts().empty());
        CloseCompany();
    }
    ASSERT_TRUE(main->OpenCompany(QString(), Folder()));
    EXPECT_TRUE(NewTexts().empty());
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
}

// Pins a folder that can't be written showing every voucher of a posting
// killed in flight as its journal left them (a read-only open put back no
// journal): the open is refused with the sentence that the folder can't be
// written and names the tables left half written; nothing is opened, no file
// changes, and any other opener of a table of it (a table, a statement) is
// refused by the engine. Once the folder can be written, the next open puts
// the tables back as they were before the posting, which then posts them.
TEST_F(ReadOnlyCompanyTest, AFolderThatCantBeWrittenIsNotOpenedWhileAPostingLeftItHalfWritten) {
    // Killed as the posting's journal was to go: its writes to the vouchers,
    // GL Totals and GL History all made, none of them counted yet.
    class TStopAtJournalRemoval : public vovida::TFileFaultHook {
    public:
        explicit TStopAtJournalRemoval(std::string Folder) : folder_(std::move(Folder)) {
            vovida::SetFileFaultHook(this);
        }
        ~TStopAtJournalRemoval() { vovida::SetFileFaultHook(nullptr); }
        bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t,
                          std::int64_t, const std::string&) override {
            const std::filesystem::path path(Path);
            if (Change == vovida::TFileChange::Delete && path.extension() == ".jnl" &&
                path.parent_path() == std::filesystem::path(folder_))
                ::kill(::getpid(), SIGKILL);
            return true;
        }

    private:
        std::string folder_;
    };
    testsupport::ChildProcess posting([&] {
        main->tblCompany->Open();
        TStopAtJournalRemoval stop(folder_);
        PostJournalVouchers();
        return 0;
    });
    ASSERT_EQ(posting.Join(), 128 + SIGKILL);
    ASSERT_FALSE(companytest::LeftWriteFiles(folder_).empty());
    {
        testsupport::ReadOnlyFolder readOnly(folder_);
        const auto files = testsupport::FolderFiles(folder_);
        testsupport::FileFaults changes(folder_);
        script_.Answer(mrOk);
        EXPECT_FALSE(main->OpenCompany(QString(), Folder()));
        const std::vector<std::string> texts = NewTexts();
        ASSERT_EQ(texts.size(), 1u);
        const std::string start = "Error opening database '" + folder_ + "'...\n\nThe company's folder '" + folder_ +
                                  "' can't be written, and a program that stopped while it wrote the tables ";
        EXPECT_EQ(texts[0].rfind(start, 0), 0u) << texts[0];
        for (const std::string table : {"JV", "GLActual", "GLHist"}) {
            const bool named = texts[0].find(" " + table + ",") != std::string::npos ||
                               texts[0].find(" " + table + " and ") != std::string::npos ||
                               texts[0].find(" " + table + " left ") != std::string::npos;
            EXPECT_TRUE(named) << table << ": " << texts[0];
        }
        EXPECT_NE(texts[0].find(" left its changes to them unfinished. What was there before is put back only where "
                                "the folder can be written: until then the company can't be opened, so that no "
                                "table is shown half changed.\n\nAllow this user to write the folder and its "
                                "files, then open the company again."),
                  std::string::npos)
            << texts[0];
        EXPECT_EQ(main->VOVIDADatabase1->EngineDirectory(), nullptr);
        // Whoever opens a table of it: another session's table or statement.
        for (const char* what : {"table", "statement"}) {
            SCOPED_TRACE(what);
            std::optional<vovida::EVOVIDAEngineError> refused;
            try {
                if (std::string(what) == "table") {
                    OtherTable other(folder_, "GLActual.DAT");
                } else {
                    TVOVIDASession session(nullptr);
                    session.SetSessionName("readerSession");
                    TVOVIDADatabase database(nullptr);
                    database.SetSessionName("readerSession");
                    database.SetDatabaseName("readerDatabase");
                    database.SetDirectory(folder_);
                    TVOVIDAQuery query(nullptr);
                    query.SetSessionName("readerSession");
                    query.SetDatabaseName("readerDatabase");
                    query.SQL().Add("SELECT SUM(Amount1) FROM GLActual");
                    query.Open();
                }
            } catch (const vovida::EVOVIDAEngineError& error) {
                refused = error;
            }
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->ErrorCode, vovida::VOVIDA_OSEACCES);
            EXPECT_EQ(std::filesystem::path(refused->TableName).extension(), ".jnl") << refused->TableName;
        }
        EXPECT_EQ(changes.Changes(), 0);
        EXPECT_EQ(testsupport::FolderFiles(folder_), files);
    }
    ASSERT_TRUE(main->OpenCompany(QString(), Folder()));
    EXPECT_TRUE(NewTexts().empty());
    EXPECT_EQ(Count("JV WHERE Posted = false"), 2);
    EXPECT_EQ(Count("GLActual"), 0);
    EXPECT_EQ(Count("GLHist"), 0);
    EXPECT_TRUE(companytest::LeftWriteFiles(folder_).empty());
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    EXPECT_EQ(Count("JV WHERE Posted = true"), 2);
}

}  // namespace
}  // namespace ostrel
