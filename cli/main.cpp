// varimo-cli: the search engine without a window. The three arguments are the
// texts of the window's three input fields; rows go to stdout, the texts the
// window's status bar would show to stderr.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/search_thread.h"
#include "cli/terminal_output.h"
#include "platform/system/console.h"
#include "platform/system/standard_streams.h"
#include "search/query.h"
#include "search/run_options.h"
#include "search/run_reports.h"
#include "texts/fixed_texts.h"
#include "texts/run_texts.h"
#include "texts/status_fields.h"

namespace {

constexpr int kExitMatches = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitRefused = 2;
// How long a program whose output is complete waits for a run let go.
constexpr int kRunEndWaitMs = 1000;

// A terminal shows the text as it is meant whatever its code page (the path
// may hold any character); a file or pipe gets the UTF-8 bytes.
void WriteError(const std::string& text) {
  if (StderrIsTerminal()) {
    WriteToTerminal(text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
}

int Refuse(const std::string& reason) {
  WriteError("varimo-cli: " + reason + "\n");
  return kExitRefused;
}

// Help and version fail as rows do when stdout takes nothing (`>&-`, a full
// disk): a text that never arrived is no success.
int WriteText(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    return Refuse("cannot write to stdout: " +
                  std::string(std::strerror(errno != 0 ? errno : EIO)));
  }
  return 0;
}

// The run's last line and the program's exit code.
int EndOfTheRun(const RunEnd& end, int writeError, ProgressLine& progress) {
  if (writeError == EPIPE) {
    // The reader has all it wanted (`| head -1`): nothing to complain about.
    progress.Clear();
    return kExitMatches;
  }
  if (writeError != 0) {
    progress.Finish("varimo-cli: cannot write the results: " +
                    std::string(std::strerror(writeError)));
    return kExitRefused;
  }
  progress.Finish(EndText(end));
  // Rows may be missing: such a run never counts as a search that found all.
  switch (end.shortage) {
    case Shortage::FileHandles:
      return Refuse("the search is incomplete: no file handle was left");
    case Shortage::Memory:
      return Refuse("the search is incomplete: memory ran out");
    case Shortage::None:
      break;
  }
  if (const int signalExit = StopSignalExitCode(); signalExit != 0) {
    return signalExit;
  }
  return end.filesWithMatches > 0 ? kExitMatches : kExitNoMatch;
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardStreams();
  const CliArguments arguments = ParseArguments(CommandLineArguments(argc, argv));
  switch (arguments.action) {
    case CliArguments::Action::Help:
      return WriteText(kUsageText);
    case CliArguments::Action::Version:
      return WriteText(std::string("varimo-cli ") + VARIMO_VERSION + "\n");
    case CliArguments::Action::UsageError:
      WriteError("varimo-cli: " + arguments.error + "\n\n" + kUsageText);
      return kExitRefused;
    case CliArguments::Action::Search:
      break;
  }

  const SearchQuery query = MakeQuery(arguments.terms, arguments.types, arguments.path);
  const RootTest root = TestRoot(query.RootPath);
  if (query.TermList.front().empty()) {
    return Refuse("the first search term is empty");
  }
  if (!root.opens) {
    return Refuse("cannot list the folder '" + query.RootPath + "': " + root.failureReason);
  }

  StopSearchOnSignals();
  PrepareStdoutForRows();
  ProgressLine progress;
  RunOptions options;
  if (arguments.readerThreads != 0) {
    options.readerThreads = arguments.readerThreads;
  }
  options.withCount = progress.OnTerminal();
  // A failed write ends the run as a stop does: every further row would fail
  // too. The files already met are not opened again.
  int writeError = 0;
  std::atomic<bool> writeFailed{false};
  const bool nullSeparated = arguments.nullSeparated;
  // The progress line shows what the window's status bar would.
  const RunReports reports{
      .phase =
          [&progress](RunPhase phase) {
            if (phase == RunPhase::Counting) {
              progress.Show(kMessageField, kPreparingText);
              progress.Show(kProgressField, "");
            } else if (phase == RunPhase::Loading) {
              progress.Show(kProgressField, "");
              progress.Show(kMessageField, kLoadingText);
            }
          },
      .progress =
          [&progress](const std::string& folder, std::int32_t scanned, std::int32_t counted) {
            progress.Show(kMessageField, folder);
            if (counted > 0) {
              progress.Show(kProgressField, ProgressShareText(scanned, counted));
            }
          },
      .row =
          [&](const ResultRecord& row) {
            if (writeError != 0) {
              return;
            }
            progress.MakeRoomForRow();
            writeError = WriteResultRow(row, nullSeparated);
            if (writeError != 0) {
              writeFailed.store(true);
            }
          },
      .ended = nullptr,
  };
  const SearchOutcome outcome = SearchOnAThread(query, options, reports, [&writeFailed] {
    return writeFailed.load() || StopRequestedOnConsole();
  });
  const RunEnd& end = outcome.end;
  if (outcome.letGo) {
    // A thread of the run may still be in a call on a dead share: the rows
    // and the last line go out and the output closes now, and the process
    // ends without the exit handlers, which would tear down what that thread
    // may still touch.
    const int exitCode = EndOfTheRun(end, writeError, progress);
    CloseOutputStreams();
    // A run that was only slow to wind down ends in a moment; the process
    // then ends with no thread of it left in the middle of a call.
    outcome.waitForTheRun(kRunEndWaitMs);
    std::_Exit(exitCode);
  }
  return EndOfTheRun(end, writeError, progress);
}
