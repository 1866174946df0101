// The way back to a company whose users can't be trusted or set up: the copy
// of the Users table that Pack/Repair keeps as its backup files (Users.dbk,
// Users.ibk, Users.bbk: the table as it was before the last pack, or the
// damaged original a repair kept). The copy is read from copies of those files
// in a temporary folder and checked as the login checks the table (the
// table's fields, every record's checksum); nothing in the company folder
// changes until it is put back, which keeps the table as it is as the backup
// files in its turn.
#pragma once

#include <QString>

namespace ostrel {

// What the kept copy holds, when it is sound and at least one user in it may
// use Security: the files, when they were kept and the users they hold, for
// the question that offers it. Empty when there is none, it isn't sound, no
// user in it may use Security, or the company is on a database server.
QString KeptUsersCopyText();

// Puts the kept copy in the Users table's place as one change, holding the
// company so that no one else has it open (HoldOpenCompany) once it has
// checked the copy again;
// the table as it was becomes the backup files, what a writer that died left
// in its journal put back on them first. The table is then read back: what
// was done, when it holds what the copy held. Raises with the reason when it
// can't; the Users table is then as it was, unless the reason says that the
// copy put in its place does not read as it did.
QString RestoreKeptUsers();

}  // namespace ostrel
