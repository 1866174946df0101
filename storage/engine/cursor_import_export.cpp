// Delimited text files read into a cursor's table and written from its visible
// records.
//
// Import reads the file in chunks of 64 KiB into one buffer. A file that
// starts with a UTF-8 byte-order mark (as spreadsheet programs write "CSV
// UTF-8") is UTF-8, the mark left out; a file without a mark is UTF-8 when all
// its bytes are well-formed UTF-8 holding at least one sequence of several
// bytes (TUtf8Reading, read through once before the first line is taken), and
// otherwise Windows-1252, the engine's own text. Each line of a UTF-8 file is
// brought into Windows-1252, a line holding a character the code page lacks
// (or bytes that are no UTF-8) refused by its number. A file that starts with
// a UTF-16 mark, or whose first bytes are UTF-16 text without one
// (TUtf8Reading::IsUnmarkedUtf16), is refused as such at its first line. A
// chunk is cut after its
// last line feed:
// the tokenizer scans the complete lines before the cut in place, and the
// unfinished line after it moves to the front of the buffer, to be completed by
// the next chunk. The file's last chunk is scanned whole. A chunk
// that is not the last and holds no line feed at all is a line too long for the
// buffer, which the tokenizer refuses as an invalid value where the chunk ends.
// One record buffer, set to the field defaults after each line, takes the values
// of every line. Into an empty table the index trees are written once, after the
// last line (cursor_bulk_import.cpp).
//
// Export collects its text in a 64 KiB buffer, written out whenever the next piece
// would overflow it, into a new file in the target's folder. Only a complete
// export takes the target's name: an earlier file is renamed aside first and
// removed once the new one stands in its place (or put back when that move
// fails), and a failed export removes its new file. An earlier file is never
// touched by a failure.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/base_file.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/engine_file.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/import_parser.h"
#include "storage/lib/import_text.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/utf8_reading.h"

namespace vovida {

namespace {

constexpr std::int32_t kImportChunkSize = 65536;    // bytes of a chunk of the import file
constexpr std::size_t kExportBufferLimit = 65535;   // export text held before it is written
constexpr std::size_t kMaxImportValueLength = 512;  // characters of a value converted
constexpr std::size_t kMaxHeaderColumns = 1024;     // columns a header line may name
constexpr char kImportOperation[] = "import data";
constexpr char kExportSuffix[] = "~export.tmp";  // the new file while it is written
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // UTF-8's, at a file's start
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The size of a value buffer for the conversions of Fields' values and of an
// import value's text.
std::size_t ValueBufferSize(const std::vector<TCursorFieldDef>& Fields) {
    std::size_t size = std::max(kValueBufferMinSize, kMaxImportValueLength + 1);
    for (const TFieldDefinition& field : Fields)
        size = std::max<std::size_t>(size, field.PhysicalSize + 1u);
    return size;
}

bool IsTemporalType(std::uint8_t Type) {
    return Type == kTypeDate || Type == kTypeTime || Type == kTypeTimestamp;
}

bool IsDecimalType(std::uint8_t Type) {
    return Type == kTypeFloat || Type == kTypeBcd;
}

// Runs one step of cleaning up after a failure: what the step raises must not
// hide the failure itself.
template <class F>
void QuietStep(F&& Step) noexcept {
    try {
        Step();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Import

// One import into a cursor: the tokenizer over the current chunk and the line
// being read.
class TDelimitedImport {
  public:
    TDelimitedImport(TDataCursor& Cursor, char Delimiter, std::string_view DateFormat,
                     std::string_view TimeFormat, char DecimalSeparator)
        : Cursor(Cursor),
          DateFormat(DateFormat),
          TimeFormat(TimeFormat),
          DecimalSeparator(DecimalSeparator),
          Record(static_cast<std::size_t>(Cursor.GetRecordBufferSize())),
          Value(ValueBufferSize(Cursor.GetFieldDefs())) {
        Parser.Delimiter = Delimiter;
        Parser.ErrorCode = VOVIDA_IMPORTERROR;
        Parser.ContextName1 = Cursor.GetDirectory().GetDisplayName();
        Parser.ContextName2 = Cursor.GetDisplayName();
        Parser.OperationText = kImportOperation;
        Parser.ErrorRaiser = Cursor.GetErrorRaiser();
    }

    // Columns are the cursor's fields of the entries' names (an entry without a
    // name stays empty), or with ReadHeaders those the first line names.
    void SetColumns(const std::vector<TFieldDefinition>& Entries, bool ReadHeaders) {
        HeaderLine = ReadHeaders;
        if (ReadHeaders) return;
        Parser.SetText(nullptr);
        if (Entries.empty()) Parser.RaiseError("No fields specified");
        for (const TFieldDefinition& entry : Entries) {
            if (entry.Name.empty())
                Columns.emplace_back();
            else
                Columns.push_back(Cursor.GetFieldDefByName(entry.Name));
        }
    }

    // Runs after each record appended, when set.
    std::function<void()> AfterAppend;

    // Reads File to its end; the number of records appended.
    std::int32_t Run(TEngineFile& File) {
        const std::int64_t size = File.GetSize();
        TProgressSteps progress(Cursor);
        std::vector<char> chunk(static_cast<std::size_t>(kImportChunkSize) + 1);
        std::size_t carried = 0;  // bytes of an unfinished line at the front
        std::int64_t offset = 0;  // bytes read from the file
        std::int32_t line = 1;    // the number of the line the chunk starts with
        Cursor.InitRecordBuffer(Record.data());
        for (bool last = false; !last;) {
            const auto wanted = static_cast<std::int32_t>(kImportChunkSize - carried);
            std::int32_t read = 0;
            {
                TFileAccessGuard<TEngineFile> lock(File);
                if (File.Seek(0, offset) != offset) {
                    RecordOSError();
                    RaiseEngineError(VOVIDA_READERR, {}, {}, {}, File.GetFileName());
                }
                read = File.Read(chunk.data() + carried, wanted, true);
            }
            const bool first = offset == 0;
            offset += read;
            last = read < wanted;
            std::size_t filled = carried + static_cast<std::size_t>(read);
            if (first) {
                const std::string_view start(chunk.data(), filled);
                if (start.rfind(kUtf16LittleEndianMark, 0) == 0 || start.rfind(kUtf16BigEndianMark, 0) == 0 ||
                    TUtf8Reading::IsUnmarkedUtf16(start)) {
                    Parser.SetText(chunk.data(), line);
                    Parser.RaiseError("Unreadable UTF-16 (Unicode) text found");
                }
                // A UTF-8 byte-order mark is no part of the first value; it
                // says that the text is UTF-8.
                if (start.rfind(kByteOrderMark, 0) == 0) {
                    Utf8 = true;
                    filled -= kByteOrderMark.size();
                    std::memmove(chunk.data(), chunk.data() + kByteOrderMark.size(), filled);
                } else {
                    Utf8 = UnmarkedUtf8(File, std::string_view(chunk.data(), filled), last);
                }
            }
            std::size_t length = filled;
            bool complete = last;  // the text ends at a line's end
            if (!last) {
                const std::size_t lineFeed = std::string_view(chunk.data(), filled).rfind('\n');
                if (lineFeed != std::string_view::npos) {
                    length = lineFeed + 1;
                    complete = true;
                }
            }
            const char kept = chunk[length];
            chunk[length] = 0;
            // The lines of a UTF-8 file in Windows-1252, up to one it can't
            // keep, which is refused once the lines before it are read, as
            // any other fault. A line that doesn't end in the chunk is refused
            // as too long, with its bytes as they are.
            std::string_view text(chunk.data(), length);
            std::int32_t unkept = 0;
            if (Utf8 && complete) text = AnsiLines(text, line, unkept);
            Parser.SetText(text.data(), line);
            Scan(last && unkept == 0, complete, text.find('\0') != std::string_view::npos);
            if (unkept != 0) {
                Parser.SetText(chunk.data(), unkept);
                Parser.RaiseError(WellFormedUtf8(UnkeptLine)
                                      ? "A character outside Windows-1252 (Western European) text found"
                                      : "Text that is no UTF-8 after a UTF-8 byte-order mark found");
            }
            line = Parser.Line();
            chunk[length] = kept;
            carried = filled - length;
            std::memmove(chunk.data(), chunk.data() + length, carried);
            progress.Report(std::min(offset, size), size);
        }
        progress.Finish();
        return Appended;
    }

  private:
    // Whether a file without a byte-order mark is UTF-8: First holds its first
    // bytes (Whole: all of them); the rest is read through here.
    static bool UnmarkedUtf8(TEngineFile& File, std::string_view First, bool Whole) {
        TUtf8Reading reading;
        reading.Feed(First);
        if (!Whole) {
            std::vector<char> piece(static_cast<std::size_t>(kImportChunkSize));
            auto offset = static_cast<std::int64_t>(First.size());
            for (;;) {
                std::int32_t read = 0;
                {
                    TFileAccessGuard<TEngineFile> lock(File);
                    if (File.Seek(0, offset) != offset) {
                        RecordOSError();
                        RaiseEngineError(VOVIDA_READERR, {}, {}, {}, File.GetFileName());
                    }
                    read = File.Read(piece.data(), kImportChunkSize, true);
                }
                if (read <= 0) break;
                reading.Feed(std::string_view(piece.data(), static_cast<std::size_t>(read)));
                offset += read;
                if (read < kImportChunkSize) break;
            }
        }
        return reading.Utf8();
    }

    // The whole lines of UTF-8 Text, the first numbered Line, in Windows-1252
    // (each line in Unicode's composed form first), zero-terminated: all of
    // them, or those before the first line holding a character the code page
    // lacks or bytes that are no UTF-8, whose number goes into Unkept and
    // whose text into UnkeptLine.
    std::string_view AnsiLines(std::string_view Text, std::int32_t Line, std::int32_t& Unkept) {
        Converted.clear();
        std::string ansi;
        for (std::size_t start = 0; start < Text.size(); ++Line) {
            std::size_t end = Text.find('\n', start);
            end = end == std::string_view::npos ? Text.size() : end + 1;
            const std::string_view utf8 = Text.substr(start, end - start);
            if (!Utf8ToAnsiExactly(utf8, ansi)) {
                Unkept = Line;
                UnkeptLine.assign(utf8);
                break;
            }
            Converted += ansi;
            start = end;
        }
        return {Converted.c_str(), Converted.size()};
    }

    // Reads the tokens of the chunk's text. Last: the file ends with it; Complete:
    // it ends at a line's end or the file's; HasZero: a zero byte ends it early.
    void Scan(bool Last, bool Complete, bool HasZero) {
        for (;;) {
            switch (Parser.NextToken()) {
                case TImportParser::kEndOfText:
                    if (HasZero || !Complete) Parser.InvalidError();
                    if (Last && LineHasContent) EndOfLine();
                    return;
                case TImportParser::kCarriageReturn:
                case TImportParser::kLineFeed:
                    if (HeaderLine) CheckHeader();
                    Parser.EndLine();
                    EndOfLine();
                    break;
                case TImportParser::kValue:
                case TImportParser::kSingleQuoted:
                case TImportParser::kDoubleQuoted:
                    LineHasContent = true;
                    if (HeaderLine)
                        NameColumn();
                    else
                        TakeValue();
                    break;
                default:  // the delimiter
                    LineHasContent = true;
                    ++Column;
            }
        }
    }

    // A name on the header line: the column becomes the field of that name.
    void NameColumn() {
        if (Column >= kMaxHeaderColumns) Parser.RaiseError("Invalid number of fields");
        const TFieldDefinition& field = Cursor.GetFieldDefByName(TrimName(Parser.TokenText()));
        if (Columns.size() <= Column) Columns.resize(Column + 1);
        Columns[Column] = field;
    }

    // "No fields specified" at the header line's end when it named no column.
    void CheckHeader() {
        if (Columns.empty()) Parser.RaiseError("No fields specified");
    }

    // A value: converted by its column's type into the record buffer.
    void TakeValue() {
        if (Column >= Columns.size()) Parser.RaiseError("Invalid number of fields");
        const TFieldDefinition& field = Columns[Column];
        if (field.Name.empty()) return;
        if (field.FieldType == kTypeBlob) {
            Cursor.WriteFieldValueByDef(field, Record.data(), false, false, nullptr);
            return;
        }
        std::string text = Parser.TokenText();
        if (text.size() > kMaxImportValueLength) text.resize(kMaxImportValueLength);
        std::fill(Value.begin(), Value.end(), std::uint8_t{0});
        std::memcpy(Value.data(), text.data(), text.size());
        bool converted;
        if (IsTemporalType(field.FieldType))
            converted = ParseImportDateTime(Value.data(), field.FieldType, DateFormat, TimeFormat);
        else if (IsDecimalType(field.FieldType))
            converted =
                ParseImportNumber(Value.data(), field.FieldType, field.Decimals, DecimalSeparator);
        else
            converted = ConvertFieldValue(kTypeString, static_cast<std::uint16_t>(text.size() + 1),
                                          0, field.FieldType, field.PhysicalSize, field.Decimals,
                                          Value.data());
        if (!converted) Parser.InvalidError();
        Cursor.WriteFieldValueByDef(field, Record.data(), false, false, Value.data());
    }

    // The line has ended: a line with content becomes a record, unless it is the
    // header line; the next line starts from the defaults.
    void EndOfLine() {
        if (HeaderLine) {
            CheckHeader();
            HeaderLine = false;
        } else if (LineHasContent) {
            Cursor.AppendRecord(Record.data(), false, false, false, false, true);
            ++Appended;
            if (AfterAppend) AfterAppend();
            Cursor.InitRecordBuffer(Record.data());
        }
        Column = 0;
        LineHasContent = false;
    }

    TDataCursor& Cursor;
    TImportParser Parser;
    std::string DateFormat;
    std::string TimeFormat;
    char DecimalSeparator;
    // The file's columns; an entry without a name is skipped.
    std::vector<TFieldDefinition> Columns;
    std::vector<std::uint8_t> Record;  // the line's record
    std::vector<std::uint8_t> Value;   // a value being converted
    bool HeaderLine = false;           // the line being read names the columns
    std::size_t Column = 0;            // the current column of the line
    bool LineHasContent = false;       // a value or a delimiter was seen on the line
    std::int32_t Appended = 0;
    bool Utf8 = false;                 // the file is read as UTF-8
    std::string Converted;             // the chunk's lines in Windows-1252, of a UTF-8 file
    std::string UnkeptLine;            // a line of a UTF-8 file that Windows-1252 can't keep
};

// ---------------------------------------------------------------------------
// Export

// Text collected for a file and written out before it would pass the limit.
class TExportBuffer {
  public:
    explicit TExportBuffer(TEngineFile& File) : File(File) { Text.reserve(kExportBufferLimit); }

    void Add(std::string_view Piece) {
        if (Text.size() + Piece.size() > kExportBufferLimit) WriteOut();
        Text += Piece;
    }
    void Add(char C) { Add(std::string_view(&C, 1)); }

    void WriteOut() {
        if (Text.empty()) return;
        TFileAccessGuard<TEngineFile> lock(File);
        if (File.Seek(0, Offset) != Offset) {
            RecordOSError();
            RaiseEngineError(VOVIDA_WRITEERR, {}, {}, {}, File.GetFileName());
        }
        File.Write(Text.data(), static_cast<std::int32_t>(Text.size()));
        Offset += static_cast<std::int64_t>(Text.size());
        Text.clear();
    }

  private:
    TEngineFile& File;
    std::string Text;
    std::int64_t Offset = 0;  // where the next text goes
};

// The text of Field's value in Record, or nothing when it has none.
class TExportValues {
  public:
    TExportValues(TDataCursor& Cursor, std::string_view DateFormat, std::string_view TimeFormat,
                  char DecimalSeparator)
        : Cursor(Cursor),
          DateFormat(DateFormat),
          TimeFormat(TimeFormat),
          DecimalSeparator(DecimalSeparator),
          Settings(ExportFormatSettings()),
          Value(ValueBufferSize(Cursor.GetFieldDefs())) {}

    // Empty for null and BLOB values; strings in double quotes, inner ones doubled.
    std::string Text(const TFieldDefinition& Field, const std::uint8_t* Record) {
        if (Field.FieldType == kTypeBlob) return {};
        std::fill(Value.begin(), Value.end(), std::uint8_t{0});
        bool isNull = false;
        Cursor.ReadFieldValueByDef(Field, Record, isNull, Value.data());
        if (isNull) return {};
        bool converted;
        if (IsTemporalType(Field.FieldType))
            converted = FormatExportDateTime(Value.data(), Field.FieldType, DateFormat, TimeFormat,
                                             Settings);
        else if (IsDecimalType(Field.FieldType))
            converted = FormatExportNumber(Value.data(), Field.FieldType, DecimalSeparator);
        else
            converted =
                ConvertFieldValue(Field.FieldType, Field.PhysicalSize, Field.Decimals, kTypeString,
                                  static_cast<std::uint16_t>(Value.size() - 1), 0, Value.data());
        if (!converted)
            RaiseEngineError(VOVIDA_EXPORTERROR, {}, {}, Cursor.GetDirectory().GetDisplayName(),
                             Cursor.GetDisplayName(), Field.Name, {}, "Error exporting data value");
        const std::string text = ValueBufferText(Value.data(), Value.size());
        if (Field.FieldType != kTypeString) return text;
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        quoted += '"';
        return quoted;
    }

  private:
    TDataCursor& Cursor;
    std::string DateFormat;
    std::string TimeFormat;
    char DecimalSeparator;
    TFormatSettings Settings;         // of the dates and times, made once per export
    std::vector<std::uint8_t> Value;  // a value being converted
};

// Puts the closed file Source in Target's place in one step: an earlier Target
// is replaced, never missing.
void ReplaceFile(const std::string& Source, const std::string& Target) {
    if (!ReplaceDiskFile(Source, Target)) RaiseEngineError(RecordOSError(), {}, {}, {}, Target);
}

// Raises Error again with Name as its file: a failure of the new file of an
// export names the file the caller asked for.
[[noreturn]] void RaiseForFile(const EVOVIDAEngineError& Error, const std::string& Name) {
    if (Error.OSError != 0) {
        SetLastOSError(Error.OSError);
        RecordOSError();
    }
    RaiseEngineError(Error.ErrorCode, Error.ServerName, Error.UserName, Error.DatabaseName, Name,
                     Error.FieldName, Error.IndexName, Error.Detail);
}

}  // namespace

// ---------------------------------------------------------------------------
// Import

std::int32_t TDataCursor::ImportTable(std::string_view FileName, char Delimiter,
                                      const std::vector<TFieldDefinition>& Columns,
                                      std::string_view DateFormat, std::string_view TimeFormat,
                                      char DecimalSeparator, bool ReadHeaders,
                                      bool ProgressEventWanted) {
    CheckWritable();
    if (IsRemote()) {
        RemoteTextFileRequest(REQUEST_IMPORTTABLE, FileName, Delimiter, Columns, DateFormat,
                              TimeFormat, DecimalSeparator, ReadHeaders, ProgressEventWanted);
        return 0;
    }
    std::int32_t appended = 0;
    try {
        TEngineFile file(GetEngine());
        file.Name = std::string(FileName);
        file.ReadOnly = true;
        file.Open();
        TDelimitedImport import(*this, Delimiter, DateFormat, TimeFormat, DecimalSeparator);
        import.SetColumns(Columns, ReadHeaders);
        // Into an empty table the indexes are written once, after the last record.
        if (BeginBulkImport()) import.AfterAppend = [this] { KeepBulkImportInBudget(); };
        appended = import.Run(file);
        EndBulkImport();
    } catch (...) {
        EndBulkImportAfterFailure();
        QuietStep([&] { Resync(); });
        throw;
    }
    Resync();
    return appended;
}

// ---------------------------------------------------------------------------
// Export

std::int32_t TDataCursor::ExportTable(std::string_view FileName, char Delimiter,
                                      const std::vector<TFieldDefinition>& Columns,
                                      std::string_view DateFormat, std::string_view TimeFormat,
                                      char DecimalSeparator, bool WriteHeaders,
                                      bool ProgressEventWanted) {
    if (IsRemote()) {
        RemoteTextFileRequest(REQUEST_EXPORTTABLE, FileName, Delimiter, Columns, DateFormat,
                              TimeFormat, DecimalSeparator, WriteHeaders, ProgressEventWanted);
        return 0;
    }
    if (Columns.empty())
        RaiseEngineError(VOVIDA_EXPORTERROR, {}, {}, Directory.GetDisplayName(), GetDisplayName(),
                         {}, {}, "No fields specified for export data");
    std::vector<TFieldDefinition> fields;
    for (const TFieldDefinition& column : Columns) fields.push_back(GetFieldDefByName(column.Name));

    TDataEngine& engine = GetEngine();
    const std::string target(FileName);
    TEngineFile file(engine);
    file.Name = engine.GetUniqueFileName(ExtractFileFolder(target), kExportSuffix, false);
    TProgressSteps progress(*this);
    std::int32_t written = 0;
    try {
        file.CreateFile();
        TExportBuffer out(file);
        if (WriteHeaders) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0) out.Add(Delimiter);
                out.Add(fields[i].Name);
            }
            out.Add("\r\n");
        }
        TExportValues values(*this, DateFormat, TimeFormat, DecimalSeparator);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(GetRecordBufferSize()));
        SetToBegin();
        const std::int32_t total = GetRecordCount();
        while (GetNextRecord(record.data()) == VOVIDA_NONE) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0) out.Add(Delimiter);
                out.Add(values.Text(fields[i], record.data()));
            }
            out.Add("\r\n");
            progress.Report(++written, total);
        }
        out.WriteOut();
        file.Flush();
        file.Close();
        ReplaceFile(file.Name, target);
    } catch (const EVOVIDAEngineError& e) {
        file.Close();
        engine.DeleteFile(file.Name, false);
        if (e.TableName == file.Name) RaiseForFile(e, target);
        throw;
    } catch (...) {
        file.Close();
        engine.DeleteFile(file.Name, false);
        throw;
    }
    progress.Finish();
    return written;
}

}  // namespace vovida
