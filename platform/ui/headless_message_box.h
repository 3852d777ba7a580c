// HeadlessMessageBox: message boxes without windows. It records every message and answers
// from a queue of scripted buttons; with the queue empty it answers the default answer when
// that button is offered, else the first button offered (the one Enter would press).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/headless_dialogs.h"
#include "platform/ui/message_box.h"

namespace platform {

class HeadlessMessageBox : public MessageBox {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageButtons buttons = 0;
    MessageIcon icon = MessageIcon::None;
    MessageButton answer = MessageButton::Ok;
  };

  // A scripted answer that the message does not offer is refused (std::invalid_argument).
  MessageButton Show(const std::string& text, const std::string& caption, MessageButtons buttons,
                     MessageIcon icon) override;

  ScriptedAnswers<std::optional<MessageButton>>& Answers() { return answers_; }
  void SetDefaultAnswer(std::optional<MessageButton> answer) { defaultAnswer_ = answer; }
  const std::vector<Message>& Messages() const { return messages_; }

 private:
  ScriptedAnswers<std::optional<MessageButton>> answers_;
  std::optional<MessageButton> defaultAnswer_;
  std::vector<Message> messages_;
};

}  // namespace platform
