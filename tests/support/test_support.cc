/*
 * Gives tests temporary folders, whole-file reading and writing, and child processes driven
 * through pipes. RunProgram feeds a program its whole input and collects everything until it ends,
 * while ChildProcess keeps the pipes open for a dialogue. Both start the child through Spawn and
 * turn its wait status into one number with DecodeStatus. In ChildProcess, buffered_ holds output
 * that was read but not yet handed out, shared by ReadLine and WaitFor, and waited_ records that
 * the child has been reaped, after which its pid must not be used.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tarntest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp overwrites the X's in place,
  // which is why the pattern is copied into a writable, zero-terminated buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string BuildDir() {
  // A non-empty variable wins; otherwise the search starts at the running executable, so the
  // current directory does not matter.
  if (const char* dir = std::getenv("TARN_TEST_BIN_DIR"); dir && *dir) return dir;
  // Test programs live in build/tests/<folder...>; walk up to the directory with CMakeCache.txt.
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  while (!p.empty() && p != p.root_path()) {
    if (std::filesystem::exists(p / "CMakeCache.txt")) return p.string();
    p = p.parent_path();
  }
  throw std::runtime_error("cannot find the build directory");
}

std::string BuildProgram(const std::string& relativePath) { return BuildDir() + "/" + relativePath; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The returned pointers lead into `storage`, which must outlive them and stay unchanged. All
// strings are added before the first data() call, because growth could move them.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args,
                            std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int in, int out,
            int err) {
  std::vector<std::string> storage;
  // Built before the fork, so that the child allocates nothing: in a process with several threads,
  // another one may have held the heap lock at the fork.
  std::vector<char*> argv = MakeArgv(program, args, storage);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, so these three survive execv while the original
    // pipe ends do not.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // An inherited write end of another child's pipe would keep that pipe from ever reporting its
    // end.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stream buffers copied from the test program. 127 is the
    // shell's code for a command that could not be run.
    _exit(127);
  }
  return pid;
}

// Follows the shell: exit code 3 stays 3, and death by SIGKILL (9) becomes 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = Spawn(program, args, inPipe[0], outPipe[1], errPipe[1]);
  // While the parent held a write end itself, the reads below would never see the end of the
  // output.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Writing to a child that has stopped reading then fails with an error instead of killing the
  // test program. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  // Input is written on its own thread, because a child blocked on a full output pipe stops
  // reading, and a parent blocked on writing would then never empty that pipe. Closing the
  // descriptor tells the child its input is complete.
  std::thread writer([fd = inPipe[1], input] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out while the other goes on.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = DecodeStatus(status);
  return result;
}

// Without captureErrors the child writes to the test's own standard error, and errorsFromChild_
// stays -1.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool captureErrors) {
  int inPipe[2], outPipe[2], errPipe[2] = {-1, -1};
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || (captureErrors && pipe2(errPipe, O_CLOEXEC)))
    throw std::runtime_error("pipe failed");
  pid_ = Spawn(program, args, inPipe[0], outPipe[1], captureErrors ? errPipe[1] : 2);
  close(inPipe[0]);
  close(outPipe[1]);
  if (captureErrors) close(errPipe[1]);
  toChild_ = inPipe[1];
  fromChild_ = outPipe[0];
  errorsFromChild_ = errPipe[0];
  signal(SIGPIPE, SIG_IGN);
}

// Closing its input lets a child that reads to the end finish by itself. It gets 200 waits of 10
// ms, about 2 seconds, before it is killed and reaped.
ChildProcess::~ChildProcess() {
  if (!waited_) {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    for (int i = 0; i < 200; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (fromChild_ >= 0) close(fromChild_);
  if (errorsFromChild_ >= 0) close(errorsFromChild_);
}

void ChildProcess::Signal(int signal) {
  // Once the child is reaped, the system may give its pid to another process.
  if (!waited_) kill(pid_, signal);
}

// A pipe may take only part of the bytes, so the loop continues from `done`.
void ChildProcess::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to child failed");
    done += static_cast<size_t>(n);
  }
}

// One deadline covers both reading the output and waiting for the exit. The child's input stays
// open meanwhile, so a child that waits for its end runs into the timeout, unlike with Wait. A
// later call returns just the stored exit code.
ChildEnd ChildProcess::WaitFor(int timeoutMs) {
  ChildEnd end;
  if (waited_) {
    end.exitCode = status_;
    return end;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&deadline] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, since poll takes a negative timeout as "wait forever".
    return static_cast<int>(std::max<int64_t>(ms.count(), 0));
  };
  end.out = buffered_;
  buffered_.clear();
  // The pipes end when the child does (it holds their write ends alone).
  pollfd fds[2] = {{fromChild_, POLLIN, 0}, {errorsFromChild_, POLLIN, 0}};
  int open = fds[1].fd >= 0 ? 2 : 1;
  char buf[4096];
  while (open > 0 && left() > 0) {
    if (poll(fds, 2, left()) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Only the local entry is dropped; the destructor closes the descriptor itself.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? end.out : end.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  pid_t got = 0;
  // A child can close its outputs before it exits, so the exit is awaited separately, in steps of
  // 5 ms.
  while (!waited_ && (got = waitpid(pid_, &status, WNOHANG)) == 0 && left() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!waited_ && got != pid_) {
    end.timedOut = true;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
  waited_ = true;
  end.exited = WIFEXITED(status);
  end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  status_ = DecodeStatus(status);
  return end;
}

void ChildProcess::WriteLine(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(toChild_, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("write to child failed");
    done += static_cast<size_t>(n);
  }
}

// One read may bring several lines: from "a\nb\nc" this returns "a" and keeps "b\nc" for later
// calls. False means timeout or end of output; an unfinished line stays in buffered_.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{fromChild_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

// Closes the child's input first, then waits without a limit. Output is not read here, so a child
// that writes a lot belongs with WaitFor. Repeated calls return the stored status.
int ChildProcess::Wait() {
  if (!waited_) {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = DecodeStatus(status);
    waited_ = true;
  }
  return status_;
}

}  // namespace tarntest
