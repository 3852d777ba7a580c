// The common dialogs without windows: each answers from a queue of scripted answers (an
// answer of none is a cancel) and records every request it was shown with. With the queue
// empty a dialog is cancelled, as when no user is there to confirm it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/color_dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/print_dialog.h"

namespace platform {

// The queue of answers a dialog gives, oldest first.
template <typename Answer>
class ScriptedAnswers {
 public:
  void Push(Answer answer) { answers_.push_back(std::move(answer)); }
  std::size_t Pending() const { return answers_.size(); }
  // The next answer, or the empty answer (a cancel) when none is left.
  Answer Next() {
    if (answers_.empty()) return Answer{};
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<Answer> answers_;
};

// Treats a scripted file name as the name the user typed: the default extension is added to
// a name without one, and with fileMustExist or pathMustExist a missing file or directory is
// refused (std::invalid_argument), as the dialog would not close on it.
class HeadlessFileDialog : public FileDialog {
 public:
  struct Request {
    FileDialogKind kind;
    FileDialogOptions options;
  };

  std::optional<std::string> Execute(FileDialogKind kind,
                                     const FileDialogOptions& options) override;
  ScriptedAnswers<std::optional<std::string>>& Answers() { return answers_; }
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  ScriptedAnswers<std::optional<std::string>> answers_;
  std::vector<Request> requests_;
};

class HeadlessFontDialog : public FontDialog {
 public:
  struct Request {
    TextFont initial;
    FontDialogOptions options;
  };

  std::optional<TextFont> Execute(const TextFont& initial,
                                  const FontDialogOptions& options) override;
  ScriptedAnswers<std::optional<TextFont>>& Answers() { return answers_; }
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  ScriptedAnswers<std::optional<TextFont>> answers_;
  std::vector<Request> requests_;
};

class HeadlessColorDialog : public ColorDialog {
 public:
  std::optional<Color> Execute(Color initial) override;
  ScriptedAnswers<std::optional<Color>>& Answers() { return answers_; }
  const std::vector<Color>& Requests() const { return requests_; }

 private:
  ScriptedAnswers<std::optional<Color>> answers_;
  std::vector<Color> requests_;
};

class HeadlessPrintDialog : public PrintDialog {
 public:
  bool Execute() override;
  // true confirms, false cancels.
  ScriptedAnswers<bool>& Answers() { return answers_; }
  int Requests() const { return requests_; }

 private:
  ScriptedAnswers<bool> answers_;
  int requests_ = 0;
};

}  // namespace platform
