// The tarvalo program: the knowledge base on the desktop.
//
//   tarvalo [--data-dir DIR] [--screenshot FILE] [FILE]
//
// FILE opens that topic table; --data-dir picks the data directory. With --screenshot the
// program saves a picture of its main window to FILE once the window is shown, prints nothing
// else and ends. --help and --version are answered before any window system is needed.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "app/main_form.h"
#include "gui/command_line.h"
#include "gui/icons.h"
#include "gui/main_window.h"
#include "gui/password_dialog.h"
#include "gui/splash_window.h"
#include "platform/ui/settings_store.h"

int main(int argc, char* argv[]) {
  if (auto done = tarntool::AnswerStandardOptions(tarvalo::gui::ProgramHelp(), argc, argv)) {
    return *done;
  }
  QApplication application(argc, argv);
  QString usageError;
  const std::optional<tarvalo::gui::TCommandLine> options =
      tarvalo::gui::ParseCommandLine(QApplication::arguments().mid(1), usageError);
  if (!options) {
    std::fprintf(stderr, "tarvalo: %s\n", qPrintable(usageError));
    tarntool::PrintUsage(tarvalo::gui::ProgramHelp(), std::cerr);
    return tarntool::kExitUsage;
  }

  // The splash window is painted before the title is set and the main window exists; it
  // goes when the main window first takes activation.
  tarvalo::gui::TSplashWindow splash;
  splash.ShowNow();

  QApplication::setApplicationDisplayName(tarvalo::kApplicationTitle);
  QApplication::setApplicationName(tarvalo::kApplicationTitle);
  QApplication::setWindowIcon(tarvalo::gui::ProgramIcon());
  QGuiApplication::setDesktopFileName("org.tarvalo.Tarvalo");
  try {
    tarvalo::gui::TQtPasswordPrompt passwordPrompt;
    tarn::SetPasswordDialog(&passwordPrompt);
    struct TPromptRemoval {
      ~TPromptRemoval() { tarn::SetPasswordDialog(nullptr); }
    } removal;

    tarvalo::gui::TMainWindow window(tarvalo::CurrentExecutablePath(),
                                     platform::SettingsStore::DefaultDirectory(), options->start);
    window.ShowAsLeft();
    splash.CloseWhenActivated(&window);
    if (!options->screenshot.isEmpty()) {
      const QString file = options->screenshot;
      QTimer::singleShot(1500, &window, [&window, file] {
        if (!window.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        QApplication::quit();
      });
    }
    return QApplication::exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvalo: %s\n", error.what());
    return tarntool::kExitFailure;
  }
}
