/*
 * Turns the command line's texts into a CliArguments. Options may stand anywhere until "--", and
 * every other text is kept as a field in order. Only exactly three fields make a Search. Help and
 * version end the parse at once. The first bad option or thread count sets error and returns with
 * action still UsageError.
 */
#include "cli/arguments.h"

#include "search/run_options.h"

const char kUsageText[] =
    "Usage: varimo-cli [-0|--null] [-j N|--threads N] [--] TERMS TYPES PATH\n"
    "\n"
    "Searches every file below PATH for any of TERMS and prints each file that\n"
    "holds one, with the number of its first matching line, as the walk finds it.\n"
    "\n"
    "  TERMS  search terms separated by \";\", compared without regard to case;\n"
    "         blanks belong to the terms; the first term must not be empty\n"
    "  TYPES  file types: a file passes when its extension occurs in this text\n"
    "         (\"txt;log\"); empty or blanks only lets every file pass\n"
    "  PATH   the folder to search; empty means the current folder; folders on\n"
    "         the kernel's virtual file systems (/proc, /sys, /dev, ...) are\n"
    "         passed over unless PATH lies on one\n"
    "\n"
    "  -0, --null   end the path and the line number each with a NUL byte\n"
    "               instead of a tab and a line feed\n"
    "  -j N, --threads N\n"
    "               read and scan files on N threads beside the walk (1 to 64);\n"
    "               1 scans on the walk's own thread; the rows, their order and\n"
    "               the status texts are the same with any N; without it, one\n"
    "               per processor, and up to 8 while files wait for the disk\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when a file matched, 1 when none did, 2 on a usage error,\n"
    "an empty first term, a folder that cannot be listed, a failed write or a\n"
    "search left incomplete because file handles or memory ran short (the rows\n"
    "found are printed);\n"
    "130, 143 or 129 when stopped by Ctrl+C, SIGTERM or SIGHUP (the rows found\n"
    "so far are printed).\n";

namespace {

// The number of threads, a decimal from 1 to the engine's most; else 0.
int ThreadCountOf(const std::string& text) {
  // The limit of two characters comes before stoi, so it can never overflow. Only digits pass, so
  // "+5", "-1" and " 3" give 0, while "08" gives 8.
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const int count = std::stoi(text);
  // 0 is no valid count here, since a readerThreads of 0 means the engine's default; zero and
  // anything above kMostReaderThreads are reported as errors by the caller.
  return count >= 1 && count <= kMostReaderThreads ? count : 0;
}

}  // namespace

CliArguments ParseArguments(const std::vector<std::string>& arguments) {
  CliArguments parsed;
  std::vector<std::string> fields;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // An empty text, a lone "-" and anything after "--" are fields, not options.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      fields.push_back(argument);
    } else if (argument.starts_with("-j") || argument == "--threads" ||
               argument.starts_with("--threads=")) {
      std::string count;
      // The separate form takes the next text; when none is left, count stays empty and fails
      // below. Any "-j" prefix lands here, so "-jx" fails as the count "x".
      if (argument == "-j" || argument == "--threads") {
        if (++at < arguments.size()) {
          count = arguments[at];
        }
      } else {
        // The joined forms: "-j4" gives "4", and "--threads=12" gives "12".
        count = argument.substr(argument[1] == 'j' ? 2 : std::string("--threads=").size());
      }
      parsed.readerThreads = ThreadCountOf(count);
      if (parsed.readerThreads == 0) {
        parsed.error = "the number of threads must be 1 to " + std::to_string(kMostReaderThreads) +
                       ", not '" + count + "'";
        return parsed;
      }
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-0" || argument == "--null") {
      parsed.nullSeparated = true;
    } else if (argument == "-h" || argument == "--help") {
      parsed.action = CliArguments::Action::Help;
      return parsed;
    } else if (argument == "--version") {
      parsed.action = CliArguments::Action::Version;
      return parsed;
    } else {
      parsed.error = "unknown option '" + argument + "' (put -- before texts that begin with -)";
      return parsed;
    }
  }
  // Fields after "--" count too: "a b" gives "got 2 texts".
  if (fields.size() != 3) {
    parsed.error = "expected TERMS TYPES PATH, got " + std::to_string(fields.size()) + " texts";
    return parsed;
  }
  // Only this point sets Search, so an early return keeps UsageError, Help or Version.
  parsed.action = CliArguments::Action::Search;
  parsed.terms = fields[0];
  parsed.types = fields[1];
  parsed.path = fields[2];
  return parsed;
}
