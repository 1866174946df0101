// The text index of a cursor's table (slot 31, its key layout in data_cursor.h):
// splitting texts into words, the keys of words, keeping the keys in step with
// record changes, the checks of repair, and the word searches TEXTSEARCH and
// TEXTOCCURS that the expression evaluator runs per record.
//
// Every operation first gathers a text's words into a sorted list without
// duplicates, so that each distinct word costs one tree operation per field and
// record, and a modification whose RecordID stays touches only the words that
// differ.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

static_assert(TDataCursor::kTextKeyWordOffset + TDataCursor::kTextKeyWordBytes ==
              TDataCursor::kTextKeyRecordIDOffset);
static_assert(TDataCursor::kTextKeyRecordIDOffset + 4 == kTextIndexKeySize);

namespace {

bool IsMemoField(const TFieldDefinition& Field) {
    return Field.FieldType == kTypeBlob && Field.Subtype == kSubtypeMemo;
}

// A String field's value in Record (not null) as text: up to its terminator.
std::string_view StringFieldText(const TFieldDefinition& Field, const std::uint8_t* Record) {
    const auto* text = reinterpret_cast<const char*>(Record + Field.NullFlagOffset + 1);
    const std::size_t most = Field.PhysicalSize > 0 ? Field.PhysicalSize - 1u : 0u;
    return {text, strnlen(text, most)};
}

std::string_view BytesAsText(const std::vector<std::uint8_t>& Bytes) {
    return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
}

bool IsPrefixWord(const std::string& Word) {
    return !Word.empty() && Word.back() == '*';
}

// The words of a text of field Field (filtered, no wildcards).
TLocaleStringList FieldWords(TDataCursor& Cursor, const TFieldDefinition& Field,
                             std::string_view Text) {
    TLocaleStringList words;
    Cursor.SplitTextWords(Field.Name, false, false, true, words, Text);
    return words;
}

// Calls Use with the key of each word of Words in field FieldNumber for RecordID
// (stop words left out unless StopWords is set) while Use answers true; false when
// Use stopped it.
template <class F>
bool ForEachWordKey(TDataCursor& Cursor, std::int32_t FieldNumber, const TLocaleStringList& Words,
                    std::int32_t RecordID, bool StopWords, F&& Use) {
    TDataCursor::TTextKey key{};
    for (std::int32_t i = 0; i < Words.GetCount(); ++i) {
        if (!StopWords && Cursor.IsTextStopWord(Words.Get(i))) continue;
        Cursor.BuildTextIndexKey(FieldNumber, Words.Get(i), RecordID, key.data());
        if (!Use(key)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Words and keys

void TDataCursor::SplitTextWords(std::string_view FieldName, bool Wildcards, bool Counting,
                                 bool FieldText, TLocaleStringList& Words, std::string_view Text) {
    LoadTextIndexParams();
    const std::string field(FieldName);
    std::string filtered;
    if (FieldText) {
        filtered = GetEngine().DoTextIndexFilter(TableName, field, std::string(Text));
        Text = filtered;
    }
    Words.Clear();
    Words.SetLocaleID(LocaleID);
    GetEngine().SplitTextIndexWords(TableName, field, Text, Words, SpaceChars, IncludeChars,
                                    Counting, Wildcards);
}

bool TDataCursor::IsTextStopWord(std::string_view Word) {
    LoadTextIndexParams();
    std::int32_t index = 0;
    return StopWords.Find(Word, index);
}

void TDataCursor::BuildTextIndexKey(std::int32_t FieldNumber, std::string_view Word,
                                    std::int32_t RecordID, std::uint8_t* Key) const {
    std::memset(Key, 0, kTextIndexKeySize);
    Key[0] = 1;
    WordToIndexKey(static_cast<std::uint16_t>(FieldNumber), Key + 1);
    // The word keeps a terminating zero inside its bytes.
    std::string word(Word.substr(0, kTextKeyWordBytes - 1));
    LocaleUpperCase(LocaleID, word);
    std::memcpy(Key + kTextKeyWordOffset, word.data(), word.size());
    IntegerToIndexKey(RecordID, Key + kTextKeyRecordIDOffset);
}

bool TDataCursor::IsTextIndexedField(std::int32_t FieldNumber) const {
    const TIndexDefinition* text = Table ? Table->GetIndexDef(kTextIndexSlot) : nullptr;
    if (!text) return false;
    const auto* first = text->FieldNumbers.data();
    const auto* end = first + text->ListedFieldCount();
    return std::find(first, end, FieldNumber) != end;
}

bool TDataCursor::HasTextIndexedFields() const {
    const TIndexDefinition* text = Table ? Table->GetIndexDef(kTextIndexSlot) : nullptr;
    return text && text->ListedFieldCount() > 0;
}

std::int32_t TDataCursor::TextKeyFieldNumber(const TFieldDefinition& Field) const {
    if (!NoOpenCheck) return Field.FieldNumber;
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n)
        if (Table->GetFieldDef(n) == &Field) return n;
    return Field.FieldNumber;
}

// ---------------------------------------------------------------------------
// The keys of one field's text

void TDataCursor::InsertTextKey(const TTextKey& Key, std::int32_t Slot, TTextKeyLog* Log) {
    // Noted first: an insert that fails half-way may have placed the key.
    if (Log) Log->Entries.push_back({Key, true});
    AddKey(Key.data(), Slot);
}

void TDataCursor::DeleteTextKey(const TTextKey& Key, TTextKeyLog* Log) {
    RemoveKey(Key.data());
    // Noted after: a delete that fails (the key missing) has nothing to give back.
    if (Log) Log->Entries.push_back({Key, false});
}

bool TDataCursor::AddTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot,
                                    std::int32_t RecordID, std::string_view Text,
                                    TTextKeyLog* Log) {
    bool inserted = false;
    ForEachWordKey(*this, TextKeyFieldNumber(Field), FieldWords(*this, Field, Text), RecordID,
                   false, [&](const TTextKey& Key) {
                       InsertTextKey(Key, Slot, Log);
                       inserted = true;
                       return true;
                   });
    return inserted;
}

bool TDataCursor::RemoveTextIndexWords(const TFieldDefinition& Field, std::int32_t RecordID,
                                       std::string_view Text, TTextKeyLog* Log) {
    bool removed = false;
    // Stop words too: the stop words may have changed since the words were added.
    ForEachWordKey(*this, TextKeyFieldNumber(Field), FieldWords(*this, Field, Text), RecordID, true,
                   [&](const TTextKey& Key) {
                       if (KeyExists(Key.data())) {
                           DeleteTextKey(Key, Log);
                           removed = true;
                       }
                       return true;
                   });
    return removed;
}

bool TDataCursor::UpdateTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot,
                                       std::int32_t OldRecordID, std::int32_t NewRecordID,
                                       std::string_view OldText, std::string_view NewText,
                                       TTextKeyLog* Log) {
    TLocaleStringList oldWords = FieldWords(*this, Field, OldText);
    TLocaleStringList newWords = FieldWords(*this, Field, NewText);
    if (OldRecordID == NewRecordID) {
        // The words of both texts keep their keys.
        for (std::int32_t i = oldWords.GetCount() - 1; i >= 0; --i) {
            std::int32_t j = 0;
            if (!newWords.Find(oldWords.Get(i), j)) continue;
            oldWords.Delete(i);
            newWords.Delete(j);
        }
    }
    bool changed = false;
    const std::int32_t number = TextKeyFieldNumber(Field);
    ForEachWordKey(*this, number, oldWords, OldRecordID, false, [&](const TTextKey& Key) {
        DeleteTextKey(Key, Log);
        changed = true;
        return true;
    });
    ForEachWordKey(*this, number, newWords, NewRecordID, false, [&](const TTextKey& Key) {
        InsertTextKey(Key, Slot, Log);
        changed = true;
        return true;
    });
    return changed;
}

bool TDataCursor::CheckTextIndexWords(const TFieldDefinition& Field, std::int32_t Slot,
                                      std::int32_t RecordID, std::string_view Text) {
    return ForEachWordKey(*this, TextKeyFieldNumber(Field), FieldWords(*this, Field, Text),
                          RecordID, false,
                          [&](const TTextKey& Key) { return FindIndexEntry(Key.data(), Slot); });
}

// ---------------------------------------------------------------------------
// The keys of one record

std::vector<const TBlobBuffer*> TDataCursor::ChangedTextBlobs(std::int32_t FieldNumber) const {
    std::vector<const TBlobBuffer*> blobs;
    for (const auto& buffer : OpenBlobs) {
        if (!buffer || !buffer->Modified || buffer->Mode == bmTriggerRead) continue;
        if (buffer->Field && buffer->Field->FieldNumber == FieldNumber)
            blobs.push_back(buffer.get());
    }
    return blobs;
}

void TDataCursor::ForEachRecordText(
    const std::uint8_t* Record, TMemoTexts Memos,
    const std::function<bool(const TFieldDefinition&, std::string_view)>& Use) {
    if (!HasTextIndexedFields()) return;
    SetActiveIndex(kTextIndexSlot);
    const TIndexDefinition* text = Table->GetIndexDef(kTextIndexSlot);
    const std::int32_t count = text->ListedFieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const TFieldDefinition& field =
            GetTableFieldDef(text->FieldNumbers[static_cast<std::size_t>(i)]);
        const bool isNull = Record[field.NullFlagOffset] == 0;
        if (field.FieldType == kTypeString) {
            if (!isNull && !Use(field, StringFieldText(field, Record))) return;
        } else if (IsMemoField(field)) {
            if (Memos == mtStored) {
                if (!isNull && !Use(field, BytesAsText(LoadBlobContents(field, Record)))) return;
                continue;
            }
            for (const TBlobBuffer* blob : ChangedTextBlobs(field.FieldNumber)) {
                const auto& bytes = Memos == mtOriginal ? blob->SavedContents : blob->Contents;
                if (!Use(field, BytesAsText(bytes))) return;
            }
        }
    }
}

void TDataCursor::AddRecordTextWords(const std::uint8_t* Record, std::int32_t Slot,
                                     TTextKeyLog* Log) {
    ForEachRecordText(Record, mtContents,
                      [&](const TFieldDefinition& Field, std::string_view Text) {
                          AddTextIndexWords(Field, Slot, GetRecordID(Record), Text, Log);
                          return true;
                      });
}

bool TDataCursor::UpdateRecordTextWords(const std::uint8_t* NewRecord,
                                        const std::uint8_t* OldRecord, std::int32_t Slot,
                                        TTextKeyLog* Log) {
    if (!HasTextIndexedFields()) return false;
    SetActiveIndex(kTextIndexSlot);
    const TIndexDefinition& text = *Table->GetIndexDef(kTextIndexSlot);
    const std::int32_t oldID = GetRecordID(OldRecord);
    const std::int32_t newID = GetRecordID(NewRecord);
    bool changed = false;
    const std::int32_t count = text.ListedFieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const TFieldDefinition& field =
            GetTableFieldDef(text.FieldNumbers[static_cast<std::size_t>(i)]);
        const bool oldNull = OldRecord[field.NullFlagOffset] == 0;
        const bool newNull = NewRecord[field.NullFlagOffset] == 0;
        if (field.FieldType == kTypeString) {
            if (oldNull && newNull) continue;
            const std::string_view before = oldNull ? "" : StringFieldText(field, OldRecord);
            const std::string_view after = newNull ? "" : StringFieldText(field, NewRecord);
            changed |= UpdateTextIndexWords(field, Slot, oldID, newID, before, after, Log);
            continue;
        }
        if (!IsMemoField(field)) continue;
        // The text the index holds for the memo: the stored BLOB's.
        auto stored = [&] {
            return oldNull ? std::vector<std::uint8_t>{} : LoadBlobContents(field, OldRecord);
        };
        const std::vector<const TBlobBuffer*> blobs = ChangedTextBlobs(field.FieldNumber);
        if (blobs.empty()) {
            // An unchanged memo moves to the new RecordID with its words.
            if (oldID == newID) continue;
            const std::vector<std::uint8_t> words = stored();
            changed |= UpdateTextIndexWords(field, Slot, oldID, newID, BytesAsText(words),
                                            BytesAsText(words), Log);
            continue;
        }
        const auto storedNumber =
            static_cast<std::int32_t>(GetLE32(OldRecord + field.NullFlagOffset + 5));
        for (const TBlobBuffer* blob : blobs) {
            // The original contents are the stored text unless the BLOB was written
            // since they were read: by another user (the optimistic protocol's
            // RecordHash leaves BLOBs out), or by an earlier post of this buffer.
            // Every write gives the BLOB a new number.
            const bool current = blob->SavedBlobNumber == storedNumber;
            std::vector<std::uint8_t> rewritten;
            if (!current) rewritten = stored();
            const std::vector<std::uint8_t>& before = current ? blob->SavedContents : rewritten;
            changed |= UpdateTextIndexWords(field, Slot, oldID, newID, BytesAsText(before),
                                            BytesAsText(blob->Contents), Log);
        }
    }
    return changed;
}

void TDataCursor::RemoveRecordTextWords(const std::uint8_t* Record, TTextKeyLog* Log) {
    ForEachRecordText(Record, mtOriginal,
                      [&](const TFieldDefinition& Field, std::string_view Text) {
                          RemoveTextIndexWords(Field, GetRecordID(Record), Text, Log);
                          return true;
                      });
}

void TDataCursor::RemoveStoredRecordTextWords(const std::uint8_t* Record) {
    ForEachRecordText(Record, mtStored, [&](const TFieldDefinition& Field, std::string_view Text) {
        RemoveTextIndexWords(Field, GetRecordID(Record), Text);
        return true;
    });
}

void TDataCursor::RebuildRecordTextWords(const std::uint8_t* Record, std::int32_t Slot) {
    ForEachRecordText(Record, mtStored, [&](const TFieldDefinition& Field, std::string_view Text) {
        AddTextIndexWords(Field, Slot, GetRecordID(Record), Text);
        return true;
    });
}

bool TDataCursor::VerifyRecordTextWords(const std::uint8_t* Record, std::int32_t Slot) {
    bool sound = true;
    ForEachRecordText(Record, mtStored, [&](const TFieldDefinition& Field, std::string_view Text) {
        sound = CheckTextIndexWords(Field, Slot, GetRecordID(Record), Text);
        return sound;
    });
    return sound;
}

void TDataCursor::TakeBackTextKeys(const TTextKeyLog& Log) noexcept {
    if (Log.Entries.empty()) return;
    try {
        SetActiveIndex(kTextIndexSlot);
    } catch (...) {
        return;
    }
    for (auto entry = Log.Entries.rbegin(); entry != Log.Entries.rend(); ++entry) {
        try {
            const std::uint8_t* key = entry->Key.data();
            if (entry->Inserted) {
                if (KeyExists(key)) RemoveKey(key);
            } else if (!KeyExists(key)) {
                AddKey(key, Log.Slot);
            }
        } catch (...) {
            // The tree that failed the change may fail again here; the other keys go on.
        }
    }
}

// ---------------------------------------------------------------------------
// TEXTSEARCH and TEXTOCCURS

namespace {

// Splits Search (with wildcards) and Text (a field's, filtered, counting) and calls
// Use for each search word in list order with whether it is a stop word (never for
// a prefix) and how often the text holds it (a prefix: the words that begin with
// it; a word of only '*' matches nothing), while Use answers true. False when Use
// stopped it.
template <class F>
bool ForEachSearchWord(TDataCursor& Cursor, std::string_view FieldName, std::string_view Text,
                       std::string_view Search, F&& Use) {
    TLocaleStringList searchWords;
    TLocaleStringList textWords;
    Cursor.SplitTextWords(FieldName, true, false, false, searchWords, Search);
    Cursor.SplitTextWords(FieldName, false, true, true, textWords, Text);
    for (std::int32_t i = 0; i < searchWords.GetCount(); ++i) {
        const std::string& word = searchWords.Get(i);
        std::int32_t occurrences = 0;
        bool stopWord = false;
        if (IsPrefixWord(word)) {
            const std::string_view prefix(word.data(), word.size() - 1);
            const auto length = static_cast<std::int32_t>(prefix.size());
            for (std::int32_t at = 0; length > 0 && at < textWords.GetCount() &&
                                      textWords.FindPrefix(prefix, at, length);
                 ++at)
                occurrences += static_cast<std::int32_t>(textWords.GetObject(at));
        } else {
            stopWord = Cursor.IsTextStopWord(word);
            std::int32_t at = 0;
            if (textWords.Find(word, at))
                occurrences = static_cast<std::int32_t>(textWords.GetObject(at));
        }
        if (!Use(stopWord, occurrences)) return false;
    }
    return true;
}

}  // namespace

bool TDataCursor::TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName,
                             std::string_view Text, std::string_view Search) {
    const TCursorFieldDef* field = FindFieldDefByNumber(static_cast<std::int16_t>(FieldNumber));
    return ForEachSearchWord(
        *this, field ? field->Name : ColumnName, Text, Search,
        [](bool StopWord, std::int32_t Occurrences) { return StopWord || Occurrences > 0; });
}

std::int32_t TDataCursor::TextOccurs(std::uint16_t FieldNumber, const std::string& ColumnName,
                                     std::string_view Text, std::string_view Search) {
    const TCursorFieldDef* field = FindFieldDefByNumber(static_cast<std::int16_t>(FieldNumber));
    std::int32_t total = 0;
    ForEachSearchWord(*this, field ? field->Name : ColumnName, Text, Search,
                      [&](bool StopWord, std::int32_t Occurrences) {
                          if (!StopWord) total += Occurrences;
                          return true;
                      });
    return total;
}

}  // namespace vovida
