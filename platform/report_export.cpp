#include "platform/report_export.h"

#include <sys/stat.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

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

// The spreadsheet column of a text: the last column starting at or before the
// point it is anchored at (its left edge, right edge or centre by alignment).
int ColumnOf(const std::vector<double>& columns, const TPageText& text) {
    double anchor = text.Rect.left() + 0.5;
    if (text.Alignment & Qt::AlignRight) {
        anchor = text.Rect.right() - 0.5;
    } else if (text.Alignment & Qt::AlignHCenter) {
        anchor = text.Rect.center().x();
    }
    auto it = std::upper_bound(columns.begin(), columns.end(), anchor);
    return it == columns.begin() ? 0 : static_cast<int>(it - columns.begin()) - 1;
}

struct TCell {
    QString Text;
    bool IsNumber = false;
    double Number = 0;
    std::string Format;
};

void Check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR) Fail(path, QString::fromUtf8(lxw_strerror(error)));
}

}  // namespace

void ExportReportToXlsx(const TReportPages& pages, const QString& path) {
    // The rows first, so that the workbook is written in one go.
    std::vector<std::map<int, TCell>> rows;
    for (int n = 1; n <= pages.PageCount(); ++n) {
        std::vector<const TPageText*> texts;
        for (const TPageText& text : pages.Page(n).Texts) {
            if (text.Band == TQRBandType::rbPageFooter) continue;
            if (n > 1 && text.Band == TQRBandType::rbColumnHeader) continue;
            texts.push_back(&text);
        }
        std::stable_sort(texts.begin(), texts.end(), [](const TPageText* a, const TPageText* b) {
            return a->Rect.top() < b->Rect.top();
        });
        double rowTop = 0;
        double rowHeight = 0;
        for (const TPageText* text : texts) {
            // Texts whose tops lie within half a line of the row's first text
            // are on its line.
            const double tolerance = std::min(rowHeight, text->Extent.height()) / 2;
            if (rows.empty() || rowHeight == 0 || text->Rect.top() - rowTop > tolerance) {
                rows.emplace_back();
                rowTop = text->Rect.top();
                rowHeight = text->Extent.height();
            }
            TCell& cell = rows.back()[ColumnOf(pages.Columns, *text)];
            if (!cell.Text.isEmpty()) {
                // Two texts in one cell: the cell keeps both, as text.
                cell.Text += QLatin1Char(' ') + text->Text;
                cell.IsNumber = false;
                continue;
            }
            cell.Text = text->Text;
            cell.IsNumber = text->IsNumber;
            cell.Number = text->Number;
            cell.Format = text->NumberFormat;
        }
    }

    WriteBeside(path, [&](const QString& tempPath) {
        lxw_workbook* workbook = workbook_new(QFile::encodeName(tempPath).constData());
        if (!workbook) Fail(path, QStringLiteral("The workbook could not be made."));
        std::map<std::string, lxw_format*> formats;
        lxw_error error = LXW_NO_ERROR;
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        if (!sheet) error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        for (std::size_t c = 0; sheet && error == LXW_NO_ERROR && c < pages.Columns.size(); ++c) {
            const double right = c + 1 < pages.Columns.size() ? pages.Columns[c + 1] : pages.PrintableArea().right();
            // A character of the default font is about 5.25 points wide.
            const double width = std::max(2.0, (right - pages.Columns[c]) / 5.25);
            error = worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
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
                } else {
                    error = worksheet_write_string(sheet, row, col, cell.Text.toUtf8().constData(), nullptr);
                }
                if (error != LXW_NO_ERROR) break;
            }
        }
        const lxw_error closed = workbook_close(workbook);
        Check(error, path);
        Check(closed, path);
    });
}

}  // namespace ostrel
