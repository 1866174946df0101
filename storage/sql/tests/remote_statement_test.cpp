// Statements on a database server against the scripted test server: the items of
// allocate, prepare, execute, save and free on both sides of each server version
// that changes them, the answers to the server's callbacks, a lost connection, a
// declined reconnect, a failing free, and the transaction state mirrored locally.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/remote_table_replies.h"
#include "storage/engine/tests/remote_test_support.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/blob_reference.h"
#include "storage/lib/database_error.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace remotetest;
using namespace vovida;

// A is taken by value, so the caller's list stays as it was and the joined copy is returned. That
// lets LiveSelectReply nest calls to put the parts of a reply together in order.
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The seconds travel as the raw 64 bits of the double, not as a rounded number. 0.25, for example,
// goes out as the integer 0x3FD0000000000000, which is why a test can expect the exact value back.
std::string Elapsed(double Seconds) {
    return I64(std::bit_cast<std::int64_t>(Seconds));
}

// A test sets ServerVersion first, then builds its replies and calls Serve, because both
// PrepareReply and Serve read that field. The replies are used up in the order the requests
// arrive, so the script has to name an answer for each request in turn, including those that
// freeing a statement sends.
class RemoteStatementTest : public ::testing::Test {
  protected:
    // The statement goes first, while the server and the session's database are still there,
    // because freeing it may send a request. It does nothing if the test has already reset or
    // released the statement.
    void TearDown() override {
        statement.reset();
        session = nullptr;
    }

    // Starts the server: connect, login, the database (handle 5), the statement's
    // allocation (handle 33), then Steps, then the free (820) unless Steps ends it.
    void Serve(std::vector<std::string> Steps, bool FreeAnswered = true) {
        // The first reply carries the server version, and the fourth hands out statement handle
        // 33, the number the tests look for at the head of later requests.
        std::vector<std::string> all = {Connected(ServerVersion), Reply(0),
                                        Reply(0, {I32(5), I8(0)}), Reply(0, {I32(33)})};
        all.insert(all.end(), Steps.begin(), Steps.end());
        // Callers pass false when Steps already holds the answer to the free, or when the test
        // expects no answered free at all.
        if (FreeAnswered) all.push_back(Reply(0));
        // In a test that loops over versions, the previous round's statement is still alive here.
        // Its free has to reach the old server, which holds the last scripted reply for it, so it
        // must go before the server is replaced.
        statement.reset();
        server = std::make_unique<TTestServer>(all);
        session = LoggedInSession(started.Engine, server->Port(), session);
        database = session->OpenDatabase("Books", "", false, false, false);
        statement = std::make_unique<TQueryStatement>(*database);
    }
    // The frames after connect, login and the database's open.
    std::vector<TServerFrame> StatementFrames(std::size_t Count) const {
        // Count leaves out the three opening frames, so they are added back for the wait and then
        // cut off. In the result, index 0 is the statement's allocation, 1 its prepare and 2 the
        // request after that. The erase relies on those three frames having arrived.
        std::vector<TServerFrame> frames = server->Frames(Count + 3);
        frames.erase(frames.begin(), frames.begin() + 3);
        return frames;
    }
    // The reply to a prepare of a statement of Kind that is no SELECT.
    std::vector<std::string> PrepareReply(int Kind, const std::string& Table) const {
        // The fourth byte is 0 here and 1 in LiveSelectReply, where the items of a result cursor
        // follow.
        std::vector<std::string> items = {I8(Kind), I8(1), I8(0), I8(0)};
        // The two limits differ in kind: the parameter count comes after 40300, the table name
        // from 40100 on. So 40000 gets four items, 40100 and 40300 get five, and 40301 gets six,
        // with the count ahead of the name.
        if (ServerVersion > 40300) items.push_back(I32(2));
        if (ServerVersion >= 40100) items.push_back(Text(Table));
        return items;
    }
    // Runs the statement without parameters, hence the empty list and the null record, and drops
    // the result cursor. Tests that need parameters or the cursor call the statement's own
    // Execute.
    void Execute(std::string& Plan, bool PlanWanted = false) {
        TDataCursor* result = nullptr;
        statement->Execute(result, {}, nullptr, PlanWanted, Plan);
    }

    std::int64_t ServerVersion = 42600;
    // Members are destroyed from the last to the first, so the statement and the server go before
    // the engine that was started here.
    enginetest::TStartedEngine started;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TQueryStatement> statement;
};

TEST_F(RemoteStatementTest, PrepareSendsAndReadsTheItemsOfTheServersVersion) {
    const std::string text = "UPDATE Items SET Amount=?";
    // Each change of format has a version on both sides: 40000 and 40100 for the table name, 40300
    // and 40301 for the parameter count, 40899 and 40900 for the two extra items of the prepare
    // request.
    for (const std::int64_t version : {40000, 40100, 40300, 40301, 40899, 40900}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        Serve({Reply(0, PrepareReply(kStatementUpdate, "Items"))});
        statement->SetMaxRowCount(-1);
        statement->RequestLive = true;
        statement->Prepare(text, 3, 7);
        EXPECT_EQ(statement->GetStatementKind(), kStatementUpdate);
        EXPECT_TRUE(statement->IsLiveResult());
        // The text holds one question mark, yet 2 is expected: the count is taken from the reply,
        // not from the text. It stays 0 when the server sends none.
        EXPECT_EQ(statement->GetParameterCount(), version > 40300 ? 2 : 0);
        EXPECT_EQ(statement->GetTableName(), version >= 40100 ? "Items" : "");
        // The free is the third frame the test waits for, so the statement has to be destroyed
        // before the frames are fetched.
        statement.reset();
        const std::vector<TServerFrame> frames = StatementFrames(3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].Code, REQUEST_CREATESTMT);
        EXPECT_EQ(frames[0].Items, (std::vector<Bytes>{{5, 0, 0, 0}}));
        EXPECT_EQ(frames[1].Code, REQUEST_PREPARESTMT);
        // Numbers go low byte first: handle 33, then 25, the length of the text, then the text
        // itself. The row limit of -1 becomes four 0xff bytes. From 40900 on, the last two
        // arguments of Prepare, 3 and 7, follow as two more items.
        std::vector<Bytes> sent = {{33, 0, 0, 0}, {25, 0, 0, 0}, BytesOf(text), {1},
                                   {0xff, 0xff, 0xff, 0xff}};
        if (version >= 40900) sent.insert(sent.end(), {{3, 0, 0, 0}, {7, 0, 0, 0}});
        EXPECT_EQ(frames[1].Items, sent);
        EXPECT_EQ(frames[2].Code, REQUEST_FREESTMT);
        EXPECT_EQ(frames[2].Items, (std::vector<Bytes>{{33, 0, 0, 0}}));
    }
}

TEST_F(RemoteStatementTest, ExecuteSendsParametersAndPlanFlagsFromVersion41100) {
    // One integer parameter at offset 0: its null flag, then its four bytes.
    TFieldDefinition param = enginetest::MakeField("P", kTypeInteger);
    param.NullFlagOffset = 0;
    // The value 42 is stored low byte first after the flag, and the test expects these five bytes
    // to be sent unchanged as the fourth item of the execute request.
    const std::uint8_t record[5] = {1, 42, 0, 0, 0};
    for (const std::int64_t version : {41099, 41100}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        std::vector<std::string> reply = {Elapsed(0.25), I32(7)};
        // The plan comes as its length and then its text, so 4 belongs to "Scan". At 41099 the
        // reply ends after the elapsed time and the 7 affected rows.
        if (version >= 41100) reply.insert(reply.end(), {I32(4), Text("Scan")});
        Serve({Reply(0, PrepareReply(kStatementDelete, "Items")), Reply(0, reply)});
        // The callback does nothing. It is set, and a plan is asked for, before the test expects
        // 1, 0, 0, 1 in the four closing flags of the execute request.
        statement->SetLogCallback(this, [](void*, const std::string&) {});
        statement->Prepare("DELETE FROM Items WHERE ID=?", 1, 1);
        TDataCursor* result = nullptr;
        // The old text shows that Execute overwrites the plan: at 41099 it must come back empty,
        // not as "old".
        std::string plan = "old";
        statement->Execute(result, {param}, record, true, plan);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(statement->GetRowsAffected(), 7);
        EXPECT_DOUBLE_EQ(statement->GetElapsedTime(), 0.25);
        // An older server never returns a plan, even when one is wanted.
        EXPECT_EQ(plan, version >= 41100 ? "Scan" : "");
        const std::vector<TServerFrame> frames = StatementFrames(3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[2].Code, REQUEST_EXECUTESTMT);
        const std::vector<Bytes>& items = frames[2].Items;
        // Both versions send the handle, the parameter count in two bytes, a 768-byte item and the
        // record. Four one-byte flags are added from 41100 on, which makes eight items.
        ASSERT_EQ(items.size(), version >= 41100 ? 8u : 4u);
        EXPECT_EQ(items[0], (Bytes{33, 0, 0, 0}));
        EXPECT_EQ(items[1], (Bytes{1, 0}));
        EXPECT_EQ(items[2].size(), 768u);
        EXPECT_EQ(items[3], (Bytes{1, 42, 0, 0, 0}));
        if (version >= 41100) {
            EXPECT_EQ(std::vector<Bytes>(items.begin() + 4, items.end()),
                      (std::vector<Bytes>{{1}, {0}, {0}, {1}}));
        }
    }
}

TEST_F(RemoteStatementTest, ABlobParameterGoesAsItsLengthAndBytesNeverItsAddress) {
    TFieldDefinition memo = enginetest::MakeField("M", kTypeBlob, 0, kSubtypeMemo);
    memo.NullFlagOffset = 0;
    // A blob's place in the record is a reference of 12 bytes: a length in four and an address in
    // eight. With the null flag in front, the record needs 13 bytes.
    memo.PhysicalSize = 12;
    const std::string bytes = "long text";
    std::vector<std::uint8_t> record(13);
    record[0] = 1;
    // The reference points into the string, so the string has to stay alive and unchanged until
    // Execute returns.
    PutBlobReference(record.data() + 1, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    Serve({Reply(0, PrepareReply(kStatementInsert, "Items")), Reply(0, {Elapsed(0), I32(1)})});
    statement->Prepare("INSERT INTO Items (Notes) VALUES (?)", 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->Execute(result, {memo}, record.data(), false, plan);
    const std::vector<TServerFrame> frames = StatementFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<Bytes>& items = frames[2].Items;
    ASSERT_GE(items.size(), 5u);
    // After the flag comes the length 9, then eight zero bytes where the address stood, since an
    // address means nothing in the server's process. The nine bytes of text follow as an item of
    // their own.
    EXPECT_EQ(items[3], (Bytes{1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(items[4], BytesOf(bytes));
}

TEST_F(RemoteStatementTest, CallbacksReachTheirFunctionsAndThreeAndSixAreAnswered) {
    struct Case {
        const char* Name;
        bool Abort;
        bool Continue;
        bool StopAsking;
    };
    // Each answer is true in one case and false in the other, so a response with a fixed byte
    // would fail one of them.
    for (const Case& c : {Case{"abort, go on", true, true, true}, Case{"go on, stop", false, false, false}}) {
        SCOPED_TRACE(c.Name);
        // These four replies, joined by " ; ", all answer the one execute request. Kinds 2, 4 and
        // 5 just report, but kind 3 waits for an answer, so it has to be the last of the step; the
        // next step is sent once that answer arrives.
        const std::string first = Reply(11284, {I16(2), I16(10)}) + " ; " +
                                  Reply(11284, {I16(4), Text("Rebuilding"), I16(40)}) + " ; " +
                                  Reply(11284, {I16(5), Text("Table verified")}) + " ; " +
                                  Reply(11284, {I16(3), I16(50), I8(0)});
        // The last two bytes are the starting values of Continue and StopAsking. The 1 at the end
        // is why the expected event says "asked to stop" before the callback sets its own answer.
        const std::string second = Reply(11284, {I16(6), I8(3), Text("Field Memo"), I8(0), I8(1)});
        Serve({Reply(0, PrepareReply(kStatementAlterTable, "Items")), first, second,
               Reply(0, {Elapsed(0), I32(0)})});
        std::vector<std::string> events;
        // The callbacks are lambdas without captures, so they reach the event list and the answers
        // through this object, passed as an untyped pointer. Each one must cast back to exactly
        // this type.
        struct Context {
            std::vector<std::string>* Events;
            const Case* Answers;
        } context{&events, &c};
        statement->SetProgressCallback(&context, [](void* C, std::uint16_t Percent) {
            static_cast<Context*>(C)->Events->push_back("progress " + std::to_string(Percent));
        });
        statement->SetSteppedProgressCallback(&context, [](void* C, const std::string& Step, std::uint16_t Percent) {
            static_cast<Context*>(C)->Events->push_back("step " + Step + " " + std::to_string(Percent));
        });
        statement->SetLogCallback(&context, [](void* C, const std::string& Line) {
            static_cast<Context*>(C)->Events->push_back("log " + Line);
        });
        statement->SetQueryProgressCallback(&context, [](void* C, std::uint16_t Percent, bool& Abort) {
            auto* self = static_cast<Context*>(C);
            self->Events->push_back("query " + std::to_string(Percent));
            Abort = self->Answers->Abort;
        });
        statement->SetDataLostCallback(&context, [](void* C, std::uint8_t Cause, const std::string& Info,
                                                    bool& Continue, bool& StopAsking) {
            auto* self = static_cast<Context*>(C);
            self->Events->push_back("lost " + std::to_string(Cause) + " " + Info +
                                    (StopAsking ? " asked to stop" : ""));
            Continue = self->Answers->Continue;
            StopAsking = self->Answers->StopAsking;
        });
        statement->Prepare("ALTER TABLE Items DROP Notes", 1, 1);
        std::string plan;
        Execute(plan);
        // The list is the same in both cases, even when the query is told to abort, because the
        // scripted server goes on with its next step whatever the answer says.
        EXPECT_EQ(events, (std::vector<std::string>{"progress 10", "step Rebuilding 40",
                                                    "log Table verified", "query 50",
                                                    "lost 3 Field Memo asked to stop"}));
        const std::vector<TServerFrame> frames = StatementFrames(5);
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[3].Code, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{static_cast<std::uint8_t>(c.Abort)}}));
        EXPECT_EQ(frames[4].Code, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(frames[4].Items, (std::vector<Bytes>{{static_cast<std::uint8_t>(c.Continue)},
                                                      {static_cast<std::uint8_t>(c.StopAsking)}}));
        // The answers go on the request's own connection, inside its lock.
        EXPECT_EQ(frames[4].Connection, frames[2].Connection);
    }
}

TEST_F(RemoteStatementTest, ALostConnectionResendsTheSameRequestOnce) {
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails);
        // "drop" cuts the connection on the first execute, and the plain reply after it answers
        // the reconnect. The resent execute then meets either its real reply or a second drop.
        std::vector<std::string> steps = {Reply(0, PrepareReply(kStatementDelete, "Items")),
                                          "drop", Reply(0)};
        // After a second loss the free reconnects first.
        if (secondFails) steps.insert(steps.end(), {"drop", Reply(0)});
        else steps.push_back(Reply(0, {Elapsed(0), I32(3)}));
        Serve(steps);
        statement->Prepare("DELETE FROM Items", 1, 1);
        std::string plan;
        // CodeOf gives 0 when nothing is thrown. A second loss ends in the error instead of
        // another attempt, and the affected rows stay at 0.
        EXPECT_EQ(enginetest::CodeOf([&] { Execute(plan); }), secondFails ? VOVIDA_REMOTECOMMLOST : 0);
        EXPECT_EQ(statement->GetRowsAffected(), secondFails ? 0 : 3);
        const std::vector<TServerFrame> frames = StatementFrames(5);
        ASSERT_GE(frames.size(), 5u);
        EXPECT_EQ(frames[2].Code, REQUEST_EXECUTESTMT);
        EXPECT_EQ(frames[3].Code, REQUEST_RECONNECT);
        EXPECT_EQ(frames[4].Code, REQUEST_EXECUTESTMT);
        EXPECT_EQ(frames[4].Items, frames[2].Items);
        EXPECT_NE(frames[4].Connection, frames[2].Connection);
    }
}

TEST_F(RemoteStatementTest, ADeclinedReconnectEndsInTheSilentAbort) {
    // The script ends with the drop, so no reconnect is answered. The three frames expected at the
    // end are the allocation, the prepare and the execute that was cut off.
    Serve({Reply(0, PrepareReply(kStatementDelete, "Items")), "drop"}, false);
    statement->Prepare("DELETE FROM Items", 1, 1);
    int asked = 0;
    session->SetRemoteReconnectHandler([&](TDataSession&, bool& Continue, bool& StopAsking) {
        ++asked;
        Continue = false;
        StopAsking = true;
    });
    std::string plan;
    EXPECT_THROW(Execute(plan), EAbort);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(statement->GetRowsAffected(), 0);
    // Nothing more went to the server.
    EXPECT_EQ(StatementFrames(3).size(), 3u);
}

TEST_F(RemoteStatementTest, TransactionStatementsMirrorTheServerWithoutARequest) {
    for (const std::int64_t version : {40599, 40600}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        // This list hides the fixture's engine member of the same name inside the loop; Serve
        // still uses the member.
        std::vector<std::string> started = {Elapsed(0), I32(0)};
        if (version >= 40600) started.insert(started.end(), {I32(2), Text("Items"), Text("Books")});
        // After the first statement's prepare and execute come the replies for the second one: its
        // allocation with handle 34, its prepare, its execute and its free. Serve adds the free of
        // the first statement, which outlives the second.
        Serve({Reply(0, PrepareReply(kStatementStartTransaction, "")), Reply(0, started),
               Reply(0, {I32(34)}), Reply(0, PrepareReply(kStatementCommit, "")),
               Reply(0, {Elapsed(0), I32(0)}), Reply(0)});
        statement->Prepare("START TRANSACTION", 1, 1);
        std::string plan;
        Execute(plan);
        EXPECT_TRUE(database->InTransaction());
        EXPECT_EQ(database->IsTransactionOverList(), version >= 40600);
        // The commit is a separate statement on the same database. It can end the transaction
        // because that state is kept in the database object, not in the statement that started it.
        TQueryStatement commit(*database);
        commit.Prepare("COMMIT", 1, 1);
        TDataCursor* result = nullptr;
        commit.Execute(result, {}, nullptr, false, plan);
        EXPECT_FALSE(database->InTransaction());
        // Only the statements' own requests went: no 110 or 120.
        for (const TServerFrame& frame : StatementFrames(0))
            EXPECT_TRUE(frame.Code >= REQUEST_CREATESTMT && frame.Code <= REQUEST_FREESTMT) << frame.Code;
    }
}

TEST_F(RemoteStatementTest, SaveResultSendsItsNamesAndFlag) {
    Serve({Reply(0, PrepareReply(kStatementDelete, "Items")), Reply(0)});
    statement->Prepare("DELETE FROM Items", 1, 1);
    // The save follows the prepare directly, with no execute between, so it is the third frame. It
    // carries the statement's handle, the two names in the order given, and the flag as one byte.
    statement->SaveResult("Books", "Copy", true);
    const std::vector<TServerFrame> frames = StatementFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].Code, REQUEST_SAVERESULT);
    EXPECT_EQ(frames[2].Items, (std::vector<Bytes>{{33, 0, 0, 0}, BytesOf("Books"), BytesOf("Copy"), {1}}));
}

// A live SELECT's result: the result database by name (its handle from 42400 on),
// the cursor from the prepare's reply, its position from each execute's; a free
// the server refuses still closes the result cursor and its database.
// The reply to the prepare of "SELECT * FROM Items" with a live result: the result
// database "Ledger" (its handle 77 from 42400 on), the cursor 21 and its open.
std::vector<std::string> LiveSelectReply(std::int64_t Version, TDataEngine& Engine) {
    // A real table is built in a temporary directory just to get header items in the proper form.
    // They are copied out as strings, so the reply stays valid after the table and the directory
    // are gone.
    testsupport::TempDir dir;
    std::vector<std::string> headers;
    {
        enginetest::TSessionDatabase db(Engine, dir.path());
        TDataTable* table = db.Database->CreateTable("Items", enginetest::ItemsDefinition(), false);
        headers = TableHeaderItems(*table, {0, kTextIndexSlot});
        db.Database->CloseTable(table, true, false, false, false);
    }
    std::vector<std::string> prepared = {I8(kStatementSelect), I8(1), I8(0), I8(1), I32(0),
                                         Text("Ledger")};
    if (Version >= 42400) prepared.push_back(I32(77));
    prepared = Join(prepared, {I32(21), Text("Items"), I8(0), I8(1), I8(1), I8(0)});
    // The headers are followed by the cursor's first position, in a table of three records, and a
    // closing byte. The execute's reply later brings a new position.
    return Join(Join(prepared, headers), Join(Position(0, 0, 3, KeyOf(0), true), {I8(0)}));
}

TEST_F(RemoteStatementTest, ASelectResultIsReadFromTheRepliesAndClosedEvenWhenTheFreeFails) {
    for (const std::int64_t version : {42399, 42400}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        const std::vector<std::string> prepared = LiveSelectReply(version, started.Engine);
        // The execute moves the cursor to record 2, and the error answers the free. As that answer
        // is already in the list, Serve is told not to add one.
        std::vector<std::string> steps = {
            Reply(0, prepared), Reply(0, Join({Elapsed(0), I32(0)}, Position(2, 2, 3, KeyOf(2)))),
            ErrorReply(10025, {"", "", "", "", "", "", "", ""}, std::make_pair(0, 0))};
        // A result database the server gave a handle is closed there too (70).
        if (version >= 42400) steps.push_back(Reply(0));
        Serve(steps, false);
        statement->RequestLive = true;
        ASSERT_EQ(enginetest::CodeOf([&] { statement->Prepare("SELECT * FROM Items", 1, 1); }), 0);
        // The cursor exists as soon as the prepare is done, since its handle, fields and position
        // all came with that reply.
        TDataCursor* cursor = statement->GetResultCursor();
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->GetRemoteHandle(), 21);
        EXPECT_TRUE(cursor->IsOpen());
        EXPECT_EQ(cursor->GetFieldCount(), 2);
        TDataDirectory* resultDatabase = &cursor->GetDirectory();
        EXPECT_EQ(resultDatabase->GetDatabaseName(), "Ledger");
        // Before 42400 the reply has no database handle, so it stays 0 and no close request is
        // sent for the database. That is why one frame fewer is expected below.
        EXPECT_EQ(resultDatabase->GetRemoteHandle(), version >= 42400 ? 77 : 0);
        TDataCursor* result = nullptr;
        std::string plan;
        statement->Execute(result, {}, nullptr, false, plan);
        // Execute hands back the cursor that the prepare made, moved to its new position, not a
        // second one.
        EXPECT_EQ(result, cursor);
        EXPECT_EQ(cursor->GetRecordNumber(), 2);
        // The refused free must not let an error out of the destructor. From here on, cursor and
        // resultDatabase point to destroyed objects and must not be used.
        statement.reset();
        const std::vector<TServerFrame> frames = StatementFrames(version >= 42400 ? 5 : 4);
        ASSERT_EQ(frames.size(), version >= 42400 ? 5u : 4u);
        EXPECT_EQ(frames[3].Code, REQUEST_FREESTMT);
        if (version >= 42400) {
            EXPECT_EQ(frames[4].Code, REQUEST_CLOSEDATADIR);
            EXPECT_EQ(frames[4].Items, (std::vector<Bytes>{{77, 0, 0, 0}}));
        }
        // The result database went with the cursor, though the server refused the free.
        for (const auto& open : session->GetDatabases()) EXPECT_NE(open->GetDatabaseName(), "Ledger");
    }
}

TEST_F(RemoteStatementTest, AStatementStillOpenGoesWithItsSessionAndItsResult) {
    // Answers for the two requests that freeing the session sends; unanswered, each
    // would wait out the reply time.
    Serve({Reply(0, LiveSelectReply(42600, started.Engine)), Reply(0), Reply(0)}, false);
    // The version given to LiveSelectReply has to match the fixture's default of 42600, as it
    // decides whether the reply includes the database handle.
    statement->RequestLive = true;
    statement->Prepare("SELECT * FROM Items", 1, 1);
    // The result's database goes first, its cursor with it; then the statement's
    // database frees the statement.
    started.Engine.FreeSession(session);
    // Freeing the session has already destroyed the statement, so both pointers are just dropped.
    // Without the release, the reset in TearDown would delete the statement a second time.
    session = nullptr;
    (void)statement.release();
}

}  // namespace
