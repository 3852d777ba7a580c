// HeadlessPageControl: a page control without a window. It keeps the pages, their images and
// visibility and the active page.
//
// Invariant: active_ names a visible page, or is empty when no page is visible.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/page_control.h"

namespace platform {

class HeadlessPageControl : public PageControl {
 public:
  std::size_t AddPage(const std::string& caption, int imageIndex) override;
  std::size_t PageCount() const override { return pages_.size(); }
  std::string PageCaption(std::size_t index) const override { return PageAt(index).caption; }
  void SetPageImage(std::size_t index, int imageIndex) override {
    PageAt(index).image = imageIndex;
  }
  int PageImage(std::size_t index) const override { return PageAt(index).image; }
  void SetPageVisible(std::size_t index, bool visible) override;
  bool PageVisible(std::size_t index) const override { return PageAt(index).visible; }
  std::optional<std::size_t> ActivePage() const override { return active_; }
  void SetActivePage(std::size_t index) override;

 private:
  struct Page {
    std::string caption;
    int image = -1;
    bool visible = true;
  };
  Page& PageAt(std::size_t index);
  const Page& PageAt(std::size_t index) const;
  void Activate(std::optional<std::size_t> index);

  std::vector<Page> pages_;
  std::optional<std::size_t> active_;
};

}  // namespace platform
