/*
 * Coordinates access to a database's tables through byte-range locks on a shared lock file, which
 * also holds the list of table names. A table's position in that list gives its number, and the
 * number gives its read/write slot and its transaction byte, so processes agree on the bytes as
 * long as they agree on the list. Open creates or reads the file, GetTableLocks finds or appends a
 * table's entry, and the entry then locks through its owner. Flags record what is held, so
 * repeated calls take nothing twice. With LockingOff set, lock calls succeed without touching the
 * file.
 */
#include "storage/engine/directory_locks.h"

#include <algorithm>
#include <limits>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/lock_retry.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// The table-list locks' fixed tries and wait.
constexpr std::uint32_t kListLockRetryCount = 32768;
constexpr std::uint16_t kListLockWaitTime = 3;
// Attempts to open an existing lock file, and the wait between them.
constexpr int kOpenAttempts = 11;
// Milliseconds. Eleven attempts sleep ten times, so a lock file that stays held costs an opener
// about one second in these sleeps alone.
constexpr int kOpenAttemptWait = 100;
// Bytes of the counter and the list length.
constexpr std::int64_t kListHeaderSize = 8;
// The longest list length a file can hold: its own 4 bytes and 4096 names of at
// most 255 characters with their length bytes.
constexpr std::int64_t kMaxListLength = 4 + std::int64_t{kMaxLockFileTables} * 256;
// The random read bytes of a region: r from 1 to 65534.
constexpr std::uint32_t kRandomByteRange = 65535;

TDataEngine& EngineOf(const TDataDirectory& Directory) {
    return Directory.GetSession().GetEngine();
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataTableLocks

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& Owner, std::int32_t Number,
                                 std::string_view Name)
    : Owner(Owner), Number(Number), Name(ToShortString(Name)) {}

// Changes the name in memory only; the lock file gets it with the next WriteList. ReadList leaves
// it alone, since it skips the positions it already has entries for.
void TDataTableLocks::SetName(std::string_view NewName) {
    Name = ToShortString(NewName);
}

std::string TDataTableLocks::GetDatabaseName() const {
    return Owner.GetDirectory().GetDisplayName();
}

// Slots run downwards from TableReadLockStart: number 1 begins one slot size below it, number 3
// three slot sizes below. Numbers start at 1, so no slot reaches past the start value.
std::int64_t TDataTableLocks::SlotStart() const {
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    return engine.TableReadLockStart - std::int64_t{Number} * engine.TableReadLockSize;
}

// Transaction bytes run downwards too: number 1 has the byte just below TransLockStart, where the
// list's own lock region begins.
std::int64_t TDataTableLocks::TransByte() const {
    return EngineOf(Owner.GetDirectory()).TransLockStart - Number;
}

void TDataTableLocks::Raise(std::uint16_t Code) const {
    RaiseEngineError(Code, {}, {}, GetDatabaseName(), Name);
}

// True means this call took the lock and a ReadUnlock is due; false means a lock the entry already
// holds serves instead. A transaction lock is enough, because a writer elsewhere needs that byte
// before it writes.
bool TDataTableLocks::ReadLock() {
    if (Flags & (kTableReadLocked | kTableWriteLocked | kTableTransLocked)) return false;
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    if (!Owner.LockRandomByte(ReadOffset, engine.TableReadLockRetryCount,
                              engine.TableReadLockWaitTime, SlotStart()))
        Raise(VOVIDA_READLOCK);
    Flags |= kTableReadLocked;
    return true;
}

void TDataTableLocks::ReadUnlock() {
    if (!(Flags & kTableReadLocked)) return;
    // The flag is cleared after the unlock has worked, so a failed unlock still shows as held and
    // can be tried again. The other unlock methods keep the same order.
    if (!Owner.UnlockRandomByte(ReadOffset, SlotStart())) Raise(VOVIDA_READUNLOCK);
    Flags &= static_cast<std::uint8_t>(~kTableReadLocked);
}

// Takes the transaction byte first, if asked to, and then the whole slot, which fails while any
// reader holds a byte in it. The result doesn't tell whether the write lock was obtained (a
// failure raises) but whether this call took the transaction byte, so that the caller knows
// whether to give it back.
bool TDataTableLocks::WriteLock(bool WithTransLock) {
    if (Flags & kTableWriteLocked) return false;
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    bool tookTrans = false;
    if (WithTransLock && !(Flags & kTableTransLocked)) {
        if (!Owner.LockRange(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime,
                             TransByte(), 1))
            Raise(VOVIDA_WRITELOCK);
        Flags |= kTableTransLocked;
        tookTrans = true;
    }
    // The slot covers this entry's own read byte, which would collide with it.
    if (Flags & kTableReadLocked) {
        // ReadOffset and the flag belong together: if the unlock fails, the flag stays and the
        // byte can still be released later. The read lock isn't taken again afterwards, neither
        // when the slot lock fails nor in WriteUnlock.
        if (Owner.UnlockRandomByte(ReadOffset, SlotStart()))
            Flags &= static_cast<std::uint8_t>(~kTableReadLocked);
    }
    if (!Owner.LockRange(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime,
                         SlotStart(), engine.TableWriteLockSize)) {
        // Gives the transaction byte back only if this call took it; one held from before belongs
        // to a transaction that is still running.
        if (tookTrans && Owner.UnlockRange(TransByte(), 1))
            Flags &= static_cast<std::uint8_t>(~kTableTransLocked);
        Raise(VOVIDA_WRITELOCK);
    }
    Flags |= kTableWriteLocked;
    return tookTrans;
}

// Releases in the reverse order of WriteLock, so the transaction byte keeps other writers out
// until the slot is free. Without WithTransLock the byte stays held for the rest of the
// transaction.
void TDataTableLocks::WriteUnlock(bool WithTransLock) {
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    if (Flags & kTableWriteLocked) {
        if (!Owner.UnlockRange(SlotStart(), engine.TableWriteLockSize)) Raise(VOVIDA_WRITEUNLOCK);
        Flags &= static_cast<std::uint8_t>(~kTableWriteLocked);
    }
    if (WithTransLock && (Flags & kTableTransLocked)) {
        if (!Owner.UnlockRange(TransByte(), 1)) Raise(VOVIDA_WRITEUNLOCK);
        Flags &= static_cast<std::uint8_t>(~kTableTransLocked);
    }
}

// True when this call took the byte, false when it was held already, be it by this entry or
// through TransLockAll.
bool TDataTableLocks::TransLock() {
    if (Flags & kTableTransLocked) return false;
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    if (!Owner.LockRange(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime,
                         TransByte(), 1))
        Raise(VOVIDA_TRANSLOCK);
    Flags |= kTableTransLocked;
    return true;
}

void TDataTableLocks::TransUnlock() {
    if (!(Flags & kTableTransLocked)) return;
    if (!Owner.UnlockRange(TransByte(), 1)) Raise(VOVIDA_TRANSUNLOCK);
    Flags &= static_cast<std::uint8_t>(~kTableTransLocked);
}

// For teardown: the results of the unlocks are dropped and the flags are set anew whether or not
// they worked.
void TDataTableLocks::ReleaseAllQuietly() noexcept {
    const TDataEngine& engine = EngineOf(Owner.GetDirectory());
    if (Flags & kTableReadLocked) Owner.UnlockRandomByte(ReadOffset, SlotStart());
    // A transaction over the whole database holds these through the directory.
    if ((Flags & kTableWriteLocked) && !Owner.AllWriteLocked)
        Owner.UnlockRange(SlotStart(), engine.TableWriteLockSize);
    if ((Flags & kTableTransLocked) && !Owner.AllTransLocked) Owner.UnlockRange(TransByte(), 1);
    // What the database holds for every table stays noted, as for entries made
    // while it is held.
    Flags = static_cast<std::uint8_t>((Owner.AllWriteLocked ? kTableWriteLocked : 0) |
                                      (Owner.AllTransLocked ? kTableTransLocked : 0));
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks: opening and the list

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectory& Directory)
    : Directory(Directory), LockFile(EngineOf(Directory)) {}

// The directory and its session must still exist here, because the lock positions come from the
// engine's settings.
TDataDirectoryLocks::~TDataDirectoryLocks() {
    const TDataEngine& engine = EngineOf(Directory);
    // Entries go first, while AllWriteLocked and AllTransLocked are still set: they tell an entry
    // to leave its part of a range to the unlocks below, which release that range in one piece.
    for (auto& entry : Entries) entry->ReleaseAllQuietly();
    if (AllWriteLocked)
        UnlockRange(engine.TableWriteLockStart - kMaxLockFileTables * engine.TableWriteLockSize,
                    engine.AllWriteLocksSize);
    if (AllTransLocked)
        UnlockRange(engine.TransLockStart - engine.TransLockSize, engine.TransLockSize);
    if (ListWriteLocked) UnlockRange(engine.TransLockStart, engine.TableListLockSize);
    // Offsets start at 1, so 0 can stand for "no read lock on the list".
    if (ListReadOffset != 0) UnlockRandomByte(ListReadOffset, engine.TransLockStart);
    LockFile.Close();
}

std::string TDataDirectoryLocks::DisplayName() const {
    return Directory.GetDisplayName();
}

void TDataDirectoryLocks::Raise(std::uint16_t Code) const {
    RaiseEngineError(Code, {}, {}, DisplayName());
}

// Starts over with an empty list, so pointers handed out by GetTableLocks before this call are
// dead after it. Failure to open the file isn't raised: the database goes on with LockingOff.
void TDataDirectoryLocks::Open() {
    const TDataEngine& engine = EngineOf(Directory);
    LockFile.Close();
    LockFile.Name = Directory.GetDirectoryPath() + engine.LockFileName;
    LockFile.InMemory = Directory.IsInMemory();
    LockFile.Hidden = true;
    Entries.clear();
    // 0 means that no list has been read yet. Lists are written with counters from 1 up, so the
    // first ReadList doesn't take the file's list for a known one.
    ChangeCount = 0;
    SeenCounter = 0;
    LockingOff = false;

    bool filled = false;
    if (!LockFile.FileExists()) {
        filled = CreateLockFile();
        // Another opener may have created the file meanwhile; the opening below
        // decides whether locking works.
        if (!filled) LockingOff = true;
    }

    bool opened = false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0) SleepMilliseconds(kOpenAttemptWait);
        if (!LockFile.Opened) {
            LockFile.Exclusive = false;
            LockFile.ReadOnly = false;
            try {
                LockFile.Open();
            } catch (const EVOVIDAEngineError& e) {
                if (e.ErrorCode == VOVIDA_OSENOENT) break;  // nobody made it
                continue;                                   // held by someone: try again
            }
        }
        opened = true;
        // A handle that can't write takes no locks other processes would see.
        LockingOff = LockFile.ReadOnlyAttribute || LockFile.ReadOnly;
        // After CreateLockFile the entries already match the file, and with locking off ReadList
        // would do nothing. Should another process have added a table since, its higher counter
        // shows at the next ReadList.
        if (filled || LockingOff) break;
        try {
            ReadLockList();
            bool whole = false;
            try {
                whole = ReadList();
            } catch (...) {
                // The read byte must go back before another attempt: ReadLockList would overwrite
                // ListReadOffset, and with it the only note of which byte is held.
                ReadUnlockList();
                throw;
            }
            ReadUnlockList();
            // A list that isn't whole is read again on the next attempt. If it is still cut after
            // the last one, the file counts as open all the same, with the names read so far.
            if (whole) break;
        } catch (const EVOVIDAEngineError&) {
            // A lock or read that failed: try again.
        }
    }
    if (!opened) {
        LockFile.Close();
        LockingOff = true;
    }
}

// Builds the list from the tables found in the directory and puts the file in place by renaming a
// finished temporary one, so another opener doesn't meet a half-written list. On an engine error
// it removes the temporary file, empties the entries and returns false.
bool TDataDirectoryLocks::CreateLockFile() {
    TDataEngine& engine = EngineOf(Directory);
    std::vector<std::string> names;
    Directory.GetTableNames(names);
    for (const std::string& name : names) {
        // Tables past the 4096th get no entry here; GetTableLocks raises VOVIDA_DATABASEFULL when
        // one of them is asked for.
        if (Entries.size() >= static_cast<std::size_t>(kMaxLockFileTables)) break;
        if (FindTable(name) < 0) AppendEntry(name);
    }
    const std::vector<std::uint8_t> image = EncodeList(1);

    const std::string tempName = engine.GetUniqueFileName(
        Directory.GetDirectoryPath(), "~" + engine.LockFileName, Directory.IsInMemory());
    TEngineFile temp(engine);
    temp.Name = tempName;
    temp.InMemory = Directory.IsInMemory();
    temp.Hidden = true;
    try {
        temp.CreateFile();
        temp.Write(image.data(), static_cast<std::int32_t>(image.size()));
        temp.Flush();
        temp.Close();
        // Fails when the name exists: another opener's file came first.
        temp.RenameFile(LockFile.Name);
    } catch (const EVOVIDAEngineError&) {
        temp.Close();
        engine.DeleteFile(tempName, Directory.IsInMemory());
        Entries.clear();
        ChangeCount = 0;
        return false;
    }
    ChangeCount = 1;
    return true;
}

// Lays out the counter, the list length and then each name behind its length byte. The length
// counts its own 4 bytes but not the counter: for "ab" and "cde" it is 4 + 3 + 4 = 11, and the
// image takes 15 bytes. A name fits its length byte because entries keep it as a short string.
std::vector<std::uint8_t> TDataDirectoryLocks::EncodeList(std::int32_t Counter) const {
    std::size_t length = 4;
    for (const auto& entry : Entries) length += 1 + entry->GetName().size();
    std::vector<std::uint8_t> image(4 + length);
    PutLE32(image.data(), static_cast<std::uint32_t>(Counter));
    PutLE32(image.data() + 4, static_cast<std::uint32_t>(length));
    std::size_t at = kListHeaderSize;
    for (const auto& entry : Entries) {
        const std::string& name = entry->GetName();
        image[at++] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        at += name.size();
    }
    return image;
}

// Brings the entries up to date with the file; the caller holds a read or write lock on the list.
// False means the list was short or damaged: whole names found up to there are kept, but
// ChangeCount stays as it was, so the next call reads again.
bool TDataDirectoryLocks::ReadList() {
    if (LockingOff) return true;
    TFileAccessGuard<TEngineFile> access(LockFile);
    const std::int64_t size = LockFile.GetSize();
    if (size < kListHeaderSize) return false;
    std::uint8_t head[kListHeaderSize];
    if (LockFile.Seek(0, 0) != 0) {
        RecordOSError();
        RaiseEngineError(VOVIDA_READERR, {}, {}, DisplayName(), LockFile.Name);
    }
    if (LockFile.Read(head, kListHeaderSize, true) != kListHeaderSize) return false;
    const auto counter = static_cast<std::int32_t>(GetLE32(head));
    // An unchanged counter means an unchanged list, which spares reading up to a megabyte of
    // names.
    if (counter == ChangeCount) return true;
    SeenCounter = counter;
    const auto length = static_cast<std::int32_t>(GetLE32(head + 4));
    // Checked before it sizes the buffer below. A value with the top bit set turns negative in the
    // cast and is refused here too.
    if (length < 4 || length > kMaxListLength) return false;
    // A cut list gives what it holds of whole names.
    const std::int64_t available = std::min<std::int64_t>(length - 4, size - kListHeaderSize);
    std::vector<std::uint8_t> names(static_cast<std::size_t>(available));
    if (!names.empty() && LockFile.Read(names.data(), static_cast<std::int32_t>(names.size()),
                                        true) != static_cast<std::int32_t>(names.size()))
        return false;
    // With the 11-byte list of "ab" and "cde" in a file cut to 12 bytes, 4 of 7 name bytes are
    // available: "ab" is taken, and the lone length byte of "cde" marks the list as cut.
    bool whole = available == length - 4;
    std::size_t at = 0;
    std::size_t index = 0;
    while (at < names.size() && index < static_cast<std::size_t>(kMaxLockFileTables)) {
        const std::size_t nameLength = names[at];
        if (at + 1 + nameLength > names.size()) {
            whole = false;  // a cut name
            break;
        }
        // Positions already known are skipped without comparing names. A new entry lands at the
        // position it has in the file, so its number is index + 1 in each process that reads this
        // list.
        if (Entries.size() <= index)
            AppendEntry(
                std::string_view(reinterpret_cast<const char*>(names.data()) + at + 1, nameLength));
        at += 1 + nameLength;
        ++index;
    }
    if (!whole) return false;
    ChangeCount = counter;
    return true;
}

// Rewrites the whole list in place; the caller holds the list's write lock.
void TDataDirectoryLocks::WriteList() {
    if (LockingOff) return;
    // Past the counter of a short list seen on file too, so that nobody who read
    // that counter takes the rewritten list for the one it knows.
    const std::int32_t base = std::max(ChangeCount, SeenCounter);
    // With ChangeCount 5 and a damaged list seen at 9, the new counter is 10. After the largest
    // int32 it starts again at 1, since 0 means "nothing read".
    const std::int32_t counter = base == std::numeric_limits<std::int32_t>::max() ? 1 : base + 1;
    const std::vector<std::uint8_t> image = EncodeList(counter);
    {
        TFileAccessGuard<TEngineFile> access(LockFile);
        if (LockFile.Seek(0, 0) != 0) {
            RecordOSError();
            RaiseEngineError(VOVIDA_WRITEERR, {}, {}, DisplayName(), LockFile.Name);
        }
        LockFile.Write(image.data(), static_cast<std::int32_t>(image.size()));
        // A list rewritten over a damaged, longer one ends here.
        LockFile.Write(nullptr, 0);
    }
    LockFile.Flush();
    // Set after the write and flush have worked, so a failed write leaves the old count and the
    // next ReadList looks at the file again.
    ChangeCount = counter;
}

// The number is the new position plus 1, so entries must be appended in file order. Each entry is
// allocated on its own, which keeps pointers to it valid when the vector grows.
TDataTableLocks* TDataDirectoryLocks::AppendEntry(std::string_view Name) {
    Entries.push_back(std::make_unique<TDataTableLocks>(
        *this, static_cast<std::int32_t>(Entries.size() + 1), Name));
    TDataTableLocks* entry = Entries.back().get();
    // A range held for the whole database covers this entry's bytes already. Without the flags the
    // entry would try to lock them a second time.
    if (AllTransLocked) entry->Flags |= kTableTransLocked;
    if (AllWriteLocked) entry->Flags |= kTableWriteLocked;
    return entry;
}

// Ignores case and returns the position in the list, one less than the entry's number, or -1.
std::int32_t TDataDirectoryLocks::FindTable(std::string_view Name) const {
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (AnsiSameText(Entries[i]->GetName(), Name)) return static_cast<std::int32_t>(i);
    return -1;
}

TDataTableLocks* TDataDirectoryLocks::GetTableLocks(std::string_view Name) {
    // Names are only ever appended to the list, and the lock file can't be replaced
    // while it is open here: a table found in the list once keeps its entry, and
    // needs neither the list's lock nor a read of it.
    if (const std::int32_t known = FindTable(Name); known >= 0)
        return Entries[static_cast<std::size_t>(known)].get();
    // The write lock is taken before the list is read, not just before it is written: otherwise
    // two processes could both miss a table and give the same number to different ones.
    WriteLockList();
    try {
        // Picks up names that others appended, so a new entry gets the next free number. The
        // result isn't needed: after a cut list the names known so far count, and adding a table
        // writes them all back.
        ReadList();
        const std::int32_t found = FindTable(Name);
        TDataTableLocks* entry = nullptr;
        if (found >= 0) {
            entry = Entries[static_cast<std::size_t>(found)].get();
        } else {
            if (Entries.size() >= static_cast<std::size_t>(kMaxLockFileTables))
                Raise(VOVIDA_DATABASEFULL);
            entry = AppendEntry(Name);
            try {
                WriteList();
            } catch (...) {
                Entries.pop_back();  // it never reached the file
                throw;
            }
        }
        WriteUnlockList();
        return entry;
    } catch (...) {
        // Unlocks without raising, so that the error under way reaches the caller instead of a
        // second one from the unlock.
        if (ListWriteLocked) {
            const TDataEngine& engine = EngineOf(Directory);
            if (UnlockRange(engine.TransLockStart, engine.TableListLockSize))
                ListWriteLocked = false;
        }
        throw;
    }
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks: locks

void TDataDirectoryLocks::ReadLockList() {
    const TDataEngine& engine = EngineOf(Directory);
    std::uint16_t offset = 0;
    if (!LockRandomByte(offset, kListLockRetryCount, kListLockWaitTime, engine.TransLockStart))
        Raise(VOVIDA_LOCKREADLOCK);
    // Noted once the lock is held; ReadUnlockList needs exactly this offset to release the same
    // byte.
    ListReadOffset = offset;
}

void TDataDirectoryLocks::ReadUnlockList() {
    if (ListReadOffset == 0) return;
    if (!UnlockRandomByte(ListReadOffset, EngineOf(Directory).TransLockStart))
        Raise(VOVIDA_LOCKREADUNLOCK);
    ListReadOffset = 0;
}

void TDataDirectoryLocks::WriteLockList() {
    const TDataEngine& engine = EngineOf(Directory);
    if (!LockRange(kListLockRetryCount, kListLockWaitTime, engine.TransLockStart,
                   engine.TableListLockSize))
        Raise(VOVIDA_LOCKWRITELOCK);
    ListWriteLocked = true;
}

void TDataDirectoryLocks::WriteUnlockList() {
    if (!ListWriteLocked) return;
    const TDataEngine& engine = EngineOf(Directory);
    if (!UnlockRange(engine.TransLockStart, engine.TableListLockSize))
        Raise(VOVIDA_LOCKWRITEUNLOCK);
    ListWriteLocked = false;
}

// Locks the transaction bytes as one range that ends just below the list's lock region, then marks
// each entry as holding its own, so that TransLock and WriteLock on a single table don't ask for
// it again.
void TDataDirectoryLocks::TransLockAll() {
    const TDataEngine& engine = EngineOf(Directory);
    if (!LockRange(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime,
                   engine.TransLockStart - engine.TransLockSize, engine.TransLockSize))
        Raise(VOVIDA_TRANSLOCK);
    AllTransLocked = true;
    for (auto& entry : Entries) entry->Flags |= kTableTransLocked;
}

void TDataDirectoryLocks::TransUnlockAll() {
    if (!AllTransLocked) return;
    const TDataEngine& engine = EngineOf(Directory);
    // If this fails, AllTransLocked and the entries' flags stay set, so the state still matches
    // the lock and the destructor tries once more.
    if (!UnlockRange(engine.TransLockStart - engine.TransLockSize, engine.TransLockSize))
        Raise(VOVIDA_TRANSUNLOCK);
    AllTransLocked = false;
    for (auto& entry : Entries) entry->Flags &= static_cast<std::uint8_t>(~kTableTransLocked);
}

// The range begins where the slot of number 4096 lies, provided the engine's write start and size
// agree with the read values SlotStart uses. A failure is reported with the transaction lock's
// code, not the write lock's.
void TDataDirectoryLocks::WriteLockAll() {
    const TDataEngine& engine = EngineOf(Directory);
    if (!LockRange(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime,
                   engine.TableWriteLockStart - kMaxLockFileTables * engine.TableWriteLockSize,
                   engine.AllWriteLocksSize))
        Raise(VOVIDA_TRANSLOCK);
    AllWriteLocked = true;
    for (auto& entry : Entries) entry->Flags |= kTableWriteLocked;
}

void TDataDirectoryLocks::WriteUnlockAll() {
    if (!AllWriteLocked) return;
    const TDataEngine& engine = EngineOf(Directory);
    if (!UnlockRange(engine.TableWriteLockStart - kMaxLockFileTables * engine.TableWriteLockSize,
                     engine.AllWriteLocksSize))
        Raise(VOVIDA_TRANSUNLOCK);
    AllWriteLocked = false;
    for (auto& entry : Entries) entry->Flags &= static_cast<std::uint8_t>(~kTableWriteLocked);
}

// Makes a shared lock out of exclusive ones: each reader locks one random byte of the region, so
// readers seldom meet, while a writer that wants the whole region is kept out by any of them.
// Offset is set only on success.
bool TDataDirectoryLocks::LockRandomByte(std::uint16_t& Offset, std::uint32_t RetryCount,
                                         std::uint16_t WaitTime, std::int64_t RegionStart) {
    if (LockingOff) {
        // Not 0, because ReadUnlockList takes 0 for "not locked".
        Offset = 1;
        return true;
    }
    TDataEngine& engine = EngineOf(Directory);
    return TryLock(RetryCount, WaitTime, [&] {
        // Drawn anew on each try, so two readers that hit the same byte part ways on the next one.
        // Offset 1 is the region's first byte and 65534 the byte 65533 further on.
        std::uint32_t r = engine.Random(kRandomByteRange);
        if (r == 0) r = 1;
        if (!LockFile.LockRegion(true, RegionStart + r - 1, 1)) return false;
        Offset = static_cast<std::uint16_t>(r);
        return true;
    });
}

// Offset and RegionStart must be those of the matching LockRandomByte, as they name the one byte
// to release.
bool TDataDirectoryLocks::UnlockRandomByte(std::uint16_t Offset, std::int64_t RegionStart) {
    if (LockingOff) return true;
    return LockFile.LockRegion(false, RegionStart + Offset - 1, 1);
}

bool TDataDirectoryLocks::LockRange(std::uint32_t RetryCount, std::uint16_t WaitTime,
                                    std::int64_t Start, std::int64_t Length) {
    if (LockingOff) return true;
    return TryLock(RetryCount, WaitTime, [&] { return LockFile.LockRegion(true, Start, Length); });
}

// Start and Length must repeat those of the LockRange call, which is why callers work both out
// from the same engine settings.
bool TDataDirectoryLocks::UnlockRange(std::int64_t Start, std::int64_t Length) {
    if (LockingOff) return true;
    return LockFile.LockRegion(false, Start, Length);
}

}  // namespace vovida
