// The application's default exception handler as the dataset layer reaches it. An event of a
// cursor that runs in the middle of engine work (OnFilterRecord while a filter is evaluated)
// must not unwind through the engine: its exception goes to this handler and the work goes
// on. A program with a standard error display installs the display here; without a handler
// such exceptions are dropped.
#pragma once

#include <exception>
#include <functional>

namespace tarn {

using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler (an empty one removes it); returns the previous one.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(std::exception_ptr error);

}  // namespace tarn
