#include "ledger/jv_copy.h"

#include <QLabel>
#include <QPointer>

#include "ledger/jv_form.h"
#include "platform/dataset.h"
#include "platform/field.h"
#include "platform/work_progress.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// The entry window's line events and controls held off while the copy is written.
class TDetachedLines {
public:
    explicit TDetachedLines(TfrmJV& entry)
        : entry_(entry), beforeInsert_(entry.tblJVDet->BeforeInsert), beforePost_(entry.tblJVDet->BeforePost),
          afterPost_(entry.tblJVDet->AfterPost) {
        entry_.tblJV->DisableControls();
        entry_.tblJVDet->DisableControls();
        entry_.tblJVDet->BeforeInsert = nullptr;
        entry_.tblJVDet->BeforePost = nullptr;
        entry_.tblJVDet->AfterPost = nullptr;
    }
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

Currency CurrencyOrZero(const TField* field) { return field->IsNull() ? Currency{} : field->AsCurrency(); }

}  // namespace

TfrmJV* OpenVoucherCopy(const TDataSet& header, TDataSet& lines) {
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
        for (const char* field : {"TransDescription", "JVAmount", "AutoReverse", "Recurring"}) {
            to.FieldByName(field)->SetAsVariant(header.FieldByName(field)->AsVariant());
        }
        const Variant jvid = to.FieldByName("JVID")->AsVariant();
        // A voucher of many lines shows its progress; Cancel leaves no copy
        // (nothing of it is stored until it is saved).
        TfrmWorkProgress progress(QStringLiteral("Copy JV"), QStringLiteral("Copying the lines..."),
                                  TWorkProgress::Cancellable);
        progress.Work().SetRange(lines.RecordCount());
        for (lines.First(); !lines.Eof(); lines.Next()) {
            progress.Work().Step();
            copy.Append();
            copy.FieldByName("JVID")->SetAsVariant(jvid);
            for (const char* field : {"Seq", "GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID",
                                      "GLAmount", "LineDescription"}) {
                copy.FieldByName(field)->SetAsVariant(lines.FieldByName(field)->AsVariant());
            }
            const Currency value = CurrencyOrZero(lines.FieldByName("GLAmount"));
            if (value.Value > 0) {
                debits += value;
                copy.FieldByName("Debit")->SetAsCurrency(value);
            } else {
                credits += value;
                if (value.Value < 0) copy.FieldByName("Credit")->SetAsCurrency(-value);
            }
            copy.Post();
            const TField* seq = lines.FieldByName("Seq");
            lastSeq = seq->IsNull() ? 0 : seq->AsInteger();
        }
        copy.First();
        to.FieldByName("JVAmount")->SetAsCurrency(debits);
    } catch (...) {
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
