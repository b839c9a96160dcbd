#pragma once
// The code page in which older programs wrote their files. Every text inside
// the program is UTF-8; this is only the second form in which a search term
// is looked for in file contents.

#include <optional>
#include <string>
#include <string_view>

// The text's form in that code page: on Windows the ANSI code page (CP_ACP);
// elsewhere Windows-1252, in which most such files that people keep were
// written (it holds Latin-1's letters), so both find the same files. None when
// the code page cannot spell every character of the text: it would put "?" in
// their place, which matches question marks. None also for a text that is not
// UTF-8.
std::optional<std::string> AnsiCodePageForm(std::string_view utf8);
