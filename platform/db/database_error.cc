/*
 * Builds message texts and raises them as EDatabaseError. DatabaseErrorFmt formats first and then
 * goes through DatabaseError, so both prefix the component's name in the same way.
 */
#include "platform/db/database_error.h"

#include "platform/db/component.h"

namespace platform {

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string result;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the end or before another character falls through and is copied as it is: "5%"
    // stays "5%".
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        // A "%s" with no argument left yields nothing, and inserted text is not scanned again.
        if (next != args.end()) result += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        result += '%';
        ++i;
        continue;
      }
    }
    result += format[i];
  }
  return result;
}

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  }
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(format, args), component);
}

}  // namespace platform
