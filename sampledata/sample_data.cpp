/*
 * Fills a company with sample rows whose dates lie around the current day. The registered callback
 * turns today's date and the chosen country into one context, and WriteSampleData hands that same
 * context to a fixed list of table writers, one after another. The context answers questions about
 * dates and month texts, and the country picks currency and tax names from a constant table. The
 * remaining helpers turn literals into field values and wrap a table that is opened on
 * construction, appended to, and closed on destruction.
 */
#include "sampledata/sample_data.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "companydb/company_registration.h"
#include "platform/application.h"
#include "platform/field.h"
#include "sampledata/sample_writers.h"
#include "shell/command_rights.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

// Throws std::logic_error for a day the month doesn't have, so a wrong sample day stops the run
// instead of moving into the next month.
Variant EncodedDate(int year, int month, int day) {
    vovida::TDateTime date = 0;
    if (!vovida::TryEncodeDate(year, month, day, date)) throw std::logic_error("sample date out of range");
    return Variant::FromDateTime(date);
}

// The writers in the order they run: their tables' names in alphabetical
// order without regard to case.
using TWriter = void (*)(const TSampleContext&);
// The size must match the list. More than 39 entries don't compile, but fewer would leave null
// pointers at the end, which WriteSampleData would call.
constexpr std::array<TWriter, 39> kWriters = {
    AddSampleAPInvRows,    AddSampleAPInvCtlRows,  AddSampleAPInvDetRows,  AddSampleARInvRows,
    AddSampleARInvCtlRows, AddSampleARInvDetRows,  AddSampleBankRows,      AddSampleCBalanceRows,
    AddSampleCompanyRows,  AddSampleCurrencyRows,  AddSampleCustCtlRows,   AddSampleCustomerRows,
    AddSampleCusTypeRows,  AddSampleFStmtRows,     AddSampleFStmtCtlRows,  AddSampleFStmtLAcRows,
    AddSampleFStmtLinRows, AddSampleFStmtLToRows,  AddSampleGLAccntRows,   AddSampleGLBudgetRows,
    AddSampleIAdjDetRows,  AddSampleIAdjustRows,   AddSampleIBalanceRows,  AddSampleIHistRows,
    AddSampleIRecDetRows,  AddSampleIReceiptRows,  AddSampleItemRows,      AddSampleItemCtlRows,
    AddSampleItemTypeRows, AddSampleJVRows,        AddSampleJVCtlRows,     AddSampleJVDetRows,
    AddSampleSalesmanRows, AddSampleTaxRows,       AddSampleVBalanceRows,  AddSampleVendCtlRows,
    AddSampleVendorRows,   AddSampleVendTypeRows,  AddSampleWarehseRows,
};

// C1, C2, C3, T1, T2, T3, T4 per country, in the order of TSampleCountry.
constexpr const char* kCountryTexts[7][7] = {
    {"CAD", "USD", "GBP", "GST", "GST", "PST", "HST"},
    {"USD", "EUR", "GBP", "Tax1 (GST)", "Tax1", "Tax2", "Tax3"},
    {"GBP", "EUR", "USD", "VAT", "VAT", "Tax2", "Tax3"},
    {"AUD", "EUR", "USD", "GST", "GST", "Tax2", "Tax3"},
    {"NZD", "EUR", "USD", "GST", "GST", "Tax2", "Tax3"},
    {"ZAR", "EUR", "USD", "VAT", "VAT", "Tax2", "Tax3"},
    {"Domestic", "Foreign 1", "Foreign 2", "Tax1 (GST)", "Tax1", "Tax2", "Tax3"},
};

}  // namespace

// The name must match exactly, including case; anything else, an empty name too, gives Other, with
// neutral texts such as "Domestic" and "Foreign 1".
TSampleCountry SampleCountryOf(const QString& name) {
    static const std::array<std::pair<const char*, TSampleCountry>, 6> names = {{
        {"Canada", TSampleCountry::Canada},
        {"United States", TSampleCountry::UnitedStates},
        {"United Kingdom", TSampleCountry::UnitedKingdom},
        {"Australia", TSampleCountry::Australia},
        {"New Zealand", TSampleCountry::NewZealand},
        {"South Africa", TSampleCountry::SouthAfrica},
    }};
    for (const auto& [text, country] : names) {
        if (name == QLatin1String(text)) return country;
    }
    return TSampleCountry::Other;
}

TSampleDates SampleDatesOf(vovida::TDateTime today) {
    int year = 0, month = 0, day = 0;
    vovida::DecodeDate(today, year, month, day);
    TSampleDates d;
    d.ThisYear = year;
    d.ThisMonth = month;
    // January wraps to December of the year before, so month and year have to be worked out with
    // the same condition.
    d.LastMonth = month == 1 ? 12 : month - 1;
    d.LastMonthYear = month == 1 ? year - 1 : year;
    // Two months back crosses the year in January and February: 1 + 10 = 11 and 2 + 10 = 12, both
    // in the year before. From March on it is a plain subtraction.
    d.TwoMonthsAgo = month <= 2 ? month + 10 : month - 2;
    d.TwoMonthsAgoYear = month <= 2 ? year - 1 : year;
    return d;
}

// The day must exist in last month, whichever month that is. Days 1 to 28 always do; day 30 would
// throw when last month is February.
Variant TSampleContext::LastMonthDay(int day) const { return EncodedDate(Dates.LastMonthYear, Dates.LastMonth, day); }
Variant TSampleContext::ThisMonthDay(int day) const { return EncodedDate(Dates.ThisYear, Dates.ThisMonth, day); }
Variant TSampleContext::LastMonthEnd() const {
    // A TDateTime counts days, so one less than the first of this month is the last day of the
    // month before, with no need for month lengths or leap years.
    return Variant::FromDateTime(ThisMonthDay(1).AsDateTime() - 1);
}
Variant TSampleContext::MonthBeforeLastEnd() const {
    return Variant::FromDateTime(LastMonthDay(1).AsDateTime() - 1);
}
// The day counts only for LastMonth and ThisMonth; the two month-end kinds ignore it.
Variant TSampleContext::DateOf(TSampleDay kind, int day) const {
    switch (kind) {
        case TSampleDay::MonthBeforeLastEnd: return MonthBeforeLastEnd();
        case TSampleDay::LastMonth: return LastMonthDay(day);
        case TSampleDay::LastMonthEnd: return LastMonthEnd();
        case TSampleDay::ThisMonth: break;
    }
    return ThisMonthDay(day);
}
// The month has no leading zero and nothing separates it from the year: March 2024 gives "32024",
// December 2023 gives "122023".
std::string TSampleContext::LastMonthText() const {
    return std::to_string(Dates.LastMonth) + std::to_string(Dates.LastMonthYear);
}
std::string TSampleContext::LastMonthSlashText() const {
    return std::to_string(Dates.LastMonth) + "/" + std::to_string(Dates.LastMonthYear);
}
std::string TSampleContext::ThisMonthText() const {
    return std::to_string(Dates.ThisMonth) + std::to_string(Dates.ThisYear);
}

// The number of exceptions in flight is noted here so that the destructor can tell an error raised
// during this object's life from one that was already rising.
TSampleTable::TSampleTable(const char* tableName, bool exclusive)
    : table_(std::make_unique<TVOVIDATable>(nullptr)), uncaughtAtOpen_(std::uncaught_exceptions()) {
    table_->SetSessionName("mySession");
    table_->SetDatabaseName("myDatabase");
    table_->SetTableName(tableName);
    table_->SetExclusive(exclusive);
    table_->Open();
}

// Destructors are noexcept by default, and an exception leaving one would end the program;
// noexcept(false) lets a failed Close reach the caller.
TSampleTable::~TSampleTable() noexcept(false) {
    // Closing writes the table's buffers out: a failure then means rows that
    // never reached the disk, and it ends the writer like any other. While an
    // error of the writer is already rising, that one is reported instead.
    const bool writerFailed = std::uncaught_exceptions() > uncaughtAtOpen_;
    try {
        table_->Close();
    } catch (const std::exception&) {
        if (!writerFailed) throw;
    }
}

// Values go to fields by position, so their order must follow the table's field order. The whole
// row is checked before AppendRecord, so a value that is too long leaves no part of the row
// behind.
void TSampleTable::Append(const std::vector<Variant>& values) {
    const TFields& fields = table_->Fields();
    // This comes before the loop because the loop uses each value's position as a field index.
    if (static_cast<int>(values.size()) > fields.Count()) throw std::logic_error("more sample values than fields");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TField* field = fields[static_cast<int>(i)];
        if (field->DataType() == ftString && values[i].IsString() &&
            values[i].AsString().size() > static_cast<std::size_t>(field->Size())) {
            throw vovida::EDatabaseError("Sample value '" + values[i].AsString() + "' is too long for field '" +
                                         field->FieldName() + "'");
        }
    }
    table_->AppendRecord(values);
}

// Works in whole ten-thousandths and never goes through floating point. "-12.5" collects 125 with
// one decimal, is multiplied by ten three more times to 1250000, and gets its sign last.
Currency Money(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::int64_t value = 0;
    // -1 means that no point has been seen yet. A second point, a fifth decimal or any other
    // character ends in the exception.
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.' && decimals < 0) {
            decimals = 0;
        } else if (ch >= '0' && ch <= '9' && decimals < 4) {
            value = value * 10 + (ch - '0');
            if (decimals >= 0) ++decimals;
        } else {
            throw std::invalid_argument("not a sample amount: " + std::string(text));
        }
    }
    // Text without a point still has -1 here and gets all four zeros: "100" becomes 1000000.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) value *= 10;
    return Currency::FromRaw(negative ? -value : value);
}

Variant Text(const char* text) { return text == nullptr ? Variant::Null() : Variant(text); }

// Both values are used as indexes without a range check, so the rows and columns of kCountryTexts
// must keep the order of the two enums.
const char* CountryText(TSampleCountry country, TCountryText which) {
    return kCountryTexts[static_cast<int>(country)][which];
}
// Taken from T2 and not T1, because T1 can hold a longer text: "Tax1 (GST)" where T2 has "Tax1".
const char* FirstTaxName(TSampleCountry country) { return CountryText(country, kT2); }
const char* SecondTaxName(TSampleCountry country) { return CountryText(country, kT3); }

void WriteSampleData(const TSampleDates& dates, TSampleCountry country) {
    // The sample company being made: the program's own writes.
    const TWritesUnder own = TWritesUnder::Program();
    const TSampleContext context{dates, country};
    // An exception from one writer ends the loop; tables already written keep their rows and the
    // later ones get none.
    for (TWriter writer : kWriters) writer(context);
}

// Only stores the callback. Date and country are read each time it runs, so a country chosen after
// registration still counts.
void RegisterSampleDataWriter() {
    SetSampleDataWriter([] {
        THourGlass wait;
        WriteSampleData(SampleDatesOf(vovida::Today()), SampleCountryOf(SampleDataCountry));
        // The main form may not exist or its company table may be closed, so both are checked
        // before the refresh that lets an open table show the new rows.
        if (frmOstrel && frmOstrel->tblCompany->Active()) frmOstrel->tblCompany->Refresh();
    });
}

}  // namespace ostrel
