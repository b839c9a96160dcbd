#include "platform/system/entry_kinds.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "platform/system/thread.h"

namespace {

// Calls in flight beside the walk. A share answers many at once, and a look
// at an entry needs only a small stack.
constexpr int kAskingThreads = 16;
constexpr std::size_t kAskingStackBytes = 64 * 1024;

}  // namespace

void AskKindsAtOnce(std::size_t count, const std::function<void(std::size_t)>& ask) {
  if (count < 2) {
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto askInTurn = [&] {
    for (std::size_t at = next++; at < count; at = next++) {
      ask(at);
    }
  };
  {
    // Threads the system does not give leave their share to the others and
    // to this one.
    std::vector<Thread> asking;
    try {
      const auto wanted = std::min<std::size_t>(kAskingThreads, count);
      asking.reserve(wanted);
      while (asking.size() < wanted) {
        Thread thread(kAskingStackBytes, askInTurn);
        if (!thread.Started()) {
          break;
        }
        asking.push_back(std::move(thread));
      }
    } catch (const std::bad_alloc&) {
    }
    askInTurn();
  }  // each thread is waited for
}
