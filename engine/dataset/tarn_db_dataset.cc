// TTarnDBDataSet: the binding of a cursor to its database while any reason needs it.
#include "engine/dataset/tarn_messages.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"

namespace tarn {

// Binds a dataset to a database through a bit set of reasons: the first reason opens the database
// through the session and registers the dataset, and dropping the last one unregisters it and
// closes the database there. Opening a cursor adds a reason and closing it drops it, while
// TDatabaseUse holds one for a scope. Destruction closes the cursor first, then lets go of a
// database still bound; exceptions caught on the way are handed to HandleApplicationException,
// since a destructor must not throw.
TTarnDBDataSet::~TTarnDBDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  if (database_ != nullptr) {
    TTarnDatabase* database = database_;
    database_ = nullptr;
    useReasons_ = 0;
    database->RemoveDataSet(*this);
    if (TTarnSession* session = database->Session()) {
      try {
        session->CloseDatabase(*database);
      } catch (...) {
        HandleApplicationException(std::current_exception());
      }
    }
  }
}

void TTarnDBDataSet::SetDatabaseName(std::string_view name) {
  if (name == databaseName_) return;
  if (Active() || DatabaseInUse()) platform::DatabaseError(kDatabaseOpen);
  databaseName_ = name;
}

void TTarnDBDataSet::SetSessionName(std::string_view name) {
  if (name == sessionName_) return;
  CheckInactive();
  sessionName_ = name;
}

TTarnSession& TTarnDBDataSet::DBSession() const { return Sessions().GetSession(sessionName_); }

std::string TTarnDBDataSet::Directory() const {
  return database_ != nullptr ? database_->GetDirectory() : std::string();
}

void TTarnDBDataSet::SetDatabaseUse(TDatabaseUseReason reason, bool on) {
  // One bit per reason, so a reason of value 2 gives the mask 4. Setting a reason twice counts
  // once, and a single release drops it.
  const auto bit = static_cast<uint8_t>(1u << reason);
  if (on) {
    if ((useReasons_ & bit) != 0) return;
    if (useReasons_ == 0) {
      TTarnSession& session = DBSession();
      TTarnDatabase& database = session.OpenDatabase(databaseName_, Owner());
      database_ = &database;
      database.AddDataSet(*this);
    }
    // Recorded only after the open succeeded: if OpenDatabase throws, the reason stays unset and a
    // later call tries again.
    useReasons_ |= bit;
    return;
  }
  if ((useReasons_ & bit) == 0) return;
  useReasons_ = static_cast<uint8_t>(useReasons_ & ~bit);
  if (useReasons_ != 0 || database_ == nullptr) return;
  TTarnDatabase* database = database_;
  database_ = nullptr;
  database->RemoveDataSet(*this);
  if (TTarnSession* session = database->Session()) session->CloseDatabase(*database);
}

TTarnDBDataSet::TDatabaseUse::TDatabaseUse(TTarnDBDataSet& dataSet, TDatabaseUseReason reason)
    : dataSet_(dataSet), reason_(reason) {
  dataSet_.SetDatabaseUse(reason_, true);
}

TTarnDBDataSet::TDatabaseUse::~TDatabaseUse() {
  try {
    dataSet_.SetDatabaseUse(reason_, false);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

void TTarnDBDataSet::OpenCursor(bool infoQuery) {
  const TDatabaseUseReason reason = infoQuery ? duFieldDefs : duCursor;
  SetDatabaseUse(reason, true);
  try {
    TTarnDataSet::OpenCursor(infoQuery);
  } catch (...) {
    // The base class failed to open, so the reason taken above is given back before the error
    // passes on.
    SetDatabaseUse(reason, false);
    throw;
  }
}

void TTarnDBDataSet::CloseCursor() {
  // Released on scope exit, hence after the base class has closed the cursor, even when that
  // throws. Both reasons can be dropped blindly because releasing an unset one does nothing.
  struct TRelease {
    TTarnDBDataSet& dataSet;
    ~TRelease() {
      try {
        dataSet.SetDatabaseUse(duCursor, false);
        dataSet.SetDatabaseUse(duFieldDefs, false);
      } catch (...) {
        HandleApplicationException(std::current_exception());
      }
    }
  } release{*this};
  TTarnDataSet::CloseCursor();
}

}  // namespace tarn
