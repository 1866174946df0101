#include "shell/window_services.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <signal.h>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/application.h"
#include "platform/current_printer.h"
#include "platform/dataset.h"
#include "platform/form_base.h"
#include "platform/disk_path.h"
#include "platform/kept_text.h"
#include "platform/ini_file.h"
#include "platform/message_service.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "platform/string_list.h"
#include "platform/work_progress.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/rollback_journal.h"
#include "storage/engine/table_file_moves.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/md5_digest.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

QString MessageOf(const std::exception& E) { return ScreenText(E.what()); }

std::string Ansi(const QString& s) { return vovida::Utf8ToAnsi(s.toStdString()); }

// A Windows-1252 name as the file system has it (UTF-8, a folder spelled in
// decomposed form found by its composed name), for the standard library's file
// calls; the operating-system layer converts by itself.
std::filesystem::path FileSystemPath(const std::string& Name) { return std::filesystem::path(vovida::OSPathOf(Name)); }

// A source of CopyFolderFiles split into its folder and its file pattern.
struct TCopySource {
    std::string Folder;   // as the disk has it
    std::string Pattern;  // "*" when the source named a folder
};

TCopySource SplitCopySource(const QString& From) {
    std::string path = vovida::ResolveFileName(Ansi(From));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code error;
    if (std::filesystem::is_directory(FileSystemPath(path), error)) return {path, "*"};
    std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (last.find_first_of("*?") != std::string::npos) return {folder, last};
    return {folder, last};  // one file named exactly
}

// Whether Name is a file the engine leaves beside a table while it writes it,
// and plays at the table's next open: a rollback journal or a move record (the
// other files a write leaves there, under names of no table, are never read).
bool IsLeftWriteFile(const std::string& Name) {
    const std::size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = Name.substr(dot);
    return vovida::AnsiSameText(extension, vovida::kJournalExtension) ||
           vovida::AnsiSameText(extension, vovida::kMoveRecordExtension);
}

// What a copy wrote to a file: the digest and the size of its bytes.
struct TFileBytes {
    vovida::TMD5Digest Digest{};
    std::int64_t Size = 0;
};

// Copies Source to a new file Target through the operating-system layer (so a
// failing disk reports here); false on any failure, and then no Target is left.
// Copied hears the bytes of each piece written; Written gets the digest and the
// size of the bytes written.
bool CopyOneFile(const std::string& Source, const std::string& Target, const std::function<void(std::int64_t)>& Copied,
                 TFileBytes& Written) {
    vovida::TFileHandle in = vovida::OpenDiskFile(Source, true, false, false, false);
    if (in == vovida::kInvalidFileHandle) return false;
    vovida::TFileHandle out = vovida::CreateDiskFile(Target, false, false);
    if (out == vovida::kInvalidFileHandle) {
        vovida::CloseDiskFile(in);
        return false;
    }
    std::vector<char> buffer(65536);
    vovida::TMD5Context digest;
    Written.Size = 0;
    bool ok = true;
    for (;;) {
        std::int32_t got = vovida::ReadDiskFile(in, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (vovida::WriteDiskFile(out, buffer.data(), got) != got) {
            ok = false;
            break;
        }
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
        Written.Size += got;
        if (Copied) Copied(got);
    }
    Written.Digest = digest.Final();
    ok = ok && vovida::FlushDiskFile(out);
    ok = vovida::CloseDiskFile(out) && ok;
    vovida::CloseDiskFile(in);
    if (!ok) vovida::DeleteDiskFile(Target);
    return ok;
}

// Whether File holds what Expected says was written; Read hears the bytes of
// each piece read.
bool FileHolds(const std::string& File, const TFileBytes& Expected, const std::function<void(std::int64_t)>& Read) {
    vovida::TFileHandle in = vovida::OpenDiskFile(File, true, false, false, false);
    if (in == vovida::kInvalidFileHandle) return false;
    std::vector<char> buffer(65536);
    vovida::TMD5Context digest;
    std::int64_t size = 0;
    bool ok = true;
    for (;;) {
        const std::int32_t got = vovida::ReadDiskFile(in, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
        size += got;
        if (Read) Read(got);
    }
    vovida::CloseDiskFile(in);
    return ok && size == Expected.Size && vovida::SameDigestMD5(digest.Final(), Expected.Digest);
}

}  // namespace

// ---------------------------------------------------------------------------
// Edit and delete conflicts

void EditError(TDataSet* DataSet, vovida::EDatabaseError& E, TDataAction& Action) {
    Action = daAbort;
    try {
        auto* engineError = dynamic_cast<vovida::EVOVIDAEngineError*>(&E);
        if (engineError && engineError->ErrorCode == 10258) {
            if (MessageDlg(RecordLockedQuestion(RecordTitle(DataSet)), TMsgDlgType::mtWarning, mbYes | mbNo) ==
                mrYes) {
                Action = daRetry;
            }
        } else if (engineError && engineError->ErrorCode == 8708) {
            MessageDlg(RecordChangedMessage(RecordTitle(DataSet)), TMsgDlgType::mtWarning, mbOK);
            try {
                if (DataSet) DataSet->Refresh();
            } catch (const std::exception& refreshError) {
                MessageDlg(MessageOf(refreshError), TMsgDlgType::mtError, mbOK);
            }
        } else {
            MessageDlg(MessageOf(E), TMsgDlgType::mtError, mbOK);
        }
    } catch (...) {
        // The handler never raises: a failing message service leaves the abort.
    }
    Application().ProcessMessages();
}

namespace {

// The field's text, empty when the dataset has no such field or it is Null.
std::string FieldText(TDataSet& DataSet, const char* Name) {
    const TField* field = DataSet.FindField(Name);
    return field && !field->IsNull() ? field->AsString() : std::string();
}

// "kind number", or the kind alone without a number.
std::string Titled(const char* Kind, const std::string& Number) {
    return Number.empty() ? std::string(Kind) : std::string(Kind) + " " + Number;
}

}  // namespace

std::string RecordTitle(TDataSet* DataSet) {
    const auto* table = dynamic_cast<const TVOVIDATable*>(DataSet);
    if (!table) return "record";
    const std::string name = vovida::AnsiLowerCase(vovida::ExtractBaseFileName(table->TableName(), ".dat"));
    TDataSet& d = *DataSet;
    if (name == "jv") return Titled("journal voucher", FieldText(d, "JVNumber"));
    if (name == "glaccnt") return Titled("account", FieldText(d, "GLAccount"));
    if (name == "glacsub1" || name == "glacsub2" || name == "glacsub3") {
        return Titled("sub-account", FieldText(d, "SubAccount"));
    }
    if (name == "glbudget") {
        const std::string year = FieldText(d, "GLYear");
        const std::string account = FieldText(d, "GLAccount");
        std::string title = year.empty() ? std::string("budget") : year + " budget";
        return account.empty() ? title : title + " of account " + account;
    }
    if (name == "fstmt") {
        const std::string title = FieldText(d, "StmtTitle");
        return title.empty() ? Titled("statement", FieldText(d, "StmtID")) : "statement \"" + title + "\"";
    }
    if (name == "fstmtlin" || name == "fstmtlac" || name == "fstmtlto") {
        return Titled("line of statement", FieldText(d, "StmtID"));
    }
    if (name == "users") return Titled("user", FieldText(d, "UserName"));
    if (name == "company") return "company record";
    if (name == "glactual") return Titled("GL totals record of account", FieldText(d, "GLAccount"));
    return "record";
}

QString RecordLockedQuestion(const std::string& title) {
    return QStringLiteral("The ") + ScreenText(title) +
           QStringLiteral(" you are trying to edit or delete is currently locked. Do you want to try again?\n\n"
                          "This would happen if the record (JV, etc.) is currently being edited by another "
                          "person or process.");
}

QString RecordChangedMessage(const std::string& title) {
    return QStringLiteral("The ") + ScreenText(title) +
           QStringLiteral(" you are trying to edit or delete has been changed or deleted since last retrieved.\n"
                          "Data will now be refreshed.");
}

QString RecordDeletedMessage(const std::string& title) {
    return QStringLiteral("The ") + ScreenText(title) +
           QStringLiteral(" has been deleted by another user.");
}

// ---------------------------------------------------------------------------
// What a window loaded

void TLoadedRecords::Take(std::vector<std::string> selects) {
    selects_ = std::move(selects);
    rows_.reset();
    rows_ = Read();
}

bool TLoadedRecords::Changed() const { return rows_ && Read() != *rows_; }

std::string TLoadedRecords::Read() const {
    // Each value with its length ahead of it, Null apart from an empty text, so
    // that two different sets of rows never read alike; the rows of each select
    // sorted, so that the order the engine reads them in does not count.
    std::string all;
    for (const std::string& select : selects_) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("MySession");
        query.SetDatabaseName("MyDatabase");
        query.SQL().Add(select);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (TField* field : query.Fields()) {
                if (field->IsNull()) {
                    row += "N;";
                    continue;
                }
                const std::string value = field->AsString();
                row += std::to_string(value.size()) + ":" + value;
            }
            rows.push_back(std::move(row));
        }
        query.Close();
        std::sort(rows.begin(), rows.end());
        for (const std::string& row : rows) all += row + "\n";
        all += "|";
    }
    return all;
}

// ---------------------------------------------------------------------------
// Numbers and dates

long double RoundToWhole(long double x) {
    const long double scale = 10000000.0L;
    long double a = x * scale;
    long double whole = std::trunc(a);
    if (a > 0) {
        x = std::trunc(a + 0.5L) > whole ? (whole + 1) / scale : whole / scale;
    } else {
        x = std::trunc(a - 0.5L) >= whole ? whole / scale : (whole - 1) / scale;
    }
    whole = std::trunc(x);
    if (x > 0) return std::trunc(x + 0.5L) > whole ? whole + 1 : whole;
    return std::trunc(x - 0.5L) >= whole ? whole : whole - 1;
}

namespace {

// Reads Text as a date in the order of settings' short date format, then
// moves a year from 1900 to 1949 up by 100 and one from 2051 on down by 100
// (rebuilt as text in that order and read again). False for no date.
bool ReadDateWindowed(const QString& Text, const vovida::TFormatSettings& settings, vovida::TDateTime& value) {
    if (!vovida::TryStrToDate(Ansi(Text), value, settings)) return false;
    int year = 0, month = 0, day = 0;
    vovida::DecodeDate(value, year, month, day);
    if (year >= 1900 && year <= 1949) {
        year += 100;
    } else if (year >= 2051) {
        year -= 100;
    } else {
        return true;
    }
    const QString sep(ScreenChar(settings.DateSeparator));
    const QString d = QString::number(day), m = QString::number(month), y = QString::number(year);
    char first = settings.ShortDateFormat.empty() ? ' ' : settings.ShortDateFormat[0];
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
    const QString rebuilt = first == 'D'   ? d + sep + m + sep + y
                            : first == 'Y' ? y + sep + m + sep + d
                                           : m + sep + d + sep + y;
    return vovida::TryStrToDate(Ansi(rebuilt), value, settings);
}

// The digits of the text's first part, the blanks before it skipped.
int FirstPartDigits(const QString& Text) {
    int digits = 0;
    for (const QChar c : Text.trimmed()) {
        if (!c.isDigit()) break;
        ++digits;
    }
    return digits;
}

}  // namespace

vovida::TDateTime ParseDateWindowed(const QString& Text, const std::string& Label) {
    const vovida::TFormatSettings& settings = vovida::FormatSettings();
    const QString sep(ScreenChar(settings.DateSeparator));
    auto refuse = [&] { RefuseTypedText(Ansi(Text), "date", Label); };
    vovida::TDateTime value = 0;
    if (Text == QStringLiteral("02") + sep + QStringLiteral("29") + sep + QStringLiteral("00") ||
        Text == QStringLiteral(" 2") + sep + QStringLiteral("29") + sep + QStringLiteral("00")) {
        if (!ReadDateWindowed(QStringLiteral("02") + sep + QStringLiteral("29") + sep + QStringLiteral("2000"), settings,
                              value)) {
            refuse();
        }
        return value;
    }
    if (Text == QStringLiteral("29") + sep + QStringLiteral("02") + sep + QStringLiteral("00")) {
        if (!ReadDateWindowed(QStringLiteral("29") + sep + QStringLiteral("02") + sep + QStringLiteral("2000"), settings,
                              value)) {
            refuse();
        }
        return value;
    }
    // A part of three digits is none of a date's (a year half typed with
    // four digits): no date, not the year 202.
    int run = 0;
    for (const QChar c : Text + QLatin1Char(' ')) {
        if (c.isDigit()) {
            ++run;
        } else {
            if (run == 3) refuse();
            run = 0;
        }
    }
    const bool read = ReadDateWindowed(Text, settings, value);
    // Where the year comes first, a first part of one or two digits reads
    // day first too, as dates are written by hand ("31/1/26"). Two
    // different dates are never guessed between; a text that is a date
    // only day first is that date.
    char first = settings.ShortDateFormat.empty() ? ' ' : settings.ShortDateFormat[0];
    if ((first == 'y' || first == 'Y') && FirstPartDigits(Text) <= 2) {
        vovida::TFormatSettings dayFirst = settings;
        dayFirst.ShortDateFormat = "d/M/yyyy";
        vovida::TDateTime asDayFirst = 0;
        if (ReadDateWindowed(Text, dayFirst, asDayFirst)) {
            if (!read) return asDayFirst;
            if (asDayFirst != value) {
                const char* const shown = "dd mmm yyyy";
                throw vovida::EConvertError(
                    "'" + Text.toStdString() + "' in " + Label + " reads as " +
                    vovida::AnsiToUtf8(vovida::FormatDateTime(shown, value, settings)) + " or as " +
                    vovida::AnsiToUtf8(vovida::FormatDateTime(shown, asDayFirst, settings)) +
                    "...\nType the year first, with its four digits");
            }
        }
    }
    if (!read) refuse();
    return value;
}

// ---------------------------------------------------------------------------
// Printing

bool PrinterInstalled() {
    if (!CurrentPrinterName().isEmpty()) return true;
    if (SettingsFile().ReadBool(kGeneralSection, "PrinterInstalled", false)) return true;
    if (MessageBox(QStringLiteral("No printer driver was detected. Do you have a printer installed?"),
                   Application().Title(), mbYes | mbNo, TMsgIcon::Question, mrNo) != mrYes) {
        return false;
    }
    SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
    return true;
}

// ---------------------------------------------------------------------------
// Copying a folder's files

bool CopyFolderFiles(const QString& From, const QString& To,
                     const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress) {
    THourGlass wait;
    const TCopySource source = SplitCopySource(From);
    std::string target = vovida::ResolveFileName(Ansi(To));
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    std::error_code error;
    if (!std::filesystem::is_directory(FileSystemPath(source.Folder), error)) return false;
    std::filesystem::create_directories(FileSystemPath(target), error);
    if (error || !std::filesystem::is_directory(FileSystemPath(target), error)) return false;
    // Copying a folder onto itself (through a link or another name) would empty
    // the very files it reads.
    if (std::filesystem::equivalent(FileSystemPath(source.Folder), FileSystemPath(target), error) || error) return false;

    std::vector<std::string> names;
    vovida::ListFileNames(names, source.Folder + "/" + source.Pattern, true);
    struct TPending {
        std::string Name, Temporary, Final;
        TFileBytes Written;
    };
    std::vector<TPending> written;
    auto dropWritten = [&] {
        for (const TPending& file : written) vovida::DeleteDiskFile(file.Temporary);
    };
    const std::string tag = ".copy" + std::to_string(vovida::CurrentProcessID()) + ".";
    // The bar runs over the bytes twice: once copied, once read back.
    std::int64_t total = 0, done = 0;
    if (Progress) {
        for (const std::string& name : names) {
            const std::filesystem::path from = FileSystemPath(source.Folder + "/" + name);
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(from, error))) {
                const auto size = std::filesystem::file_size(from, error);
                if (!error) total += 2 * static_cast<std::int64_t>(size);
            }
        }
    }
    const std::function<void(std::int64_t)> moved = [&](std::int64_t bytes) {
        done += bytes;
        Progress(std::min(done, total), total);
    };
    const std::function<void(std::int64_t)> heard = Progress ? moved : nullptr;
    for (const std::string& name : names) {
        const std::string from = source.Folder + "/" + name;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(FileSystemPath(from), error))) continue;
        TPending file{name, target + "/." + name + tag + "tmp", target + "/" + name, {}};
        if (!CopyOneFile(from, file.Temporary, heard, file.Written)) {
            dropWritten();
            return false;
        }
        written.push_back(file);
    }
    // The journals and move records in the target belong to the files there,
    // which the copy replaces: left there, the next open of a table would put
    // their bytes back over the copy. They go before the first file is
    // replaced; those the copy brings belong to its files and come with them.
    std::vector<std::string> there;
    vovida::ListFileNames(there, target + "/*", true);
    for (const std::string& name : there) {
        if (IsLeftWriteFile(name) && !vovida::DeleteDiskFile(target + "/" + name)) {
            dropWritten();
            return false;
        }
    }
    vovida::FlushDiskFolder(target + "/");
    bool ok = true;
    for (const TPending& file : written) {
        if (!vovida::ReplaceDiskFile(file.Temporary, file.Final)) {
            vovida::DeleteDiskFile(file.Temporary);
            ok = false;
        }
    }
    if (!ok) return false;
    // What the target holds now is read back: each file as it was copied, and
    // no journal or move record but the copy's.
    for (const TPending& file : written) {
        if (!FileHolds(file.Final, file.Written, heard)) return false;
    }
    vovida::ListFileNames(there, target + "/*", true);
    for (const std::string& name : there) {
        if (!IsLeftWriteFile(name)) continue;
        const bool copied = std::any_of(written.begin(), written.end(),
                                        [&](const TPending& file) { return file.Name == name; });
        if (!copied) return false;
    }
    return true;
}

bool CopyFolderFilesShown(const QString& Title, const QString& From, const QString& To) {
    TfrmWorkProgress shown(Title, QStringLiteral("Copying files to ") + To);
    return CopyFolderFiles(From, To, [&shown](std::int64_t done, std::int64_t total) {
        // A step a kilobyte: the bar's range is an int.
        shown.Work().Show(static_cast<int>(done / 1024), static_cast<int>(total / 1024));
    });
}

QString BackupFailedMessage(const QString& Folder, const QString& Reason) {
    return QStringLiteral("The database could not be backed up to ") + Folder + QStringLiteral("...\n\n") + Reason;
}

namespace {

// A name Windows-1252 keeps and any file system can hold as a folder's: no
// separator or sign Windows refuses in a name, no blank or dot at its end.
bool FolderNameKept(const QString& name) {
    if (name.isEmpty() || name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')) || !KeptExactly(name)) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) return false;
    }
    return true;
}

}  // namespace

QString WeekdayFolderName(int DayOfWeek, const QLocale& Locale) {
    static const char* const kEnglish[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    QStringList names;
    for (int day = 1; day <= 7; ++day) {
        const QString name = Locale.dayName(day, QLocale::LongFormat).normalized(QString::NormalizationForm_C);
        const bool twice = std::any_of(names.begin(), names.end(), [&](const QString& other) {
            return other.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!FolderNameKept(name) || twice) return QLatin1String(kEnglish[DayOfWeek - 1]);
        names << name;
    }
    return names[DayOfWeek - 1];
}

QString WeekdayBackupFolder(const QString& DatabaseFolder) {
    return DatabaseFolder + QStringLiteral("/backup/") + WeekdayFolderName(QDate::currentDate().dayOfWeek(), QLocale());
}

namespace {

const QString kBeforeImport = QStringLiteral("before import");

// The folder of that name in the database folder's "backup".
QString BackupSubfolder(const QString& DatabaseFolder, const QString& Name) {
    return DatabaseFolder + QStringLiteral("/backup/") + Name;
}

// The name of the folder a marker file holds; empty when it holds none that
// is one of the restore's folder names (a name read from a file never leads
// elsewhere, and an empty or damaged marker chooses no folder).
QString MarkedFolderName(vovida::TFileHandle Marker) {
    char bytes[64] = {};
    const std::int32_t read = vovida::ReadDiskFile(Marker, bytes, sizeof bytes - 1);
    // A name typed into the marker by hand comes with a line end.
    const QString name = read > 0 ? QString::fromLatin1(bytes, read).trimmed() : QString();
    return IsBeforeImportFolderName(name) ? name : QString();
}

// The number of the process that writes the hidden file Name while it copies
// a file (".name.copy<pid>.tmp", CopyFolderFiles); 0 when Name is none.
qint64 CopyingProcess(const QString& Name) {
    static const QRegularExpression copying(QStringLiteral("^\\..+\\.copy([0-9]+)\\.tmp$"));
    const QRegularExpressionMatch match = copying.match(Name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

bool ProcessAlive(qint64 Process) {
    if (Process <= 0 || Process > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(static_cast<pid_t>(Process), 0) == 0 || errno == EPERM;
}

}  // namespace

bool IsBeforeImportFolderName(const QString& Name) {
    if (Name.compare(kBeforeImport, Qt::CaseInsensitive) == 0) return true;
    if (!Name.startsWith(kBeforeImport + QLatin1Char(' '), Qt::CaseInsensitive)) return false;
    const QString number = Name.mid(kBeforeImport.size() + 1);
    return !number.isEmpty() && std::all_of(number.begin(), number.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

QString NewBeforeImportFolder(const QString& DatabaseFolder, QString* Note) {
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? kBeforeImport : kBeforeImport + QLatin1Char(' ') + QString::number(n);
        const QString folder = BackupSubfolder(DatabaseFolder, name);
        const QDir disk(DiskPath(folder));
        const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
        // A copy cut off (its program killed) leaves the hidden files it was
        // writing: they go, and the folder is taken when nothing else is
        // there. What stays is said.
        bool copying = false, leftOver = false;
        for (const QString& file : disk.entryList(files)) {
            const qint64 process = CopyingProcess(file);
            if (process == 0) continue;
            if (ProcessAlive(process) || !QFile::remove(disk.filePath(file))) copying = true;
            else leftOver = true;
        }
        if (disk.entryList(files).isEmpty()) return folder;
        if (Note == nullptr) continue;
        if (copying) {
            *Note += QStringLiteral("'") + name +
                     QStringLiteral("' holds files being copied, by another program or one that was cut off. ");
        } else if (leftOver) {
            *Note += QStringLiteral("'") + name +
                     QStringLiteral("' holds an unfinished copy, left by an import cut off while it copied: it is "
                                    "no whole copy of the company's data. ");
        }
    }
}

QString ImportMarkerFile(const QString& DatabaseFolder) { return DatabaseFolder + QStringLiteral("/import.running"); }

QString InterruptedImportFolder(const QString& DatabaseFolder) {
    const vovida::TFileHandle marker =
        vovida::OpenDiskFile(Ansi(ImportMarkerFile(DatabaseFolder)), true, false, false, false);
    if (marker == vovida::kInvalidFileHandle) return QString();
    const QString name = MarkedFolderName(marker);
    vovida::CloseDiskFile(marker);
    return name.isEmpty() ? QString() : BackupSubfolder(DatabaseFolder, name);
}

QString PutBackAgainText() {
    return QStringLiteral("Opening the company again tries to put it back once more. To copy the files back by hand "
                          "instead, first remove the journals (files ending in .jnl) and move records (.mvr) from the "
                          "database folder, which would otherwise be put back over the copy at the next opening, "
                          "then remove the marker file (import.running).");
}

TImportLeftOver PutBackInterruptedImport(const QString& DatabaseFolder) {
    const std::string marker = Ansi(ImportMarkerFile(DatabaseFolder));
    if (!vovida::DiskFileExists(marker)) return TImportLeftOver::None;
    // An import still running holds its marker shared with no one.
    const vovida::TFileHandle held = vovida::OpenDiskFile(marker, false, true, false, false);
    if (held == vovida::kInvalidFileHandle) return TImportLeftOver::Running;
    const QString name = MarkedFolderName(held);
    if (name.isEmpty()) {
        // The marker's name is written through to the disk before the import
        // changes a table: an empty marker is one whose import was cut off
        // before it changed anything. A marker that holds something else
        // names no folder that could be put back.
        const bool empty = vovida::SeekDiskFile(held, 2, 0) == 0;
        vovida::CloseDiskFile(held);
        if (!empty) return TImportLeftOver::UnreadableMarker;
        return vovida::DeleteDiskFile(marker) ? TImportLeftOver::EmptyMarker : TImportLeftOver::UnreadableMarker;
    }
    const QString kept = BackupSubfolder(DatabaseFolder, name);
    if (!CopyFolderFiles(kept + QStringLiteral("/*.*"), DatabaseFolder)) {
        vovida::CloseDiskFile(held);
        return TImportLeftOver::NotPutBack;
    }
    vovida::CloseDiskFile(held);
    vovida::DeleteDiskFile(marker);
    return TImportLeftOver::PutBack;
}

// ---------------------------------------------------------------------------
// The user's country

QString EngineTempFolder() {
    const QString temp = QDir::tempPath();
    if (KeptExactly(temp) || frmOstrel == nullptr) return temp;
    const std::string priv = frmOstrel->VOVIDASession1->PrivateDir();
    return priv.empty() ? temp : DiskPathOfName(priv);
}

QString GetUserCountryName() {
    QLocale::Territory territory = QLocale::system().territory();
    return territory == QLocale::AnyTerritory ? QStringLiteral("unknown") : QLocale::territoryToString(territory);
}

void StartCompanyTransaction(const std::vector<std::string>& tables) {
    TStringList names;
    for (const std::string& table : tables) names.Add(table);
    frmOstrel->VOVIDADatabase1->StartTransaction(&names);
}

void InCompanyTransaction(const std::vector<std::string>& tables, const std::function<void()>& body) {
    StartCompanyTransaction(tables);
    try {
        body();
        frmOstrel->VOVIDADatabase1->Commit(true);
    } catch (...) {
        frmOstrel->VOVIDADatabase1->Rollback();
        throw;
    }
}

}  // namespace ostrel
