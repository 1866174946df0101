// TfrmImportJVData ("Import JV Data"): reads a comma-separated file of voucher
// lines (account, sub-accounts 1 to 3, signed amount, description; no title
// line) into the memory table "\Memory\JVDataImport". ImportJVLines then turns
// its rows into lines of an entry window through the window's line rules: every
// row is checked first, a bad one (an unknown number, a bad amount, a value too
// long) asking by its line whether to go on, and the lines go in all together
// or, after a No or a line the window refuses, not at all.
#pragma once

#include <memory>

#include "ledger/import_file_dialog.h"

namespace ostrel {

class TComponent;
class TfrmJV;
class TVOVIDATable;

class TfrmImportJVData : public TImportFileDialog {
    Q_OBJECT
public:
    TfrmImportJVData();
    ~TfrmImportJVData() override;

    void btnOKClick() override;

    TVOVIDATable* tblJVDataImport = nullptr;
    // Where the dialog puts the name of the file it imported (the dialog
    // frees itself when it closes).
    QString* ImportedFile = nullptr;

private:
    std::unique_ptr<TComponent> data_;
};

// Shows the dialog; after OK appends the imported rows to the window's lines.
void ImportJVLines(TfrmJV& window);
// The rows of the memory table appended to the window's lines (after the
// dialog), each checked first: a bad row is named by its line in file and
// asked about, and No adds no line at all.
void AppendImportedLines(TfrmJV& window, const QString& file);

}  // namespace ostrel
