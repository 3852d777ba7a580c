/*
 * Keeps the active page on a visible one while pages are added, shown, hidden and selected.
 * Changes of the active page go through Activate, which raises OnChange only when the index
 * differs.
 */
#include "platform/ui/headless_page_control.h"

#include <stdexcept>

namespace platform {

HeadlessPageControl::Page& HeadlessPageControl::PageAt(std::size_t index) {
  if (index >= pages_.size()) throw std::out_of_range("no page " + std::to_string(index));
  return pages_[index];
}

const HeadlessPageControl::Page& HeadlessPageControl::PageAt(std::size_t index) const {
  if (index >= pages_.size()) throw std::out_of_range("no page " + std::to_string(index));
  return pages_[index];
}

std::size_t HeadlessPageControl::AddPage(const std::string& caption, int imageIndex) {
  pages_.push_back(Page{caption, imageIndex, true});
  // Applies to the first page, and to a page added while all the others are hidden.
  if (!active_) Activate(pages_.size() - 1);
  return pages_.size() - 1;
}

void HeadlessPageControl::Activate(std::optional<std::size_t> index) {
  if (active_ == index) return;
  active_ = index;
  if (OnChange) OnChange();
}

void HeadlessPageControl::SetPageVisible(std::size_t index, bool visible) {
  // Stored before any Activate call, so an OnChange handler already sees the new visibility.
  PageAt(index).visible = visible;
  if (visible && !active_) return Activate(index);
  if (visible || active_ != index) return;
  // The next visible page takes over, else the previous one.
  for (std::size_t next = index + 1; next < pages_.size(); ++next) {
    if (pages_[next].visible) return Activate(next);
  }
  // The test comes before the decrement, so the unsigned counter stops at 0 without wrapping:
  // hiding page 2 tries 1, then 0.
  for (std::size_t prior = index; prior-- > 0;) {
    if (pages_[prior].visible) return Activate(prior);
  }
  Activate(std::nullopt);
}

void HeadlessPageControl::SetActivePage(std::size_t index) {
  if (!PageAt(index).visible) {
    throw std::invalid_argument("page " + std::to_string(index) + " is hidden");
  }
  Activate(index);
}

}  // namespace platform
