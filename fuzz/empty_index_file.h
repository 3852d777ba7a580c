// The index file beside a fuzzed data file: a table without primary index and without keys,
// so that opening reaches the data file's records whatever the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/index_format.h"

namespace tarnfuzz {

inline void WriteEmptyIndexFile(const std::string& path) {
  std::vector<uint8_t> header(tarn::kIndexHeaderSize, 0);
  header[tarn::kHdrVersion] = tarn::kIndexVersion;
  tarn::PutI32(header.data() + tarn::kHdrEndOffset, tarn::kIndexPageSize);
  tarn::TIndexDescriptor sysDeleted;
  sysDeleted.Name = tarn::kSysDeletedName;
  sysDeleted.KeyLength = tarn::kSysDeletedKeyLength;
  sysDeleted.Write(header.data() + tarn::kHdrDescriptors +
                   tarn::kDescriptorSize * tarn::kSysDeletedIndex);
  header[tarn::kHdrNoPrimaryIndex] = 1;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(header.data(), 1, header.size(), out) != header.size())
    std::abort();
  std::fclose(out);
}

}  // namespace tarnfuzz
