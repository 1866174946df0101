#include "companydb/maintenance_windows.h"

#include "companydb/backup_form.h"
#include "companydb/import_form.h"
#include "companydb/pack_form.h"
#include "shell/command_windows.h"

namespace ostrel {

void RegisterMaintenanceWindows() {
    RegisterCommandWindow(QStringLiteral("TfrmPack"), {[] { return new TfrmPack(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackup"), {[] { return new TfrmBackup(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmBackupOptions"), {[] { return new TfrmBackupOptions(); }, {}});
    RegisterCommandWindow(QStringLiteral("TfrmImport"), {[] { return new TfrmImport(); }, {}});
}

}  // namespace ostrel
