/*
 * Connects the POSIX process to its terminal and signals: the arguments, stop requests on SIGINT,
 * SIGTERM and SIGHUP, rows written to stdout, and progress and width on stderr.
 */
#include "platform/system/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr std::size_t kFallbackColumns = 80;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalExitBase = 128;

long long MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void RequestStop(int signal) {
  // The exit code is 128 plus the signal, so SIGINT (2) gives 130.
  if (NoteStopRequest(MonotonicMs(), kSignalExitBase + signal) == StopRequestAnswer::EndNow) {
    // End as the signal's default action does.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void StopSearchOnSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  // One handler at a time, so the first request is recorded whole.
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  // Reads and writes that a signal interrupts restart instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) {
    sigaction(signal, &action, nullptr);
  }
}

void PrepareStdoutForRows() {
  // POSIX streams never translate line ends.
  ::signal(SIGPIPE, SIG_IGN);
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

int WriteToStdout(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    // errno is cleared first, so a failure that sets none still reports EIO.
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::size_t TerminalColumns() {
  winsize size{};
  // The width is asked of stderr, where the terminal output goes; it is 80 when that is no
  // terminal.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kFallbackColumns;
}

void WriteToTerminal(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}
