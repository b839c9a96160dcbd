#pragma once
// The run that the calling thread works for, so that code deep in a walk or a
// scan can ask whether its own run is stopping without each call carrying it.

#include "search/run_state.h"
#include "search/shortage.h"

// The one it was given, else the process's own (a part of the engine driven
// on its own, by a test).
RunState& ThisRun();

// While it lives, the calling thread works for `run`; then again for the run
// it worked for before.
class WorkingForRun {
 public:
  explicit WorkingForRun(RunState& run);
  ~WorkingForRun();
  WorkingForRun(const WorkingForRun&) = delete;
  WorkingForRun& operator=(const WorkingForRun&) = delete;

 private:
  RunState* before_;
};

inline bool IsStopRequested() {
  return ThisRun().Stopping();
}

// From any thread of the run: the run winds down and ends as incomplete.
inline void NoteShortage(Shortage what) {
  ThisRun().NoteShortage(what);
}
