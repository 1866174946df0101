// The steps that every maintenance dialog of the open company (pack and repair,
// backup, import) takes before it touches the company's files: refusing while
// another window of the program is showing and releasing the hidden ones,
// closing the company's datasets, and holding the company so that no one else
// has it open from the command's first step to its last.
// They act on the main window's Company table, session and database.
#pragma once

#include <QString>
#include <initializer_list>
#include <memory>

#include "shell/company_hold.h"

class QPushButton;
class QWidget;

namespace ostrel {

class TForm;

// Holds the open company for a maintenance command until the hold returned
// ends (TCompanyHold on the main window's database folder, with the marker
// Marker): the Company table and every dataset of the database are closed
// first, and with CloseSession the session too, so that no file of the
// company stays open here. A refusal (ECompanyInUse, "No one else can be
// using " + the application title, or why the folder can't be held) opens
// the Company table again and rises. A damaged table holds nothing up: its
// files are held as they are, and its repair comes with the pack.
std::unique_ptr<TCompanyHold> HoldOpenCompany(bool CloseSession, const char* Marker = kMaintenanceMarker);

// Goes over the application's windows from the last to the first: a visible
// one other than the main window and Self opens the Company table again (when
// it is closed) and raises "All forms must be closed before running this
// option"; every other one except the main window, Self and the Spared names
// (letter case ignored; "frmPreview" also spares its numbered copies) is
// released.
void CloseOtherWindows(const TForm& Self, std::initializer_list<const char*> Spared);

// Closes every dataset of the session's first database, when it has one; with
// CloseSession also the session itself.
void CloseCompanyDataSets(bool CloseSession);

// Opens the main window's Company table again (shared) when it is closed, and
// its Users table (one that won't open stays closed).
void ReopenCompanyTable();

// Folder names compared as the dialogs compare them: without regard to case,
// or by real path when both exist (a link or another spelling of one folder).
bool SameFolder(const QString& A, const QString& B);

// The frame of the maintenance dialogs: a fixed dialog border, centred on the
// screen, keys seen by the dialog first, and its caption.
void SetUpDialog(TForm& Dialog, const QString& Caption);

// A push button of the maintenance dialogs: the component name, its caption,
// the designed 75 by 25 scaled, at the given place.
QPushButton* DialogButton(QWidget* Parent, const char* Name, const QString& Caption, int Left, int Top);

}  // namespace ostrel
