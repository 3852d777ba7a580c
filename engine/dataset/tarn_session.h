// Sessions of the dataset layer. A session (TTarnSession) groups databases, owns one engine
// session (TFileSession, with its password list and private directory) and answers the
// password requests of the tables it opens. Every session is registered in the one session
// list (Sessions()); the first session ever registered is the default session, named
// "Default", which the list creates itself when the dataset layer starts.
//
// Engine code works on the current engine session. Before any engine call made for a
// session the caller enters the session (TTarnSession::TEnter): the first entry takes the
// session list's lock and makes the session's engine session current; nested entries only
// count; the last leave releases the lock.
//
// Invariants:
//  - the session list holds each session once; the default session is its first element
//    from the list's creation until its end;
//  - a session is Active() exactly when it has its engine session; the default session's
//    engine session is the engine's default one, and the engine is initialized exactly while
//    the default session is active;
//  - every auto-session number in use is set in the list's bit set, and belongs to exactly
//    one session whose AutoSessionName() is true;
//  - session names are unique among the registered sessions, compared without regard to case
//    (empty names excepted);
//  - a session's database list holds each database of the session once: the component
//    databases (owned by their owners) and the temporary ones (owned by the session).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"

namespace tarn {

class TFileSession;
class TTarnDatabase;
class TTarnDBDataSet;
class TTarnSession;

// The engine version every component reports; setting it does nothing.
inline constexpr std::string_view kTarnEngineVersion = "1.21";

// Asked when an encrypted table needs a password the session does not know. The handler adds
// passwords to the session (AddPassword) and sets continueOpen to have the open try again.
using TTarnPasswordEvent = std::function<void(TTarnSession& sender, bool& continueOpen)>;
using TTarnSessionNotifyEvent = std::function<void(TTarnSession& sender)>;

// The password dialog the session shows when it has no OnPassword handler. The windows
// implement it; without one (headless use) the answer is "no", so that the open fails with
// 10498.
class TPasswordDialog {
 public:
  virtual ~TPasswordDialog() = default;
  // Shows the dialog modally for `session` (its buttons add to and remove from the session's
  // passwords); true when it was closed with OK.
  virtual bool Execute(TTarnSession& session) = 0;
};

// Installs the dialog (null: the headless default). The caller keeps it alive while it is
// installed.
void SetPasswordDialog(TPasswordDialog* dialog);
// Shows the installed dialog; false without one.
bool ShowPasswordDialog(TTarnSession& session);

class TTarnSessionList {
 public:
  TTarnSessionList();
  // Frees every session, last first (the default one last of all).
  ~TTarnSessionList();
  TTarnSessionList(const TTarnSessionList&) = delete;
  TTarnSessionList& operator=(const TTarnSessionList&) = delete;

  int Count() const { return static_cast<int>(sessions_.size()); }
  TTarnSession& operator[](int index) const { return *sessions_.at(index); }
  TTarnSession& DefaultSession() const { return *sessions_.front(); }

  // The session of that name (without regard to case), the default session for an empty
  // name, null for an unknown name.
  TTarnSession* FindSession(std::string_view name) const;
  // As FindSession; an unknown name raises "Session name %s is not valid.".
  TTarnSession& GetSession(std::string_view name) const;

  // The lock that serialises session activation and the switching of the current engine
  // session.
  std::recursive_mutex& Lock() { return lock_; }

 private:
  friend class TTarnSession;

  void Add(TTarnSession& session);
  void Remove(TTarnSession& session);
  // The lowest unused auto-session number (from 0), now marked used.
  int TakeAutoNumber();
  void ReturnAutoNumber(int number);

  std::vector<TTarnSession*> sessions_;  // registration order; [0] the default session
  std::unique_ptr<TTarnSession> defaultSession_;
  std::vector<bool> autoNumbers_;
  std::recursive_mutex lock_;
};

// The session list, created (with the default session) on first use and freed at program
// end.
TTarnSessionList& Sessions();
// The default session.
TTarnSession& DefaultSession();

class TTarnSession : public platform::TComponent {
 public:
  TTarnSession();
  ~TTarnSession() override;

  // ---- Published properties ----
  std::string EngineVersion() const { return std::string(kTarnEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  bool Active() const { return fileSession_ != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  // The engine session's private directory, read back in upper case.
  std::string PrivateDir() const;
  void SetPrivateDir(std::string_view directory);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(std::string_view name);
  // Whether SessionName is stored with the component (not for a session that names itself).
  bool StoresSessionName() const { return !autoSessionName_; }
  TTarnPasswordEvent OnPassword;
  TTarnSessionNotifyEvent OnStartup;

  // ---- Passwords of the engine session (each while the session is entered; a password
  // longer than 255 characters is cut) ----
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // ---- Databases ----
  // The database for `name` (a shared one of `owner`, else any of this session with that
  // name, else a new temporary one), connected, with one more user.
  TTarnDatabase& OpenDatabase(std::string_view name, platform::TComponent* owner);
  // One user less; a database without users and without KeepConnection is closed (a
  // temporary one is freed).
  void CloseDatabase(TTarnDatabase& database);
  // The database of this session with that name (without regard to case), or null.
  TTarnDatabase* FindDatabase(std::string_view name) const;
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TTarnDatabase& Databases(int index) const { return *databases_.at(index); }

  bool IsDefault() const { return isDefault_; }
  // The session's engine session; null while inactive.
  TFileSession* FileSession() const { return fileSession_; }

  // The answer to an engine file's password request: the OnPassword handler's Continue when
  // it is assigned (called with Continue false), else whether the password dialog closed
  // with OK. True makes the engine look for the password again.
  bool PasswordRequest();

  // Enters the session for a scope (activating it when needed): the session list's lock is
  // held and the session's engine session is current until the outermost scope ends.
  class TEnter {
   public:
    explicit TEnter(TTarnSession& session);
    ~TEnter();
    TEnter(const TEnter&) = delete;
    TEnter& operator=(const TEnter&) = delete;

   private:
    TTarnSession& session_;
  };

  void SetName(std::string_view name) override;

 protected:
  void Notification(platform::TComponent& component, platform::TOperation operation) override;

 private:
  friend class TTarnSessionList;
  friend class TTarnDatabase;

  // The default session, registered with the list that is being made.
  explicit TTarnSession(TTarnSessionList& list);

  void Activate();
  void Deactivate();
  void Enter();
  void Leave();
  void ApplyPrivateDir();
  void SetGeneratedName();
  void NameOwnedComponents();
  void AddDatabase(TTarnDatabase& database);
  void RemoveDatabase(TTarnDatabase& database);
  TTarnDatabase& CreateTemporaryDatabase(std::string_view name);
  void FreeTemporaryDatabase(TTarnDatabase& database);
  // Checks a name a database of this session is to take ("Database name %s already exists.");
  // a temporary database of that name without users is freed.
  void CheckDatabaseName(TTarnDatabase& database, std::string_view name);

  TFileSession* fileSession_ = nullptr;             // the engine's default session or own_
  std::unique_ptr<TFileSession> ownFileSession_;    // engine session of a non-default session
  std::vector<TTarnDatabase*> databases_;
  std::vector<std::unique_ptr<TTarnDatabase>> temporaries_;
  std::string sessionName_;
  std::string privateDir_;  // as set; applied on activation
  bool autoSessionName_ = false;
  bool keepConnections_ = true;
  bool isDefault_ = false;
  bool generatingName_ = false;
  bool registered_ = false;
  int autoNumber_ = -1;
  int enterCount_ = 0;  // guarded by the session list's lock
};

}  // namespace tarn
