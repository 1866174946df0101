// The base file layer: one shared object per file of the process, whatever the
// number of sessions, tables and cursors that use it. TPhysicalFile is a disk file
// with one operating-system handle; TMemoryFile is a file of the in-memory database
// "Memory", held in 65,536-byte pages.
//
// The engine's open-file registry (data_engine.h) makes, names and frees these
// objects; users reach them through engine file handles (engine_file.h), each of
// which holds one handle id here. Nothing in this layer raises: operations return
// byte counts, Booleans or the negative of an engine error code.
//
// Handles: ids start at 1 and are never reused in the object's life. A memory file
// keeps one position per handle; a disk file has one operating-system file pointer
// for all its handles, so a caller holds the access lock across a seek and the read
// or write that follows (TFileAccessGuard).
//
// Byte-range locks: a disk file takes operating-system locks, seen by every handle
// of every process; a memory file keeps a sorted list of locked regions, seen by
// every handle of the process (its only user). Either way a lock fails on any
// overlap with a locked region, the same handle included, and an unlock must name
// exactly a locked region.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/lib/os_layer.h"

namespace vovida {

class TBaseFile {
  public:
    TBaseFile() = default;
    virtual ~TBaseFile() = default;
    TBaseFile(const TBaseFile&) = delete;
    TBaseFile& operator=(const TBaseFile&) = delete;

    // The current size in bytes; a disk file asks the operating system (which moves
    // its file pointer to the end: hold the access lock). -1 when that fails.
    virtual std::int64_t GetSize() = 0;
    // Creates the file anew, empty and held exclusively, and adds a handle: the new
    // handle id, or a negative engine code.
    virtual std::int32_t CreateFile() = 0;
    // Adds a handle (a disk file opens the operating-system file on its first one):
    // the new handle id, or a negative engine code.
    virtual std::int32_t Open() = 0;
    // Removes the handle; an unknown id is ignored. A disk file closes its
    // operating-system file with the last handle.
    virtual void Close(std::int32_t HandleID) = 0;
    // Moves the file to NewName and takes that name: 0 or a negative engine code.
    virtual std::int32_t Rename(const std::string& NewName) = 0;
    // Removes the file from its storage: 0 or a negative engine code. The registry
    // frees the object afterwards.
    virtual std::int32_t Delete() = 0;
    // Reads up to Count bytes at the handle's position: the count read (0 at the end
    // and for an unknown handle), -1 on failure.
    virtual std::int32_t Read(std::int32_t HandleID, void* Buffer, std::int32_t Count) = 0;
    // Writes Count bytes at the handle's position: the count written, 0 for an
    // unknown handle, -1 on failure. A Count of 0 cuts or extends the file at the
    // position and returns 0 (-1 when that fails).
    virtual std::int32_t Write(std::int32_t HandleID, const void* Buffer, std::int32_t Count) = 0;
    // Brings the written data to stable storage: true on success.
    virtual bool Flush(std::int32_t HandleID) = 0;
    // Moves the handle's position: origin 0 from the start, 1 from the current
    // position, 2 from the end. Returns the new position (-1 when a disk seek
    // fails); another origin leaves the position as it is; 0 for an unknown handle.
    virtual std::int64_t Seek(std::int32_t HandleID, int Origin, std::int64_t Offset) = 0;
    // Locks Length bytes from Offset; false on any overlap with a locked region.
    virtual bool LockRegion(std::int64_t Offset, std::int64_t Length);
    // Unlocks a region locked by LockRegion with the same Offset and Length.
    virtual bool UnlockRegion(std::int64_t Offset, std::int64_t Length);
    // Unlocks at once the regions that together cover exactly Length bytes from
    // Offset (each locked by LockRegion); false, nothing unlocked, when they don't.
    virtual bool UnlockRegions(std::int64_t Offset, std::int64_t Length);
    // Locks, each as a region of its own, the parts of Length bytes from Offset that
    // no region locked through any handle of the process covers, nor (disk file)
    // another process's lock; appends them to Taken, lowest first. False only for an
    // Offset and Length that are no region, or a closed file.
    virtual bool LockFreeRegions(std::int64_t Offset, std::int64_t Length,
                                 std::vector<TFileRegion>& Taken);
    // Unlocks Length bytes from Offset, which locked regions must cover without a
    // gap; the parts of those regions outside them stay locked, as regions of their
    // own. False, nothing unlocked, when a byte is not covered so.
    virtual bool UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length);
    // Fills Identity for an open disk file; false for a memory file, a closed one or
    // when the system can't tell.
    virtual bool GetIdentity(TDiskFileIdentity& /*Identity*/) { return false; }
    // The name of an open disk file as the disk spelled it at the open; empty for a
    // memory file or a closed one.
    virtual std::string GetOpenedName() { return {}; }

    // The access lock, re-entrant, which serialises every operation on the file.
    void LockAccess() { AccessLock.lock(); }
    void UnlockAccess() { AccessLock.unlock(); }

    // Number of open handles.
    std::uint16_t GetHandleCount();
    // Position of the handle in the handle list, -1 when there is none.
    std::int32_t FindHandle(std::int32_t HandleID);

    // Opening flags, set by the registry before the first open.
    bool Exclusive = false;          // opened for exclusive use
    bool ReadOnly = false;           // open read-only (also set by an open that can't write)
    bool ReadOnlyAttribute = false;  // read-only because the disk file is marked read-only
    bool Temporary = false;          // created or opened as a temporary file
    bool Hidden = false;             // created or opened as a hidden file
    std::string Name;                // full path, or the name in the in-memory database

  protected:
    // One open handle.
    struct THandle {
        std::int32_t ID;        // handle id
        std::int64_t Position;  // read/write position (memory files)
    };
    // One locked region of a memory file.
    struct TRegion {
        std::int64_t Start;   // first byte
        std::int64_t End;     // last byte (Start + Length - 1)
        std::int64_t Length;  // bytes locked
    };

    // Appends a handle at position 0 and returns its id; -11012 when the file
    // already has the most handles a count can hold.
    std::int32_t AddHandle();
    // Removes the handle; false when it is unknown.
    bool RemoveHandle(std::int32_t HandleID);
    // The handle's record, nullptr when unknown. Caller holds the access lock.
    THandle* HandleRecord(std::int32_t HandleID);

    std::recursive_mutex AccessLock;  // guards the handles, the size and every operation
    std::recursive_mutex RegionLock;  // guards Regions
    std::vector<THandle> Handles;     // open handles in the order they were added
    std::map<std::int64_t, TRegion> Regions;  // locked regions of a memory file, by first byte
    std::int32_t LastHandleID = 0;    // last id given out
};

// A disk file: one operating-system handle shared by all its engine handles.
class TPhysicalFile : public TBaseFile {
  public:
    TPhysicalFile() = default;
    ~TPhysicalFile() override;

    std::int64_t GetSize() override;
    std::int32_t CreateFile() override;
    // The first open finds the read-only attribute, opens read/write and, when that
    // fails, read-only (setting ReadOnly). A later open reports ReadOnly whenever
    // the operating-system handle was opened read-only, whatever was asked.
    std::int32_t Open() override;
    void Close(std::int32_t HandleID) override;
    std::int32_t Rename(const std::string& NewName) override;
    std::int32_t Delete() override;
    std::int32_t Read(std::int32_t HandleID, void* Buffer, std::int32_t Count) override;
    std::int32_t Write(std::int32_t HandleID, const void* Buffer, std::int32_t Count) override;
    bool Flush(std::int32_t HandleID) override;
    std::int64_t Seek(std::int32_t HandleID, int Origin, std::int64_t Offset) override;
    bool LockRegion(std::int64_t Offset, std::int64_t Length) override;
    bool UnlockRegion(std::int64_t Offset, std::int64_t Length) override;
    bool UnlockRegions(std::int64_t Offset, std::int64_t Length) override;
    bool LockFreeRegions(std::int64_t Offset, std::int64_t Length,
                         std::vector<TFileRegion>& Taken) override;
    bool UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length) override;
    bool GetIdentity(TDiskFileIdentity& Identity) override;
    std::string GetOpenedName() override;

  private:
    // Closes the operating-system handle when one is open.
    void CloseHandle();

    TFileHandle Handle = kInvalidFileHandle;  // the operating-system handle, -1 when closed
    bool HandleReadOnly = false;              // Handle was opened for reading only
    // The handle's position: reads and writes go to it with positioned calls, so that
    // a seek costs no system call (only a seek from the end asks the system).
    std::int64_t Position = 0;
};

// A file of the in-memory database, in zero-filled pages of kMemoryPageSize bytes:
// byte n lies in page n div kMemoryPageSize at n mod kMemoryPageSize.
class TMemoryFile : public TBaseFile {
  public:
    static constexpr std::int64_t kMemoryPageSize = 65536;
    // The largest in-memory file: the largest table file the engine allows.
    static constexpr std::int64_t kMaxMemoryFileSize = 128'000'000'000LL;

    TMemoryFile() = default;

    std::int64_t GetSize() override;
    // Frees every page, sets the size to 0 and adds a handle.
    std::int32_t CreateFile() override;
    std::int32_t Open() override;
    void Close(std::int32_t HandleID) override;
    std::int32_t Rename(const std::string& NewName) override;
    std::int32_t Delete() override;
    // Reads what lies between the position and the size; the position moves on by
    // the count read.
    std::int32_t Read(std::int32_t HandleID, void* Buffer, std::int32_t Count) override;
    // Writes at the position, growing the size and the pages as needed; bytes of a
    // gap read as zeros. A Count of 0 sets the size to the position: the bytes cut
    // off read as zeros should the file grow over them again. -1 when the file
    // would pass kMaxMemoryFileSize or memory runs out.
    std::int32_t Write(std::int32_t HandleID, const void* Buffer, std::int32_t Count) override;
    bool Flush(std::int32_t HandleID) override;
    std::int64_t Seek(std::int32_t HandleID, int Origin, std::int64_t Offset) override;

    // Grows the pages to cover N bytes (rounded up to whole pages); never shrinks
    // them for a smaller N above 0; N of 0 frees every page. False (nothing
    // allocated) for N above kMaxMemoryFileSize.
    bool SetAllocatedSize(std::int64_t N);
    // The bytes the pages cover, a multiple of kMemoryPageSize.
    std::int64_t GetAllocatedSize();

  private:
    // Appends pages, their bytes unset, until they cover N bytes (rounded up to
    // whole pages); when memory runs out none of them stays (std::bad_alloc
    // passes on). Returns the bytes the pages covered before.
    std::int64_t AddUnfilledPages(std::int64_t N);
    // Zero-fills the bytes [From, To) that pages cover.
    void ZeroRange(std::int64_t From, std::int64_t To);

    std::vector<std::unique_ptr<std::uint8_t[]>> Pages;  // the file's bytes
    std::int64_t AllocatedSize = 0;                      // Pages.size() * kMemoryPageSize
    std::int64_t Size = 0;                               // current size in bytes
};

// Holds the access lock of a file object (TBaseFile or an engine file handle) for
// the lifetime of the guard.
template <class TFile>
class TFileAccessGuard {
  public:
    explicit TFileAccessGuard(TFile& File) : File(File) { File.LockAccess(); }
    ~TFileAccessGuard() { File.UnlockAccess(); }
    TFileAccessGuard(const TFileAccessGuard&) = delete;
    TFileAccessGuard& operator=(const TFileAccessGuard&) = delete;

  private:
    TFile& File;  // entered in the constructor, left in the destructor
};

}  // namespace vovida
