// varimo-cli as a user runs it: a separate process, its bytes on stdout and
// stderr, and its exit code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fixture_tree.h"
#include "tests/under_emulator.h"
#include "tests/under_sanitizer.h"

namespace {

using namespace std::string_literals;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  long peakMemoryKib = 0;

  std::string LastErrorLine() const {
    std::string text = err;
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
  }
};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The exit code, or minus the signal that killed the process.
int WaitForExit(pid_t child, long* peakMemoryKib = nullptr) {
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  if (peakMemoryKib) {
    *peakMemoryKib = usage.ru_maxrss;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Replaces this process with varimo-cli and `arguments`, under the emulator
// where there is one: the kernel would refuse the program itself.
[[noreturn]] void ExecCli(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  if (!kEmulator.empty()) {
    argv.push_back(const_cast<char*>(kEmulator.data()));
  }
  argv.push_back(const_cast<char*>(VARIMO_CLI));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

class CliTest : public ::testing::Test {
 protected:
  // Starts varimo-cli with its output in files, or stdout on `stdoutFd`;
  // `whileRunning` gets its pid.
  CliRun Run(const std::vector<std::string>& arguments, const std::string& folder = "",
             const std::function<void(pid_t)>& whileRunning = {}, int stdoutFd = -1) {
    const std::string outPath = output.Path("stdout");
    const std::string errPath = output.Path("stderr");
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(stdoutFd >= 0 ? stdoutFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
             STDOUT_FILENO);
      ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      if (closedStream >= 0) {
        ::close(closedStream);
      }
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        ::_exit(126);
      }
      if (addressSpaceCap > 0) {
        const rlimit cap{addressSpaceCap, addressSpaceCap};
        ::setrlimit(RLIMIT_AS, &cap);
      }
      if (descriptorCap > 0) {
        // As `ulimit -n` in a shell that holds no other descriptor.
        ::close_range(3, ~0U, 0);
        const rlimit cap{descriptorCap, descriptorCap};
        ::setrlimit(RLIMIT_NOFILE, &cap);
      }
      if (refusal.call >= 0 && !Refuse(refusal)) {
        ::_exit(125);
      }
      ExecCli(arguments);
    }
    if (whileRunning) {
      whileRunning(child);
    }
    CliRun run;
    run.exitCode = WaitForExit(child, &run.peakMemoryKib);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    return run;
  }

  // Which calls of io_uring_enter a refusal of it takes.
  enum class Entries : std::uint8_t {
    All,
    // All but the program's first, which submits one request and waits for
    // it, to check that the ring answers: a filter that passes it refuses
    // every later call, as a filter that lets a call through only at times
    // would.
    AfterTheFirst,
    // Those that only wait for answers, submitting nothing.
    Waits,
  };

  // A system call that the kernel refuses to the program with an error, as a
  // filter of a container or a service manager does.
  struct Refusal {
    long call = -1;  // none when negative
    int error = 0;
    Entries entries = Entries::All;
  };

  static bool Refuse(const Refusal& refused) {
#if defined(__x86_64__)
    // Jumps to these two ends are written as their marks, then resolved.
    constexpr std::uint8_t kToAllow = 0xfe;
    constexpr std::uint8_t kToRefuse = 0xfd;
    const auto low = [](int argument) {
      return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument);
    };
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, kToAllow),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refused.call), 0, kToAllow),
    };
    // io_uring_enter(fd, to_submit, min_complete, flags, ...): the low
    // halves of the arguments, which are 32-bit.
    if (refused.entries == Entries::AfterTheFirst) {
      filter.insert(filter.end(), {
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(1)),
                                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, kToRefuse),
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(2)),
                                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, kToAllow, kToRefuse),
                                  });
    } else if (refused.entries == Entries::Waits) {
      filter.insert(filter.end(), {
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(1)),
                                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, kToAllow),
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(3)),
                                      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, IORING_ENTER_GETEVENTS,
                                               kToRefuse, kToAllow),
                                  });
    }
    const auto refuse = filter.size();
    filter.push_back(BPF_STMT(
        BPF_RET | BPF_K,
        SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refused.error) & SECCOMP_RET_DATA)));
    const auto allow = filter.size();
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    for (std::size_t at = 0; at < refuse; ++at) {
      for (std::uint8_t* jump : {&filter[at].jt, &filter[at].jf}) {
        if (BPF_CLASS(filter[at].code) == BPF_JMP && (*jump == kToAllow || *jump == kToRefuse)) {
          *jump = static_cast<std::uint8_t>((*jump == kToAllow ? allow : refuse) - at - 1);
        }
      }
    }
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    (void)refused;
    return false;
#endif
  }

  // As Run, but killed after `seconds`: then with exit code -9.
  CliRun RunAtMost(const std::vector<std::string>& arguments, int seconds) {
    std::mutex lock;
    std::condition_variable endedOrLate;
    bool ended = false;
    std::thread watchdog;
    const CliRun run = Run(arguments, "", [&](pid_t child) {
      watchdog = std::thread([&, child, seconds] {
        std::unique_lock waiting(lock);
        if (!endedOrLate.wait_for(waiting, std::chrono::seconds(seconds), [&] { return ended; })) {
          ::kill(child, SIGKILL);
        }
      });
    });
    {
      const std::lock_guard noting(lock);
      ended = true;
    }
    endedOrLate.notify_one();
    watchdog.join();
    return run;
  }

  FixtureTree tree;
  FixtureTree output;          // apart from the searched tree, which must stay untouched
  rlim_t addressSpaceCap = 0;  // in bytes; none when 0
  rlim_t descriptorCap = 0;    // none when 0
  int closedStream = -1;       // a standard stream the program starts without (`>&-`)
  Refusal refusal;
};

TEST_F(CliTest, RowsAndExitCodes) {
  const std::string a = tree.File("a.txt", "x\nSome FOO\n");
  const struct Case {
    const char* meaning;
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string lastErrorLine;
  } cases[] = {
      {"a match", {"foo", "", tree.root()}, 0, a + "\t2\n", "1 Dateien mit Übereinstimmungen!"},
      {"NUL separated",
       {"-0", "foo", "", tree.root()},
       0,
       a + "\0"
           "2\0"s,
       "1 Dateien mit Übereinstimmungen!"},
      {"no match", {"bar", "", tree.root()}, 1, "", "0 Dateien mit Übereinstimmungen!"},
      {"types exclude it", {"foo", "log", tree.root()}, 1, "", "0 Dateien mit Übereinstimmungen!"},
      {"a term after --",
       {"--", "-x;foo", "", tree.root()},
       0,
       a + "\t2\n",
       "1 Dateien mit Übereinstimmungen!"},
      {"empty first term",
       {";foo", "", tree.root()},
       2,
       "",
       "varimo-cli: the first search term is empty"},
      {"missing folder",
       {"foo", "", tree.Path("none")},
       2,
       "",
       "varimo-cli: cannot list the folder '" + tree.Path("none") + "': No such file or directory"},
      {"a file as folder",
       {"foo", "", a},
       2,
       "",
       "varimo-cli: cannot list the folder '" + a + "': Not a directory"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.meaning;
    EXPECT_EQ(run.out, c.out) << c.meaning;
    EXPECT_EQ(run.LastErrorLine(), c.lastErrorLine) << c.meaning;
  }
}

TEST_F(CliTest, UsageHelpAndVersion) {
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"foo", "txt"},
                                                {"foo", "", ".", "extra"},
                                                {"-x", "foo", "", "."}}) {
    const CliRun run = Run(wrong);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: varimo-cli"), std::string::npos);
  }
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(
      help.out.rfind("Usage: varimo-cli [-0|--null] [-j N|--threads N] [--] TERMS TYPES PATH\n", 0),
      0u);
  const CliRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("varimo-cli ", 0), 0u);
}

TEST_F(CliTest, EmptyPathSearchesTheCurrentFolderByBareNames) {
  tree.File("sub/found.txt", "foo");
  const CliRun run = Run({"foo", "", ""}, tree.root());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "sub/found.txt\t1\n");
}

TEST_F(CliTest, OddNamesComeOutAsRawBytes) {
  const std::vector<std::string> names = {
      "semi;colon.txt", "-leading-dash.txt",     "blank name.txt",  "back\\slash.txt",
      "line\nfeed.txt", "not-utf8-\xE4\xFF.txt", "quote'\"$(x).txt"};
  std::string expected;
  for (const std::string& name : names) {
    tree.File(name, "foo\n");
  }
  for (const std::string& name : ListingOrder(tree.root())) {
    expected += tree.Path(name) +
                "\0"
                "1\0"s;
  }
  const CliRun run = Run({"-0", "foo", "txt", tree.root()});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.LastErrorLine(), "7 Dateien mit Übereinstimmungen!");
}

TEST_F(CliTest, NothingUnderTheRootIsWritten) {
  tree.File("a.txt", "foo\n");
  tree.File("read-only.txt", "foo\r\n", 0444);
  tree.File("sub/deep.log", "x\0foo"s);
  tree.File("empty", "");
  tree.Fifo("fifo");
  tree.Link("loop", ".");
  tree.Link("dangling", "nowhere");
  tree.Link("device", "/dev/zero");
  tree.EndlessDevice("endless");
  const std::string before = SnapshotOf(tree.root());
  const CliRun run = Run({"foo", "", tree.root()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(SnapshotOf(tree.root()), before);
}

TEST_F(CliTest, KernelFileSystemsArePassedOverUnlessTheRootLiesOnOne) {
  const std::string found = tree.File("found.txt", "zzqq\n");
  tree.Link("sys", "/sys");
  tree.Link("proc", "/proc");
  tree.Link("dev", "/dev");
  const CliRun run = Run({"zzqq", "", tree.root()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, found + "\t1\n");

  // A root of their own is searched.
  const struct {
    const char* root;
    const char* term;
    const char* file;
  } kernelRoots[] = {
      {"/proc/sys/kernel", "linux", "/proc/sys/kernel/ostype"},
      {"/sys/kernel/mm", "madvise", "/sys/kernel/mm/transparent_hugepage/enabled"},
  };
  for (const auto& kernelRoot : kernelRoots) {
    if (!std::filesystem::exists(kernelRoot.file)) {
      continue;
    }
    const CliRun inside = Run({kernelRoot.term, "", kernelRoot.root});
    EXPECT_EQ(inside.exitCode, 0) << kernelRoot.root;
    EXPECT_NE(("\n" + inside.out).find("\n"s + kernelRoot.file + "\t1\n"), std::string::npos)
        << inside.out;
  }
}

TEST_F(CliTest, RootsOnTheKernelsFileSystemsEnd) {
  // /sys is a graph of links whose paths grow without bound.
  for (const char* root : {"/sys", "/dev"}) {
    const CliRun run = RunAtMost({"zzqq-in-no-file-zzqq", "", root}, 90);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1)
        << root << ": exit " << run.exitCode << " (-9: still running after 90 s)";
  }
}

TEST_F(CliTest, ShortOfMemoryNeverEndsAsSuccess) {
  if (kUnderSanitizer) {
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space for its shadow";
  }
  if (kUnderEmulator) {
    GTEST_SKIP() << "the emulator reserves the whole 4 GiB address space of its program at its "
                    "start, so a cap on the address space stops the emulator itself";
  }
  // Deep, so that the walk keeps allocating as it goes down.
  const FolderChain chain(tree.root(), 400, 1, "folder", "x\nneedle\n");
  const CliRun whole = Run({"needle", "", tree.root()});
  ASSERT_EQ(whole.exitCode, 0);
  ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 400);
  int cutShort = 0;
  for (const rlim_t mib : {6, 7, 8, 9, 10, 12, 16, 24, 32, 64}) {
    for (const char* readers : {"-j1", "-j8", "-j64"}) {
      addressSpaceCap = mib << 20;
      const CliRun run = Run({readers, "needle", "", tree.root()});
      addressSpaceCap = 0;
      if (run.exitCode == 127) {
        continue;  // too little for the program's libraries to load
      }
      const std::string where = std::to_string(mib) + " MiB, " + readers;
      if (run.exitCode == 0) {
        EXPECT_EQ(run.out, whole.out) << where;
        continue;
      }
      ++cutShort;
      EXPECT_EQ(run.exitCode, 2) << where << "\n" << run.err;
      EXPECT_EQ(run.LastErrorLine(), "varimo-cli: the search is incomplete: memory ran out")
          << where;
      EXPECT_EQ(whole.out.compare(0, run.out.size(), run.out), 0)
          << where << ": the rows found are those of the whole run, in its order";
    }
  }
  EXPECT_GT(cutShort, 0) << "no cap was low enough to cut the run short";
}

TEST_F(CliTest, ProgressOnlyOnATerminal) {
  for (int i = 0; i < 300; ++i) {
    tree.File("many/f" + std::to_string(i), "");
  }
  // Not a terminal: the count text is all of stderr.
  EXPECT_EQ(Run({"foo", "", tree.root()}).err, "0 Dateien mit Übereinstimmungen!\n");

  // A terminal: progress lines are rewritten in place and cleared at the end.
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    ExecCli({"foo", "", tree.root()});
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, got);
  }
  ::close(terminal);
  EXPECT_EQ(WaitForExit(child), 1);
  EXPECT_NE(shown.find("\r\033[KBereite Suche vor"), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%  " + tree.Path("many")), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\033[K0 Dateien mit Übereinstimmungen!\r\n")) << shown;
}

TEST_F(CliTest, AHugeLineCostsNoMoreMemoryThanABlock) {
  if (kUnderSanitizer) {
    GTEST_SKIP() << "a sanitizer's shadow memory alone exceeds the bound";
  }
  // Holding the line whole, as reading line by line does, would take 64 MiB
  // and more; the term at its very end must still be found.
  constexpr std::size_t kLineBytes = 64 << 20;
  const std::string huge = [&] {
    // Freed before the run: a child's peak counts what it was forked with.
    std::string line(kLineBytes, 'x');
    line.replace(kLineBytes - 3, 3, "FOO");
    return tree.File("huge.log", "first\r\n" + line);
  }();
  const CliRun run = Run({"foo", "", tree.root()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, huge + "\t2\n");
  EXPECT_LT(run.peakMemoryKib, 32 * 1024);
}

// Waits until `cli` has `path` open, at most 20 s.
void WaitUntilReading(pid_t cli, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (bool reading = false; !reading && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(cli) + "/fd")) {
      std::error_code error;
      reading = reading || std::filesystem::read_symlink(fd.path(), error) == path;
    }
  }
}

// The files opened below `folder` (not the folders) while `body` runs.
int FilesOpenedIn(const std::string& folder, const std::function<void()>& body) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, folder.c_str(), IN_OPEN);
  body();
  int opened = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      opened += (event->mask & IN_ISDIR) ? 0 : 1;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return opened;
}

TEST_F(CliTest, RowsStreamAndAStopSignalKeepsThem) {
  // A sparse file of NUL bytes, each ending a line, keeps the run busy for
  // minutes unless the stop works; a matching file is met before it.
  const std::string huge = tree.File("huge", "");
  std::filesystem::resize_file(huge, 64LL << 30);
  std::string match;
  for (int i = 0; match.empty(); ++i) {
    const std::string name = "m" + std::to_string(i);
    const std::string candidate = tree.File(name, "foo\n");
    if (ListingOrder(tree.root()).front() == name) {
      match = candidate;
    } else {
      ::unlink(candidate.c_str());
    }
  }
  const struct {
    int signal;
    int exitCode;
  } stops[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& stop : stops) {
    std::string outBeforeTheStop;
    const CliRun run = Run({"foo", "", tree.root()}, "", [&](pid_t cli) {
      // The huge file is opened as the row's file is being scanned, maybe
      // before its row is out; the row must come while the huge one is read.
      WaitUntilReading(cli, huge);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (outBeforeTheStop.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        outBeforeTheStop = ReadWhole(output.Path("stdout"));
      }
      ::kill(cli, stop.signal);
    });
    EXPECT_EQ(outBeforeTheStop, match + "\t1\n") << "the row comes out as soon as it is found";
    EXPECT_EQ(run.exitCode, stop.exitCode) << strsignal(stop.signal);
    EXPECT_EQ(run.out, match + "\t1\n");
    EXPECT_EQ(run.LastErrorLine(), "1 Dateien mit Übereinstimmungen!");
  }
}

TEST_F(CliTest, NoCountPassWithoutTheProgressLine) {
  // The count pass lists every folder once more; without a terminal its
  // percentage is never shown. (inotify merges an event with the one before
  // when they are the same, so the subfolder's opens are seen from its parent.)
  tree.File("sub/a.txt", "foo\n");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, tree.root().c_str(), IN_OPEN);
  EXPECT_EQ(Run({"foo", "", tree.root()}).exitCode, 0);
  int subfolderOpens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      subfolderOpens += event->len > 0 && std::string(event->name) == "sub" ? 1 : 0;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(subfolderOpens, 1);
}

class StdoutPipe {
 public:
  StdoutPipe() { ::pipe2(ends_, O_CLOEXEC); }
  ~StdoutPipe() {
    CloseReader();
    ::close(ends_[1]);
  }
  int writer() const { return ends_[1]; }
  void CloseReader() {
    if (ends_[0] >= 0) {
      ::close(std::exchange(ends_[0], -1));
    }
  }
  // Waits until the pipe holds as much as it can take: a writer of short
  // rows now blocks. Rows leave part of each page of the pipe unused.
  void WaitUntilFull() const {
    const int capacity = ::fcntl(ends_[0], F_GETPIPE_SZ) - kPageBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int held = 0; held < capacity && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::ioctl(ends_[0], FIONREAD, &held);
    }
  }
  std::string ReadAll() const {
    std::string all;
    char buffer[65536];
    for (ssize_t got; (got = ::read(ends_[0], buffer, sizeof buffer)) > 0;) {
      all.append(buffer, got);
    }
    return all;
  }

 private:
  static constexpr int kPageBytes = 4096;
  int ends_[2] = {-1, -1};
};

TEST_F(CliTest, StopSignalsDeliveredTwiceAtOnceCountOnce) {
  // Stopped while it waits to write a row: the same request, delivered to the
  // process and then to its group, must not kill it and lose the rows.
  const std::string name(150, 'n');
  for (int i = 0; i < 2000; ++i) {
    tree.File(name + std::to_string(i), "foo\n");
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    StdoutPipe out;
    std::string rows;
    const CliRun run = Run(
        {"foo", "", tree.root()}, "",
        [&](pid_t cli) {
          out.WaitUntilFull();
          ::kill(cli, signal);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ::kill(cli, signal);
          ::close(out.writer());
          rows = out.ReadAll();
        },
        out.writer());
    EXPECT_EQ(run.exitCode, 128 + signal);
    const auto count = std::count(rows.begin(), rows.end(), '\n');
    EXPECT_GT(count, 0);
    EXPECT_TRUE(rows.ends_with("\t1\n")) << "whole rows only";
    EXPECT_EQ(run.LastErrorLine(), std::to_string(count) + " Dateien mit Übereinstimmungen!");
  }
}

TEST_F(CliTest, ASecondInterruptLaterEndsAtOnce) {
  if (kUnderThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer holds a signal's handler back until the thread leaves "
                    "the blocked write";
  }
  const std::string name(150, 'n');
  for (int i = 0; i < 2000; ++i) {
    tree.File(name + std::to_string(i), "foo\n");
  }
  StdoutPipe out;
  const CliRun run = Run(
      {"foo", "", tree.root()}, "",
      [&](pid_t cli) {
        out.WaitUntilFull();  // it now waits for a reader that never reads
        ::kill(cli, SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int status = 0;
        EXPECT_EQ(::waitpid(cli, &status, WNOHANG), 0) << "still waiting to write";
        ::kill(cli, SIGINT);
      },
      out.writer());
  EXPECT_EQ(run.exitCode, -SIGINT);
}

TEST_F(CliTest, AFailedWriteEndsTheRunAtOnce) {
  for (int i = 0; i < 1000; ++i) {
    tree.File("f" + std::to_string(i) + ".txt", "foo\n");
  }
  // A full disk: a message and exit code 2, and no file opened after the
  // first row failed. With readers, the files already in flight were opened
  // before it: with two readers at most 256.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  CliRun run;
  EXPECT_EQ(FilesOpenedIn(tree.root(),
                          [&] {
                            run = Run({"-j", "1", "foo", "", tree.root()}, "", {}, full);
                          }),
            1);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "varimo-cli: cannot write the results: No space left on device\n");
  EXPECT_LT(FilesOpenedIn(tree.root(),
                          [&] {
                            run = Run({"-j", "2", "foo", "", tree.root()}, "", {}, full);
                          }),
            500);
  ::close(full);
  EXPECT_EQ(run.exitCode, 2);

  // A reader that has gone (`| head -1`): quietly, at once.
  StdoutPipe closed;
  closed.CloseReader();
  EXPECT_EQ(FilesOpenedIn(tree.root(),
                          [&] {
                            run = Run({"-j1", "foo", "", tree.root()}, "", {}, closed.writer());
                          }),
            1);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, NoFileOrRingTakesAClosedStandardStream) {
  // Several files keep the readers and their rings busy.
  for (int i = 0; i < 50; ++i) {
    tree.File("f" + std::to_string(i) + ".txt", i == 0 ? "foo\n" : "bar\n");
  }
  const std::string row = tree.Path("f0.txt") + "\t1\n";
  const std::string cannotWrite = "varimo-cli: cannot write the results: Bad file descriptor\n";
  const struct Case {
    const char* meaning;
    int stream;
    std::vector<std::string> threads;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {"stdout, the worker alone", STDOUT_FILENO, {"-j", "1"}, 2, "", cannotWrite},
      {"stdout, two readers", STDOUT_FILENO, {"-j", "2"}, 2, "", cannotWrite},
      {"stdout, readers as needed", STDOUT_FILENO, {}, 2, "", cannotWrite},
      {"stdin", STDIN_FILENO, {}, 0, row, "1 Dateien mit Übereinstimmungen!\n"},
      {"stderr", STDERR_FILENO, {}, 0, row, ""},
  };
  for (const Case& c : cases) {
    closedStream = c.stream;
    std::vector<std::string> arguments = c.threads;
    arguments.insert(arguments.end(), {"foo", "", tree.root()});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.meaning;
    EXPECT_EQ(run.out, c.out) << c.meaning;
    EXPECT_EQ(run.err, c.err) << c.meaning;
  }
  closedStream = STDOUT_FILENO;
  EXPECT_EQ(Run({"--version"}).err, "varimo-cli: cannot write to stdout: Bad file descriptor\n");

  // While files and rings are open, the closed stream's number is held by
  // none of them.
  const std::string huge = tree.File("huge", "");
  std::filesystem::resize_file(huge, 64LL << 30);
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    closedStream = stream;
    std::filesystem::path holder;
    const CliRun run = Run({"never there", "", tree.root()}, "", [&](pid_t cli) {
      WaitUntilReading(cli, huge);
      std::error_code error;
      holder = std::filesystem::read_symlink(
          "/proc/" + std::to_string(cli) + "/fd/" + std::to_string(stream), error);
      ::kill(cli, SIGINT);
    });
    EXPECT_EQ(holder, "/dev/null") << stream;
    EXPECT_EQ(run.exitCode, 130) << stream;
  }
}

TEST_F(CliTest, AnyNumberOfThreadsGivesTheSameBytes) {
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    tree.File(name, i % 3 == 0 ? std::string(i * 1000, 'x') + "\nfoo" : "bar\n");
  }
  const CliRun alone = Run({"-0", "-j", "1", "foo", "", tree.root()});
  ASSERT_EQ(alone.exitCode, 0);
  for (const std::vector<std::string>& threads :
       {std::vector<std::string>{}, {"-j2"}, {"--threads", "5"}, {"--threads=64"}}) {
    std::vector<std::string> arguments = threads;
    arguments.insert(arguments.end(), {"-0", "foo", "", tree.root()});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, alone.out) << arguments[0];
    EXPECT_EQ(run.err, alone.err) << arguments[0];
  }
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"-j", "0"},
                                                {"-j65"},
                                                {"--threads", "x"},
                                                {"--threads=-1"},
                                                {"-j"}}) {
    std::vector<std::string> arguments = wrong;
    arguments.insert(arguments.end(), {"foo", "", tree.root()});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << wrong[0];
    EXPECT_EQ(run.out, "") << wrong[0];
    EXPECT_NE(run.err.find("the number of threads must be 1 to 64"), std::string::npos) << run.err;
  }
}

TEST_F(CliTest, ASystemThatRefusesTheRingGivesEveryRow) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the filter of system calls is written for x86-64";
#else
  for (int file = 0; file < 40; ++file) {
    tree.File("f" + std::to_string(file) + ".txt", "x\nneedle\n");
  }
  const CliRun plain = Run({"-j", "1", "needle", "txt", tree.root()});
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 40);
  // The last four let the ring be set up and answer its first check; from
  // then on the kernel answers "try again", as a filter may, or a kernel short
  // of memory: such a run once never ended.
  const struct {
    const char* meaning;
    Refusal refusal;
  } cases[] = {
      {"setup refused", {__NR_io_uring_setup, EPERM}},
      {"every entry refused", {__NR_io_uring_enter, EPERM}},
      {"entry unknown", {__NR_io_uring_enter, ENOSYS}},
      {"no probe of its operations", {__NR_io_uring_register, EINVAL}},
      {"every call interrupted", {__NR_io_uring_enter, EINTR, Entries::AfterTheFirst}},
      {"every call busy", {__NR_io_uring_enter, EBUSY, Entries::AfterTheFirst}},
      {"waits interrupted", {__NR_io_uring_enter, EINTR, Entries::Waits}},
      {"waits busy", {__NR_io_uring_enter, EBUSY, Entries::Waits}},
  };
  for (const auto& refused : cases) {
    refusal = refused.refusal;
    for (const std::vector<std::string>& threads :
         {std::vector<std::string>{}, {"-j", "2"}, {"-j", "8"}}) {
      std::vector<std::string> arguments = threads;
      arguments.insert(arguments.end(), {"needle", "txt", tree.root()});
      const CliRun run = RunAtMost(arguments, 60);
      const std::string where = std::string(refused.meaning) + ", " +
                                (threads.empty() ? "readers as needed" : threads[1] + " readers");
      EXPECT_EQ(run.exitCode, 0) << where << " (-9: still running after 60 s), " << run.err;
      EXPECT_EQ(run.out, plain.out) << where;
      EXPECT_EQ(run.err, plain.err) << where;
    }
  }
  refusal = {};
#endif
}

// A folder link makes the walk reopen the folder it came from by its names
// from the root; with few handles that may find none free.
TEST_F(CliTest, FewHandlesEndTheSearchAsIncompleteOrGiveEveryRow) {
  for (int file = 1; file <= 12; ++file) {
    tree.File("link/a/f" + std::to_string(file) + ".txt", "needle\n");
  }
  tree.Folder("link/b");
  tree.Link("link/a/L", "../b");
  // 12 folders deep, each with 6 files and a link to a folder of one more.
  tree.File("chain/side/s.txt", "needle\n");
  std::string level = "chain/top";
  for (int depth = 0; depth < 12; ++depth) {
    for (int file = 0; file < 6; ++file) {
      tree.File(level + "/f" + std::to_string(file) + ".txt", "needle\n");
    }
    tree.Link(level + "/L", tree.Path("chain/side"));
    level += "/d" + std::to_string(depth);
  }
  const struct {
    const char* fixture;
    long rows;
  } fixtures[] = {{"link", 12}, {"chain", 12 * 6 + 12 + 1}};
  for (const auto& fixture : fixtures) {
    const std::string root = tree.Path(fixture.fixture);
    const CliRun whole = Run({"-j", "1", "needle", "", root});
    ASSERT_EQ(whole.exitCode, 0) << fixture.fixture;
    ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), fixture.rows)
        << fixture.fixture;
    for (rlim_t cap = 4; cap <= 12; ++cap) {
      for (const std::vector<std::string>& threads :
           {std::vector<std::string>{"-j", "1"}, {"-j", "2"}, {}}) {
        std::vector<std::string> arguments = threads;
        arguments.insert(arguments.end(), {"needle", "", root});
        descriptorCap = cap;
        const CliRun run = RunAtMost(arguments, 60);
        descriptorCap = 0;
        const std::string where = std::string(fixture.fixture) + ", " + std::to_string(cap) +
                                  " handles, " +
                                  (threads.empty() ? "readers as needed" : threads[1] + " readers");
        if (run.exitCode == 0) {
          EXPECT_EQ(run.out, whole.out) << where;
          EXPECT_EQ(run.err, whole.err) << where;
          continue;
        }
        EXPECT_EQ(run.exitCode, 2) << where << "\n" << run.err;
        EXPECT_EQ(run.LastErrorLine(),
                  "varimo-cli: the search is incomplete: no file handle was left")
            << where;
        EXPECT_EQ(whole.out.compare(0, run.out.size(), run.out), 0)
            << where << ": the rows found are those of the whole run, in its order";
      }
    }
  }
}

TEST_F(CliTest, TheProgressLineMakesRoomForARowOnTheSameTerminal) {
  const std::string match = tree.File("a.txt", "foo\n");
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ExecCli({"foo", "", tree.root()});
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, got);
  }
  ::close(terminal);
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_NE(shown.find("\r\033[K" + match + "\t1\r\n"), std::string::npos) << shown;
}

}  // namespace
