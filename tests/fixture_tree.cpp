/*
 * Builds a folder tree for one test in a new temporary folder and removes it, locked parts
 * included, when the FixtureTree is destroyed. Paths are held as UTF-8 text and turned into
 * std::filesystem paths by FileSystemPath; each maker goes through Path, creates the parent
 * folders, then creates its entry. SnapshotOf and RemoveTree walk entries in ListingOrder and
 * never follow links. The POSIX-only helpers make links, FIFOs, sockets and devices, run code in a
 * forked child, and build FolderChain through open folder descriptors.
 */
#include "tests/fixture_tree.h"

#ifdef _WIN32
#include <windows.h>

#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/system/paths.h"

namespace fs = std::filesystem;

namespace {

// On Windows the UTF-8 form is copied byte for byte into a std::string; elsewhere the native bytes
// are returned unchanged.
std::string TextOf(const fs::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.string();
#endif
}

// Makes everything below `path` removable again (a test may have locked a
// folder or made a file read-only), then removes it; links are never followed.
void RemoveTree(const fs::path& path) {
  std::error_code error;
  // symlink_status describes a link itself, not its target. A path that is missing or cannot be
  // examined is left alone.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) {
    return;
  }
  if (fs::is_directory(status)) {
    // Owner rights are added first so the entries can be listed and removed. Failures land in
    // `error` and do not stop the walk.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    // Entries go first because fs::remove removes only an empty folder.
    for (const std::string& name : ListingOrder(TextOf(path))) {
      RemoveTree(path / FileSystemPath(name));
    }
  } else if (!fs::is_symlink(status)) {
    // Links are skipped, since changing permissions would act on their target.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
  }
  fs::remove(path, error);
}

// Writes one line per entry: path, type and permission numbers, then a link's target, or a
// modification time followed by a file's raw bytes or the folder's entries in turn. A missing path
// writes "gone".
void AppendSnapshot(const fs::path& path, std::ostringstream& out) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  out << TextOf(path);
  if (error || !fs::exists(status)) {
    out << " gone\n";
    return;
  }
  out << " type " << static_cast<int>(status.type()) << " perms "
      << static_cast<int>(status.permissions());
  if (fs::is_symlink(status)) {
    out << " -> " << TextOf(fs::read_symlink(path, error)) << "\n";
    return;
  }
  out << " mtime " << fs::last_write_time(path, error).time_since_epoch().count() << "\n";
  if (fs::is_regular_file(status)) {
    std::ifstream file(path, std::ios::binary);
    out << file.rdbuf() << "\n";
  } else if (fs::is_directory(status)) {
    for (const std::string& name : ListingOrder(TextOf(path))) {
      AppendSnapshot(path / FileSystemPath(name), out);
    }
  }
}

#ifndef _WIN32
// Used as both group and user id by RunUnprivileged.
constexpr uid_t kNobody = 65534;

// Throws with the text of errno, so it must come straight after the call that failed.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
  }
}
#endif

// The seed mixes random_device with the clock. A name that already exists makes create_directory
// return false, and another name is drawn.
fs::path FreshFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const fs::path folder = fs::temp_directory_path() / ("varimo-test-" + std::to_string(random()));
    if (fs::create_directory(folder)) {
      return folder;
    }
  }
}

}  // namespace

fs::path FileSystemPath(const std::string& path) {
#ifdef _WIN32
  const fs::path wide(std::u8string(path.begin(), path.end()));
  // Under "\\?\" a full path may be longer than MAX_PATH and hold names
  // such as "CON".
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    return fs::path(L"\\\\?\\" + fs::path(wide).make_preferred().native());
  }
  return wide;
#else
  return fs::path(path);
#endif
}

FixtureTree::FixtureTree() {
  root_ = TextOf(FreshFolder());
  // Readable for the unprivileged child of RunUnprivileged.
  fs::permissions(FileSystemPath(root_), fs::perms(0755));
}

FixtureTree::~FixtureTree() {
  RemoveTree(FileSystemPath(root_));
}

// On Windows the file is marked sparse before its end is moved to `size`. Elsewhere resize_file
// extends the file and the file system leaves the new range unallocated.
void ResizeSparse(const std::string& path, std::uint64_t size) {
#ifdef _WIN32
  // The C library's resize stops at 2 GiB, and NTFS would allocate the room.
  const HANDLE file = CreateFileW(FileSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("open " + path);
  }
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool resized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  if (!resized) {
    throw std::runtime_error("resize " + path);
  }
#else
  fs::resize_file(path, size);
#endif
}

void AppendToFile(const std::string& path, const std::string& bytes) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(FileSystemPath(path).c_str(), FILE_APPEND_DATA, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  // A failed open, a failed write or a short write all count as failure.
  const bool appended =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  if (!appended) {
    throw std::runtime_error("append to " + path);
  }
#else
  const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  Check(file >= 0, "open " + path);
  // One write call; writing fewer bytes than given is reported as failure.
  const bool appended =
      ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(file);
  Check(appended, "append to " + path);
#endif
}

// Joins root and relative path with the platform separator; for example, "sub/b.txt" becomes root
// + "\sub\b.txt" on Windows.
std::string FixtureTree::Path(const std::string& relative) const {
  return root_ + kPathSeparator + NativeSeparators(relative);
}

std::string NativeSeparators(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', kPathSeparator);
  return relative;
}

// An existing file first gets the owner's write bit, so that the truncating open succeeds on a
// file made read-only earlier. `mode` is applied only after writing, so a read-only mode cannot
// stop the write.
std::string FixtureTree::File(const std::string& relative, const std::string& bytes, mode_t mode) {
  const std::string path = Path(relative);
  const fs::path file = FileSystemPath(path);
  fs::create_directories(file.parent_path());
  if (fs::exists(file)) {
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  }
  {
    // The inner scope closes the stream before the permissions change.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out.good()) {
      throw std::runtime_error("create " + path);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // On Windows a file without the owner's write bit gets the read-only attribute.
  fs::permissions(file, fs::perms(mode));
  return path;
}

// Only the last folder gets `mode`; any parents created on the way keep the defaults.
std::string FixtureTree::Folder(const std::string& relative, mode_t mode) {
  const std::string path = Path(relative);
  fs::create_directories(FileSystemPath(path));
  fs::permissions(FileSystemPath(path), fs::perms(mode));
  return path;
}

// An unreadable or missing folder gives an empty list on both platforms. "." and ".." are removed
// by hand on Windows; directory_iterator never yields them.
std::vector<std::string> ListingOrder(const std::string& folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  // The C library's listing stops at MAX_PATH, even under "\\?\".
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((FileSystemPath(folder) / L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::string name = TextOf(fs::path(entry.cFileName));
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
#else
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(FileSystemPath(folder), error)) {
    names.push_back(TextOf(entry.path().filename()));
  }
#endif
  return names;
}

std::string SnapshotOf(const std::string& root) {
  std::ostringstream out;
  AppendSnapshot(FileSystemPath(root), out);
  return out.str();
}

#ifndef _WIN32
// The target is stored as given, unresolved, so it may point nowhere. An existing path makes the
// call throw.
std::string FixtureTree::Link(const std::string& relative, const std::string& target) {
  const std::string path = Path(relative);
  fs::create_directories(FileSystemPath(path).parent_path());
  Check(::symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
  return path;
}

std::string FixtureTree::Fifo(const std::string& relative) {
  const std::string path = Path(relative);
  fs::create_directories(FileSystemPath(path).parent_path());
  Check(::mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
  return path;
}

// The socket is bound, which creates its file, and then closed; the file stays in the tree. The
// length check leaves room for the terminating NUL.
std::string FixtureTree::Socket(const std::string& relative) {
  const std::string path = Path(relative);
  fs::create_directories(FileSystemPath(path).parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  Check(path.size() < sizeof address.sun_path, "socket path too long");
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  Check(fd >= 0, "socket");
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  Check(bound, "bind " + path);
  return path;
}

bool FixtureTree::EndlessDevice(const std::string& relative) {
  const std::string path = Path(relative);
  fs::create_directories(FileSystemPath(path).parent_path());
  constexpr unsigned kMemoryDevices = 1;
  constexpr unsigned kZero = 5;
  // Answers false on failure instead of throwing.
  return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(kMemoryDevices, kZero)) == 0;
}

// The child leaves through _exit, so it runs no atexit handlers and flushes no streams. Only the
// low eight bits of the exit code reach the parent, and a death by signal 9 reads as 137.
int RunInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Only a root process drops rights. The group goes first, since after setuid the process may
    // no longer change it, and a failed drop exits with 127.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(127);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
// Descends by holding one open folder at a time: mkdirat creates the child (an existing one is
// reused), openat enters it, and the parent is closed. With depth 5 and hitEvery 2, levels 2 and 4
// get a "hit" file; an empty hitText leaves them empty.
FolderChain::FolderChain(const std::string& top, int depth, int hitEvery, const std::string& name,
                         const std::string& hitText)
    : top_(top), depth_(depth), hitEvery_(hitEvery), name_(name) {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth; ++level) {
    ::mkdirat(folder, name.c_str(), 0755);
    const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = child;
    if (level % hitEvery == 0) {
      const int hit = ::openat(folder, "hit", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (!hitText.empty() && ::write(hit, hitText.data(), hitText.size()) < 0) {
        throw std::runtime_error("cannot write a hit of the chain");
      }
      ::close(hit);
    }
  }
  ::close(folder);
}

// Descends to the deepest folder first. On the way back up, each level loses its "hit" (where
// there is none, the unlink simply fails), steps to "..", and removes the emptied child by name.
FolderChain::~FolderChain() {
  int folder = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth_; ++level) {
    const int child = ::openat(folder, name_.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = child;
  }
  for (int level = depth_; level >= 1; --level) {
    ::unlinkat(folder, "hit", 0);
    const int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = parent;
    ::unlinkat(folder, name_.c_str(), AT_REMOVEDIR);
  }
  ::close(folder);
}

// Uses the same level rule as the constructor. With top "/t", name "n", depth 4 and hitEvery 2,
// this gives "/t/n/n/hit" and "/t/n/n/n/n/hit".
std::vector<std::string> FolderChain::HitsBelow(const std::string& top) const {
  std::vector<std::string> hits;
  std::string path = top;
  for (int level = 1; level <= depth_; ++level) {
    path += "/" + name_;
    if (level % hitEvery_ == 0) {
      hits.push_back(path + "/hit");
    }
  }
  return hits;
}

#endif

std::string Utf16File(const std::u16string& text, bool lowByteFirst) {
  std::string bytes;
  // The mark U+FEFF comes first, so low byte first starts with FF FE; 'x' is then written as 78
  // 00, or 00 78 the other way round.
  for (const char16_t unit : u"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += lowByteFirst ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}
