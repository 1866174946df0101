/*
 * Reads one table twice through the dataset's own cursor, first in record order and then by index
 * 0, and notes the slot numbers each pass meets. Both passes share one record buffer, so the tests
 * in the first pass look at the record just read.
 */
#include "storage/components/stored_records.h"

#include <algorithm>
#include <functional>

#include "storage/components/cursor_dataset.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_table.h"

namespace ostrel {

std::optional<TStoredRecords> StoredRecords(TVOVIDADataSet& Table) {
    Table.CheckBrowseMode();
    vovida::TDataCursor* cursor = Table.Cursor();
    if (cursor == nullptr || cursor->IsRemote() || cursor->GetTable() == nullptr) return std::nullopt;
    TStoredRecords stored;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    // Each record read carries its own slot number in its link.
    auto walk = [&](std::uint8_t Slot, const std::function<void(std::int32_t)>& Visit) {
        cursor->SwitchIndex(Slot);
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) Visit(vovida::TDataCursor::GetRecordLink(record.data()));
    };
    // The index in use is put back after both walks, but the cursor's position is not.
    const std::uint8_t active = cursor->GetActiveIndex();
    walk(vovida::kNoActiveIndex, [&](std::int32_t Slot) {
        stored.InRecordOrder.push_back(Slot);
        if (vovida::TDataCursor::GetRecordStatus(record.data()) != vovida::kRecordInUse ||
            cursor->ComputeRecordHash(record.data()) != vovida::TDataCursor::GetRecordHash(record.data()))
            stored.Unsound.push_back(Slot);
    });
    walk(0, [&](std::int32_t Slot) { stored.Indexed.push_back(Slot); });
    stored.HeaderCount = cursor->GetTable()->GetRecordCount();
    cursor->SwitchIndex(active);
    // Index 0 yields slots in key order, say 7, 2, 5. Sorted to 2, 5, 7, the list can be compared
    // element by element with the record-order one.
    for (auto* slots : {&stored.InRecordOrder, &stored.Unsound, &stored.Indexed}) std::sort(slots->begin(), slots->end());
    return stored;
}

}  // namespace ostrel
