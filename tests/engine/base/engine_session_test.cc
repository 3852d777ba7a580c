/*
 * Checks the engine's start and stop, the state each file session keeps for itself, and the choice
 * of temporary table names. Calls work on whichever session is current, so the tests switch
 * sessions or set the private directory first and then look at what follows. Most tests hold a
 * TEngineScope; the lifecycle test starts and stops the engine by hand and must begin with it
 * stopped. Password and name tests build on the same current session.
 */
#include "engine/base/engine_session.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/memory_file.h"
#include "engine/base/password_list.h"
#include "tests/support/test_support.h"

namespace tarn {
namespace {

// Runs the action and turns an engine error into its code. A result of 0 means nothing was thrown,
// so comparing with a real code also fails when the error is missing. Other exceptions pass
// through.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

TEST(EngineStateTest, LifecycleOfTheDefaultSession) {
  ASSERT_FALSE(EngineInitialized());
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  EXPECT_EQ(DefaultFileSession(), nullptr);
  EXPECT_EQ(CodeOf([] { GetCurrentFileSession(); }), errNotInitialized);
  EXPECT_EQ(CodeOf([] { SetPrivateDirectory("/tmp"); }), errNotInitialized);
  EXPECT_EQ(CodeOf([] { GetPrivateDirectory(); }), errNotInitialized);
  // Stopping an engine that is not running has to be harmless.
  FinalizeEngine();

  InitializeEngine();
  EXPECT_TRUE(EngineInitialized());
  TFileSession* first = GetCurrentFileSession();
  EXPECT_EQ(first, DefaultFileSession());
  EXPECT_EQ(GetPrivateDirectory(), "");
  SetPrivateDirectory("/var/tmp");
  InitializeEngine();
  EXPECT_EQ(GetCurrentFileSession(), first) << "a second start changes nothing";
  EXPECT_EQ(GetPrivateDirectory(), "/var/tmp");

  // One stop is enough after two starts: starts are not counted.
  FinalizeEngine();
  EXPECT_FALSE(EngineInitialized());
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  EXPECT_EQ(CodeOf([] { GetCurrentFileSession(); }), errNotInitialized);

  InitializeEngine();
  // The empty directory, not the address, proves that the session is new, because a new object may
  // land at the old address.
  EXPECT_EQ(GetPrivateDirectory(), "") << "a new start brings a new default session";
  FinalizeEngine();
}

// Private directory, passwords and error context all belong to a session. Each is changed while
// the second session is current and then looked up from the default one.
TEST(EngineStateTest, FurtherSessionsKeepTheirOwnState) {
  TEngineScope engine;
  TFileSession* defaultSession = GetCurrentFileSession();
  SetPrivateDirectory("/default");
  // The test owns this session. It is declared after the scope, so it is destroyed before the
  // engine stops.
  std::unique_ptr<TFileSession> other = CreateFileSession();
  SetCurrentFileSession(other.get());
  EXPECT_EQ(GetPrivateDirectory(), "");
  SetPrivateDirectory(std::string(300, 'd'));
  EXPECT_EQ(GetPrivateDirectory().size(), 255u);
  other->AddPassword("secret");
  // Raised only to fill the context of the current session; the exception itself does not matter,
  // hence the empty handler.
  try {
    RaiseEngineError(errFileLocked, "OTHER.DAT");
  } catch (const ETarnEngineError&) {
  }
  // Besides preparing the checks, this makes sure the current session is not one that is about to
  // be destroyed.
  SetCurrentFileSession(defaultSession);
  EXPECT_EQ(GetPrivateDirectory(), "/default");
  EXPECT_FALSE(defaultSession->HasPassword("secret"));
  EXPECT_EQ(defaultSession->ErrorContext.ErrorCode, 0);
  EXPECT_EQ(other->ErrorContext.ErrorFileName, "OTHER.DAT");
}

TEST(EngineStateTest, LocksAreReentrant) {
  TEngineScope engine;
  std::lock_guard<std::recursive_mutex> outer(InMemoryLock());
  // The same thread locks again while it still holds the first lock; a plain mutex would hang
  // here.
  std::lock_guard<std::recursive_mutex> inner(InMemoryLock());
  std::lock_guard<std::recursive_mutex> locale(LocaleLock());
  EXPECT_NE(&InMemoryLock(), &LocaleLock());
}

TEST(SessionPasswordTest, KeepsOrderAndExactCase) {
  TEngineScope engine;
  TFileSession& session = *GetCurrentFileSession();
  // Six calls leave four entries: the second "alpha" and the empty password are dropped, while
  // "Beta" and "beta" differ in case and both stay, in the order they were added.
  for (const char* password : {"alpha", "Beta", "alpha", "gamma", "", "beta"}) session.AddPassword(password);
  EXPECT_EQ(session.Passwords().Items(), (std::vector<std::string>{"alpha", "Beta", "gamma", "beta"}));
  EXPECT_TRUE(session.HasPassword("Beta"));
  EXPECT_FALSE(session.HasPassword("BETA"));
  EXPECT_FALSE(session.HasPassword("alpha "));
  EXPECT_FALSE(session.HasPassword(""));

  session.RemovePassword("alpha");
  session.RemovePassword("ALPHA");
  EXPECT_EQ(session.Passwords().Items(), (std::vector<std::string>{"Beta", "gamma", "beta"}));

  session.RemoveAllPasswords();
  EXPECT_EQ(session.Passwords().Count(), 0);
  EXPECT_FALSE(session.HasPassword("gamma"));
}

// The 300 characters are cut to 255 on adding, so the second call brings a duplicate. The lookup
// cuts its argument as well, which is why the long form is still found.
TEST(SessionPasswordTest, PasswordsAreShortStrings) {
  TEngineScope engine;
  TFileSession& session = *GetCurrentFileSession();
  std::string longPassword(300, 'p');
  session.AddPassword(longPassword);
  session.AddPassword(longPassword.substr(0, 255));
  EXPECT_EQ(session.Passwords().Count(), 1);
  EXPECT_TRUE(session.HasPassword(longPassword));
  EXPECT_EQ(session.Passwords().Items().front().size(), 255u);
}

// Expected names are the directory, the thread prefix, a counter and ".DAT". A thread 1234567
// gives the prefix "12345"; a shorter identifier is used whole.
class TempTableNameTest : public ::testing::Test {
 protected:
  // The first five digits of this thread's identifier.
  static std::string Prefix() { return std::to_string(gettid()).substr(0, 5); }

  TEngineScope engine;
  tarntest::TempDir dir;
};

TEST_F(TempTableNameTest, OnDiskTheFirstFreeNameInTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is remembered here and set back at
  // the end, before the temporary directory goes away.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string expected0 = dir.path() + "/" + Prefix() + "0.DAT";
  EXPECT_EQ(MakeTempTableName(false), expected0);
  // Asking for a name does not create the file, so the test writes it to make number 0 taken.
  tarntest::WriteFileBytes(expected0, {1});
  tarntest::WriteFileBytes(dir.File(Prefix() + "1.dat"), {1});
  EXPECT_EQ(MakeTempTableName(false), dir.path() + "/" + Prefix() + "2.DAT")
      << "a name taken in another case is taken";
  std::filesystem::current_path(previous);
}

TEST_F(TempTableNameTest, OnDiskThePrivateDirectoryWhenSet) {
  // The second form has blanks around it and a slash at the end; both must yield the same name,
  // without a doubled separator.
  for (const std::string& given : {dir.path(), "  " + dir.path() + "/  "}) {
    SetPrivateDirectory(given);
    EXPECT_EQ(MakeTempTableName(false), dir.path() + "/" + Prefix() + "0.DAT") << given;
  }
}

TEST_F(TempTableNameTest, InMemoryChecksTheMemoryFiles) {
  EXPECT_EQ(MakeTempTableName(true), Prefix() + "0.DAT") << "always the private directory, even empty";
  SetPrivateDirectory("/mem");
  std::string first = MakeTempTableName(true);
  EXPECT_EQ(first, "/mem/" + Prefix() + "0.DAT");
  // Closing the handle does not remove the memory file, so its name still counts as taken and the
  // counter moves on to 1.
  GetCurrentFileSession()->MemoryFiles().CreateMemoryFile(first).File->CloseHandle(1);
  EXPECT_EQ(MakeTempTableName(true), "/mem/" + Prefix() + "1.DAT");
}

}  // namespace
}  // namespace tarn
