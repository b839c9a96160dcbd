#pragma once
// A folder tree made for one test in a fresh temporary folder, removed again
// afterwards, and the tools to look at what the engine did with it. Paths are
// UTF-8 texts with the platform's separator; relative ones may use "/".

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const;

  // Each makes the missing folders on its way and answers the full path.
  std::string File(const std::string& relative, const std::string& bytes, mode_t mode = 0644);
  std::string Folder(const std::string& relative, mode_t mode = 0755);
#ifndef _WIN32
  std::string Link(const std::string& relative, const std::string& target);
  std::string Fifo(const std::string& relative);
  std::string Socket(const std::string& relative);
  // A character device that reads like /dev/zero, without end; only root may
  // make one, so elsewhere this answers false and makes nothing.
  bool EndlessDevice(const std::string& relative);
#endif

 private:
  std::string root_;
};

// The path for std::filesystem: on Windows the UTF-8 text as UTF-16.
std::filesystem::path FileSystemPath(const std::string& path);

// Gives the file `size` bytes; what is added takes no room on the disk.
void ResizeSparse(const std::string& path, std::uint64_t size);
// Writes `bytes` at the end of the file, however large it is.
void AppendToFile(const std::string& path, const std::string& bytes);

// A relative path written with "/" in the platform's separators.
std::string NativeSeparators(std::string relative);

// The bytes of a UTF-16 file that holds `text`: its byte-order mark, then
// the code units, low byte first or high byte first. Unpaired surrogates are
// written as they stand.
std::string Utf16File(const std::u16string& text, bool lowByteFirst);

// Names of a folder's entries in the platform's listing order, without "." and "..".
std::vector<std::string> ListingOrder(const std::string& folder);

#ifndef _WIN32
// Runs `body` in a child process as an unprivileged user when this process is
// root (whom permissions do not stop), else in a child as ourselves; answers
// the child's exit code. The child reports by exit code only.
int RunUnprivileged(const std::function<int()>& body);
// The exit code of `body` run in a child process, or 128 + the signal that
// ended it.
int RunInChild(const std::function<int()>& body);
#endif

#ifndef _WIN32
// `depth` folders named `name`, each inside the one before, below `top`, and a
// file "hit" holding `hitText` in every `hitEvery`th. Made and removed through open folders, as
// the chain's path is far longer than the system's path limit.
class FolderChain {
 public:
  FolderChain(const std::string& top, int depth, int hitEvery, const std::string& name,
              const std::string& hitText = "");
  ~FolderChain();
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // The hits' paths, top first, with the chain's top reached as `top`.
  std::vector<std::string> HitsBelow(const std::string& top) const;

 private:
  std::string top_;
  int depth_;
  int hitEvery_;
  std::string name_;
};
#endif

// Everything under `root` that a run could change: kinds, sizes, contents,
// modification times, link targets.
std::string SnapshotOf(const std::string& root);
