// Preparing CREATE TABLE, CREATE INDEX and ALTER TABLE: their column and key items
// become the engine's field and index definitions, which execution hands to the
// cursor. ALTER TABLE merges its items into a copy of the table's definitions and
// notes whether anything changes; nothing is written to the table here.
#include <algorithm>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// The limits on stored names (60) and on descriptions, defaults and minimum/maximum texts (100).
// Longer text is cut with LeftSubstring and raises no error.
constexpr std::int32_t kNameLength = 60;
constexpr std::int32_t kTextLength = 100;
// Slot 0 holds the primary index and the slots after it the secondary ones. ALTER TABLE reads the
// text index from the last slot, 31, so ordinary indexes must stay at 30 or below.
constexpr std::size_t kIndexSlots = 32;
constexpr std::size_t kMaxSecondarySlots = 30;

// Opens the target cursor exclusively for reading its definitions and closes it
// again on every exit.
class TDefinitionReader {
  public:
    // The mode flags are set first because OpenCursor is what acts on them. If OpenCursor throws,
    // the object was never constructed, so the destructor does not run and no close is attempted.
    explicit TDefinitionReader(TDataCursor& Cursor) : cursor_(Cursor) {
        Cursor.Exclusive = true;
        Cursor.SharedReuse = true;
        Cursor.Temporary = false;
        Cursor.StatementResult = false;
        Cursor.OpenCursor();
    }
    // This also runs while an error raised during validation is unwinding. An exception leaving a
    // destructor would terminate the process, so a failed close is swallowed.
    ~TDefinitionReader() {
        try {
            cursor_.CloseCursor(false);
        } catch (...) {
            // Nothing was changed through the cursor.
        }
    }
    // A copy would close the same cursor a second time.
    TDefinitionReader(const TDefinitionReader&) = delete;
    TDefinitionReader& operator=(const TDefinitionReader&) = delete;

  private:
    TDataCursor& cursor_;
};

// CREATE TABLE and ALTER TABLE both start from this definition, so a text index gets the same name
// and settings either way. The callers append the column numbers.
TIndexDefinition NewTextIndexDefinition() {
    TIndexDefinition index;
    index.Name = "Sys Text";
    index.Compression = kIndexCompressFull;
    index.NoKeyCounts = true;
    return index;
}

}  // namespace

// Each Validate method calls this first, so a statement prepared again does not keep definitions
// from its last run, and an error raised midway leaves the built lists empty.
void TDataQuery::ClearBuiltDefinitions() {
    BuiltFieldDefs.clear();
    BuiltIndexDefs.clear();
    // Resizing after the clear gives 32 null entries. StoreDefinitions writes by slot number
    // without growing the list, so it depends on this size.
    BuiltIndexDefs.resize(kIndexSlots);
    BuiltTextIndexDef.reset();
    BuiltSecondaryCount = 0;
}

// Sets the parts of a definition that come from the column item. FieldNumber is left to the
// caller, because CREATE TABLE numbers by position while ALTER TABLE takes the next number above
// the highest in use.
void TDataQuery::FillFieldDefinition(const TCreateField& Item, TFieldDefinition& Field) {
    Field.FieldType = Item.DataType;
    Field.Subtype = Item.DataSubtype;
    // Size is kept just for these three types and Decimals just for BCD. For other types both
    // become 0, whatever the item carried.
    const bool sized = Item.DataType == kTypeString || Item.DataType == kTypeBytes ||
                       Item.DataType == kTypeVarBytes;
    Field.Size = sized ? Item.Size : 0;
    Field.Decimals = Item.DataType == kTypeBcd ? Item.Scale : 0;
    Field.Name = LeftSubstring(Item.Name, kNameLength);
    Field.Description = LeftSubstring(Item.Description, kTextLength);
    Field.Required = Item.Required;
    Field.CharCase = Item.CharCase;
    Field.DefaultValue = LeftSubstring(Item.Default, kTextLength);
    Field.MinValue = LeftSubstring(Item.Minimum, kTextLength);
    Field.MaxValue = LeftSubstring(Item.Maximum, kTextLength);
    Field.CompressionLevel = Item.Compression;
    Field.Calculated = false;
}

// Turns a column name into the number stored in an index. Names compare without regard to case,
// and the given fields are searched first, so a real column called RecordID wins over the built-in
// one. The built-in RecordID and RecordHash map to -1 and -2, which cannot clash with real columns
// numbered from 1.
std::int16_t TDataQuery::ResolveKeyColumn(const TCreateIndexField& Column,
                                          const std::vector<TFieldDefinition>& Fields) {
    for (const TFieldDefinition& field : Fields)
        if (AnsiSameText(field.Name, Column.ColumnName)) return field.FieldNumber;
    if (AnsiSameText(Column.ColumnName, "RecordID")) return -1;
    if (AnsiSameText(Column.ColumnName, "RecordHash")) return -2;
    // Without a token there is no source position to report, so the error is raised at 0, 0 with
    // the column's text instead.
    if (!Column.Column) Verifier().RaiseError(0, 0, "Expected column name but instead found " +
                                                        Column.ColumnText);
    Verifier().RaiseExpected(Column.Column.get(), "column name");
}

void TDataQuery::BuildKeyDefinition(const TCreateIndex& Item,
                                    const std::vector<TFieldDefinition>& Fields,
                                    TIndexDefinition& Index) {
    // Starting from an empty definition matters in ALTER TABLE, where Index still holds the
    // table's current primary key; its old columns would otherwise stay in front of the new ones.
    Index = TIndexDefinition();
    Index.Name = LeftSubstring(Item.IndexName, kNameLength);
    Index.Unique = Item.Unique;
    Index.CaseInsensitive = Item.NoCase;
    Index.Compression = Item.Compression;
    // Checked before the loop, which writes into the field arrays by position with no further
    // bounds check.
    if (Item.Columns.size() > static_cast<std::size_t>(kMaxIndexFields))
        RaiseEngineError(VOVIDA_INDEXLIMIT, {}, {}, Statement.GetDatabaseDisplayName(), TargetTable,
                         {}, Item.IndexName);
    for (const auto& column : Item.Columns) {
        const std::size_t at = Index.FieldCount++;
        Index.FieldNumbers[at] = ResolveKeyColumn(*column, Fields);
        Index.DescendingFields[at] = column->Descending;
        // The index-wide flag is set as soon as one column is descending; the direction of each
        // column stays in DescendingFields. For (A, B DESC) the column flags are false, true and
        // the index flag is true.
        if (column->Descending) Index.Descending = true;
    }
}

namespace {

// The last step of each Validate method, reached once the checks have passed. It needs the list
// sized by ClearBuiltDefinitions. Slots not named in Indexes stay null, and those above 0 count as
// secondary.
void StoreDefinitions(TDataQuery& Query, std::vector<TFieldDefinition> Fields,
                      const std::vector<std::pair<std::size_t, TIndexDefinition>>& Indexes,
                      const std::optional<TIndexDefinition>& TextIndex) {
    for (TFieldDefinition& field : Fields)
        Query.BuiltFieldDefs.push_back(std::make_unique<TFieldDefinition>(std::move(field)));
    for (const auto& [slot, index] : Indexes) {
        Query.BuiltIndexDefs[slot] = std::make_unique<TIndexDefinition>(index);
        if (slot > 0) ++Query.BuiltSecondaryCount;
    }
    if (TextIndex) Query.BuiltTextIndexDef = std::make_unique<TIndexDefinition>(*TextIndex);
}

}  // namespace

void TDataQuery::ValidateCreateTable() {
    ClearBuiltDefinitions();
    OpenTargetCursor();
    std::vector<TFieldDefinition> fields;
    // Columns are numbered 1, 2, 3 in the order written. They must be complete before any key is
    // built, because keys store these numbers and not names.
    for (const auto& item : ColumnDefinitions) {
        TFieldDefinition field;
        FillFieldDefinition(*item, field);
        field.FieldNumber = static_cast<std::int16_t>(fields.size() + 1);
        fields.push_back(field);
    }
    std::vector<std::pair<std::size_t, TIndexDefinition>> indexes;
    // A table declared without keys gets a primary index on RecordID, field number -1.
    if (IndexDefinitions.empty()) {
        TIndexDefinition primary;
        primary.FieldNumbers[0] = -1;
        primary.FieldCount = 1;
        indexes.emplace_back(0, primary);
    }
    for (const auto& item : IndexDefinitions) {
        // Up to 31 indexes fit: one in slot 0 and 30 secondary ones in slots 1 to 30. With 31
        // already collected the next one is refused, which keeps slot 31 clear.
        if (indexes.size() > kMaxSecondarySlots)
            RaiseEngineError(VOVIDA_INDEXLIMIT, {}, {}, Statement.GetDatabaseDisplayName(),
                             TargetTable, {}, item->IndexName);
        TIndexDefinition index;
        BuildKeyDefinition(*item, fields, index);
        // The current length is the next free slot, so the first key item lands in slot 0 and the
        // second in slot 1.
        indexes.emplace_back(indexes.size(), index);
    }
    std::optional<TIndexDefinition> text;
    if (TextIndexDefinition) {
        text = NewTextIndexDefinition();
        for (const auto& column : TextIndexDefinition->Columns)
            if (text->FieldCount < kMaxIndexFields)
                text->FieldNumbers[text->FieldCount++] = ResolveKeyColumn(*column, fields);
    }
    StoreDefinitions(*this, std::move(fields), indexes, text);
}

// Resolves the new index's columns against the existing table. The single result is passed on in
// slot 0 whatever its place in the table will be, so BuiltSecondaryCount stays 0 and no field
// definitions are stored.
void TDataQuery::ValidateCreateIndex() {
    ClearBuiltDefinitions();
    OpenTargetCursor();
    TDataCursor& cursor = *ResultCursor;
    TDefinitionReader reader(cursor);
    if (IndexDefinitions.empty()) return;
    std::vector<TFieldDefinition> fields;
    for (std::int32_t p = 1; p <= cursor.GetFieldCount(); ++p)
        fields.push_back(cursor.GetFieldDefByPosition(p));
    TIndexDefinition index;
    BuildKeyDefinition(*IndexDefinitions.front(), fields, index);
    StoreDefinitions(*this, {}, {{0, index}}, std::nullopt);
}

void TDataQuery::ValidateAlterTable() {
    ClearBuiltDefinitions();
    // Stays false until the very end, so an early return or a raised error never reports a change.
    TableChanges = false;
    OpenTargetCursor();
    TDataCursor& cursor = *ResultCursor;
    // Must come before the reader, which would try to open the missing table. The statement then
    // ends with no definitions and no change.
    if (IfExists && !ResultDatabase->TableExists(cursor.GetTableName(), false, false)) return;
    TDefinitionReader reader(cursor);
    // Naming an attribute counts as a change even when its value equals the table's; no values are
    // compared.
    bool changed = TableOptionsChanged;

    // Table attributes: named ones change, the others are the table's.
    if (EncryptedGiven) {
        changed = true;
    } else {
        Encrypted = cursor.IsEncrypted();
        TablePassword = cursor.GetPassword();
    }
    if (LocaleGiven) changed = true; else Locale = cursor.GetLocaleID();
    if (IndexPageSizeGiven) changed = true; else IndexPageSize = cursor.GetIndexPageSize();
    if (BlobBlockSizeGiven) changed = true; else BlobBlockSize = cursor.GetBlobBlockSize();
    if (DescriptionGiven) changed = true; else TableDescription = cursor.GetDescription();
    if (UserMajorVersionGiven) changed = true;
    else UserMajorVersion = static_cast<std::int16_t>(cursor.GetUserMajorVersion());
    if (UserMinorVersionGiven) changed = true; else UserMinorVersion = cursor.GetUserMinorVersion();
    if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) changed = true;

    // Columns.
    std::vector<TFieldDefinition> fields;
    // Field numbers identify columns independently of position. The highest is taken over all
    // existing columns and is not lowered by a drop, so with numbers 1, 2 and 5 an added column
    // gets 6 even if 5 was dropped earlier in the same statement.
    std::int16_t highest = 0;
    for (std::int32_t p = 1; p <= cursor.GetFieldCount(); ++p) {
        fields.push_back(cursor.GetTableFieldDefByPosition(p));
        highest = std::max(highest, fields.back().FieldNumber);
    }
    // Searches the working list, so each item sees the effect of those before it: a column renamed
    // earlier is found under its new name. The result is an index that is stale after any insert
    // or erase.
    auto find = [&](const std::string& Name) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (AnsiSameText(fields[i].Name, Name)) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    for (const auto& item : ColumnDefinitions) {
        const std::ptrdiff_t at = find(item->Name);
        const TExpToken* node = item->Column.get();
        if (item->Add) {
            if (at >= 0) {
                if (item->IfNotExists) continue;
                Verifier().RaiseError(node ? node->Line : 0, node ? node->Column : 0,
                                      "Duplicate " + item->Name + " column not allowed");
            }
            changed = true;
            TFieldDefinition field;
            FillFieldDefinition(*item, field);
            field.FieldNumber = ++highest;
            const std::size_t count = fields.size() + 1;
            // Positions count from 1, and 0 means none was given. With three columns, position 2
            // inserts before the second, while 0 or 9 appends.
            if (item->Position != 0 && item->Position <= count)
                fields.insert(fields.begin() + (item->Position - 1), field);
            else
                fields.push_back(field);
            continue;
        }
        if (at < 0) {
            if (item->IfExists) continue;
            if (!node) Verifier().RaiseError(0, 0, "Expected column name but instead found " + item->Name);
            Verifier().RaiseExpected(node, "column name");
        }
        if (item->Drop) {
            fields.erase(fields.begin() + at);
            changed = true;
            continue;
        }
        TFieldDefinition field = fields[static_cast<std::size_t>(at)];
        // A new type replaces size and decimals as well, so a string column turned into an integer
        // does not keep its old length.
        if (item->DataType != kTypeUnknown) {
            const bool sized = item->DataType == kTypeString || item->DataType == kTypeBytes ||
                               item->DataType == kTypeVarBytes;
            field.FieldType = item->DataType;
            field.Subtype = item->DataSubtype;
            field.Size = sized ? item->Size : 0;
            field.Decimals = item->DataType == kTypeBcd ? item->Scale : 0;
            changed = true;
        }
        if (!item->NewName.empty()) {
            field.Name = LeftSubstring(item->NewName, kNameLength);
            changed = true;
        }
        // From here on the Given flags decide, not the values, so an attribute explicitly set to
        // empty text overwrites the stored one, while an unmentioned one is kept.
        if (item->DescriptionGiven) {
            field.Description = LeftSubstring(item->Description, kTextLength);
            changed = true;
        }
        if (item->CharCaseGiven) {
            field.CharCase = item->CharCase;
            changed = true;
        }
        if (item->NullabilityGiven) {
            field.Required = item->Required;
            changed = true;
        }
        if (item->DefaultGiven) {
            field.DefaultValue = LeftSubstring(item->Default, kTextLength);
            changed = true;
        }
        if (item->MinimumGiven) {
            field.MinValue = LeftSubstring(item->Minimum, kTextLength);
            changed = true;
        }
        if (item->MaximumGiven) {
            field.MaxValue = LeftSubstring(item->Maximum, kTextLength);
            changed = true;
        }
        if (item->CompressionGiven) {
            field.CompressionLevel = item->Compression;
            changed = true;
        }
        field.Calculated = false;
        fields.erase(fields.begin() + at);
        std::size_t to = static_cast<std::size_t>(at);
        // The position refers to the list after the column was taken out. With A, B, C, D, moving
        // A to position 3 gives index 2 in B, C, D and so B, C, A, D. A position past the end is
        // capped to the end.
        if (item->Position != 0) to = std::min<std::size_t>(item->Position - 1, fields.size());
        // A column that moves changes the table's layout.
        if (to != static_cast<std::size_t>(at)) changed = true;
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(to), field);
    }

    // Indexes: the table's, with the key items applied to the primary index.
    std::vector<std::pair<std::size_t, TIndexDefinition>> indexes;
    // Definitions are copied, since the reader closes the cursor on return while the built ones
    // are kept for execution.
    TIndexDefinition primary = cursor.GetIndexDef(0) ? *cursor.GetIndexDef(0) : TIndexDefinition();
    bool primaryDropped = false;
    for (const auto& item : IndexDefinitions) {
        if (!item->Add && !item->Redefine && !item->Drop) continue;
        changed = true;
        if (item->Drop) {
            // Dropping the primary key puts back the RecordID index that CREATE TABLE uses when no
            // key is given.
            primary = TIndexDefinition();
            primary.FieldNumbers[0] = -1;
            primary.FieldCount = 1;
            primaryDropped = true;
            continue;
        }
        // ADD is accepted when the table has just its default primary index or when an earlier
        // item in this statement dropped the key, so DROP followed by ADD works. REDEFINE skips
        // this check.
        if (item->Add && !cursor.HasDefaultPrimaryIndex() && !primaryDropped)
            Verifier().RaiseError(item->Line, item->Column,
                                  "Cannot REDEFINE an existing primary index using the ADD keyword");
        // Uses the altered column list, so a key can name a column added or renamed in the same
        // statement.
        BuildKeyDefinition(*item, fields, primary);
    }
    indexes.emplace_back(0, primary);
    // Secondary indexes keep their slots and field numbers. Moving or renaming a column leaves its
    // number alone, so these definitions still point to it.
    for (std::int32_t slot = 1; slot <= cursor.GetSecondaryIndexCount(); ++slot)
        if (const TIndexDefinition* index = cursor.GetIndexDef(slot))
            indexes.emplace_back(static_cast<std::size_t>(slot), *index);

    std::optional<TIndexDefinition> text;
    if (const TIndexDefinition* index = cursor.GetIndexDef(31)) text = *index;
    // A text index item replaces the existing definition as a whole; its columns are not merged
    // with the old ones.
    if (TextIndexDefinition) {
        changed = true;
        text = NewTextIndexDefinition();
        for (const auto& column : TextIndexDefinition->Columns)
            if (text->FieldCount < kMaxIndexFields)
                text->FieldNumbers[text->FieldCount++] = ResolveKeyColumn(*column, fields);
    }
    StoreDefinitions(*this, std::move(fields), indexes, text);
    TableChanges = changed;
}

}  // namespace vovida
