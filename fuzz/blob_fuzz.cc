// Loads, saves and verifies BLOBs of a BLOB file made of the fuzzer's bytes.
// Input: byte 0 picks the block size, byte 1 bit 0 enciphers, the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/blob/blob_file.h"
#include "tests/engine/blob/blob_test_table.h"
#include "tools/tarn/verify_blob.h"

namespace {

using namespace tarn;

const std::string& FuzzFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/tarn-blob-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/F.BLB";
  }();
  return path;
}

// Every block of the file is tried as the first block of a chain, owned by the record its
// header names.
void Exercise(TBlobFile& file, const std::vector<uint8_t>& image, uint32_t blockSize,
              std::vector<TBlobReference>& refs) {
  const size_t maxChains = 32;
  for (size_t at = 512; at + blockSize <= image.size() && refs.size() < maxChains; at += blockSize) {
    uint32_t owner = GetU32(&image[at + 10]);
    uint32_t first = static_cast<uint32_t>(at);
    refs.push_back({owner, 1, first});
    for (uint8_t mode : {kBlobOpenRead, kBlobOpenWrite}) {
      TBlobHandle h = 0;
      try {
        if (file.OpenBlob(first, 1, owner, mode, h) != 0) continue;
        if (mode == kBlobOpenWrite) {
          const uint8_t extra[300] = {7};
          file.WriteBlob(h, static_cast<int32_t>(at % 700), sizeof extra, extra);
          file.SaveBlobs();
        }
      } catch (const ETarnEngineError&) {
      }
      uint32_t ignored;
      file.CloseBlob(h, ignored);
      file.UnpinAllBlocks();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kBlockSizes[] = {64, 100, 512, 4096};
  uint32_t blockSize = kBlockSizes[data[0] % 4];
  bool encrypted = (data[1] & 1) != 0;
  std::vector<uint8_t> image(data + 2, data + size);
  {
    std::ofstream out(FuzzFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  TEngineScope engine;
  tarntest::TBlobTestTable table("FUZZ.DAT", blockSize, encrypted);
  std::vector<TBlobReference> refs;
  try {
    TBlobFile file(table, table);
    file.SetFileName(FuzzFile());
    file.SetExclusive(true);
    file.OpenFile();
    Exercise(file, image, blockSize, refs);
    file.WriteDirtyBlocks();
    file.WriteHeader(false);
    file.CloseFile();
  } catch (const ETarnEngineError&) {
  }
  VerifyBlobFile(FuzzFile(), blockSize, encrypted, refs);
  return 0;
}
