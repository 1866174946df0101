// What a closed table's three files hold, each looked at on its own, so that a
// maintenance run can tell a damaged index or BLOB file from a table of another
// version, and make a new empty BLOB file where the damaged one holds nothing a
// record refers to. Nothing here changes how a table opens: the open still
// raises what it always raised for these files.
//
// The files of one table are written together, at one version and with one
// signature (an upgrade converts all three). So while the data file opens as a
// current table's, an index or BLOB file that doesn't open is damaged, whatever
// its version byte says; only the data file's own header tells another version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/field_definition.h"
#include "storage/engine/index_file.h"

namespace vovida {

class TDataDirectory;

enum class TTableFileState : std::uint8_t {
    Sound,         // opens with the table's version and signature
    Missing,       // not there
    Damaged,       // there, but its header or definitions can't be the table's
    OlderVersion,  // a data file of a known older table version (12035 at open)
    NotValid,      // a data file of an unknown version or signature (12036 at open)
    NotJudged,     // not looked at (the data file isn't sound, no BLOB fields) or
                   // unreadable here (in use elsewhere, enciphered, not readable)
};

// "sound", "missing", "damaged", "of an older version", "not valid", "not judged".
std::string TableFileStateText(TTableFileState State);

struct TTableFilesCheck {
    TTableFileState Data = TTableFileState::NotJudged;
    TTableFileState Index = TTableFileState::NotJudged;
    TTableFileState Blob = TTableFileState::NotJudged;  // NotJudged without BLOB fields
    std::string DataError;                   // the data file's open error, empty when none
    std::string IndexError;                  // the index file's open error
    std::string BlobError;                   // the BLOB file's open error
    std::vector<TFieldDefinition> Fields;    // the data file's definitions (Data sound)
    std::vector<TIndexDefinition> Indexes;   // slot 0 (primary) and the secondary
                                             // indexes in slot order (Index sound)
    bool DefaultPrimaryIndex = false;        // slot 0 is the default one on RecordID
    std::int32_t BlobFieldCount = 0;         // of the data file (Data sound)
    bool BlobReferenced = false;             // a record in use refers to a BLOB block
                                             // (Data sound; true when unreadable)
};

// Looks at the files of table Name of the local database Directory, each opened
// on its own, exclusively and read-only, with the checks the table's open makes,
// and classifies each (see TTableFileState). The table must not be open in this
// process; a file that another user holds open is NotJudged, and so is every file
// of the in-memory database, and of a table whose journal or move record holds
// writes still to be put back (TDataDirectory::UnfinishedWriteFile; DataError
// names that file). Raises only for a server's database (as CheckLocal).
TTableFilesCheck CheckTableFiles(TDataDirectory& Directory, std::string_view Name);

// Creates table Name's BLOB file anew, empty, with the block size the sound data
// file gives, for a table whose BLOB file is missing (the caller moved the
// damaged one away first). Refuses, with 8961 for the table and nothing made, when
// the data file isn't sound, the database is the in-memory one or a record in use
// refers to a BLOB block, since those BLOBs are in the file that went; 13060 when
// a BLOB file is there.
void MakeEmptyBlobFile(TDataDirectory& Directory, std::string_view Name);

}  // namespace vovida
