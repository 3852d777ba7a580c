// What the fuzz targets over damaged tables share: the three table files taken from the
// input and written into a folder of the target's own, and `tarn verify` run on them as the
// command runs it (its output kept, not printed). Header-only: each target is a program of
// its own, and each defines the `tarn` command list that the verify command registers in.
//
// Input: three 32-bit little-endian lengths D, I and B, then D bytes of data file (".DAT"), I
// bytes of index file (".IDX") and B bytes of BLOB file (".BLB", left out when B is 0);
// lengths beyond the input are cut to what is there. What follows belongs to the target.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "fuzz/fuzz_directory.h"
#include "tools/tarn/tarn_command.h"

namespace tarnfuzz {

constexpr size_t kTablePrefixSize = 12;

// Writes the table files; returns the bytes after them. False when the input is too short.
inline bool WriteTableFiles(const TFuzzDirectory& directory, const std::string& baseName,
                            std::span<const uint8_t> input, std::span<const uint8_t>& rest) {
  if (input.size() < kTablePrefixSize) return false;
  size_t left = input.size() - kTablePrefixSize;
  const uint8_t* at = input.data() + kTablePrefixSize;
  auto part = [&](size_t stated) {
    const size_t length = std::min(stated, left);
    left -= length;
    return length;
  };
  const size_t dataLength = part(tarn::GetU32(input.data()));
  const size_t indexLength = part(tarn::GetU32(input.data() + 4));
  const size_t blobLength = part(tarn::GetU32(input.data() + 8));
  WriteBytes(directory.File(baseName + ".DAT"), at, dataLength);
  WriteBytes(directory.File(baseName + ".IDX"), at + dataLength, indexLength);
  if (blobLength > 0) {
    WriteBytes(directory.File(baseName + ".BLB"), at + dataLength + indexLength, blobLength);
  } else {
    unlink(directory.File(baseName + ".BLB").c_str());
  }
  rest = input.subspan(kTablePrefixSize + dataLength + indexLength + blobLength);
  return true;
}

struct TVerifyOutcome {
  int Status = -1;     // the command's exit status: 0 sound, 1 a problem found
  std::string Report;  // the JSON it printed
  bool Sound() const { return Status == 0; }
};

// `tarn verify TABLE`. Its exceptions pass on, as they would reach the tool's main.
inline TVerifyOutcome RunVerify(const std::string& table) {
  for (const tarntool::CommandInfo& command : tarntool::Commands()) {
    if (command.name != "verify") continue;
    std::ostringstream out;
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    struct TRestore {
      std::streambuf* saved;
      ~TRestore() { std::cout.rdbuf(saved); }
    } restore{saved};
    TVerifyOutcome outcome;
    outcome.Status = command.run({table});
    outcome.Report = out.str();
    return outcome;
  }
  std::abort();
}

}  // namespace tarnfuzz

// The command list of `tarn`, which the verify command joins when the program starts.
#define TARN_FUZZ_COMMAND_LIST                                                  \
  namespace tarntool {                                                          \
  static std::vector<CommandInfo>& FuzzRegistry() {                             \
    static std::vector<CommandInfo> commands;                                   \
    return commands;                                                            \
  }                                                                             \
  bool RegisterCommand(CommandInfo info) {                                      \
    FuzzRegistry().push_back(std::move(info));                                  \
    return true;                                                                \
  }                                                                             \
  const std::vector<CommandInfo>& Commands() { return FuzzRegistry(); }         \
  }
