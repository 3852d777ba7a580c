// The tarvalo program's command line: the arguments it reads, a window started on a topic
// table and a data directory of the command line's choosing, and the real program run with
// them (--help, --version, usage errors, a start that leaves the user's data directory alone).
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui/command_line.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;

namespace {

// The tests run the program from the build tree, so it must be built before them.
QString ProgramPath() { return QString::fromStdString(tarntest::BuildDir()) + "/gui/tarvalo"; }

// The sample's three files in `directory`, under the names of the given letter case.
void CopySampleAs(const std::string& directory, const std::string& stem) {
  const std::filesystem::path kb = std::filesystem::path(tarntest::BuildDir()) / "samples/kb";
  // Only the stem follows the caller; the extensions stay upper case. A test that asks for
  // "teknar-e.dat" therefore differs from the file on disk in both parts. copy_file throws if the
  // target already exists, so each directory takes a given stem once.
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::filesystem::copy_file(kb / (std::string("Teknar-E") + extension), directory + "/" + stem + extension);
  }
}

// An exitCode of -1 stands for a run that crashed or was killed, which no expected code matches.
struct TRun {
  int exitCode = -1;
  QString out;
  QString err;
};

TRun RunTarvalo(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(ProgramPath(), arguments);
  // A program that hangs is killed after two minutes. The second wait collects it, so that its
  // exit status is known and QProcess is not destroyed while it still runs.
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
  }
  TRun run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// An environment whose user directories are all inside `home`.
QProcessEnvironment UserEnvironment(const tarntest::TempDir& home) {
  // Starts from the real environment, so that settings such as library paths survive, and replaces
  // only what decides where user files go and which display is used.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home.path()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home.File("data")));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
  // The child process draws its windows in memory and needs no display.
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  return environment;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each test function and each data row. The driver is a single instance shared by the
  // tests, so an answer left over from one would otherwise carry into the next.
  void cleanup() { QVERIFY(ModalDriver::Instance().AllAnswered()); }

  // Qt Test calls this first and then runs argumentsAreReadOrRefused once for each row. An "@"
  // stands for the temporary directory, which does not exist yet when the rows are made.
  void argumentsAreReadOrRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("dataDirectory");  // relative to the test's directory
    QTest::addColumn<QString>("topicFile");      // relative to the working directory
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<QString>("error");          // a part of the usage error; empty: none
    QTest::newRow("nothing") << QStringList{} << "" << "" << "" << "";
    QTest::newRow("data directory") << QStringList{"--data-dir", "@"} << "@" << "" << "" << "";
    QTest::newRow("a table") << QStringList{"kb/teknar-e.dat"} << "" << "kb/teknar-e.dat" << "" << "";
    QTest::newRow("all of them") << QStringList{"--screenshot", "s.png", "T.DAT", "--data-dir", "@"}
                                 << "@" << "T.DAT" << "s.png" << "";
    // A bare "--" ends the options, so the name after it is read as a file despite its dashes.
    QTest::newRow("a table named like an option")
        << QStringList{"--", "--odd.dat"} << "" << "--odd.dat" << "" << "";
    QTest::newRow("no value") << QStringList{"--data-dir"} << "" << "" << "" << "needs a value";
    QTest::newRow("no such directory") << QStringList{"--data-dir", "@/none"} << "" << "" << ""
                                       << "not a directory";
    QTest::newRow("a file as directory") << QStringList{"--data-dir", "@/file"} << "" << "" << ""
                                         << "not a directory";
    QTest::newRow("unknown option") << QStringList{"--open", "T.DAT"} << "" << "" << ""
                                    << "unknown option --open";
    QTest::newRow("two tables") << QStringList{"A.DAT", "B.DAT"} << "" << "" << ""
                                << "more than one FILE";
  }

  void argumentsAreReadOrRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, dataDirectory);
    QFETCH(QString, topicFile);
    QFETCH(QString, screenshot);
    QFETCH(QString, error);
    tarntest::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    // The unnamed stream closes at the end of the statement, so the file that the "@/file" row
    // names is on disk before the parser looks at it.
    std::ofstream(dir.File("file")) << "x";
    // With a base of /tmp/x, "@/none" becomes "/tmp/x/none", which nothing creates.
    for (QString& argument : arguments) argument.replace("@", base);
    QString problem;
    const std::optional<gui::TCommandLine> line = gui::ParseCommandLine(arguments, problem);
    // A row with an error text must give no command line at all and a message containing that
    // text; its other columns are not looked at.
    if (!error.isEmpty()) {
      QVERIFY(!line);
      QVERIFY2(problem.contains(error), qPrintable(problem));
      return;
    }
    QVERIFY2(line, qPrintable(problem));
    // An empty column must stay empty. Passed through QDir, it would turn into the working
    // directory.
    QCOMPARE(QString::fromStdString(line->start.dataDirectory),
             dataDirectory.isEmpty() ? QString() : QDir(dataDirectory.replace("@", base)).absolutePath());
    // Names are expected in absolute form: "T.DAT" becomes the working directory followed by
    // "/T.DAT".
    QCOMPARE(QString::fromStdString(line->start.topicFile),
             topicFile.isEmpty() ? QString() : QFileInfo(topicFile).absoluteFilePath());
    QCOMPARE(line->screenshot, screenshot);
  }

  // The table named in any letter case opens; the bookmarks go to the chosen data directory.
  void aWindowStartsOnTheNamedTableWithTheChosenDataDirectory() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    // Three separate directories, so that a file written to the wrong place can be told from one
    // in the right place.
    tarntest::TempDir program, data, tables;
    CopySampleAs(tables.path(), "Teknar-E");
    // On a case-sensitive file system no file has exactly this name, as the copies are called
    // Teknar-E.DAT and so on.
    TStartOptions start{data.path(), tables.path() + "/teknar-e.dat"};
    {
      // The first argument is the path the program would have been started from. The block ends
      // the window's life before the files are checked.
      gui::TMainWindow window(program.path() + "/tarvalo", program.File("config"), start);
      window.ShowAsLeft();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
      QVERIFY(window.Form().TopicTable().Active());
      // The count belongs to the sample and must change along with it.
      QCOMPARE(ModelCount(*window.TopicTree().model()), 43);
      // The directory is passed in without a final slash and reported with one.
      QCOMPARE(window.Form().DataDirectory(), data.path() + "/");
      QVERIFY(window.Form().BookmarkTable().Active());
      window.close();
    }
    QVERIFY(std::filesystem::exists(data.File("Bookmark.DAT")));
    // Nothing was made beside the program, nor a copy of the sample anywhere.
    QVERIFY(!std::filesystem::exists(program.File("Bookmark.DAT")));
    QVERIFY(!std::filesystem::exists(data.File("Teknar-E.DAT")));
  }

  void aTableThatCannotBeOpenedIsReportedAndTheBookmarksStillOpen() {
    tarntest::TempDir program, data;
    // The data directory exists, but nothing creates Missing.DAT in it.
    TStartOptions start{data.path(), data.path() + "/Missing.DAT"};
    gui::TMainWindow window(program.path() + "/tarvalo", program.File("config"), start);
    window.ShowAsLeft();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList messages = ModalDriver::Instance().TakeMessages();
    // Exactly one message: the failure is reported once, and opening the bookmarks adds no
    // complaint of its own.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains("Missing"), qPrintable(messages[0]));
    QVERIFY(!window.Form().TopicTable().Active());
    QVERIFY(window.Form().BookmarkTable().Active());
    window.close();
  }

  void theProgramAnswersHelpVersionAndUsageErrors() {
    tarntest::TempDir home;
    // All three runs share this home, so the single check at the end covers them together.
    const QProcessEnvironment environment = UserEnvironment(home);
    const TRun help = RunTarvalo({"--help"}, environment);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: tarvalo "));
    QVERIFY(help.out.contains("--data-dir DIR"));
    QVERIFY(help.out.contains("--version"));
    const TRun version = RunTarvalo({"--version"}, environment);
    QCOMPARE(version.exitCode, 0);
    // The anchors make this the whole output: one line such as "tarvalo (Tarvalo) 1.2.3", with any
    // numbers.
    QVERIFY2(QRegularExpression("^tarvalo \\(Tarvalo\\) \\d+\\.\\d+\\.\\d+\\n$").match(version.out).hasMatch(),
             qPrintable(version.out));
    const TRun unknown = RunTarvalo({"--open"}, environment);
    // Usage errors exit with 2 and put the usage text on the error stream, leaving standard output
    // empty; --help prints it on standard output and exits with 0.
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.out.isEmpty());
    QVERIFY(unknown.err.contains("unknown option --open"));
    QVERIFY(unknown.err.contains("Usage: tarvalo"));
    // None of these started the program's work: no data directory was made.
    QVERIFY(!std::filesystem::exists(home.File("data")));
  }

  // The program started on a table and a data directory of its own writes its bookmarks
  // there and nothing in the user's data directory.
  void theProgramStartsOnAGivenTableAndDataDirectory() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    tarntest::TempDir home, data, tables;
    // The stem is upper case here, while the argument below says "Teknar-E.dat", so the real
    // program has to match the name regardless of case too.
    CopySampleAs(tables.path(), "TEKNAR-E");
    const QString picture = QString::fromStdString(home.File("window.png"));
    // The run has to end by itself once the screenshot is taken. If the window stayed open,
    // RunTarvalo would kill it after two minutes and the exit code would be -1.
    const TRun run = RunTarvalo({"--data-dir", QString::fromStdString(data.path()), "--screenshot", picture,
                                 QString::fromStdString(tables.path() + "/Teknar-E.dat")},
                                UserEnvironment(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // QFileInfo gives a size of 0 for a missing file, so this catches both a missing and an empty
    // picture.
    QVERIFY(QFileInfo(picture).size() > 0);
    QVERIFY(std::filesystem::exists(data.File("Bookmark.DAT")));
    // UserEnvironment points XDG_DATA_HOME at home/data, so this is a path inside the user's data
    // directory.
    QVERIFY(!std::filesystem::exists(home.File("data/Tarvalo")));
  }
};

// Makes the QApplication for the tests that open a window in this process; the others start the
// program as a child.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
