/*
 * The POSIX console. Arguments are passed as given, and the first SIGINT sets the shared stop
 * flag. Stdout needs no binary mode. Terminal checks, width and progress writes all go through
 * stderr, with each terminal write flushed.
 */
#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "search/stop_request.h"

namespace {

constexpr std::size_t kFallbackColumns = 80;

// Only stores to the atomic flag; the run polls it and winds down.
void RequestStop(int) {
  StopRequested.store(1);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void StopSearchOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  // A second Ctrl+C ends the process at once, should the wind-down take long.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

void UseBinaryStdout() {
  // POSIX streams never translate line ends.
}

void WriteToStdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::size_t TerminalColumns() {
  winsize size{};
  // The width is asked of stderr, where the progress line goes. A width of 0 counts as not told.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kFallbackColumns;
}

void WriteToTerminal(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  // Flushed so each rewrite of the progress line shows at once.
  std::fflush(stderr);
}
