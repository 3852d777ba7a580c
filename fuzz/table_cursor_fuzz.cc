// A damaged table read through TDataFile's cursor. The input is three 32-bit little-endian
// lengths D, I and B, then D bytes of data file (".DAT"), I bytes of index file (".IDX") and B
// bytes of BLOB file (".BLB", left out when B is 0); lengths beyond the input are cut to what
// is there. The bytes after the files steer the reading:
//   byte 0    bit 0 strict change detection, bit 1 keep flags on returning to a position,
//             bit 2 nearest search, bit 3 a filter that hides every third record number
//   byte 1    field count of the key search (0: all fields)
//   byte 2    partial length of the key search
//   byte 3, 4 field counts of the low and high range bounds
//   bytes 5..12  two 32-bit sequence numbers to jump to
//   the rest  a record image for the key search and the range (missing bytes are zeros); when
//             there is none, the record met half-way through the forward walk is used.
// The table is opened read-only and shared; every order (the primary index and each secondary
// index, or natural order) is walked forwards and backwards, jumped into, left and returned to
// by position, counted, searched by key and restricted to a range. Engine errors are expected
// outcomes; crashes, hangs and sanitizer reports are not. Every walk has a fixed number of
// steps, so the run is bounded for any input.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/text_conversions.h"
#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"

namespace {

constexpr int kMaxSteps = 48;  // records read per direction and order
constexpr size_t kPrefixSize = 12;

struct TFuzzDirectory {
  std::string path;
  std::string data;
  std::string index;
  std::string blobs;
  TFuzzDirectory() {
    char pattern[] = "/tmp/tarn_table_cursor_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
    data = path + "/Fuzz.DAT";
    index = path + "/Fuzz.IDX";
    blobs = path + "/Fuzz.BLB";
  }
  ~TFuzzDirectory() {
    unlink(data.c_str());
    unlink(index.c_str());
    unlink(blobs.c_str());
    rmdir(path.c_str());
  }
};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

// The steering bytes after the files.
struct TControl {
  bool strict = false;
  bool keepFlags = false;
  bool nearest = false;
  bool filter = false;
  int searchFields = 0;
  int partialLength = 0;
  int lowFields = 0;
  int highFields = 0;
  int32_t jumps[2] = {0, 0};
  std::vector<uint8_t> image;

  TControl(const uint8_t* bytes, size_t size) {
    std::array<uint8_t, 13> head{};
    std::copy_n(bytes, std::min(size, head.size()), head.begin());
    strict = (head[0] & 1) != 0;
    keepFlags = (head[0] & 2) != 0;
    nearest = (head[0] & 4) != 0;
    filter = (head[0] & 8) != 0;
    searchFields = head[1];
    partialLength = head[2];
    lowFields = head[3];
    highFields = head[4];
    jumps[0] = tarn::GetI32(head.data() + 5);
    jumps[1] = tarn::GetI32(head.data() + 9);
    if (size > head.size()) image.assign(bytes + head.size(), bytes + size);
  }
};

class TCursorRun {
 public:
  TCursorRun(tarn::TDataFile& table, const TControl& control)
      : table_(table), control_(control), buffer_(table.RecordImageSize()) {}

  size_t Sink() const { return sink_; }

  // Each order on its own: an error ends that order's walk only.
  void AllOrders() {
    std::vector<int> orders = {tarn::kPrimaryIndex};
    const int secondaries =
        std::min<int>(table_.IndexFile().GetSecondaryIndexCount(), tarn::kMaxSecondaryIndexes);
    for (int slot = 1; slot <= secondaries; ++slot) orders.push_back(slot);
    for (int order : orders) {
      try {
        table_.SelectIndex(order);
        Walk();
      } catch (const tarn::ETarnEngineError&) {
      } catch (const platform::EConvertError&) {
        // A damaged default text of a field, met when a new record is made at an end.
      }
    }
  }

 private:
  void Walk() {
    std::vector<uint8_t> met;
    table_.GotoFirst();
    for (int step = 0; step < kMaxSteps && table_.ReadNext(buffer_.data()) == 0; ++step) {
      Touch();
      if (step == kMaxSteps / 4 || met.empty()) met = buffer_;
    }
    table_.GotoLast();
    for (int step = 0; step < kMaxSteps && table_.ReadPrior(buffer_.data()) == 0; ++step) Touch();

    const int32_t count = table_.RecordCount();
    const int32_t jumps[] = {1, count / 2, count, count + 1, 0, -1, control_.jumps[0],
                             control_.jumps[1]};
    for (int32_t sequence : jumps) {
      table_.GotoSequence(sequence);
      sink_ += static_cast<size_t>(table_.SequenceNumber());
      sink_ += static_cast<size_t>(table_.ReadCurrent(buffer_.data(), false));
    }

    // Out to another record and back to the one taken.
    table_.GotoSequence(count / 3 + 1);
    const std::vector<uint8_t> position = table_.GetPosition();
    table_.ReadNext(buffer_.data());
    table_.ReadNext(buffer_.data());
    table_.GotoPosition(position.data(), control_.keepFlags);
    sink_ += table_.ReadCurrent(buffer_.data(), false);
    table_.GotoFirst();
    const std::vector<uint8_t> before = table_.GetPosition();
    table_.GotoLast();
    table_.GotoPosition(before.data(), control_.keepFlags);
    table_.Refresh();
    sink_ += table_.ReadNext(buffer_.data());

    std::vector<uint8_t> image(table_.RecordImageSize(), 0);
    if (!control_.image.empty()) {
      std::copy_n(control_.image.begin(), std::min(control_.image.size(), image.size()),
                  image.begin());
    } else if (!met.empty()) {
      image = met;
    }
    Search(image);
    if (control_.filter) Filtered();
  }

  void Search(const std::vector<uint8_t>& image) {
    if (table_.NaturalOrder()) return;
    sink_ += table_.FindRecordByKey(image.data(), control_.partialLength, control_.nearest,
                                    control_.searchFields, buffer_.data());
    // The low bound is the image's key, the high one the raw bytes after it in the input.
    const size_t keyLength = table_.PositionKeySize();
    std::vector<uint8_t> low(tarn::kKeyBufferSize, 0);
    table_.IndexFile().BuildKey(image.data(), low.data());
    std::vector<uint8_t> high(tarn::kKeyBufferSize, 0xFF);
    if (control_.image.size() > image.size()) {
      std::copy_n(control_.image.begin() + static_cast<std::ptrdiff_t>(image.size()),
                  std::min(control_.image.size() - image.size(), keyLength), high.begin());
    }
    table_.SetKeyRange(low.data(), control_.lowFields, high.data(), control_.highFields);
    WalkBriefly();
    table_.SetKeyRange(nullptr, 0, low.data(), control_.lowFields);
    WalkBriefly();
    table_.ClearKeyRange();
    WalkBriefly();
  }

  void Filtered() {
    tarn::TIndexFilter& filter = table_.Cursor().AddFilter(
        [](const uint8_t*, int32_t recordNumber) { return recordNumber % 3 != 0; });
    try {
      table_.ActivateFilter(&filter);
      WalkBriefly();
      table_.GotoSequence(control_.jumps[0]);
      sink_ += table_.ReadCurrent(buffer_.data(), false);
    } catch (...) {
      table_.RemoveFilter(nullptr);
      throw;
    }
    table_.RemoveFilter(nullptr);
  }

  void WalkBriefly() {
    sink_ += static_cast<size_t>(table_.RecordCount());
    table_.GotoFirst();
    for (int step = 0; step < kMaxSteps / 4 && table_.ReadNext(buffer_.data()) == 0; ++step) {
      Touch();
    }
    table_.GotoLast();
    for (int step = 0; step < kMaxSteps / 4 && table_.ReadPrior(buffer_.data()) == 0; ++step) {
      Touch();
    }
  }

  void Touch() {
    sink_ += static_cast<size_t>(table_.CurrentRecordNumber());
    for (uint8_t byte : buffer_) sink_ += byte;
  }

  tarn::TDataFile& table_;
  const TControl& control_;
  std::vector<uint8_t> buffer_;
  size_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  static TFuzzDirectory directory;
  static const bool passwordKnown = [] {
    tarn::GetCurrentFileSession()->AddPassword("fuzz");
    return true;
  }();
  (void)passwordKnown;
  if (size < kPrefixSize) return 0;
  size_t rest = size - kPrefixSize;
  const uint8_t* at = data + kPrefixSize;
  auto part = [&](size_t stated) {
    const size_t length = std::min(stated, rest);
    rest -= length;
    return length;
  };
  const size_t dataLength = part(tarn::GetU32(data));
  const size_t indexLength = part(tarn::GetU32(data + 4));
  const size_t blobLength = part(tarn::GetU32(data + 8));
  WriteBytes(directory.data, at, dataLength);
  WriteBytes(directory.index, at + dataLength, indexLength);
  if (blobLength > 0) {
    WriteBytes(directory.blobs, at + dataLength + indexLength, blobLength);
  } else {
    unlink(directory.blobs.c_str());
  }
  const TControl control(at + dataLength + indexLength + blobLength, rest);

  tarn::TDataFile table;
  table.SetFileName(directory.data);
  table.SetReadOnly(true);
  table.SetExclusive(false);
  table.SetStrictChangeDetection(control.strict);
  try {
    table.OpenTable();
    TCursorRun run(table, control);
    run.AllOrders();
    // Keeps the reads from being optimised away.
    if (run.Sink() == 0x5A5A5A5A) std::fputc(' ', stderr);
    table.CloseTable();
  } catch (const tarn::ETarnEngineError&) {
  }
  return 0;
}
