#pragma once
// The io_uring ring under a FileBatch, and what a batch notes of each job,
// made once: a batch allocates nothing, so a reader short of memory goes on.

#include <liburing.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/system/file_batch.h"

struct FileBatch::Ring {
  io_uring ring{};
  unsigned inFlight = 0;   // submitted, not completed
  unsigned submitted = 0;  // of those prepared for the last Complete, in order
  std::vector<int> opened;
  std::vector<char> answered;
  std::vector<char> regular;
  std::vector<struct statx> kinds;
  std::vector<std::size_t> asked;
  std::vector<std::size_t> at;
  std::vector<char> firstBytes;
  // Rings left for good after a refusal, kept reachable.
  static inline std::atomic<Ring*> leftForGood{nullptr};
  Ring* nextLeft = nullptr;

  explicit Ring(std::size_t mostFiles);

  // A ring for batches of at most `mostFiles` files, once the kernel has
  // answered a first request; none where the system has no ring, forbids
  // it or is short of what it takes.
  static std::unique_ptr<Ring> SetUp(std::size_t mostFiles);
  // Unmaps the ring; nothing of it may be in flight.
  void TearDown();
  // Keeps the ring, with requests in flight, for good: the kernel may still
  // answer them, writing into the ring and the buffers it names.
  static void KeepForGood(std::unique_ptr<Ring> ring);

  // The system's calls: what is prepared handed to the kernel (how many
  // requests it took, or -errno), and a wait for the first answer (0 or
  // -errno).
  int Submit() { return io_uring_submit(&ring); }
  int Wait() {
    io_uring_cqe* completion = nullptr;
    return io_uring_wait_cqe(&ring, &completion);
  }
  unsigned Prepared() { return io_uring_sq_ready(&ring); }
  // Calls `done` with each answer that is in (its data and result), and
  // counts them as done; how many.
  template <typename Done>
  unsigned TakeAnswers(Done&& done) {
    io_uring_cqe* completion = nullptr;
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_for_each_cqe(&ring, head, completion) {
      done(io_uring_cqe_get_data64(completion), completion->res);
      ++seen;
    }
    io_uring_cq_advance(&ring, seen);
    inFlight -= seen;
    return seen;
  }

 private:
  // Whether the kernel knows every operation a batch uses and answers a
  // request: a filter of system calls may let the ring be set up and refuse
  // everything after, and a kernel before 5.6 knows no open.
  bool Answers();
};
