#include "foundation/ParallelMap.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace velkor {

ParallelMap::ParallelMap(std::size_t maxConcurrent, Mode mode, Executor* helpers)
    : maxConcurrent_(std::max<std::size_t>(maxConcurrent, 1)), mode_(mode), helpers_(helpers) {}

void ParallelMap::forEachIndex(std::size_t count, const std::function<void(std::size_t)>& body) const {
  if (mode_ == Mode::inlineInOrder) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::size_t errorIndex = count;
  std::exception_ptr error;

  auto work = [&] {
    for (;;) {
      if (failed.load()) return;
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (i < errorIndex) {
          errorIndex = i;
          error = std::current_exception();
        }
        failed.store(true);
      }
    }
  };

  std::size_t workers = std::min(maxConcurrent_, count);
  if (helpers_ && workers > 1) {
    // The helpers that began, counted so that the caller waits for them only;
    // one that begins after the caller closed the call does nothing.
    struct Call {
      std::mutex mutex;
      std::condition_variable left;
      bool closed = false;
      std::size_t running = 0;
      std::function<void()> work;
    };
    auto call = std::make_shared<Call>();
    call->work = work;
    for (std::size_t i = 1; i < workers; ++i)
      helpers_->post([call] {
        {
          std::lock_guard lock(call->mutex);
          if (call->closed) return;
          ++call->running;
        }
        call->work();
        std::lock_guard lock(call->mutex);
        if (--call->running == 0) call->left.notify_all();
      });
    work();
    std::unique_lock lock(call->mutex);
    call->closed = true;
    call->left.wait(lock, [&] { return call->running == 0; });
    call->work = nullptr;  // it refers to this frame
  } else {
    std::vector<std::thread> helpers;
    if (workers > 1) helpers.reserve(workers - 1);
    for (std::size_t i = 1; i < workers; ++i) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // out of threads: fewer workers still finish the job
      }
    }
    work();
    for (auto& helper : helpers) helper.join();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace velkor
