// A rollback journal made of the fuzzer's bytes, rolled back onto a small table's three files
// in a folder of its own: it either raises the engine's error or is left empty, and no file grows
// beyond its length and the bytes the journal holds.
// Input: byte 0 bit 0 set: the CRCs of the header and of every entry are made right (so that
// the entries themselves are fuzzed); clear: the rest is the journal as it is.
#include <stdlib.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/rollback_journal.h"
#include "fuzz/fuzz_directory.h"

namespace {

using tarn::TRollbackJournal;

constexpr std::array<size_t, 3> kLengths = {300, 200, 100};
constexpr std::array<const char*, 3> kNames = {"T.DAT", "T.IDX", "T.BLB"};

// The fuzzer's folder, removed with everything in it when the fuzzer ends.
const std::string& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarn_rollback_journal_fuzz");
  return directory.Path();
}

uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t count) {
  return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(count)));
}

void FixCrcs(std::vector<uint8_t>& journal) {
  if (journal.size() < TRollbackJournal::kHeaderSize) return;
  tarn::PutU32(journal.data() + 40, Crc(0, journal.data(), 40));
  for (size_t at = TRollbackJournal::kHeaderSize; at + TRollbackJournal::kEntryHeaderSize <= journal.size();) {
    size_t length = tarn::GetU32(journal.data() + at + 4);
    size_t data = at + TRollbackJournal::kEntryHeaderSize;
    if (length > journal.size() - data) break;
    tarn::PutU32(journal.data() + at + 16, Crc(Crc(0, journal.data() + at, 16), journal.data() + data, length));
    at = data + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  if (size == 0) return 0;
  std::filesystem::remove_all(Directory());
  std::filesystem::create_directory(Directory());
  std::array<std::string, TRollbackJournal::kFileCount> files;
  for (size_t f = 0; f < files.size(); ++f) {
    files[f] = Directory() + "/" + kNames[f];
    std::ofstream(files[f], std::ios::binary) << std::string(kLengths[f], static_cast<char>('a' + f));
  }
  std::vector<uint8_t> journal(data + 1, data + size);
  if ((data[0] & 1) != 0) FixCrcs(journal);
  const std::string path = Directory() + "/T.JNL";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(journal.data()),
                                              static_cast<std::streamsize>(journal.size()));
  bool raised = false;
  try {
    TRollbackJournal::Restore(path, files, false);
  } catch (const tarn::ETarnEngineError&) {
    raised = true;
  }
  // Rolled back, the journal is empty: rolling it back again changes nothing and, with the
  // file removed, leaves no journal.
  if (!raised) {
    if (TRollbackJournal::Pending(path)) std::abort();
    TRollbackJournal::Restore(path, files, false, true);
    if (std::filesystem::exists(path)) std::abort();
  }
  for (size_t f = 0; f < files.size(); ++f) {
    if (std::filesystem::file_size(files[f]) > std::max(kLengths[f], size)) std::abort();
  }
  return 0;
}
