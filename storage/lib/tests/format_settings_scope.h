// Test helper: changes the process-wide format settings for one scope and puts
// the previous ones back at its end.
#pragma once

#include "storage/lib/format_settings.h"

namespace vovida {

class FormatSettingsScope {
public:
    FormatSettingsScope() : saved_(FormatSettings()) {}
    ~FormatSettingsScope() { FormatSettings() = saved_; }
    FormatSettingsScope(const FormatSettingsScope&) = delete;
    FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

    // A regional setting with "," as decimal separator and "." for thousands.
    static void UseCommaDecimals() {
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
    }

private:
    TFormatSettings saved_;  // the settings in force when the scope began
};

}  // namespace vovida
