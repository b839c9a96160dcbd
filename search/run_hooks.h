#pragma once
// Test seams of a run, handed down with its options to the walk, the count
// beside the search and the reader pool. A test holds a thread at one of them
// as a dead share would, or watches what the readers do. Each may be empty.

#include <cstdint>
#include <functional>
#include <string>

struct RunHooks {
  // On the count's own thread before it walks.
  std::function<void()> beforeCountBeside;
  // Before the walk lists a folder below its root, with the folder's path.
  std::function<void(const std::string& path)> beforeFolderListed;
  // On whichever thread is about to read a file of the search pass, with
  // the file's path.
  std::function<void(const std::string& path)> beforeFileScan;
  // On a reader thread before it opens the files it took (one, or a batch),
  // and around each file's scan; the path and the answer (0: no match) come
  // after it.
  std::function<void()> beforeReaderOpens;
  std::function<void()> beforeReaderScan;
  std::function<void(const std::string& path, std::int64_t lineNumber)> afterReaderScan;
};
