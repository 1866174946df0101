// Record changes of a local cursor: append, modify, cancel and delete.
//
// A change takes the table's write lock in the lock file (inside the database's
// transaction it only looks for other users' changes), then the record's lock;
// checks constraints and unique keys before anything is written; writes the record
// slot, every index key, the text index's words and the record's BLOBs into the
// table's cached buffers; flushes them; and releases the record lock and then the
// write lock. Triggers run before and after; when the change fails, the trigger
// error handler decides whether the error goes on, becomes a silent abort, or the
// change runs again.
//
// A failure after the slot was written takes the change back. Outside a
// transaction, on a shared table, nothing of the change has been flushed yet (what
// evictions wrote, the table's journal puts back), so dropping the table's cached
// buffers restores the table exactly. Otherwise (inside a transaction, or on a table
// opened exclusively, whose buffers hold earlier changes too) the keys, the text
// index's keys the change noted, the slot, the counters and new BLOB chains are put
// back one by one; but when a write of the table failed, dropping the cache is the
// only sound way back, and the table is then as its last flush left it.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/held_counter_values.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/database_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/numbers.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

bool IsAutoInc(const TFieldDefinition& Field) {
    return Field.FieldType == kTypeInteger && Field.Subtype == kSubtypeAutoInc;
}

std::int64_t ParseBoundInteger(std::string_view Text) {
    const std::string trimmed = TrimName(Text);
    std::int64_t value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto parsed = std::from_chars(trimmed.data(), end, value);
    if (parsed.ec != std::errc{} || parsed.ptr != end)
        RaiseConversionError("'%s' is not a valid integer value", Text);
    return value;
}

// Runs one step of taking a failed change back: a step that fails (the index that
// failed the change may fail again) leaves the others to run.
template <class F>
void TakeBackStep(F&& Step) noexcept {
    try {
        Step();
    } catch (...) {
    }
}

template <class T>
bool WithinBound(T Value, T Bound, bool Minimum) {
    return Minimum ? !(Value < Bound) : !(Value > Bound);
}

}  // namespace

// ---------------------------------------------------------------------------
// The locks of one change

TDataCursor::TChangeLocks::TChangeLocks(TDataCursor& Cursor) : Cursor(Cursor) {
    if (Cursor.InTransaction()) {
        Cursor.ResyncIfChanged();
    } else {
        Cursor.WriteLockTable();
        WriteLocked = true;
    }
}

TDataCursor::TChangeLocks::~TChangeLocks() {
    try {
        Release(true);
    } catch (...) {
    }
}

void TDataCursor::TChangeLocks::LockRecord(std::int32_t Slot, bool KeepAfter) {
    RecordSlot = Slot;
    KeepRecord = KeepAfter;
    if (Cursor.Exclusive || Cursor.ReadOnlyFiles) return;
    if (Cursor.Table->IsRecordLocked(Slot)) {
        // Locked already by the edit that read the record.
        RecordLocked = true;
        return;
    }
    Cursor.LockRecord(Slot);
    RecordLocked = true;
}

void TDataCursor::TChangeLocks::ReleaseRecord() {
    if (!RecordLocked) return;
    RecordLocked = false;
    if (Cursor.Table->IsRecordLocked(RecordSlot)) Cursor.UnlockRecord(RecordSlot);
}

void TDataCursor::TChangeLocks::Release(bool Failed) {
    // A failed change gives the record lock back too; a kept one stays with the edit.
    if (Failed || !KeepRecord)
        ReleaseRecord();
    else
        RecordLocked = false;
    if (WriteLocked) {
        WriteLocked = false;
        Cursor.WriteUnlockTable();
    }
}

// ---------------------------------------------------------------------------
// Triggers and the retry loop

TDataCursor::TTriggerBlobs::~TTriggerBlobs() {
    try {
        Close();
    } catch (...) {
    }
}

void TDataCursor::TTriggerBlobs::Close() {
    if (Closed) return;
    Closed = true;
    if (!Cursor.NoTriggers && Cursor.GetBlobFieldCount() > 0)
        Cursor.CloseRecordBlobs(Cursor.CompareRecord.data(), false);
}

void TDataCursor::RunChange(std::uint8_t ErrorKind, std::uint8_t* Record,
                            const std::function<void(bool&)>& Change) {
    for (;;) {
        bool inBeforeTrigger = false;
        try {
            Change(inBeforeTrigger);
            return;
        } catch (const EAbort&) {
            throw;
        } catch (...) {
            if (NoTriggers || inBeforeTrigger) throw;
            std::int32_t action = kTriggerActionFail;
            const std::int32_t number =
                ErrorKind == kTriggerErrorInsert ? -1 : GetPhysicalRecordNumber();
            GetEngine().DoTriggerError(ErrorKind, &GetSession(), action, std::current_exception(),
                                       Record, number, this, &Directory);
            if (action == kTriggerActionRetry) continue;
            if (action == kTriggerActionAbort) throw EAbort();
            throw;
        }
    }
}

void TDataCursor::RunTrigger(std::uint8_t Kind, std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                             std::int32_t RecordNumber) {
    if (NoTriggers) return;
    GetEngine().DoTrigger(Kind, &GetSession(), OldRecord, NewRecord, RecordNumber, this,
                          &Directory);
}

// ---------------------------------------------------------------------------
// Append

void TDataCursor::AppendRecord(std::uint8_t* Record, bool Reposition, bool KeepRecordLink,
                               bool SkipAutoInc, bool SkipUniqueCheck, bool ComputeHash) {
    CheckWritable();
    if (IsRemote()) {
        RemoteRecordChange(REQUEST_APPENDRECORD, Record, false, Reposition);
        return;
    }
    RunChange(kTriggerErrorInsert, Record, [&](bool& InBeforeTrigger) {
        ClearRecordBuffer(CompareRecord.data());
        InBeforeTrigger = true;
        RunTrigger(kTriggerBeforeInsert, CompareRecord.data(), Record, -1);
        InBeforeTrigger = false;
        const std::int32_t slot = AppendLocked(Record, Reposition, KeepRecordLink, SkipAutoInc,
                                               SkipUniqueCheck, ComputeHash);
        RunTrigger(kTriggerAfterInsert, CompareRecord.data(), CurrentRecord.data(), slot);
        ClearRecordBuffer(CompareRecord.data());
    });
}

std::int32_t TDataCursor::AppendLocked(std::uint8_t* Record, bool Reposition, bool KeepRecordLink,
                                       bool SkipAutoInc, bool SkipUniqueCheck, bool ComputeHash) {
    TChangeLocks locks(*this);
    const std::int32_t slot = Table->GetNextFreeRecord();
    SetRecordLink(CompareRecord.data(), slot);
    locks.LockRecord(slot, false);
    TIndexSwitch indexes(*this, ActiveIndex);

    std::memcpy(WorkRecord.data(), Record, WorkRecord.size());
    SetRecordStatus(WorkRecord.data(), NoSlotChain ? kRecordRemoteCopy : kRecordInUse);
    if (!KeepRecordLink) SetRecordLink(WorkRecord.data(), 0);
    if (!SkipAutoInc && HasAutoInc) AssignAutoIncValues(WorkRecord.data(), false);
    if (HasConstraints) CheckConstraints(WorkRecord.data());
    if (!KeepRecordID) AssignRecordID(WorkRecord.data(), false);
    if (ComputeHash) SetRecordHash(WorkRecord.data(), ComputeRecordHash(WorkRecord.data()));
    // The unique probes note where each key goes, so that its insert below needs
    // no second search of the tree.
    AppendPaths.resize(static_cast<std::size_t>(GetSecondaryIndexCount()) + 1);
    for (TInsertPath& path : AppendPaths) path.Index = kNoActiveIndex;
    if (!SkipUniqueCheck) CheckUniqueKeys(indexes, WorkRecord.data(), nullptr, &AppendPaths);

    // Nothing is written before this point.
    const TChangeState before = SaveChangeState();
    std::int32_t taken = 0;
    TRecord* buffer = GetFreeRecordSlot(taken);
    if (taken != slot) {
        // The slot locked is not the one the chain gives: the header is damaged.
        ReleaseRecordBuffer(buffer);
        RaiseCursorError(VOVIDA_FILECORRUPT);
    }
    buffer->SetImage(WorkRecord.data());
    ReleaseRecordBuffer(buffer);
    IncTableRecordCount();

    std::int32_t keysAdded = 0;
    TTextKeyLog textKeys{slot, {}};
    bool blobsWritten = false;
    try {
        if (HasAutoInc) AssignAutoIncValues(WorkRecord.data(), true);
        AssignRecordID(WorkRecord.data(), true);
        // A bulk build takes the keys once the record is in (below).
        for (std::int32_t n = 0; BulkIndexKeys.empty() && n <= GetSecondaryIndexCount();
             ++n, ++keysAdded) {
            indexes.Use(static_cast<std::uint8_t>(n));
            TKeyBuffer key{};
            BuildKey(WorkRecord.data(), key.data());
            InsertKeyAlong(key.data(), slot, AppendPaths[static_cast<std::size_t>(n)]);
        }
        // The words of the memos come from their changed BLOBs, before the write
        // below marks them unchanged.
        if (HasTextIndexedFields()) {
            indexes.Use(kTextIndexSlot);
            AddRecordTextWords(WorkRecord.data(), slot, &textKeys);
        }
        if (GetBlobFieldCount() > 0) blobsWritten = WriteRecordBlobs(slot);
    } catch (...) {
        UndoChange(before, [&] {
            TakeBackStep([&] {
                indexes.Use(kTextIndexSlot);
                TakeBackTextKeys(textKeys);
            });
            for (std::int32_t n = 0; n <= std::min(keysAdded, GetSecondaryIndexCount()); ++n) {
                TakeBackStep([&] {
                    indexes.Use(static_cast<std::uint8_t>(n));
                    TKeyBuffer key{};
                    BuildKey(WorkRecord.data(), key.data());
                    if (KeyExists(key.data())) RemoveKey(key.data());
                });
            }
            TakeBackStep([&] { FreeRecordSlot(PinRecordSlot(slot)); });
            DecTableRecordCount();
        });
        throw;
    }
    FreeAllBlobs(false);
    if (!BulkIndexKeys.empty()) AddBulkIndexKeys(indexes, WorkRecord.data(), slot);

    std::memcpy(CurrentRecord.data(), WorkRecord.data(), CurrentRecord.size());
    SetRecordLink(CurrentRecord.data(), slot);
    CalculateFields(CurrentRecord.data());
    SetRecordLink(Record, slot);
    FlushBuffers(false, false, blobsWritten, true, true);
    indexes.Restore();
    if (Reposition) RepositionAfterChange(slot, true, nullptr);
    locks.Release(false);
    return slot;
}

// ---------------------------------------------------------------------------
// Modify

void TDataCursor::ModifyRecord(std::uint8_t* Record, bool UnlockAfter, bool SkipUniqueCheck,
                               bool Reposition) {
    CheckWritable();
    if (IsRemote()) {
        RemoteRecordChange(REQUEST_MODIFYRECORD, Record, UnlockAfter, Reposition);
        return;
    }
    RunChange(kTriggerErrorUpdate, Record, [&](bool& InBeforeTrigger) {
        TTriggerBlobs triggerBlobs(*this);
        InBeforeTrigger = true;
        RunTrigger(kTriggerBeforeUpdate, CompareRecord.data(), Record, GetPhysicalRecordNumber());
        InBeforeTrigger = false;
        const std::int32_t slot = ModifyLocked(Record, UnlockAfter, SkipUniqueCheck, Reposition);
        RunTrigger(kTriggerAfterUpdate, CompareRecord.data(), CurrentRecord.data(), slot);
        triggerBlobs.Close();
        ClearRecordBuffer(CompareRecord.data());
    });
}

std::int32_t TDataCursor::ModifyLocked(std::uint8_t* Record, bool UnlockAfter, bool SkipUniqueCheck,
                                       bool Reposition) {
    TChangeLocks locks(*this);
    const std::int32_t slot = GetPhysicalRecordNumber();
    if (slot == 0 || (Bof && Eof)) RaiseCursorError(VOVIDA_NOCURRREC);
    const bool optimistic = GetSession().GetLockProtocol() == lpOptimistic;
    // Whether the current record is still the one the edit read: the re-seek after
    // another user's change may have found it changed, or deleted and the cursor
    // moved on to another record.
    auto unchanged = [&] {
        return SameDigestMD5(GetRecordHash(CompareRecord.data()),
                             GetRecordHash(CurrentRecord.data())) &&
               GetRecordStatus(CurrentRecord.data()) != kRecordDeleted;
    };
    if (optimistic) {
        if (!Exclusive && !unchanged()) RaiseCursorError(VOVIDA_KEYORRECDELETED);
        locks.LockRecord(slot, false);
    } else {
        // The edit holds the record lock from its start, so nobody else can have
        // changed the record. An edit that lost its lock (a failed post gives it
        // back) is checked like an optimistic one before the record is locked again.
        const bool held = Exclusive || ReadOnlyFiles || Table->IsRecordLocked(slot);
        if (!held && !unchanged()) RaiseCursorError(VOVIDA_KEYORRECDELETED);
        locks.LockRecord(slot, !UnlockAfter);
    }
    TIndexSwitch indexes(*this, ActiveIndex);

    const std::vector<std::uint8_t> old = CurrentRecord;
    std::memcpy(WorkRecord.data(), Record, WorkRecord.size());
    SetRecordStatus(WorkRecord.data(), NoSlotChain ? kRecordRemoteCopy : kRecordInUse);
    SetRecordLink(WorkRecord.data(), 0);
    if (HasConstraints) CheckConstraints(WorkRecord.data());
    if (!KeepRecordID) SetRecordID(WorkRecord.data(), GetRecordID(old.data()));
    if (HasAutoInc) {
        // A modify never changes an auto-increment value.
        for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
            const TFieldDefinition& field = GetTableFieldDef(n);
            if (IsAutoInc(field))
                std::memcpy(WorkRecord.data() + field.NullFlagOffset,
                            old.data() + field.NullFlagOffset,
                            static_cast<std::size_t>(field.PhysicalSize) + 1);
        }
    }
    if (!NoSlotChain) SetRecordHash(WorkRecord.data(), ComputeRecordHash(WorkRecord.data()));
    if (!SkipUniqueCheck) CheckUniqueKeys(indexes, WorkRecord.data(), old.data());

    // The old and new keys of index slot N, which becomes the active index; true
    // when they differ.
    auto keysOf = [&](std::int32_t N, TKeyBuffer& OldKey, TKeyBuffer& NewKey) {
        indexes.Use(static_cast<std::uint8_t>(N));
        BuildKey(old.data(), OldKey.data());
        BuildKey(WorkRecord.data(), NewKey.data());
        return std::memcmp(OldKey.data(), NewKey.data(), static_cast<std::size_t>(GetKeySize())) !=
               0;
    };

    const TChangeState before = SaveChangeState();
    std::vector<std::uint8_t> slotBefore;  // the slot's bytes, for taking the change back
    WriteSlot(slot, WorkRecord.data(), &slotBefore);
    std::int32_t keysDone = 0;
    TTextKeyLog textKeys{slot, {}};
    bool keysChanged = false;
    bool blobsWritten = false;
    try {
        AssignRecordID(WorkRecord.data(), true);
        for (std::int32_t n = 0; n <= GetSecondaryIndexCount(); ++n, ++keysDone) {
            TKeyBuffer oldKey{};
            TKeyBuffer newKey{};
            if (!keysOf(n, oldKey, newKey)) continue;
            ReplaceKey(oldKey.data(), newKey.data(), slot);
            keysChanged = true;
        }
        // Before the BLOBs are written: the memos' changed BLOBs still hold their
        // original contents beside the new ones.
        if (HasTextIndexedFields()) {
            indexes.Use(kTextIndexSlot);
            if (UpdateRecordTextWords(WorkRecord.data(), old.data(), slot, &textKeys))
                keysChanged = true;
        }
        if (GetBlobFieldCount() > 0) blobsWritten = WriteRecordBlobs(slot);
    } catch (...) {
        UndoChange(before, [&] {
            TakeBackStep([&] {
                indexes.Use(kTextIndexSlot);
                TakeBackTextKeys(textKeys);
            });
            for (std::int32_t n = 0; n <= std::min(keysDone, GetSecondaryIndexCount()); ++n) {
                TakeBackStep([&] {
                    TKeyBuffer oldKey{};
                    TKeyBuffer newKey{};
                    if (!keysOf(n, oldKey, newKey)) return;
                    if (KeyExists(newKey.data())) RemoveKey(newKey.data());
                    if (!KeyExists(oldKey.data())) AddKey(oldKey.data(), slot);
                });
            }
            WriteSlot(slot, slotBefore.data());
        });
        throw;
    }
    FreeAllBlobs(false);

    std::memcpy(CurrentRecord.data(), WorkRecord.data(), CurrentRecord.size());
    SetRecordLink(CurrentRecord.data(), slot);
    CalculateFields(CurrentRecord.data());
    FlushBuffers(false, false, blobsWritten, keysChanged, true);
    if (UnlockAfter && !optimistic) locks.ReleaseRecord();
    indexes.Restore();
    if (Reposition) RepositionAfterChange(slot, true, old.data());
    locks.Release(false);
    return slot;
}

// ---------------------------------------------------------------------------
// Cancel and delete

void TDataCursor::CancelRecord() {
    if (IsRemote()) {
        RemoteRequest(REQUEST_CANCELRECORD, {}, false);
        if (GetSession().GetLockProtocol() == lpPessimistic) {
            const std::int32_t slot = GetPhysicalRecordNumber();
            if (slot > 0 && Table->IsRecordLocked(slot)) Table->UnlockRecord(slot);
        }
        return;
    }
    if (GetSession().GetLockProtocol() == lpPessimistic && !Exclusive && !ReadOnlyFiles) {
        const std::int32_t slot = GetPhysicalRecordNumber();
        if (slot > 0 && Table->IsRecordLocked(slot)) UnlockRecord(slot);
    }
    ClearRecordBuffer(CompareRecord.data());
}

void TDataCursor::DeleteRecord(const std::uint8_t* Record, bool Reposition) {
    CheckWritable();
    if (IsRemote()) {
        RemoteRecordChange(REQUEST_DELETERECORD, Record, false, Reposition);
        return;
    }
    std::vector<std::uint8_t> caller(Record, Record + RecordSize);
    RunChange(kTriggerErrorDelete, caller.data(), [&](bool& InBeforeTrigger) {
        TTriggerBlobs triggerBlobs(*this);
        const std::int32_t number = GetPhysicalRecordNumber();
        CompareRecord = CurrentRecord;
        InBeforeTrigger = true;
        RunTrigger(kTriggerBeforeDelete, CompareRecord.data(), CurrentRecord.data(), number);
        InBeforeTrigger = false;
        const std::int32_t slot = DeleteLocked(caller.data(), Reposition);
        ClearRecordBuffer(WorkRecord.data());
        SetRecordLink(WorkRecord.data(), slot);
        RunTrigger(kTriggerAfterDelete, CompareRecord.data(), WorkRecord.data(), slot);
        triggerBlobs.Close();
        ClearRecordBuffer(CompareRecord.data());
    });
}

std::int32_t TDataCursor::DeleteLocked(const std::uint8_t* Record, bool Reposition) {
    TChangeLocks locks(*this);
    const std::int32_t slot = GetPhysicalRecordNumber();
    if (slot == 0 || (Bof && Eof)) RaiseCursorError(VOVIDA_NOCURRREC);
    if (!Exclusive && (!SameDigestMD5(GetRecordHash(Record), GetRecordHash(CurrentRecord.data())) ||
                       GetRecordStatus(CurrentRecord.data()) == kRecordDeleted))
        RaiseCursorError(VOVIDA_KEYORRECDELETED);
    locks.LockRecord(slot, false);
    TIndexSwitch indexes(*this, ActiveIndex);

    std::vector<std::uint8_t> image = CurrentRecord;
    const TChangeState before = SaveChangeState();
    std::int32_t keysRemoved = 0;
    TTextKeyLog textKeys{slot, {}};
    bool blobsWritten = false;
    // The memos' words are those of the original contents of the BLOBs emptied
    // below: the stored texts.
    auto removeWords = [&] {
        if (!HasTextIndexedFields()) return;
        indexes.Use(kTextIndexSlot);
        RemoveRecordTextWords(image.data(), &textKeys);
    };
    try {
        for (std::int32_t n = 0; n <= GetSecondaryIndexCount(); ++n, ++keysRemoved) {
            indexes.Use(static_cast<std::uint8_t>(n));
            // BuildKey writes every byte of the key; nothing past it is read.
            TKeyBuffer key;
            BuildKey(image.data(), key.data());
            RemoveKey(key.data());
        }
        DecTableRecordCount();
        if (GetBlobFieldCount() > 0) {
            // Emptying each BLOB and writing it frees its blocks.
            EmptyRecordBlobs(image.data());
            removeWords();
            AssignBlobNumbers(image.data(), true);
            blobsWritten = WriteBlobs();
            StoreBlobHandles(image.data(), true);
            FreeAllBlobs(false);
        } else {
            removeWords();
        }
    } catch (...) {
        UndoChange(before, [&] {
            TakeBackStep([&] { FreeAllBlobs(false); });
            TakeBackStep([&] {
                indexes.Use(kTextIndexSlot);
                TakeBackTextKeys(textKeys);
            });
            for (std::int32_t n = 0; n <= std::min(keysRemoved, GetSecondaryIndexCount()); ++n) {
                TakeBackStep([&] {
                    indexes.Use(static_cast<std::uint8_t>(n));
                    TKeyBuffer key{};
                    BuildKey(CurrentRecord.data(), key.data());
                    if (!KeyExists(key.data())) AddKey(key.data(), slot);
                });
            }
            if (keysRemoved > GetSecondaryIndexCount()) IncTableRecordCount();
        });
        throw;
    }

    TRecord* buffer = PinRecordSlot(slot);
    buffer->SetImage(image.data());
    if (NoSlotChain) {
        buffer->SetStatus(kRecordDeleted);
        ReleaseRecordBuffer(buffer);
    } else {
        FreeRecordSlot(buffer);
    }
    SetRecordStatus(image.data(), kRecordDeleted);
    std::memcpy(CurrentRecord.data(), image.data(), CurrentRecord.size());
    FlushBuffers(false, false, blobsWritten, true, true);
    indexes.Restore();
    if (Reposition) RepositionAfterChange(slot, false, CurrentRecord.data());
    locks.Release(false);
    return slot;
}

// ---------------------------------------------------------------------------
// Steps of the changes

void TDataCursor::CheckUniqueKeys(TIndexSwitch& Indexes, const std::uint8_t* NewRecord,
                                  const std::uint8_t* OldRecord, std::vector<TInsertPath>* Paths) {
    for (std::int32_t n = 0; n <= GetSecondaryIndexCount(); ++n) {
        if (!IsIndexUnique(n)) continue;
        Indexes.Use(static_cast<std::uint8_t>(n));
        TKeyBuffer key{};
        BuildKey(NewRecord, key.data());
        if (OldRecord) {
            TKeyBuffer oldKey{};
            BuildKey(OldRecord, oldKey.data());
            if (CompareKeys(key.data(), oldKey.data(), GetKeySize()) == 0) continue;
        }
        // A bulk append's keys are not in the tree yet.
        const auto slot = static_cast<std::size_t>(n);
        const TBulkKeySet* taken = slot < BulkUniqueKeys.size() ? BulkUniqueKeys[slot].get() : nullptr;
        const bool exists = taken   ? taken->Contains(key.data())
                            : Paths ? ProbeInsertPath(key.data(), (*Paths)[slot])
                                    : KeyExists(key.data());
        if (exists) RaiseDuplicateKey();
    }
}

void TDataCursor::WriteSlot(std::int32_t Slot, const std::uint8_t* Image,
                            std::vector<std::uint8_t>* Before) {
    TRecord* buffer = PinRecordSlot(Slot);
    if (Before) {
        Before->resize(static_cast<std::size_t>(buffer->GetImageSize()));
        buffer->GetImage(Before->data());
    }
    buffer->SetImage(Image);
    ReleaseRecordBuffer(buffer);
}

bool TDataCursor::WriteRecordBlobs(std::int32_t Slot) {
    AssignBlobNumbers(WorkRecord.data(), true);
    const bool written = WriteBlobs();
    StoreBlobHandles(WorkRecord.data(), true);
    WriteSlot(Slot, WorkRecord.data());
    return written;
}

TDataCursor::TChangeState TDataCursor::SaveChangeState() const {
    TChangeState state;
    state.LastRecordID = Table->GetLastRecordID();
    state.LastAutoIncValue = Table->GetLastAutoIncValue();
    if (OpenBlobsInUse == 0) return state;
    for (std::size_t i = 0; i < OpenBlobs.size(); ++i) {
        if (!OpenBlobs[i]) continue;
        state.Blobs.push_back({i, OpenBlobs[i].get(), OpenBlobs[i]->FirstBlock,
                               OpenBlobs[i]->BlobNumber, OpenBlobs[i]->Modified});
    }
    return state;
}

void TDataCursor::UndoChange(const TChangeState& Before, const std::function<void()>& TakeBack) {
    try {
        if ((!Exclusive && !InTransaction()) || Table->HasFailedWrites()) {
            // Nothing of the change has been flushed for good: dropping the cache puts
            // back what evictions wrote of it (the table's journal) and leaves the
            // table as it was at its last flush.
            DiscardBuffers(false, true, true);
        } else {
            TakeBackStep(TakeBack);
            for (const TChangeState::TBlobState& blob : Before.Blobs) {
                if (OpenBlobs[blob.Index].get() != blob.Buffer) continue;
                // A chain this change started is freed again.
                if (blob.FirstBlock == 0 && blob.Buffer->FirstBlock != 0)
                    TakeBackStep([&] { FreeBlobBlocks(*blob.Buffer); });
            }
            Table->SetLastRecordID(Before.LastRecordID);
            Table->SetLastAutoIncValue(Before.LastAutoIncValue);
        }
    } catch (...) {
        // Taking back failed as well; the first failure is the one reported.
    }
    for (const TChangeState::TBlobState& blob : Before.Blobs) {
        if (OpenBlobs[blob.Index].get() != blob.Buffer) continue;
        blob.Buffer->FirstBlock = blob.FirstBlock;
        blob.Buffer->BlobNumber = blob.BlobNumber;
        blob.Buffer->Modified = blob.Modified;
    }
    // Temporary buffers opened by the change go.
    for (std::size_t i = 0; i < OpenBlobs.size() && OpenBlobsInUse > 0; ++i) {
        if (!OpenBlobs[i] || !OpenBlobs[i]->Temporary) continue;
        const bool before =
            std::any_of(Before.Blobs.begin(), Before.Blobs.end(),
                        [&](const TChangeState::TBlobState& b) { return b.Index == i; });
        if (!before) ReleaseOpenBlob(i);
    }
    SnapshotChangeCounters();
}

void TDataCursor::RepositionAfterChange(std::int32_t Slot, bool Present,
                                        const std::uint8_t* OldRecord) {
    ComputeRangeBounds();
    // Only this record changed: its bits, the count and the key list follow it.
    if (FiltersActive) {
        if (Present) {
            try {
                UpdateFilterBitsForRecord(Slot, CurrentRecord.data());
            } catch (...) {
                // A filter that fails on the record (its callback, a custom function,
                // a BLOB read) hides it; the change itself is done and stands.
                ClearFilterBits(Slot);
            }
            RecombineFilterBit(Slot);
            UpdateFilterKeyList(Slot, CurrentRecord.data(), OldRecord);
        } else {
            ClearFilterBitsForRecord(Slot);
            RecombineFilterBit(Slot);
            RemoveFromFilterKeyList(OldRecord);
        }
    }
    if (GetRecordCount() == 0) {
        SetEmptyPosition();
        return;
    }
    if (ActiveIndex == kNoActiveIndex) {
        RecordNumber = Slot;
        Ordinal = 0;
        Bof = false;
        Eof = false;
        if (!Present) PositionNearSlot(Slot);
    } else {
        TKeyBuffer key{};
        BuildKey(CurrentRecord.data(), key.data());
        GoToKey(key.data(), true, false);
        // A deleted last record leaves the cursor on the new last one.
        if (!(Bof && Eof)) Eof = false;
    }
    // The record written stays current unless the range or the filters hide it.
    if (!Present || GetPhysicalRecordNumber() != Slot) {
        ReadCurrentRecord(kReadDirectionNone);
        try {
            SkipToAccepted(true);
        } catch (...) {
            // A filter failing on a neighbour fails the next read, not this change.
        }
    }
}

// ---------------------------------------------------------------------------
// Constraints, counters and the record hash

void TDataCursor::CheckConstraints(const std::uint8_t* Record) {
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
        const TFieldDefinition& field = GetTableFieldDef(n);
        if (!field.Required && field.MinValue.empty() && field.MaxValue.empty()) continue;
        const std::uint8_t* at = Record + field.NullFlagOffset;
        const bool isNull = at[0] == 0;
        if (field.Required && isNull) RaiseCursorError(VOVIDA_REQDERR, field.Name);
        if (isNull && field.FieldType != kTypeString) continue;
        // A null string counts as the empty string.
        static const std::uint8_t empty[1] = {0};
        const std::uint8_t* value = isNull ? empty : at + 1;
        if (!field.MinValue.empty() &&
            !CheckConstraintBound(field.MinValue, true, field.FieldType, value))
            RaiseCursorError(VOVIDA_MINVALERR, field.Name);
        if (!field.MaxValue.empty() &&
            !CheckConstraintBound(field.MaxValue, false, field.FieldType, value))
            RaiseCursorError(VOVIDA_MAXVALERR, field.Name);
    }
}

bool TDataCursor::CheckConstraintBound(std::string_view Bound, bool Minimum, std::uint8_t FieldType,
                                       const std::uint8_t* Value) const {
    switch (FieldType) {
        case kTypeString: {
            const std::string bound(Bound);
            const int order = CompareLocaleStrings(LocaleID, reinterpret_cast<const char*>(Value),
                                                   bound.c_str(), 0, false);
            return Minimum ? order >= 0 : order <= 0;
        }
        case kTypeDate:
            return WithinBound(static_cast<std::int32_t>(GetLE32(Value)),
                               DateTimeToTimeStamp(ParseCanonicalDate(Bound)).Date, Minimum);
        case kTypeBoolean: {
            // True counts as below False.
            const int value = GetLE16(Value) != 0 ? 0 : 1;
            const int bound = ParseCanonicalBoolean(Bound) ? 0 : 1;
            return WithinBound(value, bound, Minimum);
        }
        case kTypeSmallInt:
            return WithinBound<std::int64_t>(static_cast<std::int16_t>(GetLE16(Value)),
                                             ParseBoundInteger(Bound), Minimum);
        case kTypeInteger:
            return WithinBound<std::int64_t>(static_cast<std::int32_t>(GetLE32(Value)),
                                             ParseBoundInteger(Bound), Minimum);
        case kTypeFloat: {
            const double value = GetLEDouble(Value);
            const double bound = ParseCanonicalFloat(Bound);
            // A value that is not a number is not at or above any minimum.
            return Minimum ? value >= bound : !(value > bound);
        }
        case kTypeBcd:
            return WithinBound(BcdValueToCurrency(LoadBcd(Value)), ParseCanonicalCurrency(Bound),
                               Minimum);
        case kTypeTime:
            return WithinBound(static_cast<std::int32_t>(GetLE32(Value)),
                               DateTimeToTimeStamp(ParseCanonicalTime(Bound)).Time, Minimum);
        case kTypeTimestamp:
            return WithinBound(GetLEDouble(Value),
                               TimeStampToMSecs(DateTimeToTimeStamp(ParseCanonicalDateTime(Bound))),
                               Minimum);
        case kTypeWord:
            return WithinBound<std::int64_t>(GetLE16(Value), ParseBoundInteger(Bound), Minimum);
        case kTypeLargeInt:
            return WithinBound<std::int64_t>(static_cast<std::int64_t>(GetLE64(Value)),
                                             ParseBoundInteger(Bound), Minimum);
        default:
            return true;
    }
}

// The counters rise to the highest value a record was given and never start over:
// a counter at 2147483647 says that its next value, 1, may be held already, so
// each value from then on is one looked up as free (NewRecordID, NewAutoIncValue).
// Below it, every value a record holds lies at or below the counter.

void TDataCursor::AssignAutoIncValues(std::uint8_t* Record, bool AfterWrite) {
    std::int32_t given = 0;  // the value the record's null fields take
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
        const TFieldDefinition& field = GetTableFieldDef(n);
        if (!IsAutoInc(field)) continue;
        std::uint8_t* at = Record + field.NullFlagOffset;
        if (!AfterWrite) {
            if (at[0] != 0) continue;
            if (given == 0) given = NewAutoIncValue();
            at[0] = 1;
            PutLE32(at + 1, static_cast<std::uint32_t>(given));
            continue;
        }
        if (at[0] == 0) continue;
        const auto value = static_cast<std::int32_t>(GetLE32(at + 1));
        const std::int32_t last = Table->GetLastAutoIncValue();
        if (value > last) Table->SetLastAutoIncValue(value);
        Table->GetDataFile().HeldAutoIncValues.Note(value);
        // Past the top the table's value stays there; the session's is the one this
        // record holds.
        GetSession().SetLastAutoIncValue(last == kLastCounterValue ? value
                                                                   : Table->GetLastAutoIncValue());
    }
}

void TDataCursor::AssignRecordID(std::uint8_t* Record, bool AfterWrite) {
    if (!AfterWrite) {
        SetRecordID(Record, NewRecordID());
        return;
    }
    const std::int32_t id = GetRecordID(Record);
    if (id > Table->GetLastRecordID()) Table->SetLastRecordID(id);
    Table->GetDataFile().HeldRecordIDs.Note(id);
}

std::int32_t TDataCursor::NewRecordID() {
    const std::int32_t last = Table->GetLastRecordID();
    if (last != kLastCounterValue) return NextCounterValue(last);
    // The deleted slot the record takes gives its RecordID, which no other slot
    // holds; a new slot at the end needs one looked up.
    const std::int32_t head = Table->GetDataFile().GetFirstFreeSlot();
    if (head != 0) {
        TRecord* slot = PinRecordSlot(head);
        const std::int32_t id = slot->GetStatus() == kRecordDeleted ? slot->GetRecordID() : 0;
        ReleaseRecordBuffer(slot);
        if (id != 0) return id;
    }
    return FreeCounterValue(true);
}

std::int32_t TDataCursor::NewAutoIncValue() {
    const std::int32_t last = Table->GetLastAutoIncValue();
    return last != kLastCounterValue ? NextCounterValue(last) : FreeCounterValue(false);
}

std::int32_t TDataCursor::FreeCounterValue(bool RecordIDs) {
    TDataFile& file = Table->GetDataFile();
    THeldCounterValues& held = RecordIDs ? file.HeldRecordIDs : file.HeldAutoIncValues;
    std::vector<const TFieldDefinition*> autoIncFields;
    if (!RecordIDs)
        for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n)
            if (IsAutoInc(GetTableFieldDef(n))) autoIncFields.push_back(&GetTableFieldDef(n));
    // Once more when the search has passed the top: the values it gave out are read
    // with the others, and it starts over at 1.
    for (int round = 0; round < 2; ++round) {
        while (!held.IsKnown(file.GetDropCount())) {
            // Every slot's RecordID, a deleted one's too, as verification holds no
            // two slots to one RecordID; the auto-increment values of the records in
            // use.
            const std::uint64_t drops = file.GetDropCount();
            std::vector<std::int32_t> values;
            values.reserve(static_cast<std::size_t>(std::max(Table->GetPhysicalRecordCount(), 0)) *
                           (RecordIDs ? 1 : autoIncFields.size()));
            LookAtEverySlot([&](const TRecord& Slot) {
                if (RecordIDs) {
                    values.push_back(Slot.GetRecordID());
                } else if (Slot.GetStatus() != kRecordDeleted) {
                    for (const TFieldDefinition* field : autoIncFields) {
                        const std::uint8_t* at = Slot.GetImageBytes() + field->NullFlagOffset;
                        if (at[0] != 0) values.push_back(static_cast<std::int32_t>(GetLE32(at + 1)));
                    }
                }
                return true;
            });
            // A read that saw the cache dropped reads again.
            if (file.GetDropCount() == drops) held.Take(std::move(values), drops);
        }
        if (const std::int32_t value = held.TakeFree()) return value;
        held.Forget();
    }
    RaiseCursorError(VOVIDA_TABLEFULL);
}

TMD5Digest TDataCursor::ComputeRecordHash(const std::uint8_t* Record) {
    const auto size = static_cast<std::size_t>(Table->GetRecordSize() - kRecordPrefixSize);
    if (GetBlobFieldCount() == 0 && !StatementResult)
        return DigestBufferMD5(Record + kRecordPrefixSize, size);
    // BLOB references change with every write of the BLOB; they are left out.
    std::fill(HashRecord.begin(), HashRecord.end(), std::uint8_t{0});
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType == kTypeBlob || field.Hidden || field.Calculated) continue;
        std::memcpy(HashRecord.data() + field.NullFlagOffset, Record + field.NullFlagOffset,
                    static_cast<std::size_t>(field.PhysicalSize) + 1);
    }
    return DigestBufferMD5(HashRecord.data() + kRecordPrefixSize, size);
}

void TDataCursor::ComputeRecordHashes(const std::uint8_t* Records, std::size_t Stride, std::int32_t Count,
                                      TMD5Digest* Hashes) {
    if (Count <= 0) return;
    const auto recordSize = static_cast<std::size_t>(Table->GetRecordSize());
    const std::size_t size = recordSize - kRecordPrefixSize;
    if (GetBlobFieldCount() == 0 && !StatementResult) {
        DigestBuffersMD5(Records + kRecordPrefixSize, Stride, size, static_cast<std::size_t>(Count), Hashes);
        return;
    }
    // The bytes that count, as ComputeRecordHash takes them, copied out record by
    // record into zeros.
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType == kTypeBlob || field.Hidden || field.Calculated) continue;
        taken.emplace_back(static_cast<std::size_t>(field.NullFlagOffset), static_cast<std::size_t>(field.PhysicalSize) + 1);
    }
    // Where those are all the record's bytes, the records are digested as they are.
    std::sort(taken.begin(), taken.end());
    std::size_t covered = kRecordPrefixSize;
    for (const auto& [offset, length] : taken)
        if (offset == covered) covered += length;
    if (covered == recordSize) {
        DigestBuffersMD5(Records + kRecordPrefixSize, Stride, size, static_cast<std::size_t>(Count), Hashes);
        return;
    }
    // Each record copied whole with the bytes between those zeroed, into room kept
    // for the thread's next runs (a fresh block for every run costs its pages).
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
    std::size_t at = kRecordPrefixSize;
    for (const auto& [offset, length] : taken) {
        if (offset > at) gaps.emplace_back(at, offset - at);
        at = std::max(at, offset + length);
    }
    if (at < recordSize) gaps.emplace_back(at, recordSize - at);
    thread_local std::vector<std::uint8_t> copies;
    copies.resize(std::max(copies.size(), static_cast<std::size_t>(Count) * recordSize));
    for (std::int32_t n = 0; n < Count; ++n) {
        const std::uint8_t* record = Records + static_cast<std::size_t>(n) * Stride;
        std::uint8_t* copy = copies.data() + static_cast<std::size_t>(n) * recordSize;
        std::memcpy(copy + kRecordPrefixSize, record + kRecordPrefixSize, size);
        for (const auto& [offset, length] : gaps) std::memset(copy + offset, 0, length);
    }
    DigestBuffersMD5(copies.data() + kRecordPrefixSize, recordSize, size, static_cast<std::size_t>(Count), Hashes);
}

}  // namespace vovida
