// TPasswordList: the passwords an engine session knows, in the order they were added.
//
// Invariants:
//  - no entry is empty, and none is longer than 255 characters;
//  - entries are compared exactly: same characters, same case.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class TPasswordList {
 public:
  TPasswordList() = default;
  TPasswordList(const TPasswordList&) = delete;
  TPasswordList& operator=(const TPasswordList&) = delete;

  void Add(const std::string& password);     // an empty password is ignored
  void Remove(const std::string& password);  // the first equal entry; none equal does nothing
  void Clear();
  bool Contains(const std::string& password) const;

  int Count() const { return static_cast<int>(passwords_.size()); }
  const std::vector<std::string>& Items() const { return passwords_; }

 private:
  std::vector<std::string> passwords_;
};

}  // namespace tarn
