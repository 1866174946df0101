// A cursor's record, table and lock-file locks, its flushing, and the state values
// of its table.

#include "storage/engine/data_cursor.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Locks

void TDataCursor::LockRecord(std::int32_t Slot) {
    if (IsRemote()) {
        // Bookkeeping of the lock the server took with the read for the edit.
        Table->LockRecord(Slot);
        return;
    }
    // With either flag set, no lock is taken and no resync follows. UnlockRecord tests the same
    // two flags, so a lock skipped here is not released there.
    if (Exclusive || ReadOnlyFiles) return;
    // Slot 0 means the record the cursor is on: with the cursor on physical record 17, 0 locks 17,
    // while 5 locks 5.
    const std::int32_t record = Slot == 0 ? GetPhysicalRecordNumber() : Slot;
    const bool changed = Table->LockRecord(record);
    // The check comes after the lock, so a change made while waiting for it is still noticed.
    // TableChanged is not called when the lock call already reported a change.
    if (changed || TableChanged()) Resync();
}

void TDataCursor::UnlockRecord(std::int32_t Slot) {
    if (IsRemote()) {
        RemoteUnlockRecord(Slot);
        Table->UnlockRecord(Slot);
        return;
    }
    if (Exclusive || ReadOnlyFiles) return;
    Table->UnlockRecord(Slot);
}

void TDataCursor::LockTable() {
    if (IsRemote()) {
        // The server is asked first: if the request throws, the table does not record a lock it
        // was never granted.
        RemoteRequest(REQUEST_LOCKTABLE, {}, true);
        Table->LockTable();
        return;
    }
    if (Exclusive || ReadOnlyFiles) return;
    const bool changed = Table->LockTable();
    if (changed || TableChanged()) Resync();
}

void TDataCursor::UnlockTable() {
    if (IsRemote()) {
        RemoteRequest(REQUEST_UNLOCKTABLE, {}, false);
        Table->UnlockTable();
        return;
    }
    if (Exclusive || ReadOnlyFiles) return;
    Table->UnlockTable();
}

void TDataCursor::WriteLockTable() {
    if (Exclusive || ReadOnlyFiles) return;
    const bool changed = Table->WriteLockTable();
    if (changed || TableChanged()) Resync();
}

void TDataCursor::WriteUnlockTable() {
    if (Exclusive || ReadOnlyFiles) return;
    Table->WriteUnlockTable();
}

// Does not release the read lock it takes; that is left to the caller.
void TDataCursor::ReadLockAndResync() {
    const bool changed = ReadLockTable();
    // A callback's verdict on a record may change at any time.
    if (changed || TableChanged() || HasActiveCallbackFilter()) Resync();
}

// Unlike the record and table locks, semaphores ignore Exclusive and ReadOnlyFiles, and the
// outcome goes back to the caller without a resync.
bool TDataCursor::LockSemaphore(std::int32_t Semaphore) {
    if (IsRemote()) return RemoteSemaphore(REQUEST_LOCKSEMAPHORE, Semaphore);
    return Table->LockSemaphore(Semaphore);
}

bool TDataCursor::UnlockSemaphore(std::int32_t Semaphore) {
    if (IsRemote()) return RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, Semaphore);
    return Table->UnlockSemaphore(Semaphore);
}

// ---------------------------------------------------------------------------
// Flushing

void TDataCursor::FlushBuffers(bool Force, bool TrimCaches, bool BlobChanged, bool IndexChanged,
                               bool DataChanged) {
    // A flush writes no pinned page: the leaf a bulk build fills is let go.
    if (BulkPrimaryTree) BulkPrimaryTree->Pause();
    if (IsRemote()) {
        // The flags travel as data, index, blob, the reverse of this method's parameters. All are
        // bools, so the compiler would not catch a swap.
        RemoteRequest(REQUEST_FLUSHBUFFERS,
                      {Force, TrimCaches, DataChanged, IndexChanged, BlobChanged}, false);
        return;
    }
    // An exclusive cursor writes its buffers only when forced. Exclusive with Force false just
    // touches the headers, and TrimCaches then has no effect.
    if (!Exclusive || Force)
        Table->FlushBuffers(TrimCaches, DataChanged, false, BlobChanged, IndexChanged);
    else
        Table->TouchHeaders(DataChanged, IndexChanged, BlobChanged);
    // Taken last, so that the snapshot covers whatever the flush or header update did to the
    // counters.
    SnapshotChangeCounters();
}

void TDataCursor::FlushOSBuffers() {
    if (IsRemote()) {
        RemoteRequest(REQUEST_FLUSHOSBUFFERS, {}, false);
        return;
    }
    Table->FlushOSBuffers();
}

void TDataCursor::DiscardBuffers(bool Trim, bool RereadHeaders, bool ReloadIndexDefs) {
    Table->DiscardBuffers(Trim, RereadHeaders, ReloadIndexDefs);
}

// ---------------------------------------------------------------------------
// Table state

std::int32_t TDataCursor::GetPhysicalRecordCount() const {
    // Needs an open table, as do the next two getters; the ones from GetTableSize on also handle a
    // null Table.
    return Table->GetPhysicalRecordCount();
}

std::int32_t TDataCursor::GetIndexPageCount() const {
    return Table->GetIndexPageCount();
}

std::int32_t TDataCursor::GetBlobBlockCount() const {
    return Table->GetBlobBlockCount();
}

std::int64_t TDataCursor::GetTableSize() {
    if (!Table) return 0;
    if (IsRemote()) return RemoteTableSize();
    return Table->GetDataFileSize() + Table->GetIndexFileSize() + Table->GetBlobFileSize();
}

std::string TDataCursor::GetDescription() {
    return Table ? Table->GetDescription() : ClosedDataHeader()->GetDescription();
}

TDateTime TDataCursor::GetLastUpdated() {
    return Table ? Table->GetLastUpdated() : ClosedDataHeader()->GetLastWriteTime();
}

bool TDataCursor::IsEncrypted() {
    return Table ? Table->IsEncrypted() : ClosedDataHeader()->IsEncrypted();
}

std::string TDataCursor::GetPassword() {
    // With no open table, the password comes back through ReadDataHeader's argument, and stays
    // empty if that call leaves it untouched.
    if (Table) return Table->GetPassword();
    std::string password;
    ReadDataHeader(password);
    return password;
}

}  // namespace vovida
