// Registers the windows of every folder: the program's entry point does so at
// start, and the tests that walk every window and every report do the same.
#pragma once

#include "balances/gl_balances_form.h"
#include "charts/gl_charts_form.h"
#include "companydb/company_database_form.h"
#include "companydb/maintenance_windows.h"
#include "ledger/gl_accounts_form.h"
#include "reports/gl_reports_form.h"

namespace ostrel {

inline void RegisterEveryWindow() {
    RegisterLedgerWindows();
    RegisterBalancesWindows();
    RegisterChartWindows();
    RegisterReportWindows();
    RegisterCompanyDatabaseWindow();
    RegisterMaintenanceWindows();
}

}  // namespace ostrel
