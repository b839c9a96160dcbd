#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/outside_programs.h"
#include "platform/system/paths.h"

extern char** environ;

namespace {

// Where programs are looked for when PATH is unset or empty.
constexpr char kDefaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";
// The exit code of a child that found none of its program's files to run.
constexpr int kProgramMissing = 127;
// A desktop-file id, and the full path of its file.
constexpr std::size_t kDesktopIdSize = 256;
constexpr std::size_t kDesktopFileSize = 4096;

// One outside program and its argument vector, made ready before any fork:
// the code that runs in the forked children must not allocate.
struct Program {
  std::vector<std::string> files;  // where its name may be found, in PATH order
  std::vector<std::string> args;
  std::vector<char*> argv;  // points into args; made by PointArgv in its final place
};

// The absolute folders of a ":"-list. Relative ones are passed over: the
// launch runs in the result's folder, and they would pick programs from there.
std::vector<std::string> AbsoluteFolders(const char* list, const char* fallback) {
  const std::string text = list != nullptr && *list != '\0' ? list : fallback;
  std::vector<std::string> folders;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    std::string::size_type end = text.find(':', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start && text[start] == '/') {
      folders.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return folders;
}

Program MakeProgram(std::vector<std::string> args) {
  Program program;
  for (const std::string& folder : AbsoluteFolders(std::getenv("PATH"), kDefaultSearchPath)) {
    program.files.push_back(JoinPath(folder, args.front()));
  }
  program.args = std::move(args);
  return program;
}

void PointArgv(Program& program) {
  for (std::string& arg : program.args) {
    program.argv.push_back(arg.data());
  }
  program.argv.push_back(nullptr);
}

// The folders where desktop files live, each ending in "/applications/".
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> dataFolders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome != nullptr && *dataHome == '/') {
    dataFolders.push_back(dataHome);
  } else if (home != nullptr && *home == '/') {
    dataFolders.push_back(JoinPath(home, ".local/share"));
  }
  for (const std::string& folder :
       AbsoluteFolders(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
    dataFolders.push_back(folder);
  }
  std::vector<std::string> folders;
  for (const std::string& folder : dataFolders) {
    folders.push_back(JoinPath(folder, "applications/"));
  }
  return folders;
}

// A relative path names its file from this process's current folder; the
// program runs in the file's folder, so it gets the path made absolute. That
// also keeps a name like "-x" or "http:x" from passing for an option or a URL.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : JoinPath(current.string(), path);
}

std::string FolderOf(const std::string& absolutePath) {
  return absolutePath.substr(0, absolutePath.rfind('/') + 1);
}

// The system opens no path of PATH_MAX bytes or more at once, though the walk
// finds files below any depth.
bool TooLongToOpen(const std::string& path) {
  return path.size() >= PATH_MAX;
}

// What the programs are given for the file: its absolute path; or, where that
// is too long to open, its name in the working folder that they start in,
// which must then be the file's folder. Empty when neither serves.
std::string FileForPrograms(const std::string& absolutePath, const std::string& path,
                            const std::string& workingFolder) {
  if (!TooLongToOpen(absolutePath)) {
    return absolutePath;
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  if (workingFolder.empty() || path != workingFolder + name || name.empty()) {
    return {};
  }
  // "./" keeps a name like "-x" from passing for an option.
  return "./" + name;
}

// A folder is opened by its path where that fits the system's limit, else one
// name at a time from the root or the current folder.
int OpenFolder(const std::string& folder) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  if (!TooLongToOpen(folder)) {
    return ::open(folder.c_str(), kFlags);
  }
  int opened = ::open(folder.front() == '/' ? "/" : ".", kFlags);
  std::string::size_type start = 0;
  while (opened >= 0 && start < folder.size()) {
    std::string::size_type end = folder.find('/', start);
    if (end == std::string::npos) {
      end = folder.size();
    }
    if (end > start) {
      const int inner = ::openat(opened, folder.substr(start, end - start).c_str(), kFlags);
      ::close(opened);
      opened = inner;
    }
    start = end + 1;
  }
  return opened;
}

// A file URI in which every byte but the unreserved ones and "/" is
// percent-encoded: a comma would split the D-Bus argument list, and D-Bus
// strings must be UTF-8 while a path may hold any bytes.
bool KeptInUri(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
         byte == '/';
}

std::string FileUri(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char byte : absolutePath) {
    if (KeptInUri(byte)) {
      uri.push_back(static_cast<char>(byte));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri;
}

// The working folder, opened before anything is started: a folder that is
// gone stops the launch, as the platform's own start would fail in it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder)
      : fd_(folder.empty() ? kInherit : OpenFolder(folder)) {}
  ~WorkingFolder() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  bool usable() const { return fd_ != kFailed; }
  int fd() const { return fd_; }

 private:
  static constexpr int kInherit = -2;
  static constexpr int kFailed = -1;
  int fd_;
};

// From here on the code runs in forked children of a process that may have
// other threads: async-signal-safe calls only, no allocation.

[[noreturn]] void ExecProgram(const Program& program) {
  for (const std::string& file : program.files) {
    ::execve(file.c_str(), program.argv.data(), environ);
  }
  ::_exit(kProgramMissing);
}

bool ExitedWithZero(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the program to its end with its output going to outputFd; true when it
// exits with 0.
bool RunSucceeds(const Program& program, int outputFd) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outputFd, STDOUT_FILENO);
    ExecProgram(program);
  }
  return child > 0 && ExitedWithZero(child);
}

// The program's output as a NUL-terminated text; false when the program
// fails or says more than fits.
bool CaptureOutput(const Program& program, char* buffer, std::size_t size) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ExecProgram(program);
  }
  ::close(ends[1]);
  std::size_t length = 0;
  bool fits = true;
  char spill[256];
  for (;;) {
    // Past the buffer's end the rest is read and dropped, so the program
    // never blocks on a full pipe.
    const bool room = length + 1 < size;
    const ssize_t got =
        ::read(ends[0], room ? buffer + length : spill, room ? size - 1 - length : sizeof spill);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    if (room) {
      length += static_cast<std::size_t>(got);
    } else {
      fits = false;
    }
  }
  ::close(ends[0]);
  buffer[length] = '\0';
  return child > 0 && ExitedWithZero(child) && fits;
}

// Joins two texts into buffer; false when they do not fit.
bool JoinInto(char* buffer, std::size_t size, const char* first, const char* second) {
  const std::size_t firstLength = std::strlen(first);
  const std::size_t secondLength = std::strlen(second);
  if (firstLength + secondLength >= size) {
    return false;
  }
  std::memcpy(buffer, first, firstLength);
  std::memcpy(buffer + firstLength, second, secondLength + 1);
  return true;
}

// The child that starts the programs: in the working folder, reading nothing
// from this process's input, with no descriptor of it open and the signal
// handling a freshly started program expects.
void PrepareLaunchProcess(int folderFd) {
  if (folderFd >= 0 && ::fchdir(folderFd) != 0) {
    ::_exit(1);
  }
  const int nothing = ::open("/dev/null", O_RDWR);
  if (nothing > STDIN_FILENO) {
    ::dup2(nothing, STDIN_FILENO);
  }
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
}

// Runs `chain` in a grandchild in a session of its own, so that it outlives
// this process and no signal of its terminal reaches it. The child in between
// ends at once and is reaped here; the grandchild passes to init: no zombie,
// and this thread never waits for the programs.
template <typename Chain>
void StartDetached(const WorkingFolder& folder, const Chain& chain) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      PrepareLaunchProcess(folder.fd());
      chain();
    }
    ::_exit(0);
  }
  if (child > 0) {
    ExitedWithZero(child);
  }
}

struct ViewerLaunch {
  Program query;         // xdg-mime: the desktop-file id of the default text viewer
  Program launchById;    // gtk-launch ID path
  Program launchByFile;  // gio launch FILE path
  Program opener;        // xdg-open path
  std::vector<std::string> applicationFolders;
  char desktopId[kDesktopIdSize] = {};
  char desktopFile[kDesktopFileSize] = {};
};

// Cuts the id at the end of its line; an id names a file in a folder of
// desktop files, so it holds no "/".
bool TakeDesktopId(char* id) {
  id[std::strcspn(id, "\r\n\t ")] = '\0';
  return id[0] != '\0' && std::strchr(id, '/') == nullptr;
}

bool FindDesktopFile(ViewerLaunch& launch) {
  for (const std::string& folder : launch.applicationFolders) {
    if (JoinInto(launch.desktopFile, sizeof launch.desktopFile, folder.c_str(), launch.desktopId) &&
        ::access(launch.desktopFile, F_OK) == 0) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void RunViewerChain(ViewerLaunch& launch) {
  if (CaptureOutput(launch.query, launch.desktopId, sizeof launch.desktopId) &&
      TakeDesktopId(launch.desktopId)) {
    if (RunSucceeds(launch.launchById, STDOUT_FILENO) ||
        (FindDesktopFile(launch) && RunSucceeds(launch.launchByFile, STDOUT_FILENO))) {
      ::_exit(0);
    }
  }
  ExecProgram(launch.opener);
}

struct BrowserLaunch {
  Program busSend;       // dbus-send: ShowItems
  Program busCall;       // gdbus: the same call
  Program folderOpener;  // xdg-open folder
};

[[noreturn]] void RunBrowserChain(const BrowserLaunch& launch) {
  // The replies would only clutter this process's output.
  const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (RunSucceeds(launch.busSend, nothing) || RunSucceeds(launch.busCall, nothing)) {
    ::_exit(0);
  }
  ExecProgram(launch.folderOpener);
}

constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerObject[] = "/org/freedesktop/FileManager1";
constexpr char kShowItems[] = "org.freedesktop.FileManager1.ShowItems";

}  // namespace

void OpenInTextViewer(const std::string& path, const std::string& workingFolder) {
  const std::string file = FileForPrograms(AbsolutePath(path), path, workingFolder);
  const WorkingFolder folder(workingFolder);
  if (file.empty() || !folder.usable()) {
    return;
  }
  ViewerLaunch launch;
  launch.query = MakeProgram({"xdg-mime", "query", "default", "text/plain"});
  launch.launchById = MakeProgram({"gtk-launch", "", file});
  launch.launchByFile = MakeProgram({"gio", "launch", "", file});
  launch.opener = MakeProgram({"xdg-open", file});
  launch.applicationFolders = ApplicationFolders();
  for (Program* program :
       {&launch.query, &launch.launchById, &launch.launchByFile, &launch.opener}) {
    PointArgv(*program);
  }
  launch.launchById.argv[1] = launch.desktopId;
  launch.launchByFile.argv[2] = launch.desktopFile;
  StartDetached(folder, [&launch] { RunViewerChain(launch); });
}

void ShowInFileBrowser(const std::string& path, const std::string& workingFolder) {
  const std::string absolutePath = AbsolutePath(path);
  const std::string file = FileForPrograms(absolutePath, path, workingFolder);
  const WorkingFolder folder(workingFolder);
  if (file.empty() || !folder.usable()) {
    return;
  }
  // A URI is no path to open, so it names the file in full, whatever its length.
  const std::string uri = FileUri(absolutePath);
  BrowserLaunch launch;
  launch.busSend = MakeProgram(
      {"dbus-send", "--session", std::string("--dest=") + kFileManagerService, "--type=method_call",
       "--print-reply", kFileManagerObject, kShowItems, "array:string:" + uri, "string:"});
  launch.busCall =
      MakeProgram({"gdbus", "call", "--session", "--dest", kFileManagerService, "--object-path",
                   kFileManagerObject, "--method", kShowItems, "['" + uri + "']", "''"});
  // A file given by its name alone lies in the working folder: ".".
  launch.folderOpener = MakeProgram({"xdg-open", file == absolutePath ? FolderOf(file) : "."});
  for (Program* program : {&launch.busSend, &launch.busCall, &launch.folderOpener}) {
    PointArgv(*program);
  }
  StartDetached(folder, [&launch] { RunBrowserChain(launch); });
}
