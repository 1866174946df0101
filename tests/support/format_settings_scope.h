// The engine's process-wide format settings (storage/lib/format_settings.h) for the
// length of a test: kept when the scope starts and put back when it ends, so that a
// test that reads the user's locale into them (TApplication::Initialize) or sets
// formats of its own leaves them as it found them. With Defaults the scope starts
// from the United States formats, for tests whose texts are written in those
// formats, whatever ran before them. For tests only.
#pragma once

#include "storage/lib/format_settings.h"

namespace testsupport {

class FormatSettingsScope {
public:
    explicit FormatSettingsScope(bool Defaults = false) : saved_(vovida::FormatSettings()) {
        if (Defaults) vovida::FormatSettings() = vovida::TFormatSettings();
    }
    ~FormatSettingsScope() { vovida::FormatSettings() = saved_; }
    FormatSettingsScope(const FormatSettingsScope&) = delete;
    FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

private:
    vovida::TFormatSettings saved_;
};

}  // namespace testsupport
