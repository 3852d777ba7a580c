/*
 * Gathers the digits in a 64-bit value and throws for an empty text, a lone sign, any other
 * character or a result outside 32 bits.
 */
#include "app/str_to_int.h"

#include <limits>

#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace tarvalo {

std::int32_t StrToInt(std::string_view text) {
  auto fail = [&]() -> std::int32_t {
    throw EConvertError(platform::FormatMessage(platform::SInvalidIntegerValue, {text}));
  };
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return fail();
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return fail();
    value = value * 10 + (text[at] - '0');
    // One past the maximum is let through here so that -2147483648 can be read; the check after
    // the sign refuses +2147483648. Testing after each digit keeps long input from overflowing
    // value.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return fail();
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return fail();
  return static_cast<std::int32_t>(value);
}

}  // namespace tarvalo
