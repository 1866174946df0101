#include "shell/window_services.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLocale>
#include <algorithm>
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
#include "shell/company_hold.h"
#include "shell/company_session.h"
#include "shell/lock_conflicts.h"
#include "shell/read_only_company.h"
#include "shell/settings_file.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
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

// What a copy wrote to a file: the digest and the size of its bytes.
struct TFileBytes {
    vovida::TMD5Digest Digest{};
    std::int64_t Size = 0;
};

// Copies the held file Source (read through its handle) to a new file Target
// through the operating-system layer (so a failing disk reports here),
// brought to disk; false on any failure, and then no Target is left. Copied
// hears the bytes of each piece written; Written gets the digest and the size
// of the bytes written.
bool CopyOneFile(vovida::TFileHandle Source, const std::string& Target, const std::function<void(std::int64_t)>& Copied,
                 TFileBytes& Written) {
    vovida::TFileHandle out = vovida::CreateDiskFile(Target, false, false);
    if (out == vovida::kInvalidFileHandle) return false;
    std::vector<char> buffer(65536);
    vovida::TMD5Context digest;
    Written.Size = 0;
    bool ok = true;
    for (;;) {
        std::int32_t got =
            vovida::ReadDiskFileAt(Source, Written.Size, buffer.data(), static_cast<std::int32_t>(buffer.size()));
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
    if (!ok) vovida::DeleteDiskFile(Target);
    return ok;
}

// The digest and size of what the open file In holds, read from its start;
// Read hears the bytes of each piece read. False when it can't be read.
bool ReadFileBytes(vovida::TFileHandle In, TFileBytes& Bytes, const std::function<void(std::int64_t)>& Read) {
    std::vector<char> buffer(65536);
    vovida::TMD5Context digest;
    Bytes.Size = 0;
    for (;;) {
        const std::int32_t got =
            vovida::ReadDiskFileAt(In, Bytes.Size, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (got < 0) return false;
        if (got == 0) break;
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
        Bytes.Size += got;
        if (Read) Read(got);
    }
    Bytes.Digest = digest.Final();
    return true;
}

bool SameBytes(const TFileBytes& A, const TFileBytes& B) {
    return A.Size == B.Size && vovida::SameDigestMD5(A.Digest, B.Digest);
}

// Whether File holds what Expected says was written; Read hears the bytes of
// each piece read.
bool FileHolds(const std::string& File, const TFileBytes& Expected, const std::function<void(std::int64_t)>& Read) {
    vovida::TFileHandle in = vovida::OpenDiskFile(File, true, false, false, false);
    if (in == vovida::kInvalidFileHandle) return false;
    TFileBytes read;
    const bool ok = ReadFileBytes(in, read, Read);
    vovida::CloseDiskFile(in);
    return ok && SameBytes(read, Expected);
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
            MessageDlg(ShownErrorText(E), TMsgDlgType::mtError, mbOK);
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
    // day first and month first too, as dates are written by hand ("31/1/26",
    // "1/31/26"). Two different dates are never guessed between; a text that
    // is a date one way only is that date.
    char first = settings.ShortDateFormat.empty() ? ' ' : settings.ShortDateFormat[0];
    if ((first == 'y' || first == 'Y') && FirstPartDigits(Text) <= 2) {
        std::vector<vovida::TDateTime> readings;
        if (read) readings.push_back(value);
        for (const char* order : {"d/M/yyyy", "M/d/yyyy"}) {
            vovida::TFormatSettings byHand = settings;
            byHand.ShortDateFormat = order;
            vovida::TDateTime reading = 0;
            if (ReadDateWindowed(Text, byHand, reading) &&
                std::find(readings.begin(), readings.end(), reading) == readings.end()) {
                readings.push_back(reading);
            }
        }
        if (readings.size() == 1) return readings.front();
        if (readings.size() > 1) {
            std::string dates;
            for (std::size_t i = 0; i < readings.size(); ++i) {
                dates += i == 0 ? "" : i + 1 == readings.size() ? " or as " : ", as ";
                dates += vovida::AnsiToUtf8(vovida::FormatDateTime("dd mmm yyyy", readings[i], settings));
            }
            throw vovida::EConvertError("'" + Text.toStdString() + "' in " + Label + " reads as " + dates +
                                        "...\nType the year first, with its four digits");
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
    std::error_code error;
    if (!std::filesystem::is_directory(FileSystemPath(source.Folder), error)) return false;
    try {
        const TFolderHold held(source.Folder, source.Pattern);
        return CopyHeldFiles(held, To, nullptr, Progress);
    } catch (const std::exception&) {
        return false;  // in use elsewhere
    }
}

bool CopyHeldFiles(const TFolderHold& From, const QString& To, TFolderHold* Into,
                   const std::function<void(std::int64_t Done, std::int64_t Total)>& Progress) {
    std::string target = vovida::ResolveFileName(Ansi(To));
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    std::error_code error;
    std::filesystem::create_directories(FileSystemPath(target), error);
    if (error || !std::filesystem::is_directory(FileSystemPath(target), error)) return false;
    // Copying a folder onto itself (through a link or another name) would empty
    // the very files it reads.
    if (std::filesystem::equivalent(FileSystemPath(From.Folder()), FileSystemPath(target), error) || error) return false;
    const std::string record = target + "/" + kCopyMovesRecord;
    try {
        // What a copy into To that was cut off while it put its files in
        // place left goes first: its files are put in place.
        vovida::FinishTableFileMoves(vovida::ResolveFileName(record));
    } catch (const std::exception&) {
        return false;  // another copy into To is at work
    }
    std::vector<std::string> there;
    vovida::ListFileNames(there, target + "/*", true);
    auto existing = [&](const std::string& name) -> const std::string* {
        for (const std::string& other : there)
            if (vovida::AnsiSameText(other, name)) return &other;
        return nullptr;
    };

    std::vector<const TFolderHold::TFile*> copied;
    for (const TFolderHold::TFile& file : From.Files()) {
        if (NeverCopied(file.Name)) continue;
        if (file.Handle == vovida::kInvalidFileHandle) return false;  // can't be read
        copied.push_back(&file);
    }
    struct TPending {
        std::string Name, Temporary;
        TFileBytes Written;
    };
    std::vector<TPending> written;
    auto dropWritten = [&] {
        for (const TPending& file : written) vovida::DeleteDiskFile(file.Temporary);
    };
    // The bar runs over the bytes twice: once copied, once read back.
    std::int64_t total = 0, done = 0;
    if (Progress) {
        for (const TFolderHold::TFile* file : copied) {
            const std::int64_t size = vovida::SeekDiskFile(file->Handle, 2, 0);
            if (size > 0) total += 2 * size;
        }
    }
    const std::function<void(std::int64_t)> moved = [&](std::int64_t bytes) {
        done += bytes;
        Progress(std::min(done, total), total);
    };
    const std::function<void(std::int64_t)> heard = Progress ? moved : nullptr;
    // Whether To holds Name already, byte for byte as the source's File: a
    // file the copy leaves as it is (most of last week's backup).
    auto alike = [&](const TFolderHold::TFile& file) {
        const std::string* spelled = existing(file.Name);
        if (spelled == nullptr) return false;
        const std::string path = target + "/" + *spelled;
        if (std::filesystem::file_size(FileSystemPath(path), error) !=
                static_cast<std::uintmax_t>(vovida::SeekDiskFile(file.Handle, 2, 0)) ||
            error)
            return false;
        TFileBytes theirs, ours;
        const TFolderHold::TFile* held = Into ? Into->Find(*spelled) : nullptr;
        const vovida::TFileHandle in =
            held ? held->Handle : vovida::OpenDiskFile(path, true, false, false, false);
        if (in == vovida::kInvalidFileHandle) return false;
        const bool read = ReadFileBytes(in, theirs, nullptr);
        if (!held) vovida::CloseDiskFile(in);
        return read && ReadFileBytes(file.Handle, ours, heard) && SameBytes(theirs, ours);
    };
    for (const TFolderHold::TFile* file : copied) {
        if (alike(*file)) {
            if (Progress) moved(vovida::SeekDiskFile(file->Handle, 2, 0));
            continue;
        }
        TPending pending{file->Name, target + "/" + HiddenCopyName(file->Name, "tmp"), {}};
        if (!CopyOneFile(file->Handle, pending.Temporary, heard, pending.Written)) {
            dropWritten();
            return false;
        }
        written.push_back(pending);
    }
    // Each file is read back beside its target before any is put in place.
    for (const TPending& file : written) {
        if (!FileHolds(file.Temporary, file.Written, heard)) {
            dropWritten();
            return false;
        }
    }
    // The files they replace, and the journals and move records of the files
    // there (which the next open of a table would put back over the copy),
    // step aside; the copies take their names (the spelling there kept). What
    // stepped aside goes once all are in place (or, when the program dies
    // first, with the hidden files of a copy whose program is gone, at the
    // next opening).
    vovida::TTableFileMoves moves;
    std::vector<std::string> aside;
    auto stepAside = [&](const std::string& name) {
        aside.push_back(target + "/" + HiddenCopyName(name, "old"));
        // One an earlier process of this number left.
        if (vovida::DiskFileExists(aside.back())) vovida::DeleteDiskFile(aside.back());
        moves.Move(target + "/" + name, aside.back());
    };
    for (const std::string& name : there) {
        const bool replaced = std::any_of(written.begin(), written.end(),
                                          [&](const TPending& file) { return vovida::AnsiSameText(file.Name, name); });
        if (IsLeftWriteFile(name) || replaced) stepAside(name);
    }
    for (const TPending& file : written) {
        const std::string* spelled = existing(file.Name);
        moves.Move(file.Temporary, target + "/" + (spelled ? *spelled : file.Name));
    }
    if (Into) Into->Release();
    try {
        moves.Run(GetEngineComponent()->EngineCore(), false, record);
    } catch (const std::exception&) {
        // Taken back: the copies are dropped. A record left says that the
        // moves could not all be taken back: its next finish makes them, with
        // the copies.
        if (!vovida::DiskFileExistsExactly(record)) dropWritten();
        return false;
    }
    for (const std::string& name : aside) vovida::DeleteDiskFile(name);
    if (!aside.empty()) vovida::FlushDiskFolder(record);
    // Each in its place, as long as it was written.
    for (const TPending& file : written) {
        const std::string* spelled = existing(file.Name);
        const std::string final = target + "/" + (spelled ? *spelled : file.Name);
        if (std::filesystem::file_size(FileSystemPath(final), error) != static_cast<std::uintmax_t>(file.Written.Size) ||
            error)
            return false;
    }
    return true;
}

TCopyProgressShown::TCopyProgressShown(const QString& Title, const QString& To)
    : shown_(std::make_unique<TfrmWorkProgress>(Title, QStringLiteral("Copying files to ") + To)) {}

TCopyProgressShown::~TCopyProgressShown() = default;

std::function<void(std::int64_t, std::int64_t)> TCopyProgressShown::Progress() {
    return [shown = shown_.get()](std::int64_t done, std::int64_t total) {
        // A step a kilobyte: the bar's range is an int.
        shown->Work().Show(static_cast<int>(done / 1024), static_cast<int>(total / 1024));
    };
}

bool CopyFolderFilesShown(const QString& Title, const QString& From, const QString& To) {
    TCopyProgressShown shown(Title, To);
    return CopyFolderFiles(From, To, shown.Progress());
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
    const TVOVIDASession* session = CompanySession().Session();
    if (KeptExactly(temp) || session == nullptr) return temp;
    const std::string priv = session->PrivateDir();
    return priv.empty() ? temp : DiskPathOfName(priv);
}

QString GetUserCountryName() {
    QLocale::Territory territory = QLocale::system().territory();
    return territory == QLocale::AnyTerritory ? QStringLiteral("unknown") : QLocale::territoryToString(territory);
}

void StartCompanyTransaction(const std::vector<std::string>& tables) {
    // A database that can't be written starts no transaction: the command is
    // refused here, before it changes anything.
    RequireWritableCompany();
    TStringList names;
    for (const std::string& table : tables) names.Add(table);
    CompanySession().Database()->StartTransaction(&names);
}

void InCompanyTransaction(const std::vector<std::string>& tables, const std::function<void()>& body) {
    StartCompanyTransaction(tables);
    try {
        body();
        CompanySession().Database()->Commit(true);
    } catch (...) {
        CompanySession().Database()->Rollback();
        throw;
    }
}

}  // namespace ostrel
