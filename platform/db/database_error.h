// The database exception of the dataset framework; engine errors derive from it so that
// callers of the dataset layer catch one type for every data failure. DatabaseError and
// DatabaseErrorFmt raise it with the framework's message texts (db_consts.h), prefixed by
// the name of the component that failed when it has one ("Table1: Field 'X' not found").
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class TComponent;

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The silent exception: an event handler that chose to abort an operation raises it; it ends
// the operation without a message.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Replaces each "%s" of format, in order, by the next argument; "%%" gives "%".
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

}  // namespace platform
