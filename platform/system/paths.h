#pragma once
// How paths are put together: the separator, joining a folder and a name, and
// the one trailing separator that a root folder text may lose.

#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Windows takes a slash for a backslash; elsewhere a backslash is a byte of a name.
inline constexpr char kFolderSeparators[] = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr char kFolderSeparators[] = "/";
#endif

// An empty folder stands for the current folder, so its entries keep their bare
// names; joining them under a separator would name files under the root instead.
inline void AppendToPath(std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() != kPathSeparator) {
    folder.push_back(kPathSeparator);
  }
  folder.append(name);
}

inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  AppendToPath(path, name);
  return path;
}

// The folder text without one trailing separator; on POSIX "/" itself stays,
// or the whole file system would turn into the current folder.
std::string WithoutTrailingSeparator(std::string_view folder);
