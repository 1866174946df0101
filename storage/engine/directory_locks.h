// The lock file of a database folder and the byte-range locks through which several
// processes, and several sessions of one process, share the folder's tables.
//
// No lock byte ever holds data: a lock is only the claim on a byte range far beyond
// the end of the file, so every lock goes with the handle that took it and with a
// process that dies. TDataDirectoryLocks is the lock file of one open database
// (owned by its TDataDirectory); TDataTableLocks is one table's entry in it, used by
// the open table of that name in that database object.
//
// Lock file (the engine's LockFileName, "vovida.lck", in the folder; all integers
// little-endian):
//
//   Offset  Size   Field
//   0       4      change counter (signed 32-bit): raised by one at every write of
//                  the file; 2147483647 is followed by 1
//   4       4      list length N: the bytes from offset 4 to the end (N counts its
//                  own 4 bytes)
//   8       N - 4  table names one after the other, each a length byte and that many
//                  characters (no terminator, no padding)
//
// A table's number is its 1-based position in the list. Names are kept without
// extension, in the spelling in which each was first entered, and compare without
// regard to case (by the fixed Windows-1252 case table, so that every process
// agrees). Entries are only appended: a table keeps its number as long as the file
// exists, also after it is deleted or renamed. At most 4096 names fit.
//
// The file appears whole or not at all: its creator writes it under a temporary
// name and renames it into place (a rename that never replaces a file), and every
// later write is one write of the whole list under the table-list write lock. A
// list that reads short (empty, cut, or a length that runs past the end) is not
// taken: the opener tries again, and the next write under the write lock rewrites
// the list whole.
//
// Lock regions (B = the engine's DirectoryLockBase and RecordLockBase: 4294967295
// without large files, 9223372036854775807 with them; M = MaxTableRecordCount;
// n = table number 1 to 4096; all offsets 64-bit).
//
// In the lock file:
//
//   Lock                      First byte                         Length
//   table-list lock           B - 65535                          65535 (a reader one
//                                                                random byte of it)
//   transaction byte of n     B - 65535 - n                      1
//   all transaction bytes     B - 65535 - 4096                   4096
//   read lock of n            S(n) + r - 1, r random 1..65534    1
//   write lock of n           S(n) = B - 65535 - 4096 - n*65535  65535
//   all write locks           B - 65535 - 4096 - 4096*65535      4096 * 65535
//
// In a table's data file (data_file.h): record r at B - r; the table lock the M
// bytes from B - M; semaphore s (1 to 1024) at B - M - s.
//
// Readers of a table hold single random bytes of its slot, which a writer's lock of
// the whole slot collides with, so any number of readers coexist and a writer
// learns of every reader with one range lock. Tries and waits come from the
// engine's settings (TableReadLock..., TableWriteLock..., TableTransLock...); the
// table-list locks try 32768 times 3 ms apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/engine_file.h"

namespace vovida {

class TDataDirectory;
class TDataDirectoryLocks;

constexpr std::int32_t kMaxLockFileTables = 4096;  // names the lock file holds
// Flags of a table's entry: what this database object holds.
constexpr std::uint8_t kTableReadLocked = 1;
constexpr std::uint8_t kTableWriteLocked = 2;
constexpr std::uint8_t kTableTransLocked = 4;

// One table's entry in the lock file. Each lock call raises on failure (10225 to
// 10230) with the entry's name and the database's display name.
class TDataTableLocks {
  public:
    TDataTableLocks(TDataDirectoryLocks& Owner, std::int32_t Number, std::string_view Name);
    TDataTableLocks(const TDataTableLocks&) = delete;
    TDataTableLocks& operator=(const TDataTableLocks&) = delete;

    // False, doing nothing, while any of the read, write and transaction locks is
    // held; else takes a random byte of the table's slot and returns true.
    bool ReadLock();
    // Releases the read byte when it is held.
    void ReadUnlock();
    // False at once while the write lock is held. With WithTransLock and the
    // transaction byte not held, takes that byte first. Then takes the whole slot (a
    // read byte this entry holds is given up first: the slot covers it). True only
    // when this call took the transaction byte; when the slot can't be taken, a
    // transaction byte taken here is released again before 10227 rises.
    bool WriteLock(bool WithTransLock);
    // Releases the slot when held, then, with WithTransLock, the transaction byte
    // when held.
    void WriteUnlock(bool WithTransLock);
    // False while the transaction byte is held; else takes it and returns true.
    bool TransLock();
    // Releases the transaction byte when held.
    void TransUnlock();

    std::int32_t GetTableNumber() const { return Number; }
    const std::string& GetName() const { return Name; }
    void SetName(std::string_view NewName);
    // The database's display name, for messages.
    std::string GetDatabaseName() const;
    // The flags held (kTableReadLocked, kTableWriteLocked, kTableTransLocked).
    std::uint8_t GetFlags() const { return Flags; }
    bool Holds(std::uint8_t Flag) const { return (Flags & Flag) != 0; }
    // Notes that the transaction byte is held through the database's hold of every
    // transaction byte (a transaction over the whole database).
    void NoteTransLockHeld() { Flags |= kTableTransLocked; }
    // Releases whatever the flags say this entry holds (not what a whole-database
    // transaction holds through the lock file), ignoring failures; for closing.
    void ReleaseAllQuietly() noexcept;

  private:
    friend class TDataDirectoryLocks;

    // S(n): the first byte of the table's slot.
    std::int64_t SlotStart() const;
    // The table's transaction byte.
    std::int64_t TransByte() const;
    // Raises Code with the entry's name and the database's display name.
    [[noreturn]] void Raise(std::uint16_t Code) const;

    TDataDirectoryLocks& Owner;  // the lock file the entry belongs to
    std::int32_t Number;         // the table's number, 1 to 4096
    std::string Name;            // the table's name as listed
    std::uint8_t Flags = 0;      // locks held by this database object
    std::uint16_t ReadOffset = 0;  // r of the read byte held (1 to 65534)
};

class TDataDirectoryLocks {
  public:
    // The lock file of Directory, not yet open; Open follows.
    explicit TDataDirectoryLocks(TDataDirectory& Directory);
    // Releases every lock still held through this object, ignoring failures, and
    // closes the file.
    ~TDataDirectoryLocks();
    TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
    TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

    // Opens the lock file, creating it (numbering the folder's tables) when there is
    // none. Locking is off when the file can't be created or opened, or can't be
    // written (read-only); the database is then read-only. Raises nothing.
    void Open();
    // Reads the list into the entries when the change counter moved: new names are
    // appended, existing entries kept. False (nothing taken beyond the whole names
    // read, the counter not remembered) when the list reads short. True while
    // locking is off.
    bool ReadList();
    // Writes the whole list with the counter raised by one and flushes it to disk.
    // Nothing while locking is off.
    void WriteList();
    // The entry of Name, appended to the file (under the table-list write lock) when
    // the name is new; 9480 when the file already holds 4096 names.
    TDataTableLocks* GetTableLocks(std::string_view Name);
    // The 0-based position of the first entry named Name (case ignored), -1 when none.
    std::int32_t FindTable(std::string_view Name) const;

    // The table-list lock: a reader's random byte or a writer's whole region.
    // Raise 10221 to 10224 with the database's display name.
    void ReadLockList();
    void ReadUnlockList();
    void WriteLockList();
    void WriteUnlockList();
    // The 4096 transaction bytes, or the 4096 write slots, at once; they set or
    // clear the transaction (write) flag of every entry, and entries added while they
    // are held get it too. 10229 and 10230 with the database's display name.
    void TransLockAll();
    void TransUnlockAll();
    void WriteLockAll();
    void WriteUnlockAll();

    // The primitives; each returns true at once while locking is off. A lock is
    // tried at most RetryCount + 1 times, WaitTime milliseconds apart.
    // LockRandomByte locks the byte RegionStart + r - 1 for a random r from 1 to
    // 65534 (a new one at each try) and gives r back in Offset.
    bool LockRandomByte(std::uint16_t& Offset, std::uint32_t RetryCount, std::uint16_t WaitTime,
                        std::int64_t RegionStart);
    bool UnlockRandomByte(std::uint16_t Offset, std::int64_t RegionStart);
    bool LockRange(std::uint32_t RetryCount, std::uint16_t WaitTime, std::int64_t Start,
                   std::int64_t Length);
    bool UnlockRange(std::int64_t Start, std::int64_t Length);

    // Whether locking is off (the database is read-only).
    bool IsLockingOff() const { return LockingOff; }
    TDataDirectory& GetDirectory() const { return Directory; }
    // The entries in table-number order.
    const std::vector<std::unique_ptr<TDataTableLocks>>& GetEntries() const { return Entries; }
    // The change counter last read or written.
    std::int32_t GetChangeCount() const { return ChangeCount; }
    // The lock file handle.
    TEngineFile& GetLockFile() { return LockFile; }

  private:
    friend class TDataTableLocks;

    // Writes a new lock file numbering the folder's tables, under a temporary name
    // renamed into place. False (entries emptied) when that fails, also because
    // another opener's file came first.
    bool CreateLockFile();
    // The file image of the entries with Counter.
    std::vector<std::uint8_t> EncodeList(std::int32_t Counter) const;
    // Appends an entry numbered after the last one.
    TDataTableLocks* AppendEntry(std::string_view Name);
    // The database's display name, for messages.
    std::string DisplayName() const;
    [[noreturn]] void Raise(std::uint16_t Code) const;

    TDataDirectory& Directory;  // the owning database
    TEngineFile LockFile;       // the lock file, in memory for the in-memory database
    std::int32_t ChangeCount = 0;  // the counter last read or written
    std::int32_t SeenCounter = 0;  // the counter last found on file, also of a short list
    std::uint16_t ListReadOffset = 0;  // r of the table-list read byte held, 0 when none
    bool ListWriteLocked = false;      // the table-list region is held
    bool AllTransLocked = false;       // the 4096 transaction bytes are held
    bool AllWriteLocked = false;       // the 4096 write slots are held
    bool LockingOff = false;           // every lock succeeds at once; the database is read-only
    std::vector<std::unique_ptr<TDataTableLocks>> Entries;  // by table number
};

}  // namespace vovida
