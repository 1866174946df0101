// The services windows call: rounding and windowed dates as tables of cases,
// and the folder copy of backups: new target, over an older copy, onto the
// source itself, and with a write failing part-way.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/window_services.h"
#include "storage/components/engine_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"
#include "tests/support/file_faults.h"
#include "tests/support/regional_formats.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

TEST(RoundToWhole, HalvesAwayFromZeroAfterSevenDecimals) {
    struct Case {
        long double value, expected;
    };
    const Case cases[] = {{2.5L, 3}, {-2.5L, -3}, {2.4999999999L, 3}, {2.49999L, 2}, {0, 0},
                          {-2.4999999999L, -3}, {-2.49999L, -2}, {7, 7}, {-0.4L, 0}, {1e9L + 0.5L, 1e9L + 1}};
    for (const Case& c : cases) EXPECT_EQ(RoundToWhole(c.value), c.expected) << static_cast<double>(c.value);
}

TEST(ParseDateWindowed, YearsMoveIntoTheCenturyWindow) {
    vovida::TFormatSettings saved = vovida::FormatSettings();
    vovida::FormatSettings().ShortDateFormat = "MM/dd/yyyy";
    vovida::FormatSettings().DateSeparator = '/';
    struct Case {
        const char* text;
        int year, month, day;
    };
    const Case cases[] = {{"12/31/49", 2049, 12, 31}, {"1/1/51", 1951, 1, 1},   {"1/1/1925", 2025, 1, 1},
                          {"02/29/00", 2000, 2, 29},  {" 2/29/00", 2000, 2, 29}, {"1/1/2075", 1975, 1, 1},
                          {"6/30/1899", 1899, 6, 30},
                          {"7/4/1950", 1950, 7, 4},   {"7/4/2050", 2050, 7, 4}};
    for (const Case& c : cases) {
        int year = 0, month = 0, day = 0;
        vovida::DecodeDate(ParseDateWindowed(QString::fromLatin1(c.text), "Date"), year, month, day);
        EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day) << c.text;
    }
    try {
        ParseDateWindowed("13/45/20", "Date From");
        ADD_FAILURE() << "no error";
    } catch (const vovida::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'13/45/20' is not a valid date for 'Date From'");
    }
    vovida::FormatSettings().ShortDateFormat = "dd/MM/yyyy";
    int year = 0, month = 0, day = 0;
    vovida::DecodeDate(ParseDateWindowed("29/02/00", "Date"), year, month, day);
    EXPECT_EQ(year * 10000 + month * 100 + day, 20000229);
    vovida::DecodeDate(ParseDateWindowed("3/4/1930", "Date"), year, month, day);
    EXPECT_EQ(year * 10000 + month * 100 + day, 20300403);
    vovida::FormatSettings() = saved;
}

// Fault pinned: under South African formats (the year first) "31/1/26",
// written day first as by hand, was read as 26 Jan 2031, "15/11/26" as 26 Nov
// 2015, without a word; and a part of three digits, a year half typed, was
// the year 202. Also pinned: under Canadian formats (the year first, where
// dates are written by hand month first as often as day first) "1/2/2026"
// was read as 1 Feb 2026. Where the year comes first, a first part of one or
// two digits reads day first and month first too: different dates are
// refused naming each, a text that is a date one way only is that date. Three
// digits are no part of a date under any order.
TEST(ParseDateWindowed, ADateThatReadsSeveralWaysIsRefusedNamingEach) {
    struct Case {
        const char* region;
        const char* text;
        const char* date;     // as read, "yyyy-mm-dd"; null: refused
        const char* refusal;  // the message, when refused
    };
    const Case cases[] = {
        {"en_ZA", "2026/01/31", "2026-01-31", nullptr},
        {"en_ZA", "2026/1/5", "2026-01-05", nullptr},
        {"en_ZA", "31/1/26", nullptr,
         "'31/1/26' in Date reads as 26 Jan 2031 or as 31 Jan 2026...\nType the year first, with its four digits"},
        {"en_ZA", "15/11/26", nullptr,
         "'15/11/26' in Date reads as 26 Nov 2015 or as 15 Nov 2026...\nType the year first, with its four digits"},
        {"en_ZA", " 3/12/26", nullptr,
         "' 3/12/26' in Date reads as 26 Dec 2003, as 03 Dec 2026 or as 12 Mar 2026...\nType the year first, with "
         "its four digits"},
        {"en_ZA", "26/12/05", nullptr,
         "'26/12/05' in Date reads as 05 Dec 2026 or as 26 Dec 2005...\nType the year first, with its four digits"},
        {"en_ZA", "12/12/12", "2012-12-12", nullptr},   // one date both ways
        {"en_ZA", "5/12/40", nullptr,  // day 40 is none: day first and month first
         "'5/12/40' in Date reads as 05 Dec 2040 or as 12 May 2040...\nType the year first, with its four digits"},
        {"en_ZA", "25/12/40", "2040-12-25", nullptr},   // day first only
        {"en_ZA", "12/25/40", "2040-12-25", nullptr},   // month first only
        {"en_ZA", "31/01/2026", "2026-01-31", nullptr},  // day 2026 is none
        {"en_ZA", "40/12/5", "2040-12-05", nullptr},    // day 40 is none: year first only
        {"en_ZA", "2026/13/01", nullptr, "'2026/13/01' is not a valid date for 'Date'"},
        {"en_ZA", "202/1/5", nullptr, "'202/1/5' is not a valid date for 'Date'"},
        {"en_ZA", "2026/1/202", nullptr, "'2026/1/202' is not a valid date for 'Date'"},
        {"en_CA", "1-02-2026", nullptr,
         "'1-02-2026' in Date reads as 01 Feb 2026 or as 02 Jan 2026...\nType the year first, with its four digits"},
        {"en_CA", "2-1-26", nullptr,
         "'2-1-26' in Date reads as 26 Jan 2002, as 02 Jan 2026 or as 01 Feb 2026...\nType the year first, with its "
         "four digits"},
        {"en_CA", "13-2-2026", "2026-02-13", nullptr},
        {"en_CA", "2-13-2026", "2026-02-13", nullptr},
        {"en_CA", "2-2-2026", "2026-02-02", nullptr},
        {"en_CA", "2026-2-1", "2026-02-01", nullptr},
        {"en_US", "1/2/202", nullptr, "'1/2/202' is not a valid date for 'Date'"},
        {"en_US", "1/2/26", "2026-01-02", nullptr},
        {"en_GB", "31/1/26", "2026-01-31", nullptr},
        {"en_GB", "4/1/202", nullptr, "'4/1/202' is not a valid date for 'Date'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " '" + c.text + "'");
        testsupport::RegionalFormats region{QLocale(QLatin1String(c.region))};
        try {
            const vovida::TDateTime read = ParseDateWindowed(QString::fromLatin1(c.text), "Date");
            EXPECT_EQ(vovida::FormatDateTime("yyyy-mm-dd", read), c.date ? c.date : "refused");
        } catch (const vovida::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.refusal ? c.refusal : "read");
        }
    }
}

class CopyFolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        std::filesystem::create_directories(dir_.file("db/backup"));
        dir_.write("db/Company.dat", "company v2");
        dir_.write("db/GLAccnt.dat", "accounts v2");
        dir_.write("db/GLAccnt.idx", "index v2");
        dir_.write("db/backup/old.dat", "not copied");
    }
    // The copy asks the engine component its settings.
    void TearDown() override { ShutdownEngineComponent(); }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    QString Path(const std::string& name) { return QString::fromStdString(dir_.file(name)); }

    testsupport::TempDir dir_;
};

TEST_F(CopyFolderFilesTest, CopiesRegularFilesIntoANewOrAnOlderCopy) {
    ASSERT_TRUE(CopyFolderFiles(Path("db") + "/*.*", Path("db/backup/Monday/")));
    EXPECT_EQ(Read("db/backup/Monday/Company.dat"), "company v2");
    EXPECT_EQ(Read("db/backup/Monday/GLAccnt.idx"), "index v2");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("db/backup/Monday/backup")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("db/backup/Monday/old.dat")));

    dir_.write("db/Company.dat", "company v3");
    ASSERT_TRUE(CopyFolderFiles(Path("db") + "/*.*", Path("db/backup/Monday")));
    EXPECT_EQ(Read("db/backup/Monday/Company.dat"), "company v3");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("db/backup/Monday")),
                            std::filesystem::directory_iterator()),
              3);  // no temporary file left
}

// Fault pinned: a target that is the source folder under another name would
// truncate the live files onto themselves.
TEST_F(CopyFolderFilesTest, ATargetThatIsTheSourceIsRefused) {
    std::filesystem::create_directory_symlink(dir_.file("db"), dir_.file("alias"));
    EXPECT_FALSE(CopyFolderFiles(Path("db") + "/*.*", Path("alias")));
    EXPECT_FALSE(CopyFolderFiles(Path("db") + "/*.*", Path("db/")));
    EXPECT_EQ(Read("db/Company.dat"), "company v2");
    EXPECT_EQ(Read("db/GLAccnt.idx"), "index v2");
}

// Fault pinned: a company whose folder name holds a Western accent
// ("Données") could not be backed up: the copy gave the standard library the
// names in Windows-1252, found no such folder and copied nothing.
TEST_F(CopyFolderFilesTest, FolderNamesWithWesternAccents) {
    std::filesystem::create_directories(dir_.file("Données"));
    dir_.write("Données/Company.dat", "company");
    dir_.write("Données/Rés.dat", "accented file");
    ASSERT_TRUE(CopyFolderFiles(Path("Données") + "/*.*", Path("Sauvegarde été/Jeudi")));
    EXPECT_EQ(Read("Sauvegarde été/Jeudi/Company.dat"), "company");
    EXPECT_EQ(Read("Sauvegarde été/Jeudi/Rés.dat"), "accented file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("Sauvegarde été/Jeudi")),
                            std::filesystem::directory_iterator()),
              2);
    // The folder itself in other letter case is still the source, refused.
    EXPECT_FALSE(CopyFolderFiles(Path("Données") + "/*.*", Path("DONNÉES")));
    EXPECT_EQ(Read("Données/Company.dat"), "company");
}

// Fault pinned: a folder whose name spells its accent as a character of its
// own (made on another system) was refused as non-Western; found by its
// composed name, it is copied from and into, and no second folder of the
// composed spelling is made beside it.
TEST_F(CopyFolderFilesTest, FolderNamesWithAnAccentWrittenApart) {
    const std::string decomposed = "Donne\xCC\x81" "es", saved = "Sauvegarde e\xCC\x81t\xC3\xA9";
    std::filesystem::create_directories(dir_.file(decomposed));
    std::filesystem::create_directories(dir_.file(saved));
    dir_.write(decomposed + "/Company.dat", "company");
    ASSERT_TRUE(CopyFolderFiles(Path(decomposed) + "/*.*", Path(saved + "/Jeudi")));
    EXPECT_EQ(Read(saved + "/Jeudi/Company.dat"), "company");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("Sauvegarde \xC3\xA9t\xC3\xA9")));
    EXPECT_FALSE(CopyFolderFiles(Path(decomposed) + "/*.*", Path("Donn\xC3\xA9" "es")));
}

// Pins the weekday backup folders named "?" under a Russian, Greek, Chinese or
// Japanese desktop (ru_RU gave 3 folders a week, zh_CN one: each day's backup
// replaced the others): each day has a folder of its own, the region's day
// name where Windows-1252 and the file system keep it, else the English one.
TEST(WeekdayFolderName, SevenFoldersAWeekInEveryRegion) {
    const QStringList english = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    struct Case {
        const char* region;
        QStringList names;  // Monday first
    };
    const Case cases[] = {
        {"C", english},
        {"en_ZA", english},
        {"ru_RU", english},
        {"el_GR", english},
        {"zh_CN", english},
        {"ja_JP", english},
        {"tr_TR", english},  // some of its names keep, some don't: all alike
        {"fr_FR", {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"}},
        {"de_DE", {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        QStringList names;
        for (int day = 1; day <= 7; ++day) names << WeekdayFolderName(day, QLocale(QLatin1String(c.region)));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 7);
    }
    // Today's folder is the database folder's "backup" and today's name.
    const QString today = WeekdayBackupFolder(QStringLiteral("/data/acme"));
    EXPECT_EQ(today, QStringLiteral("/data/acme/backup/") + WeekdayFolderName(QDate::currentDate().dayOfWeek(), QLocale()));
}

// Fault pinned: a write failing part-way must leave the older copy whole.
TEST_F(CopyFolderFilesTest, AFailedWriteLeavesTheOlderCopyIntact) {
    ASSERT_TRUE(CopyFolderFiles(Path("db") + "/*.*", Path("copy")));
    dir_.write("db/Company.dat", "company v3");
    dir_.write("db/GLAccnt.dat", "accounts v3");
    dir_.write("db/GLAccnt.idx", "index v3");
    {
        testsupport::FileFaults faults(dir_.file("copy"), testsupport::FileFaults::Action::Fail, 4);
        EXPECT_FALSE(CopyFolderFiles(Path("db") + "/*.*", Path("copy")));
    }
    EXPECT_EQ(Read("copy/Company.dat"), "company v2");
    EXPECT_EQ(Read("copy/GLAccnt.dat"), "accounts v2");
    EXPECT_EQ(Read("copy/GLAccnt.idx"), "index v2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("copy")),
                            std::filesystem::directory_iterator()),
              3);
}

// Pins the copy into a folder that held a table's journal or move record (left
// by a program killed while it wrote the files there): the files were
// replaced and those left, and the next open of the table put the killed
// program's bytes back over the copy. They go, in any letter case; those of
// the source are never copied (a copy's journal or move record names the
// source's files). A file that doesn't read back as it was copied (a disk
// that lost it) makes the copy fail before any file is put in place: the
// folder is as it was, and no file of the copy is left.
TEST_F(CopyFolderFilesTest, JournalsGoNoneIsCopiedAndTheCopyIsReadBackBeforeItIsPutInPlace) {
    dir_.write("db/Company.jnl", "the source's journal");
    dir_.write("db/glaccnt.mvr", "the source's moves");
    std::filesystem::create_directories(dir_.file("copy"));
    dir_.write("copy/GLAccnt.jnl", "a killed writer's journal");
    dir_.write("copy/glaccnt.MVR", "a killed rewrite's moves");
    dir_.write("copy/Company.JNL", "an older journal");
    ASSERT_TRUE(CopyFolderFiles(Path("db") + "/*.*", Path("copy")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("copy")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Company.dat", "GLAccnt.dat", "GLAccnt.idx"}));
    EXPECT_EQ(Read("copy/GLAccnt.dat"), "accounts v2");

    // The disk loses what was written of GLAccnt.dat as it is brought to disk.
    struct TLoseWrite : vovida::TFileFaultHook {
        bool BeforeChange(vovida::TFileChange Change, vovida::TFileHandle, const std::string& Path, std::int64_t,
                          std::int64_t, const std::string&) override {
            if (Change == vovida::TFileChange::Flush && Path.find("/.GLAccnt.dat.copy") != std::string::npos) {
                std::ofstream(Path, std::ios::binary | std::ios::trunc) << "lost";
            }
            return true;
        }
    } lose;
    vovida::SetFileFaultHook(&lose);
    dir_.write("db/GLAccnt.dat", "accounts v3");
    dir_.write("db/Company.dat", "company v3");
    EXPECT_FALSE(CopyFolderFiles(Path("db") + "/*.*", Path("copy")));
    vovida::SetFileFaultHook(nullptr);
    EXPECT_EQ(Read("copy/GLAccnt.dat"), "accounts v2");
    EXPECT_EQ(Read("copy/Company.dat"), "company v2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("copy")),
                            std::filesystem::directory_iterator()),
              3);
}

}  // namespace
}  // namespace ostrel
