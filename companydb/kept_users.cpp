#include "companydb/kept_users.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <array>
#include <string>

#include "companydb/maintenance_checks.h"
#include "companydb/pack_form.h"
#include "companydb/table_mends.h"
#include "platform/field.h"
#include "platform/disk_path.h"
#include "platform/screen_text.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/components/table_file_mends.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

// The table's files and the backup files that keep them, kind by kind: data,
// index, BLOB.
constexpr std::array<const char*, 3> kTableExtensions = {".dat", ".idx", ".blb"};
constexpr std::array<const char*, 3> kBackupExtensions = {".dbk", ".ibk", ".bbk"};
// The name the copy takes in the company folder until it is put in place.
constexpr const char* kRestoredName = "UsersRestored";

struct TKeptCopy {
    std::array<std::string, 3> Files;  // the backup files there, by kind; empty where missing
    QDateTime Kept;                    // when the data file was written
    int Users = 0;
    int Security = 0;                  // users who may use Security
    bool Sound = false;                // the table's fields, every record's checksum sound
};

std::string CompanyFolder() { return frmOstrel ? frmOstrel->VOVIDADatabase1->Directory() : std::string(); }

// Copies the kept files into Folder as the files of table Name.
void CopyKept(const TKeptCopy& Copy, const std::string& Folder, const std::string& Name) {
    for (std::size_t kind = 0; kind < kTableExtensions.size(); ++kind) {
        if (!Copy.Files[kind].empty()) vovida::CopyDiskFile(Copy.Files[kind], Folder + "/" + Name + kTableExtensions[kind]);
    }
}

// Removes what an earlier try left of the copy under its own name in Folder.
void RemoveRestored(const std::string& Folder) {
    for (const char* extension : kTableExtensions) {
        const std::string path = vovida::ResolveFileName(Folder + "/" + kRestoredName + extension);
        if (vovida::DiskFileExists(path)) vovida::DeleteDiskFile(path);
    }
}

// Reads the Users table of the database Database ("myDatabase" or a folder)
// into Copy's counts, as the login checks it; Copy.Sound when every record is.
void ReadUsers(const std::string& Database, TKeptCopy& Copy) {
    Copy.Users = Copy.Security = 0;
    Copy.Sound = false;
    TVOVIDATable table(nullptr);
    table.SetSessionName("mySession");
    table.SetDatabaseName(Database);
    table.SetTableName("Users");
    table.SetReadOnly(true);
    table.Open();
    if (!OpenTableDefinitionsDamage(table, "Users").empty()) return;
    TField* security = table.FieldByName("Security");
    for (table.First(); !table.Eof(); table.Next()) {
        if (!table.RecordHashSound()) return;
        ++Copy.Users;
        if (!security->IsNull() && security->AsBoolean()) ++Copy.Security;
    }
    table.Close();
    Copy.Sound = true;
}

// The kept copy and what it holds, read from copies in a temporary folder.
TKeptCopy ReadKeptCopy() {
    TKeptCopy copy;
    const std::string folder = CompanyFolder();
    if (folder.empty()) return copy;
    for (std::size_t kind = 0; kind < kBackupExtensions.size(); ++kind) {
        const std::string path = vovida::ResolveFileName(folder + "/Users" + kBackupExtensions[kind]);
        if (vovida::DiskFileExists(path)) copy.Files[kind] = path;
    }
    if (copy.Files[0].empty()) return copy;
    copy.Kept = QFileInfo(DiskPathOfName(copy.Files[0])).lastModified();
    QTemporaryDir temp(EngineTempFolder() + QStringLiteral("/ostrel-XXXXXX"));
    if (!temp.isValid()) return copy;
    const std::string path = vovida::Utf8ToAnsi(temp.path().toStdString());
    try {
        CopyKept(copy, path, "Users");
        ReadUsers(path, copy);
    } catch (const std::exception&) {
        // A copy that can't be read is no way back.
    }
    return copy;
}

QString FileNames(const std::vector<std::string>& Names) {
    QString text;
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (i > 0) text += i + 1 == Names.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        text += ScreenText(Names[i]);
    }
    return text;
}

QString UsersText(const TKeptCopy& Copy) {
    return QString::number(Copy.Users) + (Copy.Users == 1 ? QStringLiteral(" user, ") : QStringLiteral(" users, ")) +
           QString::number(Copy.Security) + QStringLiteral(" of whom may use Security");
}

}  // namespace

QString KeptUsersCopyText() {
    const TKeptCopy copy = ReadKeptCopy();
    if (!copy.Sound || copy.Security == 0) return QString();
    std::vector<std::string> names;
    for (const std::string& file : copy.Files)
        if (!file.empty()) names.push_back(vovida::ExtractFileName(file));
    return QStringLiteral("The copy of the Users table that Pack/Repair kept (") + FileNames(names) +
           QStringLiteral(" in the company folder, written ") + QLocale().toString(copy.Kept, QLocale::ShortFormat) +
           QStringLiteral(") is sound: it holds ") + UsersText(copy) + QLatin1Char('.');
}

QString RestoreKeptUsers() {
    // Nobody else opens the company until the table is put back and read;
    // the files are let go for this program's own opens.
    const std::unique_ptr<TCompanyHold> hold = HoldOpenCompany(false);
    if (hold) hold->LetGoFiles();
    const std::string folder = CompanyFolder();
    TKeptCopy copy;
    try {
        frmOstrel->tblUsers->Close();
        copy = ReadKeptCopy();
        if (!copy.Sound || copy.Security == 0)
            throw vovida::EDatabaseError("The copy of the Users table that Pack/Repair kept is no longer there, or "
                                         "no longer sound.");
        RemoveRestored(folder);
        CopyKept(copy, folder, kRestoredName);
        TVOVIDATable users(nullptr);
        users.SetSessionName("mySession");
        users.SetDatabaseName("myDatabase");
        users.SetTableName("Users");
        // What a writer that died left in the table's journal is put back on
        // the files that become the backup files, not on the copy
        // (ReplaceTableFiles); the table is then read back as the login
        // reads it, and must hold what the copy held.
        ReplaceTableFiles(users, kRestoredName);
        TKeptCopy now;
        try {
            ReadUsers("myDatabase", now);
        } catch (const std::exception& error) {
            throw vovida::EDatabaseError(std::string("The copy was put in the Users table's place, but the table "
                                                     "can't be read: ") + error.what());
        }
        if (!now.Sound || now.Users != copy.Users || now.Security != copy.Security)
            throw vovida::EDatabaseError("The copy was put in the Users table's place, but the table doesn't read "
                                         "as the copy did: it holds " + UsersText(now).toStdString() + ".");
    } catch (...) {
        try {
            RemoveRestored(folder);
            ReopenCompanyTable();
        } catch (const std::exception&) {
            // The failure below is what the user is told.
        }
        throw;
    }
    ReopenCompanyTable();
    return QStringLiteral("The Users table was put back as Pack/Repair kept it: ") + UsersText(copy) +
           QStringLiteral(".\nThe table as it was is kept as ") + FileNames(TfrmPack::BackupFiles("Users")) +
           QLatin1Char('.');
}

}  // namespace ostrel
