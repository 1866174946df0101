// Evaluation speed of a typical ledger filter over a million in-memory records, as
// a table cursor runs it: parsed and verified once, rewritten for the indexes, then
// evaluated per record with a field callback that copies each field out of the
// record. The items-per-second figure is records per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using namespace vovida;

// With the values MakeRecords draws, about one record in six passes the year test and 11 of 13 of
// those pass the period test, so some 14 percent satisfy both.
constexpr const char* kFilter = "(GLYear = 2024) AND (GLPeriod >= 3) AND (Amount <> 0)";
constexpr std::size_t kRecordCount = 1000000;

// The fields of a record: each a null-flag byte followed by its stored value.
struct TField {
    const char* Name;
    std::uint8_t Type;
    std::uint8_t Subtype;
    std::uint32_t Offset;  // of the null flag
};
// A field's position here fixes its number, and each offset follows from the sizes before it:
// GLYear takes a flag and 4 bytes (0 to 4), GLPeriod a flag and 2 (5 to 7), Amount a flag and 8 (8
// to 16). MakeRecords writes these same offsets as literals, so change both together.
constexpr TField kFields[] = {
    {"GLYear", kTypeInteger, kSubtypeNone, 0},
    {"GLPeriod", kTypeSmallInt, kSubtypeNone, 5},
    {"Amount", kTypeFloat, kSubtypeCurrency, 8},
};
constexpr std::size_t kRecordSize = 17;

// The fixed seed gives the same records on every run; adding or reordering a draw changes all data
// after it.
std::vector<std::uint8_t> MakeRecords() {
    std::vector<std::uint8_t> records(kRecordCount * kRecordSize);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        std::uint8_t* r = records.data() + i * kRecordSize;
        r[0] = 1;
        PutLE32(r + 1, static_cast<std::uint32_t>(2020 + random() % 6));
        r[5] = 1;
        PutLE16(r + 6, static_cast<std::uint16_t>(1 + random() % 13));
        const bool zero = random() % 10 == 0;
        r[8] = random() % 50 == 0 ? 0 : 1;  // a few NULL amounts
        // A NULL amount still gets a value here; only its flag byte marks it.
        PutLEDouble(r + 9, zero ? 0.0 : static_cast<double>(random() % 1000000) / 100.0);
    }
    return records;
}

void ReadField(TExpressionOwner*, const void* Record, TExpToken& Column) {
    // Field numbers start at 1, as Resolve assigns them, so a column must be resolved before it is
    // read.
    const TField& field = kFields[Column.FieldNumber - 1];
    const auto* r = static_cast<const std::uint8_t*>(Record) + field.Offset;
    Column.IsNull = r[0] == 0;
    // Values lie unaligned after their flag bytes, hence the byte copy; Size comes from Resolve.
    std::memcpy(Column.Value(), r + 1, Column.Size);
}

bool Resolve(TExpressionQuery*, TExpToken& Column) {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        if (Column.Name != kFields[i].Name) continue;
        Column.FieldNumber = static_cast<std::uint16_t>(i + 1);
        Column.Type = kFields[i].Type;
        Column.Subtype = kFields[i].Subtype;
        Column.Size = FixedTypeValueSize(kFields[i].Type);
        return true;
    }
    return false;
}

// Builds a fresh tree on each call, because evaluation writes field values and results into the
// tokens.
TExpressionTree VerifiedFilter() {
    TExpressionParser parser;
    parser.Context = "filter expression";
    parser.SetText(kFilter);
    parser.NextToken();
    TExpressionTree tree = parser.ParseExpression(AllowPredicates);
    TExpressionVerifier verifier;
    verifier.Context = "filter expression";
    verifier.SetColumnResolver(nullptr, &Resolve);
    verifier.VerifyExpression(tree.get(), true, true);
    return tree;
}

void RunFilter(benchmark::State& State, TExpToken* Filter) {
    // Built on the first call and shared by both benchmarks, outside the timed loop.
    static const std::vector<std::uint8_t> records = MakeRecords();
    std::size_t matched = 0;
    for (auto _ : State) {
        // Restarted for each pass, so the counter reports the matches of one pass; both benchmarks
        // should show the same number.
        matched = 0;
        for (std::size_t i = 0; i < kRecordCount; ++i) {
            EvaluateExpression(Filter, records.data() + i * kRecordSize, nullptr, 0, &ReadField);
            if (GetLE16(Filter->Value()) != 0) ++matched;
        }
        benchmark::DoNotOptimize(matched);
    }
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * kRecordCount));
    State.counters["matched"] = static_cast<double>(matched);
}

void BM_LedgerFilter(benchmark::State& State) {
    TExpressionTree filter = VerifiedFilter();
    RunFilter(State, filter.get());
}

void BM_LedgerFilterRewritten(benchmark::State& State) {
    TExpressionTree verified = VerifiedFilter();
    TExpressionTree filter =
        OptimizeExpression(verified.get(), nullptr, &ReadField, false, false, 0);
    RunFilter(State, filter.get());
}

// One pass covers a million records, so a time of 50 ms means 50 ns per record.
BENCHMARK(BM_LedgerFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerFilterRewritten)->Unit(benchmark::kMillisecond);

}  // namespace
