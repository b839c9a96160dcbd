/*
 * Runs a body on a Win32 thread. The Thread object and the running thread share one Handle through
 * shared_ptr, so the Handle outlives whichever lets go first. The destructor waits for the thread
 * unless LeaveRunning gave it up. A failed start, or a moved-from Thread, leaves handle_ empty, so
 * both then do nothing.
 */
#include "platform/system/thread.h"

#include <windows.h>

#include <memory>
#include <utility>

struct Thread::Handle {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI RunBody(void* argument) {
  // The thread takes over the heap shared_ptr made for it and frees it when it returns, so its
  // copy keeps body alive even after LeaveRunning.
  const std::unique_ptr<std::shared_ptr<Thread::Handle>> held(
      static_cast<std::shared_ptr<Thread::Handle>*>(argument));
  const std::shared_ptr<Thread::Handle> handle = *held;
  handle->body();
  return 0;
}

}  // namespace

Thread::Thread(std::size_t stackBytes, std::function<void()> body)
    : handle_(std::make_shared<Handle>()) {
  handle_->body = std::move(body);
  // The size is the reserve; only what the thread touches is committed.
  auto* held = new std::shared_ptr<Handle>(handle_);
  handle_->thread =
      CreateThread(nullptr, stackBytes, RunBody, held, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle_->thread) {
    delete held;
    handle_.reset();
  }
}

Thread::Thread(Thread&& other) noexcept = default;

void Thread::LeaveRunning() {
  if (handle_) {
    CloseHandle(handle_->thread);
    handle_.reset();
  }
}

Thread::~Thread() {
  if (handle_) {
    // Waits for the body to return before the handle is closed.
    WaitForSingleObject(handle_->thread, INFINITE);
    CloseHandle(handle_->thread);
  }
}
