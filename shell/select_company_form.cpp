/*
 * Lets the user pick a company by list or by typing, and opens it through the main window. Box and
 * list are kept in step both ways: a row the user chooses is copied into the box, while keys and
 * edits in the box go to the shared company list functions, which move the row through SelectRow.
 * OK and a double click both end in btnOKClick.
 */
#include "shell/select_company_form.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

#include "platform/application.h"
#include "platform/long_texts.h"
#include "shell/company_list_box.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"

namespace ostrel {

TfrmSelectCompany::TfrmSelectCompany(TfrmOstrel& mainWindow)
    : TForm(QStringLiteral("frmSelectCompany")), main_(mainWindow) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Select Company"));
    SetFixedClientSize(Scaled(298), Scaled(173));

    CreateCompanyList(Client(), this, 132, editCompany, lboCompanies);
    btnOK = new QPushButton(QStringLiteral("OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(Scaled(215), Scaled(8), Scaled(75), Scaled(25));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Client());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(Scaled(215), Scaled(40), Scaled(75), Scaled(25));
    // Only Cancel closes by a fixed result. OK gets none, because btnOKClick sets mrOk itself once
    // the company has been dealt with.
    SetButtonModalResult(btnCancel, mrCancel);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(lboCompanies, &QListWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(lboCompanies, &QListWidget::currentRowChanged, this, [this] {
        if (!selecting_) lboCompaniesClick();
    });
    // A name pasted or cut in the box searches as one typed does.
    connect(editCompany, &QLineEdit::textEdited, this, [this] { CompanyListTextEdited(ListKeys()); });

    // FormCreate: the companies of the settings file, sorted.
    if (lboCompanies->count() > 0) {
        SelectRow(0);
        // Wholly selected: the first key typed searches from the start.
        editCompany->setText(lboCompanies->item(0)->text());
        SelectWholeText(*editCompany);
    }
}

void TfrmSelectCompany::SelectRow(int row) {
    // setCurrentRow emits currentRowChanged before it returns. Without the flag lboCompaniesClick
    // would run, replace the text being typed with the row's name and clear unmatched_.
    selecting_ = true;
    lboCompanies->setCurrentRow(row);
    selecting_ = false;
}

void TfrmSelectCompany::lboCompaniesClick() {
    unmatched_.Clear();  // a name chosen in the list
    if (QListWidgetItem* item = lboCompanies->currentItem()) editCompany->setText(item->text());
}

bool TfrmSelectCompany::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editCompany && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool used = false;
        RunGuarded([&] {
            // The second handler is asked only when the first leaves the key unused. A used key is
            // kept from the box, so it isn't typed there as well.
            used = editCompanyKeyDown(key->key()) || editCompanyKeyPress(key->key(), key->text());
        });
        return used;
    }
    return TForm::eventFilter(watched, event);
}

bool TfrmSelectCompany::editCompanyKeyPress(int key, const QString& text) {
    return CompanyListKeyPress(ListKeys(), key, text);
}

bool TfrmSelectCompany::editCompanyKeyDown(int key) { return CompanyListKeyDown(ListKeys(), key); }

TCompanyListKeys TfrmSelectCompany::ListKeys() {
    // Points at this form's own members, so unmatched_ carries over from one key to the next; the
    // result must not outlive the form.
    return {editCompany, lboCompanies, [this](int row) { SelectRow(row); }, &unmatched_};
}

void TfrmSelectCompany::btnOKClick() {
    // The company the box shows.
    TakeCompanyBoxText(ListKeys());
    QListWidgetItem* item = lboCompanies->currentItem();
    // A list can have a current item that isn't selected, so both are checked.
    if (!item || !item->isSelected()) throw std::runtime_error("No company selected");
    QString name = item->text();
    QString folder = CompanyFolder(name);
    // The sample company may be listed before its database exists; then its own dialog is shown.
    // Once the folder holds a database it opens like the others.
    if (name == QLatin1String(kSampleDataName) && !FolderHoldsDatabase(folder)) {
        hide();
        main_.ShowSampleCompanyDialog();
    } else {
        main_.OpenCompanyByName(name);
    }
    // Not reached when opening throws, so the window isn't closed with mrOk after a failure.
    SetModalResult(mrOk);
}

TForm* NewSelectCompanyWindow(TfrmOstrel& MainWindow) { return new TfrmSelectCompany(MainWindow); }

}  // namespace ostrel
