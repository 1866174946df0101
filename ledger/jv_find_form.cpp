/*
 * Searches the voucher list by number, description, line description, or a range of debits or
 * credits. Typing in one kind of box clears the others, and btnOKClick takes the first kind it
 * finds filled. A number is located directly and closes the dialog; the other searches hand a test
 * to Step, which walks the list from the current voucher and leaves the dialog open, so that OK
 * again finds the next match. The state of each search, whether to start over and how many matches
 * it has had, is kept between clicks and reset on show. LineMatches serves the tests that look
 * into a voucher's lines.
 */
#include "ledger/jv_find_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "platform/work_progress.h"
#include "platform/application.h"
#include "platform/component.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/mask_edit.h"
#include "platform/box_leaving.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// Every decimal a line holds, so that what a box shows reads back as its value.
constexpr const char* kAmountFormat = "#,###,##0.00##;(#,###,##0.00##)";
// No thousands separators and no brackets, for editing: 1234.5 is edited as "1234.50" and shown as
// "1,234.50" where the separators are comma and point.
constexpr const char* kBareAmountFormat = "0.00##";
// The largest amount a voucher line holds: the currency type's.
const Currency kMaxAmount = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());

QString Formatted(const char* format, Currency value) {
    return ScreenText(FormatCurr(format, value));
}


// The text of a masked box as typed, blanks as spaces.
QString MaskedText(const QLineEdit* box) {
    // Fixed places matter to ReadFindPeriod, so blanks are replaced and not removed.
    QString text = box->displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

// Does not return: it leaves by the throw, with the text selected so that typing replaces it. The
// focus is moved only to a visible box.
[[noreturn]] void FailAt(QLineEdit* box, const QString& message) {
    if (box->isVisible()) box->setFocus();
    box->selectAll();
    throw vovida::EDatabaseError(message.toStdString());
}

}  // namespace

// Blank text is a valid zero, meaning no limit. On a text that cannot be read the result is false
// and value keeps what it had.
bool ReadFindAmount(const QString& text, Currency& value) {
    if (text.trimmed().isEmpty()) {
        value = Currency{};
        return true;
    }
    Currency read;
    if (!ReadTypedCurrency(vovida::Utf8ToAnsi(text.toStdString()), read)) return false;
    value = read;
    return true;
}

TfrmJVsFind::TfrmJVsFind() : TForm(QStringLiteral("frmJVsFind")), data_(std::make_unique<TComponent>(nullptr)) {
    setWindowTitle(QStringLiteral("Find Journal Voucher"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(356), Scaled(200));
    tblLines_ = NewAccountTable(data_.get(), "tblLines", "JVDet.DAT", "", true,
                                {"JVID", "Seq", "GLAmount", "LineDescription"});
    // LineMatches sets its range on JVID alone, which needs JVID as the first field of the index;
    // Seq then gives the lines their order.
    tblLines_->SetIndexFieldNames("JVID;Seq");

    QWidget* client = Client();
    auto label = [&](const char* text, int left, int top, int width = 70) {
        auto* l = new QLabel(QLatin1String(text), client);
        l->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(17));
        return l;
    };
    auto edit = [&](const char* name, int left, int top, int width, QLineEdit* e = nullptr) {
        if (e == nullptr) e = new QLineEdit(client);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(22));
        // The filter sees each key before the box and clears the boxes of the other searches.
        e->installEventFilter(this);
        return e;
    };
    label("JV no.:", 52, 13);
    editJV = edit("editJV", 130, 10, 70);
    label("Period:", 52, 39);
    editPeriod = edit("editPeriod", 130, 36, 70, new TMaskEdit(client));
    // The mask fixes the layout ReadFindPeriod cuts by position: two places for the period, the
    // separator, then the year.
    editPeriod->setInputMask(QString::fromStdString(QtInputMask("!99/9999;1;_")));
    editPeriod->setMaxLength(7);
    editPeriod->setToolTip(QStringLiteral("Period/Year (optional)"));
    label("(optional)", 206, 39);
    label("or", 8, 65, 40);
    label("Description:", 52, 65, 76);
    editDescription = edit("editDescription", 130, 62, 150);
    editDescription->setToolTip(QStringLiteral("Partial text OK: depr for Depreciation"));
    label("or Line", 8, 91, 44);
    label("Description:", 52, 91, 76);
    editLineDescription = edit("editLineDescription", 130, 88, 150);
    editLineDescription->setToolTip(QStringLiteral("Partial text OK: 1234 for A123456"));
    label("or", 8, 117, 40);
    label("Debit From:", 52, 117, 76);
    editDebitFrom = edit("editDebitFrom", 130, 114, 90);
    label("To:", 228, 117, 24);
    editDebitTo = edit("editDebitTo", 254, 114, 90);
    label("or", 8, 143, 40);
    label("Credit From:", 52, 143, 76);
    editCreditFrom = edit("editCreditFrom", 130, 140, 90);
    label("To:", 228, 143, 24);
    editCreditTo = edit("editCreditTo", 254, 140, 90);
    valueBoxes_ = new TValueBoxes(*this);
    for (QLineEdit* box : {editDebitFrom, editDebitTo, editCreditFrom, editCreditTo}) {
        box->setAlignment(Qt::AlignRight);
        // Edited bare ("1000.00"), shown in the display format after.
        valueBoxes_->Add(
            box,
            [this, box] {
                ParseAmountEdit(box);
                const Currency value = ValueOf(box);
                // Zero is shown as an empty box, because zero and empty both mean that this end of
                // the range is open.
                box->setText(value.Value > 0 ? Formatted(kAmountFormat, value) : QString());
            },
            [this, box] {
                const Currency value = ValueOf(box);
                box->setText(value.Value > 0 ? Formatted(kBareAmountFormat, value) : QString());
            });
    }
    btnOK = NewDialogButton(client, "OK", "btnOK", 188, 170);
    btnCancel = NewDialogButton(client, "Cancel", "btnCancel", 270, 170);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
}

// Frees the component that tblLines_ was created under before the form itself is taken down.
TfrmJVsFind::~TfrmJVsFind() { data_.reset(); }

TfrmJVsFind& TfrmJVsFind::Instance() {
    if (auto* found = qobject_cast<TfrmJVsFind*>(Application().FindForm(QStringLiteral("frmJVsFind")))) return *found;
    return *new TfrmJVsFind();
}

// Call it with one of the four amount boxes only: anything else falls through to the Credit To
// value.
Currency& TfrmJVsFind::ValueOf(QLineEdit* box) {
    if (box == editDebitFrom) return debitFrom_;
    if (box == editDebitTo) return debitTo_;
    if (box == editCreditFrom) return creditFrom_;
    return creditTo_;
}

// A newly shown dialog searches from the first voucher again, whatever an earlier showing had
// reached.
void TfrmJVsFind::FormShow() {
    for (int s = 0; s < kSearches; ++s) {
        startOver_[s] = true;
        matches_[s] = 0;
    }
}

// The instance is hidden and used again, so the boxes and remembered searches are emptied here for
// the next showing.
void TfrmJVsFind::FormClose(TCloseAction& action) {
    ClearAll();
    editJV->setFocus();
    action = caHide;
}

void TfrmJVsFind::btnCancelClick() { SetModalResult(mrCancel); }

void TfrmJVsFind::ParseAmountEdit(QLineEdit* box) {
    const char* name = box == editDebitFrom ? "Debit From" : box == editDebitTo ? "Debit To"
                       : box == editCreditFrom ? "Credit From" : "Credit To";
    // An amount read two ways ("1,000" under a decimal comma) is refused, never guessed.
    RefuseTwoReadings(vovida::Utf8ToAnsi(box->text().toStdString()), name);
    Currency value;
    const bool amount = ReadFindAmount(box->text(), value);
    // A text that is no number is refused, never searched for as nothing; a
    // number beyond the currency type is beyond what any line holds.
    double number = 0;
    // Tells two failures apart. "abc" is no number at all and gets the "not a valid amount"
    // message; a number of 25 digits is a number but overflows Currency, so it goes on to the
    // range message below, as does -5.
    if (!amount && !ReadTypedNumber(vovida::Utf8ToAnsi(box->text().toStdString()), number)) {
        FailAt(box, QStringLiteral("'") + box->text() + QStringLiteral("' is not a valid amount for '") +
                        QLatin1String(name) + QStringLiteral("'"));
    }
    if (!amount || value.Value < 0) {
        FailAt(box, QLatin1String(name) + QStringLiteral(" must be between 0 and ") + Formatted("#,###,##0.00##", kMaxAmount));
    }
    // Stored after every check has passed, so a refused text leaves the previous value.
    ValueOf(box) = value;
}

void TfrmJVsFind::ClearAmount(QLineEdit* box) {
    box->clear();
    ValueOf(box) = Currency{};
    // Forgets the last range searched for, both ends together. Otherwise typing the same range
    // again would carry on from the current voucher instead of starting over.
    if (box == editDebitFrom || box == editDebitTo) lastDebit_[0] = lastDebit_[1] = Currency{};
    else lastCredit_[0] = lastCredit_[1] = Currency{};
}

void TfrmJVsFind::ClearAll() {
    editJV->clear();
    editPeriod->clear();
    editDescription->clear();
    editLineDescription->clear();
    lastDescription_.clear();
    lastLineDescription_.clear();
    for (QLineEdit* box : {editDebitFrom, editDebitTo, editCreditFrom, editCreditTo}) ClearAmount(box);
}

// Boxes that work together count as one kind: typing in Debit To keeps Debit From, and typing a
// period keeps the JV number.
void TfrmJVsFind::ClearOthers(QLineEdit* typed) {
    const bool number = typed == editJV || typed == editPeriod;
    const bool debit = typed == editDebitFrom || typed == editDebitTo;
    const bool credit = typed == editCreditFrom || typed == editCreditTo;
    if (!number) {
        editJV->clear();
        editPeriod->clear();
    }
    if (typed != editDescription) {
        editDescription->clear();
        // With the remembered text gone, the same words typed again later count as a new search
        // from the first voucher.
        lastDescription_.clear();
    }
    if (typed != editLineDescription) {
        editLineDescription->clear();
        lastLineDescription_.clear();
    }
    if (!debit) {
        ClearAmount(editDebitFrom);
        ClearAmount(editDebitTo);
    }
    if (!credit) {
        ClearAmount(editCreditFrom);
        ClearAmount(editCreditTo);
    }
}

bool TfrmJVsFind::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    // Keys that leave the text alone, as KeyChangesText judges them, clear nothing, so one can
    // move through the boxes without losing the search.
    if (box && event->type() == QEvent::KeyPress && KeyChangesText(static_cast<QKeyEvent*>(event))) {
        ClearOthers(box);
    }
    return TForm::eventFilter(watched, event);
}

void TfrmJVsFind::btnOKClick() {
    int period = 0, year = 0;
    bool periodGiven = false;
    try {
        // Read before the kind of search is chosen, so a bad period is refused even when no number
        // goes with it.
        periodGiven = ReadFindPeriod(MaskedText(editPeriod), period, year);
    } catch (...) {
        KeepRefusedBox(*editPeriod);
        throw;
    }
    // The amounts searched for are the amounts the boxes show.
    valueBoxes_->ReadTyped();
    const QString number = editJV->text();
    // The order of these tests is the order of precedence: number, description, line description,
    // debit, credit.
    if (!number.isEmpty()) return NumberSearch(number, periodGiven, period, year);
    if (!editDescription->text().isEmpty()) {
        const QString text = editDescription->text();
        // A changed text starts over at the first voucher; an unchanged one goes on after the
        // current voucher.
        if (text != lastDescription_) {
            startOver_[sDescription] = true;
            lastDescription_ = text;
        }
        // May be null, but the test below is run by Step, which returns first when there is no
        // list.
        TfrmJVs* list = TfrmJVs::Find();
        const QString needle = text.toUpper();
        // Unlike the number search this sets no modal result, so the dialog stays for the next OK.
        return Step(sDescription,
                    [&] {
                        return QString::fromStdString(list->tblJV->FieldByName("TransDescription")->AsUtf8())
                            .toUpper()
                            .contains(needle);
                    },
                    QStringLiteral("'") + text + QStringLiteral("' in description found"));
    }
    if (!editLineDescription->text().isEmpty()) {
        const QString text = editLineDescription->text();
        if (text != lastLineDescription_) {
            startOver_[sLine] = true;
            lastLineDescription_ = text;
        }
        const QString needle = text.toUpper();
        // One matching line is enough for the voucher. Both sides are put in upper case, so case
        // makes no difference.
        return Step(sLine,
                    [&] {
                        return LineMatches([&](Currency, const std::string& line) {
                            return QString::fromStdString(line).toUpper().contains(needle);
                        });
                    },
                    QStringLiteral("'") + text + QStringLiteral("' in line description found"));
    }
    // One end is enough to search; with both kinds filled, debit wins.
    const bool debit = !editDebitFrom->text().isEmpty() || !editDebitTo->text().isEmpty();
    const bool credit = !editCreditFrom->text().isEmpty() || !editCreditTo->text().isEmpty();
    if (debit || credit) {
        const Currency from = debit ? debitFrom_ : creditFrom_;
        const Currency to = debit ? debitTo_ : creditTo_;
        Currency* last = debit ? lastDebit_ : lastCredit_;
        const TSearch search = debit ? sDebit : sCredit;
        // A change at either end makes it a new search, as a changed text does above.
        if (from != last[0] || to != last[1]) {
            startOver_[search] = true;
            last[0] = from;
            last[1] = to;
        }
        const QString kind = debit ? QStringLiteral("Debit") : QStringLiteral("Credit");
        const QString fromText = (debit ? editDebitFrom : editCreditFrom)->text();
        const QString toText = (debit ? editDebitTo : editCreditTo)->text();
        QString what;
        if (from.Value > 0 && to.Value > 0) {
            what = kind + QStringLiteral(" from '") + fromText + QStringLiteral("' to '") + toText +
                   QStringLiteral("' found");
        } else if (from.Value > 0) {
            what = kind + QStringLiteral(" from '") + fromText + QStringLiteral("' found");
        } else {
            what = kind + QStringLiteral(" to '") + toText + QStringLiteral("' found");
        }
        return Step(search,
                    [&] {
                        return LineMatches([&](Currency amount, const std::string&) {
                            // Debits are stored positive and credits negative, so credits are
                            // turned round before comparing. For credits from 100 to 200 a line of
                            // -150 has size 150 and matches, while a debit of 150 has size -150
                            // and fails the first test. Both ends are included, and a To of zero
                            // sets no upper limit.
                            const Currency size = debit ? amount : -amount;
                            return size.Value > 0 && size >= from && (to.Value <= 0 || size <= to);
                        });
                    },
                    what);
    }
    // Reached with no search filled in: OK then just closes the dialog.
    SetModalResult(mrOk);
}

void TfrmJVsFind::NumberSearch(const QString& number, bool inPeriod, int period, int year) {
    TfrmJVs* list = TfrmJVs::Find();
    bool ok = false;
    // Text that is not a whole number, or is too big for int, leaves ok false and ends in the same
    // "not found" message as a number no voucher has.
    const int value = number.trimmed().toInt(&ok);
    bool found = false;
    if (ok && list) {
        // The values must stand in the order of the field names: year, period, number.
        found = inPeriod ? list->tblJV->Locate("GLYear;GLPeriod;JVNumber",
                                               VarArrayOf({Variant(year), Variant(period), Variant(value)}), {})
                         : list->tblJV->Locate("JVNumber", Variant(value), {});
    }
    if (!found) {
        // FailAt throws, so the dialog closes only after a find.
        FailAt(editJV, QStringLiteral("JV '") + number + QStringLiteral("'") +
                           (inPeriod ? QStringLiteral(" not found in period '") + MaskedText(editPeriod) +
                                           QStringLiteral("'")
                                     : QStringLiteral(" not found")));
    }
    SetModalResult(mrOk);
}

bool ReadFindPeriod(const QString& shown, int& period, int& year) {
    // No digit means that no period was given, which is no error; period and year are then left
    // untouched.
    if (!shown.contains(QRegularExpression(QStringLiteral("[0-9]")))) return false;
    // Cut by position: " 3/2024" gives "3" from the first two places and "2024" from the fourth
    // on.
    const QString periodText = shown.left(2).trimmed();
    const std::string typed = vovida::Utf8ToAnsi(shown.trimmed().toStdString());
    bool ok = !periodText.isEmpty() && !periodText.contains(QLatin1Char(' '));
    const int p = ok ? periodText.toInt(&ok) : 0;
    // The year of two digits or four (three are a year half typed).
    const QString yearText = shown.mid(3).trimmed();
    const std::optional<int> y = ReadTypedYear(vovida::Utf8ToAnsi(yearText.toStdString()));
    // A period of 13 is refused like an empty one or an unreadable year. The message shows the
    // whole text as typed.
    if (!ok || p < 1 || p > 12 || !y) RefuseTypedText(typed, "period", "Period");
    // The results are written last, once both parts have passed.
    period = p;
    year = *y;
    return true;
}

bool TfrmJVsFind::LineMatches(const std::function<bool(Currency amount, const std::string& text)>& test) {
    TfrmJVs* list = TfrmJVs::Find();
    const Variant jvid = list->tblJV->FieldByName("JVID")->AsVariant();
    // Opened at the first search that needs the lines and kept open; Step refreshes it for later
    // ones.
    if (!tblLines_->Active()) tblLines_->Open();
    // Limits the loop to the lines of the voucher the list stands on, so Step must move the list
    // before it calls the test. A voucher without lines gives false.
    tblLines_->SetRange({jvid}, {jvid});
    for (tblLines_->First(); !tblLines_->Eof(); tblLines_->Next()) {
        const TField* amount = tblLines_->FieldByName("GLAmount");
        const TField* text = tblLines_->FieldByName("LineDescription");
        // A null amount is tested as zero, which the debit and credit tests reject, and a null
        // description as empty text.
        if (test(amount->IsNull() ? Currency{} : amount->AsCurrency(), text->IsNull() ? std::string() : text->AsUtf8())) {
            return true;
        }
    }
    return false;
}

void TfrmJVsFind::Step(TSearch search, const std::function<bool()>& matches, const QString& what) {
    TfrmJVs* list = TfrmJVs::Find();
    if (!list) return;
    TDataSet& jv = *list->tblJV;
    // Lines changed since the last search are read again, once for the whole walk and not for each
    // voucher.
    if (tblLines_->Active()) tblLines_->Refresh();
    // Taken before any move, so that a failed or cancelled search can go back to the voucher the
    // user was on.
    TBookmark before = jv.GetBookmark();
    THourGlass wait;
    // Keeps the list on screen from following every step. Each way out below has to call
    // EnableControls once to match.
    jv.DisableControls();
    bool found = false;
    try {
        // A search through many vouchers shows its progress; Cancel leaves the
        // list on the voucher it was on.
        TfrmWorkProgress progress(windowTitle(), QStringLiteral("Searching the JVs..."), TWorkProgress::Cancellable);
        progress.Work().SetRange(jv.RecordCount());
        // A fresh search tests the first voucher itself. A continued one skips this and begins
        // with Next, or it would find the current voucher again and never move on.
        if (startOver_[search]) {
            jv.First();
            startOver_[search] = false;
            matches_[search] = 0;
            found = !jv.IsEmpty() && matches();
        }
        while (!found) {
            progress.Work().Step();
            jv.Next();
            // Next past the last voucher sets Eof without reaching a new one, so there is nothing
            // left to test.
            if (jv.Eof()) break;
            found = matches();
        }
    } catch (...) {
        // A failure to go back is swallowed so that the error that ended the search is the one
        // that rises.
        try {
            if (!before.empty()) jv.GotoBookmark(before);
        } catch (const std::exception&) {
        }
        jv.EnableControls();
        throw;
    }
    if (!found) {
        // The next OK begins again at the top. With matches on the 3rd and 7th vouchers, the first
        // OK stops on the 3rd, the second on the 7th, the third says "No more JVs with" and
        // returns to the 7th, and the fourth finds the 3rd again.
        startOver_[search] = true;
        try {
            if (!before.empty()) jv.GotoBookmark(before);
        } catch (const std::exception&) {
        }
        // This throw lies outside the try above, so the controls have to be enabled here as well.
        jv.EnableControls();
        throw vovida::EDatabaseError(((matches_[search] > 0 ? QStringLiteral("No more JVs with ")
                                                            : QStringLiteral("No JVs with ")) +
                                      what)
                                         .toStdString());
    }
    // Counted so that running out says "No more JVs" after a match and "No JVs" when there was
    // none; the count goes back to zero when a search starts over.
    ++matches_[search];
    jv.EnableControls();
}

}  // namespace ostrel
