// The base classes of the failures that pass between the engine, the data access
// components and the windows.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vovida {

// A refusal or failure of a database operation, with a message for the user.
// The engine's own errors (EVOVIDAEngineError) derive from it.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: ends the current operation without showing anything to the
// user (an event handler's cancel, a declined prompt).
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// A text that does not read as the value asked for ("'abc' is not a valid
// integer value"), or a value that cannot be written in the form asked for.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises EConvertError with the message format, each "%s" replaced by text
// ("%%" writes one "%"). Never returns.
[[noreturn]] void RaiseConversionError(std::string_view format, std::string_view text = {});

}  // namespace vovida
