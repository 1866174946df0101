// The settings file "Ostrel.ini" in the settings folder: its sections and keys.
//
// [General]
//   ViewCompanyName             Boolean, default true    View > Company Name
//   ToolbarText                 Boolean, default true    View > Toolbar Text
//   ViewConfirmExit             Boolean, default false   View > Confirm Exit
//   Database                    text, default empty      the company open at the last exit
//   RemoteHost, RemoteAddress   text, default empty      the database server (kept by hand);
//                                                        either makes the session remote,
//                                                        the address wins
//   RemoteUser, RemotePassword  text, "Admin"/"Qvtelmo"  the server login (kept by hand;
//                                                        never logged or shown)
//   HideDesktopIconsWhenActive  Boolean, default false   (no desktop icons to hide here)
//   PrinterInstalled            Boolean, default false   the user confirmed a printer
//   Win10TitlebarMsg            Boolean, default true    the title-bar notice may show
//                                                        (written by its OK; never read here)
// [Companies]
//   <company name>=<database folder, or server database name in a remote session>
//   "Sample Data" is the generated sample company's entry; names hold no "&".
//
// Every reader and writer opens the file by its path, uses the keys it needs and
// lets it go: nothing is cached between uses.
#pragma once

#include <QString>

#include "platform/ini_file.h"

namespace ostrel {

inline constexpr const char* kSettingsFileName = "Ostrel.ini";
inline constexpr const char* kGeneralSection = "General";
inline constexpr const char* kCompaniesSection = "Companies";
inline constexpr const char* kSampleDataName = "Sample Data";

// The settings file in the settings folder (see SettingsFolder).
TIniFile SettingsFile();
// Its path: SettingsFolder + "/Ostrel.ini".
QString SettingsFileName();

// The [Companies] value of a name (its database folder), empty when missing.
QString CompanyFolder(const QString& name);

}  // namespace ostrel
