#include "shell/shell_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class ShellFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
            const char* value = ::getenv(v);
            saved_.emplace_back(v, value ? value : "");
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    testsupport::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ShellFoldersTest, XdgFoldersWithTheirDefaults) {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("XDG_CACHE_HOME", dir_.file("cache").c_str(), 1);
    EXPECT_EQ(GetSpecialFolder(TSpecialFolder::LocalAppData).toStdString(), dir_.file(".config"));
    EXPECT_EQ(GetSpecialFolder(TSpecialFolder::CommonDocuments).toStdString(), dir_.file(".local/share"));
    EXPECT_EQ(GetTempFolder().toStdString(), dir_.file("cache/"));

    // Missing system folders are made (0700), then each level.
    EXPECT_EQ(BuildSettingsFolder().toStdString(), dir_.file(".config/Ostrel/2024.0"));
    EXPECT_EQ(BuildDataRootFolder().toStdString(), dir_.file(".local/share/Ostrel/2024.0"));
    EXPECT_EQ(BuildPrivateFolder().toStdString(), dir_.file("cache/Ostrel/2024.0/Priv"));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file(".config/Ostrel/2024.0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ShellFoldersTest, AFolderThatCantBeMadeFallsBackToTheProgramFolder) {
    dir_.write("afile", "");
    ::setenv("XDG_CONFIG_HOME", dir_.file("afile").c_str(), 1);
    try {
        MakeFolderLevels(QString::fromStdString(dir_.file("afile")), {"Ostrel", "2024.0"}, 0700);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not create folder " + dir_.file("afile"));
    }
    EXPECT_EQ(BuildSettingsFolder(), QCoreApplication::applicationDirPath());
    // A level in the way (a file named like it) stops at that level.
    std::filesystem::create_directories(dir_.file("config"));
    dir_.write("config/Ostrel", "");
    try {
        MakeFolderLevels(QString::fromStdString(dir_.file("config")), {"Ostrel", "2024.0"}, 0700);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not create folder " + dir_.file("config/Ostrel"));
    }
    ::setenv("HOME", "", 1);
    ::setenv("XDG_DATA_HOME", "", 1);
    EXPECT_TRUE(GetSpecialFolder(TSpecialFolder::CommonDocuments).isEmpty());
    EXPECT_EQ(BuildDataRootFolder(), QCoreApplication::applicationDirPath());
}

}  // namespace
}  // namespace ostrel
