// Altering a table: new attributes, field definitions, index definitions and
// text-index parameters for a table that keeps its records, in the cheapest of
// three ways.
//
//  - When the file parameters (encryption, password, page and block sizes, locale)
//    or the way any field is stored or checked change, a new table is built under a
//    temporary name, every record is copied across with each value converted to its
//    field's new type, and the new files take the table's place in one crash-safe
//    change (TDataDirectory::ReplaceTableFiles).
//  - Otherwise, when indexes or text-index parameters change, only the changed
//    indexes are built again, in place, in one walk over the record slots, with a
//    copy of the index file that puts it back when the rebuild doesn't finish.
//  - Otherwise only the definitions and attributes are written.
//
// A value or record that can't be carried over is put to the data-loss event,
// whose Continue goes on without it and whose stop leaves the table as it was: the
// new table is deleted, or the index file put back. The index rebuild only notes
// the records a new unique index refuses while it walks, and deletes them once the
// walk is through, so a stop finds the data and BLOB files untouched. Without an
// event a dropped field or a value that doesn't convert still goes on (the field
// keeps its new default), but a record that would be lost fails the alter.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/duplicate_key_groups.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/row_sorter.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/scope_cleanup.h"

namespace vovida {

namespace {

// The field numbered Number among Fields, the pseudo fields included; nullptr when
// there is none.
const TFieldDefinition* FindField(const std::vector<TFieldDefinition>& Fields,
                                  std::int16_t Number) {
    if (Number == kRecordIDFieldNumber) return &RecordIDDefinition();
    if (Number == kRecordHashFieldNumber) return &RecordHashDefinition();
    for (const TFieldDefinition& field : Fields)
        if (field.FieldNumber == Number) return &field;
    return nullptr;
}

bool SameValueText(const std::string& A, const std::string& B) {
    return CompareTextShort(A, B) == 0;
}

// The definition Definition gives index slot Slot (0 primary, 31 text index); the
// definition is validated, so the primary and text indexes are there.
const TIndexDefinition& WantedIndex(const TTableDefinition& Definition, std::int32_t Slot) {
    if (Slot == kPrimaryIndexSlot) return *Definition.PrimaryIndex;
    if (Slot == kTextIndexSlot) return *Definition.TextIndex;
    return Definition.SecondaryIndexes[static_cast<std::size_t>(Slot - 1)];
}

// Carries field Field of Source (a record of Cursor) into field Into of Record (a
// record of Target): null as null, a BLOB whole into a BLOB field, any other value
// converted to Into's type, size and decimals. False, Record's field left as it
// was, for a BLOB going into another type, a value going into a BLOB, or a value
// that doesn't convert.
bool CarryFieldValue(TDataCursor& Cursor, const TCursorFieldDef& Field, std::uint8_t* Source,
                     TDataCursor& Target, const TCursorFieldDef& Into, std::uint8_t* Record,
                     std::vector<std::uint8_t>& Value) {
    bool isNull = false;
    Cursor.ReadFieldValueByDef(Field, Source, isNull, nullptr);
    if (isNull) {
        Target.WriteFieldValueByDef(Into, Record, true, true, nullptr);
        return true;
    }
    const bool blob = Field.FieldType == kTypeBlob;
    if (blob != (Into.FieldType == kTypeBlob)) return false;
    if (blob) {
        Cursor.CopyBlobInto(Field.FieldNumber, Source, Target, Into.FieldNumber, Record);
        return true;
    }
    std::fill(Value.begin(), Value.end(), std::uint8_t{0});
    std::memcpy(Value.data(), Source + Field.NullFlagOffset + 1, Field.PhysicalSize);
    if (!ConvertFieldValue(Field.FieldType, Field.PhysicalSize, Field.PhysicalDecimals,
                           Into.FieldType, Into.PhysicalSize, Into.PhysicalDecimals, Value.data()))
        return false;
    Target.WriteFieldValueByDef(Into, Record, false, true, Value.data());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Comparing definitions

bool TDataCursor::CompareFieldDefinitions(const TFieldDefinition& Current,
                                          const TFieldDefinition& New) {
    return Current.FieldNumber != New.FieldNumber || Current.FieldType != New.FieldType ||
           Current.PhysicalSize != New.PhysicalSize ||
           Current.PhysicalDecimals != New.PhysicalDecimals || Current.Required != New.Required ||
           Current.CharCase != New.CharCase || Current.CompressionLevel != New.CompressionLevel ||
           !SameValueText(Current.MaxValue, New.MaxValue) ||
           !SameValueText(Current.DefaultValue, New.DefaultValue) ||
           !SameValueText(Current.MinValue, New.MinValue) ||
           (New.Subtype == kSubtypeAutoInc && Current.Subtype == kSubtypeNone);
}

bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& Current,
                                         const TIndexDefinition& New,
                                         const std::vector<TFieldDefinition>& NewFields) const {
    const std::int32_t count = New.ListedFieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int16_t number = New.FieldNumbers[static_cast<std::size_t>(i)];
        if (!FindField(NewFields, number))
            RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(number));
    }
    if (Current.KeySize != New.KeySize || Current.FieldCount != New.FieldCount ||
        Current.CaseInsensitive != New.CaseInsensitive || Current.Unique != New.Unique ||
        Current.Compression != New.Compression)
        return true;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const std::int16_t number = New.FieldNumbers[at];
        if (number != Current.FieldNumbers[at] ||
            New.DescendingFields[at] != Current.DescendingFields[at])
            return true;
        const TFieldDefinition* current = Table->FindFieldDefByNumber(number);
        if (!current || CompareFieldDefinitions(*current, *FindField(NewFields, number)))
            return true;
    }
    return false;
}

void TDataCursor::RenumberDefinitions(TTableDefinition& Definition) {
    std::vector<TFieldDefinition>& fields = Definition.Fields;
    auto renumber = [&](TIndexDefinition& Index) {
        for (std::int16_t& number : Index.FieldNumbers) {
            if (number == 0) break;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (number > 0 && fields[i].FieldNumber == number) {
                    number = static_cast<std::int16_t>(i + 1);
                    break;
                }
            }
        }
    };
    if (Definition.PrimaryIndex) renumber(*Definition.PrimaryIndex);
    for (TIndexDefinition& index : Definition.SecondaryIndexes) renumber(index);
    if (Definition.TextIndex) renumber(*Definition.TextIndex);
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
}

// ---------------------------------------------------------------------------
// Alter

void TDataCursor::AlterTable(TTableDefinition& Definition, const TTextIndexParams& TextParams,
                             bool NoBackup, bool ProgressEventWanted,
                             bool DataLossEventWanted) {
    CommitBeforeMaintenance();
    CheckTableClosed();
    CheckExclusive();
    CheckWritable();
    ValidateTableDefinitions(Definition);
    if (IsRemote()) {
        RemoteAlterTable(Definition, TextParams, NoBackup, ProgressEventWanted,
                         DataLossEventWanted);
        return;
    }

    // Closing forgets the cursor's events; the caller's come back.
    TKeptEvents events(*this);

    OpenCursor();
    TCursorCloser closeTable(*this);
    // -1 keeps the table's value; another one below 0 is stored as 0, as a new
    // table stores it.
    if (Definition.LastAutoIncValue == -1)
        Definition.LastAutoIncValue = GetLastAutoIncValue();
    else if (Definition.LastAutoIncValue < 0)
        Definition.LastAutoIncValue = 0;
    // The parameters the table will have: each one given, else the table's.
    TTextIndexParams params;
    params.StopWords.emplace();
    params.StopWords->SetLocaleID(Definition.Locale);
    const bool stopWordsGiven = TextParams.StopWords && TextParams.StopWords->GetCount() > 0;
    params.StopWords->Assign(stopWordsGiven ? *TextParams.StopWords : GetTextIndexStopWords());
    params.SpaceChars =
        TextParams.SpaceChars.IsEmpty() ? GetTextIndexSpaceChars() : TextParams.SpaceChars;
    params.IncludeChars =
        TextParams.IncludeChars.IsEmpty() ? GetTextIndexIncludeChars() : TextParams.IncludeChars;

    std::string password;
    ReadDataHeader(password);
    bool rebuildTable =
        Definition.Encrypted != IsEncrypted() || Definition.Password != password ||
        Definition.IndexPageSize != GetIndexPageSize() ||
        Definition.BlobBlockSize != GetBlobBlockSize() || Definition.Locale != GetLocaleID() ||
        Definition.Fields.size() != static_cast<std::size_t>(Table->GetFieldCount());
    for (std::int32_t n = 1; !rebuildTable && n <= Table->GetFieldCount(); ++n)
        rebuildTable = CompareFieldDefinitions(*Table->GetFieldDef(n),
                                               Definition.Fields[static_cast<std::size_t>(n - 1)]);

    if (rebuildTable) {
        AlterByCopy(Definition, params, NoBackup);
    } else {
        const bool textChanged = !SameLocaleStringLists(Definition.Locale, &*params.StopWords,
                                                        &GetTextIndexStopWords()) ||
                                 params.SpaceChars != GetTextIndexSpaceChars() ||
                                 params.IncludeChars != GetTextIndexIncludeChars();
        auto changed = [&](std::int32_t Slot) {
            return IndexDefinitionChanged(*GetIndexDef(Slot), WantedIndex(Definition, Slot),
                                          Definition.Fields);
        };
        const auto count = static_cast<std::int32_t>(Definition.SecondaryIndexes.size());
        bool indexesChanged = count != GetSecondaryIndexCount() || textChanged;
        for (std::int32_t slot = 0; !indexesChanged && slot <= count; ++slot)
            indexesChanged = changed(slot);
        if (!indexesChanged) indexesChanged = changed(kTextIndexSlot);
        if (indexesChanged) {
            AlterIndexes(Definition, params, textChanged, NoBackup);
        } else {
            try {
                WriteAlteredDefinitions(Definition);
                FlushBuffers(true, false, false, true, true);
            } catch (...) {
                try {
                    DiscardBuffers(false, true, true);
                    Table->GetDataFile().ReadDefinitions();
                } catch (...) {
                }
                throw;
            }
        }
        CloseCursor(false);
    }
    events.Done();
}

// ---------------------------------------------------------------------------
// Through a new table

bool TDataCursor::AlterByCopy(TTableDefinition& Definition, const TTextIndexParams& Params,
                              bool NoBackup) {
    // Where each field of the table goes: the position of the new field of its
    // number, 0 when it is dropped.
    std::vector<std::int32_t> targets(static_cast<std::size_t>(FieldCount), 0);
    for (std::int32_t position = 1; position <= FieldCount; ++position) {
        const std::int16_t number = GetTableFieldDefByPosition(position).FieldNumber;
        for (std::size_t i = 0; i < Definition.Fields.size(); ++i)
            if (Definition.Fields[i].FieldNumber == number)
                targets[static_cast<std::size_t>(position - 1)] = static_cast<std::int32_t>(i + 1);
    }
    // The new table's file numbers its fields by position.
    RenumberDefinitions(Definition);

    // A password the session doesn't hold is lent to it for the call.
    TDataSession& session = GetSession();
    const bool lent = Definition.Encrypted && !session.PasswordExists(Definition.Password);
    if (lent) session.AddPassword(Definition.Password);
    TScopeCleanup giveBack([&] {
        if (lent) session.RemovePassword(Definition.Password);
    });

    // The first copy expects to lose nothing: at the first record it would ask
    // about, or a unique key met twice, it stops before asking and goes, and the
    // copy is made again in the way that finds the records sharing a unique key
    // first. A field dropped is asked about for every record: that copy starts so.
    bool exact = std::find(targets.begin(), targets.end(), 0) != targets.end();
    std::string copyName;
    bool completed = false;
    for (;;) {
        auto copy = std::make_unique<TDataCursor>(Directory);
        copy->SetTableName(Directory.GetTempTableName());
        copy->SetDisplayName(TableName);
        copy->Exclusive = true;
        copyName = copy->GetTableName();
        bool again = false;
        try {
            TTableDefinition created = Definition;
            copy->CreateTable(created, Params, true);
            copy->KeepRecordID = true;
            copy->NoTriggers = true;
            copy->OpenCursor();
            TCursorCloser closeCopy(*copy);
            completed = CopyAlteredRecords(*copy, targets, exact, again);
            if (completed) {
                if (copy->GetLastAutoIncValue() < Definition.LastAutoIncValue)
                    copy->SetLastAutoIncValue(Definition.LastAutoIncValue);
                copy->SetLastRecordID(GetLastRecordID());
            }
            closeCopy.End();
            if (!again) CloseCursor(false);
        } catch (...) {
            // The table is untouched; what was written of the copy goes.
            DropCopyTable(copyName);
            throw;
        }
        if (!again) break;
        DropCopyTable(copyName);
        exact = true;
    }
    if (!completed) {
        DropCopyTable(copyName);
        return false;
    }
    PutCopyInPlace(copyName, !NoBackup && !Directory.IsInMemory());
    return true;
}

bool TDataCursor::CopyAlteredRecords(TDataCursor& Target, const std::vector<std::int32_t>& Targets,
                                     bool Exact, bool& Again) {
    Again = false;
    std::size_t valueSize = kValueBufferMinSize;
    for (const TCursorFieldDef& field : FieldDefs)
        valueSize = std::max<std::size_t>(valueSize, field.PhysicalSize + 1u);
    for (const TCursorFieldDef& field : Target.GetFieldDefs())
        valueSize = std::max<std::size_t>(valueSize, field.PhysicalSize + 1u);
    std::vector<std::uint8_t> value(valueSize);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(RecordSize));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Target.GetRecordBufferSize()));

    // The copy's trees are written from their sorted keys once every record is in.
    // What the unique probes of the appends would refuse is known before: the
    // records sharing a unique key, from a first walk that builds only those keys.
    // An auto-increment value or the record hash in a unique key is drawn by the
    // append itself; such a copy goes record by record.
    std::vector<std::uint8_t> unique;
    bool bulk = true;
    for (std::int32_t slot = 0; slot <= Target.GetSecondaryIndexCount(); ++slot) {
        if (!Target.IsIndexUnique(slot)) continue;
        unique.push_back(static_cast<std::uint8_t>(slot));
        const TIndexDefinition& index = *Target.GetIndexDef(slot);
        for (std::int32_t i = 0; i < index.ListedFieldCount(); ++i) {
            const std::int16_t number = index.FieldNumbers[static_cast<std::size_t>(i)];
            const TFieldDefinition* field = Target.Table->FindFieldDefByNumber(number);
            if (number == kRecordHashFieldNumber ||
                (field && field->FieldType == kTypeInteger && field->Subtype == kSubtypeAutoInc))
                bulk = false;
        }
    }
    // Without Exact the copy stops at the first record it would refuse or ask
    // about, and at the end when a unique key came twice; Again tells the caller.
    const bool hopeful = bulk && !Exact;
    const std::uint8_t targetIndex = Target.GetActiveIndex();
    TDuplicateKeyGroups groups;
    TFlagScope scan(SlotScan);
    const std::int32_t slots = GetPhysicalRecordCount();
    if (bulk && Exact && !unique.empty()) {
        std::vector<std::unique_ptr<TRowSorter>> sorters;
        for (std::uint8_t index : unique) {
            Target.SetActiveIndex(index);
            sorters.push_back(Target.NewIndexKeySorter());
        }
        for (std::int32_t slot = 1; slot <= slots; ++slot) {
            ReadSlotImage(slot, kReadDirectionForward, source.data());
            if (GetRecordStatus(source.data()) == kRecordDeleted) continue;
            // The record as the second walk makes it, but for its BLOBs.
            Target.InitRecordBuffer(record.data());
            for (std::int32_t position = 1; position <= FieldCount; ++position) {
                const TCursorFieldDef& field = FieldDefs[static_cast<std::size_t>(position - 1)];
                const std::int32_t into = Targets[static_cast<std::size_t>(position - 1)];
                if (into == 0) continue;
                const TCursorFieldDef& intoField = Target.GetFieldDefByPosition(into);
                if (field.FieldType == kTypeBlob && intoField.FieldType == kTypeBlob) continue;
                CarryFieldValue(*this, field, source.data(), Target, intoField, record.data(),
                                value);
            }
            SetRecordID(record.data(), GetRecordID(source.data()));
            for (std::size_t n = 0; n < unique.size(); ++n) {
                Target.SetActiveIndex(unique[n]);
                Target.AddSortedKey(*sorters[n], record.data(), slot);
            }
        }
        for (std::size_t n = 0; n < unique.size(); ++n) {
            Target.SetActiveIndex(unique[n]);
            Target.CollectDuplicateKeys(*sorters[n], n, groups);
            sorters[n].reset();
        }
        Target.SetActiveIndex(targetIndex);
    }
    if (bulk) Target.StartBulkIndexes();
    // A copy that stops or fails is deleted: its keys are dropped.
    TScopeCleanup dropKeys([&] { Target.CancelBulkAppend(); });

    bool stopAsking = false;
    bool keepGoing = true;
    // Once asking stopped, the last answer holds.
    auto ask = [&](TDataLossCause Cause, const std::string& Context) {
        if (hopeful) {
            Again = true;
            return false;
        }
        if (!stopAsking) DoDataLost(Cause, Context, stopAsking, keepGoing);
        return keepGoing;
    };
    TProgressSteps progress(*this);
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        ReadSlotImage(slot, kReadDirectionForward, source.data());
        if (GetRecordStatus(source.data()) == kRecordDeleted) {
            progress.Report(slot, slots);
            continue;
        }
        Target.InitRecordBuffer(record.data());
        for (std::int32_t position = 1; position <= FieldCount; ++position) {
            const TCursorFieldDef& field = FieldDefs[static_cast<std::size_t>(position - 1)];
            const std::int32_t into = Targets[static_cast<std::size_t>(position - 1)];
            if (into == 0) {
                if (!ask(dlFieldDeletion, field.Name)) return false;
                continue;
            }
            if (!CarryFieldValue(*this, field, source.data(), Target,
                                 Target.GetFieldDefByPosition(into), record.data(), value) &&
                !ask(dlFieldConversion, field.Name))
                return false;
        }
        SetRecordID(record.data(), GetRecordID(source.data()));
        try {
            const std::int32_t conflict = groups.Conflict(slot);
            if (conflict >= 0) {
                // A record kept before holds one of its unique keys: refused as the
                // append refuses it, after the checks the append makes first.
                if (Target.HasConstraints) {
                    std::vector<std::uint8_t> checked = record;
                    if (Target.HasAutoInc) Target.AssignAutoIncValues(checked.data(), false);
                    Target.CheckConstraints(checked.data());
                }
                Target.SetActiveIndex(unique[static_cast<std::size_t>(conflict)]);
                Target.RaiseDuplicateKey();
            }
            Target.AppendRecord(record.data(), false, false, false, bulk, true);
            groups.Keep(slot);
        } catch (const EVOVIDAEngineError& e) {
            Target.FreeAllBlobs(true);
            if (hopeful) {
                Again = true;
                return false;
            }
            // Without an event nobody agreed to lose the record.
            if (!OnDataLost) throw;
            TDataLossCause cause = dlUnknown;
            std::string context;
            if (e.ErrorCode == VOVIDA_KEYVIOL) {
                cause = dlKeyViolation;
                context = e.IndexName;
            } else if (e.ErrorCode == VOVIDA_MINVALERR || e.ErrorCode == VOVIDA_MAXVALERR ||
                       e.ErrorCode == VOVIDA_REQDERR) {
                cause = dlValidityCheckFail;
                context = e.FieldName;
            }
            if (!ask(cause, context)) return false;
        }
        progress.Report(slot, slots);
    }
    if (bulk) {
        Target.SetActiveIndex(targetIndex);
        if (!hopeful) {
            Target.EndBulkAppend();
        } else if (!Target.EndBulkAppendWithoutDuplicates()) {
            Again = true;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Indexes in place

bool TDataCursor::AlterIndexes(const TTableDefinition& Definition, const TTextIndexParams& Params,
                               bool TextChanged, bool NoBackup) {
    const std::int32_t oldCount = GetSecondaryIndexCount();
    const auto newCount = static_cast<std::int32_t>(Definition.SecondaryIndexes.size());
    TIndexSlotFlags rebuilt{};
    std::vector<std::int32_t> refused;
    bool completed = false;
    BackupIndexFile({});
    try {
        // Surplus slots go from the highest down; new ones get their definitions.
        for (std::int32_t slot = oldCount; slot > newCount; --slot) DropIndex(slot, false, true);
        for (std::int32_t slot = newCount; slot > oldCount; --slot) {
            SetIndexDef(slot, WantedIndex(Definition, slot));
            rebuilt[static_cast<std::size_t>(slot)] = true;
        }
        SetSecondaryIndexCount(newCount);
        // A changed index keeps its slot: its pages go, its new definition comes.
        auto changed = [&](std::int32_t Slot) {
            return IndexDefinitionChanged(*GetIndexDef(Slot), WantedIndex(Definition, Slot),
                                          Definition.Fields);
        };
        auto clear = [&](std::int32_t Slot) {
            RestoreActiveIndex(static_cast<std::uint8_t>(Slot));
            if (GetRootPage() != 0) FreeIndexPages(GetRootPage());
            SetIndexDef(Slot, WantedIndex(Definition, Slot));
            rebuilt[static_cast<std::size_t>(Slot)] = true;
        };
        for (std::int32_t slot = 0; slot <= std::min(oldCount, newCount); ++slot)
            if (changed(slot)) clear(slot);
        if (TextChanged || changed(kTextIndexSlot)) {
            clear(kTextIndexSlot);
            SetTextIndexParams(&*Params.StopWords, Params.SpaceChars, Params.IncludeChars);
        }
        completed = BuildAlteredIndexKeys(rebuilt, refused);
        if (completed) {
            const bool blobs = !refused.empty() && RemoveDuplicateRecords(refused, rebuilt);
            WriteAlteredDefinitions(Definition);
            if (TextParamsChanged) {
                SaveTextIndexParams();
                TextParamsChanged = false;
            }
            FlushBuffers(true, false, blobs, true, true);
        }
    } catch (...) {
        try {
            UndoAlteredIndexes();
        } catch (...) {
        }
        throw;
    }
    if (!completed) {
        UndoAlteredIndexes();
        return false;
    }
    EndIndexBackup({}, true, NoBackup || Directory.IsInMemory());
    return true;
}

bool TDataCursor::BuildAlteredIndexKeys(const TIndexSlotFlags& Rebuilt,
                                        std::vector<std::int32_t>& Refused) {
    std::vector<std::uint8_t> keyed;
    std::vector<std::uint8_t> unique;
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot) {
        if (!Rebuilt[static_cast<std::size_t>(slot)]) continue;
        keyed.push_back(static_cast<std::uint8_t>(slot));
        if (IsIndexUnique(slot)) unique.push_back(static_cast<std::uint8_t>(slot));
    }
    const bool words = Rebuilt[kTextIndexSlot];
    if (keyed.empty() && !words) return true;

    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    bool stopAsking = false;
    bool keepGoing = true;
    // Asks about a record a unique index refuses (the active index); false stops.
    auto refuse = [&]() {
        // Without a data-loss event nobody agreed to lose the record.
        if (!OnDataLost) RaiseDuplicateKey();
        if (!stopAsking)
            DoDataLost(dlKeyViolation,
                       ActiveIndexDef.Name.empty() ? std::string("Primary") : ActiveIndexDef.Name,
                       stopAsking, keepGoing);
        return keepGoing;
    };
    TProgressSteps progress(*this);
    TFlagScope scan(SlotScan);
    // The definitions changed under the active index: it is chosen afresh below.
    RestoreActiveIndex(kUnsetActiveIndex);
    const std::int32_t slots = GetPhysicalRecordCount();

    // Each tree is written whole from its sorted keys.
    if (unique.size() > 1) {
        // Taken in slot order, a record goes when any of its unique keys is that of
        // a record kept before it; asked about in slot order.
        if (!WriteIndexesRefusingDuplicates(
                keyed, progress,
                [&](std::int32_t, std::uint8_t Index) {
                    SetActiveIndex(Index);
                    return refuse();
                },
                Refused))
            return false;
    } else if (!keyed.empty()) {
        // With one unique index the first slot of each of its keys keeps the key,
        // and the later ones are the records refused, asked about in key order; the
        // other indexes and the words leave them out.
        std::vector<std::unique_ptr<TRowSorter>> sorters;
        GatherIndexKeys(keyed, sorters, progress);
        for (std::size_t n = 0; n < keyed.size(); ++n) {
            if (unique.empty() || keyed[n] != unique.front()) continue;
            SetActiveIndex(keyed[n]);
            const bool built = WriteSortedIndex(*sorters[n], [&](std::int32_t Slot) {
                if (!refuse()) return false;
                Refused.push_back(Slot);
                return true;
            });
            if (!built) return false;
            std::sort(Refused.begin(), Refused.end());
        }
        for (std::size_t n = 0; n < keyed.size(); ++n) {
            if (!unique.empty() && keyed[n] == unique.front()) continue;
            SetActiveIndex(keyed[n]);
            WriteSortedIndex(*sorters[n], {}, &Refused);
            sorters[n].reset();
        }
    }
    if (!words) return true;
    // Any failure of the words can't be answered by going on: the record would stay
    // without them. It ends the rebuild, which puts the index file back.
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        ReadSlotImage(slot, kReadDirectionForward, record.data());
        if (GetRecordStatus(record.data()) != kRecordDeleted &&
            !std::binary_search(Refused.begin(), Refused.end(), slot))
            RebuildRecordTextWords(record.data(), slot);
        if (keyed.empty()) progress.Report(slot, slots);
    }
    return true;
}

void TDataCursor::WriteAlteredDefinitions(const TTableDefinition& Definition) {
    for (std::size_t i = 0; i < Definition.Fields.size(); ++i)
        UpdateTableFieldDef(static_cast<std::int32_t>(i + 1), Definition.Fields[i]);
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot)
        UpdateIndexDef(slot, WantedIndex(Definition, slot));
    SetTableAttributes(Definition.Locale, Definition.UserMajorVersion, Definition.LastAutoIncValue,
                       Definition.BlobBlockSize, Definition.IndexPageSize, Definition.Description,
                       Definition.Encrypted, Definition.Password, Definition.UserMinorVersion);
}

void TDataCursor::UndoAlteredIndexes() {
    TextParamsChanged = false;
    TextParamsLoaded = false;
    EndIndexBackup({}, false, true);
    DiscardBuffers(false, true, true);
    Table->GetDataFile().ReadDefinitions();
    RestoreActiveIndex(kPrimaryIndexSlot);
}

}  // namespace vovida
