// A fresh index file on disk for one test table, opened exclusively, and the checks that a
// test runs after its operations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/index/index_file.h"
#include "engine/index/index_verifier.h"
#include "engine/index/leaf_walk.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/support/test_support.h"

namespace tarntest {

class TIndexFixture {
 public:
  explicit TIndexFixture(TTestTable& table, const std::string& name = "TEST.IDX")
      : table_(table), index_(std::make_unique<tarn::TIndexFile>(table)) {
    index_->SetFileName(dir_.File(name));
    index_->SetExclusive(true);
    index_->CreateFile();
    index_->WriteHeader(true);
  }

  tarn::TIndexFile& Index() { return *index_; }
  std::string Path() const { return index_->FileName(); }
  const TempDir& Dir() const { return dir_; }

  // Writes the caches and the header, then checks the header, descriptors, trees and free
  // chains from the bytes on disk; returns the problems found.
  std::vector<std::string> Verify() {
    index_->FlushPages();
    index_->WriteHeader(false);
    tarn::TIndexVerifier verifier(*index_);
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    return verifier.Problems();
  }

  // The (key, record number) pairs of the current index in walk order.
  std::vector<tarn::TLeafRecord> Walk() {
    std::vector<tarn::TLeafRecord> out;
    tarn::TLeafWalk walk(*index_);
    int length = index_->CurrentKeys().Length();
    for (bool ok = walk.First(); ok; ok = walk.Next())
      out.push_back({std::vector<uint8_t>(walk.Key(), walk.Key() + length), walk.RecordNumber()});
    return out;
  }

  // Closes and opens the file again (exclusively unless told otherwise).
  void Reopen(bool exclusive = true) {
    index_->FlushPages();
    index_->WriteHeader(false);
    index_->CloseFile();
    index_->SetExclusive(exclusive);
    index_->OpenFile();
  }

 private:
  tarn::TEngineScope engine_;
  TempDir dir_;
  [[maybe_unused]] TTestTable& table_;
  std::unique_ptr<tarn::TIndexFile> index_;
};

// Runs `body` and returns the engine error code it raised, 0 when it raised nothing.
template <typename F>
uint16_t EngineErrorOf(F&& body) {
  try {
    body();
  } catch (const tarn::ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace tarntest
