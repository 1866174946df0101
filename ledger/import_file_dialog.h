// TImportFileDialog: the shape the ledger's import dialogs share: "File to
// import from:" with a file box and "Select...", OK (default) and Cancel (Esc),
// and a status bar with a progress bar over its first panel and a text in its
// second. The import itself is the derived dialog's OK handler.
//
// Every import reads its whole file into a memory table of text columns wider
// than the fields they fill, checks every row before it writes anything, names
// each bad row by its line in the file, and writes what the user takes in one
// go: nothing of a file is ever half taken.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <QString>

#include "platform/form_base.h"
#include "storage/lib/currency.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace ostrel {

class TVOVIDATable;

// The width of the memory tables' text columns: wider than any field an
// import fills, so that a value too long for its field is seen, not cut.
constexpr int kImportTextWidth = 255;

// Reads file into table (a memory table) with the engine's delimited-text
// import, comma-separated, no header line, fields in file order. A line the
// engine cannot read refuses the file with its line number and the text it
// stopped at (a quote left open: the rest of its line, whole); the rows are
// then numbered by ImportRowLines.
void ImportTextFile(TVOVIDATable& table, const QString& file, std::initializer_list<const char*> fields);

// The file line each row of the memory table came from, in row order: every
// line makes a row except one of nothing but blanks. Empty when the file no
// longer agrees with the rows.
std::vector<std::int32_t> ImportRowLines(const QString& file, int rows);

// "Line n: " for a row's line number; empty for an unknown line (0).
std::string ImportLinePrefix(std::int32_t line);

// The value of an import text column for a field of size characters: false
// when it is longer, trailing blanks aside; otherwise text loses only blanks.
bool FitImportText(std::string& text, int size);

// The one rule for an amount of an import file: digits with at most one
// decimal point, an optional sign before them, at most decimals decimals and
// digits digits in all; trailing blanks aside, nothing else (no exponent, no
// grouping, nothing rounded away). False when text breaks it.
bool ImportAmount(const std::string& text, int decimals, int digits, vovida::Currency& amount);

// The problem text of a value too long: what + " '" + value + "' is longer than
// size characters."
std::string TooLongText(const std::string& what, const std::string& value, int size);

class TImportFileDialog : public TForm {
    Q_OBJECT
public:
    TImportFileDialog(const QString& name, const QString& caption);

    void btnSelectClick();
    virtual void btnOKClick() = 0;

    QLineEdit* editFileFrom = nullptr;
    QAbstractButton* btnSelect = nullptr;
    QAbstractButton* btnOK = nullptr;
    QAbstractButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusPanel2 = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
    // The file box's name checked ("File name must be entered", "File name
    // invalid", "The specified file does not exist"); then OK and Cancel are
    // disabled and the status reads "Importing to memory".
    QString CheckFileAndStart();
};

}  // namespace ostrel
