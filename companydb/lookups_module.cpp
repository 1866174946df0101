/*
 * Builds the set of lookup tables that a company's other code reads from, each paired with a data
 * source, and the display texts for names, addresses and vendor terms. The constructor describes
 * every table but opens none: opening happens through the callback registered with the company
 * lookups, through OpenSubAccounts, or by whoever uses a table. As records are fetched, the
 * calculated-field handlers combine stored columns into texts by way of the free functions at the
 * top. The module owns its tables, sources and fields, and dmLookUps points to the module
 * constructed last until that one is destroyed.
 */
#include "companydb/lookups_module.h"

#include <initializer_list>
#include <string>

#include "companydb/company_schema.h"
#include "platform/data_source.h"
#include "platform/typed_fields.h"
#include "shell/company_lookups.h"
#include "storage/components/table_component.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/number_text.h"

namespace ostrel {

// Set at the end of the constructor and reset by the destructor, so it is null before the first
// module exists and again after the current one goes.
TdmLookUps* dmLookUps = nullptr;

// The space goes in only when both parts have text: "Ann" and "Lee" give "Ann Lee", while an empty
// first name gives plain "Lee" with no leading blank.
std::string PersonFullName(std::string_view FirstName, std::string_view LastName) {
    std::string name(FirstName);
    if (!FirstName.empty() && !LastName.empty()) name += ' ';
    name += LastName;
    return name;
}

// An empty further part is skipped together with its separator, so "1 Main St" with "",
// "Springfield" and "" gives "1 Main St, Springfield".
std::string AddressText(std::string_view FirstLine, std::initializer_list<std::string_view> FurtherParts) {
    std::string address(FirstLine);
    for (std::string_view part : FurtherParts) {
        if (part.empty()) continue;
        address += ", ";
        address += part;
    }
    return address;
}

// A missing day count prints as 0. For example 2, 10, 30 and no delay give "Terms: 2% 10   Net 30
// Delay 0"; with a discount of 0 the result is "Terms: Net 30   Delay 0", whatever DiscDays holds.
std::string VendorTerms(double DiscPC, std::optional<int> DiscDays, std::optional<int> NetDays,
                        std::optional<int> DelayDays) {
    std::string terms = "Terms: ";
    if (DiscPC > 0) {
        // The separator comes from the format settings, so 2.5 reads "2,5" where the decimal
        // separator is a comma.
        terms += vovida::FloatToStr(DiscPC, vovida::FormatSettings().DecimalSeparator);
        terms += "% " + std::to_string(DiscDays.value_or(0)) + "   ";
    }
    terms += "Net " + std::to_string(NetDays.value_or(0));
    terms += "   Delay " + std::to_string(DelayDays.value_or(0));
    return terms;
}

namespace {

// A persistent field of a lookup table: a field of the company table, or a
// calculated text of CalcSize characters.
struct TLookUpField {
    // Left implicit so that a bare string in a braced list becomes a field of the company table,
    // while a nested pair such as {"FullName", 60} picks the constructor below.
    TLookUpField(const char* Name) : Name(Name) {}  // NOLINT: the lists read best as plain names
    TLookUpField(const char* Name, int CalcSize) : Name(Name), CalcSize(CalcSize) {}
    const char* Name;
    // Zero marks a stored field, whose type and size come from the schema; MakeLookUpTable takes a
    // value above zero as a calculated text.
    int CalcSize = 0;
};

// Keeps null apart from a stored 0 for the caller; VendorTerms is what turns the missing value
// into 0.
std::optional<int> DaysOf(const TField* Field) {
    if (Field->IsNull()) return std::nullopt;
    return Field->AsInteger();
}

// The one-line address of the fields Prefix + AddressLine1, AddressLine2, City,
// StateProv, ZipCode and Country of the current record.
std::string AddressOfFields(const TDataSet& T, const std::string& Prefix) {
    // With the prefix "ShipTo" the name "City" reads ShipToCity. Each name composed this way has
    // to be in the table's field list in the constructor, because lookups go through the
    // persistent fields made there.
    auto text = [&](const char* name) { return T.FieldByName(Prefix + name)->AsString(); };
    // The strings returned by the lambda live until this statement ends, so the views passed on
    // stay valid while AddressText runs.
    return AddressText(text("AddressLine1"),
                       {text("AddressLine2"), text("City"), text("StateProv"), text("ZipCode"), text("Country")});
}

// Makes a table component named Name on TableFile ("Tax.DAT") with its
// persistent fields, typed as the company table defines them.
TVOVIDATable* MakeLookUpTable(TComponent* Owner, const std::string& Name, const std::string& TableFile,
                                     const std::string& IndexName, bool ReadOnly,
                                     std::initializer_list<TLookUpField> Fields) {
    // TableFile must be a table of the company schema, and each stored field name must match a
    // column there, case included, since both results are used directly below.
    const TCompanyTable* definition = FindCompanyTable(TableFile);
    // Table and fields alike belong to Owner, not the fields to the table, which is why the
    // destructor has to mind the order in which they go.
    auto* table = new TVOVIDATable(Owner);
    table->SetName(Name);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(TableFile);
    table->SetIndexName(IndexName);
    table->SetReadOnly(ReadOnly);
    table->SetAutoDisplayLabels(false);
    table->CopyOnAppend = false;
    for (const TLookUpField& wanted : Fields) {
        TField* field = nullptr;
        if (wanted.CalcSize > 0) {
            field = new TStringField(Owner);
            field->SetSize(wanted.CalcSize);
            field->SetFieldKind(fkCalculated);
        } else {
            const TCompanyField* column = nullptr;
            for (const TCompanyField& f : definition->Fields) {
                if (std::string_view(f.Name) == wanted.Name) column = &f;
            }
            field = DefaultFieldClass(column->Type)(Owner);
            // Only strings take their length from the schema; for other types the field class
            // alone settles the size.
            if (column->Type == ftString) field->SetSize(column->Size);
            field->SetRequired(column->Required);
        }
        // The component name carries the table's name because all fields share one owner and
        // several tables have a column such as Suspended: tblItemSuspended and tblVendorSuspended
        // stay distinct. FieldByName uses the plain field name set next.
        field->SetName(Name + wanted.Name);
        field->SetFieldName(wanted.Name);
        field->SetDataSet(table);
    }
    return table;
}

TDataSource* MakeSource(TComponent* Owner, const std::string& Name, TVOVIDATable* Table) {
    auto* source = new TDataSource(Owner);
    source->SetName(Name);
    source->SetDataSet(Table);
    return source;
}

}  // namespace

TdmLookUps::TdmLookUps(TComponent* AOwner) : TComponent(AOwner) {
    SetName("dmLookUps");
    tblTax = MakeLookUpTable(this, "tblTax", "Tax.DAT", "TaxName1", true,
                             {"TaxID", "TaxName", "Rate", "TaxCode", "TaxDescription", "TaxGLAccountID"});
    dsTax = MakeSource(this, "dsTax", tblTax);
    // The first "FullName" names the index that orders the table; the one in the list is the
    // calculated text filled by tblSalesmanCalcFields.
    tblSalesman = MakeLookUpTable(this, "tblSalesman", "Salesman.DAT", "FullName", true,
                                  {"SalesmanID", "LastName", "FirstName", {"FullName", 60}});
    dsSalesman = MakeSource(this, "dsSalesman", tblSalesman);
    tblCusType = MakeLookUpTable(this, "tblCusType", "CusType.DAT", "TypeName1", true,
                                 {"CustomerTypeID", "TypeName"});
    dsCusType = MakeSource(this, "dsCusType", tblCusType);
    tblCurrency = MakeLookUpTable(this, "tblCurrency", "Currency.DAT", "CurrencyName1", true,
                                  {"CurrencyID", "CurrencyName", "ExchangeRate", "GainLossExchangeGLAccntID",
                                   "APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID",
                                   "DfltWriteOffGLAccountID"});
    dsCurrency = MakeSource(this, "dsCurrency", tblCurrency);
    tblItem = MakeLookUpTable(this, "tblItem", "Item.DAT", "", true,
                              {"ItemID", "ItemNo", "ItemDescription", "TaxCodes", "UnitPrice", "Suspended",
                               "ItemTypeID", "SalesGLAccountID", "SalesSubAccount1ID", "SalesSubAccount2ID",
                               "SalesSubAccount3ID", "COGSGLAccountID", "COGSSubAccount1ID", "COGSSubAccount2ID",
                               "COGSSubAccount3ID", "InventoryGLAccountID", "InventorySubAccount1ID",
                               "InventorySubAccount2ID", "InventorySubAccount3ID", "WgtAvgCost", "StandardCost"});
    dsItem = MakeSource(this, "dsItem", tblItem);
    // The address columns are listed beside the two calculated addresses because
    // tblCustomerCalcFields reads them; dropping one from the list would break the handler.
    tblCustomer = MakeLookUpTable(
        this, "tblCustomer", "Customer.DAT", "CustomerName1", true,
        {"CustomerID", "CustomerNo", "CustomerName", {"Address", 100}, "AddressLine1", "AddressLine2", "City",
         "StateProv", "ZipCode", "Country", "Suspended", "DiscPC", "DiscDays", "NetDays", "COD", "Tax1ID", "Tax2ID",
         "Tax1ExemptionNo", "Tax2ExemptionNo", "CustomerTypeID", "SalesmanID", "CurrencyID", "ShipToName",
         {"ShipToAddress", 100}, "ShipToAddressLine1", "ShipToAddressLine2", "ShipToCity", "ShipToStateProv",
         "ShipToZipCode", "ShipToCountry", "Phone", "EMail"});
    dsCustomer = MakeSource(this, "dsCustomer", tblCustomer);
    tblGLAccnt = MakeLookUpTable(this, "tblGLAccnt", "GLAccnt.DAT", "", true,
                                 {"GLAccountID", "GLAccount", "AccountName", "Suspended", "AccountType"});
    dsGLAccnt = MakeSource(this, "dsGLAccnt", tblGLAccnt);
    tblVendor = MakeLookUpTable(this, "tblVendor", "Vendor.DAT", "VendorName1", true,
                                {"VendorID", "VendorNo", "VendorName", {"Address", 100}, "AddressLine1",
                                 "AddressLine2", "City", "StateProv", "ZipCode", "Country", {"Terms", 60},
                                 "NetDays", "DiscDays", "DelayDays", "DiscPC", "DefaultInvDescription", "Suspended",
                                 "CurrencyID", "Phone", "EMail", "VendorTypeID"});
    dsVendor = MakeSource(this, "dsVendor", tblVendor);
    tblBank = MakeLookUpTable(this, "tblBank", "Bank.DAT", "BankName1", true,
                              {"BankID", "BankName", "CurrencyID", "BankGLAccountID"});
    dsBank = MakeSource(this, "dsBank", tblBank);
    tblItemType = MakeLookUpTable(this, "tblItemType", "ItemType.DAT", "TypeName1", true,
                                  {"ItemTypeID", "TypeName", "Inventory", "CostingMethod"});
    dsItemType = MakeSource(this, "dsItemType", tblItemType);
    tblWarehse = MakeLookUpTable(this, "tblWarehse", "Warehse.DAT", "WarehouseName1", true,
                                 {"WarehouseID", "WarehouseName"});
    dsWarehse = MakeSource(this, "dsWarehse", tblWarehse);
    // The one table here that isn't read-only, so the logo can be changed through it.
    tblLogo = MakeLookUpTable(this, "tblLogo", "Logo.DAT", "", false, {"Logo"});
    dsLogo = MakeSource(this, "dsLogo", tblLogo);
    // The array behind the list lives as long as this variable, so the three sub-account tables
    // can share it within the constructor.
    const std::initializer_list<TLookUpField> subAccountFields = {"SubAccountID", "SubAccount", "SubAccountName",
                                                                  "Suspended"};
    tblGLAcSub1 = MakeLookUpTable(this, "tblGLAcSub1", "GLAcSub1.DAT", "SubAccountName1", true, subAccountFields);
    dsGLAcSub1 = MakeSource(this, "dsGLAcSub1", tblGLAcSub1);
    tblGLAcSub2 = MakeLookUpTable(this, "tblGLAcSub2", "GLAcSub2.DAT", "SubAccountName1", true, subAccountFields);
    dsGLAcSub2 = MakeSource(this, "dsGLAcSub2", tblGLAcSub2);
    tblGLAcSub3 = MakeLookUpTable(this, "tblGLAcSub3", "GLAcSub3.DAT", "SubAccountName1", true, subAccountFields);
    dsGLAcSub3 = MakeSource(this, "dsGLAcSub3", tblGLAcSub3);
    tblVendType = MakeLookUpTable(this, "tblVendType", "VendType.DAT", "TypeName1", true,
                                  {"VendorTypeID", "TypeName"});
    dsVendType = MakeSource(this, "dsVendType", tblVendType);

    // Calculated fields follow fetched records only.
    for (TVOVIDATable* table : {tblSalesman, tblCustomer, tblVendor}) table->SetAutoCalcFields(false);
    // The handlers ignore the dataset they are passed and work on the module's own member, so each
    // must stay attached to its matching table.
    tblSalesman->OnCalcFields = [this](TDataSet*) { tblSalesmanCalcFields(); };
    tblCustomer->OnCalcFields = [this](TDataSet*) { tblCustomerCalcFields(); };
    tblVendor->OnCalcFields = [this](TDataSet*) { tblVendorCalcFields(); };
    dmLookUps = this;
    // The Your Company window reads the currencies and the accounts.
    RegisterCompanyLookUps({[this] {
                                // A table that is already open is left as it is, not reread.
                                if (!tblCurrency->Active()) tblCurrency->Open();
                                if (!tblGLAccnt->Active()) tblGLAccnt->Open();
                            },
                            [this]() -> TDataSet* { return tblGLAccnt; }});
}

// Closed tables stay closed; they read current records when they are next opened.
void TdmLookUps::RereadAccounts() {
    for (TVOVIDATable* table : {tblGLAccnt, tblGLAcSub1, tblGLAcSub2, tblGLAcSub3}) {
        if (table->Active()) table->Refresh();
    }
}

// Afterwards all three sub-account tables are open and up to date, whether or not they were open
// before. The main accounts table is not touched.
void TdmLookUps::OpenSubAccounts() {
    for (TVOVIDATable* table : {tblGLAcSub1, tblGLAcSub2, tblGLAcSub3}) {
        if (table->Active()) table->Refresh();
        else table->Open();
    }
}

TdmLookUps::~TdmLookUps() {
    // If a later module has taken over dmLookUps, the pointer and the registration are left to it.
    // Otherwise the registration must end here, as its callbacks hold this object's address.
    if (dmLookUps == this) {
        dmLookUps = nullptr;
        UnregisterCompanyLookUps();
    }
    // The tables close before their fields go (a field leaves only a closed dataset).
    for (int i = 0; i < ComponentCount(); ++i) {
        // The owner's list mixes tables with sources and fields; the cast picks out the tables.
        if (auto* table = dynamic_cast<TVOVIDATable*>(Components(i))) table->Close();
    }
    // Called here, while this class's own members still exist, instead of leaving the components
    // to the base class.
    DestroyComponents();
}

void TdmLookUps::tblSalesmanCalcFields() {
    TVOVIDATable& t = *tblSalesman;
    t.FieldByName("FullName")->SetAsString(
        PersonFullName(t.FieldByName("FirstName")->AsString(), t.FieldByName("LastName")->AsString()));
}

void TdmLookUps::tblCustomerCalcFields() {
    TVOVIDATable& t = *tblCustomer;
    // An empty prefix reads the customer's own address columns; the next line reads the ShipTo set
    // of the same record.
    t.FieldByName("Address")->SetAsString(AddressOfFields(t, ""));
    t.FieldByName("ShipToAddress")->SetAsString(AddressOfFields(t, "ShipTo"));
}

void TdmLookUps::tblVendorCalcFields() {
    TVOVIDATable& t = *tblVendor;
    t.FieldByName("Address")->SetAsString(AddressOfFields(t, ""));
    // A null discount counts as 0, which makes VendorTerms leave out the whole discount part, its
    // days included.
    const TField* discPC = t.FieldByName("DiscPC");
    t.FieldByName("Terms")->SetAsString(VendorTerms(discPC->IsNull() ? 0.0 : discPC->AsFloat(),
                                                    DaysOf(t.FieldByName("DiscDays")),
                                                    DaysOf(t.FieldByName("NetDays")),
                                                    DaysOf(t.FieldByName("DelayDays"))));
}

}  // namespace ostrel
