#include "platform/help_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/variant.h"
#include "storage/lib/currency.h"
#include "tests/support/scripted_messages.h"
#include "tests/support/temp_dir.h"

namespace ostrel {
namespace {

class HelpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestApplication();
        previous_ = SetUrlOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        SetUrlOpener(previous_);
        SetHelpFolder(QString());
        EXPECT_TRUE(script_.Problems().empty());
    }
    testsupport::ScriptedMessages script_;
    testsupport::TempDir dir_;
    TUrlOpener previous_;
    std::vector<QUrl> opened_;
};

TEST_F(HelpServiceTest, OpensThePageOfTheContextOrSaysWhatIsMissing) {
    SetHelpFolder(QString::fromStdString(dir_.file("nohelp")));
    script_.Answer(mrOk);
    EXPECT_FALSE(ShowHelpContext(310));
    ASSERT_EQ(script_.Messages().size(), 1u);
    EXPECT_EQ(script_.Messages()[0].caption, "Information");
    EXPECT_TRUE(script_.Messages()[0].text.contains("Help is not installed"));
    // Help the program opens by itself says nothing.
    EXPECT_FALSE(ShowHelpContext(999, THelpRequest::Unasked));
    EXPECT_EQ(script_.Messages().size(), 1u);

    SetHelpFolder(QString::fromStdString(dir_.path()));
    dir_.write("index.html", "<html></html>");
    dir_.write("310.html", "<html></html>");
    EXPECT_TRUE(ShowHelpContext(0));
    EXPECT_TRUE(ShowHelpContext(310));
    script_.Answer(mrOk);
    EXPECT_FALSE(ShowHelpContext(520));
    EXPECT_FALSE(ShowHelpContext(999, THelpRequest::Unasked));
    EXPECT_TRUE(ShowHelpContext(310, THelpRequest::Unasked));
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(dir_.file("index.html"))));
    EXPECT_EQ(opened_[1], QUrl::fromLocalFile(QString::fromStdString(dir_.file("310.html"))));
}

// Sets environment variables for a test and puts them back afterwards.
class TEnvironment {
public:
    ~TEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }
    void Set(const char* name, const QByteArray& value) {
        Save(name);
        qputenv(name, value);
    }
    void Unset(const char* name) {
        Save(name);
        qunsetenv(name);
    }

private:
    void Save(const char* name) {
        if (!saved_.count(name)) {
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        }
    }
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// Pins the faults where help was refused when the desktop names no program
// for the page's type although xdg-open opens it (through $BROWSER), where
// the check could hold the window, and where xdg-open still looking after the
// call's moment (a busy machine, a browser slow to fail) was taken as opened
// with nothing said: pages open as the real xdg-open answers, on a desktop
// without a default program. A page that $BROWSER opens opens and nothing is
// said; a page that nothing opens gets the message, at the call or when
// xdg-open ends; a program xdg-open starts and waits for, still running,
// doesn't hold the call, and the window goes on drawing meanwhile. Nothing is
// timed: each case waits for xdg-open to end.
TEST_F(HelpServiceTest, OpensAsTheRealXdgOpenAnswers) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) GTEST_SKIP() << "xdg-open is not installed";
    SetUrlOpener({});
    TEnvironment environment;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"}) {
        environment.Unset(name);
    }
    environment.Set("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.file("config")));
    environment.Set("XDG_DATA_HOME", QByteArray::fromStdString(dir_.file("data")));
    SetHelpFolder(QString::fromStdString(dir_.path()));
    dir_.write("310.html", "<html></html>");
    const std::string page = dir_.file("310.html");
    // Browsers: one that notes the page and ends, one that notes it and runs
    // until released (or for half a minute), one that looks for longer than
    // the call's moment and fails.
    const std::string opened = dir_.file("opened"), release = dir_.file("release"), ended = dir_.file("ended");
    dir_.write("browser", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n");
    dir_.write("keeper", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\ni=0\nwhile [ ! -e '" + release +
                             "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\ntouch '" + ended + "'\n");
    dir_.write("slow-failer", "#!/bin/sh\nsleep 2\nexit 1\n");
    for (const char* script : {"browser", "keeper", "slow-failer"}) {
        QFile::setPermissions(QString::fromStdString(dir_.file(script)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto read = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(nothing)");
    };
    // Lets the xdg-open runs the calls left running end, drawing meanwhile (two
    // minutes at most, for a machine at any load).
    auto waitForXdgOpen = [] {
        for (int i = 0; i < 12000 && UrlOpensRunning() > 0; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(10);
        }
        EXPECT_EQ(UrlOpensRunning(), 0) << "xdg-open still running after two minutes";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    struct Case {
        const char* what;
        std::string browser;
        bool opens;
        bool keepsRunning;
    };
    const Case cases[] = {
        {"$BROWSER opens the page", dir_.file("browser"), true, false},
        {"nothing opens the page", dir_.file("no-such-browser"), false, false},
        {"a program that keeps running", dir_.file("keeper"), true, true},
        {"a browser that fails after the moment", dir_.file("slow-failer"), false, false},
    };
    // Whether each case's window drew 100 ms on (kept outside the loop: a
    // case's timer may come due in a later case).
    bool drawn[std::size(cases)] = {};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        QFile::remove(QString::fromStdString(opened));
        environment.Set("BROWSER", QByteArray::fromStdString(c.browser));
        if (!c.opens) script_.Answer(mrOk);
        const std::size_t messages = script_.Messages().size();
        QTimer::singleShot(100, [&drawn, k] { drawn[k] = true; });
        const bool answered = ShowHelpContext(310);
        if (c.opens) {
            EXPECT_TRUE(answered);
        }
        if (c.keepsRunning) {
            EXPECT_TRUE(drawn[k]);  // events went on while xdg-open was given its moment
            EXPECT_EQ(read(ended), "(nothing)");  // the call came back with the program still running
            dir_.write("release", "");
        }
        // xdg-open ends (after its program); what it found is told then.
        waitForXdgOpen();
        if (c.opens) {
            EXPECT_EQ(script_.Messages().size(), messages);
            EXPECT_EQ(read(opened), page);
        } else {
            ASSERT_EQ(script_.Messages().size(), messages + 1) << "told at the call: " << !answered;
            EXPECT_EQ(script_.Texts().back().toStdString(), "No program was found to show the help page " + page + ".");
            EXPECT_EQ(read(opened), "(nothing)");
        }
        if (c.keepsRunning) {
            EXPECT_EQ(read(ended), "");
        }
    }
    // A web page through $BROWSER, as xdg-open is given it.
    QFile::remove(QString::fromStdString(opened));
    environment.Set("BROWSER", QByteArray::fromStdString(dir_.file("browser")));
    EXPECT_TRUE(OpenUrl(WebPageUrl(QStringLiteral("https://www.example.com/contact/"), QStringLiteral("gl2024.0Acm"))));
    waitForXdgOpen();
    EXPECT_EQ(read(opened), "https://www.example.com/contact/?gl2024.0Acm");
}

TEST(WebAndMailUrls, PartsAreEncoded) {
    EXPECT_EQ(WebPageUrl("https://www.example.com/contact/", "gl2024.0A&B").toString(QUrl::FullyEncoded),
              "https://www.example.com/contact/?gl2024.0A%26B");
    EXPECT_EQ(WebPageUrl("https://www.example.com/", "gl2024.0").toString(QUrl::FullyEncoded),
              "https://www.example.com/?gl2024.0");
    EXPECT_EQ(MailToUrl("support@example.com", "Support for Ostrel General Ledger 2024.0 & more")
                  .toString(QUrl::FullyEncoded),
              "mailto:support@example.com?subject=Support%20for%20Ostrel%20General%20Ledger%202024.0"
              "%20%26%20more");
}

// What a failure prints of the project's types (tests/support/test_printers.h):
// texts, not gtest's dumps of their bytes ("2-byte object <41-00>" for each
// character of a QString), and a few lines where two files or texts part.
TEST(TestPrinters, FailuresPrintTextsNotBytes) {
    EXPECT_EQ(::testing::PrintToString(QString::fromUtf8("Caf\xC3\xA9 1")), "\"Caf\xC3\xA9 1\"");
    EXPECT_EQ(::testing::PrintToString(QChar(u'A')), "'A' (U+41)");
    EXPECT_EQ(::testing::PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("b")}), "{ \"a\", \"b\" }");
    EXPECT_EQ(::testing::PrintToString(vovida::Currency{-12345678}), "-1234.5678");
    EXPECT_EQ(::testing::PrintToString(vovida::Currency{5}), "0.0005");
    EXPECT_EQ(::testing::PrintToString(Variant(std::string("Caf\xE9"))), "\"Caf\\xE9\"");
    EXPECT_EQ(::testing::PrintToString(Variant::Null()), "Null");
    vovida::TBcd bcd;
    ASSERT_TRUE(vovida::CurrencyToBcdValue(2, bcd, vovida::Currency{-1234500}));
    const std::string printed = ::testing::PrintToString(bcd);
    EXPECT_NE(printed.find("-"), std::string::npos) << printed;
    EXPECT_NE(printed.find("123.45 ("), std::string::npos) << printed;
    // Two files of a megabyte that part at one byte: a few lines, not the files.
    std::string file(1 << 20, 'x');
    std::string other = file;
    other[700000] = '\x01';
    const std::string difference = testsupport::ByteDifference(other, file);
    EXPECT_LT(difference.size(), 300u) << difference;
    EXPECT_NE(difference.find("first difference at byte 700000"), std::string::npos) << difference;
    EXPECT_NE(difference.find("\\x01"), std::string::npos) << difference;
    EXPECT_EQ(testsupport::ByteDifference(file, file), "");
    const std::string lines = testsupport::TextDifference("[GLAccnt]\na=1;\nb=2;\n", "[GLAccnt]\na=1;\nb=3;\n");
    EXPECT_NE(lines.find("first difference at line 3"), std::string::npos) << lines;
    EXPECT_NE(lines.find("> 3: b=2;"), std::string::npos) << lines;
    EXPECT_NE(lines.find("> 3: b=3;"), std::string::npos) << lines;
}

}  // namespace
}  // namespace ostrel
