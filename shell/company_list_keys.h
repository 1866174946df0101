// Type-ahead in the box above a list of company names (Select Company and
// Organize Companies): a typed character finds the first name that starts with
// the box's text and completes it; Up and Down move through the list.
#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QListWidget;

namespace ostrel {

struct TCompanyListKeys {
    QLineEdit* Edit = nullptr;               // the box the user types in
    QListWidget* List = nullptr;             // the sorted company names
    std::function<void(int row)> SelectRow;  // selects a row as the program
};

// A character key (text) or Backspace in the box: selects the first name whose
// start equals the box's coming text, letters a to z compared as capitals.
// Found: the box shows the whole name with the untyped rest selected (a
// Backspace goes on to the box). Not found: beeps. True when the key is used up.
bool CompanyListKeyPress(const TCompanyListKeys& keys, int key, const QString& text);
// Up and Down select the previous or next name (staying at the ends) and show it
// wholly selected in the box. True when the key is used up.
bool CompanyListKeyDown(const TCompanyListKeys& keys, int key);

}  // namespace ostrel
