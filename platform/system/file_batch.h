#pragma once
// Several files opened, checked and read from at once, with a few calls into
// the system for the whole batch instead of four for each file: on a warm
// tree of small files the entry into the kernel and back is a third of the
// time. Linux does it with io_uring; where the system lacks it or forbids it,
// and on Windows, there is no batch, and files are opened and read one by one.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class ReadOnlyFile;
struct HeldEntry;

class FileBatch {
 public:
  // A file of a batch: the held entry to open, the file to open it into.
  struct Job {
    const HeldEntry* entry;
    ReadOnlyFile* file;
  };

  // Sets up what batches of at most `mostFiles` files need, for one thread
  // that alone uses it. It holds at most as many files to close. With fewer
  // than two there is no batch. Once `stopRequested` answers yes, a call
  // that the system asks to try again is not tried again.
  FileBatch(std::size_t mostFiles, std::function<bool()> stopRequested);
  // Closes the files still left to it.
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // No where the system takes no batch: then each file is opened as usual.
  bool Batches() const { return ring_ != nullptr; }

  // Opens each job's entry into its file, as ReadOnlyFile::OpenHeld would,
  // turns away what is no regular file as its first read would, and reads up
  // to `firstReadBytes` of each regular file, which the file's first reads
  // then hand out. With `onlyWhatIsCached` the reads take only what is in
  // memory, and a file that would wait for the disk says so at its first
  // read. A job whose open failed is left closed, with the reason kept. The
  // bytes read stay valid until the next call.
  void OpenAndReadFirst(std::span<const Job> jobs, std::size_t firstReadBytes,
                        bool onlyWhatIsCached);
  // Closes `file` together with others, at the latest with CloseHeldFiles,
  // or at once where there is no batch.
  void CloseLater(ReadOnlyFile& file);
  // Closes the files that CloseLater holds, with one call into the kernel.
  void CloseHeldFiles();

  // How many files were opened in batches since the program started.
  static std::uint64_t FilesOpenedInBatches();
  // For tests: with yes, no batch is set up from then on, as where the system
  // forbids it.
  static void Forbid(bool forbidden);
  // For tests: a step that the system refuses from now on to batches set up
  // as usual, with the error `error`, as a filter of system calls, an older
  // kernel or one short of memory would.
  enum class Refusal : std::uint8_t {
    None,
    Submissions,  // nothing is taken into the kernel
    Waits,        // taken in, but no answer is ever collected
    Calls,        // neither: every call into the kernel
    Opens,        // the kernel does not know the open operation
  };
  static void Refuse(Refusal refusal, int error = EPERM);

 private:
  // The ring: posix/file_ring.h.
  struct Ring;
  // Hands what is prepared to the system and collects the answers: see
  // posix/file_batch.cpp.
  template <typename Done>
  bool Complete(Done&& done);
  // The three steps of a batch; each answers no when the ring was refused on
  // the way, and every file it had not answered is then opened as usual.
  bool OpenAll(std::span<const Job> jobs);
  bool AskKinds(std::span<const Job> jobs);
  bool ReadFirstBlocks(std::span<const Job> jobs, std::size_t firstReadBytes,
                       bool onlyWhatIsCached);
  // After a refusal the batches end: the ring goes, or stays for good where
  // the kernel may still write into its memory.
  void LeaveTheRing();

  std::function<bool()> stopRequested_;
  std::unique_ptr<Ring> ring_;
  // A ring left after a refusal with nothing in flight, whose buffer files
  // of the batch may still read from.
  std::unique_ptr<Ring> left_;
  std::size_t mostFiles_;
  // Files held to be closed together; -1 once closed.
  std::vector<std::intptr_t> toClose_;
};
