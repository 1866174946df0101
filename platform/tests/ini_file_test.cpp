/*
 * Exercises TIniFile against real files in a temporary directory: defaults when nothing is there,
 * rewriting of hand-edited text, name matching, value parsing and refused writes. A test seeds the
 * file through dir_ or starts without one, opens a TIniFile on path_, then checks both what the
 * object reads back and the raw bytes on disk. The disk checks run while the object is still alive
 * and with no flush call, so a write must reach the file before it returns.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace ostrel {
namespace {

// Reads in binary so that line endings are compared as stored. A file that can't be opened gives
// an empty string, not an error.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class IniFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    // Built from dir_, so it must stay declared after it. Naming the path creates no file.
    std::string path_ = dir_.file("Ostrel.ini");
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("General", "Database", "none"), "none");
    EXPECT_TRUE(ini.ReadBool("General", "ViewCompanyName", true));
    EXPECT_TRUE(ini.ReadSection("Companies").empty());
    ini.WriteString("Companies", "Sample Data", "/data/Data");
    EXPECT_EQ(Contents(path_), "[Companies]\nSample Data=/data/Data\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold the remote password
}

TEST_F(IniFileTest, RoundTripKeepsOrderCaseAndHandEditedLines) {
    dir_.write("Ostrel.ini",
               "; kept by hand\r\n[general]\r\nviewcompanyname = 0\r\n\r\n"
               "[Companies]\r\nZeta Ltd=/z\r\nAcme = \"/a\"\r\n");
    TIniFile ini(path_);
    // The default is true, so false proves the line was found despite the other case and the
    // spaces around "=".
    EXPECT_FALSE(ini.ReadBool("GENERAL", "ViewCompanyName", true));
    EXPECT_EQ(ini.ReadString("companies", "ACME", ""), "/a");
    ini.WriteBool("General", "ViewConfirmExit", true);
    // Replaces the value only: the key keeps the spelling already in the file, "Acme".
    ini.WriteString("Companies", "acme", "/b");
    // Outer spaces, and quotes that belong to the value, are written inside double quotes, because
    // reading strips an outer pair, as "/a" above shows.
    ini.WriteString("Companies", "Beta", "  spaced  ");
    ini.WriteString("View", "X", "'quoted'");
    EXPECT_EQ(ini.ReadSection("Companies"), (std::vector<std::string>{"Zeta Ltd", "Acme", "Beta"}));
    EXPECT_EQ(ini.ReadString("Companies", "Beta", ""), "  spaced  ");
    EXPECT_EQ(ini.ReadString("View", "x", ""), "'quoted'");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"general", "Companies", "View"}));
    // The rewrite turns CRLF into LF, leaves the untouched line's spacing alone and puts the new
    // key before the blank line that ends its section.
    EXPECT_EQ(Contents(path_),
              "; kept by hand\n[general]\nviewcompanyname = 0\nViewConfirmExit=1\n\n"
              "[Companies]\nZeta Ltd=/z\nAcme=/b\nBeta=\"  spaced  \"\n\n[View]\nX=\"'quoted'\"\n");
    ini.DeleteKey("COMPANIES", "zeta ltd");
    EXPECT_FALSE(ini.ValueExists("Companies", "Zeta Ltd"));
    ini.EraseSection("general");
    EXPECT_FALSE(ini.SectionExists("General"));
    EXPECT_TRUE(ini.SectionExists("View"));
}

TEST_F(IniFileTest, NamesCompareWithoutCaseBeyondAscii) {
    TIniFile ini(path_);
    ini.WriteString("Companies", "Société Générale", "/s");
    EXPECT_EQ(ini.ReadString("COMPANIES", "SOCIÉTÉ GÉNÉRALE", ""), "/s");
    EXPECT_FALSE(TIniFile::SameName("Acme", "Acne"));
}

TEST_F(IniFileTest, BooleansAndIntegersReadLikeWindows) {
    dir_.write("Ostrel.ini",
               "[General]\nYes=yes\nTwo=2\nZero=0\nBlank=\nHex=0x10\nDollar=$0\n"
               "Minus=-3\nHuge=99999999999\nSpaced= 1 \n");
    TIniFile ini(path_);
    // "Yes" is tried with both defaults to show that text which is no number yields the default;
    // any nonzero number, such as 2, is true.
    struct Case {
        const char* key;
        bool def;
        bool expected;
    } bools[] = {{"Yes", true, true},    {"Yes", false, false}, {"Two", false, true},
                 {"Zero", true, false},  {"Blank", true, true}, {"Hex", false, true},
                 {"Dollar", true, false}, {"Missing", true, true}, {"Spaced", false, true}};
    for (const Case& c : bools) EXPECT_EQ(ini.ReadBool("General", c.key, c.def), c.expected) << c.key;
    EXPECT_EQ(ini.ReadInteger("General", "Minus", 0), -3);
    EXPECT_EQ(ini.ReadInteger("General", "Hex", 0), 16);
    // 99999999999 doesn't fit in 32 bits, so the default 7 comes back rather than a truncated
    // number.
    EXPECT_EQ(ini.ReadInteger("General", "Huge", 7), 7);
}

TEST_F(IniFileTest, RefusesWhatTheFormatCannotHold) {
    TIniFile ini(path_);
    ini.WriteString("Companies", "Acme", "/a");
    const std::string before = Contents(path_);
    EXPECT_THROW(ini.WriteString("Companies", "A=B", "/x"), EIniFileException);
    EXPECT_THROW(ini.WriteString("Companies", "[X", "/x"), EIniFileException);
    // Written as is, the line break would make the rest of the value a key of its own.
    EXPECT_THROW(ini.WriteString("Companies", "X", "/x\nRemoteAddress=evil"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A]B", "X", "/x"), EIniFileException);
    EXPECT_EQ(Contents(path_), before);
}

TEST_F(IniFileTest, FailedWritesRaiseAndLeaveTheFileAlone) {
    TIniFile nowhere(dir_.file("missing/Ostrel.ini"));
    try {
        nowhere.WriteBool("General", "ViewConfirmExit", true);
        FAIL();
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir_.file("missing/Ostrel.ini"));
    }
    // A file too large to be a settings file reads as empty and is never replaced.
    std::string big = "[General]\nDatabase=/x\n" + std::string(kMaxIniFileSize, ';');
    // The 22 bytes before the semicolons put the file just over kMaxIniFileSize.
    dir_.write("Ostrel.ini", big);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("General", "Database", "def"), "def");
    EXPECT_THROW(ini.WriteString("General", "Database", "/y"), EIniFileException);
    EXPECT_EQ(Contents(path_).size(), big.size());
}

}  // namespace
}  // namespace ostrel
