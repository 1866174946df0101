// Searches of a cursor: standing on a key of the active index (exact or nearest,
// inside the range and through the filter bitmap), the dataset's find with whole or
// partial keys, the SQL engine's exact and nearest lookups, and locate by field
// values, through an index that starts with those fields or else through a
// temporary filter.

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Standing on a key

bool TDataCursor::GoToKey(const std::uint8_t* Key, bool Nearest, bool KeepBofEof) {
    // Without an active index the first four bytes of Key are the slot, and its bit in the filter
    // bitmap alone decides whether the record counts as found. A miss without Nearest leaves the
    // position as it was. KeepBofEof plays no part in this branch.
    if (ActiveIndex == kNoActiveIndex) {
        // Record-number order: the key is a slot number.
        const auto slot = static_cast<std::int32_t>(GetLE32(Key));
        if (GetRecordCount() == 0) {
            SetEmptyPosition();
            return false;
        }
        const bool found = FilterBitmap.GetBit(slot);
        if (found || Nearest) {
            Bof = false;
            Eof = false;
            Ordinal = 0;
            RecordNumber = slot;
            // Slot itself is hidden here, so the position just set is provisional and
            // PositionNearSlot has to replace it with a neighbouring record.
            if (!found) PositionNearSlot(slot);
        }
        return found;
    }
    // SeekKey returns false when the tree changed under it, and the search then starts over from
    // the root. The record count is read again on each pass because the change may have emptied
    // the set.
    for (;;) {
        if (GetRecordCount() == 0) {
            SetEmptyPosition();
            return false;
        }
        const bool wasBof = Bof;
        const bool wasEof = Eof;
        bool found = false;
        if (FilterKeyListInUse()) {
            found = SeekKeyListEntry(Key, Nearest);
            if (KeepBofEof) KeepEnds(wasBof, wasEof);
            return found;
        }
        if (!SeekKey(Key, Nearest, found)) continue;
        if (KeepBofEof) KeepEnds(wasBof, wasEof);
        return found;
    }
}

// The result tells whether the search was completed, not whether the key was found: false asks
// GoToKey to repeat it, and Found carries the match. A caller must not use the position after a
// false result.
bool TDataCursor::SeekKey(const std::uint8_t* Key, bool Nearest, bool& Found) {
    Found = false;
    const std::int32_t size = GetKeySize();
    if (RangeActive) {
        // Outside the range: its first or last record, and no match.
        if (CompareKeys(Key, RangeStartKey.data(), size) < 0) {
            GoToFirst();
            return true;
        }
        if (CompareKeys(Key, RangeEndKey.data(), size) > 0) {
            GoToLast();
            return true;
        }
    }
    TPinnedIndexPage leaf(*this);
    std::int32_t entry = 0;
    std::int32_t position = 0;
    const TRootPageResult result = DescendToLeaf(dsAtOrAfter, Key, leaf, entry, position);
    if (result == rpRetry) return false;
    if (result == rpEmpty) {
        SetEmptyPosition();
        return true;
    }
    const int order = CompareKeys(leaf.Page->GetEntryKey(entry), Key, size);
    // An entry with exactly this key whose record the filters hide is treated as a miss. Without
    // Nearest the cursor then stays where it was; with Nearest the search goes on to a visible
    // neighbour.
    const bool visible = !FiltersActive || FilterBitmap.GetBit(leaf.Page->GetEntryPointer(entry));
    if (order == 0 && visible) {
        TakeLeaf(*leaf.Page, entry, position);
        Found = true;
        return true;
    }
    if (!Nearest) return true;

    TakeLeaf(*leaf.Page, entry, position);
    // The leaf is given back before any stepping, which may have to go to other pages. From here
    // on the entry is read through CurrentEntryKey, so leaf.Page must not be used again.
    leaf.Release();
    // The entry reached is the first one not below Key, unless it is the last of its
    // leaf and below Key. It stays when it is visible and inside the range.
    const bool below = order < 0;
    const bool pastEnd =
        RangeActive && CompareKeys(CurrentEntryKey(), RangeEndKey.data(), size) > 0;
    if (!below && !pastEnd && CurrentEntryVisible()) return true;
    // With leaves 10, 20 and 30, 40, a search for 25 may end on 20, the last entry of its leaf;
    // the step forward then brings the cursor to 30. An entry beyond the range's end needs no such
    // step, as the keys after it are no smaller.
    if (!pastEnd) {
        const TStepResult step = StepEntry(true);
        if (step == srChanged) return false;
        if (step == srMoved) return true;
    }
    // Nothing visible after Key: the last visible record before it, at Eof.
    if (!(CurrentEntryInRange() && CurrentEntryVisible())) {
        // With keys 10, 20, 30 and 30 hidden, a search for 35 stops on 30, finds nothing ahead and
        // steps back to 20, which is then marked Eof. When 30 is visible no step back is needed.
        // If there is nothing behind either, no record is visible and the position becomes the
        // empty one.
        const TStepResult step = StepEntry(false);
        if (step == srChanged) return false;
        if (step == srNone) {
            SetEmptyPosition();
            return true;
        }
    }
    Eof = true;
    return true;
}

// Does the work of SeekKey on the sorted key list of the filters instead of the index pages. On a
// miss, entry is the place from which the nearest one is taken. A key present in the list still
// counts as found only if the cursor can be positioned on its entry.
bool TDataCursor::SeekKeyListEntry(const std::uint8_t* Key, bool Nearest) {
    std::int32_t entry = 0;
    const bool found = FilterKeys.Find(Key, KeyListOrder(), entry);
    if (found) return PositionOnKeyListEntry(entry);
    // Nearest: the next key, or past the last one the last record at Eof.
    if (Nearest) PositionNearKeyListEntry(entry);
    return false;
}

// Puts the end flags back after a nearest search, given their values from before it. Both flags
// set together mean that there is no record, so such a state, before or after the search, is left
// alone.
void TDataCursor::KeepEnds(bool WasBof, bool WasEof) {
    if (WasBof && WasEof) return;
    if (Bof && Eof) return;
    // Before the first (after the last) record the cursor stays so, also when the
    // record it stood on is no longer the first (last).
    if (WasBof) {
        // Bof is reached by moving back from the first record. If one step back still lands on a
        // record, the cursor was not on the first one, so it goes there and steps back once more.
        MoveBy(-1);
        if (!Bof) {
            GoToFirst();
            MoveBy(-1);
        }
    } else {
        Bof = false;
    }
    if (WasEof) {
        MoveBy(1);
        if (!Eof) {
            GoToLast();
            MoveBy(1);
        }
    } else {
        // A search beyond the last key sets Eof. A cursor that was on a record before is meant to
        // stand on one afterwards, so the flag is cleared and the last record stays current.
        Eof = false;
    }
}

// Compares the first Length bytes of Key with the key of the current record. The index entry
// supplies that key when there is one; otherwise it is built from CurrentRecord, which must
// therefore have been read already.
bool TDataCursor::KeyMatchesCurrent(const std::uint8_t* Key, std::int32_t Length) {
    if (Bof && Eof) return false;
    TKeyBuffer current{};
    if (ActiveIndex != kNoActiveIndex && HasCurrentEntry())
        std::memcpy(current.data(), CurrentEntryKey(), static_cast<std::size_t>(GetKeySize()));
    else
        BuildKey(CurrentRecord.data(), current.data());
    return CompareKeys(current.data(), Key, Length) == 0;
}

// ---------------------------------------------------------------------------
// Find

std::int32_t TDataCursor::KeyFieldsLength(std::int32_t FieldCount) const {
    // Each key field takes its key size and one byte more. With key sizes 4 and 20, one field
    // gives 5 and two give 26. A negative FieldCount counts as 0, and one above the number of key
    // fields as all of them.
    std::int32_t length = 0;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(FieldCount, 0)),
                                             KeyFieldDefs.size());
    for (std::size_t i = 0; i < count; ++i) length += GetFieldKeySize(KeyFieldDefs[i]) + 1;
    return length;
}

// Gives the number of leading key bytes a search has to match, or 0 when the whole key is to be
// matched. With key sizes 4 and 20, one full field and a PartialLength of 3 give (3 + 1) + 5 = 9.
std::int32_t TDataCursor::PartialKeyLength(std::int32_t FullFields,
                                           std::uint16_t PartialLength) const {
    const auto keyFields = static_cast<std::int32_t>(KeyFieldDefs.size());
    const bool partial = (FullFields >= 1 && FullFields < keyFields) || !ActiveIndexDef.Unique ||
                         (FullFields == 0 && PartialLength != 0);
    if (!partial) return 0;
    // Keys of a non-unique index end in a RecordID that the caller can't supply. A search naming
    // no fields therefore matches on all key fields, which leaves that tail out.
    if (!ActiveIndexDef.Unique && FullFields == 0 && PartialLength == 0) FullFields = keyFields;
    return (PartialLength != 0 ? PartialLength + 1 : 0) + KeyFieldsLength(FullFields);
}

// Key is changed in place for a partial search: the bytes after Length are filled low, so that the
// nearest search arrives at the first entry beginning with the wanted bytes. The match is then
// judged on those bytes alone, and the cursor moves on a partial miss even without Nearest.
bool TDataCursor::SearchKey(std::uint8_t* Key, std::int32_t Length, bool Nearest) {
    if (Length == 0) return GoToKey(Key, Nearest, false);
    FillKeyLow(Key, Length);
    GoToKey(Key, true, false);
    return GetRecordCount() > 0 && !(Bof && Eof) && HasCurrentEntry() &&
           CompareKeys(CurrentEntryKey(), Key, Length) == 0;
}

// Reads the record and moves on to one that is accepted, first forward and then, if that runs into
// Eof, backward from the last record. The cursor can thus end on another record than the one
// sought, which is why callers compare the key again.
void TDataCursor::ReadFoundRecord() {
    ReadCurrentRecord(kReadDirectionForward);
    SkipToAccepted(true);
    if (Eof) {
        GoToLast();
        ReadCurrentRecord(kReadDirectionBackward);
        SkipToAccepted(false);
    }
}

// Source is a finished key of GetKeySize() bytes when KeyIsRaw is set, and otherwise a record from
// which the key is built. A null Source returns false and leaves the cursor alone.
bool TDataCursor::Find(bool KeyIsRaw, const std::uint8_t* Source, std::uint8_t* OutRecord,
                       std::uint16_t PartialLength, bool Nearest, std::int32_t FieldCount) {
    if (!Source) return false;
    TKeyBuffer key{};
    if (KeyIsRaw)
        std::memcpy(key.data(), Source, static_cast<std::size_t>(GetKeySize()));
    else
        BuildKey(Source, key.data());
    if (IsRemote()) return RemoteFind(key.data(), FieldCount, Nearest, PartialLength, OutRecord);
    TCursorReadGuard read(*this);
    const std::int32_t partial = PartialKeyLength(FieldCount, PartialLength);
    bool found = SearchKey(key.data(), partial, Nearest);
    ReadFoundRecord();
    // ReadFoundRecord may have left the matching record, so an exact search is confirmed against
    // the record now current, over the same length as was searched. A nearest search keeps the
    // answer of SearchKey.
    if (found && !Nearest)
        found = KeyMatchesCurrent(key.data(), partial != 0 ? partial : GetKeySize());
    // The record is handed out even when the result is false, so a caller can't take a filled
    // OutRecord as a sign of success.
    if (OutRecord) CopyCurrentRecord(OutRecord);
    read.End();
    return found;
}

// Descends the tree itself instead of using GoToKey, and checks neither the range nor the filter
// bitmap on the entry it reaches. On a miss the cursor is not moved and OutRecord is not written.
bool TDataCursor::FindKeyRecord(const std::uint8_t* Record, std::uint8_t* OutRecord) {
    TCursorReadGuard read(*this);
    TKeyBuffer key{};
    BuildKey(Record, key.data());
    // A non-unique index matches on its key fields, whatever the RecordID.
    const std::int32_t length =
        ActiveIndexDef.Unique ? GetKeySize() : GetKeySize() - kKeyRecordIDTail;
    if (!ActiveIndexDef.Unique) FillKeyLow(key.data(), length);
    bool found = false;
    for (;;) {
        TPinnedIndexPage leaf(*this);
        std::int32_t entry = 0;
        std::int32_t position = 0;
        const TRootPageResult result =
            DescendToLeaf(dsAtOrAfter, key.data(), leaf, entry, position);
        if (result == rpRetry) continue;
        if (result == rpEmpty) break;
        const int order = CompareKeys(leaf.Page->GetEntryKey(entry), key.data(), length);
        if (order == 0) {
            TakeLeaf(*leaf.Page, entry, position);
            found = true;
        } else if (order < 0 && entry == leaf.Page->GetKeyCount() &&
                   leaf.Page->GetNextPage() != 0) {
            // The key may begin the next leaf.
            const std::int32_t next = leaf.Page->GetNextPage();
            // Entries are numbered from 1, so the last one of a leaf has the number GetKeyCount().
            // If a leaf ends with 20 and the next begins with 30, a search for 30 can stop on 20.
            // The first page is let go before the next is pinned, and its number is read
            // beforehand for that reason.
            leaf.Release();
            TPage* page = nullptr;
            // If the next leaf can't be pinned, the search begins again at the root, since the
            // page number taken from the old leaf may no longer hold.
            if (!PinLeafPage(next, page)) continue;
            if (page->GetKeyCount() > 0 &&
                CompareKeys(page->GetEntryKey(1), key.data(), length) == 0) {
                // The first entry of the next leaf directly follows the last one of the leaf
                // before it, hence position + 1.
                TakeLeaf(*page, 1, position + 1);
                found = true;
            }
            // This page is held through a plain pointer, not a TPinnedIndexPage, and has to be
            // released by hand whether or not the key matched.
            ReleaseIndexPage(page);
        }
        break;
    }
    if (found) {
        ReadCurrentRecord(kReadDirectionNone);
        if (OutRecord)
            std::memcpy(OutRecord, CurrentRecord.data(), static_cast<std::size_t>(RecordSize));
    }
    read.End();
    return found;
}

// Builds the key from Record and stands on the nearest entry. A FieldCount from 1 to one less than
// the number of key fields searches with those leading fields alone; other values use the whole
// key.
bool TDataCursor::FindNearestKey(const std::uint8_t* Record, std::int32_t FieldCount) {
    TCursorReadGuard read(*this);
    TKeyBuffer key{};
    BuildKey(Record, key.data());
    bool found;
    const auto keyFields = static_cast<std::int32_t>(KeyFieldDefs.size());
    if (FieldCount >= 1 && FieldCount < keyFields) {
        const std::int32_t length = KeyFieldsLength(FieldCount);
        FillKeyLow(key.data(), length);
        GoToKey(key.data(), true, false);
        found = GetRecordCount() > 0 && HasCurrentEntry() &&
                CompareKeys(CurrentEntryKey(), key.data(), length) <= 0;
    } else {
        found = GoToKey(key.data(), true, false);
    }
    // A search beyond the last key ends at Eof; going to the last record gives the read that
    // follows a record to stand on.
    if (Eof) GoToLast();
    ReadCurrentRecord(kReadDirectionNone);
    read.End();
    return found;
}

// ---------------------------------------------------------------------------
// Locate

bool TDataCursor::IndexMatchesDefinition(const TIndexDefinition& Wanted,
                                         const TIndexDefinition& Candidate, bool CheckDescending,
                                         bool PrefixOnly) const {
    const std::int32_t wanted = Wanted.ListedFieldCount();
    bool hasString = false;
    for (std::int32_t i = 0; i < wanted; ++i) {
        const TFieldDefinition* field =
            FindTableFieldDefByNumber(Wanted.FieldNumbers[static_cast<std::size_t>(i)]);
        if (field && field->FieldType == kTypeString) hasString = true;
    }
    // Case matters only when a wanted field is a string, so an index on numbers alone serves both
    // kinds of search.
    if (hasString && Wanted.CaseInsensitive != Candidate.CaseInsensitive) return false;
    // With PrefixOnly the candidate may have further fields: an index on A, B, C serves a search
    // by A, B. The order counts, so it does not serve one by B, A.
    if (!PrefixOnly && wanted != Candidate.ListedFieldCount()) return false;
    if (CheckDescending && Wanted.Descending != Candidate.Descending) return false;
    for (std::int32_t i = 0; i < wanted; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (Candidate.FieldNumbers[at] != Wanted.FieldNumbers[at]) return false;
        if (CheckDescending && Candidate.DescendingFields[at] != Wanted.DescendingFields[at])
            return false;
    }
    // Without wanted fields the loop above compares nothing, and the candidate would otherwise
    // pass as a match.
    return wanted > 0;
}

bool TDataCursor::FindIndexForFields(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                                     std::uint8_t& OutIndex, bool CheckDescending,
                                     bool NoCase) const {
    TIndexDefinition wanted;
    wanted.Unique = true;
    wanted.CaseInsensitive = NoCase;
    const auto count = static_cast<std::size_t>(std::clamp(FieldCount, 0, kMaxIndexFields));
    wanted.FieldCount = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) wanted.FieldNumbers[i] = FieldNumbers[i];
    // The bound is inclusive because slot 0 comes in addition to the secondary indexes: with two
    // of those, slots 0, 1 and 2 are tried. The first match is taken, and OutIndex is left
    // untouched when there is none.
    for (std::int32_t slot = 0; slot <= Table->GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* candidate = Table->GetIndexDef(slot);
        if (candidate && IndexMatchesDefinition(wanted, *candidate, CheckDescending, true)) {
            OutIndex = static_cast<std::uint8_t>(slot);
            return true;
        }
    }
    return false;
}

bool TDataCursor::Locate(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                         std::uint8_t* OutRecord, std::uint16_t PartialLength, bool NoCase,
                         const std::uint8_t* Values) {
    if (!Values || FieldCount < 1) return false;
    if (IsRemote())
        return RemoteLocate(FieldCount, FieldNumbers, OutRecord, PartialLength, NoCase, Values);
    TCursorReadGuard read(*this);
    std::uint8_t index = 0;
    // The range's bounds are keys of the active index and mean nothing in another one. While a
    // range is active, a different index is therefore passed over and the filter does the search.
    // Direction is not checked, as it makes no difference to equality.
    const bool byIndex = FindIndexForFields(FieldCount, FieldNumbers, index, false, NoCase) &&
                         (!RangeActive || index == ActiveIndex);
    bool found;
    // PartialLength belongs to the last field, which then no longer counts as a full one: three
    // fields with a PartialLength of 4 become two full fields and 4 characters of the third.
    if (byIndex)
        found = LocateByIndex(index, Values, OutRecord, PartialLength, PartialLength != 0,
                              PartialLength != 0 ? FieldCount - 1 : FieldCount);
    else
        found = LocateByFilter(FieldCount, FieldNumbers, OutRecord, PartialLength, NoCase, Values);
    read.End();
    return found;
}

// Values is laid out as a record, from which BuildKey takes the key fields. A miss does not bring
// the cursor back to where it stood, unlike in LocateByFilter.
bool TDataCursor::LocateByIndex(std::uint8_t Index, const std::uint8_t* Values,
                                std::uint8_t* OutRecord, std::uint16_t PartialLength, bool Nearest,
                                std::int32_t FullFields) {
    const std::uint8_t remembered = ActiveIndex;
    bool found = false;
    if (Index == remembered) {
        TKeyBuffer key{};
        BuildKey(Values, key.data());
        std::int32_t length = PartialKeyLength(FullFields, PartialLength);
        found = SearchKey(key.data(), length, Nearest);
        if (length == 0) length = GetKeySize();
        ReadFoundRecord();
        if (found) found = KeyMatchesCurrent(key.data(), length);
    } else {
        {
            // The switch lasts until the end of this block. The key built after it must belong to
            // the remembered index, so that code has to stay outside the block.
            TIndexSwitch use(*this, Index);
            TKeyBuffer key{};
            BuildKey(Values, key.data());
            found = SearchKey(key.data(), PartialKeyLength(FullFields, PartialLength), Nearest);
            ReadFoundRecord();
        }
        // Seek the record found in the remembered index.
        TKeyBuffer key{};
        BuildKey(CurrentRecord.data(), key.data());
        GoToKey(key.data(), true, false);
        // The record counts as found only if the remembered index has an entry the cursor can
        // reach with exactly its key; otherwise the cursor is left on the nearest one.
        if (found) found = KeyMatchesCurrent(key.data(), GetKeySize());
    }
    if (found && OutRecord) CopyCurrentRecord(OutRecord);
    return found;
}

// Makes one comparison per field and joins them from the left, so three fields give (A and B) and
// C. FieldCount must be at least 1, which Locate checks; otherwise the tree is empty.
TExpressionTree TDataCursor::BuildLocateCondition(std::int32_t FieldCount,
                                                  const std::int16_t* FieldNumbers,
                                                  std::uint16_t PartialLength, bool NoCase,
                                                  const std::uint8_t* Values) {
    TExpressionTree root;
    for (std::int32_t i = 0; i < FieldCount; ++i) {
        const TFieldDefinition& field = GetTableFieldDef(FieldNumbers[i]);
        TExpressionTree column = NewExpToken();
        column->Kind = kNodeColumn;
        column->Name = field.Name;
        column->FieldNumber = static_cast<std::uint16_t>(field.FieldNumber);
        column->Type = field.FieldType;
        column->Subtype = field.Subtype;
        column->Size = field.PhysicalSize;
        column->Scale = field.PhysicalDecimals;
        TExpressionTree constant = NewExpToken();
        constant->FieldNumber = column->FieldNumber;
        // The value is fetched from Values by field number, so the constant carries the column's
        // number for this call. Afterwards the number and the source table are cleared, leaving a
        // plain constant.
        GetExpressionColumnValue(this, Values, *constant);
        constant->Kind = kNodeConstant;
        constant->FieldNumber = 0;
        constant->SourceTable = nullptr;
        constant->Type = field.FieldType;
        constant->Subtype = field.Subtype;
        constant->Scale = field.PhysicalDecimals;
        TExpressionTree compare = NewExpToken();
        compare->Kind = kNodeCompare;
        compare->Code = kExpEqual;
        compare->Type = kTypeBoolean;
        compare->CaseInsensitive = NoCase;
        if (i == FieldCount - 1 && field.FieldType == kTypeString)
            compare->PartialLength = PartialLength;
        column->Parent = compare.get();
        constant->Parent = compare.get();
        // The parent takes over its operands here, and column and constant are empty afterwards.
        // The Parent links must be set before this.
        compare->Left = column.release();
        compare->Right = constant.release();
        if (!root) {
            root = std::move(compare);
            continue;
        }
        TExpressionTree both = NewExpToken();
        both->Kind = kNodeBinary;
        both->Code = kExpAnd;
        both->Type = kTypeBoolean;
        root->Parent = both.get();
        compare->Parent = both.get();
        both->Left = root.release();
        both->Right = compare.release();
        root = std::move(both);
    }
    return root;
}

bool TDataCursor::LocateByFilter(std::int32_t FieldCount, const std::int16_t* FieldNumbers,
                                 std::uint8_t* OutRecord, std::uint16_t PartialLength, bool NoCase,
                                 const std::uint8_t* Values) {
    // Key and end flags are saved before the filter is activated, since activation and the search
    // change the position.
    TKeyBuffer bookmark{};
    GetBookmarkKey(bookmark.data());
    const bool wasBof = Bof;
    const bool wasEof = Eof;
    TExpressionTree condition =
        BuildLocateCondition(FieldCount, FieldNumbers, PartialLength, NoCase, Values);
    // A filter for this search alone, built with the range and the other filters.
    TFilter* filter =
        AddFilter(0, std::nullopt, false, false, false, false, nullptr, true, condition.get());
    // The tree is given up only after AddFilter has returned, so it is still freed here if that
    // call raises an error. From then on it belongs to the filter.
    condition.release();
    bool found = false;
    try {
        ActivateFilter(filter);
        if (GetRecordCount() > 0) {
            GoToFirst();
            Bof = false;
            Eof = false;
            ReadCurrentRecord(kReadDirectionForward);
            SkipToAccepted(true);
            // Records counted through the bitmap may still be rejected while skipping, so the
            // outcome is judged again after SkipToAccepted.
            found = GetRecordCount() > 0 && !(Bof && Eof);
        }
        if (found && OutRecord) CopyCurrentRecord(OutRecord);
    } catch (...) {
        try {
            // An error while dropping the filter is swallowed here so that the caller gets the one
            // that ended the search.
            DropFilter(filter, true);
        } catch (...) {
        }
        throw;
    }
    // This call stands outside the try block, so a failure in it does not lead to a second attempt
    // to drop the same filter.
    DropFilter(filter, true);
    if (found) return true;
    // Not found: back where the cursor stood.
    if (wasBof && wasEof) {
        PositionBeforeFirst();
    } else {
        // The search changed both flags, so the remembered ones are put back before the bookmark
        // is sought.
        Bof = wasBof;
        Eof = wasEof;
        PositionOnBookmark(bookmark.data(), true);
    }
    return false;
}

}  // namespace vovida
