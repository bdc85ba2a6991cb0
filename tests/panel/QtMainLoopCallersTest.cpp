// The main loop over Qt's event loop while other threads call it as it is
// destroyed: a call that overlaps the destruction neither crashes nor runs
// its task afterwards, the destruction does not hang, and a thread waiting
// in invokeSync is let go. Needs only a QCoreApplication (no display), so it
// runs with the unit tests, also in the sanitizer build.
#include "panel/qt/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velkor {
namespace {

int argc = 1;
char arg0[] = "QtMainLoopCallersTest";
char* argv[] = {arg0, nullptr};

// Threads that keep calling the loop until told to stop; told and joined by
// whoever drops the last reference: here the loop's destructor, when it
// drops the timer that holds it, so they call all through the destruction
// and never after it.
struct Callers {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  ~Callers() {
    stop = true;
    for (auto& thread : threads) thread.join();
  }
};

struct CallerCase {
  std::string name;
  // One call of a worker; `ran` counts the tasks that ran.
  std::function<void(QtMainLoop&, std::atomic<int>& ran)> call;
};

class QtMainLoopCallersTest : public ::testing::TestWithParam<CallerCase> {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};

TEST_P(QtMainLoopCallersTest, CallsOverlappingTheDestructionNeitherCrashNorRunAfterIt) {
  constexpr int rounds = 8, workers = 3;
  const auto call = GetParam().call;
  for (int round = 0; round < rounds; ++round) {
    auto loop = std::make_unique<QtMainLoop>();
    std::atomic<int> ran{0};
    {
      auto callers = std::make_shared<Callers>();
      for (int w = 0; w < workers; ++w)
        callers->threads.emplace_back([&loop = *loop, &ran, &call, raw = callers.get()] {
          while (!raw->stop) {
            call(loop, ran);
            ++raw->calls;
          }
        });
      loop->postAfter(3600, [callers] {});  // dropped, never run, by the destructor
      // The main thread takes tasks meanwhile, as it does in the program.
      while (callers->calls < 100) QCoreApplication::processEvents();
    }
    loop.reset();
    const int before = ran.load();
    // Calls the destructor dropped are gone from the toolkit's queue too.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran.load(), before) << "a task ran after the loop was destroyed (round " << round << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfCall, QtMainLoopCallersTest,
    ::testing::Values(CallerCase{"post", [](QtMainLoop& loop, std::atomic<int>& ran) { loop.post([&ran] { ++ran; }); }},
                      CallerCase{"postFirst",
                                 [](QtMainLoop& loop, std::atomic<int>& ran) { loop.postFirst([&ran] { ++ran; }); }},
                      CallerCase{"invokeSync",
                                 [](QtMainLoop& loop, std::atomic<int>& ran) {
                                   // Answered, or let go with a broken promise: never left waiting.
                                   try {
                                     loop.invokeSync([&ran] { return ++ran; });
                                   } catch (const std::future_error&) {
                                   }
                                 }},
                      CallerCase{"timer",
                                 [](QtMainLoop& loop, std::atomic<int>& ran) {
                                   TimerId id = loop.postAfter(0, [&ran] { ++ran; });
                                   if (id.value % 2) loop.cancel(id);
                                 }},
                      CallerCase{"quit", [](QtMainLoop& loop, std::atomic<int>&) { loop.quit(); }}),
    [](const ::testing::TestParamInfo<CallerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velkor
