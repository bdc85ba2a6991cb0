#include "foundation/ThreadPool.h"

#include <pthread.h>

#include <algorithm>

namespace velkor {

ThreadPool::ThreadPool(std::string name, std::size_t threadCount) : name_(std::move(name)) {
  threadCount = std::max<std::size_t>(threadCount, 1);
  std::lock_guard lock(mutex_);
  threads_.reserve(threadCount);
  // Going idle must not allocate: a worker never given work has no
  // allocator cache.
  idlers_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) startWorker();
}

void ThreadPool::startWorker() {
  threads_.emplace_back([this, generation = generation_] { work(generation); });
  // Linux limits thread names to 15 bytes; they only help debugging.
  pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
}

std::size_t ThreadPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t ThreadPool::idleCount() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wakeAll();
    retired_.notify_all();
  }
  joinAll();
}

void ThreadPool::wakeLatest() {
  if (idlers_.empty()) return;
  Idler* idler = idlers_.back();
  idlers_.pop_back();
  idler->woken = true;
  idler->wake.notify_one();
}

void ThreadPool::wakeAll() {
  for (Idler* idler : idlers_) {
    idler->woken = true;
    idler->wake.notify_one();
  }
  idlers_.clear();
}

void ThreadPool::joinAll() {
  // No worker starts or ends early once stopping: the list stays as it is.
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& thread : ended) thread.join();
}

void ThreadPool::shutDown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stopping_ = true;
    dropped.swap(tasks_);
    wakeAll();
    retired_.notify_all();
  }
  // Dropped outside the lock: their captures may post again.
  dropped.clear();
  joinAll();
}

void ThreadPool::post(Task task) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `task` is destroyed here, outside the lock
  }
  tasks_.push_back(std::move(task));
  // A worker that is busy now takes it when done, if the woken one has not.
  wakeLatest();
}

bool ThreadPool::isWorkerThread() const {
  auto self = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

void ThreadPool::renewIdleWorkers() {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    ++generation_;
    renewing_ = idle_;
    wakeAll();
    retired_.wait(lock, [&] { return renewing_ == 0 || stopping_; });
    ended.swap(ended_);
  }
  // Outside the lock: they have left their work and only exit now.
  for (auto& thread : ended) thread.join();
}

void ThreadPool::work(uint64_t generation) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      while (!stopping_ && tasks_.empty() && generation == generation_) {
        // Whoever wakes it takes it off idlers_ first.
        Idler idler;
        idlers_.push_back(&idler);
        ++idle_;
        idler.wake.wait(lock, [&] { return idler.woken; });
        --idle_;
      }
      if (tasks_.empty() && stopping_) return;  // drained
      if (tasks_.empty()) {
        // Renewed: a fresh worker takes this one's place, and this one's
        // thread is joined by the renewal.
        auto self = std::find_if(threads_.begin(), threads_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        ended_.push_back(std::move(*self));
        threads_.erase(self);
        startWorker();
        if (renewing_ > 0 && --renewing_ == 0) retired_.notify_all();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();  // an exception escapes the thread: std::terminate
  }
}

}  // namespace velkor
