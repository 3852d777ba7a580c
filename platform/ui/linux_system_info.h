// LinuxSystemInfo: the system values of the running Linux system, from uname, sysinfo,
// /proc/meminfo and /proc/cpuinfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/system_info.h"

namespace platform {

class LinuxSystemInfo : public SystemInfo {
 public:
  SystemValues Read() const override;
};

// Parsers of the system's texts, kept apart so that they can be tried on known texts.
// The leading "major.minor" of a kernel release ("6.1.0-18-amd64" gives 6 and 1).
void ParseRelease(std::string_view release, int& major, int& minor);
// The "model name" (or "Processor", "cpu model") line of /proc/cpuinfo; empty when none.
std::string ProcessorNameFromCpuInfo(std::string_view cpuInfo);
// Percent of the memory in use from /proc/meminfo's MemTotal and MemAvailable; -1 when the
// text lacks them.
int MemoryLoadFromMemInfo(std::string_view memInfo);

}  // namespace platform
