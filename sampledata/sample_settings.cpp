// The sample company's settings: the company row, its currencies, sales taxes
// and bank accounts.
#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Per country, in the order of TSampleCountry.
struct TCompanyTexts {
    const char* CompanyName;
    const char* CityLine;
    const char* CountryLine;
    const char* Phone;
};
constexpr TCompanyTexts kCompanies[] = {
    {"Sample Data (Canadian)", "Toronto, ON  M5V 2T6", "Canada", "(416) 555-0100"},
    {"Sample Data (USA)", "Springfield, IL  62704", "USA", "(217) 555-0100"},
    {"Sample Data (UK)", "Leeds  LS1 4DY", "UK", "0113 496 0100"},
    {"Sample Data (Australia)", "Parramatta  NSW  2150", "Australia", "(02) 5550 0100"},
    {"Sample Data (New Zealand)", "Hamilton 3204", "New Zealand", "(07) 555 0100"},
    {"Sample Data (South Africa)", "Stellenbosch 7600", "South Africa", "021 555 0100"},
    {"Sample Data", "Sampletown, ZZ  12345", "Sampleland", "(416) 555-0100"},
};

// Three names per country: of currencies 1 to 3, or of banks 1 to 3.
struct TThreeNames {
    const char* Names[3];
};
constexpr TThreeNames kCurrencyNames[] = {
    {{"Canadian Dollars", "US Dollars", "UK Pounds"}},
    {{"US Dollars", "Euros", "UK Pounds"}},
    {{"Pounds", "Euros", "US Dollars"}},
    {{"AUD Dollars", "Euros", "US Dollars"}},
    {{"NZD Dollars", "Euros", "US Dollars"}},
    {{"Rand", "Euros", "US Dollars"}},
    {{"Domestic Currency", "Foreign Currency 1", "Foreign Currency 2"}},
};

constexpr TThreeNames kBankNames[] = {
    {{"Bank - Canadian", "Bank - USA", "Bank - UK"}},
    {{"Bank - USA", "Bank - Euros", "Bank - UK"}},
    {{"Bank - UK", "Bank - Euros", "Bank - USA"}},
    {{"Bank - Australia", "Bank - Euros", "Bank - USA"}},
    {{"Bank - New Zealand", "Bank - Euros", "Bank - USA"}},
    {{"Bank - South Africa", "Bank - Euros", "Bank - USA"}},
    {{"Bank - Domestic", "Bank - Foreign 1", "Bank - Foreign 2"}},
};

int Index(TSampleCountry country) { return static_cast<int>(country); }

}  // namespace

void AddSampleBankRows(const TSampleContext& c) {
    TSampleTable table("Bank");
    for (int id = 1; id <= 3; ++id) table.Append({id, kBankNames[Index(c.Country)].Names[id - 1], id, id});
    table.Append({4, "Mastercard", 75, 1});
}

void AddSampleCompanyRows(const TSampleContext& c) {
    // The main window holds the Company table open: this one table is shared.
    TSampleTable table("Company", false);
    const TCompanyTexts& t = kCompanies[Index(c.Country)];
    std::vector<Variant> row = {1, t.CompanyName, c.Dates.TwoMonthsAgoYear};
    row.insert(row.end(), 11, Null());  // year-end month and the ten period fields
    row.insert(row.end(), {1, "", true, true, 34, 38, 14, "100 Sample Street", t.CityLine, t.CountryLine, t.Phone,
                           "BN 123456789", Null(), 0, 1, "2024.0", 2});
    table.Append(row);
}

void AddSampleCurrencyRows(const TSampleContext& c) {
    TSampleTable table("Currency");
    const auto& names = kCurrencyNames[Index(c.Country)].Names;
    table.Append({1, names[0], Null(), Null(), 23, 69, 4, 35, 35});
    table.Append({2, names[1], 1.5, 66, 26, 70, 7, 36, 36});
    table.Append({3, names[2], 2.2, 67, 29, 71, 10, 37, 37});
}

void AddSampleTaxRows(const TSampleContext& c) {
    TSampleTable table("Tax");
    const char* names[3] = {CountryText(c.Country, kT2), CountryText(c.Country, kT3), CountryText(c.Country, kT4)};
    const char* codes[3] = {"G", "P", "H"};
    const double rates[3] = {7, 7, 15};
    for (int i = 0; i < 3; ++i) {
        // Only the general variant describes its first tax otherwise than it names it.
        const char* description = i == 0 && c.Is(TSampleCountry::Other) ? "Tax1 (GST)" : names[i];
        table.Append({i + 1, names[i], rates[i], codes[i], description, 19 + i});
    }
}

}  // namespace ostrel
