/*
 * Completes company names as they are typed and steps through the list with Up and Down, using
 * only the box, the list and the row selector it is handed. No state is kept between keys: the
 * box's selection alone marks which part of the name was not typed.
 */
#include "shell/company_list_keys.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

namespace ostrel {

namespace {

// Letters a to z as capitals; every other character as it is.
QString FoldAtoZ(QString text) {
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    }
    return text;
}

}  // namespace

bool CompanyListKeyPress(const TCompanyListKeys& keys, int key, const QString& text) {
    bool backspace = key == Qt::Key_Backspace;
    if (!backspace && (text.isEmpty() || text[0] < u' ' || text[0] == QChar(0x7F))) return false;
    QString box = keys.Edit->text();
    QString search;
    if (backspace) {
        search = box.left(box.size() - 1);
    } else {
        // Text before the selection counts as typed: "Acme" with "me" selected, then "m", searches
        // for "Acm" and leaves only "e" selected.
        int start = keys.Edit->hasSelectedText() ? keys.Edit->selectionStart() : box.size();
        search = box.left(start) + text;
    }
    QString wanted = FoldAtoZ(search);
    for (int row = 0; row < keys.List->count(); ++row) {
        QString entry = keys.List->item(row)->text();
        if (entry.size() < search.size() || FoldAtoZ(entry.left(search.size())) != wanted) continue;
        keys.SelectRow(row);
        if (backspace) return false;  // the box deletes as usual
        keys.Edit->setText(entry);
        keys.Edit->setSelection(static_cast<int>(search.size()), static_cast<int>(entry.size() - search.size()));
        return true;
    }
    // Returning true swallows the key, so a character or Backspace that would lead to no match
    // leaves the box unchanged.
    QApplication::beep();
    return true;
}

bool CompanyListKeyDown(const TCompanyListKeys& keys, int key) {
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    int count = keys.List->count();
    if (count == 0) return true;
    // The row is -1 when none is current: Down then takes row 0, Up nothing.
    int row = keys.List->currentRow();
    if (key == Qt::Key_Down && row < count - 1) keys.SelectRow(row + 1);
    if (key == Qt::Key_Up && row > 0) keys.SelectRow(row - 1);
    if (QListWidgetItem* item = keys.List->currentItem()) keys.Edit->setText(item->text());
    keys.Edit->selectAll();
    return true;
}

}  // namespace ostrel
