// The program's three folders, worked out at start-up: the settings folder
// (which holds "Ostrel.ini"), the data root folder (which holds the sample
// company) and the private folder (the engine session's temporary files).
//
// On Linux the system folders are the XDG base directories:
//   settings folder   $XDG_CONFIG_HOME/Ostrel/2024.0   (~/.config/...)
//   data root folder  $XDG_DATA_HOME/Ostrel/2024.0     (~/.local/share/...)
//   private folder    $XDG_CACHE_HOME/Ostrel/2024.0/Priv  (~/.cache/...)
// "2024.0" is the program's data version, so each version keeps its own
// settings, sample company and private folder. Each level is made when missing;
// when one can't be made, the folder of the program file is used instead (for
// the private folder its "Priv" sub-folder).
#pragma once

#include <QString>

namespace ostrel {

// The data version: the company table's ApplicationVersion and a folder level.
inline constexpr const char* kDataVersion = "2024.0";

enum class TSpecialFolder {
    LocalAppData,     // per-user settings: $XDG_CONFIG_HOME or ~/.config
    CommonDocuments,  // data shared by the user's programs: $XDG_DATA_HOME or ~/.local/share
};

// The path of a system folder, without a trailing separator; empty when it
// can't be found (no variable set to an absolute path and no home folder).
QString GetSpecialFolder(TSpecialFolder folder);
// The folder for temporary files ($XDG_CACHE_HOME or ~/.cache), ending with a
// separator; empty when it can't be found.
QString GetTempFolder();

// Makes base (with any missing parents, mode 0700, as the XDG rules ask), then
// base + "/" + each level in turn. Raises std::runtime_error "Could not
// create folder <path>" at the first level that is missing and can't be made.
// New levels get the given permission bits.
QString MakeFolderLevels(const QString& base, const QStringList& levels, unsigned mode);

// The three folders, with their fallbacks.
QString BuildSettingsFolder();
QString BuildDataRootFolder();
// The private folder is under the cache folder, or, when Windows-1252 can't
// keep that folder's name, under the system's temporary folder ("Ostrel-" and
// the user's number). Raises when even the fallback can't be made.
QString BuildPrivateFolder();

}  // namespace ostrel
