#include "platform/system/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "search/stop_request.h"

namespace {

constexpr std::size_t kFallbackColumns = 80;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// `timeout -s INT` signals the process and then its group: one request,
// delivered twice within microseconds. A person presses Ctrl+C again much
// later than this.
constexpr std::int64_t kSameRequestMs = 500;
constexpr int kSignalExitBase = 128;

std::atomic<int> FirstStopSignal{0};
// When the first request came, in ms from a fixed point, plus 1; 0 before it.
std::atomic<std::int64_t> FirstStopSignalMark{0};

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free,
              "used in a signal handler");

std::int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Deliveries to two threads may run at once, so the first is the one that
// sets the mark.
void RequestStop(int signal) {
  const std::int64_t mark = MonotonicMs() + 1;
  std::int64_t none = 0;
  if (FirstStopSignalMark.compare_exchange_strong(none, mark)) {
    FirstStopSignal.store(signal);
    StopRequested.store(1);
    return;
  }
  if (mark - none < kSameRequestMs) {
    return;
  }
  // A second request: end as the signal's default action does.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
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
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) {
    sigaction(signal, &action, nullptr);
  }
}

int StopSignalExitCode() {
  const int signal = FirstStopSignal.load();
  return signal == 0 ? 0 : kSignalExitBase + signal;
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
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kFallbackColumns;
}

void WriteToTerminal(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}
