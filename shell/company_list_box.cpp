/*
 * Keeps a text box and a list of company names in step: the names come from the settings file, and
 * the box's text is looked up from the top of the list to select a row. A character that matches
 * nothing leaves the box as it was and is passed to Unmatched, which Backspace, other edits and
 * the arrow keys clear. TakeCompanyBoxText asks Unmatched before it reads the box, so a command is
 * refused rather than run on the name still shown.
 */
#include "shell/company_list_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "platform/box_leaving.h"
#include "platform/form_base.h"
#include "platform/long_texts.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

// Letters a to z as capitals; every other character as it is.
QString FoldAtoZ(QString text) {
    // Each character gives exactly one, so lengths and positions in the folded text hold for the
    // original too.
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    }
    return text;
}

// The first row whose name starts with search, letters a to z compared as
// capitals; -1 when none does.
int FirstRowStartingWith(const QListWidget& list, const QString& search) {
    // An empty search matches row 0 of a list that has rows, so a caller that must refuse an empty
    // box tests for it first.
    const QString wanted = FoldAtoZ(search);
    for (int row = 0; row < list.count(); ++row) {
        const QString entry = list.item(row)->text();
        if (entry.size() >= search.size() && FoldAtoZ(entry.left(search.size())) == wanted) return row;
    }
    return -1;
}

}  // namespace

QStringList RegisteredCompanyNames() {
    QStringList names;
    try {
        for (const std::string& key : SettingsFile().ReadSection(kCompaniesSection)) {
            names << QString::fromStdString(key);
        }
    } catch (const std::exception&) {
        // An unreadable settings file lists no company.
    }
    // The order matters to the type-ahead, which takes the first match from the top.
    SortCompanyNames(names);
    return names;
}

// The client owns both widgets as their Qt parent; edit and list only receive pointers to them.
// The box ends at 8 + 21 = 29 and the list starts at 33, a gap of 4 before scaling.
void CreateCompanyList(QWidget* client, QObject* keyFilter, int listHeight, QLineEdit*& edit, QListWidget*& list) {
    edit = new QLineEdit(client);
    edit->setObjectName(QStringLiteral("editCompany"));
    edit->setGeometry(TForm::Scaled(8), TForm::Scaled(8), TForm::Scaled(197), TForm::Scaled(21));
    edit->installEventFilter(keyFilter);
    list = new QListWidget(client);
    list->setObjectName(QStringLiteral("lboCompanies"));
    list->setGeometry(TForm::Scaled(8), TForm::Scaled(33), TForm::Scaled(197), TForm::Scaled(listHeight));
    list->addItems(RegisteredCompanyNames());
}

bool CompanyListKeyPress(const TCompanyListKeys& keys, int key, const QString& text) {
    bool backspace = key == Qt::Key_Backspace;
    if (!backspace && (text.isEmpty() || text[0] < u' ' || text[0] == QChar(0x7F))) return false;
    QString box = keys.Edit->text();
    QString search;
    QString kept;
    if (backspace) {
        search = box.left(box.size() - 1);
        keys.Unmatched->Clear();
    } else {
        // A selection is the untyped rest of a completed name, which the new character replaces.
        // With "Acme Ltd" shown and "me Ltd" selected, start is 2; typing "m" gives kept "Ac" and
        // search "Acm", and the new selection covers the 5 characters from position 3.
        int start = keys.Edit->hasSelectedText() ? keys.Edit->selectionStart() : box.size();
        kept = box.left(start);
        search = kept + text;
    }
    const int row = FirstRowStartingWith(*keys.List, search);
    if (!backspace) keys.Unmatched->Typed(kept, text, row >= 0, row >= 0 ? search : kept);
    if (row < 0) {
        QApplication::beep();
        return true;
    }
    keys.SelectRow(row);
    if (backspace) return false;  // the box deletes as usual
    const QString entry = keys.List->item(row)->text();
    keys.Edit->setText(entry);
    keys.Edit->setSelection(static_cast<int>(search.size()), static_cast<int>(entry.size() - search.size()));
    return true;
}

void CompanyListTextEdited(const TCompanyListKeys& keys) {
    keys.Unmatched->Clear();
    const int row = FirstRowStartingWith(*keys.List, keys.Edit->text());
    if (row < 0) QApplication::beep();
    else keys.SelectRow(row);
}

void TakeCompanyBoxText(const TCompanyListKeys& keys) {
    // Tested first because the box may still show the name found before, which would pass the
    // checks below.
    if (keys.Unmatched->Holds()) {
        KeepRefusedBox(*keys.Edit);
        keys.Unmatched->Refused();
        throw vovida::EDatabaseError("'" + keys.Unmatched->Text().toStdString() + "' is not a company in the list");
    }
    const QString text = keys.Edit->text();
    const QListWidgetItem* selected = keys.List->currentItem();
    // Without this, an earlier row that starts with the same text could take the place of the name
    // selected.
    if (selected && !text.isEmpty() && FoldAtoZ(selected->text()) == FoldAtoZ(text)) return;
    const int row = text.isEmpty() ? -1 : FirstRowStartingWith(*keys.List, text);
    if (row < 0) {
        KeepRefusedBox(*keys.Edit);
        throw vovida::EDatabaseError(text.isEmpty() ? std::string("Choose a company from the list")
                                                    : "'" + text.toStdString() + "' is not a company in the list");
    }
    keys.SelectRow(row);
}

bool CompanyListKeyDown(const TCompanyListKeys& keys, int key) {
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    keys.Unmatched->Clear();
    int count = keys.List->count();
    if (count == 0) return true;
    int row = keys.List->currentRow();
    // With no current row (-1), Down goes to row 0 and Up does nothing. SelectRow must make the
    // row current, since the name is read back from currentItem.
    if (key == Qt::Key_Down && row < count - 1) keys.SelectRow(row + 1);
    if (key == Qt::Key_Up && row > 0) keys.SelectRow(row - 1);
    if (QListWidgetItem* item = keys.List->currentItem()) keys.Edit->setText(item->text());
    SelectWholeText(*keys.Edit);
    return true;
}

}  // namespace ostrel
