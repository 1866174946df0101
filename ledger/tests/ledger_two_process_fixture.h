// Two copies of the program on one company folder for the ledger's tests: this
// process and the test program started again on one disabled test, each with
// its own engine, signalling each other through two channels; a message service
// that answers through a function. The copies hold each other at the points a
// test interleaves.
#pragma once

#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ledger/jv_form.h"
#include "ledger/tests/ledger_acceptance_fixture.h"
#include "platform/message_service.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "tests/support/child_process.h"
#include "tests/support/other_copy.h"

namespace ostrel {

using testsupport::Channel;
using testsupport::ChildProcess;
using TRows = std::vector<std::string>;

// A message service that answers each message through a function and keeps
// what was shown; installed while it lives.
class TAnswering : public TMessageService {
public:
    // answer gives the button for a text; mrNone leaves the message's cancel button.
    explicit TAnswering(std::function<TModalResult(const QString&)> answer) : answer_(std::move(answer)) {
        previous_ = SetMessageService(this);
    }
    ~TAnswering() override { SetMessageService(previous_); }
    TModalResult Show(const TMessageRequest& request) override {
        shown.push_back(request.text.toStdString());
        if (std::getenv("OSTREL_TRACE_MESSAGES")) std::fprintf(stderr, "[%d] %s\n", ::getpid(), shown.back().c_str());
        const TModalResult answer = answer_(request.text);
        return answer == mrNone ? request.cancelButton : answer;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(TForm& form) override { form.SetModalResult(mrCancel); }
    int Count(const QString& text) const { return static_cast<int>(std::count(shown.begin(), shown.end(), text.toStdString())); }

    std::vector<std::string> shown;

private:
    std::function<TModalResult(const QString&)> answer_;
    TMessageService* previous_ = nullptr;
};

// Answers a lock prompt with Retry after a short pause, calling first() on the
// first one; gives up with Cancel after a few seconds of prompts.
inline std::function<TModalResult(const QString&)> RetryLocks(const QString& prompt, std::function<void()> first,
                                                      TModalResult others = mrNone) {
    return [prompt, first = std::move(first), others, count = 0](const QString& text) mutable {
        if (text != prompt) return others;
        if (count++ == 0) first();
        QThread::msleep(2);
        return count < 3000 ? mrRetry : mrCancel;
    };
}

class LedgerTwoProcessTest : public LedgerAcceptanceTest {
protected:
    // The step the other copy signals; when none comes, its exit code + 100.
    static int Reached(Channel& channel, ChildProcess& other) {
        const int step = channel.Wait();
        if (step >= 0) return step;
        other.Kill();
        return 100 + other.Join();
    }
    // Closes everything of the company in this process, so that the other copy
    // finds no table held.
    void CloseCompany() {
        CloseOtherForms();
        lookUps_.reset();
        main->tblCompany->Close();
        CloseSession();
    }
    void OpenCompany() {
        main->tblCompany->Open();
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
    }
    // The other copy, started anew on this company folder and running only
    // the disabled test named.
    std::function<int()> OtherCopy(const char* test, Channel& toOther, Channel& toHere) const {
        return testsupport::StartOtherCopy(test, folder_, toOther, toHere);
    }
    // In the copy OtherCopy starts: opens the company folder it was handed and
    // gives the descriptors of its two channels (to the other side, to here).
    bool OpenHandedCompany(int (&fds)[4]) {
        std::string folder;
        if (!testsupport::HandedOtherCopy(folder, fds)) return false;
        return main->OpenCompany(QString(), QString::fromLocal8Bit(folder.c_str()));
    }
    // The two channels of a copy that OtherCopy started.
    struct THandedChannels {
        explicit THandedChannels(const int (&fds)[4]) : toOther(fds[0], fds[1]), toHere(fds[2], fds[3]) {}
        Channel toOther;  // what this side sends, read by the other copy
        Channel toHere;   // what the other copy sends
    };
    // In the copy OtherCopy starts: opens the company folder it was handed,
    // with record-lock waits of a few tries, and the lookup module; gives its
    // channels. Null in a copy not started so.
    std::unique_ptr<THandedChannels> OpenAsOtherCopy() {
        int fds[4];
        if (!OpenHandedCompany(fds)) return nullptr;
        main->VOVIDASession1->SetLockRetryCount(20);
        main->VOVIDASession1->SetLockWaitTime(10);
        lookUps_ = std::make_unique<TdmLookUps>(nullptr);
        return std::make_unique<THandedChannels>(fds);
    }
    // Reopens the company with this copy's writes giving up after a few tries
    // when they meet the other copy's transaction (and record locks waited
    // for a few tries), instead of waiting for it.
    void ShortTransactionWaits() {
        CloseCompany();
        TVOVIDAEngine& engine = *GetEngineComponent();
        engine.SetActive(false);
        engine.SetTableWriteLockRetryCount(20);
        engine.SetTableTransLockRetryCount(20);
        OpenCompany();
        main->VOVIDASession1->SetLockRetryCount(20);
        main->VOVIDASession1->SetLockWaitTime(10);
    }
    // A window on a stored voucher, shown.
    static TfrmJV* OpenVoucher(int jvid) {
        auto* window = new TfrmJV();
        window->OpenVoucher(jvid);
        window->Show();
        return window;
    }
    // A window on a new voucher with its lines typed, shown.
    static TfrmJV* NewVoucher(const TVoucher& v) {
        auto* window = new TfrmJV();
        window->NewVoucher();
        window->Show();
        TypeLines(*window, v);
        return window;
    }


    // The amount rows that the stored vouchers make when each is posted once,
    // in the form of ActualRows.
    TRows ExpectedAmounts() {
        struct TVoucherHead {
            int Year, Period;
            bool AutoReverse;
        };
        std::map<int, TVoucherHead> heads;
        Rows("SELECT JVID, GLYear, GLPeriod, AutoReverse FROM JV", [&](TVOVIDAQuery& q) {
            heads[q.Fields()[0]->AsInteger()] = {q.Fields()[1]->AsInteger(), q.Fields()[2]->AsInteger(),
                                                 q.Fields()[3]->AsBoolean()};
            return std::string();
        });
        std::map<std::pair<std::string, int>, std::map<int, Currency>> sums;  // (key, year) -> period -> amount
        Rows("SELECT * FROM JVDet", [&](TVOVIDAQuery& q) {
            const TVoucherHead& head = heads.at(q.FieldByName("JVID")->AsInteger());
            Currency amount;
            Currency::FromDouble(q.FieldByName("GLAmount")->AsFloat(), amount);
            sums[{Key(q), head.Year}][head.Period] += amount;
            if (head.AutoReverse) {
                const bool last = head.Period >= 12;
                sums[{Key(q), last ? head.Year + 1 : head.Year}][last ? 1 : head.Period + 1] -= amount;
            }
            return std::string();
        });
        TRows rows;
        for (const auto& [key, periods] : sums) {
            std::string row = key.first + " " + std::to_string(key.second) + " A:";
            for (const auto& [period, amount] : periods) row += " " + std::to_string(period) + "=" + MoneyText(amount);
            rows.push_back(row);
        }
        return SortedByAccount(rows);
    }
};

}  // namespace ostrel
