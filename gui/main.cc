// The tarvalo program: the knowledge base on the desktop.
//
//   tarvalo [--screenshot FILE]
//
// With --screenshot the program saves a picture of its main window to FILE once the window
// is shown, prints nothing else and ends.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/main_form.h"
#include "gui/icons.h"
#include "gui/main_window.h"
#include "gui/password_dialog.h"
#include "gui/splash_window.h"
#include "platform/ui/settings_store.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser options;
  options.setApplicationDescription("Tarvalo: a knowledge base of programming topics");
  options.addHelpOption();
  const QCommandLineOption screenshot("screenshot", "Save a picture of the main window to FILE and end.",
                                      "FILE");
  options.addOption(screenshot);
  options.process(application);

  // The splash window is painted before the title is set and the main window exists; it
  // goes when the main window first takes activation.
  tarvalo::gui::TSplashWindow splash;
  splash.ShowNow();

  QApplication::setApplicationDisplayName(tarvalo::kApplicationTitle);
  QApplication::setApplicationName(tarvalo::kApplicationTitle);
  QApplication::setWindowIcon(tarvalo::gui::ProgramIcon());
  try {
    tarvalo::gui::TQtPasswordPrompt passwordPrompt;
    tarn::SetPasswordDialog(&passwordPrompt);
    struct TPromptRemoval {
      ~TPromptRemoval() { tarn::SetPasswordDialog(nullptr); }
    } removal;

    tarvalo::gui::TMainWindow window(tarvalo::CurrentExecutablePath(),
                                     platform::SettingsStore::DefaultDirectory());
    window.ShowAsLeft();
    splash.CloseWhenActivated(&window);
    if (options.isSet(screenshot)) {
      const QString file = options.value(screenshot);
      QTimer::singleShot(1500, &window, [&window, file] {
        if (!window.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        QApplication::quit();
      });
    }
    return QApplication::exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvalo: %s\n", error.what());
    return 1;
  }
}
