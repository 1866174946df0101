// DatabaseExistsOnServer against the scripted test server: the administrator's
// logon with encryption, a name found without regard to case, and the session's
// own port, encryption, user and password as before after a success and after a
// refused logon.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "companydb/company_database.h"
#include "platform/gui_hooks.h"
#include "shell/session_settings.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/remote_test_support.h"

namespace {

using namespace ostrel;
using namespace remotetest;
using componenttest::ComponentsTest;
using componenttest::EngineCodeOf;

// The fixture owns one scripted server and one remote session. SetUp makes only the session. Each
// test builds its own server, because the replies differ, and must do so before calling Admin(),
// which reads the server's port.
class ServerCheckTest : public ComponentsTest {
  protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        session = std::make_unique<TVOVIDASession>(nullptr);
        session->SetSessionName("mySession");
        session->SetSessionType(stRemote);
        session->SetRemoteTimeout(60);
        // With no login dialog installed, a logon here has only the user and password the test
        // gives it.
        RemoteLoginDialogProc = nullptr;
    }
    void TearDown() override {
        // The session is released first, so it never outlives the server it was talking to.
        session.reset();
        ComponentsTest::TearDown();
        server.reset();
    }
    // The session's own login, as a user chose it.
    void SetOwnLogin(bool Encrypted) {
        session->SetRemotePort(4321);
        session->SetRemoteEncryption(Encrypted);
        session->SetRemoteUser("clerk");
        session->SetRemotePassword("Tr0ub4dor-9");
    }
    // The port is checked along with the rest because the administrator's logon runs on another
    // one, the test server's.
    void ExpectOwnLogin(bool Encrypted) {
        EXPECT_FALSE(session->GetActive());
        EXPECT_EQ(session->RemotePort(), 4321);
        EXPECT_EQ(session->RemoteEncryption(), Encrypted);
        EXPECT_EQ(session->RemoteUser(), "clerk");
        EXPECT_EQ(session->RemotePassword(), "Tr0ub4dor-9");
    }
    TServerAdminLogin Admin() const { return {"Admin", "adm1n-secret", server->Port()}; }

    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TVOVIDASession> session;
};

TEST_F(ServerCheckTest, LogsOnAsAdministratorAndFindsANameInAnyCase) {
    struct Case {
        const char* Name;
        bool OwnEncryption;
        bool Found;
    };
    // The server lists Books and PAYROLL, so "payroll" is found only if case is ignored, "Books"
    // matches as it stands and "Ledger" matches nothing.
    for (const Case& c : {Case{"payroll", false, true}, Case{"Books", true, true}, Case{"Ledger", false, false}}) {
        SCOPED_TRACE(c.Name);
        // Six replies answer the six frames counted below; the fifth carries the count 2 and the
        // two names.
        server = std::make_unique<TTestServer>(std::vector<std::string>{
            Connected(), Reply(0), Reply(0), Reply(0), Reply(0, {I32(2), Text("Books"), Text("PAYROLL")}), Reply(0)});
        SetOwnLogin(c.OwnEncryption);
        EXPECT_EQ(DatabaseExistsOnServer(*session, c.Name, Admin()), c.Found);
        ExpectOwnLogin(c.OwnEncryption);
        const std::vector<TServerFrame> frames = server->Frames(6);
        ASSERT_EQ(frames.size(), 6u);
        ASSERT_GE(frames[0].Items.size(), 2u);
        // This holds in the two cases whose own login is unencrypted as well, so the flag can't
        // come from the session's setting.
        EXPECT_EQ(frames[0].Items[1], Bytes{1}) << "the administration link is encrypted";
        EXPECT_EQ(frames[1].Code, 20) << "login";
        EXPECT_EQ(frames.back().Code, 30) << "logout";
        // The old server goes before the next one is built; the assignment alone would build the
        // new one first.
        server.reset();
    }
}

TEST_F(ServerCheckTest, ARefusedAdministratorLogonRisesAndPutsTheSessionBack) {
    // The script ends with the refusal, as no further request is expected after it.
    server = std::make_unique<TTestServer>(
        std::vector<std::string>{Connected(), Reply(vovida::VOVIDA_REMOTEINVLOGIN)});
    SetOwnLogin(true);
    EXPECT_EQ(EngineCodeOf([&] { DatabaseExistsOnServer(*session, "Books", Admin()); }),
              vovida::VOVIDA_REMOTEINVLOGIN);
    ExpectOwnLogin(true);
}

TEST(ServerAdminLogin, ComesFromTheSettingsOnTheAdministrationPort) {
    TSessionSettings settings;
    settings.remoteUser = QStringLiteral("Admin");
    settings.remotePassword = QStringLiteral("from-settings");
    // The test sets no port, so 12006 must come without the caller's help.
    const TServerAdminLogin login = ServerAdminLogin(settings);
    EXPECT_EQ(login.User, "Admin");
    EXPECT_EQ(login.Password, "from-settings");
    EXPECT_EQ(login.Port, 12006);
}

}  // namespace
