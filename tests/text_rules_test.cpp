/*
 * Table tests for the text rules: each test runs one function over an array of rows and prints the
 * row's meaning or input when the result differs. The rows pin down both case folds, FindText's
 * 1-based positions, ExtensionOf, PassesTypeFilter on folded fields, LineMatches on folded terms,
 * and DecimalText at the ends of int64.
 */
#include "search/text_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct FoldRow {
  const char* meaning;
  std::string text;
  std::string folded;
};

// Lower letters lose bit 0x20: 'a' 0x61 becomes 0x41, ä 0xE4 becomes 0xC4, ÷ 0xF7 becomes 0xD7,
// and ÿ 0xFF lands on ß 0xDF. Capitals, ß, š, œ, ž and µ stay.
TEST(FoldCaseTest, Windows1252Table) {
  const FoldRow cases[] = {
      {"a to z lose 0x20", "az", "AZ"},
      {"capitals, digits and neighbours of a-z stay", "AZ09`{@[", "AZ09`{@["},
      {"umlauts fold onto capitals", "\xE4\xF6\xFC", "\xC4\xD6\xDC"},
      {"division sign folds onto multiplication sign", "\xF7", "\xD7"},
      {"y diaeresis folds onto sharp s", "\xFF", "\xDF"},
      {"sharp s, s caron, oe, z caron, micro stay", "\xDF\x9A\x9C\x9E\xB5", "\xDF\x9A\x9C\x9E\xB5"},
      {"capitals 0xC0-0xDF stay", "\xC0\xDE", "\xC0\xDE"},
      {"Strasse with sharp s keeps its length",
       "Stra\xDF"
       "e",
       "STRA\xDF"
       "E"},
  };
  for (const FoldRow& c : cases) {
    EXPECT_EQ(FoldCaseWindows1252(c.text), c.folded) << c.meaning;
  }
}

// Only a byte right after 0xC3 loses 0x20. So ä C3 A4 becomes C3 84, and ÿ C3 BF becomes C3 9F,
// which is ß. In C3 C3 A4 only the A4 folds, while lone, Latin-1 and other-lead bytes stay.
TEST(FoldCaseTest, Utf8FormOfTheSameMapping) {
  const FoldRow cases[] = {
      {"a to z lose 0x20", "abc xyz", "ABC XYZ"},
      {"lower umlauts fold onto capitals", "übung äö", "ÜBUNG ÄÖ"},
      {"capital umlauts stay", "ÜBUNG", "ÜBUNG"},
      {"sharp s stays, so Straße differs from STRASSE", "Straße", "STRAßE"},
      {"y diaeresis folds onto sharp s", "ÿ", "ß"},
      {"division sign folds onto multiplication sign", "÷", "×"},
      {"a continuation byte after another lead byte stays (s caron)", "š", "š"},
      {"a lone continuation byte stays", "\xA4", "\xA4"},
      {"Latin-1 bytes in a UTF-8 build stay", "\xE4\xFF", "\xE4\xFF"},
      {"lead bytes of other scripts stay", "\xE3\x81\xA0", "\xE3\x81\xA0"},
      {"only the byte right after 0xC3 folds", "\xC3\xC3\xA4", "\xC3\xC3\x84"},
      {"0xC3 at the end stays", "a\xC3", "A\xC3"},
  };
  for (const FoldRow& c : cases) {
    EXPECT_EQ(FoldCaseUtf8(c.text), c.folded) << c.meaning;
  }
}

// Positions count from 1, and 0 means no match: in "xaxa" from start 3 the first "a" is at 4. An
// empty needle finds nothing, and the needle must end within the text.
TEST(FindTextTest, Table) {
  struct Case {
    const char* meaning;
    std::string text;
    std::string needle;
    std::int64_t start;
    std::int64_t position;
  } cases[] = {
      {"empty needle", "abc", "", 1, 0},
      {"empty text", "", "a", 1, 0},
      {"needle equal to the text", "abc", "abc", 1, 1},
      {"needle one byte longer", "abc", "abcd", 1, 0},
      {"start beyond the length", "abc", "c", 4, 0},
      {"start below 1 counts as 1", "abc", "a", -5, 1},
      {"first occurrence at or after the start", "xaxa", "a", 3, 4},
      {"first of several", "abab", "ab", 1, 1},
      {"needle overhanging the end", "abca", "ab", 3, 0},
      {"exact bytes, case matters", "ABC", "abc", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.text, c.needle, c.start), c.position) << c.meaning;
  }
}

// The extension is what follows the last dot. It is empty when a slash or backslash follows that
// dot, a leading dot counts, and case is kept.
TEST(ExtensionOfTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"bericht.txt", "txt"},
      {"archiv.tar.gz", "gz"},
      {"Makefile", ""},
      {"notiz.", ""},
      {".profile", "profile"},
      {"Bild.JPG", "JPG"},
      {"a.b\\c", ""},
      {"dir/file", ""},
      {"", ""},
      {".", ""},
      {"..x", "x"},
      {"x", ""},
  };
  for (const auto& [name, extension] : cases) {
    EXPECT_EQ(ExtensionOf(name), extension) << name;
  }
}

// Going by the rows, an empty or all-space field passes every name and a field of tabs passes
// none. Otherwise a nonempty extension passes when it occurs within the field: "c.t" passes "txt",
// "x.c" passes "doc", and "e" and "f." fail.
TEST(PassesTypeFilterTest, Table) {
  struct Case {
    const char* typesField;
    const char* name;
    bool passes;
  } cases[] = {
      {"", "a.txt", true},        {"", "Makefile", true},     {"   ", "notiz.", true},
      {"txt", "a.txt", true},     {"txt", "b.TxT", true},     {"txt", "c.t", true},
      {"txt", "d.xt", true},      {"txt", "e", false},        {"txt", "f.", false},
      {"txt", "g.log", false},    {"doc", "x.c", true},       {"doc", "y.o", true},
      {" txt ", "a.txt", true},   {"\t\t", "a.txt", false},   {"\t\t", "a", false},
      {"Txt;Log", "a.LOG", true}, {"übung", "x.ÜBUNG", true}, {"*.h", "a.h", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesTypeFilter(FoldCaseUtf8(c.typesField), FoldCaseUtf8(ExtensionOf(c.name))),
              c.passes)
        << "types '" << c.typesField << "', name " << c.name;
  }
}

TEST(LineMatchesTest, Table) {
  using Terms = std::vector<ContentTerm>;
  const Terms fooAndEmpty = {{"FOO", FoldRule::Utf8}, {"", FoldRule::Utf8}};
  const Terms leadingBlank = {{" FOO", FoldRule::Utf8}};
  const Terms blank = {{" ", FoldRule::Utf8}};
  // Terms are given folded, and each is searched by its own rule. So the UTF-8 term misses the
  // Latin-1 bytes F6 DF, which the added Windows-1252 form finds.
  const Terms umlaut = {{FoldCaseUtf8("größe"), FoldRule::Utf8}};
  const Terms bothForms = {umlaut[0],
                           {FoldCaseWindows1252("gr\xF6\xDF"
                                                "e"),
                            FoldRule::Windows1252}};
  struct Case {
    const char* meaning;
    const Terms& terms;
    std::string line;
    bool matches;
  } cases[] = {
      {"term in any case", fooAndEmpty, "a FoO b", true},
      {"the empty term matches nothing", fooAndEmpty, "bar", false},
      {"the empty term does not match the empty line", fooAndEmpty, "", false},
      {"leading blank belongs to the term", leadingBlank, "x foo", true},
      {"leading blank missing in the line", leadingBlank, "foo", false},
      {"a blank term matches a line with a blank", blank, "a b", true},
      {"a blank term misses a line without one", blank, "ab", false},
      {"umlauts without regard to case", umlaut, "GRÖßE", true},
      {"a Latin-1 byte is not the UTF-8 letter", umlaut,
       "gr\xF6\xDF"
       "e",
       false},
      {"the Windows-1252 form finds it", bothForms,
       "GR\xF6\xDF"
       "E",
       true},
      {"each form by its own fold", bothForms,
       "Gr\xC3\xB6\xC3\x9F"
       "E",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineMatches(c.line, c.terms), c.matches) << c.meaning;
  }
}

// The int64 minimum has no positive counterpart, yet it must print in full with its sign.
TEST(DecimalTextTest, Table) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {2147483648LL, "2147483648"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(DecimalText(value), text);
  }
}

}  // namespace
