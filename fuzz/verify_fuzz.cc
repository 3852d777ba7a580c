// `tarn verify` over all three files of a damaged table: the input holds the data, index and
// BLOB files (see damaged_table.h); the command's own code runs on them and reports. Whatever
// the bytes, it must end with a report (sound or not) or an engine error; any other
// exception, a crash, a hang or a sanitizer report is a finding.
#include <cstdint>
#include <span>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "fuzz/damaged_table.h"

TARN_FUZZ_COMMAND_LIST

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tarnfuzz::TFuzzDirectory directory("tarn_verify_fuzz");
  std::span<const uint8_t> rest;
  if (!tarnfuzz::WriteTableFiles(directory, "Fuzz", {data, size}, rest)) return 0;
  try {
    tarnfuzz::RunVerify(directory.File("Fuzz"));
  } catch (const tarn::ETarnEngineError&) {
  }
  return 0;
}
