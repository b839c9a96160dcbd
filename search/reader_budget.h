#pragma once
// How many readers, files in flight and files per batch a pool of readers
// uses, from the readers asked for and the handles that the process may open
// beside the walk's. Each file in flight holds one handle, its folder's or
// its own, and each reader one more while it opens the next; a reader's batch
// holds its files open, as many again until they are closed, and the batch
// itself one handle. Where handles are few, fewer readers, files in flight
// and smaller batches are used, or no reader at all.

#include <cstddef>
#include <cstdint>

// A reader opens and first reads this many files together where the system
// takes them in a batch: with 32 the calls into the kernel per file fall from
// four to a tenth, and more gained nothing measurable on /usr/share.
inline constexpr std::size_t kMostFilesPerBatch = 32;
// An idle reader is woken for a batch of files, and a worker waiting for
// room when as many places are free: one wake-up per file cost more than
// the readers' idle moments.
inline constexpr std::uint64_t kMostFilesPerWake = 64;

struct ReaderBudget {
  int readers = 0;  // none: too few handles, the worker scans alone
  std::size_t filesInFlight = 0;
  std::size_t filesPerBatch = 1;  // 1: no batches
  std::uint64_t filesPerWake = 1;
  // Files open at once that the process makes room for before readers start:
  // the folders held for the files in flight, the files the readers have
  // open and the walk's own listings.
  int openFiles = 0;
};

// For `readers` asked for and `handleRoom` handles beside the walk's
// (SIZE_MAX where the system sets no small limit).
ReaderBudget ReaderBudgetFor(int readers, std::size_t handleRoom);
// The most handles that a pool of `readers` holds at once, where handles are
// plenty.
std::size_t MostHandlesOfReaders(int readers);
