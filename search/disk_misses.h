#pragma once
// Files that had to wait for the disk. Now and then a page of a warm tree is
// read from the disk again; files that keep missing mean a cold one, where
// more reads in flight pay, and the pool starts the rest of its readers.

#include <atomic>
#include <cstdint>
#include <mutex>

class DiskMisses {
 public:
  // Notes that file `number` missed; yes when the last miss was close by.
  bool NoteCloseToLast(std::uint64_t number);

 private:
  std::uint64_t last_ = UINT64_MAX / 2;  // at first, as if long ago
};

// Readers that first read only what is in memory, to tell the worker when
// files must wait for the disk and more readers would pay. Shared by the
// readers and the worker.
class CacheFirstReaders {
 public:
  bool TryCacheFirst() const { return tryCacheFirst_.load(); }
  // From now on readers read only what is in memory first.
  void Start() { tryCacheFirst_ = true; }
  // A reader's file `number` had to wait for the disk: yes when it missed
  // close to another while readers still try the cache first, which asks for
  // every reader.
  bool NoteMiss(std::uint64_t number);
  // Every reader is asked for: from now on readers read as usual.
  void Stop() { tryCacheFirst_ = false; }

 private:
  std::atomic<bool> tryCacheFirst_{false};
  std::mutex mutex_;
  DiskMisses misses_;  // guarded, by the files' numbers
};
