// TSortedKeyRuns: the keys a bulk load keeps for an index it builds at its end, beyond those it
// keeps in memory: sorted runs of entries (a key, then the record number, 4 bytes) in an
// unnamed temporary file beside the table, which goes when it is closed or its process dies.
// TKeyMerge reads the runs back, with the entries still in memory, as one ascending stream.
//
// Invariants: fd_ >= 0 whenever runs_ is not empty; the runs lie one after the other from
// offset 0 of the file, each in ascending key order, every entry entrySize_ bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TSortedKeyRuns {
 public:
  TSortedKeyRuns() = default;
  ~TSortedKeyRuns() { Clear(); }
  TSortedKeyRuns(const TSortedKeyRuns&) = delete;
  TSortedKeyRuns& operator=(const TSortedKeyRuns&) = delete;

  bool Empty() const { return runs_.empty(); }
  size_t Count() const;
  void Clear() noexcept;
  // Writes entries + order[0] * entrySize, entries + order[1] * entrySize, ... as one run; the
  // file is made in `directory` on the first run. A failure raises 9218 naming `tableName` and
  // leaves the runs as they were.
  void AddRun(const std::string& directory, const std::string& tableName, const uint8_t* entries,
              const std::vector<uint32_t>& order, size_t entrySize);

 private:
  friend class TKeyMerge;
  struct TRun {
    int64_t Offset = 0;
    size_t Count = 0;
  };
  int fd_ = -1;
  size_t entrySize_ = 0;
  int64_t end_ = 0;
  std::vector<TRun> runs_;
};

// The entries of `runs` and the ones in memory (entries + order[n] * entrySize) in one
// ascending order of `compare` (<0, 0, >0 on two keys); each Next is valid until the next.
class TKeyMerge {
 public:
  using TCompare = std::function<int(const uint8_t*, const uint8_t*)>;
  TKeyMerge(const TSortedKeyRuns& runs, const std::string& tableName, const uint8_t* entries,
            const std::vector<uint32_t>& order, size_t entrySize, TCompare compare);
  ~TKeyMerge();
  TKeyMerge(const TKeyMerge&) = delete;
  TKeyMerge& operator=(const TKeyMerge&) = delete;

  size_t Count() const { return total_; }
  // The next entry; a read failure raises 9217 naming the table.
  const uint8_t* Next();

 private:
  struct TSource;
  const uint8_t* Head(size_t source);
  bool Advance(size_t source);

  const TSortedKeyRuns& runs_;
  std::string tableName_;
  size_t entrySize_;
  TCompare compare_;
  std::vector<std::unique_ptr<TSource>> sources_;
  const uint8_t* memoryEntries_ = nullptr;
  const std::vector<uint32_t>* memoryOrder_ = nullptr;
  std::vector<size_t> heap_;  // sources with entries left, the smallest head first
  std::vector<uint8_t> current_;
  size_t total_ = 0;
};

}  // namespace tarn
