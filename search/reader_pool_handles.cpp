// The handles of the pool: a file that found none left is opened again once
// the files in flight have let theirs go, on the walk or on the worker.

#include "search/reader_pool.h"
#include "search/this_run.h"

bool ReaderPool::WaitForAll() {
  bool any = false;
  while (!handBack_.WaitUntilAllPassedOn(any)) {
    StartEveryReader();
  }
  return any;
}

bool ReaderPool::OpenOnTheWalk(ReadOnlyFile& file, const FolderListing& listing) {
  if (file.OpenEntry(listing) ||
      (file.RanOutOfHandles() && WaitForAll() && file.OpenEntry(listing))) {
    return true;
  }
  // Every handle of the pool is free, and still none is left.
  if (file.RanOutOfHandles()) {
    NoteShortage(Shortage::FileHandles);
  } else if (file.RanOutOfMemory()) {
    NoteShortage(Shortage::Memory);
  }
  return false;
}

std::int64_t ReaderPool::ScanAgainOnTheWorker(FileInFlight& head) {
  // The files in flight now; the walk may hand more over meanwhile, which
  // hold their folders' handles: they wait for a place behind these.
  const std::uint64_t inFlight = handBack_.InFlight();
  WaitUntilScanned(inFlight);
  std::int64_t lineNumber = 0;
  // Every other file in flight has let its handle go; what can still hold
  // the last one are the folders of files behind it that wait here too.
  const bool opened = !IsStopRequested() &&
                      (head.Reopen() || (head.file.RanOutOfHandles() &&
                                         handBack_.LetLaterRetriesGo(inFlight) && head.Reopen()));
  if (opened) {
    lineNumber = ScannerOf(workerScanner_, terms_).FirstMatchingLine(head.file);
    head.file.Close();
  } else if (!IsStopRequested() && (head.file.RanOutOfHandles() || head.lostItsHold)) {
    // No handle of the pool's is left to free, or the path without its
    // folder's hold did not open (it may be longer than the system resolves
    // at once): the file was not searched, and the run must not look whole.
    NoteShortage(Shortage::FileHandles);
  } else if (!IsStopRequested() && head.file.RanOutOfMemory()) {
    NoteShortage(Shortage::Memory);
  }
  head.entry.LetGo();
  return lineNumber;
}
