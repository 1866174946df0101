// Backup and restore of a database's tables: every file back byte for byte at each
// compression level, chosen tables only; a backup file that is crafted or cut
// changes nothing; a table in use here or in another process stays as it is; a
// backup taken while another process writes is consistent; a restore killed at any
// change leaves each table as it was or as restored.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "storage/lib/date_time.h"
#include "storage/lib/little_endian.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;

// The order counts: the info test's expected list is built by walking this vector, while a backup
// lists its tables in the order given to it. Notes alone has a BLOB file, so a folder with the
// three tables holds seven table files.
const std::vector<std::string> kThreeTables = {"Alpha", "Notes", "Gamma"};

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell the two apart checks that the file exists, as TableBytes does.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The files of Folder with their bytes; the lock file is left out (opening a table
// numbers it there).
std::map<std::string, std::string> FolderBytes(const std::string& Folder) {
    // The walk does not go into subfolders: one shows up under its name, without the files inside
    // it. A new subfolder therefore still counts as a difference when two of these maps are
    // compared.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "vovida.lck") files[name] = FileBytes(entry.path().string());
    }
    return files;
}

// The files of Folder's table Table (data, index and, when there is one, BLOB).
std::map<std::string, std::string> TableBytes(const std::string& Folder, const std::string& Table) {
    // A file that is not there gets no entry at all, so SameFiles reports a lost or extra .blb as
    // a difference instead of taking it for an empty file.
    std::map<std::string, std::string> files;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
        const std::string path = Folder + "/" + Table + extension;
        if (fs::exists(path)) files[Table + extension] = FileBytes(path);
    }
    return files;
}

// Whether two sets of files are equal, naming the files that differ when not.
::testing::AssertionResult SameFiles(const std::map<std::string, std::string>& A,
                                     const std::map<std::string, std::string>& B) {
    // The first loop finds files that B lacks or holds with other bytes, the second just those
    // that A lacks, so a differing file is named once. The count comes before at(), which throws
    // for a name that is not there.
    std::string differing;
    for (const auto& [name, bytes] : A)
        if (!B.count(name) || B.at(name) != bytes) differing += " " + name;
    for (const auto& [name, bytes] : B)
        if (!A.count(name)) differing += " " + name;
    if (differing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files differ:" << differing;
}

// Makes "Alpha" and "Gamma" (Integer ID and Amount) and "Notes" (ID and a memo of
// some 150 KB, so that its BLOB file is several copy pieces) in Database; Seed
// varies what they hold.
void FillTables(TDataDirectory& Database, std::int32_t Seed) {
    // The creating cursor has the table exclusively and goes away when the lambda returns, before
    // a second cursor opens the same table to fill it.
    auto create = [&](const std::string& Name, TTableDefinition Definition) {
        TDataCursor cursor(Database);
        cursor.SetTableName(Name);
        cursor.Exclusive = true;
        cursor.CreateTable(Definition, {}, false);
    };
    auto items = MakeDefinition({MakeField("ID", kTypeInteger), MakeField("Amount", kTypeInteger)});
    // Both the number of records and the amounts depend on Seed: Seed 1 gives Alpha 4 and Gamma 8
    // records, Seed 2 gives 5 and 7, and record 3 holds Amount 3 or 6. Old and restored files of a
    // table therefore cannot be equal by chance.
    for (const auto& [name, count] : {std::pair<std::string, std::int32_t>{"Alpha", 3 + Seed},
                                      std::pair<std::string, std::int32_t>{"Gamma", 9 - Seed}}) {
        create(name, items);
        TDataCursor cursor(Database);
        cursor.SetTableName(name);
        cursor.OpenCursor();
        for (std::int32_t n = 1; n <= count; ++n) enginetest::PostItem(cursor, n, n * Seed);
    }
    create("Notes", MakeDefinition({MakeField("ID", kTypeInteger),
                                    MakeField("Notes", kTypeBlob, 0, kSubtypeMemo)}));
    TDataCursor cursor(Database);
    cursor.SetTableName("Notes");
    cursor.OpenCursor();
    // With Seed 1 the memo is 75000 letters b, the digit 1 or 2, then 75000 letters z, which is
    // 150001 bytes; Seed 2 starts it with c. The long runs are what lets the level test expect a
    // much smaller file at level 6.
    for (std::int32_t n = 1; n <= 2; ++n) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.GetRecordBufferSize()));
        cursor.InitRecordBuffer(record.data());
        const std::int32_t id = n * Seed;
        cursor.WriteFieldValue(1, record.data(), false, false, &id);
        const std::string memo = std::string(75000, static_cast<char>('a' + Seed)) +
                                 std::to_string(n) + std::string(75000, 'z');
        // The order matters: the BLOB is opened through the record buffer, its whole text is
        // written at offset 0, and then the record that refers to it is appended from the same
        // buffer.
        cursor.OpenBlob(2, record.data(), true, false, bmReadWrite);
        cursor.WriteBlob(2, record.data(), false, static_cast<std::int32_t>(memo.size()),
                         memo.data(), 0);
        cursor.AppendRecord(record.data(), false, false, false, false, true);
    }
}

// The ID and Amount of every record of an "Items" table, in RecordID order.
std::vector<std::pair<std::int32_t, std::int32_t>> ReadItems(TDataCursor& Cursor) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.SetToBegin();
    // The loop ends at the first result other than 0, so an error looks like the end of the table.
    // Callers have to check how many rows came back, as the consistency test does.
    while (Cursor.GetNextRecord(record.data()) == 0) {
        bool isNull = false;
        std::int32_t id = 0;
        std::int32_t amount = 0;
        Cursor.ReadFieldValue(1, record.data(), isNull, &id);
        Cursor.ReadFieldValue(2, record.data(), isNull, &amount);
        rows.emplace_back(id, amount);
    }
    return rows;
}

// A backup file written byte by byte, for files that no backup writes.
class TCraftedBackup {
  public:
    // Lays down the fixed start of the file: the raw digest, a 64-bit number, a double of 8 bytes
    // and the description. The caller must go on in the order a restore reads: the number of
    // tables as an Int32, their names, then the file entries of the tables.
    explicit TCraftedBackup(const TMD5Digest& Digest) : Bytes(Digest.begin(), Digest.end()) {
        Int64(42600);
        std::uint8_t when[8];
        PutLEDouble(when, 45000.5);
        Bytes.insert(Bytes.end(), when, when + 8);
        Text("crafted");
    }
    // One length byte and then the characters, with no terminator: "Alpha" takes 6 bytes. Value
    // may have at most 255 bytes, since the cast keeps just the low eight bits of the size.
    void Text(const std::string& Value) {
        Bytes.push_back(static_cast<std::uint8_t>(Value.size()));
        Bytes.insert(Bytes.end(), Value.begin(), Value.end());
    }
    void Int32(std::int32_t Value) {
        std::uint8_t raw[4];
        PutLE32(raw, static_cast<std::uint32_t>(Value));
        Bytes.insert(Bytes.end(), raw, raw + 4);
    }
    void Int64(std::int64_t Value) {
        std::uint8_t raw[8];
        PutLE64(raw, static_cast<std::uint64_t>(Value));
        Bytes.insert(Bytes.end(), raw, raw + 8);
    }
    // A file entry: its name, the BLOB field count for a data file, the size and a
    // plain image of Contents.
    void File(const std::string& Name, const std::string& Contents, bool Data) {
        // The fields must come in this order. An index entry goes straight from its name to the
        // size, because the BLOB field count belongs to data files; it is 0 here, which suits
        // Alpha, a table without BLOB fields.
        Text(Name);
        if (Data) Int32(0);
        Int64(static_cast<std::int64_t>(Contents.size()));
        Bytes.insert(Bytes.end(), Contents.begin(), Contents.end());
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read as soon as this returns.
    void WriteTo(const std::string& Path) const {
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()),
                   static_cast<std::streamsize>(Bytes.size()));
    }

  private:
    std::vector<std::uint8_t> Bytes;
};

// A started engine; the source folder's database holds the three tables, the
// target folder's (another session) its own older three.
class DirectoryBackupTest : public ::testing::Test {
  protected:
    // The handlers are set after the tables are filled, so lines starts out without anything
    // logged by the filling. Both databases log to the same list, which is why tests clear it
    // before the call they look at.
    void SetUp() override {
        FillTables(*source.Database, 1);
        FillTables(*target.Database, 2);
        target.Database->SetLogHandler([this](const std::string& Line) { lines.push_back(Line); });
        source.Database->SetLogHandler([this](const std::string& Line) { lines.push_back(Line); });
    }
    std::string Source() const { return dir.file("source"); }
    std::string Target() const { return dir.file("target"); }
    // Whether a log line holds every one of Pieces.
    bool Logged(const std::vector<std::string>& Pieces) const {
        // The pieces must stand together in a single line, in any order. A message about Alpha in
        // one line and an error code in another do not count as a match.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& Line) {
            return std::all_of(Pieces.begin(), Pieces.end(), [&](const std::string& Piece) {
                return Line.find(Piece) != std::string::npos;
            });
        });
    }

    // Members are made in the order they are declared, and this order is needed: the folders must
    // exist and the engine must be started before source and target open their databases. On the
    // way out the engine goes before dir.
    TempDir dir;
    // This member is there for its initializer, which makes both folders at the right moment,
    // before the databases further down are opened on them.
    bool made =
        fs::create_directories(dir.file("source")) && fs::create_directories(dir.file("target"));
    enginetest::TStartedEngine started;
    enginetest::TSessionDatabase source{started.Engine, dir.file("source")};
    enginetest::TSessionDatabase target{started.Engine, dir.file("target")};
    std::vector<std::string> lines;
};

// Takes the tables around a full circle: folder to backup file to an empty folder at two levels,
// then from the level 6 file into the in-memory database, from there into a new backup, and back
// to a folder. At each stop the bytes must equal those of the source folder.
TEST_F(DirectoryBackupTest, EveryLevelRestoresEveryFileByteForByte) {
    std::map<int, std::uintmax_t> sizes;
    for (const std::uint8_t level : {0, 6}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string file = dir.file("level" + std::to_string(level) + ".vbk");
        ASSERT_TRUE(source.Database->Backup(file, "All three", kThreeTables, level));
        sizes[level] = fs::file_size(file);

        const std::string folder = dir.file("restored" + std::to_string(level));
        fs::create_directories(folder);
        TDataDirectory* restored =
            source.Session->OpenDatabase("Restored", folder, false, false, false);
        std::vector<std::pair<std::string, std::uint16_t>> progress;
        // The handler holds a reference to progress, which lives for one pass of the loop. The
        // database is closed at the end of the pass, before progress goes out of scope.
        restored->SetProgressHandler([&](const std::string& Text, std::uint16_t Percent) {
            progress.emplace_back(Text, Percent);
        });
        ASSERT_TRUE(restored->Restore(file, kThreeTables));
        // Whole folders are compared, not just the named tables, so a side file left behind by the
        // restore would fail here too.
        EXPECT_TRUE(SameFiles(FolderBytes(folder), FolderBytes(Source())));
        // A progress text is the table's name with the kind of file in brackets. The three kinds
        // are looked for at 100 percent, with Notes standing for the BLOBs since it is the one
        // table that has them.
        for (const char* text : {"Alpha (data)", "Alpha (indexes)", "Notes (BLOBs)"})
            EXPECT_NE(std::find(progress.begin(), progress.end(),
                                std::make_pair(std::string(text), std::uint16_t{100})),
                      progress.end())
                << text;
        source.Session->CloseDatabase(restored, false);
    }
    // The memo's runs of one letter shrink.
    EXPECT_LT(sizes[6] * 4, sizes[0]);

    // The in-memory database takes the same files.
    TDataDirectory* memory = source.Session->OpenDatabase("Memory", "", false, false, false);
    ASSERT_TRUE(memory->Restore(dir.file("level6.vbk"), kThreeTables));
    // The names come from the source folder, and the in-memory files are found under the same bare
    // names, without a folder. InMemory has to be set before Open, and the buffer is sized from
    // GetSize before the read fills it.
    for (const auto& [name, bytes] : FolderBytes(Source())) {
        TEngineFile file(started.Engine);
        file.Name = name;
        file.InMemory = true;
        file.Open();
        std::string held(static_cast<std::size_t>(file.GetSize()), '\0');
        file.Seek(0, 0);
        file.Read(held.data(), static_cast<std::int32_t>(held.size()), false);
        // Comparing inside EXPECT_TRUE makes a failure print the file's name instead of two long
        // binary strings.
        EXPECT_TRUE(held == bytes) << name;
    }
    // And gives them back.
    const std::string again = dir.file("restored-again");
    fs::create_directories(again);
    TDataDirectory* restored = source.Session->OpenDatabase("Again", again, false, false, false);
    ASSERT_TRUE(memory->Backup(dir.file("memory.vbk"), "", kThreeTables, 6));
    ASSERT_TRUE(restored->Restore(dir.file("memory.vbk"), kThreeTables));
    EXPECT_TRUE(SameFiles(FolderBytes(again), FolderBytes(Source())));
    source.Session->CloseDatabase(restored, false);
    source.Session->CloseDatabase(memory, false);
}

TEST_F(DirectoryBackupTest, OnlyTheChosenTablesAreWrittenAndRestored) {
    struct TCase {
        std::vector<std::string> BackedUp;  // given to the backup
        std::vector<std::string> Restored;  // given to the restore
        std::set<std::string> Changed;      // the tables that take the backup's files
    };
    // Case 1 shows that a chosen name is matched without regard to case and with its extension
    // dropped: "notes.DAT" picks Notes. In case 2 "alpha" repeats Alpha and must not be stored
    // twice, and the restore names its tables in another order than the file holds them.
    const TCase cases[] = {
        {{"Notes"}, {"Notes"}, {"Notes"}},
        {kThreeTables, {"notes.DAT"}, {"Notes"}},
        {{"Alpha", "Notes", "Gamma", "alpha"}, {"Gamma", "Alpha"}, {"Alpha", "Gamma"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string file = dir.file("case" + std::to_string(i) + ".vbk");
        ASSERT_TRUE(source.Database->Backup(file, "Some", c.BackedUp, 0));
        std::string description;
        double when = 0;
        std::vector<std::string> listed;
        ASSERT_TRUE(target.Database->GetBackupInfo(file, description, when, listed));
        // Built by exact name in the order of kThreeTables, so BackedUp must keep that order too.
        // For case 2 this gives Alpha, Notes, Gamma, with no second entry for "alpha".
        std::vector<std::string> expected;
        for (const std::string& table : kThreeTables)
            if (std::find(c.BackedUp.begin(), c.BackedUp.end(), table) != c.BackedUp.end())
                expected.push_back(table);
        EXPECT_EQ(listed, expected);

        // A database of older tables of its own.
        const std::string folder = dir.file("case" + std::to_string(i));
        fs::create_directories(folder);
        TDataDirectory* database =
            target.Session->OpenDatabase("Case", folder, false, false, false);
        FillTables(*database, 2);
        std::map<std::string, std::map<std::string, std::string>> before;
        // The tables filled with Seed 2 differ from the source's in each case, so the check below
        // can tell a table that was replaced from one that was left alone.
        for (const std::string& table : kThreeTables) before[table] = TableBytes(folder, table);
        ASSERT_TRUE(database->Restore(file, c.Restored));
        for (const std::string& table : kThreeTables)
            EXPECT_TRUE(SameFiles(TableBytes(folder, table), c.Changed.count(table)
                                                                 ? TableBytes(Source(), table)
                                                                 : before[table]))
                << table;
        // Nothing of the restore is left beside the tables.
        EXPECT_EQ(FolderBytes(folder).size(), 7u);
        target.Session->CloseDatabase(database, false);
    }
}

TEST_F(DirectoryBackupTest, InfoGivesDescriptionDateAndTablesOrFalse) {
    const std::string file = dir.file("info.vbk");
    // The backup's date must lie between two readings of the same clock. Equal values are allowed,
    // since the backup may finish within one step of the clock.
    const double before = Now();
    ASSERT_TRUE(source.Database->Backup(file, "Month end", {"Gamma", "Alpha"}, 6));
    const double after = Now();
    std::string description;
    double when = 0;
    // The old entry shows that the list is replaced, not added to. The tables come back in the
    // order given to the backup, Gamma before Alpha, not sorted.
    std::vector<std::string> tables = {"left over"};
    ASSERT_TRUE(target.Database->GetBackupInfo(file, description, when, tables));
    EXPECT_EQ(description, "Month end");
    EXPECT_GE(when, before);
    EXPECT_LE(when, after);
    EXPECT_EQ(tables, (std::vector<std::string>{"Gamma", "Alpha"}));

    dir.write("text.vbk", "this is not a backup file");
    dir.write("empty.vbk", "");
    // Four ways not to be a backup: no file, plain text, no bytes at all, and a real data file of
    // the engine. A false result must also empty the list, so it is given an entry again before
    // each call.
    for (const std::string& other : {dir.file("missing.vbk"), dir.file("text.vbk"),
                                     dir.file("empty.vbk"), Source() + "/Alpha.dat"}) {
        SCOPED_TRACE(other);
        tables = {"left over"};
        EXPECT_FALSE(target.Database->GetBackupInfo(other, description, when, tables));
        EXPECT_TRUE(tables.empty());
    }
}

TEST_F(DirectoryBackupTest, AFailedBackupLeavesNoFileAndAnEarlierOneAsItWas) {
    dir.write("earlier.vbk", "an earlier backup");
    // Taken after earlier.vbk is written, so the closing comparison finds both a new.vbk left by a
    // failed backup and a temporary file under some other name.
    const std::set<std::string> folder = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }();
    for (const std::string& file : {dir.file("earlier.vbk"), dir.file("new.vbk")}) {
        SCOPED_TRACE(file);
        lines.clear();
        // A good table stands before the bad one in both lists. A table that does not exist gives
        // 11010; "Jan..Mar" does not exist either, yet gives 12036, so its name is turned down
        // before the table is looked for.
        EXPECT_FALSE(source.Database->Backup(file, "", {"Alpha", "Missing"}, 6));
        EXPECT_TRUE(Logged({"Error during backup of database " + Source() + " - ", "11010"}));
        lines.clear();
        EXPECT_FALSE(source.Database->Backup(file, "", {"Alpha", "Jan..Mar"}, 6));
        EXPECT_TRUE(Logged({"Error during backup of database " + Source() + " - ", "12036"}));
    }
    EXPECT_EQ(FileBytes(dir.file("earlier.vbk")), "an earlier backup");
    std::set<std::string> now;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        now.insert(entry.path().filename().string());
    EXPECT_EQ(now, folder);
}

// A name read from a backup file becomes a path only as a listed table's own file:
// whatever else a file names, the restore refuses it whole and writes nothing.
TEST_F(DirectoryBackupTest, CraftedNamesAreRefusedAndNothingIsWritten) {
    // The images are real files of the source's Alpha, so a refusal below comes from the names and
    // not from damaged contents.
    const std::string data = FileBytes(Source() + "/Alpha.dat");
    const std::string index = FileBytes(Source() + "/Alpha.idx");
    struct TCase {
        std::vector<std::string> Heads;  // the table names of the head
        std::string DataName;            // the first table's file names
        std::string IndexName;
        bool Sound;  // a file the restore takes
    };
    // Case 0 is the control: its names differ from the head's in case alone and it must be
    // restored, which shows that the crafted layout itself is readable. The others go wrong in one
    // respect or another: a path in the name, a wrong extension, another table's files, an
    // extension in the table name, an empty name, one of 61 letters, and a table listed twice.
    const TCase cases[] = {
        {{"Alpha"}, "ALPHA.DAT", "alpha.idx", true},
        {{"../Alpha"}, "../Alpha.dat", "../Alpha.idx", false},
        {{"Alpha"}, "../Alpha.dat", "Alpha.idx", false},
        {{"sub/Alpha"}, "sub/Alpha.dat", "sub/Alpha.idx", false},
        {{"Alpha"}, "Alpha\\x.dat", "Alpha.idx", false},
        {{"Alpha"}, "Alpha.txt", "Alpha.idx", false},
        {{"Alpha"}, "Alpha.dat", "Alpha.blb", false},
        {{"Alpha"}, "Gamma.dat", "Gamma.idx", false},
        {{"Alpha.dat"}, "Alpha.dat.dat", "Alpha.dat.idx", false},
        {{""}, ".dat", ".idx", false},
        {{std::string(61, 'A')},
         std::string(61, 'A') + ".dat",
         std::string(61, 'A') + ".idx",
         false},
        {{"Alpha", "alpha"}, "Alpha.dat", "Alpha.idx", false},
    };
    // A name such as ../Alpha.dat would land here, one level above the target folder, so this
    // folder is compared as well as the target.
    const std::map<std::string, std::string> outside = FolderBytes(dir.path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        TCraftedBackup crafted(started.Engine.SignatureDigest);
        crafted.Int32(static_cast<std::int32_t>(c.Heads.size()));
        for (const std::string& head : c.Heads) crafted.Text(head);
        crafted.File(c.DataName, data, true);
        crafted.File(c.IndexName, index, false);
        const std::string file = dir.path() + "/crafted/" + std::to_string(i) + ".vbk";
        fs::create_directories(dir.path() + "/crafted");
        crafted.WriteTo(file);

        const std::map<std::string, std::string> before = FolderBytes(Target());
        lines.clear();
        // The names from the head are asked for too. Otherwise a bad name could be passed over as
        // a table nobody chose, and the refusal would not be tested.
        std::vector<std::string> asked = {"Alpha"};
        for (const std::string& head : c.Heads) asked.push_back(head);
        EXPECT_EQ(target.Database->Restore(file, asked), c.Sound);
        if (c.Sound) {
            EXPECT_TRUE(SameFiles(TableBytes(Target(), "Alpha"), TableBytes(Source(), "Alpha")));
            // Case 0 has by now replaced the target's Alpha. The later cases are not disturbed,
            // because before is read afresh in each pass.
            continue;
        }
        EXPECT_TRUE(Logged({"Error during restore of database", "12036"}));
        EXPECT_TRUE(SameFiles(FolderBytes(Target()), before));
        std::map<std::string, std::string> now = FolderBytes(dir.path());
        // The folder of crafted files was made after outside was read, so it is taken out before
        // the two are compared.
        now.erase("crafted");
        EXPECT_TRUE(SameFiles(now, outside));
    }
}

TEST_F(DirectoryBackupTest, ACutBackupLeavesTheTargetAsItWas) {
    for (const std::uint8_t level : {0, 6}) {
        const std::string whole = dir.file("whole" + std::to_string(level) + ".vbk");
        ASSERT_TRUE(source.Database->Backup(whole, "All three", kThreeTables, level));
        const std::string bytes = FileBytes(whole);
        // In the head, after it, in the middle of the images, one byte short.
        for (const std::size_t length :
             {std::size_t{20}, std::size_t{64}, bytes.size() / 2, bytes.size() - 1}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(length) +
                         " bytes");
            dir.write("cut.vbk", bytes.substr(0, length));
            const std::map<std::string, std::string> before = FolderBytes(Target());
            lines.clear();
            EXPECT_FALSE(target.Database->Restore(dir.file("cut.vbk"), kThreeTables));
            EXPECT_TRUE(Logged({"Error during restore of database"}));
            EXPECT_TRUE(SameFiles(FolderBytes(Target()), before));
        }
    }
}

TEST_F(DirectoryBackupTest, ATableInUseIsNotRestoredAndOneTheFileLacksIsLogged) {
    const std::string file = dir.file("two.vbk");
    ASSERT_TRUE(source.Database->Backup(file, "", {"Alpha", "Notes"}, 6));
    // Alpha is open in another session of the process, Notes for a cursor of the
    // restoring database; Gamma is not in the file.
    enginetest::TSessionDatabase other(started.Engine, Target());
    // Two kinds of use are set up, by another session and by the restoring database itself. Both
    // must be refused with the same code, 11013.
    other.Open("Alpha");
    target.Open("Notes");
    const std::map<std::string, std::string> before = FolderBytes(Target());
    EXPECT_FALSE(target.Database->Restore(file, kThreeTables));
    EXPECT_TRUE(SameFiles(FolderBytes(Target()), before));
    for (const std::string table : {"Alpha", "Notes"})
        EXPECT_TRUE(Logged({"Error during restore of table " + table + " - ", "11013"})) << table;
    EXPECT_TRUE(Logged({"Table Gamma is not in the backup file " + file}));

    // Once they are closed, both are restored.
    other.Close();
    target.Close();
    EXPECT_TRUE(target.Database->Restore(file, {"Alpha", "Notes"}));
    for (const std::string table : {"Alpha", "Notes"})
        EXPECT_TRUE(SameFiles(TableBytes(Target(), table), TableBytes(Source(), table))) << table;
}

// ---------------------------------------------------------------------------
// Other processes. Each process makes its own engine after the fork.

// A session of this process's engine with a folder's database open; log lines kept.
struct TBackupUser {
    // Started is declared before Db because Db needs the running engine. Unlike TFolderUser this
    // opens no table, so a restore does not run into one of its own. The handler keeps this
    // pointer, so the object must stay where it was made.
    explicit TBackupUser(const std::string& Folder, std::uint16_t LockFileRetries = 5)
        : Started(LockFileRetries), Db(Started.Engine, Folder) {
        Db.Database->SetLogHandler([this](const std::string& Line) { Lines.push_back(Line); });
    }
    bool Logged(const std::string& Piece) const {
        return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& Line) {
            return Line.find(Piece) != std::string::npos;
        });
    }
    enginetest::TStartedEngine Started;
    enginetest::TSessionDatabase Db;
    std::vector<std::string> Lines;
};

TEST(DirectoryBackupProcessTest, ATableOpenInAnotherProcessIsNotRestored) {
    TempDir dir;
    const std::string source = dir.file("source");
    const std::string target = dir.file("target");
    fs::create_directories(source);
    fs::create_directories(target);
    enginetest::CreateItems(source, 5);
    enginetest::CreateItems(target, 2);
    const std::string file = dir.file("items.vbk");
    ASSERT_EQ(testsupport::RunInChild([&] {
                  // The temporary user lives until the end of the full expression, so its engine
                  // is still running throughout the backup and is gone before the child returns.
                  return TBackupUser(source).Db.Database->Backup(file, "", {"Items"}, 6) ? 0 : 1;
              }),
              0);
    const std::map<std::string, std::string> before = FolderBytes(target);

    // Two signals fix the order: opened tells that the holder has the table open, tried that the
    // restore has been attempted. The holder's user is alive until its wait is over, so the table
    // stays open throughout the attempt.
    Channel opened, tried;
    ChildProcess holder([&] {
        enginetest::TFolderUser user(target);
        opened.Post();
        return tried.Wait() > 0 ? 0 : 1;
    });
    ASSERT_GT(opened.Wait(), 0);
    EXPECT_EQ(testsupport::RunInChild([&] {
                  TBackupUser user(target);
                  // The exit code tells the failures apart: 1 means the table was restored
                  // although it was in use, 2 that it was refused without the expected log line.
                  if (user.Db.Database->Restore(file, {"Items"})) return 1;
                  return user.Logged("Error during restore of table Items - ") &&
                                 user.Logged("11013")
                             ? 0
                             : 2;
              }),
              0);
    tried.Post();
    EXPECT_EQ(holder.Join(), 0);
    EXPECT_TRUE(SameFiles(FolderBytes(target), before));
}

// A backup taken while another process appends records holds the table as it was
// between two appends: it verifies clean and holds records 1 to some K.
TEST(DirectoryBackupProcessTest, ABackupWhileAnotherProcessWritesIsConsistent) {
    TempDir dir;
    const std::string source = dir.file("source");
    fs::create_directories(source);
    constexpr int kBackups = 8;
    // Long lock-file tries: each side waits for the other's locks.
    constexpr std::uint16_t kPatient = 20000;

    Channel started, stop;
    ChildProcess writer([&] {
        TBackupUser user(source, kPatient);
        TDataCursor cursor(*user.Db.Database);
        cursor.SetTableName("Items");
        cursor.Exclusive = true;
        cursor.CreateTable(*std::make_unique<TTableDefinition>(enginetest::ItemsDefinition()), {},
                           false);
        // The table is created exclusively, but the other process could not back it up while it
        // stayed that way, so the flag is cleared before the cursor is opened for the appends.
        cursor.Exclusive = false;
        cursor.OpenCursor();
        for (std::int32_t id = 1; id < 200000; ++id) {
            enginetest::PostItem(cursor, id, id * 10);
            // Backups start once 25 records are posted, which is why a restored table with fewer
            // than 25 counts as an error below. From then on Wait(0) asks for the stop signal
            // without blocking; running out of ids ends the writer with 1.
            if (id == 25) started.Post();
            if (id > 25 && stop.Wait(0) > 0) return 0;
        }
        return 1;
    });
    ASSERT_GT(started.Wait(), 0);
    const int backedUp = testsupport::RunInChild([&] {
        TBackupUser user(source, kPatient);
        // The level alternates: i % 2 * 6 is 0 for even i and 6 for odd i. A failure returns the
        // number of the backup counted from one, so 0 is left to mean that the eight were made.
        for (int i = 0; i < kBackups; ++i)
            if (!user.Db.Database->Backup(dir.file(std::to_string(i) + ".vbk"), "", {"Items"},
                                          i % 2 * 6))
                return 1 + i;
        return 0;
    });
    // The writer is stopped and joined before the result of the backups is asserted, since a
    // failed ASSERT leaves the test at once and would leave the writer running.
    stop.Post();
    EXPECT_EQ(writer.Join(), 0);
    ASSERT_EQ(backedUp, 0);

    for (int i = 0; i < kBackups; ++i) {
        SCOPED_TRACE("backup " + std::to_string(i));
        const std::string folder = dir.file("restored" + std::to_string(i));
        fs::create_directories(folder);
        EXPECT_EQ(
            testsupport::RunInChild([&] {
                TBackupUser user(folder);
                if (!user.Db.Database->Restore(dir.file(std::to_string(i) + ".vbk"), {"Items"}))
                    return 1;
                TDataCursor cursor(*user.Db.Database);
                cursor.SetTableName("Items");
                // The check of the table is run with the cursor exclusive, and the flag is cleared
                // again before the cursor is opened for reading.
                cursor.Exclusive = true;
                if (!cursor.RepairTable(true, false, false, false, false)) return 2;
                cursor.Exclusive = false;
                cursor.OpenCursor();
                const auto rows = ReadItems(cursor);
                if (rows.size() < 25) return 3;
                // Row n must be the pair (n + 1, (n + 1) * 10), for instance (25, 250) at n = 24.
                // A gap, a repeated record or a half-written amount breaks this, while any number
                // of rows from 25 up is accepted.
                for (std::size_t n = 0; n < rows.size(); ++n) {
                    const auto id = static_cast<std::int32_t>(n + 1);
                    if (rows[n] != std::make_pair(id, id * 10)) return 4;
                }
                return enginetest::TableSound(cursor) ? 0 : 5;
            }),
            0);
    }
}

// Pins a restore that would leave the journal of a writer that died over the old
// files behind, to be put back onto the restored ones: the journal of a commit over
// two tables goes back (onto both tables) before one of them is replaced.
TEST(DirectoryBackupProcessTest, AJournalLeftForTheOldFilesGoesBackBeforeTheyAreReplaced) {
    TempDir dir;
    const std::string base = dir.file("base");
    const std::string source = dir.file("source");
    const std::string work = dir.file("work");
    const std::string file = dir.file("items.vbk");
    // The child passes its count of changes to the parent through this file. It lies outside work,
    // so writing it is not a change to the folder under test, and clearing work does not remove
    // it.
    const std::string counted = dir.file("changes");
    fs::create_directories(base);
    fs::create_directories(source);
    enginetest::CreateItems(base, 3, "Items");
    enginetest::CreateItems(base, 3, "Other");
    enginetest::CreateItems(source, 20, "Items");
    ASSERT_EQ(testsupport::RunInChild([&] {
                  return TBackupUser(source).Db.Database->Backup(file, "", {"Items"}, 6) ? 0 : 1;
              }),
              0);
    // A commit over both tables, counted or killed before change At.
    auto commit = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
        return testsupport::RunInChild([&] {
            TBackupUser user(work);
            TDataTable& items = user.Db.Open("Items");
            TDataTable* other =
                user.Db.Database->OpenTable("Other", {}, true, false, false, false, false, false);
            // WriteAmount reads through a cursor bound to its table. Db.Cursor points at Items,
            // the table opened with Open, so Other needs one of its own.
            enginetest::TTestCursor otherCursor(other);
            // Made after both tables are open, so the changes counted, and the ones a kill can
            // hit, begin with the transaction.
            testsupport::FileFaults faults(work, Action, At);
            user.Db.Database->StartTransaction({"Items", "Other"});
            enginetest::WriteAmount(items, user.Db.Cursor, 1, 111);
            enginetest::WriteAmount(*other, otherCursor, 1, 222);
            user.Db.Database->CommitTransaction(true, true);
            if (Action == testsupport::FileFaults::Action::Count)
                std::ofstream(counted) << faults.Changes();
            return 0;
        });
    };
    auto journalLeft = [&] {
        for (const auto& [name, bytes] : FolderBytes(work))
            if (fs::path(name).extension() == ".jnl") return true;
        return false;
    };
    // Copying creates work itself, which is why it is not made above with the other folders.
    fs::copy(base, work);
    ASSERT_EQ(commit(testsupport::FileFaults::Action::Count, 0), 0);
    std::int64_t changes = 0;
    std::ifstream(counted) >> changes;
    // The last kill that leaves both tables written and the journals of both (the
    // main one goes first when the commit is made).
    bool found = false;
    // Goes backward from the last change, so the first match is the latest one. With found set the
    // loop ends before work is cleared again, and the folder stays as the killed commit left it
    // for the restore below.
    for (std::int64_t n = changes; n >= 1 && !found; --n) {
        fs::remove_all(work);
        fs::copy(base, work);
        // A child ended by a signal is reported as 128 plus the signal's number, 137 for SIGKILL.
        // An exit code of 0 would mean that the commit got through without reaching change n.
        ASSERT_EQ(commit(testsupport::FileFaults::Action::Kill, n), 128 + SIGKILL);
        found = fs::exists(work + "/Items.jnl") && fs::exists(work + "/Other.jnl") &&
                TableBytes(work, "Items") != TableBytes(base, "Items") &&
                TableBytes(work, "Other") != TableBytes(base, "Other");
    }
    ASSERT_TRUE(found);

    ASSERT_EQ(testsupport::RunInChild(
                  [&] { return TBackupUser(work).Db.Database->Restore(file, {"Items"}) ? 0 : 1; }),
              0);
    // Opening both tables gives a journal that is still there its chance to be put back. Had the
    // restore left one, the restored Items would be spoiled here and the comparison below would
    // show it.
    ASSERT_EQ(testsupport::RunInChild([&] {
                  TBackupUser user(work);
                  for (const char* table : {"Items", "Other"}) {
                      TDataTable* open = user.Db.Database->OpenTable(table, {}, true, false, false,
                                                                     false, false, false);
                      user.Db.Database->CloseTable(open, false, false, false, false);
                  }
                  return 0;
              }),
              0);
    EXPECT_TRUE(SameFiles(TableBytes(work, "Items"), TableBytes(source, "Items")));
    // Other was not part of the restore, yet it must be back at its old bytes, with Amount 10 and
    // not 222 in record 1, because the commit over both tables was undone as a whole.
    EXPECT_TRUE(SameFiles(TableBytes(work, "Other"), TableBytes(base, "Other")));
    EXPECT_FALSE(journalLeft());
}

// A restore killed at any change to the target folder's files leaves each table,
// once opened again, with all its old files or all the restored ones; of the change
// only side files that are no table's may be left.
TEST(DirectoryBackupProcessTest, ARestoreKilledAtAnyChangeLeavesEachTableAsItWasOrRestored) {
    TempDir dir;
    const std::string base = dir.file("base");
    const std::string source = dir.file("source");
    const std::string work = dir.file("work");
    const std::string file = dir.file("both.vbk");
    const std::string counted = dir.file("changes");
    fs::create_directories(base);
    fs::create_directories(source);
    enginetest::CreateItems(base, 3, "Items");
    enginetest::CreateItems(base, 4, "Other");
    enginetest::CreateItems(source, 40, "Items");
    enginetest::CreateItems(source, 30, "Other");
    ASSERT_EQ(
        testsupport::RunInChild([&] {
            return TBackupUser(source).Db.Database->Backup(file, "", {"Items", "Other"}, 0) ? 0 : 1;
        }),
        0);
    // The child ends with 0 when the restore went through and with 1 when it was refused. The
    // database is opened before the faults are set up, so the changes counted are those from the
    // restore on.
    auto restore = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
        return testsupport::RunInChild([&] {
            TBackupUser user(work);
            testsupport::FileFaults faults(work, Action, At);
            if (!user.Db.Database->Restore(file, {"Items", "Other"})) return 1;
            if (Action == testsupport::FileFaults::Action::Count)
                std::ofstream(counted) << faults.Changes();
            return 0;
        });
    };
    // 0 when each table of work, opened again, is base's or source's, and only side
    // files that belong to no table are left beside them.
    auto check = [&] {
        // The tables are opened first, since a killed restore may leave work that is settled when
        // its table is next opened. The bytes are compared after that, with the child and its
        // engine gone.
        const int opened = testsupport::RunInChild([&] {
            TBackupUser user(work);
            for (const char* table : {"Items", "Other"}) {
                TDataTable* open =
                    user.Db.Database->OpenTable(table, {}, true, false, false, false, false, false);
                user.Db.Database->CloseTable(open, false, false, false, false);
            }
            return 0;
        });
        // Adding 10 keeps a failed opening apart from the codes 1, a table that is a mixture, and
        // 2, a file that should not be there.
        if (opened != 0) return 10 + opened;
        for (const char* table : {"Items", "Other"}) {
            // The tables are judged one by one: a restored Items beside an old Other is accepted,
            // but a new .dat with an old .idx equals neither set and fails.
            const auto now = TableBytes(work, table);
            if (now != TableBytes(base, table) && now != TableBytes(source, table)) return 1;
        }
        for (const auto& [name, bytes] : FolderBytes(work)) {
            const std::string extension = fs::path(name).extension().string();
            // A leftover .rst file is allowed, a .jnl is not. Neither table has a BLOB field, so a
            // .blb would be wrong here as well.
            if (extension != ".dat" && extension != ".idx" && extension != ".rst") return 2;
        }
        return 0;
    };
    enginetest::KillBeforeEveryChange(
        base, work, counted, restore,
        [&](bool Killed) {
            // After a kill either state of a table will do. A run that was not killed has finished
            // the restore, so there both tables must hold the source's bytes. A failed ASSERT
            // leaves just this lambda, not the whole test.
            if (Killed) {
                ASSERT_EQ(check(), 0);
                return;
            }
            ASSERT_TRUE(SameFiles(TableBytes(work, "Items"), TableBytes(source, "Items")));
            ASSERT_TRUE(SameFiles(TableBytes(work, "Other"), TableBytes(source, "Other")));
        },
        20);
}

}  // namespace
