// The company database: the 54 tables that every program of the suite (this
// ledger, and the payables, receivables, banking and inventory programs) reads
// and writes, so their definitions are fixed and shared. Each table is described
// once here, as data: its fields in record order (name, type, String length,
// required flag) and its indexes in creation order (name, fields, options,
// descending fields), the primary index first where there is one. Creating a
// company database, and later packing, importing and the tests, read these
// descriptions; nothing else spells a table out.
//
// Conventions that hold for every table:
// - no field has a default, minimum, maximum, description, character-case
//   conversion or compression; no index is compressed;
// - the primary index has no name; descending fields are listed only where some
//   fields of an index descend and others ascend (an index that descends as a
//   whole carries the descending option alone);
// - every table is made with the same creation options (CompanyTableOptions);
// - the control tables (JVCtl, FStmtCtl, VendCtl, APInvCtl, APChqCtl, CustCtl,
//   ARInvCtl, ARPmtCtl, ItemCtl) and Logo have no index at all;
// - an account key is GLAccountID with SubAccount1ID to SubAccount3ID, a level
//   not used being Null; the engine keeps no references between tables.
#pragma once

#include <span>
#include <string_view>

#include "platform/db_types.h"
#include "storage/components/table_component.h"

namespace ostrel {

struct TCompanyField {
    const char* Name = "";
    TFieldType Type = ftUnknown;
    int Size = 0;           // characters of a String; 0 for every other type
    bool Required = false;  // a record with this field Null is refused on post
};

struct TCompanyIndex {
    const char* Name = "";        // empty for the primary index
    const char* Fields = "";      // field names separated by ";"
    TIndexOptions Options;
    const char* DescFields = "";  // the fields that descend when the others ascend
};

struct TCompanyTable {
    const char* Name;                        // bare table name, as "GLAccnt"
    std::span<const TCompanyField> Fields;   // in record order
    std::span<const TCompanyIndex> Indexes;  // in creation order, primary first; may be empty
};

// The 54 tables in the order a new company database creates them: their names in
// alphabetical order without regard to case.
std::span<const TCompanyTable> CompanyTables();

// The table named Name (letter case ignored; a ".DAT" extension in any case is
// allowed), or null for a name that is not a company table.
const TCompanyTable* FindCompanyTable(std::string_view Name);

// The creation options of every company table: locale 0, user version 1.0, not
// encrypted, no password, no description, index pages of 4096 bytes, BLOB blocks
// of 512 bytes, last auto-increment value -1, no text index. The caller supplies
// the (empty) stop word list: the pointer stays null here.
TCreateTableOptions CompanyTableOptions();

}  // namespace ostrel
