/*
 * Gives several users numbered handles on one file object, whose bytes lie on disk or in memory
 * pages. The base class hands out the handle IDs and keeps a table of locked byte regions, while
 * the physical file passes region calls on to the disk file functions. A physical file has one
 * disk handle and one position for all its handle IDs, opened with the first and closed with the
 * last; a memory file keeps a position per handle ID. AccessLock guards handles, positions and
 * contents and is recursive because these methods call one another; RegionLock guards the region
 * table.
 */
#include "storage/engine/base_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "storage/engine/engine_error.h"

namespace vovida {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The negative engine code of the calling thread's last operating-system error,
// kept as the pending error of the next raise.
std::int32_t OSFailure() {
    // The minus sign lets an error share the return value with handle IDs: callers such as Open
    // test for a result below 0.
    return -static_cast<std::int32_t>(RecordOSError());
}

// True for a region that starts at 0 or later and whose last byte fits 64 bits.
bool ValidRegion(std::int64_t Offset, std::int64_t Length) {
    // The sum Offset + Length is never formed, as it could overflow. At the highest 64-bit offset
    // a length of 1 passes (0 <= 0) and a length of 2 fails. Offset is tested first, since
    // subtracting a negative one would overflow too.
    return Offset >= 0 && Length > 0 &&
           Length - 1 <= std::numeric_limits<std::int64_t>::max() - Offset;
}

}  // namespace

// ---------------------------------------------------------------------------
// TBaseFile

std::uint16_t TBaseFile::GetHandleCount() {
    Guard lock(AccessLock);
    // The cast loses nothing, because AddHandle refuses a handle beyond 65535.
    return static_cast<std::uint16_t>(Handles.size());
}

// Returns an index into Handles, or -1. The index holds only while the caller keeps AccessLock,
// since a removal shifts the later entries down.
std::int32_t TBaseFile::FindHandle(std::int32_t HandleID) {
    Guard lock(AccessLock);
    for (std::size_t i = 0; i < Handles.size(); ++i)
        if (Handles[i].ID == HandleID) return static_cast<std::int32_t>(i);
    return -1;
}

// Returns the new ID, or a negative code when 65535 handles are open or the IDs have run out. IDs
// only rise and are not used again, even after CreateFile clears the list, so an ID kept from a
// closed handle can't match a newer one.
std::int32_t TBaseFile::AddHandle() {
    Guard lock(AccessLock);
    if (Handles.size() >= std::numeric_limits<std::uint16_t>::max() ||
        LastHandleID == std::numeric_limits<std::int32_t>::max())
        return -static_cast<std::int32_t>(VOVIDA_OSEMFILE);
    if (Handles.capacity() == 0) Handles.reserve(64);
    ++LastHandleID;
    // A new handle starts at position 0; only the memory file makes use of this position.
    Handles.push_back(THandle{LastHandleID, 0});
    return LastHandleID;
}

// An unknown ID changes nothing and gives false.
bool TBaseFile::RemoveHandle(std::int32_t HandleID) {
    Guard lock(AccessLock);
    const std::int32_t at = FindHandle(HandleID);
    if (at < 0) return false;
    Handles.erase(Handles.begin() + at);
    return true;
}

// The pointer goes straight into Handles and is spoilt by adding or removing a handle, so the
// caller must hold AccessLock for as long as it uses it.
TBaseFile::THandle* TBaseFile::HandleRecord(std::int32_t HandleID) {
    const std::int32_t at = FindHandle(HandleID);
    return at < 0 ? nullptr : &Handles[static_cast<std::size_t>(at)];
}

// Takes the whole region or nothing. Regions is keyed by start and its entries never overlap, so
// their ends rise with their starts. With 10..19 held, a request for 15..24 finds that entry, sees
// 19 >= 15 and fails; 20..24 is granted.
bool TBaseFile::LockRegion(std::int64_t Offset, std::int64_t Length) {
    if (!ValidRegion(Offset, Length)) return false;
    Guard lock(RegionLock);
    const std::int64_t end = Offset + (Length - 1);
    // Only the last region starting at or before End can reach Offset.
    if (auto after = Regions.upper_bound(end); after != Regions.begin()) {
        if (std::prev(after)->second.End >= Offset) return false;
    }
    Regions.emplace(Offset, TRegion{Offset, end, Length});
    return true;
}

// Start and length must both match one held region. A part of a region, or two regions at once, is
// refused here; UnlockRegions and UnlockRegionsWithin handle those.
bool TBaseFile::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
    Guard lock(RegionLock);
    const auto at = Regions.find(Offset);
    if (at == Regions.end() || at->second.Length != Length) return false;
    Regions.erase(at);
    return true;
}

// Releases a run of whole regions that together fill the range exactly. With 0..9 and 10..19 held,
// offset 0 and length 20 frees both; length 15 is refused because the second region ends past byte
// 14. The run is checked in full before anything is erased, so a refusal changes nothing.
bool TBaseFile::UnlockRegions(std::int64_t Offset, std::int64_t Length) {
    if (!ValidRegion(Offset, Length)) return false;
    Guard lock(RegionLock);
    const auto first = Regions.find(Offset);
    const std::int64_t end = Offset + (Length - 1);
    std::int64_t next = Offset;
    auto it = first;
    for (; it != Regions.end() && next <= end; ++it) {
        if (it->first != next || it->second.End > end) return false;
        next = it->second.End + 1;
    }
    // Catches a range with no region starting at Offset and a run that stops before the end of the
    // range.
    if (first == Regions.end() || next != end + 1) return false;
    Regions.erase(first, it);
    return true;
}

// Locks the bytes of the range that are still free and skips those already held, so held bytes are
// no failure. Each piece is added to Taken, which is not cleared first, and can be released later
// as a region of its own. With 10..19 and 30..39 held, a request for 15..34 takes just 20..29.
bool TBaseFile::LockFreeRegions(std::int64_t Offset, std::int64_t Length,
                                std::vector<TFileRegion>& Taken) {
    if (!ValidRegion(Offset, Length)) return false;
    Guard lock(RegionLock);
    const std::int64_t end = Offset + (Length - 1);
    auto take = [&](std::int64_t First, std::int64_t Last) {
        Regions.emplace(First, TRegion{First, Last, Last - First + 1});
        Taken.push_back({First, Last - First + 1});
    };
    std::int64_t next = Offset;
    // The region starting at or before Offset may reach into the range. If it covers all of it,
    // nothing is taken and the result is still true; otherwise the search starts behind it.
    if (auto at = Regions.upper_bound(Offset); at != Regions.begin()) {
        const std::int64_t heldEnd = std::prev(at)->second.End;
        if (heldEnd >= end) return true;
        if (heldEnd >= Offset) next = heldEnd + 1;
    }
    for (;;) {
        const auto after = Regions.lower_bound(next);
        const bool last = after == Regions.end() || after->first > end;
        const std::int64_t stop = last ? end : after->first - 1;
        // Two regions that touch leave no gap: stop is then next - 1 and nothing is taken.
        if (stop >= next) take(next, stop);
        // Leaving here when the held region reaches the end also keeps the next line from adding 1
        // to the highest possible offset.
        if (last || after->second.End >= end) return true;
        next = after->second.End + 1;
    }
}

// Releases exactly the given bytes, cutting through larger regions where needed. With 0..99 held,
// offset 40 and length 20 leaves 0..39 and 60..99. Every byte of the range must be held, or the
// result is false and nothing changes.
bool TBaseFile::UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length) {
    if (!ValidRegion(Offset, Length)) return false;
    Guard lock(RegionLock);
    const std::int64_t end = Offset + (Length - 1);
    // The region holding Offset is the last one that starts at or before it; none there means the
    // first byte is not held.
    auto first = Regions.upper_bound(Offset);
    if (first == Regions.begin()) return false;
    --first;
    auto it = first;
    std::int64_t reached = Offset - 1;  // the last byte covered so far
    for (; it != Regions.end() && reached < end; ++it) {
        // The first region only has to reach Offset; each later one must start right after the one
        // before, as a gap would be a byte not held.
        if (it == first ? it->second.End < Offset : it->first != reached + 1) return false;
        reached = it->second.End;
    }
    if (reached < end) return false;
    // Copies, because the erase destroys the entries. When one region covers the whole range, head
    // and tail are the same region and both remainders come from it.
    const TRegion head = first->second;
    const TRegion tail = std::prev(it)->second;
    Regions.erase(first, it);
    if (head.Start < Offset) Regions.emplace(head.Start, TRegion{head.Start, Offset - 1, Offset - head.Start});
    if (tail.End > end) Regions.emplace(end + 1, TRegion{end + 1, tail.End, tail.End - end});
    return true;
}

// ---------------------------------------------------------------------------
// TPhysicalFile

TPhysicalFile::~TPhysicalFile() {
    CloseHandle();
}

// Closes the disk file and forgets its position, but leaves the list of handle IDs alone. Calling
// it with nothing open is harmless, which CreateFile and Open rely on.
void TPhysicalFile::CloseHandle() {
    if (Handle != kInvalidFileHandle) CloseDiskFile(Handle);
    Handle = kInvalidFileHandle;
    HandleReadOnly = false;
    Position = 0;
}

// Finds the size by seeking to the end and leaves the shared position there, so a caller must Seek
// again before its next Read or Write. Gives -1 when no file is open.
std::int64_t TPhysicalFile::GetSize() {
    Guard lock(AccessLock);
    if (Handle == kInvalidFileHandle) return -1;
    const std::int64_t size = SeekDiskFile(Handle, 2, 0);
    if (size >= 0) Position = size;
    return size;
}

// Starts over with a new file: every handle ID given out earlier becomes unknown, and the
// read-only flags are cleared because the new file is opened for writing.
std::int32_t TPhysicalFile::CreateFile() {
    Guard lock(AccessLock);
    CloseHandle();
    Handles.clear();
    const TFileHandle created = CreateDiskFile(Name, Temporary, Hidden);
    if (created == kInvalidFileHandle) return OSFailure();
    Handle = created;
    HandleReadOnly = false;
    Position = 0;
    ReadOnly = false;
    ReadOnlyAttribute = false;
    const std::int32_t id = AddHandle();
    // Without a handle ID nobody could close the file, so it is closed here.
    if (id < 0) CloseHandle();
    return id;
}

// Only the first handle opens the disk file; later ones share it and so share the access it was
// opened with. The result is a handle ID or a negative error code.
std::int32_t TPhysicalFile::Open() {
    Guard lock(AccessLock);
    if (Handles.empty()) {
        CloseHandle();
        // The attribute found by an earlier opening may no longer hold, so it is read afresh.
        ReadOnlyAttribute = false;
        // The open itself finds the file and tells its read-only attribute: no
        // lookup of the name before it.
        bool attribute = false;
        TFileHandle opened = OpenDiskFile(Name, ReadOnly, Exclusive, Temporary, Hidden, attribute);
        if (opened == kInvalidFileHandle) {
            // A file that can't be written (a read-only share) is used read-only.
            // Any other failure stands: a sharing violation in particular, or a
            // file held exclusively for a moment would be opened read-only for
            // good once the holder let go.
            const int error = GetLastOSError();
            if (ReadOnly || (error != EACCES && error != EROFS && error != EPERM)) return OSFailure();
            opened = OpenDiskFile(Name, true, Exclusive, Temporary, Hidden, attribute);
            if (opened == kInvalidFileHandle) return OSFailure();
            ReadOnly = true;
        } else if (attribute && !ReadOnly) {
            // A file whose attribute says read-only is never held for writing, even
            // where the system would let this process write it.
            CloseDiskFile(opened);
            opened = OpenDiskFile(Name, true, Exclusive, Temporary, Hidden, attribute);
            if (opened == kInvalidFileHandle) return OSFailure();
        }
        // ReadOnlyAttribute is set only when the file's attribute is the cause, which tells this
        // case from a file that merely refused to be opened for writing.
        if (attribute) {
            ReadOnly = true;
            ReadOnlyAttribute = true;
        }
        Handle = opened;
        // Remembers how the shared disk handle was opened, so that a later Open can bring ReadOnly
        // into line with it.
        HandleReadOnly = ReadOnly;
        Position = 0;
    } else if (HandleReadOnly) {
        ReadOnly = true;
    }
    const std::int32_t id = AddHandle();
    // Closes the file only if this call opened it; other handles may still be using it.
    if (id < 0 && Handles.empty()) CloseHandle();
    return id;
}

// The disk file stays open until the last handle ID is gone. An unknown ID is ignored.
void TPhysicalFile::Close(std::int32_t HandleID) {
    Guard lock(AccessLock);
    RemoveHandle(HandleID);
    if (Handles.empty()) CloseHandle();
}

std::int32_t TPhysicalFile::Rename(const std::string& NewName) {
    Guard lock(AccessLock);
    // Name changes only once the rename has worked, so after a failure it still names the file on
    // disk.
    if (!RenameDiskFile(Name, NewName)) return OSFailure();
    Name = NewName;
    return 0;
}

std::int32_t TPhysicalFile::Delete() {
    Guard lock(AccessLock);
    if (!DeleteDiskFile(Name)) return OSFailure();
    return 0;
}

// The handle ID is not looked at: all handles move the same position. A Seek and the Read that
// depends on it must therefore not be parted by another handle's call.
std::int32_t TPhysicalFile::Read(std::int32_t /*HandleID*/, void* Buffer, std::int32_t Count) {
    Guard lock(AccessLock);
    if (Handle == kInvalidFileHandle) {
        SetLastOSError(EBADF);
        return -1;
    }
    const std::int32_t read = ReadDiskFileAt(Handle, Position, Buffer, Count);
    // The position moves by what was really read, and stays put on an error or at the end of the
    // file.
    if (read > 0) Position += read;
    return read;
}

std::int32_t TPhysicalFile::Write(std::int32_t /*HandleID*/, const void* Buffer,
                                  std::int32_t Count) {
    Guard lock(AccessLock);
    if (Handle == kInvalidFileHandle) {
        SetLastOSError(EBADF);
        return -1;
    }
    // A write of no bytes sets the file's size to the current position: after a Seek to 100 the
    // file becomes 100 bytes long.
    if (Count == 0) return SetDiskFileSize(Handle, Position) ? 0 : -1;
    const std::int32_t written = WriteDiskFileAt(Handle, Position, Buffer, Count);
    if (written > 0) Position += written;
    return written;
}

bool TPhysicalFile::Flush(std::int32_t /*HandleID*/) {
    Guard lock(AccessLock);
    if (Handle == kInvalidFileHandle) {
        SetLastOSError(EBADF);
        return false;
    }
    return FlushDiskFile(Handle);
}

std::int64_t TPhysicalFile::Seek(std::int32_t /*HandleID*/, int Origin, std::int64_t Offset) {
    Guard lock(AccessLock);
    if (Handle == kInvalidFileHandle) {
        SetLastOSError(EBADF);
        return -1;
    }
    if (Origin == 2) {
        const std::int64_t end = SeekDiskFile(Handle, 2, Offset);
        if (end >= 0) Position = end;
        return end;
    }
    // The position from the start or from the current one needs no system call.
    std::int64_t target = Position;
    // An Origin other than 0, 1 or 2 leaves the position and returns it. A sum that overflows is
    // made -1 so that it fails like any negative target: from position 100, an offset of -150
    // gives EINVAL and the position stays 100.
    if (Origin == 0) {
        target = Offset;
    } else if (Origin == 1 && __builtin_add_overflow(Position, Offset, &target)) {
        target = -1;
    }
    if (target < 0) {
        SetLastOSError(EINVAL);
        return -1;
    }
    Position = target;
    return Position;
}

bool TPhysicalFile::LockRegion(std::int64_t Offset, std::int64_t Length) {
    Guard lock(AccessLock);
    // The region table of the base class is not used here. With no file open the test stops before
    // the disk function is called, and the lock is refused.
    return Handle != kInvalidFileHandle && LockFileRegion(Handle, Offset, Length);
}

bool TPhysicalFile::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
    Guard lock(AccessLock);
    return Handle != kInvalidFileHandle && UnlockFileRegion(Handle, Offset, Length);
}

bool TPhysicalFile::UnlockRegions(std::int64_t Offset, std::int64_t Length) {
    Guard lock(AccessLock);
    return Handle != kInvalidFileHandle && UnlockFileRegions(Handle, Offset, Length);
}

bool TPhysicalFile::LockFreeRegions(std::int64_t Offset, std::int64_t Length,
                                    std::vector<TFileRegion>& Taken) {
    Guard lock(AccessLock);
    return Handle != kInvalidFileHandle && LockFreeFileRegions(Handle, Offset, Length, Taken);
}

bool TPhysicalFile::UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length) {
    Guard lock(AccessLock);
    return Handle != kInvalidFileHandle && UnlockFileRegionsWithin(Handle, Offset, Length);
}

bool TPhysicalFile::GetIdentity(TDiskFileIdentity& Identity) {
    Guard lock(AccessLock);
    return Handle != kInvalidFileHandle && GetDiskFileIdentity(Handle, Identity);
}

// Asks the open disk handle for the name and not the Name field; empty when nothing is open.
std::string TPhysicalFile::GetOpenedName() {
    Guard lock(AccessLock);
    return Handle == kInvalidFileHandle ? std::string() : GetDiskFileName(Handle);
}

// ---------------------------------------------------------------------------
// TMemoryFile

std::int64_t TMemoryFile::GetSize() {
    Guard lock(AccessLock);
    return Size;
}

// Drops the pages and all earlier handle IDs, so the file starts empty with one new handle.
std::int32_t TMemoryFile::CreateFile() {
    Guard lock(AccessLock);
    SetAllocatedSize(0);
    Size = 0;
    Handles.clear();
    return AddHandle();
}

std::int32_t TMemoryFile::Open() {
    return AddHandle();
}

// Unlike a physical file, the contents stay when the last handle goes, and a later Open finds them
// again.
void TMemoryFile::Close(std::int32_t HandleID) {
    RemoveHandle(HandleID);
}

std::int32_t TMemoryFile::Rename(const std::string& NewName) {
    Guard lock(AccessLock);
    Name = NewName;
    return 0;
}

std::int32_t TMemoryFile::Delete() {
    return 0;
}

std::int32_t TMemoryFile::Read(std::int32_t HandleID, void* Buffer, std::int32_t Count) {
    Guard lock(AccessLock);
    THandle* handle = HandleRecord(HandleID);
    // An unknown handle reads 0 bytes, just as the end of the file does; no error is set.
    if (!handle || Count <= 0) return 0;
    const std::int64_t start = handle->Position;
    if (start < 0 || start > Size) return 0;
    const std::int64_t count = std::min<std::int64_t>(Count, Size - start);
    handle->Position = start + count;
    auto* out = static_cast<std::uint8_t*>(Buffer);
    // The bytes are copied page by page because pages are separate blocks. With 10 bytes left in
    // the current page, a read of 30 copies 10 and then goes on at the start of the next page.
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t at = start + done;
        const std::int64_t inPage = at % kMemoryPageSize;
        const std::int64_t piece = std::min(count - done, kMemoryPageSize - inPage);
        std::memcpy(out + done, Pages[static_cast<std::size_t>(at / kMemoryPageSize)].get() + inPage,
                    static_cast<std::size_t>(piece));
        done += piece;
    }
    return static_cast<std::int32_t>(count);
}

std::int32_t TMemoryFile::Write(std::int32_t HandleID, const void* Buffer, std::int32_t Count) {
    Guard lock(AccessLock);
    THandle* handle = HandleRecord(HandleID);
    if (!handle || Count < 0) return 0;
    const std::int64_t start = handle->Position;
    if (start < 0) {
        SetLastOSError(EINVAL);
        return -1;
    }
    try {
        // Compared this way round, so that a position near the 64-bit limit can't overflow the sum
        // below.
        if (start > kMaxMemoryFileSize - Count) {
            SetLastOSError(ENOSPC);
            return -1;
        }
        const std::int64_t end = start + Count;
        if (Count == 0) {
            // The cut bytes are cleared because their pages stay allocated; otherwise the old data
            // would show again if the file grew back over them.
            if (start < Size) ZeroRange(start, Size);
            Size = start;
            SetAllocatedSize(start);
            return 0;
        }
        // New pages come unfilled: the write covers its part of them, zeros the rest.
        const std::int64_t grownFrom = AddUnfilledPages(end);
        // True only if pages were added. In those, the bytes before the write and the bytes after
        // it are zeroed; pages that were there before are left alone, which is why the first range
        // starts at grownFrom.
        if (AllocatedSize > grownFrom) {
            if (start > grownFrom) ZeroRange(grownFrom, start);
            ZeroRange(end, AllocatedSize);
        }
        const auto* in = static_cast<const std::uint8_t*>(Buffer);
        for (std::int64_t done = 0; done < Count;) {
            const std::int64_t at = start + done;
            const std::int64_t inPage = at % kMemoryPageSize;
            const std::int64_t piece = std::min<std::int64_t>(Count - done, kMemoryPageSize - inPage);
            std::memcpy(Pages[static_cast<std::size_t>(at / kMemoryPageSize)].get() + inPage,
                        in + done, static_cast<std::size_t>(piece));
            done += piece;
        }
        // A write inside the file must not shorten it, so the larger of the two ends counts.
        Size = std::max(Size, end);
        handle->Position = end;
        return Count;
    } catch (const std::bad_alloc&) {
        SetLastOSError(ENOMEM);
        return -1;
    }
}

bool TMemoryFile::Flush(std::int32_t /*HandleID*/) {
    return true;
}

std::int64_t TMemoryFile::Seek(std::int32_t HandleID, int Origin, std::int64_t Offset) {
    Guard lock(AccessLock);
    THandle* handle = HandleRecord(HandleID);
    // Negative or far positions are not refused here, unlike in the physical file. Write later
    // turns a negative one down with EINVAL, and a write past Size makes the file longer.
    if (!handle) return 0;
    // Positions wrap in unsigned arithmetic; one outside the file reads and writes nothing.
    const auto offset = static_cast<std::uint64_t>(Offset);
    switch (Origin) {
        case 0: handle->Position = Offset; break;
        case 1:
            handle->Position =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(handle->Position) + offset);
            break;
        case 2:
            handle->Position = static_cast<std::int64_t>(static_cast<std::uint64_t>(Size) + offset);
            break;
        default: break;
    }
    return handle->Position;
}

// Adds pages until N bytes fit, and never gives single pages back: a smaller N above 0 changes
// nothing, and 0 or less frees them all. Size is left to the caller.
bool TMemoryFile::SetAllocatedSize(std::int64_t N) {
    Guard lock(AccessLock);
    if (N <= 0) {
        Pages.clear();
        AllocatedSize = 0;
        return true;
    }
    if (N > kMaxMemoryFileSize) return false;
    ZeroRange(AddUnfilledPages(N), AllocatedSize);
    return true;
}

// Returns the allocated size from before the call, which tells the caller where the new pages
// begin. Their bytes are indeterminate until the caller fills them. The caller holds AccessLock
// and has checked N against the size limit.
std::int64_t TMemoryFile::AddUnfilledPages(std::int64_t N) {
    const std::int64_t grownFrom = AllocatedSize;
    // Rounds up to whole pages: 1 byte needs one page, exactly one page needs one, and one byte
    // more needs two.
    const std::int64_t wanted = (N + kMemoryPageSize - 1) / kMemoryPageSize * kMemoryPageSize;
    try {
        while (AllocatedSize < wanted) {
            Pages.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kMemoryPageSize));
            AllocatedSize += kMemoryPageSize;
        }
    } catch (const std::bad_alloc&) {
        // No unfilled page stays behind.
        Pages.resize(static_cast<std::size_t>(grownFrom / kMemoryPageSize));
        AllocatedSize = grownFrom;
        throw;
    }
    return grownFrom;
}

std::int64_t TMemoryFile::GetAllocatedSize() {
    Guard lock(AccessLock);
    return AllocatedSize;
}

void TMemoryFile::ZeroRange(std::int64_t From, std::int64_t To) {
    // Clipped so that the loop can't index past the last page; an empty or reversed range does
    // nothing.
    To = std::min(To, AllocatedSize);
    while (From < To) {
        const std::int64_t inPage = From % kMemoryPageSize;
        const std::int64_t piece = std::min(To - From, kMemoryPageSize - inPage);
        std::memset(Pages[static_cast<std::size_t>(From / kMemoryPageSize)].get() + inPage, 0,
                    static_cast<std::size_t>(piece));
        From += piece;
    }
}

}  // namespace vovida
