#pragma once
// How a run goes about its search: the threads beside the worker, the count,
// and the test seams.

#include "search/run_hooks.h"

// A reader per processor, and up to kReadersForAColdDisk once files keep
// waiting for the disk. Measured on a 2-core machine: on a cold disk, eight
// reads in flight took a search of /usr/share from 8.3 s (the worker alone)
// to 2.5-2.8 s, and more readers gained nothing; on a warm cache two were as
// fast or up to 5 % faster than eight, which only take turns on the
// processors.
inline constexpr int kReadersAsNeeded = 0;
inline constexpr int kReadersForAColdDisk = 8;
inline constexpr int kMostReaderThreads = 64;

struct RunOptions {
  // The threads that read and scan files beside the worker during the search
  // pass; with 1 the worker scans each file itself.
  int readerThreads = kReadersAsNeeded;
  // The files are counted only when asked, as the progress's share is all the
  // count is for.
  bool withCount = true;
  // Whether the count runs beside the search pass, on a thread of its own,
  // where it can. Front ends leave it on; tests turn it off to compare with
  // the count run first.
  bool countBeside = true;
  RunHooks hooks;
};
