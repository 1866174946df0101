// The failure of a text-to-value conversion ("'%s' is not a valid date").
#pragma once

#include <stdexcept>

namespace ostrel {

// Raised by the parsing functions when a text is not a value of the wanted kind.
// Its message is meant for the user.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ostrel
