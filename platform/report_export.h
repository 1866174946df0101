// Writing generated pages to files: PDF (text kept as text) and spreadsheet
// (.xlsx, one row per printed line, a cell per printed item). A file is written under a temporary name
// beside the target and renamed over it only when complete, so a failure
// leaves nothing half-written; a read-only target is refused.
#pragma once

#include <QString>
#include <string>

#include "platform/report_pages.h"

namespace ostrel {

// Writes every page into a PDF file of the pages' paper. Raises
// std::runtime_error with the reason when the file can't be written.
void ExportReportToPdf(const TReportPages& pages, const QString& path);

// Writes the pages into an .xlsx workbook: one row per printed line and each
// printed item in a cell of its own, in the column of its printed position
// (the pages' columns, TReportPages::Columns, and more where a line has two
// items within one of them); amounts as numbers with the matching number
// format, each cell holding the figure printed as its exact decimal
// ("8977.2"), texts as texts; the column header once and no page footers.
// Raises std::runtime_error with the reason on failure.
void ExportReportToXlsx(const TReportPages& pages, const QString& path);

// The spreadsheet's number format for a FormatFloat format: digits, grouping,
// the decimal point, signs, parentheses and blanks are kept, quoted texts stay
// quoted and any other text is quoted. An empty format is "General".
std::string ExcelNumberFormat(const std::string& format);

}  // namespace ostrel
