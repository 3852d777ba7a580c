// Engine state and engine sessions. Engine code never receives a session argument: it works
// on the current engine session, one process-wide pointer that the dataset layer sets (under
// its session lock) before each engine call.
//
// Invariants:
//  - the engine is initialized exactly when a default engine session exists;
//  - the current session is null before InitializeEngine and after FinalizeEngine;
//  - a session made current stays owned by its creator, which must make another one current
//    (or finalize the engine) before destroying it;
//  - the in-memory lock is held around every single in-memory file operation, the locale
//    lock around every save or install of the process's format settings.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/base/engine_error.h"

namespace tarn {

class TMemoryFileList;
class TPasswordList;

// Per-session engine state: private directory, error context, in-memory files, passwords.
// Invariants: both lists exist from construction to destruction; PrivateDirectory and the
// context's names are short strings.
class TFileSession {
 public:
  TFileSession();
  ~TFileSession();  // frees the password list, then the memory file list
  TFileSession(const TFileSession&) = delete;
  TFileSession& operator=(const TFileSession&) = delete;

  std::string PrivateDirectory;  // short string; empty by default
  TErrorContext ErrorContext;
  // The bytes of index pages a table opened in this session may keep cached (beyond a small
  // number per index that every table keeps).
  int64_t IndexPageCacheBytes = kDefaultIndexPageCacheBytes;
  static constexpr int64_t kDefaultIndexPageCacheBytes = int64_t{16} << 20;

  TMemoryFileList& MemoryFiles() { return *memoryFiles_; }
  TPasswordList& Passwords() { return *passwords_; }

  // Password operations of the session (always used on the current one).
  void AddPassword(const std::string& password);  // Add unless already known
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& password) const;

 private:
  std::unique_ptr<TMemoryFileList> memoryFiles_;
  std::unique_ptr<TPasswordList> passwords_;
};

bool EngineInitialized();
void InitializeEngine();  // creates the default engine session and makes it current
void FinalizeEngine();    // frees the default engine session; the current session becomes null

// The current engine session; raises 10758 when the engine is not initialized.
TFileSession* GetCurrentFileSession();
// The current engine session or null, for code that must work before the engine starts.
TFileSession* CurrentFileSessionOrNull();
void SetCurrentFileSession(TFileSession* session);
TFileSession* DefaultFileSession();
std::unique_ptr<TFileSession> CreateFileSession();

// PrivateDirectory of the current engine session; both raise 10758 before the engine starts.
void SetPrivateDirectory(const std::string& directory);
std::string GetPrivateDirectory();

// Process-wide locks. Both are re-entrant so that nested engine calls cannot deadlock.
std::recursive_mutex& InMemoryLock();
std::recursive_mutex& LocaleLock();

// A pseudo-random number 0 .. range-1 (range > 0) from the engine's generator, which is seeded
// from the clock once per process.
uint32_t EngineRandom(uint32_t range);

// The first free temporary table name: directory + first five digits of the thread id + n +
// ".DAT". The directory is the session's private directory (always for in-memory tables),
// else the process's current directory.
std::string MakeTempTableName(bool inMemory);

// Keeps the engine initialized for a scope (for tools and tests that use the engine alone).
class TEngineScope {
 public:
  TEngineScope() : owns_(!EngineInitialized()) { InitializeEngine(); }
  ~TEngineScope() {
    if (owns_) FinalizeEngine();
  }
  TEngineScope(const TEngineScope&) = delete;
  TEngineScope& operator=(const TEngineScope&) = delete;

 private:
  bool owns_;
};

}  // namespace tarn
