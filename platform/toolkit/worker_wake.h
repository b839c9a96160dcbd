#pragma once
// Each toolkit's part of the worker thread, whose start, end and let-go are
// written once (platform/toolkit/worker_thread.cpp): how the worker's end
// wakes the window thread's wait in WaitEvent at once rather than at its next
// time-out, and what a let-go may do for a thread held in a call.

#include <memory>

struct WorkerWake;

// Window thread, before the worker starts.
std::shared_ptr<WorkerWake> MakeWorkerWake();
// Window thread, once the worker runs: from then on its end wakes the wait,
// also where it ended before this call.
void WatchForWorkerEnd(WorkerWake& wake);
// Window thread, once the worker has been waited for or let go.
void StopWatchingForWorkerEnd(WorkerWake& wake);
// On the worker, first thing.
void NoteWorkerBegins(WorkerWake& wake);
// On the worker, once its rows have reached the window and it counts as ended.
void WakeForWorkerEnd(WorkerWake& wake);
// Window thread, as the worker is let go.
void FreeWorkerFromItsCall(WorkerWake& wake);
