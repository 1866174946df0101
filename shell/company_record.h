// The open company's record as stored. The main window keeps the record as
// this copy of the program last read it; another copy may have changed it
// since (closed the year, moved the period ranges or the year-end month,
// renamed the company). What decides something by the record, or prints it,
// reads it here: the main window's company table read again first, a record
// of one row whose table the engine reads again only when its change counters
// moved. While this copy is changing the record (it holds the record's lock,
// so no other copy changes it) the record is read as this copy has it.
#pragma once

namespace ostrel {

class TVOVIDATable;

// The main window's company table, read again as above; null while no
// company is open.
TVOVIDATable* StoredCompanyRecord();
// A field of it as an integer: Null, an empty table or no company read as 0.
int StoredCompanyInt(const char* field);

}  // namespace ostrel
