/*
 * Builds simulated desktops from scenario files in the fixtures folder and lets a test choose when
 * work posted to main runs. Passing a queue's poster to the loader holds callbacks back until
 * drain; the default is postInline().
 */
#pragma once
// Shared set-up for the simulated-desktop tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "platform/sim/SimDesktop.h"

namespace velkor::test {

inline std::string simFixture(const std::string& name) { return std::string(VELKOR_FIXTURES) + "/sim/" + name; }

// Work posted to "main", run when the test says so.
class MainQueue {
 public:
  // The returned function points to this queue, so the queue must outlive whatever holds it.
  PostToMain poster() {
    return [this](std::function<void()> work) { pending_.push_back(std::move(work)); };
  }
  size_t size() const { return pending_.size(); }
  void drain() {
    while (!pending_.empty()) {
      auto work = std::move(pending_.front());
      // Removed before it runs, because the work may post more, which drain then runs too.
      pending_.erase(pending_.begin());
      work();
    }
  }

 private:
  std::vector<std::function<void()>> pending_;
};

inline std::shared_ptr<SimDesktop> loadDesktop(const Clock& clock, PostToMain post = postInline(),
                                               const std::string& name = "two-displays.json") {
  auto desktop = SimDesktop::fromFile(simFixture(name), clock, std::move(post));
  if (!desktop) ADD_FAILURE() << desktop.error().describe();
  // Null after a failed load, with the failure already recorded.
  return desktop ? desktop.value() : nullptr;
}

}  // namespace velkor::test
