// The text index (slot 31): the words of texts, the byte layout of its keys, the
// keys kept equal to the words of the records through appends, modifications and
// deletions (memos included) and through changes that fail half-way, records
// dropped by a new unique index, the repair checks, and TEXTSEARCH and TEXTOCCURS.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/lib/field_types.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::ReadSlot;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// "Notes": Code, Title (text-indexed), Body (a text-indexed memo), Qty.
enum : std::int16_t { fCode = 1, fTitle, fBody, fQty };

TTableDefinition NotesDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("Code", kTypeString, 8),
        MakeField("Title", kTypeString, 100),
        MakeField("Body", kTypeBlob, 0, kSubtypeMemo),
        MakeField("Qty", kTypeInteger),
    });
    definition.BlobBlockSize = 64;
    definition.TextIndex = MakeIndex("", {fTitle, fBody});
    return definition;
}

// A text-index key and the slot it points to.
using TEntry = std::pair<Bytes, std::int32_t>;
using TEntries = std::set<TEntry>;

// The keys that Words (upper case) of field Field of the record RecordID in Slot
// should have, built by hand from the layout.
TEntries Keys(std::int32_t Slot, std::int32_t RecordID, std::int16_t Field,
              std::initializer_list<std::string> Words) {
    TEntries entries;
    for (const std::string& word : Words) {
        Bytes key(68, 0);
        key[0] = 1;
        key[1] = static_cast<std::uint8_t>(Field >> 8);
        key[2] = static_cast<std::uint8_t>(Field);
        std::memcpy(key.data() + 3, word.data(), word.size());
        const std::uint32_t id = static_cast<std::uint32_t>(RecordID) ^ 0x80000000u;
        for (int i = 0; i < 4; ++i) key[64 + i] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
        entries.emplace(std::move(key), Slot);
    }
    return entries;
}

TEntries operator+(TEntries A, const TEntries& B) {
    A.insert(B.begin(), B.end());
    return A;
}

class TextIndexTest : public CursorTest {
  protected:
    void SetUp() override {
        CreateTable(NotesDefinition(), "Notes");
        cursor = OpenCursor("Notes");
    }

    Bytes NewRecord(TDataCursor& C) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        C.InitRecordBuffer(r.data());
        return r;
    }
    // Writes the memo of R (opened for writing, emptied first).
    static void WriteBody(TDataCursor& C, Bytes& R, const std::string& Body) {
        C.OpenBlob(fBody, R.data(), false, false, bmReadWrite);
        C.TruncateBlob(fBody, R.data(), false, 0);
        C.WriteBlob(fBody, R.data(), false, static_cast<std::int32_t>(Body.size()), Body.data(), 0);
    }
    // Appends a record; a null pointer leaves the field null. Returns its slot.
    std::int32_t Post(TDataCursor& C, const char* Title, const char* Body,
                      const char* Code = nullptr) {
        Bytes r = NewRecord(C);
        if (Code) C.WriteFieldValue(fCode, r.data(), false, false, Code);
        C.WriteFieldValue(fTitle, r.data(), false, false, Title);
        if (Body) WriteBody(C, r, Body);
        C.AppendRecord(r.data(), true, false, false, false, true);
        C.FreeRecordBlobs(r.data());
        return TDataCursor::GetRecordLink(r.data());
    }
    // Stands on the record in Slot and answers it as read.
    Bytes StandOn(TDataCursor& C, std::int32_t Slot) {
        Bytes r = NewRecord(C);
        C.SetToBegin();
        while (C.GetNextRecord(r.data()) == 0)
            if (TDataCursor::GetRecordLink(r.data()) == Slot) return r;
        ADD_FAILURE() << "no record in slot " << Slot;
        return r;
    }
    // Edits the record in Slot: a new title (unless Title is nullptr), a new memo
    // (unless Body is nullptr).
    void Edit(TDataCursor& C, std::int32_t Slot, const char* Title, const char* Body) {
        Bytes r = StandOn(C, Slot);
        ASSERT_EQ(C.GetCurrentRecord(r.data(), true), 0);
        if (Title) C.WriteFieldValue(fTitle, r.data(), false, false, Title);
        if (Body) WriteBody(C, r, Body);
        C.ModifyRecord(r.data(), true, false, true);
        C.FreeRecordBlobs(r.data());
    }
    void Delete(TDataCursor& C, std::int32_t Slot) {
        Bytes r = StandOn(C, Slot);
        C.DeleteRecord(r.data(), true);
    }

    // Every leaf entry of slot 31, walked through the leaf chain.
    static TEntries TextKeys(TDataCursor& C) {
        const std::uint8_t active = C.GetActiveIndex();
        C.SetActiveIndex(kTextIndexSlot);
        TEntries entries;
        TPinnedIndexPage page(C);
        auto pin = [&](std::int32_t Number) {
            page.Release();
            while (!C.GetIndexPage(Number, page.Page)) {
            }
        };
        std::int32_t number = C.GetRootPage();
        if (number != 0) {
            for (pin(number); !page.Page->IsLeaf(); pin(number))
                number = page.Page->GetEntryPointer(1);
            for (; number != 0; number = page.Page->GetNextPage()) {
                pin(number);
                for (std::int32_t n = 1; n <= page.Page->GetKeyCount(); ++n) {
                    const std::uint8_t* key = page.Page->GetEntryKey(n);
                    EXPECT_TRUE(entries.emplace(Bytes(key, key + 68), page.Page->GetEntryPointer(n))
                                    .second);
                }
            }
        }
        page.Release();
        C.SetActiveIndex(active);
        C.EndRead();
        return entries;
    }
    // The words that get keys: the split words without the stop words, upper case.
    std::vector<std::string> IndexedWords(std::string_view Text) {
        TLocaleStringList words;
        cursor->SplitTextWords("Title", false, false, true, words, Text);
        std::vector<std::string> indexed;
        TKeyBuffer key{};
        for (std::int32_t i = 0; i < words.GetCount(); ++i) {
            if (cursor->IsTextStopWord(words.Get(i))) continue;
            cursor->BuildTextIndexKey(fTitle, words.Get(i), 1, key.data());
            indexed.emplace_back(reinterpret_cast<const char*>(key.data() + 3));
        }
        return indexed;
    }

    std::unique_ptr<TDataCursor> cursor;
};

// ---------------------------------------------------------------------------
// Words and keys

TEST_F(TextIndexTest, TheWordsOfTexts) {
    const std::string letters70 =
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr";
    const std::string upper60 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH";
    const struct {
        std::string Text;
        std::vector<std::string> Words;
    } cases[] = {
        {"the cat and the Cat", {"CAT"}},  // stop words out, one word for two spellings
        {letters70, {upper60}},            // a word keeps its first 60 letters
        {"don't", {"DONT"}},               // an apostrophe neither splits nor joins
        {"e-mail: a.b@c", {"BC", "E", "MAIL"}},
        {"  \t\r\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexedWords(c.Text), c.Words) << c.Text;

    // The list keeps the first spelling with its first offset, or its count.
    // Field texts pass the engine's text filter; search strings do not.
    started.Engine.SetTextIndexFilterHandler([](const std::string& Table, const std::string& Field,
                                                std::string& Text) { Text = Table + " " + Field; });
    using TSplit = std::vector<std::pair<std::string, std::intptr_t>>;
    const struct {
        bool Wildcards, Counting, FieldText;
        std::string Text;
        TSplit Words;
    } splits[] = {
        {false, false, false, "Cat dog cat", {{"Cat", 0}, {"dog", 4}}},
        {false, true, false, "Cat dog cat", {{"Cat", 2}, {"dog", 1}}},
        {true, false, false, "ca* *", {{"*", 4}, {"ca*", 0}}},
        {false, false, false, "ca*", {{"ca", 0}}},
        {false, false, true, "cat", {{"Notes", 0}, {"Title", 6}}},
    };
    for (const auto& c : splits) {
        TLocaleStringList words;
        cursor->SplitTextWords("Title", c.Wildcards, c.Counting, c.FieldText, words, c.Text);
        TSplit split;
        for (std::int32_t i = 0; i < words.GetCount(); ++i)
            split.emplace_back(words.Get(i), words.GetObject(i));
        EXPECT_EQ(split, c.Words) << c.Text;
    }
}

TEST_F(TextIndexTest, AKeyIsFieldWordAndRecordIDByteForByte) {
    TKeyBuffer key{};
    key.fill(0xAA);
    cursor->BuildTextIndexKey(0x0102, "caT", 5, key.data());
    Bytes expected(68, 0);
    expected[0] = 1;
    expected[1] = 0x01;
    expected[2] = 0x02;
    expected[3] = 'C';
    expected[4] = 'A';
    expected[5] = 'T';
    expected[64] = 0x80;
    expected[67] = 0x05;
    EXPECT_EQ(Bytes(key.begin(), key.begin() + 68), expected);

    // A negative RecordID sorts below the positive ones; the word keeps a
    // terminating zero.
    cursor->BuildTextIndexKey(1, std::string(70, 'w'), -1, key.data());
    EXPECT_EQ(Bytes(key.begin() + 3, key.begin() + 64), [] {
        Bytes word(61, 'W');
        word[60] = 0;
        return word;
    }());
    EXPECT_EQ(Bytes(key.begin() + 64, key.begin() + 68), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
}

// ---------------------------------------------------------------------------
// Upkeep with the record changes

TEST_F(TextIndexTest, SlotThirtyOneHoldsExactlyTheWordsOfTheRecords) {
    const std::int32_t s1 = Post(*cursor, "The Cat sat", "a dog and a cat");
    const std::int32_t s2 = Post(*cursor, nullptr, "fish");
    const std::int32_t s3 = Post(*cursor, "cat cat cat", nullptr);
    TEntries one = Keys(s1, 1, fTitle, {"CAT", "SAT"}) + Keys(s1, 1, fBody, {"CAT", "DOG"});
    TEntries two = Keys(s2, 2, fBody, {"FISH"});
    TEntries three = Keys(s3, 3, fTitle, {"CAT"});
    EXPECT_EQ(TextKeys(*cursor), one + two + three);

    // A changed memo loses exactly the words that went and gains the new ones; a
    // title that becomes null loses its words; a change outside the text-indexed
    // fields touches nothing.
    Edit(*cursor, s1, nullptr, "a dog and a bird");
    one = Keys(s1, 1, fTitle, {"CAT", "SAT"}) + Keys(s1, 1, fBody, {"BIRD", "DOG"});
    EXPECT_EQ(TextKeys(*cursor), one + two + three);
    {
        Bytes r = StandOn(*cursor, s3);
        ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
        cursor->WriteFieldValue(fTitle, r.data(), false, false, nullptr);
        cursor->ModifyRecord(r.data(), true, false, true);
    }
    Edit(*cursor, s2, "Fish soup", nullptr);
    two = Keys(s2, 2, fTitle, {"FISH", "SOUP"}) + Keys(s2, 2, fBody, {"FISH"});
    EXPECT_EQ(TextKeys(*cursor), one + two);
    {
        Bytes r = StandOn(*cursor, s2);
        ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
        const std::int32_t qty = 7;
        cursor->WriteFieldValue(fQty, r.data(), false, false, &qty);
        cursor->ModifyRecord(r.data(), true, false, true);
    }
    EXPECT_EQ(TextKeys(*cursor), one + two);

    // Deleting takes a memo's words from the stored text.
    Delete(*cursor, s1);
    EXPECT_EQ(TextKeys(*cursor), two);
    Delete(*cursor, s2);
    Delete(*cursor, s3);
    EXPECT_EQ(TextKeys(*cursor), TEntries{});
}

TEST_F(TextIndexTest, AnOpenMemoPostedTwiceReplacesTheWordsOfItsFirstPost) {
    // Pins the fault that a memo kept open across two posts took the words of
    // its first read for the stored ones and replaced words the index no longer
    // held.
    const std::int32_t slot = Post(*cursor, nullptr, "apple");
    Bytes r = StandOn(*cursor, slot);
    ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
    WriteBody(*cursor, r, "berry");
    cursor->ModifyRecord(r.data(), false, false, true);
    WriteBody(*cursor, r, "cherry");
    cursor->ModifyRecord(r.data(), true, false, true);
    cursor->FreeRecordBlobs(r.data());
    EXPECT_EQ(TextKeys(*cursor), Keys(slot, 1, fBody, {"CHERRY"}));
}

TEST_F(TextIndexTest, AMemoRewrittenByAnotherUserIsReplacedFromItsStoredText) {
    // Pins the fault that, under the optimistic protocol (whose RecordHash leaves
    // BLOBs out), a post replaced the words a memo had when it was opened rather
    // than those another user had stored since, leaving stale keys and losing
    // others.
    db.Session->SetLockProtocol(lpOptimistic);
    const std::int32_t slot = Post(*cursor, nullptr, "red green");
    auto other = OpenCursor("Notes");
    Bytes mine = StandOn(*cursor, slot);
    ASSERT_EQ(cursor->GetCurrentRecord(mine.data(), true), 0);
    WriteBody(*cursor, mine, "red");
    Edit(*other, slot, nullptr, "green blue");
    cursor->ModifyRecord(mine.data(), true, false, true);
    cursor->FreeRecordBlobs(mine.data());
    EXPECT_EQ(TextKeys(*cursor), Keys(slot, 1, fBody, {"RED"}));
}

TEST_F(TextIndexTest, AModificationThatChangesTheRecordIDMovesEveryWord) {
    // Pins the fault that a memo left unchanged by a modification that gives the
    // record another RecordID kept its keys under the old RecordID.
    const std::int32_t slot = Post(*cursor, "title", "body text");
    cursor->KeepRecordID = true;
    Bytes r = StandOn(*cursor, slot);
    ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
    TDataCursor::SetRecordID(r.data(), 40);
    cursor->ModifyRecord(r.data(), true, false, true);
    EXPECT_EQ(TextKeys(*cursor),
              Keys(slot, 40, fTitle, {"TITLE"}) + Keys(slot, 40, fBody, {"BODY", "TEXT"}));
}

// Changes that fail after their words were written, by how the cursor holds the
// table: "shared", "exclusive" or inside a "transaction".
class HalfMadeTextChangeTest : public TextIndexTest,
                               public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        TextIndexTest::SetUp();
        first = Post(*cursor, "one", "apple zebra");
        second = Post(*cursor, "two", "kiwi");
        cursor.reset();
    }
    void OpenAs() {
        const std::string mode = GetParam();
        cursor = NewCursor("Notes");
        cursor->Exclusive = mode == "exclusive";
        cursor->OpenCursor();
        if (mode == "transaction") db.Database->StartTransaction({"Notes"});
    }
    // Commits a transaction and opens the table afresh.
    void Finish() {
        if (std::string(GetParam()) == "transaction") db.Database->CommitTransaction(false, true);
        cursor.reset();
        cursor = OpenCursor("Notes");
    }
    // Opens the memo of the record in Slot in a record buffer of its own and
    // changes it: WriteBlobs refuses changed BLOBs of two records.
    Bytes StrayBlob(std::int32_t Slot) {
        Bytes r = StandOn(*cursor, Slot);
        WriteBody(*cursor, r, "stray words");
        return r;
    }

    std::int32_t first = 0;
    std::int32_t second = 0;
};

TEST_P(HalfMadeTextChangeTest, SlotThirtyOneIsAsBefore) {
    const struct {
        const char* Name;
        std::uint16_t Code;
        std::function<void()> Change;
    } cases[] = {
        {"an append whose BLOB write fails", VOVIDA_MEMOCORRUPT,
         [this] {
             StrayBlob(second);
             Post(*cursor, "new title", "new body");
         }},
        {"a modification that finds an old word's key missing", VOVIDA_INDEXCORRUPT,
         [this] {
             // Title ONE becomes THREE, then the memo's APPLE goes before ZEBRA is
             // found missing.
             Edit(*cursor, first, "three", "mango");
         }},
        {"a deletion whose BLOB write fails", VOVIDA_MEMOCORRUPT,
         [this] {
             StrayBlob(second);
             Delete(*cursor, first);
         }},
    };
    // ZEBRA's key is gone: the modification fails on it.
    {
        auto editor = OpenExclusive("Notes");
        editor->SetActiveIndex(kTextIndexSlot);
        editor->RemoveKey(Keys(first, 1, fBody, {"ZEBRA"}).begin()->first.data());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenAs();
        const TEntries before = TextKeys(*cursor);
        ASSERT_EQ(before.size(), 4u);
        EXPECT_EQ(CodeOf(c.Change), c.Code);
        cursor->FreeAllBlobs(true);
        EXPECT_EQ(TextKeys(*cursor), before);
        Finish();
        EXPECT_EQ(TextKeys(*cursor), before);
        EXPECT_EQ(cursor->GetTableRecordCount(), 2);
        cursor.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfMadeTextChangeTest,
                         ::testing::Values("shared", "exclusive", "transaction"));

// ---------------------------------------------------------------------------
// Index management and repair

TEST_F(TextIndexTest, RecordsDroppedByANewUniqueIndexLoseTheirWords) {
    const std::int32_t kept = Post(*cursor, "kept title", "kept body", "A");
    Post(*cursor, "dropped title", "dropped body", "A");
    const std::int32_t other = Post(*cursor, "other", nullptr, "B");
    cursor.reset();
    auto exclusive = OpenExclusive("Notes");
    exclusive->AddSecondaryIndex(MakeIndex("ByCode", {fCode}, true), true, false, false);
    EXPECT_EQ(exclusive->GetTableRecordCount(), 2);
    EXPECT_EQ(TextKeys(*exclusive), Keys(kept, 1, fTitle, {"KEPT", "TITLE"}) +
                                        Keys(kept, 1, fBody, {"BODY", "KEPT"}) +
                                        Keys(other, 3, fTitle, {"OTHER"}));
}

TEST_F(TextIndexTest, RepairChecksAndRebuildsTheWordsOfARecord) {
    const std::int32_t slot = Post(*cursor, "alpha", "beta gamma");
    cursor.reset();
    auto exclusive = OpenExclusive("Notes");
    Bytes record = ReadSlot(*exclusive, slot);
    EXPECT_TRUE(exclusive->VerifyRecordTextWords(record.data(), slot));
    EXPECT_FALSE(exclusive->VerifyRecordTextWords(record.data(), slot + 1));

    const TEntries all = TextKeys(*exclusive);
    exclusive->SetActiveIndex(kTextIndexSlot);
    exclusive->RemoveKey(Keys(slot, 1, fBody, {"GAMMA"}).begin()->first.data());
    EXPECT_FALSE(exclusive->VerifyRecordTextWords(record.data(), slot));
    exclusive->RemoveRecordTextWords(record.data());  // no open memo: the title's words
    EXPECT_EQ(TextKeys(*exclusive), Keys(slot, 1, fBody, {"BETA"}));
    exclusive->RemoveStoredRecordTextWords(record.data());
    EXPECT_EQ(TextKeys(*exclusive), TEntries{});
    exclusive->RebuildRecordTextWords(record.data(), slot);
    EXPECT_EQ(TextKeys(*exclusive), all);
    EXPECT_TRUE(exclusive->VerifyRecordTextWords(record.data(), slot));
}

// ---------------------------------------------------------------------------
// TEXTSEARCH and TEXTOCCURS

TEST_F(TextIndexTest, TextSearchAndTextOccursOfARecord) {
    const std::string long70(70, 'x');
    const std::string other70 = std::string(65, 'x') + "yyyyy";
    const std::int32_t slot = Post(*cursor, "The Cat sat", ("cat dog cat " + long70).c_str());
    Bytes record = ReadSlot(*cursor, slot);
    record.resize(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    const struct {
        std::string Filter;
        bool Result;
    } cases[] = {
        {"TEXTSEARCH('ca*' IN Title)", true},  // a prefix
        {"TEXTSEARCH('cats*' IN Title)", false},
        {"TEXTSEARCH('*' IN Title)", false},      // a bare wildcard matches nothing
        {"TEXTSEARCH('the' IN Body)", true},      // a stop word passes any text
        {"TEXTSEARCH('' IN Body)", true},         // no words
        {"TEXTSEARCH('DOG cat' IN Body)", true},  // every word, without case
        {"TEXTSEARCH('dog bird' IN Body)", false},
        {"TEXTSEARCH('" + other70 + "' IN Body)", true},  // the first 60 letters
        {"TEXTOCCURS('cat' IN Body) = 2", true},
        {"TEXTOCCURS('cat cat' IN Body) = 2", true},  // search words count once
        {"TEXTOCCURS('c* dog' IN Body) = 3", true},
        {"TEXTOCCURS('the cat' IN Title) = 1", true},  // stop words count nothing
        {"TEXTOCCURS('bird' IN Body) = 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        TExpressionTree filter = cursor->ParseFilterExpression(c.Filter);
        cursor->VerifyFilterExpression(filter.get());
        EvaluateExpression(filter.get(), record.data(), cursor.get(), cursor->GetLocaleID(),
                           &TDataCursor::GetExpressionColumnValue);
        ASSERT_FALSE(filter->IsNull);
        std::uint16_t result = 0;
        std::memcpy(&result, filter->Value(), sizeof result);
        EXPECT_EQ(result != 0, c.Result);
    }
}

}  // namespace
