// A remote session component against the scripted test server: the settings it
// hands over and the order of connect, login and session parameters; the login
// event after a refused login; a failed open that leaves nothing open; a trace
// that never carries the password; and a query whose statements run on the server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/remote_table_replies.h"
#include "storage/engine/tests/remote_test_support.h"

namespace {

using namespace ostrel;
using namespace remotetest;
using componenttest::ComponentsTest;
using componenttest::EngineCodeOf;

// Plays canned replies to a real session component and checks the request codes and items that
// reach the test server. Serve starts the server, then builds a session aimed at its port; opening
// that session, a database or a query uses up the scripted replies strictly in order. The list
// given to Serve therefore has to match the requests the components send, one reply per request.
// The tests then read the recorded frames, either as codes through Codes or with their items.
// Scopes matter, because destroying a query or a database sends requests as well.
constexpr const char* kUser = "clerk";
constexpr const char* kPassword = "Tr0ub4dor-9";

class RemoteSessionComponentTest : public ComponentsTest {
  protected:
    // A remote session "Remote" pointed at a server that runs Steps.
    void Serve(const std::vector<std::string>& Steps) {
        // The server comes first because the session needs its port number.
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
        // The session goes while the server is still there, since closing an open session sends a
        // logout. The server is released last, after the base class has cleaned up.
        session.reset();
        ComponentsTest::TearDown();
        server.reset();
    }
    // "myDatabase" of the session, now named "mySession": the server's "Books".
    std::unique_ptr<TVOVIDADatabase> RemoteDatabase() {
        // The rename has to come before the session is opened, because an active session refuses a
        // new name.
        session->SetSessionName("mySession");
        auto database = std::make_unique<TVOVIDADatabase>(nullptr);
        database->SetSessionName("mySession");
        database->SetDatabaseName("myDatabase");
        // The component's own name and the name on the server are separate: "myDatabase" binds
        // local components, and "Books" is what travels in the open request.
        database->SetRemoteDatabase("Books");
        return database;
    }
    std::vector<int> Codes(std::size_t Count) const {
        // Keeps the request codes in order of arrival and drops the items, so a whole conversation
        // can be compared with one list.
        std::vector<int> codes;
        for (const TServerFrame& f : server->Frames(Count)) codes.push_back(f.Code);
        return codes;
    }

    // The server is declared before the session, so even without TearDown the session would be
    // destroyed first.
    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TVOVIDASession> session;
};

TEST_F(RemoteSessionComponentTest, OpeningHandsTheSettingsOverThenConnectsLogsInAndSendsParameters) {
    // The three replies answer connect, login and session parameters, the three requests that
    // opening sends.
    Serve({Connected(), Reply(0), Reply(0)});
    session->SetRemoteCompression(0);
    session->SetRemotePingInterval(45);
    session->SetLockRetryCount(4);
    session->SetActive(true);
    ASSERT_TRUE(session->GetActive());
    // The engine session exists once the component is open. Reading the settings back from it
    // shows that they were handed over and not just held by the component.
    vovida::TDataSession& engineSession = *session->EngineSession();
    EXPECT_TRUE(engineSession.IsRemote());
    EXPECT_TRUE(engineSession.IsLoggedIn());
    EXPECT_EQ(engineSession.RemoteUser, kUser);
    EXPECT_EQ(engineSession.RemotePort, server->Port());
    EXPECT_EQ(engineSession.RemoteTimeout, 60);
    EXPECT_EQ(engineSession.GetRemotePingInterval(), 45);
    EXPECT_EQ(engineSession.GetLockRetryCount(), 4);
    // Codes 0, 20 and 40 are connect, login and session parameters, in that order. Code 30 joins
    // them after Close.
    EXPECT_EQ(Codes(3), (std::vector<int>{0, 20, 40}));
    session->Close();
    EXPECT_EQ(Codes(4), (std::vector<int>{0, 20, 40, 30})) << "closing logs out";
}

TEST_F(RemoteSessionComponentTest, ARefusedLoginAsksTheLoginEvent) {
    // The refusal is followed by one more login and the session parameters. No second Connected is
    // scripted, so the new login goes over the connection already made.
    Serve({Connected(), Reply(vovida::VOVIDA_REMOTEINVLOGIN), Reply(0), Reply(0)});
    int asked = 0;
    session->OnRemoteLogin = [&](TObject* Sender, std::string& User, std::string& Password, bool& Continue) {
        ++asked;
        EXPECT_EQ(Sender, session.get());
        EXPECT_TRUE(Continue);
        // User and Password are references; what the handler leaves in them is used for the next
        // login. Continue arrives as true, so a handler that does not touch it lets the login go
        // on.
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
    // With neither a login event nor a dialog procedure there is nobody to ask for other
    // credentials, so the refusal itself is raised to the caller.
    RemoteLoginDialogProc = nullptr;
    std::vector<vovida::TRemoteTraceRecord> trace;
    session->SetRemoteTrace(true);
    // The trace is collected during the failed open, so it covers the login request that carried
    // the password.
    session->OnRemoteTrace = [&](TObject*, const TTraceRecord& Record) { trace.push_back(Record); };
    EXPECT_EQ(EngineCodeOf([&] { session->SetActive(true); }), vovida::VOVIDA_REMOTEINVLOGIN);
    EXPECT_FALSE(session->GetActive());
    EXPECT_EQ(session->EngineSession(), nullptr);
    // Only the default session's engine session is left.
    EXPECT_EQ(GetEngineComponent()->EngineCore().Sessions.size(), 1u);
    // An empty trace would let the search below pass without having looked at anything.
    ASSERT_FALSE(trace.empty());
    for (const auto& record : trace) {
        for (const std::string* text : {&record.Host, &record.Address, &record.Service, &record.User,
                                        &record.RequestName, &record.StatusName})
            EXPECT_EQ(text->find(kPassword), std::string::npos);
    }
}

TEST_F(RemoteSessionComponentTest, AQueryOnARemoteDatabaseRunsItsStatementOnTheServer) {
    // Connect, login, session parameters, the database (handle 5), then the
    // statement: allocate (33), prepare a DELETE, execute (3 rows), free.
    Serve({Connected(), Reply(0), Reply(0), Reply(0, {I32(5), I8(0)}), Reply(0, {I32(33)}),
           Reply(0, {I8(4), I8(1), I8(0), I8(0), I32(0), Text("Items")}),
           Reply(0, {I64(0), I32(3)}), Reply(0), Reply(0)});
    {
        // The query and the database live in this block so that their closing requests are sent
        // before the frames are examined.
        auto database = RemoteDatabase();
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().SetText("DELETE FROM Items");
        query.ExecSQL();
        // The 3 comes from the execute reply; the component did not count anything itself.
        EXPECT_EQ(query.RowsAffected(), 3);
        EXPECT_FALSE(query.Active());
    }
    const std::vector<TServerFrame> frames = server->Frames(8);
    // Guards the index 6 used below, which is the execute request.
    ASSERT_GE(frames.size(), 7u);
    EXPECT_EQ(frames[3].Code, 60);
    EXPECT_EQ(frames[3].Items.at(0), BytesOf("Books"));
    EXPECT_EQ(frames[4].Code, 790);
    EXPECT_EQ(frames[5].Code, 800);
    // The SQL is held as a list of lines, so its text goes out with a line break after the last
    // line, even for a single line.
    EXPECT_EQ(frames[5].Items.at(2), BytesOf("DELETE FROM Items\n"));
    EXPECT_EQ(frames[6].Code, 810);
}

TEST_F(RemoteSessionComponentTest, ASelectOnARemoteDatabaseIsADatasetOverTheServersResult) {
    std::vector<std::string> headers;
    std::int32_t recordSize = 0;
    {
        // A real table is created locally to get genuine header items and the true record size.
        // This keeps the canned prepare reply in step with the engine's own layout. Both values
        // are copied out before the table is closed and its session freed.
        vovida::TDataEngine& engine = GetEngineComponent()->EngineCore();
        vovida::TDataSession* local = engine.CreateSession();
        vovida::TDataDirectory* folder = local->OpenDatabase("Local", dir.path(), false, false, false);
        vovida::TDataTable* table = folder->CreateTable("Items", enginetest::ItemsDefinition(), false);
        headers = TableHeaderItems(*table, {0, vovida::kTextIndexSlot});
        recordSize = table->GetRecordSize();
        folder->CloseTable(table, true, false, false, false);
        engine.FreeSession(local);
    }
    // A canned result (no live one asked): the cursor 21 on "Result" in "Remote_Query",
    // with the fields of "Items".
    std::vector<std::string> prepared = {I8(1), I8(0), I8(0), I8(1), I32(0), I32(21), Text("Result"),
                                         I8(0), I8(1), I8(1), I8(0)};
    prepared.insert(prepared.end(), headers.begin(), headers.end());
    for (const std::string& item : Position(0, 0, 1, KeyOf(0), true)) prepared.push_back(item);
    prepared.push_back(I8(0));
    std::vector<std::string> executed = {I64(0), I32(0)};
    for (const std::string& item : Position(0, 0, 1, KeyOf(0), true)) executed.push_back(item);
    // The result's one record: RecordID 7, no Amount.
    Bytes record(static_cast<std::size_t>(recordSize));
    // The first byte marks ID as present and the next one is the lowest byte of its value, which
    // gives 7. Amount's bytes are left untouched, so it has no value.
    record[enginetest::kIDAt] = 1;
    record[enginetest::kIDAt + 1] = 7;
    std::vector<std::string> first = {I16(0)};
    for (const std::string& item : Position(1, 1, 1, KeyOf(7))) first.push_back(item);
    first.push_back("h:" + HexOfBytes(record.data(), record.size()));
    // The eleven replies line up with the eleven codes checked at the end. The position reply
    // answers 190, the record in first answers 250, and the last two answer the statement's free
    // (820) and the database's close (70).
    Serve({Connected(), Reply(0), Reply(0), Reply(0, {I32(5), I8(0)}), Reply(0, {I32(33)}),
           Reply(0, prepared), Reply(0, executed), Reply(0, Position(0, 0, 1, KeyOf(0), true)),
           Reply(0, first), Reply(0), Reply(0)});
    session->SetRemoteTimeout(5);
    {
        auto database = RemoteDatabase();
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().SetText("SELECT * FROM Items");
        query.Open();
        EXPECT_TRUE(query.Active());
        EXPECT_EQ(query.FieldCount(), 2);
        EXPECT_EQ(query.FieldByName("ID")->AsInteger(), 7);
    }
    // Prepare, execute, the dataset's first record from the result cursor, the
    // statement's free when the query closes, and the database's close.
    EXPECT_EQ(Codes(11), (std::vector<int>{0, 20, 40, 60, 790, 800, 810, 190, 250, 820, 70}));
}

}  // namespace
