/*
 * Puts the argument in place of the message's first "%s", if it has one, and throws the result.
 */
#include "engine/filter/filter_messages.h"

#include "platform/db/database_error.h"

namespace tarn {

void FilterError(std::string_view message, std::string_view argument) {
  std::string text(message);
  if (size_t mark = text.find("%s"); mark != std::string::npos) {
    text.replace(mark, 2, argument);
  }
  throw platform::EDatabaseError(text);
}

}  // namespace tarn
