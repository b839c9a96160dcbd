#pragma once
// What the headless front end needs of the console it runs in: its arguments,
// Ctrl+C and the stop signals, whether stdout and stderr are terminals and how
// wide, and a stdout that takes raw bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's name, as UTF-8 texts (on POSIX the bytes
// as given).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Ctrl+C, and on POSIX SIGTERM and SIGHUP too, ask for a stop as the stop
// button does: the run winds down and the rows found so far are still
// written. A request delivered several times at once (to the process, then to
// its group) counts once; one that comes later ends the process at once,
// should the wind-down take long.
void StopSearchOnSignals();
// Yes once a stop was asked for. A signal handler cannot wake a thread that
// waits, so the front end looks for it now and then.
bool StopRequestedOnConsole();
// 128 + the number of the signal that stopped the run (130 for Ctrl+C, 143
// for SIGTERM, 129 for SIGHUP), or 0 when none came.
int StopSignalExitCode();

// The stop-request rule, the same on every platform; each one's handler
// calls it with the time in ms from a fixed point and the exit code that the
// request stands for. Safe in a signal handler.
enum class StopRequestAnswer : unsigned char {
  Stop,       // the first request: the run winds down
  SameAgain,  // the first one delivered again: nothing more
  EndNow,     // a later, second request: the process ends at once
};
StopRequestAnswer NoteStopRequest(long long nowMs, int exitCode);

// Rows are raw bytes: no line-end translation on the way out. A reader that
// closes the pipe makes a write fail (EPIPE) instead of killing the process
// mid-row, so the run can end quietly.
void PrepareStdoutForRows();
// Writes to stdout at once: the bytes as they are into a file or a pipe; on a
// Windows console the text they spell in UTF-8, since the console would read
// the bytes in its own code page. 0 when all was written, else the C
// library's error number (EPIPE: the reader is gone).
int WriteToStdout(std::string_view bytes);

bool StdoutIsTerminal();
bool StderrIsTerminal();
// The terminal's width in characters, or a usual width when it does not say.
std::size_t TerminalColumns();
// Writes a text to the terminal behind stderr as it should be shown there.
void WriteToTerminal(const std::string& utf8);
