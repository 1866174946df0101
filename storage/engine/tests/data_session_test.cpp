// Engine sessions: settings, the password list, event-handler flags, the engine's
// session list, and the databases a session opens.

#include <gtest/gtest.h>

#include <string>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/os_layer.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using vovida::TDataEngine;
using vovida::TDataSession;

// Each test gets a started engine with one session. The engine keeps the session in its list and
// frees it, so tests hold only a plain pointer.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.StartEngine("vovida.lck");
        session = engine.CreateSession();
    }
    TDataEngine engine;
    TDataSession* session = nullptr;
};

TEST_F(SessionTest, DefaultsAndSettings) {
    EXPECT_EQ(session->GetLockRetryCount(), 15);
    EXPECT_EQ(session->GetLockWaitTime(), 100);
    EXPECT_EQ(session->GetLockProtocol(), vovida::lpPessimistic);
    EXPECT_FALSE(session->GetForceBufferFlush());
    EXPECT_FALSE(session->GetStrictChangeDetection());
    EXPECT_EQ(session->GetProgressSteps(), 20);
    EXPECT_EQ(session->GetProgressStepPercent(), 5);
    // The percentage is 100 divided by the steps in whole numbers: 20 gives 5 and 3 gives 33. Zero
    // steps must give 100 rather than divide by zero.
    session->SetProgressSteps(0);
    EXPECT_EQ(session->GetProgressStepPercent(), 100);
    session->SetProgressSteps(3);
    EXPECT_EQ(session->GetProgressStepPercent(), 33);
    EXPECT_EQ(session->RemotePort, 12005);
    EXPECT_EQ(session->RemoteTimeout, 300);
    EXPECT_EQ(session->GetRemoteEncryptionPassword(), engine.RemoteEncryptionPassword);
}

TEST_F(SessionTest, PrivateDirIsTrimmedWithATrailingSeparatorOrTheCurrentFolder) {
    EXPECT_EQ(session->GetPrivateDir(), vovida::GetTempDirectoryStr());
    session->SetPrivateDir("  /tmp/private  ");
    EXPECT_EQ(session->GetPrivateDir(), "/tmp/private/");
    session->SetPrivateDir("");
    // The expected value adds a separator only when the current folder lacks one, as the root
    // folder "/" already ends in it.
    const std::string current = vovida::GetCurrentDirectoryStr();
    EXPECT_EQ(session->GetPrivateDir(), current.back() == '/' ? current : current + "/");
}

TEST_F(SessionTest, PasswordsAreKeptOnceByTextWithRegardToCase) {
    session->AddPassword("Secret");
    session->AddPassword("Secret");
    session->AddPassword("secret");
    // An empty password is ignored and the second "Secret" is a duplicate, so four calls leave two
    // entries.
    session->AddPassword("");
    EXPECT_EQ(session->GetPasswordCount(), 2u);
    EXPECT_TRUE(session->PasswordExists("Secret"));
    EXPECT_TRUE(session->PasswordExists("secret"));
    EXPECT_FALSE(session->PasswordExists("SECRET"));

    // A removed password added again takes its old entry back.
    vovida::TDataPassword* entry = session->FindPassword("Secret");
    // Removal sets the entry aside instead of freeing it, which is why the pointer taken before
    // can be compared after the password is added again.
    session->RemovePassword("Secret");
    EXPECT_FALSE(session->PasswordExists("Secret"));
    EXPECT_EQ(session->GetRemovedPasswordCount(), 1u);
    session->AddPassword("Secret");
    EXPECT_EQ(session->FindPassword("Secret"), entry);
    EXPECT_EQ(session->GetRemovedPasswordCount(), 0u);

    session->RemoveAllPasswords();
    EXPECT_EQ(session->GetPasswordCount(), 0u);
    EXPECT_EQ(session->GetRemovedPasswordCount(), 2u);
}

TEST_F(SessionTest, FindPasswordByDigestFindsThePasswordThatOpensTheCheck) {
    // A table's check: the password's digest enciphered with the key it makes.
    vovida::TDataPassword made(engine);
    made.SetPassword("ledger");
    // The check starts as a copy of the plain digest and is enciphered in place; 16 bytes is the
    // full length of an MD5 digest.
    vovida::TMD5Digest check = made.GetDigest();
    engine.EncryptBuffer(made.GetCipher(), check.data(), 16);
    EXPECT_TRUE(made.MatchesCheck(check));

    session->AddPassword("payables");
    // A session whose passwords do not open the check gets null, so callers must test the result
    // before using it.
    EXPECT_EQ(session->FindPasswordByDigest(check), nullptr);
    session->AddPassword("ledger");
    ASSERT_NE(session->FindPasswordByDigest(check), nullptr);
    EXPECT_EQ(session->FindPasswordByDigest(check)->GetText(), "ledger");
}

TEST_F(SessionTest, TheEventHandlerFlagKeepsThePasswordHandlerAside) {
    int asked = 0;
    EXPECT_FALSE(session->DoPassword()) << "no handler: give up";
    // The handler counts its calls and agrees only to the first: 1 < 2 is true, 2 < 2 is false.
    session->SetPasswordHandler([&](TDataSession&) { return ++asked < 2; });
    session->SetInEventHandler(true);
    EXPECT_TRUE(session->GetInEventHandler());
    session->SetPasswordHandler(nullptr);  // a trigger handler may change it
    // With the flag set the earlier handler is not asked, so this call leaves the counter at 0.
    EXPECT_FALSE(session->DoPassword());
    // Clearing the flag brings back the handler that was in place when it was set, and the null
    // assigned in between is dropped. The two calls below therefore reach the counter and bring it
    // to 2.
    session->SetInEventHandler(false);
    EXPECT_TRUE(session->DoPassword());
    EXPECT_FALSE(session->DoPassword());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(session->IsServerSession());
}

TEST_F(SessionTest, TriggersRunWithTheSessionFlaggedAndLeaveAnEarlierFlagAlone) {
    std::vector<bool> seen;
    // The handler notes the flag it sees and then throws, so both triggers below leave DoTrigger
    // by an exception and test the restoring of the flag on that path.
    engine.SetTriggerHandler([&](std::uint8_t, TDataSession* s, std::uint8_t*, std::uint8_t*,
                                 std::int32_t, vovida::TDataCursor*, vovida::TDataDirectory*) {
        seen.push_back(s->GetInEventHandler());
        throw std::runtime_error("refused");
    });
    EXPECT_THROW(engine.DoTrigger(vovida::kTriggerBeforeInsert, session, nullptr, nullptr, -1,
                                  nullptr, nullptr),
                 std::runtime_error);
    EXPECT_FALSE(session->GetInEventHandler()) << "cleared also when the handler raises";
    // With the flag already set, DoTrigger has to return to the earlier state; simply clearing it
    // would end an outer handler's protection too soon.
    session->SetInEventHandler(true);
    EXPECT_THROW(engine.DoTrigger(vovida::kTriggerAfterInsert, session, nullptr, nullptr, 1,
                                  nullptr, nullptr),
                 std::runtime_error);
    EXPECT_TRUE(session->GetInEventHandler()) << "set before the call: stays set";
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

TEST_F(SessionTest, TheEngineFreesASessionOnce) {
    TDataSession* second = engine.CreateSession();
    EXPECT_EQ(engine.Sessions.size(), 2u);
    engine.FreeSession(second);
    // Repeating the call with the same pointer must change nothing: the list still holds the
    // fixture's session.
    engine.FreeSession(second);
    EXPECT_EQ(engine.Sessions.size(), 1u);
    // This frees the fixture's own session too, so the session pointer must not be used after it.
    engine.FreeAllSessions();
    EXPECT_TRUE(engine.Sessions.empty());
}

TEST_F(SessionTest, OpensOfOneFolderShareOneDatabaseUntilTheLastClose) {
    TempDir dir;
    // The third argument asks for the name to match as well. With false the folder alone decides,
    // and a trailing separator makes no difference, so "Books" and "Other" meet in one object.
    vovida::TDataDirectory* first = session->OpenDatabase("Books", dir.path(), false, false, false);
    vovida::TDataDirectory* second =
        session->OpenDatabase("Other", dir.path() + "/", false, false, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetUseCount(), 2);
    // The display name keeps the path as the first open spelled it, while the directory path
    // always ends in a separator.
    EXPECT_EQ(first->GetDisplayName(), dir.path());
    EXPECT_EQ(first->GetDirectoryPath(), dir.path() + "/");
    // Matching the name as well makes a database of its own.
    vovida::TDataDirectory* named = session->OpenDatabase("Other", dir.path(), true, false, false);
    EXPECT_NE(named, first);
    session->CloseDatabase(named, false);

    // Lowers the use count from 2 to 1. Both pointers name the same object, so it must stay valid
    // until the second close.
    session->CloseDatabase(first, false);
    ASSERT_EQ(session->GetDatabases().size(), 1u);
    EXPECT_TRUE(vovida::TSafeObject::IsValid(first));
    session->CloseDatabase(second, false);
    EXPECT_TRUE(session->GetDatabases().empty());
    // The object is gone by now; the pointer may still be passed to IsValid or CloseDatabase, but
    // not dereferenced.
    EXPECT_FALSE(vovida::TSafeObject::IsValid(first));
    session->CloseDatabase(first, false);  // no longer the session's: nothing happens
}

TEST_F(SessionTest, MemoryInAnyCaseIsTheOneInMemoryDatabase) {
    vovida::TDataDirectory* lower = session->OpenDatabase("memory", "", false, false, false);
    vovida::TDataDirectory* upper = session->OpenDatabase("MEMORY", "", false, false, false);
    EXPECT_EQ(lower, upper);
    EXPECT_TRUE(lower->IsInMemory());
    EXPECT_FALSE(lower->IsReadOnly());
    // Another session reaches the same files.
    TDataSession* other = engine.CreateSession();
    // Each session has its own directory object, even for the in-memory database; what they share
    // is the engine's set of in-memory files.
    vovida::TDataDirectory* theirs = other->OpenDatabase("Memory", "", false, false, false);
    EXPECT_NE(theirs, lower);
    // The second argument selects the in-memory files, and the name is the lock file given to
    // StartEngine in SetUp.
    EXPECT_TRUE(engine.FileExists("vovida.lck", true));
}

}  // namespace
