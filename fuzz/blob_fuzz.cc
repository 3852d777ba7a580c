// Loads, saves and verifies BLOBs of a BLOB file made of the fuzzer's bytes.
// Input: byte 0 picks the block size, byte 1 bit 0 enciphers, the rest is the file.
//
// The BLOB file lives in the engine session's in-memory files while the engine works on it;
// its final bytes go to the checker of `tarn verify` through a file in memory as well, so a
// run touches no disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"
#include "engine/blob/blob_file.h"
#include "tests/engine/blob/blob_test_table.h"
#include "tools/tarn/verify_blob.h"

namespace {

using namespace tarn;

constexpr const char* kMemoryName = "FUZZ.BLB";
// A header whose EndOfFile lies further than this beyond the bytes given would make new
// blocks far out (up to 2 GB): such files are only read, so that memory stays small.
constexpr size_t kRoomToGrow = 1 << 20;

// The checker's copy of the final bytes: a file in memory (memfd), named by its /proc path, so
// that no run leaves anything on disk.
class TCheckerCopy {
 public:
  TCheckerCopy() : fd_(memfd_create("tarn_blob_fuzz", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~TCheckerCopy() { close(fd_); }
  void Fill(const std::vector<uint8_t>& bytes) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    if (!bytes.empty() && pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

TCheckerCopy& CheckerCopy() {
  static TCheckerCopy copy;
  return copy;
}

void PutInMemory(const std::vector<uint8_t>& image) {
  TFileHandler file;
  file.SetFileName(kMemoryName);
  file.SetInMemory(true);
  file.SetExclusive(true);
  file.CreateFile();
  if (!image.empty()) file.WriteAt(0, image.data(), static_cast<int32_t>(image.size()));
  file.CloseFile();
}

void CopyMemoryToChecker() {
  TFileHandler file;
  file.SetFileName(kMemoryName);
  file.SetInMemory(true);
  file.OpenFile();
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetFileSize()));
  if (!bytes.empty()) file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
  file.CloseFile();
  CheckerCopy().Fill(bytes);
}

// Every block of the file is tried as the first block of a chain, owned by the record its
// header names.
void Exercise(TBlobFile& file, const std::vector<uint8_t>& image, uint32_t blockSize, bool mayGrow,
              std::vector<TBlobReference>& refs) {
  const size_t maxChains = 32;
  for (size_t at = 512; at + blockSize <= image.size() && refs.size() < maxChains; at += blockSize) {
    uint32_t owner = GetU32(&image[at + 10]);
    uint32_t first = static_cast<uint32_t>(at);
    refs.push_back({owner, 1, first});
    for (uint8_t mode : {kBlobOpenRead, kBlobOpenWrite}) {
      if (mode == kBlobOpenWrite && !mayGrow) continue;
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
  TEngineScope engine;
  PutInMemory(image);
  tarntest::TBlobTestTable table("FUZZ.DAT", blockSize, encrypted);
  std::vector<TBlobReference> refs;
  try {
    TBlobFile file(table, table);
    file.SetFileName(kMemoryName);
    file.SetInMemory(true);
    file.SetExclusive(true);
    file.OpenFile();
    const bool mayGrow = file.Header().EndOfFile <= image.size() + kRoomToGrow;
    Exercise(file, image, blockSize, mayGrow, refs);
    file.WriteDirtyBlocks();
    file.WriteHeader(false);
    file.CloseFile();
  } catch (const ETarnEngineError&) {
  }
  CopyMemoryToChecker();
  VerifyBlobFile(CheckerCopy().Path(), blockSize, encrypted, refs);
  return 0;
}
