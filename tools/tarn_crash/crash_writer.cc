#include "tools/tarn_crash/crash_writer.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "tools/tarn_stress/stress_table.h"

namespace tarncrash {

namespace {

void Say(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    done += static_cast<size_t>(n);
  }
}

class TWriter {
 public:
  explicit TWriter(const TWriterOptions& options)
      : options_(options), random_(options.Seed), prefix_("w" + std::to_string(options.Slot) + ".") {
    table_.SetFileName(options.Table);
    table_.SetExclusive(options.Exclusive);
    table_.OpenTable();
    // Flush points come only where this writer says so.
    table_.SetFlushInterval(INT32_MAX, INT64_MAX);
    // Every other exclusive writer runs as one bulk load: its secondary keys wait for the
    // flush points (or the next update or delete) to go into their trees.
    if (options.Exclusive && options.Seed % 2 == 1) table_.BeginBulkLoad();
    // On an empty table the bulk load builds its indexes at its end: until its first flush
    // point or other change, flush points every few appends only write what the caches hold
    // and commit nothing.
    writesBehind_ = table_.BulkLoading() && table_.SlotCount() == 0;
    if (writesBehind_) table_.SetFlushInterval(3, INT64_MAX);
    fields_ = tarnstress::ResolveFields(table_);
    FindOwnRecords();
  }

  void Run() {
    Say("R");
    for (int64_t step = 0;; ++step) {
      uint64_t pick = random_() % 10;
      if (options_.Exclusive && step % 7 == 6) {
        StopWritingBehind();
        Say("B F");
        table_.FlushBuffers();
        Say("F");
      } else if (own_.empty() || pick < 5) {
        Append();
      } else if (pick < 8) {
        Update();
      } else {
        Delete();
      }
    }
  }

 private:
  void FindOwnRecords() {
    table_.BeginRead();
    for (int32_t n = 1; n <= table_.SlotCount(); ++n) {
      std::vector<uint8_t> image = table_.ReadRecord(n);
      if (image[tarn::kRecordStatusOffset] != 0) continue;
      tarnstress::TRecordState state = tarnstress::ReadState(table_, fields_, n, image);
      if (state.Name.rfind(prefix_, 0) == 0) own_[state.Token] = n;
    }
    table_.EndRead();
  }

  std::string NewName() {
    return prefix_ + std::to_string(options_.TokenBase) + "." + std::to_string(++names_);
  }

  void SetValues(std::vector<uint8_t>& image, const std::string& name) {
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Name), image, name);
    std::string notes = tarnstress::NotesFor(name);
    table_.SetBlobValue(fields_.Notes, image, {reinterpret_cast<const uint8_t*>(notes.data()), notes.size()});
  }

  void Append() {
    int64_t token = options_.TokenBase + ++tokens_;
    std::string name = NewName();
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Token), image, token);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Group), image, static_cast<int64_t>(random_() % 8));
    SetValues(image, name);
    Say("B A " + std::to_string(token) + " " + name);
    own_[token] = table_.AppendRecord(image);
    Say("C");
  }

  std::map<int64_t, int32_t>::iterator PickOwn() {
    auto it = own_.begin();
    std::advance(it, static_cast<long>(random_() % own_.size()));
    return it;
  }

  // From the first flush point or change other than an append on, the trees hold keys and
  // automatic flush points would commit: there are none again.
  void StopWritingBehind() {
    if (!writesBehind_) return;
    writesBehind_ = false;
    table_.SetFlushInterval(INT32_MAX, INT64_MAX);
  }

  void Update() {
    StopWritingBehind();
    auto it = PickOwn();
    std::string name = NewName();
    std::vector<uint8_t> image = table_.ReadRecord(it->second);
    SetValues(image, name);
    Say("B U " + std::to_string(it->first) + " " + name);
    table_.UpdateRecord(it->second, image, true);
    Say("C");
  }

  void Delete() {
    StopWritingBehind();
    auto it = PickOwn();
    Say("B D " + std::to_string(it->first));
    table_.DeleteRecord(it->second);
    own_.erase(it);
    Say("C");
  }

  TWriterOptions options_;
  tarn::TEngineScope engine_;
  tarn::TDataFile table_;
  tarnstress::TStressFields fields_;
  std::mt19937_64 random_;
  std::string prefix_;
  std::map<int64_t, int32_t> own_;  // token -> record number
  int64_t tokens_ = 0;
  int64_t names_ = 0;
  bool writesBehind_ = false;  // automatic flush points that only write, while keys are kept
};

}  // namespace

int RunWriter(const TWriterOptions& options) {
  TWriter writer(options);
  writer.Run();
  return 0;
}

}  // namespace tarncrash
