// Quitting the application while background work is queued or running: the
// work must stop before the X backend it reads goes away, and a worker
// waiting for the main thread must not hold the quit up.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/SwivaneApplication.h"
#include "foundation/MainLoop.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Holds workers until opened.
class CountingLatch {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::vector<std::string> windows(const std::string& name, int count) {
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.insert(args.end(), {"--window", "--title", name + " " + std::to_string(i), "--class", name + "." + name});
  return args;
}

TEST(SwivaneQuitTest, QuittingWithSessionReadsInFlightStopsThemBeforeTheBackendGoes) {
  PrivateHome home;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) {
    clients.push_back(TestClient::start(windows(name, 5)));
    ASSERT_TRUE(clients.back());
  }
  // Every worker of the program's pool is held busy, so the session's read of
  // thirty windows is queued when the program quits; the workers go on a
  // moment after the teardown began. Before the fix the queued read then ran
  // against the closed display and the process crashed.
  auto app = SwivaneApplication::open({"Swivane"});
  ASSERT_TRUE(app);
  SwivaneApplication* program = app.get();
  auto profiles = app->switcher()->configuredProfiles();
  ASSERT_FALSE(profiles.empty());
  auto release = std::make_shared<CountingLatch>();
  for (int i = 0; i < 8; ++i) app->executors().userInitiated.post([release] { release->wait(); });
  app->loop().post([program, profile = profiles.front()] {
    ASSERT_TRUE(program->switcher()->begin(profile));
    program->quit();
  });
  app->run();
  std::thread releasing([release] {
    std::this_thread::sleep_for(300ms);
    release->open();
  });
  app.reset();
  releasing.join();
}

TEST(SwivaneQuitTest, AWorkerWaitingForTheMainThreadIsLetGoWhenTheProgramQuits) {
  PrivateHome home;
  auto app = SwivaneApplication::open({"Swivane"});
  ASSERT_TRUE(app);
  MainLoop& loop = app->loop();
  std::atomic<bool> waiting{false};
  std::atomic<bool> failedFast{false};
  // A worker of the program's own kind: it asks the main thread, which never
  // runs again before the application goes.
  std::thread worker([&] {
    waiting = true;
    try {
      loop.invokeSync([] { return 1; });
    } catch (const MainLoopShutDown&) {
      failedFast = true;
    } catch (const std::future_error&) {
    }
  });
  ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
  std::this_thread::sleep_for(50ms);  // into the wait; the outcome holds either way
  loop.beginShutdown();
  worker.join();
  EXPECT_TRUE(failedFast) << "the waiting call must fail at once, not hang or run";
  int later = 0;
  std::thread([&] { later = loop.invokeSyncOr(7, [] { return 1; }); }).join();
  EXPECT_EQ(later, 7) << "later calls fail at once too";
  EXPECT_EQ(loop.invokeSyncOr(7, [] { return 1; }), 1) << "on the main thread the call still runs inline";
  app.reset();
}

}  // namespace
}  // namespace velkor
