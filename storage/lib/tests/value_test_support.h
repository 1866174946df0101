// Test helpers for value texts and conversions: date and time values from their
// parts, the message of a conversion error, and a scope that changes the
// process-wide format settings and puts them back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"

namespace vovida {

// The date-time of a calendar date, which must be valid.
inline TDateTime D(int y, int m, int d) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, v)) << y << "-" << m << "-" << d;
    return v;
}

// The time-of-day date-time of a time, which must be valid.
inline TDateTime T(int h, int n, int s, int ms) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeTime(h, n, s, ms, v));
    return v;
}

// The message of the conversion error a call raises, or "" when it raises none.
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "";
}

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
