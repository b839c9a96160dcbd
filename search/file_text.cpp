/*
 * Reads a file as text for a scan. The first read looks for a UTF-16 byte order mark. Without one,
 * bytes pass through unchanged; with one, each later read decodes UTF-16 units into UTF-8 in the
 * caller's buffer. Raw units, the bytes of a character that did not fit, and a high surrogate
 * waiting for its pair all carry over from one read to the next. AtEnd reports the end only when
 * none of these is left.
 */
#include "search/file_text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kMarkFirstLe = 0xFF;  // FF FE
constexpr unsigned char kMarkFirstBe = 0xFE;  // FE FF
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kUnitSize = 2;

bool MayStartMark(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value == kMarkFirstLe || value == kMarkFirstBe;
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-8 form of `character` into `bytes`; its length.
std::size_t Utf8Of(char32_t character, char* bytes) {
  if (character < 0x80) {
    bytes[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | character >> 6);
    bytes[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | character >> 12);
    bytes[1] = static_cast<char>(0x80 | (character >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (character & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | character >> 18);
  bytes[1] = static_cast<char>(0x80 | (character >> 12 & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (character >> 6 & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (character & 0x3F));
  return 4;
}

}  // namespace

std::size_t FileText::Read(ReadOnlyFile& file, char* buffer, std::size_t capacity) {
  switch (kind_) {
    case Kind::Unknown:
      return FirstRead(file, buffer, capacity);
    case Kind::Bytes:
      if (holdsByte_) {
        holdsByte_ = false;
        buffer[0] = heldByte_;
        // The held byte came after a one-byte first read and goes first; with a capacity of 1 it
        // is all this read returns.
        return 1 + (capacity > 1 ? file.Read(buffer + 1, capacity - 1) : 0);
      }
      return file.Read(buffer, capacity);
    default:
      return Decode(file, buffer, capacity);
  }
}

bool FileText::AtEnd(const ReadOnlyFile& file) const {
  if (!IsDecoded()) {
    return !holdsByte_ && file.AtEnd();
  }
  // Decoded text ends only when no split character's bytes, no raw byte and no high surrogate are
  // still waiting, and the raw reads have reached the file's end.
  return pendingNext_ == pendingCount_ && rawNext_ == rawFilled_ && highSurrogate_ == 0 &&
         (rawEnded_ || file.AtEnd());
}

std::size_t FileText::FirstRead(ReadOnlyFile& file, char* buffer, std::size_t capacity) {
  std::size_t got = file.Read(buffer, capacity);
  kind_ = Kind::Bytes;
  // Only a block of one byte, or a file of one byte, leaves the mark's
  // second byte unread.
  if (got == 1 && MayStartMark(buffer[0]) && !file.AtEnd() && file.Read(&heldByte_, 1) == 1) {
    holdsByte_ = true;
  }
  if (got == 0 || (got == 1 && !holdsByte_)) {
    return got;
  }
  const auto first = static_cast<unsigned char>(buffer[0]);
  const auto second = static_cast<unsigned char>(holdsByte_ ? heldByte_ : buffer[1]);
  if (first == kMarkFirstLe && second == kMarkFirstBe) {
    kind_ = Kind::Utf16Le;
  } else if (first == kMarkFirstBe && second == kMarkFirstLe) {
    kind_ = Kind::Utf16Be;
  } else {
    // No mark: the held byte joins the block when there is room. For example, 0xFF followed by 'x'
    // returns two bytes; with a capacity of 1 the 'x' stays held for the next Read.
    if (holdsByte_ && capacity > 1) {
      holdsByte_ = false;
      buffer[got++] = heldByte_;
    }
    return got;
  }
  holdsByte_ = false;
  // Room for the code units of a block of ASCII text, at two bytes each.
  rawSize_ = kUnitSize * capacity + kUnitSize;
  raw_.reset(new char[rawSize_]);
  // The two mark bytes are skipped, and the rest of the first block becomes the first raw units; a
  // first read of 10 bytes leaves 8.
  rawFilled_ = got > kUnitSize ? got - kUnitSize : 0;
  std::memcpy(raw_.get(), buffer + kUnitSize, rawFilled_);
  rawEnded_ = file.AtEnd();
  return Decode(file, buffer, capacity);
}

bool FileText::ReadMoreUnits(ReadOnlyFile& file) {
  if (rawEnded_) {
    return false;
  }
  const std::size_t left = rawFilled_ - rawNext_;  // the first byte of a unit, or none
  if (left > 0) {
    // The odd byte moves to the front so that the next read completes its unit.
    raw_[0] = raw_[rawNext_];
  }
  rawNext_ = 0;
  const std::size_t got = file.Read(raw_.get() + left, rawSize_ - left);
  rawFilled_ = left + got;
  // A read of nothing that would not wait, or a file at its end, means no more raw bytes come.
  rawEnded_ = (got == 0 && !file.WouldWait()) || file.AtEnd();
  return got > 0;
}

void FileText::Put(char32_t character, char*& out, const char* end) {
  char bytes[4];
  const std::size_t length = Utf8Of(character, bytes);
  // What does not fit waits in pending_ and goes first in the next Decode; a three-byte character
  // with two bytes of room writes two and holds one.
  const std::size_t fits = std::min(length, static_cast<std::size_t>(end - out));
  std::memcpy(out, bytes, fits);
  out += fits;
  pendingNext_ = 0;
  pendingCount_ = static_cast<std::uint8_t>(length - fits);
  std::memcpy(pending_, bytes + fits, pendingCount_);
}

std::size_t FileText::Decode(ReadOnlyFile& file, char* buffer, std::size_t capacity) {
  const bool littleEndian = kind_ == Kind::Utf16Le;
  const auto unitAt = [&](std::size_t at) {
    const auto low = static_cast<unsigned char>(raw_[at + (littleEndian ? 0 : 1)]);
    const auto high = static_cast<unsigned char>(raw_[at + (littleEndian ? 1 : 0)]);
    return static_cast<char16_t>(high << 8 | low);
  };
  char* out = buffer;
  const char* const end = buffer + capacity;
  while (out < end) {
    if (pendingNext_ < pendingCount_) {
      *out++ = pending_[pendingNext_++];
      continue;
    }
    // Fewer than two raw bytes are left, so more are read before a unit can be formed.
    if (rawFilled_ - rawNext_ < kUnitSize && !ReadMoreUnits(file)) {
      if (file.WouldWait()) {
        break;  // not the end: the file will be read again from its start
      }
      // The end of the file: what waits for a second half never gets one.
      if (highSurrogate_ != 0) {
        highSurrogate_ = 0;
        Put(kReplacement, out, end);
      } else if (rawNext_ < rawFilled_) {
        rawNext_ = rawFilled_;  // a last odd byte
        Put(kReplacement, out, end);
      } else {
        break;
      }
      continue;
    }
    if (rawFilled_ - rawNext_ < kUnitSize) {
      continue;  // the read brought the second byte of a unit only
    }
    if (highSurrogate_ != 0) {
      const char16_t high = highSurrogate_;
      highSurrogate_ = 0;
      const char16_t unit = unitAt(rawNext_);
      if (IsLowSurrogate(unit)) {
        rawNext_ += kUnitSize;
        // For the pair D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        Put(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), out, end);
      } else {
        // The unit is not consumed, so the next pass decodes it in its own right.
        Put(kReplacement, out, end);  // the unit after it is a character of its own
      }
      continue;
    }
    // Most text is ASCII: a unit each, straight through.
    while (out < end && rawFilled_ - rawNext_ >= kUnitSize) {
      const char16_t unit = unitAt(rawNext_);
      if (unit >= 0x80) {
        break;
      }
      *out++ = static_cast<char>(unit);
      rawNext_ += kUnitSize;
    }
    if (out == end || rawFilled_ - rawNext_ < kUnitSize) {
      continue;
    }
    const char16_t unit = unitAt(rawNext_);
    rawNext_ += kUnitSize;
    if (IsHighSurrogate(unit)) {
      // It is held until the next unit shows whether its pair follows.
      highSurrogate_ = unit;
    } else {
      // A low surrogate with no high one before it cannot stand alone and becomes the replacement
      // character.
      Put(IsLowSurrogate(unit) ? kReplacement : unit, out, end);
    }
  }
  // The number of UTF-8 bytes written. It falls short of the capacity only when the file would
  // wait or has ended.
  return static_cast<std::size_t>(out - buffer);
}
