// Appending a run of records past the record cache (see AppendRecordRun in
// data_cursor.h): the slots of a table that a bulk append fills, such as a
// statement's result, written a run at a time instead of one cached record each.
#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_table.h"
#include "storage/lib/field_types.h"

namespace vovida {

namespace {

// Bytes of slots one write takes.
constexpr std::size_t kRunBytes = 256 * 1024;

}  // namespace

// Takes one of two paths. When the table needs no work per record beyond keys and counts, runs of
// slots go straight to the data file; otherwise each record passes through AppendRecord, and
// PrimaryKeys is not used. Records are GetRecordBufferSize bytes apart in the caller's array, but
// a slot takes RecordSize bytes.
void TDataCursor::AppendRecordRun(std::uint8_t* Records, std::int32_t Count, bool ComputeHash,
                                  const std::uint8_t* PrimaryKeys) {
    const auto stride = static_cast<std::size_t>(GetRecordBufferSize());
    CheckWritable();
    // The direct path numbers its slots consecutively from the next new one, so a table that has a
    // free slot to reuse goes the ordinary way, as does one whose records need triggers,
    // constraints, BLOBs, a journal or enciphering.
    const bool direct = !IsRemote() && !BulkIndexKeys.empty() && KeepRecordID && NoTriggers && !NoSlotChain &&
                        !HasAutoInc && !HasConstraints && GetBlobFieldCount() == 0 && !HasTextIndexedFields() &&
                        !InTransaction() && !Table->KeepsJournal() && !Table->GetDataFile().ElementsEnciphered() &&
                        Table->GetDataFile().GetFirstFreeSlot() == 0;
    if (!direct) {
        for (std::int32_t n = 0; n < Count; ++n)
            AppendRecord(Records + static_cast<std::size_t>(n) * stride, false, false, true, true, ComputeHash);
        return;
    }
    // Leaves before any lock is taken; with no record appended there would be no last record to
    // make current below.
    if (Count <= 0) return;
    TChangeLocks locks(*this);
    TIndexSwitch indexes(*this, ActiveIndex);
    indexes.Use(0);
    // Read after the switch to index 0; it is the step from one entry of PrimaryKeys to the next.
    const auto keySize = static_cast<std::size_t>(GetKeySize());
    TDataFile& file = Table->GetDataFile();
    const auto size = static_cast<std::size_t>(RecordSize);
    // Records of 1000 bytes give 262144 / 1000 = 262 a run, so 600 records go as 262, 262 and 76.
    // A record larger than kRunBytes would give 0 and the loop would never advance, hence the
    // minimum of 1.
    const std::int32_t perRun = static_cast<std::int32_t>(std::max<std::size_t>(kRunBytes / size, 1));
    std::vector<std::uint8_t> run;
    std::vector<TMD5Digest> hashes;
    for (std::int32_t done = 0; done < Count;) {
        const std::int32_t take = std::min(perRun, Count - done);
        run.resize(static_cast<std::size_t>(take) * size);
        for (std::int32_t n = 0; n < take; ++n) {
            std::uint8_t* image = run.data() + static_cast<std::size_t>(n) * size;
            std::memcpy(image, Records + static_cast<std::size_t>(done + n) * stride, size);
            // Status and link are set in the run's copy, so the stored link is 0 while the
            // caller's record later gets its slot number there.
            SetRecordStatus(image, kRecordInUse);
            SetRecordLink(image, 0);
        }
        if (ComputeHash) {
            // The digests of the run side by side.
            hashes.resize(static_cast<std::size_t>(take));
            ComputeRecordHashes(run.data(), size, take, hashes.data());
            for (std::int32_t n = 0; n < take; ++n)
                SetRecordHash(run.data() + static_cast<std::size_t>(n) * size, hashes[static_cast<std::size_t>(n)]);
        }
        // Asked before AppendSlots, which uses up new slots; record n of the run then lies in slot
        // first + n.
        const std::int32_t first = file.GetNextNewSlot();
        file.AppendSlots(run.data(), take);
        // The slots are in: the table counts them and the bulk build takes their keys.
        for (std::int32_t n = 0; n < take; ++n) {
            std::uint8_t* image = run.data() + static_cast<std::size_t>(n) * size;
            const std::int32_t slot = first + n;
            IncTableRecordCount();
            AssignRecordID(image, true);
            AddBulkIndexKeys(indexes, image, slot,
                             PrimaryKeys ? PrimaryKeys + static_cast<std::size_t>(done + n) * keySize : nullptr);
            // Hands the slot back to the caller. The index is done + n because Records and
            // PrimaryKeys span the whole call, while run holds the current run alone.
            SetRecordLink(Records + static_cast<std::size_t>(done + n) * stride, slot);
        }
        // The last record is the cursor's, as after AppendRecord.
        const std::uint8_t* last = run.data() + static_cast<std::size_t>(take - 1) * size;
        std::memcpy(CurrentRecord.data(), last, size);
        SetRecordLink(CurrentRecord.data(), first + take - 1);
        done += take;
    }
    // Done once after the loop, since each run overwrites CurrentRecord and just the final record
    // stays current.
    CalculateFields(CurrentRecord.data());
    // The flush comes while the locks are held and before the caller's index is restored.
    FlushBuffers(false, false, false, true, true);
    indexes.Restore();
    locks.Release(false);
}

// True when a plain memcmp gives the index order: no key field is descending, and no string field
// needs a locale's collation. One such field is enough to rule it out.
bool TDataCursor::KeysSortAsBytes() const {
    for (std::size_t i = 0; i < KeyFieldDefs.size(); ++i)
        if (ActiveIndexDef.DescendingFields[i] || (LocaleID != 0 && KeyFieldDefs[i].FieldType == kTypeString))
            return false;
    return true;
}

// The comparer captures no pointer to the cursor. It takes the key size, and where needed the
// field order and locale, at the time of this call, so ask for a new one after changing the active
// index.
std::function<int(const std::uint8_t*, const std::uint8_t*)> TDataCursor::ActiveKeyCompare() const {
    const std::int32_t keySize = GetKeySize();
    if (KeysSortAsBytes())
        return [keySize](const std::uint8_t* A, const std::uint8_t* B) {
            const int order = std::memcmp(A, B, static_cast<std::size_t>(keySize));
            // Reduces memcmp's result to its sign: an order of 37 gives 1 - 0 = 1, and -5 gives 0
            // - 1 = -1.
            return (order > 0) - (order < 0);
        };
    return [Fields = KeyFieldDefs, Descending = ActiveIndexDef.DescendingFields, Locale = LocaleID,
            keySize](const std::uint8_t* A, const std::uint8_t* B) {
        return CompareIndexKeys(Fields, Descending, Locale, A, B, keySize);
    };
}

}  // namespace vovida
