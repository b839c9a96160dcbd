#include "platform/system/posix/file_ring.h"

#include <cerrno>
#include <new>

namespace {

// The first bytes of a batch's files together: a block for each of 32 files
// of the size most text files have; what does not fit is read as usual.
constexpr std::size_t kFirstBytesRoom = 512 * 1024;

// ThreadSanitizer follows each descriptor from its open to its close to order
// the threads that use its number; it sees neither when the kernel does them
// for a ring, and takes a number that another thread gets again for a race.
// Built for it, the readers open and close each file with plain calls.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace

FileBatch::Ring::Ring(std::size_t mostFiles)
    : opened(mostFiles),
      answered(mostFiles),
      regular(mostFiles),
      kinds(mostFiles),
      asked(mostFiles),
      at(mostFiles),
      firstBytes(kFirstBytesRoom) {}

std::unique_ptr<FileBatch::Ring> FileBatch::Ring::SetUp(std::size_t mostFiles) {
  if (kUnderThreadSanitizer) {
    return nullptr;
  }
  std::unique_ptr<Ring> made;
  try {
    made = std::make_unique<Ring>(mostFiles);
  } catch (const std::bad_alloc&) {
    return nullptr;  // short of memory: files are read one by one
  }
  // Completions are collected only by the thread that submits, when it asks:
  // no interrupt of the thread for each. Room for a batch's opens.
  const auto entries = static_cast<unsigned>(mostFiles);
  int failed = io_uring_queue_init(entries, &made->ring,
                                   IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN);
  if (failed == -EINVAL) {
    failed = io_uring_queue_init(entries, &made->ring, 0);  // a kernel before 6.1
  }
  // ENOSYS without io_uring, EPERM where it is switched off or forbidden,
  // ENOMEM or EMFILE short of resources: files are read one by one.
  if (failed < 0) {
    return nullptr;
  }
  // Nothing of ours is in flight yet, so the ring may go at once.
  if (!made->Answers()) {
    made->TearDown();
    return nullptr;
  }
  return made;
}

bool FileBatch::Ring::Answers() {
  io_uring_probe* probe = io_uring_get_probe_ring(&ring);
  if (probe == nullptr) {
    return false;  // no probe: a kernel before 5.6, or registering is refused
  }
  bool known = true;
  for (const int operation :
       {IORING_OP_NOP, IORING_OP_OPENAT, IORING_OP_STATX, IORING_OP_READ, IORING_OP_CLOSE}) {
    known = known && io_uring_opcode_supported(probe, operation) != 0;
  }
  io_uring_free_probe(probe);
  if (!known) {
    return false;
  }
  io_uring_sqe* nothing = io_uring_get_sqe(&ring);
  io_uring_prep_nop(nothing);
  io_uring_cqe* completion = nullptr;
  if (io_uring_submit_and_wait(&ring, 1) != 1 || io_uring_peek_cqe(&ring, &completion) != 0) {
    return false;
  }
  io_uring_cqe_seen(&ring, completion);
  return true;
}

void FileBatch::Ring::TearDown() {
  io_uring_queue_exit(&ring);
}

void FileBatch::Ring::KeepForGood(std::unique_ptr<Ring> ring) {
  // Never unmapped or freed. A reader leaves its ring at most once.
  Ring* kept = ring.release();
  kept->nextLeft = leftForGood.load();
  while (!leftForGood.compare_exchange_weak(kept->nextLeft, kept)) {
  }
}
