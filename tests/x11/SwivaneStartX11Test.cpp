// The real application started against the test display: the diagnostics
// probe reads a test client's windows through the X backend, and the program
// keeps running until it is told to stop. Without a display it says so and
// fails.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

extern char** environ;

namespace velkor {
namespace {

using namespace x11test;

// This process's environment with `changes` ("NAME=value" replaces NAME, a
// bare "NAME" removes it).
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& c : changes) replaced = replaced || nameOf(c) == nameOf(entry);
    if (!replaced) out.push_back(entry);
  }
  for (const auto& c : changes)
    if (c.find('=') != std::string::npos) out.push_back(c);
  return out;
}

class SwivaneStartTest : public testing::Test {
 protected:
  void SetUp() override {
    config = std::filesystem::temp_directory_path() / ("velkor-swivane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
  }
  void TearDown() override { std::filesystem::remove_all(config); }

  // The program with its preferences in a private folder.
  Result<ChildProcess, ChildError> start(const std::vector<std::string>& arguments,
                                         std::vector<std::string> changes = {}) {
    SpawnOptions options;
    options.argv = {VELKOR_SWIVANE};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    changes.push_back("XDG_CONFIG_HOME=" + config.string());
    options.environment = environmentWith(changes);
    return ChildProcess::spawn(options);
  }

  // Standard error until the first whole line, or what came within 10 s.
  static std::string firstErrorLine(ChildProcess& child) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      auto chunk = child.readSome(ChildProcess::Stream::standardError, 4096, 200ms);
      if (chunk && chunk->empty()) break;
      if (chunk) text += *chunk;
    }
    return text;
  }

  std::filesystem::path config;
};

TEST_F(SwivaneStartTest, ProbeReadsTheClientsWindowsAndTheProgramKeepsRunning) {
  auto client = TestClient::start({"--window", "--title", "one", "--window", "--title", "two"});
  ASSERT_TRUE(client);
  const std::string pid = std::to_string(client->pid());
  auto swivane = start({"--diagnostics", "--probe-pid=" + pid});
  ASSERT_TRUE(swivane) << toString(swivane.error().kind);
  ChildProcess& child = swivane.value();

  EXPECT_EQ(firstErrorLine(child), "Velkor probe: pid=" + pid + " status=0 windows=2\n");
  auto stillRunning = child.wait(1500ms);
  ASSERT_FALSE(stillRunning) << "the program ended after the probe";
  EXPECT_EQ(stillRunning.error().kind, ChildErrorKind::timedOut);

  auto ended = child.terminate(2000ms);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended.value(), ExitStatus::signaled(SIGTERM)) << "stopped by the request, not by a fault";
}

TEST_F(SwivaneStartTest, ProbesWithoutWindowsStillPrintTheirLine) {
  // No process can have the number pid_max.
  std::string pidMax = runTool({"cat", "/proc/sys/kernel/pid_max"});
  pidMax.erase(pidMax.find_last_not_of(" \n") + 1);
  struct Case {
    const char* name;
    std::string pid;
    std::string rest;
  };
  const Case cases[] = {
      // This test process holds X connections but no managed window.
      {"a process without windows", std::to_string(::getpid()), " status=0 windows=0\n"},
      {"no such process", pidMax, " status=-25202 windows=-1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto swivane = start({"--probe-pid=" + c.pid, "--diagnostics"});
    ASSERT_TRUE(swivane);
    EXPECT_EQ(firstErrorLine(swivane.value()), "Velkor probe: pid=" + c.pid + c.rest);
    EXPECT_TRUE(swivane.value().terminate(2000ms));
  }
}

TEST_F(SwivaneStartTest, WithoutADisplayItSaysSoAndExitsWithOne) {
  struct Case {
    const char* name;
    std::string display;  // "DISPLAY" removes it
    std::string named;
  };
  const Case cases[] = {
      {"no DISPLAY", "DISPLAY", "(DISPLAY is not set)"},
      {"a display nobody serves", "DISPLAY=:4711", "\":4711\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto swivane = start({"--diagnostics", "--probe-pid=1"}, {c.display});
    ASSERT_TRUE(swivane);
    CommunicateOptions options;
    options.timeout = 10s;
    auto out = swivane.value().communicate({}, options);
    ASSERT_TRUE(out) << toString(out.error().kind);
    EXPECT_EQ(out->status, ExitStatus::exited(1));
    EXPECT_EQ(out->standardError.rfind("Swivane: cannot open the X display " + c.named, 0), 0u) << out->standardError;
    EXPECT_EQ(out->standardError.find("Velkor probe"), std::string::npos) << "nothing is probed without a desktop";
  }
}

}  // namespace
}  // namespace velkor
