#pragma once
// Texts are UTF-8 inside the program and UTF-16 at the Win32 calls; this is
// where they change form, and where a folder text becomes the path form that
// the W calls take.

#include <string>
#include <string_view>

// Invalid UTF-8 bytes become U+FFFD.
std::wstring Utf16Of(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf8Of(std::wstring_view utf16);

// The folder text in the form for the W calls: a full path under "\\?\"
// ("\\?\UNC\" for a share), so that paths beyond MAX_PATH open and names such
// as "CON", "aux.txt" or one ending in a dot are ordinary names below it.
// Relative texts are resolved against the current folder once, here; an
// empty text is the current folder, and "X:" the root of drive X. Empty when
// the text cannot be resolved.
std::wstring Win32PathOf(std::string_view folder);

// `folder` (in Win32 form) and an entry name, joined with one backslash.
std::wstring JoinWin32Path(const std::wstring& folder, std::wstring_view name);

// The system's message for an error code of GetLastError, without the line
// end that it comes with.
std::string SystemMessageOf(unsigned long error);
