// Writers on damaged tables: a table from the input (see damaged_table.h) is opened for
// writing through TDataFile, then appends, updates and deletes are made on it, by record
// number and through the cursor. Each change is either refused with an engine error or
// made; after the changes the table is closed and `tarn verify` runs on it.
//
// What must hold: nothing crashes or hangs, and a table that verified before the changes
// still verifies after them, whether they were made or refused. With TARN_FUZZ_DAMAGE_GROWS
// set, a damaged table must also gain no kind of problem it did not have (a change that goes
// ahead on a damaged chain, page or header and spreads the damage is then a finding).
//
// The bytes after the files steer the run:
//   byte 0    bit 0 open exclusively, bit 1 strict change detection
//   then up to 8 changes of 4 bytes each: kind, record number, two value bytes
//     kind % 5: 0 append, 1 update by number, 2 delete by number, 3 update the cursor's
//     record, 4 delete the cursor's record (the cursor walks the record number's count of
//     records forward from the first)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/text_conversions.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "fuzz/damaged_table.h"

TARN_FUZZ_COMMAND_LIST

namespace {

constexpr size_t kMaxChanges = 8;

const tarnfuzz::TFuzzDirectory& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarn_damaged_write_fuzz");
  return directory;
}

// New values for the fields a user would set: texts, numbers, flags and BLOB values; the
// other fields keep what they hold.
void SetValues(tarn::TDataFile& table, std::vector<uint8_t>& image, uint8_t a, uint8_t b) {
  for (const tarn::TFieldDescriptor& field : table.FieldDescriptors()) {
    try {
      switch (field.FieldType) {
        case tarn::kTypeString:
          tarn::WriteFieldValue(field, image, std::string(1 + a % 5, static_cast<char>('a' + b % 26)));
          break;
        case tarn::kTypeSmallint:
        case tarn::kTypeWord:
          tarn::WriteFieldValue(field, image, int64_t{a});
          break;
        case tarn::kTypeInteger:
          if (field.FieldSubType != tarn::kSubAutoInc)
            tarn::WriteFieldValue(field, image, int64_t{a} * 256 + b);
          break;
        case tarn::kTypeBoolean:
          tarn::WriteFieldValue(field, image, (b & 1) != 0);
          break;
        case tarn::kTypeBlob: {
          const std::vector<uint8_t> bytes(static_cast<size_t>(b) * 7, a);
          table.SetBlobValue(field.FieldNumber, image, bytes);
          break;
        }
        default:
          break;
      }
    } catch (const tarn::ETarnEngineError&) {
      // A value the field refuses; the others are still set.
    }
  }
}

// The cursor's record after `steps` records from the first.
bool StandOnRecord(tarn::TDataFile& table, uint8_t steps, std::vector<uint8_t>& image) {
  table.GotoFirst();
  int result = 0;
  for (int i = 0; i <= steps % 8 && result == 0; ++i) result = table.ReadNext(image.data());
  return result == 0;
}

// A caller that gives up a record image after a refused change closes the BLOB values pending
// in it, as the table cursor does when the edit is cancelled; else the next change would store
// them as chains of its own record.
void ClosePendingBlobs(tarn::TDataFile& table, std::vector<uint8_t>& image) noexcept {
  if (image.empty()) return;
  for (int f = 1; f <= table.FieldCount(); ++f) {
    if (!table.GetFieldDescriptor(f).IsBlob() || !table.IsBlobFieldOpen(f, image.data())) continue;
    table.CloseBlobField(f, image.data());
  }
}

void ChangeImage(tarn::TDataFile& table, const uint8_t* change, std::vector<uint8_t>& image);

void Change(tarn::TDataFile& table, const uint8_t* change) {
  std::vector<uint8_t> image;
  try {
    ChangeImage(table, change, image);
  } catch (...) {
    ClosePendingBlobs(table, image);
    throw;
  }
}

void ChangeImage(tarn::TDataFile& table, const uint8_t* change, std::vector<uint8_t>& image) {
  const uint8_t kind = change[0] % 5;
  const int32_t recordNumber = change[1];
  switch (kind) {
    case 0:
      table.InitRecord(image);
      SetValues(table, image, change[2], change[3]);
      table.AppendRecord(image);
      break;
    case 1:
      image = table.ReadRecord(recordNumber);
      SetValues(table, image, change[2], change[3]);
      table.UpdateRecord(recordNumber, image, true);
      break;
    case 2:
      table.DeleteRecord(recordNumber);
      break;
    case 3:
      image.resize(table.RecordImageSize());
      if (!StandOnRecord(table, change[1], image)) return;
      table.ReadCurrent(image.data(), true);
      SetValues(table, image, change[2], change[3]);
      table.UpdateRecord(image, true, true);
      break;
    case 4:
      image.resize(table.RecordImageSize());
      if (!StandOnRecord(table, change[1], image)) return;
      table.DeleteRecord(true);
      break;
  }
}

// The problems of a verify report, one text each, with every run of digits as "#": a change
// may rightly move a count or number that was wrong before (a damaged record count is still
// off by the same), which is no new problem.
std::string WithoutNumbers(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) {
      out += c;
    } else if (out.empty() || out.back() != '#') {
      out += '#';
    }
  }
  return out;
}

std::set<std::string> Problems(const std::string& report) {
  std::set<std::string> problems;
  const size_t start = report.find("\"problems\": [");
  const size_t end = report.find("], \"tables\"");
  if (start == std::string::npos || end == std::string::npos || end < start) return problems;
  // The texts between the list's first and last quote, split at each "\", \"".
  std::string list = report.substr(start + 13, end - start - 13);
  if (list.size() < 2 || list.front() != '"' || list.back() != '"') return problems;
  list = list.substr(1, list.size() - 2);
  size_t at = 0;
  while (at <= list.size()) {
    size_t next = list.find("\", \"", at);
    if (next == std::string::npos) next = list.size();
    problems.insert(WithoutNumbers(list.substr(at, next - at)));
    at = next + 4;
  }
  return problems;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool damageMustNotGrow = std::getenv("TARN_FUZZ_DAMAGE_GROWS") != nullptr;
  Directory().Clear();
  std::span<const uint8_t> steering;
  if (!tarnfuzz::WriteTableFiles(Directory(), "Fuzz", {data, size}, steering)) return 0;
  const std::string table = Directory().File("Fuzz");
  tarn::TEngineScope engine;
  tarn::GetCurrentFileSession()->AddPassword("fuzz");
  tarnfuzz::TVerifyOutcome before;
  try {
    before = tarnfuzz::RunVerify(table);
  } catch (const tarn::ETarnEngineError&) {
  }

  const uint8_t mode = steering.empty() ? 0 : steering[0];
  bool attempted = false;
  try {
    tarn::TDataFile file;
    file.SetFileName(table);
    file.SetExclusive((mode & 1) != 0);
    file.SetStrictChangeDetection((mode & 2) != 0);
    file.OpenTable();
    for (size_t i = 0; i < kMaxChanges && 1 + 4 * (i + 1) <= steering.size(); ++i) {
      attempted = true;
      try {
        Change(file, steering.data() + 1 + 4 * i);
      } catch (const tarn::ETarnEngineError&) {
      } catch (const platform::EConvertError&) {
        // A damaged default text of a field, met when a new record is made.
      }
    }
    file.CloseTable();
  } catch (const tarn::ETarnEngineError&) {
  }
  // A refused change must leave the table as it was, so the check follows every attempt.
  if (!attempted) return 0;

  tarnfuzz::TVerifyOutcome after;
  try {
    after = tarnfuzz::RunVerify(table);
  } catch (const tarn::ETarnEngineError&) {
  }
  if (before.Sound() && !after.Sound()) {
    std::fprintf(stderr, "a sound table no longer verifies after the changes:\n%s\n", after.Report.c_str());
    std::abort();
  }
  if (damageMustNotGrow && !before.Sound()) {
    const std::set<std::string> old = Problems(before.Report);
    for (const std::string& problem : Problems(after.Report)) {
      if (!old.contains(problem)) {
        std::fprintf(stderr, "the changes added a problem to a damaged table: %s\nbefore:\n%s\nafter:\n%s\n",
                     problem.c_str(), before.Report.c_str(), after.Report.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
