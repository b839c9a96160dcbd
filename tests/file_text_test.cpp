/*
 * Checks that FileText hands out a file's text as UTF-8, read through a ReadOnlyFile in chunks of
 * every size in kReadSizes. TextOf calls Read until it returns zero, checks AtEnd, and records
 * IsDecoded. UTF-16 files that begin with a byte-order mark, in either byte order, must come out
 * as UTF-8, with U+FFFD for each unpaired surrogate and for a last odd byte. Any other file must
 * come out byte for byte, undecoded.
 */
#include "search/file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/read_only_file.h"
#include "tests/fixture_tree.h"

namespace {

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, which the cases expect in place of each unpaired surrogate and each
// last odd byte.
const std::string kReplacement = "\xEF\xBF\xBD";

// Tiny reads put every code unit, surrogate pair and character's UTF-8 form
// across a read's edge somewhere.
constexpr std::size_t kReadSizes[] = {1, 2, 3, 4, 7, 64 * 1024};

// The concatenated output of every read, plus whether FileText reported decoding once the reads
// were done.
struct Text {
  std::string bytes;
  bool decoded = false;
};

// The whole text of the file at `path`, read `capacity` bytes at a time.
Text TextOf(const std::string& path, std::size_t capacity) {
  ReadOnlyFile file;
  EXPECT_TRUE(file.Open(path)) << path;
  FileText text;
  Text all;
  std::vector<char> buffer(capacity);
  // A read that returns zero ends the loop, so zero has to mean the end of the text and never an
  // empty chunk in the middle.
  while (const std::size_t got = text.Read(file, buffer.data(), capacity)) {
    all.bytes.append(buffer.data(), got);
  }
  // Checked after the loop, so a Read that returned zero too early fails here.
  EXPECT_TRUE(text.AtEnd(file)) << "the end of the text after the last read";
  all.decoded = text.IsDecoded();
  return all;
}

TEST(FileTextTest, Utf16GivesItsCharactersInUtf8) {
  const struct Case {
    const char* meaning;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {"only the mark: no text", u"", ""},
      {"line ends are their bytes", u"a\rb\nc"s + u'\0' + u"d\r\n", "a\rb\nc\0d\r\n"s},
      {"Latin letters", u"Gr\u00F6\u00DFe\r\nFehler", "Größe\r\nFehler"},
      {"other scripts", u"\u4E2D\u6587\n\u0416", "中文\nЖ"},
      {"a surrogate pair", u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"an unpaired first half",
       u"a\xD83D"
       u"b\n",
       "a" + kReplacement + "b\n"},
      {"an unpaired second half",
       u"a\xDE00"
       u"b",
       "a" + kReplacement + "b"},
      {"a first half before a line end", u"a\xD83D\nb", "a" + kReplacement + "\nb"},
      {"two first halves, then a pair", u"\xD83D\xD83D\xDE00", kReplacement + "\xF0\x9F\x98\x80"},
      {"a first half at the end", u"a\xD83D", "a" + kReplacement},
      {"a second mark is a character", u"\uFEFFx", "\xEF\xBB\xBFx"},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    for (const bool lowByteFirst : {true, false}) {
      // Utf16File puts the mark in front of each case's text, so even the empty case makes a file
      // that is decoded to nothing.
      const std::string path = tree.File("case", Utf16File(c.text, lowByteFirst));
      for (const std::size_t readSize : kReadSizes) {
        const Text text = TextOf(path, readSize);
        const std::string context = std::string(c.meaning) +
                                    (lowByteFirst ? ", low byte first" : ", high byte first") +
                                    ", reads of " + std::to_string(readSize);
        EXPECT_EQ(text.bytes, c.utf8) << context;
        EXPECT_TRUE(text.decoded) << context;
      }
    }
  }
}

// Each file ends in one byte that has no partner. For example, "\xFF\xFE" is the mark with the low
// byte first, "x\0" is 'x', and the lone "y" becomes U+FFFD. An unpaired first half just before it
// adds its own U+FFFD.
TEST(FileTextTest, Utf16WithALastOddByte) {
  const struct Case {
    const char* meaning;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"after a character", "\xFF\xFEx\0y"s, "x" + kReplacement},
      {"after a line end", "\xFF\xFEx\0\n\0y"s, "x\n" + kReplacement},
      {"after the mark", "\xFE\xFFy", kReplacement},
      {"after a first half", "\xFF\xFE\x3D\xD8y", kReplacement + kReplacement},
      {"after a first half, high byte first", "\xFE\xFF\0x\0\n\xD8\x3Dy"s,
       "x\n" + kReplacement + kReplacement},
      {"none", "\xFF\xFEx\0\n\0y\0"s, "x\ny"},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    const std::string path = tree.File("case", c.bytes);
    for (const std::size_t readSize : kReadSizes) {
      EXPECT_EQ(TextOf(path, readSize).bytes, c.utf8) << c.meaning << ", reads of " << readSize;
    }
  }
}

// With no FF FE or FE FF pair at the very start, nothing is decoded; a UTF-8 mark is kept as
// bytes.
TEST(FileTextTest, EveryOtherFileIsItsBytes) {
  const struct Case {
    const char* meaning;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a UTF-16 mark's first byte alone", "\xFF"},
      {"the mark's bytes later in the file", "x\xFF\xFEy"},
      {"the mark's bytes in the wrong order", "\xFE\xFEx\0y"s},
      {"a UTF-8 mark", "\xEF\xBB\xBFx\ny"},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    const std::string path = tree.File("case", c.bytes);
    for (const std::size_t readSize : kReadSizes) {
      const Text text = TextOf(path, readSize);
      EXPECT_EQ(text.bytes, c.bytes) << c.meaning << ", reads of " << readSize;
      EXPECT_FALSE(text.decoded) << c.meaning << ", reads of " << readSize;
    }
  }
}

}  // namespace
