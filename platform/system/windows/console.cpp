#include "platform/system/console.h"

// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

#include "platform/system/windows/wide_text.h"

namespace {

constexpr std::size_t kFallbackColumns = 80;

constexpr int kInterruptExitCode = 130;

// Runs on a thread of its own that the system starts for the event. A second
// Ctrl+C ends the process at once, should the wind-down take long: the
// system's own handler does that when this one declines.
BOOL WINAPI StopOnFirstInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  const auto now = static_cast<long long>(GetTickCount64());
  return NoteStopRequest(now, kInterruptExitCode) == StopRequestAnswer::EndNow ? FALSE : TRUE;
}

HANDLE StderrHandle() {
  return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  // The narrow argv holds the arguments in the ANSI code page, with "?" for
  // every character it cannot spell; the wide command line holds them all.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf8Of(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

void StopSearchOnSignals() {
  SetConsoleCtrlHandler(StopOnFirstInterrupt, TRUE);
}

void PrepareStdoutForRows() {
  // A pipe whose reader is gone fails the write with EPIPE; no signal comes.
  _setmode(_fileno(stdout), _O_BINARY);
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int WriteToStdout(std::string_view bytes) {
  static const bool onConsole = StdoutIsTerminal();
  if (!onConsole) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      return errno != 0 ? errno : EIO;
    }
    return 0;
  }
  const std::wstring text = Utf16Of(bytes);
  DWORD written = 0;
  if (!WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                     &written, nullptr)) {
    return EIO;
  }
  return 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StderrHandle(), &mode) != 0;
}

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(StderrHandle(), &info) &&
      info.srWindow.Right > info.srWindow.Left) {
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
  return kFallbackColumns;
}

void WriteToTerminal(const std::string& utf8) {
  const HANDLE console = StderrHandle();
  // The progress line is redrawn with escape sequences.
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode)) {
    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  // The console shows UTF-16 whatever its output code page, so umlauts in
  // the texts and in folder names come out right.
  const std::wstring text = Utf16Of(utf8);
  DWORD written = 0;
  WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
