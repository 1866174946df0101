/*
 * Fills one table of the open company from the same table of an older database, one appended row
 * per old row. ChooseImportCopy picks a letter from the table's name and a field of the old table,
 * and ImportRows turns that letter into a set of field rules on a TConversion, or into one of two
 * plain copies. TConversion::Run then walks the old rows and applies the rules, some of which look
 * codes up in tables of the open company that must already be filled. Finish runs last, over the
 * rows already posted, to set flags and the version that the old layout can't supply.
 */
#include "companydb/import_conversions.h"

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/field.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

// One line of the choice: Copy is taken when the table bears this name and the presence of Field
// equals Has. Several lines may name the same table, and then their order matters. An ARInv with
// BillToID gets 'C' even when it lacks CurrencyID too, because the 'C' line stands first.
struct TCopyChoice {
    const char* Table;
    const char* Field;
    bool Has;   // the condition: the old table has the field (else: lacks it)
    char Copy;
};

// The first line that matches decides. IHist's text TransType is tested apart.
constexpr TCopyChoice kChoices[] = {
    {"APInv", "CurrencyID", false, 'A'},
    {"APInvDet", "GLAccountID", false, 'B'},
    {"ARInv", "BillToID", true, 'C'},
    {"ARInv", "CurrencyID", false, 'D'},
    {"ARInvDet", "ItemID", false, 'E'},
    {"ARInvPmt", "WriteOffGLAccountID", false, 'F'},
    {"ARPmt", "CustomerID", false, 'G'},
    {"Bank", "BankGLAccountID", false, 'H'},
    {"Company", "DfltSalesGLAccountID", false, 'I'},
    {"Currency", "APExchangeGLAccount", true, 'J'},
    {"Currency", "APGLAccountID", false, 'K'},
    {"Customer", "BillToNo", true, 'L'},
    {"GLAccnt", "GLAccountID", false, 'M'},
    {"GLAccnt", "RetainedEarnings", false, 'N'},
    {"GLActual", "GLAccountID", false, 'O'},
    {"GLBudget", "GLAccountID", false, 'O'},
    {"GLHist", "GLAccountID", false, 'P'},
    {"IHist", "TransType", true, 'Q'},
    {"Item", "SalesGLAccountID", false, 'R'},
    {"JVDet", "GLAccountID", false, 'S'},
    {"Tax", "TaxGLAccountID", false, 'T'},
};

bool SameName(std::string_view a, std::string_view b) { return vovida::AnsiSameText(a, b); }

bool Has(TVOVIDATable& table, const char* field) { return table.FindField(field) != nullptr; }

// A read-only table of the current company, for looking codes up.
std::unique_ptr<TVOVIDATable> CurrentTable(const char* name) {
    // The table has no owner component, so the unique_ptr alone frees it. Session, database and
    // table name must be set before Open.
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(name);
    table->SetReadOnly(true);
    table->Open();
    return table;
}

// One conversion's rules by current field name; a rule sets the field from the
// old row. Fields without a rule are copied by name.
using TRule = std::function<void(TField& current)>;

// Holds the rules of one conversion and runs them over the old rows. Rules read the old table at
// its current row, so they give sensible values only while Run is going. Those made by SetAccount
// also keep a pointer to this object, which therefore has to stay where it is until Run has ended.
class TConversion {
public:
    TConversion(TVOVIDATable& Current, TVOVIDATable& Old) : current_(Current), old_(Old) {}

    // Lazily opened look-up tables of the current company.
    Variant Look(const char* table, const char* key, const Variant& value, const char* result) {
        // A clear code is answered with Null before any table is opened, so an optional account
        // left blank costs no look-up.
        if (value.IsClear()) return Variant::Null();
        // Opened on first use and kept for the life of the conversion. Opening the table again for
        // each row would make a long import crawl.
        auto& slot = lookups_[table];
        if (!slot) slot = CurrentTable(table);
        Variant found = slot->Lookup(key, value, result);
        return found.IsClear() ? Variant::Null() : found;
    }
    // Turns the account code in the old row's oldField into the GLAccountID of the open company's
    // chart, so GLAccnt must be imported before any table whose rules use this. A code for which
    // the look-up finds nothing becomes Null.
    Variant Account(const char* oldField) {
        return Look("GLAccnt", "GLAccount", old_.FieldByName(oldField)->Value(), "GLAccountID");
    }
    Variant OldValue(const char* field) { return old_.FieldByName(field)->Value(); }

    // A second rule for the same field replaces the first. Names are compared without regard to
    // case.
    void Set(const char* field, TRule rule) { rules_[field] = std::move(rule); }
    void SetNull(std::initializer_list<const char*> fields) {
        for (const char* f : fields) Set(f, [](TField& c) { c.Clear(); });
    }
    // The function is kept and called once per row, not here, so it sees the old row that Run
    // stands on.
    void SetValue(const char* field, std::function<Variant()> value) {
        Set(field, [value = std::move(value)](TField& c) { c.SetValue(value()); });
    }
    // Only the pointer oldField is kept, so the text has to live until Run has ended. String
    // literals do.
    void SetAccount(const char* field, const char* oldField) {
        SetValue(field, [this, oldField] { return Account(oldField); });
    }

    // lenient: a field the old table lacks stays Null instead of failing.
    // withAutoInc: the current auto-increment fields are copied too.
    void Run(bool lenient, bool withAutoInc) {
        // The walk goes over the current table's fields, so an old field without a current
        // namesake is dropped silently. For each field a rule comes first, then the auto-increment
        // test, then the copy by name.
        for (old_.First(); !old_.Eof(); old_.Next()) {
            // Counted before the rules run, so a rule reading Counter sees 1 on the first row, 2
            // on the second.
            ++counter_;
            current_.Append();
            for (int i = 0; i < current_.FieldCount(); ++i) {
                TField& field = *current_.Fields()[i];
                // Looked up before the auto-increment test below, so a rule can give an
                // auto-increment field a value even when withAutoInc is false.
                auto rule = rules_.find(field.FieldName());
                if (rule != rules_.end()) {
                    rule->second(field);
                } else if (field.DataType() == ftAutoInc && !withAutoInc) {
                    // Left unset, so that the engine issues the number when the row is posted.
                    continue;
                } else if (TField* from = old_.FindField(field.FieldName())) {
                    field.SetValue(from->Value());
                } else if (!lenient) {
                    // Called only because it raises. In a strict run each current field,
                    // auto-increment ones aside, needs either a rule or an old namesake, which is
                    // why the strict conversions set even their Null fields by rule.
                    old_.FieldByName(field.FieldName());  // the field-not-found error
                }
            }
            current_.Post();
        }
    }

    int Counter() const { return counter_; }

private:
    // Orders rule names by their upper-case form, so a rule is found even when the table spells
    // the field's name in another case.
    struct TCaseless {
        bool operator()(const std::string& a, const std::string& b) const {
            return vovida::AnsiUpperCase(a) < vovida::AnsiUpperCase(b);
        }
    };
    TVOVIDATable& current_;
    TVOVIDATable& old_;
    std::map<std::string, TRule, TCaseless> rules_;
    std::map<std::string, std::unique_ptr<TVOVIDATable>> lookups_;
    int counter_ = 0;
};

// The copy by name: every old field the current table also has, but the old
// auto-increment fields, whose values the engine issues anew.
void CopyByName(TVOVIDATable& Current, TVOVIDATable& Old) {
    // Here the walk goes over the old fields, the reverse of TConversion::Run. A field that only
    // one of the two tables has raises no error: an old one is skipped, and a current one keeps
    // what Append gave it.
    for (Old.First(); !Old.Eof(); Old.Next()) {
        Current.Append();
        for (int i = 0; i < Old.FieldCount(); ++i) {
            TField& from = *Old.Fields()[i];
            if (from.DataType() == ftAutoInc) continue;
            if (TField* to = Current.FindField(from.FieldName())) to->SetValue(from.Value());
        }
        Current.Post();
    }
}

// Old customers: every field but BillToNo and BillToOnly, by name. A customer
// without a currency gets the company's default currency (Null when it has
// none) rather than being left out while its invoices come in.
void CopyCustomers(TVOVIDATable& Current, TVOVIDATable& Old) {
    // Read once, before the first row, from the open company's Company row. The import order puts
    // Company before Customer, so this is the imported company's currency and not the replaced
    // one's.
    const Variant defaultCurrency = [&] {
        auto company = CurrentTable("Company");
        return company->IsEmpty() ? Variant::Null() : company->FieldByName("DefaultCurrencyID")->Value();
    }();
    for (Old.First(); !Old.Eof(); Old.Next()) {
        Current.Append();
        for (int i = 0; i < Old.FieldCount(); ++i) {
            TField& from = *Old.Fields()[i];
            if (SameName(from.FieldName(), "BillToNo") || SameName(from.FieldName(), "BillToOnly")) continue;
            // FieldByName raises when the current table lacks the field, so an unexpected old
            // field stops the import. Auto-increment fields aren't skipped as in CopyByName: their
            // old values are set like the others.
            Current.FieldByName(from.FieldName())->SetValue(from.Value());
        }
        TField* currency = Current.FieldByName("CurrencyID");
        if (currency->IsNull()) currency->SetValue(defaultCurrency);
        Current.Post();
    }
}

// The old chart's equity accounts (type 5). Marking each as the retained
// earnings account would leave a chart with two of them that the year-end can
// never close; only a lone one is marked.
bool LoneEquityAccount(TVOVIDATable& Old) {
    // Reads the whole old table and leaves it at its end, so it has to be called before the
    // conversion's own walk and not from within a rule. An account without a type isn't counted.
    int equity = 0;
    for (Old.First(); !Old.Eof(); Old.Next()) {
        TField* type = Old.FieldByName("AccountType");
        if (!type->IsNull() && type->AsInteger() == 5) ++equity;
    }
    return equity == 1;
}

// The old IHist text type as this release's number.
Variant InventoryTransType(const std::string& text, const std::string& description) {
    // The words must match exactly, case included, and any other text gives Null. A "Receipt"
    // described as "PO:1034" becomes 3, and one described as "Opening count" becomes 4.
    if (text == "Adjust") return Variant(1);
    if (text == "Sale") return Variant(2);
    if (text == "Receipt") return Variant(description.find("PO:") != std::string::npos ? 3 : 4);
    if (text == "Usage") return Variant(5);
    return Variant::Null();
}

// Calls change once per row, with Current in edit state on that row. The change must neither move
// the cursor nor post.
void EditEveryRow(TVOVIDATable& Current, const std::function<void()>& change) {
    for (Current.First(); !Current.Eof(); Current.Next()) {
        Current.Edit();
        change();
        Current.Post();
    }
}

// Each test asks whether the old table lacked the flag, so values that did come over are never
// overwritten. This also covers tables that went through the copy by name, which leaves a flag the
// old table lacks unset.
void Finish(const std::string& Table, TVOVIDATable& Current, TVOVIDATable& Old) {
    if (SameName(Table, "ARPmt") && !Has(Old, "Reconciled")) {
        EditEveryRow(Current, [&] { Current.FieldByName("Reconciled")->SetAsBoolean(true); });
    } else if (SameName(Table, "GLHist") && !Has(Old, "Reconciled")) {
        EditEveryRow(Current, [&] {
            Current.FieldByName("Reconciled")->SetAsBoolean(false);
            Current.FieldByName("Reconciling")->SetAsBoolean(false);
        });
    } else if (SameName(Table, "JV") && !Has(Old, "Recurring")) {
        EditEveryRow(Current, [&] { Current.FieldByName("Recurring")->SetAsBoolean(false); });
    } else if (SameName(Table, "Company") && !Current.IsEmpty()) {
        // Done for every copy, since the old row brings its own release's version or, after
        // conversion 'I', none.
        Current.Last();
        Current.Edit();
        Current.FieldByName("ApplicationVersion")->SetAsString("2024.0");
        Current.Post();
    }
}

}  // namespace

// Goes down kChoices and returns the first line that fits, or 0 when none does. An old GLAccnt
// without GLAccountID gets 'M', one that has it but lacks RetainedEarnings gets 'N', and one with
// both is copied by name.
char ChooseImportCopy(const std::string& Table, TVOVIDATable& Old) {
    for (const TCopyChoice& choice : kChoices) {
        if (!SameName(Table, choice.Table)) continue;
        if (choice.Copy == 'Q') {
            TField* type = Old.FindField("TransType");
            // Only a text TransType needs converting. A numeric one moves on and ends at 0, the
            // copy by name.
            if (type && type->DataType() == ftString) return 'Q';
            continue;
        }
        if (Has(Old, choice.Field) == choice.Has) return choice.Copy;
    }
    return 0;
}

void ImportRows(const std::string& Table, TVOVIDATable& Current, TVOVIDATable& Old) {
    const char copy = ChooseImportCopy(Table, Old);
    // The rules below capture this object and both tables by reference. That holds because they
    // are run and destroyed before this function returns.
    TConversion c(Current, Old);
    switch (copy) {
    case 0:
        CopyByName(Current, Old);
        break;
    case 'A':
        // The old invoice has no currency, so it takes its vendor's. The run is lenient, so other
        // fields unknown to the old table stay Null.
        c.SetValue("CurrencyID", [&] { return c.Look("Vendor", "VendorID", c.OldValue("VendorID"), "CurrencyID"); });
        c.Run(true, false);
        break;
    case 'B':
        c.SetAccount("GLAccountID", "GLAccount");
        c.SetNull({"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"});
        c.Run(false, false);
        break;
    case 'C':
        c.SetValue("CustomerID", [&] { return c.OldValue("BillToID"); });
        c.SetValue("CurrencyID",
                   [&] { return c.Look("Customer", "CustomerID", c.OldValue("CustomerID"), "CurrencyID"); });
        c.Run(true, false);
        break;
    case 'D':
        c.SetValue("CurrencyID",
                   [&] { return c.Look("Customer", "CustomerID", c.OldValue("CustomerID"), "CurrencyID"); });
        c.Run(true, false);
        break;
    case 'E':
        c.SetValue("ItemID", [&] { return c.Look("Item", "ItemNo", c.OldValue("ItemNo"), "ItemID"); });
        c.Run(true, false);
        break;
    case 'F':
        c.SetAccount("WriteOffGLAccountID", "WriteOffGLAccount");
        c.SetNull({"WriteOffSubAccount1ID", "WriteOffSubAccount2ID", "WriteOffSubAccount3ID"});
        c.Run(false, false);
        break;
    case 'G':
        c.SetValue("CustomerID", [&] { return c.OldValue("BillToID"); });
        c.Set("Reconciled", [](TField& f) { f.SetAsBoolean(true); });
        c.Run(false, false);
        break;
    case 'H':
        c.SetAccount("BankGLAccountID", "BankGLAccount");
        c.Run(false, false);
        break;
    case 'I':
        c.SetAccount("DfltSalesGLAccountID", "DfltSalesGLAccount");
        // The run is strict and would stop at these fields when the old Company lacks them, so
        // each gets Null. The version set to Null here is filled in by Finish.
        c.SetNull({"DfltCOGSGLAccountID", "DfltInventoryGLAccountID", "Phone", "TaxNo", "ARInvoiceMessage",
                   "ApplicationVersion", "BackupOnExit", "YearEndMonth"});
        c.Set("ARInvoiceStyle", [](TField& f) { f.SetAsInteger(0); });
        c.Set("ARInvoiceCopies", [](TField& f) { f.SetAsInteger(1); });
        c.Run(false, false);
        break;
    case 'J':
    case 'K':
        c.SetAccount("APGLAccountID", "APGLAccount");
        c.SetAccount("APDiscGLAccountID", "APDiscGLAccount");
        c.SetAccount("ARGLAccountID", "ARGLAccount");
        c.SetAccount("ARDiscGLAccountID", "ARDiscGLAccount");
        c.SetAccount("DfltWriteOffGLAccountID", "DfltWriteOffGLAccount");
        // The two layouts differ only in the name of the old field holding the exchange gain and
        // loss account.
        c.SetAccount("GainLossExchangeGLAccntID", copy == 'J' ? "APExchangeGLAccount" : "GainLossExchangeGLAccount");
        c.Run(false, false);
        break;
    case 'L':
        CopyCustomers(Current, Old);
        break;
    case 'M':
    case 'N': {
        // Counted before Run, because counting moves the old table's cursor. With two equity
        // accounts in the old chart no row is marked, and with exactly one that row is.
        const bool markEquity = LoneEquityAccount(Old);
        // Accounts are numbered 1, 2, 3 in the order read. Tables imported later find these
        // numbers by account code.
        if (copy == 'M') c.SetValue("GLAccountID", [&] { return Variant(c.Counter()); });
        c.Set("RetainedEarnings", [&, markEquity](TField& f) {
            TField* type = Old.FieldByName("AccountType");
            f.SetAsBoolean(markEquity && !type->IsNull() && type->AsInteger() == 5);
        });
        c.Run(false, false);
        break;
    }
    case 'O':
        c.SetAccount("GLAccountID", "GLAccount");
        c.SetNull({"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"});
        c.Run(false, false);
        break;
    case 'P':
        c.SetAccount("GLAccountID", "GLAccount");
        // Whatever the old rows hold in these fields is dropped, so history imported this way
        // isn't tied to a voucher or an adjustment.
        c.SetNull({"JVID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "AdjustmentID"});
        c.Set("Reconciled", [](TField& f) { f.SetAsBoolean(false); });
        c.Set("Reconciling", [](TField& f) { f.SetAsBoolean(false); });
        c.Run(false, false);
        break;
    case 'Q':
        c.SetValue("TransType", [&] {
            TField* description = Old.FindField("TransDescription");
            return InventoryTransType(Old.FieldByName("TransType")->AsString(),
                                      description ? description->AsString() : std::string());
        });
        // The only conversion that copies the auto-increment fields, so history rows keep their
        // old numbers.
        c.Run(false, true);
        break;
    case 'R':
        c.SetValue("ItemID", [&] { return Variant(c.Counter()); });
        c.SetAccount("SalesGLAccountID", "SalesGLAccount");
        c.SetNull({"COGSGLAccountID", "InventoryGLAccountID", "WgtAvgCost", "StandardCost", "SalesSubAccount1ID",
                   "SalesSubAccount2ID", "SalesSubAccount3ID", "COGSSubAccount1ID", "COGSSubAccount2ID",
                   "COGSSubAccount3ID", "InventorySubAccount1ID", "InventorySubAccount2ID",
                   "InventorySubAccount3ID"});
        // Asked of the old table because it may or may not have item types. Without the test a
        // table lacking them would raise.
        c.SetValue("ItemTypeID", [&] { return Has(Old, "ItemTypeID") ? c.OldValue("ItemTypeID") : Variant::Null(); });
        c.Run(false, false);
        break;
    case 'S':
        c.SetAccount("GLAccountID", "GLAccount");
        c.SetNull({"SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "LineDescription"});
        c.Run(false, false);
        break;
    case 'T':
        c.SetAccount("TaxGLAccountID", "TaxGLAccount");
        c.Run(false, false);
        break;
    }
    // Runs after the rows are posted, as it edits them in place.
    Finish(Table, Current, Old);
}

}  // namespace ostrel
