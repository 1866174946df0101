/*
 * Builds a new voucher in an entry window from one already read into memory. The header fields go
 * in first, then the lines are appended with the window's line events unhooked, while the function
 * itself adds up the debits and credits. Once the hooks are back, the totals and the next Seq are
 * handed to the window and it is shown. A failure on the way cancels the window and passes the
 * error on.
 */
#include "ledger/jv_copy.h"

#include <QLabel>
#include <QPointer>

#include "ledger/jv_form.h"
#include "ledger/stored_voucher.h"
#include "platform/dataset.h"
#include "platform/field.h"
#include "platform/work_progress.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// The entry window's line events and controls held off while the copy is written.
class TDetachedLines {
public:
    // The handlers are saved in the initialiser list before the body clears them, so the
    // destructor can put back what was there.
    explicit TDetachedLines(TfrmJV& entry)
        : entry_(entry), beforeInsert_(entry.tblJVDet->BeforeInsert), beforePost_(entry.tblJVDet->BeforePost),
          afterPost_(entry.tblJVDet->AfterPost) {
        entry_.tblJV->DisableControls();
        entry_.tblJVDet->DisableControls();
        entry_.tblJVDet->BeforeInsert = nullptr;
        entry_.tblJVDet->BeforePost = nullptr;
        entry_.tblJVDet->AfterPost = nullptr;
    }
    // Runs on a throw too, and before the catch block of OpenVoucherCopy, so the window is
    // cancelled there with its handlers back in place.
    ~TDetachedLines() {
        entry_.tblJVDet->BeforeInsert = beforeInsert_;
        entry_.tblJVDet->BeforePost = beforePost_;
        entry_.tblJVDet->AfterPost = afterPost_;
        entry_.tblJVDet->EnableControls();
        entry_.tblJV->EnableControls();
    }
    TDetachedLines(const TDetachedLines&) = delete;
    TDetachedLines& operator=(const TDetachedLines&) = delete;

private:
    TfrmJV& entry_;
    TDataSetNotifyEvent beforeInsert_, beforePost_, afterPost_;
};

}  // namespace

TfrmJV* OpenVoucherCopy(const TStoredVoucher& source) {
    QPointer<TfrmJV> entry = new TfrmJV();
    std::int32_t lastSeq = 0;
    // The copy's totals are its lines' own sums, as the entry window keeps them.
    Currency debits, credits;
    try {
        TDetachedLines detached(*entry);
        TDataSet& to = *entry->tblJV;
        TDataSet& copy = *entry->tblJVDet;
        to.Insert();
        if (!entry->CreateMemoryJVDet()) {
            entry->btnCancelClick();
            return nullptr;
        }
        to.FieldByName("TransDescription")->SetAsVariant(source.TransDescription);
        to.FieldByName("AutoReverse")->SetAsVariant(source.AutoReverse);
        to.FieldByName("Recurring")->SetAsVariant(source.Recurring);
        // Read after Insert, so this is the new voucher's JVID; the copied lines must carry it and
        // not the source's.
        const Variant jvid = to.FieldByName("JVID")->AsVariant();
        // A voucher of many lines shows its progress; Cancel leaves no copy
        // (nothing of it is stored until it is saved).
        TfrmWorkProgress progress(QStringLiteral("Copy JV"), QStringLiteral("Copying the lines..."),
                                  TWorkProgress::Cancellable);
        progress.Work().SetRange(static_cast<int>(source.Lines.size()));
        for (const TStoredVoucherLine& line : source.Lines) {
            progress.Work().Step();
            copy.Append();
            copy.FieldByName("JVID")->SetAsVariant(jvid);
            const std::pair<const char*, const Variant&> fields[] = {
                {"Seq", line.Seq},
                {"GLAccountID", line.GLAccountID},
                {"SubAccount1ID", line.SubAccount1ID},
                {"SubAccount2ID", line.SubAccount2ID},
                {"SubAccount3ID", line.SubAccount3ID},
                {"GLAmount", line.GLAmount},
                {"LineDescription", line.LineDescription}};
            for (const auto& [field, stored] : fields) copy.FieldByName(field)->SetAsVariant(stored);
            // A null amount counts as zero, which fills neither Debit nor Credit. Credits are
            // summed as negatives: lines of 100, -60 and -40 give debits 100 and credits -100,
            // with Credit holding 60 and 40.
            const Currency value = line.GLAmount.IsClear() ? Currency{} : line.GLAmount.AsCurrency();
            if (value.Value > 0) {
                debits += value;
                copy.FieldByName("Debit")->SetAsCurrency(value);
            } else {
                credits += value;
                if (value.Value < 0) copy.FieldByName("Credit")->SetAsCurrency(-value);
            }
            copy.Post();
            // The last line's Seq, not the highest, decides FNextSeq, so the lines must come in
            // Seq order. With no lines, or a null Seq last, numbering starts at 1.
            lastSeq = line.Seq.IsClear() ? 0 : line.Seq.AsInteger();
        }
        copy.First();
        to.FieldByName("JVAmount")->SetAsCurrency(debits);
    } catch (...) {
        // The QPointer turns null if the window was deleted meanwhile. An error from the
        // cancelling itself is swallowed so that the first one rises.
        if (entry) {
            try {
                entry->btnCancelClick();
            } catch (...) {
            }
        }
        throw;
    }
    entry->FDebitTotal = debits;
    entry->FCreditTotal = credits;
    entry->FNextSeq = lastSeq + 1;
    entry->lblTotals->setText(JVTotalsCaption(debits, credits));
    entry->Show();
    // The entry window names a new voucher on show; the copy keeps its own caption.
    entry->setWindowTitle(QStringLiteral("New (copied) Journal Voucher"));
    return entry;
}

}  // namespace ostrel
