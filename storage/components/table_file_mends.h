// Mending a closed table whose index or BLOB file can't be opened, for the
// program's maintenance: what each of its files holds (the engine's
// CheckTableFiles), an index file made anew from the table component's index
// definitions, a new empty BLOB file, and another table's files put in a
// table's place. Each works on the table component's
// database ("Cannot perform this operation on an open dataset" while it is
// open) and takes the table exclusively; a server's database raises the engine's
// refusal.
#pragma once

#include <string>

#include "storage/engine/table_file_checks.h"

namespace ostrel {

class TVOVIDATable;

// What each of Table's files holds, each opened on its own (table_file_checks.h).
vovida::TTableFilesCheck CheckTableFiles(TVOVIDATable& Table);

// For a table whose index file is missing (the caller moved a damaged one
// away): the open makes the file anew with the default primary index, then each
// index of Table.IndexDefs() (the primary one as the primary index) is added and
// its keys built from the records; FieldDefs() must name the table's fields in
// record order. A unique index that the records repeat a key of raises 9729 and
// stops there: the indexes added before it stay.
void RebuildIndexFile(TVOVIDATable& Table);

// A new empty BLOB file for Table, whose BLOB file is missing and whose records
// refer to no BLOB (vovida::MakeEmptyBlobFile).
void MakeEmptyBlobFile(TVOVIDATable& Table);

// Puts the files of the closed table Replacement, in Table's database, in the
// place of Table's as one change (TDataDirectory::ReplaceTableFiles): Table's
// own files become its backup files, earlier backups going.
void ReplaceTableFiles(TVOVIDATable& Table, const std::string& Replacement);

}  // namespace ostrel
