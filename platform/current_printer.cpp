/*
 * Names the printer to use by asking two questions in turn, the default printer first and PDF
 * output second. Both go through one process-wide set of replaceable functions, and an exception
 * from either counts as a no.
 */
#include "platform/current_printer.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace ostrel {

namespace {

TPrinterSystem& Installed() {
    // Built on first use with both members empty, so Qt is asked until SetPrinterSystem installs
    // something else.
    static TPrinterSystem system;
    return system;
}

QString SystemDefaultPrinterName() { return QPrinterInfo::defaultPrinter().printerName(); }

bool SystemPdfOutputWorks() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    return printer.outputFormat() == QPrinter::PdfFormat && printer.isValid();
}

}  // namespace

QString PdfPrinterName() { return QStringLiteral("PDF file"); }

QString CurrentPrinterName() {
    const TPrinterSystem& system = Installed();
    QString name;
    try {
        name = system.DefaultPrinterName ? system.DefaultPrinterName() : SystemDefaultPrinterName();
    } catch (...) {
        // A failing printer system has no default printer.
        name.clear();
    }
    if (!name.isEmpty()) return name;
    bool pdf = false;
    try {
        pdf = system.PdfOutputWorks ? system.PdfOutputWorks() : SystemPdfOutputWorks();
    } catch (...) {
        pdf = false;
    }
    return pdf ? PdfPrinterName() : QString();
}

TPrinterSystem SetPrinterSystem(TPrinterSystem system) {
    // Taken out before the overwrite; passing the returned value back in restores the earlier
    // setup.
    TPrinterSystem previous = std::move(Installed());
    Installed() = std::move(system);
    return previous;
}

}  // namespace ostrel
