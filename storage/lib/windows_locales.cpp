#include "storage/lib/windows_locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vovida {

namespace {

// Rows in ascending order of LocaleID.
constexpr TWindowsLocale kLocales[] = {
    {0x0401, "ar_SA", false},
    {0x0402, "bg_BG", false},
    {0x0403, "ca_ES", false},
    {0x0404, "zh_TW", false},
    {0x0405, "cs_CZ", false},
    {0x0406, "da_DK", false},
    {0x0407, "de_DE", false},
    {0x0408, "el_GR", false},
    {0x0409, "en_US", false},
    {0x040A, "es_ES@collation=traditional", false},
    {0x040B, "fi_FI", false},
    {0x040C, "fr_FR", false},
    {0x040D, "he_IL", false},
    {0x040E, "hu_HU", false},
    {0x040F, "is_IS", false},
    {0x0410, "it_IT", false},
    {0x0411, "ja_JP", false},
    {0x0412, "ko_KR", false},
    {0x0413, "nl_NL", false},
    {0x0414, "nb_NO", false},
    {0x0415, "pl_PL", false},
    {0x0416, "pt_BR", false},
    {0x0417, "rm_CH", false},
    {0x0418, "ro_RO", false},
    {0x0419, "ru_RU", false},
    {0x041A, "hr_HR", false},
    {0x041B, "sk_SK", false},
    {0x041C, "sq_AL", false},
    {0x041D, "sv_SE", false},
    {0x041E, "th_TH", false},
    {0x041F, "tr_TR", false},
    {0x0420, "ur_PK", false},
    {0x0421, "id_ID", false},
    {0x0422, "uk_UA", false},
    {0x0423, "be_BY", false},
    {0x0424, "sl_SI", false},
    {0x0425, "et_EE", false},
    {0x0426, "lv_LV", false},
    {0x0427, "lt_LT", false},
    {0x0429, "fa_IR", false},
    {0x042A, "vi_VN", false},
    {0x042B, "hy_AM", false},
    {0x042C, "az_Latn_AZ", false},
    {0x042D, "eu_ES", false},
    {0x042F, "mk_MK", false},
    {0x0436, "af_ZA", false},
    {0x0437, "ka_GE", false},
    {0x0438, "fo_FO", false},
    {0x0439, "hi_IN", false},
    {0x043A, "mt_MT", false},
    {0x043E, "ms_MY", false},
    {0x043F, "kk_KZ", false},
    {0x0440, "ky_KG", false},
    {0x0441, "sw_KE", false},
    {0x0443, "uz_Latn_UZ", false},
    {0x0444, "tt_RU", false},
    {0x0445, "bn_IN", false},
    {0x0446, "pa_Guru_IN", false},
    {0x0447, "gu_IN", false},
    {0x0449, "ta_IN", false},
    {0x044A, "te_IN", false},
    {0x044B, "kn_IN", false},
    {0x044E, "mr_IN", false},
    {0x044F, "sa_IN", false},
    {0x0450, "mn_MN", false},
    {0x0452, "cy_GB", false},
    {0x0456, "gl_ES", false},
    {0x0457, "kok_IN", false},
    {0x0462, "fy_NL", false},
    {0x046E, "lb_LU", false},
    {0x0481, "mi_NZ", false},
    {0x0491, "gd_GB", false},
    {0x0801, "ar_IQ", false},
    {0x0804, "zh_CN", false},
    {0x0807, "de_CH", false},
    {0x0809, "en_GB", false},
    {0x080A, "es_MX", false},
    {0x080C, "fr_BE", false},
    {0x0810, "it_CH", false},
    {0x0813, "nl_BE", false},
    {0x0814, "nn_NO", false},
    {0x0816, "pt_PT", false},
    {0x081A, "sr_Latn_RS", false},
    {0x081D, "sv_FI", false},
    {0x082C, "az_Cyrl_AZ", false},
    {0x083C, "ga_IE", false},
    {0x083E, "ms_BN", false},
    {0x0843, "uz_Cyrl_UZ", false},
    {0x0C01, "ar_EG", false},
    {0x0C04, "zh_HK", false},
    {0x0C07, "de_AT", false},
    {0x0C09, "en_AU", false},
    {0x0C0A, "es_ES", false},
    {0x0C0C, "fr_CA", false},
    {0x0C1A, "sr_Cyrl_RS", false},
    {0x1001, "ar_LY", false},
    {0x1004, "zh_SG", false},
    {0x1007, "de_LU", false},
    {0x1009, "en_CA", false},
    {0x100A, "es_GT", false},
    {0x100C, "fr_CH", false},
    {0x101A, "hr_BA", false},
    {0x1401, "ar_DZ", false},
    {0x1404, "zh_MO", false},
    {0x1407, "de_LI", false},
    {0x1409, "en_NZ", false},
    {0x140A, "es_CR", false},
    {0x140C, "fr_LU", false},
    {0x141A, "bs_Latn_BA", false},
    {0x1801, "ar_MA", false},
    {0x1809, "en_IE", false},
    {0x180A, "es_PA", false},
    {0x180C, "fr_MC", false},
    {0x1C01, "ar_TN", false},
    {0x1C09, "en_ZA", false},
    {0x1C0A, "es_DO", false},
    {0x2001, "ar_OM", false},
    {0x2009, "en_JM", false},
    {0x200A, "es_VE", false},
    {0x2401, "ar_YE", false},
    {0x240A, "es_CO", false},
    {0x2801, "ar_SY", false},
    {0x2809, "en_BZ", false},
    {0x280A, "es_PE", false},
    {0x2C01, "ar_JO", false},
    {0x2C09, "en_TT", false},
    {0x2C0A, "es_AR", false},
    {0x3001, "ar_LB", false},
    {0x3009, "en_ZW", false},
    {0x300A, "es_EC", false},
    {0x3401, "ar_KW", false},
    {0x3409, "en_PH", false},
    {0x340A, "es_CL", false},
    {0x3801, "ar_AE", false},
    {0x380A, "es_UY", false},
    {0x3C01, "ar_BH", false},
    {0x3C0A, "es_PY", false},
    {0x4001, "ar_QA", false},
    {0x4009, "en_IN", false},
    {0x400A, "es_BO", false},
    {0x4409, "en_MY", false},
    {0x440A, "es_SV", false},
    {0x4809, "en_SG", false},
    {0x480A, "es_HN", false},
    {0x4C0A, "es_NI", false},
    {0x500A, "es_PR", false},
    {0x540A, "es_US", false},
    // German with the phone-book sort (sort id 1).
    {0x10407, "de_DE@collation=phonebook", true},
};

constexpr TLocaleID kEnglishUnitedStates = 0x0409;

std::string IcuPart(const char* locale, int32_t (*part)(const char*, char*, int32_t, UErrorCode*)) {
    char buf[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    part(locale, buf, sizeof buf - 1, &status);
    return U_FAILURE(status) ? std::string() : std::string(buf);
}

TLocaleID ComputeUserDefaultLocaleID() {
    // Fill in the country a bare language implies ("de" -> "de_Latn_DE").
    char full[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(uloc_getDefault(), full, sizeof full - 1, &status);
    const char* locale = U_FAILURE(status) ? uloc_getDefault() : full;
    const std::string language = IcuPart(locale, uloc_getLanguage);
    const std::string country = IcuPart(locale, uloc_getCountry);

    const TWindowsLocale* sameLanguage = nullptr;
    for (const TWindowsLocale& row : kLocales) {
        if (row.AlternateSort || std::strchr(row.IcuName, '@')) continue;
        if (IcuPart(row.IcuName, uloc_getLanguage) != language) continue;
        if (IcuPart(row.IcuName, uloc_getCountry) == country) return row.LocaleID;
        if (!sameLanguage) sameLanguage = &row;
    }
    return sameLanguage ? sameLanguage->LocaleID : kEnglishUnitedStates;
}

}  // namespace

std::span<const TWindowsLocale> WindowsLocales() {
    return kLocales;
}

std::ptrdiff_t WindowsLocaleIndex(TLocaleID id) {
    const auto* end = std::end(kLocales);
    const auto* it = std::lower_bound(
        std::begin(kLocales), end, id,
        [](const TWindowsLocale& row, TLocaleID key) { return row.LocaleID < key; });
    if (it == end || it->LocaleID != id) return -1;
    return it - std::begin(kLocales);
}

const TWindowsLocale* FindWindowsLocale(TLocaleID id) {
    const std::ptrdiff_t i = WindowsLocaleIndex(id);
    return i < 0 ? nullptr : &kLocales[i];
}

TLocaleID GetUserDefaultLocaleID() {
    static const TLocaleID id = ComputeUserDefaultLocaleID();
    return id;
}

TLocaleID ResolveLocaleID(TLocaleID id) {
    if (id == kLocaleUserDefault || id == kLocaleSystemDefault) return GetUserDefaultLocaleID();
    return id;
}

}  // namespace vovida
