// Rows of an engine cursor and of an SQLite statement as texts, for the tests that
// compare the engine's SQL with SQLite: whole numbers in decimal, floats and money
// to four decimals, Booleans as 1 and 0, dates as yyyy-mm-dd, texts and memos as
// their bytes, and NULL as "NULL". Also the small budgets under which those tests
// run their statements a second time (sorting in runs, results in the private
// folder, records read past the caches).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"

namespace sqltest {

using TRows = std::vector<std::vector<std::string>>;

// A float or money value as the comparisons read it: rounded to four decimals.
inline std::string MoneyText(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", std::round(x * 10000.0) / 10000.0 + 0.0);
    return text;
}

// The stored Value of a field of Type as text.
inline std::string FormatValue(std::uint8_t Type, const std::uint8_t* Value) {
    using namespace vovida;
    switch (Type) {
        case kTypeString: return reinterpret_cast<const char*>(Value);
        case kTypeSmallInt: { std::int16_t v; std::memcpy(&v, Value, 2); return std::to_string(v); }
        case kTypeInteger: { std::int32_t v; std::memcpy(&v, Value, 4); return std::to_string(v); }
        case kTypeLargeInt: { std::int64_t v; std::memcpy(&v, Value, 8); return std::to_string(v); }
        case kTypeFloat: { double v; std::memcpy(&v, Value, 8); return MoneyText(v); }
        case kTypeBoolean: return Value[0] ? "1" : "0";
        case kTypeDate: {
            std::int32_t day;
            std::memcpy(&day, Value, 4);
            int year = 0, month = 0, dayOfMonth = 0;
            DecodeDayNumber(day, year, month, dayOfMonth);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dayOfMonth);
            return text;
        }
        default: return "?";
    }
}

// The bytes of the BLOB field FieldNumber of Record, as text.
inline std::string BlobText(vovida::TDataCursor& Cursor, std::int32_t FieldNumber, std::uint8_t* Record) {
    using namespace vovida;
    const std::int32_t size = Cursor.OpenBlob(FieldNumber, Record, true, false, bmRead);
    std::string text(static_cast<std::size_t>(size), '\0');
    Cursor.ReadBlob(FieldNumber, Record, false, size, reinterpret_cast<std::uint8_t*>(text.data()), 0);
    Cursor.FreeBlob(FieldNumber, Record, false);
    return text;
}

// The first Columns columns of every row of Cursor, from its start.
inline TRows ReadRows(vovida::TDataCursor& Cursor, std::size_t Columns) {
    using namespace vovida;
    TRows rows;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    std::vector<std::uint8_t> value(1100);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        std::vector<std::string> row;
        for (std::size_t k = 1; k <= Columns; ++k) {
            const TCursorFieldDef& field = Cursor.GetFieldDefByPosition(static_cast<std::int32_t>(k));
            bool isNull = false;
            std::fill(value.begin(), value.end(), 0);
            if (field.FieldType == kTypeBlob) {
                Cursor.ReadFieldValueByDef(field, record.data(), isNull, nullptr);
                row.push_back(isNull ? "NULL" : BlobText(Cursor, field.FieldNumber, record.data()));
                continue;
            }
            Cursor.ReadFieldValueByDef(field, record.data(), isNull, value.data());
            row.push_back(isNull ? "NULL" : FormatValue(field.FieldType, value.data()));
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows of the SQLite statement Text in the same forms; Error (when given)
// receives SQLite's message when the statement fails, and is empty otherwise.
inline TRows LiteRows(sqlite3* Lite, const std::string& Text, std::string* Error = nullptr) {
    sqlite3_stmt* statement = nullptr;
    TRows rows;
    if (Error) Error->clear();
    if (sqlite3_prepare_v2(Lite, Text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        if (Error) *Error = sqlite3_errmsg(Lite);
        return rows;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int k = 0; k < sqlite3_column_count(statement); ++k) {
            switch (sqlite3_column_type(statement, k)) {
                case SQLITE_NULL: row.push_back("NULL"); break;
                case SQLITE_INTEGER: row.push_back(std::to_string(sqlite3_column_int64(statement, k))); break;
                case SQLITE_FLOAT: row.push_back(MoneyText(sqlite3_column_double(statement, k))); break;
                default:
                    row.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, k)),
                                              static_cast<std::size_t>(sqlite3_column_bytes(statement, k))));
            }
        }
        rows.push_back(row);
    }
    if (step != SQLITE_DONE && Error) *Error = sqlite3_errmsg(Lite);
    sqlite3_finalize(statement);
    return rows;
}

// STDDEV(x) for SQLite: the sample standard deviation of the non-NULL values,
// NULL without any, 0 for one. False when SQLite refused the function.
inline bool AddLiteStdDev(sqlite3* Lite) {
    auto step = [](sqlite3_context* Context, int, sqlite3_value** Values) {
        if (sqlite3_value_type(Values[0]) == SQLITE_NULL) return;
        auto* sums = static_cast<double*>(sqlite3_aggregate_context(Context, 3 * sizeof(double)));
        if (!sums) return;
        const double x = sqlite3_value_double(Values[0]);
        sums[0] += 1;
        sums[1] += x;
        sums[2] += x * x;
    };
    auto finish = [](sqlite3_context* Context) {
        const auto* sums = static_cast<const double*>(sqlite3_aggregate_context(Context, 0));
        if (!sums || sums[0] == 0) {
            sqlite3_result_null(Context);
            return;
        }
        const double n = sums[0];
        const double v = std::max(0.0, sums[2] - sums[1] * sums[1] / n);
        sqlite3_result_double(Context, n == 1 ? 0.0 : std::sqrt(v / (n - 1)));
    };
    return sqlite3_create_function(Lite, "STDDEV", 1, SQLITE_UTF8, nullptr, nullptr, step, finish) == SQLITE_OK;
}

// The small budgets of the differential runs: a sort budget of a few rows (ORDER
// BY, DISTINCT and TOP sort in runs of a temporary file and merge them), a result
// budget of a few rows (results go to the private folder) and record caches of a
// few records (tables and results are read in blocks past their caches).
constexpr std::int64_t kSmallSortBudget = 300;
constexpr std::int64_t kSmallResultBudget = 600;
constexpr std::int32_t kSmallTableCache = 1024;

// One combination of those budgets.
struct TBudgetStage {
    const char* Name;
    bool SmallSort;
    bool SmallResults;
    bool SmallCaches;
};

inline const std::vector<TBudgetStage>& BudgetStages() {
    static const std::vector<TBudgetStage> stages = {
        {"default budgets", false, false, false},
        {"sorting in runs", true, false, false},
        {"sorting in runs, results in the private folder", true, true, false},
        {"records read past the caches", false, false, true},
        {"records read past the caches, sorting in runs, results in the private folder", true, true, true},
    };
    return stages;
}

// Sets a stage's budgets on Engine for its lifetime, and the engine's own after.
class TBudgetScope {
  public:
    TBudgetScope(vovida::TDataEngine& Engine, const TBudgetStage& Stage)
        : engine_(Engine),
          sort_(Engine.MaxSqlSortBufferSize),
          results_(Engine.MaxSqlResultBufferSize),
          cache_(Engine.MaxTableDataBufferSize) {
        if (Stage.SmallSort) Engine.MaxSqlSortBufferSize = kSmallSortBudget;
        if (Stage.SmallResults) Engine.MaxSqlResultBufferSize = kSmallResultBudget;
        if (Stage.SmallCaches) Engine.MaxTableDataBufferSize = kSmallTableCache;
    }
    ~TBudgetScope() {
        engine_.MaxSqlSortBufferSize = sort_;
        engine_.MaxSqlResultBufferSize = results_;
        engine_.MaxTableDataBufferSize = cache_;
    }
    TBudgetScope(const TBudgetScope&) = delete;
    TBudgetScope& operator=(const TBudgetScope&) = delete;

  private:
    vovida::TDataEngine& engine_;
    std::int64_t sort_;
    std::int64_t results_;
    std::int32_t cache_;
};

}  // namespace sqltest
