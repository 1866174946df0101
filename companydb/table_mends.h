// What Pack/Repair does for a company table before its repair, where the
// engine's repair can't help: the table's files are checked against the
// company schema that the program creates them from (table_file_checks.h).
// - Field definitions that aren't the schema's (damaged bytes in the data
//   file's definitions) make the table unrepairable: a repair would read every
//   record through them and keep garbage. Its files are left as they are.
// - An index file that is missing, damaged, or doesn't hold the schema's
//   indexes is made anew and its keys built from the records (an index holds
//   only what the data file holds).
// - A damaged or missing BLOB file that no record refers to is replaced by an
//   empty one; one that records refer to makes the table unrepairable, except
//   for the Company table, whose one record must open: its notes are lost.
// The damaged originals are kept: moved aside before the new file is made, and
// put in the place of the table's backup files (".ibk", ".bbk") once the
// repair has made its own backups (KeepDamagedOriginals).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/field_definition.h"
#include "storage/engine/table_file_checks.h"

namespace ostrel {

class TDataSet;
class TVOVIDATable;

// The refusal of a table whose files can't be mended (its message says why);
// its files are left as they are.
class ETableUnrepairable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TTableMend {
    std::string Unrepairable;        // why the table can't be repaired; empty when it can
    std::vector<std::string> Done;   // one sentence per file made anew, for the report
    // The damaged originals moved aside, each with the backup file it becomes.
    std::vector<std::pair<std::string, std::string>> Kept;
    // The table's files without extension (folder and name as the schema
    // spells it), empty for a table not judged; whether its data file opened.
    std::string Base;
    bool DataSound = false;

    bool Mended() const { return !Done.empty(); }
};

// What MendTableFiles would do with Table's files, without doing it.
struct TMendPlan {
    bool Judged = false;               // the files could be looked at
    std::string Unrepairable;          // why the table can't be repaired; empty when it can
    bool NewBlob = false;              // an empty BLOB file would be made anew
    bool BlobLost = false;             // ... though the (Company) record refers to it
    bool NewIndex = false;             // the index file would be made anew
    vovida::TTableFilesCheck Check;    // what each file holds
    std::string Folder;                // the company folder, with the trailing "/"
    std::string Name;                  // the table's name as the schema spells it
};

// The plan for Table (a closed company table of the open company, given by
// name, ".DAT" allowed): nothing judged for a table that isn't a company table,
// nor for a company on a database server or files another user holds open.
TMendPlan PlanTableMend(const TVOVIDATable& Table);

// The check of Table (a closed company table of the open company, given by
// name, ".DAT" allowed) and, unless it is unrepairable, the index and BLOB files
// made anew as above. Nothing for a table that isn't a company table, nor for a
// company on a database server. A failure to make a file puts the damaged
// original back and rises.
TTableMend MendTableFiles(const TVOVIDATable& Table);

// The repair of one company table in Pack/Repair: MendTableFiles, then the
// table's repair (TVOVIDATable::RepairTable without forcing an index rebuild),
// then KeepDamagedOriginals, also when the repair failed. An index file whose
// header isn't the table's, beside a data file whose header the repair must
// mend first, is set aside for the repair (which opens with the engine's
// default index) and made anew from the records after it. Adds the sentences of
// the files made anew to Done. True when nothing was wrong. Raises
// ETableUnrepairable with the reason of an unrepairable table, the table untouched.
bool RepairCompanyTable(TVOVIDATable& Table, std::vector<std::string>& Done);

// Puts each original Mend kept aside in the place of its backup file (replacing
// what the repair copied there). Rises on the first that fails; the others stay
// aside under their own names.
void KeepDamagedOriginals(const TTableMend& Mend);

// Why Fields (a data file's definitions) are not those of the company table
// named Table: the first field that differs, or the field count; empty when
// they are. For a table that isn't a company table, empty.
std::string FieldDefinitionsDamage(const std::string& Table, const std::vector<vovida::TFieldDefinition>& Fields);

// The same for the fields of the open dataset Table on the company table Name
// (letter case ignored), by name, type and size: why its files are not that
// table's; empty when they are, and for a table that isn't a company table.
std::string OpenTableDefinitionsDamage(TDataSet& Table, const std::string& Name);

}  // namespace ostrel
