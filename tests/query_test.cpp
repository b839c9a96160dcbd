/*
 * Tests how MakeQuery turns the term, type and path fields into a SearchQuery: its term list, the
 * content forms of each term, the file types and the root path. Further tests check
 * AnsiCodePageForm's conversion from UTF-8 to Windows-1252, and MayStartSearch together with
 * TestRoot, which decide whether a search may start and why a root fails. Each test is a table of
 * cases checked in a loop, with Windows and POSIX rows where paths differ.
 */
#include "search/query.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/system/code_page.h"
#include "platform/system/paths.h"
#include "tests/fixture_tree.h"

namespace {

using Terms = std::vector<std::string>;

TEST(MakeQueryTest, TermsFromTheTermText) {
  const std::pair<std::string, Terms> cases[] = {
      {"", {""}},
      {"Foo", {"FOO"}},
      {"foo;Bar", {"FOO", "BAR"}},
      {"Übung;größe", {"ÜBUNG", "GRÖßE"}},
      {"foo;", {"FOO", ""}},
      {";foo", {"", "FOO"}},
      {" foo ; bar", {" FOO ", " BAR"}},
      {"a;;b", {"A", "", "B"}},
      {" ", {" "}},
      {";", {"", ""}},
  };
  for (const auto& [text, terms] : cases) {
    EXPECT_EQ(MakeQuery(text, "", "").TermList, terms) << "'" << text << "'";
  }
}

TEST(MakeQueryTest, ContentFormsOfEachTerm) {
  using Forms = std::vector<ContentTerm>;
  const ContentTerm groesseUtf8{"GRÖßE", FoldRule::Utf8};
  // The UTF-8 fold changes only ASCII and Latin-1 letters, so ź stays.
  const ContentTerm lodzUtf8{"ŁÓDź", FoldRule::Utf8};
  // Windows-1252 (on Windows the ANSI code page of the test systems) spells
  // "Größe" but not Ł or ź; an ASCII term has one form, equal in both.
  const Forms groesse = {groesseUtf8,
                         {"GR\xD6\xDF"
                          "E",
                          FoldRule::Windows1252}};
  const std::pair<std::string, Forms> cases[] = {
      {"Größe", groesse},
      {"Łódź", {lodzUtf8}},
      {"abc", {{"ABC", FoldRule::Utf8}}},
      {"", {{"", FoldRule::Utf8}}},
  };
  for (const auto& [text, forms] : cases) {
    EXPECT_EQ(MakeQuery(text, "", "").ContentTerms, forms) << "'" << text << "'";
  }
  // For several terms, the forms of each term follow one another in term order.
  Forms all = groesse;
  all.push_back(lodzUtf8);
  all.push_back({"ABC", FoldRule::Utf8});
  EXPECT_EQ(MakeQuery("Größe;Łódź;abc", "", "").ContentTerms, all) << "term by term, in order";
  EXPECT_EQ(MakeQuery("Größe;Łódź;abc", "", "").TermList, (Terms{"GRÖßE", "ŁÓDź", "ABC"}))
      << "the term list stays UTF-8";
}

// On Windows the ANSI code page, 1252 on the test systems; elsewhere
// Windows-1252 itself: both builds must give the same forms.
TEST(AnsiCodePageFormTest, Windows1252) {
#ifdef _WIN32
  // The expected bytes are Windows-1252, so the Windows build must run under that ANSI code page.
  ASSERT_EQ(GetACP(), 1252u) << "the test systems' ANSI code page";
#endif
  const struct Case {
    const char* meaning;
    std::string utf8;
    // std::nullopt stands for no form at all: a character the code page lacks, or input that is
    // not valid UTF-8, with no best-fit substitute.
    std::optional<std::string> form;
  } cases[] = {
      {"umlauts and sharp s", "Größe",
       "Gr\xF6\xDF"
       "e"},
      {"capitals", "ÜBEL ÄÖ",
       "\xDC"
       "BEL \xC4\xD6"},
      {"ASCII is its own form", "abc;1", "abc;1"},
      {"the euro sign lies at 0x80", "€", "\x80"},
      {"typographic quotes and dashes", "„a“ – ‚b‘ —",
       "\x84"
       "a\x93 \x96 \x82"
       "b\x91 \x97"},
      {"the last of Latin-1", "ÿ", "\xFF"},
      {"a byte without a character keeps its C1 control", "\xC2\x81", "\x81"},
      {"the empty text", "", ""},
      {"letters outside the code page", "Łódź", std::nullopt},
      {"no best fit: ł does not become l", "ł", std::nullopt},
      {"CJK", "中文", std::nullopt},
      {"a byte that is not UTF-8", "a\xFC", std::nullopt},
      {"a pair cut short", "a\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCodePageForm(c.utf8), c.form) << c.meaning;
  }
}

TEST(MakeQueryTest, TypesFoldedAsTheyStand) {
  // Types are upper-cased as typed, with blanks kept.
  EXPECT_EQ(MakeQuery("x", " txt ", "").FileTypes, " TXT ");
  EXPECT_EQ(MakeQuery("x", "Txt;Log", "").FileTypes, "TXT;LOG");
  EXPECT_EQ(MakeQuery("x", "   ", "").FileTypes, "   ");
}

TEST(MakeQueryTest, RootPathLosesOneTrailingSeparator) {
  // At most one trailing separator goes: "/data//" keeps one. The POSIX root "/" stays whole,
  // while on Windows "\\" becomes "" and "C:\\" becomes "C:".
  const std::pair<std::string, std::string> cases[] = {
#ifdef _WIN32
      {"C:\\", "C:"},
      {"C:", "C:"},
      {"D:\\Daten\\", "D:\\Daten"},
      {"D:\\Daten", "D:\\Daten"},
      {"a\\\\", "a\\"},
      {"\\", ""},
      {"", ""},
      {" x\\ ", " x\\ "},
#else
      {"/data/", "/data"}, {"/data", "/data"}, {"/data//", "/data/"}, {"/", "/"}, {"", ""},
      {" /x/ ", " /x/ "},  {"a\\", "a\\"},
#endif
  };
  for (const auto& [field, root] : cases) {
    EXPECT_EQ(MakeQuery("x", "", field).RootPath, root) << "'" << field << "'";
  }
}

TEST(StartPermissionTest, FirstTermAndRootDecide) {
  FixtureTree tree;
  const std::string file = tree.File("file.txt", "x");
  const struct Case {
    const char* meaning;
    std::string terms;
    std::string path;
    bool mayStart;
  } cases[] = {
      {"folder and term", "foo", tree.root(), true},
      {"folder with trailing separator", "foo", tree.root() + kPathSeparator, true},
      {"empty later term", "foo;", tree.root(), true},
      {"blank term", " ", tree.root(), true},
      {"empty term text", "", tree.root(), false},
      {"first term empty", ";foo", tree.root(), false},
      {"a file", "foo", file, false},
      {"missing folder", "foo", tree.Path("missing"), false},
      {"blanks around the path stay", "foo", " " + tree.root(), false},
      {"empty path is the current folder", "foo", "", true},
#ifdef _WIN32
      {"a drive root", "foo", "C:\\", true},
      {"a drive alone is its root", "foo", "C:", true},
      {"a backslash alone is the current folder", "foo", "\\", true},
#else
      {"the file system root", "foo", "/", true},
#endif
  };
  for (const Case& c : cases) {
    const SearchQuery query = MakeQuery(c.terms, "", c.path);
    // MayStartSearch gets the root test from outside. A search may start only when the first term
    // is not empty (a blank counts as a term) and the root opens as a folder; an empty path stands
    // for the current folder.
    EXPECT_EQ(MayStartSearch(query, TestRoot(query.RootPath)), c.mayStart) << c.meaning;
  }
}

TEST(StartPermissionTest, RootTestTellsWhyAndLeavesNothingOpen) {
  FixtureTree tree;
#ifdef _WIN32
  // The system's messages depend on its language; they come without line end.
  for (const std::string& root : {tree.Path("missing"), tree.File("file", "")}) {
    const std::string reason = TestRoot(root).failureReason;
    EXPECT_FALSE(reason.empty()) << root;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  }
  const auto openDescriptors = [] {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles;
  };
#else
  // On POSIX the reasons are the system's error texts for a missing entry and for a file where a
  // folder is needed.
  EXPECT_EQ(TestRoot(tree.Path("missing")).failureReason, "No such file or directory");
  EXPECT_EQ(TestRoot(tree.File("file", "")).failureReason, "Not a directory");
  // One entry in /proc/self/fd for each descriptor the process holds.
  const auto openDescriptors = [] { return ListingOrder("/proc/self/fd").size(); };
#endif
  EXPECT_TRUE(TestRoot(tree.Folder("empty")).opens) << "an empty folder opens";

  // The count after 100 root tests must equal the count before, so each test closes what it opens.
  const auto before = openDescriptors();
  for (int i = 0; i < 100; ++i) {
    TestRoot(tree.root());
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
