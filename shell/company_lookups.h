// The shared lookup tables that the Your Company window reads. They belong to
// the lookup data module of a folder built on top of the shell, which
// registers them here for as long as it exists; without a registration the
// window does without them.
#pragma once

#include <functional>

namespace ostrel {

class TDataSet;

struct TCompanyLookUps {
    // Opens the currencies and the accounts when they are closed.
    std::function<void()> OpenTables;
    // The accounts (GLAccountID, GLAccount) that the default-account lookup
    // fields read.
    std::function<TDataSet*()> GLAccounts;
};

// Registers the lookup tables (replacing a registration made before).
void RegisterCompanyLookUps(TCompanyLookUps lookUps);
// Removes the registration.
void UnregisterCompanyLookUps();
// The registration, or null.
const TCompanyLookUps* CompanyLookUps();

}  // namespace ostrel
