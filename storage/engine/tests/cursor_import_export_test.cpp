// Delimited text import and export through a cursor: values of every stored type
// written and read back under two sets of options, the faults of malformed files
// with their text and position, line ends, header lines, chunk boundaries,
// progress, and exports that must leave an earlier file alone when they fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::Caught;
using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::TSessionDatabase;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// The options of one import or export.
struct TTextOptions {
    char Delimiter;
    const char* DateFormat;
    const char* TimeFormat;
    char DecimalSeparator;
};
constexpr TTextOptions kComma{',', "yyyy-mm-dd", "hh:mm:ss.zzz", '.'};

// "Ledger": ID (the unique primary key), Name (default "none"), Amount and Posted.
TTableDefinition LedgerDefinition() {
    TFieldDefinition name = MakeField("Name", kTypeString, 20);
    name.DefaultValue = "none";
    TTableDefinition definition =
        MakeDefinition({MakeField("ID", kTypeInteger), name, MakeField("Amount", kTypeFloat),
                        MakeField("Posted", kTypeDate)});
    definition.PrimaryIndex = MakeIndex("", {1}, true);
    return definition;
}

// A field of every stored type but BLOB.
TTableDefinition EveryTypeDefinition() {
    TFieldDefinition money = MakeField("Money", kTypeBcd);
    money.Decimals = 2;
    return MakeDefinition({
        MakeField("Str", kTypeString, 40),
        MakeField("Day", kTypeDate),
        MakeField("Flag", kTypeBoolean),
        MakeField("Small", kTypeSmallInt),
        MakeField("Int", kTypeInteger),
        MakeField("Flt", kTypeFloat),
        money,
        MakeField("Raw", kTypeBytes, 4),
        MakeField("Clock", kTypeTime),
        MakeField("Stamp", kTypeTimestamp),
        MakeField("Wd", kTypeWord),
        MakeField("Var", kTypeVarBytes, 4),
        MakeField("Large", kTypeLargeInt),
    });
}

std::string FileText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> FolderFiles(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The cursor's definitions of the fields Names (all fields when empty).
std::vector<TFieldDefinition> ColumnsOf(TDataCursor& Cursor, std::vector<std::string> Names = {}) {
    if (Names.empty())
        for (const TCursorFieldDef& field : Cursor.GetFieldDefs()) Names.push_back(field.Name);
    std::vector<TFieldDefinition> columns;
    for (const std::string& name : Names) columns.push_back(Cursor.GetFieldDefByName(name));
    return columns;
}

// Each visible record of the cursor as the null flag and bytes of each field.
std::vector<std::vector<Bytes>> FieldBytes(TDataCursor& Cursor) {
    std::vector<std::vector<Bytes>> rows;
    Bytes record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        std::vector<Bytes> row;
        for (const TCursorFieldDef& field : Cursor.GetFieldDefs()) {
            const std::uint8_t* at = record.data() + field.NullFlagOffset;
            row.emplace_back(at, at + 1 + field.PhysicalSize);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class ImportExportTest : public CursorTest {
  protected:
    void SetUp() override { NewLedger(); }

    // An empty "Ledger" with a cursor open on it that records its progress.
    void NewLedger() {
        ledger.reset();
        CreateTable(LedgerDefinition(), "Ledger", true);
        ledger = OpenCursor("Ledger");
        ledger->SetProgressEvent([this](std::int32_t Percent) { progress.push_back(Percent); });
        progress.clear();
    }

    std::int32_t Import(TDataCursor& Cursor, const std::string& Text,
                        const std::vector<TFieldDefinition>& Columns, bool Headers = false,
                        const TTextOptions& Options = kComma) {
        dir.write("in.txt", Text);
        return Cursor.ImportTable(dir.file("in.txt"), Options.Delimiter, Columns,
                                  Options.DateFormat, Options.TimeFormat, Options.DecimalSeparator,
                                  Headers, false);
    }
    std::int32_t ImportLedger(const std::string& Text, bool Headers = false) {
        return Import(*ledger, Text, Headers ? std::vector<TFieldDefinition>{} : ColumnsOf(*ledger),
                      Headers);
    }
    std::int32_t Export(TDataCursor& Cursor, const std::string& Name,
                        const std::vector<TFieldDefinition>& Columns, bool Headers = false,
                        const TTextOptions& Options = kComma) {
        return Cursor.ExportTable(dir.file(Name), Options.Delimiter, Columns, Options.DateFormat,
                                  Options.TimeFormat, Options.DecimalSeparator, Headers, false);
    }

    // Ledger's records as "ID|Name|Amount", a null Name empty.
    std::vector<std::string> LedgerRows() {
        std::vector<std::string> rows;
        Bytes record(static_cast<std::size_t>(ledger->GetRecordBufferSize()));
        ledger->SetToBegin();
        while (ledger->GetNextRecord(record.data()) == 0) {
            std::int32_t id = 0;
            char name[21] = {};
            double amount = 0;
            bool isNull = false;
            ledger->ReadFieldValue(1, record.data(), isNull, &id);
            ledger->ReadFieldValue(2, record.data(), isNull, name);
            ledger->ReadFieldValue(3, record.data(), isNull, &amount);
            rows.push_back(std::to_string(id) + "|" + name + "|" +
                           (isNull ? "" : std::to_string(static_cast<int>(amount))));
        }
        return rows;
    }

    std::unique_ptr<TDataCursor> ledger;
    std::vector<std::int32_t> progress;
};

// Writes the values of one row of the every-type table into Record; Null leaves
// every field null.
void FillEveryType(TDataCursor& Cursor, Bytes& Record, bool Highest, bool Null) {
    Cursor.InitRecordBuffer(Record.data());
    if (Null) return;
    auto put = [&](const char* Name, const void* Value) {
        Cursor.WriteFieldValue(Cursor.GetFieldDefByName(Name).FieldNumber, Record.data(), false,
                               false, Value);
    };
    const std::int32_t day = Highest ? kMaxDayNumber : 1;
    const std::uint16_t flag = Highest ? 1 : 0;
    const std::int16_t small = Highest ? 32767 : -32768;
    const std::int32_t integer = Highest ? 2147483647 : -2147483647 - 1;
    const double flt = Highest ? 1.5e300 : -1.25e-7;
    std::uint8_t money[kBcdSize] = {};
    TBcd bcd;
    CurrencyToBcdValue(2, bcd, Currency{Highest ? 9223372036854775800 : -9223372036854775800});
    StoreBcd(bcd, money);
    const std::int32_t clock = Highest ? kMSecsPerDay - 1 : 0;
    const double stamp =
        Highest ? (static_cast<double>(kMaxDayNumber) * kMSecsPerDay + (kMSecsPerDay - 1))
                : static_cast<double>(kMSecsPerDay) + 1;
    const std::uint16_t word = Highest ? 65535 : 0;
    const std::int64_t large = Highest ? INT64_MAX : INT64_MIN;
    put("Str", Highest ? "  it's" : "He said \"hi\", then; left");
    put("Day", &day);
    put("Flag", &flag);
    put("Small", &small);
    put("Int", &integer);
    put("Flt", &flt);
    put("Money", money);
    put("Raw", Highest ? "wxyz" : "ab\0\0");
    put("Clock", &clock);
    put("Stamp", &stamp);
    put("Wd", &word);
    put("Var", Highest ? "1234" : "v\0\0\0");
    put("Large", &large);
}

// Every stored type but BLOB, at its extremes, with awkward strings and with
// nulls, exported and imported into a second table under two sets of options
// (the second on the in-memory database): the text is as written out here, and
// the records read back equal the originals byte for byte.
TEST_F(ImportExportTest, EveryTypeRoundTrips) {
    TSessionDatabase memory(started.Engine, "Memory", 2, 10, "Memory");
    struct Case {
        TTextOptions Options;
        TSessionDatabase* Database;
        const char* Text;
    } cases[] = {
        {kComma, &db,
         "Str,Day,Flag,Small,Int,Flt,Money,Raw,Clock,Stamp,Wd,Var,Large\r\n"
         "\"He said \"\"hi\"\", then; left\",0001-01-01,False,-32768,-2147483648,-1.25E-7,"
         "-922337203685477.58,ab,00:00:00.000,0001-01-01 00:00:00.001,0,v,"
         "-9223372036854775808\r\n"
         "\"  it's\",9999-12-31,True,32767,2147483647,1.5E300,922337203685477.58,wxyz,"
         "23:59:59.999,9999-12-31 23:59:59.999,65535,1234,9223372036854775807\r\n"
         ",,,,,,,,,,,,\r\n"},
        {{';', "dd.mm.yyyy", "hh:mm:ss.zzz ampm", ','},
         &memory,
         "Str;Day;Flag;Small;Int;Flt;Money;Raw;Clock;Stamp;Wd;Var;Large\r\n"
         "\"He said \"\"hi\"\", then; left\";01.01.0001;False;-32768;-2147483648;-1,25E-7;"
         "-922337203685477,58;ab;12:00:00.000 AM;01.01.0001 12:00:00.001 AM;0;v;"
         "-9223372036854775808\r\n"
         "\"  it's\";31.12.9999;True;32767;2147483647;1,5E300;922337203685477,58;wxyz;"
         "11:59:59.999 PM;31.12.9999 11:59:59.999 PM;65535;1234;9223372036854775807\r\n"
         ";;;;;;;;;;;;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        for (const char* name : {"Source", "Target"}) {
            auto create = NewCursor(name, c.Database);
            create->Exclusive = true;
            TTableDefinition definition = EveryTypeDefinition();
            create->CreateTable(definition, {}, true);
        }
        auto source = OpenCursor("Source", c.Database);
        Bytes record(static_cast<std::size_t>(source->GetRecordBufferSize()));
        for (const bool highest : {false, true}) {
            FillEveryType(*source, record, highest, false);
            source->AppendRecord(record.data(), true, false, false, false, true);
        }
        FillEveryType(*source, record, false, true);
        source->AppendRecord(record.data(), true, false, false, false, true);

        EXPECT_EQ(Export(*source, "every.txt", ColumnsOf(*source), true, c.Options), 3);
        EXPECT_EQ(FileText(dir.file("every.txt")), c.Text);

        auto target = OpenCursor("Target", c.Database);
        EXPECT_EQ(target->ImportTable(dir.file("every.txt"), c.Options.Delimiter, {},
                                      c.Options.DateFormat, c.Options.TimeFormat,
                                      c.Options.DecimalSeparator, true, false),
                  3);
        EXPECT_EQ(FieldBytes(*target), FieldBytes(*source));
    }
}

// Malformed files: the error's code, message, line and column; the records of
// the lines before it stay in the table, and the cursor sees them.
TEST_F(ImportExportTest, MalformedFilesFailWhereTheFaultIs) {
    const std::string wide = [] {
        std::string header = "ID";
        for (int i = 1; i < 1025; ++i) header += ",ID";
        return header + "\r\n";
    }();
    struct Case {
        std::string Text;
        bool Headers;
        std::uint16_t Code;
        std::string Detail;  // the tokenizer's text, for 11309
        std::int32_t Line, Column;
        std::int32_t Kept;
    } cases[] = {
        {"1,a,2,2024-01-31\r\n2,b,x,2024-02-01\r\n", false, VOVIDA_IMPORTERROR,
         "Invalid expression x found", 2, 5, 1},
        {"1,a,2,31/01/2024\r\n", false, VOVIDA_IMPORTERROR, "Invalid expression 31/01/2024 found",
         1, 7, 0},
        {"1,a\r\n2,b\r3,c\r\n", false, VOVIDA_IMPORTERROR, "Expected \n but instead found 3", 2, 5,
         1},
        {"1,a\r\n2,b\r", false, VOVIDA_IMPORTERROR, "Missing \n", 2, 5, 1},
        {"1,a,2,2024-01-31,9\r\n", false, VOVIDA_IMPORTERROR, "Invalid number of fields", 1, 18, 0},
        {"1,\"open\r\n", false, VOVIDA_IMPORTERROR, "Expected \" but instead found \"ope", 1, 3, 0},
        {std::string("1,a\r\n2,b", 8) + std::string(1, '\0') + "c\r\n", false, VOVIDA_IMPORTERROR,
         "Invalid expression  found", 2, 4, 1},
        {",,\r\n1,2\r\n", true, VOVIDA_IMPORTERROR, "No fields specified", 1, 3, 0},
        {"id,NAME\r\n1,a\r\n2,b,3\r\n", true, VOVIDA_IMPORTERROR, "Invalid number of fields", 3, 5,
         1},
        {wide, true, VOVIDA_IMPORTERROR, "Invalid number of fields", 1, 3073, 0},
        {"1,a\r\n1,b\r\n", false, VOVIDA_KEYVIOL, "", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.substr(0, 40));
        NewLedger();

        const EVOVIDAEngineError e = Caught([&] { ImportLedger(c.Text, c.Headers); });
        EXPECT_EQ(e.ErrorCode, c.Code);
        if (c.Code == VOVIDA_IMPORTERROR) {
            EXPECT_EQ(std::string(e.what()),
                      "VOVIDA Engine Error # 11309 An error occurred during the import into the "
                      "table 'Ledger' - " +
                          c.Detail + " in import data");
            EXPECT_EQ(e.Line, c.Line);
            EXPECT_EQ(e.Column, c.Column);
        }
        EXPECT_EQ(ledger->GetRecordCount(), c.Kept);
        EXPECT_EQ(LedgerRows().size(), static_cast<std::size_t>(c.Kept));
    }
}

// Pins the byte-order mark read as part of the first value: the UTF-8 mark a
// spreadsheet program writes at the start of its text is left out, whatever
// follows it (a value, a quoted one, a header line, a line end); only at the
// file's start, not on a later line nor at a later chunk's start; a fault on
// the first line is placed by the columns after it.
TEST_F(ImportExportTest, AByteOrderMarkAtTheStartIsNoPartOfTheFirstValue) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string Text;
        bool Headers;
        std::vector<std::string> Rows;
    } cases[] = {
        {bom + "9001,a,10\r\n9002,b,20\r\n", false, {"9001|a|10", "9002|b|20"}},
        {bom + "\"9001\",\"a\",10\r\n", false, {"9001|a|10"}},
        {bom + "'9001','a',10\n", false, {"9001|a|10"}},
        {bom + "ID,Name,Amount\r\n9001,a,10\r\n", true, {"9001|a|10"}},
        {bom + "\r\n9001,a,10", false, {"9001|a|10"}},
        {bom, false, {}},
        {"9001,a,10", false, {"9001|a|10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        NewLedger();
        EXPECT_EQ(ImportLedger(c.Text, c.Headers), static_cast<std::int32_t>(c.Rows.size()));
        EXPECT_EQ(LedgerRows(), c.Rows);
    }

    NewLedger();
    const EVOVIDAEngineError first = Caught([&] { ImportLedger(bom + "1,a,x\r\n"); });
    EXPECT_EQ(first.Detail, "Invalid expression x found in import data");
    EXPECT_EQ(first.Line, 1);
    EXPECT_EQ(first.Column, 5);
    NewLedger();
    const EVOVIDAEngineError later = Caught([&] { ImportLedger(bom + "1,a,1\r\n" + bom + "2,b,2\r\n"); });
    EXPECT_EQ(later.Detail, "A character outside Windows-1252 (Western European) text found in import data");
    EXPECT_EQ(later.Line, 2);
    EXPECT_EQ(LedgerRows(), std::vector<std::string>{"1|a|1"});

    // Past the first chunk a mark at a chunk's start is the file's text: the
    // first chunk (mark included) ends with a whole line, the second starts
    // with a mark.
    NewLedger();
    std::string text = bom;
    int id = 1;
    while (65536 - text.size() > 27) text += std::to_string(id++) + ",\"nnnnn\",1\n";
    const std::string head = std::to_string(id) + ",\"", tail = "\",1\n";
    const std::size_t filler = 65536 - text.size() - head.size() - tail.size();
    ASSERT_LE(filler, 20u);
    text += head + std::string(filler, 'f') + tail;
    ASSERT_EQ(text.size(), 65536u);
    const EVOVIDAEngineError crossing = Caught([&] { ImportLedger(text + bom + "99999,z,1\n"); });
    EXPECT_EQ(crossing.Detail, "A character outside Windows-1252 (Western European) text found in import data");
    EXPECT_EQ(crossing.Line, id + 1);
    EXPECT_EQ(crossing.Column, 1);
}

// Pins a spreadsheet's "CSV UTF-8" file imported as mojibake ("CafÃ©"), with
// or without its byte-order mark: a file that starts with a UTF-8 mark is
// UTF-8; a file without one is UTF-8 when all its bytes are well-formed UTF-8
// holding a sequence of several bytes (anywhere in the file, also after the
// first chunk), else Windows-1252. UTF-8 is brought into Windows-1252 (an
// accent written apart joined to its letter); a line with a character the
// code page lacks, or with bytes that are no UTF-8 after a mark, is refused by
// its number, as any other fault, after the lines before it; a UTF-16 file is
// named as such. Every case is played and reported, whatever an earlier one
// did. What an export writes, the import reads back.
TEST_F(ImportExportTest, TheTextOfAFileIsReadInItsOwnEncoding) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string outside = "A character outside Windows-1252 (Western European) text found in import data";
    const std::string cyrillic = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xA1\xD1\x87\xD1\x91\xD1\x82";  // Иван Счёт
    // ASCII lines to just past the first chunk of 64 KiB, and to one byte
    // short of it, so that the next byte is the chunk's last.
    std::string pastChunk, toChunkEnd;
    for (int id = 100; pastChunk.size() < 66000; ++id) pastChunk += std::to_string(id) + ",plain line,1\n";
    for (int id = 1000; toChunkEnd.size() < 65535 - 40; ++id) toChunkEnd += std::to_string(id) + ",padding,1\n";
    toChunkEnd += std::string(65535 - toChunkEnd.size() - 7, ' ') + "\n99999,";  // "é" from byte 65535 on
    struct Case {
        std::string What;
        std::string Text;
        std::vector<std::string> Rows;  // when refused, those before the line refused (first and last compared)
        std::string Detail = {};
        std::int32_t Line = 0;
    } cases[] = {
        {"marked UTF-8", bom + "1,Caf\xC3\xA9 Cr\xC3\xA8me,10\r\n2,\"\xC3\x89t\xC3\xA9, \xE2\x82\xAC\",20\r\n",
         {"1|Caf\xE9 Cr\xE8me|10", "2|\xC9t\xE9, \x80|20"}},
        {"marked UTF-8, accent apart", bom + "1,Donne\xCC\x81" "es,1\n", {"1|Donn\xE9" "es|1"}},
        {"Windows-1252", "1,Caf\xE9,1\n", {"1|Caf\xE9|1"}},
        {"unmarked UTF-8", "9121,Caf\xC3\xA9 Cr\xC3\xA8me,1\r\n", {"9121|Caf\xE9 Cr\xE8me|1"}},
        {"unmarked UTF-8, accent apart", "1,Donne\xCC\x81" "es,1\n", {"1|Donn\xE9" "es|1"}},
        {"unmarked UTF-8, euro sign", "1,5 \xE2\x82\xAC,1\n", {"1|5 \x80|1"}},
        {"unmarked Cyrillic", "1,a,1\n2," + cyrillic + ",2\n", {"1|a|1"}, outside, 2},
        {"marked Cyrillic", bom + "1,a,1\n2," + cyrillic + ",2\n", {"1|a|1"}, outside, 2},
        {"marked, Chinese after a blank line", bom + "1,a,1\r\n\r\n3,\xE4\xB8\xAD,3\r\n4,b,4\r\n", {"1|a|1"}, outside, 3},
        {"UTF-8 and Windows-1252 mixed: Windows-1252", "1,Caf\xC3\xA9,1\n2,Cr\xE8me,2\n",
         {"1|Caf\xC3\xA9|1", "2|Cr\xE8me|2"}},
        {"a Windows-1252 byte cut short at the end", "1,Caf\xC3\xA9,1\n2,x\xC3", {"1|Caf\xC3\xA9|1", "2|x\xC3|"}},
        {"UTF-8 only after the first chunk", pastChunk + "99999,Caf\xC3\xA9,2\n", {"100|plain line|1", "99999|Caf\xE9|2"}},
        {"Windows-1252 only after the first chunk", "1,Caf\xC3\xA9,1\n" + pastChunk + "99999,Cr\xE8me,2\n",
         {"1|Caf\xC3\xA9|1", "99999|Cr\xE8me|2"}},
        {"UTF-8 cut between two pieces", toChunkEnd + "\xC3\xA9t\xC3\xA9,3\n", {"1000|padding|1", "99999|\xE9t\xE9|3"}},
        {"marked, no UTF-8", bom + "1,Caf\xE9,1\n", {}, "Text that is no UTF-8 after a UTF-8 byte-order mark found in import data", 1},
        {"UTF-16 little-endian", std::string("\xFF\xFE" "1\0,\0a\0", 9), {}, "Unreadable UTF-16 (Unicode) text found in import data", 1},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0" "1\0,\0a", 9), {}, "Unreadable UTF-16 (Unicode) text found in import data", 1},
        // A UTF-16 file without its mark was read as Windows-1252: "Invalid
        // expression  found", no word of UTF-16.
        {"UTF-16 little-endian without a mark", std::string("1\0,\0C\0a\0f\0\xE9\0,\0" "1\0\r\0\n\0", 20), {},
         "Unreadable UTF-16 (Unicode) text found in import data", 1},
        {"UTF-16 big-endian without a mark", std::string("\0" "1\0,\0a\0,\0" "1\0\n", 12), {},
         "Unreadable UTF-16 (Unicode) text found in import data", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::int32_t imported = -1;
        std::string detail = "(nothing refused)";
        std::int32_t line = 0;
        try {
            NewLedger();
            imported = ImportLedger(c.Text);
        } catch (const EVOVIDAEngineError& e) {
            detail = e.Detail;
            line = e.Line;
            EXPECT_EQ(e.ErrorCode, VOVIDA_IMPORTERROR) << e.what();
        } catch (const std::exception& e) {
            detail = e.what();
        }
        if (c.Detail.empty()) {
            EXPECT_EQ(detail, "(nothing refused)");
        } else {
            EXPECT_EQ(detail, c.Detail);
            EXPECT_EQ(line, c.Line);
        }
        std::vector<std::string> rows;
        try {
            rows = LedgerRows();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the rows can't be read: " << e.what();
        }
        if (c.Detail.empty()) EXPECT_EQ(imported, static_cast<std::int32_t>(rows.size()));
        // Long files: their first and last rows.
        if (rows.size() > 2 && c.Rows.size() == 2) rows = {rows.front(), rows.back()};
        EXPECT_EQ(rows, c.Rows);
    }
    // A marked UTF-8 file of many chunks: the lines after the first chunk are
    // read as UTF-8 too, and numbered on.
    NewLedger();
    std::string text = bom;
    int id = 1;
    const std::string summers = "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9";
    while (text.size() < 66000) text += std::to_string(id++) + ",\"" + summers + "\",1\n";
    EXPECT_EQ(ImportLedger(text), id - 1);
    EXPECT_EQ(LedgerRows().back(), std::to_string(id - 1) + "|\xE9t\xE9 \xE9t\xE9 \xE9t\xE9 \xE9t\xE9|1");
    for (const std::string& mark : {bom, std::string()}) {
        SCOPED_TRACE(mark.empty() ? "unmarked" : "marked");
        NewLedger();
        const EVOVIDAEngineError late = Caught([&] { ImportLedger(std::string(text.substr(3)).insert(0, mark) + "0,\xD0\x96,1\n"); });
        EXPECT_EQ(late.Detail, outside);
        EXPECT_EQ(late.Line, id);
        EXPECT_EQ(LedgerRows().size(), static_cast<std::size_t>(id - 1));
    }

    // Export and import again: the text as it was.
    NewLedger();
    ImportLedger("1,\"Caf\xE9 \"\"Cr\xE8me\"\"\",10\r\n2,\xC9t\xE9 \x80,20\r\n");
    const std::vector<std::string> before = LedgerRows();
    Export(*ledger, "out.txt", ColumnsOf(*ledger, {"ID", "Name", "Amount"}));
    const std::string exported = FileText(dir.file("out.txt"));
    NewLedger();
    ImportLedger(exported);
    EXPECT_EQ(LedgerRows(), before);
}

// Lines ended by CR LF or LF alone, a last line without an end, blank lines, and
// lines with fewer values or empty ones, which keep the defaults.
TEST_F(ImportExportTest, LineEndsAndMissingValues) {
    struct Case {
        const char* Text;
        std::vector<std::string> Rows;
    } cases[] = {
        {"1,a,10\n2,b,20\n", {"1|a|10", "2|b|20"}},
        {"1,a,10\r\n2,b,20\n3,c,30", {"1|a|10", "2|b|20", "3|c|30"}},
        {"\r\n\n1,a,10\r\n   \r\n\r\n2,b,20\r\n\r\n", {"1|a|10", "2|b|20"}},
        {"1,,10\r\n2\r\n3,\"\",\r\n", {"1|none|10", "2|none|", "3||"}},
        {" 4 , 'x, y' ,\" 40 \"\r\n", {"4|x, y|40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        NewLedger();
        EXPECT_EQ(ImportLedger(c.Text), static_cast<std::int32_t>(c.Rows.size()));
        EXPECT_EQ(LedgerRows(), c.Rows);
    }
}

// A header line names the columns in its own order and case; a list of columns
// given along with it is not used; an unknown name is 9985 naming it.
TEST_F(ImportExportTest, HeaderLineNamesTheColumns) {
    dir.write("in.txt", "AMOUNT , name,Id\r\n7,x,1\r\n");
    EXPECT_EQ(ledger->ImportTable(dir.file("in.txt"), ',', ColumnsOf(*ledger, {"Posted"}),
                                  "yyyy-mm-dd", "hh:mm", '.', true, false),
              1);
    EXPECT_EQ(LedgerRows(), std::vector<std::string>{"1|x|7"});

    const EVOVIDAEngineError e = Caught([&] { ImportLedger("ID,Price\r\n2,3\r\n", true); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_OUTOFRANGE);
    EXPECT_EQ(e.FieldName, "Price");
    EXPECT_EQ(LedgerRows().size(), 1u);
}

// Columns without a name are skipped; without any column and without a header
// the import refuses at once.
TEST_F(ImportExportTest, SkippedColumnsAndNoColumns) {
    std::vector<TFieldDefinition> columns = ColumnsOf(*ledger, {"ID", "Name", "Amount"});
    columns[1] = TFieldDefinition();
    EXPECT_EQ(Import(*ledger, "1,skipped,5\r\n", columns), 1);
    EXPECT_EQ(LedgerRows(), std::vector<std::string>{"1|none|5"});

    const EVOVIDAEngineError e = Caught([&] { Import(*ledger, "2,b\r\n", {}); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_IMPORTERROR);
    EXPECT_EQ(e.Detail, "No fields specified in import data");
    EXPECT_EQ(e.Line, 1);
    EXPECT_EQ(e.Column, 1);
}

// A value is cut to 512 characters before it is converted: 600 zeros and a 7 read
// as 0, 500 zeros and a 7 as 7.
TEST_F(ImportExportTest, ValuesAreCutTo512Characters) {
    const std::string text =
        std::string(600, '0') + "7,a,1\r\n" + std::string(500, '0') + "7,b,2\r\n";
    EXPECT_EQ(ImportLedger(text), 2);
    EXPECT_EQ(LedgerRows(), (std::vector<std::string>{"0|a|1", "7|b|2"}));
}

// A memo column exports as an empty value and imports as null.
TEST_F(ImportExportTest, MemoColumnsCarryNoText) {
    CreateTable(MakeDefinition({MakeField("ID", kTypeInteger),
                                MakeField("Notes", kTypeBlob, 0, kSubtypeMemo)}),
                "Notes");
    auto notes = OpenCursor("Notes");
    Bytes record(static_cast<std::size_t>(notes->GetRecordBufferSize()));
    notes->InitRecordBuffer(record.data());
    const std::int32_t id = 1;
    notes->WriteFieldValue(1, record.data(), false, false, &id);
    notes->OpenBlob(2, record.data(), true, false, bmReadWrite);
    notes->WriteBlob(2, record.data(), false, 5, "hello", 0);
    notes->AppendRecord(record.data(), true, false, false, false, true);

    EXPECT_EQ(Export(*notes, "notes.txt", ColumnsOf(*notes)), 1);
    EXPECT_EQ(FileText(dir.file("notes.txt")), "1,\r\n");

    EXPECT_EQ(Import(*notes, "2,some text\r\n", ColumnsOf(*notes)), 1);
    notes->SetToBegin();
    notes->GetNextRecord(record.data());
    notes->GetNextRecord(record.data());
    bool isNull = false;
    std::int32_t read = 0;
    notes->ReadFieldValue(1, record.data(), isNull, &read);
    EXPECT_EQ(read, 2);
    notes->ReadFieldValue(2, record.data(), isNull, nullptr);
    EXPECT_TRUE(isNull);
}

// An empty file adds nothing and reports 100 once; an empty table exports its
// header line only, also reporting 100 once.
TEST_F(ImportExportTest, EmptyFileAndEmptyTable) {
    EXPECT_EQ(ImportLedger(""), 0);
    EXPECT_EQ(progress, std::vector<std::int32_t>{100});

    progress.clear();
    EXPECT_EQ(Export(*ledger, "out.txt", ColumnsOf(*ledger, {"Amount", "ID"}), true), 0);
    EXPECT_EQ(FileText(dir.file("out.txt")), "Amount,ID\r\n");
    EXPECT_EQ(progress, std::vector<std::int32_t>{100});
}

// A file of several chunks, its lines crossing the chunk boundaries, imports
// whole with progress rising to 100 once; a fault far into it is reported at its
// line in the file, with the lines before it kept; a line longer than a chunk is
// refused.
TEST_F(ImportExportTest, FilesLargerThanAChunk) {
    // Lines of 20 to 120 bytes: blanks after a quoted value are skipped.
    std::string text;
    std::vector<std::string> rows;
    for (int i = 1; i <= 2000; ++i) {
        const std::string name(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
        text += std::to_string(i) + ",\"" + name + "\"" +
                std::string(static_cast<std::size_t>(i % 83), ' ') + "," + std::to_string(i * 3) +
                ",2024-01-" + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
                (i % 2 ? "\r\n" : "\n");
        rows.push_back(std::to_string(i) + "|" + name + "|" + std::to_string(i * 3));
    }
    ASSERT_GT(text.size(), 2u * 65536);
    EXPECT_EQ(ImportLedger(text), 2000);
    EXPECT_EQ(LedgerRows(), rows);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);

    // Lines of 112 bytes with keys beyond the first file's, a fault on line 1500 in
    // the third chunk.
    std::string second;
    for (int i = 1; i <= 2000; ++i)
        second += std::to_string(10000 + i) + ",\"n\"" + std::string(100, ' ') + "," +
                  (i == 1500 ? "bad" : "1") + "\r\n";
    const EVOVIDAEngineError e = Caught([&] { ImportLedger(second); });
    EXPECT_EQ(e.Detail, "Invalid expression bad found in import data");
    EXPECT_EQ(e.Line, 1500);
    EXPECT_EQ(e.Column, 111);
    EXPECT_EQ(ledger->GetRecordCount(), 2000 + 1499);

    NewLedger();
    const EVOVIDAEngineError tooLong =
        Caught([&] { ImportLedger("1,a,1\r\n2," + std::string(70000, 'x') + ",2\r\n"); });
    EXPECT_EQ(tooLong.Detail, "Invalid expression  found in import data");
    EXPECT_EQ(tooLong.Line, 2);
    EXPECT_EQ(LedgerRows(), std::vector<std::string>{"1|a|1"});
}

// A failed export leaves the earlier file as it was and nothing else behind; a
// complete one replaces it, again leaving nothing else behind.
TEST_F(ImportExportTest, FailedExportLeavesTheEarlierFile) {
    ImportLedger("1,a,10,2024-01-31\r\n2,b,20,2024-02-01\r\n");
    dir.write("out.txt", "earlier");
    const std::set<std::string> before = FolderFiles(dir.path());

    // A stored date that no calendar has.
    Bytes record(static_cast<std::size_t>(ledger->GetRecordBufferSize()));
    ledger->InitRecordBuffer(record.data());
    const std::int32_t id = 3, day = 0;
    ledger->WriteFieldValue(1, record.data(), false, false, &id);
    ledger->WriteFieldValue(4, record.data(), false, false, &day);
    ledger->AppendRecord(record.data(), true, false, false, false, true);

    struct Case {
        std::vector<TFieldDefinition> Columns;
        std::uint16_t Code;
        const char* Detail;
        const char* Field;
    } cases[] = {
        {ColumnsOf(*ledger), VOVIDA_EXPORTERROR, "Error exporting data value", "Posted"},
        {{}, VOVIDA_EXPORTERROR, "No fields specified for export data", ""},
    };
    for (const Case& c : cases) {
        const EVOVIDAEngineError e = Caught([&] { Export(*ledger, "out.txt", c.Columns); });
        EXPECT_EQ(e.ErrorCode, c.Code);
        EXPECT_EQ(e.Detail, c.Detail);
        EXPECT_EQ(e.FieldName, c.Field);
        EXPECT_EQ(FileText(dir.file("out.txt")), "earlier");
        EXPECT_EQ(FolderFiles(dir.path()), before);
    }
    EXPECT_EQ(CodeOf([&] { Export(*ledger, "out.txt", ColumnsOf(*ledger, {"Price"})); }),
              VOVIDA_OUTOFRANGE);

    // A folder that is not there: the error names the file asked for.
    const std::string nowhere = dir.file("missing/out.txt");
    const EVOVIDAEngineError e = Caught([&] {
        ledger->ExportTable(nowhere, ',', ColumnsOf(*ledger, {"ID"}), "", "", '.', false, false);
    });
    EXPECT_EQ(e.TableName, nowhere);

    EXPECT_EQ(Export(*ledger, "out.txt", ColumnsOf(*ledger, {"ID", "Name"})), 3);
    EXPECT_EQ(FileText(dir.file("out.txt")), "1,\"a\"\r\n2,\"b\"\r\n3,\"none\"\r\n");
    EXPECT_EQ(FolderFiles(dir.path()), before);
}

// A file that is not there is 11010 naming it; a read-only cursor refuses before
// reading.
TEST_F(ImportExportTest, MissingFileAndReadOnlyCursor) {
    const std::string missing = dir.file("absent.txt");
    const EVOVIDAEngineError e = Caught(
        [&] { ledger->ImportTable(missing, ',', ColumnsOf(*ledger), "", "", '.', false, false); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_OSENOENT);
    EXPECT_EQ(std::string(e.what()),
              "VOVIDA Engine Error # 11010 Table or backup file '" + missing + "' does not exist");

    auto reader = NewCursor("Ledger");
    reader->ReadOnly = true;
    reader->OpenCursor();
    EXPECT_EQ(CodeOf([&] { Import(*reader, "1,a\r\n", ColumnsOf(*reader)); }), VOVIDA_OSEACCES);
    EXPECT_TRUE(LedgerRows().empty());
}

}  // namespace
