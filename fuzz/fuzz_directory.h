// A folder of a fuzz target's own under /tmp: made once per process, emptied between inputs
// and removed with everything in it when the process ends. Header-only: each target is a
// program of its own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnfuzz {

class TFuzzDirectory {
 public:
  explicit TFuzzDirectory(const char* target) {
    std::string pattern = std::string("/tmp/") + target + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TFuzzDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TFuzzDirectory(const TFuzzDirectory&) = delete;
  TFuzzDirectory& operator=(const TFuzzDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Removes what the last input left, keeping the folder itself.
  void Clear() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

}  // namespace tarnfuzz
