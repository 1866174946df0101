// Verifying and repairing a table: one pass over the record slots checks each
// record's RecordID, hash and BLOB chains and takes its index keys; then each
// index tree is walked in key order and matched against those keys, the indexes
// rebuilt when anything did not match, and the header counters compared with what
// the records hold. Every finding is one line to the log event; verification
// writes nothing.
//
// Before a repair writes, the table's three files are copied to its backup files,
// so that a record the repair has to delete (a duplicate key the indexes can't
// hold) is never lost.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/row_sorter.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/scope_cleanup.h"

namespace vovida {

namespace {

constexpr std::int32_t kHighestRecordID = 2147483647;

// A block pinned while the chain walk looks at it.
class TChainBlock {
  public:
    explicit TChainBlock(TDataCursor& Cursor) : Cursor(Cursor) {}
    ~TChainBlock() { Release(); }
    TChainBlock(const TChainBlock&) = delete;
    TChainBlock& operator=(const TChainBlock&) = delete;
    void Pin(std::int32_t Number, std::int32_t Wanted) {
        Release();
        TBlock* block = nullptr;
        while (!Cursor.GetBlobBlock(Number, Wanted, block)) {
        }
        Block = block;
        BlockNumber = Number;
    }
    void Release() {
        if (Block) Cursor.ReleaseBlobBlock(Block);
        Block = nullptr;
    }
    void Take(TChainBlock& Other) {
        Release();
        Block = Other.Block;
        BlockNumber = Other.BlockNumber;
        Other.Block = nullptr;
    }
    TBlock* operator->() const { return Block; }
    std::int32_t Number() const { return BlockNumber; }

  private:
    TDataCursor& Cursor;
    TBlock* Block = nullptr;
    std::int32_t BlockNumber = 0;
};

std::string RecordText(std::int32_t Slot, std::int32_t RecordID) {
    return std::to_string(Slot) + " (logical record ID of " + std::to_string(RecordID) + ")";
}

}  // namespace

std::string TDataCursor::LogTimeText() {
    const TDateTime now = Now();
    const TFormatSettings& settings = FormatSettings();
    return FormatDateTime(settings.ShortDateFormat, now) + " " +
           FormatDateTime(settings.LongTimeFormat, now);
}

// ---------------------------------------------------------------------------
// The run

bool TDataCursor::RepairTable(bool VerifyOnly, bool RelabelBlocks, bool ProgressEventWanted,
                              bool LogEventWanted, bool ForceIndexRebuild) {
    CommitBeforeMaintenance();
    CheckTableClosed();
    CheckExclusive();
    if (!VerifyOnly) CheckWritable();
    if (IsRemote())
        return RemoteRepairTable(VerifyOnly, RelabelBlocks, ProgressEventWanted, LogEventWanted,
                                 ForceIndexRebuild);
    const bool repair = !VerifyOnly;
    // What a repair may remove stays in the backup files (the upgrade's repair works
    // on files whose originals it keeps itself).
    if (repair && !RelabelBlocks && !Directory.IsInMemory()) BackupTableFiles();

    TKeptEvents events(*this);
    TFlagScope noPositioning(NoPositioning);
    OpenCursor();
    TCursorCloser close(*this);
    const std::string name = GetDisplayName();
    DoLogMessage((repair ? "Repair of table " : "Verification of table ") + name + " started at " +
                 LogTimeText());

    // A repair gives slots RecordIDs of its own: the values held are read afresh
    // when next wanted.
    if (repair) Table->GetDataFile().HeldRecordIDs.Forget();
    TRepairRun run;
    run.Repair = repair;
    run.Relabel = RelabelBlocks;
    run.Force = ForceIndexRebuild;
    RepairHeaders(run);
    ScanRecordSlots(run);
    CheckIndexTrees(run);
    if (run.Force || !run.IndexesValid) RebuildIndexesForRepair(run);
    CheckRepairCounters(run);

    DoLogMessage((repair ? "Repair of table " : "Verification of table ") + name +
                 " completed at " + LogTimeText());
    close.End();
    return run.Valid;
}

void TDataCursor::BackupTableFiles() {
    TDataEngine& engine = GetEngine();
    for (std::size_t kind = 0; kind < kTableFileKinds; ++kind) {
        const std::string file =
            ResolveFileName(Directory.TableFilePath(TableName, engine.TableExtension(kind)));
        if (!DiskFileExists(file)) continue;
        CopyDiskFile(file, ResolveFileName(Directory.TableFilePath(
                               TableName, engine.TableBackupExtension(kind))));
    }
}

void TDataCursor::RepairHeaders(TRepairRun& Run) {
    TProgressSteps step(*this, Run.Repair ? "Repairing headers" : "Verifying headers");
    step.Start();
    bool blobValid = true;
    bool indexValid = true;
    bool dataValid = true;
    Table->VerifyHeaders(this, Run.Repair, blobValid, indexValid, dataValid);
    if (!blobValid || !indexValid || !dataValid) Run.Valid = false;
    // A mended header may have mended the definitions the records are read with.
    if (Run.Repair) LoadFieldDefinitions();
    try {
        LoadTextIndexParams();
    } catch (...) {
        Run.Valid = false;
        if (Run.Repair) {
            DoLogMessage("Invalid or corrupt text indexing parameters in index, error fixed");
            TakeDefaultTextIndexParams();
            TextParamsLoaded = true;
            TextParamsChanged = true;
            Run.IndexesValid = false;
        } else {
            DoLogMessage("Invalid or corrupt text indexing parameters in index");
        }
    }
    step.Finish();
}

// ---------------------------------------------------------------------------
// The record slots

void TDataCursor::ScanRecordSlots(TRepairRun& Run) {
    TProgressSteps step(*this, Run.Repair ? "Repairing record, index, and BLOB data"
                                          : "Verifying record, index, and BLOB data");
    SetActiveIndex(kNoActiveIndex);
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    Run.StartLastRecordID = GetLastRecordID();
    Run.Substitute = Run.StartLastRecordID;
    std::unordered_set<std::int32_t> recordIDs;
    recordIDs.reserve(static_cast<std::size_t>(std::max(slots, 0)));
    std::int32_t chainHead = 0;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    if (Run.IndexesValid && !Run.Force) PrepareKeyMatch(Run, slots);
    TFlagScope scan(SlotScan);

    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        TRecord* buffer = PinRecordSlot(slot, kReadDirectionForward);
        std::fill(record.begin(), record.end(), 0);
        buffer->GetImage(record.data());
        bool changed = false;
        std::int32_t recordID = GetRecordID(record.data());
        try {
            // The RecordID: set, and seen once.
            if (recordID == 0 || recordIDs.count(recordID) != 0) {
                Run.Valid = false;
                DoLogMessage("Record ID " + std::to_string(recordID) + " for physical record # " +
                             std::to_string(slot) +
                             (Run.Repair ? " is invalid, error fixed" : " is invalid"));
                if (Run.Repair) {
                    // A counter below the RecordIDs in use would hand out one of
                    // those again: the ones already seen are passed over.
                    do {
                        recordID = NextRecordID();
                    } while (recordIDs.count(recordID) != 0);
                    SetRecordID(record.data(), recordID);
                    changed = true;
                } else {
                    do {
                        Run.Substitute =
                            Run.Substitute == kHighestRecordID ? 1 : Run.Substitute + 1;
                    } while (recordIDs.count(Run.Substitute) != 0);
                    recordID = Run.Substitute;
                }
            }
            recordIDs.insert(recordID);
            Run.HighestRecordID = std::max(Run.HighestRecordID, recordID);

            const std::uint8_t status = GetRecordStatus(record.data());
            if (status != kRecordInUse && status != kRecordRemoteCopy) {
                if (Run.Repair) {
                    SetRecordStatus(record.data(), kRecordDeleted);
                    SetRecordLink(record.data(), chainHead);
                    chainHead = slot;
                    changed = true;
                }
                CheckFreeSlotBlobs(Run, record.data(), slot, recordID, changed);
            } else {
                CheckLiveRecord(Run, record.data(), slot, recordID, changed);
            }
        } catch (const std::exception& e) {
            Run.Valid = false;
            DoLogMessage("Unexpected error '" + std::string(e.what()) + "'" +
                         (Run.Repair ? " during repair for physical record # "
                                     : " during verification for physical record # ") +
                         std::to_string(slot) + " (logical record ID of " +
                         std::to_string(recordID) + "), " +
                         (Run.Repair ? "continuing with repair" : "continuing with verification"));
            // What was mended before the error is written all the same: each mend
            // stands alone, and a slot already put on the deleted-record chain must
            // say so.
        }
        if (changed) {
            // The record buffer may be longer than the slot (calculated fields).
            buffer->SetImage(record.data());
        }
        ReleaseRecordBuffer(buffer);
        step.Report(slot, slots);
    }
    if (Run.Repair) Table->SetFirstFreeRecord(chainHead);
    step.Finish();
}

void TDataCursor::CheckFreeSlotBlobs(TRepairRun& Run, std::uint8_t* Record, std::int32_t Slot,
                                     std::int32_t RecordID, bool& Changed) {
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType != kTypeBlob || field.Calculated) continue;
        std::uint8_t* at = Record + field.NullFlagOffset;
        if (GetLE32(at + 1) == 0) continue;
        Run.Valid = false;
        DoLogMessage("Invalid BLOB offset into BLOB file for physical record # " +
                     RecordText(Slot, RecordID) + (Run.Repair ? ", error fixed" : ""));
        if (Run.Repair) {
            at[0] = 0;
            PutLE32(at + 1, 0);
            Changed = true;
        }
    }
}

void TDataCursor::CheckLiveRecord(TRepairRun& Run, std::uint8_t* Record, std::int32_t Slot,
                                  std::int32_t RecordID, bool& Changed) {
    const std::string where = RecordText(Slot, RecordID);
    const TMD5Digest hash = ComputeRecordHash(Record);
    if (hash != GetRecordHash(Record)) {
        Run.Valid = false;
        DoLogMessage("Checksum for physical record # " + where + " is invalid and " +
                     (Run.Repair ? "the data is most likely corrupted, error fixed"
                                 : "the data is most likely corrupted"));
        if (Run.Repair) {
            SetRecordHash(Record, hash);
            Changed = true;
        }
    }
    ++Run.ActiveCount;

    // Every index must hold the record's key pointing to its slot: the keys are
    // taken here and matched when CheckIndexTrees walks each index in key order.
    if (Run.IndexesValid && !Run.Force) {
        Run.IndexedSlots[static_cast<std::size_t>(Slot)] = true;
        if (Slot <= Run.BatchSlots) {
            try {
                for (std::size_t index = 0; index < Run.KeyIndexes.size(); ++index) {
                    const TIndexDefinition& definition = Run.KeyIndexes[index];
                    BuildIndexKey(definition, Run.KeyFields[index], Record,
                                  Run.BatchKeys[index].data() +
                                      static_cast<std::size_t>(Slot - 1) *
                                          static_cast<std::size_t>(definition.KeySize));
                }
            } catch (...) {
                Run.IndexesValid = false;
            }
        }
    }

    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.Calculated) continue;
        std::uint8_t* at = Record + field.NullFlagOffset;
        if (field.FieldType == kTypeInteger && field.Subtype == kSubtypeAutoInc && at[0] != 0) {
            const auto value = static_cast<std::int32_t>(GetLE32(at + 1));
            if (value != 0) Run.HighestAutoInc = std::max(Run.HighestAutoInc, value);
        }
        if (field.FieldType != kTypeBlob) continue;
        auto first = static_cast<std::int32_t>(GetLE32(at + 1));
        if (first == 0) continue;
        const bool isNull = at[0] == 0;
        bool sound = !isNull && first >= 0 && first <= GetBlobBlockCount();
        if (!sound) {
            Run.Valid = false;
            DoLogMessage("Invalid BLOB offset into BLOB file for physical record # " + where +
                         (Run.Repair ? ", error fixed" : ""));
            first = 0;
        } else if (!VerifyBlobChain(!Run.Repair, first, static_cast<std::int32_t>(GetLE32(at + 5)),
                                    Slot, RecordID, Run.Relabel)) {
            Run.Valid = false;
        }
        if (Run.Repair && first != static_cast<std::int32_t>(GetLE32(at + 1))) {
            PutLE32(at + 1, static_cast<std::uint32_t>(first));
            if (first == 0) at[0] = 0;
            Changed = true;
        }
    }

    if (Run.IndexesValid && !Run.Force && HasTextIndexedFields()) {
        try {
            if (!VerifyRecordTextWords(Record, Slot)) Run.IndexesValid = false;
        } catch (...) {
            Run.IndexesValid = false;
        }
        SetActiveIndex(kNoActiveIndex);
    }
}

bool TDataCursor::VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock,
                                  std::int32_t BlobNumber, std::int32_t Slot, std::int32_t RecordID,
                                  bool RelabelBlocks) {
    const bool repair = !VerifyOnly;
    const bool relabel = RelabelBlocks && repair;
    const std::string where = RecordText(Slot, RecordID) + (repair ? ", error fixed" : "");
    bool valid = true;
    auto finding = [&](const char* Text) {
        valid = false;
        DoLogMessage(std::string(Text) + where);
    };
    const std::int32_t blockCount = GetBlobBlockCount();
    const std::int32_t body = GetUsableBlobBlockSize();

    TChainBlock current(*this);
    current.Pin(FirstBlock, 1);
    if (current->GetBlobNumber() != BlobNumber) {
        if (relabel) {
            current->SetBlobNumber(BlobNumber);
        } else {
            finding("Invalid BLOB offset in BLOB file for physical record # ");
            if (repair) FirstBlock = 0;
            return false;
        }
    }
    const std::int32_t total = current->GetBlobSize();
    if (repair) current->SetPriorBlock(0);
    if (total < 1) {
        finding("BLOB size mismatch in BLOB file for physical record # ");
        if (repair) FirstBlock = 0;
        return false;
    }
    const std::int32_t wanted = (total + body - 1) / body;
    std::unordered_set<std::int32_t> visited{FirstBlock};
    std::int64_t counted = 0;
    for (std::int32_t read = 1; current->GetNextBlock() != 0; ++read) {
        // A finding ends the chain here in a repair and stops a verification.
        auto cut = [&](const char* Text) {
            finding(Text);
            if (repair) current->SetNextBlock(0);
        };
        const std::int64_t expected = std::min<std::int64_t>(body, total - counted);
        if (current->GetDataLength() != expected) {
            cut("Invalid block size in BLOB file for physical record # ");
            break;
        }
        const std::int32_t next = current->GetNextBlock();
        if (next < 1 || next > blockCount) {
            cut("Invalid intra-block pointer in BLOB file for physical record # ");
            break;
        }
        if (!visited.insert(next).second) {
            cut("Recursive intra-block pointer in BLOB file for physical record # ");
            break;
        }
        TChainBlock following(*this);
        following.Pin(next, std::max(wanted - read, 1));
        if (following->GetBlobNumber() != BlobNumber) {
            if (relabel) {
                following->SetBlobNumber(BlobNumber);
            } else {
                cut("Invalid intra-block pointer in BLOB file for physical record # ");
                break;
            }
        }
        counted += current->GetDataLength();
        if (repair) following->SetPriorBlock(current.Number());
        current.Take(following);
    }
    if (!valid && !repair) return false;
    counted += current->GetDataLength();
    current.Release();
    if (counted != total) {
        finding("BLOB size mismatch in BLOB file for physical record # ");
        if (repair) {
            current.Pin(FirstBlock, 1);
            current->SetBlobSize(static_cast<std::int32_t>(counted));
        }
    }
    return valid;
}

// ---------------------------------------------------------------------------
// Indexes
//
// The records' keys are matched against each index in one walk of its tree in key
// order, not by a search per record and index. The scan keeps, by slot, whether a
// live record must be indexed and the keys of the first slots, as many as the key
// budget holds; the walk marks each entry that points to an expected slot of the
// batch and equals its record's key (in the index's own comparison). The keys of a
// sound index are strictly ascending, so an entry meets at most one record and a
// record at most one entry: the index holds every record's key exactly when the
// marked entries number the expected slots. Slots beyond the first batch are read
// again in further batches, each followed by one more walk of the index. An
// index's entry count (key counts kept) must equal the live records.

void TDataCursor::PrepareKeyMatch(TRepairRun& Run, std::int32_t Slots) {
    Run.IndexedSlots.assign(static_cast<std::size_t>(std::max(Slots, 0)) + 1, false);
    std::size_t bytesPerSlot = 0;
    try {
        for (std::int32_t index = 0; index <= GetSecondaryIndexCount(); ++index) {
            SetActiveIndex(static_cast<std::uint8_t>(index));
            Run.KeyIndexes.push_back(ActiveIndexDef);
            Run.KeyFields.push_back(KeyFieldDefs);
            bytesPerSlot += static_cast<std::size_t>(ActiveIndexDef.KeySize);
        }
    } catch (...) {
        // An index that can't be made active can't hold the records' keys.
        Run.IndexesValid = false;
    }
    SetActiveIndex(kNoActiveIndex);
    if (!Run.IndexesValid) return;
    const std::size_t fits = VerifyKeyBudget / std::max<std::size_t>(bytesPerSlot, 1);
    Run.BatchSlots = static_cast<std::int32_t>(
        std::clamp<std::size_t>(fits, 1, static_cast<std::size_t>(std::max(Slots, 1))));
    for (const TIndexDefinition& definition : Run.KeyIndexes)
        Run.BatchKeys.emplace_back(static_cast<std::size_t>(Run.BatchSlots) *
                                   static_cast<std::size_t>(definition.KeySize));
}

bool TDataCursor::MatchIndexKeys(TRepairRun& Run, std::int32_t Index, std::int32_t Root) {
    const std::int32_t slots = static_cast<std::int32_t>(Run.IndexedSlots.size()) - 1;
    const auto slot = static_cast<std::size_t>(Index);
    if (slot >= Run.KeyIndexes.size()) return false;
    const std::int32_t keySize = Run.KeyIndexes[slot].KeySize;
    std::vector<std::uint8_t> later;
    std::vector<std::uint8_t> record;
    TKeyMatch match;
    match.KeySize = keySize;
    match.Expected = &Run.IndexedSlots;
    for (std::int32_t first = 1; first <= slots; first += Run.BatchSlots) {
        const std::int32_t last = std::min(slots, first + (Run.BatchSlots - 1));
        std::int64_t expected = 0;
        for (std::int32_t n = first; n <= last; ++n)
            if (Run.IndexedSlots[static_cast<std::size_t>(n)]) ++expected;
        match.FirstSlot = first;
        match.LastSlot = last;
        if (first == 1) {
            match.Keys = Run.BatchKeys[slot].data();
        } else {
            if (expected == 0) continue;
            // The keys of this batch, built again from the records.
            later.assign(
                static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(keySize), 0);
            record.resize(static_cast<std::size_t>(RecordSize));
            TFlagScope scan(SlotScan);
            for (std::int32_t n = first; n <= last; ++n) {
                if (!Run.IndexedSlots[static_cast<std::size_t>(n)]) continue;
                TRecord* buffer = PinRecordSlot(n, kReadDirectionForward);
                std::fill(record.begin(), record.end(), 0);
                buffer->GetImage(record.data());
                ReleaseRecordBuffer(buffer);
                BuildIndexKey(Run.KeyIndexes[slot], Run.KeyFields[slot], record.data(),
                              later.data() + static_cast<std::size_t>(n - first) *
                                                 static_cast<std::size_t>(keySize));
            }
            match.Keys = later.data();
        }
        if (!VerifyIndexKeys(Root, Run.ActiveCount, match) || match.Matched != expected)
            return false;
        // The first batch's keys of this index are done with.
        if (first == 1) std::vector<std::uint8_t>().swap(Run.BatchKeys[slot]);
    }
    return true;
}

void TDataCursor::CheckIndexTrees(TRepairRun& Run) {
    const std::int32_t secondary = GetSecondaryIndexCount();
    TProgressSteps step(*this, Run.Repair ? "Repairing index data" : "Verifying index data");
    for (std::int32_t index = 0; index <= secondary && Run.IndexesValid && !Run.Force; ++index) {
        try {
            SetActiveIndex(static_cast<std::uint8_t>(index));
            const std::int32_t root = GetRootPage();
            // An index of a table without records must be empty.
            if (Run.ActiveCount > 0 ? root == 0 || !MatchIndexKeys(Run, index, root)
                                    : root != 0 && !VerifyIndexTree(root, nullptr, 0))
                Run.IndexesValid = false;
        } catch (...) {
            Run.IndexesValid = false;
        }
        if (index > 0) step.Report(index, secondary);
    }
    SetActiveIndex(kNoActiveIndex);
    if (secondary > 0) step.Finish();
}

void TDataCursor::RebuildIndexesForRepair(TRepairRun& Run) {
    if (!Run.Repair) {
        Run.Valid = false;
        DoLogMessage("Indexes do not match record data and are invalid");
        return;
    }
    if (!Run.Force)
        DoLogMessage("Indexes do not match record data and are invalid, starting to fix indexes");
    TProgressSteps step(*this, Run.Force ? "Rebuilding indexes" : "Repairing indexes");
    LoadTextIndexParams();
    TextParamsChanged = true;
    EmptyIndexFile();

    TFlagScope scan(SlotScan);
    std::vector<std::uint8_t> unique;
    for (std::int32_t index = 0; index <= GetSecondaryIndexCount(); ++index)
        if (IsIndexUnique(index)) unique.push_back(static_cast<std::uint8_t>(index));
    RebuildSortedIndexesForRepair(Run, step, unique);
}

void TDataCursor::RebuildSortedIndexesForRepair(TRepairRun& Run, TProgressSteps& Step,
                                                 const std::vector<std::uint8_t>& UniqueIndexes) {
    std::vector<std::uint8_t> indexes;
    for (std::int32_t index = 0; index <= GetSecondaryIndexCount(); ++index)
        indexes.push_back(static_cast<std::uint8_t>(index));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    const auto failed = [&](std::int32_t Slot, const std::uint8_t* Record) {
        try {
            throw;
        } catch (const std::exception& e) {
            LogKeyRebuildError(Run, e.what(), Slot, GetRecordID(Record));
        }
    };
    // The records a unique index refuses: their keys stay out of every index, and
    // they leave the table, in slot order.
    const auto drop = [&](std::int32_t Slot) {
        ReadSlotImage(Slot, kReadDirectionNone, record.data());
        DropKeyViolatorForRepair(Run, record.data(), Slot, GetRecordID(record.data()));
    };
    std::vector<std::int32_t> refused;
    if (UniqueIndexes.size() > 1) {
        // A record goes when any of its unique keys is that of a record kept before
        // it in slot order.
        WriteIndexesRefusingDuplicates(
            indexes, Step,
            [&](std::int32_t Slot, std::uint8_t) {
                drop(Slot);
                return true;
            },
            refused, failed);
        RebuildTextWordsForRepair(Run, Step);
        return;
    }
    std::vector<std::unique_ptr<TRowSorter>> sorters;
    GatherIndexKeys(indexes, sorters, Step, failed);

    // With one unique index: the records whose key an earlier slot holds.
    const std::int32_t unique = UniqueIndexes.empty() ? -1 : UniqueIndexes.front();
    if (unique >= 0) {
        SetActiveIndex(static_cast<std::uint8_t>(unique));
        WriteSortedIndex(*sorters[static_cast<std::size_t>(unique)], [&](std::int32_t Slot) {
            refused.push_back(Slot);
            return true;
        });
        std::sort(refused.begin(), refused.end());
    }
    for (std::int32_t slot : refused) drop(slot);
    for (std::size_t n = 0; n < indexes.size(); ++n) {
        if (static_cast<std::int32_t>(indexes[n]) == unique) continue;
        SetActiveIndex(indexes[n]);
        WriteSortedIndex(*sorters[n], {}, &refused);
        sorters[n].reset();
    }
    RebuildTextWordsForRepair(Run, Step);
}

void TDataCursor::RebuildTextWordsForRepair(TRepairRun& Run, TProgressSteps& Step) {
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    if (HasTextIndexedFields()) {
        TFlagScope scan(SlotScan);
        for (std::int32_t slot = 1; slot <= slots; ++slot) {
            ReadSlotImage(slot, kReadDirectionForward, record.data());
            if (GetRecordStatus(record.data()) == kRecordDeleted) continue;
            try {
                RebuildRecordTextWords(record.data(), slot);
            } catch (const std::exception& e) {
                LogKeyRebuildError(Run, e.what(), slot, GetRecordID(record.data()));
            }
        }
    }
    SetActiveIndex(kNoActiveIndex);
    Step.Finish();
    if (!Run.Force) {
        Run.Valid = false;
        DoLogMessage("Invalid indexes fixed");
    }
}

void TDataCursor::LogKeyRebuildError(TRepairRun& Run, const std::string& What,
                                     std::int32_t Slot, std::int32_t RecordID) {
    Run.Valid = false;
    DoLogMessage("Unexpected error '" + What + "' during rebuild of index keys for physical record # " +
                 RecordText(Slot, RecordID) + ", continuing with repair");
}

void TDataCursor::DropKeyViolatorForRepair(TRepairRun& Run, const std::uint8_t* Record,
                                           std::int32_t Slot, std::int32_t RecordID) {
    Run.Valid = false;
    DoLogMessage("Error rebuilding index keys for physical record # " + RecordText(Slot, RecordID) +
                 ", error fixed but physical record deleted");
    try {
        DropRecordForRepair(Record, Slot);
        --Run.ActiveCount;
    } catch (const std::exception& dropped) {
        LogKeyRebuildError(Run, dropped.what(), Slot, RecordID);
    }
}

void TDataCursor::DropRecordForRepair(const std::uint8_t* Record, std::int32_t Slot) {
    const std::vector<std::vector<std::uint8_t>> images{
        std::vector<std::uint8_t>(Record, Record + RecordSize)};
    for (std::int32_t number : CollectBlobBlocks(images)) {
        TBlock* block = nullptr;
        while (!GetBlobBlock(number, 1, block)) {
        }
        FreeBlobBlock(block);
    }
    FreeRecordSlotWithoutBlobs(Slot);
}

// ---------------------------------------------------------------------------
// Counters

void TDataCursor::CheckRepairCounters(TRepairRun& Run) {
    const std::string fixed = Run.Repair ? ", error fixed" : "";
    if (Run.Repair) {
        if (GetLastRecordID() < Run.HighestRecordID || Run.StartLastRecordID == kHighestRecordID) {
            Run.Valid = false;
            DoLogMessage("Invalid next available record ID of " +
                         std::to_string(GetLastRecordID()) + fixed);
            SetLastRecordID(Run.HighestRecordID);
        }
    } else if (Run.Substitute < Run.HighestRecordID || Run.Substitute == kHighestRecordID) {
        Run.Valid = false;
        DoLogMessage("Invalid next available record ID of " + std::to_string(Run.Substitute));
    }
    const std::int32_t lastAutoInc = Table->GetLastAutoIncValue();
    if (lastAutoInc < Run.HighestAutoInc || lastAutoInc == kHighestRecordID) {
        Run.Valid = false;
        DoLogMessage("Invalid next available auto-increment value of " +
                     std::to_string(lastAutoInc) + fixed);
        if (Run.Repair) SetLastAutoIncValue(Run.HighestAutoInc);
    }
    if (GetTableRecordCount() != Run.ActiveCount) {
        Run.Valid = false;
        DoLogMessage("Invalid total record count of " + std::to_string(GetTableRecordCount()) +
                     fixed);
        if (Run.Repair) SetTableRecordCount(Run.ActiveCount);
    }
    if (Run.Repair) FlushBuffers(false, false, true, true, true);
}

// ---------------------------------------------------------------------------
// A local copy

void TDataCursor::RefreshCopyCursor(TDataCursor& Copy) {
    Copy.NoSlotChain = false;
    TScopeCleanup restore([&] {
        Copy.NoSlotChain = true;
        try {
            Copy.Resync();
        } catch (...) {
        }
    });
    std::vector<std::uint8_t> stream = SaveToStream(smRecordPrefix, false);
    // A stream the copy can't take (this table damaged: one RecordID on two records)
    // is refused while the copy still holds what it had.
    Copy.CheckStreamRecordIDs(stream.data(), static_cast<std::int64_t>(stream.size()));
    Copy.EmptyTable();
    Copy.LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), smRecordPrefix,
                        false, false);
}

}  // namespace vovida
