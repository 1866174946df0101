#include "platform/help_service.h"

#include <gtest/gtest.h>

#include "platform/application.h"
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

}  // namespace
}  // namespace ostrel
