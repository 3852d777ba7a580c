// The main() of a benchmark over a generated knowledge base: `--topics N` (at least 100) sets
// the number of topics; every other argument goes to Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnbench {

inline int RunWithTopicsOption(int argc, char** argv, int& topics) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--topics") == 0 && i + 1 < argc) {
      topics = std::max(100, std::atoi(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarnbench
