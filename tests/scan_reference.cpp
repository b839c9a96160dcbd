/*
 * Finds a file's first matching line in two ways so that tests can compare them.
 * FirstMatchingLineByLines reads the file line by line through the line reader and tests each line
 * with LineMatches. FirstMatchingLineByBlocks hands the open file to a BlockScanner with the given
 * block size and vector path. Both return -1 when the file does not open.
 */
#include "tests/scan_reference.h"

#include "search/block_scanner.h"
#include "search/line_reader.h"
#include "search/text_rules.h"

std::int64_t FirstMatchingLineByLines(const std::string& path,
                                      const std::vector<ContentTerm>& terms,
                                      std::size_t blockSize) {
  std::optional<LineFile> file = OpenLineFile(path, blockSize);
  if (!file) {
    return -1;
  }
  std::int64_t lineNumber = 0;
  std::string line;
  // Built once, outside the loop. Lines are tested against these forms instead of the given terms
  // whenever HoldsDecodedText reports that the reader holds decoded text.
  const std::vector<ContentTerm> decodedForms = FormsForDecodedText(terms);
  while (!AtFileEnd(*file)) {
    ++lineNumber;
    ReadLine(*file, line);
    if (LineMatches(line, HoldsDecodedText(*file) ? decodedForms : terms)) {
      CloseLineFile(*file);
      return lineNumber;
    }
  }
  CloseLineFile(*file);
  return 0;
}

std::int64_t FirstMatchingLineByBlocks(const std::string& path,
                                       const std::vector<ContentTerm>& terms, std::size_t blockSize,
                                       VectorPath vectorPath) {
  ReadOnlyFile file;
  if (!file.Open(path)) {
    return -1;
  }
  BlockScanner scanner(terms, blockSize, vectorPath);
  return scanner.FirstMatchingLine(file);
}

std::vector<VectorPath> VectorPathsHere() {
  std::vector<VectorPath> paths;
  for (VectorPath path : {VectorPath::ByteByByte, VectorPath::Sse2, VectorPath::Avx2}) {
    if (ProcessorHas(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}
