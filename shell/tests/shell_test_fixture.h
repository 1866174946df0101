// The setting of the shell's window tests: a fresh home for the program's
// folders (XDG variables pointing into a temporary folder), the application's
// title, a scripted message service and a URL opener that only records.
#pragma once

#include <gtest/gtest.h>

#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "platform/application.h"
#include "platform/help_service.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/engine_component.h"
#include "storage/lib/format_settings.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/temp_dir.h"

namespace ostrel {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        ::setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.file("data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.file("cache").c_str(), 1);
        savedFormats_ = vovida::FormatSettings();
        Application().Initialize();
        Application().SetTitle(QStringLiteral("Ostrel General Ledger"));
        Application().SetPixelsPerInch(96);
        SecurityActive = false;
        SampleDataOpen = false;
        previousOpener_ = SetUrlOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return openerWorks_;
        });
    }

    void TearDown() override {
        Application().DestroyForms();
        Application().ProcessMessages();
        ShutdownEngineComponent();
        Application().Initialize();
        Application().SetPixelsPerInch(0);
        SetUrlOpener(previousOpener_);
        vovida::FormatSettings() = savedFormats_;
        EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }

    // The settings file the program uses in this setting.
    std::string IniPath() const { return home_.file("config/Ostrel/2024.0/Ostrel.ini"); }
    TIniFile Ini() const { return TIniFile(IniPath()); }
    // Writes the settings file before the main window reads it.
    void WriteIni(const std::string& text) {
        std::filesystem::create_directories(home_.file("config/Ostrel/2024.0"));
        home_.write("config/Ostrel/2024.0/Ostrel.ini", text);
    }
    // A folder that holds a company database (its company table file).
    std::string MakeDatabaseFolder(const std::string& name) {
        std::filesystem::create_directories(home_.file(name));
        home_.write(name + "/company.dat", "");
        return home_.file(name);
    }

    testsupport::TempDir home_;
    testsupport::ScriptedMessages script_;
    std::vector<QUrl> opened_;  // URLs the program opened
    bool openerWorks_ = true;   // whether opening a URL succeeds

private:
    vovida::TFormatSettings savedFormats_;
    TUrlOpener previousOpener_;
};

}  // namespace ostrel
