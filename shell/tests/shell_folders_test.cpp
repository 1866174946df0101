#include "shell/shell_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/kept_text.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/os_layer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

class ShellFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
            const char* value = ::getenv(v);
            saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    testsupport::TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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

// Pins the private folder handed to the engine as its UTF-8 bytes: under a
// cache folder with a Western accent the engine's temporary tables went to a
// folder of another name. A cache folder Windows-1252 can't keep at all gives
// way to the system's temporary folder.
TEST_F(ShellFoldersTest, ThePrivateFolderIsOneTheEngineCanName) {
    struct Case {
        const char* cache;
        bool underCache;
    };
    const Case cases[] = {{"cach\xC3\xA9", true}, {"\xD0\xBA\xD1\x8D\xD1\x88", false}};
    ::setenv("TMPDIR", dir_.file("tmp").c_str(), 1);
    std::filesystem::create_directories(dir_.file("tmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        ::setenv("XDG_CACHE_HOME", dir_.file(c.cache).c_str(), 1);
        const QString folder = BuildPrivateFolder();
        EXPECT_TRUE(KeptExactly(folder)) << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(folder.startsWith(QString::fromStdString(dir_.file(c.cache))), c.underCache) << folder.toStdString();
        // The engine finds a file there by the Windows-1252 name it is given.
        const std::string probe = folder.toStdString() + "/probe.dat";
        std::ofstream(probe) << "x";
        EXPECT_TRUE(vovida::DiskFileExists(vovida::Utf8ToAnsi(probe)));
        std::filesystem::remove(probe);
    }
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
