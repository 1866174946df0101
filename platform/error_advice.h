// Words the application's message box shows under an error's message, saying
// what to do about it. The window platform knows nothing of the storage engine:
// the program installs the advice that knows its errors (a damaged table, say).
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace ostrel {

// The advice for Error, empty for none; not installed means none.
extern std::function<QString(const std::exception& Error)> ErrorAdvice;

}  // namespace ostrel
