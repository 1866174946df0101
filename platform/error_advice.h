// Words the application's message box shows for an error: in place of its
// message (what another copy of the program holding a lock means, say), and
// under it, saying what to do about it. The window platform knows nothing of
// the storage engine: the program installs the words that know its errors (a
// lock conflict, a damaged table).
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace ostrel {

// The words shown in place of Error's message, empty to keep the message; not
// installed means none.
extern std::function<QString(const std::exception& Error)> ErrorWords;
// The advice for Error, empty for none; not installed means none.
extern std::function<QString(const std::exception& Error)> ErrorAdvice;

}  // namespace ostrel
