// How the rows of one table of a previous release's database become rows of
// the same table of the open company: a copy by field name for tables whose old
// layout already fits, and the conversions of the older layouts (account codes
// turned into account identifiers, missing fields filled in, text codes turned
// into numbers), each chosen by the table's name and one field of the old table.
#pragma once

#include <string>

namespace ostrel {

class TVOVIDATable;

// The copy that an old table gets: 0 for the copy by name, otherwise the letter
// of its conversion ('A' to 'T'). Table is the bare name ("GLAccnt"); Old is open.
char ChooseImportCopy(const std::string& Table, TVOVIDATable& Old);

// Appends one current row per old row, in the old table's primary index order,
// and then finishes the table (flags filled in afterwards; the data version of
// the Company row). Both tables are open; Current was emptied. Look-ups of codes
// read the current GLAccnt, Customer, Item, Vendor and Company tables, which the
// import fills before the tables that need them. A failed post rises.
void ImportRows(const std::string& Table, TVOVIDATable& Current, TVOVIDATable& Old);

}  // namespace ostrel
