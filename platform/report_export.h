// Writing generated pages to files: PDF (text kept as text) and spreadsheet
// (.xlsx, one row per printed line, a cell per printed item). A file is written under a temporary name
// beside the target and renamed over it only when complete, so a failure
// leaves nothing half-written; a read-only target is refused.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "platform/report_pages.h"

namespace ostrel {

// An export's progress, told as it goes: done of total steps. It may raise
// (the silent abort of a Cancel): the export then leaves nothing behind.
using TExportProgress = std::function<void(int done, int total)>;

// Writes every page into a PDF file of the pages' paper. Raises
// std::runtime_error with the reason when the file can't be written.
void ExportReportToPdf(const TReportPages& pages, const QString& path);
void ExportReportToPdf(const TReportPages& pages, const QString& path, const TExportProgress& progress);

// Writes the pages into an .xlsx workbook: one row per printed line and each
// printed item in a cell of its own, in the column of its printed position
// (the pages' columns, TReportPages::Columns, and more where a line has two
// items within one of them); amounts as numbers with the matching number
// format, each cell holding the figure printed as its exact decimal
// ("8977.2"), texts as texts; the column header once and no page footers.
// Raises std::runtime_error with the reason on failure. The rows go to the
// file as they are made, a page at a time: the export holds little more than
// the pages themselves.
void ExportReportToXlsx(const TReportPages& pages, const QString& path);
void ExportReportToXlsx(const TReportPages& pages, const QString& path, const TExportProgress& progress);

// The spreadsheet's number format for a FormatFloat format: digits, grouping,
// the decimal point, signs, parentheses and blanks are kept, quoted texts stay
// quoted and any other text is quoted. An empty format is "General".
std::string ExcelNumberFormat(const std::string& format);

}  // namespace ostrel
