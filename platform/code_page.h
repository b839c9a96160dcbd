#pragma once
// The system code page: which byte form texts, paths and file contents take.

#include <optional>
#include <string>
#include <string_view>

enum class CodePage { Windows1252, Utf8 };

#ifdef _WIN32
inline constexpr CodePage kSystemCodePage = CodePage::Windows1252;
#else
inline constexpr CodePage kSystemCodePage = CodePage::Utf8;
#endif

// The fixed texts are written once, in UTF-8; this is the one place that turns
// them into the system code page.
std::string SystemText(std::string_view utf8);

// The text's form in the Windows ANSI code page (CP_ACP), in which older
// Windows programs write their files, so that their contents can be searched
// too. None where there is no such code page (POSIX), and none when the code
// page cannot spell every character of the text: it would put "?" in their
// place, which matches question marks.
std::optional<std::string> AnsiCodePageForm(std::string_view utf8);
