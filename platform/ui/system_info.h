// SystemInfo: what the about box shows of the system it runs on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SystemValues {
  std::string osName;     // "Linux"
  std::string osRelease;  // the kernel release, "6.1.0-18-amd64"
  int majorVersion = 0;   // leading numbers of the release
  int minorVersion = 0;
  std::uint64_t totalMemoryBytes = 0;
  int memoryLoadPercent = 0;  // share of the physical memory in use
  std::string architecture;   // "x86_64", "aarch64"
  std::string processorName;  // the processor's model name, empty when unknown
  int processorCount = 0;     // processors online
  bool operator==(const SystemValues&) const = default;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual SystemValues Read() const = 0;
};

}  // namespace platform
