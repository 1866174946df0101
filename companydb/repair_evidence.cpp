/*
 * Reads a table's files as raw bytes, without opening the table in the engine, to find what a
 * repair lost, brought back or cut short. Base with .dat or .idx names the files now in place,
 * with .dbk, .ibk or .bbk the damaged originals. ReadLocalFile loads the bytes, StoredFields and
 * SlotLayout turn a data file's header into offsets, and IndexedSlots walks the primary index as a
 * second witness of which slots held records. Original and repaired files are matched by slot
 * number, which holds just while records keep their slots. Nothing here writes to the files.
 */
#include "companydb/repair_evidence.h"

#include <algorithm>
#include <cstdio>

#include "platform/number_format.h"
#include "storage/engine/blob_file.h"
#include "storage/engine/data_file.h"
#include "storage/engine/index_file.h"
#include "storage/engine/index_page.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// One GiB. The limit also keeps the length within the 32-bit count that ReadDiskFileAt takes; a
// larger request counts as unreadable.
constexpr std::int64_t kLargestFileRead = std::int64_t{1} << 30;

// Makes no bounds check, so the caller must have tested the size first. The pointer holds until
// Text is changed or destroyed.
const std::uint8_t* Bytes(const std::string& Text, std::size_t At = 0) {
    return reinterpret_cast<const std::uint8_t*>(Text.data()) + At;
}

// The whole local file Name, or Count bytes of it from Offset (Count -1: to
// its end); false when it can't be read.
bool ReadLocalFile(const std::string& Name, std::string& Out, std::int64_t Offset = 0, std::int64_t Count = -1) {
    Out.clear();
    const std::string file = vovida::ResolveFileName(Name);
    if (!vovida::DiskFileExists(file)) return false;
    vovida::TFileHandle handle = vovida::OpenDiskFile(file, true, false, false, false);
    if (handle == vovida::kInvalidFileHandle) return false;
    vovida::TScopeCleanup close([handle] { vovida::CloseDiskFile(handle); });
    const std::int64_t size = vovida::SeekDiskFile(handle, 2, 0);
    if (size < Offset) return false;
    // A Count that runs past the end is cut to what is there and still succeeds: 25 bytes asked of
    // a 10-byte file give 10 bytes and true. Callers that need an exact length must check the size
    // of Out themselves.
    const std::int64_t wanted = Count < 0 ? size - Offset : std::min(Count, size - Offset);
    if (wanted > kLargestFileRead) return false;
    Out.assign(static_cast<std::size_t>(wanted), '\0');
    // An empty range succeeds without a read. After a short read the result is false, but Out
    // keeps its full length, so its content must not be used then.
    return Out.empty() ||
           vovida::ReadDiskFileAt(handle, Offset, Out.data(), static_cast<std::int32_t>(Out.size())) ==
               static_cast<std::int32_t>(Out.size());
}

// The layout of a data file's record slots, from its header and definitions.
struct TSlotLayout {
    std::int64_t RecordSize = 0;
    std::int64_t FirstSlotAt = 0;   // offset of slot 1
    // Is -1 when the header's field reads 0, and may exceed WholeSlots when the file was cut
    // short. Loops over slots must therefore be bounded by the lower of the two.
    std::int64_t ClaimedSlots = 0;  // the header's next new slot - 1
    std::int64_t ClaimedInUse = 0;  // the header's record count
    std::int64_t WholeSlots = 0;    // slots the file's bytes hold whole
    std::int32_t PageSize = 0;      // of the index file
    std::int32_t BlockSize = 0;     // of the BLOB file

    // Slots count from 1 and are not checked here: the caller keeps Slot within 1 to WholeSlots,
    // or the read leaves the file's bytes. With FirstSlotAt 2816 and RecordSize 100, slot 3 starts
    // at 2816 + 2 * 100 = 3016. A slot begins with the status byte, then the link at 1 and the
    // RecordID at 5, four bytes each, and the hash at 9.
    std::uint8_t Status(const std::string& File, std::int64_t Slot) const {
        return Bytes(File, static_cast<std::size_t>(FirstSlotAt + (Slot - 1) * RecordSize))[0];
    }
    std::int32_t Link(const std::string& File, std::int64_t Slot) const {
        return static_cast<std::int32_t>(
            vovida::GetLE32(Bytes(File, static_cast<std::size_t>(FirstSlotAt + (Slot - 1) * RecordSize) + 1)));
    }
    std::int32_t RecordID(const std::string& File, std::int64_t Slot) const {
        return static_cast<std::int32_t>(
            vovida::GetLE32(Bytes(File, static_cast<std::size_t>(FirstSlotAt + (Slot - 1) * RecordSize) + 5)));
    }
    const std::uint8_t* Record(const std::string& File, std::int64_t Slot) const {
        return Bytes(File, static_cast<std::size_t>(FirstSlotAt + (Slot - 1) * RecordSize));
    }
};

// The slot layout of File (a data file's bytes), with its definitions' size
// taken from FieldCount; false when the header can't be read as one.
bool SlotLayout(const std::string& File, std::int32_t FieldCount, TSlotLayout& Layout) {
    if (File.size() < 512 || FieldCount <= 0 || FieldCount > 1024) return false;
    Layout.RecordSize = vovida::GetLE16(Bytes(File, vovida::kRecordSizeAt));
    // A record must be longer than its prefix. This keeps the division for WholeSlots from
    // dividing by zero and leaves HashSound at least one byte to hash.
    if (Layout.RecordSize <= vovida::kRecordPrefixSize) return false;
    Layout.FirstSlotAt = 512 + static_cast<std::int64_t>(vovida::kFieldDefinitionSize) * FieldCount;
    // Widened to 64 bits before the subtraction, so a header field of 0 gives -1 and not a huge
    // count.
    Layout.ClaimedSlots = static_cast<std::int64_t>(vovida::GetLE32(Bytes(File, vovida::kNextNewSlotAt))) - 1;
    Layout.ClaimedInUse = vovida::GetLE32(Bytes(File, vovida::kRecordCountAt));
    const auto size = static_cast<std::int64_t>(File.size());
    // A slot cut off partway is not counted: 1,050 bytes after FirstSlotAt with records of 100
    // bytes make 10 whole slots, and the last 50 bytes are ignored.
    Layout.WholeSlots = size > Layout.FirstSlotAt ? (size - Layout.FirstSlotAt) / Layout.RecordSize : 0;
    Layout.PageSize = static_cast<std::int32_t>(vovida::GetLE32(Bytes(File, vovida::kIndexPageSizeAt)));
    Layout.BlockSize = static_cast<std::int32_t>(vovida::GetLE32(Bytes(File, vovida::kBlobBlockSizeAt)));
    return true;
}

// The record's hash as the engine computes it: MD5 over the bytes after the
// prefix, with the BLOB references and the padding left out when the table has
// BLOB fields.
bool HashSound(const std::uint8_t* Record, std::int64_t RecordSize, const std::vector<TStoredField>& Fields) {
    // The prefix is outside the hash, so a record whose status byte or link was damaged can still
    // prove its values sound. Fields must have offsets that fit RecordSize; StoredFields checks
    // them against its own file's record size, which is why UncountedLosses first requires both
    // files' sizes to be equal.
    const auto size = static_cast<std::size_t>(RecordSize - vovida::kRecordPrefixSize);
    const bool blobs = std::any_of(Fields.begin(), Fields.end(),
                                   [](const TStoredField& f) { return f.Type == vovida::kTypeBlob; });
    vovida::TMD5Digest digest;
    if (!blobs) {
        digest = vovida::DigestBufferMD5(Record + vovida::kRecordPrefixSize, size);
    } else {
        // What is left out is hashed as zeros, not skipped: the copy starts zeroed, each other
        // field is copied with its null flag (the + 1), and the hashed length stays the same as
        // for a table without BLOBs.
        std::vector<std::uint8_t> copy(static_cast<std::size_t>(RecordSize), 0);
        for (const TStoredField& field : Fields) {
            if (field.Type == vovida::kTypeBlob) continue;
            std::copy_n(Record + field.NullFlagOffset, field.Size + 1, copy.data() + field.NullFlagOffset);
        }
        digest = vovida::DigestBufferMD5(copy.data() + vovida::kRecordPrefixSize, size);
    }
    vovida::TMD5Digest stored;
    std::copy_n(Record + 9, stored.size(), stored.begin());
    return vovida::SameDigestMD5(digest, stored);
}

// A stored value as text for the report (Windows-1252); empty optional for a
// type not shown.
std::optional<std::string> ValueText(const TStoredField& Field, const std::uint8_t* Record) {
    const std::uint8_t* at = Record + Field.NullFlagOffset;
    if (at[0] == 0) return std::string("<null>");
    const std::uint8_t* value = at + 1;
    switch (Field.Type) {
        case vovida::kTypeString: {
            const auto* text = reinterpret_cast<const char*>(value);
            // A text that fills its field may have no terminating zero, so the search for one
            // stops at the field's size.
            return std::string(text, strnlen(text, static_cast<std::size_t>(Field.Size)));
        }
        case vovida::kTypeInteger:
            return std::to_string(static_cast<std::int32_t>(vovida::GetLE32(value)));
        case vovida::kTypeSmallInt:
            return std::to_string(static_cast<std::int16_t>(vovida::GetLE16(value)));
        case vovida::kTypeWord: return std::to_string(vovida::GetLE16(value));
        case vovida::kTypeBoolean: return std::string(vovida::GetLE16(value) != 0 ? "True" : "False");
        case vovida::kTypeFloat: {
            // Money as the amount stored in it, to its fourth decimal; any
            // other number whole.
            const double number = vovida::GetLEDouble(value);
            vovida::Currency money;
            // A currency field whose number doesn't convert to Currency falls through to the plain
            // number below.
            if (Field.Subtype == vovida::kSubtypeCurrency && MoneyFromDouble(number, money)) return MoneyText(money);
            return FormatFloat("", number);
        }
        case vovida::kTypeDate: {
            int y = 0, m = 0, d = 0;
            const auto day = static_cast<std::int32_t>(vovida::GetLE32(value));
            if (day <= 0) return std::nullopt;
            // Stored days are shifted to TDateTime's count: a stored 738000 is passed on as 44406.
            // Zero and negative days were turned away above and have no text.
            vovida::DecodeDate(static_cast<vovida::TDateTime>(day - 693594), y, m, d);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
            return std::string(text);
        }
        default: return std::nullopt;
    }
}

std::string SlotName(std::int64_t Slot) { return "Record # " + std::to_string(Slot); }

// The slots of the data file File (laid out as Layout) that show they were
// deleted: those on its deleted-record chain, walked by their links from its
// header's first free slot whatever each status byte reads now (a damaged one
// may read "in use"), and those whose link names another slot, as only a
// deleted slot's does (a record's link reads 0, or its own slot).
std::set<std::int64_t> DeletedSlots(const std::string& File, const TSlotLayout& Layout) {
    std::set<std::int64_t> deleted;
    const std::int64_t slots = std::min(Layout.WholeSlots, std::max<std::int64_t>(Layout.ClaimedSlots, 0));
    // The walk ends at a link outside 1 to slots, or at a slot already inserted, so a damaged
    // chain that loops can't run forever. With 7 as the first free slot, a link of 3 in slot 7 and
    // 0 in slot 3, it collects 7 and 3.
    for (std::int64_t slot = static_cast<std::int32_t>(vovida::GetLE32(Bytes(File, vovida::kFirstFreeSlotAt)));
         slot >= 1 && slot <= slots && deleted.insert(slot).second;)
        slot = Layout.Link(File, slot);
    // The second pass finds deleted slots that a broken chain no longer reaches. It can't replace
    // the walk: a deleted slot whose link is 0 is found by the walk alone.
    for (std::int64_t slot = 1; slot <= slots; ++slot) {
        const std::int32_t link = Layout.Link(File, slot);
        if (link != 0 && link != slot) deleted.insert(slot);
    }
    return deleted;
}

}  // namespace

std::vector<TStoredField> StoredFields(const std::string& Data) {
    std::vector<TStoredField> fields;
    if (Data.size() < 512) return fields;
    const std::int32_t count = vovida::GetLE16(Bytes(Data, vovida::kFieldCountAt));
    const std::int32_t recordSize = vovida::GetLE16(Bytes(Data, vovida::kRecordSizeAt));
    // The definitions must lie whole within Data, since the loop below reads them without further
    // checks. A caller may pass just the start of a file if it reaches past them.
    if (count <= 0 || count > 1024 ||
        Data.size() < 512 + static_cast<std::size_t>(vovida::kFieldDefinitionSize) * static_cast<std::size_t>(count))
        return fields;
    for (std::int32_t n = 0; n < count; ++n) {
        const std::uint8_t* at = Bytes(Data, 512 + static_cast<std::size_t>(vovida::kFieldDefinitionSize) * n);
        TStoredField field;
        // The name's length byte may be damaged, so it is held to 60: a byte of 200 takes 60
        // characters and doesn't run into the rest of the definition.
        const std::size_t length = std::min<std::size_t>(at[2], 60);
        field.Name.assign(reinterpret_cast<const char*>(at + 3), length);
        field.Type = at[164];
        field.Subtype = at[165];
        field.Size = vovida::GetLE16(at + 169);
        field.NullFlagOffset = vovida::GetLE16(at + 172);
        // The null flag and the value after it must fit between the prefix and the record's end:
        // offset 30 with size 10 needs a record of at least 41 bytes. One field that doesn't fit
        // voids the whole list, so callers take an empty list as unreadable definitions.
        if (field.NullFlagOffset < vovida::kRecordPrefixSize || field.NullFlagOffset + 1 + field.Size > recordSize)
            return {};
        fields.push_back(std::move(field));
    }
    return fields;
}

// Returns no value when the index can't be followed from root to leaves, and an empty set when it
// is readable but has no root page. Callers must keep the two apart: an incomplete set would make
// sound records look unindexed. PageSize comes from the data file's header, not from the index.
std::optional<std::set<std::int32_t>> IndexedSlots(const std::string& Index, std::int32_t PageSize) {
    using vovida::kFirstIndexPageOffset;
    if (PageSize < vovida::kMinIndexPageSize || PageSize > vovida::kMaxIndexPageSize || PageSize % 8 != 0 ||
        static_cast<std::int64_t>(Index.size()) < kFirstIndexPageOffset ||
        static_cast<std::uint8_t>(Index[8]) != vovida::kTableFileVersion)
        return std::nullopt;
    // The primary index's definition: key size, compression, key counts.
    const std::uint8_t* definition = Bytes(Index, 512);
    const std::int32_t keySize = vovida::GetLE16(definition + 61);
    const std::uint8_t compression = definition[129];
    const bool keyCounts = definition[515] == 0;
    if (keySize < 1 || keySize > vovida::kMaxPageKeySize || compression > vovida::icFull) return std::nullopt;
    const std::int64_t pages = (static_cast<std::int64_t>(Index.size()) - kFirstIndexPageOffset) / PageSize;
    const auto root = static_cast<std::int32_t>(vovida::GetLE32(Bytes(Index, vovida::kRootsAt)));
    std::set<std::int32_t> slots;
    if (root == 0) return slots;
    // Pages still to visit, taken from the back. The order doesn't matter, as the slots end up in
    // a set.
    std::vector<std::int32_t> pending{root};
    std::set<std::int32_t> visited;
    const std::int64_t body = PageSize - vovida::kPageHeaderSize;
    while (!pending.empty()) {
        const std::int32_t page = pending.back();
        pending.pop_back();
        // A page number outside the file, or a page reached twice, shows a damaged tree and voids
        // the whole result. This also ends the walk when pages point back at each other.
        if (page < 1 || page > pages || !visited.insert(page).second) return std::nullopt;
        const std::uint8_t* at = Bytes(Index, static_cast<std::size_t>(kFirstIndexPageOffset + (page - 1) * PageSize));
        const std::uint8_t type = at[0];
        const std::int32_t entries = vovida::GetLE16(at + 1);
        const std::uint8_t* entry = at + vovida::kPageHeaderSize;
        const std::uint8_t* end = entry + body;
        const bool isRoot = page == root;
        if (type == vovida::kPageRootNode || type == vovida::kPageNode) {
            if ((type == vovida::kPageRootNode) != isRoot) return std::nullopt;
            // A node entry is a whole key, the child's page number and, when the index keeps key
            // counts, four bytes more. A key of 20 bytes with counts makes 28 bytes an entry, and
            // the entries together must fit the page's body before they are read.
            const std::int64_t size = keySize + 4 + (keyCounts ? 4 : 0);
            if (entries * size > body) return std::nullopt;
            for (std::int32_t e = 0; e < entries; ++e, entry += size)
                pending.push_back(static_cast<std::int32_t>(vovida::GetLE32(entry + keySize)));
        } else if (type == vovida::kPageLeaf || type == vovida::kPageRootLeaf) {
            if ((type == vovida::kPageRootLeaf) != isRoot) return std::nullopt;
            for (std::int32_t e = 0; e < entries; ++e) {
                std::int64_t length = keySize;  // key bytes kept on file
                if (compression != vovida::icNone) {
                    if (end - entry < 2) return std::nullopt;
                    const std::int32_t first = entry[0];
                    const std::int32_t second = compression == vovida::icFull ? entry[1] : 0;
                    const std::int32_t counts = compression == vovida::icFull ? 2 : 1;
                    // The count bytes before a compressed key tell how many of its bytes were not
                    // kept. Under full compression, a key size of 20 with counts 12 and 3 leaves 5
                    // key bytes, so the entry takes 2 + 5 + 4 = 11 bytes. Counts above the key
                    // size give a negative length, refused below.
                    length = keySize - first - second;
                    entry += counts;
                }
                if (length < 0 || end - entry < length + 4) return std::nullopt;
                const auto slot = static_cast<std::int32_t>(vovida::GetLE32(entry + length));
                if (slot < 1) return std::nullopt;
                slots.insert(slot);
                entry += length + 4;
            }
        } else {
            return std::nullopt;
        }
        if (static_cast<std::int64_t>(visited.size()) > pages) return std::nullopt;
    }
    return slots;
}

TUncountedLosses UncountedLosses(const std::string& Base, const std::set<std::int32_t>& CountedSlots,
                                 const std::vector<std::string>& NameFields, const TValueNamer& NameValue) {
    TUncountedLosses losses;
    std::string original, repaired;
    if (!ReadLocalFile(Base + ".dbk", original) || !ReadLocalFile(Base + ".dat", repaired)) return losses;
    // The definitions are taken from the repaired file and applied to both, so the original's own
    // definitions need not be readable. Its record size must still match, or slot numbers and
    // offsets would not correspond.
    const std::vector<TStoredField> fields = StoredFields(repaired);
    TSlotLayout before, after;
    const auto fieldCount = static_cast<std::int32_t>(fields.size());
    if (fields.empty() || !SlotLayout(original, fieldCount, before) || !SlotLayout(repaired, fieldCount, after) ||
        before.RecordSize != after.RecordSize)
        return losses;
    // An enciphered table's slots and pages can't be read here.
    if (original[vovida::kEncryptedAt] != 0) return losses;
    const std::int64_t repairedSlots = std::min(after.ClaimedSlots, after.WholeSlots);
    // Slots past the repaired file's end count as not kept. The bound is tested before the status
    // byte is read, and the slot must be at least 1.
    auto kept = [&](std::int64_t slot) {
        return slot <= repairedSlots && (after.Status(repaired, slot) == vovida::kRecordInUse ||
                                         after.Status(repaired, slot) == vovida::kRecordRemoteCopy);
    };
    auto counted = [&](std::int64_t slot) { return CountedSlots.count(static_cast<std::int32_t>(slot)) != 0; };
    // A slot not in use that doesn't show it was deleted held a record: a deleted
    // slot is on the chain (walked through a slot whose own status byte, damaged,
    // reads "in use"), and a record's link reads 0 (or its own slot).
    const std::set<std::int64_t> deleted = DeletedSlots(original, before);
    // A status that is none of the known values is damaged. One that reads "deleted" is believed
    // if the slot is in the set from DeletedSlots, and otherwise taken for a damaged byte over a
    // record.
    auto statusDamaged = [&](std::int64_t slot) {
        const std::uint8_t status = before.Status(original, slot);
        if (status == vovida::kRecordInUse || status == vovida::kRecordRemoteCopy) return false;
        if (status != vovida::kRecordDeleted) return true;
        return deleted.count(slot) == 0;
    };
    std::set<std::int32_t> lost;
    const std::int64_t inFile = std::min(before.WholeSlots, std::max<std::int64_t>(before.ClaimedSlots, 0));
    std::int64_t inUse = 0;
    for (std::int64_t slot = 1; slot <= before.WholeSlots; ++slot) {
        const bool damaged = statusDamaged(slot);
        // Tallied before the filter below, so that kept and already counted records are included:
        // the estimate without an index subtracts this number from the header's record count.
        if (before.Status(original, slot) == vovida::kRecordInUse || damaged) ++inUse;
        if (slot > inFile || !damaged || kept(slot) || counted(slot)) continue;
        losses.StatusDamaged.push_back(static_cast<std::int32_t>(slot));
        lost.insert(static_cast<std::int32_t>(slot));
    }
    std::string index;
    const std::optional<std::set<std::int32_t>> indexed =
        ReadLocalFile(Base + ".ibk", index) ? IndexedSlots(index, after.PageSize) : std::nullopt;
    losses.IndexWitness = indexed.has_value();
    if (indexed) {
        // The tests run from the outside in, and the status byte is read last because a slot past
        // WholeSlots has no bytes to read. With 100 slots claimed and 80 whole, slot 120 goes to
        // NotInFile and slot 90 to CutOff, while slot 50 is judged by its status.
        for (const std::int32_t slot : *indexed) {
            if (lost.count(slot) || kept(slot) || counted(slot)) continue;
            if (slot > before.ClaimedSlots) {
                losses.NotInFile.push_back(slot);
            } else if (slot > before.WholeSlots) {
                losses.CutOff.push_back(slot);
            } else if (before.Status(original, slot) != vovida::kRecordInUse) {
                // Not in use, and not a slot whose status byte was damaged
                // (above): a deleted one, which an index of another copy or
                // time still held. No record was lost.
                losses.DeletedInIndex.push_back(slot);
                continue;
            } else {
                losses.Other.push_back(slot);
            }
            lost.insert(slot);
        }
    } else if (before.WholeSlots < before.ClaimedSlots) {
        // No index to tell which: the slots the header counts beyond the file's
        // bytes held as many records as its count has beyond those found.
        const std::int64_t missing = before.ClaimedSlots - before.WholeSlots;
        // With 100 slots claimed, 80 whole, a header count of 95 and 78 records found, 95 - 78 =
        // 17 records are missing, within the limit of 20 slots. Slots 81 to 97 are then named: the
        // number is the estimate, and which slots held the records is not known. The clamp bounds
        // a damaged header count.
        const std::int64_t count = std::clamp<std::int64_t>(before.ClaimedInUse - inUse, 0, missing);
        for (std::int64_t slot = before.WholeSlots + 1; slot <= before.WholeSlots + count; ++slot)
            if (!kept(slot) && !counted(slot)) losses.CutOff.push_back(static_cast<std::int32_t>(slot));
    }
    for (const std::int32_t slot : losses.StatusDamaged) {
        std::string name = SlotName(slot);
        const std::uint8_t* record = before.Record(original, slot);
        // Values are shown just for a record whose hash holds; any other is named by its record
        // number alone. They come in the order of NameFields, through NameValue when one is given
        // and else as field name and value, and a field without text is passed over.
        if (HashSound(record, before.RecordSize, fields)) {
            std::string values;
            for (const std::string& wanted : NameFields) {
                for (const TStoredField& field : fields) {
                    if (field.Name != wanted) continue;
                    const auto text = ValueText(field, record);
                    const std::string named = !text ? std::string()
                                              : NameValue ? NameValue(field.Name, *text)
                                                          : field.Name + " " + *text;
                    if (!named.empty()) values += (values.empty() ? "" : ", ") + named;
                }
            }
            if (!values.empty()) name += " (" + values + ")";
        }
        losses.StatusNames.push_back(std::move(name));
    }
    return losses;
}

bool DataHeaderMendable(const std::string& Base) {
    std::string data;
    // The size is tested as well because ReadLocalFile succeeds on a shorter file.
    return ReadLocalFile(Base + ".dat", data, 0, 25) && data.size() == 25 &&
           static_cast<std::uint8_t>(data[8]) == vovida::kTableFileVersion;
}

// An index file that can't be read at all gives false. One shorter than 25 bytes or with another
// version byte is broken, and so is one whose 16 bytes from offset 9 differ from the data file's.
// If the data file's first 25 bytes can't be had, no mismatch is reported.
bool IndexHeaderBroken(const std::string& Base) {
    constexpr std::int64_t kCommon = 25;
    std::string data, index;
    if (!ReadLocalFile(Base + ".idx", index, 0, kCommon)) return false;
    if (static_cast<std::int64_t>(index.size()) < kCommon || static_cast<std::uint8_t>(index[8]) != vovida::kTableFileVersion)
        return true;
    return ReadLocalFile(Base + ".dat", data, 0, kCommon) && static_cast<std::int64_t>(data.size()) == kCommon &&
           data.compare(9, 16, index, 9, 16) != 0;
}

std::vector<TKeptUnindexed> KeptOutsideIndex(const std::string& Base, const std::vector<std::string>& NameFields) {
    std::vector<TKeptUnindexed> kept;
    std::string repaired, index, original;
    if (!ReadLocalFile(Base + ".dat", repaired) || !ReadLocalFile(Base + ".ibk", index)) return kept;
    const std::vector<TStoredField> fields = StoredFields(repaired);
    TSlotLayout layout;
    if (fields.empty() || !SlotLayout(repaired, static_cast<std::int32_t>(fields.size()), layout)) return kept;
    if (repaired[vovida::kEncryptedAt] != 0) return kept;
    const std::optional<std::set<std::int32_t>> indexed = IndexedSlots(index, layout.PageSize);
    // An index that held no record (one left empty, or made with the engine's
    // default index alone) tells of no record left out of it.
    if (!indexed || indexed->empty()) return kept;
    // Which of them were deleted, as the damaged original's slots show.
    std::set<std::int64_t> deleted;
    TSlotLayout before;
    // When the original can't be read or has another record size, the set stays empty and each
    // record is reported with Deleted false. That flag then means "not shown to be deleted".
    if (ReadLocalFile(Base + ".dbk", original) &&
        SlotLayout(original, static_cast<std::int32_t>(fields.size()), before) &&
        before.RecordSize == layout.RecordSize)
        deleted = DeletedSlots(original, before);
    const std::int64_t slots = std::min(layout.ClaimedSlots, layout.WholeSlots);
    for (std::int64_t slot = 1; slot <= slots; ++slot) {
        // Remote copies are passed over here, while InUseSlots includes them.
        if (layout.Status(repaired, slot) != vovida::kRecordInUse || indexed->count(static_cast<std::int32_t>(slot)))
            continue;
        TKeptUnindexed record;
        record.Slot = static_cast<std::int32_t>(slot);
        record.Deleted = deleted.count(slot) != 0;
        for (const std::string& wanted : NameFields) {
            for (const TStoredField& field : fields) {
                if (field.Name != wanted) continue;
                if (const auto text = ValueText(field, layout.Record(repaired, slot)))
                    record.Values.emplace_back(field.Name, *text);
            }
        }
        kept.push_back(std::move(record));
    }
    return kept;
}

// Data is the file's full name with its extension, unlike the Base of the other functions. An
// empty set stands both for a file that can't be read and for one without records.
std::set<std::int32_t> InUseSlots(const std::string& Data) {
    std::set<std::int32_t> slots;
    std::string file;
    if (!ReadLocalFile(Data, file)) return slots;
    const std::vector<TStoredField> fields = StoredFields(file);
    TSlotLayout layout;
    if (fields.empty() || !SlotLayout(file, static_cast<std::int32_t>(fields.size()), layout)) return slots;
    const std::int64_t count = std::min(layout.ClaimedSlots, layout.WholeSlots);
    for (std::int64_t slot = 1; slot <= count; ++slot) {
        const std::uint8_t status = layout.Status(file, slot);
        if (status == vovida::kRecordInUse || status == vovida::kRecordRemoteCopy)
            slots.insert(static_cast<std::int32_t>(slot));
    }
    return slots;
}

// One entry for each BLOB field: 0 when it is null or refers to no block, -1 when its size can't
// be established, else the size its first block gives. The list is also empty when the header or
// the slot's record can't be read.
std::vector<std::pair<std::string, std::int64_t>> OriginalBlobSizes(const std::string& Base, std::int32_t Slot) {
    std::vector<std::pair<std::string, std::int64_t>> sizes;
    std::string header;
    // Reads no more than the header and the largest number of definitions allowed, then the one
    // record, so a large data file isn't loaded. The layout's WholeSlots reflects this part of the
    // file and must not be relied on here.
    if (!ReadLocalFile(Base + ".dbk", header, 0, 512 + std::int64_t{vovida::kFieldDefinitionSize} * 1024)) return sizes;
    const std::vector<TStoredField> fields = StoredFields(header);
    TSlotLayout layout;
    if (fields.empty() || !SlotLayout(header, static_cast<std::int32_t>(fields.size()), layout)) return sizes;
    std::string record;
    if (Slot < 1 ||
        !ReadLocalFile(Base + ".dbk", record, layout.FirstSlotAt + (Slot - 1) * layout.RecordSize, layout.RecordSize) ||
        static_cast<std::int64_t>(record.size()) != layout.RecordSize)
        return sizes;
    for (const TStoredField& field : fields) {
        if (field.Type != vovida::kTypeBlob) continue;
        const std::uint8_t* at = Bytes(record, static_cast<std::size_t>(field.NullFlagOffset));
        const auto first = static_cast<std::int32_t>(vovida::GetLE32(at + 1));
        const auto number = static_cast<std::int32_t>(vovida::GetLE32(at + 5));
        std::int64_t size = 0;
        if (at[0] != 0 && first != 0) {
            size = -1;
            std::string block;
            // Block numbers count from 1 after 512 header bytes: block 3 with a block size of
            // 1,024 starts at 512 + 2 * 1,024 = 2,560. The number in the block's header must equal
            // the one in the record's reference; otherwise the block isn't this BLOB's and the
            // size stays -1.
            if (first > 0 && vovida::IsValidBlobBlockSize(layout.BlockSize) &&
                ReadLocalFile(Base + ".bbk", block, 512 + std::int64_t{first - 1} * layout.BlockSize,
                              vovida::kBlockHeaderSize) &&
                block.size() == static_cast<std::size_t>(vovida::kBlockHeaderSize) &&
                static_cast<std::int32_t>(vovida::GetLE32(Bytes(block, 10))) == number)
                size = static_cast<std::int32_t>(vovida::GetLE32(Bytes(block, 14)));
        }
        sizes.emplace_back(field.Name, size);
    }
    return sizes;
}

}  // namespace ostrel
