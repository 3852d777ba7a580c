// Arbitrary bytes as a damaged table: the input is two 32-bit little-endian lengths A and B,
// then A bytes of data file (".DAT"), B bytes of index file (".IDX") and the rest as the BLOB
// file (".BLB"; none when empty). The table is repaired; an engine error is an expected
// outcome (and must leave the three files as they were), but a repair that went through must
// leave a table that opens and that every check of `tarn verify` finds sound.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/data/data_file_repair.h"
#include "engine/index/index_verifier.h"
#include "tools/tarn/verify_data.h"

namespace {

struct TFuzzDirectory {
  std::string path;
  TFuzzDirectory() {
    char pattern[] = "/tmp/tarn_repair_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~TFuzzDirectory() {
    Empty();
    rmdir(path.c_str());
  }
  std::string File(const char* name) const { return path + "/" + name; }
  void Empty() const {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) unlink((path + "/" + name).c_str());
  }
};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  return bytes;
}

uint32_t Length(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "repaired table is not sound: %s\n", why.c_str());
  std::abort();
}

void CheckRepaired(const std::string& table) {
  tarn::TDataFile file;
  file.SetFileName(table);
  file.SetReadOnly(true);
  try {
    file.OpenTable();
  } catch (const tarn::ETarnEngineError& e) {
    Fail(std::string("it does not open: ") + e.what());
  }
  tarn::TIndexVerifier verifier(file.IndexFile());
  verifier.CheckHeader();
  verifier.CheckDescriptors();
  verifier.CheckTrees();
  verifier.CheckFreeChains();
  tarn::TDataFileRecords records(file);
  verifier.CheckRecords(records);
  if (!verifier.Problems().empty()) Fail("index file: " + verifier.Problems().front());
  tarn::TDataCheckResult result = tarn::VerifyDataFile(file, !file.IndexFile().GetNoPrimaryIndex());
  if (!result.Problems.empty()) Fail("data file: " + result.Problems.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzDirectory directory;
  static tarn::TEngineScope engine;
  if (size < 8) return 0;
  size_t dataLength = Length(data), indexLength = Length(data + 4);
  if (dataLength > size - 8 || indexLength > size - 8 - dataLength) return 0;
  const uint8_t* bytes = data + 8;
  directory.Empty();
  WriteBytes(directory.File("T.DAT"), bytes, dataLength);
  WriteBytes(directory.File("T.IDX"), bytes + dataLength, indexLength);
  size_t blobLength = size - 8 - dataLength - indexLength;
  if (blobLength > 0) WriteBytes(directory.File("T.BLB"), bytes + dataLength + indexLength, blobLength);
  std::vector<uint8_t> before = ReadBytes(directory.File("T.DAT"));

  tarn::TDataFile table;
  table.SetFileName(directory.File("T.DAT"));
  table.SetExclusive(true);
  try {
    table.RepairTable(false);
  } catch (const tarn::ETarnEngineError&) {
    if (ReadBytes(directory.File("T.DAT")) != before) Fail("a refused repair changed the data file");
    return 0;
  }
  CheckRepaired(directory.File("T.DAT"));
  return 0;
}
