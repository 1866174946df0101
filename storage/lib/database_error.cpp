/*
 * Builds a message in one left-to-right pass over the format and throws it as EConvertError;
 * inserted text is not scanned again, so percent signs inside it stay as they are.
 */
#include "storage/lib/database_error.h"

namespace vovida {

void RaiseConversionError(std::string_view format, std::string_view text) {
    std::string message;
    message.reserve(format.size() + text.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                message += text;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                message += '%';
                ++i;
                continue;
            }
        }
        message += format[i];
    }
    throw EConvertError(message);
}

}  // namespace vovida
