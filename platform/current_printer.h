// The printer that printing goes to when nobody picks another: the system's
// default printer, or, when the system has none (no print server), Qt's own
// PDF output, which writes the pages to a PDF file and needs no print server.
// Only where neither can print is there no current printer.
#pragma once

#include <QString>
#include <functional>

namespace ostrel {

// The name under which the PDF output counts as the current printer.
QString PdfPrinterName();

// The current printer's name; empty when nothing can print.
QString CurrentPrinterName();

// What the system reports about printing. Tests install their own; an empty
// member asks the system.
struct TPrinterSystem {
    std::function<QString()> DefaultPrinterName;  // empty text: no default printer
    std::function<bool()> PdfOutputWorks;         // the PDF output can be used
};
// Installs what CurrentPrinterName asks; returns the one replaced.
TPrinterSystem SetPrinterSystem(TPrinterSystem system);

}  // namespace ostrel
