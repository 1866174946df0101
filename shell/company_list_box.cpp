#include "shell/company_list_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "platform/form_base.h"
#include "platform/long_texts.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"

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

QStringList RegisteredCompanyNames() {
    QStringList names;
    try {
        for (const std::string& key : SettingsFile().ReadSection(kCompaniesSection)) {
            names << QString::fromStdString(key);
        }
    } catch (const std::exception&) {
        // An unreadable settings file lists no company.
    }
    SortCompanyNames(names);
    return names;
}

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
    if (backspace) {
        search = box.left(box.size() - 1);
    } else {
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
    QApplication::beep();
    return true;
}

bool CompanyListKeyDown(const TCompanyListKeys& keys, int key) {
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    int count = keys.List->count();
    if (count == 0) return true;
    int row = keys.List->currentRow();
    if (key == Qt::Key_Down && row < count - 1) keys.SelectRow(row + 1);
    if (key == Qt::Key_Up && row > 0) keys.SelectRow(row - 1);
    if (QListWidgetItem* item = keys.List->currentItem()) keys.Edit->setText(item->text());
    SelectWholeText(*keys.Edit);
    return true;
}

}  // namespace ostrel
