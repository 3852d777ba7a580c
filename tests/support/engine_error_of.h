// The engine error code an action fails with, for tests of the engine's errors.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/engine_error.h"

namespace tarntest {

// The engine code `action` fails with, 0 when it does not.
inline uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tarn::ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace tarntest
