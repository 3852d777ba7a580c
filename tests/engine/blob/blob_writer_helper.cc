// A second user of a BLOB file, for tests: opens the file shared, takes the write lock, writes
// `length` bytes of `fill` over the BLOB of `record` at `first`, flushes, and reports.
// Usage: blob_writer_helper PATH BLOCKSIZE FIRST RECORD LENGTH FILL
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "tests/engine/blob/blob_test_table.h"

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  tarn::TEngineScope engine;
  tarntest::TBlobTestTable table("HELPER.DAT", static_cast<uint32_t>(std::atoi(argv[2])));
  try {
    tarn::TBlobFile file(table, table);
    file.SetFileName(argv[1]);
    file.OpenFile();
    std::printf("opened\n");
    std::fflush(stdout);
    if (!file.LockForWrite()) return 3;
    file.HeaderChanged();
    tarn::TBlobHandle h = 0;
    uint32_t record = static_cast<uint32_t>(std::atoi(argv[4]));
    file.OpenBlob(static_cast<uint32_t>(std::atol(argv[3])), 1, record, tarn::kBlobOpenWrite, h);
    std::vector<uint8_t> value(static_cast<size_t>(std::atoi(argv[5])), static_cast<uint8_t>(std::atoi(argv[6])));
    file.TruncateBlob(h, 0);
    file.WriteBlob(h, 0, static_cast<int32_t>(value.size()), value.data());
    file.SaveBlobs();
    file.UnpinAllBlocks();
    file.WriteDirtyBlocks();
    file.WriteHeader(true);
    file.UnlockForWrite();
    std::printf("written\n");
    file.CloseFile();
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 0;
}
