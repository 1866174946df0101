// The program's side shared by the ledger benchmarks that run on a company
// made by the program: messages answered without a user, and vouchers written
// to the open company's JV and JVDet tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_service.h"

namespace ledgerbench {

// Messages would wait for a user: none is expected, so each is printed and
// answered with its cancel button.
class TPrintedMessages : public ostrel::TMessageService {
public:
    ostrel::TModalResult Show(const ostrel::TMessageRequest& request) override;
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(ostrel::TForm& form) override;
};

// One voucher line: the account key (0 for a Null sub-account) and the amount
// in ten-thousandths.
struct TProgramLine {
    int Account, Sub[3];
    std::int64_t Amount;
    std::string Description;
};
struct TProgramVoucher {
    int JVID, JVNumber, Year, Period, Day;
    bool AutoReverse;
    std::string Description;
    std::vector<TProgramLine> Lines;
};

// Appends the vouchers, unposted, with their lines to the main window's
// company in one committed transaction.
void WriteProgramVouchers(const std::vector<TProgramVoucher>& vouchers);

}  // namespace ledgerbench
