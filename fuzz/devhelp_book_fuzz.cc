// Arbitrary bytes as a Devhelp book: either a clear refusal, or a book whose planned topic tree
// keeps its invariants (IDs in tree order, parents before children, every page shown once,
// no page outside the book's folder).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/import/devhelp_book.h"
#include "app/import/import_error.h"
#include "app/import/import_plan.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckPlan(const tarvalo::TImportPlan& plan) {
  std::set<std::string> pages;
  for (size_t i = 0; i < plan.Topics.size(); ++i) {
    const tarvalo::TPlannedTopic& topic = plan.Topics[i];
    Check(topic.ID == static_cast<int32_t>(i + 1));
    Check(topic.Parent < topic.ID && (topic.Parent == 0) == (i == 0));
    Check(topic.SamePageAs >= 0 && topic.SamePageAs < static_cast<int32_t>(plan.Topics.size()) + 1);
    if (topic.Page.empty()) continue;
    Check(pages.insert(topic.Page.string()).second);
    std::filesystem::path inside = topic.Page.lexically_relative(plan.Root);
    Check(!inside.empty() && *inside.begin() != "..");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tarvalo::TDevhelpBook book = tarvalo::ReadDevhelpBook(bytes, "/fuzz/books/book.devhelp2");
    CheckPlan(tarvalo::PlanBookImport(book));
  } catch (const tarvalo::EImportError&) {
  }
  return 0;
}
