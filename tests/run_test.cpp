#include "search/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <winerror.h>
#endif

#include "platform/system/file_batch.h"
#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "platform/system/processors.h"
#include "platform/system/read_only_file.h"
#include "search/query.h"
#include "search/reader_pool.h"
#include "search/text_rules.h"
#include "search/this_run.h"
#include "tests/cached_reads.h"
#include "tests/fixture_tree.h"
#include "tests/recorded_run.h"
#include "tests/ring_refusals.h"
#include "tests/under_sanitizer.h"

namespace {

class RunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FileBatch::Forbid(false);
    FileBatch::Refuse(FileBatch::Refusal::None);
    ReadOnlyFile::RefuseOpensOf(nullptr, 0);
#ifndef _WIN32
    RefuseKindsOf(nullptr, 0);
#endif
  }

  // What a run with `options` reported, in order; stopped before it starts
  // while `stopBeforeTheRun`.
  Reports Run(const std::string& terms, const std::string& types, const std::string& path,
              const std::function<void(const Report&)>& whenReported = {}) {
    RunState state;
    return RunIn(state, terms, types, path, whenReported);
  }
  // The same, with a state that another thread may stop.
  Reports RunIn(RunState& state, const std::string& terms, const std::string& types,
                const std::string& path,
                const std::function<void(const Report&)>& whenReported = {}) {
    // Set, never cleared: a test's thread may already have stopped `state`.
    if (stopBeforeTheRun) {
      state.StopRequested = 1;
    }
    return RecordRun(terms, types, path, whenReported, options, state);
  }

  RunOptions options;
  bool stopBeforeTheRun = false;
  FixtureTree tree;
};

TEST_F(RunTest, WholeRunReportsItsPhasesAndOneRowPerMatchingFile) {
  tree.File("a.txt", "x\nx\nFoo\nx\nx\nx\nfoo\n");  // first match on line 3
  tree.File("b.txt", "bar\nfoo\n");                 // two terms: one row, line 1
  tree.File("empty.txt", "");
  tree.File("c.log", "foo\n");  // not of the types
  Reports rows;
  for (const std::string& name : ListingOrder(tree.root())) {
    if (name == "a.txt") {
      rows.push_back(Row(tree.Path(name), "3"));
    } else if (name == "b.txt") {
      rows.push_back(Row(tree.Path(name), "1"));
    }
  }
  Reports expected{PhaseReport(RunPhase::Counting), PhaseReport(RunPhase::Searching)};
  expected.insert(expected.end(), rows.begin(), rows.end());
  expected.insert(expected.end(),
                  {Progress(tree.root(), 3, 3), PhaseReport(RunPhase::Loading), End(2)});
  EXPECT_EQ(Run("foo;bar", "txt", tree.root()), expected);
}

TEST_F(RunTest, NothingToScanCountsNothing) {
  tree.File("a.log", "foo\n");
  EXPECT_EQ(Run("foo", "txt", tree.root()),
            (Reports{PhaseReport(RunPhase::Counting), PhaseReport(RunPhase::Searching),
                     Progress(tree.root(), 0, 0), PhaseReport(RunPhase::Loading), End(0)}));
}

TEST_F(RunTest, RootThatFailsToOpenReportsItsPathOnce) {
  const Reports reports = Run("foo", "", tree.Path("missing"));
  EXPECT_EQ(ProgressOf(reports), Reports{Progress(tree.Path("missing"), 0, 0)});
  EXPECT_EQ(EndOf(reports), End(0));
}

TEST_F(RunTest, ProgressEveryTwoHundredFiftyFilesAtFolderEnds) {
  // Two leaf folders of 260 files each: the first folder end always reports,
  // the second has reached 250 more files, their parents have not.
  for (int i = 0; i < 260; ++i) {
    tree.File("a/b/c/f" + std::to_string(i), "");
    tree.File("a/b/d/f" + std::to_string(i), "");
  }
  const std::vector<std::string> leaves = ListingOrder(tree.Path("a/b"));
  EXPECT_EQ(ProgressOf(Run("foo", "", tree.root())),
            (Reports{Progress(tree.Path("a/b/" + leaves[0]), 260, 520),
                     Progress(tree.Path("a/b/" + leaves[1]), 520, 520)}));
}

TEST_F(RunTest, StopBeforeTheRunReadsNoLine) {
  tree.File("a.txt", "foo\n");
  tree.File("sub/b.txt", "foo\n");
  stopBeforeTheRun = true;
  const Reports reports = Run("foo", "", tree.root());
  EXPECT_TRUE(RowsOf(reports).empty());
  EXPECT_EQ(reports.back(), End(0, true)) << "the stopped run still ends in full";
}

#ifdef __linux__
TEST_F(RunTest, AfterAStopNoFileIsOpened) {
  // A stop during the count pass: the search pass opens the root and ends it
  // at once, handing on no entry, so no file is opened or counted.
  for (int i = 0; i < 20; ++i) {
    tree.File("f" + std::to_string(i) + ".txt", "foo\n");
  }
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, tree.root().c_str(), IN_OPEN);
  stopBeforeTheRun = true;
  const Reports reports = Run("foo", "", tree.root());
  int filesOpened = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      filesOpened += (event->mask & IN_ISDIR) ? 0 : 1;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(filesOpened, 0);
  EXPECT_EQ(ProgressOf(reports), Reports{Progress(tree.root(), 0, 0)}) << "no file scanned";
}
#endif

TEST_F(RunTest, StopDuringTheSearchKeepsWhatWasFound) {
  for (const char* folder : {"d1", "d2", "d3"}) {
    tree.File(std::string(folder) + "/match.txt", "foo\n");
  }
  const std::string firstFolder = tree.Path(ListingOrder(tree.root())[0]);
  const Report firstRow = Row(JoinPath(firstFolder, "match.txt"), "1");
  // The first folder end reports progress: stop there, as a click would.
  const auto stopAtTheFirstFolder = [&](const Report& report) {
    if (report.kind == "progress" && report.text == firstFolder) {
      StopThisRun();
    }
  };
  for (const int readers : {1, 8}) {
    stopBeforeTheRun = false;
    options.readerThreads = readers;
    const Reports reports = Run("foo", "", tree.root(), stopAtTheFirstFolder);
    const Reports rows = RowsOf(reports);
    // Readers may have scanned files further on before the text was shown:
    // their rows are kept as far as no file before them was cut short.
    ASSERT_FALSE(rows.empty()) << readers;
    EXPECT_EQ(rows.front(), firstRow) << readers;
    if (readers == 1) {
      EXPECT_EQ(rows.size(), 1u);
    }
    EXPECT_EQ(EndOf(reports).first, static_cast<std::int64_t>(rows.size())) << readers;
  }
}

#ifndef _WIN32
TEST_F(RunTest, UnreadableAndSpecialEntriesCostOnlyThemselves) {
  tree.File("ok.txt", "foo\n");
  tree.File("locked/hidden.txt", "foo\n");
  tree.Folder("locked", 0000);
  tree.File("secret.txt", "foo\n", 0000);
  tree.File("read-only.txt", "x\nfoo\n", 0444);
  tree.Fifo("fifo.txt");
  tree.Link("zero.txt", "/dev/zero");
  tree.EndlessDevice("device.txt");
  tree.Link("loop", ".");
  tree.Link("dangling.txt", "nowhere");
  const std::string root = tree.root();
  const int result = RunUnprivileged([&] {
    const Reports reports = Run("foo", "", root);
    const bool asExpected = SortedRowTexts(reports) ==
                            std::vector<std::string>{root + "/ok.txt:1", root + "/read-only.txt:2"};
    // ok, secret, read-only and the dangling link are files; the rest is not.
    return asExpected && ProgressOf(reports).back().second == 4 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(RunTest, KernelFileSystemsArePassedOverHoweverReached) {
  // Walking them would never end: /sys is a link graph whose paths grow
  // without bound, /proc/<pid>/root leads back to /.
  const std::string found = tree.File("found.zzqq", "zzqq\n");
  for (const char* kernelFolder : {"/sys", "/proc", "/dev", "/proc/self/root/sys"}) {
    tree.Link(std::string("link") + std::to_string(ListingOrder(tree.root()).size()), kernelFolder);
  }
  const Reports reports = Run("zzqq", "zzqq", tree.root());
  EXPECT_EQ(RowsOf(reports), Reports{Row(found, "1")});
  EXPECT_EQ(ProgressOf(reports).back(), Progress(tree.root(), 1, 1))
      << "the count pass passes them over too";
}
#endif

TEST_F(RunTest, TermsWithUmlautsFindFilesInEachForm) {
  const std::string utf8 = tree.File("utf8.txt",
                                     "x\nGr\xC3\xB6\xC3\x9F"
                                     "e\n");
  const std::string windows1252 = tree.File("windows1252.txt",
                                            "GR\xD6\xDF"
                                            "E\n");
  // As PowerShell 5 writes a redirection, and a file of UTF-16 high byte first.
  const std::string utf16 =
      tree.File("utf16.txt", Utf16File(u"x\r\ny\r\nDie Gr\u00F6\u00DFe", true));
  const std::string utf16Be =
      tree.File("sub/utf16be.log", Utf16File(u"\u0141\u00F3d\u017A\nGR\u00D6\u00DFE", false));
  const std::string lodz = tree.File("lodz.txt",
                                     "x\nx\n\xC5\x81\xC3\xB3"
                                     "d\xC5\xBA\n");
  // What a code page without Ł and ź would make of "Łódź".
  tree.File("lodz-spelled-with-question-marks.txt",
            "?\xF3"
            "d?\n");
  const auto rowsFor = [&](const std::string& terms) {
    return SortedRowTexts(Run(terms, "", tree.root()));
  };
  // The worker alone, and readers beside it.
  for (const int readers : {1, kReadersAsNeeded}) {
    options.readerThreads = readers;
    EXPECT_EQ(rowsFor("größe"), (std::vector<std::string>{utf16Be + ":2", utf16 + ":3", utf8 + ":2",
                                                          windows1252 + ":1"}))
        << readers;
    EXPECT_EQ(rowsFor("ŁÓDź"), (std::vector<std::string>{lodz + ":3", utf16Be + ":1"}))
        << "a term that Windows-1252 cannot spell is looked for in UTF-8 only; " << readers;
  }
}

#ifndef _WIN32
TEST_F(RunTest, FewHandlesLoseNoRow) {
  // Readers hold files and their folders open beside the walk's listings: a
  // file that finds no handle left is opened again once the others let go.
  for (int folder = 0; folder < 30; ++folder) {
    for (int file = 0; file < 12; ++file) {
      tree.File("d" + std::to_string(folder) + "/e/f" + std::to_string(file), "foo\n");
    }
  }
  options.readerThreads = 1;
  const Reports alone = RowsOf(Run("foo", "", tree.root()));
  ASSERT_EQ(alone.size(), 360u);
  for (const rlim_t handles : {16, 20, 28}) {
    EXPECT_EQ(RunInChild([&] {
                const rlimit few{handles, handles};
                ::setrlimit(RLIMIT_NOFILE, &few);
                options.readerThreads = 8;
                return RowsOf(Run("foo", "", tree.root())) == alone ? 0 : 1;
              }),
              0)
        << handles << " handles";
  }
}

TEST_F(RunTest, DeepTreeWithFewHandlesGivesTheRowsOfOneThread) {
  // Each file of a deep chain lies in a folder of its own, so each file in
  // flight holds a handle of its own beside the walk's listings.
  const FolderChain chain(tree.root(), 1000, 1, "folder", "x\nneedle\n");
  options.readerThreads = 1;
  const Reports alone = Run("needle", "", tree.root());
  ASSERT_EQ(RowsOf(alone).size(), 1000u);
  for (const rlim_t handles : {16, 20, 24, 30, 40, 50, 64, 100, 150}) {
    for (const int readers : {kReadersAsNeeded, 8}) {
      EXPECT_EQ(RunInChild([&] {
                  const rlimit few{handles, handles};
                  ::setrlimit(RLIMIT_NOFILE, &few);
                  options.readerThreads = readers;
                  return Run("needle", "", tree.root()) == alone ? 0 : 1;
                }),
                0)
          << handles << " handles, readers " << readers;
    }
  }
}

TEST_F(RunTest, ShortOfHandlesEndsAsIncomplete) {
  // One handle is left, for the root's listing: neither its subfolder nor its
  // file can be opened. The run ends as after a stop, saying so.
  tree.File("a.txt", "foo\n");
  tree.File("sub/b.txt", "foo\n");
  for (const int readers : {1, 8}) {
    EXPECT_EQ(RunInChild([&] {
                const int lowestFree = ::dup(0);
                ::close(lowestFree);
                const rlimit one{static_cast<rlim_t>(lowestFree) + 1,
                                 static_cast<rlim_t>(lowestFree) + 1};
                ::setrlimit(RLIMIT_NOFILE, &one);
                options.readerThreads = readers;
                const Reports reports = Run("foo", "", tree.root());
                return reports.back() == End(0, false, Shortage::FileHandles) ? 0 : 1;
              }),
              0)
        << readers << " readers";
  }
}

TEST_F(RunTest, PathWithLineFeedKeepsItsRowWhole) {
  const std::string path = tree.File("two\nlines.txt", "foo\n");
  EXPECT_EQ(RowsOf(Run("foo", "", tree.root())), Reports{Row(path, "1")});
}
#endif

// Where the readers' pace could change what is shown: files of one block and
// of several, matches on the first line and later, files without one, in
// nested folders, and enough files for progress reports.
void MakeMixedTree(FixtureTree& tree) {
  for (int file = 0; file < 600; ++file) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // a literal plus a std::string here.
    std::string name = "d";
    name.append(std::to_string(file % 4)).append("/s").append(std::to_string(file % 3));
    name.append("/f").append(std::to_string(file)).append(".txt");
    switch (file % 6) {
      case 0:
        tree.File(name, "foo\n");
        break;
      case 1:
        tree.File(name, file % 30 == 1 ? std::string(300000, 'x') + "\nFoo\n" : "a\nb\nfoo");
        break;
      case 2:
        tree.File(name, file % 30 == 2 ? std::string(200000, '\n') : "nothing\n");
        break;
      default:
        tree.File(name, "");
        break;
    }
  }
}

// Each reader thread pauses before some of its files, for a random while.
void RandomPause() {
  thread_local std::minstd_rand random(
      static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
  if (random() % 4 == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
  }
}

TEST_F(RunTest, ARowThatMemoryCannotHoldEndsTheRowsThere) {
  // The front end's list cannot take the chosen row: the run ends as short
  // of memory, and the rows it did take are those of one thread up to there,
  // with no gap where the lost row was.
  MakeMixedTree(tree);
  std::vector<ResultRecord> alone;
  const SearchQuery query = MakeQuery("foo", "", tree.root());
  options.readerThreads = 1;
  options.withCount = false;
  RunEnd end;
  RunReports reports{.phase = [](RunPhase) {},
                     .progress = [](const std::string&, std::int32_t, std::int32_t) {},
                     .row = [&](ResultRecord row) { alone.push_back(std::move(row)); },
                     .ended = [&end](const RunEnd& ended) { end = ended; }};
  {
    RunState state;
    RunSearch(query, options, reports, state);
  }
  ASSERT_GT(alone.size(), 100u);
  for (const int readers : {kReadersAsNeeded, 8}) {
    for (const std::size_t lost : {std::size_t{0}, std::size_t{57}, alone.size() - 1}) {
      options.readerThreads = readers;
      std::vector<ResultRecord> taken;
      bool thrown = false;
      reports.row = [&](ResultRecord row) {
        // Once: memory may well be there again for the next row.
        if (taken.size() == lost && !thrown) {
          thrown = true;
          throw std::bad_alloc();
        }
        taken.push_back(std::move(row));
      };
      RunState state;
      RunSearch(query, options, reports, state);
      EXPECT_EQ(end.shortage, Shortage::Memory) << readers << " readers, row " << lost;
      EXPECT_EQ(end.filesWithMatches, static_cast<std::int32_t>(lost))
          << "only the rows taken count, " << readers << " readers, row " << lost;
      EXPECT_EQ(taken, std::vector<ResultRecord>(alone.begin(), alone.begin() + lost))
          << readers << " readers, row " << lost;
    }
  }
}

TEST_F(RunTest, ReadersAnswerInWalkOrderWhateverTheirPace) {
  MakeMixedTree(tree);
  options.readerThreads = 1;
  const Reports alone = Run("foo;zzz", "", tree.root());
  ASSERT_GT(RowsOf(alone).size(), 150u);
  options.hooks.beforeReaderScan = RandomPause;
  for (int readers : {2, 3, 8}) {
    options.readerThreads = readers;
    // The whole record: rows and their order, progress texts, the count.
    EXPECT_EQ(Run("foo;zzz", "", tree.root()), alone) << readers << " readers";
  }
}

TEST_F(RunTest, FilesReadInBatchesOrOneByOneShowTheSame) {
  MakeMixedTree(tree);
  // Where the system offers batches, the run must use them.
  const bool offered = FileBatch(2, NeverStopped).Batches();
  for (const int readers : {kReadersAsNeeded, 2, 8}) {
    options.readerThreads = readers;
    FileBatch::Forbid(true);
    const Reports oneByOne = Run("foo;zzz", "", tree.root());
    ASSERT_GT(RowsOf(oneByOne).size(), 150u);
    FileBatch::Forbid(false);
    const std::uint64_t before = FileBatch::FilesOpenedInBatches();
    EXPECT_EQ(Run("foo;zzz", "", tree.root()), oneByOne) << readers << " readers";
    if (offered) {
      EXPECT_GT(FileBatch::FilesOpenedInBatches(), before) << readers << " readers";
    }
    // A system that refuses the ring after setting it up, at any step, costs
    // nothing but the batches.
    for (const RingRefusal& refused : kRingRefusals) {
      FileBatch::Refuse(refused.refusal, refused.error);
      EXPECT_EQ(Run("foo;zzz", "", tree.root()), oneByOne)
          << readers << " readers, " << refused.meaning;
      FileBatch::Refuse(FileBatch::Refusal::None);
    }
  }
}

std::mutex readerLinesGuard;
std::vector<std::int64_t> readerLines;

void RecordReaderLine(const std::string&, std::int64_t lineNumber) {
  std::lock_guard lock(readerLinesGuard);
  readerLines.push_back(lineNumber);
}

TEST_F(RunTest, AFileBeyondFourGiBIsSearchedToItsEndByEveryReader) {
  // NUL bytes end lines: 4 GiB and 100 of them, taking no room on the disk,
  // then the term. Its place, its line number and the file's size need more
  // than 32 bits, as they must have in a 32-bit build too: a size cut to its
  // low bits would end the file after 104 bytes or pass it over, and a count
  // of lines in 32 bits would start again at 1.
  if (kUnderSanitizer) {
    GTEST_SKIP() << "a sanitizer checks each load of the 4 GiB scan, which takes minutes then; "
                    "the widths this is about are those of the plain builds";
  }
  constexpr std::uint64_t kLineEndsBefore = (std::uint64_t{4} << 30) + 100;
  static_assert(kLineEndsBefore + 1 == 4294967397);
  const std::string huge = tree.File("huge.log", "");
  ResizeSparse(huge, kLineEndsBefore);
  AppendToFile(huge, "foo\n");
  const struct Mode {
    const char* meaning;
    int readers;
    bool batches;
  } modes[] = {
      {"the worker alone", 1, false},
      {"a reader, one file at a time", 2, false},
      {"a reader, files in batches", 2, true},
  };
  // On a single processor the worker may take the file itself.
  const bool readersScan = UsableProcessors() > 1;
  options.hooks.afterReaderScan = RecordReaderLine;
  for (const Mode& mode : modes) {
    if (mode.batches && !FileBatch(2, NeverStopped).Batches()) {
      continue;  // no batches here: the mode before was the readers' only one
    }
    options.readerThreads = mode.readers;
    FileBatch::Forbid(!mode.batches);
    readerLines.clear();
    const std::uint64_t batched = FileBatch::FilesOpenedInBatches();
    EXPECT_EQ(RowsOf(Run("foo", "", tree.root())), Reports{Row(huge, "4294967397")})
        << mode.meaning;
    if (mode.readers > 1 && readersScan) {
      EXPECT_EQ(readerLines, std::vector<std::int64_t>{4294967397}) << mode.meaning;
    }
    if (mode.batches) {
      EXPECT_GT(FileBatch::FilesOpenedInBatches(), batched) << mode.meaning;
    }
  }
}

#ifndef _WIN32
std::mutex hogGuard;
std::vector<int> hoggedHandles;
std::atomic<int> readerScans{0};
int hogs = 0;

// Now and then the rest of the process takes every handle just before a
// reader opens its files, and gives them back once the reader has scanned the
// first.
void TakeEveryHandleNowAndThen() {
  if (readerScans++ % 7 != 3) {
    return;
  }
  std::lock_guard lock(hogGuard);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    hoggedHandles.push_back(fd);
  }
  ++hogs;
}

void GiveTheHandlesBack(const std::string&, std::int64_t) {
  std::lock_guard lock(hogGuard);
  for (const int fd : hoggedHandles) {
    ::close(fd);
  }
  hoggedHandles.clear();
}

TEST_F(RunTest, AReaderWithoutAHandleHandsItsFileBack) {
  MakeMixedTree(tree);
  options.readerThreads = 1;
  const Reports alone = Run("foo;zzz", "", tree.root());
  for (const bool batches : {true, false}) {
    for (const int readers : {2, 8}) {
      EXPECT_EQ(RunInChild([&] {
                  // Few enough that taking them all is quick, enough for batches.
                  const rlimit some{4096, 4096};
                  ::setrlimit(RLIMIT_NOFILE, &some);
                  FileBatch::Forbid(!batches);
                  options.readerThreads = readers;
                  options.hooks.beforeReaderOpens = TakeEveryHandleNowAndThen;
                  options.hooks.afterReaderScan = GiveTheHandlesBack;
                  const Reports calls = Run("foo;zzz", "", tree.root());
                  if (hogs == 0) {
                    return 2;
                  }
                  if (batches && FileBatch(2, NeverStopped).Batches() &&
                      FileBatch::FilesOpenedInBatches() == 0) {
                    return 3;
                  }
                  return calls == alone ? 0 : 1;
                }),
                0)
          << readers << " readers, batches " << batches
          << "; 1: the record differs, 2: no reader was short of handles, 3: no batch";
    }
  }
}
#endif

std::mutex scansGuard;
int scansDone = 0;
int stopAtScan = 0;

void RecordAndStopAtTheChosenScan(const std::string&, std::int64_t) {
  std::lock_guard lock(scansGuard);
  if (++scansDone == stopAtScan) {
    StopThisRun();
  }
}

TEST_F(RunTest, AStopAtAnyPointLeavesNoReaderAndShowsAPrefixOfTheRows) {
  MakeMixedTree(tree);
  options.readerThreads = 1;
  const Reports all = RowsOf(Run("foo", "", tree.root()));
  options.readerThreads = 4;
  options.hooks.beforeReaderScan = RandomPause;
  options.hooks.afterReaderScan = RecordAndStopAtTheChosenScan;
  std::minstd_rand random(20261212);
  for (int round = 0; round < 12; ++round) {
    stopBeforeTheRun = false;
    scansDone = 0;
    stopAtScan = 1 + static_cast<int>(random() % 600);
    const Reports reports = Run("foo", "", tree.root());
    const Reports rows = RowsOf(reports);
    EXPECT_EQ(RunningReaders(), 0);
    ASSERT_LE(rows.size(), all.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), all.begin()))
        << "the rows of one thread, stop at scan " << stopAtScan;
    EXPECT_EQ(EndOf(reports).first, static_cast<std::int64_t>(rows.size()));
  }
}

#ifndef _WIN32
// Stops the run once the chosen file has been scanned by a reader, or at
// once when the run has not got there by a bound that only keeps a test
// whose readers never scan (the worker alone, one processor) from hanging.
class Stopper {
 public:
  static void Arm(const std::string& path, std::chrono::milliseconds bound, RunState& run) {
    {
      const std::lock_guard lock(guard_);
      path_ = path;
      stopped_ = false;
    }
    thread_ = std::thread([bound, &run] {
      std::unique_lock lock(guard_);
      moved_.wait_for(lock, bound, [] { return stopped_; });
      run.StopRequested = 1;
    });
  }
  static void AfterScan(const std::string& path, std::int64_t) {
    const std::lock_guard lock(guard_);
    if (path == path_) {
      StopThisRun();
      stopped_ = true;
      moved_.notify_all();
    }
  }
  static void Disarm() {
    {
      const std::lock_guard lock(guard_);
      stopped_ = true;
      moved_.notify_all();
    }
    thread_.join();
  }

 private:
  static inline std::mutex guard_;
  static inline std::condition_variable moved_;
  static inline std::string path_;
  static inline bool stopped_ = false;
  static inline std::thread thread_;
};

TEST_F(RunTest, AStoppedRunShowsNoRowPastAFileNotSearchedWhole) {
  // A hundred gigabytes of a hole, listed early: no reader scans it whole
  // before the stop, while others scan the files behind it.
  for (int file = 0; file < 80; ++file) {
    tree.File("f" + std::to_string(100 + file) + ".txt", "x\nTreffer\n");
  }
  std::string huge;
  std::vector<std::string> order;
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 200) << "no name lists the huge file early";
    huge = tree.File("g" + std::to_string(attempt) + ".bin", "");
    order = ListingOrder(tree.root());
    const auto at = std::find(order.begin(), order.end(), "g" + std::to_string(attempt) + ".bin");
    // In a reader's first batch, with files before it and batches after it.
    if (at - order.begin() >= 3 && at - order.begin() <= 20) {
      break;
    }
    std::filesystem::remove(FileSystemPath(huge));
  }
  ResizeSparse(huge, std::uint64_t{100} << 30);
  Reports before;
  Reports after;
  bool past = false;
  for (const std::string& name : order) {
    if (tree.Path(name) == huge) {
      past = true;
    } else {
      (past ? after : before).push_back(Row(JoinPath(tree.root(), name), "2"));
    }
  }
  options.hooks.afterReaderScan = Stopper::AfterScan;
  std::minstd_rand random(20261213);
  for (const int readers : {1, 2, 8}) {
    for (const bool batches : {true, false}) {
      for (const bool countBeside : {true, false}) {
        // The last file listed, then files at random.
        for (int round = 0; round < 3; ++round) {
          const std::string context =
              std::to_string(readers) + " readers, batches " + std::to_string(batches) +
              ", count beside " + std::to_string(countBeside) + ", round " + std::to_string(round);
          options.readerThreads = readers;
          FileBatch::Forbid(!batches);
          options.countBeside = countBeside;
          stopBeforeTheRun = false;
          // Files that some reader scans: those before the huge file and the
          // last ones listed, in batches of their own.
          const std::string& chosen =
              round == 0 ? order.back()
                         : (random() % 2 == 0 ? order[random() % before.size()]
                                              : order[order.size() - 1 - random() % 10]);
          // The worker alone scans no file on a reader: its stop comes at a
          // moment of its own.
          RunState run;
          Stopper::Arm(tree.Path(chosen),
                       std::chrono::milliseconds(readers == 1 ? random() % 40 : 2000), run);
          const Reports reports = RunIn(run, "treffer", "", tree.root());
          const Reports rows = RowsOf(reports);
          Stopper::Disarm();
          EXPECT_EQ(RunningReaders(), 0) << context;
          ASSERT_LE(rows.size(), before.size()) << "a row past the huge file, " << context;
          EXPECT_TRUE(std::equal(rows.begin(), rows.end(), before.begin()))
              << "the rows of one thread, " << context;
          EXPECT_EQ(EndOf(reports).first, static_cast<std::int64_t>(rows.size())) << context;
        }
      }
    }
  }
  EXPECT_FALSE(after.empty());
}
#endif

// The count beside the search pass, held back until the readers have scanned
// a given number of files, so that the search pass surely runs ahead of it.
std::mutex countGate;
std::condition_variable countGateMoved;
int scansBeforeTheCount = 0;
int scansSoFar = 0;

void CountScan(const std::string&, std::int64_t) {
  const std::lock_guard lock(countGate);
  ++scansSoFar;
  countGateMoved.notify_all();
}

void HoldTheCountBack() {
  std::unique_lock lock(countGate);
  // The bound only keeps a broken run from hanging the test.
  countGateMoved.wait_for(lock, std::chrono::seconds(20),
                          [] { return scansSoFar >= scansBeforeTheCount; });
}

TEST_F(RunTest, ACountBesideTheSearchShowsWhatTheCountFirstShows) {
  MakeMixedTree(tree);
  options.countBeside = false;
  const Reports countFirst = Run("foo;zzz", "", tree.root());
  ASSERT_GT(RowsOf(countFirst).size(), 150u);
  options.countBeside = true;
  options.hooks.afterReaderScan = CountScan;
  options.hooks.beforeCountBeside = HoldTheCountBack;
  for (const int readers : {2, 8}) {
    options.readerThreads = readers;
    scansSoFar = 0;
    // Past the first progress marks: texts and rows wait for the count.
    scansBeforeTheCount = 520;
    const Reports reports = Run("foo;zzz", "", tree.root());
    EXPECT_EQ(reports, countFirst) << readers << " readers";
    ASSERT_FALSE(ProgressOf(reports).empty());
    EXPECT_EQ(ProgressOf(reports).front().second, 600);
    EXPECT_GE(scansSoFar, scansBeforeTheCount) << "the count was not held back";
  }
}

void StopAtTheChosenScan(const std::string& path, std::int64_t lineNumber) {
  RecordAndStopAtTheChosenScan(path, lineNumber);
  CountScan(path, lineNumber);
}

TEST_F(RunTest, AStopWhileTheCountRunsShowsWhatOneThreadShows) {
  // One thread stopped in its count finds no file: no row, the count 0, and
  // on the way out the root as the one progress text.
  MakeMixedTree(tree);
  options.countBeside = false;
  stopBeforeTheRun = true;
  const Reports stoppedAtOnce = Run("foo", "", tree.root());
  ASSERT_TRUE(RowsOf(stoppedAtOnce).empty());
  options.countBeside = true;
  options.readerThreads = 4;
  options.hooks.afterReaderScan = StopAtTheChosenScan;
  options.hooks.beforeCountBeside = HoldTheCountBack;
  scansDone = 0;
  scansSoFar = 0;
  stopAtScan = 300;
  scansBeforeTheCount = 300;
  stopBeforeTheRun = false;
  const Reports calls = Run("foo", "", tree.root());
  EXPECT_GE(scansSoFar, 300) << "the readers did not run ahead of the count";
  EXPECT_EQ(calls, stoppedAtOnce);
  EXPECT_EQ(EndOf(calls), End(0, true));
}

#ifndef _WIN32
std::set<std::string> scannedByReaders;

void RecordReaderScan(const std::string& path, std::int64_t) {
  std::lock_guard lock(scansGuard);
  scannedByReaders.insert(path);
}

// Drops the file's pages from `offset` on from memory, so that reading them
// waits for the disk. Yes when none of them is left in memory: a page that
// another processor still holds on to stays.
bool Evict(const std::string& path, off_t offset = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::fdatasync(fd);
  ::posix_fadvise(fd, offset, 0, POSIX_FADV_DONTNEED);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const long page = ::sysconf(_SC_PAGESIZE);
  bool gone = false;
  // mincore tells which pages are in memory without reading any.
  if (void* const mapped =
          ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
      mapped != MAP_FAILED) {
    std::vector<unsigned char> resident(static_cast<std::size_t>((size + page - 1) / page));
    gone = ::mincore(mapped, static_cast<std::size_t>(size), resident.data()) == 0 &&
           std::none_of(resident.begin() + offset / page, resident.end(),
                        [](unsigned char pageState) { return (pageState & 1) != 0; });
    ::munmap(mapped, static_cast<std::size_t>(size));
  }
  ::close(fd);
  return gone;
}

// 600 files in three folders, each ending in `lastLine(file)` after a
// number of empty lines that varies, so that an answer out of its turn shows.
std::vector<std::string> MakeNumberedFiles(FixtureTree& tree,
                                           const std::function<std::string(int)>& lastLine) {
  std::vector<std::string> paths;
  for (int file = 0; file < 600; ++file) {
    paths.push_back(tree.File("d" + std::to_string(file % 3) + "/f" + std::to_string(file) + ".txt",
                              std::string(file % 7, '\n') + lastLine(file)));
  }
  return paths;
}

constexpr char kNoCachedReads[] =
    "this system cannot read only what is in memory (qemu-user refuses the request), so every "
    "file seems to wait for the disk";

// The first `count` processors this process may run on, or fewer where it may
// not run on as many.
cpu_set_t FirstUsableProcessors(int count) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ::sched_getaffinity(0, sizeof usable, &usable);
  cpu_set_t first;
  CPU_ZERO(&first);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&first) < count; ++cpu) {
    if (CPU_ISSET(cpu, &usable)) {
      CPU_SET(cpu, &first);
    }
  }
  return first;
}

TEST_F(RunTest, OnOneProcessorTheWorkerReadsWhatIsInMemoryAndReadersTheRest) {
  // Every file has a row; a tenth of them will be left on the disk only.
  std::set<std::string> evicted;
  const std::vector<std::string> paths =
      MakeNumberedFiles(tree, [](int) { return std::string("foo\n"); });
  for (std::size_t file = 0; file < paths.size(); file += 10) {
    evicted.insert(paths[file]);
  }
  // Its first block stays in memory, the rest not: the reader must count the
  // lines from its start.
  const std::string partly = tree.File("partly.txt", std::string(200000, '\n') + "foo\n");
  const std::string partlyUtf16 =
      tree.File("partly-utf16.txt", Utf16File(std::u16string(100000, u'\n') + u"\u4E2Dfoo", true));
  if (!ReadsOnlyWhatIsCached(partly)) {
    GTEST_SKIP() << kNoCachedReads;
  }
  options.readerThreads = 1;
  const Reports alone = Run("foo;zzz", "", tree.root());
  // Failures come back as the child's exit code, one bit each.
  const int failed = RunInChild([&] {
    const cpu_set_t one = FirstUsableProcessors(1);
    ::sched_setaffinity(0, sizeof one, &one);
    options.readerThreads = 8;
    options.hooks.afterReaderScan = RecordReaderScan;
    // Slow readers: the worker's own answers for files in memory after theirs
    // must still wait their turn.
    options.hooks.beforeReaderScan = [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int result = 0;
    if (Run("foo;zzz", "", tree.root()) != alone) {
      result |= 1;
    }
    if (!scannedByReaders.empty()) {
      result |= 2;  // every file was in memory
    }
    // The partly evicted file, tried on the worker, is read again from its
    // start.
    Evict(partly, 64 * 1024);
    Evict(partlyUtf16, 64 * 1024);
    if (Run("foo;zzz", "", tree.root()) != alone) {
      result |= 4;
    }
    std::set<std::string> gone;
    for (const std::string& path : evicted) {
      if (Evict(path)) {
        gone.insert(path);
      }
    }
    if (gone.size() < evicted.size() / 2) {
      result |= 32;  // too few left memory for the run to show anything
    }
    if (Run("foo;zzz", "", tree.root()) != alone) {
      result |= 4;
    }
    // The first to miss is read on the worker, the others by readers. A read
    // that may not wait still starts the disk read, and a fast disk can have
    // the page in memory before the read gives up: then the worker has it.
    if (std::count_if(gone.begin(), gone.end(), [](const std::string& path) {
          return scannedByReaders.count(path) == 0;
        }) > static_cast<std::ptrdiff_t>(gone.size() / 2)) {
      result |= 8;
    }
    return result | (RunningReaders() == 0 ? 0 : 16);
  });
  EXPECT_EQ(failed, 0)
      << "1, 4: a record unlike the worker's alone; 2: a reader scanned a file "
         "in memory; 8: evicted files were mostly not left to readers; 16: a reader "
         "still runs; 32: the files stayed in memory";
}

std::set<std::thread::id> readerThreadsSeen;

void RecordReaderThread(const std::string&, std::int64_t) {
  std::lock_guard lock(scansGuard);
  readerThreadsSeen.insert(std::this_thread::get_id());
}

TEST_F(RunTest, ByDefaultMoreReadersStartOnlyOnceFilesWaitForTheDisk) {
  const cpu_set_t two = FirstUsableProcessors(2);
  if (CPU_COUNT(&two) < 2) {
    GTEST_SKIP() << "needs two processors";
  }
  const std::vector<std::string> paths = MakeNumberedFiles(
      tree, [](int file) { return std::string(file % 2 == 0 ? "foo\n" : "bar\n"); });
  if (!ReadsOnlyWhatIsCached(paths.front())) {
    GTEST_SKIP() << kNoCachedReads;
  }
  options.readerThreads = 1;
  const Reports alone = Run("foo;zzz", "", tree.root());
  const int failed = RunInChild([&] {
    ::sched_setaffinity(0, sizeof two, &two);
    options.readerThreads = kReadersAsNeeded;
    options.hooks.afterReaderScan = RecordReaderThread;
    // Slow readers, not a wait for a state: the walk runs ahead of them, so
    // files queue for the readers as they would for a disk.
    options.hooks.beforeReaderScan = [] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    int result = 0;
    // Warm, a reader per processor.
    if (Run("foo;zzz", "", tree.root()) != alone) {
      result |= 1;
    }
    if (readerThreadsSeen.size() != 2) {
      result |= 2;
    }
    readerThreadsSeen.clear();
    std::size_t gone = 0;
    for (const std::string& path : paths) {
      gone += Evict(path) ? 1 : 0;
    }
    if (gone < paths.size() / 2) {
      result |= 16;  // too few left memory for the run to show anything
    }
    // Cold, the rest start, and what the first readers read from memory only
    // is read again in full.
    if (Run("foo;zzz", "", tree.root()) != alone) {
      result |= 4;
    }
    if (readerThreadsSeen.size() <= 2) {
      result |= 8;
    }
    return result | (RunningReaders() == 0 ? 0 : 32);
  });
  EXPECT_EQ(failed, 0) << "1, 4: a record unlike the worker's alone; 2: not one reader per "
                          "processor on a warm tree; 8: no more readers on a cold one; 16: the "
                          "files stayed in memory; 32: a reader still runs";
}
#endif

// The rows and the end of a search pass alone, with no count before it that
// could meet the failing entry first.
struct PassRecord {
  std::vector<ResultRecord> rows;
  RunEnd end;
};

PassRecord SearchPass(const std::string& terms, const std::string& root, RunOptions options) {
  options.withCount = false;
  PassRecord record;
  RunState state;
  RunSearch(MakeQuery(terms, "", root), options,
            {.phase = [](RunPhase) {},
             .progress = [](const std::string&, std::int32_t, std::int32_t) {},
             .row = [&record](ResultRecord row) { record.rows.push_back(std::move(row)); },
             .ended = [&record](const RunEnd& end) { record.end = end; }},
            state);
  return record;
}

TEST_F(RunTest, AnEntryThatFindsNoMemoryOrHandleEndsTheRunAsIncomplete) {
  // A call about a file or a folder link that the system answers "short of
  // memory" or "short of handles" must not pass as "no such entry": the run
  // ends as short of it, with the rows of one thread up to that entry.
  for (int file = 0; file < 12; ++file) {
    tree.File("root/a/f" + std::to_string(file) + ".txt", "x\nfoo\n");
    tree.File("root/b/g" + std::to_string(file) + ".txt", "foo\n");
  }
#ifndef _WIN32
  for (int file = 0; file < 4; ++file) {
    tree.File("beside/s" + std::to_string(file) + ".txt", "foo\n");
  }
  tree.Link("root/a/linked", tree.Path("beside"));
#endif
  const std::string root = tree.Path("root");
  options.readerThreads = 1;
  const PassRecord whole = SearchPass("foo", root, options);
#ifdef _WIN32
  ASSERT_EQ(whole.rows.size(), 24u);
#else
  ASSERT_EQ(whole.rows.size(), 28u);
#endif
  ASSERT_EQ(whole.end.shortage, Shortage::None);
  const struct {
    const char* meaning;
    const char* openRefused;
    const char* kindRefused;
    int error;
    Shortage shortage;
    const char* firstRowLost;  // a part of its path
  } cases[] = {
#ifdef _WIN32
      {"a file opened without memory", "f5.txt", nullptr, ERROR_NOT_ENOUGH_MEMORY, Shortage::Memory,
       "f5.txt"},
      {"a file opened without storage", "f5.txt", nullptr, ERROR_OUTOFMEMORY, Shortage::Memory,
       "f5.txt"},
      {"a file opened without a handle", "g3.txt", nullptr, ERROR_TOO_MANY_OPEN_FILES,
       Shortage::FileHandles, "g3.txt"},
      {"a file opened without system resources", "g3.txt", nullptr, ERROR_NO_SYSTEM_RESOURCES,
       Shortage::FileHandles, "g3.txt"},
#else
      {"a file opened without memory", "f5.txt", nullptr, ENOMEM, Shortage::Memory, "f5.txt"},
      {"a file opened without a handle", "g3.txt", nullptr, EMFILE, Shortage::FileHandles,
       "g3.txt"},
      {"a file opened without a handle in the system", "g3.txt", nullptr, ENFILE,
       Shortage::FileHandles, "g3.txt"},
      {"a folder link looked at without memory", nullptr, "linked", ENOMEM, Shortage::Memory,
       "linked"},
#endif
  };
  const struct {
    const char* meaning;
    int readers;
    bool batches;
    bool oneProcessor;
  } modes[] = {
      {"the worker alone", 1, false, false},
      {"2 readers opening one by one", 2, false, false},
      {"8 readers in batches", 8, true, false},
      {"readers as needed", kReadersAsNeeded, true, false},
#ifdef __linux__
      {"one processor, the worker first", 8, true, true},
#endif
  };
  for (const auto& refused : cases) {
    const auto lost = std::find_if(whole.rows.begin(), whole.rows.end(), [&](const auto& row) {
      return row.path.find(refused.firstRowLost) != std::string::npos;
    });
    ASSERT_NE(lost, whole.rows.end()) << refused.meaning;
    const auto rowsBefore = static_cast<std::size_t>(lost - whole.rows.begin());
    // What is wrong with the run, or nothing.
    const auto faultOf = [&](const PassRecord& run) -> std::string {
      if (run.end.shortage != refused.shortage) {
        return "it did not end as short of the resource";
      }
      if (run.rows.size() > rowsBefore ||
          !std::equal(run.rows.begin(), run.rows.end(), whole.rows.begin())) {
        return "its rows are not those of one thread before the entry";
      }
      return {};
    };
    ReadOnlyFile::RefuseOpensOf(refused.openRefused, refused.error);
#ifndef _WIN32
    RefuseKindsOf(refused.kindRefused, refused.error);
#endif
    for (const auto& mode : modes) {
      options.readerThreads = mode.readers;
      FileBatch::Forbid(!mode.batches);
      if (!mode.oneProcessor) {
        EXPECT_EQ(faultOf(SearchPass("foo", root, options)), "")
            << refused.meaning << ", " << mode.meaning;
        continue;
      }
#ifdef __linux__
      EXPECT_EQ(RunInChild([&] {
                  const cpu_set_t one = FirstUsableProcessors(1);
                  ::sched_setaffinity(0, sizeof one, &one);
                  return faultOf(SearchPass("foo", root, options)).empty() ? 0 : 1;
                }),
                0)
          << refused.meaning << ", " << mode.meaning;
#endif
    }
    ReadOnlyFile::RefuseOpensOf(nullptr, 0);
#ifndef _WIN32
    RefuseKindsOf(nullptr, 0);
#endif
  }
}

}  // namespace
