// Arbitrary bytes as a folder's index page: either no contents list, or one that holds a link
// and whose every entry is a link or a label with entries below it, nested no deeper than the
// reader allows.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/import/contents_page.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int CheckEntries(const std::vector<tarvalo::TContentsEntry>& entries, int depth) {
  Check(depth <= tarvalo::kMaxContentsDepth + 1);
  int links = 0;
  for (const tarvalo::TContentsEntry& entry : entries) {
    Check(!entry.Href.empty() || !entry.Children.empty());
    links += entry.Href.empty() ? 0 : 1;
    links += CheckEntries(entry.Children, depth + 1);
  }
  return links;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto entries = tarvalo::ReadContentsList(bytes)) Check(CheckEntries(*entries, 0) > 0);
  return 0;
}
