// The records of a table as each kind of reader takes them, for a check that
// a statement and a table component read the same records: a statement reads
// in record order every slot not marked deleted; a table component reads the
// slots its primary index holds. A slot whose status byte was damaged to read
// "in use", or an index that lost a key, makes the two differ.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

class TVOVIDADataSet;

struct TStoredRecords {
    std::vector<std::int32_t> InRecordOrder;  // slots read in record order, ascending
    std::vector<std::int32_t> Unsound;        // of those, each whose status byte doesn't read "in use"
                                              // or whose bytes don't match its RecordHash, ascending
    std::vector<std::int32_t> Indexed;        // slots the primary index holds, ascending
    std::int32_t HeaderCount = 0;             // the data header's record count
};

// Walks the open dataset Table's table both ways with its cursor. Table must
// be open in browse state with no range or filter, and is to be closed after:
// its cursor is left moved under its buffers. Empty for a remote table, whose
// server keeps its own. Raises what a read raises (an index that names a
// deleted slot is damage).
std::optional<TStoredRecords> StoredRecords(TVOVIDADataSet& Table);

}  // namespace ostrel
