#include "platform/toolkit/worker_thread.h"

#include <atomic>
#include <optional>
#include <utility>

#include "platform/system/thread.h"
#include "platform/toolkit/window_thread.h"
#include "platform/toolkit/worker_wake.h"

namespace {

// What the thread itself holds: it outlives the record when the thread is
// left running.
struct WorkerBody {
  std::function<void()> body;
  std::shared_ptr<WorkerWake> wake;
  std::atomic<bool> ended{false};
  std::atomic<bool> leftRunning{false};
};

void RunWorker(WorkerBody& worker) {
  NoteWorkerBegins(*worker.wake);
  worker.body();
  if (worker.leftRunning.load()) {
    return;  // the window has gone on without it
  }
  // Rows still held by this thread reach the list before anyone learns that
  // the worker has ended.
  HandOverHeldRows();
  worker.ended.store(true, std::memory_order_release);
  WakeForWorkerEnd(*worker.wake);
}

}  // namespace

struct WorkerThread::Handle {
  std::shared_ptr<WorkerBody> worker;
  std::optional<Thread> thread;  // last: waited for before the rest goes
};

WorkerThread::WorkerThread(std::function<void()> body) : handle_(std::make_shared<Handle>()) {
  handle_->worker = std::make_shared<WorkerBody>();
  handle_->worker->body = std::move(body);
  handle_->worker->wake = MakeWorkerWake();
  handle_->thread.emplace(kWorkerStackBytes, [worker = handle_->worker] { RunWorker(*worker); });
  if (!handle_->thread->Started()) {
    handle_.reset();
    return;
  }
  WatchForWorkerEnd(*handle_->worker->wake);
}

// The thread is waited for as the handle goes.
WorkerThread::~WorkerThread() {
  if (handle_) {
    StopWatchingForWorkerEnd(*handle_->worker->wake);
  }
}

bool WorkerThread::Started() const {
  return handle_ != nullptr;
}

bool WorkerThread::HasEnded() const {
  return !handle_ || handle_->worker->ended.load(std::memory_order_acquire);
}

void WorkerThread::LeaveRunning() {
  if (handle_) {
    handle_->worker->leftRunning.store(true);
    StopWatchingForWorkerEnd(*handle_->worker->wake);
    FreeWorkerFromItsCall(*handle_->worker->wake);
    handle_->thread->LeaveRunning();
    handle_.reset();
  }
}
