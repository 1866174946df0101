// Remote sessions against the scripted test server: connect and reconnect frames,
// login, session settings, pings, the one resend after a reconnect, declined
// time-outs and reconnects, server callbacks, error replies, damaged frames, and
// the requests of sessions and remote databases with their items and version gates.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/engine/remote_frame.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/remote_test_support.h"
#include "storage/lib/database_error.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/socket_layer.h"

namespace {

using enginetest::Caught;
using enginetest::CodeOf;
using namespace remotetest;
using namespace vovida;

// Runs a TDataSession against a scripted TTestServer and checks both ends: what the calls return
// or raise, and the frames the server recorded. A test hands over a list of steps, and the steps
// answer incoming frames in order, so a script has to count the connect and login frames as well
// as the requests under test. The fixture holds one engine and one session per test. Tests that
// loop over cases start a new server for each case but keep the session, so they end a case by
// logging out or disconnecting and put changed settings back.
constexpr const char* kUser = "clerk";
constexpr const char* kPassword = "Tr0ub4dor-9";

// The code of the engine error Body raises; -1 for a silent abort, 0 for nothing.
template <class F>
int Outcome(F&& Body) {
    // Other exceptions pass through and fail the test. The helper exists because EAbort carries no
    // code, so a declined time-out or reconnect has to be told apart from success by -1.
    try {
        Body();
    } catch (const EVOVIDAEngineError& e) {
        return e.ErrorCode;
    } catch (const EAbort&) {
        return -1;
    }
    return 0;
}

// Bytes of the peak virtual size of this process.
std::int64_t PeakVirtualBytes() {
    // VmPeak is a high-water mark, so a buffer that was reserved and already released again still
    // shows in the difference between two calls. The result is 0 when the line isn't found.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmPeak:") {
            std::int64_t kb = 0;
            status >> kb;
            // The kernel gives the figure in kB, so 2048 becomes 2097152 bytes.
            return kb * 1024;
        }
    return 0;
}

// Members are destroyed in reverse order, so the server goes first and the engine last. The
// session is a plain pointer obtained from the engine, and the fixture doesn't delete it.
class RemoteSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.StartEngine("vovida.lck");
        session = engine.CreateSession();
        session->SetSessionType(stRemote);
        session->RemoteAddress = "127.0.0.1";
        session->RemoteUser = kUser;
        session->RemotePassword = kPassword;
        // Long enough for scripted answers. The time-out test lowers it to 0 after login and
        // restores it before logout.
        session->RemoteTimeout = 5;
    }

    // Starts the server with Steps and points the session at it.
    void Serve(const std::vector<std::string>& Steps) {
        // The new server is constructed before the assignment destroys the previous one. The
        // session learns the new port here but doesn't connect until a test asks for it.
        server = std::make_unique<TTestServer>(Steps);
        session->RemotePort = server->Port();
    }
    // The same, with connect and login answered first by a server of Version; logs in.
    void ServeLoggedIn(std::vector<std::string> Steps, std::int64_t Version = 42600) {
        // The two steps go in front, so the first entry of the caller's list answers the third
        // frame. That is why tests look for their own request at index 2 of the recorded frames.
        Steps.insert(Steps.begin(), {Connected(Version), Reply(0)});
        Serve(Steps);
        session->Login();
    }
    // One request of Code through the transport, without the resend of SendAndWait.
    void SendOnce(std::uint16_t Code) {
        // The lock covers the whole exchange, from building the request to the reply. The callback
        // kind is dropped, so this suits scripts that answer with a final reply or a failure.
        TRemoteRequestLock lock(*session);
        session->EnsureConnected();
        session->SetRequestCode(Code);
        session->ResetRequest();
        session->PackRequest();
        session->SendRequest();
        std::uint16_t kind = 0;
        session->WaitForReply(kind);
    }
    // The connection's cipher, keyed with the default encryption password.
    TCipherContext Cipher() {
        // An MD5 digest is 16 bytes, which is the key length passed on the next line. Tests use
        // this context to open login blocks independently of the session's own code.
        const TMD5Digest key = DigestStringMD5(session->GetRemoteEncryptionPassword());
        return engine.CryptoInit(key.data(), 16);
    }

    TDataEngine engine;
    TDataSession* session = nullptr;
    std::unique_ptr<TTestServer> server;
};

TEST_F(RemoteSessionTest, ConnectSendsAPlainFrameAndReadsTheRepliesOfEachVersion) {
    struct Case {
        std::int64_t Version;
        bool Extras;  // the int32 and text that servers from 42300 on add
        int Outcome;
    };
    // The last case claims version 42300 but leaves out the two extra items, so reading runs off
    // the end of the reply and gives 15002. The other two show that the version in the reply
    // decides whether the extras are read.
    for (const Case& c : {Case{42200, false, 0}, Case{42300, true, 0}, Case{42300, false, 15002}}) {
        std::vector<std::string> reply = {I32(9), I64(c.Version)};
        if (c.Extras) reply.insert(reply.end(), {I32(0), Text("unused")});
        Serve({Reply(0, reply)});
        session->SetRemoteEncryption(true);
        EXPECT_EQ(Outcome([&] { session->Connect(); }), c.Outcome) << c.Version;
        if (c.Outcome == 0) {
            EXPECT_EQ(session->GetRemoteSessionID(), 9);
            EXPECT_EQ(session->GetRemoteEngineVersion(), c.Version);
        }
        // A connect reply that arrives but can't be read must not leave a half-open session
        // behind.
        EXPECT_EQ(session->IsConnected(), c.Outcome == 0);

        const TServerFrame frame = server->Frames(1).at(0);
        EXPECT_EQ(frame.Code, 0);
        ASSERT_EQ(frame.Items.size(), 4u);
        // The request carries the client's own version, so it is 42600 whichever version the
        // server then reports.
        EXPECT_EQ(Int64Of(frame.Items[0]), 42600);
        EXPECT_EQ(frame.Items[1], Bytes{1}) << "asks for encryption";
        // The process number follows the computer name directly, without a separator.
        EXPECT_EQ(frame.Items[2],
                  BytesOf(GetComputerNameStr() + std::to_string(CurrentProcessID())));
        EXPECT_EQ(Int32Of(frame.Items[3]), static_cast<std::int32_t>(CurrentThreadID()));
        // Plain although the session enciphers: the same frame sealed without a cipher.
        Bytes plain;
        StartFrame(plain);
        for (const Bytes& item : frame.Items)
            AppendFrameItem(plain, item.data(), static_cast<std::int32_t>(item.size()));
        // The null last argument means no cipher. Comparing the sealed bytes also covers the
        // header and digest, which the item checks above can't see.
        SealFrame(engine, plain, 0, 0, 0, engine.SignatureDigest, nullptr);
        EXPECT_EQ(frame.Raw, plain);
        // Both settings are put back because the next case reuses this session and must send a
        // connect frame of its own.
        session->Disconnect();
        session->SetRemoteEncryption(false);
    }
}

TEST_F(RemoteSessionTest, ConnectFailuresRaiseTheirCodes) {
    // No server at the port.
    std::int32_t freePort = 0;
    // The listener starts from port 0 and reports the port it got. Closing it straight away leaves
    // a port number with nobody listening, so the connect is refused.
    TSocketHandle probe = OpenLoopbackListener(freePort);
    CloseSocket(probe);
    session->RemotePort = freePort;
    const EVOVIDAEngineError refused = Caught([&] { session->Connect(); });
    EXPECT_EQ(refused.ErrorCode, 11280);
    EXPECT_EQ(refused.ServerName, "127.0.0.1");
    EXPECT_NE(refused.SocketError, 0);

    // A status in the connect reply is raised as it stands, while a connection closed before any
    // reply becomes 11276. Neither is the 11280 of a server that couldn't be reached.
    for (const auto& [step, code] :
         {std::pair<std::string, int>{Reply(11277), 11277}, {"drop", 11276}}) {
        Serve({step});
        EXPECT_EQ(CodeOf([&] { session->Connect(); }), code);
        EXPECT_FALSE(session->IsConnected());
    }
}

TEST_F(RemoteSessionTest, TheLoginBlockIsAlwaysEnciphered) {
    for (const bool encrypt : {false, true}) {
        Serve({Connected(), Reply(0)});
        session->SetRemoteEncryption(encrypt);
        session->Login();
        EXPECT_TRUE(session->IsLoggedIn());

        const TServerFrame login = server->Frames(2).at(1);
        EXPECT_EQ(login.Code, 20);
        ASSERT_EQ(login.Items.size(), 2u);
        const Bytes plainBlock = MakeLoginBlock(kUser, kPassword);
        // The sum is 18, and the next multiple of eight is 24. The unpadded length would not match
        // the size item.
        EXPECT_EQ(Int32Of(login.Items[0]), 24);  // 2 + 5 + 11 rounded up
        Bytes block = login.Items[1];
        ASSERT_EQ(block.size(), plainBlock.size());
        // Checked before decrypting in place, since afterwards the block equals the plain one
        // whether or not it had been enciphered on the wire.
        EXPECT_NE(block, plainBlock);
        engine.DecryptBuffer(Cipher(), block.data(), static_cast<std::int32_t>(block.size()));
        EXPECT_EQ(block, plainBlock);
        // The frame itself is enciphered only with encryption on.
        const Bytes sizeItem = {4, 0, 0, 0, 24, 0, 0, 0};
        // The payload starts at offset 27 of the raw frame. Its first item is a four-byte length
        // of 4 followed by the value 24, both little-endian, so these eight bytes are readable
        // there exactly when the frame is plain.
        EXPECT_EQ(std::equal(sizeItem.begin(), sizeItem.end(), login.Raw.begin() + 27), !encrypt);
        session->Logout();
        EXPECT_FALSE(session->IsConnected());
    }
}

TEST_F(RemoteSessionTest, RefusedLoginsAskTheHandlerUpToThreeTries) {
    struct Case {
        const char* What;
        bool Handler;               // a login handler is installed
        bool HandlerGives;          // it gives a user and password
        bool Stored;                // RemoteUser and RemotePassword are set
        std::vector<int> Statuses;  // the server's answers to the tries
        int Outcome;
        int Tries;
    };
    // A stored user and password make up the first try and the handler supplies the later ones, so
    // three tries ask it twice. With nothing stored the handler comes first, and its refusal ends
    // the login before a login frame is sent. Status 11281 isn't asked about again even though a
    // handler is installed.
    const Case cases[] = {
        {"no handler: one try", false, false, true, {11287}, 11287, 1},
        {"handler: three tries", true, true, true, {11287, 11287, 11287}, 11287, 3},
        {"handler gives up", true, false, false, {}, 11287, 0},
        {"second try accepted", true, true, true, {11287, 0}, 0, 2},
        {"another refusal", true, true, true, {11281}, 11281, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = {Connected()};
        for (const int status : c.Statuses) steps.push_back(Reply(status));
        Serve(steps);
        session->RemoteUser = c.Stored ? kUser : "";
        session->RemotePassword = c.Stored ? kPassword : "";
        int asked = 0;
        // Clears the handler of the previous case, whose lambda refers to a counter that no longer
        // exists.
        session->SetRemoteLoginHandler(nullptr);
        if (c.Handler)
            session->SetRemoteLoginHandler([&](TDataSession&, std::string& User, std::string& Pw) {
                ++asked;
                User = "clerk2";
                Pw = "second-" + std::to_string(asked);
                return c.HandlerGives;
            });
        EXPECT_EQ(Outcome([&] { session->Login(); }), c.Outcome) << c.What;
        std::vector<TServerFrame> logins;
        // The connect frame is recorded too, so tries are counted by request code 20 instead of by
        // the number of frames.
        for (const TServerFrame& f : server->Frames())
            if (f.Code == 20) logins.push_back(f);
        EXPECT_EQ(logins.size(), static_cast<std::size_t>(c.Tries)) << c.What;
        EXPECT_EQ(session->IsLoggedIn(), c.Outcome == 0) << c.What;
        EXPECT_EQ(session->IsConnected(), c.Outcome == 0) << c.What;
        // The refused password is forgotten, so a later login can't quietly offer it again.
        if (c.Outcome == 11287) {
            EXPECT_TRUE(session->RemotePassword.empty()) << c.What;
        }
        if (c.Outcome == 0) {
            // The second try carries what the handler gave.
            Bytes block = logins.back().Items.at(1);
            engine.DecryptBuffer(Cipher(), block.data(), static_cast<std::int32_t>(block.size()));
            // The suffix 1 shows that the handler was asked once: the stored pair was the first
            // try and its first answer became the second.
            EXPECT_EQ(block, MakeLoginBlock("clerk2", "second-1"));
            session->Logout();
        }
    }
}

TEST_F(RemoteSessionTest, ChangedSettingsAreSentOnceLoggedIn) {
    // The value 4 appears in none of the frames checked below, so login doesn't send earlier
    // settings on its own either.
    session->SetLockRetryCount(4);  // not logged in: nothing to send
    ServeLoggedIn({Reply(0), Reply(0)});
    session->SetLockRetryCount(3);
    session->SetLockRetryCount(3);  // unchanged: nothing
    session->SetForceBufferFlush(true);
    const std::vector<TServerFrame> frames = server->Frames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].Code, 40);
    // A change sends the whole set of six items, not just the changed one. The third is the retry
    // count, and the first is the flush flag that turns to 1 in the next frame. Two-byte values
    // are little-endian, so {100, 0} is 100.
    EXPECT_EQ(frames[2].Items, (std::vector<Bytes>{{0}, {0}, {3}, {100, 0}, {0}, {20, 0}}));
    EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{1}, {0}, {3}, {100, 0}, {0}, {20, 0}}));
}

TEST_F(RemoteSessionTest, APingWaitsUntilTheRunningRequestIsDone) {
    // The server's procedure progress arrives inside request 1110; the handler asks
    // for a ping there and gives it time to break in.
    ServeLoggedIn({Reply(11284, {I16(7), Text("Posting"), I16(40), I8(1)}), Reply(0), "none"});
    // An interval this long keeps the timer quiet during the test, so the one ping comes from
    // PingTick.
    session->SetRemotePingInterval(600);
    session->SetRemotePing(true);
    session->SetProcedureProgressHandler(
        [&](TDataSession&, const std::string&, std::uint16_t, bool&) {
            session->PingTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    session->StartRemoteServer();
    // The ping, code 1, comes after 780. Had it broken in during the sleep it would stand between
    // 1110 and 780, and its frame would have used up the step meant for 780.
    EXPECT_EQ(server->Codes(5), (std::vector<int>{0, 20, 1110, 780, 1}));
    session->SetRemotePing(false);
    // Switching pings off waits for a ping still under way, so the flag can be checked at once.
    EXPECT_FALSE(session->IsPingInProgress());
}

TEST_F(RemoteSessionTest, StoppingPingsInsideARequestDoesNotWaitForTheWaitingPing) {
    ServeLoggedIn({Reply(11284, {I16(7), Text("Posting"), I16(40), I8(1)}), Reply(0)});
    session->SetRemotePingInterval(600);
    session->SetRemotePing(true);
    session->SetProcedureProgressHandler(
        [&](TDataSession&, const std::string&, std::uint16_t, bool&) {
            session->PingTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Waiting here for the ping would be a deadlock: the ping needs the request lock, and
            // this thread can't release it until the handler returns.
            session->SetRemotePing(false);  // the ping waits for the lock this thread holds
        });
    session->StartRemoteServer();
    session->Logout();
    // Code 1 is absent, so the waiting ping was given up and not sent late. The 30 is the logout.
    EXPECT_EQ(server->Codes(5), (std::vector<int>{0, 20, 1110, 780, 30}));
}

TEST_F(RemoteSessionTest, TheTimerPingsAtItsIntervalAndLogoutStopsIt) {
    // Set before login, which shows that the timer begins its work once the session is logged in,
    // without a further call.
    session->SetRemotePingInterval(1);
    session->SetRemotePing(true);
    ServeLoggedIn({"none", "none", "none", "none"});
    std::vector<int> codes = server->Codes(3);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[2], 1);
    session->Logout();
    codes = server->Codes(4);
    // The logout has to be the last frame; a ping behind it would mean the timer outlived the
    // session's login.
    EXPECT_EQ(codes.back(), 30);
}

TEST_F(RemoteSessionTest, ALostConnectionIsResumedAndTheRequestSentOnceMore) {
    for (const bool secondFails : {false, true}) {
        // The first drop answers request 900, the plain reply accepts the reconnect, and the last
        // step meets the request sent again. When that is dropped too, the error goes to the
        // caller without a third try.
        ServeLoggedIn({"drop", Reply(0),
                       secondFails ? std::string("drop") : Reply(0, {I32(1), Text("Books")})});
        std::vector<std::string> names;
        EXPECT_EQ(CodeOf([&] { session->GetDatabaseNames(names); }), secondFails ? 11276 : 0);
        const std::vector<TServerFrame> frames = server->Frames(5);
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[2].Code, 900);
        EXPECT_EQ(frames[3].Code, 10);
        EXPECT_EQ(frames[3].Connection, 2);
        EXPECT_EQ(frames[4].Code, 900);
        EXPECT_EQ(frames[4].Raw, frames[2].Raw) << "the same request again";
        // The reconnect names the session the server is to resume.
        ASSERT_EQ(frames[3].Items.size(), 5u);
        EXPECT_EQ(Int64Of(frames[3].Items[0]), 42600);
        EXPECT_EQ(Int32Of(frames[3].Items[1]), 7);
        // The encryption flag. It sits one place later than in a connect frame because the session
        // number comes before it.
        EXPECT_EQ(frames[3].Items[2], Bytes{0});
        if (!secondFails) {
            EXPECT_EQ(names, std::vector<std::string>{"Books"});
        }
        // One connection for the original session and one for the resume, also when the second
        // send fails.
        EXPECT_EQ(server->Lines("accept").size(), 2u);
        // Disconnect and not Logout, because a logout on a lost connection would first resume it
        // and need more steps in the script.
        session->Disconnect();
    }
}

TEST_F(RemoteSessionTest, ADeclinedReconnectEndsSilentlyAndCanStopAsking) {
    ServeLoggedIn({"drop"});
    int asked = 0;
    session->SetRemoteReconnectHandler([&](TDataSession&, bool& Continue, bool& StopAsking) {
        ++asked;
        Continue = false;
        StopAsking = true;
    });
    std::vector<std::string> names;
    EXPECT_EQ(Outcome([&] { session->GetDatabaseNames(names); }), -1);
    // StopAsking keeps the earlier answer in force: this call ends in the same silent abort,
    // without asking the handler and without opening a connection.
    EXPECT_EQ(Outcome([&] { session->GetDatabaseNames(names); }), -1);
    EXPECT_EQ(asked, 1) << "stopped asking";
    EXPECT_EQ(server->Lines("accept").size(), 1u);
}

TEST_F(RemoteSessionTest, ATimeOutAsksTheHandler) {
    struct Case {
        const char* What;
        bool Handler;
        bool Stay;
        int Outcome;
    };
    for (const Case& c : {Case{"no handler", false, false, 11276},
                          Case{"declined", true, false, -1}, Case{"waits on", true, true, 0}}) {
        // A session the time-out left disconnected resumes for its logout.
        ServeLoggedIn({"sleep 50 ; " + Reply(0), Reply(0), "none"});
        // Lowered after login, since the connect and login replies would otherwise be subject to
        // it as well.
        session->RemoteTimeout = 0;
        int asked = 0;
        session->SetRemoteTimeoutHandler(nullptr);
        if (c.Handler)
            session->SetRemoteTimeoutHandler([&](TDataSession&, bool& StayConnected) {
                ++asked;
                // The handler is offered false, so one that changes nothing declines to wait.
                EXPECT_FALSE(StayConnected);
                StayConnected = c.Stay;
                // Short against the server's 50 ms, so the handler may be asked several times
                // before the reply is there. The count is therefore checked as at least one.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        // SendOnce is needed here: the usual path would reconnect and send again, and the result
        // of the time-out itself would be hidden.
        EXPECT_EQ(Outcome([&] { SendOnce(REQUEST_STARTSERVER); }), c.Outcome) << c.What;
        EXPECT_EQ(session->IsConnected(), c.Outcome == 0) << c.What;
        if (c.Handler) {
            EXPECT_GE(asked, 1) << c.What;
        }
        session->RemoteTimeout = 5;
        session->Logout();
    }
}

TEST_F(RemoteSessionTest, APasswordCallbackMaySendARequestInsideThePendingOne) {
    // 1110 is answered by a callback for a password; the handler adds one (80);
    // the answer (780) loses the connection, and the resend is the pending 1110.
    ServeLoggedIn({Reply(11284, {I16(0)}), Reply(0), "drop", Reply(0), Reply(0)});
    int asked = 0;
    session->SetPasswordHandler([&](TDataSession& s) {
        ++asked;
        // Runs on the thread that already holds the request lock, so the lock has to allow nested
        // use, and the pending request must be kept aside while this one uses the session's
        // buffers.
        s.AddPassword("Ledger-Pw");
        return true;
    });
    session->StartRemoteServer();
    EXPECT_EQ(asked, 1);
    const std::vector<TServerFrame> frames = server->Frames(7);
    ASSERT_EQ(frames.size(), 7u);
    std::vector<int> codes;
    for (const TServerFrame& f : frames) codes.push_back(f.Code);
    EXPECT_EQ(codes, (std::vector<int>{0, 20, 1110, 80, 780, 10, 1110}));
    EXPECT_EQ(frames[3].Items, std::vector<Bytes>{BytesOf("Ledger-Pw")});
    // The handler's true travels as a single byte of 1.
    EXPECT_EQ(frames[4].Items, std::vector<Bytes>{{1}});
    // Equal bytes show that neither the nested request nor the callback answer overwrote the
    // pending request. Resending the last frame sent, 780, would leave the server without the
    // request it belongs to.
    EXPECT_EQ(frames[6].Raw, frames[2].Raw);
}

TEST_F(RemoteSessionTest, ProcedureProgressMayStopTheProcedureAndOtherCallbacksGoToTheCaller) {
    ServeLoggedIn({Reply(11284, {I16(7), Text("Posting"), I16(40), I8(1)}), Reply(0),
                   Reply(11284, {I16(9)})});
    std::string seen;
    session->SetProcedureProgressHandler(
        [&](TDataSession&, const std::string& Status, std::uint16_t Percent, bool& Continue) {
            // Continue arrives as true, taken from the callback's last item, so a handler that
            // leaves it alone lets the procedure run on.
            seen = Status + " " + std::to_string(Percent) + (Continue ? " on" : " off");
            Continue = false;
        });
    session->StartRemoteServer();
    EXPECT_EQ(seen, "Posting 40 on");
    // The refusal goes back as the one item of request 780. The call itself still ends normally,
    // because the script then answers with status 0.
    EXPECT_EQ(server->Frames(4).at(3).Items, std::vector<Bytes>{{0}});

    // A kind nobody serves ends the wait for the caller; left unserved it is 11285.
    TRemoteRequestLock lock(*session);
    session->SetRequestCode(REQUEST_STARTSERVER);
    session->ResetRequest();
    session->PackRequest();
    std::uint16_t kind = 0;
    // SendAndWait returns instead of raising when it meets a kind it doesn't serve, leaving the
    // reply open for the caller to read. The caller must therefore look at the kind before taking
    // the request as finished.
    session->SendAndWait(kind);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(session->GetReplyStatus(), 11284);
    EXPECT_EQ(CodeOf([&] { session->CheckReplyStatus(); }), 11285);
}

TEST_F(RemoteSessionTest, ErrorRepliesCarryTheServersTextsAndFromVersion40900ItsPosition) {
    // The slots are fixed by position, and empty ones still count: the second is the database, the
    // third the table and the sixth the detail. None holds the address, so the error's ServerName
    // is filled in on the client.
    const std::array<std::string, 8> texts = {"", "Books",          "Ledger", "",
                                              "", "Unknown column", "",       ""};
    for (const std::int64_t version : {40800, 40900}) {
        const auto position = version >= 40900 ? std::optional(std::pair{3, 7}) : std::nullopt;
        ServeLoggedIn({ErrorReply(10051, texts, position)}, version);
        const EVOVIDAEngineError e = Caught([&] { session->StartRemoteServer(); });
        EXPECT_EQ(e.ErrorCode, 10051);
        EXPECT_EQ(e.ServerName, "127.0.0.1");
        EXPECT_EQ(e.DatabaseName, "Books");
        EXPECT_EQ(e.TableName, "Ledger");
        EXPECT_EQ(e.Detail, "Unknown column");
        // An older server sends no position, and both numbers then stay 0 instead of being read
        // from items that aren't there.
        EXPECT_EQ(e.Line, version >= 40900 ? 3 : 0);
        EXPECT_EQ(e.Column, version >= 40900 ? 7 : 0);
        EXPECT_NE(std::string(e.what()).find("Ledger"), std::string::npos) << e.what();
        session->Logout();
    }
}

TEST_F(RemoteSessionTest, DamagedRepliesRaiseTheEngineErrors) {
    struct Case {
        const char* What;
        std::string Step;
        int Outcome;
    };
    // The first four break the framing, so the connection can't be used further and the error is
    // 11276. In the last the frame is whole, but its item announces 10 bytes where 4 follow; this
    // shows when the item is read and gives 15002.
    const Case cases[] = {
        {"a digest of another engine", Reply(0, {"!digest"}), 11276},
        {"a cut frame", Reply(0, {I32(5), "!cut=30"}), 11276},
        {"a total that is no frame's", Reply(0, {"!total=33", "!close"}), 11276},
        {"a huge announced total", Reply(0, {"!total=2147483640", "!trail=1048576", "!close"}),
         11276},
        {"an item running past its payload", Reply(0, {Raw({10, 0, 0, 0, 1, 2, 3, 4})}), 15002},
    };
    for (const Case& c : cases) {
        // The two further steps serve the logout, which has to reconnect first when the damage
        // ended the connection.
        ServeLoggedIn({c.Step, Reply(0), "none"});
        const std::int64_t peak = PeakVirtualBytes();
        EXPECT_EQ(Outcome([&] {
                      SendOnce(REQUEST_STARTSERVER);
                      // SendOnce has released its lock by now, so reading the reply takes it
                      // again.
                      TRemoteRequestLock lock(*session);
                      session->ReadReplyBytes();
                  }),
                  c.Outcome)
            << c.What;
        // The limit is 256 MiB. The huge frame announces nearly 2 GiB but brings about 1 MiB, so
        // reserving the announced size up front would break the limit.
        EXPECT_LT(PeakVirtualBytes() - peak, std::int64_t{256} << 20) << c.What;
        session->Logout();
    }
}

TEST_F(RemoteSessionTest, APeerThatDropsDuringASendRaisesNoSignal) {
    // The peer closes after 27 bytes, which is where the payload would begin, so the client is
    // still sending.
    ServeLoggedIn({"drop-after 27"});
    // The 16 MiB are meant to exceed what the socket buffers can take at once. A small request
    // could be handed over completely before the drop was noticed.
    const std::vector<std::uint8_t> big(16 << 20, 0x5A);
    // Stops at SendRequest so that the failure comes from sending and not from waiting for a
    // reply. On POSIX systems, writing to a closed socket raises SIGPIPE, which by default ends
    // the process, so getting an error code back is part of the check.
    EXPECT_EQ(CodeOf([&] {
                  TRemoteRequestLock lock(*session);
                  session->SetRequestCode(REQUEST_ADDPASSWORD);
                  session->ResetRequest();
                  session->WriteRequestValue(big.data(), static_cast<std::int32_t>(big.size()));
                  session->PackRequest();
                  session->SendRequest();
              }),
              11276);
    EXPECT_FALSE(session->IsConnected());
}

TEST_F(RemoteSessionTest, NoPasswordReachesATraceOrAMessage) {
    const std::string tablePassword = "TablePw-42";
    std::vector<TRemoteTraceRecord> records;
    session->RemoteTrace = true;
    session->SetRemoteTraceHandler(
        [&](TDataSession&, const TRemoteTraceRecord& Record) { records.push_back(Record); });
    session->SetRemoteLoginHandler([&](TDataSession&, std::string& User, std::string& Pw) {
        User = kUser;
        Pw = kPassword;
        return true;
    });
    session->SetRemoteEncryption(true);
    // The refused first login makes the session ask the handler, so the trace covers a rejected
    // password as well as an accepted one.
    Serve({Connected(), Reply(11287), Reply(0), Reply(0), "none"});
    session->Login();
    session->AddPassword(tablePassword);
    session->Logout();
    server->Frames(5);

    std::vector<int> kinds;
    std::string everything;
    for (const TRemoteTraceRecord& r : records) {
        kinds.push_back(r.Kind);
        // Text fields and numbers of all records go into one string, so a single search per secret
        // covers them.
        everything += r.Host + "|" + r.Address + "|" + r.Service + "|" + r.User + "|" +
                      r.RequestName + "|" + r.StatusName + "|" + std::to_string(r.RequestCode) +
                      "|" + std::to_string(r.RequestSize) + "|" + std::to_string(r.ReplySize) +
                      "\n";
    }
    // The connection is recorded before its first frame. Connect, two logins and the added
    // password follow as four pairs of request and reply. The logout has a request alone, since
    // the script sends no answer to it.
    EXPECT_EQ(kinds, (std::vector<int>{rtConnect, rtRequest, rtReply, rtRequest, rtReply, rtRequest,
                                       rtReply, rtRequest, rtReply, rtRequest, rtDisconnect}));
    EXPECT_NE(everything.find("REQUEST_LOGIN"), std::string::npos);
    EXPECT_NE(everything.find("VOVIDA_REMOTEINVLOGIN"), std::string::npos);
    Bytes block = MakeLoginBlock(kUser, kPassword);
    // Copied before the block is enciphered in place, so both forms can be searched for.
    const std::string plainBlock(block.begin(), block.end());
    engine.EncryptBuffer(Cipher(), block.data(), static_cast<std::int32_t>(block.size()));
    const std::string cipheredBlock(block.begin(), block.end());
    for (const std::string& secret :
         {std::string(kPassword), tablePassword, session->GetRemoteEncryptionPassword(), plainBlock,
          cipheredBlock})
        EXPECT_EQ(everything.find(secret), std::string::npos);

    // A refusal's message names the server, not what was refused.
    session->SetRemoteLoginHandler(nullptr);
    Serve({Connected(), Reply(11287)});
    const EVOVIDAEngineError e = Caught([&] { session->Login(); });
    EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos);
}

TEST_F(RemoteSessionTest, DatabaseNamesTakeACountOfEitherWidth) {
    struct Case {
        std::string Count;
        int Outcome;
    };
    // The count may be four or two bytes wide, but not one. A count of 3 with two names runs past
    // the reply, and a negative one is refused, both with 15002.
    for (const Case& c : {Case{I32(2), 0}, Case{I16(2), 0}, Case{I32(3), 15002}, Case{I8(2), 15002},
                          Case{I32(-1), 15002}}) {
        ServeLoggedIn({Reply(0, {c.Count, Text("Books"), Text("Payroll")})});
        std::vector<std::string> names;
        EXPECT_EQ(CodeOf([&] { session->GetDatabaseNames(names); }), c.Outcome) << c.Count;
        if (c.Outcome == 0) {
            EXPECT_EQ(names, (std::vector<std::string>{"Books", "Payroll"}));
        }
        EXPECT_EQ(server->Frames(3).at(2).Items.size(), 0u);
        session->Logout();
    }
    TDataSession* local = engine.CreateSession();
    std::vector<std::string> names = {"stale"};
    // A session that wasn't made remote has no server to ask. It still clears the caller's list,
    // so old names can't pass for a result.
    local->GetDatabaseNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(RemoteSessionTest, PasswordRequestsCarryTheTextAndSmallPayloadsCompressByVersion) {
    session->RemoteCompression = 6;
    // The two versions lie on either side of the change at 41100, with the session's setting left
    // at 6 for both.
    for (const std::int64_t version : {41000, 41100}) {
        ServeLoggedIn({Reply(0), Reply(0), Reply(0), Reply(0)}, version);
        session->AddPassword("Payables");
        session->RemovePassword("Payables");
        session->RemoveAllPasswords();
        session->StartRemoteServer();
        const std::vector<TServerFrame> frames = server->Frames(6);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames[2].Code, 80);
        EXPECT_EQ(frames[2].Items, std::vector<Bytes>{BytesOf("Payables")});
        EXPECT_EQ(frames[3].Code, 90);
        EXPECT_EQ(frames[3].Items, std::vector<Bytes>{BytesOf("Payables")});
        EXPECT_EQ(frames[4].Code, 100);
        EXPECT_TRUE(frames[4].Items.empty());
        EXPECT_EQ(frames[5].Code, 1110);
        // 12 bytes of payload: level 6 to an older server, plain to a newer one.
        EXPECT_EQ(frames[2].Compression, version >= 41100 ? 60 : 6);
        EXPECT_EQ(session->GetPasswordCount(), 0u) << "the server keeps them";
        session->Logout();
    }
}

TEST_F(RemoteSessionTest, RemoteDatabasesSendTheirRequestsWithTheItemsOfEachVersion) {
    struct Case {
        std::int64_t Version;
        bool KeepTablesOpenItem;  // 60 sends it from 41700 on
        bool TableList;           // 110 sends the list from 40600 on
    };
    // 40500 lies below both gates, 41600 between them and 42600 above both, so each gate is seen
    // closed and open.
    for (const Case& c :
         {Case{40500, false, false}, Case{41600, false, true}, Case{42600, true, true}}) {
        ServeLoggedIn(
            {Reply(0, {I32(5), I8(0)}), Reply(0, {I32(5), I8(0)}),
             Reply(0, {I32(2), Text("JV"), Text("GLActual")}), Reply(0, {I8(1)}), Reply(0),
             Reply(11284, {I16(4), Text("JV.dat"), I16(50)}) + " ; " +
                 Reply(11284, {I16(5), Text("Wrote JV")}) + " ; " + Reply(0),
             Reply(0), Reply(0), ErrorReply(11294, {}, std::nullopt)},
            c.Version);
        TDataDirectory* books = session->OpenDatabase("Books", "", false, false, true);
        // The name matches without regard to case. Request 60 still goes out a second time, but it
        // returns the same handle, and the existing directory gains a use instead of a second
        // object being made.
        EXPECT_EQ(session->OpenDatabase("books", "", false, false, true), books);
        EXPECT_EQ(books->GetUseCount(), 2);
        EXPECT_TRUE(books->IsRemote());
        EXPECT_EQ(books->GetRemoteHandle(), 5);
        EXPECT_EQ(books->GetDisplayName(), "Books");
        std::vector<std::string> tables;
        books->GetTableNames(tables);
        EXPECT_EQ(tables, (std::vector<std::string>{"JV", "GLActual"}));
        EXPECT_TRUE(books->TableExists("JV", false, false));
        books->StartTransaction({"JV.DAT", "GLActual"});
        EXPECT_TRUE(books->InTransaction());
        books->StartTransaction({"JV"});  // active: nothing is sent
        std::string progress, log;
        // Kinds 4 and 5 are reports that need no answer. All three replies of the step belong to
        // the one commit request, and no 780 appears among the codes below.
        books->SetProgressHandler([&](const std::string& File, std::uint16_t Percent) {
            progress = File + " " + std::to_string(Percent);
        });
        books->SetLogHandler([&](const std::string& Line) { log = Line; });
        books->CommitTransaction(false, true);
        EXPECT_FALSE(books->InTransaction());
        EXPECT_EQ(progress, "JV.dat 50");
        EXPECT_EQ(log, "Wrote JV");
        books->StartTransaction({});
        books->RollbackTransaction();
        // Table files are the server's: no local file of the name is touched, and
        // an open table only holds what the server sends of it.
        EXPECT_EQ(CodeOf([&] { books->DeleteTable("JV"); }), 11308);
        TDataTable* jv = books->OpenTable("JV", "", false, false, false, false, false, false);
        EXPECT_TRUE(jv->IsRemote());
        EXPECT_TRUE(jv->IsOpen());
        books->CloseTable(jv, true, false, false, false);
        // Two opens need two closes. This one lowers the use count and sends nothing, which is why
        // 70 appears once in the codes.
        session->CloseDatabase(books, false);
        session->CloseDatabase(books, false);  // the last use: 70, whose refusal is dropped
        EXPECT_TRUE(session->GetDatabases().empty());

        const std::vector<TServerFrame> f = server->Frames(11);
        ASSERT_EQ(f.size(), 11u) << c.Version;
        std::vector<int> codes;
        for (const TServerFrame& frame : f) codes.push_back(frame.Code);
        // The gaps matter as much as the entries: the repeated start, the refused delete, the
        // table's open and close and the first database close leave no frame here.
        EXPECT_EQ(codes, (std::vector<int>{0, 20, 60, 60, 50, 450, 110, 120, 110, 130, 70}));
        const Bytes handle = {5, 0, 0, 0};
        using Items = std::vector<Bytes>;
        EXPECT_EQ(f[2].Items,
                  (c.KeepTablesOpenItem ? Items{BytesOf("Books"), {1}} : Items{BytesOf("Books")}));
        // The request carries the spelling of this call, while the display name keeps that of the
        // first open.
        EXPECT_EQ(f[3].Items.at(0), BytesOf("books"));
        EXPECT_EQ(f[4].Items, Items{handle});
        EXPECT_EQ(f[5].Items, (Items{handle, BytesOf("JV")}));
        // The list is a four-byte count followed by the names as given, with their case and
        // extension kept. An older server gets the handle alone.
        EXPECT_EQ(f[6].Items,
                  (c.TableList ? Items{handle, {2, 0, 0, 0}, BytesOf("JV.DAT"), BytesOf("GLActual")}
                               : Items{handle}));
        // The call passed false and then true, and the items are 1 and then 0, so they aren't the
        // two arguments copied in call order.
        EXPECT_EQ(f[7].Items, (Items{handle, {1}, {0}}));
        // An empty list still sends its count of 0 to a server that knows the item; leaving it out
        // would shorten the request.
        EXPECT_EQ(f[8].Items, (c.TableList ? Items{handle, {0, 0, 0, 0}} : Items{handle}));
        EXPECT_EQ(f[9].Items, Items{handle});
        EXPECT_EQ(f[10].Items, Items{handle});
        session->Logout();
    }
}

TEST_F(RemoteSessionTest, BackupInfoAndRestoreRunOnTheServerWithItsCallbacks) {
    Bytes when(8);  // the backup's date and time, an 8-byte item
    // The double travels as its eight raw bytes in an ordinary length-prefixed item, which is why
    // the script can pass it through Text.
    PutLEDouble(when.data(), 46000.5);
    ServeLoggedIn({Reply(0, {I32(5), I8(0)}),
                   Reply(11284, {I16(4), Text("JV (data)"), I16(40)}) + " ; " +
                       Reply(11284, {I16(5), Text("Backing up table JV")}) + " ; " +
                       Reply(0, {I8(1)}),
                   Reply(0, {I8(1), Text("Year end"), Text(std::string(when.begin(), when.end())),
                             I32(2), Text("JV"), Text("GLActual")}),
                   Reply(0, {I8(0)}), Reply(0, {I8(0)})});
    TDataDirectory* books = session->OpenDatabase("Books", "", false, false, true);
    std::vector<std::string> progress, log;
    books->SetProgressHandler([&](const std::string& File, std::uint16_t Percent) {
        progress.push_back(File + " " + std::to_string(Percent));
    });
    books->SetLogHandler([&](const std::string& Line) { log.push_back(Line); });

    EXPECT_TRUE(
        books->Backup("d:\\backups\\year.bkp", "Year end", {"JV", "GLActual"}, 6, true, true));
    EXPECT_EQ(progress, (std::vector<std::string>{"JV (data) 40"}));
    EXPECT_EQ(log, (std::vector<std::string>{"Backing up table JV"}));
    std::string description;
    double date = 0;
    std::vector<std::string> tables;
    // The reply is read in the order of the script: the flag, the description, the date, then the
    // count and the names.
    EXPECT_TRUE(books->GetBackupInfo("d:\\backups\\year.bkp", description, date, tables));
    EXPECT_EQ(description, "Year end");
    // An exact comparison is right here: 46000.5 has an exact binary form and its bytes are
    // carried over unchanged.
    EXPECT_EQ(date, 46000.5);
    EXPECT_EQ(tables, (std::vector<std::string>{"JV", "GLActual"}));
    // A flag of 0 in a reply with status 0 comes back as false and isn't raised as an error.
    EXPECT_FALSE(books->Restore("d:\\backups\\year.bkp", {"GLActual"}, false, true));
    // A server that answers the info with false: nothing else is read.
    EXPECT_FALSE(books->GetBackupInfo("none.bkp", description, date, tables));
    // The list still held two names from the earlier call, so it must be cleared even when the
    // server has nothing to tell.
    EXPECT_TRUE(tables.empty());

    const std::vector<TServerFrame> f = server->Frames(7);
    ASSERT_EQ(f.size(), 7u);
    using Items = std::vector<Bytes>;
    const Bytes handle = {5, 0, 0, 0};
    EXPECT_EQ(f[3].Code, 131);
    // After the handle come the file, the description, the compression level as one byte, the
    // counted table list and the two flags. The request for information sends just the handle and
    // file, and the restore has no description or level.
    EXPECT_EQ(f[3].Items, (Items{handle,
                                 BytesOf("d:\\backups\\year.bkp"),
                                 BytesOf("Year end"),
                                 {6},
                                 {2, 0, 0, 0},
                                 BytesOf("JV"),
                                 BytesOf("GLActual"),
                                 {1},
                                 {1}}));
    EXPECT_EQ(f[4].Code, 132);
    EXPECT_EQ(f[4].Items, (Items{handle, BytesOf("d:\\backups\\year.bkp")}));
    EXPECT_EQ(f[5].Code, 133);
    EXPECT_EQ(f[5].Items, (Items{handle,
                                 BytesOf("d:\\backups\\year.bkp"),
                                 {1, 0, 0, 0},
                                 BytesOf("GLActual"),
                                 {0},
                                 {1}}));
    EXPECT_EQ(f[6].Code, 132);
}

TEST_F(RemoteSessionTest, AFailureOnAConnectionThatStandsIsNotSentAgain) {
    // The log callback lacks its text: the reply can't be read, but the connection
    // stands, so the server must not get the request a second time.
    ServeLoggedIn({Reply(0, {I32(5), I8(0)}), Reply(11284, {I16(5)}), Reply(0, {I32(0)})});
    TDataDirectory* books = session->OpenDatabase("Books", "", false, false, true);
    std::vector<std::string> tables;
    EXPECT_EQ(CodeOf([&] { books->GetTableNames(tables); }), 15002);
    session->Logout();
    const std::vector<TServerFrame> f = server->Frames(5);
    std::vector<int> codes;
    for (const TServerFrame& frame : f) codes.push_back(frame.Code);
    // One 50 followed directly by the logout: 15002 goes straight to the caller, and no reconnect
    // frame 10 comes between.
    EXPECT_EQ(codes, (std::vector<int>{0, 20, 60, 50, 30}));
}

}  // namespace
