// Differential fuzzer: random files and terms, each scanned by the block
// scanner at a random block size on a random vector path of this processor,
// and by the line reader with the line test,
// which must agree on the first matching line. Some terms are folded by the
// Windows-1252 table, the rest by the UTF-8 rule; half the cases have lists
// long enough for the term finder's one pass for many terms. The bytes lean towards what
// the rules turn on: line ends, UTF-8 lead and second bytes, Windows-1252
// letters, pieces of the terms in either case.
//
//   scan_fuzzer [--seconds N] [--seed S]
//
// Prints the failing case and exits 1 on the first disagreement.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

  std::mt19937_64 random_;
};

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
  CaseMaker maker(seed);
  const std::vector<VectorPath> vectorPaths = VectorPathsHere();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long cases = 0;
  int status = 0;
  for (; std::chrono::steady_clock::now() < end; ++cases) {
    std::vector<ContentTerm> terms = maker.MakeTerms();
    const std::string bytes = maker.MakeBytes(terms);
    for (ContentTerm& term : terms) {
      term.bytes =
          term.rule == FoldRule::Utf8 ? FoldCaseUtf8(term.bytes) : FoldCaseWindows1252(term.bytes);
    }
    const std::size_t blockSize = maker.MakeBlockSize();
    const VectorPath vectorPath = maker.PickVectorPath(vectorPaths);
    WriteFile(path, bytes);
    const std::int64_t byLines = FirstMatchingLineByLines(path, terms, kLineBlockSize);
    const std::int64_t byBlocks = FirstMatchingLineByBlocks(path, terms, blockSize, vectorPath);
    if (byLines != byBlocks) {
      std::printf(
          "DISAGREE (seed %llu, case %ld): lines %lld, blocks %lld at block size %zu, vector "
          "path %d\n",
          static_cast<unsigned long long>(seed), cases, static_cast<long long>(byLines),
          static_cast<long long>(byBlocks), blockSize, static_cast<int>(vectorPath));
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
