/*
 * Checks how an error code and its context turn into message text, and how raising an error
 * carries that context into the exception a caller catches. The message tests hand a filled
 * context straight to BuildErrorMessage. The raising tests go through RaiseEngineError or a
 * sibling of it, catch the exception with Caught, and compare its fields, its what() text and
 * sometimes the engine's own ErrorContext. Operating system and socket errors take a detour: they
 * are first recorded as pending for the current thread, and the next raise on that thread picks
 * them up and clears them.
 */
#include "storage/engine/engine_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/import_parser.h"
#include "storage/lib/os_layer.h"

using enginetest::Caught;
using namespace vovida;

namespace {

// GoogleTest builds a new fixture object for every test, so each TEST_F here starts with a newly
// constructed engine and no test sees an ErrorContext filled by an earlier one.
class EngineErrorTest : public ::testing::Test {
  protected:
    TDataEngine engine;
};

// The exception that body raises; fails the test when it raises nothing.
// Builds an error context field by field.
struct Ctx {
    // Holds the values gathered so far. A field whose setter isn't called keeps the value that
    // default construction gave it.
    TErrorContext c;
    // Like the setters below, it returns the builder itself, so calls can be chained in any order
    // inside one initializer.
    Ctx& OS(std::int32_t v) {
        c.OSError = v;
        return *this;
    }
    Ctx& Socket(std::int32_t v) {
        c.SocketError = v;
        return *this;
    }
    Ctx& Server(const char* v) {
        c.ServerName = v;
        return *this;
    }
    Ctx& User(const char* v) {
        c.UserName = v;
        return *this;
    }
    Ctx& Database(const char* v) {
        c.DatabaseName = v;
        return *this;
    }
    Ctx& Table(const char* v) {
        c.TableName = v;
        return *this;
    }
    Ctx& Field(const char* v) {
        c.FieldName = v;
        return *this;
    }
    Ctx& Index(const char* v) {
        c.IndexName = v;
        return *this;
    }
    Ctx& Detail(const char* v) {
        c.Detail = v;
        return *this;
    }
    Ctx& Procedure(const char* v) {
        c.ProcedureName = v;
        return *this;
    }
    Ctx& Event(const char* v) {
        c.EventName = v;
        return *this;
    }
    Ctx& Line(std::int32_t v) {
        c.Line = v;
        return *this;
    }
    Ctx& Column(std::int32_t v) {
        c.Column = v;
        return *this;
    }
    // Lets a finished chain stand where a TErrorContext is expected. The reference points into the
    // temporary builder, which dies at the end of the full expression, so users must copy the
    // context, as the case table and the placeholder test do.
    operator const TErrorContext&() const { return c; }
};

// Each row pairs a code with just the fields its message needs and the exact text expected. The
// row for 11016 sets a table name that its message has no place for, which shows that surplus
// fields are ignored. The last rows cover codes that fall back to the general unknown error text,
// among them 0 and the largest 16-bit value.
TEST(ErrorMessages, FilledFromTheContextFieldsTheWordsName) {
    struct Case {
        std::uint16_t code;
        TErrorContext context;
        const char* message;
    } cases[] = {
        {9729, Ctx().Table("T").Index("ByName"),
         "Duplicate key found in the index 'ByName' of the table 'T'"},
        {10051, Ctx().Table("T").Detail("Expected ) but instead found x").Line(2).Column(7),
         "Filter error for the table 'T' - Expected ) but instead found x at line 2, column 7"},
        {11047, Ctx().OS(1234).Table("C:/data/GL.dat"),
         "An unknown operating system error 1234 occurred with the table or backup file "
         "'C:/data/GL.dat'"},
        {9217, Ctx().Table("backup.bak"),
         "Error reading from the table or backup file 'backup.bak'"},
        {9985, Ctx().Table("T").Field("Amount9"),
         "Invalid field number or name 'Amount9' specified for the table 'T'"},
        {10023, Ctx().Table("T").Field("7").Index("ByKey"),
         "Invalid field number '7' specified in the index 'ByKey' for the table 'T'"},
        {12292, Ctx().Table("T").Field("Notes").Index("ByNotes"),
         "Invalid field 'Notes' specified for the index 'ByNotes' in the table 'T'"},
        {10038, Ctx().Table("T").Field("Name"),
         "Invalid or duplicate field name 'Name' specified for the table 'T'"},
        {10022, Ctx().Table("T").Index("9x"),
         "Invalid secondary index name '9x' specified for the table 'T'"},
        {10221, Ctx().Database("Company"),
         "Cannot read lock the lock file for the database 'Company'"},
        {11279, Ctx().Server("10.0.0.5").Detail("boom"),
         "An unknown error ('boom') occurred with the connection to the database server at "
         "'10.0.0.5', please check the server log"},
        {11288, Ctx().Server("srv").User("ann").Database("Books"),
         "The user 'ann' is not authorized to perform this operation with the database 'Books' "
         "on the database server at 'srv'"},
        {11298, Ctx().Server("srv").User("bob").Database("Books"),
         "The database user 'bob' already exists for the database 'Books' on the database "
         "server at 'srv'"},
        {11303, Ctx().Server("srv").User("cy").Database("Books").Procedure("P"),
         "The procedure user 'cy' does not exist for the database 'Books' on the database "
         "server at 'srv'"},
        {11300, Ctx().Server("srv").Procedure("Nightly"),
         "The procedure 'Nightly' does not exist on the database server at 'srv'"},
        {11306, Ctx().Server("srv").Event("Purge"),
         "The event 'Purge' does not exist on the database server at 'srv'"},
        {11309, Ctx().Table("GLAccnt").Detail("Missing , in import data"),
         "An error occurred during the import into the table 'GLAccnt' - Missing , in import data"},
        {11949, Ctx().Detail("Expected FROM").Line(3).Column(14),
         "SQL parsing error - Expected FROM at line 3, column 14"},
        {11016, Ctx().Table("ignored"),
         "There is insufficient operating system memory available for the current operation"},
        {15001, {}, "Error compressing data"},
        {15002, {}, "Error uncompressing data"},
        {8961, Ctx().Table("Company"), "Header information corrupt in the table 'Company'"},
        {0, Ctx().Table("T"), "An unknown error occurred"},
        {11284, {}, "An unknown error occurred"},  // a status without a message
        {65535, {}, "An unknown error occurred"},
    };
    // The code is streamed into the failure output because one loop covers all rows, and the line
    // of the check alone would not tell which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(BuildErrorMessage(c.code, c.context), c.message) << c.code;
}

// Sweeps every 16-bit code instead of a chosen list, so a message added later is covered without
// touching the loop.
TEST(ErrorMessages, EveryPlaceholderOfEveryMessageIsFilled) {
    // Every field gets a non-empty value. An empty pair of quotes in a result then means that a
    // placeholder was filled from the wrong source or not at all, not that the test left a name
    // blank.
    const TErrorContext context = Ctx()
                                      .OS(5)
                                      .Socket(6)
                                      .Server("S")
                                      .User("U")
                                      .Database("D")
                                      .Table("T")
                                      .Field("F")
                                      .Index("I")
                                      .Detail("X")
                                      .Procedure("P")
                                      .Event("E")
                                      .Line(8)
                                      .Column(9);
    int messages = 0;
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and the loop would not
    // end.
    for (int code = 0; code <= 65535; ++code) {
        const std::string text = BuildErrorMessage(static_cast<std::uint16_t>(code), context);
        // The fallback text is the sign that a code has no message of its own, so such codes are
        // left out of the count and of both checks.
        if (text == "An unknown error occurred") continue;
        ++messages;
        // A percent sign left in the text would be a placeholder that no field replaced, since
        // none of the values above contains one.
        EXPECT_EQ(text.find('%'), std::string::npos) << code;
        EXPECT_EQ(text.find("''"), std::string::npos) << code << ": " << text;
    }
    // Pins the size of the message table. Without it the loop would pass even if every code had
    // lost its message, so the number has to change together with the table.
    EXPECT_EQ(messages, 110);
}

// The untrimmed text would be 41 characters up to the opening quote, 255 for the name and 1 for
// the closing quote, 297 in all. At 254 characters, 213 of the name remain and the closing quote
// is gone.
TEST(ErrorMessages, CutTo254Characters) {
    TErrorContext context;
    context.TableName = std::string(255, 't');
    const std::string text = BuildErrorMessage(8961, context);
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.substr(0, 35), "Header information corrupt in the t");
}

// Names and messages are separate tables. Code 11284 has a status name but no message, and there
// are more messages than status names, so one can't be derived from the other.
TEST(ErrorMessages, StatusAndRequestNames) {
    int statuses = 0, requests = 0;
    for (int code = 0; code <= 65535; ++code) {
        // The comparison yields a bool that adds 0 or 1, so each sum ends as the number of codes
        // with a non-empty name.
        statuses += !StatusName(static_cast<std::uint16_t>(code)).empty();
        requests += !RequestName(static_cast<std::uint16_t>(code)).empty();
    }
    EXPECT_EQ(statuses, 103);
    EXPECT_EQ(requests, 153);
    // An empty string is the answer for a code without a name. The rows include gaps between named
    // neighbours, such as 11299 right after 11298, where a range lookup would go wrong.
    const std::pair<std::uint16_t, const char*> statusCases[] = {{0, "VOVIDA_NONE"},
                                                                 {8705, "VOVIDA_BOF"},
                                                                 {9729, "VOVIDA_KEYVIOL"},
                                                                 {11284, "VOVIDA_REMOTECALLBACK"},
                                                                 {11298, "VOVIDA_REMOTEDUPDBUSER"},
                                                                 {11299, ""},
                                                                 {11307, ""},
                                                                 {11308, "VOVIDA_REMOTEINVREQUEST"},
                                                                 {15878, "VOVIDA_CANNOTLOADLDDRV"},
                                                                 {1, ""}};
    for (const auto& [code, name] : statusCases) EXPECT_EQ(StatusName(code), name) << code;
    const std::pair<std::uint16_t, const char*> requestCases[] = {
        {0, "REQUEST_CONNECTPARAMS"},
        {1, "REQUEST_PING"},
        {2, ""},
        {451, "REQUEST_TABLESIZE"},
        {460, ""},
        {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
        {1251, "REQUEST_PROCEDURE"},
        {1360, "REQUEST_DELETERECORDBLOCK"},
        {1370, ""}};
    for (const auto& [code, name] : requestCases) EXPECT_EQ(RequestName(code), name) << code;
}

TEST_F(EngineErrorTest, RaiseRecordsTheContextAndFormatsTheMessage) {
    // The arguments are positional: code, server, user, database, table, field, index. Names that
    // don't apply are passed as empty strings to reach the later ones.
    EVOVIDAEngineError e =
        Caught([] { RaiseEngineError(9729, "", "", "Company", "T", "", "ByName"); });
    EXPECT_EQ(e.ErrorCode, 9729);
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
                 "table 'T'");
    EXPECT_EQ(e.DatabaseName, "Company");
    EXPECT_EQ(e.TableName, "T");
    EXPECT_EQ(e.IndexName, "ByName");
    // The raise leaves its context in the engine as well as in the exception, so code that no
    // longer holds the exception can still look at it.
    EXPECT_EQ(engine.ErrorContext.Code, 9729);
    EXPECT_EQ(engine.ErrorContext.IndexName, "ByName");
    // With the code alone, BuildErrorMessage fills the words from the context the raise has just
    // recorded, and so gives the same text without the number prefix.
    EXPECT_EQ(BuildErrorMessage(9729),
              "Duplicate key found in the index 'ByName' of the table 'T'");

    // An EVOVIDAEngineError is a database error, and a plain exception counts as 11047.
    const EDatabaseError& base = e;
    // The code is read through a reference to the base class, so GetErrorCode has to recognise the
    // engine error behind it.
    EXPECT_EQ(TDataEngine::GetErrorCode(base), 9729);
    EXPECT_EQ(TDataEngine::GetErrorCode(std::runtime_error("x")), 11047);
}

TEST_F(EngineErrorTest, SecondRaiseForgetsTheFirstRaisesNames) {
    Caught([] {
        // Gives every name and both position numbers a value, so that whatever the second raise
        // failed to reset would show up below.
        RaiseEngineError(10051, "srv", "usr", "db", "T", "F", "I", "detail", "p", "e", 2, 7);
    });
    // Passes nothing but the code, so each name must come out empty and each number 0, both in the
    // exception and in the engine's context.
    EVOVIDAEngineError e = Caught([] { RaiseEngineError(11290); });
    for (const std::string* name :
         {&e.ServerName, &e.UserName, &e.DatabaseName, &e.TableName, &e.FieldName, &e.IndexName,
          &e.Detail, &e.ProcedureName, &e.EventName})
        EXPECT_EQ(*name, "");
    EXPECT_EQ(e.Line, 0);
    EXPECT_EQ(e.Column, 0);
    EXPECT_EQ(engine.ErrorContext.TableName, "");
}

// Two limits apply one after the other. The 300-character name is first cut to 255 in the
// exception, then the message built from it is cut to 254. The prefix with the error number is
// added outside that second limit, which is why its length is added to 254 here.
TEST_F(EngineErrorTest, NamesAreCutTo255Characters) {
    const std::string longName(300, 'n');
    EVOVIDAEngineError e = Caught([&] { RaiseEngineError(8961, "", "", "", longName); });
    EXPECT_EQ(e.TableName, std::string(255, 'n'));
    EXPECT_EQ(std::string(e.what()).size(),
              std::string("VOVIDA Engine Error # 8961 ").size() + 254);
}

TEST_F(EngineErrorTest, PendingOSErrorGoesIntoOneRaise) {
    SetLastOSError(9999);  // a number with no engine code of its own
    // RecordOSError does two things: it stores the last system error as pending and returns the
    // engine code that stands for it. A number without a mapping gives the general code, while the
    // original number is kept for the message.
    EXPECT_EQ(RecordOSError(), VOVIDA_OSUNKNOWN);
    EXPECT_EQ(PendingOSError(), 9999);
    EVOVIDAEngineError e = Caught([] { RaiseEngineError(VOVIDA_OSUNKNOWN, "", "", "", "GL.dat"); });
    EXPECT_EQ(e.OSError, 9999);
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 11047 An unknown operating system error 9999 occurred "
                 "with the table or backup file 'GL.dat'");
    // The raise has consumed the pending number. If it stayed, a later unrelated error would
    // report this old system error.
    EXPECT_EQ(PendingOSError(), 0);

    SetLastOSError(ENOENT);
    EXPECT_EQ(RecordOSError(), VOVIDA_OSENOENT);
    RecordSocketError(104);
    // The raise uses neither the code that RecordOSError returned nor a code about files, yet it
    // carries both pending numbers. They are attached to whichever raise comes next on the thread.
    e = Caught([] { RaiseEngineError(VOVIDA_REMOTECOMMLOST, "host"); });
    EXPECT_EQ(e.OSError, ENOENT);
    EXPECT_EQ(e.SocketError, 104);
    // The same raise again now carries zeros, so both numbers went into the first one alone.
    e = Caught([] { RaiseEngineError(VOVIDA_REMOTECOMMLOST, "host"); });
    EXPECT_EQ(e.OSError, 0);
    EXPECT_EQ(e.SocketError, 0);
}

// The other thread raises while this one has an error pending. It must neither see that error nor
// use it up, so its exception has 0 and this thread's later raise still gets EACCES.
TEST_F(EngineErrorTest, PendingErrorsBelongToTheirThread) {
    SetLastOSError(EACCES);
    RecordOSError();
    std::thread other([] {
        EVOVIDAEngineError e = Caught([] { RaiseEngineError(VOVIDA_OSEACCES, "", "", "", "A"); });
        EXPECT_EQ(e.OSError, 0);
    });
    // Joining first makes sure the other thread's raise is over, so the checks below would notice
    // if it had cleared this thread's pending number.
    other.join();
    EXPECT_EQ(PendingOSError(), EACCES);
    EVOVIDAEngineError e = Caught([] { RaiseEngineError(VOVIDA_OSEACCES, "", "", "", "B"); });
    EXPECT_EQ(e.OSError, EACCES);
}

// Both threads raise through the one engine of the fixture, with names that differ, so a raise
// that built its exception from a context the other thread had overwritten would show the wrong
// table or index.
TEST_F(EngineErrorTest, TwoThreadsRaisingAtOnceKeepTheirOwnContexts) {
    std::atomic<int> mixed{0};
    auto worker = [&mixed](const std::string& table, const std::string& index) {
        for (int i = 0; i < 2000; ++i) {
            try {
                RaiseEngineError(9729, "", "", "", table, "", index);
            } catch (const EVOVIDAEngineError& e) {
                const std::string expected =
                    "VOVIDA Engine Error # 9729 Duplicate key found in "
                    "the index '" +
                    index + "' of the table '" + table + "'";
                // Checks the copied fields and the finished text separately, because a mix-up
                // could happen while copying the context or while formatting from it. The counter
                // is atomic since both threads add to it.
                if (e.TableName != table || e.IndexName != index || e.what() != expected) ++mixed;
            }
        }
    };
    std::thread a(worker, "Alpha", "ByAlpha");
    std::thread b(worker, "Beta", "ByBeta");
    a.join();
    b.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(EngineErrorWithoutEngine, StillCarriesItsContext) {
    // A plain TEST, so no fixture engine exists here. The assertion ends the test at once if an
    // engine is still registered, since the checks below would then prove nothing about raising
    // without one.
    ASSERT_EQ(EngineAccessor(), nullptr);
    EVOVIDAEngineError e = Caught([] { RaiseEngineError(10258, "", "", "", "JV"); });
    EXPECT_STREQ(e.what(), "VOVIDA Engine Error # 10258 Cannot lock record in the table 'JV'");
    // RaiseEngineException gets no names here, so the message keeps its wording and shows an empty
    // pair of quotes where the table would stand.
    e = Caught([] { RaiseEngineException(8708); });
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 8708 Record has been changed or deleted by another user, "
                 "session, or table cursor in the table ''");
}

// The second name passed to RaiseTextError ends up as the table. Line and column are stored in the
// exception even though the wording of 11309 doesn't show them, so a caller has to read the fields
// to locate the fault.
TEST_F(EngineErrorTest, TextErrorsRaiseWithDatabaseTableAndPosition) {
    EVOVIDAEngineError e = Caught([] {
        RaiseTextError(11309, "", "GLAccnt", "Invalid number of fields in import data", 4, 9);
    });
    EXPECT_EQ(e.ErrorCode, 11309);
    EXPECT_EQ(e.TableName, "GLAccnt");
    EXPECT_EQ(e.Line, 4);
    EXPECT_EQ(e.Column, 9);
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 11309 An error occurred during the import into the table "
                 "'GLAccnt' - Invalid number of fields in import data");
}

// The import tokenizer's errors leave as engine errors once the engine's raiser is
// installed, as the importer does.
TEST_F(EngineErrorTest, ImportParserRaisesEngineErrors) {
    // The second row opens a quote before d and doesn't close it, which is what the tokenizer
    // trips over.
    const std::string text = "a,b\r\nc,'d\r\n";
    TImportParser parser;
    parser.Delimiter = ',';
    parser.ErrorCode = VOVIDA_IMPORTERROR;
    parser.ContextName2 = "GLAccnt";
    parser.OperationText = "import data";
    // The parser reports through this callback, so RaiseTextError turns a parsing failure into an
    // engine error with the code and names set above. ContextName2 arrives as the table name.
    parser.ErrorRaiser = RaiseTextError;
    parser.SetText(text.c_str());
    for (int i = 0; i < 4; ++i) parser.NextToken();
    parser.EndLine();
    parser.NextToken();
    parser.NextToken();
    // The failure comes on the third token after EndLine, and its position is where the open quote
    // stands: in the second row c is column 1, the comma column 2 and the quote column 3.
    EVOVIDAEngineError e = Caught([&] { parser.NextToken(); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_IMPORTERROR);
    EXPECT_EQ(e.Line, 2);
    EXPECT_EQ(e.Column, 3);
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 11309 An error occurred during the import into the table "
                 "'GLAccnt' - Expected ' but instead found ' in import data");
}

}  // namespace
