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
#include <string_view>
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

void ExportReportToPdf(const TReportPages& pages, const QString& path) { ExportReportToPdf(pages, path, {}); }

void ExportReportToPdf(const TReportPages& pages, const QString& path, const TExportProgress& progress) {
    WriteBeside(path, [&pages, &path, &progress](const QString& tempPath) {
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
            if (progress) progress(n, pages.PageCount());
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

// The printed lines of page n, one row each, as the spreadsheet holds them:
// the texts of every band but the page footers and, after the first page, the
// column headers. A line is the texts whose first lines share their middle
// (within half the lower one's height). The pages are taken one at a time, so
// that what an export holds besides the pages is one page's rows.
std::vector<std::vector<const TPageText*>> PageRows(const TReportPages& pages, int n) {
    std::vector<std::vector<const TPageText*>> rows;
    std::vector<const TPageText*> texts;
    for (const TPageText& text : pages.Page(n).Texts) {
        if (text.Band == TQRBandType::rbPageFooter) continue;
        if (n > 1 && text.Band == TQRBandType::rbColumnHeader) continue;
        texts.push_back(&text);
    }
    std::stable_sort(texts.begin(), texts.end(), [](const TPageText* a, const TPageText* b) {
        return FirstLine(*a).first < FirstLine(*b).first;
    });
    for (const TPageText* text : texts) {
        const auto [middle, height] = FirstLine(*text);
        if (!rows.empty()) {
            const auto [rowMiddle, rowHeight] = FirstLine(*rows.back().front());
            if (std::abs(middle - rowMiddle) < std::min(height, rowHeight) / 2) {
                rows.back().push_back(text);
                continue;
            }
        }
        rows.push_back({text});
    }
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const TPageText* a, const TPageText* b) { return Anchor(*a) < Anchor(*b); });
    }
    return rows;
}

// An export's progress: done of total steps, told after each page of each
// pass over the pages.
class TExportSteps {
public:
    TExportSteps(const TExportProgress& progress, int total) : progress_(progress), total_(std::max(1, total)) {}
    void Step() {
        ++done_;
        if (progress_) progress_(std::min(done_, total_), total_);
    }
    void At(int done) {
        done_ = done;
        if (progress_) progress_(std::min(done_, total_), total_);
    }
    int Done() const { return done_; }

private:
    const TExportProgress& progress_;
    int total_;
    int done_ = 0;
};

// The left edges of the spreadsheet's columns, so that every printed item has
// a cell of its own in the column of its printed position: the layout's
// columns (TReportPages::Columns) and the printable area's left edge, and
// wherever two items of a line would still share a column (a statement's line
// name left of its first amount column, a caption beside its value), one more
// column from the second item's left edge. Columns no item falls in are left
// out. Also the width of each, in characters: as wide as its figures, which a
// narrower column shows as "###". Two passes over the pages.
struct TSheetColumns {
    std::vector<double> Lefts;
    std::vector<double> Widths;
};

TSheetColumns SheetColumns(const TReportPages& pages, TExportSteps& steps) {
    std::vector<double> columns = pages.Columns;
    columns.push_back(pages.PrintableArea().left());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<double> added;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const auto& row : PageRows(pages, n)) {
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
        steps.Step();
    }
    columns.insert(columns.end(), added.begin(), added.end());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<bool> used(columns.size(), false);
    std::vector<double> figures(columns.size(), 0);  // the widest figure's characters
    for (int n = 1; n <= pages.PageCount(); ++n) {
        for (const auto& row : PageRows(pages, n)) {
            std::vector<bool> taken(columns.size(), false);
            for (const TPageText* text : row) {
                const auto c = static_cast<std::size_t>(ColumnOf(columns, Anchor(*text)));
                used[c] = true;
                // The first item of a cell decides, as the cell is written.
                if (!taken[c] && text->IsNumber) figures[c] = std::max(figures[c], static_cast<double>(text->Text.size()));
                taken[c] = true;
            }
        }
        steps.Step();
    }
    TSheetColumns sheet;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!used[c]) continue;
        sheet.Lefts.push_back(columns[c]);
        sheet.Widths.push_back(figures[c]);
    }
    for (std::size_t c = 0; c < sheet.Lefts.size(); ++c) {
        const double right = c + 1 < sheet.Lefts.size() ? sheet.Lefts[c + 1] : pages.PrintableArea().right();
        // A character of the default font is about 5.25 points wide.
        sheet.Widths[c] = std::max(sheet.Widths[c], std::max(2.0, (right - sheet.Lefts[c]) / 5.25));
    }
    return sheet;
}

void Check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR) Fail(path, QString::fromUtf8(lxw_strerror(error)));
}

// The number cells of a worksheet as written, in their order: each cell's
// name ("C5") and the decimal its value is to be ("8977.2"), each followed by
// a zero byte; compact, as a report has many.
class TDecimalCells {
public:
    void Add(const char* name, const std::string& decimal) {
        cells_.append(name).push_back('\0');
        cells_.append(decimal).push_back('\0');
    }
    // The decimal of the next cell when it is named name, else null.
    const char* Next(std::string_view name) {
        if (at_ >= cells_.size()) return nullptr;
        const char* cell = cells_.c_str() + at_;
        if (name != cell) return nullptr;
        const char* decimal = cell + name.size() + 1;
        at_ = static_cast<std::size_t>(decimal - cells_.c_str()) + std::strlen(decimal) + 1;
        return decimal;
    }

private:
    std::string cells_;
    std::size_t at_ = 0;
};

// Writes a worksheet's XML with the value of each number cell written as its
// decimal, piece by piece as it comes: the cells are as libxlsxwriter writes
// a number, <c r="C5" s="1"><v>8977.200000000001</v></c>, in the order they
// were written.
class TDecimalWriter {
public:
    TDecimalWriter(TDecimalCells& cells, std::function<void(const char*, std::size_t)> write)
        : cells_(cells), write_(std::move(write)) {}
    void Add(const char* data, std::size_t size) {
        pending_.append(data, size);
        Flush(false);
    }
    void Finish() { Flush(true); }

private:
    void Flush(bool last) {
        static const std::string kCell = "<c r=\"";
        std::size_t done = 0;
        for (;;) {
            const std::size_t cell = pending_.find(kCell, done);
            if (cell == std::string::npos) {
                // A cell's start may lie across the end of what came.
                const std::size_t keep = last ? 0 : std::min(pending_.size() - done, kCell.size() - 1);
                Out(done, pending_.size() - keep - done);
                done = pending_.size() - keep;
                break;
            }
            const std::size_t close = pending_.find("</c>", cell);
            if (close == std::string::npos && !last) {
                Out(done, cell - done);
                done = cell;
                break;
            }
            const std::size_t end = close == std::string::npos ? pending_.size() : close;
            const std::size_t name = cell + kCell.size();
            const std::size_t nameEnd = pending_.find('"', name);
            const std::size_t value = pending_.find("<v>", name);
            const std::size_t valueEnd = pending_.find("</v>", name);
            const char* decimal = nameEnd < end && value < end && valueEnd < end
                                      ? cells_.Next(std::string_view(pending_).substr(name, nameEnd - name))
                                      : nullptr;
            if (decimal) {
                Out(done, value + 3 - done);
                write_(decimal, std::strlen(decimal));
                done = valueEnd;
            } else {
                const std::size_t through = close == std::string::npos ? pending_.size() : close + 4;
                Out(done, through - done);
                done = through;
            }
            if (close == std::string::npos) break;
        }
        pending_.erase(0, done);
    }
    void Out(std::size_t from, std::size_t size) {
        if (size > 0) write_(pending_.data() + from, size);
    }

    TDecimalCells& cells_;
    std::function<void(const char*, std::size_t)> write_;
    std::string pending_;  // what came and is not written yet
};

// Copies the zip file at from into a new zip file at to, entry by entry and
// piece by piece, the entry named sheet through a TDecimalWriter; the pieces
// of sheet tell the progress (done of total bytes). Fails for path.
void CopyZipWithDecimals(const QString& from, const QString& to, const char* sheet, TDecimalCells& cells,
                         const std::function<void(std::uint64_t, std::uint64_t)>& progress, const QString& path) {
    unzFile in = unzOpen64(QFile::encodeName(from).constData());
    if (!in) Fail(path, QStringLiteral("The workbook could not be read back."));
    zipFile out = zipOpen64(QFile::encodeName(to).constData(), APPEND_STATUS_CREATE);
    if (!out) {
        unzClose(in);
        Fail(path, QStringLiteral("The workbook could not be written."));
    }
    bool readOk = true, writeOk = true;
    std::vector<char> buffer(1 << 20);
    int status = unzGoToFirstFile(in);
    while (status == UNZ_OK && readOk && writeOk) {
        unz_file_info64 info;
        char name[1024];
        status = unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (status != UNZ_OK || unzOpenCurrentFile(in) != UNZ_OK) {
            readOk = false;
            break;
        }
        zip_fileinfo entry{};
        entry.dosDate = info.dosDate;
        entry.external_fa = info.external_fa;
        writeOk = zipOpenNewFileInZip64(out, name, &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, info.uncompressed_size >= 0xffffffffu) == ZIP_OK;
        auto write = [&](const char* data, std::size_t size) {
            while (writeOk && size > 0) {
                const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
                writeOk = zipWriteInFileInZip(out, data, piece) == ZIP_OK;
                data += piece;
                size -= piece;
            }
        };
        const bool isSheet = std::strcmp(name, sheet) == 0;
        TDecimalWriter decimals(cells, write);
        std::uint64_t read = 0;
        for (;;) {
            const int got = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (got < 0) readOk = false;
            if (got <= 0) break;
            read += static_cast<std::uint64_t>(got);
            if (isSheet) {
                decimals.Add(buffer.data(), static_cast<std::size_t>(got));
                if (progress) progress(read, info.uncompressed_size);
            } else {
                write(buffer.data(), static_cast<std::size_t>(got));
            }
        }
        if (isSheet) decimals.Finish();
        // Closing checks the data's CRC.
        readOk = unzCloseCurrentFile(in) == UNZ_OK && readOk && read == info.uncompressed_size;
        writeOk = zipCloseFileInZip(out) == ZIP_OK && writeOk;
        status = unzGoToNextFile(in);
    }
    unzClose(in);
    writeOk = zipClose(out, nullptr) == ZIP_OK && writeOk;
    if (!readOk || (status != UNZ_END_OF_LIST_OF_FILE && status != UNZ_OK)) {
        Fail(path, QStringLiteral("The workbook could not be read back."));
    }
    if (!writeOk) Fail(path, QStringLiteral("The workbook could not be written."));
}

// A workbook being written, freed with its temporary files when it is not
// closed (a failure or a cancel on the way).
class TWorkbook {
public:
    TWorkbook(const QString& file, const QString& path) : path_(path) {
        const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
        // Row by row, each row's cells written to a temporary file beside the
        // export rather than held: the memory stays small whatever the size.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(folder.constData());
        options.use_zip64 = LXW_TRUE;
        workbook_ = workbook_new_opt(QFile::encodeName(file).constData(), &options);
        if (!workbook_) Fail(path, QStringLiteral("The workbook could not be made."));
    }
    ~TWorkbook() {
        if (workbook_) lxw_workbook_free(workbook_);
    }
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;
    lxw_workbook* get() const { return workbook_; }
    // Writes the file and frees the workbook.
    void Close() {
        lxw_workbook* workbook = workbook_;
        workbook_ = nullptr;
        Check(workbook_close(workbook), path_);
    }

private:
    lxw_workbook* workbook_ = nullptr;
    QString path_;
};

}  // namespace

void ExportReportToXlsx(const TReportPages& pages, const QString& path) { ExportReportToXlsx(pages, path, {}); }

void ExportReportToXlsx(const TReportPages& pages, const QString& path, const TExportProgress& progress) {
    // Four passes: two for the columns, one writing the rows, one (as long as
    // a page pass) copying the workbook with its numbers' decimals.
    TExportSteps steps(progress, 4 * pages.PageCount());
    const TSheetColumns columns = SheetColumns(pages, steps);

    WriteBeside(path, [&](const QString& tempPath) {
        // libxlsxwriter writes a number with printf's "%.16G", which gives many
        // an amount a sixteenth digit its decimal never had (8977.2 becomes
        // 8977.200000000001): the workbook is written beside the file, then
        // copied into it with each number's decimal in its cell.
        QTemporaryFile written(QFileInfo(tempPath).absolutePath() + QStringLiteral("/.xlsx.XXXXXX"));
        if (!written.open()) Fail(path, written.errorString());
        written.close();
        TDecimalCells decimals;
        {
            TWorkbook workbook(written.fileName(), path);
            std::map<std::string, lxw_format*> formats;
            lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
            if (!sheet) Check(LXW_ERROR_MEMORY_MALLOC_FAILED, path);
            for (std::size_t c = 0; c < columns.Widths.size(); ++c) {
                Check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), columns.Widths[c],
                                           nullptr),
                      path);
            }
            lxw_row_t row = 0;
            for (int n = 1; n <= pages.PageCount(); ++n) {
                for (const auto& line : PageRows(pages, n)) {
                    // The line's cells, in column order; two texts at one place
                    // share a cell, as text.
                    std::map<int, std::vector<const TPageText*>> cells;
                    for (const TPageText* text : line) cells[ColumnOf(columns.Lefts, Anchor(*text))].push_back(text);
                    for (const auto& [column, texts] : cells) {
                        const auto col = static_cast<lxw_col_t>(column);
                        const TPageText& first = *texts.front();
                        // An amount goes in as the figure printed, not as the
                        // double it was printed from (a sum of doubles, 0.1 +
                        // 0.2, carries digits the figure doesn't show).
                        const std::string decimal =
                            texts.size() != 1 || !first.IsNumber ? std::string()
                            : first.IsMoney ? FormatCurrDecimal(first.NumberFormat, first.Money)
                                            : FormatFloatDecimal(first.NumberFormat, first.Number);
                        double number = 0;
                        const bool isNumber =
                            !decimal.empty() &&
                            std::from_chars(decimal.data(), decimal.data() + decimal.size(), number).ec == std::errc();
                        if (isNumber) {
                            const std::string excel = ExcelNumberFormat(first.NumberFormat);
                            lxw_format*& format = formats[excel];
                            if (!format) {
                                format = workbook_add_format(workbook.get());
                                format_set_num_format(format, excel.c_str());
                            }
                            Check(worksheet_write_number(sheet, row, col, number, format), path);
                            char name[LXW_MAX_CELL_NAME_LENGTH];
                            lxw_rowcol_to_cell(name, row, col);
                            decimals.Add(name, decimal);
                        } else {
                            QString text = first.Text;
                            for (std::size_t i = 1; i < texts.size(); ++i) text += QLatin1Char(' ') + texts[i]->Text;
                            Check(worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr), path);
                        }
                    }
                    ++row;
                }
                steps.Step();
            }
            workbook.Close();
        }
        const int copied = steps.Done();
        CopyZipWithDecimals(written.fileName(), tempPath, "xl/worksheets/sheet1.xml", decimals,
                            [&](std::uint64_t done, std::uint64_t total) {
                                steps.At(copied + static_cast<int>(pages.PageCount() * done / std::max<std::uint64_t>(1, total)));
                            },
                            path);
    });
}

}  // namespace ostrel
