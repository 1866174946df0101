#include "companydb/maintenance_windows.h"

#include "companydb/backup_form.h"
#include "companydb/import_form.h"
#include "companydb/pack_form.h"
#include "companydb/pack_repair_checks.h"
#include "platform/error_advice.h"
#include "shell/command_windows.h"

namespace ostrel {

void RegisterMaintenanceWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmPack"), {[] { return new TfrmPack(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackup"), {[] { return new TfrmBackup(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackupOptions"), {[] { return new TfrmBackupOptions(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmImport"), {[] { return new TfrmImport(); }, {}});
    // A window that meets a damaged table says what to do about it.
    ErrorAdvice = ErrorAdviceForOpenCompany;
}

}  // namespace ostrel
