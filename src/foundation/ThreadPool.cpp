#include "foundation/ThreadPool.h"

#include <pthread.h>

#include <algorithm>

namespace velkor {

ThreadPool::ThreadPool(std::string name, std::size_t threadCount) : name_(std::move(name)) {
  threadCount = std::max<std::size_t>(threadCount, 1);
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads_.emplace_back([this] { work(); });
    // Linux limits thread names to 15 bytes; they only help debugging.
    pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void ThreadPool::shutDown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stopping_ = true;
    dropped.swap(tasks_);
    changed_.notify_all();
  }
  // Dropped outside the lock: their captures may post again.
  dropped.clear();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void ThreadPool::post(Task task) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `task` is destroyed here, outside the lock
  }
  tasks_.push_back(std::move(task));
  changed_.notify_one();
}

bool ThreadPool::isWorkerThread() const {
  auto self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

void ThreadPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();  // an exception escapes the thread: std::terminate
  }
}

}  // namespace velkor
