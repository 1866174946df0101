// What a maintenance command (Backup, Pack/Repair, the import of a previous
// release, a Users table put back) holds of a company folder from its first
// step to its last, so that no other copy of the program opens the company
// meanwhile, and what the next opening of a folder does with a hold that a
// dying program left.
//
// Two things keep the others out:
//  - every file of the folder open here shared with no one (TFolderHold): a
//    copy of the program that has the company open holds its Company table,
//    so the hold can't be had while anyone is in; while it is had, no table
//    of the folder opens anywhere else. A copy of the folder's files is read
//    through these handles, so it holds the company at rest.
//  - a marker file in the folder ("maintenance.running"; the import keeps its
//    own "import.running"), made before the files are held and open, shared
//    with no one, until the command ends. The opening of a company refuses
//    while a marker is held, before and again after it opens the Company
//    table, so that the command may let go of the files while its own engine
//    works on the tables.
// A copy of files into a folder is written beside its files under hidden
// names (".name.copy<process>.tmp"), read back, and only then put in place as
// one change, under the move record "copy.moves" in that folder
// (TTableFileMoves): a program killed while it puts them in place leaves the
// record, which the next opening of the folder (or the next copy into it)
// finishes, so the folder holds all of its old files or all of the new.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"

namespace ostrel {

// The marker of a maintenance command other than the import.
inline constexpr const char* kMaintenanceMarker = "maintenance.running";
// The marker the import of a previous release holds (ImportMarkerFile).
inline constexpr const char* kImportMarker = "import.running";
// The move record of a copy's files put in place.
inline constexpr const char* kCopyMovesRecord = "copy.moves";

// "No one else can be using " + the application's title: a maintenance
// command refused because another copy of the program (or another program)
// has the company open, or holds it for its own command.
class ECompanyInUse : public vovida::EDatabaseError {
public:
    ECompanyInUse();
};

// A backup that failed for another reason: its message is
// BackupFailedMessage(the target folder, why).
class EBackupFailed : public vovida::EDatabaseError {
public:
    using vovida::EDatabaseError::EDatabaseError;
};

// Whether Name (a file's name without its folder) is a rollback journal or a
// move record: what a writer that died left beside a table, which the next
// open of the table plays.
bool IsLeftWriteFile(const std::string& Name);
// Whether Name (a file's name without its folder) is one of the files that a
// copy of a company folder never takes: a rollback journal or a move record,
// the engine's lock file (each folder keeps its own), a marker, the move
// record of a copy.
bool NeverCopied(const std::string& Name);

// The hidden name a copy writes File's copy under beside it (Kind "tmp"), or
// moves the file it replaces aside to (Kind "old"), in this process.
std::string HiddenCopyName(const std::string& File, const char* Kind);
// The process that writes or moved aside the hidden file Name (a name alone,
// as HiddenCopyName makes it); 0 when Name is no such file.
qint64 CopyingProcess(const QString& Name);
// Whether the process Process still runs.
bool ProcessAlive(qint64 Process);

// The regular files of a folder (not links, not hidden ones, not
// sub-folders) open here for reading and shared with no one.
class TFolderHold {
public:
    struct TFile {
        std::string Name;  // as the disk spells it (Windows-1252)
        vovida::TFileHandle Handle = vovida::kInvalidFileHandle;  // none when it can't be read
        int Error = 0;     // why it can't (the system's error number)
    };
    // Holds the files of Folder (Windows-1252, as the engine names it) that
    // match Pattern, but the engine's lock file and the names Spared. Raises
    // ECompanyInUse when one of them is open elsewhere (every handle taken is
    // given back first). A file that can't be opened for another reason
    // (its permissions) is listed without a handle.
    explicit TFolderHold(const std::string& Folder, const std::string& Pattern = "*",
                         const std::vector<std::string>& Spared = {});
    ~TFolderHold();
    TFolderHold(const TFolderHold&) = delete;
    TFolderHold& operator=(const TFolderHold&) = delete;

    // Gives every file back.
    void Release();
    bool Held() const { return held_; }
    // The folder as the disk spells it, without a trailing separator.
    const std::string& Folder() const { return folder_; }
    const std::vector<TFile>& Files() const { return files_; }
    // The held file of that name (letter case aside); null when there is none.
    const TFile* Find(const std::string& Name) const;
    // Writes copies of the held files named (letter case aside; those the
    // folder lacks are passed over) into the folder Into. False when one
    // can't be read or written.
    bool CopyOut(const std::vector<std::string>& Names, const std::string& Into) const;

private:
    std::string folder_;
    std::vector<TFile> files_;
    bool held_ = false;
};

// A maintenance command's hold on the company folder Folder (see the head of
// this file): whatever a command cut off left in the folder is finished first
// (FinishLeftMaintenance); the marker Marker is made and held; every table
// for which a writer that died left a rollback journal or a move record is
// brought whole, as its next open would bring it (opened here, shared with no
// one, and closed); then every file of the folder is held. Raises
// ECompanyInUse when another process has a file of the folder open or holds
// a marker there; nothing of the folder is held then. A folder that can't be
// written gets no marker (Marker() is none): the files held keep the others
// out while they are held. A table whose open could not put back what a
// writer left (a damaged one) is held as it is.
class TCompanyHold {
public:
    explicit TCompanyHold(const QString& Folder, const char* Marker = kMaintenanceMarker);
    // Gives the files back; the marker is closed and removed, unless
    // KeepMarker was called.
    ~TCompanyHold();
    TCompanyHold(const TCompanyHold&) = delete;
    TCompanyHold& operator=(const TCompanyHold&) = delete;

    TFolderHold& Files() { return *files_; }
    const TFolderHold& Files() const { return *files_; }
    // The files are given back: from now on the marker alone keeps the other
    // copies of the program out (this program's own engine may then open
    // the tables).
    void LetGoFiles() { files_->Release(); }
    // The marker, open and shared with no one; none in a folder that can't
    // be written.
    vovida::TFileHandle Marker() const { return marker_; }
    // The marker is closed but stays in the folder when the hold ends (the
    // next opening reads it).
    void KeepMarker() { keepMarker_ = true; }

private:
    std::string folder_;
    std::string markerPath_;
    vovida::TFileHandle marker_ = vovida::kInvalidFileHandle;
    bool keepMarker_ = false;
    std::optional<TFolderHold> files_;
};

// Opens every table of Folder for which a writer that died left a rollback
// journal (".jnl") or a move record (".mvr"), shared with no one, and closes
// it again: the open puts the journal back and finishes the moves. Raises
// ECompanyInUse when such a table is open elsewhere; any other failure is
// left to the caller, who finds what stays (LeftWriteTables).
void BringTablesWhole(const std::string& Folder);
// The tables of Folder with a rollback journal or a move record beside them.
std::vector<std::string> LeftWriteTables(const std::string& Folder);

// What the opening of a folder found of a maintenance command there.
enum class TLeftMaintenance {
    None,      // nothing, or a marker a command cut off left with nothing to finish
    Running,   // a command runs there (its marker or its move record held)
    Finished,  // a copy into the folder was cut off while it put its files in
               // place: they are all in place now
    CutOff,    // a copy into the folder was cut off before it put any file in
               // place: what it had written is removed, the folder as before
    Failed     // what was left could not be finished (Why says why)
};
// Finishes what a maintenance command cut off left in Folder: the move record
// of a copy (its files put in place), the hidden files of copies whose
// program is gone, and the marker. Nothing while a command runs there.
TLeftMaintenance FinishLeftMaintenance(const QString& Folder, QString* Why = nullptr);

// For the opening of the company in Folder (Where names it for a message):
// finishes what a maintenance command cut off left there and in its backup
// folders, saying what was done. False, having said why, when the company
// must not open: a command runs there, or what was left can't be finished.
bool FinishLeftMaintenanceAtOpen(const QString& Where, const QString& Folder);
// Whether a maintenance command or an import holds its marker in Folder; the
// opening asks it again once its Company table is open and, when so, closes
// it and says so (RefuseWhileMaintenanceRuns).
bool MaintenanceRunning(const QString& Folder);
// The refusal of the opening while MaintenanceRunning: Where, then that a
// command runs on the company in another copy of the program.
void RefuseWhileMaintenanceRuns(const QString& Where);

// Backs the company folder Source up into Target as one change, both held
// from the first read to the last rename (TCompanyHold): Target's files are
// replaced by Source's (the files Source lacks stay), and the journals and
// move records Target held go. The caller has closed every table of its own
// on Source. AskTarget, when given, is asked once both are held and before
// any file of Target changes, with Target's files held; false ends the
// backup with nothing copied (the result false). Raises ECompanyInUse when
// either is in use elsewhere; any other failure (a table of Source still with
// what a writer left, which is named) raises EBackupFailed. Progress hears the bytes copied and read
// back (Done of Total).
bool BackUpCompanyFolder(const QString& Source, const QString& Target,
                         const std::function<bool(const TFolderHold& TargetFiles)>& AskTarget = {},
                         const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress = {});

}  // namespace ostrel
