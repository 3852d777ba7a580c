/*
 * Keeps passwords in the form ShortString gives them, so Remove and Contains convert the given
 * text the same way before comparing; otherwise a password that was cut when stored would not be
 * found.
 */
#include "engine/base/password_list.h"

#include <algorithm>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"

namespace tarn {

void TPasswordList::Add(const std::string& password) {
  if (password.empty()) return;
  // Duplicates are kept: a password added twice takes two Remove calls to disappear.
  WithEngineMemory([&] { passwords_.push_back(ShortString(password)); });
}

void TPasswordList::Remove(const std::string& password) {
  auto entry = std::find(passwords_.begin(), passwords_.end(), ShortString(password));
  if (entry != passwords_.end()) passwords_.erase(entry);
}

void TPasswordList::Clear() {
  while (!passwords_.empty()) passwords_.pop_back();
}

bool TPasswordList::Contains(const std::string& password) const {
  return std::find(passwords_.begin(), passwords_.end(), ShortString(password)) != passwords_.end();
}

}  // namespace tarn
