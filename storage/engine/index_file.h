// The index file of a table (".idx"): up to 32 index definitions (the primary
// index, up to 30 secondary indexes and the text index) and the B-tree pages of
// all of them. TIndexFile is the buffered file for it (elements are pages, buffers
// TPage, index_page.h). The page size is a table attribute kept in the data file's
// header. Searching, splitting and merging pages belong to the cursor.
//
// File layout (little-endian):
//
//   Offset   Size                   Content
//   0        512                    header
//   512      24,576                 32 index definitions of 768 bytes: slot 0 the
//                                   primary index, 1 to 30 the secondary indexes,
//                                   31 the text index
//   25,088   page size x page count pages 1, 2, ...
//
// Header (bytes 0 to 24 are the common header, buffered_file.h):
//
//   Offset  Size  Field
//   25      4     first page of the free page chain; 0 when none
//   29      4     next new page: page count + 1 (1 in an empty file)
//   33      1     number of secondary indexes, 0 to 30
//   34      128   root page of each of the 32 slots (signed 32-bit each); 0 for an
//                 empty index
//   162     128   data root page of each slot (signed 32-bit each); only slot 31 uses
//                 it, for the first page of the text index's word lists
//   290     1     the writer's header-changed flag; cleared on every read
//   291     221   reserved, zero
//
// Index definition (768 bytes):
//
//   Offset  Size  Field
//   0       61    name: short string of at most 60 characters; empty for the primary
//                 index, "Sys Text" for the text index
//   61      2     key size in bytes
//   63      63    reserved, zero
//   126     1     descending
//   127     1     case-insensitive
//   128     1     unique (always 1 for the primary index)
//   129     1     key compression: 0 icNone, 1 icDuplicateByte, 2 icTrailingByte,
//                 3 icFull
//   130     1     number of key fields, 1 to 128
//   131     128   per key field: 1 when that field sorts descending
//   259     256   field numbers of the key fields (signed 16-bit each, in key order):
//                 -1 RecordID, -2 RecordHash, else a data file field number; the first
//                 0 ends the list
//   515     1     no key counts: node entries carry no count of keys below them (set
//                 for the text index)
//   516     2     working bytes, zero when stored
//   518     250   reserved, zero
//
// Only slots 0 to the secondary count and slot 31 are read; the slots between are
// written as zeros.
//
// The key size of an index is the sum over its fields of (field key size + 1) (a
// BCD field's key size is 8, any other field's its stored size; RecordID counts 5
// and RecordHash 17 in all), plus 4 when the index is not unique (its keys end in 4
// bytes that tell equal keys apart). The default primary index, used when a table
// defines none, is unnamed, unique, ascending, case-sensitive, of the one field
// RecordID, key size 5, uncompressed. The text index is named "Sys Text", has key
// size 68, icFull compression and no key counts; its fields are String fields or
// memo BLOB fields, and a field count of 0 means the table has no text index.
//
// For an encrypted table the header, the definitions area (as one chain) and every
// page are enciphered on file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "storage/engine/buffered_file.h"
#include "storage/engine/index_page.h"

namespace vovida {

class TDataFile;

constexpr std::int32_t kIndexDefinitionSize = 768;  // bytes of one index definition
constexpr std::int32_t kIndexSlotCount = 32;        // definition slots of an index file
constexpr std::int32_t kPrimaryIndexSlot = 0;
constexpr std::int32_t kTextIndexSlot = 31;
constexpr std::int32_t kMaxSecondaryIndexes = 30;
constexpr std::int32_t kMaxIndexFields = 128;       // key fields of one index
constexpr std::int32_t kMaxIndexNameLength = 60;    // characters of an index name
constexpr std::int32_t kMaxKeyTotal = 4106;         // key bytes of an index, without the 4 of
                                                    // a non-unique key
constexpr std::int64_t kFirstIndexPageOffset = 512 + 24576;  // file offset of page 1
constexpr std::int32_t kTextIndexKeySize = 68;
// The smallest and largest index page sizes; a page size is a multiple of 8.
constexpr std::int32_t kMinIndexPageSize = 1024;
constexpr std::int32_t kMaxIndexPageSize = 16384;

// The text index's name.
inline constexpr std::string_view kTextIndexName = "Sys Text";

// Offsets of the members of an index header (layout above).
constexpr std::int32_t kFirstFreePageAt = 25;
constexpr std::int32_t kNextNewPageAt = 29;
constexpr std::int32_t kSecondaryCountAt = 33;
constexpr std::int32_t kRootsAt = 34;
constexpr std::int32_t kDataRootsAt = 162;
// The 32 index definitions that follow the header.
constexpr std::int32_t kIndexDefinitionsAreaSize = kIndexDefinitionSize * kIndexSlotCount;

// One index definition, in memory.
struct TIndexDefinition {
    std::string Name;                              // at most 60 characters; empty for the primary
    std::uint16_t KeySize = 0;                     // bytes of a key
    bool Descending = false;                       // the whole index sorts descending
    bool CaseInsensitive = false;                  // strings compare without case
    bool Unique = false;                           // keys are unique (always for the primary)
    std::uint8_t Compression = icNone;             // leaf key compression (TIndexCompression)
    std::uint8_t FieldCount = 0;                   // key fields listed
    std::array<bool, kMaxIndexFields> DescendingFields{};  // per key field: sorts descending
    std::array<std::int16_t, kMaxIndexFields> FieldNumbers{};  // key fields; 0 ends the list
    bool NoKeyCounts = false;                      // node entries carry no key counts

    // The listed key fields: those before the first 0.
    std::int32_t ListedFieldCount() const;
};

// Writes a definition into its 768-byte form (the name cut to 60, working and
// reserved bytes zero).
void EncodeIndexDefinition(const TIndexDefinition& Definition, std::uint8_t* Bytes);
// Reads a definition from its 768-byte form; the name keeps the length its length
// byte gives, so that checks can find a name that is too long.
TIndexDefinition DecodeIndexDefinition(const std::uint8_t* Bytes);
// The default primary index: RecordID, unique, key size 5, uncompressed.
TIndexDefinition DefaultPrimaryIndexDefinition();
// The text index of a table without one: "Sys Text", key size 68, icFull, no key
// counts, no fields.
TIndexDefinition EmptyTextIndexDefinition();
// Whether two index names are the same: surrounding blanks and case ignored.
bool SameIndexName(std::string_view A, std::string_view B);
// Whether a page size is one the index file takes: 1024 to 16384, a multiple of 8.
bool IsValidIndexPageSize(std::int32_t PageSize);

// The definitions of an index file by slot, on the heap from the first one set
// (opening the file sets them) for the life of the object: a file object that is
// never opened (the spare objects of a table) is made and dropped at the cost of a
// pointer.
class TIndexDefinitionSlots {
  public:
    // The definition of Slot (0 to kIndexSlotCount - 1); empty while none is held.
    const TIndexDefinition& operator[](std::size_t Slot) const { return Slots ? (*Slots)[Slot] : Empty(); }
    // The definition of Slot to change; holds the slots from now on.
    TIndexDefinition& operator[](std::size_t Slot) {
        if (!Slots) Slots = std::make_unique<std::array<TIndexDefinition, kIndexSlotCount>>();
        return (*Slots)[Slot];
    }
    // Every slot empty again.
    void Clear() {
        if (Slots) Slots->fill(TIndexDefinition{});
    }

  private:
    static const TIndexDefinition& Empty();
    std::unique_ptr<std::array<TIndexDefinition, kIndexSlotCount>> Slots;
};

class TIndexFile : public TBufferedFile {
  public:
    // A closed index file of Table, whose data file DataFile gives the page size,
    // the field definitions and the encrypted flag.
    TIndexFile(TDataEngine& Engine, TBufferedFileTable* Table, const TDataFile& DataFile);

    // Opens the file, reads the header (deciphered), checks version and signature
    // (12035, 12036), a secondary count above 30 and a page size that isn't valid
    // (8961), reads the definitions and resets the cache.
    void Open() override;
    // Drops every buffer unwritten, clears the definitions and closes.
    void Close() override;
    // Creates the file anew: zeroed header and definitions, version 6, the engine's
    // signature digest, next new page 1; a page size that isn't valid raises 9487.
    void CreateFile() override;

    // --- per-format hooks (buffered_file.h)
    std::unique_ptr<TBuffer> CreateBufferObject() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    void IncElementCount() override;
    std::int32_t GetMaxBuffers() override;
    std::int32_t GetElementSize() override { return GetPageSize(); }
    std::int32_t GetBufferSize() override { return GetPageSize() - kPageHeaderSize; }
    std::int64_t GetFirstElementOffset() override { return kFirstIndexPageOffset; }
    std::int32_t GetElementCount() override { return GetNextNewPage() - 1; }
    std::int32_t GetQuickCheckDepth() override { return 2; }
    std::int32_t GetGrowthStep() override { return 4; }
    std::int32_t GetReadAheadCount(TBufferedFileCursor*, int) override { return 1; }
    // The common part, then an empty index file: version 6, counter 0, next new page
    // 1, no free page, every root and data root 0. The definitions stay.
    void Truncate() override;
    // Raises 8961 for a damaged header or definition.
    void VerifyHeader() override;
    // Logs each finding (", error fixed" when mended) and, unless VerifyOnly, mends
    // what it can; true when nothing was found.
    bool RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) override;
    bool ElementsEnciphered() const override;
    bool HeaderEnciphered() const override { return ElementsEnciphered(); }

    // The table's index page size (the data file's header).
    std::int32_t GetPageSize() const;

    // --- header values (setters mark the header changed when the value changes)

    std::int32_t GetRootPage(std::int32_t Slot) const;
    void SetRootPage(std::int32_t Slot, std::int32_t Page);
    std::int32_t GetDataRootPage(std::int32_t Slot) const;
    void SetDataRootPage(std::int32_t Slot, std::int32_t Page);
    std::int32_t GetNextNewPage() const;
    // The head of the free page chain (0 when empty).
    std::int32_t GetFirstFreePage() const;
    // The page a new page takes: the chain head when there is one, else the next new
    // page.
    std::int32_t GetNextFreePage() const;
    void SetFirstFreePage(std::int32_t Page);
    std::int32_t GetSecondaryIndexCount() const { return Header[33]; }
    // 9487 above 30.
    void SetSecondaryIndexCount(std::int32_t Count);
    // Whether Page is 0 or one of the file's pages.
    bool IsValidPage(std::int32_t Page) const;

    // The number of keys in index Slot, read from its root page alone: the sum of
    // the root's entry counts (a leaf root counts its entries), 0 for an empty
    // index (root 0). -1 when the index keeps no key counts or Slot has no
    // definition. A root outside the file or a page that is no root raises 8965.
    std::int64_t CountIndexKeys(std::int32_t Slot);

    // --- definitions (changes mark the definitions changed)

    // The definition of Slot (0 to 31), nullptr for another slot.
    const TIndexDefinition* GetIndexDef(std::int32_t Slot) const;
    // Whether the primary index is the default one (its first field is RecordID).
    bool HasDefaultPrimaryIndex() const;
    // Whether the primary or a secondary index has that name (case and surrounding
    // blanks ignored).
    bool IndexDefExists(std::string_view Name) const;
    // The key bytes of Definition's listed fields (without the 4 of a non-unique
    // key); a field number the data file doesn't have counts nothing.
    std::int32_t ComputeKeyTotal(const TIndexDefinition& Definition) const;
    // Defines the primary index: only while it is the default one or has key size 0
    // (else 9993); more than 128 fields 9487; a BLOB key field 12292. The name is
    // emptied and the index made unique; the slot's root and data root are emptied.
    void SetPrimaryIndexDef(const TIndexDefinition& Definition);
    // Adds a secondary index in the next slot, which it returns: 30 indexes already
    // or more than 128 fields 9487; an empty name 10010; a name that doesn't begin
    // with a letter, "_" or a character from 128 to 254 10022; a name another
    // secondary index has (case and surrounding blanks ignored) 10027; a BLOB key
    // field 12292.
    std::int32_t AddSecondaryIndexDef(const TIndexDefinition& Definition);
    // Stores a whole definition in Slot and empties its root.
    void ReplaceIndexDef(std::int32_t Slot, const TIndexDefinition& Definition);
    // Changes only the name, the field numbers and the per-field descending flags.
    void UpdateIndexDef(std::int32_t Slot, const TIndexDefinition& Definition);
    // With Remove and a secondary slot: the later secondary definitions, roots and
    // data roots move down one slot and the count drops. Otherwise the slot's root
    // is emptied, and a user-defined primary index becomes the default one.
    void DeleteIndexDef(std::int32_t Slot, bool Remove);
    // Reads the definitions area (24,576 bytes at 512, deciphered) and keeps slots 0
    // to the secondary count and 31.
    void ReadDefinitions();
    // When Force or changed: writes the definitions area (enciphered), flushed when
    // the session forces flushes.
    void WriteDefinitions(bool Force);
    bool DefinitionsChanged = false;  // the definitions must be written

    // --- remote tables

    // Also refuses a secondary count above 30 (8961).
    void LoadRemoteHeader(const std::uint8_t* HeaderBytes) override;
    // Takes the 768-byte definition of Slot as a server sent it.
    void LoadRemoteDefinition(std::int32_t Slot, const std::uint8_t* Bytes);

  protected:
    std::int32_t HeaderChangedOffset() const override { return 290; }

  private:
    enum class TCheckMode { Open, VerifyOnly, Repair };
    // The header checks of VerifyHeader (Open: raise at the first finding) and
    // RepairHeader (log each finding; Repair mends). True when nothing was found.
    bool CheckHeader(TCheckMode Mode, TBufferedFileCursor* Cursor);
    // Raises 12292 when a listed key field of Definition is a BLOB field.
    void CheckNoBlobKeyField(const TIndexDefinition& Definition, std::string_view IndexName) const;
    void ClearDefinitions();

    const TDataFile& DataFile;  // gives page size, field definitions, encryption
    TIndexDefinitionSlots Definitions;  // by slot
};

}  // namespace vovida
