// The table component's structure: its field and index definitions read from
// the table, and CreateTable, which turns FieldDefs and IndexDefs into the
// engine's definitions and creates the table's files.

#include <algorithm>
#include <functional>

#include "platform/string_list.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/table_file_mends.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/index_file.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/string_functions.h"

namespace ostrel {

namespace {

// Longer names and texts are cut to these lengths without an error, so two names that differ only
// after the 60th byte become the same name in the engine's definition.
constexpr std::size_t kMaxNameLength = 60;
constexpr std::size_t kMaxTextLength = 100;
// The key numbers are copied into the engine's fixed FieldNumbers without a further check, and
// their count goes into one byte. This limit keeps both within bounds and must not be raised on
// its own.
constexpr std::size_t kMaxKeyFields = 128;

std::string Cut(const std::string& Text, std::size_t Most) { return Text.substr(0, std::min(Text.size(), Most)); }

// Translates one definition for the engine under the number the caller gives, not the one stored
// in Def. Size is passed on only for the text and byte types listed in the switch; for the others
// the engine definition keeps its initial size, apart from the GUID case.
vovida::TFieldDefinition BuildEngineFieldDef(const TVOVIDAFieldDef& Def, int FieldNo) {
    vovida::TFieldDefinition out;
    out.FieldNumber = static_cast<std::int16_t>(FieldNo);
    out.Name = Cut(Def.Name(), kMaxNameLength);
    out.FieldType = FieldTypeToEngineType(Def.DataType());
    out.Subtype = FieldTypeToEngineSubtype(Def.DataType());
    switch (Def.DataType()) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftFixedChar:
        case ftWideString: out.Size = static_cast<std::uint16_t>(Def.Size()); break;
        // For a BCD field the framework's Size is the number of decimals, so it goes into Decimals
        // and not into Size.
        case ftBCD: out.Decimals = static_cast<std::uint8_t>(Def.Size()); break;
        // A GUID field gets this fixed size whatever Def.Size() says.
        case ftGuid: out.Size = 38; break;
        default: break;
    }
    out.Required = Def.Required();
    out.CharCase = static_cast<std::uint8_t>(Def.CharCase);
    out.DefaultValue = Cut(Def.DefaultValue, kMaxTextLength);
    out.MinValue = Cut(Def.MinValue, kMaxTextLength);
    out.MaxValue = Cut(Def.MaxValue, kMaxTextLength);
    out.Description = Cut(Def.Description, kMaxTextLength);
    out.CompressionLevel = Def.Compression;
    return out;
}

// The key field numbers of a ";" list of names: RecordID -1, RecordHash -2, any
// other name its definition's number ("Field '%s' not found" when none).
std::vector<std::int16_t> KeyFieldNumbers(TVOVIDAFieldDefs& Defs, const std::string& Fields) {
    std::vector<std::int16_t> numbers;
    for (const std::string& name : SplitSemicolonList(Fields)) {
        // Names past the limit are dropped without an error.
        if (numbers.size() == kMaxKeyFields) break;
        // The two record pseudo-fields are tested before the definitions, so in a key list these
        // names mean the pseudo-fields even if a field is defined under the same name.
        if (vovida::AnsiSameText(name, "RecordID")) {
            numbers.push_back(-1);
        } else if (vovida::AnsiSameText(name, "RecordHash")) {
            numbers.push_back(-2);
        } else {
            // Uses the stored number and not the position, so the definitions must be numbered
            // first. CreateTable and RebuildIndexFile both do this before they build an index.
            numbers.push_back(static_cast<std::int16_t>(Defs.Find(name)->FieldNo()));
        }
    }
    return numbers;
}

// Whether the index is primary is not recorded in the result: the caller decides by where it puts
// the definition. An expression index gives an empty field list and so a FieldCount of 0.
vovida::TIndexDefinition BuildEngineIndexDef(TVOVIDAFieldDefs& Defs, const TVOVIDAIndexDef& Def) {
    vovida::TIndexDefinition out;
    out.Name = Cut(Def.Name(), kMaxNameLength);
    const TIndexOptions options = Def.Options();
    out.Descending = options.Contains(ixDescending);
    out.CaseInsensitive = options.Contains(ixCaseInsensitive);
    out.Unique = options.Contains(ixUnique);
    out.Compression = static_cast<std::uint8_t>(Def.Compression);
    const std::vector<std::int16_t> numbers = KeyFieldNumbers(Defs, Def.Fields());
    std::copy(numbers.begin(), numbers.end(), out.FieldNumbers.begin());
    out.FieldCount = static_cast<std::uint8_t>(numbers.size());
    // Descending fields are marked by their position in the key, not by field number. With key
    // fields numbered 4, 2, 7 and a descending list naming field 2, only DescendingFields[1] is
    // set. A listed field that is defined but not in the key marks nothing; an undefined one
    // raises.
    for (std::int16_t descending : KeyFieldNumbers(Defs, Def.DescFields()))
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == descending) out.DescendingFields[i] = true;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the definitions

void TVOVIDATable::AddFieldDef(const TConvertedFieldDef& Def) {
    // The framework's definitions are served first and also for an unknown type; only the table's
    // own collection leaves such a field out.
    TVOVIDADBDataSet::AddFieldDef(Def);
    if (Def.DataType == ftUnknown) return;
    // The flag is up while the table fills its own collection, so that this change can be told
    // from one the program makes.
    vovida::TFlagScope filling(fillingDefs_);
    fieldDefs_->AddNumbered(Def.FieldNo, Def.Name, Def.DataType, Def.Size, Def.Required, Def.DefaultValue,
                            Def.MinValue, Def.MaxValue, Def.Description, Def.CharCase, Def.Compression);
}

void TVOVIDATable::ClearFieldDefs() {
    TVOVIDADBDataSet::ClearFieldDefs();
    vovida::TFlagScope clearing(fillingDefs_);
    fieldDefs_->Clear();
}

// Fills both collections, the framework's and the table's own, through the ClearFieldDefs and
// AddFieldDef overrides. The cursor is the open one or a temporary shared one.
void TVOVIDATable::InitFieldDefs() {
    WithDatabase(dbfFieldList, [&] {
        if (tableName_.empty()) DatabaseError("Missing table name", this);
        std::unique_ptr<vovida::TDataCursor> temp;
        vovida::TDataCursor* cursor = CursorForReading(temp, false);
        // Cleared only once a cursor is there, so a table that can't be opened leaves the earlier
        // definitions in place.
        ClearFieldDefs();
        // Field positions in the cursor count from 1; hidden fields get no definition.
        for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
            const vovida::TCursorFieldDef& def = cursor->GetFieldDefByPosition(n);
            if (!def.Hidden) AddFieldDef(ConvertEngineFieldDef(def));
        }
    });
}

// The reverse of BuildEngineIndexDef: turns the engine's flags and field numbers back into options
// and ";" lists. Field names come from fieldDefs_, which must be current by then.
void TVOVIDATable::ReadIndexDef(const vovida::TIndexDefinition& Def, bool Primary) {
    TIndexOptions options;
    if (Primary) options.Include(ixPrimary);
    if (Def.Descending) options.Include(ixDescending);
    if (Def.CaseInsensitive) options.Include(ixCaseInsensitive);
    if (Def.Unique) options.Include(ixUnique);
    std::string fields;
    std::string descending;
    for (std::int32_t i = 0; i < Def.ListedFieldCount(); ++i) {
        const std::int16_t number = Def.FieldNumbers[static_cast<std::size_t>(i)];
        std::string name;
        // The same numbers that KeyFieldNumbers gives for the pseudo-fields, so a key on them
        // survives being read and created again.
        if (number == -1) {
            name = "RecordID";
        } else if (number == -2) {
            name = "RecordHash";
        } else if (number >= 1 && number <= fieldDefs_->Count()) {
            name = fieldDefs_->Items(number - 1)->Name();
        } else {
            continue;
        }
        fields += (fields.empty() ? "" : ";") + name;
        if (Def.DescendingFields[static_cast<std::size_t>(i)]) descending += (descending.empty() ? "" : ";") + name;
    }
    TVOVIDAIndexDef* item = indexDefs_->AddIndexDef();
    item->SetName(Def.Name);
    // Set while the item has no fields, so SetOptions can't copy them into the descending list.
    // That list then comes only from the engine's flags for each field.
    item->SetOptions(options);
    item->SetFields(fields);
    item->SetDescFields(descending);
    // Limits a stored level above icFull to icFull, so the cast can't give a value past the last
    // one known here.
    item->Compression = static_cast<TIndexCompression>(std::min<std::uint8_t>(Def.Compression, icFull));
}

void TVOVIDATable::UpdateIndexDefs() {
    WithDatabase(dbfIndexList, [&] {
        // Comes before the index definitions are read, because ReadIndexDef looks up the field
        // names in this collection.
        fieldDefs_->Update();
        std::unique_ptr<vovida::TDataCursor> temp;
        vovida::TDataCursor* cursor = CursorForReading(temp, false);
        indexDefs_->Clear();
        // Slot 0 is the primary index and the secondary ones follow from 1, hence the "<=": with
        // two secondary indexes the slots are 0, 1 and 2. A slot without a definition is skipped.
        for (std::int32_t slot = 0; slot <= cursor->GetSecondaryIndexCount(); ++slot) {
            const vovida::TIndexDefinition* def = cursor->GetIndexDef(slot);
            if (def != nullptr) ReadIndexDef(*def, slot == 0);
        }
    });
}

// ---------------------------------------------------------------------------
// Creating the table

void TVOVIDATable::EnsureFieldDefs() {
    // Three sources are tried in turn, and the first that gives a definition is used alone: the
    // table's own definitions, then the dataset's field objects, then the framework's definitions.
    // Definitions filled by the program are thus never mixed with the others.
    if (fieldDefs_->Count() > 0) return;
    for (TField* field : Fields()) {
        // Only data fields are stored in a table; calculated and lookup fields are left out.
        if (field->FieldKind() != fkData) continue;
        fieldDefs_->AddNumbered(field->FieldNo(), field->FieldName(), field->DataType(), field->Size(),
                                field->Required());
    }
    if (fieldDefs_->Count() > 0) return;
    // The class qualifier is needed, because FieldDefs() in this class returns the table's own
    // collection.
    TFieldDefs& plain = TDataSet::FieldDefs();
    for (int i = 0; i < plain.Count(); ++i) fieldDefs_->AddFieldDef()->Assign(plain.Items(i));
}

// Builds the complete engine definition first and calls the engine last. An unknown field name in
// an index or a second primary index therefore raises before the engine is asked to create
// anything.
void TVOVIDATable::CreateTable(const TCreateTableOptions& Options) {
    CheckInactive();
    CheckShortText(Options.Password, "The table password");
    CheckShortText(Options.Description, "The table description");
    EnsureFieldDefs();
    WithDatabase(dbfExecute, [&] {
        GuardTableWrite(*Database()->EngineDirectory(), tableName_);
        // The cursor is made but not opened, since it serves to create the table and not to read
        // one.
        std::unique_ptr<vovida::TDataCursor> cursor = OpenTempCursor(false, true);
        cursor->ReadOnly = false;
        vovida::TTableDefinition definition;
        definition.Locale = static_cast<vovida::TLocaleID>(Options.LocaleID);
        definition.UserMajorVersion = Options.UserMajorVersion;
        definition.UserMinorVersion = Options.UserMinorVersion;
        definition.Encrypted = Options.Encrypt;
        definition.Password = Options.Password;
        definition.Description = Options.Description;
        definition.IndexPageSize = Options.IndexPageSize;
        definition.BlobBlockSize = Options.BlobBlockSize;
        definition.LastAutoIncValue = Options.LastAutoIncValue;
        for (int i = 0; i < fieldDefs_->Count(); ++i) {
            // Renumbers the definitions by position, over any number they had. The index
            // definitions built below find their fields by these numbers, so this loop must run
            // first.
            fieldDefs_->Items(i)->SetFieldNo(i + 1);
            definition.Fields.push_back(BuildEngineFieldDef(*fieldDefs_->Items(i), i + 1));
        }

        // The primary index goes first; more than one is refused.
        int primaries = 0;
        // Stays -1 when there is no primary index; otherwise it holds the position of the first
        // one.
        int primaryAt = -1;
        for (int i = 0; i < indexDefs_->Count(); ++i) {
            if (!indexDefs_->Items(i)->Options().Contains(ixPrimary)) continue;
            ++primaries;
            if (primaryAt < 0) primaryAt = i;
        }
        if (primaries > 1) DatabaseError("Only one primary index allowed per table", this);
        // The move changes the program's IndexDefs and lasts after the call. From S1, S2, P it
        // makes P, S1, S2; primaryAt still holds 2 then, and from here on only its sign is used.
        if (primaryAt > 0) {
            vovida::TFlagScope filling(fillingDefs_);
            indexDefs_->Items(primaryAt)->SetIndex(0);
        }
        for (int i = 0; i < indexDefs_->Count(); ++i) {
            const TVOVIDAIndexDef& def = *indexDefs_->Items(i);
            vovida::TIndexDefinition index = BuildEngineIndexDef(*fieldDefs_, def);
            // Without the primaryAt test, the first index of a table that has no primary index
            // would be taken for the primary one.
            if (i == 0 && primaryAt >= 0) {
                definition.PrimaryIndex = index;
            } else {
                definition.SecondaryIndexes.push_back(index);
            }
        }
        if (!Options.TextIndexFields.empty()) {
            vovida::TIndexDefinition text = vovida::EmptyTextIndexDefinition();
            // The same name rules and the same limit hold as for other indexes: an undefined field
            // raises, and names past the limit are dropped.
            const std::vector<std::int16_t> numbers = KeyFieldNumbers(*fieldDefs_, Options.TextIndexFields);
            std::copy(numbers.begin(), numbers.end(), text.FieldNumbers.begin());
            text.FieldCount = static_cast<std::uint8_t>(numbers.size());
            definition.TextIndex = text;
        }

        vovida::TTextIndexParams params;
        // An empty list is still assigned, which differs from passing none: only a null pointer
        // leaves StopWords as the engine sets it.
        if (Options.TextIndexStopWords != nullptr) {
            vovida::TLocaleStringList words;
            for (int i = 0; i < Options.TextIndexStopWords->Count(); ++i) words.Add(Options.TextIndexStopWords->Get(i));
            params.StopWords = words;
        }
        params.SpaceChars = vovida::StringToCharSet(Options.TextIndexSpaceChars);
        params.IncludeChars = vovida::StringToCharSet(Options.TextIndexIncludeChars);
        cursor->CreateTable(definition, params, false);
    });
}

}  // namespace ostrel

// ---------------------------------------------------------------------------
// Mending a table's index and BLOB files (table_file_mends.h)

namespace ostrel {

namespace {

// Runs Body with Table's database held, Table closed; a Body that changes the
// table's files asks the table write guard first.
void WithTableDatabase(TVOVIDATable& Table, bool Writes, const std::function<void(vovida::TDataDirectory&)>& Body) {
    Table.CheckInactive();
    // SetDBFlag tells whether the flag was already up. If so, an outer operation holds it and the
    // release below leaves it alone.
    const bool held = Table.SetDBFlag(dbfExecute, true);
    vovida::TScopeCleanup release([&] {
        if (held) return;
        // The release also runs while an error from Body is on its way out, and a second exception
        // then would end the program, so its own failure is dropped.
        try {
            Table.SetDBFlag(dbfExecute, false);
        } catch (...) {
        }
    });
    // Asked once the flag is held and before Body touches a file; when it refuses, the cleanup
    // above still gives the flag back.
    if (Writes) GuardTableWrite(*Table.Database()->EngineDirectory(), Table.TableName());
    Body(*Table.Database()->EngineDirectory());
}

}  // namespace

vovida::TTableFilesCheck CheckTableFiles(TVOVIDATable& Table) {
    vovida::TTableFilesCheck check;
    // Only reads, so the write guard is not asked.
    WithTableDatabase(Table, false, [&](vovida::TDataDirectory& Directory) {
        check = vovida::CheckTableFiles(Directory, Table.TableName());
    });
    return check;
}

void RebuildIndexFile(TVOVIDATable& Table) {
    WithTableDatabase(Table, true, [&](vovida::TDataDirectory& Directory) {
        TVOVIDAFieldDefs& fields = Table.FieldDefs();
        // Numbers follow the order of the definitions, and the key lists below are resolved
        // through them. Definitions in another order than the record's fields would build keys on
        // the wrong fields.
        for (int i = 0; i < fields.Count(); ++i) fields.Items(i)->SetFieldNo(i + 1);
        vovida::TDataCursor cursor(Directory);
        cursor.SetTableName(Table.TableName());
        cursor.Exclusive = true;
        cursor.OpenCursor();
        // Closes the cursor when adding an index fails, without hiding that error behind one from
        // closing.
        vovida::TScopeCleanup close([&] {
            try {
                cursor.CloseCursor(false);
            } catch (...) {
            }
        });
        // Taken as they stand, with no Update, so the caller must have IndexDefs filled before the
        // call.
        TVOVIDAIndexDefs& indexes = Table.IndexDefs();
        for (int i = 0; i < indexes.Count(); ++i) {
            const TVOVIDAIndexDef& def = *indexes.Items(i);
            const vovida::TIndexDefinition index = BuildEngineIndexDef(fields, def);
            if (def.Options().Contains(ixPrimary)) cursor.AddPrimaryIndex(index, false, false, false);
            else cursor.AddSecondaryIndex(index, false, false, false);
        }
        // Closed explicitly so that an error in closing reaches the caller; the cleanup above
        // would drop it.
        cursor.CloseCursor(false);
    });
}

void MakeEmptyBlobFile(TVOVIDATable& Table) {
    WithTableDatabase(Table, true, [&](vovida::TDataDirectory& Directory) {
        vovida::MakeEmptyBlobFile(Directory, Table.TableName());
    });
}

void ReplaceTableFiles(TVOVIDATable& Table, const std::string& Replacement) {
    // Only Table is checked to be closed here; that Replacement is closed is up to the caller.
    WithTableDatabase(Table, true, [&](vovida::TDataDirectory& Directory) {
        Directory.ReplaceTableFiles(Table.TableName(), Replacement, true);
    });
}

}  // namespace ostrel
