// What only the Windows build meets: names that the ANSI code page cannot
// spell, device names, paths beyond MAX_PATH, files that others hold open.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/system/code_page.h"
#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "platform/system/windows/wide_text.h"
#include "search/line_reader.h"
#include "search/query.h"
#include "search/run.h"
#include "search/walk.h"
#include "tests/fixture_tree.h"
#include "tests/recorded_run.h"

namespace {

using Rows = std::vector<std::string>;

// The rows of a search for `terms` below `root`, as "path:line", sorted.
Rows SearchRows(const std::string& terms, const std::string& root) {
  // Sorting makes the comparison independent of the order in which the walk meets the files.
  return SortedRowTexts(RecordRun(terms, "", root));
}

// The length that GetCurrentDirectoryW returns counts the characters without the terminating null,
// so the string holds the folder and nothing more.
std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  return std::wstring(folder, length);
}

TEST(WideTextTest, FolderTextsInTheFormOfTheWideCalls) {
  const std::wstring here = CurrentFolder();
  const std::wstring hereJoined = here.back() == L'\\' ? here : here + L'\\';
  const struct Case {
    const char* meaning;
    std::string text;
    std::wstring form;
  } cases[] = {
      {"a drive path", "C:\\Daten", L"\\\\?\\C:\\Daten"},
      {"slashes become backslashes", "C:/Daten/alt", L"\\\\?\\C:\\Daten\\alt"},
      {"a drive alone is its root", "C:", L"\\\\?\\C:\\"},
      {"a drive root", "C:\\", L"\\\\?\\C:\\"},
      {"a share", "\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir"},
      {"a path already in the form stays", "\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {"dots are resolved once, in the root", "C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {"the empty text is the current folder", "", L"\\\\?\\" + here},
      {"a relative path lies in the current folder", "sub\\dir",
       L"\\\\?\\" + hereJoined + L"sub\\dir"},
      {"UTF-8 becomes UTF-16", "C:\\Größe\\Привет", L"\\\\?\\C:\\Größe\\Привет"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Win32PathOf(c.text) == c.form) << c.meaning;
  }
}

TEST(WideTextTest, TextsThatAreNotWellFormedBecomeReplacementCharacters) {
  // U+FFFD is EF BF BD in UTF-8. Both directions put it in place of malformed input instead of
  // failing. The last line round-trips a four-byte sequence, which needs a surrogate pair in
  // UTF-16.
  EXPECT_EQ(Utf8Of(L"a\xD800z"), "a\xEF\xBF\xBDz") << "an unpaired surrogate";
  EXPECT_EQ(Utf16Of("a\xFFz"), L"a\xFFFDz") << "a byte that is no UTF-8";
  EXPECT_EQ(Utf8Of(Utf16Of("Größe 中文 \xF0\x9F\x98\x80")), "Größe 中文 \xF0\x9F\x98\x80");
}

// Run by its own test in a Japanese locale, where Wine's ANSI code page is 932.
TEST(AnsiCodePageFormTest, CodePageOfTwoByteCharactersGivesNoSecondForm) {
  // Only code page 1252 is skipped. Under any other ANSI code page, each term must give no second
  // form, even plain ASCII.
  if (GetACP() == 1252) {
    GTEST_SKIP() << "needs a code page of two-byte characters";
  }
  for (const char* term : {"Größe", "日本", "abc"}) {
    EXPECT_EQ(AnsiCodePageForm(term), std::nullopt) << term;
  }
}

TEST(WindowsNamesTest, EveryNameIsFoundOpenedAndReportedInUtf8) {
  FixtureTree tree;
  std::string deep = "deep";
  // Segments of 40 characters are added until the folder path reaches 300 characters. The file
  // inside it then lies beyond MAX_PATH, which is checked again below.
  while (tree.Path(deep).size() < 300) {
    deep += "/" + std::string(40, 'd');
  }
  // Each file holds foo only on its second line, so every name must give exactly one row ending in
  // :2.
  const Rows names = {
      "CON",        "aux.txt",  "nul.log",   "ends with a dot.",     "ends with a blank ",
      "Привет.txt", "中文.txt", "Größe.txt", "\xF0\x9F\x98\x80.txt", deep + "/beyond MAX_PATH.txt",
  };
  Rows expected;
  for (const std::string& name : names) {
    expected.push_back(tree.File(name, "x\nfoo\n") + ":2");
  }
  std::sort(expected.begin(), expected.end());
  // The snapshot lets the last check show that neither the search nor the direct opens changed the
  // tree.
  const std::string before = SnapshotOf(tree.root());

  // The file text is lower case and the term upper case, so this also checks that the search
  // ignores case.
  EXPECT_EQ(SearchRows("FOO", tree.root()), expected);
  const std::string longPath = tree.Path(deep + "/beyond MAX_PATH.txt");
  EXPECT_GT(longPath.size(), 260u);
  // OpenLineFile gets the UTF-8 path as typed, so it must make the wide form itself.
  for (const std::string& path : {longPath, tree.Path("CON"), tree.Path("Привет.txt")}) {
    EXPECT_TRUE(OpenLineFile(path).has_value()) << "by its whole path: " << path;
  }
  EXPECT_EQ(SnapshotOf(tree.root()), before) << "nothing written";
}

TEST(WindowsNamesTest, RootsInEveryForm) {
  FixtureTree tree;
  const std::string file = tree.File("Привет/sub/file.txt", "foo\n");
  const std::string root = tree.Path("Привет");
  // The root spelled with forward slashes. The row for it keeps those slashes and adds the part
  // below with backslashes.
  const std::string slashed = [&] {
    std::string text = root;
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }();
  const struct Case {
    const char* meaning;
    std::string root;
    std::string row;
  } cases[] = {
      {"a full path", root, file + ":1"},
      {"with its trailing backslash", root + "\\", file + ":1"},
      {"with slashes, kept as typed", slashed, slashed + "\\sub\\file.txt:1"},
      {"in the form of the wide calls", "\\\\?\\" + root, "\\\\?\\" + file + ":1"},
  };
  // Every form of the same folder must find the one file, and the row's path begins in the form
  // the root was given.
  for (const Case& c : cases) {
    EXPECT_EQ(SearchRows("foo", c.root), Rows{c.row}) << c.meaning;
  }
}

TEST(OpenFilesTest, HeldWithoutSharingIsPassedOverAndAWrittenLogIsRead) {
  FixtureTree tree;
  const std::string locked = tree.File("locked.txt", "foo\n");
  const std::string log = tree.File("live.log", "x\nfoo\n");
  // The read-only file must still give a row, so the search needs only read access.
  const std::string readOnly = tree.File("read-only.txt", "foo\n", 0444);
  // Another program's open without any sharing, and a log that is being written.
  const HANDLE lock = CreateFileW(FileSystemPath(locked).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  // Share mode 0 refuses every other open of the file while this handle lives.
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const HANDLE writer =
      CreateFileW(FileSystemPath(log).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);

  const Reports reports = RecordRun("foo", "", tree.root());
  EXPECT_EQ(SortedRowTexts(reports), (Rows{log + ":2", readOnly + ":1"}));
  EXPECT_EQ(ProgressOf(reports).back(), Progress(tree.root(), 3, 3))
      << "the locked file counts as scanned";
  // With both handles closed, a second search reads the formerly locked file too, so it was passed
  // over only while it was held.
  CloseHandle(writer);
  CloseHandle(lock);
  EXPECT_EQ(SearchRows("foo", tree.root()), (Rows{log + ":2", locked + ":1", readOnly + ":1"}));
}

TEST(OpenFilesTest, FolderHeldWithoutSharingIsPassedOver) {
  FixtureTree tree;
  const std::string visible = tree.File("open/visible.txt", "foo\n");
  tree.File("held/hidden.txt", "foo\n");
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Share mode 0 again shuts out
  // every other open.
  const HANDLE hold = CreateFileW(FileSystemPath(tree.Path("held")).c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  // The held folder is reported as not opening. The walk passes over it without losing the sibling
  // folder's row.
  EXPECT_FALSE(TestRoot(tree.Path("held")).opens);
  EXPECT_EQ(SearchRows("foo", tree.root()), Rows{visible + ":1"});
  CloseHandle(hold);
}

TEST(VanishedFolderTest, FolderGoneWhenItsTurnComesIsPassedOver) {
  FixtureTree tree;
  tree.File("x/a.txt", "foo\n");
  tree.File("y/b.txt", "foo\n");
  // The listing order decides the roles. When the first folder listed ends, its folderEnd removes
  // the second one before the walk reaches it.
  const Rows order = ListingOrder(tree.root());
  ASSERT_EQ(order.size(), 2u);
  const std::string later = tree.Path(order[1]);
  std::vector<std::string> ends;
  WalkFolder(tree.root(),
             {.perFile = [](const std::string&, std::string_view, const FolderListing&) {},
              .folderEnd =
                  [&](const std::string& folder) {
                    ends.push_back(folder);
                    if (folder == tree.Path(order[0])) {
                      std::filesystem::remove_all(FileSystemPath(later));
                    }
                  },
              .freeHandles = nullptr});
  // The removed folder still gets its folderEnd call, and the root ends last, after both
  // subfolders.
  EXPECT_EQ(ends, (Rows{tree.Path(order[0]), later, tree.root()}));
}

}  // namespace
