// What a window says when another copy of the program holds what it needs.
// The engine waits for a lock as its settings say (a record or table lock the
// session's LockRetryCount tries, LockWaitTime apart; a table's read, write and
// transaction locks the engine's table lock settings); a conflict that
// outlasts that wait is said in plain words, never in the engine's. A table
// opened exclusively for a moment (the control tables that issue numbers) gets
// the same short wait here, since the engine does not wait for an open.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ostrel {

class TVOVIDATable;

// The plain words for error when it is a lock conflict that outlasted the
// engine's wait (a record lock, a table lock, a table's read, write or
// transaction lock, the lock file's list of tables), naming what the locked
// table holds: "The journal vouchers are being changed by another user; try
// again in a moment." Empty for any other error.
QString LockConflictWords(const std::exception& error);
// The same sentence for table (its name, with or without ".DAT").
QString TableInUseWords(const std::string& table);
// What the user is shown for error: LockConflictWords, else its own message.
QString ShownErrorText(const std::exception& error);
// The same as the engine's text, for a message that quotes error within its
// own (error's message as it stands unless it is a lock conflict).
std::string PlainErrorMessage(const std::exception& error);

// Opens table, set Exclusive, when another copy of the program has it open
// only for a moment: the open is tried again the session's LockRetryCount
// times, LockWaitTime milliseconds apart; a table still held then raises
// TableInUseWords as an EDatabaseError. Any other failure (a read-only
// company folder too) rises as it is.
void OpenExclusiveForAMoment(TVOVIDATable& table);

}  // namespace ostrel
