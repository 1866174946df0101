// A remote session component against the scripted test server: the settings it
// hands over and the order of connect, login and session parameters; the login
// event after a refused login; a failed open that leaves nothing open; and a
// trace that never carries the password.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/data_session.h"
#include "storage/engine/tests/remote_test_support.h"

namespace {

using namespace ostrel;
using namespace remotetest;
using componenttest::ComponentsTest;
using componenttest::EngineCodeOf;

constexpr const char* kUser = "clerk";
constexpr const char* kPassword = "Tr0ub4dor-9";

class RemoteSessionComponentTest : public ComponentsTest {
  protected:
    // A remote session "Remote" pointed at a server that runs Steps.
    void Serve(const std::vector<std::string>& Steps) {
        server = std::make_unique<TTestServer>(Steps);
        session = std::make_unique<TVOVIDASession>(nullptr);
        session->SetSessionName("Remote");
        session->SetSessionType(stRemote);
        session->SetRemotePort(server->Port());
        session->SetRemoteUser(kUser);
        session->SetRemotePassword(kPassword);
        session->SetRemoteTimeout(60);
    }
    void TearDown() override {
        session.reset();
        ComponentsTest::TearDown();
        server.reset();
    }
    std::vector<int> Codes(std::size_t Count) const {
        std::vector<int> codes;
        for (const TServerFrame& f : server->Frames(Count)) codes.push_back(f.Code);
        return codes;
    }

    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TVOVIDASession> session;
};

TEST_F(RemoteSessionComponentTest, OpeningHandsTheSettingsOverThenConnectsLogsInAndSendsParameters) {
    Serve({Connected(), Reply(0), Reply(0)});
    session->SetRemoteCompression(0);
    session->SetRemotePingInterval(45);
    session->SetLockRetryCount(4);
    session->SetActive(true);
    ASSERT_TRUE(session->GetActive());
    vovida::TDataSession& engineSession = *session->EngineSession();
    EXPECT_TRUE(engineSession.IsRemote());
    EXPECT_TRUE(engineSession.IsLoggedIn());
    EXPECT_EQ(engineSession.RemoteUser, kUser);
    EXPECT_EQ(engineSession.RemotePort, server->Port());
    EXPECT_EQ(engineSession.RemoteTimeout, 60);
    EXPECT_EQ(engineSession.GetRemotePingInterval(), 45);
    EXPECT_EQ(engineSession.GetLockRetryCount(), 4);
    EXPECT_EQ(Codes(3), (std::vector<int>{0, 20, 40}));
    session->Close();
    EXPECT_EQ(Codes(4), (std::vector<int>{0, 20, 40, 30})) << "closing logs out";
}

TEST_F(RemoteSessionComponentTest, ARefusedLoginAsksTheLoginEvent) {
    Serve({Connected(), Reply(vovida::VOVIDA_REMOTEINVLOGIN), Reply(0), Reply(0)});
    int asked = 0;
    session->OnRemoteLogin = [&](TObject* Sender, std::string& User, std::string& Password, bool& Continue) {
        ++asked;
        EXPECT_EQ(Sender, session.get());
        EXPECT_TRUE(Continue);
        User = "clerk2";
        Password = "second";
    };
    session->SetActive(true);
    EXPECT_TRUE(session->GetActive());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(session->EngineSession()->RemoteUser, "clerk2");
}

TEST_F(RemoteSessionComponentTest, AFailedOpenLeavesNothingOpen) {
    Serve({Connected(), Reply(vovida::VOVIDA_REMOTEINVLOGIN)});
    RemoteLoginDialogProc = nullptr;
    std::vector<vovida::TRemoteTraceRecord> trace;
    session->SetRemoteTrace(true);
    session->OnRemoteTrace = [&](TObject*, const TTraceRecord& Record) { trace.push_back(Record); };
    EXPECT_EQ(EngineCodeOf([&] { session->SetActive(true); }), vovida::VOVIDA_REMOTEINVLOGIN);
    EXPECT_FALSE(session->GetActive());
    EXPECT_EQ(session->EngineSession(), nullptr);
    // Only the default session's engine session is left.
    EXPECT_EQ(GetEngineComponent()->EngineCore().Sessions.size(), 1u);
    ASSERT_FALSE(trace.empty());
    for (const auto& record : trace) {
        for (const std::string* text : {&record.Host, &record.Address, &record.Service, &record.User,
                                        &record.RequestName, &record.StatusName})
            EXPECT_EQ(text->find(kPassword), std::string::npos);
    }
}

}  // namespace
