// Arbitrary bytes as a table with a BLOB file: the input is a 32-bit little-endian length N,
// then N bytes of data file (".DAT"), then the BLOB file (".BLB"). The table is opened
// read-only, every BLOB value of every live record is read as `tarn dump` reads it, and the
// whole table goes through the data file checker of `tarn verify`. Engine errors are expected
// outcomes; crashes, hangs and sanitizer reports are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "fuzz/empty_index_file.h"
#include "tools/tarn/verify_data.h"

namespace {

struct TFuzzDirectory {
  std::string path;
  std::string data;
  std::string blobs;
  std::string index;
  TFuzzDirectory() {
    char pattern[] = "/tmp/tarn_data_blob_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
    data = path + "/Fuzz.DAT";
    blobs = path + "/Fuzz.BLB";
    index = path + "/Fuzz.IDX";
    tarnfuzz::WriteEmptyIndexFile(index);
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

void ReadEveryBlob(tarn::TDataFile& file) {
  size_t sink = 0;
  std::vector<uint8_t> image(file.RecordImageSize());
  for (int32_t n = 1; n <= file.SlotCount(); ++n) {
    file.ReadRecord(n, image);
    if (image[tarn::kRecordStatusOffset] != 0) continue;
    for (const tarn::TFieldDescriptor& field : file.FieldDescriptors()) {
      if (!field.IsBlob()) continue;
      try {
        sink += file.ReadBlobValue(n, field.FieldNumber, image).size();
      } catch (const tarn::ETarnEngineError&) {
        // A damaged chain ends this value only, so that the values after it are read too.
      }
    }
  }
  if (sink == 0x5A5A5A5A) std::fputc(' ', stderr);  // keeps the reads from being optimised away
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  static TFuzzDirectory directory;
  if (size < 4) return 0;
  size_t dataLength = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
  if (dataLength > size - 4) dataLength = size - 4;
  WriteBytes(directory.data, data + 4, dataLength);
  WriteBytes(directory.blobs, data + 4 + dataLength, size - 4 - dataLength);
  tarn::TDataFile file;
  file.SetFileName(directory.data);
  file.SetReadOnly(true);
  try {
    file.OpenTable();
    ReadEveryBlob(file);
    tarn::TDataCheckResult result = tarn::VerifyDataFile(file);
    if (result.Problems.size() == 0x5A5A5A5A) std::fputc(' ', stderr);
    file.CloseTable();
  } catch (const tarn::ETarnEngineError&) {
  }
  return 0;
}
