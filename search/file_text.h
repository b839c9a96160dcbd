#pragma once
// A file's text as the search reads it. A file that begins with a UTF-16
// byte-order mark (FF FE little-endian, FE FF big-endian) is handed out as
// its characters in UTF-8, without the mark: Windows' editors and shells
// write such files, and in their bytes every other byte is a NUL, which ends
// a line, so no word could ever be found in them. CR, LF and U+0000 become the
// bytes 0D, 0A and 00, which no other character's UTF-8 form holds, so the
// byte rules of lines apply to the characters unchanged. An unpaired
// surrogate and a last odd byte each become U+FFFD. Every other file is
// handed out as its bytes, untouched: telling the two apart costs a look at
// the first two bytes of the first read.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/system/read_only_file.h"

class FileText {
 public:
  // Up to `capacity` (at least 1) bytes of the text of `file`, which this
  // reads from its first byte on; 0 at the end of the text, after a read
  // error, and when a read would wait for the disk after the file was told
  // to read only what is cached.
  std::size_t Read(ReadOnlyFile& file, char* buffer, std::size_t capacity);
  // Yes once no further byte of the text follows.
  bool AtEnd(const ReadOnlyFile& file) const;
  // Yes once a read has found a UTF-16 byte-order mark.
  bool IsDecoded() const { return kind_ == Kind::Utf16Le || kind_ == Kind::Utf16Be; }

 private:
  enum class Kind : std::uint8_t { Unknown, Bytes, Utf16Le, Utf16Be };

  std::size_t FirstRead(ReadOnlyFile& file, char* buffer, std::size_t capacity);
  std::size_t Decode(ReadOnlyFile& file, char* buffer, std::size_t capacity);
  // Reads more of the file behind the code units still in hand; no when
  // nothing more came.
  bool ReadMoreUnits(ReadOnlyFile& file);
  // The UTF-8 form of one character, as much as fits from `out` to `end`;
  // the rest waits in `pending_`.
  void Put(char32_t character, char*& out, const char* end);

  Kind kind_ = Kind::Unknown;
  // A byte that the first read took to look for the mark, not part of one.
  bool holdsByte_ = false;
  char heldByte_ = 0;

  // UTF-16: the file's bytes not yet decoded, at raw_[rawNext_, rawFilled_).
  std::unique_ptr<char[]> raw_;
  std::size_t rawSize_ = 0;
  std::size_t rawNext_ = 0;
  std::size_t rawFilled_ = 0;
  bool rawEnded_ = false;
  char16_t highSurrogate_ = 0;  // the first half of a pair, waiting for its second
  // The bytes of a character's UTF-8 form that did not fit into the last read.
  char pending_[4] = {};
  std::uint8_t pendingNext_ = 0;
  std::uint8_t pendingCount_ = 0;
};
