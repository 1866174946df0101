// TdmLookUps (instance "dmLookUps"): the data module of the lookup tables that
// the windows share, so that they fill drop-down lists, look names up by
// identifier and check that an account or sub-account exists and is not
// suspended without opening copies of their own. It is made at start-up, right
// after the calendar popup, and lives until the program ends; a change of
// company never frees it.
//
// Each of its 16 table components is bound to "mySession" and "myDatabase" and
// has persistent fields (only those listed are available), no automatic display
// labels and no copying of the current record on append. None is open at first:
// a window opens the ones it needs, and they close with the company database
// (closing "myDatabase" closes its datasets); the Your Company window reaches
// the currencies and accounts through RegisterCompanyLookUps, which the module
// fills while it exists. Only tblLogo may be written; the
// others are read-only. The customer, vendor and salesperson components carry
// calculated fields, computed when a record is fetched, not on every change of
// a field.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component.h"

namespace ostrel {

class TDataSource;
class TVOVIDATable;

// A person's full name: first name, a blank and last name when both are
// present, otherwise whichever is present (or nothing).
std::string PersonFullName(std::string_view FirstName, std::string_view LastName);

// An address on one line: the first line as it is (even when empty), then ", "
// and each further part that is not empty, in order.
std::string AddressText(std::string_view FirstLine, std::initializer_list<std::string_view> FurtherParts);

// A vendor's terms: "Terms: ", then, when DiscPC is above zero, the percentage
// in its shortest general form, "% ", the discount days and three blanks; then
// "Net " and the net days and "   Delay " and the delay days. Null days read 0;
// a Null percentage is passed as 0.
std::string VendorTerms(double DiscPC, std::optional<int> DiscDays, std::optional<int> NetDays,
                        std::optional<int> DelayDays);

class TdmLookUps : public TComponent {
public:
    explicit TdmLookUps(TComponent* AOwner);
    ~TdmLookUps() override;

    // Table components (owned) and their data sources.
    TVOVIDATable* tblTax = nullptr;         // "Tax.DAT" by TaxName1
    TDataSource* dsTax = nullptr;
    TVOVIDATable* tblSalesman = nullptr;    // "Salesman.DAT" by FullName; calculated FullName
    TDataSource* dsSalesman = nullptr;
    TVOVIDATable* tblCusType = nullptr;     // "CusType.DAT" by TypeName1
    TDataSource* dsCusType = nullptr;
    TVOVIDATable* tblCurrency = nullptr;    // "Currency.DAT" by CurrencyName1
    TDataSource* dsCurrency = nullptr;
    TVOVIDATable* tblItem = nullptr;        // "Item.DAT" by the primary index
    TDataSource* dsItem = nullptr;
    TVOVIDATable* tblCustomer = nullptr;    // "Customer.DAT" by CustomerName1; Address, ShipToAddress
    TDataSource* dsCustomer = nullptr;
    TVOVIDATable* tblGLAccnt = nullptr;     // "GLAccnt.DAT" by the primary index
    TDataSource* dsGLAccnt = nullptr;
    TVOVIDATable* tblVendor = nullptr;      // "Vendor.DAT" by VendorName1; Address, Terms
    TDataSource* dsVendor = nullptr;
    TVOVIDATable* tblBank = nullptr;        // "Bank.DAT" by BankName1
    TDataSource* dsBank = nullptr;
    TVOVIDATable* tblItemType = nullptr;    // "ItemType.DAT" by TypeName1
    TDataSource* dsItemType = nullptr;
    TVOVIDATable* tblWarehse = nullptr;     // "Warehse.DAT" by WarehouseName1
    TDataSource* dsWarehse = nullptr;
    TVOVIDATable* tblLogo = nullptr;        // "Logo.DAT", no index; the one writable table
    TDataSource* dsLogo = nullptr;
    TVOVIDATable* tblGLAcSub1 = nullptr;    // "GLAcSub1.DAT" to "GLAcSub3.DAT" by SubAccountName1
    TDataSource* dsGLAcSub1 = nullptr;
    TVOVIDATable* tblGLAcSub2 = nullptr;
    TDataSource* dsGLAcSub2 = nullptr;
    TVOVIDATable* tblGLAcSub3 = nullptr;
    TDataSource* dsGLAcSub3 = nullptr;
    TVOVIDATable* tblVendType = nullptr;    // "VendType.DAT" by TypeName1
    TDataSource* dsVendType = nullptr;

    // The chart of accounts as stored: reads tblGLAccnt and tblGLAcSub1 to
    // tblGLAcSub3 again where they are open, so that every list, name and
    // check bound to them follows a change (made in GL Accounts, or by
    // another copy of the program).
    void RereadAccounts();
    // Opens the sub-account tables that are not open and reads again those
    // that are: for a window that offers sub-accounts, when it opens.
    void OpenSubAccounts();

    // The calculated fields of the current record.
    void tblSalesmanCalcFields();
    void tblCustomerCalcFields();
    void tblVendorCalcFields();
};

// The module of the run; null before start-up made it and after it is freed.
extern TdmLookUps* dmLookUps;

}  // namespace ostrel
