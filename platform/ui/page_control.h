// PageControl: a set of pages with captions and icons from an image list, one of them
// active. A hidden page shows no tab; hiding the active page activates the next visible one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class PageControl {
 public:
  virtual ~PageControl() = default;

  // Adds a page at the end and returns its index.
  virtual std::size_t AddPage(const std::string& caption, int imageIndex) = 0;
  virtual std::size_t PageCount() const = 0;
  // REQUIRES for the rest: index < PageCount() (else std::out_of_range).
  virtual std::string PageCaption(std::size_t index) const = 0;
  virtual void SetPageImage(std::size_t index, int imageIndex) = 0;
  virtual int PageImage(std::size_t index) const = 0;
  virtual void SetPageVisible(std::size_t index, bool visible) = 0;
  virtual bool PageVisible(std::size_t index) const = 0;
  // None when no page is visible. Activating a hidden page is refused (std::invalid_argument).
  virtual std::optional<std::size_t> ActivePage() const = 0;
  virtual void SetActivePage(std::size_t index) = 0;

  // The active page changed.
  std::function<void()> OnChange;
};

}  // namespace platform
