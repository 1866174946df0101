/*
 * Answers questions about Windows locale ids from one constant, sorted table and picks the row
 * that fits the user's ICU locale. An id lookup is a binary search that yields a position, and the
 * pointer lookup is built on that position. The user's default goes the other way, from ICU name
 * to id, by a scan that compares language and country codes; its result is kept for the life of
 * the process. Pseudo ids have no row, so a caller resolves them first and then looks up the
 * result.
 */
#include "storage/lib/windows_locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vovida {

namespace {

// Rows in ascending order of LocaleID.
constexpr TWindowsLocale kLocales[] = {
    {0x0401, "ar_SA", false, "Arabic (Saudi Arabia)", "ARA"},
    {0x0402, "bg_BG", false, "Bulgarian (Bulgaria)", "BGR"},
    {0x0403, "ca_ES", false, "Catalan (Catalan)", "CAT"},
    {0x0404, "zh_TW", false, "Chinese (Traditional, Taiwan)", "CHT"},
    {0x0405, "cs_CZ", false, "Czech (Czech Republic)", "CSY"},
    {0x0406, "da_DK", false, "Danish (Denmark)", "DAN"},
    {0x0407, "de_DE", false, "German (Germany)", "DEU"},
    {0x0408, "el_GR", false, "Greek (Greece)", "ELL"},
    {0x0409, "en_US", false, "English (United States)", "ENU"},
    {0x040A, "es_ES@collation=traditional", false, "Spanish (Spain, Traditional Sort)", "ESP"},
    {0x040B, "fi_FI", false, "Finnish (Finland)", "FIN"},
    {0x040C, "fr_FR", false, "French (France)", "FRA"},
    {0x040D, "he_IL", false, "Hebrew (Israel)", "HEB"},
    {0x040E, "hu_HU", false, "Hungarian (Hungary)", "HUN"},
    {0x040F, "is_IS", false, "Icelandic (Iceland)", "ISL"},
    {0x0410, "it_IT", false, "Italian (Italy)", "ITA"},
    {0x0411, "ja_JP", false, "Japanese (Japan)", "JPN"},
    {0x0412, "ko_KR", false, "Korean (Korea)", "KOR"},
    {0x0413, "nl_NL", false, "Dutch (Netherlands)", "NLD"},
    {0x0414, "nb_NO", false, "Norwegian, Bokm\xE5l (Norway)", "NOR"},
    {0x0415, "pl_PL", false, "Polish (Poland)", "PLK"},
    {0x0416, "pt_BR", false, "Portuguese (Brazil)", "PTB"},
    {0x0417, "rm_CH", false, "Romansh (Switzerland)", "RMC"},
    {0x0418, "ro_RO", false, "Romanian (Romania)", "ROM"},
    {0x0419, "ru_RU", false, "Russian (Russia)", "RUS"},
    {0x041A, "hr_HR", false, "Croatian (Croatia)", "HRV"},
    {0x041B, "sk_SK", false, "Slovak (Slovakia)", "SKY"},
    {0x041C, "sq_AL", false, "Albanian (Albania)", "SQI"},
    {0x041D, "sv_SE", false, "Swedish (Sweden)", "SVE"},
    {0x041E, "th_TH", false, "Thai (Thailand)", "THA"},
    {0x041F, "tr_TR", false, "Turkish (Turkey)", "TRK"},
    {0x0420, "ur_PK", false, "Urdu (Islamic Republic of Pakistan)", "URD"},
    {0x0421, "id_ID", false, "Indonesian (Indonesia)", "IND"},
    {0x0422, "uk_UA", false, "Ukrainian (Ukraine)", "UKR"},
    {0x0423, "be_BY", false, "Belarusian (Belarus)", "BEL"},
    {0x0424, "sl_SI", false, "Slovenian (Slovenia)", "SLV"},
    {0x0425, "et_EE", false, "Estonian (Estonia)", "ETI"},
    {0x0426, "lv_LV", false, "Latvian (Latvia)", "LVI"},
    {0x0427, "lt_LT", false, "Lithuanian (Lithuania)", "LTH"},
    {0x0429, "fa_IR", false, "Persian", "FAR"},
    {0x042A, "vi_VN", false, "Vietnamese (Vietnam)", "VIT"},
    {0x042B, "hy_AM", false, "Armenian (Armenia)", "HYE"},
    {0x042C, "az_Latn_AZ", false, "Azeri (Latin, Azerbaijan)", "AZE"},
    {0x042D, "eu_ES", false, "Basque (Basque)", "EUQ"},
    {0x042F, "mk_MK", false, "Macedonian (Former Yugoslav Republic of Macedonia)", "MKI"},
    {0x0436, "af_ZA", false, "Afrikaans (South Africa)", "AFK"},
    {0x0437, "ka_GE", false, "Georgian (Georgia)", "KAT"},
    {0x0438, "fo_FO", false, "Faroese (Faroe Islands)", "FOS"},
    {0x0439, "hi_IN", false, "Hindi (India)", "HIN"},
    {0x043A, "mt_MT", false, "Maltese (Malta)", "MLT"},
    {0x043E, "ms_MY", false, "Malay (Malaysia)", "MSL"},
    {0x043F, "kk_KZ", false, "Kazakh (Kazakhstan)", "KKZ"},
    {0x0440, "ky_KG", false, "Kyrgyz (Kyrgyzstan)", "KYR"},
    {0x0441, "sw_KE", false, "Kiswahili (Kenya)", "SWK"},
    {0x0443, "uz_Latn_UZ", false, "Uzbek (Latin, Uzbekistan)", "UZB"},
    {0x0444, "tt_RU", false, "Tatar (Russia)", "TTT"},
    {0x0445, "bn_IN", false, "Bengali (India)", "BNG"},
    {0x0446, "pa_Guru_IN", false, "Punjabi (India)", "PAN"},
    {0x0447, "gu_IN", false, "Gujarati (India)", "GUJ"},
    {0x0449, "ta_IN", false, "Tamil (India)", "TAM"},
    {0x044A, "te_IN", false, "Telugu (India)", "TEL"},
    {0x044B, "kn_IN", false, "Kannada (India)", "KDI"},
    {0x044E, "mr_IN", false, "Marathi (India)", "MAR"},
    {0x044F, "sa_IN", false, "Sanskrit (India)", "SAN"},
    {0x0450, "mn_MN", false, "Mongolian (Cyrillic, Mongolia)", "MON"},
    {0x0452, "cy_GB", false, "Welsh (United Kingdom)", "CYM"},
    {0x0456, "gl_ES", false, "Galician (Galician)", "GLC"},
    {0x0457, "kok_IN", false, "Konkani (India)", "KNK"},
    {0x0462, "fy_NL", false, "Frisian (Netherlands)", "FYN"},
    {0x046E, "lb_LU", false, "Luxembourgish (Luxembourg)", "LBX"},
    {0x0481, "mi_NZ", false, "Maori (New Zealand)", "MRI"},
    {0x0491, "gd_GB", false, "Scottish Gaelic (United Kingdom)", "GLA"},
    {0x0801, "ar_IQ", false, "Arabic (Iraq)", "ARI"},
    {0x0804, "zh_CN", false, "Chinese (Simplified, PRC)", "CHS"},
    {0x0807, "de_CH", false, "German (Switzerland)", "DES"},
    {0x0809, "en_GB", false, "English (United Kingdom)", "ENG"},
    {0x080A, "es_MX", false, "Spanish (Mexico)", "ESM"},
    {0x080C, "fr_BE", false, "French (Belgium)", "FRB"},
    {0x0810, "it_CH", false, "Italian (Switzerland)", "ITS"},
    {0x0813, "nl_BE", false, "Dutch (Belgium)", "NLB"},
    {0x0814, "nn_NO", false, "Norwegian, Nynorsk (Norway)", "NON"},
    {0x0816, "pt_PT", false, "Portuguese (Portugal)", "PTG"},
    {0x081A, "sr_Latn_RS", false, "Serbian (Latin, Serbia)", "SRL"},
    {0x081D, "sv_FI", false, "Swedish (Finland)", "SVF"},
    {0x082C, "az_Cyrl_AZ", false, "Azeri (Cyrillic, Azerbaijan)", "AZC"},
    {0x083C, "ga_IE", false, "Irish (Ireland)", "IRE"},
    {0x083E, "ms_BN", false, "Malay (Brunei Darussalam)", "MSB"},
    {0x0843, "uz_Cyrl_UZ", false, "Uzbek (Cyrillic, Uzbekistan)", "UZC"},
    {0x0C01, "ar_EG", false, "Arabic (Egypt)", "ARE"},
    {0x0C04, "zh_HK", false, "Chinese (Traditional, Hong Kong S.A.R.)", "ZHH"},
    {0x0C07, "de_AT", false, "German (Austria)", "DEA"},
    {0x0C09, "en_AU", false, "English (Australia)", "ENA"},
    {0x0C0A, "es_ES", false, "Spanish (Spain, International Sort)", "ESN"},
    {0x0C0C, "fr_CA", false, "French (Canada)", "FRC"},
    {0x0C1A, "sr_Cyrl_RS", false, "Serbian (Cyrillic, Serbia)", "SRB"},
    {0x1001, "ar_LY", false, "Arabic (Libya)", "ARL"},
    {0x1004, "zh_SG", false, "Chinese (Simplified, Singapore)", "ZHI"},
    {0x1007, "de_LU", false, "German (Luxembourg)", "DEL"},
    {0x1009, "en_CA", false, "English (Canada)", "ENC"},
    {0x100A, "es_GT", false, "Spanish (Guatemala)", "ESG"},
    {0x100C, "fr_CH", false, "French (Switzerland)", "FRS"},
    {0x101A, "hr_BA", false, "Croatian (Latin, Bosnia and Herzegovina)", "HRB"},
    {0x1401, "ar_DZ", false, "Arabic (Algeria)", "ARG"},
    {0x1404, "zh_MO", false, "Chinese (Traditional, Macao S.A.R.)", "ZHM"},
    {0x1407, "de_LI", false, "German (Liechtenstein)", "DEC"},
    {0x1409, "en_NZ", false, "English (New Zealand)", "ENZ"},
    {0x140A, "es_CR", false, "Spanish (Costa Rica)", "ESC"},
    {0x140C, "fr_LU", false, "French (Luxembourg)", "FRL"},
    {0x141A, "bs_Latn_BA", false, "Bosnian (Latin, Bosnia and Herzegovina)", "BSB"},
    {0x1801, "ar_MA", false, "Arabic (Morocco)", "ARM"},
    {0x1809, "en_IE", false, "English (Ireland)", "ENI"},
    {0x180A, "es_PA", false, "Spanish (Panama)", "ESA"},
    {0x180C, "fr_MC", false, "French (Monaco)", "FRM"},
    {0x1C01, "ar_TN", false, "Arabic (Tunisia)", "ART"},
    {0x1C09, "en_ZA", false, "English (South Africa)", "ENS"},
    {0x1C0A, "es_DO", false, "Spanish (Dominican Republic)", "ESD"},
    {0x2001, "ar_OM", false, "Arabic (Oman)", "ARO"},
    {0x2009, "en_JM", false, "English (Jamaica)", "ENJ"},
    {0x200A, "es_VE", false, "Spanish (Bolivarian Republic of Venezuela)", "ESV"},
    {0x2401, "ar_YE", false, "Arabic (Yemen)", "ARY"},
    {0x240A, "es_CO", false, "Spanish (Colombia)", "ESO"},
    {0x2801, "ar_SY", false, "Arabic (Syria)", "ARS"},
    {0x2809, "en_BZ", false, "English (Belize)", "ENL"},
    {0x280A, "es_PE", false, "Spanish (Peru)", "ESR"},
    {0x2C01, "ar_JO", false, "Arabic (Jordan)", "ARJ"},
    {0x2C09, "en_TT", false, "English (Trinidad and Tobago)", "ENT"},
    {0x2C0A, "es_AR", false, "Spanish (Argentina)", "ESS"},
    {0x3001, "ar_LB", false, "Arabic (Lebanon)", "ARB"},
    {0x3009, "en_ZW", false, "English (Zimbabwe)", "ENW"},
    {0x300A, "es_EC", false, "Spanish (Ecuador)", "ESF"},
    {0x3401, "ar_KW", false, "Arabic (Kuwait)", "ARK"},
    {0x3409, "en_PH", false, "English (Republic of the Philippines)", "ENP"},
    {0x340A, "es_CL", false, "Spanish (Chile)", "ESL"},
    {0x3801, "ar_AE", false, "Arabic (U.A.E.)", "ARU"},
    {0x380A, "es_UY", false, "Spanish (Uruguay)", "ESY"},
    {0x3C01, "ar_BH", false, "Arabic (Bahrain)", "ARH"},
    {0x3C0A, "es_PY", false, "Spanish (Paraguay)", "ESZ"},
    {0x4001, "ar_QA", false, "Arabic (Qatar)", "ARQ"},
    {0x4009, "en_IN", false, "English (India)", "ENN"},
    {0x400A, "es_BO", false, "Spanish (Bolivia)", "ESB"},
    {0x4409, "en_MY", false, "English (Malaysia)", "ENM"},
    {0x440A, "es_SV", false, "Spanish (El Salvador)", "ESE"},
    {0x4809, "en_SG", false, "English (Singapore)", "ENE"},
    {0x480A, "es_HN", false, "Spanish (Honduras)", "ESH"},
    {0x4C0A, "es_NI", false, "Spanish (Nicaragua)", "ESI"},
    {0x500A, "es_PR", false, "Spanish (Puerto Rico)", "ESU"},
    {0x540A, "es_US", false, "Spanish (United States)", "EST"},
    // German with the phone-book sort (sort id 1).
    {0x10407, "de_DE@collation=phonebook", true, "German (German Phone Book)", "DEP"},
};

// The last resort when no row shares the user's language. It has to stay the id of a row in
// kLocales, so that the default locale can always be looked up.
constexpr TLocaleID kEnglishUnitedStates = 0x0409;

// Runs one of ICU's part getters, such as uloc_getLanguage or uloc_getCountry, on a locale name:
// "sr_Latn_RS" gives "sr" or "RS". A part the name lacks comes back as an empty string, and so
// does a failure, so callers can't tell the two apart.
std::string IcuPart(const char* locale, int32_t (*part)(const char*, char*, int32_t, UErrorCode*)) {
    // The buffer is zeroed and ICU is told it is one byte shorter. A result that fills the whole
    // stated size gets only a warning from ICU and no terminator, and the spare zero byte then
    // ends the string.
    char buf[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    part(locale, buf, sizeof buf - 1, &status);
    return U_FAILURE(status) ? std::string() : std::string(buf);
}

// Matches ICU's default locale against the table in one pass. For "de_AT" the scan remembers
// 0x0407 as the first German row, passes 0x0807 (de_CH) and returns 0x0C07, where the country fits
// too. The result is the id of a row whichever way the function ends.
TLocaleID ComputeUserDefaultLocaleID() {
    // Fill in the country a bare language implies ("de" -> "de_Latn_DE").
    char full[ULOC_FULLNAME_CAPACITY] = {};
    // Has to start as U_ZERO_ERROR: ICU functions return without doing anything when they are
    // handed a status that already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(uloc_getDefault(), full, sizeof full - 1, &status);
    // If the subtags can't be added, the plain default name is used. A bare language then has an
    // empty country, which equals no row's country, so the choice falls to the language alone.
    const char* locale = U_FAILURE(status) ? uloc_getDefault() : full;
    const std::string language = IcuPart(locale, uloc_getLanguage);
    const std::string country = IcuPart(locale, uloc_getCountry);

    // The first row in table order with the right language, kept in case no row has the country as
    // well. It stays null while the language hasn't been met.
    const TWindowsLocale* sameLanguage = nullptr;
    for (const TWindowsLocale& row : kLocales) {
        // Both tests are needed. The traditional Spanish sort, 0x040A, isn't flagged as an
        // alternate sort but has a collation keyword in its name; without the '@' test, "es_ES"
        // would stop there instead of at 0x0C0A.
        if (row.AlternateSort || std::strchr(row.IcuName, '@')) continue;
        if (IcuPart(row.IcuName, uloc_getLanguage) != language) continue;
        if (IcuPart(row.IcuName, uloc_getCountry) == country) return row.LocaleID;
        // Only the first such row is kept, so the order of the table decides the fallback: "es_CU"
        // has no row of its own and ends at 0x080A (es_MX), the first Spanish row that isn't
        // skipped.
        if (!sameLanguage) sameLanguage = &row;
    }
    return sameLanguage ? sameLanguage->LocaleID : kEnglishUnitedStates;
}

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run, and its
// positions are those WindowsLocaleIndex returns.
std::span<const TWindowsLocale> WindowsLocales() {
    return kLocales;
}

// Position 0 is a real row (0x0401), so test the result for being negative, not for being zero. As
// an example, 0x0409 gives 8.
std::ptrdiff_t WindowsLocaleIndex(TLocaleID id) {
    const auto* end = std::end(kLocales);
    // Finds the first row whose id isn't below the one sought. This relies on the ascending order
    // of kLocales: a row put in out of order could make ids that are present look unknown.
    const auto* it = std::lower_bound(
        std::begin(kLocales), end, id,
        [](const TWindowsLocale& row, TLocaleID key) { return row.LocaleID < key; });
    // The search also stops at a neighbour when the id is absent: 0x0428 lands on 0x0429, and 0 on
    // 0x0401, so the id has to be compared. An id above the last row, 0x10407, gives the end,
    // which must be ruled out before it is read.
    if (it == end || it->LocaleID != id) return -1;
    return it - std::begin(kLocales);
}

const TWindowsLocale* FindWindowsLocale(TLocaleID id) {
    const std::ptrdiff_t i = WindowsLocaleIndex(id);
    // Points into the constant table, so the caller never frees it and may keep it.
    return i < 0 ? nullptr : &kLocales[i];
}

TLocaleID GetUserDefaultLocaleID() {
    // The first call does the work, and C++ makes threads that arrive meanwhile wait for it. A
    // later change of ICU's default locale has no effect on the id returned here.
    static const TLocaleID id = ComputeUserDefaultLocaleID();
    return id;
}

TLocaleID ResolveLocaleID(TLocaleID id) {
    // The system's locale isn't worked out separately; both pseudo ids give the same answer. Other
    // ids aren't checked against the table: 0 and unknown ids pass through, and FindWindowsLocale
    // still returns nullptr for them.
    if (id == kLocaleUserDefault || id == kLocaleSystemDefault) return GetUserDefaultLocaleID();
    return id;
}

}  // namespace vovida
