// The one place every change a component makes to a table passes before it is
// made: a record posted, added or deleted, rows imported or loaded from a
// stream, a table created, emptied, deleted, repaired, optimized, its index or
// BLOB file made anew or its files replaced, and every SQL statement that
// changes a table. The program sets the guard, which refuses a change by
// raising before anything of it is written; while none is set nothing is asked.
#pragma once

#include <functional>
#include <string>

namespace vovida {
class TDataCursor;
class TDataDirectory;
}  // namespace vovida

namespace ostrel {

// A change about to be made to a table.
struct TTableWrite {
    // The database the component or statement works in.
    const vovida::TDataDirectory* Directory = nullptr;
    // The table as the component or statement names it: a bare name is a table
    // of Directory, a path names a table of its own folder ("\Memory\Work": the
    // in-memory database). Empty: every table of Directory (a restore), or a
    // table a server's statement did not name.
    std::string Table;
    // False for the table a statement run by a database server changes, as
    // the server names it: a bare name there may be a table of another of the
    // server's databases (its in-memory one), which the name doesn't tell.
    bool Resolved = true;
};

using TTableWriteGuard = std::function<void(const TTableWrite& Write)>;

// Sets the guard asked before each change (empty: none); returns the one set
// before.
TTableWriteGuard SetTableWriteGuard(TTableWriteGuard Guard);

// Asks the guard, when one is set, about a change to Table in Directory.
void GuardTableWrite(const vovida::TDataDirectory& Directory, const std::string& Table, bool Resolved = true);
// The same for a change through Cursor, to its table.
void GuardTableWrite(const vovida::TDataCursor& Cursor);

}  // namespace ostrel
