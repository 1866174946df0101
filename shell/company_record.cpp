/*
 * Gives access to the open Company table's current record, refreshed first if the table is only
 * browsing.
 */
#include "shell/company_record.h"

#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"

namespace ostrel {

TVOVIDATable* StoredCompanyRecord() {
    if (!frmOstrel || !frmOstrel->tblCompany || !frmOstrel->tblCompany->Active()) return nullptr;
    TVOVIDATable* company = frmOstrel->tblCompany;
    if (company->State() == dsBrowse) company->Refresh();
    return company;
}

int StoredCompanyInt(const char* field) {
    const TVOVIDATable* company = StoredCompanyRecord();
    // A closed table, an empty one and a null field all give 0, just as a stored 0 does.
    if (!company || company->IsEmpty()) return 0;
    const TField* value = company->FieldByName(field);
    return value->IsNull() ? 0 : value->AsInteger();
}

}  // namespace ostrel
