#pragma once
// The one background thread of the desktop program. It starts at once; when it
// has ended, the window thread is woken so that a wait for it ends promptly.

#include <cstddef>
#include <functional>
#include <memory>

// The worker's stack. Its deepest call, a window call from the walk, took
// 16 KiB (measured with a stack filled beforehand, over the window's tests);
// the rest is margin, and a sanitizer's larger frames. The system's default,
// 8 MiB of address space on Linux, counted against a cap on memory.
inline constexpr std::size_t kWorkerStackBytes = 256 * 1024;

class WorkerThread {
 public:
  // Runs body on a new thread. When the platform cannot create one, there is
  // no worker, and HasEnded answers yes at once.
  explicit WorkerThread(std::function<void()> body);
  // Call only once HasEnded has answered yes, or after LeaveRunning; it then
  // takes a moment at most.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool Started() const;
  // Never waits.
  bool HasEnded() const;
  // Lets the thread run on alone, held in a call that may never return: it
  // ends by itself, calling on the window no more, and nothing waits for it.
  // HasEnded answers yes from then on.
  void LeaveRunning();

  struct Handle;  // the platform's thread record

 private:
  std::shared_ptr<Handle> handle_;
};
