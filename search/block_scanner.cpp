#include "search/block_scanner.h"

#include <cstring>

#include "search/file_text.h"
#include "search/line_ends.h"
#include "search/this_run.h"

namespace {

// The finder for the UTF-8 forms alone, where they are not all the forms.
std::optional<TermFinder> DecodedTextFinder(const std::vector<ContentTerm>& terms) {
  std::vector<ContentTerm> forms = FormsForDecodedText(terms);
  if (forms.size() == terms.size()) {
    return std::nullopt;
  }
  return TermFinder(forms);
}

}  // namespace

BlockScanner::BlockScanner(const std::vector<ContentTerm>& terms, std::size_t blockSize,
                           VectorPath path)
    : finder_(terms),
      decodedFinder_(DecodedTextFinder(terms)),
      blockSize_(blockSize),
      path_(path),
      // Not zeroed: no byte is looked at before a read filled it.
      buffer_(new unsigned char[1 + finder_.LongestTerm() + blockSize]) {}

std::int64_t BlockScanner::FirstMatchingLine(ReadOnlyFile& file) {
  if (!finder_.CanMatch()) {
    return 0;
  }
  unsigned char* const bytes = buffer_.get() + 1;
  bytes[-1] = 0;               // nothing before the first byte: neither a CR nor a lead byte
  std::size_t carried = 0;     // bytes of the last block kept at the front
  std::uint64_t lineEnds = 0;  // line ends before the new bytes
  FileText text;
  const TermFinder* finder = nullptr;  // known at the first read
  while (!IsStopRequested()) {
    const std::size_t got = text.Read(file, reinterpret_cast<char*>(bytes + carried), blockSize_);
    if (got == 0) {
      return 0;
    }
    if (finder == nullptr) {
      finder = text.IsDecoded() && decodedFinder_ ? &*decodedFinder_ : &finder_;
      if (!finder->CanMatch()) {
        return 0;
      }
    }
    const std::size_t inHand = carried + got;
    const std::size_t start = finder->FindEarliest(bytes, inHand, path_);
    if (start != kNoOccurrence) {
      // A term holds no line end, so a match that begins among the carried
      // bytes has no line end between its start and the new bytes.
      if (start > carried) {
        lineEnds += CountLineEnds(bytes + carried, start - carried, path_);
      }
      return static_cast<std::int64_t>(lineEnds + 1);
    }
    if (text.AtEnd(file)) {
      return 0;  // the last block's line ends would count for nothing
    }
    lineEnds += CountLineEnds(bytes + carried, got, path_);
    // A term can start at most this many bytes before a block's end and still
    // reach into the next one.
    const std::size_t keep = finder->LongestTerm() - 1;
    carried = inHand < keep ? inHand : keep;
    // The kept tail moves to the front with the byte before it.
    std::memmove(bytes - 1, bytes + inHand - carried - 1, carried + 1);
  }
  return 0;
}
