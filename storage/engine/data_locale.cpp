/*
 * Builds the engine's sorted list of locales, looks locales up in it by name or id, and switches
 * the process-wide format settings to one locale's for a while. LoadLocales must run before a name
 * can be found; it puts ANSI Standard in front, and the lookup of a character order falls back to
 * that entry for an id not listed. Each locale works out its character order at first use. Format
 * settings do not need the list, as they are read by id from the locale information.
 */
#include "storage/engine/data_locale.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "storage/engine/data_engine.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/locale_info.h"

namespace vovida {

namespace {

constexpr const char* kAnsiStandardName = "ANSI Standard";
constexpr const char* kAnsiStandardAbbreviation = "ANSI";

// Serves while the list is empty. The static lives as long as the process, so this reference
// outlasts any locale object.
const TCollationTable& IdentityTable() {
    static const TCollationTable table = [] {
        TCollationTable t{};
        std::iota(t.begin(), t.end(), std::uint8_t{0});
        return t;
    }();
    return table;
}

std::unique_ptr<TDataLocale> MakeLocale(TDataEngine* engine, TLocaleID id, std::string name,
                                        std::string abbreviation) {
    auto locale = std::make_unique<TDataLocale>(engine);
    locale->LocaleID = id;
    locale->LocaleName = std::move(name);
    locale->LocaleAbbreviation = std::move(abbreviation);
    return locale;
}

char FirstChar(const std::string& text, char fallback) {
    return text.empty() ? fallback : text[0];
}

// Gives back a reference to one of its arguments. A literal passed as fallback becomes a temporary
// string that dies with the full expression, so the result must be copied in the same statement,
// as the assignments below do.
const std::string& Or(const std::string& text, const std::string& fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataLocale

const TCollationTable& TDataLocale::GetCollationTable() {
    // The first call fixes the order, so LocaleID must be set before it; a later change would go
    // unnoticed. If the sort throws, the flag stays unset and the next call tries again.
    std::call_once(CollationOnce, [this] {
        std::array<std::uint8_t, 225> entries;
        // 225 entries from 31 on end at 31 + 224 = 255, the highest code.
        std::iota(entries.begin(), entries.end(), std::uint8_t{31});
        if (LocaleID != 0 && IsLocaleInstalled(LocaleID)) {
            std::stable_sort(entries.begin(), entries.end(),
                             [this](std::uint8_t a, std::uint8_t b) {
                                 return CompareCollationItems(LocaleID, a, b) < 0;
                             });
        }
        for (int c = 0; c <= 30; ++c) CollationTable[c] = static_cast<std::uint8_t>(c);
        // The table holds codes by rank, not a rank per code: entry 31 is the code that sorts
        // first among 31 to 255.
        std::copy(entries.begin(), entries.end(), CollationTable.begin() + 31);
    });
    return CollationTable;
}

// The order follows the user's default locale, so the list may differ between users. Results under
// -1 become -1 and others pass unchanged: -2 gives -1, 1 stays 1.
int CompareLocaleNames(const TDataLocale& A, const TDataLocale& B) {
    const int r = CompareLocaleStringsEx(GetUserDefaultLocaleID(), 0, A.LocaleName, B.LocaleName);
    return r < -1 ? -1 : r;
}

int CompareCollationItems(TLocaleID Locale, std::uint8_t A, std::uint8_t B) {
    const int r = CompareLocaleChars(Locale, static_cast<char>(A), static_cast<char>(B));
    return r < -1 ? -1 : r;
}

// ---------------------------------------------------------------------------
// The engine's locale list

void TDataEngine::LoadLocales() {
    // The old list goes first and the new one is built aside, so a failure midway leaves the list
    // empty, not half filled.
    FreeLocales();
    std::vector<std::unique_ptr<TDataLocale>> list;
    for (const TWindowsLocale& row : WindowsLocales()) {
        if (row.AlternateSort) continue;  // listed after its language below
        const TLocaleInfo* info = GetLocaleInfo(row.LocaleID);
        if (!info || info->AbbrevLanguageName.empty()) continue;
        list.push_back(
            MakeLocale(this, row.LocaleID, info->LanguageName, info->AbbrevLanguageName));
        // German (standard) comes with its phone-book sort as a locale of its own.
        const auto language = static_cast<std::uint16_t>(row.LocaleID & 0xFFFF);
        // The last test wants an empty upper word: 0x0407 equals its low word and passes, while
        // 0x10407 is cut to 0x0407 and differs.
        if (GetPrimaryLangID(language) == 7 && GetSubLangID(language) == 1 &&
            row.LocaleID == language) {
            const TLocaleInfo* phoneBook = GetLocaleInfo(MakeDWord(language, 1));
            if (phoneBook && !phoneBook->AbbrevLanguageName.empty())
                list.push_back(MakeLocale(this, MakeDWord(language, 1), phoneBook->LanguageName,
                                          phoneBook->AbbrevLanguageName));
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return CompareLocaleNames(*a, *b) < 0; });
    // Added after the sort so that it stays in front whatever the other names are.
    list.insert(list.begin(), MakeLocale(this, kAnsiStandardLocale, kAnsiStandardName,
                                         kAnsiStandardAbbreviation));
    Locales = std::move(list);
}

// Destroys the locale objects, and with them the tables that references from GetCollationTable
// point into.
void TDataEngine::FreeLocales() {
    while (!Locales.empty()) Locales.pop_back();  // last first
}

bool TDataEngine::IsLocaleSupported(TLocaleID ID) const {
    return ID == kAnsiStandardLocale || IsLocaleInstalled(ID);
}

bool TDataEngine::LocaleNameExists(std::string_view Name) const {
    return std::any_of(Locales.begin(), Locales.end(), [Name](const auto& locale) {
        return CompareTextShort(locale->LocaleName, Name) == 0;
    });
}

// An unknown name gives the same id as ANSI Standard itself; a caller that must tell them apart
// asks LocaleNameExists.
TLocaleID TDataEngine::GetLocaleIDByName(std::string_view Name) const {
    for (const auto& locale : Locales)
        if (CompareTextShort(locale->LocaleName, Name) == 0) return locale->LocaleID;
    return kAnsiStandardLocale;
}

const TCollationTable& TDataEngine::GetCollationTable(TLocaleID ID) {
    if (Locales.empty()) return IdentityTable();
    for (const auto& locale : Locales)
        if (locale->LocaleID == ID) return locale->GetCollationTable();
    return Locales.front()->GetCollationTable();
}

// ---------------------------------------------------------------------------
// Format settings

void TDataEngine::GetLocaleFormatSettings(TLocaleID ID, TLocaleFormatSettings& Settings) {
    static const TLocaleFormatSettings kEnglish;  // the English names and Windows' fallbacks
    Settings = TLocaleFormatSettings{};
    if (ID == kAnsiStandardLocale) {
        Settings.CurrencyString.clear();
        Settings.CurrencyFormat = 0;
        Settings.NegCurrFormat = 0;
        Settings.ThousandSeparator = ',';
        Settings.DecimalSeparator = '.';
        Settings.CurrencyDecimals = 2;
        Settings.DateSeparator = '-';
        Settings.ShortDateFormat = "yyyy-mm-dd";
        Settings.LongDateFormat = "dddd, mmmm dd, yyyy";
        Settings.TimeSeparator = ':';
        Settings.TimeAMString = "AM";
        Settings.TimePMString = "PM";
        Settings.ShortTimeFormat = "hh:mm";
        Settings.LongTimeFormat = "hh:mm:ss";
        return;  // the English month and day names of the defaults
    }
    static const TLocaleInfo kNothing;  // a locale Windows knows nothing of
    const TLocaleInfo* found = GetLocaleInfo(ID);
    // When nothing is found, the empty record makes the lines below take their fallbacks, so the
    // caller still gets a filled record.
    const TLocaleInfo& info = found ? *found : kNothing;
    Settings.CurrencyString = Or(info.CurrencySymbol, "$");
    Settings.CurrencyFormat = info.CurrencyFormat.value_or(0);
    Settings.NegCurrFormat = info.NegCurrFormat.value_or(0);
    Settings.ThousandSeparator = FirstChar(info.ThousandSeparator, ',');
    Settings.DecimalSeparator = FirstChar(info.DecimalSeparator, '.');
    Settings.CurrencyDecimals = info.CurrencyDigits.value_or(2);
    Settings.DateSeparator = FirstChar(info.DateSeparator, '/');
    Settings.ShortDateFormat = Or(info.ShortDateFormat, "M/d/yyyy");
    Settings.LongDateFormat = Or(info.LongDateFormat, "dddd, MMMM dd, yyyy");
    Settings.TimeSeparator = FirstChar(info.TimeSeparator, ':');
    Settings.TimeAMString = Or(info.AMDesignator, "AM");
    Settings.TimePMString = Or(info.PMDesignator, "PM");
    for (int m = 0; m < 12; ++m) {
        Settings.ShortMonthNames[m] = Or(info.AbbrevMonthNames[m], kEnglish.ShortMonthNames[m]);
        Settings.LongMonthNames[m] = Or(info.MonthNames[m], kEnglish.LongMonthNames[m]);
    }
    // Windows numbers its day names from Monday; the settings start with Sunday.
    for (int d = 0; d < 7; ++d) {
        // Sunday, d = 0, reads index 6; Monday, d = 1, reads index 0; Saturday, d = 6, reads index
        // 5.
        const int windows = (d + 6) % 7;
        Settings.ShortDayNames[d] = Or(info.AbbrevDayNames[windows], kEnglish.ShortDayNames[d]);
        Settings.LongDayNames[d] = Or(info.DayNames[windows], kEnglish.LongDayNames[d]);
    }
    const std::string hour = info.TimeLeadingZero.value_or(0) != 0 ? "hh" : "h";
    const std::string suffix = info.Time24Hour.value_or(0) != 0 ? "" : " AMPM";
    // A 24-hour clock with a leading zero gives hh:mm and hh:mm:ss; with neither, the results are
    // h:mm AMPM and h:mm:ss AMPM.
    Settings.ShortTimeFormat = hour + ":mm" + suffix;
    Settings.LongTimeFormat = hour + ":mm:ss" + suffix;
}

void TDataEngine::SaveFormatSettings(TLocaleFormatSettings& Settings) const {
    Settings = FormatSettings();
}

// Takes no lock itself; TLocaleFormatSwitch calls it with the format lock held.
void TDataEngine::ApplyFormatSettings(const TLocaleFormatSettings& Settings) {
    FormatSettings() = Settings;
}

TLocaleFormatSwitch::TLocaleFormatSwitch(TDataEngine& Engine, TLocaleID Locale) : engine_(Engine) {
    engine_.LockFormatSettings();
    try {
        engine_.SaveFormatSettings(saved_);
        TLocaleFormatSettings settings;
        engine_.GetLocaleFormatSettings(Locale, settings);
        engine_.ApplyFormatSettings(settings);
    } catch (...) {
        engine_.ApplyFormatSettings(saved_);
        // The destructor does not run for an object whose constructor throws, so the lock must be
        // released here or it would stay held.
        engine_.UnlockFormatSettings();
        throw;
    }
}

TLocaleFormatSwitch::~TLocaleFormatSwitch() {
    // Restored before the unlock, so the next holder of the lock does not save this locale's
    // settings as the ones to return to.
    engine_.ApplyFormatSettings(saved_);
    engine_.UnlockFormatSettings();
}

}  // namespace vovida
