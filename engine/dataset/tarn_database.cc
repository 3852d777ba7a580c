/*
 * Keeps a database's connection state and its place in a session's list. Connect binds a component
 * database to the session of its name, activates that session and stores a nonzero connection
 * value, which databases of the same name with shared handles take from one another. Disconnect
 * closes the listed datasets before it clears that value, and the destructor runs it before
 * leaving the session. The name, directory, session name and sharing can change just while the
 * database is closed and unused.
 */
#include "engine/dataset/tarn_database.h"

#include <algorithm>

#include "engine/dataset/tarn_messages.h"
#include "engine/dataset/tarn_session.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"

namespace tarn {

namespace {

// A name that is a path: it holds a drive or directory separator. On this platform "/" is the
// separator; the Windows forms ":" and "\" still count, as the tables' settings use them.
bool IsPathName(std::string_view name) {
  return name.find_first_of(":\\/") != std::string_view::npos;
}

}  // namespace

TTarnDatabase::TTarnDatabase() = default;

TTarnDatabase::~TTarnDatabase() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  if (session_ != nullptr) session_->RemoveDatabase(*this);
}

std::string TTarnDatabase::EngineVersion() const { return std::string(kTarnEngineVersion); }

void TTarnDatabase::CheckInactive() const {
  if (Connected() || refCount_ > 0) platform::DatabaseError(kDatabaseOpen);
}

void TTarnDatabase::SetConnected(bool connected) {
  if (connected) {
    Connect();
  } else {
    Disconnect();
  }
}

void TTarnDatabase::SetDatabaseName(std::string_view name) {
  if (name == databaseName_) return;
  CheckInactive();
  if (!temporary_ && IsPathName(name)) platform::DatabaseErrorFmt(kInvalidDatabaseName, {name});
  // The check comes before both the registration and the assignment, so a name refused here leaves
  // the old one in place. With no such session yet, BindSession makes the check at connect time.
  if (TTarnSession* session = Sessions().FindSession(sessionName_)) {
    session->CheckDatabaseName(*this, name);
    session->AddDatabase(*this);
  }
  databaseName_ = name;
}

void TTarnDatabase::SetDirectory(std::string_view directory) {
  if (directory == directory_) return;
  CheckInactive();
  directory_ = directory;
}

void TTarnDatabase::SetHandleShared(bool value) {
  if (value == handleShared_) return;
  CheckInactive();
  handleShared_ = value;
}

void TTarnDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // Turning the option off closes a database that no dataset uses at once; one in use stays open
  // here.
  if (!value && refCount_ == 0 && Connected()) Close();
}

void TTarnDatabase::SetSessionName(std::string_view name) {
  if (name == sessionName_) return;
  CheckInactive();
  sessionName_ = name;
}

std::string TTarnDatabase::GetDirectory() const {
  if (temporary_ && IsPathName(databaseName_)) return databaseName_;
  return directory_;
}

TTarnSession& TTarnDatabase::BindSession() {
  TTarnSession& session = Sessions().GetSession(sessionName_);
  if (session_ != &session) {
    // Checked before the old session is left, so a clash of names keeps the present registration.
    if (!databaseName_.empty()) session.CheckDatabaseName(*this, databaseName_);
    if (session_ != nullptr) session_->RemoveDatabase(*this);
    session.AddDatabase(*this);
  }
  return session;
}

void TTarnDatabase::Connect() {
  if (Connected()) return;
  // The event comes before the name check and the session lookup, so a handler can still set the
  // name, directory or session.
  if (BeforeConnect) BeforeConnect(*this);
  if (!temporary_ && databaseName_.empty()) platform::DatabaseError(kDatabaseNameMissing);
  TTarnSession& session = temporary_ ? *session_ : BindSession();
  session.SetActive(true);
  if (handleShared_) {
    for (TTarnDatabase* other : session.databases_) {
      if (other != this && other->Connected() && other->HandleShared() &&
          platform::SameText(other->DatabaseName(), databaseName_)) {
        connection_ = other->connection_;
        return;
      }
    }
  }
  TTarnSession::TEnter enter(session);
  // The object's own address serves as the value because it is never 0 and differs between living
  // databases.
  connection_ = reinterpret_cast<std::uintptr_t>(this);
}

void TTarnDatabase::Disconnect() {
  if (!Connected() && dataSets_.empty()) return;
  disconnecting_ = true;
  try {
    // Closing a dataset may take it off the list, so the loop looks at the last entry afresh each
    // time. An entry still there after its close is removed by hand, or the loop would not end.
    while (!dataSets_.empty()) {
      TTarnDBDataSet& dataSet = *dataSets_.back();
      dataSet.CloseDataset();
      // A dataset that still holds the database for another reason lets it go now.
      if (!dataSets_.empty() && dataSets_.back() == &dataSet) {
        dataSet.useReasons_ = 0;
        dataSet.database_ = nullptr;
        dataSets_.pop_back();
      }
    }
  } catch (...) {
    // If a dataset fails to close, the connection stays open and the remaining datasets stay
    // listed, so Disconnect can be called again.
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  connection_ = 0;
  refCount_ = 0;
}

void TTarnDatabase::AddDataSet(TTarnDBDataSet& dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), &dataSet) == dataSets_.end()) {
    dataSets_.push_back(&dataSet);
  }
}

void TTarnDatabase::RemoveDataSet(TTarnDBDataSet& dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), &dataSet), dataSets_.end());
}

}  // namespace tarn
