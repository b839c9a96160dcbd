#pragma once
// What a FolderListing holds on POSIX: the open folder and the records of its
// entries as the kernel last handed them over. Listing by hand rather than
// through the C library's DIR saves three calls per folder (its own fstat, and
// two fcntl to check and set the descriptor's flags, which the open already
// chose).

#include <dirent.h>
#include <fcntl.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/system/folder_listing.h"

// "." and "..", which every listing names and no walk enters.
inline bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// Room for the records of one read: 32 KiB, as the C library takes. Most
// folders fit in far less (under 8 KiB for 99 in 100 of /usr/share), but a
// folder of a million entries listed 3 to 5 % slower with 4 or 8 KiB and no
// faster with 64 KiB; at most 64 listings are open, 2 MiB in all. A record
// of the longest name takes 280 bytes.
inline constexpr std::size_t kRecordBytes = 32 * 1024;

struct FolderListing::State {
  int fd = -1;
  // A copy of the descriptor for the entries held beyond the listing's life,
  // made for the first of them.
  std::shared_ptr<const HeldEntry::Hold> shared;
  std::size_t filled = 0;  // bytes of records that the last read handed over
  std::size_t next = 0;    // where the record after the current entry starts
  const dirent64* current = nullptr;
  alignas(dirent64) char records[kRecordBytes];
};

struct HeldEntry::Hold {
  explicit Hold(int descriptor) : folder(descriptor) {}
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  int folder;
};

// Takes over `fd`, an open folder, or keeps the reason why there is none.
FolderListing ListingOfOpenFolder(int fd);
// The records of one read of the folder into `state`, from its first. No at
// the end, with `error` 0, or on an error, which `error` then tells.
bool ReadRecords(FolderListing::State& state, int& error);
