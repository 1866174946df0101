// TfrmSelectCompany: the list of all companies of the settings file, reached
// through File > Companies > More...; typing in the box finds a company by its
// first letters. Frees itself when it closes.
#pragma once

#include "platform/form_base.h"
#include "platform/unmatched_text.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ostrel {

class TfrmOstrel;
struct TCompanyListKeys;

class TfrmSelectCompany : public TForm {
    Q_OBJECT
public:
    explicit TfrmSelectCompany(TfrmOstrel& mainWindow);

    // OK (and a double click on the list): opens the selected company; raises
    // "No company selected" when the list has no selection.
    void btnOKClick();

    QLineEdit* editCompany = nullptr;
    QListWidget* lboCompanies = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The character typed into the box: finds and suggests a company. True when
    // the key is used up.
    bool editCompanyKeyPress(int key, const QString& text);
    // Up and Down in the box move through the list. True when used up.
    bool editCompanyKeyDown(int key);
    void lboCompaniesClick();
    TCompanyListKeys ListKeys();
    TUnmatchedText unmatched_;  // what was typed into the box that matched no name
    void SelectRow(int row);

    TfrmOstrel& main_;        // the main window that opens companies
    bool selecting_ = false;  // the program, not the user, moves the selection
};

}  // namespace ostrel
