/*
 * Keeps one shared settings object, created by the first call.
 */
#include "storage/lib/format_settings.h"

namespace vovida {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

}  // namespace vovida
