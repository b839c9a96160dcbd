#include <atomic>

#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/worker_wake.h"

struct WorkerWake {
  // Set as the worker ends; it stays set, so a wait that begins later still
  // wakes.
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The worker's own thread handle, taken by the worker as it begins: before
  // that it holds no call to cancel.
  std::atomic<HANDLE> thread{nullptr};

  WorkerWake() = default;
  WorkerWake(const WorkerWake&) = delete;
  WorkerWake& operator=(const WorkerWake&) = delete;
  ~WorkerWake() {
    if (ended) {
      CloseHandle(ended);
    }
    if (HANDLE own = thread.load()) {
      CloseHandle(own);
    }
  }
};

std::shared_ptr<WorkerWake> MakeWorkerWake() {
  return std::make_shared<WorkerWake>();
}

void WatchForWorkerEnd(WorkerWake& wake) {
  if (wake.ended) {
    WakeWhenSignalled(wake.ended);
  }
}

void StopWatchingForWorkerEnd(WorkerWake& wake) {
  StopWakingFor(wake.ended);
}

void NoteWorkerBegins(WorkerWake& wake) {
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    wake.thread.store(own);
  }
}

void WakeForWorkerEnd(WorkerWake& wake) {
  if (wake.ended) {
    SetEvent(wake.ended);
  }
}

void FreeWorkerFromItsCall(WorkerWake& wake) {
  // A read or open that the system can cancel ends now, and the thread
  // with it; one it cannot (a share's redirector may not) returns in time.
  if (HANDLE own = wake.thread.load()) {
    CancelSynchronousIo(own);
  }
}
