// Lists of field names as the cursor's properties and searches take them: names separated by
// ";", blanks around a name ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) result.emplace_back(name);
    start = end + 1;
  }
  return result;
}

}  // namespace tarn
