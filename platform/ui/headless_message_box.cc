/*
 * Settles each message on one of its offered buttons and records the message with that answer. The
 * fallback is worked out first and then overridden by a scripted or default answer.
 */
#include "platform/ui/headless_message_box.h"

#include <stdexcept>

namespace platform {
namespace {

// The order decides the fallback: Yes, No and Cancel together give Yes, Retry and Cancel give
// Retry.
constexpr MessageButton kButtonOrder[] = {
    MessageButton::Ok,    MessageButton::Yes,    MessageButton::No,    MessageButton::Abort,
    MessageButton::Retry, MessageButton::Ignore, MessageButton::Cancel};

MessageButton FirstOffered(MessageButtons buttons) {
  for (MessageButton button : kButtonOrder) {
    if (HasButton(buttons, button)) return button;
  }
  throw std::invalid_argument("a message box needs at least one button");
}

}  // namespace

MessageButton HeadlessMessageBox::Show(const std::string& text, const std::string& caption,
                                       MessageButtons buttons, MessageIcon icon) {
  // Runs even when a scripted answer is waiting, so a message that offers no button throws before
  // it uses one up.
  MessageButton answer = FirstOffered(buttons);
  if (std::optional<MessageButton> scripted = answers_.Next()) {
    if (!HasButton(buttons, *scripted)) {
      throw std::invalid_argument("the scripted answer is not a button of the message '" + text +
                                  "'");
    }
    answer = *scripted;
  } else if (defaultAnswer_ && HasButton(buttons, *defaultAnswer_)) {
    answer = *defaultAnswer_;
  }
  messages_.push_back(Message{text, caption, buttons, icon, answer});
  return answer;
}

}  // namespace platform
