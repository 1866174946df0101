// Buffered table files: a table file is a 512-byte header followed by fixed-size
// elements (record slots, index pages or BLOB blocks), numbered from 1. A
// TBufferedFile caches element buffers (TBuffer) with a recency list, reads runs of
// consecutive elements in one read (read-ahead), writes runs of dirty elements that
// lie close together in one write, and notices other users' changes through the
// header's change counter. The data, index and BLOB file formats derive from it and
// fill in the per-format hooks (the pure virtual members below).
//
// Element n occupies GetElementSize() bytes from
//   GetFirstElementOffset() + (n - 1) * GetElementSize().
//
// Common header (first 512 bytes of every data, index and BLOB file, little-endian):
//
//   Offset  Size  Field
//   0       4     change counter (signed 32-bit): raised by one on every header
//                 write, with wrap
//   4       4     reserved, zero
//   8       1     format version: 6 for files this system writes
//   9       16    signature digest: the MD5 digest of the engine's signature text
//                 when the file was created
//   25      487   format-specific fields
//
// Cache rules: a pinned or a dirty buffer is never evicted; a read-ahead run never
// overwrites a cached buffer that is dirty or pinned; nothing is written while the
// table is in a transaction (the cache grows instead, and TrimCache shrinks it
// afterwards); a buffer turns clean only after its bytes were written (a failed
// write leaves it dirty and raises 9218); a buffer whose bytes don't load (a damaged
// element) leaves the cache as its error rises.
//
// Every write in place (elements, header, definitions) and every cut goes through
// the owning table first (BeforeWrite, DeferCut), whose rollback journal keeps what
// it overwrites (rollback_journal.h).
//
// A buffered file has no lock of its own: the open table that owns it serialises
// its users. Only the shared file's access lock is taken, across each seek and the
// read or write that follows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/buffered_file_callbacks.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/summary_bitmap.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

class TBufferedFile;

// Size of the common header of the table files.
constexpr std::int32_t kTableHeaderSize = 512;
// Format version of the table files this system writes.
constexpr std::uint8_t kTableFileVersion = 6;
// Read-ahead directions of TBufferedFile::GetBuffer.
constexpr int kReadDirectionNone = 0;
constexpr int kReadDirectionForward = 1;
constexpr int kReadDirectionBackward = 2;
// The memory a cached buffer object costs beside its image, as the cache limits
// reckon it (not the size of the C++ objects): a record, and a page or block.
constexpr std::int32_t kRecordObjectSize = 36;
constexpr std::int32_t kPageObjectSize = 56;
constexpr std::int32_t kBlockObjectSize = 56;

// One cached element: its image (GetBufferSize bytes of the owner), its number, a
// dirty flag and a pin count. Kinds of elements derive from it and override how the
// image is made from and turned into the element's bytes on file.
class TBuffer {
  public:
    // A clean buffer of element 0 with a zeroed image of the owner's buffer size.
    explicit TBuffer(TBufferedFile& Owner);
    virtual ~TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Takes the dirty flag, the element number and the image (up to the smaller
    // image size) of Other.
    virtual void Assign(const TBuffer& Other);
    // Copies GetImageSize() bytes into the image and sets the buffer dirty.
    virtual void SetImage(const std::uint8_t* Bytes);
    // Copies the image out (GetImageSize() bytes).
    virtual void GetImage(std::uint8_t* Bytes) const;
    // Zeroes the image and sets the buffer clean. IndexNumber tells an index page
    // which index's key layout it takes.
    virtual void Clear(std::int32_t IndexNumber);
    // Fills the image from the element's bytes as read from the file (the owner's
    // element size) and sets the buffer clean.
    virtual void LoadFromFile(const std::uint8_t* FileBytes);
    // Produces the element's bytes to write (the owner's element size) from the
    // image. The cache sets the buffer clean once those bytes are written.
    virtual void SaveToFile(std::uint8_t* FileBytes) const;
    // Whether the images are equal.
    virtual bool SameAs(const TBuffer& Other) const;
    virtual bool SameAsData(const std::uint8_t* Bytes) const;

    // Counts a user; a pinned buffer is never evicted.
    void Pin();
    // Ends a use; never below 0.
    void Unpin();
    // Marks the image changed, to be written (and the owner's cache changed).
    inline void SetDirty();
    // Whether the image changed since it was loaded or written, and how many users
    // hold the buffer.
    bool IsDirty() const { return Dirty; }
    std::uint16_t GetPinCount() const { return PinCount; }

    std::uint8_t* GetImageBytes() { return Image.data(); }
    const std::uint8_t* GetImageBytes() const { return Image.data(); }
    std::int32_t GetImageSize() const { return static_cast<std::int32_t>(Image.size()); }
    TBufferedFile& GetOwner() const { return *Owner; }

    std::int32_t ElementNumber = 0;  // the element held, from 1 (0 for none)

  protected:
    // Marks the image as matching the element's bytes on file.
    void SetClean() {
        if (Dirty) SetDirtyFlag(false);
    }
    // Takes Other's dirty flag, element number and whole image (resized to it), for
    // kinds whose image size follows their contents.
    void AssignWholeImage(const TBuffer& Other);
    // The element's Size bytes as read from the file: FileBytes itself when the
    // owner's elements are plain, else a deciphered copy kept in Copy.
    const std::uint8_t* DecipheredElement(const std::uint8_t* FileBytes, std::int32_t Size,
                                          std::vector<std::uint8_t>& Copy) const;

    TBufferedFile* Owner;             // the file whose element this is (never nullptr)
    std::vector<std::uint8_t> Image;  // the element's image

  private:
    friend class TBufferedFile;
    // Sets the dirty flag and tells the owner, whose victim and dirty lists follow
    // it.
    void SetDirtyFlag(bool Value);

    bool Dirty = false;          // changed since it was loaded or written
    std::uint16_t PinCount = 0;  // users holding the buffer
    TBuffer* Older = nullptr;    // recency list: toward the least recent
    TBuffer* Newer = nullptr;    // recency list: toward the most recent
    std::uint32_t Position = 0;  // its place in the owner's recency positions
    bool Linked = false;         // in the owner's recency list (cached)
    bool InDirtyList = false;        // in the owner's dirty list
    TBuffer* PriorDirty = nullptr;   // dirty list, in no order
    TBuffer* NextDirty = nullptr;
    bool Dropped = false;        // dropped from the cache while pinned; spare at release
};

// The cached buffers of a file by element number (from 1), owning them: open
// addressing with linear probing over a power-of-two table kept at most half full;
// a removal moves the entries after it back, so a lookup never passes deleted
// entries.
class TElementTable {
  public:
    TElementTable() = default;
    TElementTable(const TElementTable&) = delete;
    TElementTable& operator=(const TElementTable&) = delete;

    // The buffer of Element, nullptr when none.
    TBuffer* Find(std::int32_t Element) const;
    // Asks the processor to fetch the slot Element's lookup starts at.
    void Prefetch(std::int32_t Element) const;
    // Takes Buffer under its element number; false (Buffer given back untouched in
    // the argument) when that number is taken.
    bool Insert(std::unique_ptr<TBuffer>& Buffer);
    // Gives up the buffer of Element, nullptr when none.
    std::unique_ptr<TBuffer> Remove(std::int32_t Element);
    std::size_t Size() const { return Count; }
    // Calls Visit(owned buffer) for every buffer, then holds none.
    template <class F>
    void Drain(F&& Visit) {
        for (std::unique_ptr<TBuffer>& buffer : Values)
            if (buffer) Visit(buffer);
        Keys.clear();
        Values.clear();
        Count = 0;
    }

  private:
    std::size_t Home(std::int32_t Element) const;
    void Grow();

    // Probes read only the compact key array; the buffer is fetched on a hit.
    std::vector<std::int32_t> Keys;                // element numbers, 0 for a free slot
    std::vector<std::unique_ptr<TBuffer>> Values;  // the buffers, slot for slot
    std::size_t Count = 0;                         // buffers held
};

class TBufferedFile : public TEngineFile {
  public:
    // A closed file owned by Table (nullptr for a file outside any table: no
    // transaction, no written flag, no forced flushes).
    TBufferedFile(TDataEngine& Engine, TBufferedFileTable* Table);
    ~TBufferedFile() override;

    // The file's name on disk without its folder (as ResolveFileName finds it),
    // looked up once for each name the file takes.
    const std::string& GetNameOnDisk();

    // The owning table's display name (the name its errors report), or the file
    // name for a file outside any table.
    std::string GetFileName() const override;
    // The owning table's database name, empty outside any table.
    std::string GetErrorDatabaseName() const override;
    // Raises Code with the table's display name and its database's name.
    using TEngineFile::RaiseFileError;
    // The same with a field or an index name for the messages that name one.
    [[noreturn]] void RaiseTableError(std::uint16_t Code, std::string_view FieldName,
                                      std::string_view IndexName = {}) const;

    // Opens the file when it is not open yet.
    void Open() override;
    // When open: drops every buffer without writing, then closes.
    void Close() override;
    // Creates the file anew, drops every buffer and resets the cache. The format
    // then fills in its header.
    void CreateFile() override;

    // --- per-format hooks

    // A new, cleared buffer of the format's kind.
    virtual std::unique_ptr<TBuffer> CreateBufferObject() = 0;
    // Raises the format's buffers-corrupt error (8962, 8965, 8963).
    [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
    // Raises 9479 (table full) when one more element would pass the engine's
    // limits; here, when it would pass the largest table file size.
    virtual void CheckSizeLimit();
    // Adds one to the element count in the header (setting the header changed).
    virtual void IncElementCount() = 0;
    // The cache's capacity for the engine's buffer limits: see MaxBuffersFor.
    virtual std::int32_t GetMaxBuffers() = 0;
    // The most elements one read-ahead run may take; 1 here.
    virtual std::int32_t GetReadAheadLimit() { return 1; }
    // Bytes of one element on file, and of its image in a buffer.
    virtual std::int32_t GetElementSize() = 0;
    virtual std::int32_t GetBufferSize() = 0;
    // File offset of element 1.
    virtual std::int64_t GetFirstElementOffset() = 0;
    // Number of elements, as the header says.
    virtual std::int32_t GetElementCount() = 0;
    // The header's change counter (offset 0).
    virtual std::int32_t GetChangeCounter();
    // How many of the most recent buffers a lookup checks before its binary search.
    virtual std::int32_t GetQuickCheckDepth() = 0;
    // Buffers the capacity grows by when no buffer can be evicted.
    virtual std::int32_t GetGrowthStep() = 0;
    // How many elements to read in one run for Cursor in Direction (at least 1,
    // at most ReadLimit).
    virtual std::int32_t GetReadAheadCount(TBufferedFileCursor* Cursor, int Direction) = 0;
    // Sets the capacity to GetMaxBuffers and ReadLimit to GetReadAheadLimit.
    virtual void ResetCache();
    // Reads the header (kTableHeaderSize bytes at 0) under the access lock,
    // deciphers it when HeaderEnciphered and clears its header-changed byte; raises
    // 9217 when it can't be read whole.
    virtual void ReadHeader();
    // When Force or the header changed: stores the changed state in the header's
    // header-changed byte, raises the change counter by one, writes the header
    // (enciphered in a copy when HeaderEnciphered) and sets the table's written
    // flag. Returns whether it wrote.
    virtual bool WriteHeader(bool Force);
    // Raises the change counter by one and marks the header changed, to be written
    // later, so that other users see a change.
    virtual void NoteChange();
    // Cuts the file after its header area (at GetFirstElementOffset), flushed when
    // the session forces flushes. Formats then reset their header fields.
    virtual void Truncate();
    // Checks the header after an open; raises 8961 (or the format's code) on damage.
    virtual void VerifyHeader() = 0;
    // Walks the header checks, logs a line per finding through Cursor, mends what
    // it can unless VerifyOnly; true when nothing was found.
    virtual bool RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) = 0;
    // Re-reads the header; true when the change counter moved, or when the cached
    // header was marked stale since.
    virtual bool RefreshHeader();
    // Marks the cached header as not to be trusted: the next RefreshHeader reports a
    // change whatever the counter says (after writes that could not be put back).
    void MarkHeaderStale() { HeaderStale = true; }

    // --- the cache

    // Gives Element pinned in Buffer (release it with ReleaseBuffer). Element count
    // + 1 appends a cleared buffer without reading and raises the element count.
    // On a miss, unless strict change detection is on, Cursor's read lock is taken
    // first: when that finds the table changed by another user, the result is false
    // (no buffer; the caches were dropped) and the caller starts over. ReadAhead in
    // Direction (kReadDirection...) reads a run of elements at once. Element 0, or
    // one that can't be read, raises the format's buffers-corrupt error; a short
    // file 9217. Cursor may be nullptr (no read lock, no read-ahead).
    bool GetBuffer(TBufferedFileCursor* Cursor, std::int32_t IndexNumber, std::int32_t Element,
                   bool ReadAhead, int Direction, TBuffer*& Buffer);
    // Ends the use that GetBuffer began.
    void ReleaseBuffer(TBuffer* Buffer);
    // Ends the use that GetBuffer began and, when that was the buffer's only user
    // and it is clean, takes it out of the cache (kept for reuse): an element that
    // is read once, so that it pushes none of the cached ones out. True when it went.
    bool ReleaseAndUncache(TBuffer* Buffer);
    // A scan's read: the elements from First on (Count of them, those the file holds)
    // read in one run and handed to Use one by one without entering the cache, so
    // that a long scan neither pays for placing each element nor pushes the cached
    // ones out. A cached element is handed as cached (pinned meanwhile: it may be
    // newer than the file); any other is loaded into Scratch, a buffer of this file
    // outside the cache. The read lock as GetBuffer takes it on a miss: false when
    // taking it found the table changed (nothing was handed; start over).
    bool ScanElements(TBufferedFileCursor* Cursor, std::int32_t First, std::int32_t Count,
                      TBuffer& Scratch,
                      const std::function<void(std::int32_t, const TBuffer&)>& Use);
    // Reads into the cache, unpinned, those of Elements (any order, repeats and
    // numbers outside the file ignored) that are not cached, each run of consecutive
    // ones in one read. For a caller that holds the read a miss needs: a miss of
    // GetBuffer during the same read took it (or the cursor is exclusive).
    void ReadElementsAhead(std::int32_t IndexNumber, std::vector<std::int32_t>& Elements);
    // Writes every dirty, unpinned buffer (outside a run being read), one write per
    // run of consecutive elements, and sets each clean after its write. With
    // VictimSearch a dirty pinned buffer is skipped; without, it raises the
    // buffers-corrupt error. False when nothing was dirty. The owning table's
    // journal is told of every run before the first is written. A failed write
    // raises 9218 and leaves the buffers not yet written dirty.
    bool FlushDirty(bool VictimSearch);
    // The buffers FlushDirty(VictimSearch) would write, in element order.
    std::vector<TBuffer*> CollectDirty(bool VictimSearch);
    // The byte ranges that writing Dirty (in element order) overwrites: one per run
    // of consecutive elements.
    std::vector<TFileExtent> DirtyExtents(const std::vector<TBuffer*>& Dirty);
    // Writes Dirty (from CollectDirty) and sets each buffer clean once its bytes were
    // written: runs on the same or neighbouring disk pages in one write, the
    // elements between them rewritten as the file holds them. The caller has told
    // the table's journal of DirtyExtents(Dirty).
    void WriteDirty(const std::vector<TBuffer*>& Dirty);
    // Cuts the file at Offset now, under the access lock (a cut the journal took
    // over is made through here once its writes are done).
    void CutNow(std::int64_t Offset);
    // Takes every buffer out of the cache without writing (they are kept for reuse,
    // up to GetMaxBuffers of them). A buffer still pinned leaves the cache at once
    // and is kept or freed when its user releases it.
    void DropAll();
    // Takes evictable buffers out of the cache while more than GetMaxBuffers are
    // cached, then sets the capacity to the larger of the buffer count and that
    // maximum.
    void TrimCache();
    // GetFirstElementOffset + element size x element count: the file's size as the
    // header knows it.
    std::int64_t GetEndOffset();

    // A number that moves whenever a cached buffer may have changed (written to,
    // loaded, recycled, dropped): a copy taken of a buffer while it stays the same
    // still matches the cache.
    std::uint64_t GetChangeStamp() const { return ChangeStamp; }
    void NoteBufferChange() { ++ChangeStamp; }
    // A number that moves whenever the whole cache is dropped (DropAll): what was
    // learnt from the cached elements while it stays the same still holds.
    std::uint64_t GetDropCount() const { return DropCount; }

    // The buffers cached, and the capacity at which buffers are recycled.
    std::int32_t GetBufferCount() const { return static_cast<std::int32_t>(Buffers.Size()); }
    std::int32_t GetCapacity() const { return Capacity; }
    // Whether a cached element differs from the file (written but not flushed).
    bool HasDirtyBuffers() const { return FirstDirty != nullptr; }
    // Reads elements First to First + Count - 1 from the file into Bytes, past the
    // cache (the number read whole). The caller keeps them current (holds the read
    // lock or uses the file alone) and takes an element the cache holds from there.
    std::int32_t ReadElementsPastCache(std::int32_t First, std::int32_t Count, std::vector<std::uint8_t>& Bytes) {
        return ReadElements(First, Count, Bytes);
    }
    // The cached buffer of Element (not pinned), nullptr when not cached.
    TBuffer* FindCachedBuffer(std::int32_t Element) const;
    // The cached element numbers from the most recent to the least recent.
    std::vector<std::int32_t> GetRecencyOrder() const;

    // Whether the cached buffers match the file while its header is as last read or
    // written (DiskHeader) and may serve a later open of the same file: the file is
    // open, no buffer is dirty or pinned (nor dropped while pinned), and the header
    // is unchanged, not stale and known as the file holds it.
    bool CacheMatchesHeader() const;
    // Frees the least recent evictable buffers until at most MaxCount are cached,
    // and the buffers kept for reuse.
    void ShrinkCache(std::int32_t MaxCount);
    // The memory the cached buffers take, about as the cache limits reckon it.
    std::int64_t GetCachedBytes();
    // Closes the handle and keeps the cached buffers, the header and what the
    // format read with it, for a later open of the same file by this object (which
    // checks them against the file: TDataTable::Open).
    void CloseKeepingBuffers();
    // Gives the file to another owning table (nullptr while no table owns it).
    void SetOwningTable(TBufferedFileTable* Owner) { Table = Owner; }

    // MaxBytes div (BufferSize + ObjectSize), at most MaxCount, at least 1: the
    // capacity a format gives for the engine's limits (ObjectSize one of the
    // k...ObjectSize constants).
    static std::int32_t MaxBuffersFor(std::int32_t MaxBytes, std::int32_t MaxCount,
                                      std::int32_t BufferSize, std::int32_t ObjectSize);

    // --- encryption

    // Whether the elements are enciphered on file (the table is encrypted).
    virtual bool ElementsEnciphered() const { return false; }
    // Whether the header (and the definitions of an index file) are enciphered.
    virtual bool HeaderEnciphered() const { return false; }
    // Enciphers or deciphers Length bytes in place with the table's cipher (one
    // chain over the whole 8-byte blocks); raises 10498 for a file outside any table,
    // which has no password.
    void EncryptBytes(std::uint8_t* Bytes, std::int32_t Length) const;
    void DecryptBytes(std::uint8_t* Bytes, std::int32_t Length) const;

    // --- common header fields

    std::uint8_t GetVersion() const { return Header[8]; }
    TMD5Digest GetSignatureDigest() const;
    // Copies Length bytes at Offset as the file holds them, when they lie in the
    // header and the header is known from its last read or write (no other user
    // writes the file under the table's write lock, and every change moves the data
    // header's counter, which sends the table to read its headers again); false
    // when the bytes must be read from the file.
    bool GetDiskBytes(std::int64_t Offset, std::int32_t Length, std::uint8_t* Bytes) const;
    // Forgets the header as the file holds it (after the file was written around
    // the cache, for example put back from a journal).
    void ForgetDiskHeader() { DiskHeaderKnown = false; }
    // The header image and whether it changed since it was read or written.
    std::uint8_t* GetHeaderBytes() { return Header.data(); }
    bool HeaderChanged = false;  // the header must be written
    // Takes a whole 512-byte header as a server sent it (a remote table's files hold
    // only their headers), its header-changed byte cleared.
    virtual void LoadRemoteHeader(const std::uint8_t* HeaderBytes);

  protected:
    // Zeroes the header and stamps version 6 and the digest of the engine's current
    // signature; marks it changed. For a new file.
    void InitializeHeader();
    // Raises 12035 for an older known version, 12036 for another version or a
    // digest of neither the engine's current nor its default signature.
    void CheckVersionAndSignature();
    // Adds one to the change counter, wrapping in unsigned arithmetic.
    void IncChangeCounter();
    // ReadHeader for a file just opened. True when this object was closed keeping
    // its buffers and the file holds the very header it had then: what the format
    // read with that header (its definitions) may serve again. The check of the
    // kept files under the table's read lock has the last word
    // (TDataTable::CheckKeptFiles).
    bool ReadHeaderAsKept();
    // Reads or writes kTableHeaderSize bytes at offset 0 under the access lock.
    void ReadHeaderBytes(std::uint8_t* Bytes);
    void WriteHeaderBytes(const std::uint8_t* Bytes);
    // Seeks to Offset under a held access lock; raises Code when the position
    // can't be reached.
    void SeekTo(std::int64_t Offset, std::uint16_t Code);
    // Header fields, little-endian; the setters mark the header changed when the
    // value changes.
    std::uint32_t GetHeader32(std::int32_t Offset) const;
    std::uint16_t GetHeader16(std::int32_t Offset) const;
    void SetHeader32(std::int32_t Offset, std::uint32_t Value);
    void SetHeader16(std::int32_t Offset, std::uint16_t Value);
    // Offset of the format's header-changed byte (the writer's changed flag, cleared
    // on every read), -1 when it has none.
    virtual std::int32_t HeaderChangedOffset() const { return -1; }
    // Cuts Count bytes off the end of the file (a repair of a partial element),
    // flushed when the session forces flushes.
    void CutFileEnd(std::int64_t Count);
    // Cuts the file at Offset, flushed when the session forces flushes; while the
    // table's journal is open the journal makes the cut when its writes are done.
    void CutFileAt(std::int64_t Offset);
    // Writes Count bytes at Offset in place, after the table's journal kept what
    // they overwrite; raises 9218 when not all of them were written.
    void WriteInPlace(std::int64_t Offset, const std::uint8_t* Bytes, std::int32_t Count);
    // Passes one repair or verify line to Cursor's log (nothing without a cursor).
    static void LogRepair(TBufferedFileCursor* Cursor, const std::string& Line);
    // The table's state, with the defaults of a file outside any table.
    bool TableInTransaction() const { return Table && Table->InTransaction(); }
    bool TableForcesFlush() const { return Table && Table->ForceBufferFlush(); }
    void SetTableWritten() {
        if (Table) Table->SetWrittenFlag();
    }

    TBufferedFileTable* Table;                         // the owning table, may be nullptr
    std::array<std::uint8_t, kTableHeaderSize> Header{};  // the header image
    std::array<std::uint8_t, kTableHeaderSize> DiskHeader{};  // the header as last read or written
    bool DiskHeaderKnown = false;                      // DiskHeader holds the file's bytes
    std::int32_t ReadLimit = 1;                        // most elements of one read-ahead run
    bool HeaderStale = false;                          // the next refresh reports a change

  private:
    friend class TBuffer;
    using TBufferList = std::vector<std::unique_ptr<TBuffer>>;

    // Inserts a buffer (numbered) into Buffers (raising buffers-corrupt when its
    // element is cached already).
    TBuffer* InsertBuffer(std::unique_ptr<TBuffer> Buffer);
    // Takes a buffer out of Buffers (raising buffers-corrupt when it is missing).
    std::unique_ptr<TBuffer> RemoveBuffer(TBuffer* Buffer);
    // Puts Buffer into the evictable set and the dirty list or takes it out, as
    // its state now asks: it is on the dirty list while it is linked and dirty, and
    // evictable while it is linked, clean and unpinned.
    //
    // The victim search needs the least recent evictable buffer. Every linked
    // buffer holds a place in Positions, given in the order of the moves to the
    // most recent end (a larger place is more recent; a move leaves a hole behind).
    // Evictable marks the places of the evictable buffers, so the victim is the
    // buffer at its lowest mark, found and kept in a few word operations whatever
    // order the buffers turn dirty, clean, pinned or unpinned in. When the places
    // run out, the linked buffers are numbered afresh in recency order, at most
    // once per as many moves as there are buffers.
    void UpdateLists(TBuffer* Buffer);
    // Whether Buffer may be recycled: linked, clean and unpinned.
    static bool IsEvictable(const TBuffer* Buffer) {
        return Buffer->Linked && !Buffer->Dirty && Buffer->PinCount == 0;
    }
    // Gives Buffer, at the most recent end of the recency list, the next place.
    void PlaceNewest(TBuffer* Buffer);
    // Frees Buffer's place.
    void VacatePlace(TBuffer* Buffer);
    // Numbers the linked buffers afresh from the least recent, with room for three
    // times as many moves as there are buffers.
    void RenumberPlaces();
    // A buffer of the format's kind for the cache: a spare one when there is one,
    // else a new one.
    std::unique_ptr<TBuffer> TakeSpareBuffer();
    // Keeps Buffer (out of the cache, unpinned) for reuse while fewer than the
    // cache's most buffers are kept; frees it otherwise.
    void KeepSpareBuffer(std::unique_ptr<TBuffer> Buffer);
    // Frees the buffers kept for reuse.
    void FreeSpareBuffers();
    void AddDirty(TBuffer* Buffer);
    void RemoveDirty(TBuffer* Buffer);
    // Recency list: put at the most recent end, take out, move to the most recent end.
    void LinkNewest(TBuffer* Buffer);
    void Unlink(TBuffer* Buffer);
    void MoveToNewest(TBuffer* Buffer);
    // A cleared buffer for Element at the most recent end, in Buffers: a new one
    // below the capacity, else a recycled one (see RecycleBuffer).
    TBuffer* AllocateBuffer(std::int32_t IndexNumber, std::int32_t Element);
    // The least recent buffer that is neither dirty nor pinned, nullptr when none.
    TBuffer* FindVictim() const;
    // FindVictim; when none and the table is not in a transaction, FlushDirty and
    // look again.
    TBuffer* FindVictimFlushing();
    // Reads elements First to First + Count - 1 into Bytes in one read; the number
    // read whole (fewer only where the file may be short of elements still cached).
    std::int32_t ReadElements(std::int32_t First, std::int32_t Count,
                              std::vector<std::uint8_t>& Bytes);
    // Reads Count elements around Element in Direction in one read and caches them;
    // returns the buffer of Element (nullptr when it could not be read).
    TBuffer* ReadRun(std::int32_t IndexNumber, std::int32_t Element, int Direction,
                     std::int32_t Count);
    // Reads Bytes bytes at Start into the write-run buffer; false when they can't be
    // read whole (the write then goes without them).
    bool ReadBetween(std::int64_t Start, std::size_t Bytes);
    // Whether Element lies in the run being read.
    bool InReadRun(std::int32_t Element);
    // File offset of Element.
    std::int64_t ElementOffset(std::int32_t Element);

    TElementTable Buffers;                   // cached buffers, by element number
    TBufferList DroppedPinned;               // dropped while pinned, spare at release
    TBufferList SpareBuffers;                // out of the cache, kept for reuse
    std::int32_t SpareBufferSize = -1;       // GetBufferSize when they were made
    TBuffer* Newest = nullptr;               // most recent end of the recency list
    TBuffer* Oldest = nullptr;               // least recent end
    std::size_t LinkedCount = 0;             // buffers in the recency list
    std::vector<TBuffer*> Positions;         // linked buffers by place, nullptr for a hole
    std::size_t NextPosition = 0;            // the place of the next move
    TSummaryBitmap Evictable;                // the places of the evictable buffers
    TBuffer* FirstDirty = nullptr;           // the dirty list
    std::uint64_t ChangeStamp = 0;           // moves with every change of a cached buffer
    std::uint64_t DropCount = 0;             // moves with every drop of the whole cache
    std::int32_t Capacity = 1;               // buffers cached before recycling
    std::size_t PinnedBuffers = 0;           // buffers of this file with users
    std::vector<std::uint8_t> ReadRunBuffer;   // bytes of the run being read
    std::int64_t ReadRunStart = 0;             // file offset of that run, 0 outside one
    std::int32_t ReadRunLength = 0;            // its length in bytes, 0 outside one
    std::vector<std::uint8_t> WriteRunBuffer;  // bytes of the run being written
    std::string NameResolved;                  // the Name GetNameOnDisk looked up
    std::string NameOnDisk;                    // what it found
};

inline void TBuffer::SetDirty() {
    Owner->NoteBufferChange();
    if (!Dirty) SetDirtyFlag(true);
}

}  // namespace vovida
