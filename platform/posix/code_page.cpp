#include "platform/code_page.h"

std::string SystemText(std::string_view utf8) {
  // UTF-8 is the system code page of the POSIX build.
  return std::string(utf8);
}

std::optional<std::string> AnsiCodePageForm(std::string_view) {
  return std::nullopt;
}
