// Filling a canned SELECT result: plain rows, DISTINCT rows, grouped rows, one
// grouped row, the @@IDENTITY row, and the merge of the UNION, INTERSECT and EXCEPT
// partners.
//
// DISTINCT, GROUP BY and the set operations find equal rows by the MD5 digest of
// the row's bytes, so every row is built in a zero-filled buffer: a NULL leaves its
// value bytes zero and a text is zero-padded to its field size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/engine/bulk_key_set.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/field_storage.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/numbers.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/record_blocks.h"
#include "storage/sql/result_writer.h"
#include "storage/sql/row_progress.h"
#include "storage/sql/source_table.h"

namespace vovida {

namespace {

constexpr std::int32_t kPrefix = 25;  // status, link, RecordID, RecordHash
constexpr std::uint16_t kStatusOk = 0;

// One result table's row buffers and field access.
//
// The field definitions a row is built by are looked up once, not per row: the
// result's (taken here) and each plain column's source field (at the column's
// first row). Neither changes while the statement runs: a spilled result keeps the
// definition of the memory one, and a table this statement has open can't be
// restructured (that takes the table exclusively), by this session or another.
// They are copies, so a result moving to another table leaves them valid.
class TResultRows {
  public:
    explicit TResultRows(TDataQuery& Query)
        : Query(Query), Size(static_cast<std::size_t>(Cursor().GetRecordBufferSize())), Row(Size), Work(Size) {
        const TDataTable* table = Cursor().GetTable();
        const std::int32_t count = table ? table->GetFieldCount() : 0;
        Fields.reserve(static_cast<std::size_t>(count));
        for (std::int32_t number = 1; number <= count; ++number)
            Fields.push_back(Cursor().GetTableFieldDef(number));
        Sources.resize(Fields.size());
    }

    // The result's table: the memory one, or the private folder's once the result
    // spilled there (both of one definition).
    TDataCursor& Cursor() const { return *Query.ResultCursor; }

    const TFieldDefinition& Field(std::int32_t Number) const {
        if (Number > 0 && static_cast<std::size_t>(Number) <= Fields.size())
            return Fields[static_cast<std::size_t>(Number - 1)];
        return Cursor().GetTableFieldDef(Number);
    }
    // The table's definition of the field plain Column reads (its source table has
    // a cursor).
    const TFieldDefinition& SourceField(const TResultField& Column) {
        const TDataCursor& cursor = *Column.SourceTable->Cursor;
        const auto number = static_cast<std::int16_t>(Column.FieldNumber);
        const std::size_t at = Column.Position;
        if (at == 0 || at > Sources.size()) return cursor.GetTableFieldDef(number);
        TFieldDefinition& known = Sources[at - 1];
        if (known.FieldNumber != number) known = cursor.GetTableFieldDef(number);
        return known;
    }
    std::uint8_t* ValueOf(std::uint8_t* Record, std::int32_t Number) const {
        const TFieldDefinition& field = Field(Number);
        return Record + field.NullFlagOffset + 1;
    }
    bool IsNull(const std::uint8_t* Record, std::int32_t Number) const {
        bool isNull = false;
        Cursor().ReadFieldValueByDef(Field(Number), Record, isNull, nullptr);
        return isNull;
    }
    // Writes Value (or NULL) into field Number, zero-padding its bytes first.
    void Write(std::uint8_t* Record, std::int32_t Number, bool Null, const void* Value) {
        const TFieldDefinition& field = Field(Number);
        std::memset(Record + field.NullFlagOffset, 0, field.PhysicalSize + 1u);
        if (Null) return;
        Cursor().WriteFieldValueByDef(field, Record, false, true, Value);
    }
    void Clear(std::uint8_t* Record) { std::memset(Record, 0, Size); }
    TMD5Digest Digest(const std::uint8_t* Record) const {
        const std::size_t size = static_cast<std::size_t>(Cursor().GetRecordSize());
        return DigestBufferMD5(Record + kPrefix, size > kPrefix ? size - kPrefix : 0);
    }
    // Appends Record. The cursor's range and record count follow its own appends
    // only when it repositions; a loop that only appends and looks rows up by key
    // may leave Reposition off and resynchronise the cursor at its end.
    void Append(std::uint8_t* Record, bool OwnHash, bool Reposition = true) {
        Cursor().AppendRecord(Record, Reposition, false, true, true, !OwnHash);
    }

    TDataQuery& Query;
    std::size_t Size;
    std::vector<std::uint8_t> Row;   // the new row
    std::vector<std::uint8_t> Work;  // a row read back from the result
    std::vector<std::uint8_t> Value = std::vector<std::uint8_t>(1100, 0);  // a value on its way into a row

  private:
    std::vector<TFieldDefinition> Fields;   // the result's, by number
    std::vector<TFieldDefinition> Sources;  // by column position, once taken
};

std::int32_t FieldOf(const TResultField& Column) {
    return static_cast<std::int32_t>(Column.Position);
}

// The value bytes of a converted value: at least a BCD and a 512-character text.
using TValue = std::vector<std::uint8_t>;
TValue NewValue() {
    return TValue(1100, 0);
}

// Converts Value (of type From, size, scale) into Column's result type in place;
// false when it does not convert.
bool ConvertTo(const TResultField& Column, std::uint8_t From, std::uint16_t FromSize,
               std::uint8_t FromScale, TValue& Value) {
    if (From == Column.ResultType) return true;
    return ConvertFieldValue(From, FromSize, FromScale, Column.ResultType, Column.ResultSize,
                             Column.ResultScale, Value.data());
}

double AsDouble(std::uint8_t Type, const std::uint8_t* Value) {
    if (Type == kTypeBcd) return static_cast<double>(BcdValueToCurrency(LoadBcd(Value)).Value) / 10000.0;
    return static_cast<double>(GetFloatValue(Type, Value));
}

template <typename T>
T Load(const std::uint8_t* At) {
    T value;
    std::memcpy(&value, At, sizeof value);
    return value;
}
template <typename T>
void Store(std::uint8_t* At, T Value) {
    std::memcpy(At, &Value, sizeof Value);
}

// Writes a NULL into Column of Row and into the count and sum columns an AVG or a
// STDDEV keeps beside it: a row is built into a buffer that still holds the row
// before, and a group that a NULL opens must start from no count and no sum.
void WriteNullStart(TResultRows& Rows, std::uint8_t* Row, const TResultField& Column) {
    Rows.Write(Row, FieldOf(Column), true, nullptr);
    if (Column.AggregateKind == kAggregateAvg || Column.AggregateKind == kAggregateStdDev)
        Rows.Write(Row, Column.CountField, true, nullptr);
    if (Column.AggregateKind == kAggregateStdDev) Rows.Write(Row, Column.SumField, true, nullptr);
}

// Writes one source value (Null, Value of Type/Size/Scale) into Column of Row, in
// the aggregate's starting form.
void WriteStartValue(TResultRows& Rows, std::uint8_t* Row, const TResultField& Column, bool Null,
                     std::uint8_t Type, std::uint16_t Size, std::uint8_t Scale, TValue& Value) {
    const std::int32_t field = FieldOf(Column);
    const std::uint8_t kind = Column.AggregateKind;
    if (Null) {
        if (kind == kAggregateCount) {
            const std::int32_t zero = 0;
            Rows.Write(Row, field, false, &zero);
        } else {
            WriteNullStart(Rows, Row, Column);
        }
        return;
    }
    if (kind == kAggregateCount) {
        const std::int32_t one = 1;
        Rows.Write(Row, field, false, &one);
        return;
    }
    if (kind == kAggregateStdDev) {
        const double x = AsDouble(Type, Value.data());
        const double square = x * x;
        Rows.Write(Row, Column.SumField, false, &x);
        Rows.Write(Row, field, false, &square);
        const std::int32_t one = 1;
        Rows.Write(Row, Column.CountField, false, &one);
        return;
    }
    if (!ConvertTo(Column, Type, Size, Scale, Value)) {
        WriteNullStart(Rows, Row, Column);
        return;
    }
    Rows.Write(Row, field, false, Value.data());
    if (kind == kAggregateAvg) {
        const std::int32_t one = 1;
        Rows.Write(Row, Column.CountField, false, &one);
    }
}

// Adds the number at From into Into by the column's result type. Money (a Float
// of the currency subtype) is added in the currency type, so that a sum of
// four-decimal amounts is exact however many rows it runs over.
void AddValue(std::uint8_t Type, std::uint8_t Subtype, std::uint8_t Scale, std::uint8_t* Into,
              const std::uint8_t* From) {
    switch (Type) {
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime:
            Store<std::uint32_t>(Into, Load<std::uint32_t>(Into) + Load<std::uint32_t>(From));
            break;
        case kTypeFloat: {
            Currency into, from;
            if (Subtype == kSubtypeCurrency && Currency::FromDouble(Load<double>(Into), into) &&
                Currency::FromDouble(Load<double>(From), from)) {
                Store<double>(Into, (into + from).ToDouble());
                break;
            }
            Store<double>(Into, Load<double>(Into) + Load<double>(From));
            break;
        }
        case kTypeTimestamp: Store<double>(Into, Load<double>(Into) + Load<double>(From)); break;
        case kTypeLargeInt:
            Store<std::uint64_t>(Into, Load<std::uint64_t>(Into) + Load<std::uint64_t>(From));
            break;
        case kTypeBcd: {
            const Currency sum{BcdValueToCurrency(LoadBcd(Into)).Value + BcdValueToCurrency(LoadBcd(From)).Value};
            TBcd bcd;
            CurrencyToBcdValue(Scale, bcd, sum);
            StoreBcd(bcd, Into);
            break;
        }
        default: break;
    }
}

// -1, 0 or 1: the value at A against the one at B, by Type.
int CompareValues(std::uint8_t Type, const std::uint8_t* A, const std::uint8_t* B, TLocaleID Locale) {
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Type) {
        case kTypeString:
            return CompareLocaleStrings(Locale, reinterpret_cast<const char*>(A),
                                        reinterpret_cast<const char*>(B), -1, false);
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime: return sign(Load<std::int32_t>(A), Load<std::int32_t>(B));
        case kTypeSmallInt: return sign(Load<std::int16_t>(A), Load<std::int16_t>(B));
        case kTypeWord: return sign(Load<std::uint16_t>(A), Load<std::uint16_t>(B));
        case kTypeFloat:
        case kTypeTimestamp: return sign(Load<double>(A), Load<double>(B));
        case kTypeBcd:
            return sign(BcdValueToCurrency(LoadBcd(A)).Value, BcdValueToCurrency(LoadBcd(B)).Value);
        case kTypeLargeInt: return sign(Load<std::int64_t>(A), Load<std::int64_t>(B));
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Row building

namespace {

// Whether a value of field From goes into field Into with its stored bytes as they
// are: the same fixed-size type and size, a value that no write rule changes (texts
// are trimmed and cased, booleans made 0 or 1), no RecordID or RecordHash.
bool CopiesAsStored(const TFieldDefinition& From, const TFieldDefinition& Into) {
    if (From.FieldType != Into.FieldType || From.PhysicalSize != Into.PhysicalSize) return false;
    if (From.FieldNumber < 0 || Into.FieldNumber < 0 || Into.Calculated) return false;
    switch (From.FieldType) {
        case kTypeSmallInt:
        case kTypeInteger:
        case kTypeWord:
        case kTypeLargeInt:
        case kTypeFloat:
        case kTypeDate:
        case kTypeTime:
        case kTypeTimestamp:
        case kTypeBcd:
            return true;
        default:
            return false;
    }
}

// Fills the plain (or plain-aggregate) Column of Row from its source table's
// current record.
void BuildPlainColumn(TResultRows& Rows, std::uint8_t* Row, const TResultField& Column) {
    TValue& value = Rows.Value;
    const std::int32_t field = FieldOf(Column);
    TSourceTable* table = Column.SourceTable;
    if (Column.CountStar) {
        std::fill(value.begin(), value.end(), 0);
        WriteStartValue(Rows, Row, Column, false, kTypeInteger, 4, 0, value);
        return;
    }
    if (!table || !table->Cursor) return;
    TDataCursor& cursor = *table->Cursor;
    const TFieldDefinition& source = Rows.SourceField(Column);
    bool isNull = false;
    if (Column.AggregateKind == kAggregateNone && CopiesAsStored(source, Rows.Field(field))) {
        // The stored bytes as they are: the null flag and the value, or zeros
        // for a NULL, as reading and writing the value gives.
        const std::uint8_t* from = table->RecordBuffer.data() + source.NullFlagOffset;
        std::uint8_t* into = Row + Rows.Field(field).NullFlagOffset;
        if (from[0] == 0) {
            std::memset(into, 0, source.PhysicalSize + 1u);
        } else {
            into[0] = 1;
            std::memcpy(into + 1, from + 1, source.PhysicalSize);
        }
        return;
    }
    if (source.FieldType == kTypeBlob) {
        cursor.ReadFieldValueByDef(source, table->RecordBuffer.data(), isNull, nullptr);
        if (Column.AggregateKind == kAggregateCount) {
            WriteStartValue(Rows, Row, Column, isNull, kTypeInteger, 4, 0, value);
            return;
        }
        Rows.Write(Row, field, true, nullptr);
        if (isNull) return;
        cursor.CopyBlobInto(static_cast<std::int16_t>(Column.FieldNumber), table->RecordBuffer.data(),
                            Rows.Cursor(), static_cast<std::int16_t>(field), Row);
        return;
    }
    // Zero past the value's bytes, for a converted value (a BCD) too.
    std::fill(value.begin(),
              value.begin() + static_cast<std::ptrdiff_t>(
                                  std::min<std::size_t>(value.size(), source.PhysicalSize + 40u)),
              0);
    cursor.ReadFieldValueByDef(source, table->RecordBuffer.data(), isNull, value.data());
    if (Column.AggregateKind == kAggregateNone) {
        Rows.Write(Row, field, isNull, value.data());
        return;
    }
    WriteStartValue(Rows, Row, Column, isNull, source.FieldType, source.PhysicalSize,
                    source.PhysicalDecimals, value);
}

// Fills Row's columns from the source tables' current records (Expressions: the
// expression columns, else the plain and plain-aggregate ones).
void BuildRow(TDataQuery& Query, TResultRows& Rows, std::uint8_t* Row, bool Expressions) {
    TValue& value = Rows.Value;
    for (const auto& pointer : Query.ResultColumns) {
        const TResultField& column = *pointer;
        if ((column.Computed != 0) != Expressions) continue;
        if (column.HasAggregates) continue;
        const std::int32_t field = FieldOf(column);
        if (!Expressions) {
            BuildPlainColumn(Rows, Row, column);
            continue;
        }
        TExpToken* expression = column.Expression.get();
        if (column.AggregateKind != kAggregateNone && expression) expression = expression->GetArgument(0);
        if (!expression) continue;
        EvaluateExpression(expression, nullptr, &Query.GetStatement(), Query.Locale,
                           &TDataQuery::ReadSourceColumn);
        if (column.ResultType == kTypeBlob) {
            Rows.Write(Row, field, true, nullptr);
            if (expression->IsNull) continue;
            std::uint32_t length = expression->Size;
            if ((expression->Type == kTypeString ||
                 (expression->Type == kTypeBlob && expression->Subtype == kSubtypeMemo)) &&
                length > 0)
                length = static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(expression->Value()), length));
            Rows.Cursor().OpenBlob(field, Row, true, true, bmReadWrite);
            Rows.Cursor().WriteBlob(field, Row, true, static_cast<std::int32_t>(length), expression->Value(), 0);
            continue;
        }
        std::fill(value.begin(), value.end(), 0);
        const std::uint32_t size = std::min<std::uint32_t>(expression->Size, 512);
        if (!expression->IsNull && expression->Value()) std::memcpy(value.data(), expression->Value(), size);
        if (column.AggregateKind != kAggregateNone) {
            WriteStartValue(Rows, Row, column, expression->IsNull, expression->Type,
                            static_cast<std::uint16_t>(size), expression->Scale, value);
            continue;
        }
        if (expression->IsNull || !ConvertTo(column, expression->Type, static_cast<std::uint16_t>(size),
                                             expression->Scale, value)) {
            Rows.Write(Row, field, true, nullptr);
            continue;
        }
        Rows.Write(Row, field, false, value.data());
    }
}

void BuildResultRow(TDataQuery& Query, TResultRows& Rows, std::uint8_t* Row) {
    Rows.Clear(Row);
    BuildRow(Query, Rows, Row, false);
    if (Query.ComputedColumns) BuildRow(Query, Rows, Row, true);
}

// Builds rows one after another into one buffer, as BuildResultRow does, but a
// plain column keeps the value the last row left in the buffer while the current
// record of its table holds the same bytes as then: the rows a join makes of one
// outer row differ in the inner tables' records only, and the outer tables'
// columns (a grouped report's many key columns) need not be built again. A column
// of a table's RecordID or RecordHash, COUNT(*) and the expression columns are
// built for every row. Between two builds the buffer must keep the row as built
// (Forget when it went where it may be changed, as into the result's table).
class TRowBuilder {
  public:
    TRowBuilder(TDataQuery& Query, TResultRows& Rows) : Query(Query), Rows(Rows) {
        for (const auto& pointer : Query.ResultColumns) {
            const TResultField& column = *pointer;
            // A BLOB's value is written into the result's table with the row.
            if (column.ResultType == kTypeBlob) {
                Plain.clear();
                return;
            }
            if (column.Computed != 0 || column.HasAggregates) continue;
            TSourceTable* table = column.SourceTable;
            std::int32_t kept = -1;
            if (!column.CountStar && table && static_cast<std::int16_t>(column.FieldNumber) > 0) {
                const auto at = std::find_if(Tables.begin(), Tables.end(),
                                             [table](const TKeptRecord& Kept) { return Kept.Table == table; });
                kept = static_cast<std::int32_t>(at - Tables.begin());
                if (at == Tables.end()) Tables.push_back({table, {}, false});
            }
            Plain.push_back({&column, kept});
        }
        Active = !Plain.empty();
    }
    void Build(std::uint8_t* Row) {
        if (!Active || !Built) {
            BuildResultRow(Query, Rows, Row);
            for (TKeptRecord& kept : Tables) kept.Record = kept.Table->RecordBuffer;
            Built = Active;
            return;
        }
        for (TKeptRecord& kept : Tables) {
            kept.Same = kept.Record == kept.Table->RecordBuffer;
            if (!kept.Same) kept.Record = kept.Table->RecordBuffer;
        }
        for (const auto& [column, kept] : Plain)
            if (kept < 0 || !Tables[static_cast<std::size_t>(kept)].Same) BuildPlainColumn(Rows, Row, *column);
        if (Query.ComputedColumns) BuildRow(Query, Rows, Row, true);
    }
    // The buffer may have changed since the last build: the next builds it whole.
    void Forget() { Built = false; }

  private:
    struct TKeptRecord {
        TSourceTable* Table;
        std::vector<std::uint8_t> Record;  // its current record at the last build
        bool Same;                          // the same bytes at this build
    };
    TDataQuery& Query;
    TResultRows& Rows;
    std::vector<TKeptRecord> Tables;
    // The plain columns, each with its table's place in Tables (-1: built always).
    std::vector<std::pair<const TResultField*, std::int32_t>> Plain;
    bool Active = false;
    bool Built = false;
};

// Adds New's aggregate values into Group.
void AccumulateRow(TDataQuery& Query, TResultRows& Rows, std::uint8_t* New, std::uint8_t* Group) {
    for (const auto& pointer : Query.ResultColumns) {
        const TResultField& column = *pointer;
        const std::uint8_t kind = column.AggregateKind;
        if (kind == kAggregateNone) continue;
        const std::int32_t field = FieldOf(column);
        if (Rows.IsNull(New, field)) continue;
        std::uint8_t* into = Rows.ValueOf(Group, field);
        const std::uint8_t* from = Rows.ValueOf(New, field);
        const bool groupNull = Rows.IsNull(Group, field);
        switch (kind) {
            case kAggregateSum:
            case kAggregateRunSum:
            case kAggregateAvg:
                if (groupNull)
                    Rows.Write(Group, field, false, from);
                else
                    AddValue(column.ResultType, column.ResultSubtype, column.ResultScale, into, from);
                if (kind == kAggregateAvg)
                    AddValue(kTypeInteger, kSubtypeNone, 0, Rows.ValueOf(Group, column.CountField),
                             Rows.ValueOf(New, column.CountField));
                break;
            case kAggregateMin:
            case kAggregateMax: {
                if (groupNull) {
                    Rows.Write(Group, field, false, from);
                    break;
                }
                const int order = CompareValues(column.ResultType, from, into, Query.Locale);
                if ((kind == kAggregateMin && order < 0) || (kind == kAggregateMax && order > 0))
                    Rows.Write(Group, field, false, from);
                break;
            }
            case kAggregateCount:
                if (groupNull) Rows.Write(Group, field, false, from);
                else AddValue(kTypeInteger, kSubtypeNone, 0, into, from);
                break;
            case kAggregateStdDev:
                if (groupNull) {
                    Rows.Write(Group, field, false, from);
                    Rows.Write(Group, column.SumField, false, Rows.ValueOf(New, column.SumField));
                    Rows.Write(Group, column.CountField, false, Rows.ValueOf(New, column.CountField));
                    break;
                }
                AddValue(kTypeFloat, kSubtypeNone, 0, into, from);
                AddValue(kTypeFloat, kSubtypeNone, 0, Rows.ValueOf(Group, column.SumField), Rows.ValueOf(New, column.SumField));
                AddValue(kTypeInteger, kSubtypeNone, 0, Rows.ValueOf(Group, column.CountField),
                         Rows.ValueOf(New, column.CountField));
                break;
            default: break;
        }
    }
}

void FinishAverages(TDataQuery& Query, TResultRows& Rows, std::uint8_t* Row) {
    for (const auto& pointer : Query.ResultColumns) {
        const TResultField& column = *pointer;
        const std::int32_t field = FieldOf(column);
        if (column.AggregateKind == kAggregateAvg && !Rows.IsNull(Row, field)) {
            const std::int32_t count = Load<std::int32_t>(Rows.ValueOf(Row, column.CountField));
            std::uint8_t* value = Rows.ValueOf(Row, field);
            switch (column.ResultType) {
                case kTypeDate:
                case kTypeInteger:
                case kTypeTime:
                    Store<std::int32_t>(value, count == 0 ? 0 : Load<std::int32_t>(value) / count);
                    break;
                case kTypeFloat:
                case kTypeTimestamp:
                    Store<double>(value, count == 0 ? 0.0 : Load<double>(value) / count);
                    break;
                case kTypeLargeInt:
                    Store<std::int64_t>(value, count == 0 ? 0 : Load<std::int64_t>(value) / count);
                    break;
                case kTypeBcd: {
                    const std::int64_t sum = BcdValueToCurrency(LoadBcd(value)).Value;
                    const double quotient = count == 0 ? 0.0 : static_cast<double>(sum) / count;
                    TBcd bcd;
                    CurrencyToBcdValue(column.ResultScale, bcd,
                                       RoundCurrency(column.ResultScale, Currency{std::llround(quotient)}));
                    StoreBcd(bcd, value);
                    break;
                }
                default: break;
            }
        } else if (column.AggregateKind == kAggregateStdDev && !Rows.IsNull(Row, column.SumField)) {
            const double n = Load<std::int32_t>(Rows.ValueOf(Row, column.CountField));
            const double sum = Load<double>(Rows.ValueOf(Row, column.SumField));
            const double squares = Load<double>(Rows.ValueOf(Row, field));
            const double q = n == 0 ? 0.0 : sum * sum / n;
            // Rounding can leave the difference slightly below zero: clamp it.
            const double v = std::max(0.0, squares - q);
            const double result = n == 1 ? 0.0 : (n > 1 ? std::sqrt(v / (n - 1)) : 0.0);
            Rows.Write(Row, field, false, &result);
        }
    }
}

void EvaluateAggregateExpressions(TDataQuery& Query, TResultRows& Rows, std::uint8_t* Row) {
    TValue value = NewValue();
    for (const auto& pointer : Query.ResultColumns) {
        const TResultField& column = *pointer;
        if (!column.HasAggregates || !column.Expression) continue;
        TExpToken* expression = column.Expression.get();
        EvaluateExpression(expression, Row, &Query.GetStatement(), Query.Locale,
                           &TDataQuery::ReadResultColumn);
        const std::int32_t field = FieldOf(column);
        if (column.ResultType == kTypeBlob) {
            Rows.Write(Row, field, true, nullptr);
            continue;
        }
        std::fill(value.begin(), value.end(), 0);
        const std::uint32_t size = std::min<std::uint32_t>(expression->Size, 512);
        if (!expression->IsNull && expression->Value()) std::memcpy(value.data(), expression->Value(), size);
        if (expression->IsNull ||
            !ConvertTo(column, expression->Type, static_cast<std::uint16_t>(size), expression->Scale, value))
            Rows.Write(Row, field, true, nullptr);
        else
            Rows.Write(Row, field, false, value.data());
    }
}

// Rewrites the result's current record, which Record holds as read.
void RewriteCurrent(TResultRows& Rows, std::uint8_t* Record) {
    std::vector<std::uint8_t> edit(Record, Record + Rows.Size);
    Rows.Cursor().GetCurrentRecord(Rows.Work.data(), true);
    std::memcpy(Rows.Work.data() + kPrefix, edit.data() + kPrefix, Rows.Size - kPrefix);
    Rows.Cursor().ModifyRecord(Rows.Work.data(), true, true, false);
}

// Deletes every row for which Drop (a record) is true; the walk is in physical
// order so that deletions do not disturb it.
template <typename TPredicate>
void DeleteRows(TResultRows& Rows, TPredicate Drop) {
    TDataCursor& cursor = Rows.Cursor();
    const std::uint8_t index = cursor.GetActiveIndex();
    cursor.SwitchIndex(kNoActiveIndex);
    std::vector<std::int32_t> doomed;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(Rows.Work.data()) == kStatusOk)
        if (Drop(Rows.Work.data())) doomed.push_back(cursor.GetPhysicalRecordNumber());
    for (const std::int32_t n : doomed) {
        cursor.SetToPhysicalRecordNumber(n);
        if (cursor.GetCurrentRecord(Rows.Work.data(), false) == kStatusOk)
            cursor.DeleteRecord(Rows.Work.data(), true);
    }
    cursor.SwitchIndex(index);
}

// Deletes the last rows (primary index) while more than Top remain.
void KeepTop(TResultRows& Rows, std::int32_t Top) {
    TDataCursor& cursor = Rows.Cursor();
    cursor.SetIndexName("");
    cursor.Resync();
    while (cursor.GetRecordCount() > Top) {
        cursor.SetToEnd();
        if (cursor.GetPriorRecord(Rows.Work.data()) != kStatusOk) break;
        cursor.DeleteRecord(Rows.Work.data(), true);
    }
}

// Keeps the TOP first rows in primary-index order while rows arrive in any order.
void AppendTopRow(TDataQuery& Query, TResultRows& Rows, std::uint8_t* Row) {
    TDataCursor& cursor = Rows.Cursor();
    if (cursor.GetRecordCount() < Query.TopCount) {
        Rows.Append(Row, false);
        return;
    }
    cursor.SetToEnd();
    TKeyBuffer rowKey{};
    TKeyBuffer lastKey{};
    // The key ends in RecordID (its null flag and four bytes): compare before it.
    const std::int32_t length = cursor.GetKeySize() - 5;
    bool better = cursor.GetPriorRecord(Rows.Work.data()) == kStatusOk && length > 0;
    if (better) {
        cursor.BuildKey(Row, rowKey.data());
        cursor.BuildKey(Rows.Work.data(), lastKey.data());
        better = cursor.CompareKeys(rowKey.data(), lastKey.data(), length) < 0;
    }
    if (!better) {
        // The row's BLOBs were opened for it in the result's cursor.
        cursor.FreeRecordBlobs(Row);
        return;
    }
    // The row first, so that its BLOBs are written with it; the last row stays last.
    Rows.Append(Row, false);
    cursor.SetToEnd();
    if (cursor.GetPriorRecord(Rows.Work.data()) == kStatusOk) cursor.DeleteRecord(Rows.Work.data(), true);
}

// Clears KeepRecordID on every exit.
class TKeepRecordID {
  public:
    TKeepRecordID(TDataCursor& Cursor, bool On) : Cursor(Cursor) { Cursor.KeepRecordID = On; }
    ~TKeepRecordID() { Cursor.KeepRecordID = false; }
    TKeepRecordID(const TKeepRecordID&) = delete;
    TKeepRecordID& operator=(const TKeepRecordID&) = delete;

  private:
    TDataCursor& Cursor;
};

void FreeSourceBlobs(TDataQuery& Query) {
    if (!Query.BlobColumns) return;
    for (auto& table : Query.SourceTables) {
        if (!table->Cursor || table->RecordBuffer.empty()) continue;
        table->Cursor->StoreBlobHandles(table->RecordBuffer.data(), true);
        table->Cursor->FreeAllBlobs(true);
    }
}

std::int32_t DriverRecord(TDataQuery& Query) {
    TSourceTable* first = Query.GetFirstSourceTable();
    if (!first) return 0;
    // Read in blocks, the cursor stands past the record: the record names its slot.
    if (first->Blocks && !first->RecordBuffer.empty()) return TDataCursor::GetRecordLink(first->RecordBuffer.data());
    return first->Cursor->GetPhysicalRecordNumber();
}

std::int32_t DriverCount(TDataQuery& Query) {
    TSourceTable* first = Query.GetFirstSourceTable();
    return first ? first->Cursor->GetRecordCount() : 0;
}

}  // namespace

std::int32_t TDataQuery::RowLoopLimit() const {
    std::int32_t limit = MaxRows;
    if (TopCount >= 0 && SetPartners.empty() && !HasHaving && !Grouped && !Distinct &&
        (!HasOrderBy || OrderByByIndex))
        limit = limit >= 0 ? std::min(limit, TopCount) : TopCount;
    return limit;
}

// ---------------------------------------------------------------------------
// Variants

namespace {

bool LimitReached(const TDataQuery& Query, std::int32_t Count) {
    const std::int32_t limit = Query.RowLoopLimit();
    return limit >= 0 && Count >= limit;
}

// The groups of a GROUP BY gathered in memory, then appended in the order they
// were first met: the same rows, RecordIDs, digests and keys as finding and
// rewriting each group's row in the result table, without an index lookup and a
// rewrite per source row. Groups are told apart as the GroupBy index tells them
// apart (its key fields, compared as the index compares them). Results with BLOB
// columns keep to the table (a row's BLOBs are written with the row); past a
// memory limit the groups so far are appended and the table takes over.
class TGroupsInMemory {
  public:
    TGroupsInMemory(TDataQuery& Query, TResultRows& Rows)
        : Rows(Rows), Cursor(Rows.Cursor()), KeyLength(Cursor.GetKeySize() - kKeyRecordIDTail),
          Bytewise(Cursor.GetLocaleID() == 0), Ordered(TKeyOrder{&Cursor, KeyLength}), Query(Query) {
        Active = KeyLength > 0 && !Cursor.GetActiveIndexDef().Unique;
        for (const auto& column : Query.ResultColumns)
            if (column->ResultType == kTypeBlob) Active = false;
        // Texts compare by the locale when there is one; everything else by bytes.
        if (!Bytewise)
            Bytewise = std::none_of(Cursor.GetKeyFieldDefs().begin(), Cursor.GetKeyFieldDefs().end(),
                                    [](const TFieldDefinition& F) { return F.FieldType == kTypeString; });
        // The bytes of a row its key is built from: each key field's null flag and
        // value. A RecordID or RecordHash in the key leaves the rows to their keys.
        // Fields that lie side by side in the row make one span.
        for (const TFieldDefinition& field : Cursor.GetKeyFieldDefs()) {
            if (field.FieldNumber < 0) {
                KeySpans.clear();
                break;
            }
            const std::size_t offset = field.NullFlagOffset;
            const std::size_t length = std::size_t{1} + field.PhysicalSize;
            if (!KeySpans.empty() && KeySpans.back().first + KeySpans.back().second == offset)
                KeySpans.back().second += length;
            else
                KeySpans.push_back({offset, length});
        }
    }
    // Adds Row (a built result row) to its group; false when the table keeps the
    // groups.
    bool Add(const std::uint8_t* Row) {
        if (!Active) return false;
        // A row whose key fields hold the same bytes as the last row's has the same
        // key: the rows of one outer row in a join mostly fall in one group.
        if (SameAsLast(Row)) {
            AccumulateRow(Query, Rows, const_cast<std::uint8_t*>(Row), Groups[LastGroup].data());
            return true;
        }
        // BuildKey clears the key's bytes first.
        Cursor.BuildKey(Row, Key.data());
        const std::string_view view(reinterpret_cast<const char*>(Key.data()), static_cast<std::size_t>(KeyLength));
        std::size_t* at = nullptr;
        std::size_t group = 0;
        std::size_t slot = 0;
        std::uint64_t hash = 0;
        if (Bytewise) {
            hash = std::hash<std::string_view>{}(view);
            if (FindHashed(view, hash, group, slot)) at = &group;
        } else {
            const auto found = Ordered.find(std::string(view));
            if (found != Ordered.end()) at = &found->second;
        }
        if (at) {
            KeepLast(Row, *at);
            AccumulateRow(Query, Rows, const_cast<std::uint8_t*>(Row), Groups[*at].data());
            return true;
        }
        if (Bytes + Rows.Size > kMostBytes) {
            Write();
            return false;
        }
        KeepLast(Row, Groups.size());
        Groups.emplace_back(Row, Row + Rows.Size);
        Bytes += Rows.Size + view.size();
        if (Bytewise)
            InsertHashed(view, hash, slot);
        else
            Ordered.emplace(std::string(view), Groups.size() - 1);
        return true;
    }
    // Appends the groups gathered so far; later rows go through the table.
    void Write() {
        if (!Active) return;
        Active = false;
        LastRow.clear();
        for (std::vector<std::uint8_t>& group : Groups) Rows.Append(group.data(), false);
        Groups.clear();
        ClearHashed();
        Ordered.clear();
    }
    // Whether every group is in memory and none went to the table.
    bool Complete() const { return Active; }
    // The groups in the order they were first met (Complete only); taken over by
    // the caller.
    std::vector<std::vector<std::uint8_t>> Take() {
        Active = false;
        LastRow.clear();
        ClearHashed();
        Ordered.clear();
        return std::move(Groups);
    }

  private:
    static constexpr std::size_t kMostBytes = std::size_t{256} << 20;
    struct TKeyOrder {
        const TDataCursor* Cursor;
        std::int32_t Length;
        bool operator()(const std::string& A, const std::string& B) const {
            return Cursor->CompareKeys(reinterpret_cast<const std::uint8_t*>(A.data()),
                                       reinterpret_cast<const std::uint8_t*>(B.data()), Length) < 0;
        }
    };

    TResultRows& Rows;
    TDataCursor& Cursor;
    std::int32_t KeyLength;
    bool Bytewise;  // the index tells keys apart by their bytes: no locale text
    // Keys told apart by their bytes: an open-addressed table of slots (the
    // key's hash in the high half, its group's number plus one in the low half,
    // zero for a free slot), a power of two of them at most half taken, and the
    // keys side by side in the order of their groups.
    bool FindHashed(std::string_view Key, std::uint64_t Hash, std::size_t& Group, std::size_t& Slot) const {
        if (Slots.empty()) return false;
        const std::size_t mask = Slots.size() - 1;
        const auto tag = static_cast<std::uint32_t>(Hash >> 32);
        for (std::size_t i = Hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t entry = Slots[i];
            if (entry == 0) {
                Slot = i;
                return false;
            }
            if (static_cast<std::uint32_t>(entry >> 32) != tag) continue;
            const std::size_t group = static_cast<std::uint32_t>(entry) - 1u;
            if (std::memcmp(HashedKeys.data() + group * Key.size(), Key.data(), Key.size()) == 0) {
                Group = group;
                return true;
            }
        }
    }
    // Enters the key of the last group at Slot (FindHashed's free slot for it).
    void InsertHashed(std::string_view Key, std::uint64_t Hash, std::size_t Slot) {
        HashedKeys.insert(HashedKeys.end(), Key.begin(), Key.end());
        const std::size_t group = Groups.size() - 1;
        if (Slots.empty() || (group + 1) * 2 > Slots.size()) {
            // Grown, and every key entered again.
            std::vector<std::uint64_t>(std::max<std::size_t>(Slots.size() * 2, 1024), 0).swap(Slots);
            const std::size_t mask = Slots.size() - 1;
            for (std::size_t g = 0; g <= group; ++g) {
                const std::string_view key(reinterpret_cast<const char*>(HashedKeys.data() + g * Key.size()),
                                           Key.size());
                const std::uint64_t hash = std::hash<std::string_view>{}(key);
                std::size_t i = hash & mask;
                while (Slots[i] != 0) i = (i + 1) & mask;
                Slots[i] = ((hash >> 32) << 32) | (g + 1);
            }
            return;
        }
        Slots[Slot] = ((Hash >> 32) << 32) | (group + 1);
    }
    bool SameAsLast(const std::uint8_t* Row) const {
        if (LastRow.empty()) return false;
        const std::uint8_t* kept = LastRow.data();
        for (const auto& [offset, length] : KeySpans) {
            if (std::memcmp(Row + offset, kept, length) != 0) return false;
            kept += length;
        }
        return true;
    }
    // Keeps Row's key fields' bytes as the last row's, of group Group.
    void KeepLast(const std::uint8_t* Row, std::size_t Group) {
        if (KeySpans.empty()) return;
        LastRow.clear();
        for (const auto& [offset, length] : KeySpans) LastRow.insert(LastRow.end(), Row + offset, Row + offset + length);
        LastGroup = Group;
    }
    void ClearHashed() {
        std::vector<std::uint64_t>().swap(Slots);
        std::vector<std::uint8_t>().swap(HashedKeys);
    }
    std::map<std::string, std::size_t, TKeyOrder> Ordered;
    std::vector<std::uint64_t> Slots;
    std::vector<std::uint8_t> HashedKeys;
    TKeyBuffer Key{};
    std::vector<std::pair<std::size_t, std::size_t>> KeySpans;  // offset and length of the key fields' bytes
    std::vector<std::uint8_t> LastRow;  // the last row's key fields' bytes; empty: none
    std::size_t LastGroup = 0;          // its group
    std::vector<std::vector<std::uint8_t>> Groups;
    std::size_t Bytes = 0;
    bool Active = false;
    TDataQuery& Query;
};

// TOP n with an ORDER BY no index serves keeps its rows in the result writer's
// heap, which drops every later row whose key sorts after the last row kept. Once
// the heap is full such a row is found from its sort columns alone, before the
// whole row and its key are built: the key's fields are built from the source
// record's stored bytes where every sort column copies them as they are from one
// table, else from a row of the sort columns only. The RecordID that ends the key
// decides between rows equal on their sort columns: where the writer numbers the
// rows as they come, a later row's is greater than any kept, and it is dropped too;
// else such a row goes to the heap, which tells them apart as before. Only sort
// columns that are plain columns of a source table make the test.
class TTopSortTest {
  public:
    // NumberedAsTheyCome: the writer gives the rows their RecordIDs in the order
    // they come.
    TTopSortTest(TDataQuery& Query, TResultRows& Rows, bool NumberedAsTheyCome)
        : Rows(Rows), Cursor(Rows.Cursor()), Bytewise(Cursor.KeysSortAsBytes()), TiesAfter(NumberedAsTheyCome) {
        const std::vector<TFieldDefinition>& fields = Cursor.GetKeyFieldDefs();
        bool stored = true;
        for (const TFieldDefinition& field : fields) {
            // The RecordID ends the result's keys.
            if (field.FieldNumber < 0) {
                if (field.FieldNumber != kRecordIDFieldNumber || &field != &fields.back()) return;
                break;
            }
            const auto found = std::find_if(Query.ResultColumns.begin(), Query.ResultColumns.end(),
                                            [&](const auto& Column) { return FieldOf(*Column) == field.FieldNumber; });
            if (found == Query.ResultColumns.end()) return;
            const TResultField& column = **found;
            if (column.Computed != 0 || column.HasAggregates || column.AggregateKind != kAggregateNone ||
                column.CountStar || !column.SourceTable || !column.SourceTable->Cursor ||
                column.ResultType == kTypeBlob)
                return;
            Columns.push_back(&column);
            Length += GetFieldKeySize(field) + 1;
            // The field as its key is built, at the source record's offset.
            const TFieldDefinition& source =
                column.SourceTable->Cursor->GetTableFieldDef(static_cast<std::int16_t>(column.FieldNumber));
            if (!Source) Source = column.SourceTable;
            stored = stored && Source == column.SourceTable && CopiesAsStored(source, field);
            SourceFields.push_back(field);
            SourceFields.back().NullFlagOffset = source.NullFlagOffset;
            SourceSizes.push_back(GetFieldKeySize(field) + 1);
        }
        Active = !Columns.empty();
        if (stored) {
            // A key of the sort fields alone.
            SourceIndex = Cursor.GetActiveIndexDef();
            SourceIndex.KeySize = static_cast<std::uint16_t>(Length);
            SourceIndex.Unique = true;
            NumberFirst = Active && KeyIsNumber(SourceFields.front().FieldType);
        } else {
            Source = nullptr;
            SourceFields.clear();
            SourceSizes.clear();
            Keyed.assign(Rows.Size, 0);
        }
    }
    // Whether the test can be made.
    bool IsActive() const { return Active; }
    // Whether the source tables' current records make a row whose key sorts after
    // LastKept (a key of the result's primary index) by the sort columns alone.
    bool SortsAfter(const std::uint8_t* LastKept) {
        if (Source && Bytewise) {
            // A row kept changes the last kept row, in place or another.
            const bool after = SortsAfterByColumns(LastKept);
            if (!after) KeptAt = nullptr;
            return after;
        }
        if (Source) {
            Cursor.BuildIndexKey(SourceIndex, SourceFields, Source->RecordBuffer.data(), Key.data());
        } else {
            for (const TResultField* column : Columns) BuildPlainColumn(Rows, Keyed.data(), *column);
            Cursor.BuildKey(Keyed.data(), Key.data());
        }
        const int order = Bytewise ? std::memcmp(Key.data(), LastKept, static_cast<std::size_t>(Length))
                                   : Cursor.CompareKeys(Key.data(), LastKept, Length);
        return order > 0 || (order == 0 && TiesAfter);
    }

  private:
    // SortsAfter with keys from the stored bytes that sort as bytes.
    bool SortsAfterByColumns(const std::uint8_t* LastKept) {
        const std::uint8_t* record = Source->RecordBuffer.data();
        if (NumberFirst) {
            // A first column whose key is a number, compared as one with the last
            // kept row's, read from its key once for every row kept: it alone
            // decides most records.
            const TFieldDefinition& first = SourceFields.front();
            if (LastKept != KeptAt) {
                KeptAt = LastKept;
                KeptNull = LastKept[0] == 0;
                if (!KeptNull) KeptBits = IndexKeyValueBits(first.FieldType, LastKept);
            }
            const std::uint8_t* at = record + first.NullFlagOffset;
            std::uint64_t bits = 0;
            if (at[0] != 0 && !KeptNull && FieldValueKeyBits(first.FieldType, at + 1, bits) && bits != KeptBits)
                return bits > KeptBits;
        }
        // Column by column.
        std::uint8_t* key = Key.data();
        for (std::size_t i = 0; i < SourceFields.size(); ++i) {
            const auto size = static_cast<std::size_t>(SourceSizes[i]);
            std::memset(key, 0, size);
            Cursor.BuildFieldKey(SourceIndex, SourceFields[i], record, key);
            const int order = std::memcmp(key, LastKept, size);
            if (order != 0) return order > 0;
            key += size;
            LastKept += size;
        }
        return TiesAfter;
    }

    TResultRows& Rows;
    TDataCursor& Cursor;
    bool Bytewise;                              // the keys sort as their bytes
    bool TiesAfter;                             // a row tying the last kept sorts after it
    std::int32_t Length = 0;                    // the key's bytes before the RecordID
    std::vector<const TResultField*> Columns;  // the sort columns
    // Keys from the stored bytes: the table, the key fields at its record's offsets
    // and an index of them alone; else a row of the sort columns only.
    TSourceTable* Source = nullptr;
    std::vector<TFieldDefinition> SourceFields;
    std::vector<std::int32_t> SourceSizes;  // the key bytes of each
    TIndexDefinition SourceIndex;
    std::vector<std::uint8_t> Keyed;
    TKeyBuffer Key{};
    // The first sort column's key is a number (FieldValueKeyBits), and that of
    // the last kept row at KeptAt: null, else KeptBits.
    bool NumberFirst = false;
    const std::uint8_t* KeptAt = nullptr;
    bool KeptNull = false;
    std::uint64_t KeptBits = 0;
    bool Active = false;
};

}  // namespace

bool TDataQuery::SelectRows() {
    TResultRows rows(*this);
    TSourceTable* first = GetFirstSourceTable();
    // The first table's cursor stays on the ORDER BY index after the loop: it is the
    // statement's own, and going back to physical order would rebuild its filters
    // over the whole table (all of the time a TOP takes).
    if (HasOrderBy && OrderByByIndex) first->Cursor->SwitchIndex(OrderByIndex);
    const bool keepIDs = rows.Cursor().HasDefaultPrimaryIndex() && SourceTables.size() == 1;
    // TOP with an ORDER BY no index serves keeps the first rows as they come; with
    // one, or without ORDER BY, the row limit ends the loop.
    const bool top = TopCount >= 0 && SetPartners.empty() && !(HasOrderBy && OrderByByIndex) && HasOrderBy;
    // A row's BLOBs stay open in the result's cursor until the row is appended, and
    // the cursor holds only so many open: rows with BLOB columns go into the table
    // one by one as they come, the others are gathered and written in key order.
    std::optional<TResultWriter> writer;
    // About as many rows as the driving table has records, fewer under a row limit.
    std::int64_t expected = DriverCount(*this);
    if (RowLoopLimit() >= 0) expected = std::min<std::int64_t>(expected, RowLoopLimit());
    if (!BlobColumns) writer.emplace(*this, keepIDs, false, top ? TopCount : -1, expected);
    std::optional<TTopSortTest> sortTest;
    if (writer && top) {
        sortTest.emplace(*this, rows, !keepIDs);
        if (!sortTest->IsActive()) sortTest.reset();
    }
    TKeepRecordID keep(rows.Cursor(), keepIDs && !writer);
    TRowProgress progress(*this, DriverCount(*this));
    std::int32_t count = 0;
    for (bool more = FirstRow(); more; more = NextRow()) {
        if (progress.Row(DriverRecord(*this))) break;
        if (EvaluateScanCondition() && EvaluatePostJoinCondition()) {
            if (LimitReached(*this, count)) {
                FreeSourceBlobs(*this);
                break;
            }
            const std::uint8_t* lastKept = sortTest ? writer->LastKeptKey() : nullptr;
            if (lastKept && sortTest->SortsAfter(lastKept)) {
                writer->Drop();
            } else {
                BuildResultRow(*this, rows, rows.Row.data());
                if (keepIDs)
                    TDataCursor::SetRecordID(rows.Row.data(), TDataCursor::GetRecordID(first->RecordBuffer.data()));
                if (writer)
                    writer->Add(rows.Row.data());
                else if (top)
                    AppendTopRow(*this, rows, rows.Row.data());
                else
                    rows.Append(rows.Row.data(), false, false);
            }
            ++count;
        }
        FreeSourceBlobs(*this);
    }
    if (writer)
        writer->Write();
    else if (top && !progress.IsAborted())
        KeepTop(rows, TopCount);
    progress.Finish();
    return !progress.IsAborted();
}

namespace {

struct TDigestHash {
    std::size_t operator()(const TMD5Digest& Digest) const {
        std::size_t value = 0;
        std::memcpy(&value, Digest.data(), sizeof value);
        return value;
    }
};

// Bytes a digest takes in the set of DISTINCT's rows, its node included.
constexpr std::size_t kDigestEntryBytes = 64;

}  // namespace

bool TDataQuery::SelectDistinct() {
    TResultRows rows(*this);
    TSourceTable* first = GetFirstSourceTable();
    if (HasOrderBy && OrderByByIndex) first->Cursor->SwitchIndex(OrderByIndex);
    const bool top = TopCount >= 0 && SetPartners.empty();
    // The rows told apart by their digests in memory, while the digests fit the
    // sort budget; past it the rows so far go into the table, and the table's
    // "Distinct" index tells the later ones apart.
    const auto budget = static_cast<std::size_t>(std::max<std::int64_t>(GetSession().GetEngine().MaxSqlSortBufferSize, 0));
    auto writer = std::make_unique<TResultWriter>(*this, false, true, top ? TopCount : -1);
    std::unordered_set<TMD5Digest, TDigestHash> seen;
    TRowProgress progress(*this, DriverCount(*this));
    std::int32_t count = 0;
    for (bool more = FirstRow(); more; more = NextRow()) {
        if (progress.Row(DriverRecord(*this))) break;
        if (EvaluateScanCondition() && EvaluatePostJoinCondition()) {
            if (LimitReached(*this, count)) break;
            ++count;
            BuildResultRow(*this, rows, rows.Row.data());
            const TMD5Digest digest = rows.Digest(rows.Row.data());
            TDataCursor::SetRecordHash(rows.Row.data(), digest);
            if (writer) {
                if (seen.insert(digest).second) writer->Add(rows.Row.data());
                if (seen.size() * kDigestEntryBytes > budget) {
                    writer->Write();
                    writer.reset();
                    seen.clear();
                    rows.Cursor().SetIndexName("Distinct");
                }
            } else if (!rows.Cursor().FindKeyRecord(rows.Row.data(), nullptr)) {
                rows.Append(rows.Row.data(), true, false);
            }
        }
        FreeSourceBlobs(*this);
    }
    if (writer) {
        writer->Write();
        writer.reset();
    } else if (top && !progress.IsAborted()) {
        KeepTop(rows, TopCount);
    }
    rows.Cursor().SetIndexName("");
    progress.Finish();
    return !progress.IsAborted();
}

namespace {

// The groups of a GROUP BY gathered in memory, finished there and appended in the
// order of the result's primary index: RecordIDs in the order the groups were first
// met (as appending them then would give), running sums over the primary index's
// order, averages and aggregate expressions, HAVING and TOP, then the groups kept
// handed to the result writer in that order (appended in runs).
void FinishGroupsInMemory(TDataQuery& Query, TResultRows& Rows, std::vector<std::vector<std::uint8_t>> Groups) {
    TDataCursor& cursor = Rows.Cursor();
    cursor.SetIndexName("");
    std::int32_t id = NextCounterValue(cursor.GetLastRecordID());
    for (std::vector<std::uint8_t>& group : Groups) {
        TDataCursor::SetRecordID(group.data(), id);
        id = NextCounterValue(id);
    }
    const std::int32_t keySize = cursor.GetKeySize();
    std::vector<std::uint8_t> keys;
    std::vector<std::size_t> order(Groups.size());
    // The primary index's order (by the keys' bytes where they sort so), as the
    // result writer keeps it.
    const auto compare = cursor.ActiveKeyCompare();
    auto sortGroups = [&] {
        keys.assign(Groups.size() * static_cast<std::size_t>(keySize), 0);
        for (std::size_t i = 0; i < Groups.size(); ++i)
            cursor.BuildKey(Groups[i].data(), keys.data() + i * static_cast<std::size_t>(keySize));
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t A, std::size_t B) {
            return compare(keys.data() + A * static_cast<std::size_t>(keySize),
                           keys.data() + B * static_cast<std::size_t>(keySize)) < 0;
        });
    };
    sortGroups();
    if (Query.HasRunSum) {
        std::vector<std::vector<std::uint8_t>> totals(Query.ResultColumns.size());
        for (const std::size_t g : order) {
            std::uint8_t* row = Groups[g].data();
            for (std::size_t k = 0; k < Query.ResultColumns.size(); ++k) {
                const TResultField& column = *Query.ResultColumns[k];
                if (column.AggregateKind != kAggregateRunSum) continue;
                const std::int32_t field = FieldOf(column);
                const bool had = !totals[k].empty();
                if (!Rows.IsNull(row, field)) {
                    const std::uint8_t* own = Rows.ValueOf(row, field);
                    if (!had)
                        totals[k].assign(own, own + Rows.Field(field).PhysicalSize);
                    else
                        AddValue(column.ResultType, column.ResultSubtype, column.ResultScale, totals[k].data(), own);
                }
                if (had) Rows.Write(row, field, false, totals[k].data());
            }
        }
    }
    const bool finish = Query.AggregateInExpression || Query.HasAvg || Query.HasStdDev;
    if (finish) {
        for (std::vector<std::uint8_t>& group : Groups) {
            FinishAverages(Query, Rows, group.data());
            EvaluateAggregateExpressions(Query, Rows, group.data());
        }
    }
    // The values the keys are made of may have changed.
    if (finish || Query.HasRunSum) sortGroups();
    std::size_t kept = 0;
    const bool top = Query.TopCount >= 0 && Query.SetPartners.empty();
    // In the primary index's order already, with their RecordIDs: the writer keeps
    // them as they come and appends them in runs, the index trees written once.
    TResultWriter writer(Query, true, false, -1);
    for (const std::size_t g : order) {
        if (top && kept >= static_cast<std::size_t>(Query.TopCount)) break;
        if (Query.HavingCondition && !Query.EvaluateHaving(Groups[g].data())) continue;
        ++kept;
        writer.Add(Groups[g].data());
    }
    writer.Write();
}

}  // namespace

bool TDataQuery::SelectGrouped() {
    TResultRows rows(*this);
    rows.Cursor().SetIndexName("GroupBy");
    TGroupsInMemory groups(*this, rows);
    TRowBuilder builder(*this, rows);
    TRowProgress progress(*this, DriverCount(*this));
    std::int32_t count = 0;
    for (bool more = FirstRow(); more; more = NextRow()) {
        if (progress.Row(DriverRecord(*this))) break;
        if (EvaluateScanCondition() && EvaluatePostJoinCondition()) {
            if (LimitReached(*this, count)) break;
            ++count;
            builder.Build(rows.Row.data());
            if (!groups.Add(rows.Row.data())) {
                builder.Forget();
                if (rows.Cursor().FindKeyRecord(rows.Row.data(), rows.Work.data())) {
                    AccumulateRow(*this, rows, rows.Row.data(), rows.Work.data());
                    rows.Cursor().ModifyRecord(rows.Work.data(), true, true, false);
                } else {
                    rows.Append(rows.Row.data(), false);
                }
            }
        }
        FreeSourceBlobs(*this);
    }
    if (groups.Complete() && !progress.IsAborted()) {
        TKeepRecordID keep(rows.Cursor(), true);
        FinishGroupsInMemory(*this, rows, groups.Take());
        rows.Cursor().SetIndexName("");
        progress.Finish();
        return true;
    }
    groups.Write();
    if (progress.IsAborted()) return false;
    TDataCursor& cursor = rows.Cursor();
    if (HasRunSum) {
        cursor.SetIndexName("");
        std::vector<std::vector<std::uint8_t>> totals(ResultColumns.size());
        cursor.SetToBegin();
        while (cursor.GetNextRecord(rows.Row.data()) == kStatusOk) {
            for (std::size_t k = 0; k < ResultColumns.size(); ++k) {
                const TResultField& column = *ResultColumns[k];
                if (column.AggregateKind != kAggregateRunSum) continue;
                const std::int32_t field = FieldOf(column);
                const bool had = !totals[k].empty();
                if (!rows.IsNull(rows.Row.data(), field)) {
                    const std::uint8_t* own = rows.ValueOf(rows.Row.data(), field);
                    if (!had)
                        totals[k].assign(own, own + rows.Field(field).PhysicalSize);
                    else
                        AddValue(column.ResultType, column.ResultSubtype, column.ResultScale, totals[k].data(), own);
                }
                if (had) rows.Write(rows.Row.data(), field, false, totals[k].data());
            }
            RewriteCurrent(rows, rows.Row.data());
        }
    }
    if (AggregateInExpression || HasAvg || HasStdDev) {
        cursor.SetIndexName("GroupBy");
        cursor.SetToBegin();
        while (cursor.GetNextRecord(rows.Row.data()) == kStatusOk) {
            FinishAverages(*this, rows, rows.Row.data());
            EvaluateAggregateExpressions(*this, rows, rows.Row.data());
            RewriteCurrent(rows, rows.Row.data());
        }
    }
    if (HavingCondition)
        DeleteRows(rows, [this](const std::uint8_t* Row) { return !EvaluateHaving(Row); });
    cursor.SetIndexName("");
    if (TopCount >= 0 && SetPartners.empty()) KeepTop(rows, TopCount);
    progress.Finish();
    return true;
}

bool TDataQuery::SelectSingleGroup() {
    TResultRows rows(*this);
    std::vector<std::uint8_t> group(rows.Size, 0);
    bool any = false;
    bool aborted = false;
    TSourceTable* first = GetFirstSourceTable();
    if (QuickAggregate && first) {
        const TResultField& column = *ResultColumns.front();
        if (column.CountStar) {
            const std::int32_t count = first->Cursor->GetRecordCount();
            rows.Write(group.data(), FieldOf(column), false, &count);
            any = true;
        } else {
            TDataCursor& cursor = *first->Cursor;
            struct TPhysical {
                TDataCursor& Cursor;
                ~TPhysical() { Cursor.SwitchIndex(kNoActiveIndex); }
            } physical{cursor};
            cursor.SwitchIndex(QuickAggregateIndex);
            const TIndexDefinition* index = cursor.GetIndexDef(QuickAggregateIndex);
            // The key's first field alone orders the index by the column: the
            // index-wide flag also marks an index descending in a later field only.
            const bool descending = index && index->DescendingFields[0];
            const bool fromStart = (column.AggregateKind == kAggregateMin) != descending;
            const std::int16_t number = static_cast<std::int16_t>(column.FieldNumber);
            if (fromStart) cursor.SetToBegin(); else cursor.SetToEnd();
            rows.Clear(group.data());
            for (;;) {
                const std::uint16_t status = fromStart ? cursor.GetNextRecord(first->RecordBuffer.data())
                                                       : cursor.GetPriorRecord(first->RecordBuffer.data());
                if (status != kStatusOk) break;
                bool isNull = false;
                cursor.ReadTableFieldValue(number, first->RecordBuffer.data(), isNull, nullptr);
                if (isNull) continue;
                BuildResultRow(*this, rows, group.data());
                any = true;
                break;
            }
            if (!any) rows.Write(group.data(), FieldOf(column), true, nullptr);
            any = true;
        }
    } else {
        TRowProgress progress(*this, DriverCount(*this));
        std::int32_t count = 0;
        for (bool more = FirstRow(); more; more = NextRow()) {
            if (progress.Row(DriverRecord(*this))) break;
            if (EvaluateScanCondition() && EvaluatePostJoinCondition()) {
                if (LimitReached(*this, count)) break;
                ++count;
                if (!any) {
                    BuildResultRow(*this, rows, group.data());
                    any = true;
                } else {
                    BuildResultRow(*this, rows, rows.Row.data());
                    AccumulateRow(*this, rows, rows.Row.data(), group.data());
                }
            }
            FreeSourceBlobs(*this);
        }
        aborted = progress.IsAborted();
        if (!aborted) progress.Finish();
    }
    if (aborted) return false;
    if (!any) {
        rows.Clear(group.data());
        const std::int32_t zero = 0;
        for (const auto& column : ResultColumns)
            if (column->AggregateKind == kAggregateCount) rows.Write(group.data(), FieldOf(*column), false, &zero);
    }
    if (HasAvg || HasStdDev) FinishAverages(*this, rows, group.data());
    if (AggregateInExpression) EvaluateAggregateExpressions(*this, rows, group.data());
    rows.Append(group.data(), false);
    return true;
}

bool TDataQuery::SelectIdentity() {
    TResultRows rows(*this);
    rows.Clear(rows.Row.data());
    const std::int32_t value = GetSession().GetLastAutoIncValue();
    rows.Write(rows.Row.data(), 1, false, &value);
    rows.Append(rows.Row.data(), false);
    return true;
}

// ---------------------------------------------------------------------------
// Set operations

namespace {

// The digests of a result's rows, compared by their bytes.
class TDigestSet {
  public:
    // Takes Digest; false when it was there already.
    bool Add(const TMD5Digest& Digest) {
        if (Set.Contains(Digest.data())) return false;
        Set.Insert(Digest.data());
        return true;
    }
    // The bytes of memory the set holds.
    std::size_t MemoryBytes() const { return Set.MemoryBytes(); }

  private:
    TBulkKeySet Set{sizeof(TMD5Digest), nullptr};
};

// A set of the stored digest of every row of Rows' table; null when two rows share
// one or the set outgrows Budget bytes.
std::unique_ptr<TDigestSet> GatherDistinctDigests(TResultRows& Rows, std::size_t Budget) {
    TDataCursor& cursor = Rows.Cursor();
    auto digests = std::make_unique<TDigestSet>();
    const std::uint8_t index = cursor.GetActiveIndex();
    cursor.SwitchIndex(kNoActiveIndex);
    cursor.SetToBegin();
    bool distinct = true;
    while (distinct && cursor.GetNextRecord(Rows.Work.data()) == kStatusOk)
        distinct = digests->Add(TDataCursor::GetRecordHash(Rows.Work.data())) && digests->MemoryBytes() <= Budget;
    cursor.SwitchIndex(index);
    if (!distinct) digests.reset();
    return digests;
}

}  // namespace

// UNION and UNION ALL look the partner's rows up among the digests of the rows so
// far, kept in memory while no two rows share one and they fit the sort budget: the
// same rows are appended in the same order as through a unique index on the
// digest, without building that index or inserting into it. A result holding equal
// rows already (UNION ALL's, or the first SELECT's) goes through the index, whose
// build drops the later ones, and so do INTERSECT and EXCEPT; a UNION whose digests
// outgrow the budget builds the index over its rows so far and goes on through it.
void TDataQuery::MergeSetOperations() {
    if (SetPartners.empty()) return;
    TResultRows rows(*this);
    TDataCursor& cursor = rows.Cursor();
    cursor.Resync();
    const std::int32_t markField = cursor.GetFieldCount();
    const bool hasMark = rows.Field(markField).Name.rfind("Sys__Intersect__Mark", 0) == 0;
    const std::size_t written = WrittenColumnCount();
    TValue value = NewValue();
    const auto budget =
        static_cast<std::size_t>(std::max<std::int64_t>(GetSession().GetEngine().MaxSqlSortBufferSize, 0));
    std::unique_ptr<TDigestSet> digests;  // every row's digest, when known
    bool distinct = false;                // and no two rows share one
    for (auto& pointer : SetPartners) {
        TDataQuery& partner = *pointer;
        const std::uint8_t kind = partner.SetOperationKind;
        if (kind == kSetUnion && !digests) {
            digests = GatherDistinctDigests(rows, budget);
            distinct = digests != nullptr;
        }
        bool quick = kind == kSetUnionAll || (kind == kSetUnion && distinct);
        if (!quick) {
            digests.reset();
            distinct = false;
        }
        // The index on the digest the rows are looked up in (unique but for the ALL forms).
        auto useMergeIndex = [&] {
            if (!cursor.IndexNameExists("Merge")) {
                TIndexDefinition index;
                index.Name = "Merge";
                index.Unique = kind == kSetUnion || kind == kSetIntersect || kind == kSetExcept;
                index.Compression = kIndexCompressDupByte;
                index.FieldCount = 1;
                index.FieldNumbers[0] = -2;
                cursor.AddSecondaryIndex(index, true, false, false);
            }
            cursor.SetIndexName("Merge");
        };
        if (!quick) useMergeIndex();
        const bool intersect = kind == kSetIntersect || kind == kSetIntersectAll;
        if (intersect && hasMark) {
            // Each INTERSECT partner marks its own matches: earlier marks go first.
            const std::uint8_t index = cursor.GetActiveIndex();
            cursor.SwitchIndex(kNoActiveIndex);
            cursor.SetToBegin();
            while (cursor.GetNextRecord(rows.Row.data()) == kStatusOk)
                if (!rows.IsNull(rows.Row.data(), markField)) {
                    rows.Write(rows.Row.data(), markField, true, nullptr);
                    RewriteCurrent(rows, rows.Row.data());
                }
            cursor.SwitchIndex(index);
        }
        TDataCursor& source = *partner.ResultCursor;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(source.GetRecordBufferSize()), 0);
        const std::size_t columns = std::min(written, partner.WrittenColumnCount());
        source.SetToBegin();
        while (source.GetNextRecord(record.data()) == kStatusOk) {
            if (record[0] != 0) continue;
            rows.Clear(rows.Row.data());
            for (std::size_t k = 0; k < columns; ++k) {
                const TResultField& column = *ResultColumns[k];
                const TCursorFieldDef& from = source.GetFieldDefByPosition(static_cast<std::int32_t>(k + 1));
                const std::int32_t field = FieldOf(column);
                bool isNull = false;
                if (from.FieldType == kTypeBlob) {
                    source.ReadFieldValueByDef(from, record.data(), isNull, nullptr);
                    if (!isNull)
                        source.CopyBlobInto(from.FieldNumber, record.data(), cursor,
                                            static_cast<std::int16_t>(field), rows.Row.data());
                    continue;
                }
                std::fill(value.begin(), value.end(), 0);
                source.ReadFieldValueByDef(from, record.data(), isNull, value.data());
                if (isNull) continue;
                const TFieldDefinition& into = rows.Field(field);
                if (from.FieldType != into.FieldType &&
                    !ConvertFieldValue(from.FieldType, from.PhysicalSize, from.PhysicalDecimals,
                                       into.FieldType, into.PhysicalSize, into.PhysicalDecimals, value.data()))
                    RaiseExecutionError("Internal error: type mismatch between columns in UNION, "
                                        "INTERSECT, or EXCEPT operation");
                rows.Write(rows.Row.data(), field, false, value.data());
            }
            const TMD5Digest digest = rows.Digest(rows.Row.data());
            TDataCursor::SetRecordHash(rows.Row.data(), digest);
            // An INTERSECT or EXCEPT row is only looked up: the BLOBs opened for it in
            // the result's cursor go before marking or deleting a row would write them.
            if (kind != kSetUnion && kind != kSetUnionAll) cursor.FreeRecordBlobs(rows.Row.data());
            if (quick) {
                const bool added = !digests || digests->Add(digest);
                if (kind == kSetUnionAll) {
                    distinct = distinct && added;
                    rows.Append(rows.Row.data(), true, false);
                } else if (added) {
                    rows.Append(rows.Row.data(), true, false);
                }
                if (digests && digests->MemoryBytes() > budget) {
                    digests.reset();
                    distinct = false;
                    if (kind == kSetUnion) {
                        // The rows so far are all different: the index build keeps each.
                        cursor.Resync();
                        useMergeIndex();
                        quick = false;
                    }
                }
                continue;
            }
            const bool found = cursor.IndexNameExists("Merge") &&
                               cursor.FindKeyRecord(rows.Row.data(), rows.Work.data());
            switch (kind) {
                case kSetUnion:
                    if (!found) rows.Append(rows.Row.data(), true);
                    break;
                case kSetUnionAll: rows.Append(rows.Row.data(), true); break;
                case kSetIntersect:
                case kSetIntersectAll:
                    if (!found || !hasMark) break;
                    for (;;) {
                        if (!SameDigestMD5(TDataCursor::GetRecordHash(rows.Work.data()), digest)) break;
                        if (rows.IsNull(rows.Work.data(), markField)) {
                            const std::uint16_t yes = 1;
                            rows.Write(rows.Work.data(), markField, false, &yes);
                            RewriteCurrent(rows, rows.Work.data());
                            break;
                        }
                        if (kind == kSetIntersect) break;
                        if (cursor.GetNextRecord(rows.Work.data()) != kStatusOk) break;
                    }
                    break;
                case kSetExcept:
                case kSetExceptAll:
                    if (found) cursor.DeleteRecord(rows.Work.data(), true);
                    break;
                default: break;
            }
        }
        if (quick) cursor.Resync();
        if (intersect && hasMark)
            DeleteRows(rows, [&](const std::uint8_t* Row) { return rows.IsNull(Row, markField); });
        if (cursor.IndexNameExists("Merge")) cursor.DeleteIndex("Merge");
        cursor.SetIndexName("");
    }
    if (TopCount >= 0) KeepTop(rows, TopCount);
}

}  // namespace vovida
