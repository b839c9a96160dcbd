#include <QCoreApplication>
#include <QEvent>

#include "platform/toolkit/worker_wake.h"

// A posted event ends the event loop's wait; nothing else is needed of Qt.
struct WorkerWake {};

std::shared_ptr<WorkerWake> MakeWorkerWake() {
  return std::make_shared<WorkerWake>();
}

void WatchForWorkerEnd(WorkerWake&) {}

void StopWatchingForWorkerEnd(WorkerWake&) {}

void NoteWorkerBegins(WorkerWake&) {}

void WakeForWorkerEnd(WorkerWake&) {
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

// Linux offers no way to end another thread's blocking call; it ends by itself
// when the call returns.
void FreeWorkerFromItsCall(WorkerWake&) {}
