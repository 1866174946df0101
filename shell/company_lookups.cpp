/*
 * Keeps at most one set of lookup callbacks in a function-local static.
 */
#include "shell/company_lookups.h"

#include <optional>

namespace ostrel {

namespace {

std::optional<TCompanyLookUps>& Registered() {
    static std::optional<TCompanyLookUps> lookUps;
    return lookUps;
}

}  // namespace

void RegisterCompanyLookUps(TCompanyLookUps lookUps) { Registered() = std::move(lookUps); }

void UnregisterCompanyLookUps() { Registered().reset(); }

// Points into that static, so it must not be kept past UnregisterCompanyLookUps.
const TCompanyLookUps* CompanyLookUps() { return Registered() ? &*Registered() : nullptr; }

}  // namespace ostrel
