#include <pthread.h>

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "platform/qt/window.h"
#include "platform/worker_thread.h"

struct WorkerThread::Handle {
  void (*body)();
  pthread_t thread{};
  std::atomic<bool> ended{false};
};

namespace {

void* RunWorker(void* argument) {
  auto* handle = static_cast<WorkerThread::Handle*>(argument);
  handle->body();
  // Rows still held by this thread reach the list before anyone learns that
  // the worker has ended.
  HandOverHeldRows();
  handle->ended.store(true, std::memory_order_release);
  // A wait for the worker's end sleeps in the event loop; a posted event wakes
  // it now instead of at its next time-out.
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(void (*body)()) : handle_(std::make_unique<Handle>()) {
  handle_->body = body;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    handle_.reset();
    return;
  }
  pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  if (pthread_create(&handle_->thread, &attributes, RunWorker, handle_.get()) != 0) {
    handle_.reset();
  }
  pthread_attr_destroy(&attributes);
}

WorkerThread::~WorkerThread() {
  if (handle_) {
    pthread_join(handle_->thread, nullptr);
  }
}

bool WorkerThread::Started() const {
  return handle_ != nullptr;
}

bool WorkerThread::HasEnded() const {
  return !handle_ || handle_->ended.load(std::memory_order_acquire);
}
