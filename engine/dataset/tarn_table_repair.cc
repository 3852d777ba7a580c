// Repairing a table through its cursor: the engine rebuilds the closed table, with the
// cursor's repair progress and log events and the session's passwords.
#include "engine/dataset/tarn_table.h"

namespace tarn {

namespace {

std::string LogLine(const TDataFile::TRepairReport::TRecordChange& change, const char* what) {
  std::string line = "record " + std::to_string(change.RecordNumber) + " (RecordID " +
                     std::to_string(change.RecordID) + ")";
  if (!change.Field.empty()) line += " field " + change.Field;
  return line + " " + what + ": " + change.Reason;
}

}  // namespace

TDataFile::TRepairReport TTarnTable::RepairTable(bool dryRun) {
  CheckInactive();
  TDatabaseUse use(*this, duTableCreation);
  std::unique_ptr<TDataFile> handle = NewTableHandle();
  handle->SetReadOnly(dryRun);
  handle->SetExclusive(true);
  TDataFile::TProgressEvent progress;
  if (OnRepairProgress) {
    progress = [this](int32_t recordNumber, int percent) { OnRepairProgress(*this, recordNumber, percent); };
  }
  TTarnSession& session = DBSession();
  TTarnSession::TEnter enter(session);
  handle->SetPasswordCallback([&session] { return session.PasswordRequest(); });
  TDataFile::TRepairReport report = handle->RepairTable(dryRun, progress);
  if (OnRepairLog) {
    for (const auto& change : report.Dropped) OnRepairLog(*this, LogLine(change, "dropped"));
    for (const auto& change : report.Changed) OnRepairLog(*this, LogLine(change, "changed"));
  }
  indexDefs_.SetUpdated(false);
  return report;
}

}  // namespace tarn
