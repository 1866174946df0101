/*
 * Hooks the maintenance dialogs and table repairs into the rest of the program. Registration only
 * stores factories and callbacks; no window is made and no table touched until one of them is
 * called. The mending and repair callbacks each build a table component for the name given, work
 * on it and hand back text.
 */
#include "companydb/maintenance_windows.h"

#include "companydb/backup_form.h"
#include "companydb/import_form.h"
#include "companydb/kept_users.h"
#include "companydb/pack_form.h"
#include "companydb/pack_repair_checks.h"
#include "companydb/table_mends.h"
#include "platform/error_advice.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/path_names.h"
#include "shell/command_windows.h"

namespace ostrel {

void RegisterMaintenanceWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmPack"), {[] { return new TfrmPack(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackup"), {[] { return new TfrmBackup(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackupOptions"), {[] { return new TfrmBackupOptions(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmImport"), {[] { return new TfrmImport(); }, {}});
    // A window that meets a damaged table says what to do about it.
    ErrorAdvice = ErrorAdviceForOpenCompany;
    // The main window mends the Users and Company tables it can't open.
    CompanyTableRepairs.MendFiles = [](const std::string& name) {
        // No owner is passed: the component is a local and ends with the call, on an exception
        // too.
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName(name);
        // Notes lost with a BLOB file are named by the table's repair.
        if (PlanTableMend(table).BlobLost) return std::vector<std::string>();
        // Reached only when the plan reports no lost BLOB file; otherwise the empty list has told
        // the caller that nothing was mended here.
        const TTableMend mend = MendTableFiles(table);
        KeepDamagedOriginals(mend);
        std::vector<std::string> sentences = mend.Done;
        // One sentence per kept original, after those in Done: two done and one kept give three.
        for (const auto& [aside, backup] : mend.Kept)
            sentences.push_back("The damaged original is kept as " + vovida::ExtractFileName(backup) + ".");
        return sentences;
    };
    CompanyTableRepairs.RepairTable = [](const std::string& name) {
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName(name);
        const TPackResult result = PackCompanyTable(table);
        bool failed = false;
        const QString text = PackResultText(result, &failed);
        // A failed pack leaves as an exception carrying the same text, so a returned text means
        // PackResultText reported no failure.
        if (failed) throw vovida::EDatabaseError(vovida::Utf8ToAnsi(text.toStdString()));
        return text;
    };
    CompanyTableRepairs.DefinitionsDamage = OpenTableDefinitionsDamage;
    CompanyTableRepairs.KeptUsersCopy = KeptUsersCopyText;
    CompanyTableRepairs.RestoreKeptUsers = RestoreKeptUsers;
}

}  // namespace ostrel
