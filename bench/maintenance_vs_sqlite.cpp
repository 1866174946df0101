// Whole-table maintenance: the engine's table operations against what an
// application does with SQLite for the same result, both in one process on the
// same 200,000 rows of a ledger table: an Integer key ID (the primary index), an
// Integer Account, a 40-character Name (index ByName), a currency Amount and a
// Date Day (index ByDay). In this order, on fresh tables:
//   1. import: a comma-separated file of the rows (an ID-ordered ledger export;
//      names in double quotes, some holding quotes and commas; amounts with a
//      decimal point; dates as yyyy-mm-dd) read into the empty table. The engine's
//      ImportTable on a shared cursor inside one transaction; on SQLite the file
//      read and split by the benchmark's own tokenizer (the same grammar: blanks
//      before a value skipped, doubled quotes inside quotes), each value converted
//      (the date to the engine's day number) and inserted by a prepared statement,
//      all in one transaction;
//   2. export: every row in ID order written to a new comma-separated file in the
//      same text. The engine's ExportTable, which writes beside the target, syncs
//      the file and renames it into place; on SQLite a SELECT in ID order whose
//      rows the benchmark writes as the engine does, through a 64 KiB buffer into a
//      file beside the target, synced and renamed into place likewise;
//   3. copy: the table with its indexes into a new table of the same database. The
//      engine's CopyTable (the copy's keys added record by record); on SQLite
//      CREATE TABLE, INSERT INTO ... SELECT and the two CREATE INDEX, in one
//      transaction (indexes after the rows, SQLite's fastest order). The copy is
//      then checked and dropped (untimed);
//   4. delete every twentieth row in one transaction, the holes the next step
//      removes: the engine finds each by its key and deletes it through the shared
//      cursor, SQLite runs a prepared DELETE ... WHERE ID = ? for each;
//   5. rewrite: the engine's OptimizeTable in primary-index order without backup
//      files (a new table written record by record in ID order, its files synced
//      and moved into the old one's place); SQLite's VACUUM (the whole database,
//      here the table and its indexes, rebuilt into a temporary file and copied
//      back through the rollback journal). The engine syncs its new files whatever
//      the session's flush setting, so SQLite's VACUUM runs under synchronous =
//      FULL to be as durable; the SQLite line "VACUUM, synchronous = OFF" shows
//      what the syncs cost it;
//   6. alter: Name widened from 40 to 50 characters, which rebuilds the table. The
//      engine's AlterTable without backup files (a new table, the records converted
//      one by one, its trees written from sorted keys, the files synced and moved
//      into place); on SQLite the table rebuild its documentation gives for a
//      change ALTER TABLE can't make, in one transaction under synchronous = FULL
//      (as durable as the engine's moves): CREATE TABLE of the new form, INSERT ...
//      SELECT, DROP TABLE, ALTER TABLE ... RENAME and the two CREATE INDEX;
//   7. verify: the engine's RepairTable(VerifyOnly) (every record's hash, its key
//      in each index, each index tree walked) against PRAGMA integrity_check (every
//      b-tree page, every row's entries in each index).
// The export, the rewrite and the verification can run again on what they leave
// (a rewritten table is rewritten in full again): each runs kRepeats times and its
// fastest run counts, as the syncs' times vary; the files were just written, so the
// first run finds them in the operating system's cache too. The other writes run
// once (the alter too: each run would rebuild a wider table).
// Checks, untimed: after the import both sides count the rows; both exports equal
// the imported file byte for byte (its size and FNV-1a hash printed); both copies
// hold the rows generated, as does each table after the deletes and again after
// the rewrite; both verifications report the table sound. Any difference is
// printed and the benchmark exits 1.
// Durability and caches are held alike as in filter_vs_sqlite: SQLite's rollback
// journal unsynced (synchronous = OFF) against the engine's default flushing,
// except where the engine syncs on its own (above); the engine's data and index
// caches of the table together as many bytes as SQLite's page cache, at the
// program's settings and at 16 MiB.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "bench/vovida_bench_database.h"
#include "storage/lib/field_types.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;

constexpr std::size_t kRows = 200000;
constexpr std::int32_t kDeleteEvery = 20;  // the rows whose ID is a multiple go
constexpr int kRepeats = 2;                // of the export, the rewrite and the verification
constexpr char kDateFormat[] = "yyyy-mm-dd";
constexpr std::size_t kExportBuffer = 65536;

// The cache configurations, smaller first.
const std::vector<TStoreSettings> kConfigurations = {kProgramCache, {false, 8 * MiB, 8 * MiB}};

// The engine's day number of 1970-01-01 (day 1 is 0001-01-01).
constexpr std::int32_t kUnixEpochDay = 719163;

// The engine's day number of a calendar date (proleptic Gregorian).
std::int32_t DayNumber(std::int32_t Year, std::int32_t Month, std::int32_t Day) {
    Year -= Month <= 2;
    const std::int32_t era = (Year >= 0 ? Year : Year - 399) / 400;
    const std::int32_t yearOfEra = Year - era * 400;
    const std::int32_t dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
    const std::int32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + kUnixEpochDay;
}

// The calendar date of an engine day number as yyyy-mm-dd.
void AppendDate(std::string& Out, std::int32_t DayNumber) {
    const std::int32_t z = DayNumber - kUnixEpochDay + 719468;
    const std::int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int32_t dayOfEra = z - era * 146097;
    const std::int32_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int32_t mp = (5 * dayOfYear + 2) / 153;
    const std::int32_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int32_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int32_t year = yearOfEra + era * 400 + (month <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    Out += text;
}

// One row of the table.
struct TRow {
    std::int32_t ID = 0;
    std::int32_t Account = 0;
    std::string Name;
    double Amount = 0;     // money, two decimals, signed
    std::int32_t Day = 0;  // the engine's day number

    bool operator==(const TRow&) const = default;
};

// The line of Row as both sides write it: values separated by commas, the name in
// double quotes with inner ones doubled, the amount in the general form of 15
// significant digits, the date as yyyy-mm-dd, ended by carriage return and line
// feed.
void AppendLine(std::string& Out, std::int32_t ID, std::int32_t Account, std::string_view Name,
                double Amount, std::int32_t Day) {
    char number[32];
    Out.append(number, std::to_chars(number, number + sizeof number, ID).ptr);
    Out += ',';
    Out.append(number, std::to_chars(number, number + sizeof number, Account).ptr);
    Out += ",\"";
    for (const char c : Name) {
        if (c == '"') Out += '"';
        Out += c;
    }
    Out += "\",";
    Out.append(
        number,
        std::to_chars(number, number + sizeof number, Amount, std::chars_format::general, 15).ptr);
    Out += ',';
    AppendDate(Out, Day);
    Out += "\r\n";
}

// The rows in ID order; the same every run.
std::vector<TRow> MakeRows() {
    static const char* const kParties[] = {
        "Acme Tools",          "O'Neil & Sons",         "Baker \"Fine\" Breads",
        "North, South and Co", "Zeta Logistics",        "Harbor View Hotel",
        "Kim's Kitchen",       "Delta \"Air\" Freight", "Miller, Price & Day",
        "Summit Office",       "Riverside Dental",      "Blue Fern Studio"};
    std::mt19937 random(20250612);
    const std::int32_t firstDay = DayNumber(2021, 1, 1);
    std::vector<TRow> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        TRow& row = rows[i];
        row.ID = static_cast<std::int32_t>(i + 1);
        row.Account = static_cast<std::int32_t>(1000 + random() % 1000);
        char invoice[16];
        std::snprintf(invoice, sizeof invoice, " inv %06u",
                      static_cast<unsigned>(random() % 1000000));
        row.Name = std::string(kParties[random() % std::size(kParties)]) + invoice;
        row.Amount =
            static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100;
        row.Day = firstDay + static_cast<std::int32_t>(random() % 1826);
    }
    return rows;
}

std::string CsvText(const std::vector<TRow>& Rows) {
    std::string text;
    for (const TRow& row : Rows)
        AppendLine(text, row.ID, row.Account, row.Name, row.Amount, row.Day);
    return text;
}

// The FNV-1a hash of a file's bytes.
std::uint64_t Fnv1a(std::string_view Bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : Bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string ReadFile(const std::string& Path) {
    std::FILE* file = std::fopen(Path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + Path);
    std::string bytes;
    char chunk[65536];
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, read);
    std::fclose(file);
    return bytes;
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::FILE* file = std::fopen(Path.c_str(), "wb");
    if (!file || std::fwrite(Bytes.data(), 1, Bytes.size(), file) != Bytes.size())
        throw std::runtime_error("cannot write " + Path);
    std::fclose(file);
}

// A storage engine holding the ledger table in a folder of its own.
class TMaintenanceSide {
  public:
    virtual ~TMaintenanceSide() = default;
    virtual std::string Name() const = 0;
    // Creates the empty table with its indexes in Folder (which exists) and opens
    // it with Settings.
    virtual void Create(const std::string& Folder, const TStoreSettings& Settings) = 0;
    // Reads the comma-separated file Path into the table.
    virtual void Import(const std::string& Path) = 0;
    virtual std::int64_t Count() = 0;
    // Writes every row in ID order to the comma-separated file Path.
    virtual void Export(const std::string& Path) = 0;
    // Copies the table with its indexes into the new table "LedgerCopy".
    virtual void Copy() = 0;
    virtual void DropCopy() = 0;
    // Every row of Table in ID order.
    virtual std::vector<TRow> ReadAll(const std::string& Table) = 0;
    // Deletes the rows of IDs, in one transaction.
    virtual void Delete(const std::vector<std::int32_t>& IDs) = 0;
    // Rewrites the table; Durable: as the engine's rewrite syncs its files.
    virtual void Rewrite(bool Durable) = 0;
    // Widens Name to 50 characters, rebuilding the table as durably as the engine.
    virtual void Alter() = 0;
    // Verifies the table; false with Findings when it is not sound.
    virtual bool Verify(std::string& Findings) = 0;
    virtual void Close() = 0;
};

class TEngineSide final : public TMaintenanceSide {
  public:
    ~TEngineSide() override { Close(); }

    std::string Name() const override { return "VOVIDA"; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        using namespace vovida;
        Database.Open(Folder, Settings);
        Database.CreateTable("Ledger", Definition(40));
        for (const char* name : {"ID", "Account", "Name", "Amount", "Day"}) {
            vovida::TFieldDefinition column;
            column.Name = name;
            Columns.push_back(column);
        }
        OpenShared();
    }

    void Import(const std::string& Path) override {
        Database.InTransaction({"Ledger"}, [&] {
            Shared->ImportTable(Path, ',', Columns, kDateFormat, "", '.', false, false);
        });
    }

    std::int64_t Count() override { return Shared->GetRecordCount(); }

    void Export(const std::string& Path) override {
        Shared->ExportTable(Path, ',', Columns, kDateFormat, "", '.', false, false);
    }

    void Copy() override { Shared->CopyTable("", "LedgerCopy", true, false); }

    void DropCopy() override {
        const auto cursor = Database.NewCursor("LedgerCopy");
        cursor->Exclusive = true;
        cursor->DeleteTable();
    }

    std::vector<TRow> ReadAll(const std::string& Table) override {
        const auto cursor = Database.NewCursor(Table);
        cursor->OpenCursor();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::vector<TRow> rows;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            TRow row;
            bool isNull = false;
            char name[64] = {};
            cursor->ReadFieldValue(kID, record.data(), isNull, &row.ID);
            cursor->ReadFieldValue(kAccount, record.data(), isNull, &row.Account);
            cursor->ReadFieldValue(kName, record.data(), isNull, name);
            row.Name = name;
            cursor->ReadFieldValue(kAmount, record.data(), isNull, &row.Amount);
            cursor->ReadFieldValue(kDay, record.data(), isNull, &row.Day);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Delete(const std::vector<std::int32_t>& IDs) override {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(Shared->GetRecordBufferSize()));
        std::vector<std::uint8_t> record(key.size());
        Database.InTransaction({"Ledger"}, [&] {
            for (const std::int32_t id : IDs) {
                Shared->ClearRecordBuffer(key.data());
                Shared->WriteFieldValue(kID, key.data(), false, false, &id);
                if (!Shared->FindKeyRecord(key.data(), record.data()))
                    throw std::runtime_error("a row to delete is missing");
                Shared->DeleteRecord(record.data(), false);
            }
        });
    }

    // The engine's rewrite is durable whatever it is asked.
    void Rewrite(bool /*Durable*/) override {
        Shared.reset();
        const auto cursor = Database.NewCursor("Ledger");
        cursor->Exclusive = true;
        cursor->OptimizeTable("", true, false);
        OpenShared();
    }

    void Alter() override {
        Shared.reset();
        const auto cursor = Database.NewCursor("Ledger");
        cursor->Exclusive = true;
        vovida::TTableDefinition definition = Definition(50);
        definition.LastAutoIncValue = -1;
        cursor->AlterTable(definition, {}, true, false, false);
        OpenShared();
    }

    bool Verify(std::string& Findings) override {
        Shared.reset();
        const auto cursor = Database.NewCursor("Ledger");
        cursor->Exclusive = true;
        cursor->SetLogEvent([&](const std::string& Line) { Findings += Line + "\n"; });
        const bool sound = cursor->RepairTable(true, false, false, false, false);
        OpenShared();
        return sound;
    }

    void Close() override {
        Shared.reset();
        Database.Close();
    }

  private:
    enum : std::int16_t { kID = 1, kAccount, kName, kAmount, kDay };

    static vovida::TTableDefinition Definition(std::uint16_t NameSize) {
        using namespace vovida;
        return MakeTableDefinition(
            {MakeField("ID", kTypeInteger), MakeField("Account", kTypeInteger),
             MakeField("Name", kTypeString, NameSize),
             MakeField("Amount", kTypeFloat, 0, kSubtypeCurrency), MakeField("Day", kTypeDate)},
            MakeIndex("", kID, true),
            {MakeIndex("ByName", kName, false), MakeIndex("ByDay", kDay, false)});
    }

    void OpenShared() {
        Shared = Database.NewCursor("Ledger");
        Shared->OpenCursor();
    }

    TVovidaBenchDatabase Database;
    std::unique_ptr<vovida::TDataCursor> Shared;    // on "Ledger", in primary-index order
    std::vector<vovida::TFieldDefinition> Columns;  // of the text files, by name
};

// The benchmark's tokenizer of the comma-separated file for SQLite, with the
// engine's grammar: blanks before a value skipped; a value in double quotes, a
// doubled one inside standing for one; else the text up to the next comma or line
// end; a line ended by a line feed, a carriage return before it allowed.
class TCsvReader {
  public:
    explicit TCsvReader(std::string_view Text) : Text(Text) {}

    // The values of the next line into Values (views into the text or into
    // Unquoted); false at the end of the text.
    bool NextLine(std::vector<std::string_view>& Values) {
        Values.clear();
        Unquoted.clear();
        if (At >= Text.size()) return false;
        for (;;) {
            while (At < Text.size() && Text[At] == ' ') ++At;
            if (At < Text.size() && Text[At] == '"') {
                std::size_t start = ++At;
                std::size_t end;
                bool doubled = false;
                for (;;) {
                    end = Text.find('"', At);
                    if (end == std::string_view::npos) throw std::runtime_error("unclosed quote");
                    if (end + 1 < Text.size() && Text[end + 1] == '"') {
                        doubled = true;
                        At = end + 2;
                        continue;
                    }
                    At = end + 1;
                    break;
                }
                if (!doubled) {
                    Values.push_back(Text.substr(start, end - start));
                } else {
                    Unquoted.emplace_back();
                    for (std::size_t i = start; i < end; ++i) {
                        Unquoted.back() += Text[i];
                        if (Text[i] == '"') ++i;
                    }
                    Values.emplace_back();  // set below, once Unquoted stops moving
                    UnquotedAt.push_back(Values.size() - 1);
                }
            } else {
                const std::size_t start = At;
                while (At < Text.size() && Text[At] != ',' && Text[At] != '\r' && Text[At] != '\n')
                    ++At;
                Values.push_back(Text.substr(start, At - start));
            }
            if (At < Text.size() && Text[At] == ',') {
                ++At;
                continue;
            }
            if (At < Text.size() && Text[At] == '\r') ++At;
            if (At < Text.size() && Text[At] != '\n')
                throw std::runtime_error("a line feed missing");
            ++At;
            break;
        }
        for (std::size_t i = 0; i < UnquotedAt.size(); ++i) Values[UnquotedAt[i]] = Unquoted[i];
        UnquotedAt.clear();
        return true;
    }

  private:
    std::string_view Text;
    std::size_t At = 0;
    std::vector<std::string> Unquoted;    // values whose doubled quotes were collapsed
    std::vector<std::size_t> UnquotedAt;  // their places among the values
};

template <class T>
T ParseNumber(std::string_view Text) {
    T value{};
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size())
        throw std::runtime_error("not a number: " + std::string(Text));
    return value;
}

// An engine day number from yyyy-mm-dd.
std::int32_t ParseDate(std::string_view Text) {
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-')
        throw std::runtime_error("not a date: " + std::string(Text));
    return DayNumber(ParseNumber<std::int32_t>(Text.substr(0, 4)),
                     ParseNumber<std::int32_t>(Text.substr(5, 2)),
                     ParseNumber<std::int32_t>(Text.substr(8, 2)));
}

// Writes a new file beside Path, syncs it, renames it to Path and syncs the
// folder, as the engine's export does.
class TSyncedReplaceFile {
  public:
    explicit TSyncedReplaceFile(const std::string& Path) : Path(Path), Temporary(Path + ".new") {
        Handle = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (Handle < 0) throw std::runtime_error("cannot create " + Temporary);
    }
    ~TSyncedReplaceFile() {
        if (Handle >= 0) ::close(Handle);
    }
    TSyncedReplaceFile(const TSyncedReplaceFile&) = delete;
    TSyncedReplaceFile& operator=(const TSyncedReplaceFile&) = delete;

    void Write(std::string_view Bytes) {
        while (!Bytes.empty()) {
            const ssize_t written = ::write(Handle, Bytes.data(), Bytes.size());
            if (written <= 0) throw std::runtime_error("cannot write " + Temporary);
            Bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void Commit() {
        if (::fsync(Handle) != 0) throw std::runtime_error("cannot sync " + Temporary);
        ::close(Handle);
        Handle = -1;
        if (std::rename(Temporary.c_str(), Path.c_str()) != 0)
            throw std::runtime_error("cannot rename " + Temporary);
        const std::string folder = Path.substr(0, Path.find_last_of('/') + 1);
        const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (directory < 0 || ::fsync(directory) != 0)
            throw std::runtime_error("cannot sync " + folder);
        ::close(directory);
    }

  private:
    std::string Path;
    std::string Temporary;
    int Handle = -1;
};

class TSqliteSide final : public TMaintenanceSide {
  public:
    ~TSqliteSide() override { Close(); }

    std::string Name() const override { return "SQLite " SQLITE_VERSION; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        ForcedFlush = Settings.ForcedFlush;
        Db.Open(Folder + "/ledger.db", Settings);
        Db.Execute(CreateSql("Ledger"));
        Db.Execute("CREATE INDEX LedgerName ON Ledger (Name)");
        Db.Execute("CREATE INDEX LedgerDay ON Ledger (Day)");
    }

    void Import(const std::string& Path) override {
        const std::string text = ReadFile(Path);
        TCsvReader reader(text);
        TStatement insert(Db.Get(),
                          "INSERT INTO Ledger (ID, Account, Name, Amount, Day) "
                          "VALUES (?, ?, ?, ?, ?)");
        std::vector<std::string_view> values;
        Db.Execute("BEGIN");
        try {
            while (reader.NextLine(values)) {
                if (values.size() != 5) throw std::runtime_error("not five values on a line");
                sqlite3_bind_int(insert.Get(), 1, ParseNumber<std::int32_t>(values[0]));
                sqlite3_bind_int(insert.Get(), 2, ParseNumber<std::int32_t>(values[1]));
                sqlite3_bind_text(insert.Get(), 3, values[2].data(),
                                  static_cast<int>(values[2].size()), SQLITE_STATIC);
                sqlite3_bind_double(insert.Get(), 4, ParseNumber<double>(values[3]));
                sqlite3_bind_int(insert.Get(), 5, ParseDate(values[4]));
                insert.Step();
                insert.Reset();
            }
        } catch (...) {
            Db.Execute("ROLLBACK");
            throw;
        }
        Db.Execute("COMMIT");
    }

    std::int64_t Count() override {
        TStatement count(Db.Get(), "SELECT COUNT(*) FROM Ledger");
        count.Step();
        return sqlite3_column_int64(count.Get(), 0);
    }

    void Export(const std::string& Path) override {
        TSyncedReplaceFile file(Path);
        TStatement select(Db.Get(),
                          "SELECT ID, Account, Name, Amount, Day FROM Ledger ORDER BY ID");
        std::string text;
        text.reserve(kExportBuffer);
        while (select.Step()) {
            sqlite3_stmt* row = select.Get();
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
            if (text.size() > kExportBuffer - 200) {
                file.Write(text);
                text.clear();
            }
            AppendLine(
                text, sqlite3_column_int(row, 0), sqlite3_column_int(row, 1),
                std::string_view(name, static_cast<std::size_t>(sqlite3_column_bytes(row, 2))),
                sqlite3_column_double(row, 3), sqlite3_column_int(row, 4));
        }
        file.Write(text);
        file.Commit();
    }

    void Copy() override {
        Db.Execute("BEGIN");
        Db.Execute(CreateSql("LedgerCopy"));
        Db.Execute(
            "INSERT INTO LedgerCopy (ID, Account, Name, Amount, Day) "
            "SELECT ID, Account, Name, Amount, Day FROM Ledger");
        Db.Execute("CREATE INDEX LedgerCopyName ON LedgerCopy (Name)");
        Db.Execute("CREATE INDEX LedgerCopyDay ON LedgerCopy (Day)");
        Db.Execute("COMMIT");
    }

    void DropCopy() override { Db.Execute("DROP TABLE LedgerCopy"); }

    std::vector<TRow> ReadAll(const std::string& Table) override {
        TStatement select(
            Db.Get(),
            ("SELECT ID, Account, Name, Amount, Day FROM " + Table + " ORDER BY ID").c_str());
        std::vector<TRow> rows;
        while (select.Step()) {
            TRow row;
            row.ID = sqlite3_column_int(select.Get(), 0);
            row.Account = sqlite3_column_int(select.Get(), 1);
            row.Name = reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), 2));
            row.Amount = sqlite3_column_double(select.Get(), 3);
            row.Day = sqlite3_column_int(select.Get(), 4);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Delete(const std::vector<std::int32_t>& IDs) override {
        TStatement remove(Db.Get(), "DELETE FROM Ledger WHERE ID = ?");
        Db.Execute("BEGIN");
        for (const std::int32_t id : IDs) {
            sqlite3_bind_int(remove.Get(), 1, id);
            remove.Step();
            if (sqlite3_changes(Db.Get()) != 1) {
                Db.Execute("ROLLBACK");
                throw std::runtime_error("a row to delete is missing");
            }
            remove.Reset();
        }
        Db.Execute("COMMIT");
    }

    void Rewrite(bool Durable) override {
        const bool syncChange = Durable && !ForcedFlush;
        if (syncChange) Db.Execute("PRAGMA synchronous = FULL");
        Db.Execute("VACUUM");
        if (syncChange) Db.Execute("PRAGMA synchronous = OFF");
    }

    void Alter() override {
        const bool syncChange = !ForcedFlush;
        if (syncChange) Db.Execute("PRAGMA synchronous = FULL");
        Db.Execute("BEGIN");
        Db.Execute(CreateSql("LedgerNew", "VARCHAR(50)"));
        Db.Execute(
            "INSERT INTO LedgerNew (ID, Account, Name, Amount, Day) "
            "SELECT ID, Account, Name, Amount, Day FROM Ledger");
        Db.Execute("DROP TABLE Ledger");
        Db.Execute("ALTER TABLE LedgerNew RENAME TO Ledger");
        Db.Execute("CREATE INDEX LedgerName ON Ledger (Name)");
        Db.Execute("CREATE INDEX LedgerDay ON Ledger (Day)");
        Db.Execute("COMMIT");
        if (syncChange) Db.Execute("PRAGMA synchronous = OFF");
    }

    bool Verify(std::string& Findings) override {
        TStatement check(Db.Get(), "PRAGMA integrity_check");
        bool sound = true;
        while (check.Step()) {
            const std::string line =
                reinterpret_cast<const char*>(sqlite3_column_text(check.Get(), 0));
            if (line != "ok") {
                sound = false;
                Findings += line + "\n";
            }
        }
        return sound;
    }

    void Close() override { Db.Close(); }

  private:
    static std::string CreateSql(const std::string& Table, const std::string& NameType = "TEXT") {
        return "CREATE TABLE " + Table +
               " (ID INTEGER PRIMARY KEY, Account INTEGER NOT NULL, Name " + NameType +
               " NOT NULL, "
               "Amount REAL NOT NULL, Day INTEGER NOT NULL)";
    }

    TSqliteBenchDatabase Db;
    bool ForcedFlush = false;
};

enum TWorkload : std::size_t {
    wImport,
    wExport,
    wCopy,
    wDelete,
    wRewrite,
    wRewriteUnsynced,  // SQLite alone: VACUUM under synchronous = OFF
    wAlter,
    wVerify,
    kWorkloads
};

// One side of a configuration: its store (closed before its folder goes) and the
// times of its workloads.
struct TSide {
    testsupport::TempDir Folder;
    std::unique_ptr<TMaintenanceSide> Store;
    std::array<double, kWorkloads> Seconds{};
};

// Runs the workloads on both sides with Settings and prints the table. False when
// a side failed or answered otherwise than the checks want.
bool RunConfiguration(const TStoreSettings& Settings, const std::vector<TRow>& Rows,
                      const std::string& Csv, const std::string& CsvPath) {
    std::array<TSide, 2> sides;
    sides[0].Store = std::make_unique<TEngineSide>();
    sides[1].Store = std::make_unique<TSqliteSide>();
    const std::uint64_t csvHash = Fnv1a(Csv);
    std::vector<std::int32_t> deleted;
    std::vector<TRow> kept;
    for (const TRow& row : Rows) {
        if (row.ID % kDeleteEvery == 0)
            deleted.push_back(row.ID);
        else
            kept.push_back(row);
    }

    TSide* current = nullptr;
    bool same = true;
    auto differs = [&](const std::string& What) {
        std::printf("%s: %s\n", current->Store->Name().c_str(), What.c_str());
        same = false;
    };
    auto checkRows = [&](const std::string& Table, const std::vector<TRow>& Want,
                         const std::string& When) {
        for (TSide& side : sides) {
            current = &side;
            const std::vector<TRow> got = side.Store->ReadAll(Table);
            if (got == Want) continue;
            if (got.size() != Want.size()) {
                differs(Table + " " + When + " holds " + Thousands(got.size()) +
                        " rows instead of " + Thousands(Want.size()));
                continue;
            }
            const auto at = std::mismatch(got.begin(), got.end(), Want.begin());
            std::string line;
            AppendLine(line, at.first->ID, at.first->Account, at.first->Name, at.first->Amount,
                       at.first->Day);
            differs(Table + " " + When + ": row " +
                    Thousands(static_cast<std::size_t>(at.first - got.begin()) + 1) + " is " +
                    line.substr(0, line.size() - 2));
        }
    };
    // Runs Body on each side in turn: once, or the fastest of kRepeats.
    auto run = [&](TWorkload Workload, bool Repeated,
                   const std::function<void(TMaintenanceSide&)>& Body) {
        for (TSide& side : sides) {
            current = &side;
            if (!Repeated) {
                side.Seconds[Workload] = Time([&] { Body(*side.Store); });
                continue;
            }
            for (int r = 0; r < kRepeats; ++r) {
                const double seconds = Time([&] { Body(*side.Store); });
                if (r == 0 || seconds < side.Seconds[Workload]) side.Seconds[Workload] = seconds;
            }
        }
    };

    try {
        for (TSide& side : sides) {
            current = &side;
            side.Store->Create(side.Folder.path(), Settings);
        }
        run(wImport, false, [&](TMaintenanceSide& s) { s.Import(CsvPath); });
        for (TSide& side : sides) {
            current = &side;
            const std::int64_t count = side.Store->Count();
            if (count != static_cast<std::int64_t>(Rows.size()))
                differs("the import gave " + Thousands(static_cast<std::size_t>(count)) +
                        " rows instead of " + Thousands(Rows.size()));
        }
        if (!same) return false;

        run(wExport, true,
            [&](TMaintenanceSide& s) { s.Export(current->Folder.file("export.csv")); });
        for (TSide& side : sides) {
            current = &side;
            const std::string exported = ReadFile(side.Folder.file("export.csv"));
            if (exported.size() != Csv.size() || Fnv1a(exported) != csvHash) {
                const auto at =
                    std::mismatch(exported.begin(), exported.end(), Csv.begin(), Csv.end());
                const auto offset = static_cast<std::size_t>(at.first - exported.begin());
                const std::size_t lineStart = exported.rfind('\n', offset) + 1;
                differs("the export (" + Thousands(exported.size()) +
                        " bytes) differs from the file imported (" + Thousands(Csv.size()) +
                        " bytes) at byte " + Thousands(offset) + ", line: " +
                        exported.substr(lineStart, exported.find('\r', lineStart) - lineStart));
            }
        }
        if (!same) return false;

        run(wCopy, false, [](TMaintenanceSide& s) { s.Copy(); });
        checkRows("LedgerCopy", Rows, "after the copy");
        if (!same) return false;
        for (TSide& side : sides) {
            current = &side;
            side.Store->DropCopy();
        }

        run(wDelete, false, [&](TMaintenanceSide& s) { s.Delete(deleted); });
        checkRows("Ledger", kept, "after the deletes");
        if (!same) return false;

        run(wRewrite, true, [](TMaintenanceSide& s) { s.Rewrite(true); });
        checkRows("Ledger", kept, "after the rewrite");
        if (!same) return false;
        current = &sides[1];
        for (int r = 0; r < kRepeats; ++r) {
            const double seconds = Time([&] { sides[1].Store->Rewrite(false); });
            if (r == 0 || seconds < sides[1].Seconds[wRewriteUnsynced])
                sides[1].Seconds[wRewriteUnsynced] = seconds;
        }

        run(wAlter, false, [](TMaintenanceSide& s) { s.Alter(); });
        checkRows("Ledger", kept, "after the alter");
        if (!same) return false;

        run(wVerify, true, [&](TMaintenanceSide& s) {
            std::string findings;
            if (!s.Verify(findings)) differs("the verification found:\n" + findings);
        });
        if (!same) return false;
    } catch (const std::exception& e) {
        std::printf("%s failed: %s\n", current->Store->Name().c_str(), e.what());
        return false;
    }

    std::printf("\n%s rows; %s\n", Thousands(Rows.size()).c_str(), SettingsLine(Settings).c_str());
    const std::string heading =
        "workload (2, 5, 7: fastest of " + std::to_string(kRepeats) + " runs)";
    std::printf("%-56s %10s %10s %7s\n", heading.c_str(), "engine ms", "SQLite ms", "ratio");
    auto line = [&](const std::string& Label, TWorkload Workload) {
        const double engine = sides[0].Seconds[Workload];
        const double sqlite = sides[1].Seconds[Workload];
        std::printf("%-56s %10.1f %10.1f %7.2f\n", Label.c_str(), engine * 1000, sqlite * 1000,
                    engine / sqlite);
    };
    line("1. import the file (" + Thousands(Csv.size()) + " bytes)", wImport);
    std::printf(
        "     engine: ImportTable in a transaction; SQLite: tokenizer + INSERT, one transaction\n");
    line("2. export to a new file, synced", wExport);
    std::printf("     engine: ExportTable; SQLite: SELECT ORDER BY ID + the same text\n");
    line("3. copy with both indexes", wCopy);
    std::printf(
        "     engine: CopyTable; SQLite: CREATE TABLE, INSERT ... SELECT, 2 CREATE INDEX\n");
    line("4. delete every " + std::to_string(kDeleteEvery) + "th row by ID (" +
             Thousands(deleted.size()) + ")",
         wDelete);
    std::printf("     engine: FindKeyRecord + DeleteRecord; SQLite: DELETE WHERE ID = ?\n");
    line("5. rewrite, synced", wRewrite);
    std::printf("     engine: OptimizeTable in ID order, no backup; SQLite: VACUUM (FULL sync)\n");
    std::printf("%-56s %10s %10.1f\n", "   SQLite VACUUM, synchronous = OFF, for reference", "",
                sides[1].Seconds[wRewriteUnsynced] * 1000);
    line("6. alter that rebuilds the table, synced", wAlter);
    std::printf(
        "     engine: AlterTable, no backup; SQLite: CREATE, INSERT SELECT, DROP, RENAME, 2 CREATE "
        "INDEX\n");
    line("7. verify", wVerify);
    std::printf("     engine: RepairTable(VerifyOnly); SQLite: PRAGMA integrity_check\n");
    return true;
}

}  // namespace

// An argument n runs the nth configuration alone (for a profiler).
int main(int argc, char** argv) {
    std::vector<TStoreSettings> configurations = kConfigurations;
    if (argc > 1) {
        const std::size_t n = std::strtoul(argv[1], nullptr, 10);
        if (n < 1 || n > kConfigurations.size()) {
            std::printf("usage: maintenance_vs_sqlite [1-%zu]\n", kConfigurations.size());
            return 2;
        }
        configurations = {kConfigurations[n - 1]};
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TRow> rows = MakeRows();
    const std::string csv = CsvText(rows);
    testsupport::TempDir input;
    const std::string csvPath = input.file("ledger.csv");
    WriteFile(csvPath, csv);
    std::printf("the imported file: %s rows, %s bytes, FNV-1a %016llx\n",
                Thousands(rows.size()).c_str(), Thousands(csv.size()).c_str(),
                static_cast<unsigned long long>(Fnv1a(csv)));
    for (const TStoreSettings& settings : configurations)
        if (!RunConfiguration(settings, rows, csv, csvPath)) return 1;
    std::printf(
        "\nboth exports equal the imported file, both copies, rewritten and altered tables hold the "
        "expected rows, both verifications found the table sound (%.0f s)\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
