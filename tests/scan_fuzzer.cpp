// Differential fuzzer: random files and terms, each scanned by the block
// scanner at a random block size on a random vector path of this processor,
// and by the line reader with the line test at another block size, which must
// agree on the first matching line. Three kinds of file:
// - bytes that lean towards what the rules turn on: line ends, UTF-8 lead and
//   second bytes, Windows-1252 letters, pieces of the terms in either case;
//   some terms are folded by the Windows-1252 table, the rest by the UTF-8
//   rule, and half the cases have lists long enough for the term finder's one
//   pass for many terms;
// - text of a few telling characters in Windows-1252 and UTF-8 mixed, with the
//   terms' forms as the query makes them;
// - UTF-16 files of either byte order with lone surrogates, CR, LF and U+0000
//   units, odd lengths; here a plain decoding of the whole file, searched as
//   bytes for the UTF-8 forms, gives the answer both must give.
//
//   scan_fuzzer [--seconds N] [--seed S]
//
// Prints the failing case and exits 1 on the first disagreement.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/system/code_page.h"
#include "search/block_scanner.h"
#include "search/line_reader.h"
#include "search/text_rules.h"
#include "tests/fixture_tree.h"
#include "tests/scan_reference.h"

namespace {

// Bytes that the rules treat specially, or that fold with a neighbour or by
// the table.
constexpr unsigned char kTellingBytes[] = {'\n', '\r', '\0', 0xC3, 0xA4, 0x84, 0xBF, 0x9F, 0xA0,
                                           0x80, 0xE4, 0xC4, 0xFF, 0xDF, 'a',  'A',  'z',  ' '};

std::string Utf8Of(const std::u32string& text);

class CaseMaker {
 public:
  explicit CaseMaker(std::uint64_t seed) : random_(seed) {}

  // Unfolded, with the rule that each is to be folded by.
  std::vector<ContentTerm> MakeTerms() {
    // Many of the terms are left out (empty, or holding a line end), so a long
    // list is longer than the finder's limit for probing each term by far.
    // Some long lists hold no term shorter than 4 bytes, the finder's usual case.
    const bool many = Below(2) == 0;
    const std::size_t shortest = many && Below(2) == 0 ? 4 : 0;
    std::vector<ContentTerm> terms(many ? Below(40) + 4 * TermFinder::kMostProbedTerms
                                        : Below(4) + 1);
    for (ContentTerm& term : terms) {
      const std::size_t length = shortest + Below(7);
      for (std::size_t i = 0; i < length; ++i) {
        term.bytes.push_back(static_cast<char>(Below(8) == 0 ? Below(256) : TellingByte()));
      }
      term.rule = Below(3) == 0 ? FoldRule::Windows1252 : FoldRule::Utf8;
    }
    return terms;
  }

  std::string MakeBytes(const std::vector<ContentTerm>& terms) {
    std::string bytes;
    const std::size_t length = Below(10) == 0 ? Below(3000) : Below(120);
    while (bytes.size() < length) {
      switch (Below(4)) {
        case 0:
          bytes.push_back(static_cast<char>(Below(256)));
          break;
        case 1:
          bytes.push_back(static_cast<char>(TellingByte()));
          break;
        default:
          bytes += PieceOf(terms[Below(terms.size())].bytes);
          break;
      }
    }
    return bytes;
  }

  // Text of characters from kCharacters, line ends and term pieces, with
  // terms of those characters; the terms' forms as the query makes them.
  // `utf16`: lone surrogates too, written as a UTF-16 file; else each
  // character in Windows-1252 where it has a byte there, or in UTF-8.
  std::string MakeText(std::vector<ContentTerm>& forms, bool utf16) {
    std::vector<std::u32string> terms(Below(4) + 1);
    for (std::u32string& term : terms) {
      for (std::size_t i = Below(4) + 1; i > 0; --i) {
        term.push_back(kCharacters[Below(std::size(kCharacters))]);
      }
    }
    for (const std::u32string& term : terms) {
      // As the query makes them: UTF-8, and Windows-1252 where it differs.
      const std::string utf8 = Utf8Of(term);
      forms.push_back({FoldCaseUtf8(utf8), FoldRule::Utf8});
      const std::optional<std::string> old = AnsiCodePageForm(utf8);
      if (old && FoldCaseWindows1252(*old) != forms.back().bytes) {
        forms.push_back({FoldCaseWindows1252(*old), FoldRule::Windows1252});
      }
    }
    std::u32string text;
    const std::size_t length = Below(10) == 0 ? Below(2000) : Below(60);
    while (text.size() < length) {
      switch (Below(5)) {
        case 0:
          text.push_back(kCharacters[Below(std::size(kCharacters))]);
          break;
        case 1:
          text.push_back(kLineEnds[Below(std::size(kLineEnds))]);
          break;
        case 2:
          // Units that are no character of their own.
          if (utf16 && Below(3) == 0) {
            text.push_back(Below(2) == 0 ? 0xD83D : 0xDE00);
            break;
          }
          [[fallthrough]];
        default:
          text += PieceOfText(terms[Below(terms.size())]);
          break;
      }
    }
    if (!utf16) {
      std::string bytes;
      for (const char32_t character : text) {
        const std::string utf8 = Utf8Of(std::u32string(1, character));
        const std::optional<std::string> old = AnsiCodePageForm(utf8);
        bytes += old && Below(2) == 0 ? *old : utf8;
      }
      return bytes;
    }
    std::u16string units;
    for (const char32_t character : text) {
      if (character >= 0x10000) {
        units.push_back(static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(character));
      }
    }
    std::string bytes = Utf16File(units, Below(2) == 0);
    if (Below(4) == 0) {
      bytes.push_back(static_cast<char>(Below(256)));  // a last odd byte
    }
    return bytes;
  }

  VectorPath PickVectorPath(const std::vector<VectorPath>& paths) {
    return paths[Below(paths.size())];
  }

  std::size_t MakeBlockSize() {
    switch (Below(4)) {
      case 0:
        return kScanBlockSize;
      case 1:
        return Below(200) + 1;
      default:
        return Below(20) + 1;
    }
  }

 private:
  std::size_t Below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  unsigned char TellingByte() { return kTellingBytes[Below(sizeof kTellingBytes)]; }

  // A piece of a term, or the whole, with its letters in a random case.
  std::string PieceOf(const std::string& term) {
    if (term.empty()) {
      return "";
    }
    const std::size_t from = Below(3) == 0 ? Below(term.size()) : 0;
    std::string piece = term.substr(from, Below(term.size() - from) + 1);
    for (char& byte : piece) {
      if (Below(2) == 0) {
        byte = static_cast<char>(byte ^ 0x20);
      }
    }
    return piece;
  }

  // A piece of a term, or the whole, with some of its letters in the other case.
  std::u32string PieceOfText(const std::u32string& term) {
    const std::size_t from = Below(3) == 0 ? Below(term.size()) : 0;
    std::u32string piece = term.substr(from, Below(term.size() - from) + 1);
    for (char32_t& character : piece) {
      const bool letter = (character | 0x20) >= U'a' && (character | 0x20) <= U'z';
      const bool latinLetter = character >= 0xC0 && character <= 0xFE && character != 0xD7 &&
                               character != 0xF7 && character != 0xDF;
      if ((letter || latinLetter) && Below(2) == 0) {
        character ^= 0x20;
      }
    }
    return piece;
  }

  // Letters of both cases, some with a byte in Windows-1252 and some without,
  // one outside the first plane, the replacement character, and U+0700, whose
  // UTF-8 form begins with Ü's Windows-1252 byte.
  static constexpr char32_t kCharacters[] = {U'a',   U'A',   U'z',   U' ',    U'e',   0xE4,
                                             0xC4,   0xDF,   0xFF,   0xFC,    0xDC,   0x20AC,
                                             0x0141, 0x0142, 0x4E2D, 0x1F600, 0xFFFD, 0x0700};
  static constexpr char32_t kLineEnds[] = {U'\n', U'\r', U'\0'};

  std::mt19937_64 random_;
};

std::string Utf8Of(const std::u32string& text) {
  std::string bytes;
  for (const char32_t character : text) {
    if (character < 0x80) {
      bytes.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | character >> 6));
      bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | character >> 12));
      bytes.push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | character >> 18));
      bytes.push_back(static_cast<char>(0x80 | (character >> 12 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (character >> 6 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
  }
  return bytes;
}

// The characters of a UTF-16 file, its mark left out, in UTF-8: the whole
// file at once, unit by unit, looking ahead for a second half.
std::string DecodedWhole(const std::string& bytes) {
  const bool lowByteFirst = static_cast<unsigned char>(bytes[0]) == 0xFF;
  const auto unitAt = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return lowByteFirst ? char32_t(second << 8 | first) : char32_t(first << 8 | second);
  };
  std::u32string text;
  std::size_t at = 2;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t unit = unitAt(at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size() && unitAt(at + 2) >= 0xDC00 &&
        unitAt(at + 2) <= 0xDFFF) {
      text.push_back(0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00));
      at += 2;
    } else {
      text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
  }
  if (at < bytes.size()) {
    text.push_back(0xFFFD);
  }
  return Utf8Of(text);
}

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, byte >= 0x20 && byte < 0x7F && byte != '\\' ? "%c" : "\\x%02X",
                  byte);
    text += hex;
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::uint64_t seed = std::random_device()();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
  }
  const FixtureTree folder;
  const std::string path = folder.Path("case");
  const std::string decodedPath = folder.Path("decoded");
  CaseMaker maker(seed);
  const std::vector<VectorPath> vectorPaths = VectorPathsHere();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long cases = 0;
  int status = 0;
  for (; std::chrono::steady_clock::now() < end; ++cases) {
    std::vector<ContentTerm> terms;
    std::string bytes;
    const int kind = static_cast<int>(cases % 3);
    if (kind == 0) {
      terms = maker.MakeTerms();
      bytes = maker.MakeBytes(terms);
      for (ContentTerm& term : terms) {
        term.bytes = term.rule == FoldRule::Utf8 ? FoldCaseUtf8(term.bytes)
                                                 : FoldCaseWindows1252(term.bytes);
      }
    } else {
      bytes = maker.MakeText(terms, kind == 2);
    }
    const std::size_t blockSize = maker.MakeBlockSize();
    const std::size_t lineBlockSize = maker.MakeBlockSize();
    const VectorPath vectorPath = maker.PickVectorPath(vectorPaths);
    WriteFile(path, bytes);
    const std::int64_t byLines = FirstMatchingLineByLines(path, terms, lineBlockSize);
    const std::int64_t byBlocks = FirstMatchingLineByBlocks(path, terms, blockSize, vectorPath);
    std::int64_t decoded = byLines;
    if (kind == 2) {
      WriteFile(decodedPath, DecodedWhole(bytes));
      decoded = FirstMatchingLineByLines(decodedPath, FormsForDecodedText(terms), kLineBlockSize);
    }
    if (byLines != byBlocks || byLines != decoded) {
      std::printf(
          "DISAGREE (seed %llu, case %ld): lines %lld at block size %zu, blocks %lld at block "
          "size %zu, vector path %d, decoded whole %lld\n",
          static_cast<unsigned long long>(seed), cases, static_cast<long long>(byLines),
          lineBlockSize, static_cast<long long>(byBlocks), blockSize, static_cast<int>(vectorPath),
          static_cast<long long>(decoded));
      std::printf("bytes: \"%s\"\n", Escaped(bytes).c_str());
      for (const ContentTerm& term : terms) {
        std::printf("folded term: \"%s\" by the %s rule\n", Escaped(term.bytes).c_str(),
                    term.rule == FoldRule::Utf8 ? "UTF-8" : "Windows-1252");
      }
      status = 1;
      break;
    }
  }
  std::printf("seed %llu: %ld cases in %.0f s, %s\n", static_cast<unsigned long long>(seed), cases,
              seconds, status == 0 ? "all agree" : "a disagreement");
  return status;
}
