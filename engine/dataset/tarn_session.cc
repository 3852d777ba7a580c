/*
 * Registers sessions in one list, takes each from inactive to active and back, and hands out
 * databases by name with a count of their users. Most work on the engine runs inside an entry,
 * which takes the list's lock, activates the session on demand and makes its engine session
 * current. The default session brings the engine up and takes it down, so another session
 * activates it first, and its own deactivation first ends the rest. Opening a database by name may
 * create a temporary one, which the session owns until its release or the session's end.
 */
#include "engine/dataset/tarn_session.h"

#include <algorithm>
#include <cctype>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/dataset/tarn_database.h"
#include "engine/dataset/tarn_messages.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"

namespace tarn {

namespace {

// Borrowed, not owned; null means that password requests are answered with false.
TPasswordDialog* installedDialog = nullptr;

std::string UpperCase(std::string text) {
  // std::toupper is undefined for negative values, so each byte passes through unsigned char
  // first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void SetPasswordDialog(TPasswordDialog* dialog) { installedDialog = dialog; }

bool ShowPasswordDialog(TTarnSession& session) {
  return installedDialog != nullptr && installedDialog->Execute(session);
}

// ---- Session list --------------------------------------------------------------------------

TTarnSessionList::TTarnSessionList() {
  // The engine's state must outlive this list, whose end shuts the engine down.
  EngineInitialized();
  // The public constructor would call Sessions(), whose static object is still under construction
  // here, so the list passes itself in.
  defaultSession_.reset(new TTarnSession(*this));
  // Set directly because SetSessionName would look through Sessions() for duplicates, which cannot
  // be called yet.
  defaultSession_->sessionName_ = kDefaultSessionName;
}

TTarnSessionList::~TTarnSessionList() {
  // Component sessions belong to their owners; the list lets them go, last first.
  while (sessions_.size() > 1) {
    TTarnSession& session = *sessions_.back();
    try {
      // A failure goes to the application's handler, so the remaining sessions are still let go.
      session.SetActive(false);
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
    // The session may be destroyed after the list; the cleared flag keeps its destructor from
    // calling back into it.
    session.registered_ = false;
    sessions_.pop_back();
  }
  // By now sessions_ holds just this session, so its deactivation finds no other to close before
  // the engine ends.
  defaultSession_.reset();
}

void TTarnSessionList::Add(TTarnSession& session) {
  // True for the first session alone: defaultSession_ is still null while the list's constructor
  // creates it.
  session.isDefault_ = sessions_.empty() && defaultSession_ == nullptr;
  sessions_.push_back(&session);
  session.registered_ = true;
}

void TTarnSessionList::Remove(TTarnSession& session) {
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), &session), sessions_.end());
  session.registered_ = false;
}

int TTarnSessionList::TakeAutoNumber() {
  // Numbers given back are used again, lowest first: with 0 and 2 in use the result is 1, with 0
  // and 1 in use the vector grows and the result is 2.
  auto free = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
  if (free == autoNumbers_.end()) {
    autoNumbers_.push_back(true);
    return static_cast<int>(autoNumbers_.size()) - 1;
  }
  *free = true;
  return static_cast<int>(free - autoNumbers_.begin());
}

void TTarnSessionList::ReturnAutoNumber(int number) {
  // The range test also lets through the -1 of a session without a number, which changes nothing.
  if (number >= 0 && number < static_cast<int>(autoNumbers_.size())) autoNumbers_[number] = false;
}

TTarnSession* TTarnSessionList::FindSession(std::string_view name) const {
  if (name.empty()) return sessions_.empty() ? nullptr : sessions_.front();
  for (TTarnSession* session : sessions_) {
    if (platform::SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TTarnSession& TTarnSessionList::GetSession(std::string_view name) const {
  TTarnSession* session = FindSession(name);
  if (session == nullptr) platform::DatabaseErrorFmt(kInvalidSessionName, {name});
  return *session;
}

TTarnSessionList& Sessions() {
  static TTarnSessionList list;
  return list;
}

TTarnSession& DefaultSession() { return Sessions().DefaultSession(); }

// ---- Session -------------------------------------------------------------------------------

TTarnSession::TTarnSession() { Sessions().Add(*this); }

TTarnSession::TTarnSession(TTarnSessionList& list) { list.Add(*this); }

TTarnSession::~TTarnSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  // Component databases outlive the session, so their back pointers are cleared before the list is
  // dropped.
  for (TTarnDatabase* database : databases_) database->session_ = nullptr;
  databases_.clear();
  temporaries_.clear();
  // The number goes back only while the session is registered, since otherwise the list may
  // already be gone.
  if (autoNumber_ >= 0 && registered_) Sessions().ReturnAutoNumber(autoNumber_);
  if (registered_ && !isDefault_) Sessions().Remove(*this);
}

void TTarnSession::SetActive(bool active) {
  if (active == Active()) return;
  // The mutex is recursive because activation comes back here for the default session and enters
  // the session again for the private directory.
  std::lock_guard<std::recursive_mutex> guard(Sessions().Lock());
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TTarnSession::Activate() {
  // Runs while the session is still inactive, so the handler can supply the session name that the
  // next line demands.
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) platform::DatabaseError(kSessionNameMissing);
  // The engine is initialized by the default session, so that one must be active before another
  // engine session is created.
  if (!isDefault_) DefaultSession().SetActive(true);
  if (isDefault_) {
    InitializeEngine();
    fileSession_ = DefaultFileSession();
  } else {
    ownFileSession_ = CreateFileSession();
    fileSession_ = ownFileSession_.get();
  }
  try {
    ApplyPrivateDir();
  } catch (...) {
    // A private directory that cannot be applied undoes the activation, so the session does not
    // stay half open.
    Deactivate();
    throw;
  }
}

void TTarnSession::Deactivate() {
  if (fileSession_ == nullptr) return;
  // The databases closed below work on the current engine session, which may belong to another
  // session at this point.
  SetCurrentFileSession(fileSession_);
  if (isDefault_) {
    // The engine goes down with the default session: every other session goes first.
    for (size_t i = Sessions().sessions_.size(); i-- > 0;) {
      TTarnSession* other = Sessions().sessions_[i];
      // Each of these ends by making the engine's default session current, which is this session's
      // own, so the closing below can go on.
      if (other != this) other->SetActive(false);
    }
  }
  while (!temporaries_.empty()) FreeTemporaryDatabase(*temporaries_.back());
  for (size_t i = databases_.size(); i-- > 0;) {
    // Closing one database may shorten the list: if it drops from 3 to 1 entries after index 2,
    // index 1 is skipped and index 0 still closes.
    if (i < databases_.size()) databases_[i]->Close();
  }
  if (isDefault_) {
    fileSession_ = nullptr;
    FinalizeEngine();
  } else {
    fileSession_ = nullptr;
    ownFileSession_.reset();
    // The engine session just freed must not remain the current one.
    SetCurrentFileSession(DefaultFileSession());
  }
}

void TTarnSession::Enter() {
  std::recursive_mutex& lock = Sessions().Lock();
  lock.lock();
  try {
    if (enterCount_ == 0) {
      if (!Active()) Activate();
      SetCurrentFileSession(fileSession_);
    }
  } catch (...) {
    // When Enter throws, the TEnter constructor fails and its destructor does not run, so the lock
    // has to be released here.
    lock.unlock();
    throw;
  }
  ++enterCount_;
}

void TTarnSession::Leave() {
  // Counted down before the unlock because the lock guards the count.
  --enterCount_;
  Sessions().Lock().unlock();
}

TTarnSession::TEnter::TEnter(TTarnSession& session) : session_(session) { session_.Enter(); }

TTarnSession::TEnter::~TEnter() { session_.Leave(); }

// ---- Properties ----------------------------------------------------------------------------

std::string TTarnSession::PrivateDir() const {
  // While active the engine's value counts, otherwise the stored one; privateDir_ itself keeps the
  // case it was given.
  return UpperCase(fileSession_ != nullptr ? fileSession_->PrivateDirectory : privateDir_);
}

void TTarnSession::SetPrivateDir(std::string_view directory) {
  privateDir_ = ShortString(directory);
  if (!Active()) return;
  TEnter enter(*this);
  ApplyPrivateDir();
}

void TTarnSession::ApplyPrivateDir() {
  // An empty setting is still passed on when the engine has a directory, so that clearing the
  // property takes effect.
  if (privateDir_.empty() && fileSession_->PrivateDirectory.empty()) return;
  TEnter enter(*this);
  SetPrivateDirectory(privateDir_);
}

void TTarnSession::SetSessionName(std::string_view name) {
  // generatingName_ lets SetGeneratedName through, while a direct call on a self-naming session is
  // refused.
  if (autoSessionName_ && !generatingName_) {
    platform::DatabaseError(kAutoSessionActive);
  }
  if (Active()) platform::DatabaseError(kSessionActive);
  // The comparison is exact, so changing "Main" to "MAIN" goes on; the duplicate test then skips
  // this session.
  if (name == sessionName_) return;
  if (!name.empty()) {
    for (TTarnSession* other : Sessions().sessions_) {
      if (other != this && platform::SameText(other->SessionName(), name)) {
        platform::DatabaseErrorFmt(kDuplicateSessionName, {name});
      }
    }
  }
  sessionName_ = name;
}

void TTarnSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (Active()) platform::DatabaseError(kSessionActive);
  if (!value) {
    Sessions().ReturnAutoNumber(autoNumber_);
    autoNumber_ = -1;
    autoSessionName_ = false;
    return;
  }
  // The siblings are checked before a number is taken, so a refusal leaves nothing to undo.
  if (platform::TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TTarnSession*>(&owner->Components(i));
      if (other != nullptr && other != this) platform::DatabaseError(kAutoSessionExclusive);
    }
  }
  autoNumber_ = Sessions().TakeAutoNumber();
  autoSessionName_ = true;
  try {
    SetGeneratedName();
  } catch (...) {
    // A refused name gives the number back and restores the state from before the call.
    Sessions().ReturnAutoNumber(autoNumber_);
    autoNumber_ = -1;
    autoSessionName_ = false;
    throw;
  }
}

void TTarnSession::SetName(std::string_view name) {
  platform::TComponent::SetName(name);
  if (autoSessionName_) SetGeneratedName();
}

// "%s_%d": the component's name and the auto-session number + 1; every dataset and database
// of the same owner follows the new name.
void TTarnSession::SetGeneratedName() {
  generatingName_ = true;
  try {
    // Component "Session1" with number 0 becomes "Session1_1".
    SetSessionName(Name() + "_" + std::to_string(autoNumber_ + 1));
  } catch (...) {
    generatingName_ = false;
    throw;
  }
  generatingName_ = false;
  NameOwnedComponents();
}

void TTarnSession::NameOwnedComponents() {
  platform::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent& component = owner->Components(i);
    if (auto* dataSet = dynamic_cast<TTarnDBDataSet*>(&component)) {
      dataSet->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TTarnDatabase*>(&component)) {
      database->SetSessionName(sessionName_);
    }
  }
}

void TTarnSession::Notification(platform::TComponent& component, platform::TOperation operation) {
  platform::TComponent::Notification(component, operation);
  if (operation != platform::opInsert || !autoSessionName_ || &component == this) return;
  // Two components without an owner would compare equal, hence the separate null test.
  if (component.Owner() != Owner() || Owner() == nullptr) return;
  if (dynamic_cast<TTarnSession*>(&component) != nullptr) {
    platform::DatabaseError(kAutoSessionExists, this);
  }
  if (auto* dataSet = dynamic_cast<TTarnDBDataSet*>(&component)) {
    dataSet->SetSessionName(sessionName_);
  } else if (auto* database = dynamic_cast<TTarnDatabase*>(&component)) {
    database->SetSessionName(sessionName_);
  }
}

// ---- Passwords -----------------------------------------------------------------------------

void TTarnSession::AddPassword(std::string_view password) {
  // Entering activates an inactive session, so fileSession_ is set on the next line.
  TEnter enter(*this);
  fileSession_->AddPassword(ShortString(password));
}

void TTarnSession::RemovePassword(std::string_view password) {
  TEnter enter(*this);
  fileSession_->RemovePassword(ShortString(password));
}

void TTarnSession::RemoveAllPasswords() {
  TEnter enter(*this);
  fileSession_->RemoveAllPasswords();
}

bool TTarnSession::PasswordRequest() {
  if (OnPassword) {
    bool continueOpen = false;
    OnPassword(*this, continueOpen);
    return continueOpen;
  }
  return ShowPasswordDialog(*this);
}

// ---- Databases -----------------------------------------------------------------------------

TTarnDatabase* TTarnSession::FindDatabase(std::string_view name) const {
  // Shared databases may have the same name; the one registered first is returned.
  for (TTarnDatabase* database : databases_) {
    if (platform::SameText(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TTarnDatabase& TTarnSession::OpenDatabase(std::string_view name, platform::TComponent* owner) {
  TEnter enter(*this);
  TTarnDatabase* database = nullptr;
  for (TTarnDatabase* candidate : databases_) {
    if (candidate->HandleShared() && candidate->Owner() == owner &&
        platform::SameText(candidate->DatabaseName(), name)) {
      database = candidate;
      break;
    }
  }
  if (database == nullptr) database = FindDatabase(name);
  bool created = false;
  if (database == nullptr) {
    database = &CreateTemporaryDatabase(name);
    // Remembered so that a failed open frees a database made here but leaves an existing one in
    // place.
    created = true;
  }
  try {
    database->Open();
  } catch (...) {
    if (created) FreeTemporaryDatabase(*database);
    throw;
  }
  // Counted after the open succeeded; each such user is given back through CloseDatabase.
  ++database->refCount_;
  return *database;
}

void TTarnSession::CloseDatabase(TTarnDatabase& database) {
  if (database.refCount_ > 0) --database.refCount_;
  // With two users the first close leaves the count at 1 and returns here; the second reaches 0
  // and goes on unless the connection is kept or is already being closed.
  if (database.refCount_ > 0 || database.KeepConnection() || database.disconnecting_) return;
  if (database.Temporary()) {
    if (!database.IsDestroying()) FreeTemporaryDatabase(database);
  } else {
    database.Close();
  }
}

TTarnDatabase& TTarnSession::CreateTemporaryDatabase(std::string_view name) {
  auto database = std::make_unique<TTarnDatabase>();
  database->temporary_ = true;
  database->databaseName_ = name;
  database->sessionName_ = sessionName_;
  // Copied at creation: a later SetKeepConnections does not reach this database. When true, it
  // stays open after its last user.
  database->keepConnection_ = keepConnections_;
  database->session_ = this;
  TTarnDatabase& result = *database;
  databases_.push_back(&result);
  temporaries_.push_back(std::move(database));
  return result;
}

void TTarnSession::FreeTemporaryDatabase(TTarnDatabase& database) {
  auto it = std::find_if(temporaries_.begin(), temporaries_.end(),
                         [&](const auto& owned) { return owned.get() == &database; });
  if (it == temporaries_.end()) return;
  // Ownership moves out of the list before closing, so a nested call for the same database finds
  // nothing to free.
  std::unique_ptr<TTarnDatabase> owned = std::move(*it);
  temporaries_.erase(it);
  owned->Close();
  // Must come before owned goes out of scope, or databases_ would keep a pointer to a freed
  // object.
  RemoveDatabase(*owned);
}

void TTarnSession::AddDatabase(TTarnDatabase& database) {
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end()) {
    databases_.push_back(&database);
  }
  database.session_ = this;
}

void TTarnSession::RemoveDatabase(TTarnDatabase& database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), &database), databases_.end());
  // The database may already belong to another session, whose pointer must stay.
  if (database.session_ == this) database.session_ = nullptr;
}

void TTarnSession::CheckDatabaseName(TTarnDatabase& database, std::string_view name) {
  // Two databases may have one name when both share their handles; other pairs clash.
  auto clashes = [&](const TTarnDatabase* other) {
    return other != &database && platform::SameText(other->DatabaseName(), name) &&
           !(other->HandleShared() && database.HandleShared());
  };
  // Freeing a database changes databases_ and invalidates the iterator, so the search starts
  // again; each pass removes one, which ends the loop.
  for (;;) {
    auto it = std::find_if(databases_.begin(), databases_.end(), clashes);
    if (it == databases_.end()) return;
    if (!(*it)->Temporary() || (*it)->UserCount() > 0) {
      platform::DatabaseErrorFmt(kDuplicateDatabaseName, {name});
    }
    FreeTemporaryDatabase(**it);
  }
}

}  // namespace tarn
