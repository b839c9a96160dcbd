#include "platform/system/code_page.h"

#include <windows.h>

#include "platform/system/windows/wide_text.h"

std::optional<std::string> AnsiCodePageForm(std::string_view utf8) {
  // In a code page of two-byte characters (Japanese, Chinese, Korean) the
  // byte table would fold lead and trail bytes into other characters: false
  // matches. Files in such a code page are matched in UTF-8 only.
  CPINFO codePage{};
  if (!GetCPInfo(CP_ACP, &codePage) || codePage.MaxCharSize != 1) {
    return std::nullopt;
  }
  if (utf8.empty()) {
    return std::string();
  }
  const std::wstring wide = Utf16Of(utf8);
  const int size = static_cast<int>(wide.size());
  // No best fit: "ł" would otherwise become "l" and match other words.
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &usedDefault);
  if (length == 0 || usedDefault) {
    return std::nullopt;
  }
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      &usedDefault);
  return ansi;
}
