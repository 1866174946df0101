// Registers the company maintenance dialogs (TfrmPack, TfrmBackup,
// TfrmBackupOptions, TfrmImport) with the main window's commands, which open
// them by class name, and installs the advice the application shows under the
// message of a damaged table. The program calls it once at start-up.
#pragma once

namespace ostrel {

void RegisterMaintenanceWindows();

}  // namespace ostrel
