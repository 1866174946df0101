/*
 * Keeps one shared settings object, built with its defaults on first use.
 */
#include "platform/format_settings.h"

namespace ostrel {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

}  // namespace ostrel
