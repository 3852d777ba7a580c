/*
 * Holds the process-wide engine state: the current session, the default session, the two shared
 * locks and the random generator. InitializeEngine must run before anything asks for the current
 * session; until then, and again after FinalizeEngine, GetCurrentFileSession raises an engine
 * error. Each session carries its own memory files and passwords, and temporary table names are
 * tested against the current session's files or the disk.
 */
#include "engine/base/engine_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/file_handler.h"
#include "engine/base/memory_file.h"
#include "engine/base/password_list.h"

namespace tarn {

namespace {

// Process-wide engine state. The dataset layer's session lock serialises every change.
struct TEngineState {
  // While this is false, CurrentFileSessionOrNull returns null even if SetCurrentFileSession has
  // stored a pointer.
  bool initialized = false;
  TFileSession* current = nullptr;
  std::unique_ptr<TFileSession> defaultSession;
};

TEngineState& State() {
  static TEngineState state;
  return state;
}

std::mt19937& RandomGenerator() {
  static std::mt19937 generator(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                            std::chrono::system_clock::now().time_since_epoch().count()));
  return generator;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (!getcwd(buffer.data(), buffer.size())) return std::string();
  return buffer.data();
}

// The directory part of a temporary name: trimmed, with a trailing "/" unless empty.
std::string TempDirectory(bool inMemory) {
  const std::string& priv = GetCurrentFileSession()->PrivateDirectory;
  std::string dir = TrimBlanks(!priv.empty() || inMemory ? priv : CurrentDirectory());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The first five digits of the current thread's identifier.
std::string ThreadPrefix() {
  // Thread 1234567 gives "12345". Threads can share these digits, so the prefix alone does not
  // make a name unique.
  std::string digits = std::to_string(std::llabs(static_cast<long long>(gettid())));
  return digits.substr(0, 5);
}

bool TempNameTaken(const std::string& name, bool inMemory) {
  if (inMemory) {
    std::lock_guard<std::recursive_mutex> guard(InMemoryLock());
    return GetCurrentFileSession()->MemoryFiles().MemoryFileExists(name);
  }
  struct stat info;
  // A file whose name differs only in case also counts as taken.
  return stat(ResolveFileNameCase(name).c_str(), &info) == 0;
}

}  // namespace

TFileSession::TFileSession()
    : memoryFiles_(std::make_unique<TMemoryFileList>()), passwords_(std::make_unique<TPasswordList>()) {}

// Defined here because the header only declares the list types, and destroying them needs their
// full definitions.
TFileSession::~TFileSession() {
  passwords_.reset();
  memoryFiles_.reset();
}

void TFileSession::AddPassword(const std::string& password) {
  if (!passwords_->Contains(password)) passwords_->Add(password);
}

void TFileSession::RemovePassword(const std::string& password) { passwords_->Remove(password); }

void TFileSession::RemoveAllPasswords() { passwords_->Clear(); }

bool TFileSession::HasPassword(const std::string& password) const {
  return passwords_->Contains(password);
}

bool EngineInitialized() { return State().initialized; }

void InitializeEngine() {
  TEngineState& state = State();
  if (state.initialized) return;
  // The flag below is set only after this succeeds, so a failed allocation leaves the engine
  // uninitialized.
  state.defaultSession = std::make_unique<TFileSession>();
  state.current = state.defaultSession.get();
  state.initialized = true;
  // Called only to construct both function-local mutexes now instead of at their first use.
  InMemoryLock();
  LocaleLock();
}

void FinalizeEngine() {
  TEngineState& state = State();
  if (!state.initialized) return;
  // The session is hidden before it is destroyed, so nothing that runs during its destruction can
  // pick it up as the current one.
  state.current = nullptr;
  state.initialized = false;
  state.defaultSession.reset();
}

TFileSession* GetCurrentFileSession() {
  TFileSession* session = CurrentFileSessionOrNull();
  if (!session) RaiseEngineError(errNotInitialized);
  return session;
}

TFileSession* CurrentFileSessionOrNull() {
  const TEngineState& state = State();
  return state.initialized ? state.current : nullptr;
}

// Takes no ownership. A pointer set before InitializeEngine is replaced there by the default
// session.
void SetCurrentFileSession(TFileSession* session) { State().current = session; }

TFileSession* DefaultFileSession() { return State().defaultSession.get(); }

std::unique_ptr<TFileSession> CreateFileSession() {
  return WithEngineMemory([] { return std::make_unique<TFileSession>(); });
}

void SetPrivateDirectory(const std::string& directory) {
  GetCurrentFileSession()->PrivateDirectory = ShortString(directory);
}

std::string GetPrivateDirectory() { return GetCurrentFileSession()->PrivateDirectory; }

std::recursive_mutex& InMemoryLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& LocaleLock() {
  static std::recursive_mutex lock;
  return lock;
}

uint32_t EngineRandom(uint32_t range) {
  // The upper bound is inclusive: a range of 6 gives 0 to 5.
  std::uniform_int_distribution<uint32_t> distribution(0, range - 1);
  return distribution(RandomGenerator());
}

// With private directory /tmp and thread 4321 it tries /tmp/43210.DAT, then /tmp/43211.DAT. It
// only returns a name and creates nothing, so a second call before the table exists gives the same
// name.
std::string MakeTempTableName(bool inMemory) {
  std::string stem = TempDirectory(inMemory) + ThreadPrefix();
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::string candidate = ShortString(stem + std::to_string(n) + ".DAT");
    if (!TempNameTaken(candidate, inMemory)) return candidate;
  }
  // Every one of the 65536 names is taken: searching on would never end.
  RaiseEngineError(errInvalidPath, ShortString(stem + ".DAT"));
}

}  // namespace tarn
