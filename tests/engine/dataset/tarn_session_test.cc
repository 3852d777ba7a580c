// Sessions and databases: the default session, session names and auto-sessions, temporary and
// component databases, passwords, and every message of the layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <string>

#include "engine/base/engine_session.h"
#include "engine/base/password_list.h"
#include "engine/dataset/tarn_database.h"
#include "engine/dataset/tarn_session.h"
#include "engine/dataset/tarn_table.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarn::TTarnDatabase;
using tarn::TTarnSession;
using tarn::TTarnTable;

// Runs `action` and returns the message of the database error it raises ("" when none).
template <typename F>
std::string ErrorOf(F&& action) {
  // Only EDatabaseError is turned into text. An exception of another type leaves this function and
  // fails the test, so comparing the result with a message checks the type as well.
  try {
    action();
  } catch (const platform::EDatabaseError& error) {
    return error.what();
  }
  return "";
}

// The default session sits at index 0 and also answers to the empty name. Lookup ignores case. For
// an unknown name FindSession returns null, while GetSession raises an error.
TEST(TarnSessions, TheDefaultSessionComesFirst) {
  tarn::TTarnSessionList& sessions = tarn::Sessions();
  ASSERT_GE(sessions.Count(), 1);
  TTarnSession& session = tarn::DefaultSession();
  EXPECT_EQ(&sessions[0], &session);
  EXPECT_EQ(session.SessionName(), "Default");
  EXPECT_TRUE(session.IsDefault());
  EXPECT_EQ(sessions.FindSession(""), &session);
  EXPECT_EQ(sessions.FindSession("DEFAULT"), &session);
  EXPECT_EQ(sessions.FindSession("Elsewhere"), nullptr);
  EXPECT_EQ(ErrorOf([&] { sessions.GetSession("Elsewhere"); }), "Session name Elsewhere is not valid.");
  EXPECT_EQ(session.EngineVersion(), "1.21");
  EXPECT_TRUE(session.KeepConnections());
}

// The session is named before Open because an unnamed one is refused. The default session is
// active as well, and the two have different engine sessions.
TEST(TarnSessions, ActivatingStartsTheEngineSessionOfTheSession) {
  TTarnSession other;
  other.SetSessionName("Second");
  other.Open();
  EXPECT_TRUE(other.Active());
  EXPECT_TRUE(tarn::DefaultSession().Active());
  EXPECT_TRUE(tarn::EngineInitialized());
  EXPECT_NE(other.FileSession(), tarn::DefaultSession().FileSession());
  EXPECT_EQ(tarn::DefaultSession().FileSession(), tarn::DefaultFileSession());
  // The name is fixed while the session is active.
  EXPECT_EQ(ErrorOf([&] { other.SetSessionName("Third"); }),
            "Cannot perform this operation on an active session.");
  other.Close();
  EXPECT_FALSE(other.Active());
  // Once the other session has closed, the current engine session is the default one again.
  EXPECT_EQ(tarn::CurrentFileSessionOrNull(), tarn::DefaultFileSession());
}

// The first session is never opened, yet its name is already taken, and "MINE" counts as the same
// name as "Mine".
TEST(TarnSessions, NamesAreUniqueAndRequired) {
  TTarnSession first;
  first.SetSessionName("Mine");
  TTarnSession second;
  EXPECT_EQ(ErrorOf([&] { second.SetSessionName("MINE"); }), "Session name MINE already exists.");
  // The refused name was not kept, so the second session still has none and cannot open.
  EXPECT_EQ(ErrorOf([&] { second.Open(); }), "Session name is missing.");
  EXPECT_FALSE(second.Active());
  int startups = 0;
  // The handler is attached after the failed Open, so the count of 1 belongs to the successful one
  // alone.
  second.OnStartup = [&](TTarnSession&) { ++startups; };
  second.SetSessionName("Yours");
  second.Open();
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(&tarn::Sessions().GetSession("yours"), &second);
}

// An auto-session's name is its component name, an underscore and a number, which tells apart two
// owners' sessions that are both called "Work". Tables and databases of the same owner take that
// name over.
TEST(TarnSessions, AutoSessionsNameThemselvesAndTheirOwnersComponents) {
  platform::TComponent firstOwner;
  platform::TComponent secondOwner;
  TTarnTable& early = firstOwner.CreateComponent<TTarnTable>();
  TTarnSession& first = firstOwner.CreateComponent<TTarnSession>();
  first.SetName("Work");
  first.SetAutoSessionName(true);
  TTarnSession& second = secondOwner.CreateComponent<TTarnSession>();
  second.SetName("Work");
  second.SetAutoSessionName(true);
  EXPECT_EQ(first.SessionName(), "Work_1");
  EXPECT_EQ(second.SessionName(), "Work_2");
  EXPECT_FALSE(first.StoresSessionName());
  // This table existed before its owner had a session, so turning on the automatic name must also
  // reach components that are already there. The ones created next must pick the name up by
  // themselves.
  EXPECT_EQ(early.SessionName(), "Work_1");
  TTarnTable& late = firstOwner.CreateComponent<TTarnTable>();
  TTarnDatabase& database = firstOwner.CreateComponent<TTarnDatabase>();
  EXPECT_EQ(late.SessionName(), "Work_1");
  EXPECT_EQ(database.SessionName(), "Work_1");

  // A name that is made automatically cannot be set by hand.
  EXPECT_EQ(ErrorOf([&] { first.SetSessionName("Other"); }),
            "Cannot perform this operation on the active auto-session.");
  // An owner with an auto-session accepts no second session, so the error already comes from
  // creating the component.
  EXPECT_EQ(ErrorOf([&] { firstOwner.CreateComponent<TTarnSession>(); }),
            "Work: This auto-session already exists.");
  // Renaming the component changes the session name, keeps the number 1, and passes the new name
  // on to the owner's table.
  first.SetName("Job");
  EXPECT_EQ(first.SessionName(), "Job_1");
  EXPECT_EQ(late.SessionName(), "Job_1");

  first.Open();
  EXPECT_EQ(ErrorOf([&] { first.SetAutoSessionName(false); }),
            "Cannot perform this operation on an active session.");
  first.Close();
  // The number 1 is free again once its session stops naming itself.
  first.SetAutoSessionName(false);
  // The second session still holds number 2, so the third gets the released 1 and can be "Work_1"
  // without a clash.
  platform::TComponent thirdOwner;
  TTarnSession& third = thirdOwner.CreateComponent<TTarnSession>();
  third.SetName("Work");
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "Work_1");

  // The same rule from the other side: two ordinary sessions may share an owner, but then neither
  // can become an auto-session.
  platform::TComponent fourthOwner;
  TTarnSession& a = fourthOwner.CreateComponent<TTarnSession>();
  fourthOwner.CreateComponent<TTarnSession>();
  EXPECT_EQ(ErrorOf([&] { a.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session.");
}

// Only the value read back is in upper case. The engine session gets the path as it was given,
// which matters on file systems that tell case apart: ".../lower" stays the directory in use
// although PrivateDir() returns ".../LOWER".
TEST(TarnSessions, PrivateDirReadsBackInUpperCase) {
  tarntest::TempDir dir;
  TTarnSession session;
  session.SetSessionName("Private");
  session.SetPrivateDir(dir.path() + "/lower");
  std::string upper = dir.path() + "/LOWER";
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, and a plain char may be negative.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(session.PrivateDir(), upper);
  session.Open();
  EXPECT_EQ(session.FileSession()->PrivateDirectory, dir.path() + "/lower");
  EXPECT_EQ(session.PrivateDir(), upper);
}

TEST(TarnSessions, PasswordsGoToTheSessionsEngineSession) {
  TTarnSession session;
  session.SetSessionName("Keys");
  session.AddPassword("alpha");
  EXPECT_TRUE(session.Active());  // entering activates
  session.AddPassword("beta");
  // Adding a password again neither repeats it nor moves it: "alpha" stays first in the list
  // below.
  session.AddPassword("alpha");
  session.AddPassword("gamma");
  EXPECT_EQ(session.FileSession()->Passwords().Items(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  session.RemovePassword("beta");
  EXPECT_EQ(session.FileSession()->Passwords().Items(), (std::vector<std::string>{"alpha", "gamma"}));
  // A password longer than 255 characters is cut, so the entry made from 300 characters is found
  // under its first 255.
  session.AddPassword(std::string(300, 'p'));
  EXPECT_TRUE(session.FileSession()->HasPassword(std::string(255, 'p')));
  session.RemoveAllPasswords();
  EXPECT_EQ(session.FileSession()->Passwords().Count(), 0);
  // Each session has its own list: "alpha" never reached the default session.
  EXPECT_FALSE(tarn::DefaultSession().FileSession()->HasPassword("alpha"));
}

// Both tables name the same directory, so they share one temporary database. UserCount follows the
// open tables: 1, then 2, then 0 after both close.
TEST(TarnDatabases, ADirectoryNameMakesATemporaryDatabaseThatKeepsItsConnection) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  auto first = tarntest::TableIn(dir.path(), tarntest::kTopicTableName);
  auto second = tarntest::TableIn(dir.path(), tarntest::kTopicTableName);
  first->Open();
  TTarnDatabase* database = tarn::DefaultSession().FindDatabase(dir.path());
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->GetDirectory(), dir.path());
  EXPECT_EQ(first->Database(), database);
  EXPECT_EQ(database->UserCount(), 1);
  second->Open();
  EXPECT_EQ(second->Database(), database);
  EXPECT_EQ(database->UserCount(), 2);
  EXPECT_EQ(database->DataSetCount(), 2);
  first->Close();
  second->Close();
  // The database outlives its last user, still connected, because the default session keeps
  // connections. A closed table no longer points to it.
  EXPECT_EQ(tarn::DefaultSession().FindDatabase(dir.path()), database);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->UserCount(), 0);
  EXPECT_EQ(first->Database(), nullptr);
}

// The temporary database takes KeepConnection from its session, here false, so closing the only
// table removes it from the session. It is looked up anew each time rather than held in a pointer
// that would outlive it.
TEST(TarnDatabases, WithoutKeepConnectionsATemporaryDatabaseGoesWithItsLastUser) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  TTarnSession session;
  session.SetSessionName("Brief");
  session.SetKeepConnections(false);
  auto table = tarntest::TableIn(dir.path(), tarntest::kTopicTableName);
  table->SetSessionName("Brief");
  table->Open();
  ASSERT_NE(session.FindDatabase(dir.path()), nullptr);
  EXPECT_FALSE(session.FindDatabase(dir.path())->KeepConnection());
  EXPECT_EQ(table->RecordCount(), 7);
  table->Close();
  EXPECT_EQ(session.FindDatabase(dir.path()), nullptr);
  EXPECT_EQ(session.DatabaseCount(), 0);
}

// The table finds the component database by name without regard to case: "topics" matches
// "Topics".
TEST(TarnDatabases, ClosingADatabaseClosesItsDatasets) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  platform::TComponent owner;
  TTarnDatabase& database = owner.CreateComponent<TTarnDatabase>();
  database.SetDatabaseName("Topics");
  database.SetDirectory(dir.path());
  TTarnTable& table = owner.CreateComponent<TTarnTable>();
  table.SetDatabaseName("topics");
  table.SetTableName(tarntest::kTopicTableName);
  table.Open();
  EXPECT_EQ(table.Database(), &database);
  EXPECT_FALSE(database.Temporary());
  EXPECT_EQ(table.RecordCount(), 7);
  // While the connection is open, the database's name and directory and the table's database name
  // are all fixed, since changing one would part the open table from its files.
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database.");
  EXPECT_EQ(ErrorOf([&] { database.SetDirectory("/elsewhere"); }),
            "Cannot perform this operation on an open database.");
  EXPECT_EQ(ErrorOf([&] { table.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database.");
  // Closing goes from the database to its tables: the table becomes inactive and loses its link,
  // and the user count returns to 0.
  database.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.UserCount(), 0);
  EXPECT_EQ(table.Database(), nullptr);
  // Opening the table is enough to connect its database again.
  table.Open();
  EXPECT_TRUE(database.Connected());
}

// Closing the last table disconnects this database but leaves it registered under its name,
// whereas a temporary one disappears from the session.
TEST(TarnDatabases, AComponentDatabaseWithoutKeepConnectionClosesWithItsLastUser) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  platform::TComponent owner;
  TTarnDatabase& database = owner.CreateComponent<TTarnDatabase>();
  database.SetDatabaseName("Brief");
  database.SetDirectory(dir.path());
  database.SetKeepConnection(false);
  int connects = 0;
  database.BeforeConnect = [&](TTarnDatabase&) { ++connects; };
  TTarnTable& table = owner.CreateComponent<TTarnTable>();
  table.SetDatabaseName("Brief");
  table.SetTableName(tarntest::kTopicTableName);
  table.Open();
  EXPECT_TRUE(database.Connected());
  table.Close();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(tarn::DefaultSession().FindDatabase("brief"), &database);
  table.Open();
  // The first Open connects, Close disconnects and the second Open connects again, so the handler
  // has run twice.
  EXPECT_EQ(connects, 2);
}

// Names that look like paths, with a drive colon, a backslash or slashes, are refused for
// components. In a table's database name, a path makes a temporary database instead.
TEST(TarnDatabases, NamesOfComponentDatabases) {
  platform::TComponent owner;
  TTarnDatabase& database = owner.CreateComponent<TTarnDatabase>();
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database name is missing.");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("C:Data"); }), "Database name C:Data is not valid.");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("a\\b"); }), "Database name a\\b is not valid.");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("/tmp/x"); }), "Database name /tmp/x is not valid.");
  database.SetDatabaseName("Books");
  TTarnDatabase& twin = owner.CreateComponent<TTarnDatabase>();
  EXPECT_EQ(ErrorOf([&] { twin.SetDatabaseName("BOOKS"); }), "Database name BOOKS already exists.");
  // Two databases that share handles may have one name, and then one connection.
  database.SetHandleShared(true);
  // Sharing is switched on for both databases before the second takes the name. Without it, the
  // same name was refused above.
  twin.SetHandleShared(true);
  twin.SetDatabaseName("Books");
  database.Open();
  twin.Open();
  EXPECT_TRUE(twin.Connected());
  EXPECT_EQ(database.EngineVersion(), "1.21");
}

// OpenDatabase makes a temporary database for the unknown name and counts as a use of it, so a
// component cannot take the name until CloseDatabase ends that use.
TEST(TarnDatabases, AComponentDatabaseReplacesAnUnusedTemporaryOne) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  TTarnSession session;
  session.SetSessionName("Replace");
  session.OpenDatabase("Alias", nullptr);
  TTarnDatabase* temporary = session.FindDatabase("Alias");
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  platform::TComponent owner;
  TTarnDatabase& database = owner.CreateComponent<TTarnDatabase>();
  database.SetSessionName("Replace");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("alias"); }), "Database name alias already exists.");
  session.CloseDatabase(*temporary);
  // The unused temporary database gives way here, and the session's count stays at 1. The pointer
  // to it must not be used from this point on.
  database.SetDatabaseName("alias");
  EXPECT_EQ(session.FindDatabase("Alias"), &database);
  EXPECT_EQ(session.DatabaseCount(), 1);
  // The directory comes from the component. The table below names only the alias and reaches its
  // files through it.
  database.SetDirectory(dir.path());
  auto table = tarntest::TableIn("Alias", tarntest::kTopicTableName);
  table->SetSessionName("Replace");
  table->Open();
  EXPECT_EQ(table->Database(), &database);
  EXPECT_EQ(table->RecordCount(), 7);
}

// Setting an unknown session name raises nothing by itself; the name is resolved by Open. The
// table's directory does not exist either, but the session error comes first.
TEST(TarnDatabases, UnknownSessionsAreRefused) {
  auto table = tarntest::TableIn("/nowhere", "Table");
  table->SetSessionName("Nobody");
  EXPECT_EQ(ErrorOf([&] { table->Open(); }), "Session name Nobody is not valid.");
  platform::TComponent owner;
  TTarnDatabase& database = owner.CreateComponent<TTarnDatabase>();
  database.SetSessionName("Nobody");
  database.SetDatabaseName("Lonely");
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Session name Nobody is not valid.");
}

// The table file name is built with "./", while the database keeps ".\\" unchanged as both its
// name and its directory.
TEST(TarnDatabases, TheBackslashDirectoryIsTheCurrentDirectory) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto table = tarntest::TableIn(".\\", tarntest::kTopicTableName);
  table->Open();
  EXPECT_EQ(table->TableFileName(), std::string("./") + tarntest::kTopicTableName);
  ASSERT_NE(table->Database(), nullptr);
  EXPECT_TRUE(table->Database()->Temporary());
  EXPECT_EQ(table->Database()->DatabaseName(), ".\\");
  EXPECT_EQ(table->Database()->GetDirectory(), ".\\");
  EXPECT_EQ(table->Database()->Session(), &tarn::DefaultSession());
  EXPECT_EQ(table->RecordCount(), 7);
  // The table is closed while its relative path still leads to the temporary directory.
  table->Close();
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
