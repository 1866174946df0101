// Backup in one copy of the program while another opens the company and
// posts: the other copy in the company refuses the backup; a backup under
// way refuses the other copy's open (its copy held at its first write until
// the other copy has tried); the backup holds the company as it was at rest,
// and the other copy's posting after it is stored.
#include <filesystem>

#include "companydb/backup_form.h"
#include "companydb/tests/folder_files.h"
#include "ledger/tests/ledger_two_process_fixture.h"
#include "storage/lib/os_layer.h"
#include "tests/support/test_printers.h"

namespace ostrel {
namespace {

// The other copy: in the company until this side's backup was refused, out
// of it, then opening it while this side's backup copies (refused with the
// plain sentence), and opening it again to post once the backup has ended.
TEST_F(LedgerTwoProcessTest, DISABLED_BackupOtherCopy) {
    std::unique_ptr<THandedChannels> handed = OpenAsOtherCopy();
    ASSERT_TRUE(handed);
    TAnswering answers([](const QString&) { return mrNone; });
    handed->toHere.Post(1);
    ASSERT_EQ(handed->toOther.Wait(), 1);
    CloseCompany();
    handed->toHere.Post(2);
    ASSERT_EQ(handed->toOther.Wait(), 2);
    const QString folder = CurrentDatabase;
    const bool opened = main->OpenCompany(QString(), folder);
    const std::vector<std::string> refusal{
        ("Error opening database '" + folder +
         "'...\n\nAnother copy of the program is backing up, restoring, packing or importing this company. Try "
         "again when it has finished.")
            .toStdString()};
    handed->toHere.Post(opened ? 31 : answers.shown == refusal ? 3 : 32);
    ASSERT_EQ(handed->toOther.Wait(), 3);
    ASSERT_TRUE(main->OpenCompany(QString(), folder));
    lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    ASSERT_EQ(Post(), mrOk);
    CloseCompany();
    handed->toHere.Post(4);
}

TEST_F(LedgerTwoProcessTest, BackupHoldsTheCompanyAgainstAnotherCopyThatOpensItAndPosts) {
    CreateLedger();
    EnterVouchers();
    CloseCompany();
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("LedgerTwoProcessTest.DISABLED_BackupOtherCopy", toOther, toHere));
    const std::string target = home_.file("friday");
    // The backup dialog's run: its refusal, empty when it copied.
    auto backUp = [&] {
        auto* backup = new TfrmBackup();
        backup->editBackupTo->setText(QString::fromStdString(target));
        std::string refusal;
        try {
            backup->btnOKClick();
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        EXPECT_EQ(backup->ModalResult(), refusal.empty() ? mrOk : mrNone);
        delete backup;
        return refusal;
    };

    // The other copy is in the company: the backup is refused.
    ASSERT_EQ(Reached(toHere, other), 1);
    OpenCompany();
    EXPECT_EQ(backUp(), "No one else can be using Ostrel General Ledger");
    EXPECT_FALSE(std::filesystem::exists(target));
    toOther.Post(1);

    // The other copy has left; the backup runs, held at its first write into
    // the target until the other copy has tried to open the company.
    ASSERT_EQ(Reached(toHere, other), 2);
    struct THeldCopy : vovida::TFileFaultHook {
        std::string folder;
        std::function<void()> once;
        bool BeforeChange(vovida::TFileChange, vovida::TFileHandle, const std::string& Path, std::int64_t,
                          std::int64_t, const std::string&) override {
            if (once && Path.compare(0, folder.size(), folder) == 0) std::exchange(once, nullptr)();
            return true;
        }
    } held;
    int tried = 0;
    held.folder = target;
    held.once = [&] {
        toOther.Post(2);
        tried = Reached(toHere, other);
    };
    vovida::SetFileFaultHook(&held);
    EXPECT_EQ(backUp(), "");
    vovida::SetFileFaultHook(nullptr);
    EXPECT_EQ(tried, 3);  // the other copy's open was refused, in plain words
    // Nobody wrote meanwhile: the backup is the company at rest.
    CloseCompany();
    EXPECT_EQ(testsupport::FilesDifference(companytest::CopiedFiles(target), companytest::CopiedFiles(folder_)), "");

    // Once the backup has ended, the other copy opens the company and posts.
    toOther.Post(3);
    ASSERT_EQ(Reached(toHere, other), 4);
    EXPECT_EQ(other.Join(), 0);
    OpenCompany();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JV WHERE Posted = true", [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); }),
              TRows{"4"});
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel
