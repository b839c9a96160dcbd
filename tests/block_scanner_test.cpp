#include "search/block_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

#include "search/line_ends.h"
#include "search/line_reader.h"
#include "search/query.h"
#include "search/text_rules.h"
#include "search/this_run.h"
#include "tests/fixture_tree.h"
#include "tests/scan_reference.h"

namespace {

using namespace std::string_literals;
using Terms = std::vector<std::string>;
using ContentTerms = std::vector<ContentTerm>;

// Tiny blocks put every term, CR LF and UTF-8 pair across a block edge
// somewhere; 16 and 17 straddle the scanner's vector chunks.
constexpr std::size_t kScanBlockSizes[] = {1, 2, 3, 4, 5, 7, 16, 17, 33, 64, kScanBlockSize};
constexpr std::size_t kLineBlockSizes[] = {1, 3, kLineBlockSize};

// The terms in their UTF-8 form only, as on a system without an ANSI code page.
ContentTerms Utf8Forms(const Terms& terms) {
  ContentTerms forms;
  for (const std::string& term : terms) {
    forms.push_back({FoldCaseUtf8(term), FoldRule::Utf8});
  }
  return forms;
}

// The terms and enough others that occur in no case's bytes to take the finder
// past its probes of each term onto its one pass for many terms.
ContentTerms WithUnseenTerms(ContentTerms terms) {
  for (std::size_t i = 0; i <= TermFinder::kMostProbedTerms; ++i) {
    terms.push_back({"~~" + std::string(1, static_cast<char>('A' + i)) + "~", FoldRule::Utf8});
  }
  return terms;
}

// Every read path must give the expected line: the line reader at several
// block sizes, and the block scanner at every block size on every vector path.
void ExpectFirstMatchingLineOnEveryPath(FixtureTree& tree, const std::string& meaning,
                                        const std::string& bytes, const ContentTerms& folded,
                                        std::int64_t line) {
  const std::string path = tree.File("case", bytes);
  for (std::size_t blockSize : kLineBlockSizes) {
    EXPECT_EQ(FirstMatchingLineByLines(path, folded, blockSize), line)
        << meaning << ", line reader, blocks of " << blockSize;
  }
  for (VectorPath vectorPath : VectorPathsHere()) {
    for (std::size_t blockSize : kScanBlockSizes) {
      EXPECT_EQ(FirstMatchingLineByBlocks(path, folded, blockSize, vectorPath), line)
          << meaning << ", block scanner, blocks of " << blockSize << ", vector path "
          << static_cast<int>(vectorPath);
    }
  }
}

// The same through every finder: the probes of a few terms, and the one pass
// that the terms take among many.
void ExpectFirstMatchingLine(FixtureTree& tree, const std::string& meaning,
                             const std::string& bytes, const ContentTerms& folded,
                             std::int64_t line) {
  ExpectFirstMatchingLineOnEveryPath(tree, meaning, bytes, folded, line);
  ExpectFirstMatchingLineOnEveryPath(tree, meaning + ", among many terms", bytes,
                                     WithUnseenTerms(folded), line);
}

TEST(BlockScannerTest, SameLineAsTheLineRulesGive) {
  const std::string longLine(300, 'x');
  const struct Case {
    const char* meaning;
    std::string bytes;
    Terms terms;
    std::int64_t line;
  } cases[] = {
      {"first of two matching lines", "a\nb\nxfoo\nc\nfoo\n", {"foo"}, 3},
      {"no term occurs", "a\nb\n", {"foo"}, 0},
      {"empty file", "", {"foo"}, 0},
      {"letters in any case", "x\nsome FoO here\n", {"fOo"}, 2},
      {"umlaut finds its capital",
       "x\n\xC3\x9C"
       "BUNG\n",
       {"\xC3\xBC"
        "bung"},
       2},
      {"capital umlaut finds the small one",
       "x\n\xC3\xBC"
       "bung\n",
       {"\xC3\x9C"
        "BUNG"},
       2},
      {"a pair's second byte folds only after its lead", "a\xBC\nb\xC3\xBC", {"\x9C"}, 2},
      {"a line end between lead and second byte", "\xC3\n\xBC", {"\x9C"}, 0},
      {"sharp s stays apart from ss",
       "STRASSE\n",
       {"stra\xC3\x9F"
        "e"},
       0},
      {"CR LF is one line end", "a\r\nb\r\nfoo", {"foo"}, 3},
      {"CR alone ends a line", "a\rb\rfoo", {"foo"}, 3},
      {"LF CR is two line ends", "a\n\rfoo", {"foo"}, 3},
      {"CR CR LF is two line ends", "a\r\r\nfoo", {"foo"}, 3},
      {"CR NUL is two line ends", "a\r\0foo"s, {"foo"}, 3},
      {"NUL ends a line", "a\0foo"s, {"foo"}, 2},
      {"a term across a NUL is not found", "fo\0o\n"s, {"foo"}, 0},
      {"a term across a line end is not found", "fo\r\no", {"foo"}, 0},
      {"a term holding a line end never occurs", "a\nb\nb", {"a\nb", "b"}, 2},
      {"an empty term never occurs", "a\nx", {"", "x"}, 2},
      {"empty terms only", "a\nx", {"", ""}, 0},
      {"the earliest line wins over term order", "aaa\nzzz", {"zzz", "aaa"}, 1},
      {"blanks belong to the term", "foo\nx foo", {" foo"}, 2},
      {"a blank term finds a blank", "a\nb c", {" "}, 2},
      {"overlapping starts", "x\naaaab", {"aab"}, 2},
      {"a term longer than every line", "ab\nab", {"abab"}, 0},
      // In blocks of 7 the read of "d" leaves the bytes "b..." of the first
      // read after it, which must not complete the term.
      {"a term cut by the file's end, before bytes of an earlier read", "xxxxabcd", {"abcdb"}, 0},
      {"a byte-order mark belongs to line 1",
       "\xEF\xBB\xBF"
       "foo",
       {"foo"},
       1},
      {"UTF-16 is read as its characters",
       "\xFF\xFE"
       "f\0o\0o\0"s,
       {"foo"},
       1},
      {"the mark's bytes after the first byte are bytes",
       "x\xFF\xFE"
       "f\0o\0o\0"s,
       {"foo"},
       0},
      {"last line without a line end", "a\nb\nfoo", {"foo"}, 3},
      {"a match after a long line", longLine + "\r\n" + longLine + "FOO", {"foo"}, 2},
      {"a term across the end of a long line", longLine + longLine + "\nfoo", {"xfoo", "xx\n"}, 0},
      {"many terms, the last one occurs",
       "one\ntwo\nthree\nfour\n\xC3\xA4rger",
       {"eins", "zwei", "drei", "vier", "f\xC3\xBCnf", "\xC3\x84RGER"},
       5},
      {"control and high bytes are plain bytes", "\x01\x7F\n\t\xFF\xFEz", {"\t\xFF\xFE"}, 2},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    ExpectFirstMatchingLine(tree, c.meaning, c.bytes, Utf8Forms(c.terms), c.line);
  }
}

TEST(BlockScannerTest, EachFormOfATermByItsOwnFold) {
  // "Größe" as the query holds it on a system with Windows-1252 as its ANSI
  // code page, folded already.
  const ContentTerms groesse = {{"GR\xC3\x96\xC3\x9F"
                                 "E",
                                 FoldRule::Utf8},
                                {"GR\xD6\xDF"
                                 "E",
                                 FoldRule::Windows1252}};
  const struct Case {
    const char* meaning;
    std::string bytes;
    ContentTerms terms;
    std::int64_t line;
  } cases[] = {
      {"a Windows-1252 file",
       "x\ngr\xF6\xDF"
       "e\n",
       groesse, 2},
      {"a Windows-1252 file in capitals",
       "GR\xD6\xDF"
       "E",
       groesse, 1},
      {"a UTF-8 file",
       "x\ny\ngr\xC3\xB6\xC3\x9F"
       "e",
       groesse, 3},
      {"ss is not sharp s in either form", "GR\xC3\x96SSE\nGR\xD6SSE", groesse, 0},
      {"the earliest form decides, whatever the order of the forms",
       "x\nGR\xD6\xDF"
       "E\ngr\xC3\xB6\xC3\x9F"
       "e",
       {groesse[1], groesse[0]},
       2},
      {"the earliest form decides within a line",
       "gr\xC3\xB6\xC3\x9F"
       "e gr\xF6\xDF"
       "e\nx",
       groesse, 1},
      {"the table folds y diaeresis onto sharp s", "a\n\xFF", {{"\xDF", FoldRule::Windows1252}}, 2},
      // Only the UTF-8 rule folds ä (C3 A4) onto Ä (C3 84).
      {"a UTF-8 pair is not folded by the table",
       "\xC3\xA4",
       {{"\xC3\x84", FoldRule::Windows1252}},
       0},
      // Only the table folds the Windows-1252 ä (E4) onto C4, the lead byte of
      // Ą (C4 84), and ã (E3) onto C3, the lead byte of Ä (C3 84).
      {"a Windows-1252 byte is not folded by the UTF-8 rule",
       "\xE4\x84\n\xE3\x84\n\xC3\xA4",
       {{"\xC4\x84", FoldRule::Utf8}, {"\xC3\x84", FoldRule::Utf8}},
       3},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    ExpectFirstMatchingLine(tree, c.meaning, c.bytes, c.terms, c.line);
  }
}

// What the characters of a UTF-16 file are: file_text_test.cpp.
TEST(BlockScannerTest, Utf16FilesByTheirCharacters) {
  const struct Case {
    const char* meaning;
    std::u16string text;
    Terms terms;
    std::int64_t line;
  } cases[] = {
      {"a word", u"x\r\nFehler", {"fehler"}, 2},
      {"umlauts in any case", u"a\r\nb\r\nDIE GR\u00D6\u00DFE", {"größe"}, 3},
      {"every line end",
       u"a\nb\rc\r\nd"s + u'\0' + u"e\n\rf\r\r\ng\r"s + u'\0' + u"h foo",
       {"foo"},
       11},
      {"no term across a line end", u"fo\r\no", {"foo"}, 0},
      {"no term across U+0000", u"fo"s + u'\0' + u"o", {"foo"}, 0},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    for (const bool lowByteFirst : {true, false}) {
      const std::string meaning =
          std::string(c.meaning) + (lowByteFirst ? ", low byte first" : ", high byte first");
      ExpectFirstMatchingLine(tree, meaning, Utf16File(c.text, lowByteFirst), Utf8Forms(c.terms),
                              c.line);
    }
  }
}

TEST(BlockScannerTest, Utf16CharactersAcrossLargeBlocks) {
  // Three bytes in UTF-8 for each two of the file: the blocks of the text and
  // the reads of the file never line up, and a term, a CR LF and a surrogate
  // pair each fall across one somewhere.
  std::u16string text = u"a\r\n";
  for (int i = 0; i < 3 * 1024; ++i) {
    text += u"\u4E2D\u6587\U0001F600 xx\r\n";
  }
  text += u"N\u00C4HE";
  FixtureTree tree;
  const ContentTerms terms = Utf8Forms({"nähe"});
  const std::int64_t line = 2 + 3 * 1024;
  for (const bool lowByteFirst : {true, false}) {
    const std::string path = tree.File("case", Utf16File(text, lowByteFirst));
    EXPECT_EQ(FirstMatchingLineByLines(path, terms, kLineBlockSize), line);
    for (VectorPath vectorPath : VectorPathsHere()) {
      for (std::size_t blockSize : {std::size_t{100}, std::size_t{4097}, kScanBlockSize}) {
        EXPECT_EQ(FirstMatchingLineByBlocks(path, terms, blockSize, vectorPath), line)
            << "blocks of " << blockSize << ", vector path " << static_cast<int>(vectorPath);
      }
    }
  }
}

TEST(BlockScannerTest, OldFilesInWindows1252) {
  // The forms of each term as the query makes them: UTF-8, and Windows-1252
  // where it can spell the term and differs.
  const auto forms = [](const std::string& terms) { return MakeQuery(terms, "", "").ContentTerms; };
  const struct Case {
    const char* meaning;
    std::string bytes;
    std::string terms;
    std::int64_t line;
  } cases[] = {
      {"umlauts and sharp s",
       "x\nDie Gr\xF6\xDF"
       "e z\xE4hlt\n",
       "größe", 2},
      {"capital umlauts",
       "x\n\xDC"
       "BEL\n",
       "übel", 2},
      {"the small letter of a capital term",
       "\xFC"
       "bel",
       "Übel", 1},
      {"the euro sign", "x\ny\n100 \x80", "€", 3},
      {"UTF-8 as before",
       "x\n\xC3\x9C"
       "bel",
       "übel", 2},
      {"the earlier of the two forms", "\xE2\x82\xAC\n\x80", "€", 1},
      // Ł and ł have no byte in Windows-1252: a form with "?" in their place
      // would match question marks, one with "l" other words.
      {"a term that Windows-1252 cannot spell: UTF-8 only", "?\nl\n\xC5\x82", "ł", 3},
      {"a term with one letter Windows-1252 cannot spell",
       "\xF3"
       "d?\n\xF3"
       "dl",
       "ódł", 0},
      // In UTF-16 text only the UTF-8 form is looked for: the Windows-1252
      // form of Ü, DC, is the first byte of U+0700's UTF-8 form, DC 80.
      {"no Windows-1252 form in UTF-16 text", Utf16File(u"\u0700\n\u00DC", true), "ü", 2},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    ExpectFirstMatchingLine(tree, c.meaning, c.bytes, forms(c.terms), c.line);
  }
}

TEST(BlockScannerTest, ManyTermsInOnePass) {
  // A thousand terms that share their first two bytes, as lists of names or
  // identifiers often do.
  Terms thousand;
  std::mt19937 random(9);
  for (int i = 0; i < 1000; ++i) {
    std::string term = "zq";
    for (int letter = 0; letter < 8; ++letter) {
      term.push_back(static_cast<char>('a' + random() % 26));
    }
    thousand.push_back(term);
  }
  const std::string& early = thousand[900];
  const std::string& late = thousand[1];
  const auto upper = [](std::string text) { return FoldCaseUtf8(text); };
  const auto with = [](Terms terms, const Terms& more) {
    terms.insert(terms.end(), more.begin(), more.end());
    return terms;
  };
  const Terms twelve = {"zwölf", "elf",  "zehn", "neun", "acht", "sieben",
                        "sechs", "fünf", "vier", "drei", "zwei", "eins"};
  const struct Case {
    const char* meaning;
    std::string bytes;
    Terms terms;
    std::int64_t line;
  } cases[] = {
      {"one of a thousand, in capitals", "a\nb\nx" + upper(late) + "y\n", thousand, 3},
      {"the earliest place wins over the order of the terms", "a\n" + early + "\n" + late + "\n",
       thousand, 2},
      {"a thousand terms, none occurs",
       "a\n" + early.substr(0, 9) + "\n" + late.substr(1) + "\nzq\n", thousand, 0},
      {"the last term's bytes cut by the file's end", "x\n" + late.substr(0, 9), thousand, 0},
      {"terms that start alike, the later one occurs", "zqabcdeg",
       with(twelve, {"zqabcdef", "zqabcdeg"}), 1},
      {"overlapping terms, the one that starts first wins", "x\nabcdef\ncdef",
       with(twelve, {"bcdx", "cdef", "abcz"}), 2},
      {"a term that is a prefix of another", "x\nabcdx", with(twelve, {"abcdef", "abcd"}), 2},
      {"a term that is a suffix of another", "xyzab\nabc", with(twelve, {"xyzabc", "abc"}), 2},
      {"one short term among long ones", "ach\nQ", with(twelve, {"achtzehn", "q"}), 2},
      {"umlauts and capitals", "x\nF\xC3\x9CNF\n", twelve, 2},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    ExpectFirstMatchingLineOnEveryPath(tree, c.meaning, c.bytes,
                                       WithUnseenTerms(Utf8Forms(c.terms)), c.line);
  }
}

TEST(BlockScannerTest, TermAndLineEndsAtEveryOffset) {
  // Walks the term and a CR LF over every position of the scanner's vector
  // chunks and of small blocks, with a second term that would match later.
  FixtureTree tree;
  for (std::size_t offset = 0; offset < 70; ++offset) {
    const std::string bytes = std::string(offset, 'x') + "\r\n" + std::string(offset % 19, 'y') +
                              "Foo" + std::string(offset % 5, 'z') + "\nbar";
    ExpectFirstMatchingLine(tree, "offset " + std::to_string(offset), bytes,
                            Utf8Forms({"bar", "foo"}), 2);
  }
}

TEST(BlockScannerTest, CountLineEndsAgreesWithTheLineRules) {
  // The byte before the bytes counted decides whether a first LF ends a line.
  const struct Case {
    const char* meaning;
    std::string before;
    std::string bytes;
    std::uint64_t lineEnds;
  } cases[] = {
      {"LF after a CR outside", "\r", "\nx", 0},
      {"LF after another byte outside", "a", "\nx", 1},
      {"each kind", "a", "\r\n\n\r\0"s, 4},
      {"long run past the lane limit", "a", std::string(300 * 16 + 5, '\r'), 300 * 16 + 5},
      {"CR LF pairs past the lane limit", "a",
       [] {
         std::string pairs;
         for (int i = 0; i < 5000; ++i) {
           pairs += "ab\r\n";
         }
         return pairs;
       }(),
       5000},
  };
  for (const Case& c : cases) {
    const std::string buffer = c.before + c.bytes;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data()) + c.before.size();
    for (VectorPath vectorPath : VectorPathsHere()) {
      EXPECT_EQ(CountLineEnds(bytes, c.bytes.size(), vectorPath), c.lineEnds)
          << c.meaning << ", vector path " << static_cast<int>(vectorPath);
    }
  }
}

// The scans work for a run of their own, which the tests stop.
class BlockScannerStopTest : public ::testing::Test {
 protected:
  RunState run_;
};

TEST_F(BlockScannerStopTest, AStopBeforeTheScanReadsNothing) {
  FixtureTree tree;
  const std::string path = tree.File("match", "foo\n");
  run_.StopRequested = 1;
  const WorkingForRun working(run_);
  EXPECT_EQ(FirstMatchingLineByBlocks(path, Utf8Forms({"FOO"}), kScanBlockSize, WidestVectorPath()),
            0)
      << "line 1 would match if a block had been read";
}

TEST_F(BlockScannerStopTest, AStopInsideAHugeLineTakesEffectAtTheNextBlock) {
  // A sparse terabyte would take hours to read; the scan must end soon after
  // the stop. Its NUL bytes end lines, so this one line of 'x' keeps the term
  // finder busy and the line count running too.
  FixtureTree tree;
  const std::string path = tree.File("huge", std::string(1 << 20, 'x'));
  ResizeSparse(path, 1LL << 40);
  auto scan = std::async(std::launch::async, [&] {
    const WorkingForRun working(run_);
    return FirstMatchingLineByBlocks(path, Utf8Forms({"FOO"}), kScanBlockSize, WidestVectorPath());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run_.StopRequested = 1;
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the scan did not heed the stop";
  EXPECT_EQ(scan.get(), 0);
}

}  // namespace
