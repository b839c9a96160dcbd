#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "platform/toolkit/qt/window.h"
#include "platform/system/thread.h"
#include "platform/toolkit/worker_thread.h"

namespace {

// What the thread itself holds: it outlives the record when the thread is
// left running.
struct WorkerBody {
  std::function<void()> body;
  std::atomic<bool> ended{false};
  std::atomic<bool> leftRunning{false};
};

void RunWorker(WorkerBody& worker) {
  worker.body();
  if (worker.leftRunning.load()) {
    return;  // the window has gone on without it
  }
  // Rows still held by this thread reach the list before anyone learns that
  // the worker has ended.
  HandOverHeldRows();
  worker.ended.store(true, std::memory_order_release);
  // A wait for the worker's end sleeps in the event loop; a posted event wakes
  // it now instead of at its next time-out.
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

}  // namespace

struct WorkerThread::Handle {
  std::shared_ptr<WorkerBody> worker;
  std::optional<Thread> thread;  // last: waited for before the rest goes
};

WorkerThread::WorkerThread(std::function<void()> body) : handle_(std::make_shared<Handle>()) {
  handle_->worker = std::make_shared<WorkerBody>();
  handle_->worker->body = std::move(body);
  handle_->thread.emplace(kWorkerStackBytes, [worker = handle_->worker] { RunWorker(*worker); });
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
  return !handle_ || handle_->worker->ended.load(std::memory_order_acquire);
}

void WorkerThread::LeaveRunning() {
  if (handle_) {
    handle_->worker->leftRunning.store(true);
    handle_->thread->LeaveRunning();
    handle_.reset();
  }
}
