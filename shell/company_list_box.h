// The box above a list of company names that Select Company and Organize
// Companies share: the list filled from [Companies], and type-ahead in the box
// (a typed character finds the first name that starts with the box's text and
// completes it; Up and Down move through the list).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/unmatched_text.h"

class QLineEdit;
class QListWidget;
class QObject;

class QWidget;

namespace ostrel {

// The names of [Companies], sorted as the menus sort them; none when the
// settings file can't be read.
QStringList RegisteredCompanyNames();

// Makes the box "editCompany" (its keys go to keyFilter) and, under it, the
// list "lboCompanies" of the given designed height, filled with
// RegisteredCompanyNames(); both 197 wide at the client's left.
void CreateCompanyList(QWidget* client, QObject* keyFilter, int listHeight, QLineEdit*& edit, QListWidget*& list);

struct TCompanyListKeys {
    QLineEdit* Edit = nullptr;               // the box the user types in
    QListWidget* List = nullptr;             // the sorted company names
    std::function<void(int row)> SelectRow;  // selects a row as the program
    TUnmatchedText* Unmatched = nullptr;     // what was typed that matched no name
};

// A character key (text) or Backspace in the box: selects the first name whose
// start equals the box's coming text, letters a to z compared as capitals.
// Found: the box shows the whole name with the untyped rest selected (a
// Backspace goes on to the box). Not found: beeps, and the box keeps showing
// the name found before while what was typed from that key on is kept
// (Unmatched). True when the key is used up.
bool CompanyListKeyPress(const TCompanyListKeys& keys, int key, const QString& text);
// Up and Down select the previous or next name (staying at the ends) and show it
// wholly selected in the box: what was typed matched nothing no more. True
// when the key is used up.
bool CompanyListKeyDown(const TCompanyListKeys& keys, int key);
// Any other change the user makes to the box's text (a paste, a cut, a
// Delete, a Backspace): selects the first name whose start equals the box's
// whole text; beeps when none does (the text stays as it is). The box shows
// what the user made it: what was typed before matched nothing no more.
void CompanyListTextEdited(const TCompanyListKeys& keys);
// The company a command acts on is the one the box shows: the selected name
// when the box shows it, else the first name whose start equals the box's
// text (the name typing finds), which is selected. A box that names none, or
// whose typing matched no name (Unmatched), is refused: "'text' is not a
// company in the list", the text as typed (the box kept); an empty box:
// "Choose a company from the list".
void TakeCompanyBoxText(const TCompanyListKeys& keys);

}  // namespace ostrel
