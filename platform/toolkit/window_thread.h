#pragma once
// Window operations called from the search worker are carried out on the
// window thread while the worker waits. Each window toolkit supplies the three
// functions; the rule built on them is the same for every toolkit.

#include <functional>
#include <type_traits>

bool IsWindowThread();
// Runs `operation` on the window thread; another thread waits until it is done.
void CallOnWindowThread(const std::function<void()>& operation);
// Hands the rows that this thread has added and the window has not yet got to
// the window thread. A worker thread calls it before it ends.
void HandOverHeldRows();

// Carries a window operation out on the window thread. Rows held back by the
// calling thread go first, so the window sees every call in the order made.
template <typename Operation>
auto OnWindowThread(Operation operation) -> decltype(operation()) {
  if (IsWindowThread()) {
    return operation();
  }
  HandOverHeldRows();
  using Result = decltype(operation());
  if constexpr (std::is_void_v<Result>) {
    CallOnWindowThread(operation);
  } else {
    Result result{};
    CallOnWindowThread([&] { result = operation(); });
    return result;
  }
}
