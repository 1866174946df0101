// How code of the support library reports a syntax error in a text it scans.
//
// The support library raises no engine errors of its own: the engine's error
// machinery lives above it. A scanner therefore takes a raiser from its user, who
// installs the engine's RaiseTextError (storage/engine/engine_error.h), so that the
// error leaves as the engine error with the scanner's code, names and position.
#pragma once

#include <cstdint>
#include <string>

namespace vovida {

// Raises engine error Code with the database and table names, the message Detail and
// the position (1-based Line and Column) of the offending token. Must not return.
using TTextErrorRaiser = void (*)(std::uint16_t Code, const std::string& DatabaseName,
                                  const std::string& TableName, const std::string& Detail,
                                  std::int32_t Line, std::int32_t Column);

}  // namespace vovida
