/*
 * Tests the line reader by writing fixture files with known bytes and reading them back through
 * OpenLineFile, ReadLine and AtFileEnd at several block sizes, then comparing the lines with the
 * expected lines. ReadAllLines is the shared path for most cases: open, ask AtFileEnd before each
 * ReadLine, ask it once more after the loop, then close. The tables cover LF, CR LF, CR and NUL as
 * line ends, UTF-16 text in both byte orders, CR LF lying across a block edge, and a line of
 * several megabytes. Further tests check which paths refuse to open and, off Windows, that a
 * listed entry that is no regular file reads as empty and leaves its data in place.
 */
#include "search/line_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/system/folder_listing.h"
#include "platform/system/read_only_file.h"
#include "tests/fixture_tree.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Tiny blocks make every line end and every CR LF fall on a block edge somewhere.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 4, 7, kLineBlockSize};

// A failed open is only an EXPECT, so the test goes on, returns no lines, and the caller's
// comparison then names the case and block size. Because AtFileEnd is asked before every ReadLine,
// an empty file gives no line and a final line end adds no empty line.
Lines ReadAllLines(const std::string& path, std::size_t blockSize) {
  std::optional<LineFile> file = OpenLineFile(path, blockSize);
  EXPECT_TRUE(file.has_value()) << path;
  Lines lines;
  if (!file) {
    return lines;
  }
  std::string line;
  while (!AtFileEnd(*file)) {
    ReadLine(*file, line);
    lines.push_back(line);
  }
  // Asked a second time after the loop has already seen the end, so an answer that flips back
  // after being true would fail here.
  EXPECT_TRUE(AtFileEnd(*file)) << "the end stays the end";
  CloseLineFile(*file);
  return lines;
}

// Every case is read at each block size in kBlockSizes. With blocks of 1, "x\r\ny" puts the CR in
// block 2 and the LF in block 3, and it must still give the two lines "x" and "y", not an extra
// empty one.
TEST(LineReaderTest, LineEndsAtEveryBlockSize) {
  struct Case {
    const char* meaning;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "x\ny", {"x", "y"}},
      {"CR LF", "x\r\ny", {"x", "y"}},
      {"CR", "x\ry", {"x", "y"}},
      {"LF CR is two line ends", "x\n\ry", {"x", "", "y"}},
      {"CR CR LF is two line ends", "x\r\r\ny", {"x", "", "y"}},
      {"LF LF", "x\n\ny", {"x", "", "y"}},
      {"NUL", "x\0y"s, {"x", "y"}},
      {"CR NUL is two line ends", "x\r\0y"s, {"x", "", "y"}},
      {"final LF opens no line", "x\n", {"x"}},
      {"final CR LF opens no line", "x\r\n", {"x"}},
      {"final CR opens no line", "x\r", {"x"}},
      {"final line without line end", "x", {"x"}},
      {"LF alone is one empty line", "\n", {""}},
      {"empty file has no line", "", {}},
      {"NUL splits a line", "ab\0cd\n"s, {"ab", "cd"}},
      {"byte-order mark belongs to line 1", "\xEF\xBB\xBFx\ny", {"\xEF\xBB\xBFx", "y"}},
      {"control bytes and tabs stay in the line", "\t\x01\x7F\xFF\n", {"\t\x01\x7F\xFF"}},
      {"CR lines only", "a\rb\rc\r", {"a", "b", "c"}},
      {"mixed", "a\r\n\r\nb\n\rc\0\0d"s, {"a", "", "b", "", "c", "", "d"}},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    // Every case passes the same name "case" to the fixture tree.
    const std::string path = tree.File("case", c.bytes);
    for (std::size_t blockSize : kBlockSizes) {
      EXPECT_EQ(ReadAllLines(path, blockSize), c.lines) << c.meaning << ", blocks of " << blockSize;
    }
  }
}

// What the characters of a UTF-16 file are: file_text_test.cpp.
TEST(LineReaderTest, Utf16LineEndsAtEveryBlockSize) {
  const struct Case {
    const char* meaning;
    std::u16string text;
    Lines lines;
  } cases[] = {
      {"LF", u"x\ny", {"x", "y"}},
      {"CR LF", u"x\r\ny", {"x", "y"}},
      {"CR", u"x\ry", {"x", "y"}},
      {"LF CR is two line ends", u"x\n\ry", {"x", "", "y"}},
      {"CR CR LF is two line ends", u"x\r\r\ny", {"x", "", "y"}},
      {"U+0000 ends a line", u"x"s + u'\0' + u"y", {"x", "y"}},
      {"CR U+0000 is two line ends", u"x\r"s + u'\0' + u"y", {"x", "", "y"}},
      {"final CR LF opens no line", u"x\r\n", {"x"}},
      {"final CR opens no line", u"x\r", {"x"}},
      {"only the mark: no line", u"", {}},
      {"a line end alone", u"\r\n", {""}},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    // Each text is read as a file in both byte orders, at every block size.
    for (const bool lowByteFirst : {true, false}) {
      const std::string path = tree.File("case", Utf16File(c.text, lowByteFirst));
      for (std::size_t blockSize : kBlockSizes) {
        EXPECT_EQ(ReadAllLines(path, blockSize), c.lines)
            << c.meaning << (lowByteFirst ? ", low byte first" : ", high byte first")
            << ", blocks of " << blockSize;
      }
    }
  }
}

TEST(LineReaderTest, CrLfStraddlingEveryBlockEdgeIsOneLineEnd) {
  FixtureTree tree;
  // With N = kLineBlockSize, the head fills bytes 0 to N-2, so the CR is byte N-1 and the LF is
  // byte N. Blocks of N put the CR last in block 1 and the LF first in block 2. Blocks of N-1
  // start block 2 with the CR. Blocks of N+1 hold the whole CR LF in block 1.
  const std::string head(kLineBlockSize - 1, 'a');
  const std::string path = tree.File("straddle", head + "\r\nb\r\nc");
  for (std::size_t blockSize : {kLineBlockSize, kLineBlockSize - 1, kLineBlockSize + 1}) {
    EXPECT_EQ(ReadAllLines(path, blockSize), (Lines{head, "b", "c"})) << blockSize;
  }
}

TEST(LineReaderTest, LongLineIsOneLineWhole) {
  FixtureTree tree;
  // 3 * 1024 * 1024 + 17 = 3,145,745 bytes, which must come back as one line with its CR LF
  // removed.
  const std::string longLine(3 * 1024 * 1024 + 17, 'q');
  const std::string path = tree.File("long", "a\n" + longLine + "\r\nz");
  EXPECT_EQ(ReadAllLines(path, kLineBlockSize), (Lines{"a", longLine, "z"}));
}

TEST(LineReaderTest, OpensReadOnlyFilesAndNothingElse) {
  FixtureTree tree;
  // Mode 0444 gives no write permission to anyone, yet the file must open and read.
  const std::string readOnly = tree.File("read-only.txt", "x\n", 0444);
  EXPECT_EQ(ReadAllLines(readOnly, kLineBlockSize), Lines{"x"});

  const std::string missing = tree.Path("missing.txt");
  EXPECT_FALSE(OpenLineFile(missing).has_value());
  // Checked through std::filesystem rather than the reader, so a create-on-open would show here.
  EXPECT_FALSE(std::filesystem::exists(FileSystemPath(missing))) << "no file is created";

  // A folder has no lines; a FIFO would block the open or the reads.
  EXPECT_FALSE(OpenLineFile(tree.Folder("folder")).has_value());
#ifdef _WIN32
  // NUL is the Windows null device.
  EXPECT_FALSE(OpenLineFile("NUL").has_value()) << "a device";
#else
  EXPECT_FALSE(OpenLineFile(tree.Fifo("fifo")).has_value());
  // /dev/zero never reaches an end, so reading it would not stop.
  EXPECT_FALSE(OpenLineFile("/dev/zero").has_value());
  // The link points at "nowhere", which does not exist in the fixture tree, so there is no target
  // to open.
  EXPECT_FALSE(OpenLineFile(tree.Link("dangling", "nowhere")).has_value());
#endif
}

#ifndef _WIN32
// An entry opens with one call and is asked for its kind at the first read,
// so a FIFO or device that took a listed file's place is never read from:
// reading would block, never end, or take another program's data.
TEST(LineReaderTest, AnEntryThatIsNoRegularFileReadsAsEmpty) {
  FixtureTree tree;
  // Opened read-write and non-blocking, so the open does not wait for a peer and the test can both
  // write the four bytes and read them back at the end.
  const int fifo = ::open(tree.Fifo("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_EQ(::write(fifo, "foo\n", 4), 4);
  tree.Folder("folder");
  // Whether the device could be made decides the count below: the FIFO and the folder always, plus
  // the device when it exists.
  const bool endless = tree.EndlessDevice("device");
  FolderListing listing = OpenListing(tree.root());
  int entries = 0;
  while (NextEntry(listing)) {
    const std::string name(EntryName(listing));
    // The listing may yield "." and "..", which are not entries of the tree.
    if (name == "." || name == "..") {
      continue;
    }
    ++entries;
    ReadOnlyFile file;
    // Opening the entry must succeed for every kind; the kind shows only in the read, which must
    // give 0 bytes and report the end.
    ASSERT_TRUE(file.OpenEntry(listing)) << name;
    char bytes[16];
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 0u) << name;
    EXPECT_TRUE(file.AtEnd()) << name;
  }
  EXPECT_EQ(entries, endless ? 3 : 2);
  char bytes[16];
  // All 4 bytes can come back only if no OpenEntry or Read in the loop took them.
  EXPECT_EQ(::read(fifo, bytes, sizeof bytes), 4) << "the FIFO's data is still there";
  ::close(fifo);
}

TEST(LineReaderTest, UnreadableFileFailsToOpen) {
  FixtureTree tree;
  const std::string secret = tree.File("secret.txt", "x\n", 0000);
  // The open is tried without privileges, since a privileged process can read a file whatever its
  // mode bits say.
  EXPECT_EQ(RunUnprivileged([&] { return OpenLineFile(secret).has_value() ? 1 : 0; }), 0);
}

#endif

}  // namespace
