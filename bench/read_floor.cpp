// The least a searcher of a tree must do with plain system calls: open, read
// and close every file, on a number of threads, from a list of paths made
// beforehand (so no walk is timed). compare_with_peers.py times it beside the
// searchers, so that the distance to the machine's limit is a figure.
//
// Usage: read_floor THREADS LIST
//   LIST holds the paths, each ended by a NUL byte (find -L TREE -type f -print0).
// Each file costs an open, reads of 64 KiB (the scan's block) until one comes
// back short, and a close; nothing is scanned. Prints nothing; exit 2 on a
// usage error.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

void ReadWhole(const char* path, char* block) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return;
  }
  // On Linux a short read of a regular file is its end.
  while (::read(fd, block, kBlockBytes) == static_cast<ssize_t>(kBlockBytes)) {
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc == 3 ? std::atoi(argv[1]) : 0;
  std::ifstream listFile(argc == 3 ? argv[2] : "", std::ios::binary);
  if (threads < 1 || !listFile) {
    std::fprintf(stderr, "usage: read_floor THREADS LIST (paths ended by NUL)\n");
    return 2;
  }
  const std::string list((std::istreambuf_iterator<char>(listFile)),
                         std::istreambuf_iterator<char>());
  std::vector<const char*> paths;
  for (std::size_t at = 0; at < list.size();) {
    paths.push_back(list.c_str() + at);
    at = list.find('\0', at);
    at = at == std::string::npos ? list.size() : at + 1;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < threads; ++i) {
    readers.emplace_back([&] {
      std::vector<char> block(kBlockBytes);
      for (std::size_t at; (at = next.fetch_add(1)) < paths.size();) {
        ReadWhole(paths[at], block.data());
      }
    });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  return 0;
}
