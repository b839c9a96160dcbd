#include "platform/toolkit/worker_thread.h"

#include <atomic>
#include <memory>
#include <utility>

#include "platform/toolkit/win32/window.h"

struct WorkerThread::Handle {
  std::function<void()> body;
  std::atomic<bool> leftRunning{false};
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI RunWorker(void* argument) {
  // The thread's own hold on its record, which outlives the window's when the
  // thread is left running.
  const std::unique_ptr<std::shared_ptr<WorkerThread::Handle>> held(
      static_cast<std::shared_ptr<WorkerThread::Handle>*>(argument));
  const std::shared_ptr<WorkerThread::Handle> handle = *held;
  handle->body();
  if (!handle->leftRunning.load()) {
    // Rows still held by this thread reach the list before anyone can learn
    // that the worker has ended.
    HandOverHeldRows();
  }
  return 0;
}

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body) : handle_(std::make_shared<Handle>()) {
  handle_->body = std::move(body);
  auto* held = new std::shared_ptr<Handle>(handle_);
  // The size is the reserve; only what the thread touches is committed.
  handle_->thread = CreateThread(nullptr, kWorkerStackBytes, RunWorker, held,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle_->thread) {
    delete held;
    handle_.reset();
    return;
  }
  // A wait for the worker's end sleeps in the window's message wait; the
  // thread's end wakes it at once instead of at its next time-out.
  WakeWhenSignalled(handle_->thread);
}

WorkerThread::~WorkerThread() {
  if (handle_) {
    StopWakingFor(handle_->thread);
    WaitForSingleObject(handle_->thread, INFINITE);
    CloseHandle(handle_->thread);
  }
}

bool WorkerThread::Started() const {
  return handle_ != nullptr;
}

bool WorkerThread::HasEnded() const {
  return !handle_ || WaitForSingleObject(handle_->thread, 0) == WAIT_OBJECT_0;
}

void WorkerThread::LeaveRunning() {
  if (handle_) {
    handle_->leftRunning.store(true);
    StopWakingFor(handle_->thread);
    // A read or open that the system can cancel ends now, and the thread
    // with it; one it cannot (a share's redirector may not) returns in time.
    CancelSynchronousIo(handle_->thread);
    CloseHandle(handle_->thread);
    handle_.reset();
  }
}
