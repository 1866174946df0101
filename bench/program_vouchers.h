// The program's side shared by the ledger benchmarks that run on a company
// made by the program: messages answered without a user, and vouchers written
// to the open company's JV and JVDet tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_service.h"
#include "tests/support/temp_dir.h"

class QApplication;

namespace ledgerbench {

// Messages would wait for a user: none is expected, so each is printed and
// answered with its cancel button.
class TPrintedMessages : public ostrel::TMessageService {
public:
    ostrel::TModalResult Show(const ostrel::TMessageRequest& request) override;
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(ostrel::TForm& form) override;
};

// Answers every question with OK or Yes, where a benchmark runs a command that
// asks first (Unpost All, a delete).
class TAgreeingMessages : public TPrintedMessages {
public:
    ostrel::TModalResult Show(const ostrel::TMessageRequest& request) override;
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

// Points the main window's database at folder (made when missing), creates the
// company's tables there and writes the vouchers to them.
void MakeProgramCompany(const std::string& folder, const std::vector<TProgramVoucher>& vouchers);

// The program started for a benchmark, without a screen or a user: its settings
// folders in a temporary home, the application initialised and titled,
// messages printed, the main window made. Ending it closes the main window's
// session, frees the forms and shuts the engine down.
class TProgramBench {
public:
    TProgramBench(int& argc, char** argv);
    ~TProgramBench();
    TProgramBench(const TProgramBench&) = delete;
    TProgramBench& operator=(const TProgramBench&) = delete;

    testsupport::TempDir Home;

private:
    std::unique_ptr<QApplication> App;
    TPrintedMessages Messages;
    ostrel::TMessageService* PreviousMessages = nullptr;
};

}  // namespace ledgerbench
