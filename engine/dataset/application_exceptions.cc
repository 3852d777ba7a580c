#include "engine/dataset/application_exceptions.h"

#include <utility>

namespace tarn {

namespace {

// Everything runs on the thread that owns the components.
TApplicationExceptionHandler& Handler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void HandleApplicationException(std::exception_ptr error) {
  if (Handler()) Handler()(std::move(error));
}

}  // namespace tarn
