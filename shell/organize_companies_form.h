// TfrmOrganizeCompanies (component name "frmOrganizeCompanies", caption
// "Organize Companies"): the [Companies] shortcuts of the settings file, to
// edit, delete and add through the company database dialog. It never touches a
// database: Delete removes only the shortcut. Frees itself when it closes; its
// result is mrYes when a shortcut changed and mrNo otherwise, whatever button
// closed it.
#pragma once

#include "platform/form_base.h"
#include "platform/unmatched_text.h"
#include "shell/shell_windows.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ostrel {

struct TCompanyListKeys;

class TfrmOrganizeCompanies : public TForm {
    Q_OBJECT
public:
    TfrmOrganizeCompanies();

    void btnEditClick();
    void btnDeleteClick();
    void btnNewClick();
    // The selected company name; empty when none is selected.
    QString SelectedName() const;
    // The company database dialog registered name: removes the selected item
    // first when removeSelected, then adds name, selects it and shows it wholly
    // selected in the box.
    void CompanyRegistered(const QString& name, bool removeSelected);

    bool CompaniesChanged = false;  // a shortcut was added, changed or deleted

    QListWidget* lboCompanies = nullptr;
    QLineEdit* editCompany = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void FormClose(TCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lboCompaniesClick();
    // Delete is enabled unless the selected name is exactly "Sample Data".
    void ApplyDeleteRule();
    void SelectRow(int row);
    // The box shows the selected name (empty without one), wholly selected.
    void ShowSelected();
    // Shows the company database dialog made by the registered creator, after
    // prepare; sets CompaniesChanged on mrOK.
    void RunCompanyDialog(const std::function<void(TForm&)>& prepare);
    TCompanyListKeys ListKeys();
    TUnmatchedText unmatched_;  // what was typed into the box that matched no name

    bool selecting_ = false;  // the program, not the user, moves the selection
};

}  // namespace ostrel
