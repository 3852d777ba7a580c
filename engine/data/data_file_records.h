// The records of an open data file as the index checker reads them (TIndexVerifier's record
// checks), so that every user of the checker on a real table reads records the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/index/index_verifier.h"

namespace tarn {

class TDataFileRecords : public TRecordSource {
 public:
  explicit TDataFileRecords(TDataFile& data) : data_(data) {}
  int32_t SlotCount() const override { return data_.SlotCount(); }
  std::vector<uint8_t> ReadRecord(int32_t recordNumber) override {
    return data_.ReadRecord(recordNumber);
  }

 private:
  TDataFile& data_;
};

}  // namespace tarn
