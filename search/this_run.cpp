#include "search/this_run.h"

static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "the stop request is a one-byte atomic");

namespace {

RunState ProcessRun;
// A plain pointer: a thread_local with a destructor would be registered at
// the thread's first use, which can fail for want of memory.
thread_local RunState* CurrentRun = nullptr;

}  // namespace

RunState& ThisRun() {
  return CurrentRun != nullptr ? *CurrentRun : ProcessRun;
}

WorkingForRun::WorkingForRun(RunState& run) : before_(CurrentRun) {
  CurrentRun = &run;
}

WorkingForRun::~WorkingForRun() {
  CurrentRun = before_;
}
