// The cursor's active index, its visible record count and position state.

#include <algorithm>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"

namespace vovida {

// Switching the index reloads copies of its definition and key fields, and the key size and the
// range code's key building work from these copies. Record counts come from the server, the filter
// or the range bounds, in that order, and an empty count also makes the physical record number 0.
std::int32_t TDataCursor::GetKeySize() const {
    return ActiveIndex == kNoActiveIndex ? 4 : ActiveIndexDef.KeySize;
}

void TDataCursor::SetActiveIndex(std::uint8_t Slot) {
    // Choosing the current slot again reloads nothing, so a changed definition needs a direct
    // UpdateActiveIndexInfo call.
    if (Slot == ActiveIndex) return;
    ActiveIndex = Slot;
    UpdateActiveIndexInfo();
    UpdateFiltersActive();
}

void TDataCursor::UpdateActiveIndexInfo() {
    KeyFieldDefs.clear();
    // Reset before the early return, so that without an index or table no old key layout remains.
    ActiveIndexDef = TIndexDefinition{};
    if (ActiveIndex == kNoActiveIndex || !Table) return;
    const TIndexDefinition* definition = Table->GetIndexDef(ActiveIndex);
    if (!definition) RaiseCursorError(VOVIDA_INVALIDINDEXNAME, {}, std::to_string(ActiveIndex));
    ActiveIndexDef = *definition;
    const std::int32_t fields = ActiveIndexDef.ListedFieldCount();
    KeyFieldDefs.reserve(static_cast<std::size_t>(fields));
    for (std::int32_t i = 0; i < fields; ++i) {
        const TFieldDefinition* field =
            Table->FindFieldDefByNumber(ActiveIndexDef.FieldNumbers[static_cast<std::size_t>(i)]);
        if (!field) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        KeyFieldDefs.push_back(*field);
    }
    if (WorkPage) WorkPage->Clear(ActiveIndexSlot());
}

std::int32_t TDataCursor::GetRecordCount() const {
    if (IsRemote()) return RemoteRecordCount;
    if (FiltersActive) return FilteredRecordCount;
    if (RangeStart < 1 || RangeEnd < 1) return 0;
    // Both bounds are included: 3 to 7 gives 5, while an end before the start, such as 5 to 3,
    // gives 0.
    return std::max(RangeEnd - RangeStart + 1, 0);
}

std::int32_t TDataCursor::GetPhysicalRecordNumber() const {
    if (IsRemote()) return RecordNumber;
    if (GetRecordCount() == 0) return 0;
    if (ActiveIndex == kNoActiveIndex) return RecordNumber;
    // Entries count from 1 within the work page.
    if (!WorkPage || EntryNumber < 1 || EntryNumber > WorkPage->GetKeyCount()) return 0;
    return WorkPage->GetEntryPointer(EntryNumber);
}

}  // namespace vovida
