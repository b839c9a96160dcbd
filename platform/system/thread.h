#pragma once
// A thread of the engine's own with a stack of a given size. The system's
// default (8 MiB of address space on Linux) made eight readers take 64 MiB of
// a process's allowance, and a search under a cap on memory then lost
// folders; the engine's threads need a few KiB.

#include <cstddef>
#include <functional>
#include <memory>

class Thread {
 public:
  // Starts `body` at once on a stack of `stackBytes`. When the system gives no
  // thread, Started answers no and nothing runs.
  Thread(std::size_t stackBytes, std::function<void()> body);
  // Waits for the thread's end.
  ~Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Started() const { return handle_ != nullptr; }
  // Lets the thread run on alone, not waited for: one blocked in a call that
  // may never return. It owns its body and frees it when it ends.
  void LeaveRunning();

  struct Handle;  // the platform's thread record

 private:
  std::shared_ptr<Handle> handle_;  // the thread holds it too while it runs
};
