// A rename journal made of the fuzzer's bytes, completed in a directory of its own that holds
// a table's old and new files: whatever the journal says, completing it either raises the
// engine's error or removes the journal, and it only ever renames or removes files of that
// directory, never writes one.
// Input: byte 0 bit 0 set: the rest is a journal without its CRC, which is appended (so that
// the steps themselves are fuzzed); clear: the rest is the journal as it is.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <zlib.h>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/rename_journal.h"
#include "fuzz/fuzz_directory.h"

namespace {

const std::map<std::string, std::string> kFiles = {
    {"A.DAT", "old data"}, {"A.IDX", "old index"}, {"A.BLB", "old blobs"},
    {"N.DAT", "new data"}, {"N.IDX", "new index"}, {"N.BLB", "new blobs"}};

// The fuzzer's folder, removed with everything in it when the fuzzer ends.
const std::string& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarn_rename_journal_fuzz");
  return directory.Path();
}

void Reset() {
  std::filesystem::remove_all(Directory());
  std::filesystem::create_directory(Directory());
  for (const auto& [name, contents] : kFiles) std::ofstream(Directory() + "/" + name, std::ios::binary) << contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  Reset();
  const std::string journal = Directory() + "/A.RNJ";
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) != 0) {
    uint8_t crc[4];
    tarn::PutU32(crc, static_cast<uint32_t>(crc32(0, data + 1, static_cast<uInt>(size - 1))));
    bytes.append(reinterpret_cast<const char*>(crc), 4);
  }
  std::ofstream(journal, std::ios::binary) << bytes;
  bool raised = false;
  try {
    tarn::TRenameJournal::Complete(journal);
  } catch (const tarn::ETarnEngineError&) {
    raised = true;
  }
  if (!raised && std::filesystem::exists(journal)) std::abort();
  // Every file left is one of the files that were there, under any of their names.
  for (const auto& entry : std::filesystem::directory_iterator(Directory())) {
    if (entry.path() == journal) continue;
    if (!entry.is_regular_file()) std::abort();
    std::ifstream in(entry.path(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::none_of(kFiles.begin(), kFiles.end(), [&](const auto& file) { return file.second == contents; }))
      std::abort();
  }
  return 0;
}
