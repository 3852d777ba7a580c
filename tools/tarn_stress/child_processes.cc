/*
 * Starts child processes with fork and execv, reaps them under a time limit, and holds a group of
 * them at a common starting line with two pipes. The pipes work by descriptor inheritance: a
 * TStartPipes must exist before the workers are started, then AwaitReady gives up the parent's
 * write end and Go closes the other pipe to release them. An exec that fails is not raised in the
 * parent; it shows up as exit status 127 when the child is reaped.
 */
#include "tools/tarn_stress/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tarnstress {

namespace {

// In the child only: replaces it by the program, or ends it with status 127.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // _exit rather than exit, so that the child does not flush stream buffers copied from the parent
  // or run its exit handlers.
  _exit(127);
}

void InputFromNull() {
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    close(null);
  }
}

TProcessEnd Ended(pid_t pid, int status) {
  TProcessEnd end;
  end.Pid = pid;
  if (WIFEXITED(status)) end.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
  return end;
}

}  // namespace

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
  if (pid == 0) {
    InputFromNull();
    Exec(program, args);
  }
  return pid;
}

std::vector<TProcessEnd> WaitForAll(const std::vector<pid_t>& pids, double limitSeconds) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(limitSeconds));
  // Results keep the order of pids, so a caller can match ends[n] to the process behind pids[n].
  std::vector<TProcessEnd> ends(pids.size());
  std::vector<bool> done(pids.size(), false);
  size_t running = pids.size();
  bool killed = false;
  while (running > 0) {
    if (!killed && Clock::now() >= limit) {
      for (size_t n = 0; n < pids.size(); ++n) {
        if (done[n]) continue;
        kill(pids[n], SIGKILL);
        ends[n].KilledByWatchdog = true;
      }
      killed = true;
    }
    bool progress = false;
    for (size_t n = 0; n < pids.size(); ++n) {
      if (done[n]) continue;
      int status = 0;
      pid_t got = waitpid(pids[n], &status, WNOHANG);
      if (got == 0) continue;
      // The assignment below replaces the whole entry, so the watchdog mark is saved and put back.
      bool watchdog = ends[n].KilledByWatchdog;
      // When waitpid fails the process still counts as done, with exit code -1; otherwise running
      // would never reach 0.
      ends[n] = got == pids[n] ? Ended(got, status) : TProcessEnd{pids[n], -1, 0, false};
      ends[n].KilledByWatchdog = watchdog;
      done[n] = true;
      --running;
      progress = true;
    }
    if (!progress && running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ends;
}

std::string RunCaptured(const std::string& program, const std::vector<std::string>& args,
                        int& exitCode) {
  exitCode = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    InputFromNull();
    dup2(fds[1], STDOUT_FILENO);
    Exec(program, args);
  }
  // The parent must drop its write end, or read would never report the end of the output. Reading
  // also comes before waitpid, since a child that fills the pipe blocks until it is drained.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  return out;
}

// The parent's ends are closed on exec; the workers' ends are inherited.
TStartPipes::TStartPipes() {
  if (pipe(ready_) != 0 || pipe(go_) != 0)
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  // A worker that kept go_[1] open across exec would hold its own starting signal back, as the
  // pipe ends only when no write end is left.
  fcntl(ready_[0], F_SETFD, FD_CLOEXEC);
  fcntl(go_[1], F_SETFD, FD_CLOEXEC);
}

TStartPipes::~TStartPipes() {
  for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void TStartPipes::AwaitReady(int count, double limitSeconds) {
  // Only the workers hold the write end now, so the pipe ends when the last of them does.
  close(ready_[1]);
  ready_[1] = -1;
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(limitSeconds));
  for (int ready = 0; ready < count;) {
    // Computed anew each round, so that interrupted polls and partial arrivals do not extend the
    // limit.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    limit - std::chrono::steady_clock::now()).count());
    if (left <= 0) return;
    pollfd request{ready_[0], POLLIN, 0};
    int got = poll(&request, 1, left);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    char bytes[64];
    ssize_t n = read(ready_[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Each byte counts as one ready worker, and one read may collect several.
    ready += static_cast<int>(n);
  }
}

void TStartPipes::Go() {
  // Nothing is written: closing the last write end gives the waiting readers end-of-file at once.
  close(go_[0]);
  close(go_[1]);
  go_[0] = go_[1] = -1;
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find the running program");
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace tarnstress
