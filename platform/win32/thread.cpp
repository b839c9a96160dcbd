/*
 * Runs a body on a new Win32 thread with the given stack reserve. The body sits in a heap record
 * whose address the thread keeps, so moving a Thread leaves it in place, and the destructor waits
 * for the thread before that record goes.
 */
#include "platform/thread.h"

#include <windows.h>

#include <utility>

struct Thread::Handle {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI RunBody(void* argument) {
  static_cast<Thread::Handle*>(argument)->body();
  return 0;
}

}  // namespace

Thread::Thread(std::size_t stackBytes, std::function<void()> body)
    : handle_(std::make_unique<Handle>()) {
  handle_->body = std::move(body);
  // The size is the reserve; only what the thread touches is committed.
  handle_->thread = CreateThread(nullptr, stackBytes, RunBody, handle_.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle_->thread) {
    // With no thread the record is dropped, so the destructor has nothing to wait for or close.
    handle_.reset();
  }
}

Thread::Thread(Thread&& other) noexcept = default;

Thread::~Thread() {
  if (handle_) {
    WaitForSingleObject(handle_->thread, INFINITE);
    CloseHandle(handle_->thread);
  }
}
