// What the damaged original files of a repaired table tell of the records the
// repair could not keep, for Pack/Repair's report. The engine's repair keeps
// the damaged original as the table's backup files (".dbk", ".ibk", ".bbk")
// before it writes; those bytes are read here directly, each length bounded,
// and nothing is written. Three witnesses say which record slots were in use:
// - the original's primary index, which holds one key per record, with the
//   slot it points to (read through its B-tree pages; any page that doesn't
//   make sense leaves the index out as a witness);
// - the slots' own bytes: a slot whose status byte reads anything but "in use"
//   that isn't on the deleted-record chain (every deleted slot is) and whose
//   link reads as a record's held a record whose status byte was damaged;
// - the data header's record count, against the slots found in use, where the
//   file's bytes end before the slots its header counts.
// A header counter raised with every record still there finds nothing lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// One field as the data file defines it, as far as the evidence needs it.
struct TStoredField {
    std::string Name;
    std::uint8_t Type = 0;
    std::uint8_t Subtype = 0;
    std::int32_t NullFlagOffset = 0;
    std::int32_t Size = 0;  // stored bytes of the value after the null flag
};

// The fields a data file defines (Data: its bytes from the start), none when its
// header or definitions can't be read.
std::vector<TStoredField> StoredFields(const std::string& Data);

// The slots the primary index of the index file Index (its bytes) points to,
// read with the page size PageSize; empty optional when the index can't be read
// whole (a header of another version, a damaged definition or page, a page met
// twice).
std::optional<std::set<std::int32_t>> IndexedSlots(const std::string& Index, std::int32_t PageSize);

// The records of a repaired table lost without being counted, by slot of the
// repaired (not yet packed) data file.
struct TUncountedLosses {
    std::vector<std::int32_t> StatusDamaged;  // held a record; its status byte was damaged
    std::vector<std::int32_t> CutOff;         // counted by the header, beyond the file's bytes
    std::vector<std::int32_t> NotInFile;      // held by the index beyond the slots the header counts
    std::vector<std::int32_t> Other;          // held by the index, neither of the above
    std::vector<std::int32_t> DeletedInIndex; // held by the index, but the slot was deleted
                                              // (not lost, not counted)
    std::vector<std::string> StatusNames;     // for each StatusDamaged slot whose bytes are whole,
                                              // "Record # 37 (GLAccountID 37, ...)"; else "Record # 37"
    bool IndexWitness = false;                // the original's primary index could be read
    std::int64_t Count() const {
        return static_cast<std::int64_t>(StatusDamaged.size() + CutOff.size() + NotInFile.size() + Other.size());
    }
};

// How the report names a field's value (its text as the record holds it,
// "<null>" for Null): "GLYear 2027", or an account by its number; empty leaves
// the field out.
using TValueNamer = std::function<std::string(const std::string& Field, const std::string& Value)>;

// The records in use in the damaged original (Base + ".dbk" and ".ibk", Base the
// table's files without extension) that the repaired data file (Base + ".dat",
// before the pack) no longer holds in use and that were not counted already:
// CountedSlots are slots whose records the repair or the pack deleted and
// counted. NameFields are the fields that name a record in the report, each
// named by NameValue (when given; else by field name and value).
TUncountedLosses UncountedLosses(const std::string& Base, const std::set<std::int32_t>& CountedSlots,
                                 const std::vector<std::string>& NameFields, const TValueNamer& NameValue = {});

// A record the repair kept that the damaged original's index did not hold.
struct TKeptUnindexed {
    std::int32_t Slot = 0;  // physical record number in the repaired, not yet packed, data file
    // The damaged original shows its slot deleted (on the deleted-record chain,
    // or linked as a deleted slot is): a deleted record whose status byte, damaged,
    // reads "in use". Otherwise a record in use that the index lacked.
    bool Deleted = false;
    // The values of the fields asked for, as text (Windows-1252; "<null>" for Null).
    std::vector<std::pair<std::string, std::string>> Values;
};

// The records the repaired data file (Base + ".dat", before the pack) holds in
// use that the damaged original's primary index (Base + ".ibk") did not hold,
// by slot, each told deleted or not by the damaged original's data file (Base +
// ".dbk"; not deleted where it can't be read): a deleted record that a damaged
// status byte marked in use again, or a record in use the index lacked (an
// index of another copy, or a damaged one). Each with the values of
// NameFields. None when the original index can't be read whole or held no
// record, or the table is enciphered.
std::vector<TKeptUnindexed> KeptOutsideIndex(const std::string& Base, const std::vector<std::string>& NameFields);

// The slots in use in the data file Data (a local file name); empty when it
// can't be read.
std::set<std::int32_t> InUseSlots(const std::string& Data);

// Whether the engine's repair can open the data file Base + ".dat" to mend its
// header: it carries the current table version. A header whose version byte is
// gone can't be mended, only restored.
bool DataHeaderMendable(const std::string& Base);

// Whether the index file Base + ".idx" is there with a common header (version,
// signature) that isn't the data file's: one the repair can't open.
bool IndexHeaderBroken(const std::string& Base);

// A BLOB value of a record in the damaged original: its total size as its first
// block in the original BLOB file (Base + ".bbk") tells it, by field name; -1
// where the block can't be read or isn't that BLOB's. Slot is the record's
// physical record number.
std::vector<std::pair<std::string, std::int64_t>> OriginalBlobSizes(const std::string& Base, std::int32_t Slot);

}  // namespace ostrel
