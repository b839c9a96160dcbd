#include "platform/file_batch.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/folder_listing.h"
#include "platform/posix/file_open_flags.h"
#include "platform/read_only_file.h"

namespace {

// The first bytes of a batch's files together: a block for each of 32 files
// of the size most text files have; what does not fit is read as usual.
constexpr std::size_t kFirstBytesRoom = 512 * 1024;

// ThreadSanitizer follows each descriptor from its open to its close to order
// the threads that use its number; it sees neither when the kernel does them
// for a ring, and takes a number that another thread gets again for a race.
// Built for it, the readers open and close each file with plain calls.
#if defined(__SANITIZE_THREAD__)
constexpr bool kDescriptorsWatched = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kDescriptorsWatched = true;
#else
constexpr bool kDescriptorsWatched = false;
#endif
#else
constexpr bool kDescriptorsWatched = false;
#endif

std::atomic<bool> forbidden{false};
std::atomic<std::uint64_t> openedInBatches{0};

}  // namespace

// The ring, and what a batch notes of each job, made once: a batch allocates
// nothing, so a reader short of memory goes on.
struct FileBatch::Ring {
  io_uring ring{};
  unsigned inFlight = 0;  // submitted, not completed
  std::vector<int> opened;
  std::vector<char> answered;
  std::vector<char> regular;
  std::vector<struct statx> kinds;
  std::vector<std::size_t> asked;
  std::vector<std::size_t> at;
  std::vector<char> firstBytes;

  explicit Ring(std::size_t mostFiles)
      : opened(mostFiles),
        answered(mostFiles),
        regular(mostFiles),
        kinds(mostFiles),
        asked(mostFiles),
        at(mostFiles),
        firstBytes(kFirstBytesRoom) {}

  // Submits what is prepared and calls `done` with each completion's data
  // and result, until every operation prepared is done. No when the system
  // refused the submission: then nothing is in flight any more.
  template <typename Done>
  bool Complete(Done&& done) {
    unsigned prepared = io_uring_sq_ready(&ring);
    bool refused = false;
    while (prepared > 0 || inFlight > 0) {
      if (prepared > 0 && !refused) {
        const int submitted = io_uring_submit(&ring);
        if (submitted >= 0) {
          inFlight += static_cast<unsigned>(submitted);
          prepared -= std::min(prepared, static_cast<unsigned>(submitted));
        } else if (submitted != -EINTR && submitted != -EBUSY) {
          refused = true;
        }
      }
      if (inFlight == 0) {
        if (refused) {
          return false;
        }
        continue;
      }
      io_uring_cqe* completion = nullptr;
      const int waited = io_uring_wait_cqe(&ring, &completion);
      if (waited == -EINTR) {
        continue;
      }
      if (waited < 0) {
        return false;
      }
      unsigned head = 0;
      unsigned seen = 0;
      io_uring_for_each_cqe(&ring, head, completion) {
        done(io_uring_cqe_get_data64(completion), completion->res);
        ++seen;
      }
      io_uring_cq_advance(&ring, seen);
      inFlight -= seen;
    }
    return true;
  }
};

FileBatch::FileBatch(std::size_t mostFiles) : mostFiles_(mostFiles) {
  if (forbidden.load() || kDescriptorsWatched || mostFiles < 2) {
    return;
  }
  std::unique_ptr<Ring> ring;
  try {
    ring = std::make_unique<Ring>(mostFiles);
    toClose_.reserve(mostFiles);
  } catch (const std::bad_alloc&) {
    return;  // short of memory: files are read one by one
  }
  // Completions are collected only by the thread that submits, when it asks:
  // no interrupt of the thread for each. Room for a batch's opens.
  const auto entries = static_cast<unsigned>(mostFiles);
  int failed = io_uring_queue_init(entries, &ring->ring,
                                   IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN);
  if (failed == -EINVAL) {
    failed = io_uring_queue_init(entries, &ring->ring, 0);  // a kernel before 6.1
  }
  // ENOSYS without io_uring, EPERM where it is switched off or forbidden,
  // ENOMEM or EMFILE short of resources: files are read one by one.
  if (failed < 0) {
    return;
  }
  ring_ = std::move(ring);
}

FileBatch::~FileBatch() {
  CloseHeldFiles();
  if (ring_) {
    io_uring_queue_exit(&ring_->ring);
  }
}

void FileBatch::CloseLater(ReadOnlyFile& file) {
  if (!ring_ || !file.IsOpen()) {
    file.Close();
    return;
  }
  if (toClose_.size() == mostFiles_) {
    CloseHeldFiles();
  }
  toClose_.push_back(std::exchange(file.file_, ReadOnlyFile::kNoFile));
  file.Close();
}

void FileBatch::CloseHeldFiles() {
  if (ring_ && !toClose_.empty()) {
    for (std::size_t held = 0; held < toClose_.size(); ++held) {
      io_uring_sqe* close = io_uring_get_sqe(&ring_->ring);
      io_uring_prep_close(close, static_cast<int>(toClose_[held]));
      io_uring_sqe_set_data64(close, held);
    }
    // Closed whatever the answer; what the ring did not take is closed here.
    Complete([this](std::uint64_t held, int) { toClose_[held] = -1; });
  }
  for (const std::intptr_t file : toClose_) {
    if (file >= 0) {
      ::close(static_cast<int>(file));
    }
  }
  toClose_.clear();
}

template <typename Done>
bool FileBatch::Complete(Done&& done) {
  if (ring_->Complete(done)) {
    return true;
  }
  // What was prepared and not submitted must never be: the ring goes, and
  // every later file is opened and read as usual.
  io_uring_queue_exit(&ring_->ring);
  ring_.reset();
  return false;
}

void FileBatch::OpenAndReadFirst(std::span<const Job> jobs, std::size_t firstReadBytes,
                                 bool onlyWhatIsCached) {
  if (!ring_ || jobs.size() > mostFiles_) {
    for (const Job& job : jobs) {
      if (!job.file->IsOpen()) {
        job.file->OpenHeld(*job.entry);
      }
    }
    return;
  }
  Ring& batch = *ring_;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    const HeldEntry& entry = *jobs[job].entry;
    batch.opened[job] = -1;
    batch.regular[job] = false;
    batch.answered[job] = jobs[job].file->IsOpen() || !entry.IsHeld();
    if (!batch.answered[job]) {
      io_uring_sqe* open = io_uring_get_sqe(&batch.ring);
      io_uring_prep_openat(open, *entry.folder, entry.name.c_str(), kFileOpenFlags, 0);
      io_uring_sqe_set_data64(open, job);
    }
  }
  const bool opensServed = Complete([&](std::uint64_t job, int result) {
    batch.answered[job] = true;
    if (result >= 0) {
      batch.opened[job] = result;
    } else {
      jobs[job].file->NoteFailedOpen(-result);
    }
  });
  std::size_t count = 0;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    if (batch.opened[job] >= 0) {
      jobs[job].file->Adopt(batch.opened[job]);
      ++count;
    } else if (!batch.answered[job]) {
      jobs[job].file->OpenHeld(*jobs[job].entry);  // the ring failed: opened as usual
    }
  }
  openedInBatches += count;
  if (!opensServed) {
    return;  // the ring is gone, and each file is asked its kind at its first read
  }

  // The kind and size of each opened file, asked of the open file itself, so
  // that a FIFO or device that took a listed name is never read from.
  static const char kTheFileItself[] = "";
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    if (batch.opened[job] >= 0) {
      io_uring_sqe* ask = io_uring_get_sqe(&batch.ring);
      io_uring_prep_statx(ask, batch.opened[job], kTheFileItself, AT_EMPTY_PATH,
                          STATX_TYPE | STATX_SIZE, &batch.kinds[job]);
      io_uring_sqe_set_data64(ask, job);
    }
  }
  // A file whose kind was not told is asked again at its first read.
  if (!Complete([&](std::uint64_t job, int result) {
        if (result == 0) {
          const struct statx& kind = batch.kinds[job];
          batch.regular[job] =
              jobs[job].file->KnowKind(S_ISREG(kind.stx_mode), kind.stx_size,
                                       makedev(kind.stx_dev_major, kind.stx_dev_minor));
        }
      })) {
    return;
  }

  // The first block of each regular file that tells a size; a file that told
  // none (the kernel's files, or one being written) is read as usual.
  std::size_t used = 0;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    const std::uint64_t size = batch.kinds[job].stx_size;
    if (!batch.regular[job] || size == 0) {
      continue;
    }
    // One byte beyond the size, so that a read that comes back short tells
    // the end, as the first read of the file itself would.
    const auto asked = static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, firstReadBytes));
    if (used + asked > batch.firstBytes.size()) {
      continue;
    }
    batch.asked[job] = asked;
    batch.at[job] = used;
    used += asked;
    io_uring_sqe* read = io_uring_get_sqe(&batch.ring);
    // From the file's place, which moves on, so later reads go on from there.
    io_uring_prep_read(read, batch.opened[job], batch.firstBytes.data() + batch.at[job],
                       static_cast<unsigned>(asked), static_cast<std::uint64_t>(-1));
    if (onlyWhatIsCached) {
      read->rw_flags = RWF_NOWAIT;
    }
    io_uring_sqe_set_data64(read, job);
  }
  // A read that failed otherwise leaves the file to its own first read, which
  // meets the error again or reads.
  Complete([&](std::uint64_t job, int result) {
    ReadOnlyFile& file = *jobs[job].file;
    if (result >= 0) {
      file.TakeReadAhead(batch.firstBytes.data() + batch.at[job], static_cast<std::size_t>(result),
                         batch.asked[job]);
    } else if (result == -EAGAIN && onlyWhatIsCached) {
      file.NoteReadAheadWouldWait();
    }
  });
}

std::uint64_t FileBatch::FilesOpenedInBatches() {
  return openedInBatches.load();
}

void FileBatch::Forbid(bool isForbidden) {
  forbidden = isForbidden;
}
