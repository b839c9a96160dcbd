#include "cli/terminal_output.h"

#include <cstdio>

#include "platform/system/console.h"

namespace {

constexpr char kClearLine[] = "\r\033[K";

bool IsUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// A folder name may hold control bytes (escape sequences, line feeds) that
// must not reach the terminal; and the line must fit, or it wraps and the
// next rewrite leaves its tail behind. Keeps the end of a long path.
std::string Displayable(const std::string& text, std::size_t columns) {
  std::string shown;
  std::size_t characters = 0;
  for (auto byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    shown.push_back(value < 0x20 || value == 0x7F ? '?' : byte);
    characters += !IsUtf8Continuation(value);
  }
  std::size_t cut = 0;
  while (characters > columns && cut < shown.size()) {
    ++cut;
    while (cut < shown.size() && IsUtf8Continuation(static_cast<unsigned char>(shown[cut]))) {
      ++cut;
    }
    --characters;
  }
  return shown.substr(cut);
}

}  // namespace

int WriteResultRow(const ResultRecord& row, bool nullSeparated) {
  // One write per row, so that a console shows each row whole. Rows come from
  // the run's worker alone. Not thread_local: the C library ends the process
  // when it has no memory to register a thread_local's destructor.
  static std::string text;
  text.assign(row.path);
  text.push_back(nullSeparated ? '\0' : '\t');
  text.append(row.lineNumber);
  text.push_back(nullSeparated ? '\0' : '\n');
  return WriteToStdout(text);
}

ProgressLine::ProgressLine()
    : onTerminal_(StderrIsTerminal()), rowsOnTerminal_(StdoutIsTerminal()) {}

void ProgressLine::Show(int field, const std::string& text) {
  if (!onTerminal_ || field < 0 || field > 1) {
    return;
  }
  fields_[field] = text;
  const std::string percent = fields_[1].empty() ? "" : fields_[1] + "  ";
  const std::size_t columns = TerminalColumns() - 1;
  const std::size_t room = columns > percent.size() ? columns - percent.size() : 0;
  WriteToTerminal(kClearLine + percent + Displayable(fields_[0], room));
  shown_ = true;
}

void ProgressLine::MakeRoomForRow() {
  if (shown_ && rowsOnTerminal_) {
    Clear();
  }
}

void ProgressLine::Finish(const std::string& text) {
  if (onTerminal_) {
    WriteToTerminal(kClearLine + text + "\n");
    shown_ = false;
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void ProgressLine::Clear() {
  if (shown_) {
    WriteToTerminal(kClearLine);
    shown_ = false;
  }
}
