// HeadlessSystemInfo: system values set by the caller, for an about box shown in tests.
#pragma once

#include <utility>

#include "platform/ui/system_info.h"

namespace platform {

class HeadlessSystemInfo : public SystemInfo {
 public:
  explicit HeadlessSystemInfo(SystemValues values = {}) : values_(std::move(values)) {}
  SystemValues Read() const override { return values_; }
  void Set(const SystemValues& values) { values_ = values; }

 private:
  SystemValues values_;
};

}  // namespace platform
