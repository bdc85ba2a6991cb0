#pragma once
// A test on a private session bus: a dbus-daemon of its own, started for each
// test and ended after it, and the Qt application its peers need.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <optional>
#include <string>

#include "foundation/ChildProcess.h"

namespace velkor {

class PrivateBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    auto bus = ChildProcess::spawn({{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}});
    if (!bus) GTEST_SKIP() << "dbus-daemon is not installed";
    daemon_.emplace(std::move(bus.value()));
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      auto chunk = daemon_->readSome(ChildProcess::Stream::standardOutput, 1024, 100ms);
      if (chunk) line += chunk.value();
    }
    ASSERT_NE(line.find('\n'), std::string::npos) << "the bus gave no address";
    address_ = line.substr(0, line.find('\n'));
  }
  void TearDown() override {
    using namespace std::chrono_literals;
    if (daemon_) (void)daemon_->terminate(1000ms);
  }

  int argc_ = 1;
  char name_[16] = "peer-test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};
  std::optional<ChildProcess> daemon_;
  std::string address_;  // the bus's address, for the peers
};

}  // namespace velkor
