// TfrmJVsPost ("Post Journal Vouchers"): shows how many vouchers are unposted
// and posts them all on OK.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/form_base.h"

class QLabel;
class QProgressBar;

namespace ostrel {

class TComponent;
class TVOVIDAQuery;

class TfrmJVsPost : public TForm {
    Q_OBJECT
public:
    TfrmJVsPost();
    ~TfrmJVsPost() override;

    // Result OK once both table locks were taken (posted or failed), Cancel
    // when nothing was unposted or a lock was refused, Abort while an entry
    // window is open. When the vouchers counted were found posted (by another
    // copy of the program) it says so and closes with OK, so that the list
    // refreshes.
    void btnOKClick();

    QLabel* lblRecordCount = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // The unposted vouchers when the dialog was made (the list reads its count).
    TVOVIDAQuery* qryJV = nullptr;
    std::int32_t UnpostedJVCount = 0;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }

private:
    void ReportPostedElsewhere();

    std::unique_ptr<TComponent> data_;
};

}  // namespace ostrel
