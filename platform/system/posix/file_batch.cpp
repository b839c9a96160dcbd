#include "platform/system/file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/system/posix/file_open_flags.h"
#include "platform/system/posix/file_ring.h"
#include "platform/system/posix/listing_state.h"
#include "platform/system/read_only_file.h"

namespace {

std::atomic<bool> forbidden{false};
std::atomic<FileBatch::Refusal> refusal{FileBatch::Refusal::None};
std::atomic<int> refusalError{EPERM};
std::atomic<std::uint64_t> openedInBatches{0};

// Whether the test seam refuses calls of the kind `kind` (submissions or
// waits), alone or with every other call.
bool CallRefused(FileBatch::Refusal kind) {
  const FileBatch::Refusal refused = refusal.load();
  return refused == kind || refused == FileBatch::Refusal::Calls;
}

// A signal, or a completion queue that must be emptied first, makes a call
// answer EINTR or EBUSY once or twice at most, and readers take no signals.
// A filter of system calls or a kernel short of memory may answer so for
// good: after this many answers in a row with nothing taken in or answered,
// the ring counts as refused, and its files are read as usual.
constexpr int kMostRefusalsInARow = 8;

// No operation has this number: a kernel answers it as one it does not know.
constexpr std::uint8_t kUnknownOperation = 0xff;

// A kernel before 5.6 has io_uring but no open, and answers it with EINVAL
// (an unknown operation) or EOPNOTSUPP; so does one whose filters refuse it.
bool OperationUnknown(int result) {
  return result == -EINVAL || result == -EOPNOTSUPP;
}

}  // namespace

// Submits what is prepared on `batch` and calls `done` with each answer's
// data and result, until every operation prepared is done. No when the
// system refused a submission or a wait, or kept answering "try again", or
// the run was stopped meanwhile: what is still in flight then may be
// answered at any later time, or never.
template <typename Done>
bool FileBatch::Complete(Done&& done) {
  Ring& batch = *ring_;
  unsigned prepared = batch.Prepared();
  batch.submitted = 0;
  bool refused = false;
  int refusedInARow = 0;
  // EINTR and EBUSY ask for the call again, and a call that took nothing
  // in did nothing: tried again a few times, unless the run has stopped.
  const auto triedAgain = [this, &refusedInARow](int result) {
    return (result == -EINTR || result == -EBUSY || result == 0) &&
           ++refusedInARow < kMostRefusalsInARow && !stopRequested_();
  };
  while (prepared > 0 || batch.inFlight > 0) {
    if (prepared > 0 && !refused) {
      const int taken = CallRefused(Refusal::Submissions) ? -refusalError.load() : batch.Submit();
      if (taken > 0) {
        refusedInARow = 0;
        batch.inFlight += static_cast<unsigned>(taken);
        batch.submitted += static_cast<unsigned>(taken);
        prepared -= std::min(prepared, static_cast<unsigned>(taken));
      } else if (!triedAgain(taken)) {
        refused = true;
      }
    }
    if (batch.inFlight == 0) {
      if (refused) {
        return false;
      }
      continue;
    }
    const int waited = CallRefused(Refusal::Waits) ? -refusalError.load() : batch.Wait();
    if (waited < 0) {
      if (triedAgain(waited)) {
        continue;
      }
      return false;
    }
    refusedInARow = 0;
    batch.TakeAnswers(done);
  }
  return true;
}

FileBatch::FileBatch(std::size_t mostFiles, std::function<bool()> stopRequested)
    : stopRequested_(std::move(stopRequested)), mostFiles_(mostFiles) {
  if (forbidden.load() || mostFiles < 2) {
    return;
  }
  try {
    toClose_.reserve(mostFiles);
  } catch (const std::bad_alloc&) {
    return;  // short of memory: files are read one by one
  }
  ring_ = Ring::SetUp(mostFiles);
}

FileBatch::~FileBatch() {
  CloseHeldFiles();
  if (ring_) {
    ring_->TearDown();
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
    // Closed whatever the answer. What the ring did not take is closed here;
    // what it took and did not answer may be closed already, and its number
    // taken by another thread's file: it is left open rather than that file
    // closed.
    if (!Complete([this](std::uint64_t held, int) { toClose_[held] = -1; })) {
      for (std::size_t held = 0; held < ring_->submitted; ++held) {
        toClose_[held] = -1;
      }
      LeaveTheRing();
    }
  }
  for (const std::intptr_t file : toClose_) {
    if (file >= 0) {
      ::close(static_cast<int>(file));
    }
  }
  toClose_.clear();
}

void FileBatch::LeaveTheRing() {
  std::unique_ptr<Ring> ring = std::move(ring_);
  if (ring->inFlight == 0) {
    // Files of this batch may still hand out bytes from its buffer: it goes
    // with the batch.
    ring->TearDown();
    left_ = std::move(ring);
    return;
  }
  // The kernel may still answer what is in flight, writing into the ring and
  // the buffers it names.
  Ring::KeepForGood(std::move(ring));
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
  if (!OpenAll(jobs) || !AskKinds(jobs) ||
      !ReadFirstBlocks(jobs, firstReadBytes, onlyWhatIsCached)) {
    LeaveTheRing();
  }
}

bool FileBatch::OpenAll(std::span<const Job> jobs) {
  Ring& batch = *ring_;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    const HeldEntry& entry = *jobs[job].entry;
    batch.opened[job] = -1;
    batch.regular[job] = false;
    batch.answered[job] = jobs[job].file->IsOpen() || !entry.IsHeld();
    if (!batch.answered[job] && ReadOnlyFile::OpensRefused()) {
      if (const int refused = ReadOnlyFile::RefusalOf(entry.name)) {
        jobs[job].file->NoteFailedOpen(refused);
        batch.answered[job] = true;
      }
    }
    if (!batch.answered[job]) {
      io_uring_sqe* open = io_uring_get_sqe(&batch.ring);
      io_uring_prep_openat(open, entry.hold->folder, entry.name.c_str(), kFileOpenFlags, 0);
      if (refusal.load() == Refusal::Opens) {
        open->opcode = kUnknownOperation;
      }
      io_uring_sqe_set_data64(open, job);
    }
  }
  bool known = true;
  const bool served = Complete([&](std::uint64_t job, int result) {
    if (OperationUnknown(result)) {
      known = false;  // left unanswered: opened as usual below
      return;
    }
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
      // An open the kernel may still carry out gives a descriptor that
      // nobody uses; the file gets one of its own.
      jobs[job].file->OpenHeld(*jobs[job].entry);
    }
  }
  openedInBatches += count;
  // Files left unanswered are asked their kind at their first read.
  return served && known;
}

bool FileBatch::AskKinds(std::span<const Job> jobs) {
  Ring& batch = *ring_;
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
  return Complete([&](std::uint64_t job, int result) {
    if (result == 0) {
      const struct statx& kind = batch.kinds[job];
      batch.regular[job] = jobs[job].file->RecordKind(
          S_ISREG(kind.stx_mode), kind.stx_size, makedev(kind.stx_dev_major, kind.stx_dev_minor));
    }
  });
}

bool FileBatch::ReadFirstBlocks(std::span<const Job> jobs, std::size_t firstReadBytes,
                                bool onlyWhatIsCached) {
  Ring& batch = *ring_;
  // The first block of each regular file that tells a size; a file that told
  // none (the kernel's files, or one being written) is read as usual.
  std::size_t used = 0;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    batch.answered[job] = true;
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
    batch.answered[job] = false;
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
  if (Complete([&](std::uint64_t job, int result) {
        batch.answered[job] = true;
        ReadOnlyFile& file = *jobs[job].file;
        if (result >= 0) {
          file.TakeReadAhead(batch.firstBytes.data() + batch.at[job],
                             static_cast<std::size_t>(result), batch.asked[job]);
        } else if (result == -EAGAIN && onlyWhatIsCached) {
          file.NoteReadAheadWouldWait();
        }
      })) {
    return true;
  }
  // A read still in flight may yet move the file's place: the file is opened
  // afresh, with a place of its own.
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    if (!batch.answered[job]) {
      jobs[job].file->OpenHeld(*jobs[job].entry);
    }
  }
  return false;
}

std::uint64_t FileBatch::FilesOpenedInBatches() {
  return openedInBatches.load();
}

void FileBatch::Forbid(bool isForbidden) {
  forbidden = isForbidden;
}

void FileBatch::Refuse(Refusal refused, int error) {
  refusalError = error;
  refusal = refused;
}
