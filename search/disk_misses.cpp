#include "search/disk_misses.h"

#include "search/reader_budget.h"

bool DiskMisses::NoteCloseToLast(std::uint64_t number) {
  // Readers finish out of turn, so the last miss may lie after this one.
  const std::uint64_t apart = number > last_ ? number - last_ : last_ - number;
  last_ = number;
  return apart <= kMostFilesPerWake;
}

bool CacheFirstReaders::NoteMiss(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  return misses_.NoteCloseToLast(number) && tryCacheFirst_.load();
}
