#include "platform/worker_thread.h"

#include "platform/win32/window.h"

struct WorkerThread::Handle {
  void (*body)();
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI RunWorker(void* argument) {
  auto* handle = static_cast<WorkerThread::Handle*>(argument);
  handle->body();
  // Rows still held by this thread reach the list before anyone can learn
  // that the worker has ended.
  HandOverHeldRows();
  return 0;
}

}  // namespace

WorkerThread::WorkerThread(void (*body)()) : handle_(std::make_unique<Handle>()) {
  handle_->body = body;
  // The size is the reserve; only what the thread touches is committed.
  handle_->thread = CreateThread(nullptr, kWorkerStackBytes, RunWorker, handle_.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle_->thread) {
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
