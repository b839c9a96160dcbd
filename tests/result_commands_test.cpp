#include "window/result_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/system/outside_programs.h"
#include "platform/toolkit/headless/headless_window.h"
#include "tests/fixture_tree.h"
#include "window/controls.h"

namespace {

using Args = std::vector<std::string>;

// The folder part runs up to and with the last '/'. A path with no '/' gives the empty string, and
// a backslash never counts as a separator.
TEST(FolderPartOfTest, UpToAndWithTheLastSlash) {
  const struct {
    const char* meaning;
    std::string path;
    std::string folder;
  } cases[] = {
      {"absolute", "/data/brief.txt", "/data/"},
      {"relative", "sub/dir/brief.txt", "sub/dir/"},
      {"bare name", "brief.txt", ""},
      {"empty", "", ""},
      {"in the root", "/brief.txt", "/"},
      {"doubled slash kept", "/data//brief.txt", "/data//"},
      {"folder with line feed", "/a\nb/c.txt", "/a\nb/"},
      // A backslash is a byte of a name here, not a separator.
      {"backslash in a name", "/data/a\\b.txt", "/data/"},
      {"backslashes only", "C:\\Daten\\brief.txt", ""},
  };
  // The case's meaning goes into the failure message, so the failing row of the table is named.
  for (const auto& [meaning, path, folder] : cases) {
    EXPECT_EQ(FolderPartOf(path), folder) << meaning;
  }
}

// One run of a stand-in program: its name, its working folder, its arguments.
struct Launch {
  std::string program;
  std::string folder;
  Args args;
  bool operator==(const Launch&) const = default;
};

// Lets gtest print a Launch when a comparison fails. Each argument is quoted, so blanks and empty
// arguments stay visible: {"x", "/d", {"a b"}} prints as x in '/d': 'a b'.
std::ostream& operator<<(std::ostream& out, const Launch& launch) {
  out << launch.program << " in '" << launch.folder << "':";
  for (const std::string& arg : launch.args) {
    out << " '" << arg << "'";
  }
  return out;
}

// Stand-ins for the desktop's programs, alone on PATH, so no real program is
// ever started. Each appends its name, working folder and arguments to a
// record, NUL-separated. This process becomes a subreaper: the detached
// launches pass to it, and waiting for them all makes the record complete.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Orphaned descendants, such as detached launches whose parent has exited, pass to this
    // process. Without this, waitpid(-1) in AllLaunchedEnded could not see them, and the record
    // could be read before they write to it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    root_ = std::filesystem::canonical(tree_.root()).string();
    record_ = root_ + "/record";
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", tree_.Folder("bin").c_str(), 1);
    ::setenv("VARIMO_TEST_RECORD", record_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", tree_.Folder("home-share").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", tree_.Folder("share").c_str(), 1);
    headless::ResetWindow();
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    ::unsetenv("VARIMO_TEST_RECORD");
  }

  // A stand-in that records its run, prints `output` and exits with `exitCode`.
  void StandIn(const std::string& name, int exitCode, const std::string& output = "") {
    const std::string script = R"sh(#!/bin/sh
printf '%s\0' "$#" "${0##*/}" "$(pwd -P)" "$@" >> "$VARIMO_TEST_RECORD"
printf '%s' ')sh" + output + "'\nexit " +
                               std::to_string(exitCode) + "\n";
    // Mode 0755 makes the script executable, so a PATH lookup finds and runs it.
    tree_.File("bin/" + name, script, 0755);
  }

  // Waits until every launched process has ended, then answers what ran and
  // empties the record for the next case.
  std::vector<Launch> Launches() {
    EXPECT_TRUE(AllLaunchedEnded()) << "a launch still runs";
    std::ifstream file(record_, std::ios::binary);
    std::vector<std::string> fields;
    for (std::string field; std::getline(file, field, '\0');) {
      fields.push_back(field);
    }
    // Removed so that the next call sees only the launches made after this one.
    std::filesystem::remove(record_);
    std::vector<Launch> launches;
    // Each record is a count, a program, a folder and then that many arguments. For the fields
    // "2", "gtk-launch", "/r/dir", "viewer.desktop", "/r/dir/b.txt", `at` goes 0, then 3, then 5,
    // giving one Launch with two arguments. A record cut short keeps only the arguments present.
    for (std::size_t at = 0; at + 3 <= fields.size();) {
      const std::size_t count = std::stoul(fields[at]);
      Launch launch{fields[at + 1], fields[at + 2], {}};
      at += 3;
      for (std::size_t arg = 0; arg < count && at < fields.size(); ++arg) {
        launch.args.push_back(fields[at++]);
      }
      launches.push_back(launch);
    }
    return launches;
  }

  // Reaps ended children without blocking until waitpid fails. ECHILD means no descendant is left,
  // which gives true, and any other error gives false. While children still live it polls every 5
  // ms and gives up after 20 s.
  static bool AllLaunchedEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int status = 0;
      // With -1, every child counts, including descendants passed to this process as the
      // subreaper.
      const pid_t ended = ::waitpid(-1, &status, WNOHANG);
      if (ended < 0) {
        return errno == ECHILD;
      }
      if (ended == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  // Owns the temporary folder that holds bin, the XDG folders and every test file.
  FixtureTree tree_;
  std::string root_;
  std::string record_;
  std::string savedPath_;
};

using ResultCommandsTest = LaunchTest;

TEST_F(ResultCommandsTest, NothingStartsWithoutAPath) {
  StandIn("xdg-mime", 0, "viewer.desktop\n");
  StandIn("gtk-launch", 0);
  StandIn("xdg-open", 0);
  StandIn("dbus-send", 0);
  const auto allCommands = [] {
    OpenCurrentResult();
    OpenResultFile(SelectedResultPath());
    ShowResultFolder(SelectedResultPath());
  };

  allCommands();
  EXPECT_EQ(Launches(), std::vector<Launch>()) << "empty view";

  AddRow(ResultView, {root_ + "/a.txt", "3"});
  AddRow(ResultView, {root_ + "/b.txt", "5"});
  allCommands();
  EXPECT_EQ(Launches(), std::vector<Launch>()) << "no row selected";

  AddRow(ResultView, {"", "7"});
  // Rows count from 0: row 2 is the third row added, the one with the empty path.
  headless::SelectRow(2);
  allCommands();
  EXPECT_EQ(Launches(), std::vector<Launch>()) << "empty path selected";
}

TEST_F(ResultCommandsTest, CommandsActOnTheSelectedRowsPathOnly) {
  StandIn("xdg-mime", 0, "viewer.desktop\n");
  StandIn("gtk-launch", 0);
  StandIn("dbus-send", 0);
  const std::string chosen = tree_.File("dir/b.txt", "x");
  AddRow(ResultView, {tree_.File("dir/a.txt", "x"), "3"});
  AddRow(ResultView, {chosen, "5"});
  headless::SelectRow(1);
  // No trailing slash here, because `pwd -P` prints none.
  const std::string folder = root_ + "/dir";

  EXPECT_EQ(SelectedResultPath(), chosen);
  const std::vector<Launch> opened = {
      {"xdg-mime", folder, {"query", "default", "text/plain"}},
      {"gtk-launch", folder, {"viewer.desktop", chosen}},
  };
  OpenCurrentResult();
  EXPECT_EQ(Launches(), opened) << "double-click";
  OpenResultFile(SelectedResultPath());
  EXPECT_EQ(Launches(), opened) << "open item";

  ShowResultFolder(SelectedResultPath());
  const std::vector<Launch> shown = Launches();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].program, "dbus-send");
  EXPECT_EQ(shown[0].folder, folder);
  // Argument 6 is dbus-send's URI argument. at() throws when there are fewer arguments, which
  // fails the test instead of reading past the end.
  EXPECT_EQ(shown[0].args.at(6), "array:string:file://" + folder + "/b.txt");
}

TEST_F(ResultCommandsTest, ChooseRootFolderFillsThePathAndRebuilds) {
  SetControlText(TermField, "foo");
  headless::AnswerFolderChooser(root_ + "/");
  headless::StartRecording();
  // The query's root drops the trailing slash that the path field keeps.
  EXPECT_EQ(ChooseRootFolder().RootPath, root_) << "the query follows the chosen folder";
  EXPECT_EQ(GetControlText(PathField), root_ + "/");
  EXPECT_FALSE(headless::IsDisabled(StartButton));
  // The 0 in DisableControl goes with StartButton left enabled, as checked just above. After the
  // cancel, the 1 goes with a disabled button.
  const std::vector<headless::WindowCall> chosen = {
      {"PickFolder", -1, -1, 0, "Pfad wählen...", {""}},
      {"SetControlText", PathField, -1, 0, root_ + "/", {}},
      {"DisableControl", StartButton, -1, 0, "", {}},
  };
  EXPECT_EQ(headless::RecordedCalls(), chosen);

  // Cancelled: the path stays, and the query still follows the fields (here
  // the term has gone meanwhile, so StartButton turns disabled).
  SetControlText(TermField, "");
  headless::StartRecording();
  EXPECT_EQ(ChooseRootFolder().TermList.front(), "") << "the query follows the fields";
  EXPECT_EQ(GetControlText(PathField), root_ + "/");
  const std::vector<headless::WindowCall> cancelled = {
      {"PickFolder", -1, -1, 0, "Pfad wählen...", {""}},
      {"DisableControl", StartButton, -1, 1, "", {}},
  };
  EXPECT_EQ(headless::RecordedCalls(), cancelled);
}

using OutsideProgramsTest = LaunchTest;

// Names that a shell or an option parser would take apart, in a folder that
// would too.
const std::string kOddNames[] = {
    "with blank.txt", "quote\"and'.txt",       "a; rm -rf x.txt",  "-leading-dash.txt",
    "line\nfeed.txt", "not-utf8-\xff\xfe.txt", "$HOME `id` *.txt", "a\\b.txt",
};

// Each path, the odd folder included, must arrive byte for byte as one argument: nothing split,
// expanded or quoted on the way.
TEST_F(OutsideProgramsTest, ViewerGetsTheExactPathAsOneArgument) {
  StandIn("xdg-mime", 0, "viewer.desktop\n");
  StandIn("gtk-launch", 0);
  const std::string folder = tree_.Folder("odd dir; $x '\"");
  // A file deleted since the search is still handed over; the viewer tells.
  const std::string deleted = folder + "/deleted.txt";
  std::vector<std::string> paths = {deleted};
  for (const std::string& name : kOddNames) {
    paths.push_back(tree_.File("odd dir; $x '\"/" + name, "x"));
  }
  for (const std::string& path : paths) {
    OpenInTextViewer(path, folder + "/");
    const std::vector<Launch> expected = {
        {"xdg-mime", folder, {"query", "default", "text/plain"}},
        {"gtk-launch", folder, {"viewer.desktop", path}},
    };
    EXPECT_EQ(Launches(), expected) << path;
  }
}

TEST_F(OutsideProgramsTest, RelativePathsReachTheProgramAbsolute) {
  // The program runs in the file's folder, where the relative path would
  // name another file; a bare "-x" would pass for an option.
  StandIn("xdg-mime", 1);
  // xdg-mime fails, so the chain goes straight to xdg-open, as in the "query fails" case below.
  StandIn("xdg-open", 0);
  tree_.File("sub/-x.txt", "x");
  tree_.File("-y.txt", "x");
  const std::string saved = std::filesystem::current_path().string();
  // The relative paths resolve against root_. The old folder is restored before any assertion on
  // the launches.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  OpenInTextViewer("sub/-x.txt", "sub/");
  OpenInTextViewer("-y.txt", "");
  const std::vector<Launch> launches = Launches();
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  // The two launches run side by side; their records may interleave by program.
  std::vector<Launch> opened;
  for (const Launch& launch : launches) {
    if (launch.program == "xdg-open") {
      opened.push_back(launch);
    }
  }
  // Sorting by arguments makes the order of the two launches irrelevant. root_ + "/-y.txt" sorts
  // before root_ + "/sub/-x.txt" because '-' is below 's', which matches `expected`.
  std::sort(opened.begin(), opened.end(),
            [](const Launch& a, const Launch& b) { return a.args < b.args; });
  const std::vector<Launch> expected = {
      {"xdg-open", root_, {root_ + "/-y.txt"}},
      {"xdg-open", root_ + "/sub", {root_ + "/sub/-x.txt"}},
  };
  EXPECT_EQ(opened, expected);
}

// The chain runs in this order: ask xdg-mime for the default text/plain viewer; take a returned id
// without a slash to gtk-launch; if that fails or is missing, pass the desktop file found under
// XDG_DATA_DIRS to gio; otherwise fall back to xdg-open. An id with no desktop file skips gio.
TEST_F(OutsideProgramsTest, ViewerFallsBackAlongTheChain) {
  const std::string path = tree_.File("dir/a b.txt", "x");
  const std::string folder = root_ + "/dir";
  const std::string desktopFile = tree_.File("share/applications/viewer.desktop", "");
  const Launch query{"xdg-mime", folder, {"query", "default", "text/plain"}};
  const Launch byId{"gtk-launch", folder, {"viewer.desktop", path}};
  const Launch byFile{"gio", folder, {"launch", desktopFile, path}};
  const Launch opener{"xdg-open", folder, {path}};
  const struct Case {
    const char* meaning;
    std::optional<int> queryExit;  // none: no xdg-mime installed
    std::string id;
    std::optional<int> byIdExit;
    std::optional<int> byFileExit;
    std::vector<Launch> expected;
  } cases[] = {
      {"no xdg-mime", {}, "", 0, 0, {opener}},
      {"no default viewer", 0, "", 0, 0, {query, opener}},
      {"query fails", 1, "viewer.desktop\n", 0, 0, {query, opener}},
      {"id with a slash", 0, "../viewer.desktop\n", 0, 0, {query, opener}},
      {"gtk-launch fails, gio works", 0, "viewer.desktop\n", 1, 0, {query, byId, byFile}},
      {"no gtk-launch", 0, "viewer.desktop\n", {}, 0, {query, byFile}},
      {"both fail", 0, "viewer.desktop\n", 1, 1, {query, byId, byFile, opener}},
      {"no desktop file", 0, "other.desktop\n", {}, 0, {query, opener}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_ + "/bin");
    tree_.Folder("bin");
    if (c.queryExit) {
      StandIn("xdg-mime", *c.queryExit, c.id);
    }
    if (c.byIdExit) {
      StandIn("gtk-launch", *c.byIdExit);
    }
    if (c.byFileExit) {
      StandIn("gio", *c.byFileExit);
    }
    // xdg-open is always present as the last resort.
    StandIn("xdg-open", 0);
    OpenInTextViewer(path, folder + "/");
    EXPECT_EQ(Launches(), c.expected) << c.meaning;
  }
}

TEST_F(OutsideProgramsTest, FileBrowserGetsAnEncodedUriThenTheFolder) {
  const std::string folder = tree_.Folder("dir, with ä%");
  const std::string path = tree_.File("dir, with ä%/a,b \xff\n'.txt", "x");
  // Every byte outside the unreserved set is percent-encoded and '/' is kept. So ',' gives %2C, '
  // ' gives %20, 'ä' as UTF-8 gives %C3%A4, '%' gives %25, the byte 0xFF gives %FF, a line feed
  // gives %0A and '\'' gives %27.
  const std::string uri = "file://" + root_ + "/dir%2C%20with%20%C3%A4%25/a%2Cb%20%FF%0A%27.txt";
  const Launch busSend{
      "dbus-send",
      folder,
      {"--session", "--dest=org.freedesktop.FileManager1", "--type=method_call", "--print-reply",
       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
       "array:string:" + uri, "string:"}};
  const Launch busCall{"gdbus",
                       folder,
                       {"call", "--session", "--dest", "org.freedesktop.FileManager1",
                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                        "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "''"}};
  const Launch folderOpener{"xdg-open", folder, {folder + "/"}};
  StandIn("xdg-open", 0);

  StandIn("dbus-send", 0);
  ShowInFileBrowser(path, folder + "/");
  EXPECT_EQ(Launches(), std::vector<Launch>({busSend})) << "file manager answers";

  StandIn("dbus-send", 1);
  StandIn("gdbus", 0);
  ShowInFileBrowser(path, folder + "/");
  EXPECT_EQ(Launches(), std::vector<Launch>({busSend, busCall})) << "dbus-send fails";

  StandIn("gdbus", 1);
  ShowInFileBrowser(path, folder + "/");
  EXPECT_EQ(Launches(), std::vector<Launch>({busSend, busCall, folderOpener})) << "no file manager";
}

// Folders named `name`, each inside the one before, below `top`, with one
// file at the bottom. Made and removed through open folders: the path is
// longer than the system opens at once.
class DeepFile {
 public:
  // Each level is made and opened relative to the one before it, so no call is handed more than
  // one name. path_ exists only as a string for the code under test.
  DeepFile(const std::string& top, int depth, const std::string& name, const std::string& file)
      : top_(top), depth_(depth), name_(name), file_(file), path_(top) {
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth; ++level) {
      ::mkdirat(folder, name.c_str(), 0755);
      const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = inner;
      path_ += "/" + name;
    }
    ::close(::openat(folder, file.c_str(), O_WRONLY | O_CREAT, 0644));
    ::close(folder);
    path_ += "/" + file;
  }
  // Descends the same way, unlinks the file, then climbs through ".." and removes each emptied
  // folder from its parent. At depth 25 that is 25 steps down and 25 removals up.
  ~DeepFile() {
    int folder = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth_; ++level) {
      const int inner = ::openat(folder, name_.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = inner;
    }
    ::unlinkat(folder, file_.c_str(), 0);
    for (int level = 0; level < depth_; ++level) {
      const int outer = ::openat(folder, "..", O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = outer;
      ::unlinkat(folder, name_.c_str(), AT_REMOVEDIR);
    }
    ::close(folder);
  }
  // Not copyable, so the tree is removed by one destructor only.
  DeepFile(const DeepFile&) = delete;
  DeepFile& operator=(const DeepFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string top_;
  int depth_;
  std::string name_;
  std::string file_;
  std::string path_;
};

// The walk finds files at any depth; the programs start in the file's folder,
// reached one name at a time, and get the file's name there.
TEST_F(OutsideProgramsTest, APathBeyondTheSystemsLimitOpensByItsName) {
  StandIn("xdg-mime", 0, "viewer.desktop\n");
  StandIn("gtk-launch", 0);
  StandIn("dbus-send", 1);
  StandIn("xdg-open", 0);
  // 25 names of 200 bytes each add 25 × 201 = 5025 bytes to the root. The file name begins with
  // '-' and holds a blank.
  const DeepFile deep(root_, 25, std::string(200, 'd'), "-a b.txt");
  const std::string& path = deep.path();
  ASSERT_GT(path.size(), 5000u);
  const std::string folder = FolderPartOf(path);
  const std::string shownFolder = folder.substr(0, folder.size() - 1);

  OpenResultFile(path);
  // The viewer gets the name relative to its working folder, with "./" in front, so the leading
  // dash cannot pass for an option.
  const std::vector<Launch> opened = {
      {"xdg-mime", shownFolder, {"query", "default", "text/plain"}},
      {"gtk-launch", shownFolder, {"viewer.desktop", "./-a b.txt"}},
  };
  EXPECT_EQ(Launches(), opened);

  ShowResultFolder(path);
  const std::vector<Launch> shown = Launches();
  // dbus-send fails here, so the chain ends at xdg-open of "." in the file's folder. The URI still
  // carries the full path.
  ASSERT_EQ(shown.size(), 2u);
  const std::string uriPath = folder + "-a%20b.txt";
  EXPECT_EQ(shown[0].args.at(6), "array:string:file://" + uriPath) << "the URI names it in full";
  EXPECT_EQ(shown[1], (Launch{"xdg-open", shownFolder, {"."}}));

  // A relative path from a search of the current folder, as deep.
  const std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  // The deep path relative to root_, without the separating slash.
  const std::string relative = path.substr(root_.size() + 1);
  OpenInTextViewer(relative, FolderPartOf(relative));
  const std::vector<Launch> relativeOpened = Launches();
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  EXPECT_EQ(relativeOpened, opened);
}

TEST_F(OutsideProgramsTest, NothingStartsInAMissingFolder) {
  StandIn("xdg-mime", 0, "viewer.desktop\n");
  StandIn("gtk-launch", 0);
  StandIn("xdg-open", 0);
  StandIn("dbus-send", 0);
  // The folder never exists, so no program may be started in it.
  const std::string gone = root_ + "/gone/";
  OpenInTextViewer(gone + "a.txt", gone);
  ShowInFileBrowser(gone + "a.txt", gone);
  EXPECT_EQ(Launches(), std::vector<Launch>());
}

TEST_F(OutsideProgramsTest, ReturnsAtOnceAndLeavesTheProgramAlone) {
  // The viewer stand-in notes its process id and whether it holds an open
  // descriptor of this process, then runs until released. It needs sleep and
  // mv, so the system's folders follow the stand-ins on PATH here.
  const int inherited = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(inherited, 0);
  const std::string release = root_ + "/release";
  const std::string notes = root_ + "/notes";
  ::setenv("PATH", (root_ + "/bin:/usr/bin:/bin").c_str(), 1);
  ::setenv("VARIMO_TEST_FD", std::to_string(inherited).c_str(), 1);
  ::setenv("VARIMO_TEST_NOTES", notes.c_str(), 1);
  ::setenv("VARIMO_TEST_RELEASE", release.c_str(), 1);
  // xdg-mime fails, so the viewer started is the xdg-open script below.
  StandIn("xdg-mime", 1);
  tree_.File("bin/xdg-open", R"sh(#!/bin/sh
if [ -e "/proc/$$/fd/$VARIMO_TEST_FD" ]; then fd=open; else fd=closed; fi
printf '%s %s\n' "$$" "$fd" > "$VARIMO_TEST_NOTES.new"
mv "$VARIMO_TEST_NOTES.new" "$VARIMO_TEST_NOTES"
i=0
while [ ! -e "$VARIMO_TEST_RELEASE" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done
)sh",
             0755);
  const std::string path = tree_.File("a.txt", "x");

  OpenInTextViewer(path, root_ + "/");
  ::close(inherited);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(notes) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int status = 0;
  // A result of 0 means a descendant still lives and none has ended unreaped: the viewer is still
  // waiting for the release.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), 0)
      << "a launched process ended unreaped: the call waited for the viewer or left a zombie";
  pid_t viewer = 0;
  std::string descriptor;
  std::ifstream(notes) >> viewer >> descriptor;
  ASSERT_GT(viewer, 0);
  // A session of its own shows the viewer was detached from this process's session.
  EXPECT_NE(::getsid(viewer), ::getsid(0));
  EXPECT_EQ(descriptor, "closed");
  // Creating the release file ends the viewer's wait loop, which otherwise lasts up to 400 × 0.05
  // s; AllLaunchedEnded then reaps it.
  std::ofstream(release).put('x');
  EXPECT_TRUE(AllLaunchedEnded());
}

}  // namespace
