// The sample company's customers, vendors and salesmen. Their names,
// addresses, phone numbers and e-mail addresses are made up: e-mail and web
// addresses lie under the reserved example domains, and phone numbers in the
// ranges kept for fiction where a country has one (555-01xx in North America,
// the drama ranges in the United Kingdom, Australia and Germany).
#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Builds the Customer, Vendor and Salesman rows of the sample company for the country held in a
// TSampleContext. The constant tables hold what stays the same everywhere, such as streets and
// terms, while a TLocale supplies town, postal code, name ending and phone shape. CustomerRow and
// VendorRow join the two by row index into one vector of Variants, and the AddSample functions
// append these to a TSampleTable. The IDs tie the data together: customers name their salesman by
// ID, and the payables and receivables rows name these vendors and customers, so an ID cannot
// change in one place alone.
struct TPlace {
    const char* City;
    const char* State;  // state, province, county or region; "" where none is written
    const char* Zip;
};

// Where a party lives: the country text it carries, the ending of a business
// name, three towns and the shape of a phone number ('#' are the digits of a
// number).
struct TLocale {
    const char* CountryName;
    const char* Suffix;
    // Home parties are spread over the three towns by index % 3. A foreign party takes Places[0],
    // which is why the foreign locales can leave later places as {}, whose pointers are null.
    TPlace Places[3];
    const char* Phone;
};

// The home countries, in the order of TSampleCountry.
constexpr TLocale kHome[] = {
    {"Canada", " Ltd.", {{"Toronto", "ON", "M4B 1B3"}, {"Mississauga", "ON", "L5B 3C2"}, {"Ottawa", "ON", "K2P 1L4"}},
     "(416) 555-01##"},
    {"USA", " Inc.", {{"Springfield", "IL", "62704"}, {"Peoria", "IL", "61602"}, {"Madison", "WI", "53703"}},
     "(217) 555-01##"},
    {"UK", " Ltd",
     {{"Leeds", "West Yorkshire", "LS2 7EE"},
      {"Bradford", "West Yorkshire", "BD1 1HX"},
      {"York", "North Yorkshire", "YO1 7HH"}},
     "0113 496 0###"},
    {"Australia", " Pty Ltd",
     {{"Parramatta", "NSW", "2150"}, {"Newcastle", "NSW", "2300"}, {"Wollongong", "NSW", "2500"}}, "(02) 5550 0###"},
    {"New Zealand", " Ltd",
     {{"Hamilton", "Waikato", "3204"}, {"Tauranga", "Bay of Plenty", "3110"}, {"Rotorua", "Bay of Plenty", "3010"}},
     "(07) 555 0###"},
    {"South Africa", " (Pty) Ltd",
     {{"Stellenbosch", "Western Cape", "7600"}, {"Paarl", "Western Cape", "7646"}, {"Bellville", "Western Cape", "7530"}},
     "021 555 0###"},
    {"Sampleland", " Co.",
     {{"Sampletown", "ZZ", "12345"}, {"Exampleville", "ZZ", "12346"}, {"Testford", "ZZ", "12347"}}, "(555) 555-01##"},
};
// Foreign parties have locales of their own instead of an entry of kHome, so the US party abroad
// lives in Boston while a US home company has its parties in Illinois and Wisconsin.
constexpr TLocale kUSA = {"USA", " Inc.", {{"Boston", "MA", "02110"}, {"Buffalo", "NY", "14202"}, {}}, "(617) 555-01##"};
constexpr TLocale kGermany = {"Germany", " GmbH", {{"Berlin", "", "10115"}, {"Hamburg", "", "20095"}, {}},
                              "030 23125 ###"};
constexpr TLocale kBritain = {"UK", " Ltd", {{"London", "", "EC2A 4BX"}, {"Bristol", "", "BS1 4DJ"}, {}},
                              "020 7946 0###"};
constexpr TLocale kFarland = {"Farland", " Co.", {{"Farport", "QQ", "54321"}, {}, {}}, "(555) 555-01##"};
constexpr TLocale kDistantia = {"Distantia", " Co.", {{"Distant City", "", "98765"}, {}, {}}, "(555) 555-01##"};

// The enum value is the row number in kHome, so a new country needs its entry at the matching
// position, and likewise in kVendorPatterns.
const TLocale& Home(const TSampleContext& c) { return kHome[static_cast<int>(c.Country)]; }

// A domestic party's Country: none in the United States, the United Kingdom
// and the general variant.
Variant HomeCountry(const TSampleContext& c) {
    const bool written = !(c.Is(TSampleCountry::UnitedStates) || c.Is(TSampleCountry::UnitedKingdom) ||
                           c.Is(TSampleCountry::Other));
    // The four countries that do write it are Canada, Australia, New Zealand and South Africa. The
    // others get Null, not empty text.
    return written ? Variant(Home(c).CountryName) : Null();
}

// Where the foreign supplier and the customer in currency 2 live: the United
// States for a Canadian company, a made-up country for the general variant,
// Germany for the others.
const TLocale& CurrencyTwoCountry(const TSampleContext& c) {
    // The choice follows the name of currency 2 in the settings: US Dollars for a Canadian
    // company, Foreign Currency 1 for the general variant, Euros for the rest.
    if (c.Is(TSampleCountry::Canada)) return kUSA;
    if (c.Is(TSampleCountry::Other)) return kFarland;
    return kGermany;
}

// Where the customer in currency 3 lives.
const TLocale& CurrencyThreeCountry(const TSampleContext& c) {
    // This follows currency 3 in the same way: UK Pounds for Canada and the United States, Foreign
    // Currency 2 for the general variant, US Dollars for the rest.
    if (c.Is(TSampleCountry::Canada) || c.Is(TSampleCountry::UnitedStates)) return kBritain;
    if (c.Is(TSampleCountry::Other)) return kDistantia;
    return kUSA;
}

// Writes number, which must not be negative, into the '#' places of the locale's phone shape. With
// 41, "(416) 555-01##" becomes "(416) 555-0141"; with 30, "030 23125 ###" becomes "030 23125 030".
std::string PhoneOf(const TLocale& locale, int number) {
    std::string phone = locale.Phone;
    // Going from the right puts the units digit in the last '#'. Places left over become 0, and
    // digits beyond the number of places are dropped, so a shape with two places tells apart only
    // 0 to 99.
    for (auto it = phone.rbegin(); it != phone.rend(); ++it) {
        if (*it != '#') continue;
        *it = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return phone;
}

// A customer's name and contact data. Null pointers stay Null.
struct TCustomerText {
    // The name is held without its business ending, because CustomerRow adds the Suffix of the
    // country where the customer lives.
    const char* Name;
    const char* Street;
    const char* Contact;
    const char* EMail;
    const char* WebPage;
};

// Row i belongs to row i of kTerms, so the two arrays must keep the same order and length. The two
// customers without e-mail and web page are the ones abroad, whose branch in CustomerRow does not
// write those fields.
constexpr TCustomerText kCustomers[] = {
    {"Northwind Widget Distributors", "220 Harbour Road", "Alex Morgan", "orders@northwind.example.com",
     "www.northwind.example.com"},
    {"Bluegill Wholesale", "45 Mill Lane", "Jamie Chen", "sales@bluegill.example.com", "www.bluegill.example.com"},
    {"Kestrel Trading", "18 Market Street", "Robin Keller", nullptr, nullptr},
    {"Fernbrook Machine Works", "7 Quarry Way", "Sam Patel", "info@fernbrook.example.net", "www.fernbrook.example.net"},
    {"Granite Peak Industries", "1500 Industrial Parkway", "Morgan Blake", "ap@granitepeak.example.org",
     "www.granitepeak.example.org"},
    {"Harrow & Finch Imports", "3 Wharf Street", "Oliver", nullptr, nullptr},
};

// The 39 Customer fields in order, from CustomerID; filled field by field.
enum TCustomerField {
    // Each value is the position of a field in the row, so the order here is the order in which
    // the values reach the table. Inserting a name shifts every later field.
    cuID, cuNo, cuName, cuAddress1, cuAddress2, cuCity, cuState, cuZip, cuCountry, cuContact, cuPhone, cuFax,
    cuEMail, cuWebPage, cuTax1, cuTax2, cuTax1Exemption, cuTax2Exemption, cuTaxNo, cuCurrency, cuCreditLimit,
    cuDiscPC, cuDiscDays, cuNetDays, cuCOD, cuSuspended, cuPrintStatement, cuAllowBackorders, cuSalesman,
    cuCustomerType, cuMessage, cuNotes, cuShipName, cuShipAddress1, cuShipAddress2, cuShipCity, cuShipState,
    // cuFieldCount comes last and so equals the number of fields, 39, which sizes the row vectors.
    cuShipZip, cuShipCountry, cuFieldCount
};

// The account and terms fields, the same in every country.
struct TCustomerTerms {
    int ID;
    const char* No;
    int Tax1, Tax2;  // 0 for none
    int Currency;
    const char* CreditLimit;  // null for none
    int DiscPC, DiscDays, NetDays;  // 0 for none
    int Salesman, Type;  // 0 for none
};
// The IDs jump from 10004 to 10017, and AddSampleCustomerRows puts the cash customer 10005 into
// the gap. The customers in currencies 2 and 3 have no taxes. No and ID run in step: 1018 goes
// with 10017.
constexpr TCustomerTerms kTerms[] = {
    {10000, "1001", 1, 2, 1, nullptr, 0, 0, 30, 1, 1}, {10001, "1002", 1, 0, 1, "5000", 0, 0, 30, 3, 3},
    {10002, "1003", 0, 0, 2, nullptr, 2, 10, 30, 1, 1}, {10003, "1004", 1, 2, 1, nullptr, 0, 0, 30, 4, 3},
    {10004, "1005", 1, 2, 1, nullptr, 0, 0, 30, 3, 1}, {10017, "1018", 0, 0, 3, nullptr, 0, 0, 30, 1, 3},
};

// Fills one row in two stages: first the fields that do not depend on the country, then name,
// address and phone from a foreign or the home locale. The index must be 0 to 5.
std::vector<Variant> CustomerRow(const TSampleContext& c, int index) {
    const TCustomerTerms& t = kTerms[index];
    const TCustomerText& text = kCustomers[index];
    // Every field starts as Null, so a field that no branch below sets stays Null.
    std::vector<Variant> row(cuFieldCount, Null());
    row[cuID] = t.ID;
    row[cuNo] = t.No;
    row[cuTax1] = NullIfZero(t.Tax1);
    row[cuTax2] = NullIfZero(t.Tax2);
    row[cuCurrency] = t.Currency;
    row[cuCreditLimit] = t.CreditLimit ? Amount(t.CreditLimit) : Null();
    // The percentage goes in as a double, while the day counts stay integers.
    row[cuDiscPC] = t.DiscPC ? Variant(static_cast<double>(t.DiscPC)) : Null();
    row[cuDiscDays] = NullIfZero(t.DiscDays);
    row[cuNetDays] = NullIfZero(t.NetDays);
    row[cuCOD] = false;
    row[cuSuspended] = false;
    row[cuPrintStatement] = true;
    row[cuAllowBackorders] = true;
    row[cuSalesman] = t.Salesman;
    row[cuCustomerType] = t.Type;
    row[cuMessage] = "";
    row[cuNotes] = "";
    row[cuAddress1] = text.Street;
    row[cuContact] = text.Contact;

    const bool northAmericaOrOther =
        c.Is(TSampleCountry::Canada) || c.Is(TSampleCountry::UnitedStates) || c.Is(TSampleCountry::Other);
    // The two customers abroad are picked by ID and return early, so none of the home-country
    // steps further down touch them.
    if (t.ID == 10002 || t.ID == 10017) {
        const TLocale& abroad = t.ID == 10002 ? CurrencyTwoCountry(c) : CurrencyThreeCountry(c);
        const TPlace& place = abroad.Places[0];
        // For a Canadian company 10002 becomes "Kestrel Trading Inc." in Boston; for a British one
        // it is "Kestrel Trading GmbH" in Berlin.
        row[cuName] = std::string(text.Name) + abroad.Suffix;
        row[cuCity] = place.City;
        row[cuZip] = place.Zip;
        row[cuCountry] = abroad.CountryName;
        if (t.ID == 10002) {
            row[cuState] = place.State;
            row[cuPhone] = PhoneOf(abroad, 30);
        } else if (northAmericaOrOther) {
            // In these three variants customer 10017 has a second address line and a ship-to
            // address, but its state, phone and ship-to state stay Null.
            row[cuAddress2] = "Unit 4";
            row[cuShipName] = "Harrow & Finch Receiving";
            row[cuShipAddress1] = "9 Dock Road";
            row[cuShipAddress2] = "Gate 2";
            row[cuShipCity] = place.City;
            row[cuShipZip] = place.Zip;
            row[cuShipCountry] = abroad.CountryName;
        } else {
            // In the other four variants this customer lives in the United States, so there is a
            // real state, MA, and the phone is (617) 555-0170.
            row[cuState] = place.State;
            row[cuPhone] = PhoneOf(abroad, 70);
        }
        return row;
    }

    const TLocale& home = Home(c);
    // The home customers have indexes 0, 1, 3 and 4, which give towns 0, 1, 0 and 1. The third
    // town is used by vendors only.
    const TPlace& place = home.Places[index % 3];
    const bool noStates = c.Is(TSampleCountry::UnitedKingdom) || c.Is(TSampleCountry::NewZealand);
    row[cuName] = std::string(text.Name) + home.Suffix;
    row[cuCity] = place.City;
    // The United Kingdom and New Zealand get empty text here, not Null, although kHome does hold a
    // county or region for them.
    row[cuState] = noStates ? "" : place.State;
    row[cuZip] = place.Zip;
    row[cuCountry] = HomeCountry(c);
    // Steps of ten keep the numbers apart: index 0 gives 10, index 3 gives 40, and the fax of
    // customer 10003 takes 41. Vendors begin at 60.
    row[cuPhone] = PhoneOf(home, 10 + 10 * index);
    row[cuEMail] = text.EMail;
    row[cuWebPage] = text.WebPage;
    bool secondLine = false;
    // Which customers have a second address line differs by country. The default case covers 10003
    // and 10004, since the customers abroad have already returned.
    switch (t.ID) {
        case 10000: secondLine = c.Is(TSampleCountry::SouthAfrica); break;
        case 10001: secondLine = c.Is(TSampleCountry::NewZealand) || c.Is(TSampleCountry::SouthAfrica); break;
        default: secondLine = c.Is(TSampleCountry::UnitedKingdom); break;
    }
    if (secondLine) row[cuAddress2] = "Suite 200";
    if (t.ID == 10003) row[cuFax] = PhoneOf(home, 11 + 10 * index);
    if (t.ID == 10004 && northAmericaOrOther) {
        row[cuShipName] = "Granite Peak Warehouse";
        row[cuShipAddress1] = "1520 Industrial Parkway";
        row[cuShipCity] = place.City;
        row[cuShipState] = place.State;
        row[cuShipZip] = place.Zip;
        // The ship-to country follows the rule of HomeCountry: of the three variants that reach
        // this block, only Canada writes its own name.
        if (c.Is(TSampleCountry::Canada)) row[cuShipCountry] = home.CountryName;
    }
    return row;
}

// A vendor's fixed fields.
struct TVendorTerms {
    int ID;
    const char* No;
    // Three rows have no name here: 10005, 10008 and 10009. VendorRow tells them apart by ID.
    const char* Name;  // null: named by country (the foreign supplier, the tax collectors)
    const char* Street;
    const char* Contact;
    const char* DefaultDescription;  // null: the sales tax description
    int DiscPC, DiscDays, NetDays, DelayDays;  // 0 for none
    int Currency, Type;
};
// A vendor's index is its ID less 10000, and the strings of TVendorPattern rely on this. DelayDays
// is also the gap between date and due date in the sample purchase invoices: vendor 10006 has 20,
// and its invoice of the 8th is due on the 28th.
constexpr TVendorTerms kVendors[] = {
    {10000, "1001", "Casey Lane (salesman)", "88 Birch Avenue", "Casey Lane", "Expense report", 0, 0, 0, 0, 1, 1},
    {10001, "1002", "Oakridge Property Management", "400 King Street", "Pat Rivera", "Rent", 0, 0, 0, 0, 1, 1},
    {10002, "1003", "Brightline Power", "1 Generator Road", nullptr, "Electricity", 0, 0, 15, 10, 1, 1},
    {10003, "1004", "Swift Parcel Couriers", "62 Depot Street", "Lee Turner", "Courier", 0, 0, 10, 5, 1, 1},
    {10004, "1005", "Paperclip Office Supplies", "9 Stationers Row", "Kim Nguyen", "Office supplies", 0, 0, 30, 25, 1,
     1},
    {10005, "1006", nullptr, "21 Gear Street", "Jonas Weber", "Inventory", 2, 10, 30, 7, 2, 2},
    {10006, "1007", "Clearcall Telephone", "300 Signal Hill Road", nullptr, "Telephone", 0, 0, 25, 20, 1, 1},
    {10007, "1008", "Maple Widget Manufacturing", "75 Foundry Lane", "Chris Fraser", "Inventory", 0, 0, 30, 25, 1, 2},
    {10008, "1009", nullptr, "Tax Centre", nullptr, nullptr, 0, 0, 30, 21, 1, 1},
    {10009, "1010", nullptr, "Revenue Office", nullptr, nullptr, 0, 0, 15, 5, 1, 1},
};

// Which address fields each vendor has, per country, one character per
// vendor 10000 to 10009. Street: A a full street address, P the first two
// lines and the postal code only, - none. Line2: Y a second line. State: S
// set, E empty text, - Null. Country: D the home country's name, F the
// foreign supplier's country, G "England", - Null.
struct TVendorPattern {
    const char* Street;
    const char* Line2;
    const char* State;
    const char* Country;
};
// Rows are in the order of TSampleCountry and each string needs ten characters. For example,
// Street "AAAAAAAAP-" for the United Kingdom gives vendor 10008 a partial address and 10009 none.
constexpr TVendorPattern kVendorPatterns[] = {
    {"AAAAAAAAAA", "--------YY", "SSSSSSSSSS", "DDDDDFDDDD"},  // Canada
    {"AAAAAAAAAA", "----------", "SSSSSESSSS", "-----F----"},  // United States
    {"AAAAAAAAP-", "Y---Y---Y-", "ESEEEESS--", "----GF----"},  // United Kingdom
    {"AAAAAAAA--", "----Y-----", "SSSSSESS--", "-----F----"},  // Australia
    {"AAAAAAAA--", "Y--YY-Y---", "EEEEEEEE--", "DDDDDF-D--"},  // New Zealand
    {"AAAAAAAA--", "-Y-YY-----", "SESSEESS--", "DDDDDFDD--"},  // South Africa
    {"AAAAAAAAAA", "----------", "SSSSSSSSSS", "-----F----"},  // Other
};

// Canada has fixed names for both collectors and the United Kingdom for the first one. The rest
// are formed from the tax name, so a tax called X would give "X Collections".
std::string TaxCollectorName(const TSampleContext& c, bool first) {
    if (c.Is(TSampleCountry::Canada)) return first ? "Receiver General for Canada" : "Minister of Finance";
    if (first && c.Is(TSampleCountry::UnitedKingdom)) return "HM Revenue & Customs";
    return std::string(first ? FirstTaxName(c.Country) : SecondTaxName(c.Country)) + " Collections";
}

// Joins the vendor's fixed fields, the address pattern of the country and a locale into one row.
// The index must be 0 to 9, as it also selects the character in each pattern string.
std::vector<Variant> VendorRow(const TSampleContext& c, int index) {
    const TVendorTerms& v = kVendors[index];
    const TVendorPattern& p = kVendorPatterns[static_cast<int>(c.Country)];
    const bool foreign = v.ID == 10005;
    const TLocale& locale = foreign ? CurrencyTwoCountry(c) : Home(c);
    // The foreign supplier must take the first town, because index 5 % 3 would give the third,
    // which is empty in the foreign locales.
    const TPlace& place = locale.Places[foreign ? 0 : index % 3];

    std::string name;
    if (v.Name) {
        name = v.Name;
    } else if (foreign) {
        name = std::string("Zahnrad Components") + locale.Suffix;
    } else {
        name = TaxCollectorName(c, v.ID == 10008);
    }
    std::string description;
    if (v.DefaultDescription) {
        description = v.DefaultDescription;
    } else {
        // Uses the same test on 10008 as the name above, so that collector and description speak
        // of the same tax.
        const char* tax = v.ID == 10008 ? FirstTaxName(c.Country) : SecondTaxName(c.Country);
        description = std::string("Sales tax (") + tax + ")";
    }

    Variant line1 = Null(), line2 = Null(), city = Null(), state = Null(), zip = Null(), country = Null();
    // Any mark but '-' gives street and postal code, and only these vendors can have a second
    // line. The two collectors get a PO box there, the others a suite.
    if (p.Street[index] != '-') {
        line1 = v.Street;
        zip = place.Zip;
        if (p.Line2[index] == 'Y') line2 = v.ID >= 10008 ? "PO Box 2000" : "Suite 300";
    }
    // City, state and country need a full address. For 'P' and '-' the State and Country
    // characters are not looked at and the three fields stay Null.
    if (p.Street[index] == 'A') {
        city = place.City;
        if (p.State[index] == 'S') state = place.State;
        if (p.State[index] == 'E') state = "";
        switch (p.Country[index]) {
            case 'D': country = Home(c).CountryName; break;
            case 'F': country = locale.CountryName; break;
            case 'G': country = "England"; break;
            default: break;
        }
    }
    // The tax collectors, 10008 and 10009, have no phone. The others use 60 to 67 by index, clear
    // of the customers' numbers.
    const bool hasPhone = v.ID <= 10007;
    const Variant phone = hasPhone ? Variant(PhoneOf(locale, 60 + index)) : Null();
    Variant fax = Null();
    if (foreign) fax = PhoneOf(locale, 80);
    // In these three variants vendor 10000 has one number for both phone and fax.
    if (v.ID == 10000 && (c.Is(TSampleCountry::Canada) || c.Is(TSampleCountry::UnitedStates) ||
                          c.Is(TSampleCountry::Other))) {
        fax = phone;
    }
    Variant email = Null(), web = Null();
    if (v.ID == 10004) {
        email = "orders@paperclip.example.com";
        web = "www.paperclip.example.com";
    } else if (foreign) {
        email = "export@zahnrad.example.net";
        web = "www.zahnrad.example.net";
    }
    // The 24 values are matched to the table by position alone, so one added or moved here shifts
    // all those after it.
    return {v.ID, v.No, name, line1, line2, city, state, zip, country, Text(v.Contact), phone, fax, email, web, "",
            Null(), description, v.DiscPC ? Variant(static_cast<double>(v.DiscPC)) : Null(), NullIfZero(v.DiscDays),
            NullIfZero(v.NetDays), NullIfZero(v.DelayDays), v.Currency, v.Type, false};
}

}  // namespace

// Appends seven customers: the six of kTerms and the cash customer.
void AddSampleCustomerRows(const TSampleContext& c) {
    TSampleTable table("Customer");
    for (int i = 0; i < 6; ++i) {
        table.Append(CustomerRow(c, i));
        // Adding the cash customer right after 10004 keeps the rows in ascending order of ID:
        // 10004, 10005, 10017.
        if (kTerms[i].ID == 10004) {
            // The cash-sales customer: no address, contact or ship-to data.
            std::vector<Variant> cash(cuFieldCount, Null());
            cash[cuID] = 10005;
            cash[cuNo] = "0";
            cash[cuName] = "Miscellaneous Cash";
            // Cash sales carry both taxes in every country, as the context is not consulted here.
            cash[cuTax1] = 1;
            cash[cuTax2] = 2;
            cash[cuCurrency] = 1;
            cash[cuCOD] = true;
            cash[cuSuspended] = false;
            cash[cuPrintStatement] = false;
            cash[cuAllowBackorders] = false;
            cash[cuMessage] = "";
            cash[cuNotes] = "";
            table.Append(cash);
        }
    }
}

void AddSampleVendorRows(const TSampleContext& c) {
    TSampleTable table("Vendor");
    for (int i = 0; i < 10; ++i) table.Append(VendorRow(c, i));
}

// The rows do not depend on the country. IDs 1, 3 and 4 are the ones that kTerms gives to
// customers, so a salesman removed here would leave customers pointing at no row.
void AddSampleSalesmanRows(const TSampleContext&) {
    TSampleTable table("Salesman");
    // The house account has 14 fields like the other two rows, of which only the ID, the name and
    // the empty last field are set.
    std::vector<Variant> house(14, Null());
    house[0] = 1;
    house[1] = "House Account";
    house[13] = "";
    table.Append(house);
    table.Append({3, "Reed", "Jordan", "Eastern Sales Manager", "555-0131", Null(), Null(), Null(), Null(), Null(),
                  Null(), Null(), "jordan.reed@example.com", ""});
    table.Append({4, "Lane", "Casey", "Western Sales Manager", "555-0142", Null(), Null(), Null(), Null(), Null(),
                  Null(), Null(), "casey.lane@example.com", ""});
}

}  // namespace ostrel
