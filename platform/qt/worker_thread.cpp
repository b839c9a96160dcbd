#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <optional>

#include "platform/qt/window.h"
#include "platform/thread.h"
#include "platform/worker_thread.h"

struct WorkerThread::Handle {
  void (*body)();
  std::atomic<bool> ended{false};
  std::optional<Thread> thread;  // last: waited for before the rest goes
};

namespace {

void RunWorker(WorkerThread::Handle* handle) {
  handle->body();
  // Rows still held by this thread reach the list before anyone learns that
  // the worker has ended.
  HandOverHeldRows();
  handle->ended.store(true, std::memory_order_release);
  // A wait for the worker's end sleeps in the event loop; a posted event wakes
  // it now instead of at its next time-out.
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

}  // namespace

WorkerThread::WorkerThread(void (*body)()) : handle_(std::make_unique<Handle>()) {
  handle_->body = body;
  handle_->thread.emplace(kWorkerStackBytes, [handle = handle_.get()] { RunWorker(handle); });
  if (!handle_->thread->Started()) {
    handle_.reset();
  }
}

// The thread is waited for as the handle goes.
WorkerThread::~WorkerThread() = default;

bool WorkerThread::Started() const {
  return handle_ != nullptr;
}

bool WorkerThread::HasEnded() const {
  return !handle_ || handle_->ended.load(std::memory_order_acquire);
}
