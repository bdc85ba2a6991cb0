#pragma once
// A fixed number of worker threads sharing one FIFO queue. A task must not
// throw: an escaping exception ends the process (std::terminate), so that a
// failure is never lost quietly. Work goes to the worker that went idle last,
// and another is woken only while that one is busy: a run of short jobs keeps
// to one or two threads, so the others never fill an allocator cache of
// their own.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  // The workers waiting for work end and fresh threads take their places;
  // returns once they have ended. An ending thread hands the allocator's
  // per-thread cache of freed blocks back to the shared heap, where a trim can
  // return it: long-lived workers otherwise keep what a burst of work freed.
  // Workers busy meanwhile stay. Not while the pool shuts down.
  void renewIdleWorkers();
  const std::string& name() const { return name_; }
  std::size_t threadCount() const;
  // Workers waiting for work at this moment.
  std::size_t idleCount() const;
  bool isWorkerThread() const;

 private:
  // Starts a worker (mutex_ held).
  void startWorker();
  // Joins every worker, the renewed ones too (stopping_ set).
  void joinAll();
  void work(uint64_t generation);
  // A worker waiting for work, woken on its own.
  struct Idler {
    std::condition_variable wake;
    bool woken = false;
  };
  // Wakes the worker that went idle last (mutex_ held).
  void wakeLatest();
  // Wakes every idle worker (mutex_ held).
  void wakeAll();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable retired_;
  std::vector<Idler*> idlers_;  // waiting workers, the latest last
  std::deque<Task> tasks_;
  bool stopping_ = false;
  bool closed_ = false;       // shut down: posts are dropped
  std::size_t idle_ = 0;      // workers waiting for work
  uint64_t generation_ = 0;   // workers started before the last renewal end when idle
  std::size_t renewing_ = 0;  // workers still to end before the renewal returns
  std::vector<std::thread> threads_;
  std::vector<std::thread> ended_;  // renewed workers, joined by the renewal
};

}  // namespace velkor
