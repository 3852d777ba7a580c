#include "platform/ui/rich_text_field_link.h"

#include <utility>

#include "platform/db/field.h"

namespace platform {
namespace {

// Sets a flag for the lifetime of the guard, also when an exception passes.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = saved_; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

RichTextFieldLink::RichTextFieldLink(RichTextView& view)
    : view_(view), chainedOnChange_(std::move(view.OnChange)) {
  view_.OnChange = [this] { ViewChanged(); };
  link_.OnDataChange = [this](TFieldDataLink&) {
    // A data change raised while Edit runs would otherwise reload the field over the change that
    // started the edit.
    if (!startingEdit_) LoadField();
  };
  link_.OnUpdateData = [this](TFieldDataLink&) { WriteField(); };
}

RichTextFieldLink::~RichTextFieldLink() {
  // Handlers go first, so detaching the source cannot call back and clear the view.
  link_.OnDataChange = nullptr;
  link_.OnUpdateData = nullptr;
  link_.SetDataSource(nullptr);
  view_.OnChange = std::move(chainedOnChange_);
}

void RichTextFieldLink::SetReadOnly(bool readOnly) {
  link_.SetReadOnly(readOnly);
  view_.SetReadOnly(readOnly);
}

void RichTextFieldLink::LoadField() {
  TFlagGuard loading(loading_);
  TField* field = link_.Field();
  if (field == nullptr || field->IsNull()) {
    view_.Clear();
  } else {
    view_.LoadFromBytes(field->AsString());
  }
  view_.SetModified(false);
}

void RichTextFieldLink::ViewChanged() {
  if (!loading_ && !link_.ReadOnly() && view_.Modified() && link_.Field() != nullptr) {
    if (!link_.Editing()) {
      TFlagGuard starting(startingEdit_);
      link_.Edit();
    }
    // Checked again because Edit may not have led to editing.
    if (link_.Editing()) link_.Modified();
  }
  if (chainedOnChange_) chainedOnChange_();
}

void RichTextFieldLink::WriteField() {
  TField* field = link_.Field();
  if (field == nullptr) return;
  if (view_.PlainTextMode()) {
    // A view in plain-text mode stores its text without formatting; the end of the last
    // paragraph is no character of the text.
    std::string text = view_.Text();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    field->SetAsString(text);
  } else {
    field->SetAsString(view_.SaveToRtf());
  }
}

}  // namespace platform
