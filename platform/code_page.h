#pragma once
// The Windows ANSI code page, in which older Windows programs write their
// files. Every text inside the program is UTF-8; this is only the second form
// in which a search term is looked for in file contents.

#include <optional>
#include <string>
#include <string_view>

// The text's form in the ANSI code page (CP_ACP). None where there is no such
// code page (POSIX), and none when the code page cannot spell every character
// of the text: it would put "?" in their place, which matches question marks.
std::optional<std::string> AnsiCodePageForm(std::string_view utf8);
