/*
 * Runs a function on a new POSIX thread with a stack of at least the given size, and joins that
 * thread when the object is destroyed. The function lives in a heap-held handle whose address the
 * thread receives, so moving the object leaves it in place; a failed start drops the handle, and
 * nothing is joined.
 */
#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <utility>

struct Thread::Handle {
  std::function<void()> body;
  pthread_t thread{};
};

namespace {

void* RunBody(void* argument) {
  static_cast<Thread::Handle*>(argument)->body();
  return nullptr;
}

}  // namespace

Thread::Thread(std::size_t stackBytes, std::function<void()> body)
    : handle_(std::make_unique<Handle>()) {
  handle_->body = std::move(body);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    handle_.reset();
    return;
  }
  ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
  if (::pthread_create(&handle_->thread, &attributes, RunBody, handle_.get()) != 0) {
    handle_.reset();
  }
  ::pthread_attr_destroy(&attributes);
}

Thread::Thread(Thread&& other) noexcept = default;

Thread::~Thread() {
  if (handle_) {
    ::pthread_join(handle_->thread, nullptr);
  }
}
