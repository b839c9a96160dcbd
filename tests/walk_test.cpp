#include "search/walk.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "search/this_run.h"
#include "tests/fixture_tree.h"
#include "tests/under_sanitizer.h"

namespace {

// What a walk did, step by step: "file <path>" and "end <folder>".
using Steps = std::vector<std::string>;

Steps Walk(const std::string& root, const std::function<void(const std::string&)>& onFile = {}) {
  Steps steps;
  WalkFolder(root,
             {.perFile =
                  [&](const std::string& folder, std::string_view name, const FolderListing&) {
                    const std::string path = JoinPath(folder, name);
                    steps.push_back("file " + path);
                    if (onFile) {
                      onFile(path);
                    }
                  },
              .folderEnd = [&](const std::string& folder) { steps.push_back("end " + folder); },
              .freeHandles = nullptr});
  return steps;
}

#ifndef _WIN32
// The files that a walk of `root` met, relative to it, sorted.
Steps FilesFoundBelow(const std::string& root) {
  Steps files;
  const std::string prefix = "file " + root + "/";
  for (const std::string& step : Walk(root)) {
    if (step.rfind(prefix, 0) == 0) {
      files.push_back(step.substr(prefix.size()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}
#endif

bool IsFolder(const std::string& path) {
  return std::filesystem::is_directory(FileSystemPath(path));
}

// The walk's steps for a plain tree of files and folders (no links or special
// files), from the listing order alone. `stopAfter` names the file after whose
// step a stop is requested.
void ExpectedSteps(const std::string& folder, Steps& steps, bool& stopped,
                   const std::string& stopAfter) {
  for (const std::string& name : ListingOrder(folder)) {
    if (stopped) {
      break;
    }
    const std::string path = folder + kPathSeparator + name;
    if (IsFolder(path)) {
      ExpectedSteps(path, steps, stopped, stopAfter);
    } else {
      steps.push_back("file " + path);
      stopped = stopped || path == stopAfter;
    }
  }
  steps.push_back("end " + folder);
}

Steps ExpectedSteps(const std::string& root, const std::string& stopAfter = "") {
  Steps steps;
  bool stopped = false;
  ExpectedSteps(root, steps, stopped, stopAfter);
  return steps;
}

void MakeThreeLevelTree(FixtureTree& tree) {
  for (const char* file : {"r1.txt", "r2", ".hidden", "a/a1.txt", "a/a2.log", "a/b/b1", "a/b/b2",
                           "a/c/c1", "d/d1", "d/e/e1", "r3.txt"}) {
    tree.File(file, "x\n");
  }
  tree.Folder("empty");
}

TEST(WalkTest, DepthFirstInListingOrder) {
  FixtureTree tree;
  MakeThreeLevelTree(tree);
  const Steps steps = Walk(tree.root());
  EXPECT_EQ(steps, ExpectedSteps(tree.root()));
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](auto& s) { return s[0] == 'f'; }), 11);
  EXPECT_EQ(steps.back(), "end " + tree.root()) << "the root's folder end runs last";
}

TEST(WalkTest, StopEndsEveryLevelAtOnce) {
  FixtureTree tree;
  MakeThreeLevelTree(tree);
  // Stop at each file in turn: no further entry is handed on, and every level
  // still open ends, innermost first, with its folder end.
  for (const std::string& step : ExpectedSteps(tree.root())) {
    if (step.rfind("file ", 0) != 0) {
      continue;
    }
    const std::string stopAt = step.substr(5);
    RunState run;
    const WorkingForRun working(run);
    const Steps steps = Walk(tree.root(), [&](const std::string& path) {
      if (path == stopAt) {
        run.StopRequested = 1;
      }
    });
    EXPECT_EQ(steps, ExpectedSteps(tree.root(), stopAt)) << "stop at " << stopAt;
  }
}

#ifndef _WIN32
TEST(WalkTest, WhatCountsAsFileAndFolder) {
  FixtureTree tree;
  tree.File("plain.txt", "x");
  tree.File("target/inside.txt", "x");
  tree.Link("link-to-file", "plain.txt");
  tree.Link("link-to-folder", "target");
  tree.Link("dangling", "nowhere");
  tree.Link("self-loop", "self-loop");
  tree.Fifo("fifo");
  tree.Socket("socket");
  tree.Link("link-to-device", "/dev/zero");
  tree.Link("link-to-fifo", "fifo");
  tree.EndlessDevice("device");

  const Steps files = FilesFoundBelow(tree.root());
  EXPECT_EQ(files, (Steps{"dangling", "link-to-file", "link-to-folder/inside.txt", "plain.txt",
                          "self-loop", "target/inside.txt"}));
}

#ifdef __linux__
// The kernel gives what /proc/kmsg and trace_pipe hold to one reader only,
// taking it from the system log or the tracer, and their reads block while
// there is none: they are no file, whatever the root and however reached.
TEST(WalkTest, KernelFilesThatAReadDrainsAreNoFiles) {
  FixtureTree tree;
  tree.File("plain.txt", "x");
  tree.Link("ostype", "/proc/sys/kernel/ostype");  // read as usual
  int drained = 0;
  for (const char* file :
       {"/proc/kmsg", "/sys/kernel/tracing/trace_pipe", "/sys/kernel/debug/tracing/trace_pipe"}) {
    if (::access(file, F_OK) == 0) {
      tree.Link("drained" + std::to_string(drained++), file);
    }
  }
  if (drained == 0) {
    GTEST_SKIP() << "neither /proc/kmsg nor a trace_pipe is here";
  }
  EXPECT_EQ(FilesFoundBelow(tree.root()), (Steps{"ostype", "plain.txt"}));

  // Listed in a folder of their own, as a walk rooted there meets them.
  for (const auto& [folder, name] :
       {std::pair{"/proc", "kmsg"}, std::pair{"/sys/kernel/tracing", "trace_pipe"},
        std::pair{"/proc/sys/kernel", "ostype"}}) {
    FolderListing listing = OpenListing(folder);
    bool met = false;
    while (listing.IsOpen() && NextEntry(listing)) {
      if (EntryName(listing) == name) {
        met = true;
        EXPECT_EQ(KindOfEntry(listing) == EntryKind::File, std::string(name) == "ostype")
            << folder << "/" << name;
      }
    }
    if (::access((std::string(folder) + "/" + name).c_str(), F_OK) == 0) {
      EXPECT_TRUE(met) << folder << "/" << name;
    }
  }
}
#endif

TEST(WalkTest, LinkBackToAnAncestorIsNotEnteredAgain) {
  FixtureTree tree;
  tree.File("top.txt", "x");
  tree.File("a/b/deep.txt", "x");
  tree.Link("a/b/up-to-a", "..");
  tree.Link("a/b/up-to-root", "../..");
  tree.Link("a/b/to-self", ".");
  tree.Link("a/sibling-b", "b");  // not an ancestor: walked a second time

  const Steps files = FilesFoundBelow(tree.root());
  EXPECT_EQ(files, (Steps{"a/b/deep.txt", "a/sibling-b/deep.txt", "top.txt"}));
}

TEST(WalkTest, AnyDepthWithFewDescriptorsAndASmallStack) {
  // The chain is far deeper than the descriptors allowed, its path is 300 KiB
  // long, and the walk runs on a thread with a small stack. One way down is a
  // link, where ".." does not lead back the way the walk came.
  constexpr int kDepth = 3000;
  FixtureTree tree;
  const FolderChain chain(tree.Folder("real"), kDepth, 250, std::string(100, 'd'));
  tree.Link("via", "real");
  Steps expected;
  for (const std::string& name : ListingOrder(tree.root())) {
    for (const std::string& hit : chain.HitsBelow(tree.Path(name))) {
      expected.push_back(hit);
    }
  }
  const int result = RunInChild([&] {
    const rlimit few{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &few);
    Steps found;
    std::size_t folderEnds = 0;
    const auto walk = [&] {
      WalkFolder(tree.root(),
                 {.perFile = [&](const std::string& folder, std::string_view name,
                                 const FolderListing&) { found.push_back(JoinPath(folder, name)); },
                  .folderEnd = [&](const std::string&) { ++folderEnds; },
                  .freeHandles = nullptr});
    };
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 128 * 1024);
    pthread_t thread;
    pthread_create(
        &thread, &small,
        [](void* body) -> void* {
          (*static_cast<decltype(walk)*>(body))();
          return nullptr;
        },
        const_cast<void*>(static_cast<const void*>(&walk)));
    pthread_join(thread, nullptr);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (found != expected) {
      return 1;
    }
    if (folderEnds != 2 * (kDepth + 1) + 1) {
      return 2;
    }
    // A sanitizer's shadow memory alone exceeds the bound; the rest holds.
    return !kUnderSanitizer && usage.ru_maxrss > 64 * 1024 ? 3 : 0;
  });
  EXPECT_EQ(result, 0) << "1: hits lost, 2: folders lost, 3: memory grows with the square of "
                          "the depth, above 128: ended by a signal";
}

TEST(WalkTest, WideFolderResumesAfterTheEntryItLeftAt) {
  // Entries with names of the longest kind fill several reads of the listing,
  // and deep folders among them make the walk release the wide folder's
  // listing and resume it, mostly in the middle of a read: no entry may be
  // lost or met twice.
  FixtureTree tree;
  const auto longName = [](const std::string& start) { return start + std::string(250, 'n'); };
  for (int file = 0; file < 600; ++file) {
    tree.File("wide/" + longName("f" + std::to_string(1000 + file)), "x");
  }
  std::vector<std::unique_ptr<FolderChain>> chains;
  for (int deep = 0; deep < 12; ++deep) {
    chains.push_back(std::make_unique<FolderChain>(
        tree.Folder("wide/" + longName("d" + std::to_string(1000 + deep))), 12, 12, "d"));
  }
  const Steps expected = ExpectedSteps(tree.root());
  const int result = RunInChild([&] {
    const rlimit few{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &few);
    // An entry met twice may lead into the same folders again and again.
    std::size_t files = 0;
    RunState run;
    const WorkingForRun working(run);
    const Steps steps = Walk(tree.root(), [&](const std::string&) {
      run.StopRequested = ++files > chains.size() + 600;
    });
    return steps == expected ? 0 : 1;
  });
  EXPECT_EQ(result, 0) << "1: entries lost or met twice, above 128: ended by a signal";
}

TEST(WalkTest, LockedFolderStillEnds) {
  FixtureTree tree;
  tree.File("locked/secret.txt", "x");
  tree.File("open/visible.txt", "x");
  tree.Folder("locked", 0000);
  const int result = RunUnprivileged([&] {
    const Steps steps = Walk(tree.root());
    const auto has = [&](const std::string& step) {
      return std::find(steps.begin(), steps.end(), step) != steps.end();
    };
    const bool lockedEnds = has("end " + tree.Path("locked"));
    const bool secretHidden = !has("file " + tree.Path("locked/secret.txt"));
    const bool visibleFound = has("file " + tree.Path("open/visible.txt"));
    return lockedEnds && secretHidden && visibleFound ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}
#endif

TEST(WalkTest, RootThatFailsToOpenEndsOnce) {
  FixtureTree tree;
  const std::string file = tree.File("file.txt", "x");
  for (const std::string& root : {tree.Path("missing"), file}) {
    EXPECT_EQ(Walk(root), Steps{"end " + root});
  }
}

TEST(WalkTest, EmptyFolderTextWalksTheCurrentFolderByBareNames) {
  FixtureTree tree;
  tree.File("here.txt", "x");
  tree.File("sub/there.txt", "x");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(FileSystemPath(tree.root()));
  Steps steps = Walk("");
  std::filesystem::current_path(previous);
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (Steps{"end ", "end sub", "file here.txt",
                          "file " + NativeSeparators("sub/there.txt")}));
}

#ifndef _WIN32
TEST(PathsTest, JoinAndTrailingSeparator) {
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("/", "etc"), "/etc");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("a", "b\\c"), "a/b\\c") << "a backslash is part of a name";
  EXPECT_EQ(WithoutTrailingSeparator("/"), "/");
  EXPECT_EQ(WithoutTrailingSeparator("a/"), "a");
  EXPECT_EQ(WithoutTrailingSeparator("a//"), "a/");
  EXPECT_EQ(WithoutTrailingSeparator("a\\"), "a\\");
  EXPECT_EQ(WithoutTrailingSeparator(""), "");
}
#else
TEST(PathsTest, JoinAndTrailingSeparator) {
  EXPECT_EQ(JoinPath("a", "b"), "a\\b");
  EXPECT_EQ(JoinPath("C:\\", "b"), "C:\\b");
  EXPECT_EQ(JoinPath("C:", "b"), "C:\\b") << "the root of drive C";
  EXPECT_EQ(JoinPath("", "b"), "b");
  const std::pair<std::string, std::string> roots[] = {
      {"C:\\", "C:"},
      {"C:", "C:"},
      {"D:\\Daten\\", "D:\\Daten"},
      {"D:\\Daten", "D:\\Daten"},
      {"a\\\\", "a\\"},
      {"\\", ""},
      {"", ""},
      {"a/", "a/"},
      {"\\\\server\\share\\", "\\\\server\\share"},
  };
  for (const auto& [text, root] : roots) {
    EXPECT_EQ(WithoutTrailingSeparator(text), root) << text;
  }
}
#endif

}  // namespace
