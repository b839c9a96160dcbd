#pragma once
// The rules that decide what counts as a hit: case folding, finding a term,
// extensions and the file-type test, decimal numbers.
// Pure functions on bytes; no locale, no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Windows-1252: a-z and 0xE0-0xFF lose 0x20.
std::string FoldCaseWindows1252(std::string_view text);
// The same mapping on the same characters in their UTF-8 form: a-z lose 0x20,
// and a pair 0xC3 0xA0-0xBF becomes 0xC3 0x80-0x9F. Applying the 1252 table
// to UTF-8 would leave ä and Ä apart and fold lead bytes into false matches.
// The fold of every text inside the program: terms, types, names.
std::string FoldCaseUtf8(std::string_view text);
// The same into `folded`, reusing its storage.
void FoldCaseUtf8Into(std::string_view text, std::string& folded);
// The byte-by-byte forms of the two folds, inline since the search folds the
// bytes of a file one by one where a term may start.
inline unsigned char FoldByteWindows1252(unsigned char byte) {
  const bool lower = (byte >= 'a' && byte <= 'z') || byte >= 0xE0;
  return lower ? byte - 0x20 : byte;
}

inline unsigned char FoldByteUtf8(unsigned char previous, unsigned char byte) {
  constexpr unsigned char kLatinLead = 0xC3;  // lead byte of U+00C0 to U+00FF
  const bool lower =
      (byte >= 'a' && byte <= 'z') || (previous == kLatinLead && byte >= 0xA0 && byte <= 0xBF);
  return lower ? byte - 0x20 : byte;
}

// How a file's bytes are folded when a term is looked for in them: by the
// UTF-8 fold, or by the Windows-1252 table for a term's form in that code page.
enum class FoldRule { Utf8, Windows1252 };

inline unsigned char FoldByte(FoldRule rule, unsigned char previous, unsigned char byte) {
  return rule == FoldRule::Utf8 ? FoldByteUtf8(previous, byte) : FoldByteWindows1252(byte);
}

// One form of a search term as it is looked for in file contents: its bytes,
// folded by `rule`, which the file's bytes are folded by too.
struct ContentTerm {
  std::string bytes;
  FoldRule rule = FoldRule::Utf8;
  bool operator==(const ContentTerm&) const = default;
};

// The forms that are looked for in a UTF-16 file's text, which is decoded to
// UTF-8: the UTF-8 ones. A Windows-1252 form there would match bytes of
// other characters' UTF-8 forms.
std::vector<ContentTerm> FormsForDecodedText(const std::vector<ContentTerm>& terms);

// Position (from 1) of the first occurrence of `needle` at or after `start`,
// 0 when there is none or either text is empty.
std::int64_t FindText(std::string_view text, std::string_view needle, std::int64_t start);
// A view into `name`.
std::string_view ExtensionOf(std::string_view name);
// `types` is the folded types text, `extension` a folded extension.
bool PassesTypeFilter(std::string_view types, std::string_view extension);
// Whether any term occurs in the line folded by that term's rule; an empty
// term never occurs.
bool LineMatches(std::string_view line, const std::vector<ContentTerm>& terms);
std::string DecimalText(std::int64_t value);
