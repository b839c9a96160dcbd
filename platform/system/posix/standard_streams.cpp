#include "platform/system/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

void HoldStandardStreams() {
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // Read-only, so that a write to a closed stdout or stderr still fails
    // with EBADF. Not close-on-exec: an outside program started later finds
    // its standard streams taken too. The lowest free number is taken, and
    // the lower streams are held by now.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held != -1 && held != stream) {
      ::dup2(held, stream);
      ::close(held);
    }
  }
}

void CloseOutputStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  // /dev/null takes their place rather than nothing, so that no file opened
  // later by a thread still running takes their numbers.
  const int held = ::open("/dev/null", O_RDONLY);
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (held == -1 || ::dup2(held, stream) == -1) {
      ::close(stream);
    }
  }
  if (held > STDERR_FILENO) {
    ::close(held);
  }
}
