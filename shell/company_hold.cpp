/*
 * Keeps other copies of the program out of a company folder while a command works on its files,
 * backs the folder up, and clears away what a command that was cut off left there. TCompanyHold
 * settles leftovers, creates a marker file, has the engine bring interrupted tables whole, and
 * then opens the folder's files through a TFolderHold, whose handles serve for reading as well as
 * for exclusion. The marker and the open handles are what processes share: a marker whose opening
 * is refused as busy has a living owner, while one that opens was left by a command that ended
 * early. That order matters, because each step relies on the one before it.
 */
#include "shell/company_hold.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <signal.h>
#include <system_error>

#include "platform/application.h"
#include "platform/disk_path.h"
#include "platform/message_service.h"
#include "platform/work_progress.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/rollback_journal.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

std::string Ansi(const QString& s) { return vovida::Utf8ToAnsi(s.toStdString()); }

// The folder as the disk spells it (Windows-1252), without a trailing separator.
std::string DiskFolder(const std::string& Folder) {
    // Callers append "/" and a name, so trailing separators go: a resolved "/data/acme//" becomes
    // "/data/acme". A lone "/" stays, since the loop stops at one character.
    std::string path = vovida::ResolveFileName(Folder);
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

std::filesystem::path FileSystemPath(const std::string& Name) { return std::filesystem::path(vovida::OSPathOf(Name)); }

// Extension must include its dot, because the text compared starts at the last dot: "a.b.dat" is
// judged by ".dat". A name without a dot never matches.
bool HasExtension(const std::string& Name, const char* Extension) {
    const std::size_t dot = Name.rfind('.');
    return dot != std::string::npos && vovida::AnsiSameText(Name.substr(dot), Extension);
}

std::string EngineLockFileName() { return GetEngineComponent()->LockFileName(); }

}  // namespace

// Kept apart from other database errors so that callers can tell a company in use from a command
// that failed; BackUpCompanyFolder passes it on unwrapped.
ECompanyInUse::ECompanyInUse()
    : vovida::EDatabaseError("No one else can be using " + Application().Title().toStdString()) {}

// Judges by the extension alone. Whether a table belongs to the file is checked separately in
// LeftWriteTables.
bool IsLeftWriteFile(const std::string& Name) {
    return HasExtension(Name, vovida::kJournalExtension) || HasExtension(Name, vovida::kMoveRecordExtension);
}

// These names describe the state of the folder they lie in. A marker or moves record carried into
// another folder would be taken there by FinishLeftMaintenance for the trace of a command cut off.
bool NeverCopied(const std::string& Name) {
    return IsLeftWriteFile(Name) || vovida::AnsiSameText(Name, EngineLockFileName()) || vovida::AnsiSameText(Name, kMaintenanceMarker) ||
           vovida::AnsiSameText(Name, kImportMarker) || vovida::AnsiSameText(Name, kCopyMovesRecord);
}

// The process number in the name lets a later run tell a dead program's files from those still
// being written: "items.dat" with kind "tmp" in process 4211 gives ".items.dat.copy4211.tmp".
// CopyingProcess parses this form, so the two must change together.
std::string HiddenCopyName(const std::string& File, const char* Kind) {
    return "." + File + ".copy" + std::to_string(vovida::CurrentProcessID()) + "." + Kind;
}

// Returns the process number from a name built by HiddenCopyName, or 0 for any other name. Only
// the kinds "tmp" and "old" are recognised, and a number too large for 64 bits also gives 0.
qint64 CopyingProcess(const QString& Name) {
    static const QRegularExpression copying(QStringLiteral("^\\..+\\.copy([0-9]+)\\.(tmp|old)$"));
    const QRegularExpressionMatch match = copying.match(Name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

bool ProcessAlive(qint64 Process) {
    // kill takes 0 and negative numbers for process groups, and a number beyond pid_t would be cut
    // down to some other process.
    if (Process <= 0 || Process > std::numeric_limits<pid_t>::max()) return false;
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user. A number the system has since given to another program also counts
    // as alive, so its files stay.
    return ::kill(static_cast<pid_t>(Process), 0) == 0 || errno == EPERM;
}

// ---------------------------------------------------------------------------
// The files of a folder held

TFolderHold::TFolderHold(const std::string& Folder, const std::string& Pattern,
                         const std::vector<std::string>& Spared)
    : folder_(DiskFolder(Folder)) {
    std::vector<std::string> names;
    vovida::ListFileNames(names, folder_ + "/" + Pattern, true);
    const std::string lockFile = EngineLockFileName();
    // Set before the loop, so a folder with no matching files counts as held too.
    held_ = true;
    for (const std::string& name : names) {
        if (vovida::AnsiSameText(name, lockFile)) continue;
        if (std::any_of(Spared.begin(), Spared.end(),
                        [&](const std::string& spared) { return vovida::AnsiSameText(name, spared); }))
            continue;
        // symlink_status does not follow links, so directories and symbolic links, even links to
        // regular files, are passed over. A name whose status can't be read is skipped as well.
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(FileSystemPath(folder_ + "/" + name), error)))
            continue;
        TFile file{name};
        file.Handle = vovida::OpenDiskFile(folder_ + "/" + name, true, true, false, false);
        if (file.Handle == vovida::kInvalidFileHandle) {
            // Read at once, before another system call can replace it. A file refused for a reason
            // other than the two below is still listed, without a handle, and CopyOut fails only
            // when asked for that file.
            file.Error = vovida::GetLastOSError();
            // Gone meanwhile: nothing to hold.
            if (file.Error == ENOENT) continue;
            // Open anywhere else (a share mode refused): someone is in.
            if (file.Error == EBUSY) {
                // The destructor does not run for an object whose constructor throws, so the
                // handles opened so far are closed here.
                Release();
                throw ECompanyInUse();
            }
        }
        files_.push_back(std::move(file));
    }
}

TFolderHold::~TFolderHold() { Release(); }

// Can be called again without harm, since each closed handle is marked invalid. The names stay
// listed, so Find still answers afterwards, but CopyOut then refuses those files.
void TFolderHold::Release() {
    for (TFile& file : files_) {
        if (file.Handle != vovida::kInvalidFileHandle) vovida::CloseDiskFile(file.Handle);
        file.Handle = vovida::kInvalidFileHandle;
    }
    held_ = false;
}

// The pointer leads into files_ and is valid only as long as this hold. The entry found may have
// no handle, which the caller has to check.
const TFolderHold::TFile* TFolderHold::Find(const std::string& Name) const {
    for (const TFile& file : files_)
        if (vovida::AnsiSameText(file.Name, Name)) return &file;
    return nullptr;
}

// Copies through the handles already held instead of opening the files again. A name that isn't in
// the hold is skipped, so true does not mean that every name was copied. After a failure, the
// files written so far remain in Into.
bool TFolderHold::CopyOut(const std::vector<std::string>& Names, const std::string& Into) const {
    std::vector<char> buffer(65536);
    for (const std::string& name : Names) {
        const TFile* file = Find(name);
        if (file == nullptr) continue;
        if (file->Handle == vovida::kInvalidFileHandle) return false;
        const vovida::TFileHandle out = vovida::CreateDiskFile(Into + "/" + file->Name, false, false);
        if (out == vovida::kInvalidFileHandle) return false;
        bool ok = true;
        for (std::int64_t offset = 0;;) {
            // Each read names its own offset, so the handle's position doesn't matter and a file
            // can be copied repeatedly. A file of 150000 bytes comes in pieces of 65536, 65536 and
            // 18928, and then a read of 0 ends the loop.
            const std::int32_t got = vovida::ReadDiskFileAt(file->Handle, offset, buffer.data(),
                                                            static_cast<std::int32_t>(buffer.size()));
            // Both a negative count and zero end the loop, but only the negative one, a read
            // error, spoils the copy.
            if (got < 0) ok = false;
            if (got <= 0) break;
            if (vovida::WriteDiskFile(out, buffer.data(), got) != got) {
                ok = false;
                break;
            }
            offset += got;
        }
        // The close stands first so that it runs even after a failed read or write. A close that
        // fails makes the copy fail too.
        ok = vovida::CloseDiskFile(out) && ok;
        if (!ok) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tables a writer that died left unfinished

std::vector<std::string> LeftWriteTables(const std::string& Folder) {
    const std::string folder = DiskFolder(Folder);
    std::vector<std::string> names, tables;
    vovida::ListFileNames(names, folder + "/*", true);
    for (const std::string& name : names) {
        if (!IsLeftWriteFile(name)) continue;
        // A journal and a move record of one table give the same name here, and the search below
        // keeps that table from being listed twice.
        const std::string table = name.substr(0, name.rfind('.'));
        // A journal or a record of no table is never played: it goes with
        // the files it was left beside, and no copy takes it.
        if (!vovida::DiskFileExists(folder + "/" + table + ".dat")) continue;
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& t) { return vovida::AnsiSameText(t, table); }))
            tables.push_back(table);
    }
    return tables;
}

// Opening a table is what makes the engine put back an interrupted write, so each table listed by
// LeftWriteTables is opened and closed again. Returning normally does not promise that all are
// whole; a caller that needs this asks LeftWriteTables again, as the backup does.
void BringTablesWhole(const std::string& Folder) {
    const std::string folder = DiskFolder(Folder);
    // A session of its own, closed at the end: no file of the folder stays
    // open here.
    TVOVIDASession session(nullptr);
    session.SetSessionName("companyHold");
    if (frmOstrel) session.SetPrivateDir(frmOstrel->VOVIDASession1->PrivateDir());
    // A table whose journal names another's may need that one first: each
    // round opens those left, until none is left or a round brings nothing.
    for (std::vector<std::string> left = LeftWriteTables(folder), before; !left.empty() && left != before;
         before = left, left = LeftWriteTables(folder)) {
        // If A waits for B, the first round may leave only A, and the second opens it again and
        // leaves nothing. If A can't be put back, the second round leaves the same list as before
        // it, and the loop ends instead of repeating for ever.
        for (const std::string& name : left) {
            TVOVIDATable table(nullptr);
            table.SetSessionName("companyHold");
            table.SetDatabaseName(folder);
            table.SetTableName(name);
            table.SetExclusive(true);
            try {
                table.Open();
                table.Close();
            } catch (const vovida::EVOVIDAEngineError& error) {
                table.Close();
                // Access refused to an exclusive open means that someone uses the table, which
                // ends the whole command. Other engine errors only leave that one table as it is,
                // and the round goes on.
                if (error.ErrorCode == vovida::VOVIDA_OSEACCES) {
                    session.Close();
                    throw ECompanyInUse();
                }
                // A damaged table: what its open put back stays; what is left
                // is found by the caller.
            }
        }
    }
    session.Close();
}

// ---------------------------------------------------------------------------
// The hold of a maintenance command

TCompanyHold::TCompanyHold(const QString& Folder, const char* Marker) : folder_(DiskFolder(Ansi(Folder))) {
    // Has to come before the marker is created: it removes a dead command's maintenance marker,
    // which would otherwise be taken below for one made by another copy.
    if (FinishLeftMaintenance(Folder) == TLeftMaintenance::Running) throw ECompanyInUse();
    // An import cut off is put back by the next opening of the company; a
    // copy over it now would have its files put back over the copy.
    const std::string import = folder_ + "/" + kImportMarker;
    if (std::string(Marker) != kImportMarker && vovida::DiskFileExists(import)) {
        // The open only asks whether the importing program still runs. Refused, the import counts
        // as running; granted, the marker was left behind, and the handle is closed again before
        // the user is told.
        const vovida::TFileHandle held = vovida::OpenDiskFile(import, true, true, false, false);
        if (held == vovida::kInvalidFileHandle) throw ECompanyInUse();
        vovida::CloseDiskFile(held);
        throw vovida::EDatabaseError("An import of data from a previous version into the company in '" +
                                     vovida::AnsiToUtf8(folder_) +
                                     "' was cut off, and its data is not yet put back: open that company first, "
                                     "which puts it back.");
    }
    markerPath_ = folder_ + "/" + Marker;
    // The handle stays open as long as this object lives. Other copies recognise a running command
    // by that open handle, not by the file's mere presence.
    marker_ = vovida::CreateNewDiskFile(markerPath_, false, false);
    // Made by another copy meanwhile.
    if (marker_ == vovida::kInvalidFileHandle && vovida::DiskFileExists(markerPath_)) throw ECompanyInUse();
    // A folder that can't be written has no marker: the files held keep the
    // others out while they are held, and a command that writes there fails
    // at its first write.
    try {
        // Flushes the folder before any work starts, so that a command cut off leaves its marker
        // to be found.
        if (marker_ != vovida::kInvalidFileHandle) vovida::FlushDiskFolder(markerPath_);
        // Tables are opened exclusively here, so this must precede the hold on the files, whose
        // own handles would stand in the way.
        BringTablesWhole(folder_);
        // The marker is spared because this object already has it open; a second open would be
        // refused as busy and look like another user.
        files_.emplace(folder_, "*", std::vector<std::string>{Marker});
    } catch (...) {
        // The destructor won't run after a throw from here, so its work is done by hand in the
        // same order, the files first and the marker last.
        files_.reset();
        if (marker_ != vovida::kInvalidFileHandle) {
            vovida::CloseAndDeleteDiskFile(marker_);
            vovida::FlushDiskFolder(markerPath_);
        }
        throw;
    }
}

TCompanyHold::~TCompanyHold() {
    // The files are let go while the marker still stands, so the marker covers the whole time they
    // are held.
    files_.reset();
    if (marker_ == vovida::kInvalidFileHandle) return;
    // A kept marker is closed but stays on disk, where the next opening finds it without an owner
    // and treats the command as cut off.
    if (keepMarker_) {
        vovida::CloseDiskFile(marker_);
        return;
    }
    vovida::CloseAndDeleteDiskFile(marker_);
    vovida::FlushDiskFolder(markerPath_);
}

// ---------------------------------------------------------------------------
// What a command cut off left

namespace {

// Removes the hidden files of copies into Folder whose program is gone; true
// when there were copies among them (files written that never took their
// place).
bool RemoveDeadCopies(const QString& Folder) {
    const QDir disk(DiskPath(Folder));
    bool copies = false;
    for (const QString& file : disk.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const qint64 process = CopyingProcess(file);
        // A living process may still be writing its copies, so only files of processes that are
        // gone are removed.
        if (process == 0 || ProcessAlive(process)) continue;
        // Removal is tried first, so a file that can't be deleted doesn't count. A removed ".old"
        // file is not reported either; only a ".tmp" file is a copy that never reached its place.
        if (QFile::remove(disk.filePath(file)) && file.endsWith(QLatin1String(".tmp"))) copies = true;
    }
    return copies;
}

}  // namespace

// Holds a left marker while it works and deletes it last, so an interruption here can be taken up
// again later. Copies that never took their place outweigh finished moves in the result. Why may
// be null and is set only for Failed.
TLeftMaintenance FinishLeftMaintenance(const QString& Folder, QString* Why) {
    const std::string folder = DiskFolder(Ansi(Folder));
    const std::string marker = folder + "/" + kMaintenanceMarker;
    const std::string record = folder + "/" + kCopyMovesRecord;
    vovida::TFileHandle held = vovida::kInvalidFileHandle;
    // Without a marker the work still goes on, since a moves record or hidden copies may be there
    // on their own.
    if (vovida::DiskFileExists(marker)) {
        held = vovida::OpenDiskFile(marker, false, true, false, false);
        if (held == vovida::kInvalidFileHandle) {
            if (vovida::GetLastOSError() == EBUSY) return TLeftMaintenance::Running;
            if (Why) *Why = QString::fromStdString(std::generic_category().message(vovida::GetLastOSError()));
            return TLeftMaintenance::Failed;
        }
    }
    bool finished = false;
    try {
        // The recorded moves must be completed before RemoveDeadCopies runs, which would otherwise
        // delete the very copies still waiting to be put in place.
        finished = vovida::FinishTableFileMoves(vovida::ResolveFileName(record));
    } catch (const vovida::EVOVIDAEngineError& error) {
        // The marker is closed but not deleted, so the leftovers stay recognisable for another
        // attempt.
        if (held != vovida::kInvalidFileHandle) vovida::CloseDiskFile(held);
        if (error.ErrorCode == vovida::VOVIDA_OSEACCES) return TLeftMaintenance::Running;
        if (Why) *Why = QString::fromUtf8(error.what());
        return TLeftMaintenance::Failed;
    }
    // A record that was not yet whole was dropped with nothing moved: the
    // copies written are still beside their targets.
    const bool unplaced = RemoveDeadCopies(QString::fromStdString(vovida::AnsiToUtf8(folder)));
    if (held != vovida::kInvalidFileHandle) {
        vovida::CloseAndDeleteDiskFile(held);
        vovida::FlushDiskFolder(marker);
    }
    if (unplaced) return TLeftMaintenance::CutOff;
    return finished ? TLeftMaintenance::Finished : TLeftMaintenance::None;
}

// Returns false, after telling the user, only when the company's own folder is busy or can't be
// finished. Every other result lets the opening continue, after a look at the backup folders.
bool FinishLeftMaintenanceAtOpen(const QString& Where, const QString& Folder) {
    const QString title = Application().Title();
    QString why;
    switch (FinishLeftMaintenance(Folder, &why)) {
    case TLeftMaintenance::Running:
        RefuseWhileMaintenanceRuns(Where);
        return false;
    case TLeftMaintenance::Failed:
        MessageBox(Where + QStringLiteral("...\n\nA copy of files into this company's folder was cut off, and what it "
                                          "left can't be finished: ") +
                       why,
                   title, mbOK, TMsgIcon::Stop);
        return false;
    case TLeftMaintenance::Finished:
        MessageBox(QStringLiteral("A backup into this company's folder was cut off while it put its files in place. "
                                  "It has been finished: the company's files are those of the backup."),
                   title, mbOK, TMsgIcon::Information);
        break;
    case TLeftMaintenance::CutOff:
        MessageBox(QStringLiteral("A backup into this company's folder was cut off before it put any file in place: "
                                  "the company's files are as they were, and what the backup had written is "
                                  "removed."),
                   title, mbOK, TMsgIcon::Information);
        break;
    case TLeftMaintenance::None: break;
    }
    // The company's own backups: a backup cut off while it wrote one of them.
    const QDir backups(DiskPath(Folder + QStringLiteral("/backup")));
    QStringList finished, cutOff;
    for (const QString& name : backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (IsBeforeImportFolderName(name)) continue;  // the import's own copies
        const QString folder = backups.filePath(name);
        switch (FinishLeftMaintenance(folder)) {
        case TLeftMaintenance::Finished: finished << folder; break;
        case TLeftMaintenance::CutOff: cutOff << folder; break;
        // A backup folder that is in use or can't be finished is passed over without a message, as
        // it does not keep the company itself from opening.
        default: break;
        }
    }
    if (!finished.isEmpty()) {
        MessageBox(QStringLiteral("A backup of this company was cut off while it put its files in place. It has been "
                                  "finished, and holds the company as it was backed up: ") +
                       finished.join(QStringLiteral(", ")),
                   title, mbOK, TMsgIcon::Information);
    }
    if (!cutOff.isEmpty()) {
        MessageBox(QStringLiteral("A backup of this company was cut off before it put any file in place: the earlier "
                                  "backup there is as it was, and what the backup had written is removed: ") +
                       cutOff.join(QStringLiteral(", ")),
                   title, mbOK, TMsgIcon::Information);
    }
    return true;
}

// Only looks and changes nothing on disk. A marker alone doesn't count as running; it must also be
// held by someone.
bool MaintenanceRunning(const QString& Folder) {
    const std::string folder = DiskFolder(Ansi(Folder));
    for (const char* name : {kMaintenanceMarker, kImportMarker}) {
        const std::string marker = folder + "/" + name;
        if (!vovida::DiskFileExists(marker)) continue;
        const vovida::TFileHandle held = vovida::OpenDiskFile(marker, true, true, false, false);
        if (held == vovida::kInvalidFileHandle) {
            // Only a busy marker proves a living owner. One that vanished after the check, or
            // can't be opened for another reason, leaves the answer to the next name.
            if (vovida::GetLastOSError() == EBUSY) return true;
            continue;
        }
        vovida::CloseDiskFile(held);
    }
    return false;
}

void RefuseWhileMaintenanceRuns(const QString& Where) {
    MessageBox(Where + QStringLiteral("...\n\nAnother copy of the program is backing up, restoring, packing or "
                                      "importing this company. Try again when it has finished."),
               Application().Title(), mbOK, TMsgIcon::Stop);
}

// ---------------------------------------------------------------------------
// Backup

bool BackUpCompanyFolder(const QString& Source, const QString& Target,
                         const std::function<bool(const TFolderHold& TargetFiles)>& AskTarget,
                         const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress) {
    const QString notCopied = QStringLiteral("The files could not be copied.");
    // Builds the exception without throwing it, so each throw stays visible where it happens.
    auto failed = [&](const QString& why) { return EBackupFailed(BackupFailedMessage(Target, why).toStdString()); };
    try {
        // Held until the function ends, so the source can't change between the check of its tables
        // and the last file copied.
        TCompanyHold source(Source);
        // Nobody can open a table of the source now: what a writer left that
        // its open could not put back stays, and no copy takes a table
        // without it.
        if (const std::vector<std::string> left = LeftWriteTables(source.Files().Folder()); !left.empty()) {
            throw failed(QStringLiteral("The table ") + QString::fromStdString(vovida::AnsiToUtf8(left.front())) +
                         QStringLiteral(" holds what a program cut off while writing it left (its journal or move "
                                        "record), which could not be put back. Run File > General > Pack/Repair "
                                        "first."));
        }
        std::error_code error;
        // The target folder is created only after the source has passed its checks, so a refused
        // source leaves no new folder. One that already exists is no error.
        std::filesystem::create_directories(FileSystemPath(DiskFolder(Ansi(Target))), error);
        if (error) throw failed(notCopied);
        // Also settles what an earlier backup cut off left in the target, before its files are
        // shown to AskTarget.
        TCompanyHold target(Target);
        // The question is put while the target is held, so the files agreed to are the ones
        // replaced. False means that the caller declined; failures rise as exceptions. Without
        // AskTarget the copy goes ahead.
        if (AskTarget && !AskTarget(target.Files())) return false;
        if (!CopyHeldFiles(source.Files(), Target, &target.Files(), Progress)) throw failed(notCopied);
        return true;
    } catch (const ECompanyInUse&) {
        // This and the next handler come before the general one, which would wrap them in a second
        // backup message.
        throw;
    } catch (const EBackupFailed&) {
        throw;
    } catch (const std::exception& error) {
        throw failed(QString::fromUtf8(error.what()));
    }
}

}  // namespace ostrel
