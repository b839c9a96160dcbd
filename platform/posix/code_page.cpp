/*
 * POSIX has no ANSI code page, so terms get no second form.
 */
#include "platform/code_page.h"

std::optional<std::string> AnsiCodePageForm(std::string_view) {
  return std::nullopt;
}
