#include "platform/system/code_page.h"

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F. Windows gives the five
// bytes that hold no character the C1 control of the same number, and takes
// those controls back to them; every other C1 control has no byte.
constexpr char32_t kHighControlBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<unsigned char> Windows1252ByteOf(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
    return static_cast<unsigned char>(character);
  }
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighControlBytes[i] == character) {
      return static_cast<unsigned char>(0x80 + i);
    }
  }
  return std::nullopt;
}

// The character that starts at `text[at]`, moving `at` past it; none where
// the bytes are not well-formed UTF-8.
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) {
    return lead;
  }
  std::size_t length;
  char32_t character;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1, character = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2, character = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3, character = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < length; ++i, ++at) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    character = character << 6 | (static_cast<unsigned char>(text[at]) & 0x3F);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (character < least || character > 0x10FFFF || surrogate) {
    return std::nullopt;
  }
  return character;
}

}  // namespace

std::optional<std::string> AnsiCodePageForm(std::string_view utf8) {
  std::string form;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> character = NextCharacter(utf8, at);
    const std::optional<unsigned char> byte =
        character ? Windows1252ByteOf(*character) : std::nullopt;
    if (!byte) {
      return std::nullopt;
    }
    form.push_back(static_cast<char>(*byte));
  }
  return form;
}
