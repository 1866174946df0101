#include "ledger/import_file_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ledger/ledger_common.h"
#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/disk_path.h"
#include "platform/screen_text.h"
#include "platform/string_list.h"
#include "platform/work_progress.h"
#include "shell/window_services.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"
#include "storage/lib/utf8_reading.h"

namespace ostrel {

namespace {

// The file's text as the engine's import reads it (a UTF-8 file, marked or
// not, without its byte-order mark and in Windows-1252, so that the first line's columns and
// the text the engine names agree; one line stays one line), empty when it
// can't be read.
QByteArray FileBytes(const QString& file) {
    QFile in(DiskPath(file));
    QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    if (marked) bytes.remove(0, 3);
    if (marked || vovida::TUtf8Reading::IsUtf8Text(std::string_view(bytes.constData(), bytes.size()))) {
        const std::string ansi = vovida::Utf8ToAnsi(std::string_view(bytes.constData(), bytes.size()));
        bytes = QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
    }
    return bytes;
}

// The text of line number (from 1) of the file, without its line end.
std::string FileLine(const QString& file, std::int32_t number) {
    const QByteArray text = FileBytes(file);
    qsizetype start = 0;
    for (std::int32_t line = 1; line < number && start >= 0; ++line) {
        start = text.indexOf('\n', start);
        if (start >= 0) ++start;
    }
    if (start < 0) return {};
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return text.mid(start, end - start).toStdString();
}

// The engine's text of a line it can't read. For a quote left open the
// engine names the text from the quote to the character before the line's
// last, which hides the last character the user looks for; the text shown
// runs to the line's end.
std::string UnreadableText(const QString& file, const vovida::EVOVIDAEngineError& error) {
    const std::string& detail = error.Detail;
    if (error.Column <= 0) return detail;
    for (const char quote : {'"', '\''}) {
        const std::string found = std::string("Expected ") + quote + " but instead found ";
        if (detail.rfind(found + quote, 0) != 0) continue;
        const std::string line = FileLine(file, error.Line);
        const auto at = static_cast<std::size_t>(error.Column - 1);
        if (at >= line.size() || line[at] != quote) return detail;
        const std::string rest = line.substr(at);
        const std::string shortened = rest.substr(0, rest.size() - 1);
        // Only when the message holds the text as the engine cut it.
        if (detail.compare(found.size(), shortened.size(), shortened) != 0) return detail;
        const std::string after = detail.substr(found.size() + shortened.size());
        if (after.rfind(" in ", 0) != 0) return detail;
        return found + rest + after;
    }
    return detail;
}

}  // namespace

void ImportTextFile(TVOVIDATable& table, const QString& file, std::initializer_list<const char*> fields) {
    TStringList list;
    for (const char* f : fields) list.Add(f);
    // The engine names files in Windows-1252: a file whose name or folder
    // holds a character it lacks (an export saved as "Бюджет.csv") is read
    // from a copy under a name it keeps.
    std::string name;
    QTemporaryFile copy(EngineTempFolder() + QStringLiteral("/import-XXXXXX.csv"));
    if (!vovida::Utf8ToAnsiExactly(file.toStdString(), name)) {
        QFile in(DiskPath(file));
        const bool copied = copy.open() && in.open(QIODevice::ReadOnly) && copy.write(in.readAll()) == in.size() &&
                            copy.flush() && vovida::Utf8ToAnsiExactly(copy.fileName().toStdString(), name);
        if (!copied) {
            throw vovida::EDatabaseError((QStringLiteral("The file '") + file +
                                          QStringLiteral("' could not be read.\n\nNothing was imported."))
                                             .toStdString());
        }
    }
    try {
        table.ImportTable(name, ',', false, &list, "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.');
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (error.ErrorCode != vovida::VOVIDA_IMPORTERROR || error.Line <= 0) throw;
        // The engine's words hold the file's text in Windows-1252.
        throw vovida::EDatabaseError(ImportLinePrefix(error.Line) +
                                     ScreenText(UnreadableText(file, error)).toStdString() +
                                     ".\n\nNothing was imported.");
    }
}

std::vector<std::int32_t> ImportRowLines(const QString& file, int rows) {
    std::vector<std::int32_t> lines;
    const QByteArray text = FileBytes(file);
    // The engine ends a line at a line feed (a carriage return before it
    // belongs to the end); a line of blanks alone makes no row.
    std::int32_t line = 1;
    bool content = false;
    for (const char c : text) {
        if (c == '\n') {
            if (content) lines.push_back(line);
            ++line;
            content = false;
        } else if (c != ' ' && c != '\r') {
            content = true;
        }
    }
    if (content) lines.push_back(line);
    if (static_cast<int>(lines.size()) != rows) return {};
    return lines;
}

std::string ImportLinePrefix(std::int32_t line) {
    return line > 0 ? "Line " + std::to_string(line) + ": " : std::string();
}

bool FitImportText(std::string& text, int size) {
    if (static_cast<int>(text.size()) <= size) return true;
    if (text.find_first_not_of(' ', static_cast<std::size_t>(size)) != std::string::npos) return false;
    text.resize(static_cast<std::size_t>(size));
    return true;
}

bool ImportAmount(const std::string& text, int decimals, int digits, vovida::Currency& amount) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    int all = 0, after = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (t[i] == '.' && !point) {
            point = true;
        } else if (t[i] >= '0' && t[i] <= '9') {
            ++all;
            if (point) ++after;
        } else {
            return false;
        }
    }
    if (all == 0 || after > decimals || all > digits) return false;
    return vovida::TryTextToCurr(t, amount, '.');
}

std::string TooLongText(const std::string& what, const std::string& value, int size) {
    return what + " '" + value + "' is longer than " + std::to_string(size) + " characters.";
}

TImportFileDialog::TImportFileDialog(const QString& name, const QString& caption) : TForm(name) {
    setWindowTitle(caption);
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(313), Scaled(165));

    auto* label = new QLabel(QStringLiteral("File to import from:"), Client());
    label->setGeometry(Scaled(10), Scaled(12), Scaled(200), Scaled(17));
    editFileFrom = new QLineEdit(Client());
    editFileFrom->setObjectName(QStringLiteral("editFileFrom"));
    editFileFrom->setGeometry(Scaled(10), Scaled(32), Scaled(213), Scaled(22));
    auto button = [&](const QString& text, const char* objectName, int left, int top) {
        auto* b = new QPushButton(text, Client());
        b->setObjectName(QLatin1String(objectName));
        b->setGeometry(Scaled(left), Scaled(top), Scaled(75), Scaled(25));
        return b;
    };
    btnSelect = button(QStringLiteral("Select..."), "btnSelect", 229, 30);
    btnOK = button(QStringLiteral("OK"), "btnOK", 148, 100);
    btnCancel = button(QStringLiteral("Cancel"), "btnCancel", 229, 100);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    connect(btnSelect, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnSelectClick(); }); });
    connect(btnOK, &QAbstractButton::clicked, this, [this] {
        RunGuarded([this] {
            // The windows stay painted while a large file goes in; an import
            // runs to its end (its questions about bad lines stop it).
            TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
            btnOKClick();
        });
    });

    auto* status = new QWidget(Client());
    status->setGeometry(0, Scaled(165 - 20), Scaled(313), Scaled(20));
    ProgressBar1 = NewProgressBar(status, 0, 2, 165);
    StatusPanel2 = new QLabel(status);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel2->setGeometry(Scaled(168), 2, Scaled(145), Scaled(16));
}

void TImportFileDialog::btnSelectClick() {
    // The file dialog opens on the file the box shows.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select file to import from"),
                                                      DiskPath(editFileFrom->text()),
                                                      QStringLiteral("CSV (Comma delimited) (*.csv)"));
    if (!file.isEmpty()) editFileFrom->setText(file);
    editFileFrom->setFocus();
}

QString TImportFileDialog::CheckFileAndStart() {
    const QString file = editFileFrom->text();
    auto refuse = [&](const char* message) {
        KeepRefusedBox(*editFileFrom);
        throw vovida::EDatabaseError(message);
    };
    if (file.isEmpty()) refuse("File name must be entered");
    if (file.size() < 4) refuse("File name invalid");
    if (!DiskFileExists(file)) refuse("The specified file does not exist");
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    StatusPanel2->setText(QStringLiteral("Importing to memory"));
    repaint();
    return file;
}

}  // namespace ostrel
