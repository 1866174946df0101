// Session and database components on a real temporary folder: session settings
// and names, automatic session names, opening order, databases made for a name,
// database names and folders, transactions, and what closing a session closes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/lib/path_names.h"

namespace {

using namespace ostrel;
using componenttest::ComponentsTest;
using componenttest::ErrorOf;

// Exercises the ties between session and database components: a database finds its session by
// name, opening it opens that session, and closing or freeing the session reaches back to the
// database. NewSession and NewDatabase build named but closed components on the test's temporary
// folder, and each test then opens, renames or frees them. Names are compared without regard to
// case, and they are unique among sessions and within a session's databases. Settings such as
// names, folders and ports have to be made while the component is closed. The default session is
// shared by the tests' components and is opened as a side effect of opening another.
class SessionDatabaseTest : public ComponentsTest {
  protected:
    // A session component named Name, owned by the test.
    std::unique_ptr<TVOVIDASession> NewSession(const std::string& Name) {
        auto session = std::make_unique<TVOVIDASession>(nullptr);
        session->SetSessionName(Name);
        return session;
    }
    // A database component Name on Session's folder dir.
    std::unique_ptr<TVOVIDADatabase> NewDatabase(TVOVIDASession& Session, const std::string& Name) {
        auto database = std::make_unique<TVOVIDADatabase>(nullptr);
        // The session is bound before the name is set, because a database name is checked against
        // the other databases of its session.
        database->SetSessionName(Session.SessionName());
        database->SetDatabaseName(Name);
        database->SetDirectory(dir.path());
        return database;
    }
};

TEST_F(SessionDatabaseTest, SessionSettingsClampIgnoreAndRefuseWhileActive) {
    auto session = NewSession("Books");
    // 101 is one above the accepted 100. The result is 20 and not 100, so a value out of range is
    // not cut to the nearest limit.
    session->SetProgressSteps(101);
    EXPECT_EQ(session->ProgressSteps(), 20);
    session->SetProgressSteps(100);
    EXPECT_EQ(session->ProgressSteps(), 100);
    // 10 seconds ends as 60 and, below, a ping interval of 5 as 30. Neither setter raises an
    // error, so a caller who needs to know has to read the value back.
    session->SetRemoteTimeout(10);
    EXPECT_EQ(session->RemoteTimeout(), 60);
    session->SetRemotePingInterval(5);
    EXPECT_EQ(session->RemotePingInterval(), 30);

    session->SetActive(true);
    const char* active = "Cannot perform this operation on an active session";
    EXPECT_EQ(ErrorOf([&] { session->SetRemotePort(12005); }), "");
    // The connection's identity is fixed while the session is open: port, type and name each raise
    // the same error. The lock and change detection settings further down may still be altered.
    EXPECT_EQ(ErrorOf([&] { session->SetRemotePort(4000); }), active);
    EXPECT_EQ(ErrorOf([&] { session->SetSessionType(stRemote); }), active);
    EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Other"); }), active);
    // Held-and-forwarded settings reach the engine session at once.
    session->SetLockRetryCount(3);
    session->SetLockProtocol(lpOptimistic);
    session->SetStrictChangeDetection(true);
    EXPECT_EQ(session->EngineSession()->GetLockRetryCount(), 3);
    EXPECT_EQ(session->EngineSession()->GetLockProtocol(), lpOptimistic);
    EXPECT_TRUE(session->EngineSession()->GetStrictChangeDetection());
    // This value was set before opening, so it shows that held settings are handed over at open,
    // beside those forwarded at once.
    EXPECT_EQ(session->EngineSession()->GetProgressSteps(), 100);
    session->Close();
    EXPECT_FALSE(session->GetActive());
}

TEST_F(SessionDatabaseTest, OpeningRunsStartupBeforeTheNameCheckAndOpensDefaultFirst) {
    TVOVIDASession unnamed(nullptr);
    bool started = false;
    unnamed.OnStartup = [&](TObject*) { started = true; };
    // The handler has already run when the missing name is reported, and the failed open leaves
    // the session closed.
    EXPECT_EQ(ErrorOf([&] { unnamed.SetActive(true); }), "Session name is missing");
    EXPECT_TRUE(started);
    EXPECT_FALSE(unnamed.GetActive());

    auto session = NewSession("Books");
    // The default session is still closed here, so the failed attempt above did not open it.
    // Opening "Books" does.
    EXPECT_FALSE(GetDefaultSession()->GetActive());
    session->SetActive(true);
    EXPECT_TRUE(GetDefaultSession()->GetActive());
    // The engine session's name tells the component apart from others.
    EXPECT_EQ(session->EngineSession()->SessionName.rfind("Books_", 0), 0u);
    // No private folder given: the per-user folder, never the current one.
    EXPECT_EQ(session->EngineSession()->GetPrivateDir(), dir.file("cache") + "/Ostrel/");
}

TEST_F(SessionDatabaseTest, SessionNamesAreUniqueWithoutRegardToCase) {
    auto first = NewSession("mySession");
    TVOVIDASession second(nullptr);
    // The message repeats the spelling the caller gave, not the one of the session that holds the
    // name.
    EXPECT_EQ(ErrorOf([&] { second.SetSessionName("MYSESSION"); }), "Session name 'MYSESSION' already exists");
    EXPECT_EQ(GetEngineComponent()->FindSession("MySession"), first.get());
    // "Default" belongs to the built-in default session, so it is taken from the start.
    EXPECT_EQ(ErrorOf([&] { second.SetSessionName("Default"); }), "Session name 'Default' already exists");
}

TEST_F(SessionDatabaseTest, AutoSessionNamesFollowTheComponentName) {
    TComponent owner(nullptr);
    // The owner component frees what is created under it, so these raw pointers are not deleted by
    // the test.
    auto* session = new TVOVIDASession(&owner);
    session->SetName("Sess");
    // The generated name is the component name, an underscore and a number. It follows later
    // changes of the component name, which is why setting SessionName by hand is refused while
    // this is on.
    session->SetAutoSessionName(true);
    EXPECT_EQ(session->SessionName(), "Sess_1");
    EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Other"); }),
              "Cannot perform this operation on the active auto-session");
    // A database made in the same owner binds to the auto-session.
    auto* database = new TVOVIDADatabase(&owner);
    // No session name was given to the database; it found the automatic session through their
    // common owner. When that session is renamed below, the database's SessionName follows.
    EXPECT_EQ(database->Session(), session);
    EXPECT_EQ(database->SessionName(), "Sess_1");
    session->SetName("Ledger");
    EXPECT_EQ(session->SessionName(), "Ledger_1");
    EXPECT_EQ(database->SessionName(), "Ledger_1");
    // The constructor itself raises the error, so no second session remains under this owner; C++
    // releases the memory of an object whose constructor throws.
    EXPECT_EQ(ErrorOf([&] { new TVOVIDASession(&owner); }), "This auto-session already exists");
    // A second auto-session elsewhere takes the next free number.
    TComponent other(nullptr);
    auto* second = new TVOVIDASession(&other);
    second->SetName("Sess");
    second->SetAutoSessionName(true);
    // "Sess_1" is no longer in use after the rename to "Ledger_1", yet the new session gets 2. The
    // number is thus not counted afresh for each component name.
    EXPECT_EQ(second->SessionName(), "Sess_2");
}

TEST_F(SessionDatabaseTest, OpenDatabaseMakesATemporaryDatabaseFreedOrKeptByKeepConnections) {
    for (const bool keep : {false, true}) {
        // Every pass uses a new session, so the count checked at its end concerns the one database
        // opened here.
        auto session = NewSession(keep ? "Keeping" : "Dropping");
        session->KeepConnections = keep;
        TVOVIDADatabase* database = session->OpenDatabase(dir.path());
        ASSERT_NE(database, nullptr);
        EXPECT_TRUE(database->Temporary());
        EXPECT_TRUE(database->Connected());
        EXPECT_EQ(database->Directory(), dir.path());
        EXPECT_EQ(database->UseCount(), 1);
        // The engine's path ends in a delimiter while the component's Directory does not;
        // comparing the two directly would fail.
        EXPECT_EQ(database->EngineDirectory()->GetDirectoryPath(), dir.path() + "/");
        ASSERT_EQ(session->OpenDatabase(dir.path()), database) << "the same folder is found again";
        EXPECT_EQ(database->UseCount(), 2);
        // The two opens need two closes. The use count then falls from 2 to 0, and KeepConnections
        // decides whether the idle database stays connected or is freed.
        session->CloseDatabase(database);
        session->CloseDatabase(database);
        EXPECT_EQ(session->GetDatabaseCount(), keep ? 1 : 0) << keep;
        // Without KeepConnections the database object no longer exists at this point, so its
        // pointer may be used just in the keeping case.
        if (keep) {
            EXPECT_TRUE(database->Connected());
        }
    }
}

TEST_F(SessionDatabaseTest, DatabaseNamesFoldersAndServerNames) {
    auto session = NewSession("Books");
    TVOVIDADatabase database(nullptr);
    EXPECT_EQ(database.Session(), GetDefaultSession());
    database.SetSessionName("books");
    EXPECT_EQ(database.Session(), session.get());
    // The binding ignores case, but the name is kept as it was typed.
    EXPECT_EQ(database.SessionName(), "books");
    // Colons and both kinds of slash are refused because they would make the name look like a
    // path. The expected message shows the name with its delimiters normalized, as the setter
    // reports it.
    for (const char* bad : {"C:Data", "Data\\Ledger", "/srv/data"}) {
        EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName(bad); }),
                  std::string("Database name '") + vovida::NormalizePathDelimiters(bad) + "' is not valid");
    }
    database.SetDatabaseName("Ledger");
    database.SetDirectory("srv\\data\\ledger\\");
    // Backslashes become slashes and the trailing one is removed. The root "/" below is the
    // exception, since nothing would be left of it.
    EXPECT_EQ(database.Directory(), "srv/data/ledger");
    database.SetDirectory("/");
    EXPECT_EQ(database.Directory(), "/");
    database.SetRemoteDatabase("\\books/2026\\");
    // Names on the server go the other way: inner delimiters become backslashes, and those at
    // either end are dropped.
    EXPECT_EQ(database.RemoteDatabase(), "books\\2026");
    EXPECT_NE(ErrorOf([&] { database.SetDirectory("/" + std::string(300, 'd')); }), "");
    EXPECT_EQ(database.Directory(), "/") << "a refused folder leaves the old one";

    // A second database of that name in the session is refused; an unused
    // temporary one of the name is freed instead.
    TVOVIDADatabase second(nullptr);
    second.SetSessionName("Books");
    EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("LEDGER"); }), "Database name 'LEDGER' already exists");
    TVOVIDADatabase* temporary = session->OpenDatabase("Memory");
    // The use count is now zero, but the component stays in the session's list and still holds the
    // name "Memory". Being temporary and unused, it gives way when second claims the name, and its
    // pointer must not be used after that.
    session->CloseDatabase(temporary);
    ASSERT_EQ(session->FindDatabase("memory"), temporary) << "kept: KeepConnections is on";
    second.SetDatabaseName("Memory");
    EXPECT_EQ(session->FindDatabase("Memory"), &second);
    // The two are database and second; the temporary one is gone.
    EXPECT_EQ(session->GetDatabaseCount(), 2);
}

TEST_F(SessionDatabaseTest, TransactionsNeedAnOpenDatabaseAndPairUp) {
    auto session = NewSession("Books");
    auto database = NewDatabase(*session, "Ledger");
    // The open state is checked before the transaction state, so a closed database reports that it
    // is closed.
    EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }), "Cannot perform this operation on a closed database");
    database->Open();
    EXPECT_TRUE(session->GetActive()) << "opening the database opens its session";
    EXPECT_EQ(ErrorOf([&] { database->Commit(true); }), "Database 'Ledger' has no active transaction");
    EXPECT_EQ(ErrorOf([&] { database->Rollback(); }), "Database 'Ledger' has no active transaction");
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    // Transactions do not nest: a second start is an error and leaves the first one running until
    // Rollback ends it.
    EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }), "Database 'Ledger' already has an active transaction");
    database->Rollback();
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    database->Commit(true);
    EXPECT_FALSE(database->InTransaction());
    // The transaction is over, but the database is still open, and that alone blocks a new folder.
    EXPECT_EQ(ErrorOf([&] { database->SetDirectory("/elsewhere"); }),
              "Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorOf([&] { database->SetKeepTablesOpen(false); }),
              "Cannot perform this operation on an open database");
}

TEST_F(SessionDatabaseTest, ClosingASessionClosesItsDatabasesLastFirst) {
    auto session = NewSession("Books");
    std::vector<std::string> closed;
    auto first = NewDatabase(*session, "First");
    auto second = NewDatabase(*session, "Second");
    // The handlers write to closed in the order the databases disconnect, which is the order under
    // test: the last one opened goes first.
    first->AfterDisconnect = [&](TObject*) { closed.push_back("First"); };
    second->AfterDisconnect = [&](TObject*) { closed.push_back("Second"); };
    first->Open();
    second->Open();
    // Opened last and without a handler, so it leaves no entry in closed; its release shows in the
    // database count instead.
    TVOVIDADatabase* temporary = session->OpenDatabase(dir.file("other"));
    EXPECT_TRUE(temporary->Temporary());
    session->Close();
    EXPECT_EQ(closed, (std::vector<std::string>{"Second", "First"}));
    EXPECT_FALSE(first->Connected());
    EXPECT_EQ(session->GetDatabaseCount(), 2) << "the temporary database was freed";
    // A session name that does not exist is accepted while the database is closed. The check comes
    // at Open, so components may be set up in any order.
    EXPECT_EQ(ErrorOf([&] { first->SetSessionName("Nobody"); }), "");
    EXPECT_EQ(ErrorOf([&] { first->Open(); }), "Session name 'Nobody' is not valid");
}

TEST_F(SessionDatabaseTest, FreeingTheBoundSessionMovesTheDatabaseToTheDefaultSession) {
    auto session = NewSession("Books");
    auto database = NewDatabase(*session, "Ledger");
    database->Open();
    // Freeing the session closes the database and clears its SessionName, so the database does not
    // point at a freed session. It can be opened again at once, now under the default session.
    session.reset();
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->Session(), GetDefaultSession());
    EXPECT_EQ(database->SessionName(), "");
    database->Open();
    EXPECT_TRUE(GetDefaultSession()->GetActive());
}

}  // namespace
