// The lock and transaction operations of TDataTable (data_table.h).

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_table.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/lock_retry.h"
#include "storage/engine/rollback_journal.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Locks in the lock file

bool TDataTable::ReadLockTable() {
    // A lock on the whole table already keeps writers out, so no lock-file lock is taken while
    // TableLocked is set; ReadUnlockTable tests the same condition to stay paired with this.
    if (!Locks || TableLocked) return false;
    if (!Locks->ReadLock()) return false;
    try {
        return RefreshIfChanged();
    } catch (...) {
        // A lock that did not do its work is not left held.
        try {
            Locks->ReadUnlock();
        } catch (...) {
        }
        throw;
    }
}

void TDataTable::ReadUnlockTable() {
    if (!Locks || TableLocked) return;
    Locks->ReadUnlock();
}

// Returns true when the refresh under the new lock found a change. Should the refresh raise, the
// lock is given back and the first error rises, whatever the unlock does.
bool TDataTable::WriteLockTable() {
    if (!Locks || TableLocked) return false;
    // Inside a transaction the transaction lock was dealt with by StartTransaction, so it is asked
    // for here only outside one. WriteUnlockTable works the value out again, so TransactionActive
    // must not change between the two calls.
    const bool withTransLock = !TransactionActive;
    if (!Locks->WriteLock(withTransLock)) return false;
    try {
        return RefreshIfChanged();
    } catch (...) {
        try {
            Locks->WriteUnlock(withTransLock);
        } catch (...) {
        }
        throw;
    }
}

void TDataTable::WriteUnlockTable() {
    if (!Locks || TableLocked) return;
    Locks->WriteUnlock(!TransactionActive);
}

// ---------------------------------------------------------------------------
// Locks in the data file

void TDataTable::CoverRecord(std::int32_t RecordNumber) {
    // Record numbers count from 1, so the bitmaps already cover a number equal to their size.
    if (RecordNumber <= RecordLocks.GetRecordCount()) return;
    // Doubling keeps resizes rare: from 1024, record 3000 gives 2048, then 4096. Above half of
    // INT32_MAX the size jumps to the maximum, as another doubling would overflow.
    std::int32_t size = RecordLocks.GetRecordCount();
    while (size < RecordNumber) size = size > (INT32_MAX / 2) ? INT32_MAX : size * 2;
    RecordLocks.SetSize(size);
    // Both bitmaps keep one size, since a record's bit moves between them.
    PendingUnlocks.SetSize(size);
}

// Returns true when a refresh on the way found the table changed. Under a table lock, held or
// waiting for release, nothing is marked; locking a record twice raises.
bool TDataTable::LockRecord(std::int32_t RecordNumber) {
    if (TableLocked || TableUnlockPending) return false;
    if (RecordNumber <= 0 || IsRecordLocked(RecordNumber)) RaiseTableError(VOVIDA_RECLOCKFAILED);
    CoverRecord(RecordNumber);
    if (Remote) {
        // The server locked the record with the read that asked for it.
        RecordLocks.SetBit(RecordNumber);
        return false;
    }
    bool changed = false;
    if (!IsRecordUnlockPending(RecordNumber)) {
        // Each held byte lengthens the list of locks the system walks at every lock
        // of the file: past the threshold one lock over the table's records serves
        // the rest of the transaction.
        if (TransactionActive && !RecordLocksEscalated && Engine.TransRecordLockThreshold > 0 &&
            TransRecordLockCount >= Engine.TransRecordLockThreshold)
            EscalateRecordLocks();
        // Tested after the escalation above, which may just have taken this record's byte. A
        // record left out of the runs because another session holds it still goes through the wait
        // below.
        if (!IsEscalatedRecord(RecordNumber)) {
            if (!StrictChangeDetection()) changed = ReadLockTable();
            const TDataSession& session = GetSession();
            // The first attempt is not a retry: a retry count of 3 allows four attempts with three
            // waits, and the fourth failure raises, with the read lock already released.
            for (std::uint32_t retries = 0; !DataFile->LockRecordByte(RecordNumber);) {
                // Wait with the read lock released, so that the writer can finish.
                ReadUnlockTable();
                if (++retries > session.GetLockRetryCount()) RaiseTableError(VOVIDA_RECLOCKFAILED);
                SleepMilliseconds(session.GetLockWaitTime());
                if (ReadLockTable()) changed = true;
            }
            // Counts only bytes taken one by one; a record relocked while its unlock was pending,
            // or lying in an escalated run, adds nothing.
            if (TransactionActive) ++TransRecordLockCount;
        }
    }
    RecordLocks.SetBit(RecordNumber);
    PendingUnlocks.ClearBit(RecordNumber);
    return changed;
}

// In a transaction the byte stays held and the record only moves to PendingUnlocks, so no other
// session can lock it before the commit or rollback. LockRecord can take it back from there
// without touching the file.
void TDataTable::UnlockRecord(std::int32_t RecordNumber) {
    if (TableLocked || TableUnlockPending) return;
    if (!IsRecordLocked(RecordNumber) && !IsRecordUnlockPending(RecordNumber))
        RaiseTableError(VOVIDA_UNLOCKFAILED);
    if (Remote) {
        RecordLocks.ClearBit(RecordNumber);
        PendingUnlocks.ClearBit(RecordNumber);
        return;
    }
    if (TransactionActive) {
        RecordLocks.ClearBit(RecordNumber);
        PendingUnlocks.SetBit(RecordNumber);
        return;
    }
    // The bits are cleared only after the byte is released, so a failed unlock leaves the record
    // on the books.
    if (!DataFile->UnlockRecordByte(RecordNumber)) RaiseTableError(VOVIDA_UNLOCKFAILED);
    RecordLocks.ClearBit(RecordNumber);
    PendingUnlocks.ClearBit(RecordNumber);
}

// With PendingOnly, gives back what a transaction held over, for which TransactionActive must
// already be false; otherwise gives up the locks in RecordLocks, which inside a transaction merely
// become pending.
void TDataTable::UnlockAllRecords(bool PendingOnly) {
    TRecordsBitmap& which = PendingOnly ? PendingUnlocks : RecordLocks;
    if (PendingOnly && !TransactionActive && !EscalatedRuns.empty()) {
        ReleaseEscalatedLocks();
    } else if (!TransactionActive && !TableLocked && !TableUnlockPending) {
        // Adjacent records' bytes are adjacent: each run goes back in one unlock,
        // record by record only when the run's bytes won't go at once.
        std::int32_t first = 0;
        std::int32_t length = 0;
        while (which.FindRun(first, length)) {
            if (length > 1 && DataFile->UnlockRecordBytes(first, length)) {
                RecordLocks.ClearRange(first, length);
                PendingUnlocks.ClearRange(first, length);
            } else {
                for (std::int32_t r = first; r < first + length; ++r) UnlockRecord(r);
            }
            // Leaves first on the run's last record, from where the search goes on: for records 5
            // to 7, first goes from 5 to 7.
            first += length - 1;
        }
    } else {
        for (std::int32_t r = 0; which.FindNext(r, 1);) UnlockRecord(r);
    }
    if (PendingOnly && !TransactionActive) {
        TransRecordLockCount = 0;
        RecordLocksEscalated = false;
    }
    // UnlockRecord does nothing under a table lock, so that lock is released here, after the
    // loops.
    if (PendingOnly ? TableUnlockPending : TableLocked) UnlockTable();
}

void TDataTable::EscalateRecordLocks() {
    // Set before the attempt, so that a transaction escalates at most once, however many records
    // the runs leave out.
    RecordLocksEscalated = true;
    // Bytes another session holds stay out of the runs: that session's lock is its
    // own, and so is the record's byte when it gives the lock back.
    EscalatedRuns.clear();
    DataFile->LockFreeRecordBytes(EscalatedRuns);
}

// The runs must be in ascending order and not overlap: only the last run starting at or before the
// record can hold it. With runs of 5 from 10 and 3 from 20, record 14 is inside (14 - 10 < 5) and
// record 15 is not.
bool TDataTable::IsEscalatedRecord(std::int32_t RecordNumber) const {
    auto after = std::upper_bound(
        EscalatedRuns.begin(), EscalatedRuns.end(), RecordNumber,
        [](std::int32_t Record, const TRecordRun& Run) { return Record < Run.First; });
    if (after == EscalatedRuns.begin()) return false;
    const TRecordRun& run = *std::prev(after);
    // Subtracting avoids the overflow that First + Count could give for a run ending at INT32_MAX.
    return RecordNumber - run.First < run.Count;
}

// Merges runs and pending records into stretches, then unlocks each stretch around the records
// still locked. Runs come in ascending order, so one pass over each bitmap is enough.
void TDataTable::ReleaseEscalatedLocks() {
    // The runs and the pending records (those outside the runs hold bytes of their
    // own) in record order, joined where they meet.
    std::vector<TRecordRun> stretches;
    // Calls must come in record order. Pending 3, 9 and 12 with a run from 4 to 8 give two
    // stretches, 3 to 9 and 12 alone.
    auto add = [&](std::int32_t First, std::int32_t Last) {
        if (!stretches.empty() && stretches.back().First + stretches.back().Count == First)
            stretches.back().Count += Last - First + 1;
        else
            stretches.push_back({First, Last - First + 1});
    };
    std::int32_t pending = 0;
    bool morePending = PendingUnlocks.FindNext(pending, 1);
    for (const TRecordRun& run : EscalatedRuns) {
        const std::int32_t last = run.First + (run.Count - 1);
        for (; morePending && pending < run.First; morePending = PendingUnlocks.FindNext(pending, 1))
            add(pending, pending);
        add(run.First, last);
        while (morePending && pending <= last) morePending = PendingUnlocks.FindNext(pending, 1);
    }
    for (; morePending; morePending = PendingUnlocks.FindNext(pending, 1)) add(pending, pending);

    // Less the records still locked: their bytes stay held, also where a run held them.
    bool failed = false;
    std::int32_t held = 0;
    bool moreHeld = RecordLocks.FindNext(held, 1);
    for (const TRecordRun& stretch : stretches) {
        const std::int32_t last = stretch.First + (stretch.Count - 1);
        std::int32_t from = stretch.First;
        while (moreHeld && held < from) moreHeld = RecordLocks.FindNext(held, 1);
        // For a stretch from 3 to 9 with record 5 still locked, this unlocks 3 to 4, and the line
        // after the loop unlocks 6 to 9. A record locked at the very start gives no empty unlock.
        // UnlockRecord later releases the bytes skipped here.
        for (; moreHeld && held <= last; moreHeld = RecordLocks.FindNext(held, 1)) {
            // A failure is only noted, so the remaining stretches are still released before the
            // error rises.
            if (held > from && !DataFile->UnlockRecordBytesWithin(from, held - from)) failed = true;
            from = held + 1;
        }
        if (from <= last && !DataFile->UnlockRecordBytesWithin(from, last - from + 1)) failed = true;
    }
    EscalatedRuns.clear();
    PendingUnlocks.ClearAll();
    if (failed) RaiseTableError(VOVIDA_UNLOCKFAILED);
}

bool TDataTable::LockTable() {
    // A table lock is not taken on top of this object's own record locks, pending ones included.
    if (TableLocked || RecordLocks.AnyBit() || PendingUnlocks.AnyBit())
        RaiseTableError(VOVIDA_LOCKED);
    bool changed = false;
    // While the unlock is pending the table's bytes are still held, so taking the lock back needs
    // neither the file nor a refresh.
    if (!TableUnlockPending && !Remote) {
        const TDataSession& session = GetSession();
        if (!TryLock(session.GetLockRetryCount(), session.GetLockWaitTime(),
                     [&] { return DataFile->LockTableBytes(); }))
            RaiseTableError(VOVIDA_LOCKED);
        // Once TableLocked is set, ReadLockTable and WriteLockTable return before their refresh,
        // so changes by others have to be picked up here.
        if (Locks && !Locks->Holds(kTableReadLocked | kTableWriteLocked | kTableTransLocked))
            changed = RefreshIfChanged();
    }
    TableLocked = true;
    TableUnlockPending = false;
    return changed;
}

void TDataTable::UnlockTable() {
    if (!TableLocked && !TableUnlockPending) RaiseTableError(VOVIDA_UNLOCKFAILED);
    // The bytes stay held until the transaction ends; UnlockAllRecords(true) then calls this
    // method again to release them.
    if (TransactionActive && !Remote) {
        TableLocked = false;
        TableUnlockPending = true;
        return;
    }
    if (!Remote && !DataFile->UnlockTableBytes()) RaiseTableError(VOVIDA_UNLOCKFAILED);
    TableLocked = false;
    TableUnlockPending = false;
}

bool TDataTable::LockSemaphore(std::int32_t Semaphore) {
    if (Semaphore < 1 || Semaphore > kMaxSemaphores) return false;
    const TDataSession& session = GetSession();
    if (!TryLock(session.GetLockRetryCount(), session.GetLockWaitTime(),
                 [&] { return DataFile->LockSemaphoreByte(Semaphore); }))
        return false;
    // Marks the semaphore as this object's own, which UnlockSemaphore requires.
    Semaphores.SetBit(Semaphore);
    return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t Semaphore) {
    if (Semaphore < 1 || Semaphore > kMaxSemaphores) return false;
    // Only a semaphore this object holds: the file's locks belong to the process, so
    // another session's semaphore would otherwise come loose.
    if (!Semaphores.GetBit(Semaphore)) return false;
    if (!DataFile->UnlockSemaphoreByte(Semaphore)) return false;
    Semaphores.ClearBit(Semaphore);
    return true;
}

void TDataTable::UnlockAllSemaphores() {
    for (std::int32_t s = 0; Semaphores.FindNext(s, 1);) UnlockSemaphore(s);
}

// ---------------------------------------------------------------------------
// Transactions

void TDataTable::StartTransaction() {
    if (ReadOnly || TransactionActive) return;
    // Writes earlier changes out before the transaction begins, since a rollback discards the
    // buffers.
    if (Exclusive) FlushBuffers(false, false, false, false, false);
    if (Locks) {
        bool tookNow = false;
        // A transaction over listed tables locks each table by itself; otherwise the lock belongs
        // to the database, so the error path below and the commit and rollback methods leave it
        // alone.
        if (Directory.IsTransactionOverList()) {
            tookNow = Locks->TransLock();
        } else {
            // The database holds every transaction byte; the entry notes it.
            Locks->NoteTransLockHeld();
            tookNow = true;
        }
        if (tookNow) {
            try {
                RefreshIfChanged();
            } catch (...) {
                if (Directory.IsTransactionOverList()) {
                    try {
                        Locks->TransUnlock();
                    } catch (...) {
                    }
                }
                throw;
            }
        }
    }
    TransRecordLockCount = 0;
    RecordLocksEscalated = false;
    // Set last, so an error above leaves the table outside the transaction.
    TransactionActive = true;
}

void TDataTable::CommitLock() {
    if (ReadOnly || !TransactionActive) return;
    // False, because the transaction lock is already held; CommitUnlock passes the same value.
    if (Locks && Directory.IsTransactionOverList()) Locks->WriteLock(false);
}

void TDataTable::CommitWrite(TRollbackJournal& CommitJournal, bool ForceFlush, bool Trim) {
    if (ReadOnly || !TransactionActive) return;
    // The changes are written outside the transaction state, into the commit's
    // journal.
    TransactionActive = false;
    Journal = &CommitJournal;
    try {
        FlushBuffers(Trim, false, ForceFlush, false, false);
    } catch (...) {
        // The transaction is active again after a failed write, so RollbackTransaction can still
        // act on it.
        TransactionActive = true;
        Journal = nullptr;
        throw;
    }
    TransactionActive = true;
    Journal = nullptr;
}

void TDataTable::CommitUnlock() {
    if (ReadOnly || !TransactionActive) return;
    if (Locks && Directory.IsTransactionOverList()) Locks->WriteUnlock(false);
}

// Without EndTransaction the transaction goes on and its locks stay held.
void TDataTable::CommitEnd(bool EndTransaction) {
    if (ReadOnly || !TransactionActive || !EndTransaction) return;
    // Must come before the unlocking: while the flag is set, UnlockRecord would only mark the
    // records pending again.
    TransactionActive = false;
    if (Locks && Directory.IsTransactionOverList()) Locks->TransUnlock();
    UnlockAllRecords(true);
}

// Each step runs even when an earlier one failed, so an error in discarding buffers doesn't leave
// locks held; the first failure rises at the end.
void TDataTable::RollbackTransaction() {
    if (ReadOnly || !TransactionActive) return;
    TransactionActive = false;
    std::exception_ptr failure;
    try {
        DiscardBuffers(true, true, false);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // Releases only pending unlocks; records still in RecordLocks stay locked after the
        // rollback.
        UnlockAllRecords(true);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (Locks && Directory.IsTransactionOverList()) {
        try {
            Locks->TransUnlock();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vovida
