#include "storage/lib/os_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "storage/lib/ansi_text.h"
#include "storage/lib/string_match.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Last error

namespace {
thread_local int tLastOSError = 0;

// Records errno (or the given code) as the thread's last error and returns false.
bool Fail(int error) {
    tLastOSError = error;
    return false;
}
}  // namespace

int GetLastOSError() { return tLastOSError; }
void SetLastOSError(int error) { tLastOSError = error; }

std::uint16_t MapOSErrorCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return 11010;  // table or backup file does not exist
        case EMFILE:
        case ENFILE:
            return 11012;  // too many operating system files open
        case EACCES:
        case EPERM:
        case EBUSY:
        case EEXIST:
        case ETXTBSY:
        case EROFS:
        case EISDIR:
        case EAGAIN:
            return 11013;  // access denied
        case EBADF:
            return 11014;  // invalid handle
        case ENOMEM:
            return 11016;  // insufficient memory
        case ENXIO:
        case ENODEV:
            return 11023;  // logical device
        case EXDEV:
            return 11025;  // moved
        default:
            return 11047;  // unknown operating system error
    }
}

std::uint16_t MapOSError() { return MapOSErrorCode(tLastOSError); }

// ---------------------------------------------------------------------------
// Critical sections and events

struct TCritSect {
    std::recursive_mutex mutex;
};

TCritSect* AllocCritSect() { return new TCritSect(); }
void InitCritSect(TCritSect*) {}
void EnterCritSect(TCritSect* cs) { cs->mutex.lock(); }
void LeaveCritSect(TCritSect* cs) { cs->mutex.unlock(); }
void DoneCritSect(TCritSect*) {}
void FreeCritSect(TCritSect*& cs) {
    delete cs;
    cs = nullptr;
}

struct TWaitEvent {
    std::mutex mutex;
    std::condition_variable cond;
    bool signalled = false;
};

TWaitEvent* CreateWaitEvent() { return new TWaitEvent(); }

bool SignalEvent(TWaitEvent* ev) {
    if (!ev) return Fail(EBADF);
    {
        std::lock_guard<std::mutex> lock(ev->mutex);
        ev->signalled = true;
    }
    ev->cond.notify_all();
    return true;
}

bool ClearEvent(TWaitEvent* ev) {
    if (!ev) return Fail(EBADF);
    std::lock_guard<std::mutex> lock(ev->mutex);
    ev->signalled = false;
    return true;
}

int WaitEvent(TWaitEvent* ev, std::int64_t timeoutMs) {
    if (!ev) {
        Fail(EBADF);
        return 3;
    }
    std::unique_lock<std::mutex> lock(ev->mutex);
    if (timeoutMs < 0 || timeoutMs == 0xFFFFFFFFLL) {
        ev->cond.wait(lock, [ev] { return ev->signalled; });
        return 1;
    }
    const bool ok = ev->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [ev] { return ev->signalled; });
    return ok ? 1 : 2;
}

void CloseEventHandle(TWaitEvent*& ev) {
    delete ev;
    ev = nullptr;
}

// ---------------------------------------------------------------------------
// Names

namespace {

std::string NormalizeSeparators(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool PathExists(const std::string& osPath) {
    struct stat st;
    return ::lstat(osPath.c_str(), &st) == 0;
}

// Finds an entry of the folder (UTF-8 path) whose name equals component (a
// Windows-1252 text) without regard to case. Returns the entry's UTF-8 name.
bool FindEntryNoCase(const std::string& folder, const std::string& component,
                     std::string& found) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (AnsiSameText(Utf8ToAnsi(entry), component)) {
            found = entry;
            ok = true;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// The operating-system (UTF-8) path of an engine name as it is spelled, without
// a look at the disk.
std::string ExactOSPath(const std::string& name) { return AnsiToUtf8(NormalizeSeparators(name)); }

// The operating-system (UTF-8) path of an engine name, each component matched
// without regard to case when the exact name does not exist.
std::string ToOSPath(const std::string& name) {
    const std::string ansi = NormalizeSeparators(name);
    std::string exact = AnsiToUtf8(ansi);
    if (exact.empty() || PathExists(exact)) return exact;

    std::string result;
    std::size_t pos = 0;
    if (ansi[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= ansi.size()) {
        std::size_t slash = ansi.find('/', pos);
        if (slash == std::string::npos) slash = ansi.size();
        const std::string component = ansi.substr(pos, slash - pos);
        std::string piece = AnsiToUtf8(component);
        if (resolving && !component.empty() && component != "." && component != "..") {
            const std::string candidate = result + piece;
            if (!PathExists(candidate)) {
                std::string found;
                if (FindEntryNoCase(result, component, found)) piece = found;
                else resolving = false;
            }
        }
        result += piece;
        if (slash < ansi.size()) result += '/';
        pos = slash + 1;
    }
    return result;
}

// Splits "folder/mask" into the folder (UTF-8, resolved) and the mask.
void SplitMask(const std::string& name, std::string& folder, std::string& mask) {
    const std::string ansi = NormalizeSeparators(name);
    const std::size_t slash = ansi.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        mask = ansi;
    } else {
        folder = ToOSPath(slash == 0 ? "/" : ansi.substr(0, slash));
        mask = ansi.substr(slash + 1);
    }
}

std::string StripExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    return name.substr(0, dot);
}

}  // namespace

std::string ResolveFileName(const std::string& name) { return Utf8ToAnsi(ToOSPath(name)); }

std::string OSPathOf(const std::string& name) { return ToOSPath(name); }

namespace {

// The operating-system path of a name the engine built from one that
// ResolveFileName gave, the file's name taken as it stands: the name as
// spelled, or, when its folder isn't there by that spelling, the folder as
// found. Only a name with letters beyond ASCII can differ (a folder spelled in
// Unicode's decomposed form has no Windows-1252 spelling of its own); others
// are taken as spelled without a look at the disk. Differs: the path is not
// the name as spelled.
std::string BuiltOSPath(const std::string& name, bool& differs) {
    const std::string ansi = NormalizeSeparators(name);
    differs = false;
    const std::size_t slash = ansi.rfind('/');
    bool beyondAscii = false;
    for (char c : ansi)
        if (static_cast<std::uint8_t>(c) >= 0x80) beyondAscii = true;
    if (!beyondAscii || slash == std::string::npos || slash == 0) return AnsiToUtf8(ansi);
    const std::string folder = ToOSPath(ansi.substr(0, slash));
    const std::string path = folder + "/" + AnsiToUtf8(ansi.substr(slash + 1));
    differs = path != AnsiToUtf8(ansi);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles and region locks
//
// Share modes use flock() on each handle's open file description: every opener
// holds it shared, an exclusive opener (and a create) holds it exclusively, and
// delete or rename take it exclusively for the moment of the change. flock() locks
// are independent of the fcntl byte-range locks below.
//
// Byte-range locks use open-file-description locks (F_OFD_SETLK), which belong to
// the handle rather than to the process: two handles conflict whether they are in
// one process or two, and closing one descriptor leaves the other's locks alone.
// The kernel lets a handle lock a range it already holds, though, and unlocks any
// part of a range; an in-process table of the ranges held per file refuses an
// overlap from any handle of this process and checks that an unlock names exactly
// a locked range.

namespace {

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey& o) const {
        return dev != o.dev ? dev < o.dev : ino < o.ino;
    }
};

struct HeldRange {
    std::int64_t start;
    std::int64_t end;  // inclusive
    TFileHandle handle;
};

struct HandleInfo {
    FileKey key;
    bool writable;
    std::string path;  // the operating-system path it was opened by
};

struct Registry {
    std::mutex mutex;
    std::map<TFileHandle, HandleInfo> handles;
    // Per file, the ranges held, by first byte. They never overlap, so their ends
    // rise with their starts.
    std::map<FileKey, std::map<std::int64_t, HeldRange>> ranges;
};

Registry* NewRegistry();

Registry& TheRegistry() {
    static Registry* r = NewRegistry();  // lives until the process ends
    return *r;
}

// A forked child starts with no handles of its own: the table it inherited
// describes the parent's handles, so it is emptied in the child.
Registry* NewRegistry() {
    ::pthread_atfork([] { TheRegistry().mutex.lock(); },
                     [] { TheRegistry().mutex.unlock(); },
                     [] {
                         Registry& r = TheRegistry();
                         r.handles.clear();
                         r.ranges.clear();
                         r.mutex.unlock();
                     });
    return new Registry();
}

// Registers fd with st, the status its caller just took of it.
void RegisterHandleAs(TFileHandle fd, bool writable, const std::string& osPath, const struct stat& st) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.handles[fd] = HandleInfo{FileKey{st.st_dev, st.st_ino}, writable, osPath};
}

void RegisterHandle(TFileHandle fd, bool writable, const std::string& osPath) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.handles[fd] = HandleInfo{FileKey{st.st_dev, st.st_ino}, writable, osPath};
}

// ---------------------------------------------------------------------------
// The fault hook (tests only)

std::atomic<TFileFaultHook*> gFaultHook{nullptr};

// Asks the hook, when one is set, whether a change may go ahead; false (the call
// then fails with EIO) when it says no.
bool HookAllows(TFileChange change, TFileHandle fd, const std::string& path, std::int64_t offset,
                std::int64_t count, const std::string& newPath = {}) {
    TFileFaultHook* hook = gFaultHook.load(std::memory_order_acquire);
    if (!hook) return true;
    if (hook->BeforeChange(change, fd, path, offset, count, newPath)) return true;
    return Fail(EIO);
}

// The same for a change through a handle, whose path the registry knows.
bool HookAllowsHandle(TFileChange change, TFileHandle fd, std::int64_t offset, std::int64_t count) {
    if (!gFaultHook.load(std::memory_order_acquire)) return true;
    std::string path;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto it = r.handles.find(fd); it != r.handles.end()) path = it->second.path;
    }
    return HookAllows(change, fd, path, offset, count);
}

void UnregisterHandle(TFileHandle fd) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.handles.find(fd);
    if (it == r.handles.end()) return;
    auto rit = r.ranges.find(it->second.key);
    if (rit != r.ranges.end()) {
        auto& v = rit->second;
        std::erase_if(v, [fd](const auto& h) { return h.second.handle == fd; });
        if (v.empty()) r.ranges.erase(rit);
    }
    r.handles.erase(it);
}

bool SetOFDLock(TFileHandle fd, short type, std::int64_t offset, std::int64_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

int OpenFlags(bool readOnly) { return (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC; }

void SequentialHint(TFileHandle fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// Takes the share lock of a handle; closes it and fails with EBUSY (a sharing
// violation) when another handle's share mode forbids it.
bool TakeShareLock(TFileHandle fd, bool exclusive) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    const int err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return Fail(err);
}

// Opens a path just to hold it exclusively while it is deleted or renamed.
TFileHandle OpenForChange(const std::string& osPath) {
    TFileHandle fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        Fail(errno);
        return kInvalidFileHandle;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(EACCES);
        return kInvalidFileHandle;
    }
    if (!TakeShareLock(fd, true)) return kInvalidFileHandle;
    return fd;
}

bool ModeIsReadOnly(const struct stat& st, const std::string& osPath) {
    if ((st.st_mode & 0222) == 0) return true;
    return ::geteuid() != 0 && ::access(osPath.c_str(), W_OK) != 0;
}

}  // namespace

TFileHandle OpenDiskFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                         bool hidden) {
    bool attribute = false;
    return OpenDiskFile(name, readOnly, exclusive, temporary, hidden, attribute);
}

TFileHandle OpenDiskFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                         bool hidden, bool& readOnlyAttribute) {
    (void)temporary;
    (void)hidden;
    readOnlyAttribute = false;
    // The name as spelled first: when it opens, the lookup without regard to case
    // would have found that very name. Any failure takes the lookup's way.
    std::string path = ExactOSPath(name);
    TFileHandle fd = path.empty() ? kInvalidFileHandle : ::open(path.c_str(), OpenFlags(readOnly));
    if (fd < 0) {
        path = ToOSPath(name);
        fd = ::open(path.c_str(), OpenFlags(readOnly));
    }
    if (fd < 0) {
        Fail(errno);
        return kInvalidFileHandle;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail(EACCES);
        return kInvalidFileHandle;
    }
    if (!TakeShareLock(fd, exclusive)) return kInvalidFileHandle;
    SequentialHint(fd);
    RegisterHandleAs(fd, !readOnly, path, st);
    // The status of the handle tells what IsFileReadOnly would: a handle that may
    // write has passed the access check already, so only the mode bits count.
    readOnlyAttribute = readOnly ? ModeIsReadOnly(st, path) : (st.st_mode & 0222) == 0;
    return fd;
}

TFileHandle CreateDiskFile(const std::string& name, bool temporary, bool hidden) {
    (void)temporary;
    (void)hidden;
    const std::string path = ToOSPath(name);
    if (!HookAllows(TFileChange::Create, kInvalidFileHandle, path, 0, 0)) return kInvalidFileHandle;
    TFileHandle fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return kInvalidFileHandle;
    }
    if (!TakeShareLock(fd, true)) return kInvalidFileHandle;
    if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(err);
        return kInvalidFileHandle;
    }
    SequentialHint(fd);
    RegisterHandle(fd, true, path);
    return fd;
}

namespace {

// CreateNewDiskFile of an operating-system path.
TFileHandle CreateNewAt(const std::string& path) {
    if (!HookAllows(TFileChange::Create, kInvalidFileHandle, path, 0, 0)) return kInvalidFileHandle;
    TFileHandle fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return kInvalidFileHandle;
    }
    if (!TakeShareLock(fd, true)) return kInvalidFileHandle;
    SequentialHint(fd);
    RegisterHandle(fd, true, path);
    return fd;
}

}  // namespace

TFileHandle CreateNewDiskFile(const std::string& name, bool temporary, bool hidden) {
    (void)temporary;
    (void)hidden;
    return CreateNewAt(ToOSPath(name));
}

TFileHandle CreateNewDiskFileExactly(const std::string& name) {
    bool differs;
    const std::string path = BuiltOSPath(name, differs);
    if (!HookAllows(TFileChange::Create, kInvalidFileHandle, path, 0, 0)) return kInvalidFileHandle;
    TFileHandle fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return kInvalidFileHandle;
    }
    // No share mode and no byte-range locks: only the path is kept, for the hook.
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.handles[fd] = HandleInfo{FileKey{0, 0}, true, path};
    return fd;
}

bool CloseAndDeleteDiskFile(TFileHandle handle) {
    if (handle < 0) return Fail(EBADF);
    std::string path;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto it = r.handles.find(handle); it != r.handles.end()) path = it->second.path;
    }
    // The handle holds the file exclusively: nobody else has it open, so it goes
    // at once, as a file opened for deletion on close does.
    int err = 0;
    if (path.empty())
        err = EBADF;
    else if (!HookAllows(TFileChange::Delete, kInvalidFileHandle, path, 0, 0))
        err = tLastOSError;
    else if (::unlink(path.c_str()) != 0)
        err = errno;
    CloseDiskFile(handle);
    return err == 0 ? true : Fail(err);
}

bool CloseDiskFile(TFileHandle handle) {
    if (handle < 0) return Fail(EBADF);
    UnregisterHandle(handle);
    if (::close(handle) != 0) return Fail(errno);
    return true;
}

bool DeleteDiskFile(const std::string& name) {
    const std::string path = ToOSPath(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISREG(st.st_mode) || ModeIsReadOnly(st, path)) return Fail(EACCES);
    if (!HookAllows(TFileChange::Delete, kInvalidFileHandle, path, 0, 0)) return false;
    TFileHandle fd = OpenForChange(path);
    if (fd < 0) return false;
    const bool ok = ::unlink(path.c_str()) == 0;
    const int err = errno;
    ::close(fd);
    return ok ? true : Fail(err);
}

bool RenameDiskFile(const std::string& oldName, const std::string& newName) {
    const std::string from = ToOSPath(oldName);
    const std::string to = ToOSPath(newName);
    if (PathExists(to) && to != from) return Fail(EEXIST);
    if (!HookAllows(TFileChange::Rename, kInvalidFileHandle, from, 0, 0, to)) return false;
    TFileHandle fd = OpenForChange(from);
    if (fd < 0) return false;
    int rc;
    if (to == from) {
        rc = 0;
    } else {
        rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: link and unlink keep the
            // no-overwrite rule.
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0) rc = ::unlink(from.c_str());
        }
    }
    const int err = errno;
    ::close(fd);
    return rc == 0 ? true : Fail(err);
}

bool ReplaceDiskFile(const std::string& oldName, const std::string& newName) {
    const std::string from = ToOSPath(oldName);
    const std::string to = ToOSPath(newName);
    if (!HookAllows(TFileChange::Rename, kInvalidFileHandle, from, 0, 0, to)) return false;
    TFileHandle fd = OpenForChange(from);
    if (fd < 0) return false;
    const int rc = ::rename(from.c_str(), to.c_str());
    const int err = errno;
    ::close(fd);
    if (rc != 0) return Fail(err);
    return FlushDiskFolder(newName);
}

namespace {

// The status of the file an engine name gives, and its operating-system path: the
// name as spelled when it is there (which the lookup without regard to case would
// have kept), else the name the lookup finds. False with errno when none.
bool StatByName(const std::string& name, std::string& path, struct stat& st) {
    path = ExactOSPath(name);
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) return true;
    path = ToOSPath(name);
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int IsFileReadOnly(const std::string& name) {
    std::string path;
    struct stat st;
    if (!StatByName(name, path, st)) {
        Fail(ENOENT);
        return -1;
    }
    return ModeIsReadOnly(st, path) ? 1 : 0;
}

namespace {

// Packed DOS date and time of a file time, in local time. Years before 1980 (which
// the packed form can't hold) are given as 1980-01-01.
std::int32_t PackDosDateTime(time_t t) {
    struct tm lt;
    if (!::localtime_r(&t, &lt)) return -1;
    if (lt.tm_year + 1900 < 1980) return static_cast<std::int32_t>((0u << 9 | 1u << 5 | 1u) << 16);
    if (lt.tm_year + 1900 > 2107) return -1;
    const std::uint32_t date = static_cast<std::uint32_t>((lt.tm_year + 1900 - 1980) << 9 |
                                                          (lt.tm_mon + 1) << 5 | lt.tm_mday);
    const std::uint32_t time =
        static_cast<std::uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
    return static_cast<std::int32_t>(date << 16 | time);
}

}  // namespace

std::int32_t GetDiskFileDate(const std::string& name) {
    std::string path;
    if (HasWildcards(name)) {
        std::string folder, mask;
        SplitMask(name, folder, mask);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            Fail(errno);
            return -1;
        }
        while (dirent* e = ::readdir(dir)) {
            const std::string entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            if (MatchFileMask(Utf8ToAnsi(entry), mask)) {
                path = folder + "/" + entry;
                break;
            }
        }
        ::closedir(dir);
        if (path.empty()) {
            Fail(ENOENT);
            return -1;
        }
    }
    struct stat st;
    if (path.empty() ? !StatByName(name, path, st) : ::stat(path.c_str(), &st) != 0) {
        Fail(errno);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        Fail(EISDIR);
        return -1;
    }
    return PackDosDateTime(st.st_mtime);
}

bool DiskFileExists(const std::string& name) { return GetDiskFileDate(name) != -1; }

bool DiskFolderWritable(const std::string& name) {
    const std::string path = ToOSPath(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
    // The system's own answer for this process: its user and groups, access
    // lists, a file system mounted read-only (the superuser too).
    return ::access(path.c_str(), W_OK | X_OK) == 0 || Fail(errno);
}

bool DiskFileExistsExactly(const std::string& name) {
    struct stat st;
    if (::lstat(AnsiToUtf8(NormalizeSeparators(name)).c_str(), &st) != 0) {
        const int err = errno;
        bool differs;
        const std::string path = BuiltOSPath(name, differs);
        if (!differs || ::lstat(path.c_str(), &st) != 0) return Fail(err);
    }
    return S_ISREG(st.st_mode);
}

std::int64_t SeekDiskFile(TFileHandle handle, int moveMethod, std::int64_t distance) {
    int whence;
    switch (moveMethod) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: Fail(EINVAL); return -1;
    }
    const off_t pos = ::lseek(handle, distance, whence);
    if (pos < 0) {
        Fail(errno);
        return -1;
    }
    return pos;
}

namespace {

// Repeats Transfer(done) (one read or write of the bytes from done on) until count
// bytes went through, a read met the end of the file or a call failed: the bytes
// moved, -1 on failure.
template <class TTransfer>
std::int32_t TransferAll(std::int32_t count, TTransfer Transfer, bool reading) {
    if (count < 0) {
        Fail(EINVAL);
        return -1;
    }
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = Transfer(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return -1;
        }
        if (n == 0 && reading) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

}  // namespace

std::int32_t ReadDiskFile(TFileHandle handle, void* buffer, std::int32_t count) {
    auto* p = static_cast<char*>(buffer);
    return TransferAll(
        count,
        [&](std::int32_t done) {
            return ::read(handle, p + done, static_cast<std::size_t>(count - done));
        },
        true);
}

std::int32_t WriteDiskFile(TFileHandle handle, const void* buffer, std::int32_t count) {
    if (gFaultHook.load(std::memory_order_acquire) &&
        !HookAllowsHandle(TFileChange::Write, handle, ::lseek(handle, 0, SEEK_CUR), count))
        return -1;
    const auto* p = static_cast<const char*>(buffer);
    return TransferAll(
        count,
        [&](std::int32_t done) {
            return ::write(handle, p + done, static_cast<std::size_t>(count - done));
        },
        false);
}

std::int32_t ReadDiskFileAt(TFileHandle handle, std::int64_t offset, void* buffer,
                            std::int32_t count) {
    auto* p = static_cast<char*>(buffer);
    return TransferAll(
        count,
        [&](std::int32_t done) {
            return ::pread(handle, p + done, static_cast<std::size_t>(count - done),
                           static_cast<off_t>(offset + done));
        },
        true);
}

std::int32_t WriteDiskFileAt(TFileHandle handle, std::int64_t offset, const void* buffer,
                             std::int32_t count) {
    if (!HookAllowsHandle(TFileChange::Write, handle, offset, count)) return -1;
    const auto* p = static_cast<const char*>(buffer);
    return TransferAll(
        count,
        [&](std::int32_t done) {
            return ::pwrite(handle, p + done, static_cast<std::size_t>(count - done),
                            static_cast<off_t>(offset + done));
        },
        false);
}

bool SetDiskFileEnd(TFileHandle handle) {
    const off_t pos = ::lseek(handle, 0, SEEK_CUR);
    if (pos < 0) return Fail(errno);
    return SetDiskFileSize(handle, pos);
}

bool SetDiskFileSize(TFileHandle handle, std::int64_t size) {
    if (!HookAllowsHandle(TFileChange::Resize, handle, size, 0)) return false;
    if (::ftruncate(handle, static_cast<off_t>(size)) != 0) return Fail(errno);
    return true;
}

std::string GetDiskFileName(TFileHandle handle) {
    std::string path;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (auto it = r.handles.find(handle); it != r.handles.end()) path = it->second.path;
    }
    return path.empty() ? path : Utf8ToAnsi(path);
}

bool GetDiskFileIdentity(TFileHandle handle, TDiskFileIdentity& identity) {
    struct stat st {};
    if (handle == kInvalidFileHandle || ::fstat(handle, &st) != 0) return false;
    auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.FileNumber = static_cast<std::uint64_t>(st.st_ino);
    identity.Size = static_cast<std::int64_t>(st.st_size);
    identity.ModifiedNs = nanoseconds(st.st_mtim);
    identity.ChangedNs = nanoseconds(st.st_ctim);
    return true;
}

bool FlushDiskFile(TFileHandle handle) {
    if (!HookAllowsHandle(TFileChange::Flush, handle, 0, 0)) return false;
    if (::fsync(handle) != 0) return Fail(errno);
    return true;
}

bool FlushDiskFolder(const std::string& name) {
    const std::string path = ToOSPath(name);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!HookAllows(TFileChange::FlushFolder, kInvalidFileHandle, folder, 0, 0)) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    return ok ? true : Fail(err);
}

void SetFileFaultHook(TFileFaultHook* hook) { gFaultHook.store(hook, std::memory_order_release); }

namespace {

// Checks a lock call's span [offset, offset + length) and finds the handle's entry;
// the caller holds the registry's mutex. Null after Fail when either is wrong; End
// is the span's last byte.
const HandleInfo* LockCallHandle(Registry& r, TFileHandle handle, std::int64_t offset,
                                 std::int64_t length, std::int64_t& end) {
    if (offset < 0 || length <= 0 || length - 1 > INT64_MAX - offset) {
        Fail(EINVAL);
        return nullptr;
    }
    end = offset + (length - 1);
    auto hit = r.handles.find(handle);
    if (hit == r.handles.end()) {
        Fail(EBADF);
        return nullptr;
    }
    return &hit->second;
}

}  // namespace

bool LockFileRegion(TFileHandle handle, std::int64_t offset, std::int64_t length) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::int64_t end = 0;
    const HandleInfo* info = LockCallHandle(r, handle, offset, length, end);
    if (!info) return false;
    auto& held = r.ranges[info->key];
    // Only the last range starting at or before End can reach Offset.
    if (auto after = held.upper_bound(end); after != held.begin()) {
        if (offset <= std::prev(after)->second.end) return Fail(EAGAIN);
    }
    // A read-only handle can't take a kernel write lock; its locks are then only
    // seen inside this process, which is all a read-only user of a file needs.
    if (info->writable && !SetOFDLock(handle, F_WRLCK, offset, length)) {
        const int err = errno == EACCES ? EAGAIN : errno;
        if (held.empty()) r.ranges.erase(info->key);
        return Fail(err);
    }
    held.emplace(offset, HeldRange{offset, end, handle});
    return true;
}

namespace {

// Unlocks the ranges of the handle that tile exactly [offset, offset + length):
// one range when Single, any number of adjacent ones otherwise. Nothing is
// unlocked when they don't.
bool UnlockTiledRanges(TFileHandle handle, std::int64_t offset, std::int64_t length, bool single) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::int64_t end = 0;
    const HandleInfo* info = LockCallHandle(r, handle, offset, length, end);
    if (!info) return false;
    auto rit = r.ranges.find(info->key);
    if (rit == r.ranges.end()) return Fail(ENOLCK);
    auto& held = rit->second;
    const auto first = held.find(offset);
    std::int64_t next = offset;
    auto it = first;
    for (; it != held.end() && next <= end; ++it) {
        if (it->first != next || it->second.handle != handle || it->second.end > end) return Fail(ENOLCK);
        next = it->second.end + 1;
        if (single) {
            ++it;
            break;
        }
    }
    if (first == held.end() || next != end + 1) return Fail(ENOLCK);
    if (info->writable && !SetOFDLock(handle, F_UNLCK, offset, length)) return Fail(errno);
    held.erase(first, it);
    if (held.empty()) r.ranges.erase(rit);
    return true;
}

}  // namespace

bool UnlockFileRegion(TFileHandle handle, std::int64_t offset, std::int64_t length) {
    return UnlockTiledRanges(handle, offset, length, true);
}

bool UnlockFileRegions(TFileHandle handle, std::int64_t offset, std::int64_t length) {
    return UnlockTiledRanges(handle, offset, length, false);
}

namespace {

// Tries of a part whose conflicting lock was gone when it was asked for, in one
// LockFreeFileRegions call: a part another process keeps taking and freeing stays
// out after these.
constexpr int kFreeRegionRetries = 3;

// A lock of another owner in [offset, end] as the kernel reports one, clipped to it:
// 1 with its first and last byte, 0 when there is none, -1 when the kernel can't say.
int FindOFDConflict(TFileHandle fd, std::int64_t offset, std::int64_t end, std::int64_t& first,
                    std::int64_t& last) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = end - offset + 1;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
    if (fl.l_type == F_UNLCK) return 0;
    first = std::max<std::int64_t>(offset, fl.l_start);
    last = fl.l_len == 0 || fl.l_len - 1 > end - fl.l_start ? end : fl.l_start + (fl.l_len - 1);
    return first <= last ? 1 : 0;
}

}  // namespace

bool LockFreeFileRegions(TFileHandle handle, std::int64_t offset, std::int64_t length,
                         std::vector<TFileRegion>& taken) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::int64_t end = 0;
    const HandleInfo* info = LockCallHandle(r, handle, offset, length, end);
    if (!info) return false;
    const FileKey key = info->key;
    const bool kernel = info->writable;
    auto& held = r.ranges[key];
    // Takes [first, last], which no handle of this process holds, in the parts that
    // no other process holds: a conflict the kernel names splits the part around it.
    // False when the kernel refuses for another reason.
    auto takeAround = [&](std::int64_t first, std::int64_t last) {
        std::vector<std::pair<std::int64_t, std::int64_t>> parts{{first, last}};
        int retries = 0;
        while (!parts.empty()) {
            const auto [a, b] = parts.back();
            parts.pop_back();
            if (kernel && !SetOFDLock(handle, F_WRLCK, a, b - a + 1)) {
                if (errno != EAGAIN && errno != EACCES) return false;
                std::int64_t from = 0, to = 0;
                const int found = FindOFDConflict(handle, a, b, from, to);
                if (found < 0) return false;
                if (found == 0) {
                    if (++retries <= kFreeRegionRetries) parts.push_back({a, b});
                    continue;
                }
                // The lower part first, so that the ranges are taken lowest first.
                if (to < b) parts.push_back({to + 1, b});
                if (from > a) parts.push_back({a, from - 1});
                continue;
            }
            held.emplace(a, HeldRange{a, b, handle});
            taken.push_back({a, b - a + 1});
        }
        return true;
    };
    // The gaps between the ranges held in this process, each tried in turn.
    std::int64_t next = offset;
    bool more = true;
    if (auto at = held.upper_bound(offset); at != held.begin()) {
        const std::int64_t heldEnd = std::prev(at)->second.end;
        if (heldEnd >= end) more = false;
        else if (heldEnd >= offset) next = heldEnd + 1;
    }
    while (more) {
        const auto after = held.lower_bound(next);
        const bool last = after == held.end() || after->first > end;
        const std::int64_t stop = last ? end : after->first - 1;
        if (stop >= next && !takeAround(next, stop)) break;
        if (last || after->second.end >= end) break;
        next = after->second.end + 1;
    }
    if (held.empty()) r.ranges.erase(key);
    return true;
}

bool UnlockFileRegionsWithin(TFileHandle handle, std::int64_t offset, std::int64_t length) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::int64_t end = 0;
    const HandleInfo* info = LockCallHandle(r, handle, offset, length, end);
    if (!info) return false;
    auto rit = r.ranges.find(info->key);
    if (rit == r.ranges.end()) return Fail(ENOLCK);
    auto& held = rit->second;
    // The range holding the first byte, then each one starting right after the last.
    auto first = held.upper_bound(offset);
    if (first == held.begin()) return Fail(ENOLCK);
    --first;
    auto it = first;
    std::int64_t reached = offset - 1;  // the last byte covered so far
    for (; it != held.end() && reached < end; ++it) {
        if (it->second.handle != handle) return Fail(ENOLCK);
        if (it == first ? it->second.end < offset : it->first != reached + 1) return Fail(ENOLCK);
        reached = it->second.end;
    }
    if (reached < end) return Fail(ENOLCK);
    if (info->writable && !SetOFDLock(handle, F_UNLCK, offset, length)) return Fail(errno);
    // What the first and the last range hold outside the span stays theirs.
    const HeldRange head = first->second;
    const HeldRange tail = std::prev(it)->second;
    held.erase(first, it);
    if (head.start < offset) held.emplace(head.start, HeldRange{head.start, offset - 1, handle});
    if (tail.end > end) held.emplace(end + 1, HeldRange{end + 1, tail.end, handle});
    if (held.empty()) r.ranges.erase(rit);
    return true;
}

// ---------------------------------------------------------------------------
// Directories and the system

void ListFileNames(std::vector<std::string>& list, const std::string& mask,
                   bool withExtensions) {
    list.clear();
    std::string folder, pattern;
    SplitMask(mask, folder, pattern);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        Fail(errno);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.empty() || entry[0] == '.') continue;
        struct stat st;
        if (::stat((folder + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string ansi = Utf8ToAnsi(entry);
        if (!MatchFileMask(ansi, pattern)) continue;
        list.push_back(withExtensions ? ansi : StripExtension(ansi));
    }
    ::closedir(dir);
}

std::string GetCurrentDirectoryStr() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) {
        Fail(errno);
        return std::string();
    }
    std::string s = Utf8ToAnsi(buf);
    if (s.size() > 255) s.resize(255);
    return s;
}

std::string GetTempDirectoryStr() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return Utf8ToAnsi(dir);
}

std::string GetComputerNameStr() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        Fail(errno);
        return std::string();
    }
    std::string s = buf;
    if (s.size() > 15) s.resize(15);
    return s;
}

std::uint32_t CurrentProcessID() { return static_cast<std::uint32_t>(::getpid()); }
std::uint32_t CurrentThreadID() { return static_cast<std::uint32_t>(::gettid()); }

double GetOSVersionNumber() {
    struct utsname u;
    if (::uname(&u) != 0) return 0.0;
    unsigned major = 0, minor = 0;
    std::sscanf(u.release, "%u.%u", &major, &minor);
    double frac = minor;
    while (frac >= 1.0) frac /= 10.0;
    return major + frac;
}

int GetOSPlatformID() { return 2; }
std::string GetPathSeparator() { return "/"; }
std::string GetAltPathSeparator() { return "\\"; }
std::string GetDriveSeparator() { return ":"; }
std::string GetExtSeparator() { return "."; }

// ---------------------------------------------------------------------------
// Time, identity and memory

std::uint32_t GetTicks() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t end) { return end - start; }

double CurrentUTCDateTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a date-time value
    return kUnixEpochDays + static_cast<double>(ms) / 86400000.0;
}

double CurrentLocalDateTime() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return CurrentUTCDateTime();
    constexpr double kUnixEpochDays = 25569.0;
    const double utcSeconds = static_cast<double>(ms) / 1000.0;
    return kUnixEpochDays + (utcSeconds + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

std::string NewGUIDString() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) break;
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return text;
}

void ResizeBuffer(std::int64_t newSize, void*& buffer, std::int32_t& size, bool shrink) {
    if (newSize < 1) {
        if (size > 0) {
            std::free(buffer);
            buffer = nullptr;
            size = 0;
        }
        return;
    }
    if (newSize > size) {
        void* p;
        if (size == 0 || !buffer) {
            p = std::calloc(static_cast<std::size_t>(newSize), 1);
        } else {
            p = std::realloc(buffer, static_cast<std::size_t>(newSize));
            if (p)
                std::memset(static_cast<char*>(p) + size, 0, static_cast<std::size_t>(newSize - size));
        }
        if (!p) throw std::bad_alloc();
        buffer = p;
        size = static_cast<std::int32_t>(newSize);
        return;
    }
    if (shrink && newSize < size) {
        void* p = std::realloc(buffer, static_cast<std::size_t>(newSize));
        if (!p) throw std::bad_alloc();
        buffer = p;
        size = static_cast<std::int32_t>(newSize);
    }
}

std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) {
    if (value % step == 0) return value;
    return (value / step) * step + step;
}

void FreeMemAndNil(void*& block) {
    std::free(block);
    block = nullptr;
}

void FreeBufferAndNil(void*& block) { FreeMemAndNil(block); }

}  // namespace vovida
