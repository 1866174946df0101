// Remote cursors against the scripted test server: the requests each operation
// sends and the position the reply leaves, the record block cache of next and
// prior, the server's callbacks during a request, client-side lock bookkeeping,
// the local checks that come before any request, and a damaged reply.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/cursor_filter.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/remote_table_replies.h"
#include "storage/engine/tests/remote_test_support.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/tree_buffer.h"
#include "storage/lib/little_endian.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace remotetest;
using namespace vovida;

// A reply item of Bytes.
std::string Item(const Bytes& Value) {
    // The "h:" prefix marks an item given as hex digits, so the bytes 09 00 become "h:0900". KeyOf
    // returns items in the same form, which is why the tests take substr(2) of it before turning
    // it back into bytes.
    return "h:" + HexOfBytes(Value.data(), Value.size());
}

// A is taken by value and returned, so calls can be nested to build a long reply while the named
// lists passed in stay unchanged. The order of the arguments is the order of the items on the
// wire.
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Shared fixture for the tests below. SetUp takes headers and offsets from a table built by the
// local engine, Serve turns them into a scripted server with a logged-in session and a cursor, and
// CursorFrames returns what that cursor sent. A script is a list of replies in request order, so a
// test that causes one request more or less than it scripted shifts the replies that follow.
class RemoteCursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The headers a server sends are those of a real "Items" table with a memo.
        enginetest::TSessionDatabase db(started.Engine, dir.path());
        // The memo becomes field 3, after the two fields of ItemsDefinition. AssignOffsets has to
        // run again after the push_back, because NotesAt and RecordSize, read from the created
        // table below, depend on the layout including the new field.
        TTableDefinition definition = enginetest::ItemsDefinition();
        definition.Fields.push_back(enginetest::MakeField("Notes", kTypeBlob, 0, kSubtypeMemo));
        enginetest::AssignOffsets(definition.Fields);
        // ByAmount: the amount's null flag and value, and the RecordID that makes
        // its keys unique.
        TIndexDefinition byAmount = enginetest::MakeIndex("ByAmount", {2});
        // The key size covers more than the one indexed field: 1 byte of null flag, 4 of amount
        // and 4 of RecordID make 9. The amountKey lambda of the last test builds keys of this
        // layout.
        byAmount.FieldCount = 1;
        byAmount.KeySize = 9;
        definition.SecondaryIndexes.push_back(byAmount);
        TDataTable* table = db.Database->CreateTable("Items", definition, false);
        // Both layout values and the headers are copied out before CloseTable, since the table
        // pointer is not used after that. From then on the tests work with these copies and the
        // scripted server.
        NotesAt = table->GetFieldDef(3)->NullFlagOffset;
        RecordSize = table->GetRecordSize();
        // The slots asked for are 0 for the primary index, 1 for ByAmount and the text index. An
        // index added later by a test therefore lands in slot 2, where the maintenance test looks
        // for it.
        Headers = TableHeaderItems(*table, {0, 1, kTextIndexSlot});
        db.Database->CloseTable(table, true, false, false, false);
    }
    void TearDown() override {
        // The cursor goes first because releasing it still sends its close and free over the
        // session, which needs the server to be running to answer them.
        cursor.reset();
        session = nullptr;
    }

    // Starts the server: connect, login, the database (handle 5), the cursor
    // (handle 9), then Steps, then the close and free of the cursor. Opens the
    // cursor on "Items" unless Closed.
    void Serve(std::vector<std::string> Steps, bool Closed = false) {
        // These replies answer, in order, connect, login, the opening of the database and the
        // creation of the cursor. The handles 5 and 9 come back in later requests as four
        // little-endian bytes, so 9 is expected as 09 00 00 00.
        std::vector<std::string> all = {Connected(ServerVersion), Reply(0), Reply(0, {I32(5), I8(0)}),
                                        Reply(0, {I32(9)})};
        // With Closed the open reply is left out, so the first of Steps answers the first request
        // the test itself makes. A test that then opens the cursor has to put OpenReply() in its
        // own steps.
        if (!Closed) all.push_back(OpenReply());
        all.insert(all.end(), Steps.begin(), Steps.end());
        // The close and free that end the cursor.
        all.insert(all.end(), {Reply(0), Reply(0)});
        // Tests that call Serve in a loop still hold the cursor of the previous round. It must be
        // released before the server is replaced, because its close and free are answered by the
        // last two replies of the old script.
        cursor.reset();
        server = std::make_unique<TTestServer>(all);
        // The session of the previous round is handed in, null the first time, and the returned
        // one takes its place. The database pointer is renewed right after, so a pointer kept from
        // an earlier Serve must not be used again.
        session = LoggedInSession(started.Engine, server->Port(), session);
        database = session->OpenDatabase("Books", "", false, false, false);
        cursor = std::make_unique<TDataCursor>(*database);
        cursor->SetTableName("Items");
        if (!Closed) cursor->OpenCursor();
    }
    // The reply to the open: headers, a position before the first of 3 records,
    // the primary index active.
    std::string OpenReply() const {
        // A copy is edited, not the member, because tests that loop over versions need the full
        // header list again in the next round. The password is item 3 of the list.
        std::vector<std::string> headers = Headers;
        // Servers before 41600 send no table password.
        if (ServerVersion < 41600) headers.erase(headers.begin() + 3);
        return Reply(0, Join(Join(headers, Position(0, 0, 3, KeyOf(0), true)), {I8(0)}));
    }
    // The frames after connect, login and the database's open.
    std::vector<TServerFrame> CursorFrames(std::size_t Count) const {
        // The three frames of connect, login and database open are added to the count and then
        // dropped, so index 0 is the cursor's creation, 1 its open and 2 the first request of the
        // test. With Closed, index 1 is already the test's request. The list is not cut to Count
        // here, so callers compare its size to show that nothing more was sent.
        std::vector<TServerFrame> frames = server->Frames(Count + 3);
        frames.erase(frames.begin(), frames.begin() + 3);
        return frames;
    }
    // A record of RecordID ID whose memo holds Memo (its first int32; a negative
    // value is an open BLOB's handle).
    std::string Record(std::int32_t ID, std::int32_t Memo = 0) const {
        const Bytes record = RecordBytes(ID, Memo);
        return "h:" + HexOfBytes(record.data(), record.size());
    }
    // Builds the same record that Record sends in a reply, but as raw bytes to compare with. The
    // vector starts zeroed, so Amount stays null with value 0. RecordBytes(2, -4) has the ID flag
    // 1, the ID 02 00 00 00, the memo flag 1 and the memo value fc ff ff ff.
    Bytes RecordBytes(std::int32_t ID, std::int32_t Memo = 0) const {
        Bytes record(static_cast<std::size_t>(RecordSize));
        record[enginetest::kIDAt] = 1;
        PutLE32(record.data() + enginetest::kIDAt + 1, static_cast<std::uint32_t>(ID));
        // A memo value of 0 means no memo, so the null flag stays 0 as well. A positive value
        // stands for a stored BLOB, a negative one for an open one, and both set the flag.
        record[NotesAt] = Memo != 0;
        PutLE32(record.data() + NotesAt + 1, static_cast<std::uint32_t>(Memo));
        return record;
    }

    // Declared first and so destroyed last: the engine below has worked with a database in this
    // directory and must be gone before the directory is.
    testsupport::TempDir dir;
    std::vector<std::string> Headers;
    std::int32_t RecordSize = 0;
    std::int32_t NotesAt = 0;  // the memo's null flag in a record
    // Has to be set before Serve, which reports it to the client at connect and uses it to choose
    // the layout of the open reply.
    std::int64_t ServerVersion = 42600;  // the engine version the server reports
    enginetest::TStartedEngine started;
    // A plain pointer that the fixture does not delete. Serve passes it back to LoggedInSession on
    // each call and stores the result here.
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    // Declared before the cursor, so that even without TearDown the reverse order of destruction
    // would release the cursor while the server still exists.
    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TDataCursor> cursor;
};

// The script has no steps, so everything checked here comes from the cursor's creation and its
// open reply: the handle, the record size and indexes from the headers, and the position and count
// from the position items.
TEST_F(RemoteCursorTest, CreateAndOpenSendTheirItemsAndTakeTheServersPosition) {
    Serve({});
    EXPECT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->GetRemoteHandle(), 9);
    EXPECT_EQ(cursor->GetRecordSize(), RecordSize);
    EXPECT_EQ(cursor->GetFieldCount(), 3);
    EXPECT_EQ(cursor->GetActiveIndex(), 0);
    // The primary key is one byte of null flag followed by the four bytes of the RecordID, which
    // gives 5.
    EXPECT_EQ(cursor->GetKeySize(), 5);
    EXPECT_TRUE(cursor->IsBof());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    const std::vector<TServerFrame> frames = CursorFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Code, REQUEST_CREATECURSOR);
    EXPECT_EQ(Int32Of(frames[0].Items.at(0)), 5);
    EXPECT_EQ(frames[1].Code, REQUEST_OPENCURSOR);
    EXPECT_EQ(frames[1].Items, (std::vector<Bytes>{{9, 0, 0, 0}, BytesOf("Items"), {0}, {0}}));
    // The kept request is the one whose reply the cursor currently holds. The stepping code
    // depends on it: records read ahead are used up only while the request kept is still the one
    // that fetched them.
    EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_OPENCURSOR);
}

// Runs one operation per case against a fresh server and checks both directions: the items that
// went out, and that the cursor's number, physical number, ends and key are those of the reply and
// not worked out locally.
TEST_F(RemoteCursorTest, EachOperationSendsItsRequestAndTakesThePositionReplied) {
    const Bytes key1 = BytesOfHex(KeyOf(1).substr(2));
    const Bytes key2 = BytesOfHex(KeyOf(2).substr(2));
    struct Case {
        const char* Name;
        std::function<void(TDataCursor&)> Call;
        std::uint16_t Code;
        std::vector<Bytes> Items;                   // sent, after the position items
        std::vector<std::string> ReplyItems;        // before the position reply
        int Number, Physical;
        bool AtBof, AtEof;
    };
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    // The columns after the code are the items sent, the items the reply has before its position,
    // and then the expected position. Find and SetToBookmark have their yes or no in front of the
    // position as an I8, so their lambdas check the returned bool too.
    const std::vector<Case> cases = {
        {"SetToEnd", [](TDataCursor& c) { c.SetToEnd(); }, REQUEST_SETTOEND, {}, {}, 3, 3, false, true},
        {"SetToRecordNumber", [](TDataCursor& c) { EXPECT_TRUE(c.SetToRecordNumber(2)); },
         REQUEST_SETTORECNO, {{2, 0, 0, 0}}, {}, 2, 2, false, false},
        {"Refresh", [](TDataCursor& c) { c.Refresh(); }, REQUEST_REFRESH, {}, {}, 1, 1, false, false},
        {"ResetRange", [](TDataCursor& c) { c.ResetRange(); }, REQUEST_RESETRANGE, {}, {}, 1, 1,
         false, false},
        {"Find", [&](TDataCursor& c) { EXPECT_TRUE(c.Find(true, key2.data(), nullptr, 0, false, 1)); },
         REQUEST_FIND, {key2, {1, 0, 0, 0}, {0}, {0, 0}, {0}}, {I8(1)}, 2, 2, false, false},
        {"SetToBookmark",
         [&](TDataCursor& c) { EXPECT_FALSE(c.SetToBookmark(key2.data(), true, false)); },
         REQUEST_SETTOBOOKMARK, {key2, {1}, {0}}, {I8(0)}, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // These three requests send the handle without the current position, since their target
        // does not depend on where the cursor stands. The other cases send the handle, the current
        // key and the two end flags first.
        const bool handleOnly = c.Code == REQUEST_SETTOEND || c.Code == REQUEST_SETTORECNO ||
                                c.Code == REQUEST_SETTOBOOKMARK;
        Serve({Reply(0, Join(c.ReplyItems, Position(c.Number, c.Physical, 3,
                                                    c.Number == 2 ? KeyOf(2) : KeyOf(c.Number),
                                                    c.AtBof, c.AtEof)))});
        c.Call(*cursor);
        // The position is taken whatever the operation answers. SetToBookmark is scripted with the
        // result 0 and returns false, yet the cursor still ends on record 2, as its reply says.
        EXPECT_EQ(cursor->GetRecordNumber(), c.Number);
        EXPECT_EQ(cursor->GetPhysicalRecordNumber(), c.Physical);
        EXPECT_EQ(cursor->IsBof(), c.AtBof);
        EXPECT_EQ(cursor->IsEof(), c.AtEof);
        Bytes bookmark(5);
        cursor->GetBookmarkKey(bookmark.data());
        EXPECT_EQ(bookmark, BytesOfHex(KeyOf(c.Number).substr(2)));
        const std::vector<TServerFrame> frames = CursorFrames(3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[2].Code, c.Code);
        std::vector<Bytes> expected = {{9, 0, 0, 0}};
        // The position sent is the one the open left: key 0, at the beginning, not at the end. For
        // Find this gives the handle, key 0, 1 and 0, followed by its own five items, nine in all.
        if (!handleOnly) expected.insert(expected.end(), {BytesOfHex(KeyOf(0).substr(2)), {1}, {0}});
        expected.insert(expected.end(), c.Items.begin(), c.Items.end());
        EXPECT_EQ(frames[2].Items, expected);
    }
    (void)key1;
}

// Shows when a step may be answered without the server. One reply brings ten records, ten calls
// use them up, and a request in the other direction ends the use of the block.
TEST_F(RemoteCursorTest, NextRecordsComeFromOneBlockUntilAnotherRequestIsKept) {
    // Ten records in one block, then a prior request, then a next one again.
    std::vector<std::string> block;
    // Each entry of the block is complete in itself: a status, a position and a record. That is
    // how the cursor can report the right record number at each step although no request is sent
    // for it.
    for (int n = 1; n <= 10; ++n)
        block = Join(Join(block, {I16(0)}), Join(Position(n, n, 12, KeyOf(n)), {Record(n)}));
    // The four replies answer the block request, the flush, the prior step and the last next step.
    // The last one has the status 8706, which the caller gets back as VOVIDA_EOF, and still brings
    // a position and a record item.
    Serve({Reply(0, block), Reply(0), Reply(0, Join({I16(0)}, Join(Position(9, 9, 12, KeyOf(9)),
                                                                    {Record(9)}))),
           Reply(0, Join({I16(8706)}, Join(Position(9, 9, 12, KeyOf(9), false, true),
                                           {Record(0)})))});
    // The read-ahead count goes out as the last item of the request for the next record, here 0a
    // 00 00 00. It must be set before the first step, which is the one that fetches the block.
    cursor->RemoteReadAhead = 10;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize));
    for (int n = 1; n <= 10; ++n) {
        // The first pass sends the request and takes entry 1 of the reply, and the nine passes
        // after it take entries 2 to 10 from memory. The flush in the middle goes to the server
        // but does not interrupt this.
        ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
        EXPECT_EQ(GetLE32(buffer.data() + enginetest::kIDAt + 1), static_cast<std::uint32_t>(n));
        EXPECT_EQ(cursor->GetRecordNumber(), n);
        // A flush keeps the block: it leaves the kept request alone.
        if (n == 5) cursor->FlushBuffers(true, false, false, false, true);
    }
    EXPECT_EQ(CursorFrames(4).size(), 4u);  // create, open, next, flush
    // A block read forwards cannot serve a step backwards, so this sends a request, and its reply
    // becomes the kept one. The next step after it asks the server again instead of going on with
    // the old block.
    ASSERT_EQ(cursor->GetPriorRecord(buffer.data()), 0);
    EXPECT_EQ(cursor->GetRecordNumber(), 9);
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), VOVIDA_EOF);
    EXPECT_TRUE(cursor->IsEof());
    const std::vector<TServerFrame> frames = CursorFrames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[2].Code, REQUEST_GETNEXTRECORD);
    EXPECT_EQ(frames[2].Items.back(), (Bytes{10, 0, 0, 0}));
    EXPECT_EQ(frames[3].Code, REQUEST_FLUSHBUFFERS);
    // The flags do not travel in the order of the arguments: the call passes true, false, false,
    // false, true, and 1, 0, 1, 0, 0 go out after the handle.
    EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {1}, {0}, {1}, {0}, {0}}));
    EXPECT_EQ(frames[4].Code, REQUEST_GETPRIORRECORD);
    EXPECT_EQ(frames[5].Code, REQUEST_GETNEXTRECORD);
    EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_GETNEXTRECORD);
}

// The first reply has a status and a position but ends before the record. The error must also drop
// the rest of that block, or the following step would go on reading from the middle of it.
TEST_F(RemoteCursorTest, ABlockThatRunsShortIsADamagedReply) {
    // The entry's record item is missing: 15002, and the next step asks again.
    Serve({Reply(0, Join({I16(0)}, Position(1, 1, 3, KeyOf(1)))),
           Reply(0, Join({I16(0)}, Join(Position(1, 1, 3, KeyOf(1)), {Record(1)})))});
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize));
    // CodeOf runs the call and gives the code of the error it raises, or 0 when there is none.
    // Damage in a reply is raised as an error, unlike the end of the table, which is an ordinary
    // return value.
    EXPECT_EQ(enginetest::CodeOf([&] { cursor->GetNextRecord(buffer.data()); }), VOVIDA_UNCOMPRESS);
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 0);
    // Create, open and two requests for the next record: the second step went to the server and
    // did not try the broken reply again.
    EXPECT_EQ(CursorFrames(4).size(), 4u);
}

TEST_F(RemoteCursorTest, CallbacksDuringARequestReachTheEventsAndAreAnswered) {
    // A reply with status 11284 is a callback and not the answer to the request, and its first
    // item tells the kind: here 5 for a log line, 4 for a step with a percentage, 2 for plain
    // progress and 6 for lost data. The " ; " joins several replies into one step of the script.
    const std::string callbacks =
        Reply(11284, {I16(5), Text("Verifying Items")}) + " ; " +
        Reply(11284, {I16(4), Text("Rebuilding"), I16(40)}) + " ; " +
        Reply(11284, {I16(2), I16(60)}) + " ; " +
        Reply(11284, {I16(6), I8(3), Text("Field Memo"), I8(1), I8(0)});
    Serve({callbacks, Reply(0, Join({I16(0)}, Join(Position(1, 1, 3, KeyOf(1)), {Record(1)})))});
    std::vector<std::string> events;
    cursor->SetLogEvent([&](const std::string& Line) { events.push_back("log " + Line); });
    cursor->SetSteppedProgressEvent([&](const std::string& Step, std::int32_t Percent) {
        events.push_back("step " + Step + " " + std::to_string(Percent));
    });
    cursor->SetProgressEvent([&](std::int32_t Percent) { events.push_back("progress " + std::to_string(Percent)); });
    cursor->SetDataLostEvent([&](TDataLossCause Cause, const std::string& Context, bool& StopAsking,
                                 bool& Continue) {
        events.push_back("lost " + std::to_string(Cause) + " " + Context);
        StopAsking = true;
        Continue = true;
    });
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize));
    EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"log Verifying Items", "step Rebuilding 40",
                                                "progress 60", "lost 3 Field Memo"}));
    // Four callbacks arrived but one answer went out, for the lost data. Log and progress are
    // reports the server expects no answer to, and replying to them would put the two sides out of
    // step.
    const std::vector<TServerFrame> frames = CursorFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].Code, REQUEST_CALLBACKRESPONSE);
    // Both bytes come from the handler, which set StopAsking and Continue to true.
    EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{1}, {1}}));
    // The answer does not count as the cursor's kept request.
    EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_GETNEXTRECORD);
}

// A callback with a record one byte short cannot be handed to a filter. The test checks the error,
// that the connection is dropped, and that a later request recovers on its own by reconnecting.
TEST_F(RemoteCursorTest, ACallbackRecordOfTheWrongSizeIsRefusedAndTheNextRequestWorks) {
    Bytes shortRecord(static_cast<std::size_t>(RecordSize - 1));
    // The server still waits for an answer: the connection is given up, not the
    // request sent again, and the next request runs on a new connection.
    Serve({Reply(11284, {I16(1), "h:" + HexOfBytes(shortRecord.data(), shortRecord.size()), I32(1)}),
           Reply(0), Reply(0, Position(0, 0, 3, KeyOf(0), true))});
    EXPECT_EQ(enginetest::CodeOf([&] { cursor->Refresh(); }), VOVIDA_UNCOMPRESS);
    EXPECT_FALSE(session->IsConnected());
    cursor->Refresh();
    EXPECT_TRUE(cursor->IsBof());
    // Counted from the very first frame this time: 0 to 2 are connect, login and database, 3 and 4
    // create and open the cursor, 5 is the refused refresh, 6 the reconnect and 7 the second
    // refresh.
    const std::vector<TServerFrame> frames = server->Frames(8);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[5].Code, REQUEST_REFRESH);
    EXPECT_EQ(frames[6].Code, REQUEST_RECONNECT);
    EXPECT_EQ(frames[7].Code, REQUEST_REFRESH);
    // The reconnect alone would not prove that the old connection was given up, so the test also
    // compares which connection the two refreshes arrived on.
    EXPECT_NE(frames[7].Connection, frames[5].Connection);
}

// A "drop" step closes the connection instead of answering. The client resumes the session and
// repeats the request a single time, so a second drop reaches the caller as VOVIDA_REMOTECOMMLOST
// and does not start another round.
TEST_F(RemoteCursorTest, ALostConnectionIsResumedAndTheRequestSentExactlyOnceMore) {
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails);
        Serve({"drop", Reply(0),
               secondFails ? std::string("drop") : Reply(0, Position(3, 3, 3, KeyOf(3), false, true)),
               Reply(0)});
        EXPECT_EQ(enginetest::CodeOf([&] { cursor->SetToEnd(); }), secondFails ? VOVIDA_REMOTECOMMLOST : 0);
        const std::vector<int> codes = server->Codes(8);
        EXPECT_EQ(std::vector<int>(codes.begin() + 5, codes.begin() + 8),
                  (std::vector<int>{REQUEST_SETTOEND, REQUEST_RECONNECT, REQUEST_SETTOEND}));
        // The position changes only when a reply arrives. After two drops the cursor still stands
        // where the open left it, not at the end.
        EXPECT_EQ(cursor->IsEof(), !secondFails);
    }
}

// The server does the real locking, while the client's table object records which physical records
// this session holds. Both ways of ending an edit, saving it and giving it up, must clear that
// record too, or the client would go on believing it holds the lock.
TEST_F(RemoteCursorTest, ALockedReadKeepsTheLockAndModifyOrCancelReleaseIt) {
    const std::string current =
        Reply(0, Join({I16(0)}, Join(Position(2, 2, 3, KeyOf(2)), {Record(2)})));
    Serve({current, Reply(0, Position(2, 2, 3, KeyOf(2))), current, Reply(0)});
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize));
    // The lock flag goes out as the last item of the read, so no separate lock request is needed.
    // Record 2 is then marked as locked, following the position in the reply.
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
    EXPECT_TRUE(cursor->GetTable()->IsRecordLocked(2));
    cursor->ModifyRecord(buffer.data(), true, false, false);
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(2));
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
    EXPECT_TRUE(cursor->GetTable()->IsRecordLocked(2));
    cursor->CancelRecord();
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(2));
    const std::vector<TServerFrame> frames = CursorFrames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[2].Code, REQUEST_GETCURRECORD);
    EXPECT_EQ(frames[2].Items.back(), Bytes{1});
    EXPECT_EQ(frames[3].Code, REQUEST_MODIFYRECORD);
    // Position items, the record, unlock after, reposition, no changed BLOBs.
    EXPECT_EQ(frames[3].Items.size(), 8u);
    // The items are the four of the position at 0 to 3, the record at 4, the unlock flag at 5, the
    // reposition flag at 6 and the number of changed BLOBs at 7.
    EXPECT_EQ(frames[3].Items[5], Bytes{1});
    EXPECT_EQ(frames[3].Items[7], (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(frames[5].Code, REQUEST_CANCELRECORD);
    // Cancel names no record: the handle is enough, as the server knows which record the cursor
    // stands on.
    EXPECT_EQ(frames[5].Items, (std::vector<Bytes>{{9, 0, 0, 0}}));
}

// ReadOnly is set on an open cursor without telling the server, so the refusal can come only from
// the client. The two frames counted at the end are the create and the open.
TEST_F(RemoteCursorTest, AReadOnlyCursorRefusesChangesBeforeAnyRequest) {
    Serve({});
    cursor->ReadOnly = true;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordSize));
    EXPECT_EQ(enginetest::CodeOf([&] { cursor->AppendRecord(buffer.data(), false, false, false, false, true); }),
              VOVIDA_OSEACCES);
    EXPECT_EQ(enginetest::CodeOf([&] { cursor->DeleteRecord(buffer.data(), false); }), VOVIDA_OSEACCES);
    EXPECT_EQ(CursorFrames(2).size(), 2u);
}

TEST_F(RemoteCursorTest, OperationsWithoutARemoteFormRefuseBeforeTouchingTheTable) {
    // Each would otherwise run local code against a table that has no files here.
    Serve({});
    const std::vector<std::pair<const char*, std::function<void(TDataCursor&)>>> cases = {
        {"SetToPhysicalRecordNumber", [](TDataCursor& c) { c.SetToPhysicalRecordNumber(1); }},
        {"SwitchIndex", [](TDataCursor& c) { c.SwitchIndex(kNoActiveIndex); }},
        {"ReevaluateFilter", [](TDataCursor& c) { c.ReevaluateFilter(nullptr, 0, nullptr, nullptr); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        // ReevaluateFilter is called with null pointers, and the same error is expected from it,
        // so the refusal has to come before the arguments are looked at.
        EXPECT_EQ(enginetest::CodeOf([&] { call(*cursor); }), VOVIDA_REMOTEINVREQUEST);
    }
    EXPECT_EQ(CursorFrames(2).size(), 2u);
}

// Follows the memo field through its changing values. It arrives as 7, the stored BLOB. The
// server's open reply turns it into -4, its own handle, while the caller's record gets -1, the
// cursor's buffer. The modify and the free send -4 again, and after the free the caller's record
// is back at 7.
TEST_F(RemoteCursorTest, AMemoOpensFromTheServerAndItsChangesTravelWithTheModify) {
    const std::string current = Reply(0, Join({I16(0)}, Join(Position(2, 2, 3, KeyOf(2)), {Record(2, 7)})));
    Serve({current, Reply(0, {Record(2, -4), I32(5), Text("hello")}),
           Reply(0, Position(2, 2, 3, KeyOf(2))), Reply(0)});
    Bytes record(static_cast<std::size_t>(RecordSize));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(cursor->OpenBlob(3, record.data(), false, false, bmReadWrite), 5);
    // The field names the cursor's own buffer, not the server's.
    EXPECT_EQ(static_cast<std::int32_t>(GetLE32(record.data() + NotesAt + 1)), -1);
    // Zeroed because ReadBlob copies just the 5 bytes there are of the 8 asked for. The zeros that
    // remain end the string for the comparison below.
    char text[8] = {};
    EXPECT_EQ(cursor->ReadBlob(3, record.data(), false, 8, text, 0), 5);
    EXPECT_EQ(std::string(text), "hello");
    cursor->WriteBlob(3, record.data(), false, 6, "HELLO!", 0);
    cursor->ModifyRecord(record.data(), false, false, false);
    cursor->FreeBlob(3, record.data(), false);
    EXPECT_EQ(GetLE32(record.data() + NotesAt + 1), 7u);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);

    const std::vector<TServerFrame> frames = CursorFrames(6);
    // The read and the write between open and modify leave no frame: both work on the buffer
    // filled by the open reply, and the new contents go out with the modify.
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[3].Code, REQUEST_OPENBLOB);
    // The open sends the record as the server delivered it, with 7 in the memo, along with the
    // field number 3 in two bytes.
    EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {3, 0}, RecordBytes(2, 7), {2}, {0}, {0}}));
    EXPECT_EQ(frames[4].Code, REQUEST_MODIFYRECORD);
    // The first four items are the position and are skipped. What remains is the record with the
    // handle -4, two flags, one changed BLOB, and for it the handle again, a zero byte, the length
    // 6 and the bytes "HELLO!".
    const std::vector<Bytes> modify(frames[4].Items.begin() + 4, frames[4].Items.end());
    EXPECT_EQ(modify, (std::vector<Bytes>{RecordBytes(2, -4), {0}, {0}, {1, 0, 0, 0},
                                          {0xfc, 0xff, 0xff, 0xff}, {0}, {6, 0, 0, 0},
                                          BytesOf("HELLO!")}));
    EXPECT_EQ(frames[5].Code, REQUEST_FREEBLOB);
    EXPECT_EQ(frames[5].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {3, 0}, RecordBytes(2, -4), {0}, {0}}));
    // The BLOB requests leave the kept request alone.
    EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_MODIFYRECORD);
}

// A copy cannot share the stored BLOB of its source, so cloning opens it at once: the open request
// goes out before the caller has touched the field. Asking for the size afterwards is answered
// locally, which keeps the frame count at four.
TEST_F(RemoteCursorTest, ACloneFetchesTheBlobsOfTheCopy) {
    Serve({Reply(0, Join({I16(0)}, Join(Position(2, 2, 3, KeyOf(2)), {Record(2, 7)}))),
           Reply(0, {Record(2, -5), I32(3), Text("abc")})});
    Bytes copy(static_cast<std::size_t>(RecordSize));
    ASSERT_EQ(cursor->CloneCurrentRecord(copy.data()), 0);
    EXPECT_EQ(cursor->GetBlobSize(3, copy.data(), false), 3);
    const std::vector<TServerFrame> frames = CursorFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].Code, REQUEST_CLONECURRECORD);
    EXPECT_EQ(frames[3].Code, REQUEST_OPENBLOB);
    EXPECT_EQ(frames[3].Items[2], RecordBytes(2, 7));
}

// An open must take effect completely or not at all. The reply is checked before the caller's
// record is changed, so after each damaged reply the field still holds 7 and no buffer is left
// open.
TEST_F(RemoteCursorTest, ADamagedBlobReplyLeavesTheRecordAndOpensNothing) {
    struct Case {
        const char* Name;
        std::vector<std::string> Items;
    };
    // In order: 10 bytes announced but 5 sent; a size of -1; a record whose memo value 7 is not
    // negative and so names no open BLOB; and a record of 3 bytes, which is not the table's record
    // size.
    const std::vector<Case> cases = {
        {"contents shorter than the size", {Record(2, -4), I32(10), Text("hello")}},
        {"negative size", {Record(2, -4), I32(-1)}},
        {"no server handle", {Record(2, 7), I32(5), Text("hello")}},
        {"record too short", {Text("abc")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Serve({Reply(0, c.Items), Reply(0)});
        Bytes record = RecordBytes(2, 7);
        EXPECT_EQ(enginetest::CodeOf([&] { cursor->OpenBlob(3, record.data(), false, false, bmRead); }),
                  VOVIDA_UNCOMPRESS);
        EXPECT_EQ(record, RecordBytes(2, 7));
        EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
        // Freeing all BLOBs tells the server.
        cursor->FreeAllBlobs(true);
        const std::vector<TServerFrame> frames = CursorFrames(4);
        ASSERT_EQ(frames.size(), 4u);
        // The request goes out even though the client has no open BLOB at this point, so freeing
        // all does not depend on the client's own count.
        EXPECT_EQ(frames[3].Code, REQUEST_FREEALLBLOBS);
        EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {1}}));
    }
}

// The same filter is made, activated, deactivated and dropped against three server versions. The
// differences are a spare flag in the request, the activation time in the reply, and the numbering
// of the expression's nodes.
TEST_F(RemoteCursorTest, FiltersAreMadeAndActivatedOnTheServerPerItsVersion) {
    struct Case {
        std::int64_t Version;
        bool SpareByte;      // below 41100
        bool Seconds;        // from 40600
        bool LegacyKinds;    // up to 40500
    };
    // Filled by the modern versions and used by the last one, so 40500 must stay behind them in
    // the list: its expected bytes are made from this tree.
    Bytes modernTree;
    for (const Case& c : {Case{42600, false, true, false}, Case{41000, true, true, false},
                          Case{40500, true, false, true}}) {
        SCOPED_TRACE(c.Version);
        ServerVersion = c.Version;
        std::vector<std::string> activate;
        // The item holds the bits of a double: sign 0, exponent field 3ff for a power of 0, and
        // the top fraction bit set, which gives 1.5. Servers that do not send it leave the
        // activation time at 0.0.
        if (c.Seconds) activate.push_back(I64(0x3ff8000000000000));  // 1.5
        Serve({Reply(0, {I32(12), I8(2)}),
               Reply(0, Join(activate, Position(0, 0, 2, KeyOf(0), true))),
               Reply(0, Position(0, 0, 3, KeyOf(0), true)), Reply(0, Position(0, 0, 3, KeyOf(0), true))});
        TFilter* filter = cursor->AddFilter(0, "Amount > 5", false, false, true, false, nullptr, false, nullptr);
        EXPECT_EQ(filter->ServerHandle, 12);
        EXPECT_EQ(filter->OptimizeLevel, 2);
        cursor->ActivateFilter(filter);
        EXPECT_EQ(cursor->GetRecordCount(), 2);
        EXPECT_EQ(cursor->GetFilterActivationSeconds(), c.Seconds ? 1.5 : 0.0);
        // A null filter stands for no particular one and goes out as handle 0, whereas the
        // activate and the drop name the filter by its server handle 12.
        cursor->DeactivateFilter(nullptr);
        cursor->DropFilter(filter, false);
        EXPECT_EQ(cursor->GetFilterCount(), 0);

        const std::vector<TServerFrame> frames = CursorFrames(6);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames[2].Code, REQUEST_ADDEXPRFILTER);
        const std::vector<Bytes>& add = frames[2].Items;
        // The handle, the tree's length, the tree and three flags make six items. A server below
        // 41100 gets one more flag byte, which sits third among the flags as a 0.
        ASSERT_EQ(add.size(), c.SpareByte ? 7u : 6u);
        EXPECT_EQ(add[0], (Bytes{9, 0, 0, 0}));
        EXPECT_EQ(Int32Of(add[1]), static_cast<std::int32_t>(add[2].size()));
        std::vector<Bytes> flags(add.begin() + 3, add.end());
        EXPECT_EQ(flags, c.SpareByte ? (std::vector<Bytes>{{1}, {0}, {0}, {1}})
                                     : (std::vector<Bytes>{{1}, {0}, {1}}));
        if (!c.LegacyKinds) {
            modernTree = add[2];
        } else {
            // The same tree, numbered the old way.
            TExpressionTree tree;
            // The expected bytes are produced by reading the modern tree back, renumbering it in
            // place and writing it again. The last comparison makes sure that the renumbering
            // changes this tree at all, without which the first one would prove little.
            DeserializeExpression(modernTree.data(), static_cast<std::uint32_t>(modernTree.size()), tree);
            ConvertExpressionToLegacyKinds(tree.get());
            Bytes legacy;
            SerializeExpression(tree.get(), legacy);
            EXPECT_EQ(add[2], legacy);
            EXPECT_NE(add[2], modernTree);
        }
        const std::vector<std::uint16_t> codes = {REQUEST_ACTIVATEFILTER, REQUEST_DEACTIVATEFILTER,
                                                  REQUEST_DROPFILTER};
        const std::vector<Bytes> handles = {{12, 0, 0, 0}, {0, 0, 0, 0}, {12, 0, 0, 0}};
        for (std::size_t i = 0; i < codes.size(); ++i) {
            EXPECT_EQ(frames[3 + i].Code, codes[i]);
            // Four items of position and then the filter's handle at the end.
            EXPECT_EQ(frames[3 + i].Items.size(), 5u);
            EXPECT_EQ(frames[3 + i].Items.back(), handles[i]);
        }
        // The filter requests but activate, deactivate and drop leave the kept request.
        EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_DROPFILTER);
    }
}

// With a callback filter the server cannot test records itself. During the activation it sends
// them to the client one at a time, and the client's verdict goes back as a single byte before the
// activation gets its final reply.
TEST_F(RemoteCursorTest, ACallbackFilterAnswersEachRecordTheServerAsksAbout) {
    const std::string asks = Reply(11284, {I16(1), Record(1), I32(1)}) + " ; " +
                             Reply(11284, {I16(1), Record(2), I32(2)});
    // The reply to making a callback filter has the handle but no optimize level, as there is no
    // expression that could be optimized. The final reply starts with the activation time, since
    // the default version is recent enough to send it.
    Serve({Reply(0, {I32(4)}), asks, Reply(0, Join({I64(0)}, Position(0, 0, 1, KeyOf(0), true)))});
    std::vector<std::int32_t> asked;
    TFilter* filter = cursor->AddFilter(
        77, std::nullopt, false, false, false, true,
        [&](std::intptr_t Data, std::int32_t Size, const std::uint8_t* Record, std::int32_t Number) {
            EXPECT_EQ(Data, 77);
            EXPECT_EQ(Size, RecordSize);
            // Packs the record's ID and the number passed beside it into one value, so a mix-up of
            // the two arguments or of the records would show. Record 1 with number 1 gives 11,
            // record 2 with number 2 gives 22.
            asked.push_back(static_cast<std::int32_t>(GetLE32(Record + enginetest::kIDAt + 1)) * 10 + Number);
            return Number == 2;
        },
        false, nullptr);
    EXPECT_EQ(filter->ServerHandle, 4);
    // A second callback filter would get the first one's verdicts.
    EXPECT_EQ(enginetest::CodeOf([&] {
                  // The callback from the server brings a record and its number but no filter
                  // handle, so the client could not tell which of two functions is meant. The
                  // refusal is local: the frame list below has a single request that makes a
                  // filter.
                  cursor->AddFilter(0, std::nullopt, false, false, false, false,
                                    [](std::intptr_t, std::int32_t, const std::uint8_t*, std::int32_t) { return true; },
                                    false, nullptr);
              }),
              VOVIDA_INVALIDFILTER);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{11, 22}));
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    const std::vector<TServerFrame> frames = CursorFrames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[2].Code, REQUEST_ADDCALLBACKFILTER);
    // The value 77 and the function stay on the client. They do not appear among the items, and
    // the client passes 77 to the function itself.
    EXPECT_EQ(frames[2].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {1}, {0}}));
    EXPECT_EQ(frames[3].Code, REQUEST_ACTIVATEFILTER);
    EXPECT_EQ(frames[4].Code, REQUEST_CALLBACKRESPONSE);
    EXPECT_EQ(frames[4].Items, (std::vector<Bytes>{{0}}));
    EXPECT_EQ(frames[5].Items, (std::vector<Bytes>{{1}}));
    // Dropping it only here, as the SQL engine withdraws a filter, sends nothing.
    cursor->DropFilter(filter, true);
    cursor->CloseCursor(false);
    EXPECT_EQ(CursorFrames(7).at(6).Code, REQUEST_CLOSECURSOR);
}

// One table of cases for requests on whole tables, some with a closed cursor and some with an open
// one. Each is compared item by item, and where the layout depends on the server's version there
// is a case on both sides of the change.
TEST_F(RemoteCursorTest, MaintenanceSendsItsRequestPerServerVersion) {
    const Bytes handle = {9, 0, 0, 0};
    const Bytes name = BytesOf("Items");
    const Bytes position0 = BytesOfHex(KeyOf(0).substr(2));
    // The start of requests that depend on the position: the handle, the current key, at the
    // beginning and not at the end, just as the open reply left the cursor.
    const std::vector<Bytes> positionItems = {handle, position0, {1}, {0}};
    const std::vector<std::string> position = Position(0, 0, 3, KeyOf(0), true);
    const Bytes stream = BytesOf("stream");
    TIndexDefinition byAmount = enginetest::MakeIndex("ByAmount2", {2});
    std::array<std::uint8_t, kIndexDefinitionSize> byAmountBytes{};
    struct Case {
        const char* Name;
        std::int64_t Version;
        bool Closed;                                // the cursor stays closed
        std::function<void(TDataCursor&)> Call;
        std::uint16_t Code;
        std::vector<Bytes> Items;                   // the whole request
        std::vector<std::string> ReplyItems;
    };
    // The same job as Join at the top of the file, but for lists of expected bytes instead of
    // reply items.
    auto join = [](std::vector<Bytes> A, const std::vector<Bytes>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const std::vector<Case> cases = {
        {"RepairTable", 42600, true,
         [](TDataCursor& c) { EXPECT_TRUE(c.RepairTable(false, false, true, true, false)); },
         REQUEST_REPAIRTABLE, {handle, name, {0}, {0}, {1}, {1}, {0}}, {I8(1)}},
        {"UpgradeTable", 42600, true, [](TDataCursor& c) { c.UpgradeTable(true, false); },
         REQUEST_UPGRADETABLE, {handle, name, {1}, {0}}, {}},
        {"DeleteTable", 42600, true, [](TDataCursor& c) { c.DeleteTable(); }, REQUEST_DELETETABLE,
         {handle, name}, {}},
        {"RenameTable", 42600, true, [](TDataCursor& c) { c.RenameTable("Goods"); },
         REQUEST_RENAMETABLE, {handle, name, BytesOf("Goods")}, {}},
        {"OptimizeTable", 42600, true,
         [](TDataCursor& c) { EXPECT_EQ(c.OptimizeTable("ByAmount", true, false), 0); },
         REQUEST_OPTIMIZETABLE, {handle, name, BytesOf("ByAmount"), {1}, {0}}, {}},
        {"ReadDataHeader", 42600, true,
         [](TDataCursor& c) {
             // The scripted header is "ab" followed by 1022 zero digits, 1024 hex digits or 512
             // bytes, and its first byte is the 0xab checked here. The password comes as a
             // separate item and is stored in the argument.
             std::string password;
             EXPECT_EQ(c.ReadDataHeader(password)[0], 0xab);
             EXPECT_EQ(password, "pw");
         },
         REQUEST_GETDATAHEADER, {handle, name}, {"h:ab" + std::string(1022, '0'), Text("pw")}},
        {"EmptyTable", 42600, false, [](TDataCursor& c) { c.EmptyTable(); }, REQUEST_EMPTYTABLE,
         {handle}, position},
        {"CopyTable", 42600, false, [](TDataCursor& c) { c.CopyTable("Archive", "Old", true, false); },
         REQUEST_COPYTABLE, {handle, BytesOf("Archive"), BytesOf("Old"), {1}, {0}}, position},
        {"ExportTable", 42600, false,
         [](TDataCursor& c) {
             EXPECT_EQ(c.ExportTable("/srv/items.txt", ';', {}, "yyyy", "hh", ',', true, true), 0);
         },
         REQUEST_EXPORTTABLE,
         join(positionItems, {BytesOf("/srv/items.txt"), {';'}, {0, 0}, BytesOf("yyyy"),
                              BytesOf("hh"), {','}, {1}, {1}}),
         position},
        {"SaveToStream", 42600, false,
         [&](TDataCursor& c) { EXPECT_EQ(c.SaveToStream(TDataCursor::smRecordPrefix, true), stream); },
         REQUEST_SAVETOSTREAM, join(positionItems, {{1}, {1}}),
         Join({I32(6), Text("stream")}, position)},
        {"SaveToStream before 41700", 41600, false,
         [&](TDataCursor& c) { EXPECT_EQ(c.SaveToStream(TDataCursor::smRecordPrefix, true), stream); },
         REQUEST_SAVETOSTREAM, join(positionItems, {{1}}), Join({I32(6), Text("stream")}, position)},
        {"LoadFromStream", 41700, false,
         [&](TDataCursor& c) { c.LoadFromStream(stream.data(), 6, TDataCursor::smPlainRecords, true, false); },
         REQUEST_LOADFROMSTREAM, join(positionItems, {{6, 0, 0, 0}, stream, {0}, {1}, {0}}), position},
        {"LoadFromStream before 41700", 41600, false,
         [&](TDataCursor& c) { c.LoadFromStream(stream.data(), 6, TDataCursor::smPlainRecords, true, false); },
         REQUEST_LOADFROMSTREAM, join(positionItems, {{6, 0, 0, 0}, stream, {1}}), position},
        {"AddSecondaryIndex", 42500, false,
         [&](TDataCursor& c) { c.AddSecondaryIndex(byAmount, false, true, true); },
         REQUEST_ADDSECONDARYINDEX, {}, position},
        {"AddSecondaryIndex before 42500", 42400, false,
         [&](TDataCursor& c) { c.AddSecondaryIndex(byAmount, false, true, true); },
         REQUEST_ADDSECONDARYINDEX, {}, position},
        {"DeleteAllIndexes", 42600, false, [](TDataCursor& c) { c.DeleteAllIndexes(); },
         REQUEST_DELETEALLINDEXES, positionItems, position},
        {"DeleteIndex", 42600, false,
         [](TDataCursor& c) {
             // The name is found without regard to case, but goes out as the caller wrote it. The
             // client then removes ByAmount from its own list, which leaves no secondary index.
             c.DeleteIndex("byamount");
             EXPECT_EQ(c.GetSecondaryIndexCount(), 0);
         },
         REQUEST_DELETEINDEX, join(positionItems, {BytesOf("byamount")}), position},
        {"ImportTable", 42600, false,
         [](TDataCursor& c) { EXPECT_EQ(c.ImportTable("in.txt", ',', {}, "d", "t", '.', false, false), 0); },
         REQUEST_IMPORTTABLE,
         join(positionItems, {BytesOf("in.txt"), {','}, {0, 0}, BytesOf("d"), BytesOf("t"), {'.'}, {0}, {0}}),
         position},
        {"TextIndexParams", 42600, false,
         [](TDataCursor& c) {
             // The first item is the number of stop words, 2, followed by the words and then the
             // character sets. This reply has no position, so the cursor must still be where the
             // open put it.
             EXPECT_EQ(c.GetTextIndexStopWords().GetCount(), 2);
             EXPECT_TRUE(c.GetTextIndexSpaceChars().Contains(' '));
             EXPECT_TRUE(c.IsBof());
         },
         REQUEST_TEXTINDEXPARAMS, {handle}, {I32(2), Text("a"), Text("an"), Text(" "), Text("_")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set before Serve, since both the version reported at connect and the headers of the open
        // reply depend on it.
        ServerVersion = c.Version;
        Serve({Reply(0, c.ReplyItems)}, c.Closed);
        // Set after the open and known only to the client. Some of the calls, adding an index
        // among them, are refused without it before a request is made.
        cursor->Exclusive = true;
        c.Call(*cursor);
        const std::vector<TServerFrame> frames = CursorFrames(c.Closed ? 2 : 3);
        ASSERT_EQ(frames.size(), c.Closed ? 2u : 3u);
        EXPECT_EQ(frames.back().Code, c.Code);
        // The items of this case are left empty in the table above, because the definition sent is
        // not the one passed in: the client works out the key size first. The expected bytes are
        // therefore encoded from the definition the cursor holds after the call.
        if (c.Code == REQUEST_ADDSECONDARYINDEX) {
            // The definition completed by the client: its key size and field count.
            const TIndexDefinition* added = cursor->GetIndexDef(2);
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(added->Name, "ByAmount2");
            EXPECT_EQ(added->KeySize, 9);
            EncodeIndexDefinition(*added, byAmountBytes.data());
            std::vector<Bytes> items = join(positionItems, {Bytes(byAmountBytes.begin(), byAmountBytes.end()), {1}});
            // Servers from 42500 on get one more flag byte at the end. The two cases, 42500 and
            // 42400, sit on either side of that limit.
            if (c.Version >= 42500) items.push_back({1});
            EXPECT_EQ(frames.back().Items, items);
        } else {
            EXPECT_EQ(frames.back().Items, c.Items);
        }
        if (!c.Closed) {
            EXPECT_TRUE(cursor->IsBof());
        }
    }
}

// Creating and altering a table send the complete definition, one item per attribute, and this
// test fixes their order. It also makes sure that the table's password, which has to be sent, does
// not turn up in the trace texts.
TEST_F(RemoteCursorTest, CreateAndAlterSendTheWholeDefinitionAndThePasswordUntraced) {
    Serve({Reply(0), Reply(0)}, true);
    std::vector<std::string> traced;
    // Turned on after Serve has logged in and turned off before the frames are read, so the
    // collected texts are those of the two table requests.
    session->RemoteTrace = true;
    session->SetRemoteTraceHandler([&](TDataSession&, const TRemoteTraceRecord& Record) {
        traced.insert(traced.end(), {Record.Host, Record.Service, Record.User, Record.RequestName,
                                     Record.StatusName});
    });
    cursor->Exclusive = true;
    TTableDefinition definition = enginetest::ItemsDefinition();
    definition.Encrypted = true;
    definition.Password = "s3cret";
    definition.Description = "Stock";
    TTextIndexParams params;
    // The stop words are optional. Given here, they go out as a count of 1 and the word. The alter
    // below passes none, which is sent as -1 and so differs from an empty list with the count 0.
    params.StopWords.emplace();
    params.StopWords->Add("the");
    cursor->CreateTable(definition, params, true);
    cursor->AlterTable(definition, TTextIndexParams{}, true, true, false);
    session->RemoteTrace = false;
    for (const std::string& text : traced) EXPECT_EQ(text.find("s3cret"), std::string::npos);

    const std::vector<TServerFrame> frames = CursorFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].Code, REQUEST_CREATETABLE);
    const std::vector<Bytes>& create = frames[1].Items;
    // Handle, name, temporary, nine table attributes, the word count, the word and
    // two character sets, overwrite, field count, two fields, index count, primary
    // and text index.
    ASSERT_EQ(create.size(), 23u);
    // Item 2 is the temporary flag, the nine attributes are 3 to 11, the word count is 12 and the
    // word 13. After the two character sets come overwrite at 16, the field count at 17, the
    // fields at 18 and 19, the index count at 20 and the two indexes at 21 and 22.
    EXPECT_EQ(create[2], Bytes{0});
    EXPECT_EQ(create[6], Bytes{1});
    EXPECT_EQ(create[7], BytesOf("s3cret"));
    EXPECT_EQ(create[8], BytesOf("Stock"));
    EXPECT_EQ(Int32Of(create[12]), 1);
    EXPECT_EQ(create[13], BytesOf("the"));
    EXPECT_EQ(create[16], Bytes{1});
    EXPECT_EQ(create[17], (Bytes{2, 0}));
    EXPECT_EQ(create[20], Bytes{0});
    EXPECT_EQ(frames[2].Code, REQUEST_ALTERTABLE);
    const std::vector<Bytes>& alter = frames[2].Items;
    // No temporary flag; no stop words (-1); no-backup, progress and data-loss flags.
    ASSERT_EQ(alter.size(), 23u);
    // Without the temporary flag the attributes start one item earlier, so the password is at 6
    // instead of 7. No words follow the count at 11, and three flags take the place of the single
    // overwrite flag, which brings the total to 23 again.
    EXPECT_EQ(alter[6], BytesOf("s3cret"));
    EXPECT_EQ(Int32Of(alter[11]), -1);
    EXPECT_EQ(std::vector<Bytes>(alter.begin() + 14, alter.begin() + 17),
              (std::vector<Bytes>{{1}, {1}, {0}}));
    EXPECT_EQ(create.back(), alter.back());
}

// Long operations with callbacks in the middle: reports that need no answer, a question about lost
// data, and a record error whose answer is an action chosen by the handler.
TEST_F(RemoteCursorTest, MaintenanceCallbacksReachTheCursorsEvents) {
    // A repair logs and steps, an alter asks about lost data, a stream load reports
    // a record error (one byte more from servers of 41900 on).
    for (const std::int64_t version : {41900, 41800}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        // The error item 9729 reaches the handler twice, as the code of the error object and as
        // the separate value. The byte added for 41900 becomes Extra, and for an older server the
        // handler gets 0 there.
        std::vector<std::string> recordError = {I16(8), Record(5), Record(6), I32(9729), I8(2)};
        if (version >= 41900) recordError.push_back(I8(1));
        // The repair ends with the result 0, which makes RepairTable return false. OpenReply() is
        // part of the steps because this cursor starts closed and the test opens it between the
        // alter and the load.
        Serve({Reply(11284, {I16(5), Text("Table Items verified")}) + " ; " +
                   Reply(11284, {I16(4), Text("Rebuilding indexes"), I16(50)}) + " ; " + Reply(0, {I8(0)}),
               Reply(11284, {I16(6), I8(4), Text("Amount"), I8(1), I8(0)}) + " ; " + Reply(0),
               OpenReply(), Reply(11284, recordError) + " ; " + Reply(0, Position(0, 0, 4, KeyOf(0), true))},
              true);
        std::vector<std::string> events;
        cursor->SetLogEvent([&](const std::string& Line) { events.push_back("log " + Line); });
        cursor->SetSteppedProgressEvent([&](const std::string& Step, std::int32_t Percent) {
            events.push_back("step " + Step + " " + std::to_string(Percent));
        });
        cursor->SetDataLostEvent([&](TDataLossCause Cause, const std::string& Context, bool& StopAsking,
                                     bool& Continue) {
            events.push_back("lost " + std::to_string(Cause) + " " + Context);
            StopAsking = true;
            // Continue comes in as true and is left alone. The answer is still 1 and 1, so a
            // handler that changes nothing lets the operation go on.
            EXPECT_TRUE(Continue);
        });
        cursor->SetRecordErrorEvent([&](const EVOVIDAEngineError& Error, const std::uint8_t* Record,
                                        const std::uint8_t* Other, std::int32_t Value, std::uint8_t Flag,
                                        std::uint8_t Extra, std::uint8_t& Action) {
            events.push_back("error " + std::to_string(Error.ErrorCode) + " " +
                             std::to_string(GetLE32(Record + enginetest::kIDAt + 1)) + " " +
                             std::to_string(GetLE32(Other + enginetest::kIDAt + 1)) + " " +
                             std::to_string(Value) + " " + std::to_string(Flag) + " " +
                             std::to_string(Extra));
            // The action is sent back as the single byte of the answer, seen as 03 in the last
            // frame.
            Action = 3;
        });
        cursor->Exclusive = true;
        EXPECT_FALSE(cursor->RepairTable(true, false, true, true, false));
        TTableDefinition definition = enginetest::ItemsDefinition();
        cursor->AlterTable(definition, TTextIndexParams{}, false, false, true);
        cursor->OpenCursor();
        const Bytes stream = BytesOf("records");
        cursor->LoadFromStream(stream.data(), 7, TDataCursor::smPlainRecords, false, true);
        EXPECT_EQ(cursor->GetRecordCount(), 4);
        EXPECT_EQ(events, (std::vector<std::string>{
                              "log Table Items verified", "step Rebuilding indexes 50",
                              "lost 4 Amount",
                              "error 9729 5 6 9729 2 " + std::string(version >= 41900 ? "1" : "0")}));
        // Frame 0 creates the cursor, 1 is the repair, 2 the alter and 3 its answer, 4 the open, 5
        // the load and 6 its answer.
        const std::vector<TServerFrame> frames = CursorFrames(7);
        ASSERT_EQ(frames.size(), 7u);
        EXPECT_EQ(frames[2].Code, REQUEST_ALTERTABLE);
        EXPECT_EQ(frames[3].Code, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{1}, {1}}));
        EXPECT_EQ(frames[5].Code, REQUEST_LOADFROMSTREAM);
        EXPECT_EQ(frames[5].Items.back(), Bytes{1});  // the record-error flag
        EXPECT_EQ(frames[6].Code, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(frames[6].Items, (std::vector<Bytes>{{3}}));
    }
}

// Each case sets the two properties so that one particular check fires, and names the error
// expected from it. Adding an index to a read-only table, for example, is tried with Exclusive on,
// so that the missing exclusive access cannot be the reason for the refusal.
TEST_F(RemoteCursorTest, ALocalCheckRefusesBeforeAnyRequest) {
    struct Case {
        const char* Name;
        bool Exclusive, ReadOnly;
        std::function<void(TDataCursor&)> Call;
        std::uint16_t Code;
    };
    const TIndexDefinition byAmount = enginetest::MakeIndex("ByAmount", {2});
    const std::vector<Case> cases = {
        {"rename an open table", true, false, [](TDataCursor& c) { c.RenameTable("Goods"); }, VOVIDA_TABLEOPEN},
        {"add an index shared", false, false,
         [&](TDataCursor& c) { c.AddSecondaryIndex(byAmount, false, false, false); }, VOVIDA_NEEDEXCLACCESS},
        {"add an index read-only", true, true,
         [&](TDataCursor& c) { c.AddSecondaryIndex(byAmount, false, false, false); }, VOVIDA_OSEACCES},
        {"delete an unknown index", true, false, [](TDataCursor& c) { c.DeleteIndex("Nothing"); },
         VOVIDA_INVALIDINDEXNAME},
        {"empty a read-only table", true, true, [](TDataCursor& c) { c.EmptyTable(); }, VOVIDA_OSEACCES},
        {"import read-only", false, true,
         [](TDataCursor& c) { c.ImportTable("a.txt", ',', {}, "", "", '.', true, false); }, VOVIDA_OSEACCES},
        {"load a stream read-only", false, true,
         [](TDataCursor& c) { c.LoadFromStream(nullptr, 0, TDataCursor::smPlainRecords, false, false); },
         VOVIDA_OSEACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Serve({});
        cursor->Exclusive = c.Exclusive;
        cursor->ReadOnly = c.ReadOnly;
        EXPECT_EQ(enginetest::CodeOf([&] { c.Call(*cursor); }), c.Code);
        // ReadOnly is taken back before the close. The close must then be the third frame, right
        // after create and open, which proves that the refused call sent nothing.
        cursor->ReadOnly = false;
        cursor->CloseCursor(false);
        EXPECT_EQ(CursorFrames(3).at(2).Code, REQUEST_CLOSECURSOR);
    }
}

// A block read fills arrays of the caller with several records at once. It looks like the
// read-ahead of single steps but is kept apart from it: a step after a block read asks the server.
TEST_F(RemoteCursorTest, RecordBlocksTravelWholeAndOnlyTheStepBlockServesSteps) {
    const Bytes key1 = BytesOfHex(KeyOf(1).substr(2));
    const Bytes key2 = BytesOfHex(KeyOf(2).substr(2));
    auto joined = [](const std::vector<Bytes>& Parts) {
        Bytes all;
        for (const Bytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Bytes records = joined({RecordBytes(1), RecordBytes(2)});
    const Bytes bookmarks = joined({key1, key2});
    // Call receives the count as a reference: going in it is the number of records asked for,
    // coming out the number delivered.
    struct Case {
        const char* Name;
        std::function<std::uint16_t(TDataCursor&, std::int32_t&, std::uint8_t*, std::uint8_t*)> Call;
        std::uint16_t Code;
        std::vector<Bytes> Items;  // after the handle, before the count
    };
    const std::vector<Case> cases = {
        {"next", [](TDataCursor& c, std::int32_t& n, std::uint8_t* r, std::uint8_t* b) { return c.ReadNextRecordBlock(n, r, b); },
         REQUEST_READNEXTRECORDBLOCK, {}},
        {"first", [](TDataCursor& c, std::int32_t& n, std::uint8_t* r, std::uint8_t* b) { return c.ReadFirstRecordBlock(n, r, b); },
         REQUEST_READFIRSTRECORDBLOCK, {}},
        {"absolute", [](TDataCursor& c, std::int32_t& n, std::uint8_t* r, std::uint8_t* b) { return c.ReadAbsoluteRecordBlock(7, n, r, b); },
         REQUEST_READABSOLUTERECORDBLOCK, {{7, 0, 0, 0}}},
        {"bookmark",
         [&](TDataCursor& c, std::int32_t& n, std::uint8_t* r, std::uint8_t* b) { return c.ReadBookmarkRecordBlock(-1, key1.data(), true, n, r, b); },
         REQUEST_READBOOKMARKRECORDBLOCK, {{0xff, 0xff, 0xff, 0xff}, key1, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // After the status and the position come the count, the records back to back in one item,
        // and their bookmarks, 5 bytes each, in another. The status 8706 says that the table ended
        // before the block was full.
        Serve({Reply(0, Join(Join({I16(8706)}, Position(2, 2, 2, KeyOf(2), false, true)),
                             {I32(2), Item(records), Item(bookmarks)})),
               Reply(0, Join({I16(0)}, Join(Position(1, 1, 2, KeyOf(1)), {Record(1)})))});
        // Room for the three records asked for, and 3 times 5 bytes for their bookmarks. Two are
        // delivered, so just the first part of each array is compared below.
        Bytes outRecords(3 * static_cast<std::size_t>(RecordSize));
        Bytes outBookmarks(15);
        std::int32_t count = 3;
        // The end of the table is reported together with data. A caller that stops at VOVIDA_EOF
        // without looking at the count would lose the two records.
        EXPECT_EQ(c.Call(*cursor, count, outRecords.data(), outBookmarks.data()), VOVIDA_EOF);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(Bytes(outRecords.begin(), outRecords.begin() + records.size()), records);
        EXPECT_EQ(Bytes(outBookmarks.begin(), outBookmarks.begin() + 10), bookmarks);
        EXPECT_TRUE(cursor->IsEof());
        // The block request is kept: a step asks the server again.
        EXPECT_EQ(cursor->GetKeptRequestCode(), c.Code);
        ASSERT_EQ(cursor->GetPriorRecord(outRecords.data()), 0);
        const std::vector<TServerFrame> frames = CursorFrames(4);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[2].Code, c.Code);
        // The request has no position items: the handle comes first, then what the case adds, then
        // the count. The absolute read sends 9, 7 and 3, and the offset -1 of the bookmark read
        // goes out as ff ff ff ff.
        std::vector<Bytes> items = {{9, 0, 0, 0}};
        items.insert(items.end(), c.Items.begin(), c.Items.end());
        items.push_back({3, 0, 0, 0});
        EXPECT_EQ(frames[2].Items, items);
        EXPECT_EQ(frames[3].Code, REQUEST_GETPRIORRECORD);
    }
}

// The sizes in the reply are checked against the count, and the count against what was asked for,
// before anything is copied. Otherwise a reply of three records would run past arrays made for
// two.
TEST_F(RemoteCursorTest, ADamagedRecordBlockLeavesTheCallersArrays) {
    // Holds the bytes of one record. That is too few for the count 2 of the second case and
    // exactly right for the count 1 of the third, where the bookmarks are what is short: 4 bytes
    // instead of 5.
    const Bytes two = RecordBytes(1);
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"more records than asked", {I32(3), Item(Bytes(3 * static_cast<std::size_t>(RecordSize))), Item(Bytes(15))}},
        {"records short of the count", {I32(2), Item(two), Item(Bytes(10))}},
        {"bookmarks short of the count", {I32(1), Item(two), Item(Bytes(4))}},
        {"negative count", {I32(-1), Item(Bytes()), Item(Bytes())}},
    };
    for (const auto& [name, items] : cases) {
        SCOPED_TRACE(name);
        Serve({Reply(0, Join(Join({I16(0)}, Position(1, 1, 3, KeyOf(1))), items))});
        // The filling of 0xee makes even a partial copy visible, which zeroed arrays would hide
        // when the reply is zero as well.
        Bytes records(2 * static_cast<std::size_t>(RecordSize), 0xee);
        Bytes bookmarks(10, 0xee);
        std::int32_t count = 2;
        EXPECT_EQ(enginetest::CodeOf([&] { cursor->ReadNextRecordBlock(count, records.data(), bookmarks.data()); }),
                  VOVIDA_UNCOMPRESS);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(records, Bytes(records.size(), 0xee));
        EXPECT_EQ(bookmarks, Bytes(10, 0xee));
    }
}

// A record to add is given as packed field values plus a separate list of BLOB contents, and the
// server answers with the finished record and bookmark, which replace the caller's. Deleting works
// the same way: the record handed in is overwritten with the one in the reply.
TEST_F(RemoteCursorTest, BlockChangesSendPackedValuesAndTakeTheServersRecords) {
    const Bytes key4 = BytesOfHex(KeyOf(4).substr(2));
    Serve({Reply(0, Join(Position(4, 4, 4, KeyOf(4)), {I32(1), Record(4, 12), KeyOf(4)})),
           Reply(0, Join(Position(3, 3, 3, KeyOf(3)), {I32(1), Item(RecordBytes(4))}))});
    // ID 4 and Amount null as null flag and value, the memo as flag, length and
    // the index of its bytes.
    Bytes values = {1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0};
    // The memo's entry in values is the flag 1, the length 5 and the index 0, which picks this
    // first element. Together with 5 bytes each for ID and Amount the packed values are 19 bytes
    // long.
    const std::vector<std::vector<std::uint8_t>> blobs = {BytesOf("hello")};
    Bytes record(static_cast<std::size_t>(RecordSize));
    Bytes bookmark(5);
    cursor->AddRecordBlock(values.data(), blobs, record.data(), bookmark.data());
    EXPECT_EQ(record, RecordBytes(4, 12));
    EXPECT_EQ(bookmark, key4);
    std::int32_t count = 1;
    // The count goes in as the number of records to delete and comes back as the number of records
    // the reply delivers, 1 in both directions here.
    cursor->DeleteRecordBlock(count, record.data(), bookmark.data());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(record, RecordBytes(4));
    EXPECT_EQ(cursor->GetRecordCount(), 3);

    const std::vector<TServerFrame> frames = CursorFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].Code, REQUEST_ADDRECORDBLOCK);
    // The record and the bookmark go out as the caller had them, still zeroed. The packed values
    // are split into one item per field, of 5, 5 and 9 bytes, and the contents of the BLOB follow
    // as the last item.
    EXPECT_EQ(frames[2].Items,
              (std::vector<Bytes>{{9, 0, 0, 0}, Bytes(static_cast<std::size_t>(RecordSize)), Bytes(5),
                                  {1, 4, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 5, 0, 0, 0, 0, 0, 0, 0},
                                  BytesOf("hello")}));
    EXPECT_EQ(frames[3].Code, REQUEST_DELETERECORDBLOCK);
    EXPECT_EQ(frames[3].Items, (std::vector<Bytes>{{9, 0, 0, 0}, {1, 0, 0, 0}, RecordBytes(4, 12), key4}));
    // A BLOB index the values don't have is refused before any request.
    values[15] = 1;
    // Bytes 15 to 18 hold the index, so it is now 1 while the list has just the element 0.
    EXPECT_EQ(enginetest::CodeOf([&] { cursor->UpdateRecordBlock(values.data(), blobs, record.data(), bookmark.data()); }),
              VOVIDA_INVALIDBLOBLEN);
}

// A statement's reply also describes its result cursor, so that cursor is opened without requests
// of its own. The first part of the test builds such a reply from a normal cursor's fields and a
// parsed expression.
TEST_F(RemoteCursorTest, AStatementsResultCursorOpensFromItsReplyWithComputedFields) {
    // The tree of a computed field as the server sends it, old node kinds up to 40500.
    Serve({});
    const TExpressionTree condition = cursor->ParseFilterExpression("Amount > 1");
    Bytes modern;
    SerializeExpression(condition.get(), modern);
    // The conversion changes the tree it is given, and the original is needed below to compare
    // with the field's expression, so a copy is converted.
    TExpressionTree legacyTree = CopyExpression(condition.get());
    ConvertExpressionToLegacyKinds(legacyTree.get());
    Bytes legacy;
    SerializeExpression(legacyTree.get(), legacy);
    TFieldDefinition big = enginetest::MakeField("Big", kTypeBoolean);
    // The computed field follows the three fields of the table and is the only one with a tree,
    // which is why a single tree comes after the four definitions in the reply.
    big.FieldNumber = 4;
    big.Calculated = true;
    std::vector<Bytes> fields;
    for (std::int32_t n = 1; n <= 3; ++n) {
        fields.emplace_back(kFieldDefinitionSize);
        EncodeFieldDefinition(cursor->GetTableFieldDef(n), fields.back().data());
    }
    fields.emplace_back(kFieldDefinitionSize);
    EncodeFieldDefinition(big, fields.back().data());

    for (const std::int64_t version : {42600, 40500}) {
        SCOPED_TRACE(version);
        ServerVersion = version;
        const Bytes& tree = version > 40500 ? modern : legacy;
        std::vector<std::string> reply = {I32(21), Text("Result"), I8(0), I8(1), I8(1), I8(0)};
        std::vector<std::string> headers = Headers;
        if (version < 41600) headers.erase(headers.begin() + 3);
        // The order must match the calls that read it: first the cursor's handle, name and flags,
        // then the headers and position as in an ordinary open, then the field count, the
        // definitions and the trees.
        reply = Join(Join(Join(reply, headers), Position(0, 0, 3, KeyOf(0), true)), {I8(0), I16(4)});
        for (const Bytes& field : fields) reply.push_back(Item(field));
        reply = Join(reply, {I32(static_cast<std::int64_t>(tree.size())), Item(tree)});
        Serve({Reply(0, reply)}, true);
        // The statement's request, whose reply goes on with the result cursor.
        auto result = std::make_unique<TDataCursor>(*database, true);
        {
            // The lock is held from the building of the request until the last item of the reply
            // is read. The three reads below go through one reply of the session, so another
            // request in between would replace what is left of it.
            TRemoteRequestLock lock(*session);
            session->EnsureConnected();
            session->SetRequestCode(REQUEST_EXECUTESTMT);
            session->ResetRequest();
            session->WriteRequestInt32(3);
            session->PackRequest();
            std::uint16_t kind = 0;
            session->SendRequest();
            session->WaitForReply(kind);
            session->CheckReplyStatus();
            // Each of the three calls takes its part and leaves the rest to the next, so they
            // cannot change places. OpenCursor(true) reads the headers and the position from this
            // reply instead of asking for them.
            result->ReadCursorReply();
            result->OpenCursor(true);
            result->ReadComputedFieldsReply();
        }
        EXPECT_EQ(result->GetRemoteHandle(), 21);
        EXPECT_EQ(result->GetTableName(), "Result");
        EXPECT_TRUE(result->StatementResult);
        EXPECT_TRUE(result->Temporary);
        EXPECT_EQ(result->GetFieldCount(), 4);
        // Holds for 40500 as well, where the tree arrived with the old numbering: the client turns
        // it into the modern one while reading.
        EXPECT_TRUE(ExpressionsEqual(result->GetFieldDef(4).Expression.get(), condition.get()));
        EXPECT_GT(result->GetRecordBufferSize(), RecordSize);
        // A statement's result is closed and freed by its statement, not by requests.
        result.reset();
        // The statement's request is still the last one after the result cursor is gone, so its
        // destruction sent neither a close nor a free.
        EXPECT_EQ(server->Codes(0).back(), REQUEST_EXECUTESTMT);
    }
}

// The fields of a damaged reply must not be half added: after the error the cursor has no fields,
// even in the cases where the definition was in order and only the tree was not.
TEST_F(RemoteCursorTest, ComputedFieldsFromADamagedReplyAreRefused) {
    Serve({});
    const TExpressionTree condition = cursor->ParseFilterExpression("Amount > 1");
    Bytes tree;
    SerializeExpression(condition.get(), tree);
    TFieldDefinition big = enginetest::MakeField("Big", kTypeBoolean);
    big.FieldNumber = 1;
    big.Calculated = true;
    Bytes field(kFieldDefinitionSize);
    EncodeFieldDefinition(big, field.data());
    // Three bytes are missing at the end, and the case announces the shortened length, so the
    // damage can be noticed only by reading the tree. The case after it does the opposite, with a
    // whole tree and a length one too high.
    const Bytes cut(tree.begin(), tree.end() - 3);
    struct Case {
        const char* Name;
        std::vector<std::string> Items;
        std::uint16_t Code;
    };
    const std::vector<Case> cases = {
        {"1,024 fields", {I16(1024)}, VOVIDA_FLDLIMIT},
        {"a tree cut short", {I16(1), Item(field), I32(static_cast<std::int64_t>(cut.size())), Item(cut)}, VOVIDA_UNCOMPRESS},
        {"a length that is not the tree's", {I16(1), Item(field), I32(static_cast<std::int64_t>(tree.size()) + 1), Item(tree)}, VOVIDA_UNCOMPRESS},
        {"an empty tree", {I16(1), Item(field), I32(0), Item(Bytes())}, VOVIDA_UNCOMPRESS},
        {"a short definition", {I16(1), Item(Bytes(767))}, VOVIDA_UNCOMPRESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Serve({Reply(0, c.Items)}, true);
        TDataCursor result(*database, true);
        // Declared after the cursor, so it is released before the cursor is destroyed.
        TRemoteRequestLock lock(*session);
        session->EnsureConnected();
        session->SetRequestCode(REQUEST_EXECUTESTMT);
        session->ResetRequest();
        session->PackRequest();
        std::uint16_t kind = 0;
        session->SendRequest();
        session->WaitForReply(kind);
        EXPECT_EQ(enginetest::CodeOf([&] { result.ReadComputedFieldsReply(); }), c.Code);
        EXPECT_EQ(result.GetFieldCount(), 0);
    }
}

// The client's table object repeats the state of the table lock after each reply. A semaphore is
// not recorded there: the result is simply the byte the server sent, here 1 for granted.
TEST_F(RemoteCursorTest, TableLocksMirrorTheServersAndSemaphoresAnswerItsVerdict) {
    Serve({Reply(0, Position(0, 0, 3, KeyOf(0), true)), Reply(0), Reply(0, {I8(1)})});
    cursor->LockTable();
    EXPECT_TRUE(cursor->GetTable()->IsTableLocked());
    cursor->UnlockTable();
    EXPECT_FALSE(cursor->GetTable()->IsTableLocked());
    EXPECT_TRUE(cursor->LockSemaphore(7));
    EXPECT_EQ(server->Codes(8).back(), REQUEST_LOCKSEMAPHORE);
    // The unlock leaves the kept request, the lock does not.
    EXPECT_EQ(cursor->GetKeptRequestCode(), REQUEST_LOCKTABLE);
}

// Both requests are answered with an error, and neither call may pass it on. For the free this
// matters doubly, because it runs in the cursor's destructor, where an exception that escapes ends
// the program.
TEST_F(RemoteCursorTest, CloseAndFreeNeverRaiseEvenWhenTheServerRefuses) {
    Serve({ErrorReply(10031, {}, std::nullopt), ErrorReply(10031, {}, std::nullopt)});
    cursor->CloseCursor(false);
    EXPECT_FALSE(cursor->IsOpen());
    cursor.reset();
    const std::vector<int> codes = server->Codes(7);
    EXPECT_EQ(codes.at(5), REQUEST_CLOSECURSOR);
    EXPECT_EQ(codes.at(6), REQUEST_FREECURSOR);
}

// One session with the typical operations in a row, to check that they work together: the index
// chosen first decides the key size of the later range, the filter and lock states follow one
// another, and the whole list of requests is compared at the end.
TEST_F(RemoteCursorTest, EndToEndBrowseFilterEditLockAndClose) {
    // A ByAmount key: null flag, amount, RecordID (big-endian, sign bit flipped).
    auto amountKey = [](std::int32_t Amount, std::int32_t ID) {
        Bytes key = {1};
        for (const std::int32_t v : {Amount, ID}) {
            // Flipping the sign bit makes signed numbers sort correctly when their bytes are
            // compared from the left: -1 becomes 7f ff ff ff and 0 becomes 80 00 00 00. The amount
            // 10 with ID 1 gives the key 01 80 00 00 0a 80 00 00 01.
            const auto u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
            key.insert(key.end(), {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                                   static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
        }
        return key;
    };
    // Uses the record number as the RecordID in the key and as the physical number, which keeps
    // the scripted positions consistent with the records sent beside them.
    auto at = [&](int Number, int Count, std::int32_t Amount, bool AtBof = false, bool AtEof = false) {
        return Position(Number, Number, Count, Item(amountKey(Amount, Number)), AtBof, AtEof);
    };
    std::vector<std::string> block;
    for (int n = 1; n <= 2; ++n) block = Join(Join(block, {I16(0)}), Join(at(n, 2, 10 * n), {Record(n)}));
    Serve({Reply(0, at(0, 3, 0, true)),                                  // pick ByAmount
           Reply(0, at(0, 3, 0, true)),                                  // range
           Reply(0, {I32(12), I8(1)}),                                   // filter made
           Reply(0, Join({I64(0)}, at(0, 2, 0, true))),                  // and activated
           Reply(0, block),                                              // two steps
           Reply(0, {Record(0, -3)}),                                    // a new memo
           Reply(0, at(3, 3, 30)),                                       // append
           Reply(0, Join({I16(0)}, Join(at(3, 3, 30), {Record(3)}))),    // locked read
           Reply(0, at(3, 3, 40)),                                       // modify
           Reply(0, at(2, 3, 20)),                                       // delete
           Reply(0, at(2, 2, 20)), Reply(0)});                           // lock, unlock
    cursor->SetIndexName("ByAmount");
    // The size of the new active index applies at once: 9 instead of the primary index's 5. The
    // range keys below are built and sent at this length.
    EXPECT_EQ(cursor->GetKeySize(), 9);
    const Bytes low = amountKey(5, 0);
    const Bytes high = amountKey(50, 0);
    cursor->SetRange(true, low.data(), 1, high.data(), 1);
    TFilter* filter = cursor->AddFilter(0, "Amount > 5", false, false, false, false, nullptr, false, nullptr);
    cursor->ActivateFilter(filter);
    // Set to 2 before the loop, so its two steps share one request. The list of codes below has a
    // single REQUEST_GETNEXTRECORD for them.
    cursor->RemoteReadAhead = 2;
    Bytes record(static_cast<std::size_t>(RecordSize));
    for (int n = 1; n <= 2; ++n) {
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
        EXPECT_EQ(GetLE32(record.data() + enginetest::kIDAt + 1), static_cast<std::uint32_t>(n));
    }
    Bytes fresh(static_cast<std::size_t>(RecordSize));
    PutLE32(fresh.data() + enginetest::kIDAt + 1, 3);
    // The memo of a new record has nothing stored behind it, so the reply has just the record with
    // the server's handle and no size or contents, and the length returned is 0.
    EXPECT_EQ(cursor->OpenBlob(3, fresh.data(), false, false, bmReadWrite), 0);
    cursor->WriteBlob(3, fresh.data(), false, 4, "memo", 0);
    cursor->AppendRecord(fresh.data(), true, false, false, false, true);
    // Appending sends the contents but does not close the BLOB. The following call frees it with
    // its second argument true, which clears the buffer without a request, as the list of codes
    // shows.
    EXPECT_EQ(cursor->GetOpenBlobCount(), 1);
    cursor->FreeAllBlobs(true, true);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    EXPECT_TRUE(cursor->GetTable()->IsRecordLocked(3));
    cursor->ModifyRecord(record.data(), true, false, true);
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(3));
    cursor->DeleteRecord(record.data(), true);
    cursor->LockTable();
    EXPECT_TRUE(cursor->GetTable()->IsTableLocked());
    cursor->UnlockTable();
    EXPECT_FALSE(cursor->GetTable()->IsTableLocked());
    // The count is the one in the latest position reply, that of the table lock. The reply to the
    // delete still said 3.
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    cursor->CloseCursor(false);

    const std::vector<TServerFrame> frames = CursorFrames(15);
    ASSERT_EQ(frames.size(), 15u);
    std::vector<int> codes;
    for (std::size_t i = 2; i < frames.size(); ++i) codes.push_back(frames[i].Code);
    EXPECT_EQ(codes, (std::vector<int>{REQUEST_SETINDEXNAME, REQUEST_SETRANGE, REQUEST_ADDEXPRFILTER,
                                       REQUEST_ACTIVATEFILTER, REQUEST_GETNEXTRECORD, REQUEST_OPENBLOB,
                                       REQUEST_APPENDRECORD, REQUEST_GETCURRECORD, REQUEST_MODIFYRECORD,
                                       REQUEST_DELETERECORD, REQUEST_LOCKTABLE, REQUEST_UNLOCKTABLE,
                                       REQUEST_CLOSECURSOR}));
    EXPECT_EQ(frames[2].Items.back(), BytesOf("ByAmount"));
    // The range's keys at the new index's size, with their field counts.
    EXPECT_EQ(std::vector<Bytes>(frames[3].Items.begin() + 4, frames[3].Items.end()),
              (std::vector<Bytes>{low, {1, 0, 0, 0}, high, {1, 0, 0, 0}}));
    EXPECT_EQ(frames[6].Items.back(), (Bytes{2, 0, 0, 0}));
    // The appended record names the server's BLOB and brings its bytes along.
    const std::vector<Bytes>& append = frames[8].Items;
    // Four items of position, the record, one flag, the number of changed BLOBs, and four items
    // for the one BLOB make 11.
    ASSERT_EQ(append.size(), 11u);
    // The record in the request has the server's handle -3 from the open reply, in place of the
    // number the client put into the caller's record.
    EXPECT_EQ(static_cast<std::int32_t>(GetLE32(append[4].data() + NotesAt + 1)), -3);
    EXPECT_EQ(std::vector<Bytes>(append.begin() + 6, append.end()),
              (std::vector<Bytes>{{1, 0, 0, 0}, {0xfd, 0xff, 0xff, 0xff}, {0}, {4, 0, 0, 0},
                                  BytesOf("memo")}));
}

}  // namespace
