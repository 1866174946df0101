// The main window's services that windows throughout the program call: the
// shared handler of edit and delete conflicts, whole-number rounding, dates
// typed with a year moved into a fixed century window, the printer check made
// before printing, the copy of a folder's files that backups use, and the
// user's country.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db_types.h"
#include "storage/lib/date_time.h"

namespace vovida {
class EDatabaseError;
}

namespace ostrel {

class TDataSet;
class TFolderHold;
class TfrmWorkProgress;

// The edit-error and delete-error handler of the program's tables. A record
// locked elsewhere (10258) asks whether to try again (Yes: retry); a record
// changed since it was read (8708) says so and refreshes the dataset; any other
// error is shown (another lock conflict in plain words, ShownErrorText). Both questions name the record as RecordTitle does. Action
// ends as daRetry or daAbort; never raises. Lets pending messages run before it
// returns.
void EditError(TDataSet* DataSet, vovida::EDatabaseError& E, TDataAction& Action);

// The record a dataset is on, in the user's words: "journal voucher 1034",
// "account 5120", "sub-account 20", "2026 budget of account 5120", "statement
// "Balance Sheet"", "user ANNE", "company record"; "record" for tables without
// words of their own.
std::string RecordTitle(TDataSet* DataSet);
// The record-locked question and the changed-record message for the record
// titled title (the changed-record message says that the data is refreshed).
QString RecordLockedQuestion(const std::string& title);
QString RecordChangedMessage(const std::string& title);
// "The journal voucher 1035 has been deleted by another user.": a record gone
// from the store while a window still showed it.
QString RecordDeletedMessage(const std::string& title);

// What a window read from the store and later writes back over: the rows of
// one or more SELECTs, kept as read (in any order). A window that edits a copy of several records (a voucher's lines in
// memory, say) takes them when it loads its copy and asks Changed() once it
// holds its lock and again before it writes, so that a change another copy of
// the program made in between is found whether or not that change touched the
// record the window locks.
class TLoadedRecords {
public:
    // Reads the rows of the selects now and keeps them.
    void Take(std::vector<std::string> selects);
    // Nothing kept (a new record): Changed() is false.
    void Forget() { rows_.reset(); }
    // The rows read again differ from the ones kept.
    bool Changed() const;

private:
    std::string Read() const;
    std::vector<std::string> selects_;
    std::optional<std::string> rows_;
};

// Rounds to a whole number, halves away from zero, after first rounding to
// seven decimals (so 2.4999999999 gives 3).
long double RoundToWhole(long double x);

// Reads a date typed in the short date format (a two-digit year within the 100
// years from 50 before the current one), then moves a year from 1900 to 1949 up
// by 100 and one from 2051 on down by 100. "02/29/00", " 2/29/00" and
// "29/02/00" (with the regional separator) read as 29 February 2000. Where the
// short date format puts the year first, a text whose first part has one or
// two digits reads day first and month first too ("31/1/26", "1/31/26", as
// dates are written by hand): a text that is a date one way only is that
// date, and one that reads as two or three dates raises EConvertError
// "'31/1/26' in " + Label + " reads as 26 Jan 2031 or as 31 Jan 2026..."
// ("'1/2/2026' in Date reads as 01 Feb 2026 or as 02 Jan 2026...", three:
// "reads as A, as B or as C..."), a line break and "Type the year first,
// with its four digits". A part of three digits is no part of a date. Raises EConvertError
// "'%s' is not a valid date for '" + Label + "'" for a text that is no date:
// Label names the box it was typed into.
vovida::TDateTime ParseDateWindowed(const QString& Text, const std::string& Label);

// Whether printing may go ahead: there is a current printer (the default one,
// or else the PDF output, CurrentPrinterName), or the user once confirmed that
// a printer is installed (remembered in the settings file as
// General.PrinterInstalled), or confirms it now.
bool PrinterInstalled();

// Copies the regular files of From into the folder To, which is made when
// missing; sub-folders and hidden files are never copied, nor the files no
// copy of a company folder takes (NeverCopied: the rollback journals and
// move records a writer that died left, the engine's lock file, the markers
// of maintenance commands). From is a folder, or a folder followed by a file
// pattern ("*.*"); its files are held, shared with no one, while they are
// copied (TFolderHold), so that a folder someone has open is not copied.
// Each file is first written whole under a hidden name beside its target and
// read back (one that To holds already byte for byte is left as it is); only
// when every file was written and read back so are they put in place, as one
// change under the move record "copy.moves" in To (TTableFileMoves): the
// files of To they replace, and the journals and move records in To (which
// the next open of a table would put back over the copy), step aside and are
// removed at the end. A failure leaves To as it was; a program killed
// meanwhile leaves the record, which the next copy into To or the next
// opening of it as a company finishes (FinishLeftMaintenance), so that To
// holds all its old files or all the new ones. A file of To that someone has
// open is not replaced (the whole copy fails). A target that is the source
// folder itself (by any name) is refused. True when every file was copied,
// read back and put in place; every failure gives false. Shows the hourglass
// meanwhile; Progress, when given, hears the bytes copied and read back of
// all (Done of Total) as it goes.
bool CopyFolderFiles(const QString& From, const QString& To,
                     const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress = {});
// The same copy of the files From holds already (the hourglass not shown).
// Into, when given, holds To's files: they are read through it, and let go
// once the copies are written and read back, just before they are put in
// place. A file To holds already byte for byte (most of last week's backup)
// is left as it is.
bool CopyHeldFiles(const TFolderHold& From, const QString& To, TFolderHold* Into = nullptr,
                   const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress = {});
// CopyFolderFiles with its progress shown in a window of the title (a
// backup of a large company takes a while), the other windows painted.
bool CopyFolderFilesShown(const QString& Title, const QString& From, const QString& To);
// The progress of a copy shown in a window of the title while it lives.
class TCopyProgressShown {
public:
    TCopyProgressShown(const QString& Title, const QString& To);
    ~TCopyProgressShown();
    TCopyProgressShown(const TCopyProgressShown&) = delete;
    TCopyProgressShown& operator=(const TCopyProgressShown&) = delete;
    // What the copy calls as it goes.
    std::function<void(std::int64_t Done, std::int64_t Total)> Progress();

private:
    std::unique_ptr<TfrmWorkProgress> shown_;
};

// Starts a transaction over the named tables of the company database
// ("myDatabase"); the caller commits or rolls back. A company that can't be
// written is refused first (RequireWritableCompany).
void StartCompanyTransaction(const std::vector<std::string>& tables);
// Runs body in such a transaction: committed with a forced flush when body
// ends, rolled back (and the error raised again) when it raises.
void InCompanyTransaction(const std::vector<std::string>& tables, const std::function<void()>& body);
// What a backup that wrote nothing says: "The database could not be backed up
// to " + Folder + "...", two line breaks and Reason (by default, that the
// files could not be copied).
QString BackupFailedMessage(const QString& Folder,
                            const QString& Reason = QStringLiteral("The files could not be copied."));
// The folder of today's backup: the database folder, "backup" and today's
// WeekdayFolderName (one copy per weekday, each replaced a week later).
QString WeekdayBackupFolder(const QString& DatabaseFolder);
// The name of the backup folder of a weekday (1 Monday to 7 Sunday): its full
// name in the locale's language when each of the seven names is a folder name
// the engine's text and every file system keep, no two alike in any case;
// else the English one ("Monday"), so that a week always has seven folders.
QString WeekdayFolderName(int DayOfWeek, const QLocale& Locale);

// The import of a previous release keeps the company's files, as they were
// before it, in a folder of its own in the database folder's "backup":
// "before import", then "before import 2", "before import 3" and so on, one
// for each import, which no later import empties. While it changes the tables
// it holds the marker file "import.running" in the database folder (open,
// shared with no one), which holds that folder's name.
// The folder the next import keeps the files in: the first of those names
// that holds no file, once the hidden files of a copy cut off there (whose
// program is gone) are removed. A folder passed over for what such a copy
// left adds a sentence to Note, when given.
QString NewBeforeImportFolder(const QString& DatabaseFolder, QString* Note = nullptr);
// Whether Name (a folder's name alone) is one of those names.
bool IsBeforeImportFolderName(const QString& Name);
QString ImportMarkerFile(const QString& DatabaseFolder);
// The folder that the marker of an import into the company names: where the
// files the import replaces are kept (empty when the marker names none).
QString InterruptedImportFolder(const QString& DatabaseFolder);

// What the opening of a company found of an import into it.
enum class TImportLeftOver {
    None,       // no marker: nothing to do
    PutBack,    // the import was cut off: its kept files are back, the marker gone
    Running,    // the import still runs (the marker is held)
    NotPutBack,       // cut off, but the kept files could not be copied back
    EmptyMarker,      // cut off before it changed anything (its marker still
                      // empty): the marker is gone, nothing was put back
    UnreadableMarker  // the marker names no folder: nothing was put back
};
// What a message about an import's kept files that could not be put back
// adds: that the next opening tries again, and what a copy by hand must
// remove first.
QString PutBackAgainText();
// Puts the company's kept files back when an import into it was cut off (its
// marker is there and held by no one), so that the company is as it was before
// the import: CopyFolderFiles, which first removes the journals and move
// records the cut-off run left (else the first open of a table would put the
// import's half-written bytes back over the kept file) and reads the copy
// back. The marker goes only when every file is back and read back whole.
// The marker's name may have blanks and a line end around it (one typed into
// it by hand).
TImportLeftOver PutBackInterruptedImport(const QString& DatabaseFolder);

// The folder of the temporary folders and files handed to the engine: the
// system's temporary folder when Windows-1252 keeps its name (the engine names
// files in it), else the session's private folder, which it always keeps.
QString EngineTempFolder();

// The user's country name from the system's locale, "unknown" when none is set.
QString GetUserCountryName();

}  // namespace ostrel
