// `tarn repair TABLE [--dry-run] [--password-stdin]`: rebuilds a damaged table from its data
// file's record slots (TDataFile::RepairTable) and prints what it did as one JSON object:
//   {"table": "...", "dryRun": false, "journal": "rolled back",
//    "header": [{"item": "NextRecordNumber", "was": 5, "now": 6}, ...],
//    "dropped": [{"recno": 3, "recordid": 7, "reason": "..."}, ...],
//    "changed": [{"recno": 2, "recordid": 4, "field": "Notes", "reason": "..."}, ...],
//    "trailingBytes": 0,
//    "kept": {"slots": 6, "live": 4, "deleted": 2, "blobs": 3, "blobBytes": 1200},
//    "indexes": ["Primary", "ByTitle"], "backups": [".../T.DBK", ".../T.IBK", ".../T.BBK"]}
// A change that concerns a whole record (its RecordLink or RecordID) has no "field". "journal"
// is there only when a writer that died left a journal: a repair rolls it back first.
//
// The table must not be in use by another program. The old files stay as backups; with
// --dry-run the table's files are only read (the rebuild runs in a temporary directory, which
// is removed) and the report says what a repair would do. Exit status 0 when the repair (or
// the dry run) went through, 1 when the table cannot be repaired; its files are then as they
// were.
#include <iostream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file_repair.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "repair TABLE [--dry-run] [--password-stdin]";

using TReport = tarn::TDataFile::TRepairReport;

void WriteRecordChanges(tarntool::TJsonWriter& json, const std::vector<TReport::TRecordChange>& changes) {
  json.BeginArray();
  for (const TReport::TRecordChange& change : changes) {
    json.BeginObject();
    json.Key("recno"), json.Number(static_cast<int64_t>(change.RecordNumber));
    json.Key("recordid"), json.Number(static_cast<int64_t>(change.RecordID));
    if (!change.Field.empty()) json.Key("field"), json.String(tarntool::Latin1ToUtf8(change.Field));
    json.Key("reason"), json.String(tarntool::Latin1ToUtf8(change.Reason));
    json.EndObject();
  }
  json.EndArray();
}

std::string ReportJson(const std::string& table, const TReport& report) {
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("table"), json.String(tarntool::FileNameToUtf8(table));
  json.Key("dryRun"), json.Bool(report.DryRun);
  json.Key("header");
  json.BeginArray();
  for (const TReport::THeaderChange& change : report.HeaderChanges) {
    json.BeginObject();
    json.Key("item"), json.String(change.Item);
    json.Key("was"), json.Number(change.Was);
    json.Key("now"), json.Number(change.Now);
    json.EndObject();
  }
  json.EndArray();
  json.Key("dropped"), WriteRecordChanges(json, report.Dropped);
  json.Key("changed"), WriteRecordChanges(json, report.Changed);
  json.Key("trailingBytes"), json.Number(report.TrailingBytes);
  if (!report.Journal.empty()) json.Key("journal"), json.String(report.Journal);
  json.Key("kept");
  json.BeginObject();
  json.Key("slots"), json.Number(static_cast<int64_t>(report.Slots));
  json.Key("live"), json.Number(static_cast<int64_t>(report.LiveRecords));
  json.Key("deleted"), json.Number(static_cast<int64_t>(report.DeletedSlots));
  json.Key("blobs"), json.Number(static_cast<int64_t>(report.BlobValues));
  json.Key("blobBytes"), json.Number(report.BlobBytes);
  json.EndObject();
  json.Key("indexes");
  json.BeginArray();
  for (const std::string& name : report.Indexes) json.String(tarntool::Latin1ToUtf8(name));
  json.EndArray();
  json.Key("backups");
  json.BeginArray();
  for (const std::string& name : report.Backups) json.String(tarntool::FileNameToUtf8(name));
  json.EndArray();
  json.EndObject();
  return json.Text();
}

int RunRepair(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kUsage);
  bool dryRun = false;
  for (const std::string& option : arguments.Rest) {
    if (option != "--dry-run") throw tarntool::UsageError{kUsage};
    dryRun = true;
  }
  tarn::TEngineScope engine;
  if (arguments.PasswordFromStdin) {
    std::string password = tarntool::ReadPasswordLine();
    if (!password.empty()) tarn::GetCurrentFileSession()->AddPassword(tarn::ShortString(password));
  }
  tarn::TDataFile file;
  file.SetFileName(file.MapFileName(arguments.Table));
  file.SetExclusive(true);
  file.SetReadOnly(dryRun);
  TReport report = file.RepairTable(dryRun);
  std::cout << ReportJson(tarn::ResolveFileNameCase(file.FileName()), report) << '\n';
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(repair, "repair", kUsage, RunRepair);
