// The locales a table may name, and the format settings of a locale.
//
// The engine object keeps one TDataLocale per locale of the locale table
// (storage/lib/windows_locales.h), sorted by name, behind the engine's own locale 0,
// "ANSI Standard", which compares plain character codes. A table stores its locale
// id; opening it asks for the locale's character order table, and SQL names a locale
// by its name.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "storage/lib/format_settings.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

class TDataEngine;

// The date, time, number and currency formats of one locale: the record in which the
// process-wide format settings are saved, switched and restored.
using TLocaleFormatSettings = TFormatSettings;

// The 256 character codes in a locale's order.
using TCollationTable = std::array<std::uint8_t, 256>;

class TDataLocale {
  public:
    // An empty locale of Engine.
    explicit TDataLocale(TDataEngine* Engine) : Engine(Engine) {}
    TDataLocale(const TDataLocale&) = delete;
    TDataLocale& operator=(const TDataLocale&) = delete;

    // The codes 0 to 30 in place, then the codes 31 to 255 in the locale's order
    // (characters the locale finds equal keep their code order); the identity for
    // locale 0. Built at the first call, from any thread, and kept.
    const TCollationTable& GetCollationTable();

    TDataEngine* Engine;             // the owning engine object
    TLocaleID LocaleID = 0;          // Windows locale id; 0 for "ANSI Standard"
    std::string LocaleName;          // display name, "German (Germany)"
    std::string LocaleAbbreviation;  // abbreviated name, "DEU"

  private:
    std::once_flag CollationOnce;      // builds CollationTable once
    TCollationTable CollationTable{};  // valid once CollationOnce has run
};

// Two locales by name as the user's default locale sorts, case significant: -1, 0
// or 1.
int CompareLocaleNames(const TDataLocale& A, const TDataLocale& B);
// Two characters under a locale (case significant, accents ignored): -1, 0 or 1.
int CompareCollationItems(TLocaleID Locale, std::uint8_t A, std::uint8_t B);

// Switches the process-wide format settings to a locale's for its lifetime: takes
// the engine's format lock, saves the settings and applies the locale's; the
// destructor restores the saved settings and releases the lock, also when the
// conversion in between raised.
class TLocaleFormatSwitch {
  public:
    TLocaleFormatSwitch(TDataEngine& Engine, TLocaleID Locale);
    ~TLocaleFormatSwitch();
    TLocaleFormatSwitch(const TLocaleFormatSwitch&) = delete;
    TLocaleFormatSwitch& operator=(const TLocaleFormatSwitch&) = delete;

  private:
    TDataEngine& engine_;          // whose format lock is held
    TLocaleFormatSettings saved_;  // the settings to restore
};

}  // namespace vovida
