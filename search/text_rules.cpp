/*
 * Byte folds, term search and name tests. The UTF-8 fold carries each byte's predecessor;
 * LineMatches folds a line at most once per rule into per-thread buffers reused across calls and
 * returns at the first term found.
 */
#include "search/text_rules.h"

#include <charconv>

namespace {

// Each byte maps on its own, so the folded text keeps the input's length.
void FoldWindows1252Into(std::string_view text, std::string& folded) {
  folded.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    folded[i] = static_cast<char>(FoldByteWindows1252(static_cast<unsigned char>(text[i])));
  }
}

}  // namespace

void FoldCaseUtf8Into(std::string_view text, std::string& folded) {
  folded.resize(text.size());
  // 0 stands for no byte before, so a leading 0xA0-0xBF byte stays unfolded.
  unsigned char previous = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    folded[i] = static_cast<char>(FoldByteUtf8(previous, byte));
    previous = byte;
  }
}

std::string FoldCaseWindows1252(std::string_view text) {
  std::string folded;
  FoldWindows1252Into(text, folded);
  return folded;
}

std::string FoldCaseUtf8(std::string_view text) {
  std::string folded;
  FoldCaseUtf8Into(text, folded);
  return folded;
}

std::vector<ContentTerm> FormsForDecodedText(const std::vector<ContentTerm>& terms) {
  std::vector<ContentTerm> forms;
  for (const ContentTerm& term : terms) {
    if (term.rule == FoldRule::Utf8) {
      forms.push_back(term);
    }
  }
  return forms;
}

std::int64_t FindText(std::string_view text, std::string_view needle, std::int64_t start) {
  if (text.empty() || needle.empty()) {
    return 0;
  }
  // A start below 1 searches from the first byte; one past the end finds nothing.
  if (start < 1) {
    start = 1;
  }
  if (start > static_cast<std::int64_t>(text.size())) {
    return 0;
  }
  const std::size_t at = text.find(needle, static_cast<std::size_t>(start - 1));
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string_view ExtensionOf(std::string_view name) {
  // Scans back to index 1: "a.tar.gz" gives "gz", while "dir.x/file" meets the slash first and
  // gives an empty view.
  for (std::size_t i = name.size(); i-- > 1;) {
    const char byte = name[i];
    if (byte == '.') {
      return name.substr(i + 1);
    }
    if (byte == '/' || byte == '\\') {
      return {};
    }
  }
  // A leading dot counts last: ".profile" gives "profile".
  if (!name.empty() && name.front() == '.') {
    return name.substr(1);
  }
  return {};
}

bool PassesTypeFilter(std::string_view types, std::string_view extension) {
  // Blank or all-space types let every file pass.
  if (types.find_first_not_of(' ') == std::string_view::npos) {
    return true;
  }
  // Else the extension must occur in the types text: "LOG" in "TXT LOG" is found at 5; an empty
  // extension never passes.
  return FindText(types, extension, 1) > 0;
}

bool LineMatches(std::string_view line, const std::vector<ContentTerm>& terms) {
  // The line is folded once per rule, and only when a term asks for it.
  thread_local std::string foldedByUtf8;
  thread_local std::string foldedByWindows1252;
  bool utf8Folded = false;
  bool windows1252Folded = false;
  for (const ContentTerm& term : terms) {
    const bool utf8 = term.rule == FoldRule::Utf8;
    std::string& folded = utf8 ? foldedByUtf8 : foldedByWindows1252;
    bool& done = utf8 ? utf8Folded : windows1252Folded;
    if (!done) {
      if (utf8) {
        FoldCaseUtf8Into(line, folded);
      } else {
        FoldWindows1252Into(line, folded);
      }
      done = true;
    }
    if (FindText(folded, term.bytes, 1) > 0) {
      return true;
    }
  }
  return false;
}

std::string DecimalText(std::int64_t value) {
  char digits[24];
  // 24 bytes hold any int64, at most 20 characters with the sign.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}
