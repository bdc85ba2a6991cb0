// The trackpad input over real helper processes (small shell scripts), with
// the main loop and the parser queue on virtual time.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "gestures/TrackpadInput.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using trackpad_message::Frame;
using trackpad_message::Ready;

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class TrackpadInputTest : public ::testing::Test {
 protected:
  std::shared_ptr<TrackpadInput> helper(const std::string& script) {
    auto input = TrackpadInput::create("/bin/sh", {"-c", script}, 3.0, executors.executors());
    input->onMessage = [this](const TrackpadInputMessage& message) { messages.push_back(message); };
    input->onFailure = [this](const std::string&) { ++failures; };
    return input;
  }

  // Runs what has arrived (no virtual time passes) until `done` or a real time-out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      loop.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::vector<TrackpadInputMessage> messages;
  int failures = 0;
};

TEST_F(TrackpadInputTest, DeliversReadyAndFramesInOrderAcrossChunks) {
  auto input = helper(
      "printf '{\"ready\":true}\\n{\"contacts\":[]}\\n{\"contacts\":[{\"id\":1,'; sleep 0.2; "
      "printf '\"x\":0.5,\"y\":0.25}]}\\n'; exec sleep 30");
  bool readyAtFirst = false;
  input->onMessage = [&](const TrackpadInputMessage& message) {
    if (messages.empty()) readyAtFirst = input->ready();
    messages.push_back(message);
  };
  ASSERT_TRUE(input->start());
  EXPECT_FALSE(input->start());  // one helper per input
  ASSERT_TRUE(pump([&] { return messages.size() == 3; }));
  EXPECT_TRUE(readyAtFirst);
  EXPECT_EQ(messages, (std::vector<TrackpadInputMessage>{Ready{}, Frame{}, Frame{{{1, 0.5, 0.25, false}}}}));
  EXPECT_EQ(failures, 0);
  // The start-up check finds the ready line.
  loop.advance(3.5);
  EXPECT_EQ(failures, 0);
  const pid_t pid = *input->processID();
  input->stop();
  EXPECT_TRUE(pump([&] { return processGone(pid); }));
}

TEST_F(TrackpadInputTest, EachWayOfFailingIsReportedOnceAndStopsTheHelper) {
  struct Row {
    const char* name;
    std::string script;
    std::size_t delivered;
    // An exit may be reported before the lines written just before it arrive.
    bool exact = true;
  };
  const std::vector<Row> rows = {
      {"contacts before ready", "printf '{\"contacts\":[]}\\n'; exec sleep 30", 0},
      {"exits right after ready", "printf '{\"ready\":true}\\n'; exit 0", 1, false},
      {"a second ready line", "printf '{\"ready\":true}\\n{\"ready\":true}\\n'; exec sleep 30", 1},
      {"an unsplit rest over 8,192 bytes",
       "printf '{\"ready\":true}\\n'; head -c 9000 /dev/zero | tr '\\0' ' '; exec sleep 30", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    failures = 0;
    auto input = helper(row.script);
    ASSERT_TRUE(input->start());
    const pid_t pid = *input->processID();
    ASSERT_TRUE(pump([&] { return failures > 0; }));
    // Late reasons (the exit after a bad line) add nothing.
    pump([] { return false; }, 300ms);
    EXPECT_EQ(failures, 1);
    if (row.exact)
      EXPECT_EQ(messages.size(), row.delivered);
    else
      EXPECT_LE(messages.size(), row.delivered);
    EXPECT_FALSE(input->running());
    EXPECT_TRUE(pump([&] { return processGone(pid); }));
  }
}

// A long read made only of whole lines is not a failure.
TEST_F(TrackpadInputTest, ALongReadOfWholeLinesIsFine) {
  auto input = helper(
      "printf '{\"ready\":true}\\n'; i=0; s=''; while [ $i -lt 700 ]; do s=\"$s{\\\"contacts\\\":[]}\n\"; "
      "i=$((i+1)); done; printf \"$s\"; exec sleep 30");
  ASSERT_TRUE(input->start());
  ASSERT_TRUE(pump([&] { return messages.size() == 701 || failures > 0; }));
  EXPECT_EQ(failures, 0);
  input->stop();
}

TEST_F(TrackpadInputTest, NoReadyLineInTimeFailsAndALateOneIsDropped) {
  auto input = helper("sleep 0.3; printf '{\"ready\":true}\\n'; exec sleep 30");
  ASSERT_TRUE(input->start());
  loop.advance(2.9);
  EXPECT_EQ(failures, 0);
  loop.advance(0.2);
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(input->running());
  pump([] { return false; }, 600ms);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(failures, 1);
}

TEST_F(TrackpadInputTest, NothingReachesTheOwnerAfterStop) {
  auto input = helper("printf '{\"ready\":true}\\n{\"contacts\":[]}\\n'; exec sleep 30");
  ASSERT_TRUE(input->start());
  // Wait until the lines are queued on the loop, then stop before they run.
  ASSERT_TRUE(loop.waitUntilPending(2, 5.0));
  input->stop();
  pump([] { return false; }, 300ms);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(failures, 0);
  // It can start again, with a fresh reading.
  ASSERT_TRUE(input->start());
  ASSERT_TRUE(pump([&] { return messages.size() == 2; }));
  input->stop();
}

TEST_F(TrackpadInputTest, AHelperIgnoringTerminationIsKilledASecondAfterStop) {
  auto input = helper("trap '' TERM; printf '{\"ready\":true}\\n'; while :; do sleep 0.05; done");
  ASSERT_TRUE(input->start());
  ASSERT_TRUE(pump([&] { return !messages.empty(); }));
  const pid_t pid = *input->processID();
  const auto stopped = std::chrono::steady_clock::now();
  input->stop();
  EXPECT_FALSE(pump([&] { return processGone(pid); }, 700ms));
  ASSERT_TRUE(pump([&] { return processGone(pid); }, 3000ms));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, 950ms);
  EXPECT_EQ(failures, 0);
}

TEST_F(TrackpadInputTest, AHelperThatCannotLaunchReportsNothing) {
  auto input = TrackpadInput::create("/nonexistent/VelkorTrackpadHelper", {}, 3.0, executors.executors());
  input->onFailure = [this](const std::string&) { ++failures; };
  EXPECT_FALSE(input->start());
  EXPECT_FALSE(input->running());
  loop.advance(4.0);
  EXPECT_EQ(failures, 0);
}

TEST(TrackpadInputTimeoutTest, TimeOutIsBoundedAndDefaulted) {
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  EXPECT_EQ(TrackpadInput::create("x", {}, 0.01, executors.executors())->startupTimeout(), 0.1);
  EXPECT_EQ(TrackpadInput::create("x", {}, INFINITY, executors.executors())->startupTimeout(), 3.0);
  EXPECT_EQ(TrackpadInput::create("x", {}, NAN, executors.executors())->startupTimeout(), 3.0);
  EXPECT_EQ(TrackpadInput::create("x", {}, 5.0, executors.executors())->startupTimeout(), 5.0);
  EXPECT_EQ(executors.serialQueueNames(), (std::vector<std::string>(4, TrackpadInput::parserQueueLabel)));
}

}  // namespace
}  // namespace velkor
