// Shared helpers for tests: temporary directories, locating the build's programs, and child
// processes driven over pipes (for sharing and locking tests with real second processes).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarntest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The top of the build tree (ctest sets TARN_TEST_BIN_DIR; else derived from /proc/self/exe).
std::string BuildDir();
// Path of a program of the build, relative to the build tree ("tools/tarn").
std::string BuildProgram(const std::string& relativePath);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Output of a finished program.
struct RunResult {
  int exitCode = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs a program to its end, feeding `input` on standard input.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "");

// How a child process ended, with what it wrote after the lines already read.
struct ChildEnd {
  bool exited = false;    // by exit(); exitCode holds the status
  int exitCode = -1;
  int signal = 0;         // the signal that ended it
  bool timedOut = false;  // it was still running at the deadline and was killed (SIGKILL)
  std::string out;
  std::string err;        // only with captureErrors
};

// A running child process with line-based pipes to its standard input and output. With
// captureErrors its standard error goes to a pipe too (read by WaitFor); else it is the test's.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               bool captureErrors = false);
  ~ChildProcess();  // closes the pipes and waits (kills after a grace period)
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteLine(const std::string& line);
  // Reads one line (without the newline); returns false at end of output or after timeoutMs.
  bool ReadLine(std::string& line, int timeoutMs = 20000);
  // Closes standard input and waits for the exit status.
  int Wait();

  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // Writes raw bytes to standard input.
  void Write(const std::string& bytes);
  // Waits for the end, reading standard output and error meanwhile, with standard input still
  // open (so that a child blocked reading it is not woken by the end of its input). At the
  // deadline the child is killed: a test never waits longer than timeoutMs.
  ChildEnd WaitFor(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int errorsFromChild_ = -1;
  std::string buffered_;
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace tarntest
