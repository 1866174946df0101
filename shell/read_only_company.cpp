/*
 * Decides whether the open company, or the folder of a single table, can be written, and words the
 * refusals. Commands go through CompanyWritable, which tests the engine's directory, the folder
 * and its lock file; single table writes go through RefuseWriteThatCantBeMade, which uses a
 * briefly remembered folder test because it runs so often. Both find the company through the main
 * window, frmOstrel, and without one they refuse nothing. A refusal is an EDatabaseError thrown
 * before the write.
 */
#include "shell/read_only_company.h"

#include <chrono>

#include "platform/screen_text.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_directory.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

const QString kAllowWriting =
    QStringLiteral("Allow this user to write the folder and its files, then open the company again.");

// Whether this process may make files in the folder Folder (Windows-1252) and
// write its lock file, as the engine's open of it finds them.
bool AnsiFolderCantBeWritten(const std::string& Folder) {
    // Both tests are needed: a folder that takes new files may still hold a lock file this user
    // may not write. Only the answer 1 counts as read-only.
    if (!vovida::DiskFolderWritable(Folder)) return true;
    const std::string lock = vovida::AddTrailingBackslash(Folder) + GetEngineComponent()->LockFileName();
    return vovida::IsFileReadOnly(lock) == 1;
}

// Whether this process may make files in the folder Folder (Windows-1252),
// asked of the system at most once a second for one folder: the table write
// guard asks it of every record written.
bool FolderWritableNow(const std::string& Folder) {
    // Remembers one folder only, so writes that alternate between two folders ask the system each
    // time. A change of the folder's rights can go unnoticed for up to a second.
    static std::string asked;
    static bool writable = true;
    static std::chrono::steady_clock::time_point at;
    // The steady clock keeps the one second limit right when the system time is changed.
    const auto now = std::chrono::steady_clock::now();
    if (Folder != asked || now - at > std::chrono::seconds(1)) {
        asked = Folder;
        writable = vovida::DiskFolderWritable(Folder);
        at = now;
    }
    return writable;
}

// "the tables A, B and C" / "the table A".
QString TableList(const std::vector<std::string>& Tables) {
    QString list;
    for (std::size_t i = 0; i < Tables.size(); ++i) {
        // The last name is joined with "and", the others with a comma: of three names, the second
        // gets ", " and the third " and ".
        if (i > 0) list += i + 1 == Tables.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        list += ScreenText(Tables[i]);
    }
    return (Tables.size() == 1 ? QStringLiteral("the table ") : QStringLiteral("the tables ")) + list;
}

// A folder as the messages name it: "/" between its parts, none at its end,
// however long.
QString FolderText(const std::string& Folder) {
    QString text = ScreenText(Folder);
    // Comes before the trimming so that a closing backslash goes too: "C:\Data\" becomes
    // "C:/Data". A lone "/" stays.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// "The company's folder '...'" or "The company's database '...' on the server".
QString CompanyPlaceText() {
    const TVOVIDADatabase& database = *frmOstrel->VOVIDADatabase1;
    if (frmOstrel->SessionSettings().remote)
        return QStringLiteral("The company's database '") + ScreenText(database.RemoteDatabase()) +
               QStringLiteral("' on the server");
    return QStringLiteral("The company's folder '") + FolderText(database.Directory()) + QLatin1Char('\'');
}

}  // namespace

bool FolderCantBeWritten(const QString& Folder) {
    // Paths reach the engine's functions in Windows-1252, so the text is converted by way of
    // UTF-8.
    return AnsiFolderCantBeWritten(vovida::Utf8ToAnsi(Folder.toStdString()));
}

bool CompanyWritable() {
    if (frmOstrel.isNull()) return true;
    const TVOVIDADatabase& database = *frmOstrel->VOVIDADatabase1;
    // A null directory skips this test and leaves the decision to the folder below.
    if (const vovida::TDataDirectory* directory = database.EngineDirectory(); directory && directory->IsReadOnly())
        return false;
    // Neither case has a local folder to test.
    if (frmOstrel->SessionSettings().remote || database.Directory().empty()) return true;
    return !AnsiFolderCantBeWritten(database.Directory());
}

QString CompanyNotWritableText() {
    const bool remote = frmOstrel->SessionSettings().remote;
    // The advice about folder rights is left out in a remote session, where the company is a
    // server database.
    return CompanyPlaceText() + QStringLiteral(" can't be written: nothing can be saved, posted, repaired or "
                                               "imported in it.") +
           (remote ? QString() : QStringLiteral("\n\n") + kAllowWriting);
}

void RequireWritableCompany() {
    // CompanyNotWritableText uses the main window unchecked; that holds here because
    // CompanyWritable is true without one.
    if (!CompanyWritable()) throw vovida::EDatabaseError(CompanyNotWritableText().toStdString());
}

void RefuseWriteThatCantBeMade(const TTableWrite& Write) {
    if (Write.Directory == nullptr || frmOstrel.isNull()) return;
    const vovida::TDataDirectory& directory = *Write.Directory;
    // A database in memory has no folder or files to be refused.
    if (directory.IsInMemory()) return;
    const std::string table = vovida::NormalizePathDelimiters(vovida::TrimName(Write.Table));
    // Compares the objects themselves, not their paths; it decides only which message is raised.
    const bool ofCompany = &directory == frmOstrel->VOVIDADatabase1->EngineDirectory();
    // Such a table is judged by its own folder alone, and the directory's state further down isn't
    // asked.
    if (vovida::IsPathName(table) && !directory.IsRemote()) {
        // A table named by a path is one of that folder.
        const std::string folder = vovida::ExtractFileFolder(table);
        if (vovida::IsMemoryDatabase(folder) || FolderWritableNow(folder)) return;
        throw vovida::EDatabaseError((QStringLiteral("The folder '") + FolderText(folder) +
                                      QStringLiteral("' can't be written: nothing can be saved in it."))
                                         .toStdString());
    }
    // The folder is tested only for a local directory with a path; for a remote one the engine's
    // read-only state decides alone.
    const bool cant = directory.IsReadOnly() ||
                      (!directory.IsRemote() && !directory.GetDirectoryPath().empty() &&
                       !FolderWritableNow(directory.GetDirectoryPath()));
    if (!cant) return;
    if (ofCompany) throw vovida::EDatabaseError(CompanyNotWritableText().toStdString());
    throw vovida::EDatabaseError((QStringLiteral("The folder '") + FolderText(directory.GetDisplayName()) +
                                  QStringLiteral("' can't be written: nothing can be saved in it."))
                                     .toStdString());
}

TReadOnlyOpen ReadOnlyOpenText(const QString& Where, const std::vector<std::string>& Unfinished,
                               bool ImportCutOff) {
    TReadOnlyOpen open;
    // The common start of both texts, without a full stop because each goes on with its own
    // clause.
    const QString folder = CompanyPlaceText() + QStringLiteral(" can't be written");
    // Nothing is waiting to be put back, so the tables are whole and may be shown.
    if (Unfinished.empty() && !ImportCutOff) {
        open.Text = folder + QStringLiteral(": the company opens to be read only. Nothing can be saved, posted, "
                                            "repaired or imported in it") +
                    (frmOstrel->SessionSettings().remote
                         ? QStringLiteral(".")
                         : QStringLiteral(" until this user may write the folder and its files and the company "
                                          "is opened again."));
        return open;
    }
    open.Refused = true;
    open.Text = Where + QStringLiteral("...\n\n") + folder;
    if (!Unfinished.empty()) {
        open.Text += QStringLiteral(", and a program that stopped while it wrote ") + TableList(Unfinished) +
                     (Unfinished.size() == 1 ? QStringLiteral(" left its changes to it unfinished")
                                             : QStringLiteral(" left its changes to them unfinished"));
    }
    if (ImportCutOff) {
        // The joining word depends on the clause before it: with tables A and B unfinished the
        // import follows "; ", and on its own it follows ", and ".
        open.Text += (Unfinished.empty() ? QStringLiteral(", and ") : QStringLiteral("; ")) +
                     QStringLiteral("an import of data from a previous version into this company was cut off");
    }
    open.Text += QStringLiteral(". What was there before is put back only where the folder can be written: "
                                "until then the company can't be opened, so that no table is shown half "
                                "changed.\n\n") +
                 kAllowWriting;
    return open;
}

}  // namespace ostrel
