#pragma once
// A fixed number of worker threads sharing one FIFO queue. A task must not
// throw: an escaping exception ends the process (std::terminate), so that a
// failure is never lost quietly.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Executor.h"

namespace velkor {

class ThreadPool final : public Executor {
 public:
  ThreadPool(std::string name, std::size_t threadCount);
  // Runs the work already posted, then joins. Not from one of its own workers.
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread but the pool's own workers. Drops the work not yet started,
  // waits for the running work and stops the workers; work posted later is
  // dropped. For shutting down before what the work reaches goes away.
  void shutDown();

  void post(Task task) override;
  const std::string& name() const { return name_; }
  std::size_t threadCount() const { return threads_.size(); }
  bool isWorkerThread() const;

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  bool closed_ = false;  // shut down: posts are dropped
  std::vector<std::thread> threads_;
};

}  // namespace velkor
