/*
 * Keeps the company list, its search box and the Delete button in step while shortcuts are edited,
 * deleted or added. A row the user picks arrives through currentRowChanged; moves made by the code
 * set selecting_ so that this handler ignores them, and the code then updates the box and the
 * button itself. Keys typed in the box are caught by eventFilter and passed, with the box, list
 * and unmatched text bundled by ListKeys, to the shared list functions. Edit and New go through
 * RunCompanyDialog, while Delete changes the settings file directly. CompaniesChanged gathers the
 * outcome for FormClose.
 */
#include "shell/organize_companies_form.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/application.h"
#include "platform/long_texts.h"
#include "platform/ini_file.h"
#include "shell/command_windows.h"
#include "shell/company_list_box.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"
#include "storage/components/session_component.h"

namespace ostrel {

namespace {

const QString kCompanyDatabaseClass = QStringLiteral("TfrmCompanyDatabase");

}  // namespace

// Read-only stops typing but not setText, so callers may fill the box before or after this call.
// The darker base colour shows that the name is fixed.
void LockSampleCompanyName(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Mid));
    edit->setPalette(palette);
}

TfrmOrganizeCompanies::TfrmOrganizeCompanies() : TForm(QStringLiteral("frmOrganizeCompanies")) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Organize Companies"));
    SetFixedClientSize(Scaled(298), Scaled(205));

    // Sets editCompany and lboCompanies, so it must run before the connections below use them.
    CreateCompanyList(Client(), this, 164, editCompany, lboCompanies);
    auto button = [&](const QString& caption, const char* name, int top) {
        auto* b = new QPushButton(caption, Client());
        b->setObjectName(QLatin1String(name));
        b->setGeometry(Scaled(215), Scaled(top), Scaled(75), Scaled(25));
        return b;
    };
    btnEdit = button(QStringLiteral("&Edit"), "btnEdit", 8);
    btnDelete = button(QStringLiteral("&Delete"), "btnDelete", 40);
    btnNew = button(QStringLiteral("&New"), "btnNew", 72);
    btnClose = button(QStringLiteral("&Close"), "btnClose", 172);
    SetDefaultButton(btnEdit);
    SetCancelButton(btnClose);
    SetButtonModalResult(btnClose, mrCancel);
    connect(btnEdit, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnEditClick(); }); });
    connect(lboCompanies, &QListWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { btnEditClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnDeleteClick(); }); });
    connect(btnNew, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnNewClick(); }); });
    // Qt emits this signal for moves made by code too, hence the test of selecting_.
    connect(lboCompanies, &QListWidget::currentRowChanged, this, [this] {
        if (!selecting_) lboCompaniesClick();
    });
    // A name pasted or cut in the box searches as one typed does.
    connect(editCompany, &QLineEdit::textEdited, this, [this] {
        // textEdited is not emitted by setText, so filling the box from code starts no search.
        CompanyListTextEdited(ListKeys());
        ApplyDeleteRule();
    });

    // FormCreate
    if (lboCompanies->count() == 0) {
        // With no companies only New and Close are of use; CompanyRegistered enables Edit again
        // once there is one.
        btnEdit->setEnabled(false);
        btnDelete->setEnabled(false);
    } else {
        // SelectRow silences the selection handler, so the box and the Delete button are set by
        // hand here.
        SelectRow(0);
        editCompany->setText(SelectedName());
        SelectWholeText(*editCompany);  // the first key typed searches from the start
        ApplyDeleteRule();
    }
}

QString TfrmOrganizeCompanies::SelectedName() const {
    QListWidgetItem* item = lboCompanies->currentItem();
    return item ? item->text() : QString();
}

void TfrmOrganizeCompanies::SelectRow(int row) {
    selecting_ = true;
    lboCompanies->setCurrentRow(row);
    selecting_ = false;
}

void TfrmOrganizeCompanies::ShowSelected() {
    editCompany->setText(SelectedName());
    SelectWholeText(*editCompany);
}

void TfrmOrganizeCompanies::ApplyDeleteRule() {
    // The item test matters: with nothing selected the name is empty, which differs from the
    // sample's name and would enable Delete.
    btnDelete->setEnabled(lboCompanies->currentItem() && SelectedName() != QLatin1String(kSampleDataName));
}

void TfrmOrganizeCompanies::lboCompaniesClick() {
    // Text left from an earlier failed search must not carry over into the next key typed.
    unmatched_.Clear();  // a name chosen in the list
    editCompany->setText(SelectedName());
    ApplyDeleteRule();
}

TCompanyListKeys TfrmOrganizeCompanies::ListKeys() {
    return {editCompany, lboCompanies, [this](int row) { SelectRow(row); }, &unmatched_};
}

bool TfrmOrganizeCompanies::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editCompany && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool used = false;
        RunGuarded([&] {
            // The second function sees the key only when the first did not use it, so one key
            // never acts twice.
            used = CompanyListKeyDown(ListKeys(), key->key()) ||
                   CompanyListKeyPress(ListKeys(), key->key(), key->text());
            ApplyDeleteRule();
        });
        // True keeps the key from the box, which would otherwise also act on it. If the guarded
        // code fails before setting used, the box gets the key.
        return used;
    }
    return TForm::eventFilter(watched, event);
}

void TfrmOrganizeCompanies::RunCompanyDialog(const std::function<void(TForm&)>& prepare) {
    editCompany->setFocus();
    const TCommandWindow* entry = FindCommandWindow(kCompanyDatabaseClass);
    // Without a registered creator the command does nothing and reports nothing.
    if (!entry) return;
    TForm* dialog;
    {
        // The block ends the wait cursor before ShowModal, so it covers only creating and
        // preparing the dialog.
        THourGlass wait;
        dialog = entry->create();
        prepare(*dialog);
    }
    if (dialog->ShowModal() == mrOk) CompaniesChanged = true;
}

void TfrmOrganizeCompanies::btnEditClick() {
    // The company the box shows.
    TakeCompanyBoxText(ListKeys());
    const QString name = SelectedName();
    if (name.isEmpty()) return;
    RunCompanyDialog([&](TForm& dialog) {
        dialog.setWindowTitle(QStringLiteral("Edit Company"));
        // The registered dialog must contain both boxes under these names, since they are used
        // without a test.
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("editCompanyName"));
        auto* folderBox = dialog.findChild<QLineEdit*>(QStringLiteral("editDatabase"));
        const bool sample = name == QLatin1String(kSampleDataName);
        if (sample) LockSampleCompanyName(nameBox);
        nameBox->setText(name);
        const QString folder = CompanyFolder(name);
        folderBox->setText(folder);
        // The folder is looked for on this machine's disk, which means nothing for a remote
        // session. Without a main window the session counts as local.
        const bool local = !frmOstrel || !frmOstrel->SessionSettings().remote;
        // Sample data with no folder, or a folder without a database, turns the edit into a
        // creation in the default data folder.
        if (local && sample && (folder.isEmpty() || !FolderHoldsDatabase(folder))) {
            dialog.setWindowTitle(QStringLiteral("Create Sample Data"));
            folderBox->setText(DataRootFolder + QStringLiteral("/Data"));
        }
    });
}

void TfrmOrganizeCompanies::btnDeleteClick() {
    editCompany->setFocus();
    // Settles the selection from the box first, so the question below names the company the user
    // sees there.
    TakeCompanyBoxText(ListKeys());
    const QString name = SelectedName();
    if (name.isEmpty()) return;
    if (MessageDlg(QStringLiteral("Delete shortcut to company '") + name + QStringLiteral("'?"),
                   TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk) {
        return;
    }
    SettingsFile().DeleteKey(kCompaniesSection, name.toStdString());
    int row = lboCompanies->currentRow();
    // Taking the current item out makes Qt move the selection, which must not count as the user's
    // choice. takeItem gives up ownership, so the item is deleted here.
    selecting_ = true;
    delete lboCompanies->takeItem(row);
    selecting_ = false;
    // Selects the row that moved up, or the new last one: deleting row 2 of three rows gives
    // min(2, 1) = 1. After the last company is gone, ShowSelected empties the box.
    if (lboCompanies->count() > 0) SelectRow(std::min(row, lboCompanies->count() - 1));
    ShowSelected();
    ApplyDeleteRule();
    CompaniesChanged = true;
}

void TfrmOrganizeCompanies::btnNewClick() {
    RunCompanyDialog([](TForm&) {});
    ApplyDeleteRule();
}

// CompaniesChanged is not set here; RunCompanyDialog sets it from the dialog's result.
void TfrmOrganizeCompanies::CompanyRegistered(const QString& name, bool removeSelected) {
    selecting_ = true;
    if (removeSelected && lboCompanies->currentItem()) delete lboCompanies->takeItem(lboCompanies->currentRow());
    // Registering a listed name again replaces its row instead of adding a second. findItems
    // returns its own list, so rows can be deleted inside the loop.
    for (QListWidgetItem* same : lboCompanies->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive)) {
        delete lboCompanies->takeItem(lboCompanies->row(same));
    }
    // The list is sorted as the menus sort names.
    QStringList names;
    for (int row = 0; row < lboCompanies->count(); ++row) names << lboCompanies->item(row)->text();
    names << name;
    SortCompanyNames(names);
    // The name's index in the sorted copy is its row, as the other rows already stand in that
    // order: Maple added to Acorn and Zenith gets index 1, between them.
    lboCompanies->insertItem(static_cast<int>(names.indexOf(name)), name);
    selecting_ = false;
    SelectRow(static_cast<int>(names.indexOf(name)));
    btnEdit->setEnabled(true);
    ShowSelected();
    ApplyDeleteRule();
}

void TfrmOrganizeCompanies::FormClose(TCloseAction& action) {
    // Replaces the mrCancel that the Close button gives, so the caller learns whether to rebuild
    // its menu.
    SetModalResult(CompaniesChanged ? mrYes : mrNo);
    action = caFree;
}

TForm* NewOrganizeCompaniesWindow() { return new TfrmOrganizeCompanies(); }

}  // namespace ostrel
