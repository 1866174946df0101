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
enum : std::int16_t { fName = 1, fQty, fDay, fPrice, fFlag };

const char* const kNames[] = {"", "a", "ab", "abc", "b", "ba", "B", "Ab", "AB", "c", "ca", "a_b"};
const char* const kDates[] = {"2021-06-01", "2021-06-02", "2021-06-03", "2021-06-04"};
const double kPrices[] = {-1.5, 0, 2.25, 10};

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
        TIndexDefinition text;
        text.FieldNumbers[0] = fName;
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
    }

    std::string Constant(int Column) {
        if (Chance(8)) return "NULL";
        switch (Column) {
            case fName: {
                static const char* const texts[] = {"a", "ab", "b", "B", "abc", "c", "AB", "bb"};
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
            case 11: return Chance(50) ? "1 = 1" : "1 = 0";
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
// prepares it, holds when evaluated record by record.
IDs EvaluateEverywhere(TDataCursor& Reference, const std::string& Text, bool NoPartialCompare,
                       bool CaseInsensitive) {
    TExpressionTree parsed = Reference.ParseFilterExpression(Text);
    Reference.VerifyFilterExpression(parsed.get());
    Reference.NormalizeFilterComparison(parsed.get());
    TExpressionTree tree =
        OptimizeExpression(parsed.get(), &Reference, &TDataCursor::GetExpressionColumnValue,
                           NoPartialCompare, CaseInsensitive, Reference.GetLocaleID());
    IDs ids;
    Bytes record(static_cast<std::size_t>(Reference.GetRecordBufferSize()));
    Reference.SetToBegin();
    while (Reference.GetNextRecord(record.data()) == 0) {
        EvaluateExpression(tree.get(), record.data(), &Reference, Reference.GetLocaleID(),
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

std::int32_t SeedCount() {
    if (const char* text = std::getenv("OSTREL_FILTER_SEEDS")) return std::max(1, std::atoi(text));
    return 24;
}

class RandomFilterTest : public CursorTest {};

// Index answers and record-by-record answers select the same records: plain,
// through estimates and reordering, with a range, behind a callback filter built
// only over what the text passes, and again after the cursor's own writes, when
// the visible records, count and key list equal a fresh activation's.
TEST_F(RandomFilterTest, IndexesAndRecordTestsSelectTheSameRecords) {
    started.Engine.TableFilterIndexThreshhold = 20;
    for (std::int32_t seed = 1; seed <= SeedCount(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandomTable random(static_cast<std::uint32_t>(seed));
        const std::string table = "Rnd" + std::to_string(seed);
        CreateTable(random.Definition(), table);
        auto cursor = OpenCursor(table);
        auto reference = OpenCursor(table);
        reference->SwitchIndex(kNoActiveIndex);
        Bytes record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        const int count = 60 + random.Pick(120);
        for (int n = 0; n < count; ++n) {
            cursor->InitRecordBuffer(record.data());
            TRandomTable::Fill(*cursor, record.data(), random.RandomValues());
            cursor->AppendRecord(record.data(), true, false, false, false, true);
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
                cursor->SetToBegin();
                for (int step = 0; step < 2; ++step) {
                    if (cursor->GetNextRecord(record.data()) != 0) break;
                    if (step == 0) {
                        cursor->GetCurrentRecord(record.data(), true);
                        TRandomTable::Fill(*cursor, record.data(), random.RandomValues());
                        cursor->ModifyRecord(record.data(), true, false, true);
                    } else {
                        cursor->DeleteRecord(record.data(), true);
                    }
                }
                const IDs after = Sorted(VisibleForward(*cursor));
                // A fresh cursor with the same order, range and filters.
                auto fresh = OpenCursor(table);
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
    }
}

}  // namespace
