/*
 * Compares path helpers with literal expected results, covering delimiters, file extensions and
 * the recognition of path names and memory databases. The delimiter helpers run from one table of
 * function pointers, while the rest are checked by single calls. Inputs mix both slash kinds,
 * letter case and outer blanks, so a change in trimming or matching shows up as a changed string.
 */
#include "storage/lib/path_names.h"

#include <gtest/gtest.h>

#include <string>

using namespace vovida;

TEST(PathNames, Delimiters) {
    struct Case {
        // A helper fits the table only if it takes a string_view and returns a std::string.
        std::string (*function)(std::string_view);
        const char* path;
        const char* expected;
    } cases[] = {
        {NormalizePathDelimiters, "c:\\data\\Sales/x", "c:/data/Sales/x"},
        {AddTrailingBackslash, " /data/co ", "/data/co/"},
        {AddTrailingBackslash, "/data/co\\", "/data/co\\"},
        {AddTrailingBackslash, "  ", ""},
        {RemoveTrailingBackslash, "/data//", "/data/"},
        {RemoveTrailingBackslashes, "/data/\\/ ", "/data"},
        {RemoveLeadingBackslash, "//data", "/data"},
        {RemoveLeadingBackslashes, "\t\\/data", "data"},
        {TrimBackslashes, " \\memory\\ ", "memory"},
        {TrimBackslashes, "/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.function(c.path), c.expected) << c.path;
    // Results are short strings.
    EXPECT_EQ(NormalizePathDelimiters(std::string(300, 'a')).size(), 255u);
    // The input already fills all 255 characters, so the added slash has no room and the size
    // stays at 255 instead of 256.
    EXPECT_EQ(AddTrailingBackslash(std::string(255, 'a')).size(), 255u);
}

TEST(PathNames, FileNames) {
    EXPECT_EQ(StripFileExt("Accounts.dat", ""), "Accounts");
    EXPECT_EQ(StripFileExt("Accounts.DAT", ".dat"), "Accounts");
    EXPECT_EQ(StripFileExt("Accounts.idx", ".dat"), "Accounts.idx");
    EXPECT_EQ(StripFileExt("/my.data/Accounts", ""),
              "/my.data/Accounts");  // the dot is in a folder
    EXPECT_EQ(StripFileExt("a.b.c", ""), "a.b");
    EXPECT_EQ(ExtractBaseFileName("/data/co/GLAccnt.DAT", ".dat"), "GLAccnt");
    EXPECT_EQ(ExtractBaseFileName("c:\\data\\JV.dat", ""), "JV");
    // The drive prefix is dropped even without a slash, and .dat stays because it differs from
    // .idx.
    EXPECT_EQ(ExtractBaseFileName("c:JV.dat", ".idx"), "JV.dat");
    EXPECT_EQ(ChangeOrAppendFileExt("Accounts", ".dat", ".dat"), "Accounts.dat");
    EXPECT_EQ(ChangeOrAppendFileExt(" Accounts.DAT ", ".dat", ".dat"), "Accounts.dat");
    EXPECT_EQ(ChangeOrAppendFileExt("Accounts.dat", ".dat", ".idx"), "Accounts.idx");
    // An extension other than the old one counts as part of the name, so the new one is appended.
    EXPECT_EQ(ChangeOrAppendFileExt("Accounts.old", ".dat", ".dat"), "Accounts.old.dat");
    EXPECT_EQ(ChangeOrAppendFileExt("", ".dat", ".dat"), ".dat");
}

TEST(PathNames, DatabaseNames) {
    EXPECT_TRUE(IsPathName("c:data"));
    EXPECT_TRUE(IsPathName("/home/user/Company"));
    EXPECT_TRUE(IsPathName("..\\Company"));
    EXPECT_FALSE(IsPathName("Sales"));
    EXPECT_FALSE(IsPathName(""));
    EXPECT_TRUE(IsMemoryDatabase("\\memory\\"));
    EXPECT_TRUE(IsMemoryDatabase("MEMORY"));
    EXPECT_TRUE(IsMemoryDatabase(" /Memory/ "));
    EXPECT_FALSE(IsMemoryDatabase("Memory1"));
    EXPECT_FALSE(IsMemoryDatabase(""));
}
