#include "platform/system/file_batch.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/io_uring.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/system/folder_listing.h"
#include "platform/system/read_only_file.h"
#include "tests/cached_reads.h"
#include "tests/fixture_tree.h"
#include "tests/ring_refusals.h"
#include "tests/under_sanitizer.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Whether this kernel lets the process set up an io_uring, asked directly. A
// build for ThreadSanitizer never batches: it cannot follow the descriptors
// that the kernel opens and closes for a ring.
bool BatchesExpected() {
  if (kUnderThreadSanitizer) {
    return false;
  }
  io_uring_params params{};
  const long ring = ::syscall(__NR_io_uring_setup, 1, &params);
  if (ring < 0) {
    return false;
  }
  ::close(static_cast<int>(ring));
  return true;
}

int OpenDescriptors() {
  int count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (::readdir(fds) != nullptr) {
    ++count;
  }
  ::closedir(fds);
  return count;
}

// The entries of `folder` but "." and "..", each held as the walk holds them.
std::map<std::string, HeldEntry> HoldAll(const std::string& folder) {
  std::map<std::string, HeldEntry> held;
  FolderListing listing = OpenListing(folder);
  while (NextEntry(listing)) {
    const std::string name(EntryName(listing));
    if (name != "." && name != "..") {
      EXPECT_TRUE(HoldCurrentEntry(listing, held[name])) << name;
    }
  }
  return held;
}

// All a file gives, read `capacity` bytes at a time.
std::string ReadAll(ReadOnlyFile& file, std::size_t capacity) {
  std::string bytes;
  std::vector<char> buffer(capacity);
  while (!file.AtEnd()) {
    const std::size_t got = file.Read(buffer.data(), capacity);
    if (got == 0 && !file.AtEnd()) {
      ADD_FAILURE() << "a read gave nothing before the end";
      break;
    }
    bytes.append(buffer.data(), got);
  }
  return bytes;
}

class FileBatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FileBatch::Forbid(false);
    FileBatch::Refuse(FileBatch::Refusal::None);
  }
  FixtureTree tree;
};

// Each file gives what a plain read gives, whatever the capacity of the reads
// that take the bytes read ahead; what is no regular file is never read from,
// and an entry gone since the walk listed it fails to open.
TEST_F(FileBatchTest, EachFileGivesWhatAPlainReadGives) {
  std::map<std::string, std::string> files;
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{2}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5}) {
    std::string bytes(size, 'a');
    for (std::size_t at = 0; at < size; at += 97) {
      bytes[at] = static_cast<char>('0' + at % 10);
    }
    files["size" + std::to_string(size)] = bytes;
  }
  files["empty"] = "";
  for (const auto& [name, bytes] : files) {
    tree.File(name, bytes);
  }
  const int fifo = ::open(tree.Fifo("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_EQ(::write(fifo, "foo\n", 4), 4);
  tree.Folder("folder");
  tree.EndlessDevice("device");
  tree.Link("dangling", "nowhere");

  // Where the system cannot read only what is in memory (qemu-user refuses
  // the request), every such read would say that it waits.
  std::vector<bool> cachedOnlyModes{false};
  if (ReadsOnlyWhatIsCached(tree.Path("size1"))) {
    cachedOnlyModes.push_back(true);
  } else {
    std::cout << "note: this system cannot read only what is in memory; that mode is left out\n";
  }
  const int descriptorsBefore = OpenDescriptors();
  for (const bool forbidden : {false, true}) {
    for (const bool onlyWhatIsCached : cachedOnlyModes) {
      for (const std::size_t capacity : {std::size_t{7}, kBlock}) {
        FileBatch::Forbid(forbidden);
        tree.File("vanished", "gone before the batch");
        std::map<std::string, HeldEntry> held = HoldAll(tree.root());
        ::unlink(tree.Path("vanished").c_str());
        FileBatch batch(32, NeverStopped);
        EXPECT_EQ(batch.Batches(), !forbidden && BatchesExpected());
        std::vector<std::string> names;
        std::vector<ReadOnlyFile> opened(held.size());
        std::vector<FileBatch::Job> jobs;
        for (auto& [name, entry] : held) {
          jobs.push_back({&entry, &opened[names.size()]});
          names.push_back(name);
        }
        batch.OpenAndReadFirst(jobs, kBlock, onlyWhatIsCached);
        const std::string context = "batches forbidden " + std::to_string(forbidden) +
                                    ", cached only " + std::to_string(onlyWhatIsCached) +
                                    ", reads of " + std::to_string(capacity);
        for (std::size_t job = 0; job < names.size(); ++job) {
          const std::string& name = names[job];
          ReadOnlyFile& file = opened[job];
          if (name == "vanished" || name == "dangling") {
            EXPECT_FALSE(file.IsOpen()) << name << ", " << context;
            EXPECT_FALSE(file.RanOutOfHandles()) << name << ", " << context;
            continue;
          }
          ASSERT_TRUE(file.IsOpen()) << name << ", " << context;
          if (onlyWhatIsCached) {
            file.ReadOnlyWhatIsCached();
          }
          const auto known = files.find(name);
          // Just written, every file is in memory.
          EXPECT_EQ(ReadAll(file, capacity), known == files.end() ? "" : known->second)
              << name << ", " << context;
          EXPECT_FALSE(file.WouldWait()) << name << ", " << context;
          batch.CloseLater(file);
        }
      }
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "every file closed with its batch";
  char bytes[16];
  EXPECT_EQ(::read(fifo, bytes, sizeof bytes), 4) << "the FIFO's data is still there";
  ::close(fifo);
}

// A ring that the system refuses after setting it up, at any step, leaves
// each file to a plain open and read of its own: no request of it is left on
// memory that is freed, and no file reads through a descriptor it does not
// own (AddressSanitizer sees the first, the bytes the second).
TEST_F(FileBatchTest, ARefusedRingLeavesEveryFileToAPlainRead) {
  if (!BatchesExpected()) {
    GTEST_SKIP()
        << "no batches here: the kernel offers no io_uring, or the build is for ThreadSanitizer";
  }
  std::vector<std::string> names;
  for (int file = 0; file < 20; ++file) {
    names.push_back("f" + std::to_string(file));
    tree.File(names.back(), names.back() + std::string(std::size_t{1000} * file, 'x'));
  }
  for (const RingRefusal& refused : kRingRefusals) {
    for (const bool onlyWhatIsCached : {false, true}) {
      const std::string context =
          std::string(refused.meaning) + ", cached only " + std::to_string(onlyWhatIsCached);
      std::map<std::string, HeldEntry> held = HoldAll(tree.root());
      FileBatch batch(32, NeverStopped);
      ASSERT_TRUE(batch.Batches()) << context;
      FileBatch::Refuse(refused.refusal, refused.error);
      std::vector<ReadOnlyFile> opened(held.size());
      std::vector<FileBatch::Job> jobs;
      for (auto& [name, entry] : held) {
        jobs.push_back({&entry, &opened[jobs.size()]});
      }
      batch.OpenAndReadFirst(jobs, kBlock, onlyWhatIsCached);
      EXPECT_FALSE(batch.Batches()) << "the batches end, " << context;
      std::size_t job = 0;
      for (const auto& [name, entry] : held) {
        ReadOnlyFile& file = opened[job++];
        ASSERT_TRUE(file.IsOpen()) << name << ", " << context;
        if (onlyWhatIsCached) {
          file.ReadOnlyWhatIsCached();
        }
        const std::size_t number = std::stoul(name.substr(1));
        EXPECT_EQ(ReadAll(file, 100), name + std::string(1000 * number, 'x'))
            << name << ", " << context;
        batch.CloseLater(file);
      }
      batch.CloseHeldFiles();
      FileBatch::Refuse(FileBatch::Refusal::None);
    }
  }
}

// A call that the system answers "try again" is tried again only while the
// run goes on: after a stop the batch ends at once, and its files are still
// opened and read one by one.
TEST_F(FileBatchTest, AStopEndsTheTriesAgain) {
  if (!BatchesExpected()) {
    GTEST_SKIP()
        << "no batches here: the kernel offers no io_uring, or the build is for ThreadSanitizer";
  }
  tree.File("a", "first");
  tree.File("b", "second");
  for (const bool stopped : {false, true}) {
    const std::string context = stopped ? "stopped" : "going on";
    std::map<std::string, HeldEntry> held = HoldAll(tree.root());
    int asked = 0;
    FileBatch batch(32, [&asked, stopped] {
      ++asked;
      return stopped;
    });
    ASSERT_TRUE(batch.Batches()) << context;
    FileBatch::Refuse(FileBatch::Refusal::Calls, EINTR);
    std::vector<ReadOnlyFile> opened(held.size());
    std::vector<FileBatch::Job> jobs;
    for (auto& [name, entry] : held) {
      jobs.push_back({&entry, &opened[jobs.size()]});
    }
    batch.OpenAndReadFirst(jobs, kBlock, false);
    FileBatch::Refuse(FileBatch::Refusal::None);
    EXPECT_FALSE(batch.Batches()) << context;
    if (stopped) {
      EXPECT_EQ(asked, 1) << "no call tried again after the stop";
    } else {
      EXPECT_GT(asked, 1) << "the call tried again while the run goes on";
    }
    EXPECT_EQ(ReadAll(opened[0], 100), "first") << context;
    EXPECT_EQ(ReadAll(opened[1], 100), "second") << context;
  }
}

// Opens that find no handle left say so, as a plain open does, so the file
// can be opened again once handles are free.
TEST_F(FileBatchTest, OpensWithoutAHandleLeftSaySo) {
  if (!BatchesExpected()) {
    GTEST_SKIP()
        << "no batches here: the kernel (or an emulator) offers no io_uring, or the build is for "
           "ThreadSanitizer";
  }
  for (int file = 0; file < 10; ++file) {
    tree.File("f" + std::to_string(file), "x");
  }
  EXPECT_EQ(RunInChild([&] {
              std::map<std::string, HeldEntry> held = HoldAll(tree.root());
              FileBatch batch(16, NeverStopped);
              if (!batch.Batches()) {
                return 2;
              }
              std::vector<ReadOnlyFile> opened(held.size());
              std::vector<FileBatch::Job> jobs;
              for (auto& [name, entry] : held) {
                jobs.push_back({&entry, &opened[jobs.size()]});
              }
              // Room for four more handles: every free number below the
              // limit is taken, then four are given back.
              const rlimit few{static_cast<rlim_t>(OpenDescriptors()) + 16, 4096};
              ::setrlimit(RLIMIT_NOFILE, &few);
              std::vector<int> taken;
              for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                taken.push_back(fd);
              }
              if (taken.size() < 4) {
                return 3;
              }
              for (int given = 0; given < 4; ++given) {
                ::close(taken.back());
                taken.pop_back();
              }
              batch.OpenAndReadFirst(jobs, kBlock, false);
              int open = 0;
              int short_of_handles = 0;
              for (ReadOnlyFile& file : opened) {
                open += file.IsOpen() ? 1 : 0;
                short_of_handles += file.RanOutOfHandles() ? 1 : 0;
              }
              return open > 0 && open < 10 && open + short_of_handles == 10 ? 0 : 1;
            }),
            0)
      << "1: not every file is open or short of handles, 2: no batch in the child, 3: no handle to "
         "give back";
}

}  // namespace
