#include "platform/system/thread.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <utility>

struct Thread::Handle {
  std::function<void()> body;
  pthread_t thread{};
};

namespace {

void* RunBody(void* argument) {
  const std::unique_ptr<std::shared_ptr<Thread::Handle>> held(
      static_cast<std::shared_ptr<Thread::Handle>*>(argument));
  const std::shared_ptr<Thread::Handle> handle = *held;
  handle->body();
  return nullptr;
}

}  // namespace

Thread::Thread(std::size_t stackBytes, std::function<void()> body)
    : handle_(std::make_shared<Handle>()) {
  handle_->body = std::move(body);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    handle_.reset();
    return;
  }
  ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
  auto* held = new std::shared_ptr<Handle>(handle_);
  // The thread takes no signal: Ctrl+C and its like go to the thread that
  // started the program, which waits for them, and never into a call or a
  // thread's start-up of ours (under the 32-bit emulator a signal there
  // made the C library abort the program).
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  if (::pthread_create(&handle_->thread, &attributes, RunBody, held) != 0) {
    delete held;
    handle_.reset();
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attributes);
}

Thread::Thread(Thread&& other) noexcept = default;

void Thread::LeaveRunning() {
  if (handle_) {
    ::pthread_detach(handle_->thread);
    handle_.reset();
  }
}

Thread::~Thread() {
  if (handle_) {
    ::pthread_join(handle_->thread, nullptr);
  }
}
