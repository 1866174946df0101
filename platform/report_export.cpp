#include "platform/report_export.h"

#include <sys/stat.h>
#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "platform/number_format.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

[[noreturn]] void Fail(const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
}

// Runs write on a temporary file beside path and renames it over path when
// write returns; the temporary file goes when write raises.
void WriteBeside(const QString& path, const std::function<void(const QString&)>& write) {
    QFileInfo target(path);
    // A read-only file is refused also for a user whom the system would let
    // write it (root): its owner marked it so.
    if (target.exists() && (!target.isFile() || !target.isWritable() ||
                            !(target.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))) {
        Fail(path, QStringLiteral("Access is denied."));
    }
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) Fail(path, temp.errorString());
    const QString tempPath = temp.fileName();
    temp.close();
    write(tempPath);
    // The new file gets the old one's permissions, or the ones a new file gets.
    mode_t mode;
    struct stat old;
    if (::stat(QFile::encodeName(path).constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(QFile::encodeName(tempPath).constData(), mode) != 0 ||
        std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
        Fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    temp.setAutoRemove(false);
}

}  // namespace

void ExportReportToPdf(const TReportPages& pages, const QString& path) {
    WriteBeside(path, [&pages, &path](const QString& tempPath) {
        QPdfWriter writer(tempPath);
        writer.setPageSize(pages.PageSize);
        writer.setPageOrientation(pages.Orientation);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(pages.Title);
        writer.setCreator(QStringLiteral("Ostrel General Ledger"));
        QPainter painter;
        if (!painter.begin(&writer)) Fail(path, QStringLiteral("The PDF file could not be started."));
        const double pixelsPerPoint = writer.resolution() / 72.0;
        for (int n = 1; n <= pages.PageCount(); ++n) {
            if (n > 1 && !writer.newPage()) Fail(path, QStringLiteral("A page could not be added."));
            DrawReportPage(painter, pages.Page(n), pixelsPerPoint);
        }
        if (!painter.end() || QFileInfo(tempPath).size() == 0) Fail(path, QStringLiteral("The PDF file could not be written."));
    });
}

std::string ExcelNumberFormat(const std::string& format) {
    if (format.empty()) return "General";
    std::string out;
    std::string literal;  // text waiting to be quoted
    auto flush = [&] {
        if (literal.empty()) return;
        out += '"' + literal + '"';
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = format.find(c, i + 1);
            literal += format.substr(i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
            i = end == std::string::npos ? format.size() : end;
        } else if (std::strchr("#0,.;()- ", c)) {
            flush();
            out += c;
        } else {
            literal += c;
        }
    }
    flush();
    return vovida::AnsiToUtf8(out);
}

namespace {

// The point a text is anchored at across the page: its left edge, right edge
// or centre by its alignment.
double Anchor(const TPageText& text) {
    if (text.Alignment & Qt::AlignRight) return text.Rect.right() - 0.5;
    if (text.Alignment & Qt::AlignHCenter) return text.Rect.center().x();
    return text.Rect.left() + 0.5;
}

// The column of a point: the last column starting at or before it (the first
// column for a point left of every column).
int ColumnOf(const std::vector<double>& columns, double anchor) {
    auto it = std::upper_bound(columns.begin(), columns.end(), anchor);
    return it == columns.begin() ? 0 : static_cast<int>(it - columns.begin()) - 1;
}

// The middle and the height of a text's first line.
std::pair<double, double> FirstLine(const TPageText& text) {
    const double height = text.Extent.height() / std::max<qsizetype>(1, text.Lines.size());
    return {text.Extent.top() + height / 2, height};
}

// The printed lines of the pages, one row each, as the spreadsheet holds them:
// the texts of every band but the page footers and, after the first page, the
// column headers. A line is the texts whose first lines share their middle
// (within half the lower one's height).
std::vector<std::vector<const TPageText*>> SheetRows(const TReportPages& pages) {
    std::vector<std::vector<const TPageText*>> rows;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        std::vector<const TPageText*> texts;
        for (const TPageText& text : pages.Page(n).Texts) {
            if (text.Band == TQRBandType::rbPageFooter) continue;
            if (n > 1 && text.Band == TQRBandType::rbColumnHeader) continue;
            texts.push_back(&text);
        }
        std::stable_sort(texts.begin(), texts.end(), [](const TPageText* a, const TPageText* b) {
            return FirstLine(*a).first < FirstLine(*b).first;
        });
        const std::size_t first = rows.size();
        for (const TPageText* text : texts) {
            const auto [middle, height] = FirstLine(*text);
            if (rows.size() > first) {
                const auto [rowMiddle, rowHeight] = FirstLine(*rows.back().front());
                if (std::abs(middle - rowMiddle) < std::min(height, rowHeight) / 2) {
                    rows.back().push_back(text);
                    continue;
                }
            }
            rows.push_back({text});
        }
    }
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const TPageText* a, const TPageText* b) { return Anchor(*a) < Anchor(*b); });
    }
    return rows;
}

// The left edges of the spreadsheet's columns, so that every printed item has
// a cell of its own in the column of its printed position: the layout's
// columns (TReportPages::Columns) and the printable area's left edge, and
// wherever two items of a line would still share a column (a statement's line
// name left of its first amount column, a caption beside its value), one more
// column from the second item's left edge. Columns no item falls in are left
// out.
std::vector<double> SheetColumns(const TReportPages& pages, const std::vector<std::vector<const TPageText*>>& rows) {
    std::vector<double> columns = pages.Columns;
    columns.push_back(pages.PrintableArea().left());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<double> added;
    for (const auto& row : rows) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            const double left = Anchor(*row[i - 1]), right = Anchor(*row[i]);
            if (ColumnOf(columns, left) != ColumnOf(columns, right)) continue;
            // The second item's rectangle, else its glyphs, else the middle.
            double edge = row[i]->Rect.left();
            if (edge <= left) edge = row[i]->Extent.left();
            if (edge <= left) edge = (left + right) / 2;
            if (edge > left && edge <= right) added.push_back(edge);
        }
    }
    columns.insert(columns.end(), added.begin(), added.end());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<bool> used(columns.size(), false);
    for (const auto& row : rows) {
        for (const TPageText* text : row) used[static_cast<std::size_t>(ColumnOf(columns, Anchor(*text)))] = true;
    }
    std::vector<double> kept;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (used[c]) kept.push_back(columns[c]);
    }
    return kept;
}

struct TCell {
    QString Text;
    bool IsNumber = false;
    double Number = 0;
    std::string Decimal;  // a number's value as the report shows it, in decimals
    std::string Format;
};

void Check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR) Fail(path, QString::fromUtf8(lxw_strerror(error)));
}

// An entry of a zip file: its name, date, attributes and uncompressed data.
struct TZipEntry {
    std::string Name;
    uLong DosDate = 0;
    uLong ExternalAttributes = 0;
    std::string Data;
};

// The entries of the zip file at file, in their order; fails for path.
std::vector<TZipEntry> ReadZip(const QString& file, const QString& path) {
    unzFile zip = unzOpen64(QFile::encodeName(file).constData());
    if (!zip) Fail(path, QStringLiteral("The workbook could not be read back."));
    std::vector<TZipEntry> entries;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        char name[1024];
        status = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (status != UNZ_OK) break;
        status = unzOpenCurrentFile(zip);
        if (status != UNZ_OK) break;
        TZipEntry entry{name, info.dosDate, info.external_fa, std::string(info.uncompressed_size, '\0')};
        const int read = entry.Data.empty() ? 0
                                            : unzReadCurrentFile(zip, entry.Data.data(),
                                                                 static_cast<unsigned>(entry.Data.size()));
        // Closing checks the data's CRC.
        status = unzCloseCurrentFile(zip);
        if (read != static_cast<int>(entry.Data.size()) || status != UNZ_OK) {
            status = UNZ_BADZIPFILE;
            break;
        }
        entries.push_back(std::move(entry));
        status = unzGoToNextFile(zip);
    }
    unzClose(zip);
    if (status != UNZ_END_OF_LIST_OF_FILE) Fail(path, QStringLiteral("The workbook could not be read back."));
    return entries;
}

// Writes entries, deflated, into a new zip file at file; fails for path.
void WriteZip(const QString& file, const std::vector<TZipEntry>& entries, const QString& path) {
    zipFile zip = zipOpen64(QFile::encodeName(file).constData(), APPEND_STATUS_CREATE);
    if (!zip) Fail(path, QStringLiteral("The workbook could not be written."));
    bool ok = true;
    for (const TZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = entry.DosDate;
        info.external_fa = entry.ExternalAttributes;
        ok = zipOpenNewFileInZip64(zip, entry.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        if (ok && !entry.Data.empty()) {
            ok = zipWriteInFileInZip(zip, entry.Data.data(), static_cast<unsigned>(entry.Data.size())) == ZIP_OK;
        }
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        if (!ok) break;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) Fail(path, QStringLiteral("The workbook could not be written."));
}

// A worksheet's XML with the value of each cell named in decimals ("C5")
// written as that text. The cells are as libxlsxwriter writes a number:
// <c r="C5" s="1"><v>8977.200000000001</v></c>.
std::string WithDecimals(const std::string& xml, const std::map<std::string, std::string>& decimals) {
    static const std::string kCell = "<c r=\"";
    std::string out;
    out.reserve(xml.size());
    std::size_t done = 0;
    for (std::size_t cell = xml.find(kCell); cell != std::string::npos; cell = xml.find(kCell, cell + 1)) {
        const std::size_t name = cell + kCell.size();
        const std::size_t nameEnd = xml.find('"', name);
        if (nameEnd == std::string::npos) break;
        const auto decimal = decimals.find(xml.substr(name, nameEnd - name));
        if (decimal == decimals.end()) continue;
        const std::size_t value = xml.find("<v>", nameEnd);
        const std::size_t valueEnd = xml.find("</v>", nameEnd);
        if (value == std::string::npos || valueEnd == std::string::npos || value > xml.find("</c>", nameEnd)) {
            continue;
        }
        out.append(xml, done, value + 3 - done);
        out += decimal->second;
        done = valueEnd;
    }
    out.append(xml, done, std::string::npos);
    return out;
}

}  // namespace

void ExportReportToXlsx(const TReportPages& pages, const QString& path) {
    // The rows first, so that the workbook is written in one go.
    const std::vector<std::vector<const TPageText*>> lines = SheetRows(pages);
    const std::vector<double> columns = SheetColumns(pages, lines);
    std::vector<std::map<int, TCell>> rows;
    std::vector<double> widths;  // of the columns, in characters
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double right = c + 1 < columns.size() ? columns[c + 1] : pages.PrintableArea().right();
        // A character of the default font is about 5.25 points wide.
        widths.push_back(std::max(2.0, (right - columns[c]) / 5.25));
    }
    for (const auto& line : lines) {
        rows.emplace_back();
        for (const TPageText* text : line) {
            const int column = ColumnOf(columns, Anchor(*text));
            TCell& cell = rows.back()[column];
            if (!cell.Text.isEmpty()) {
                // Two texts at one place: the cell keeps both, as text.
                cell.Text += QLatin1Char(' ') + text->Text;
                cell.IsNumber = false;
                continue;
            }
            cell.Text = text->Text;
            // An amount goes in as the figure printed, not as the double it was
            // printed from (a sum of doubles, 0.1 + 0.2, carries digits the
            // figure doesn't show).
            cell.Decimal = !text->IsNumber ? std::string()
                           : text->IsMoney ? FormatCurrDecimal(text->NumberFormat, text->Money)
                                           : FormatFloatDecimal(text->NumberFormat, text->Number);
            cell.IsNumber = !cell.Decimal.empty() &&
                            std::from_chars(cell.Decimal.data(), cell.Decimal.data() + cell.Decimal.size(),
                                            cell.Number).ec == std::errc();
            cell.Format = text->NumberFormat;
            // A column is as wide as its figures, which a narrower one shows as "###".
            if (cell.IsNumber) widths[column] = std::max(widths[column], static_cast<double>(cell.Text.size()));
        }
    }

    WriteBeside(path, [&](const QString& tempPath) {
        // libxlsxwriter writes a number with printf's "%.16G", which gives many
        // an amount a sixteenth digit its decimal never had (8977.2 becomes
        // 8977.200000000001): the workbook is written beside the file, then
        // copied into it with each number's decimal in its cell.
        QTemporaryFile written(QFileInfo(tempPath).absolutePath() + QStringLiteral("/.xlsx.XXXXXX"));
        if (!written.open()) Fail(path, written.errorString());
        written.close();
        std::map<std::string, std::string> decimals;  // by cell name
        lxw_workbook* workbook = workbook_new(QFile::encodeName(written.fileName()).constData());
        if (!workbook) Fail(path, QStringLiteral("The workbook could not be made."));
        std::map<std::string, lxw_format*> formats;
        lxw_error error = LXW_NO_ERROR;
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        if (!sheet) error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        for (std::size_t c = 0; sheet && error == LXW_NO_ERROR && c < widths.size(); ++c) {
            error = worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
        }
        for (std::size_t r = 0; sheet && error == LXW_NO_ERROR && r < rows.size(); ++r) {
            for (const auto& [column, cell] : rows[r]) {
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(column);
                if (cell.IsNumber) {
                    const std::string excel = ExcelNumberFormat(cell.Format);
                    lxw_format*& format = formats[excel];
                    if (!format) {
                        format = workbook_add_format(workbook);
                        format_set_num_format(format, excel.c_str());
                    }
                    error = worksheet_write_number(sheet, row, col, cell.Number, format);
                    char name[LXW_MAX_CELL_NAME_LENGTH];
                    lxw_rowcol_to_cell(name, row, col);
                    decimals[name] = cell.Decimal;
                } else {
                    error = worksheet_write_string(sheet, row, col, cell.Text.toUtf8().constData(), nullptr);
                }
                if (error != LXW_NO_ERROR) break;
            }
        }
        const lxw_error closed = workbook_close(workbook);
        Check(error, path);
        Check(closed, path);
        std::vector<TZipEntry> entries = ReadZip(written.fileName(), path);
        for (TZipEntry& entry : entries) {
            if (entry.Name == "xl/worksheets/sheet1.xml") entry.Data = WithDecimals(entry.Data, decimals);
        }
        WriteZip(tempPath, entries, path);
    });
}

}  // namespace ostrel
