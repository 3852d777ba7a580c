// TTarnDatabase: a directory of tables, as the datasets of one session see it. A dataset
// names its database by DatabaseName; when no database component of that name exists, the
// session makes a temporary database on demand whose name is the directory itself (so the
// DatabaseName ".\" or "/data/tables" works without any database component).
//
// Invariants:
//  - a database belongs to exactly one session's database list while it is registered;
//  - Connected() exactly when the connection value is not 0; the user count and the dataset
//    list are empty while closed;
//  - a temporary database is owned by its session and has no component owner;
//  - a component database's DatabaseName contains neither ":" nor "\".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"

namespace tarn {

class TTarnDatabase;
class TTarnDBDataSet;
class TTarnSession;

using TTarnDatabaseNotifyEvent = std::function<void(TTarnDatabase& sender)>;

class TTarnDatabase : public platform::TComponent {
 public:
  TTarnDatabase();
  ~TTarnDatabase() override;

  // ---- Published properties ----
  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view) {}
  bool Connected() const { return connection_ != 0; }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(std::string_view directory);
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool value);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  // The session's name; a new component database takes the owning auto-session's or the
  // default session's name.
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(std::string_view name);
  TTarnDatabaseNotifyEvent BeforeConnect;

  // The directory of the tables: for a temporary database whose name contains ":" or "\"
  // the name itself, else Directory().
  std::string GetDirectory() const;

  bool Temporary() const { return temporary_; }
  // The session the database is registered with (null before it first finds one).
  TTarnSession* Session() const { return session_; }
  int UserCount() const { return refCount_; }
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TTarnDBDataSet& DataSets(int index) const { return *dataSets_.at(index); }

 private:
  friend class TTarnSession;
  friend class TTarnDBDataSet;

  void Connect();
  void Disconnect();
  void CheckInactive() const;
  // Registers with the session of SessionName (GetSession), leaving any other one.
  TTarnSession& BindSession();
  void AddDataSet(TTarnDBDataSet& dataSet);
  void RemoveDataSet(TTarnDBDataSet& dataSet);

  TTarnSession* session_ = nullptr;
  std::string databaseName_;
  std::string directory_;
  std::string sessionName_;
  bool handleShared_ = false;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool disconnecting_ = false;  // closing its datasets: releasing them frees nothing
  int refCount_ = 0;
  std::uintptr_t connection_ = 0;  // 0 closed; shared handles carry the same value
  std::vector<TTarnDBDataSet*> dataSets_;
};

}  // namespace tarn
