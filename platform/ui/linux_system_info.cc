/*
 * Fills one SystemValues from system calls and /proc texts, read afresh on each call. The sources
 * are independent: when one fails, its fields keep their defaults or get a fallback, and the rest
 * are still filled.
 */
#include "platform/ui/linux_system_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {
namespace {

// A file that cannot be opened gives an empty string, which the parsers treat as missing values.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The result points into text, so it must not outlive the caller's string.
std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The number after "<name>:" in a /proc/meminfo text; -1 when missing.
long long MemInfoValue(std::string_view memInfo, std::string_view name) {
  std::istringstream in{std::string(memInfo)};
  std::string line;
  while (std::getline(in, line)) {
    std::string_view view(line);
    // Requiring the colon right after the name keeps a longer key with the same beginning from
    // matching.
    if (!view.starts_with(name) || view.size() <= name.size() || view[name.size()] != ':') continue;
    std::string_view number = Trim(view.substr(name.size() + 1));
    long long value = -1;
    // Parsing stops at the first non-digit, so "16384 kB" gives 16384; without a number, value
    // stays -1.
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
  }
  return -1;
}

}  // namespace

void ParseRelease(std::string_view release, int& major, int& minor) {
  major = 0;
  minor = 0;
  const char* end = release.data() + release.size();
  auto [afterMajor, ec] = std::from_chars(release.data(), end, major);
  // A lone "6" gives 6 and 0, and a text without a leading number leaves both at 0.
  if (ec != std::errc() || afterMajor == end || *afterMajor != '.') return;
  std::from_chars(afterMajor + 1, end, minor);
}

std::string ProcessorNameFromCpuInfo(std::string_view cpuInfo) {
  std::istringstream in{std::string(cpuInfo)};
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view key = Trim(std::string_view(line).substr(0, colon));
    // The first matching line wins, so the entries of further processors are not read.
    if (key == "model name" || key == "Processor" || key == "cpu model") {
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return {};
}

int MemoryLoadFromMemInfo(std::string_view memInfo) {
  long long total = MemInfoValue(memInfo, "MemTotal");
  long long available = MemInfoValue(memInfo, "MemAvailable");
  // Rejecting a zero total also protects the division below.
  if (total <= 0 || available < 0 || available > total) return -1;
  // Multiplying first keeps the fraction from being cut to 0: total 16000 and available 4000 give
  // 75.
  return static_cast<int>((total - available) * 100 / total);
}

SystemValues LinuxSystemInfo::Read() const {
  SystemValues values;
  utsname names{};
  if (::uname(&names) == 0) {
    values.osName = names.sysname;
    values.osRelease = names.release;
    values.architecture = names.machine;
    ParseRelease(values.osRelease, values.majorVersion, values.minorVersion);
  }
  struct sysinfo memory {};
  if (::sysinfo(&memory) == 0) {
    // totalram counts blocks of mem_unit bytes; widening before the multiplication avoids overflow
    // where unsigned long has 32 bits.
    values.totalMemoryBytes = static_cast<std::uint64_t>(memory.totalram) * memory.mem_unit;
  }
  int load = MemoryLoadFromMemInfo(ReadWholeFile("/proc/meminfo"));
  // An unknown load is reported as 0, so readers cannot tell it from an idle reading.
  values.memoryLoadPercent = load < 0 ? 0 : load;
  values.processorName = ProcessorNameFromCpuInfo(ReadWholeFile("/proc/cpuinfo"));
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, hence the fallback to one processor.
  values.processorCount = online > 0 ? static_cast<int>(online) : 1;
  return values;
}

}  // namespace platform
