// RichTextFieldLink: binds a rich-text view to a memo field of a dataset, as a data-aware
// rich-text editor: the view shows the field's value of the current record (RTF formatted,
// anything else as plain text, a null value as an empty text); a change the user makes in
// the view starts an edit of the record, and the view's text is written to the field, as
// RTF (as plain text while the view is in plain-text mode), when the record is stored (when
// the cursor leaves the record, or on a post).
//
// The link takes over the view's OnChange and calls the handler it found there after its own
// work, so that other listeners of the view still hear every change.
//
// Invariants: while the link is inactive the view is empty; the view's Modified() is false
// right after every load from the field.
#pragma once

#include <functional>
#include <string_view>

#include "platform/db/data_source.h"
#include "platform/ui/rich_text_view.h"

namespace platform {

class RichTextFieldLink {
 public:
  explicit RichTextFieldLink(RichTextView& view);
  ~RichTextFieldLink();
  RichTextFieldLink(const RichTextFieldLink&) = delete;
  RichTextFieldLink& operator=(const RichTextFieldLink&) = delete;

  void SetDataSource(TDataSource* dataSource) { link_.SetDataSource(dataSource); }
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetFieldName(std::string_view name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  // A read-only link never edits the record; the view is made read-only too.
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return link_.ReadOnly(); }
  // True while the view holds a change not yet written to the field.
  bool IsModified() const { return link_.IsModified(); }

 private:
  void LoadField();
  void ViewChanged();
  void WriteField();

  RichTextView& view_;
  std::function<void()> chainedOnChange_;
  TFieldDataLink link_;
  bool loading_ = false;
  bool startingEdit_ = false;  // the record change of our own edit must not reload the view
};

}  // namespace platform
