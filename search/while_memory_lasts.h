#pragma once
// A step of a run that memory may not last for.

#include <new>

#include "search/this_run.h"

// Runs `step`; memory that runs out ends the run as a shortage, which winds
// the rest of it down as a stop does.
template <typename Step>
void WhileMemoryLasts(const Step& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    NoteShortage(Shortage::Memory);
  }
}
