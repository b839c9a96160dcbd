// The least a searcher of a tree must do: open, read and close every file, on
// a number of threads, from a list of paths made beforehand (so no walk is
// timed). compare_with_peers.py times it beside the searchers, so that the
// distance to the machine's limit is a figure.
//
// Usage: read_floor [--batches] THREADS LIST
//   LIST holds the paths, each ended by a NUL byte (find -L TREE -type f -print0).
// Plainly, each file costs an open, reads of 64 KiB (the scan's block) until
// one comes back short, and a close. With --batches (built with
// -DREAD_FLOOR_BATCHES and -luring), as varimo's readers do on Linux: the
// files are taken 32 at a time, opened, asked their kind and size, and read
// their first block through io_uring, a call into the kernel for each step of
// the batch, closing them included; only what lies beyond the first block is
// read with plain calls. Nothing is scanned. Prints nothing; exit 2
// on a usage error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef READ_FLOOR_BATCHES
#include <liburing.h>
#endif

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

void ReadRest(int fd, char* block) {
  // On Linux a short read of a regular file is its end.
  while (::read(fd, block, kBlockBytes) == static_cast<ssize_t>(kBlockBytes)) {
  }
}

void ReadWhole(const char* path, char* block) {
  const int fd = ::open(path, kOpenFlags);
  if (fd < 0) {
    return;
  }
  ReadRest(fd, block);
  ::close(fd);
}

#ifdef READ_FLOOR_BATCHES
constexpr std::size_t kBatch = 32;
constexpr std::size_t kFirstBytesRoom = 512 * 1024;

// Submits what is prepared and waits for `count` completions, handing each
// to `done`.
template <typename Done>
void Complete(io_uring& ring, unsigned count, Done&& done) {
  io_uring_submit_and_wait(&ring, count);
  for (unsigned seen = 0; seen < count;) {
    io_uring_cqe* completion = nullptr;
    if (io_uring_wait_cqe(&ring, &completion) != 0) {
      continue;
    }
    done(io_uring_cqe_get_data64(completion), completion->res);
    io_uring_cqe_seen(&ring, completion);
    ++seen;
  }
}

void ReadInBatches(const std::vector<const char*>& paths, std::atomic<std::size_t>& next) {
  io_uring ring;
  if (io_uring_queue_init(2 * kBatch, &ring,
                          IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN) != 0) {
    std::fprintf(stderr, "read_floor: no io_uring here\n");
    std::exit(1);
  }
  std::vector<char> block(kBlockBytes);
  std::vector<char> firstBytes(kFirstBytesRoom);
  std::vector<int> fds(kBatch);
  std::vector<int> toClose;
  std::vector<struct statx> kinds(kBatch);
  std::vector<std::size_t> asked(kBatch);
  for (std::size_t first; (first = next.fetch_add(kBatch)) < paths.size();) {
    const std::size_t count = std::min(kBatch, paths.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      io_uring_sqe* open = io_uring_get_sqe(&ring);
      io_uring_prep_openat(open, AT_FDCWD, paths[first + i], kOpenFlags, 0);
      io_uring_sqe_set_data64(open, i);
    }
    Complete(ring, static_cast<unsigned>(count),
             [&](std::uint64_t i, int result) { fds[i] = result; });
    unsigned asks = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (fds[i] >= 0) {
        io_uring_sqe* ask = io_uring_get_sqe(&ring);
        io_uring_prep_statx(ask, fds[i], "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &kinds[i]);
        io_uring_sqe_set_data64(ask, i);
        ++asks;
        toClose.push_back(fds[i]);
      }
    }
    std::vector<bool> regular(count, false);
    Complete(ring, asks, [&](std::uint64_t i, int result) {
      regular[i] = result == 0 && S_ISREG(kinds[i].stx_mode);
    });
    unsigned reads = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      asked[i] = 0;
      if (!regular[i]) {
        continue;
      }
      const std::size_t want = std::min<std::uint64_t>(kinds[i].stx_size + 1, kBlockBytes);
      if (used + want > firstBytes.size()) {
        ReadRest(fds[i], block.data());
        continue;
      }
      asked[i] = want;
      io_uring_sqe* read = io_uring_get_sqe(&ring);
      io_uring_prep_read(read, fds[i], firstBytes.data() + used, static_cast<unsigned>(want),
                         static_cast<std::uint64_t>(-1));
      io_uring_sqe_set_data64(read, i);
      used += want;
      ++reads;
    }
    Complete(ring, reads, [&](std::uint64_t i, int result) {
      if (result == static_cast<int>(asked[i])) {
        ReadRest(fds[i], block.data());
      }
    });
    for (const int fd : toClose) {
      io_uring_prep_close(io_uring_get_sqe(&ring), fd);
    }
    Complete(ring, static_cast<unsigned>(toClose.size()), [](std::uint64_t, int) {});
    toClose.clear();
  }
  io_uring_queue_exit(&ring);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool batches = argc == 4 && std::strcmp(argv[1], "--batches") == 0;
  const int threads = argc == 3 + batches ? std::atoi(argv[1 + batches]) : 0;
  std::ifstream listFile(argc == 3 + batches ? argv[2 + batches] : "", std::ios::binary);
  if (threads < 1 || !listFile) {
    std::fprintf(stderr, "usage: read_floor [--batches] THREADS LIST (paths ended by NUL)\n");
    return 2;
  }
#ifndef READ_FLOOR_BATCHES
  if (batches) {
    std::fprintf(stderr, "read_floor: built without batches\n");
    return 2;
  }
#endif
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
#ifdef READ_FLOOR_BATCHES
      if (batches) {
        ReadInBatches(paths, next);
        return;
      }
#endif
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
