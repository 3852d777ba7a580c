#include "engine/data/sorted_key_runs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/file_faults.h"

namespace tarn {

namespace {

constexpr size_t kRunBufferBytes = size_t{1} << 20;
constexpr size_t kMergeBufferBytes = size_t{256} << 10;

// Fault injection sees each write and read of the runs, as those of the table's files.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, int64_t offset) {
  if (FileFaultHit(TFileFaultKind::kWrite)) return false;
  while (count > 0) {
    ssize_t n = pwrite(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// An unnamed file in `directory` (else a named one removed at once), open for reading and
// writing; -1 on failure.
int OpenTemporaryFile(const std::string& directory) {
  const std::string where = directory.empty() ? std::string(".") : directory;
  int fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = where + "/.tarn-keys-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

size_t TSortedKeyRuns::Count() const {
  size_t count = 0;
  for (const TRun& run : runs_) count += run.Count;
  return count;
}

void TSortedKeyRuns::Clear() noexcept {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  end_ = 0;
  runs_.clear();
}

void TSortedKeyRuns::AddRun(const std::string& directory, const std::string& tableName,
                            const uint8_t* entries, const std::vector<uint32_t>& order,
                            size_t entrySize) {
  if (order.empty()) return;
  if (fd_ < 0) {
    fd_ = OpenTemporaryFile(directory);
    if (fd_ < 0) RaiseEngineError(errWriteFailed, tableName);
    entrySize_ = entrySize;
  }
  if (entrySize != entrySize_) RaiseEngineError(errWriteFailed, tableName);
  std::vector<uint8_t> buffer;
  buffer.reserve(std::min(kRunBufferBytes, order.size() * entrySize));
  int64_t offset = end_;
  for (size_t n = 0; n < order.size(); ++n) {
    const uint8_t* entry = entries + static_cast<size_t>(order[n]) * entrySize;
    buffer.insert(buffer.end(), entry, entry + entrySize);
    if (buffer.size() + entrySize > kRunBufferBytes || n + 1 == order.size()) {
      if (!WriteAll(fd_, buffer.data(), buffer.size(), offset)) RaiseEngineError(errWriteFailed, tableName);
      offset += static_cast<int64_t>(buffer.size());
      buffer.clear();
    }
  }
  runs_.push_back({end_, order.size()});
  end_ = offset;
}

// One sorted source: a run read through a buffer, or the entries in memory.
struct TKeyMerge::TSource {
  int64_t Offset = 0;  // of the next entry of a run in the file
  size_t Left = 0;     // entries after the head
  std::vector<uint8_t> Buffer;
  size_t At = 0;  // the head's place in Buffer (a run) or in the order (memory)
  bool Memory = false;
  bool Started = false;
};

TKeyMerge::TKeyMerge(const TSortedKeyRuns& runs, const std::string& tableName,
                     const uint8_t* entries, const std::vector<uint32_t>& order,
                     size_t entrySize, TCompare compare)
    : runs_(runs), tableName_(tableName), entrySize_(entrySize), compare_(std::move(compare)) {
  if (!runs.runs_.empty() && runs.entrySize_ != entrySize) RaiseEngineError(errReadFailed, tableName_);
  for (const TSortedKeyRuns::TRun& run : runs.runs_) {
    auto source = std::make_unique<TSource>();
    source->Offset = run.Offset;
    source->Left = run.Count;
    sources_.push_back(std::move(source));
    total_ += run.Count;
  }
  memoryEntries_ = entries;
  memoryOrder_ = &order;
  if (!order.empty()) {
    auto source = std::make_unique<TSource>();
    source->Memory = true;
    source->Left = order.size();
    sources_.push_back(std::move(source));
    total_ += order.size();
  }
  // Each source's head is loaded; the heap orders the sources by it.
  for (size_t s = 0; s < sources_.size(); ++s)
    if (Advance(s)) heap_.push_back(s);
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return compare_(Head(a), Head(b)) > 0; });
}

TKeyMerge::~TKeyMerge() = default;

const uint8_t* TKeyMerge::Head(size_t source) {
  TSource& s = *sources_[source];
  if (s.Memory) return memoryEntries_ + static_cast<size_t>((*memoryOrder_)[s.At]) * entrySize_;
  return s.Buffer.data() + s.At;
}

// Moves the source to its next entry (the first one on the first call); false when none.
bool TKeyMerge::Advance(size_t source) {
  TSource& s = *sources_[source];
  if (s.Left == 0) return false;
  --s.Left;
  if (s.Memory) {
    s.At = s.Started ? s.At + 1 : 0;
    s.Started = true;
    return true;
  }
  s.At += entrySize_;
  if (s.At < s.Buffer.size()) return true;
  const size_t entries = std::min(s.Left + 1, std::max<size_t>(kMergeBufferBytes / entrySize_, 1));
  s.Buffer.resize(entries * entrySize_);
  if (FileFaultHit(TFileFaultKind::kRead)) RaiseEngineError(errReadFailed, tableName_);
  size_t done = 0;
  while (done < s.Buffer.size()) {
    ssize_t n = pread(runs_.fd_, s.Buffer.data() + done, s.Buffer.size() - done, s.Offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseEngineError(errReadFailed, tableName_);
    done += static_cast<size_t>(n);
  }
  s.Offset += static_cast<int64_t>(s.Buffer.size());
  s.At = 0;
  return true;
}

const uint8_t* TKeyMerge::Next() {
  if (heap_.empty()) RaiseEngineError(errReadFailed, tableName_);
  auto greater = [this](size_t a, size_t b) { return compare_(Head(a), Head(b)) > 0; };
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  const size_t source = heap_.back();
  // The entry is copied out, since moving its source on may refill the buffer it lies in.
  current_.assign(Head(source), Head(source) + entrySize_);
  if (Advance(source)) {
    std::push_heap(heap_.begin(), heap_.end(), greater);
  } else {
    heap_.pop_back();
  }
  return current_.data();
}

}  // namespace tarn
