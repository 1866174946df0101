// The Windows locale ids the engine knows, the ICU locale that stands for each
// of them, and their Windows names and abbreviations.
//
// Every table names its locale by a Windows locale id (0 is the engine's own
// byte-order locale, "ANSI Standard", which is not in this table). The engine
// compares, sorts and upper-cases text through ICU collation and case mapping
// of the ICU locale given here, so a table file written on Windows keeps its
// order here, and the engine's locale list offers exactly these ids.
//
// The table is the one place that knows Windows locale ids. Rows are kept in
// ascending order of LocaleID (a test checks it). The regional formats of each
// locale come from ICU through the row's ICU name (locale_info.h); to carry more
// per locale, add fields to TWindowsLocale and fill them in windows_locales.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vovida {

// A Windows locale id: language id in bits 0-15 (primary language in bits 0-9,
// sublanguage in bits 10-15), sort id in bits 16-19.
using TLocaleID = std::uint32_t;

constexpr TLocaleID kAnsiStandardLocale = 0;        // the engine's byte-order locale
constexpr TLocaleID kLocaleUserDefault = 0x0400;    // stands for the user's locale
constexpr TLocaleID kLocaleSystemDefault = 0x0800;  // stands for the system's locale

struct TWindowsLocale {
    TLocaleID LocaleID;        // Windows locale id, sort id included
    const char* IcuName;       // ICU locale (with a collation keyword for alternate sorts)
    bool AlternateSort;        // a second sort order of a language listed under another id
                               // (Windows enumerates these only on request)
    const char* LanguageName;  // the Windows language name, Windows-1252 (LOCALE_SLANGUAGE)
    const char* Abbreviation;  // the Windows abbreviated name (LOCALE_SABBREVLANGNAME)
};

// Every known locale, in ascending order of LocaleID.
std::span<const TWindowsLocale> WindowsLocales();

// The row of a locale id, or nullptr when the engine doesn't know it. The
// pseudo ids kLocaleUserDefault and kLocaleSystemDefault are not rows; pass
// them through ResolveLocaleID first.
const TWindowsLocale* FindWindowsLocale(TLocaleID id);

// The position of a locale id in WindowsLocales(), or -1.
std::ptrdiff_t WindowsLocaleIndex(TLocaleID id);

// The user's locale: the row that best matches the process's ICU default locale
// (taken from LC_ALL, LC_COLLATE or LANG), by language and country, else by
// language alone, else English (United States), 0x0409. Worked out once.
TLocaleID GetUserDefaultLocaleID();

// kLocaleUserDefault and kLocaleSystemDefault become GetUserDefaultLocaleID();
// every other id is returned as it is.
TLocaleID ResolveLocaleID(TLocaleID id);

}  // namespace vovida
