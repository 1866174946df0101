// Failures of the dataset framework: the database error that carries every
// refusal of a component, the silent abort, conversion and stream errors, and the
// printf-style message builder their texts use, and the update error of the
// provider interface.
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "storage/lib/database_error.h"

namespace ostrel {

using vovida::EAbort;
using vovida::EConvertError;
using vovida::EDatabaseError;

// An update that a provider could not apply to the dataset behind it: the
// message of the failure, the engine's error code (0 when the failure was not
// the engine's), the code of the update error before it (0 for none), and the
// failure itself.
class EUpdateError : public EDatabaseError {
public:
    EUpdateError(const std::string& Message, int ErrorCode, int PreviousError, std::exception_ptr OriginalException)
        : EDatabaseError(Message),
          ErrorCode(ErrorCode),
          PreviousError(PreviousError),
          OriginalException(std::move(OriginalException)) {}

    int ErrorCode;                       // the engine's code, or 0
    int PreviousError;                   // the previous update error's code, or 0
    std::exception_ptr OriginalException;  // the failure this error reports
};

// A variant that cannot be converted to the type asked for.
class EVariantError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

// A stream that cannot give or take the bytes asked for.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A component name that is invalid or already used in its owner.
class EComponentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list index outside the list.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

namespace detail {
template <class T>
auto PrintfArg(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return v.c_str();
    } else {
        return v;
    }
}
}  // namespace detail

// Formats like printf; std::string arguments may be passed for %s.
template <class... Args>
std::string FormatPrintf(const char* format, const Args&... args) {
    const int n = std::snprintf(nullptr, 0, format, detail::PrintfArg(args)...);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, detail::PrintfArg(args)...);
    return out;
}

class TComponent;

// Raises EDatabaseError with Message. The component that refuses is named for
// the reader of the code; the message text does not carry its name.
[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component = nullptr);

// Raises EDatabaseError with the formatted message.
template <class... Args>
[[noreturn]] void DatabaseErrorFmt(const char* format, const Args&... args) {
    DatabaseError(FormatPrintf(format, args...));
}

// Raises the silent abort: the current operation ends and nothing is shown.
[[noreturn]] void Abort();

}  // namespace ostrel
