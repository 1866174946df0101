// Filters of a table cursor: random tables and random filter texts whose visible
// records must equal a plain evaluation of the text on every record, whatever the
// indexes answer; rating and reordering as the SQL plan shows them; counting a key
// range from two descents; the filter list's errors; the key list of a small
// result; the upkeep through the cursor's own writes; the read lock given back
// during a long record-by-record build; Locate through a temporary filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "tests/support/child_process.h"
#include "tests/support/sampling.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;
using IDs = std::vector<std::int32_t>;

// ---------------------------------------------------------------------------
// A random table and random filter texts

// The "Rnd" table.
enum : std::int16_t { fName = 1, fQty, fDay, fPrice, fFlag, fNotes };

const char* const kNames[] = {"", "a", "ab", "abc", "b", "ba", "B", "Ab", "AB", "c", "ca", "a_b"};
const char* const kDates[] = {"2021-06-01", "2021-06-02", "2021-06-03", "2021-06-04"};
const double kPrices[] = {-1.5, 0, 2.25, 10};
const char* const kNotes[] = {"red cat",           "the blue dog", "Cats and dogs, do'nt",
                              "a red red rose",    "dog",          "catalog of the reds",
                              "The cat's red dog"};

std::int32_t DayOf(const char* Text) {
    return DateTimeToTimeStamp(ParseCanonicalDate(Text)).Date;
}

// The values of one record; a negative choice is NULL.
struct TValues {
    int Name = 0;  // into kNames; 0 is NULL (the empty string)
    int Qty = -1;
    int Day = -1;
    int Price = -1;
    int Flag = -1;
    int Notes = -1;
};

class TRandomTable {
  public:
    explicit TRandomTable(std::uint32_t Seed) : random(Seed) {}

    int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(random); }
    bool Chance(int Percent) { return Pick(100) < Percent; }

    TTableDefinition Definition() {
        TTableDefinition definition = MakeDefinition({
            MakeField("Name", kTypeString, 6),
            MakeField("Qty", kTypeInteger),
            MakeField("Day", kTypeDate),
            MakeField("Price", kTypeFloat),
            MakeField("Flag", kTypeBoolean),
            MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
        });
        definition.Locale = Chance(50) ? 0 : 1033;
        auto add = [&](TIndexDefinition index) {
            if (!Chance(60)) return;
            if (Chance(30)) index.Compression = icFull;
            definition.SecondaryIndexes.push_back(index);
        };
        add(MakeIndex("ByName", {fName}));
        TIndexDefinition noCase = MakeIndex("ByNameNoCase", {fName});
        noCase.CaseInsensitive = true;
        add(noCase);
        add(MakeIndex("ByQty", {fQty}));
        TIndexDefinition descending = MakeIndex("ByQtyDown", {fQty});
        descending.Descending = true;
        descending.DescendingFields[0] = true;
        add(descending);
        add(MakeIndex("ByDay", {fDay}));
        add(MakeIndex("ByPrice", {fPrice}));
        add(MakeIndex("ByFlag", {fFlag}));
        add(MakeIndex("ByQtyName", {fQty, fName}));
        TIndexDefinition nameDown = MakeIndex("ByNameDown", {fName, fQty});
        nameDown.DescendingFields[0] = true;
        add(nameDown);
        // Equalities on both leading fields take one range of these.
        add(MakeIndex("ByDayQty", {fDay, fQty}));
        TIndexDefinition qtyDay = MakeIndex("ByQtyDownDay", {fQty, fDay, fPrice});
        qtyDay.DescendingFields[0] = true;
        add(qtyDay);
        TIndexDefinition text;
        text.FieldNumbers[0] = fName;
        text.FieldNumbers[1] = fNotes;
        definition.TextIndex = text;
        return definition;
    }

    TValues RandomValues() {
        TValues v;
        v.Name = Chance(15) ? 0 : 1 + Pick(std::size(kNames) - 1);
        v.Qty = Chance(15) ? -1 : Pick(6);
        v.Day = Chance(15) ? -1 : Pick(std::size(kDates));
        v.Price = Chance(15) ? -1 : Pick(std::size(kPrices));
        v.Flag = Chance(15) ? -1 : Pick(2);
        v.Notes = Chance(20) ? -1 : Pick(std::size(kNotes));
        return v;
    }

    static void Fill(TDataCursor& Cursor, std::uint8_t* Record, const TValues& V) {
        Cursor.WriteFieldValue(fName, Record, V.Name == 0, false, kNames[V.Name]);
        const std::int32_t qty = V.Qty - 2;
        Cursor.WriteFieldValue(fQty, Record, V.Qty < 0, false, &qty);
        const std::int32_t day = V.Day < 0 ? 0 : DayOf(kDates[V.Day]);
        Cursor.WriteFieldValue(fDay, Record, V.Day < 0, false, &day);
        const double price = V.Price < 0 ? 0 : kPrices[V.Price];
        Cursor.WriteFieldValue(fPrice, Record, V.Price < 0, false, &price);
        const std::uint16_t flag = static_cast<std::uint16_t>(std::max(V.Flag, 0));
        Cursor.WriteFieldValue(fFlag, Record, V.Flag < 0, false, &flag);
        if (V.Notes < 0) return;
        const std::string notes = kNotes[V.Notes];
        Cursor.OpenBlob(fNotes, Record, false, false, bmReadWrite);
        Cursor.TruncateBlob(fNotes, Record, false, 0);
        Cursor.WriteBlob(fNotes, Record, false, static_cast<std::int32_t>(notes.size()),
                         notes.data(), 0);
    }

    std::string Constant(int Column) {
        if (Chance(8)) return "NULL";
        switch (Column) {
            case fName: {
                // '' is the NULL text, which texts put in order take as the empty one.
                static const char* const texts[] = {"a", "ab", "b", "B", "abc", "c", "AB", "bb", ""};
                return std::string("'") + texts[Pick(std::size(texts))] + "'";
            }
            case fQty: return std::to_string(Pick(7) - 3);
            case fDay: return std::string("'") + kDates[Pick(std::size(kDates))] + "'";
            case fPrice: {
                static const char* const numbers[] = {"-1.5", "0", "2.25", "10", "3"};
                return numbers[Pick(std::size(numbers))];
            }
            default: return Chance(50) ? "TRUE" : "FALSE";
        }
    }

    std::string Atom() {
        static const char* const columns[] = {"", "Name", "Qty", "Day", "Price", "Flag"};
        static const char* const operators[] = {"=", "<>", "<", ">", "<=", ">="};
        const int column = 1 + Pick(5);
        const std::string name = columns[column];
        if (column == fFlag) {
            // Booleans compare only for equality.
            static const char* const tests[] = {"Flag", "NOT Flag", "Flag = TRUE", "Flag <> FALSE",
                                                "Flag = NULL", "Flag IS NOT NULL", "Flag = FALSE"};
            return tests[Pick(std::size(tests))];
        }
        switch (Pick(16)) {
            case 0: return name + " IN (" + Constant(column) + ", " + Constant(column) + ")";
            case 1: return name + " NOT IN (" + Constant(column) + ", " + Constant(column) + ")";
            case 2:
                return name + (Chance(50) ? " BETWEEN " : " NOT BETWEEN ") + Constant(column) +
                       " AND " + Constant(column);
            case 3: return name + (Chance(50) ? " IS NULL" : " IS NOT NULL");
            case 4: {
                static const char* const prefixes[] = {"'a*'", "'ab*'", "'B*'", "'*'", "'c*'"};
                return std::string("Name ") + (Chance(50) ? "= " : "<> ") +
                       prefixes[Pick(std::size(prefixes))];
            }
            case 5: {
                static const char* const patterns[] = {"'a%'", "'A%'", "'%b'", "'a_%'", "'%'"};
                return std::string("Name ") + (Chance(50) ? "LIKE " : "NOT LIKE ") +
                       patterns[Pick(std::size(patterns))];
            }
            case 6:
                return std::string(Chance(50) ? "UPPER(Name) " : "LOWER(Name) ") +
                       operators[Pick(6)] + (Chance(50) ? " UPPER('ab')" : " LOWER('Ab')");
            case 7: return Constant(column) + " " + operators[Pick(6)] + " " + name;
            case 8: return std::string("Qty + 1 ") + operators[Pick(6)] + " 2";
            case 9: return std::string("RecordID ") + operators[Pick(6)] + " " + std::to_string(Pick(40));
            case 10: {
                static const char* const searches[] = {"'ab'", "'a* b'", "'the'", "'*'",
                                                       "'ca* AB'", "'zz'", "''"};
                return std::string("TEXTSEARCH(") + searches[Pick(std::size(searches))] +
                       " IN Name)";
            }
            case 12: {
                static const char* const searches[] = {"'cat'",   "'red dog'", "'do*'", "'the'",
                                                       "'cat*'",  "'REDS'",    "'dont'", "'th*'",
                                                       "'c* r*'", "'rose*'"};
                return std::string(Chance(80) ? "" : "NOT ") + "TEXTSEARCH(" +
                       searches[Pick(std::size(searches))] + " IN Notes)";
            }
            case 13: return "TEXTOCCURS('red' IN Notes) > 1";
            case 11: return Chance(50) ? "1 = 1" : "1 = 0";
            case 14: {
                // A chain of equalities, now and then with a second one on a field
                // or another condition.
                std::string chain = "Qty = " + Constant(fQty) + " AND Day = " + Constant(fDay);
                if (Chance(30)) chain += " AND Qty = " + Constant(fQty);
                if (Chance(40)) chain = "(" + chain + ") AND (" + Atom() + ")";
                return chain;
            }
            default: return name + " " + operators[Pick(6)] + " " + Constant(column);
        }
    }

    std::string Condition(int Depth) {
        if (Depth <= 0 || Chance(35)) return Atom();
        switch (Pick(5)) {
            case 0: return "NOT (" + Condition(Depth - 1) + ")";
            case 1:
            case 2: return "(" + Condition(Depth - 1) + ") OR (" + Condition(Depth - 1) + ")";
            default: return "(" + Condition(Depth - 1) + ") AND (" + Condition(Depth - 1) + ")";
        }
    }

  private:
    std::mt19937 random;
};

// The RecordIDs the cursor shows, first to last.
IDs VisibleForward(TDataCursor& Cursor) {
    IDs ids;
    Bytes record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) ids.push_back(TDataCursor::GetRecordID(record.data()));
    return ids;
}

IDs VisibleBackward(TDataCursor& Cursor) {
    IDs ids;
    Bytes record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.SetToEnd();
    while (Cursor.GetPriorRecord(record.data()) == 0) ids.push_back(TDataCursor::GetRecordID(record.data()));
    std::reverse(ids.begin(), ids.end());
    return ids;
}

IDs Sorted(IDs Values) {
    std::sort(Values.begin(), Values.end());
    return Values;
}

// The RecordIDs of the records Reference shows for which Text, prepared as a filter
// prepares it, holds when evaluated record by record under Reference's filter locale.
IDs EvaluateEverywhere(TDataCursor& Reference, const std::string& Text, bool NoPartialCompare,
                       bool CaseInsensitive) {
    TExpressionTree parsed = Reference.ParseFilterExpression(Text);
    Reference.VerifyFilterExpression(parsed.get());
    Reference.NormalizeFilterComparison(parsed.get());
    TExpressionTree tree =
        OptimizeExpression(parsed.get(), &Reference, &TDataCursor::GetExpressionColumnValue,
                           NoPartialCompare, CaseInsensitive, Reference.GetFilterLocale());
    IDs ids;
    Bytes record(static_cast<std::size_t>(Reference.GetRecordBufferSize()));
    Reference.SetToBegin();
    while (Reference.GetNextRecord(record.data()) == 0) {
        EvaluateExpression(tree.get(), record.data(), &Reference, Reference.GetFilterLocale(),
                           &TDataCursor::GetExpressionColumnValue);
        if (!tree->IsNull && GetLE16(tree->Value()) != 0)
            ids.push_back(TDataCursor::GetRecordID(record.data()));
    }
    return Sorted(ids);
}

IDs Intersect(const IDs& A, const IDs& B) {
    IDs out;
    std::set_intersection(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(out));
    return out;
}

// The keys of a cursor's filter key list, as bytes.
std::vector<Bytes> KeyListOf(const TDataCursor& Cursor) {
    std::vector<Bytes> keys;
    const TFilterKeyList& list = Cursor.GetFilterKeyList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        keys.emplace_back(list.GetKey(i), list.GetKey(i) + list.GetKeySize());
    return keys;
}

// The seeds to play: OSTREL_FILTER_SEEDS of them (24 by default) from
// OSTREL_FILTER_SEED (1 by default), so that a failing seed can be played alone.
// Of the default seeds the sanitizer build plays one in SeedStride(), which
// part turning with the sample seed (tests/support/sampling.h).
std::int32_t SeedCount() {
    if (const char* text = std::getenv("OSTREL_FILTER_SEEDS")) return std::max(1, std::atoi(text));
    return 24;
}

std::int32_t FirstSeed() {
    if (const char* text = std::getenv("OSTREL_FILTER_SEED")) return std::max(1, std::atoi(text));
    return 1;
}

// Two under the sanitizers, where a seed costs several times as much, unless
// the seeds are given or every case is played (OSTREL_CRASH_FULL=1).
std::int32_t SeedStride() {
    return testsupport::kSanitizedBuild && !std::getenv("OSTREL_FILTER_SEEDS") && !testsupport::FullCrashRun() ? 2 : 1;
}

class RandomFilterTest : public CursorTest {};

// Index answers and record-by-record answers select the same records: plain,
// through estimates and reordering, with a range, behind a callback filter built
// only over what the text passes, under the table's locale or another, and again
// after the cursor's own writes, when the visible records, count and key list
// equal a fresh activation's.
TEST_F(RandomFilterTest, IndexesAndRecordTestsSelectTheSameRecords) {
    started.Engine.TableFilterIndexThreshhold = 20;
    std::int64_t played = 0;  // the seeds played to their end
    for (std::int32_t seed = FirstSeed(); seed < FirstSeed() + SeedCount(); ++seed) {
        if (!testsupport::SampledCase(seed - FirstSeed(), SeedStride())) continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + (SeedStride() > 1 ? ", " + testsupport::SampleNote() : ""));
        TRandomTable random(static_cast<std::uint32_t>(seed));
        const std::string table = "Rnd" + std::to_string(seed);
        // A cache too small for the table makes the walks read from the file.
        started.Engine.MaxTableDataBufferSize = random.Chance(50) ? 2048 : 32768;
        CreateTable(random.Definition(), table);
        auto cursor = OpenCursor(table);
        auto reference = OpenCursor(table);
        reference->SwitchIndex(kNoActiveIndex);
        // Now and then the filters compare texts under the other locale (bytes or
        // English), as those of an SQL statement over a table of another locale do.
        const TLocaleID own = cursor->GetLocaleID();
        const TLocaleID filterLocale = random.Chance(25) ? (own == 0 ? 1033 : 0) : own;
        cursor->SetFilterLocale(filterLocale);
        reference->SetFilterLocale(filterLocale);
        Bytes record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        const int count = 60 + random.Pick(120);
        for (int n = 0; n < count; ++n) {
            cursor->InitRecordBuffer(record.data());
            TRandomTable::Fill(*cursor, record.data(), random.RandomValues());
            cursor->AppendRecord(record.data(), true, false, false, false, true);
            cursor->FreeRecordBlobs(record.data());
        }
        // Deleted slots among the live ones.
        for (int n = 0; n < count / 6; ++n) {
            cursor->SetToRecordNumber(1 + random.Pick(cursor->GetRecordCount()));
            if (cursor->GetCurrentRecord(record.data(), false) == 0)
                cursor->DeleteRecord(record.data(), true);
        }

        for (int round = 0; round < 8; ++round) {
            const std::string text = random.Condition(3);
            const bool noPartial = random.Chance(20);
            const bool noCase = random.Chance(25);
            const bool estimate = random.Chance(50);
            SCOPED_TRACE(text + (noPartial ? " [no partial]" : "") + (noCase ? " [no case]" : "") +
                         (estimate ? " [estimate]" : ""));
            const std::int32_t secondary = cursor->GetSecondaryIndexCount();
            const std::uint8_t index = random.Chance(25)
                                           ? kNoActiveIndex
                                           : static_cast<std::uint8_t>(random.Pick(secondary + 1));
            cursor->SwitchIndex(index);
            Bytes low(record.size());
            Bytes high(record.size());
            const bool ranged =
                index != kNoActiveIndex && random.Chance(30) && cursor->GetRecordCount() > 1;
            if (ranged) {
                cursor->SetToRecordNumber(1 + random.Pick(cursor->GetRecordCount()));
                cursor->GetCurrentRecord(low.data(), false);
                cursor->SetToRecordNumber(1 + random.Pick(cursor->GetRecordCount()));
                cursor->GetCurrentRecord(high.data(), false);
                cursor->SetRange(false, low.data(), 0, high.data(), 0);
            }
            const IDs shown = Sorted(VisibleForward(*cursor));
            TFilter* filter = cursor->AddFilter(0, text, noPartial, noCase, estimate, false, nullptr,
                                                true, nullptr);
            const IDs passing = EvaluateEverywhere(*reference, text, noPartial, noCase);
            IDs expected = Intersect(shown, passing);

            // Half the time a callback filter sees only what the text passes.
            const bool withCallback = random.Chance(40);
            std::set<std::int32_t> asked;
            bool askedOutside = false;
            if (withCallback) {
                cursor->AddFilter(
                    0, std::nullopt, false, false, false, true,
                    [&](std::intptr_t, std::int32_t, const std::uint8_t* Record, std::int32_t) {
                        const std::int32_t id = TDataCursor::GetRecordID(Record);
                        if (!std::binary_search(passing.begin(), passing.end(), id))
                            askedOutside = true;
                        asked.insert(id);
                        return id % 3 != 0;
                    },
                    false, nullptr);
                IDs kept;
                for (std::int32_t id : expected)
                    if (id % 3 != 0) kept.push_back(id);
                expected = kept;
            }
            cursor->ActivateFilter(nullptr);
            EXPECT_FALSE(askedOutside) << "the callback saw a record the text rejects";
            const IDs forward = VisibleForward(*cursor);
            EXPECT_EQ(Sorted(forward), expected) << "level " << int(filter->OptimizeLevel);
            EXPECT_EQ(VisibleBackward(*cursor), forward);
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));

            if (random.Chance(50)) {
                // The cursor's own writes: an append, a change of a visible record, a
                // deletion.
                cursor->InitRecordBuffer(record.data());
                TRandomTable::Fill(*cursor, record.data(), random.RandomValues());
                cursor->AppendRecord(record.data(), true, false, false, false, true);
                cursor->FreeRecordBlobs(record.data());
                cursor->SetToBegin();
                for (int step = 0; step < 2; ++step) {
                    if (cursor->GetNextRecord(record.data()) != 0) break;
                    if (step == 0) {
                        cursor->GetCurrentRecord(record.data(), true);
                        TRandomTable::Fill(*cursor, record.data(), random.RandomValues());
                        cursor->ModifyRecord(record.data(), true, false, true);
                        cursor->FreeRecordBlobs(record.data());
                    } else {
                        cursor->DeleteRecord(record.data(), true);
                    }
                }
                const IDs after = Sorted(VisibleForward(*cursor));
                // A fresh cursor with the same order, range and filters.
                auto fresh = OpenCursor(table);
                fresh->SetFilterLocale(filterLocale);
                fresh->SwitchIndex(index);
                if (ranged) fresh->SetRange(false, low.data(), 0, high.data(), 0);
                const IDs freshShown = Sorted(VisibleForward(*fresh));
                fresh->AddFilter(0, text, noPartial, noCase, estimate, false, nullptr, true,
                                 nullptr);
                if (withCallback)
                    fresh->AddFilter(
                        0, std::nullopt, false, false, false, true,
                        [](std::intptr_t, std::int32_t, const std::uint8_t* Record, std::int32_t) {
                            return TDataCursor::GetRecordID(Record) % 3 != 0;
                        },
                        false, nullptr);
                fresh->ActivateFilter(nullptr);
                IDs freshExpected =
                    Intersect(freshShown, EvaluateEverywhere(*reference, text, noPartial, noCase));
                if (withCallback)
                    freshExpected.erase(std::remove_if(freshExpected.begin(), freshExpected.end(),
                                                       [](std::int32_t id) { return id % 3 == 0; }),
                                        freshExpected.end());
                EXPECT_EQ(after, freshExpected) << "after the cursor's own writes";
                EXPECT_EQ(Sorted(VisibleForward(*fresh)), freshExpected);
                EXPECT_EQ(cursor->GetRecordCount(), fresh->GetRecordCount());
                // Upkeep keeps a list it has; a fresh activation makes one by the
                // threshold.
                if (!fresh->GetFilterKeyList().IsEmpty() && !cursor->GetFilterKeyList().IsEmpty()) {
                    EXPECT_EQ(KeyListOf(*cursor), KeyListOf(*fresh));
                }
            }
            cursor->DropFilter(nullptr, false);
            if (cursor->IsRangeActive()) cursor->ResetRange();
            if (HasFailure()) return;
        }
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, testsupport::SampledCount(SeedCount(), SeedStride())), "");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Rating, reordering and the index choice

// The "Rate" table: A = n, B = n mod 10, C = n mod 100, S = "s<n>", T = "t<n>" for
// n = 1..1000, records of about 1,000 bytes. B is only ever a second key field; A
// starts two indexes of different sizes; T has only a case-insensitive index; S is
// in the text index.
enum : std::int16_t { rA = 1, rB, rC, rS, rT, rPad, rPad2 };
enum : std::uint8_t { iAS = 1, iA, iCB, iS, iT, iC };

class FilterRatingTest : public CursorTest {
  protected:
    void SetUp() override {
        TTableDefinition definition = MakeDefinition({
            MakeField("A", kTypeInteger),
            MakeField("B", kTypeInteger),
            MakeField("C", kTypeInteger),
            MakeField("S", kTypeString, 10),
            MakeField("T", kTypeString, 10),
            MakeField("Pad", kTypeString, 480),
            MakeField("Pad2", kTypeString, 480),
        });
        TIndexDefinition byT = MakeIndex("ByT", {rT});
        byT.CaseInsensitive = true;
        definition.SecondaryIndexes = {MakeIndex("ByAS", {rA, rS}), MakeIndex("ByA", {rA}),
                                       MakeIndex("ByCB", {rC, rB}), MakeIndex("ByS", {rS}),
                                       byT, MakeIndex("ByC", {rC})};
        TIndexDefinition text;
        text.FieldNumbers[0] = rS;
        definition.TextIndex = text;
        definition.IndexPageSize = 4096;
        CreateTable(definition, "Rate");
        cursor = OpenExclusive("Rate");
        Bytes record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        for (std::int32_t n = 1; n <= 1000; ++n) {
            cursor->InitRecordBuffer(record.data());
            const std::int32_t b = n % 10;
            const std::int32_t c = n % 100;
            const std::string s = "s" + std::to_string(n);
            const std::string t = "t" + std::to_string(n);
            cursor->WriteFieldValue(rA, record.data(), false, false, &n);
            cursor->WriteFieldValue(rB, record.data(), false, false, &b);
            cursor->WriteFieldValue(rC, record.data(), false, false, &c);
            cursor->WriteFieldValue(rS, record.data(), false, false, s.c_str());
            cursor->WriteFieldValue(rT, record.data(), false, false, t.c_str());
            cursor->WriteFieldValue(rPad, record.data(), false, false, "x");
            cursor->AppendRecord(record.data(), true, false, false, false, true);
        }
    }

    std::unique_ptr<TDataCursor> cursor;
};

TEST_F(FilterRatingTest, LevelsEstimatesAndReorderingFollowTheIndexes) {
    struct TCase {
        const char* Text;
        bool NoCase;
        bool Estimate;
        std::uint8_t Level;
        std::int32_t Count;    // the estimate; -1 unchecked
        bool Rewritten;
        const char* Reordered;  // the condition's text afterwards; nullptr unchecked
    };
    const TCase cases[] = {
        {"B = 5", false, false, 0, -1, false, nullptr},  // only ever a second key field
        {"A = 5", false, true, 2, 1, false, nullptr},
        {"A = 5", true, false, 2, -1, false, nullptr},   // the case flag is for strings
        {"S = 's5'", true, false, 0, -1, false, nullptr},  // S has no case-insensitive index
        {"T = 't5'", true, true, 2, 1, false, nullptr},
        {"T = 't5'", false, false, 0, -1, false, nullptr},
        {"A <> 5", false, true, 2, 999, false, nullptr},
        {"S <> 's1*'", false, false, 1, -1, false, nullptr},
        {"NOT (A = 5)", false, false, 1, -1, false, nullptr},
        {"A = 5 OR B = 1", false, false, 0, -1, false, nullptr},
        {"A = 5 OR C = 7", false, true, 2, 11, false, nullptr},
        {"S <> 's1*' OR S <> 's2*'", false, false, 1, -1, false, nullptr},
        {"1 = 0", false, false, 2, -1, false, nullptr},
        {"TEXTSEARCH('s5' IN S)", false, true, 2, 0, false, nullptr},
        {"TEXTSEARCH('t5' IN T)", false, false, 0, -1, false, nullptr},
        {"NOT TEXTSEARCH('s5' IN S)", false, false, 1, -1, false, nullptr},
        {"A > 900", false, true, 2, 100, false, nullptr},
        {"A BETWEEN 10 AND 19", false, true, 2, 19, false, nullptr},  // the smaller end
        {"A IN (1, 2, 3)", false, true, 2, 3, false, nullptr},
        {"100 < A", false, true, 2, 900, false, "A > 100"},
        {"B = 5 AND A = 7", false, false, 1, -1, true, "A = 7 AND B = 5"},
        {"B = 5 AND (C = 1 AND A = 7)", false, false, 1, -1, true, nullptr},
        {"A = 7 AND B = 5", false, false, 1, -1, false, "A = 7 AND B = 5"},
        // Reading the 10 records of C = 10 and testing A on each costs less than
        // A's range of 990 keys: A is demoted and the AND is partial.
        {"A > 10 AND C = 10", false, true, 1, 10, true, "C = 10 AND A > 10"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* filter =
            cursor->AddFilter(0, c.Text, false, c.NoCase, c.Estimate, false, nullptr, true, nullptr);
        EXPECT_EQ(filter->OptimizeLevel, c.Level);
        if (c.Count >= 0) {
            EXPECT_EQ(filter->Expression->EstimatedRecordCount, c.Count);
        }
        EXPECT_EQ(filter->Rewritten, c.Rewritten);
        if (c.Reordered) {
            EXPECT_EQ(ExpressionToText(filter->Expression), c.Reordered);
        }
        EXPECT_EQ(cursor->GetActiveIndex(), 0);  // rating leaves the active index
        cursor->DropFilter(filter, false);
    }
}

TEST_F(FilterRatingTest, TheSmallestIndexStartingWithTheFieldIsChosen) {
    // ByAS and ByA start with A: ByA's keys are smaller. ByCB and ByC start with C.
    EXPECT_TRUE(cursor->SelectIndexForField(rA, false));
    EXPECT_EQ(cursor->GetActiveIndex(), iA);
    EXPECT_TRUE(cursor->SelectIndexForField(rC, true));
    EXPECT_EQ(cursor->GetActiveIndex(), iC);
    EXPECT_FALSE(cursor->SelectIndexForField(rB, false));
    EXPECT_EQ(cursor->GetActiveIndex(), iC);
    EXPECT_FALSE(cursor->SelectIndexForField(rT, false));
    EXPECT_TRUE(cursor->SelectIndexForField(rT, true));
    EXPECT_EQ(cursor->GetActiveIndex(), iT);
}

TEST_F(FilterRatingTest, ConstantAndTextSearchConditionsSelectWithoutReadingRecords) {
    // A failing callback after them shows that no record was read for them.
    struct TCase {
        const char* Text;
        std::int32_t Count;
    };
    const TCase cases[] = {{"1 = 0", 0},
                           {"1 = 1", 1000},
                           {"TEXTSEARCH('s5' IN S)", 1},
                           {"TEXTSEARCH('s5*' IN S)", 111},
                           {"TEXTSEARCH('the' IN S)", 1000},
                           {"TEXTSEARCH('*' IN S)", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* filter = cursor->AddFilter(0, c.Text, false, false, false, false, nullptr, true,
                                            nullptr);
        cursor->ActivateFilter(filter);
        EXPECT_EQ(cursor->GetRecordCount(), c.Count);
        cursor->DropFilter(filter, false);
    }
}

// ---------------------------------------------------------------------------
// Counting a range of keys

// Appends N = 1..Count through Cursor, an exclusive cursor on a table of
// NumbersDefinition.
void FillNumbers(TDataCursor& Cursor, std::int32_t Count) {
    Bytes record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    for (std::int32_t n = 1; n <= Count; ++n) {
        Cursor.InitRecordBuffer(record.data());
        Cursor.WriteFieldValue(1, record.data(), false, false, &n);
        Cursor.AppendRecord(record.data(), false, false, false, false, false);
    }
}

// One Integer field N with the index "ByN" (slot 1) on it.
TTableDefinition NumbersDefinition() {
    TTableDefinition definition = MakeDefinition({MakeField("N", kTypeInteger)});
    definition.IndexPageSize = 4096;
    definition.SecondaryIndexes = {MakeIndex("ByN", {1})};
    return definition;
}

TEST_F(CursorTest, ARangeIsCountedWithoutReadingTheLeavesBetweenItsEnds) {
    started.Engine.MaxTableIndexBufferSize = 16 << 20;
    CreateTable(NumbersDefinition(), "Big");
    auto big = OpenExclusive("Big");
    FillNumbers(*big, 100000);
    big->SwitchIndex(1);
    Bytes record(static_cast<std::size_t>(big->GetRecordBufferSize()));
    auto keyOf = [&](std::int32_t N, bool High) {
        TKeyBuffer key{};
        big->WriteFieldValue(1, record.data(), false, false, &N);
        big->BuildKey(record.data(), key.data());
        if (High)
            big->FillKeyHigh(key.data(), 6);
        else
            big->FillKeyLow(key.data(), 6);
        return key;
    };
    const TKeyBuffer low = keyOf(1000, false);
    const TKeyBuffer high = keyOf(99000, true);
    // Every leaf strictly between the two ends loses its entries in the cache: a
    // count that read one would fail on it.
    TPage* page = nullptr;
    std::int32_t number = big->GetRootPage();
    for (;;) {
        ASSERT_TRUE(big->GetIndexPage(number, page));
        const bool leaf = page->IsLeaf();
        const std::int32_t child = leaf ? 0 : page->GetEntryPointer(1);
        big->ReleaseIndexPage(page);
        if (leaf) break;
        number = child;
    }
    std::int32_t emptied = 0;
    for (; number != 0;) {
        ASSERT_TRUE(big->GetIndexPage(number, page));
        const std::int32_t next = page->GetNextPage();
        const std::int32_t count = page->GetKeyCount();
        if (big->CompareKeys(page->GetEntryKey(1), low.data(), 9) > 0 &&
            big->CompareKeys(page->GetEntryKey(count), high.data(), 9) < 0) {
            page->SetKeyCount(0);
            ++emptied;
        }
        big->ReleaseIndexPage(page);
        number = next;
    }
    ASSERT_GT(emptied, 100);
    EXPECT_EQ(big->CountKeysInRange(low.data(), high.data()), 98001);
    EXPECT_EQ(big->CountKeysInRange(high.data(), low.data()), 0);
    big->DiscardBuffers(false, true, true);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The filter list, the key list, re-evaluation, Locate and failures

// "Items" with ID = n and Amount = n * 10 for n = 1..20, an index on Amount.
enum : std::uint8_t { iAmount = 1 };

class FilterListTest : public CursorTest {
  protected:
    void SetUp() override {
        TTableDefinition definition = enginetest::ItemsDefinition();
        definition.SecondaryIndexes = {MakeIndex("ByAmount", {2})};
        CreateTable(definition);
        cursor = OpenCursor();
        for (std::int32_t n = 1; n <= 20; ++n) enginetest::PostItem(*cursor, n, n * 10);
    }
    TFilter* Add(const char* Text) {
        return cursor->AddFilter(0, Text, false, false, false, false, nullptr, true, nullptr);
    }
    IDs ItemIDs(TDataCursor& C) {
        IDs ids;
        Bytes record(static_cast<std::size_t>(C.GetRecordBufferSize()));
        C.SetToBegin();
        while (C.GetNextRecord(record.data()) == 0) {
            std::int32_t id = 0;
            bool isNull = false;
            C.ReadFieldValue(1, record.data(), isNull, &id);
            ids.push_back(id);
        }
        return ids;
    }

    std::unique_ptr<TDataCursor> cursor;
};

TEST_F(FilterListTest, TheListRefusesWhatItCannotHoldAndLeavesItselfUnchanged) {
    for (int n = 0; n < 64; ++n) Add("ID > 0");
    EXPECT_EQ(CodeOf([&] { Add("ID > 1"); }), VOVIDA_INTERNALLIMIT);
    EXPECT_EQ(cursor->GetFilterCount(), 64);
    cursor->DropFilter(nullptr, false);
    EXPECT_EQ(cursor->GetFilterCount(), 0);
    cursor->DropFilter(nullptr, false);  // nothing to drop
    EXPECT_FALSE(cursor->AreFiltersActive());

    TFilter* filter = Add("ID > 5");
    cursor->DropFilter(filter, false);
    EXPECT_EQ(CodeOf([&] { cursor->DropFilter(filter, false); }), VOVIDA_NOSUCHFILTER);
    auto other = OpenCursor();
    TFilter* foreign =
        other->AddFilter(0, "ID > 5", false, false, false, false, nullptr, true, nullptr);
    EXPECT_EQ(CodeOf([&] { cursor->ActivateFilter(foreign); }), VOVIDA_NOSUCHFILTER);
    EXPECT_EQ(CodeOf([&] { cursor->DeactivateFilter(foreign); }), VOVIDA_NOSUCHFILTER);
    EXPECT_FALSE(cursor->AreFiltersActive());

    struct TCase {
        const char* Text;  // nullptr: neither text, tree nor callback
        const char* Message;
    };
    const TCase cases[] = {
        {"ID + 1", "filter expression must be a boolean expression at line 0, column 0"},
        {"Nothing = 1", "at line 1, column 1"},
        {"ID = 1 OR Nothing > 2", "at line 1, column 11"},
        {"ID = 1 5", "at line 1, column 8"},
        {nullptr, "invalid filter specified at line 0, column 0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text ? c.Text : "(nothing)");
        const EVOVIDAEngineError error = enginetest::Caught([&] {
            cursor->AddFilter(0, c.Text ? std::optional<std::string_view>(c.Text) : std::nullopt,
                              false, false, false, false, nullptr, true, nullptr);
        });
        EXPECT_EQ(error.ErrorCode, VOVIDA_INVALIDFILTER);
        EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
    EXPECT_EQ(cursor->GetFilterCount(), 0);
}

TEST_F(FilterListTest, FiltersCombineInListOrderAndDeactivatingRebuildsNothing) {
    std::int32_t asked = 0;
    std::int32_t highest = 0;  // the highest ID the callback saw
    auto even = [&](std::intptr_t, std::int32_t, const std::uint8_t* Record, std::int32_t) {
        ++asked;
        std::int32_t id = 0;
        bool isNull = false;
        cursor->ReadFieldValue(1, Record, isNull, &id);
        highest = std::max(highest, id);
        return id % 2 == 0;
    };
    TFilter* callback =
        cursor->AddFilter(0, std::nullopt, false, false, false, true, even, false, nullptr);
    TFilter* text = Add("ID <= 10");
    // A filter without AfterPriorFilters goes before those with it.
    EXPECT_EQ(cursor->GetFilter(0), text);
    EXPECT_EQ(cursor->GetFilter(1), callback);
    cursor->ActivateFilter(nullptr);
    EXPECT_GE(asked, 10);
    EXPECT_EQ(highest, 10);  // only the records the text passes
    EXPECT_EQ(ItemIDs(*cursor), (IDs{2, 4, 6, 8, 10}));
    asked = 0;
    cursor->DeactivateFilter(callback);
    cursor->DeactivateFilter(text);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(cursor->AreFiltersActive());
    EXPECT_EQ(cursor->GetRecordCount(), 20);
    // Reactivating one filter builds that one alone.
    cursor->ActivateFilter(text);
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    EXPECT_EQ(asked, 0);
}

TEST_F(FilterListTest, AFailingCallbackFailsTheActivationAndLeavesTheCursorAsItWas) {
    cursor->SwitchIndex(iAmount);
    std::int32_t asked = 0;
    TFilter* filter = cursor->AddFilter(
        0, std::nullopt, false, false, false, false,
        [&](std::intptr_t, std::int32_t, const std::uint8_t*, std::int32_t) -> bool {
            if (++asked == 5) throw std::runtime_error("the handler failed");
            return true;
        },
        false, nullptr);
    EXPECT_THROW(cursor->ActivateFilter(filter), std::runtime_error);
    EXPECT_EQ(cursor->GetActiveIndex(), iAmount);
    EXPECT_FALSE(filter->Active);
    EXPECT_FALSE(cursor->AreFiltersActive());
    EXPECT_FALSE(cursor->GetTable()->GetLocks()->Holds(kTableReadLocked));
    EXPECT_EQ(ItemIDs(*cursor).size(), 20u);
}

// A filter that fails on a record this cursor writes hides the record; the change
// itself is done and is not reported as failed (a trigger error handler would
// otherwise be asked whether to write it once more).
TEST_F(FilterListTest, AFilterFailingOnAWrittenRecordHidesItAndTheChangeStands) {
    TFilter* filter = cursor->AddFilter(
        0, std::nullopt, false, false, false, false,
        [&](std::intptr_t, std::int32_t, const std::uint8_t* Record, std::int32_t) -> bool {
            std::int32_t id = 0;
            bool isNull = false;
            cursor->ReadFieldValue(1, Record, isNull, &id);
            if (id == 99) throw std::runtime_error("the handler failed");
            return true;
        },
        false, nullptr);
    cursor->ActivateFilter(filter);
    EXPECT_NO_THROW(enginetest::PostItem(*cursor, 99, 990));
    EXPECT_EQ(cursor->GetTableRecordCount(), 21);
    EXPECT_EQ(cursor->GetRecordCount(), 20);
    cursor->DropFilter(filter, false);
    EXPECT_EQ(ItemIDs(*cursor).size(), 21u);
}

TEST_F(FilterListTest, AnEmptyTableShowsNothingThroughAFilter) {
    CreateTable(enginetest::ItemsDefinition(), "Empty");
    auto empty = OpenCursor("Empty");
    TFilter* filter =
        empty->AddFilter(0, "ID > 0", false, false, false, false, nullptr, true, nullptr);
    empty->ActivateFilter(filter);
    EXPECT_EQ(empty->GetRecordCount(), 0);
    EXPECT_TRUE(ItemIDs(*empty).empty());
}

TEST_F(FilterListTest, AFilterFollowsTheSourceOfItsDerivedConstants) {
    // "Amount = <derived>", the derived constant folded from Source.
    TExpressionTree source = NewExpToken();
    source->Kind = kNodeConstant;
    source->Type = kTypeInteger;
    source->SetValueSize(4);
    PutLE32(source->Value(), 30);
    TExpressionTree condition = NewExpToken();
    condition->Kind = kNodeBinary;
    condition->Code = kExpEqual;
    condition->Text = "=";
    condition->Type = kTypeBoolean;
    TExpToken* column = NewExpToken().release();
    column->Kind = kNodeColumn;
    column->Name = "Amount";
    column->FieldNumber = 2;
    column->Type = kTypeInteger;
    column->Size = 4;
    TExpToken* constant = NewExpToken().release();
    constant->Kind = kNodeConstant;
    constant->Type = kTypeInteger;
    constant->SetValueSize(4);
    PutLE32(constant->Value(), 50);
    constant->SourceExpression = source.get();
    condition->Left = column;
    condition->Right = constant;
    column->Parent = constant->Parent = condition.get();

    started.Engine.TableFilterIndexThreshhold = 100;
    cursor->SwitchIndex(iAmount);
    TFilter* filter = cursor->AddFilter(0, std::nullopt, false, false, false, false, nullptr,
                                        true, condition.release());
    EXPECT_EQ(filter->OptimizeLevel, kFilterOptimized);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(ItemIDs(*cursor), IDs{5});
    cursor->ReevaluateFilter(filter, 0, &TDataCursor::GetExpressionColumnValue, cursor.get());
    EXPECT_EQ(ItemIDs(*cursor), IDs{3});
    PutLE32(source->Value(), 70);
    cursor->ReevaluateFilter(filter, 0, &TDataCursor::GetExpressionColumnValue, cursor.get());
    EXPECT_EQ(ItemIDs(*cursor), IDs{7});
    // The key list holds keys of the index's own size.
    ASSERT_EQ(cursor->GetFilterKeyList().GetCount(), 1);
    EXPECT_EQ(cursor->GetFilterKeyList().GetKeySize(), cursor->GetKeySize());
}

TEST_F(FilterListTest, LocateWithoutAFittingIndexUsesAFilterItDropsAgain) {
    cursor->SwitchIndex(iAmount);
    Bytes values(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    Bytes found(values.size());
    const std::int16_t fields[] = {1};
    auto locate = [&](std::int32_t ID) {
        cursor->WriteFieldValue(1, values.data(), false, false, &ID);
        return cursor->Locate(1, fields, found.data(), 0, false, values.data());
    };
    ASSERT_TRUE(locate(12));
    EXPECT_EQ(cursor->GetFilterCount(), 0);
    EXPECT_FALSE(cursor->AreFiltersActive());
    Bytes current(values.size());
    ASSERT_EQ(cursor->GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(current, found);
    // Not found: the cursor stays on the record it stood on.
    EXPECT_FALSE(locate(99));
    EXPECT_EQ(cursor->GetFilterCount(), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(current, found);
    EXPECT_EQ(cursor->GetRecordCount(), 20);
}

// A table of 10,000 records, N = 1..10,000, with an index on N.
class FilterKeyListTest : public CursorTest {
  protected:
    void SetUp() override {
        CreateTable(NumbersDefinition(), "Tens");
        FillNumbers(*OpenExclusive("Tens"), 10000);
        cursor = OpenCursor("Tens");
        cursor->SwitchIndex(1);
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    }
    std::int32_t N() {
        std::int32_t n = 0;
        bool isNull = false;
        cursor->GetCurrentRecord(record.data(), false);
        cursor->ReadFieldValue(1, record.data(), isNull, &n);
        return n;
    }

    std::unique_ptr<TDataCursor> cursor;
    Bytes record;
};

TEST_F(FilterKeyListTest, ASmallResultKeepsItsKeysAndIsWalkedThroughThem) {
    // 1 per cent of 10,000 slots: 100 records keep a list, 101 do not.
    TFilter* wide = cursor->AddFilter(0, "N <= 101 AND N > 0", false, false, false, false,
                                      nullptr, true, nullptr);
    cursor->ActivateFilter(wide);
    EXPECT_EQ(cursor->GetRecordCount(), 101);
    EXPECT_TRUE(cursor->GetFilterKeyList().IsEmpty());
    cursor->DropFilter(wide, false);
    TFilter* small = cursor->AddFilter(0, "N > 9900 AND N <> 9950", false, false, false, false,
                                       nullptr, true, nullptr);
    cursor->ActivateFilter(small);
    ASSERT_EQ(cursor->GetFilterKeyList().GetCount(), 99);
    EXPECT_EQ(cursor->GetFilterKeyList().GetKeySize(), cursor->GetKeySize());

    cursor->SetToBegin();
    std::int32_t expected = 9901;
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::int32_t n = 0;
        bool isNull = false;
        cursor->ReadFieldValue(1, record.data(), isNull, &n);
        if (expected == 9950) ++expected;
        ASSERT_EQ(n, expected++);
    }
    EXPECT_EQ(expected, 10001);
    EXPECT_TRUE(cursor->IsEof());
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(N(), 10000);
    // Record numbers are the index's ordinals.
    EXPECT_TRUE(cursor->SetToRecordNumber(9960));
    EXPECT_EQ(N(), 9960);
    EXPECT_FALSE(cursor->SetToRecordNumber(9950));  // hidden: the next visible one
    EXPECT_EQ(N(), 9951);
    EXPECT_FALSE(cursor->SetToRecordNumber(50));  // before the first
    EXPECT_TRUE(cursor->IsBof());
    // Find through the list: a key it holds, and one above them all.
    std::int32_t wanted = 9999;
    cursor->WriteFieldValue(1, record.data(), false, false, &wanted);
    EXPECT_TRUE(cursor->Find(false, record.data(), nullptr, 0, false, 1));
    EXPECT_EQ(N(), 9999);
    wanted = 5;
    cursor->WriteFieldValue(1, record.data(), false, false, &wanted);
    EXPECT_FALSE(cursor->Find(false, record.data(), nullptr, 0, true, 1));
    EXPECT_EQ(N(), 9901);

    // The cursor's own changes keep the list: a record leaves, one comes in.
    cursor->GetCurrentRecord(record.data(), true);
    std::int32_t moved = 10;
    cursor->WriteFieldValue(1, record.data(), false, false, &moved);
    cursor->ModifyRecord(record.data(), true, false, true);
    EXPECT_EQ(cursor->GetFilterKeyList().GetCount(), 98);
    cursor->InitRecordBuffer(record.data());
    std::int32_t added = 20000;
    cursor->WriteFieldValue(1, record.data(), false, false, &added);
    cursor->AppendRecord(record.data(), true, false, false, false, true);
    EXPECT_EQ(cursor->GetFilterKeyList().GetCount(), 99);
    EXPECT_EQ(cursor->GetRecordCount(), 99);
    EXPECT_EQ(N(), 20000);
}

// Pins a refusal of a sound table: switching to an index under a small filter
// gathers the key list by record number before any leaf is current, and those
// reads once took the empty leaf for a damaged index (error 8965).
TEST_F(FilterKeyListTest, SwitchingToAnIndexUnderASmallFilterReadsItsRecordsByNumber) {
    // A cache of a few records: the first hundred are read from the file again
    // when the index is taken.
    cursor.reset();
    started.Engine.MaxTableDataBufferSize = 2048;
    cursor = OpenCursor("Tens");
    TFilter* small = cursor->AddFilter(0, "N <= 100", false, false, false, false, nullptr, true,
                                       nullptr);
    cursor->ActivateFilter(small);
    ASSERT_EQ(cursor->GetRecordCount(), 100);
    const std::int32_t decisions = cursor->ReadAheadDecisions;
    cursor->SwitchIndex(1);
    EXPECT_GT(cursor->ReadAheadDecisions, decisions);
    ASSERT_EQ(cursor->GetFilterKeyList().GetCount(), 100);
    cursor->SetToBegin();
    std::int32_t expected = 1;
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::int32_t n = 0;
        bool isNull = false;
        cursor->ReadFieldValue(1, record.data(), isNull, &n);
        ASSERT_EQ(n, expected++);
    }
    EXPECT_EQ(expected, 101);
}

// ---------------------------------------------------------------------------
// Another process during a long record-by-record build

class FilterLockTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
};

// The build gives the table's read lock back every TableMaxReadLockCount-th part of
// its walk: another process writes meanwhile when the parts are small, and waits
// in vain when the whole walk is one part.
TEST_F(FilterLockTest, ALongBuildLetsAnotherProcessWriteBetweenItsReadLockPeriods) {
    enginetest::CreateItems(dir.path(), 60);
    for (const std::uint16_t periods : {std::uint16_t{60}, std::uint16_t{1}}) {
        SCOPED_TRACE("periods " + std::to_string(periods));
        testsupport::Channel go, done;
        testsupport::ChildProcess writer([&] {
            if (go.Wait() <= 0) return 1;
            enginetest::TFolderUser user(dir.path(), 5, 2, 10);
            const std::uint16_t code = CodeOf([&] {
                enginetest::AppendItem(user.Items, user.Db.Cursor, 1000, 1);
            });
            done.Post(code == 0 ? 1 : 2);
            return 0;
        });
        enginetest::TStartedEngine started;
        started.Engine.TableMaxReadLockCount = periods;
        enginetest::TSessionDatabase db(started.Engine, dir.path());
        // Every read of the cursor holds the table's read lock.
        db.Session->SetStrictChangeDetection(true);
        auto cursor = std::make_unique<TDataCursor>(*db.Database);
        cursor->SetTableName("Items");
        cursor->OpenCursor();
        const std::int32_t before = cursor->GetRecordCount();
        int answer = 0;
        std::int32_t asked = 0;
        TFilter* filter = cursor->AddFilter(
            0, std::nullopt, false, false, false, false,
            [&](std::intptr_t, std::int32_t, const std::uint8_t*, std::int32_t) {
                if (++asked == 20) {
                    go.Post();
                    answer = done.Wait();
                }
                return true;
            },
            false, nullptr);
        cursor->ActivateFilter(filter);
        EXPECT_EQ(answer, periods == 60 ? 1 : 2);
        cursor->Refresh();
        EXPECT_EQ(cursor->GetRecordCount(), before + (periods == 60 ? 1 : 0));
        cursor->CloseCursor(false);
        EXPECT_EQ(writer.Join(), 0);
    }
}

}  // namespace
