// The kept values of an IN (SELECT ...) sub-query count whole-number keys alike
// whether they lie close together (a table indexed by the key) or far apart (a
// search of the sorted keys), at the ends of the 64-bit range too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/sql/sub_query_values.h"

namespace vovida {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

void SetLargeInt(TExpToken& Token, std::int64_t Value) {
    Token.IsNull = false;
    Token.Type = kTypeLargeInt;
    Token.SetValueSize(8);
    PutLE64(Token.Value(), static_cast<std::uint64_t>(Value));
}

TEST(SubQueryValuesTest, WholeNumbersCountAsTheirEqualsCloseTogetherOrFarApart) {
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> Values;
    };
    std::vector<std::int64_t> ids;  // row IDs with gaps and repeats, as a detail table's
    for (std::int64_t i = 1; i <= 3000; ++i)
        if (i % 7 != 0) ids.insert(ids.end(), static_cast<std::size_t>(i % 3 + 1), i);
    std::vector<std::int64_t> many(300, 5);  // past what the table of close keys counts
    for (std::int64_t i = 1; i <= 10; ++i) many.insert(many.end(), static_cast<std::size_t>(i == 6 ? 255 : 1), i);
    const std::vector<TCase> cases = {
        {"row IDs with gaps and repeats", ids},
        {"negatives and zero", {-5, -5, -1, 0, 0, 0, 3, 40}},
        {"one key held many times", many},
        {"one value", {kMax}},
        {"close together at the top", {kMax - 2, kMax, kMax, kMax - 9}},
        {"close together at the bottom", {kMin, kMin + 3, kMin + 3}},
        {"far apart", {-1000000000000, 7, 7, 123456789012345}},
        {"both ends", {kMin, 0, kMax}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSubQueryValues values(kTypeLargeInt, 0);
        TExpToken token;
        for (const std::int64_t v : c.Values) {
            SetLargeInt(token, v);
            values.Add(token);
        }
        token.IsNull = true;
        values.Add(token);
        values.Seal();

        std::vector<std::int64_t> probes = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
        for (const std::int64_t v : c.Values) {
            probes.push_back(v);
            if (v > kMin) probes.push_back(v - 1);
            if (v < kMax) probes.push_back(v + 1);
        }
        for (const std::int64_t probe : probes) {
            SetLargeInt(token, probe);
            const auto expected = std::count(c.Values.begin(), c.Values.end(), probe);
            EXPECT_EQ(values.Count(token), std::optional<std::int32_t>(static_cast<std::int32_t>(expected)))
                << "probe " << probe;
        }
        token.IsNull = true;
        EXPECT_EQ(values.Count(token), std::optional<std::int32_t>(1)) << "a NULL equals the NULL";
    }
}

}  // namespace
}  // namespace vovida
