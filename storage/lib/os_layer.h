// The storage engine's only door to the operating system: files with Windows
// share modes, byte-range locks, critical sections, events, directories, ticks,
// identity and small memory chores.
//
// Nothing here raises. Each operation reports failure through its result (false,
// -1, an invalid handle, wait result 3) and leaves the cause in the calling
// thread's last-error slot, which MapOSError turns into an engine error code.
//
// Names are Windows-1252 texts as the engine keeps them; they are converted to the
// file system's UTF-8 here. Either "/" or "\" separates folders in a name, and
// every name is looked up in its folder without regard to case, so "Company.DAT"
// opens "company.dat".
//
// Windows semantics kept on POSIX:
//  - An exclusive open fails while any other handle (of any process) has the file
//    open, and any open fails while someone holds the file exclusively. A created
//    file is held exclusively until it is closed.
//  - Delete, rename and create-over of a file that is open anywhere fail with the
//    access-denied code; a read-only file can't be deleted.
//  - Byte-range locks never wait. A lock fails on any overlap with a range locked
//    through any handle, the same handle and the same process included; an unlock
//    must name exactly a range that the same handle locked. Ranges may lie beyond
//    the end of the file, up to 2^63 - 1. Locks are held per handle (open-file-
//    description locks), so closing another descriptor of the file keeps them,
//    and a process that dies releases them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vovida {

// ---------------------------------------------------------------------------
// Critical sections and events

// A re-entrant lock: the thread that holds it may enter again and must leave it
// as often as it entered.
struct TCritSect;

TCritSect* AllocCritSect();
void InitCritSect(TCritSect* cs);
void EnterCritSect(TCritSect* cs);
void LeaveCritSect(TCritSect* cs);
void DoneCritSect(TCritSect* cs);
// Frees the record and clears the reference; nothing when it is already empty.
void FreeCritSect(TCritSect*& cs);

// Holds a critical section for the lifetime of the guard.
class TCritSectGuard {
public:
    explicit TCritSectGuard(TCritSect* cs) : cs_(cs) { EnterCritSect(cs_); }
    ~TCritSectGuard() { LeaveCritSect(cs_); }
    TCritSectGuard(const TCritSectGuard&) = delete;
    TCritSectGuard& operator=(const TCritSectGuard&) = delete;

private:
    TCritSect* cs_;  // entered in the constructor, left in the destructor
};

// An unnamed manual-reset event; a waiter that wakes clears it itself.
struct TWaitEvent;

TWaitEvent* CreateWaitEvent();
bool SignalEvent(TWaitEvent* ev);
bool ClearEvent(TWaitEvent* ev);
// Waits up to timeoutMs milliseconds (-1 or 0xFFFFFFFF waits forever).
// Returns 1 when signalled, 0 when abandoned, 2 on time-out, 3 on failure.
int WaitEvent(TWaitEvent* ev, std::int64_t timeoutMs);
// Closes the event and clears the reference.
void CloseEventHandle(TWaitEvent*& ev);

// ---------------------------------------------------------------------------
// Files

using TFileHandle = int;
constexpr TFileHandle kInvalidFileHandle = -1;

// Opens an existing file. read-only asks for read access only; exclusive shares
// nothing with other opens. temporary and hidden are hints. -1 on failure.
TFileHandle OpenDiskFile(const std::string& name, bool readOnly, bool exclusive,
                         bool temporary, bool hidden);
// The same, telling also what IsFileReadOnly would of the opened file, from the
// handle's status (no second lookup of the name). A handle opened for writing a
// file whose attribute says read-only (the superuser may) is the caller's to close.
TFileHandle OpenDiskFile(const std::string& name, bool readOnly, bool exclusive,
                         bool temporary, bool hidden, bool& readOnlyAttribute);
// Creates a file or empties an existing one; the handle holds it exclusively.
TFileHandle CreateDiskFile(const std::string& name, bool temporary, bool hidden);
// Creates a new, empty file that must not exist yet (any case of the name counts
// as existing); the handle holds it exclusively. Fails with the access-denied code
// when the name is taken, so two creators can never both win one name.
TFileHandle CreateNewDiskFile(const std::string& name, bool temporary, bool hidden);
// A new, empty file of a name taken exactly as it stands, for the engine's own
// files whose names it builds from a name ResolveFileName gave (no search of the
// folder for another case of it, which a name not there yet always costs). Fails
// when the name exists. The handle takes no share mode and no byte-range locks: a
// file its maker alone writes, under its own locks elsewhere.
TFileHandle CreateNewDiskFileExactly(const std::string& name);
bool CloseDiskFile(TFileHandle handle);
// Removes the file of a handle that holds it exclusively (one CreateNewDiskFile
// made) and closes the handle, as a file opened for deletion on close goes when it
// is closed. The handle is closed also when the removal fails.
bool CloseAndDeleteDiskFile(TFileHandle handle);
bool DeleteDiskFile(const std::string& name);
// Moves a file, also into another folder of the same file system; fails when the
// new name exists or when the file is open anywhere.
bool RenameDiskFile(const std::string& oldName, const std::string& newName);
// Renames oldName to newName, replacing a file of that name in one step (nobody
// ever sees newName missing), and brings the folder to stable storage.
bool ReplaceDiskFile(const std::string& oldName, const std::string& newName);
// 1 read-only, 0 writable, -1 no such file (the last error is then always 2).
int IsFileReadOnly(const std::string& name);
// Last-write time of the first file matching the name (which may be a pattern),
// in the packed DOS form (date in the high 16 bits), local time; -1 when there is
// no such file or the match is a folder.
std::int32_t GetDiskFileDate(const std::string& name);
bool DiskFileExists(const std::string& name);
// Whether a file of exactly this name exists, with no lookup without regard to
// case: for names the engine builds from a name ResolveFileName gave.
bool DiskFileExistsExactly(const std::string& name);
// Whether this process may make, remove and rename files in the folder name
// (false, with the cause as the last error, when it can't or the folder isn't
// there).
bool DiskFolderWritable(const std::string& name);
// moveMethod 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, -1 on failure.
std::int64_t SeekDiskFile(TFileHandle handle, int moveMethod, std::int64_t distance);
// Bytes read (0 at end of file), -1 on failure.
std::int32_t ReadDiskFile(TFileHandle handle, void* buffer, std::int32_t count);
// Bytes written, -1 on failure.
std::int32_t WriteDiskFile(TFileHandle handle, const void* buffer, std::int32_t count);
// Cuts or extends the file at its current position.
bool SetDiskFileEnd(TFileHandle handle);
// The same at a given offset, leaving the file position where it is: bytes read (0
// at end of file) or written, -1 on failure.
std::int32_t ReadDiskFileAt(TFileHandle handle, std::int64_t offset, void* buffer,
                            std::int32_t count);
std::int32_t WriteDiskFileAt(TFileHandle handle, std::int64_t offset, const void* buffer,
                             std::int32_t count);
// Cuts or extends the file to size bytes.
bool SetDiskFileSize(TFileHandle handle, std::int64_t size);
// True when the file's data reached the disk (fsync succeeded).
bool FlushDiskFile(TFileHandle handle);
// What tells one file on disk from another and says whether it was written: the
// device and file number (a file deleted and made anew, or another file moved into
// its place, has another number, or another change time), its size and its last
// modification and status-change times in nanoseconds.
struct TDiskFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t FileNumber = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    bool operator==(const TDiskFileIdentity&) const = default;
};
// Fills Identity for the file open as handle; false when the system can't tell.
bool GetDiskFileIdentity(TFileHandle handle, TDiskFileIdentity& identity);
// The name (Windows-1252) of the file open as handle, as the disk spelled it when
// it was opened or made: what ResolveFileName gave for it then. Empty when the
// handle is not one of the engine's.
std::string GetDiskFileName(TFileHandle handle);
bool LockFileRegion(TFileHandle handle, std::int64_t offset, std::int64_t length);
bool UnlockFileRegion(TFileHandle handle, std::int64_t offset, std::int64_t length);
// Unlocks, in one call, the ranges this handle locked that together cover exactly
// length bytes from offset, with no gap and none reaching out of it (adjacent record
// locks given back at once). False, nothing unlocked, when they don't.
bool UnlockFileRegions(TFileHandle handle, std::int64_t offset, std::int64_t length);
// A byte range of a file: Length bytes from Offset.
struct TFileRegion {
    std::int64_t Offset;
    std::int64_t Length;
};
// Locks for the handle, each as a range of its own, the parts of [offset, offset +
// length) that nobody holds: what any handle of this process holds there (this one
// included) and what another process holds stays out. The ranges taken are appended
// to taken, lowest first. A part another process keeps taking and freeing while it is
// tried may stay out too. False (nothing taken) for a bad range or handle only; a
// kernel refusal other than a conflict ends the walk with what was taken so far.
bool LockFreeFileRegions(TFileHandle handle, std::int64_t offset, std::int64_t length,
                         std::vector<TFileRegion>& taken);
// Unlocks every byte of [offset, offset + length), which ranges this handle locked
// must cover without a gap; the parts of those ranges outside it stay locked, as
// ranges of their own. False, nothing unlocked, when a byte of it is not held so.
bool UnlockFileRegionsWithin(TFileHandle handle, std::int64_t offset, std::int64_t length);
// Brings the folder that holds the file name (its entries: files made, removed or
// renamed there) to stable storage: true on success.
bool FlushDiskFolder(const std::string& name);

// ---------------------------------------------------------------------------
// Fault injection, for tests only

// A change to a disk file, as a fault hook sees it before it is made.
enum class TFileChange {
    Write,        // Count bytes written at Offset
    Resize,       // the file cut or extended to Offset bytes
    Flush,        // the file's data brought to stable storage
    FlushFolder,  // the folder of Path brought to stable storage
    Create,       // the file made (new and empty)
    Delete,       // the file removed
    Rename,       // the file moved to NewPath
};

// Sees every change to a disk file before the system makes it, so that tests can
// stop the process at any write, make a call fail, or record what a power cut
// would lose. Handle is the file's handle (kInvalidFileHandle for Create, Delete,
// Rename and FlushFolder); Path its operating-system path.
class TFileFaultHook {
public:
    // False makes the call fail with an input/output error, changing nothing.
    virtual bool BeforeChange(TFileChange Change, TFileHandle Handle, const std::string& Path,
                              std::int64_t Offset, std::int64_t Count,
                              const std::string& NewPath) = 0;

protected:
    ~TFileFaultHook() = default;
};

// Sets the process's hook (nullptr removes it). Tests only: production code never
// sets one.
void SetFileFaultHook(TFileFaultHook* hook);

// ---------------------------------------------------------------------------
// Directories, names and the system

// The name as it exists on disk: each folder and the file name are matched in
// their folder without regard to case. Parts that don't exist are kept as given.
// Backslashes become "/".
std::string ResolveFileName(const std::string& name);
// The same name as the operating system's (UTF-8) path: what ResolveFileName
// finds, spelled as the disk spells it. A folder whose name is in Unicode's
// decomposed form (an accent as a character of its own) is found by its
// composed name, which is the only form Windows-1252 text has.
std::string OSPathOf(const std::string& name);

// Clears the list and adds the bare name of each ordinary file matching the mask
// (folder part allowed; "*" and "?" wildcards; case ignored), with or without its
// extension. Hidden files (leading "."), folders and special files are skipped.
void ListFileNames(std::vector<std::string>& list, const std::string& mask,
                   bool withExtensions);

std::string GetCurrentDirectoryStr();
// The folder for temporary files, with a trailing separator.
std::string GetTempDirectoryStr();
// The computer's name, at most 15 characters.
std::string GetComputerNameStr();
std::uint32_t CurrentProcessID();
std::uint32_t CurrentThreadID();
// The kernel version as major.minor (for example 6.1).
double GetOSVersionNumber();
// 2: the engine never runs on the Windows 95 family.
int GetOSPlatformID();
std::string GetPathSeparator();     // "/"
std::string GetAltPathSeparator();  // "\"
std::string GetDriveSeparator();    // ":"
std::string GetExtSeparator();      // "."

// The calling thread's last error number (errno values) and its engine code.
int GetLastOSError();
void SetLastOSError(int error);
std::uint16_t MapOSError();
// The engine code for one error number (the table behind MapOSError).
std::uint16_t MapOSErrorCode(int error);

// ---------------------------------------------------------------------------
// Time, identity and memory

// Milliseconds of a monotonic clock, wrapping at 32 bits.
std::uint32_t GetTicks();
// end - start in unsigned 32-bit arithmetic (right across the wrap).
std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t end);
// Current universal time as a date-time value (days since 1899-12-30, fraction
// of the day).
double CurrentUTCDateTime();
// Current local time (the computer's time zone) as a date-time value.
double CurrentLocalDateTime();
// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGUIDString();

// Grows, frees or shrinks a heap buffer made with malloc; size is its allocated
// size in bytes and changes with it. Grown bytes read as zero. A buffer shrinks
// only when shrink is asked.
void ResizeBuffer(std::int64_t newSize, void*& buffer, std::int32_t& size, bool shrink);
// value rounded up to the next multiple of step (step must not be 0).
std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step);
// Frees a malloc'd block and clears the reference; nothing when it is empty.
void FreeMemAndNil(void*& block);
void FreeBufferAndNil(void*& block);

}  // namespace vovida
