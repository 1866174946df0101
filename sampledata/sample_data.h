// The demonstration company: the rows that "Create Sample Data" writes into the
// 39 tables of a new, empty company database, in seven variants by country and
// dated around today (its opening vouchers at the end of the month before last,
// its documents in last month and this month).
#pragma once

#include <QString>

#include "storage/lib/date_time.h"

namespace ostrel {

// The variant of the sample rows. Only the six country names, matched exactly
// and case-sensitively, select their variant; any other text selects Other.
enum class TSampleCountry { Canada, UnitedStates, UnitedKingdom, Australia, NewZealand, SouthAfrica, Other };
TSampleCountry SampleCountryOf(const QString& name);

// The sample-date variables: today's year and month, last month and the month
// before last, each with its calendar year (January and February wrap into
// the previous year).
struct TSampleDates {
    int ThisYear = 0, ThisMonth = 0;
    int LastMonth = 0, LastMonthYear = 0;
    int TwoMonthsAgo = 0, TwoMonthsAgoYear = 0;
};
TSampleDates SampleDatesOf(vovida::TDateTime today);

// Appends the sample rows to the 39 tables of "myDatabase" on "mySession", one
// writer per table in the tables' alphabetical order, each table opened
// exclusively (Company shared, since the main window holds it open). The
// tables must exist and be empty. Raises the engine's error when a table can't
// be opened or a row is refused; the caller takes the new company back then.
void WriteSampleData(const TSampleDates& dates, TSampleCountry country);

// Makes the company database dialog fill a sample company with
// WriteSampleData for the clock's date and the country chosen in the dialog,
// under the hourglass, then refreshes the main window's Company table. Called
// once at program start.
void RegisterSampleDataWriter();

}  // namespace ostrel
