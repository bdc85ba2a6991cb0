// The real application started against the test display: the diagnostics
// probe reads a test client's windows through the X backend, and the program
// keeps running until it is told to stop. Without a display it says so and
// fails.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Standard error until the first whole line, or what came within 10 s.
std::string firstErrorLine(SwivaneProcess& swivane) { return swivane.errorsUntil("\n", 10s); }

TEST(SwivaneStartTest, ProbeReadsTheClientsWindowsAndTheProgramKeepsRunning) {
  auto client = TestClient::start({"--window", "--title", "one", "--window", "--title", "two"});
  ASSERT_TRUE(client);
  const std::string pid = std::to_string(client->pid());
  SwivaneProcess swivane(VELKOR_SWIVANE);
  ASSERT_TRUE(swivane.start({"--diagnostics", "--probe-pid=" + pid}));
  ChildProcess& child = swivane.child();

  EXPECT_EQ(firstErrorLine(swivane), "Velkor probe: pid=" + pid + " status=0 windows=2\n");
  auto stillRunning = child.wait(1500ms);
  ASSERT_FALSE(stillRunning) << "the program ended after the probe";
  EXPECT_EQ(stillRunning.error().kind, ChildErrorKind::timedOut);

  auto ended = swivane.stop();
  ASSERT_TRUE(ended);
  // SIGTERM ends it as Quit does: a clean exit, not a fault.
  EXPECT_EQ(ended.value(), ExitStatus::exited(0)) << "stopped by the request, not by a fault";
}

TEST(SwivaneStartTest, ProbesWithoutWindowsStillPrintTheirLine) {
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
    SwivaneProcess swivane(VELKOR_SWIVANE);
    ASSERT_TRUE(swivane.start({"--probe-pid=" + c.pid, "--diagnostics"}));
    EXPECT_EQ(firstErrorLine(swivane), "Velkor probe: pid=" + c.pid + c.rest);
    EXPECT_TRUE(swivane.stop());
  }
}

TEST(SwivaneStartTest, WithoutADisplayItSaysSoAndExitsWithOne) {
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
    SwivaneProcess swivane(VELKOR_SWIVANE);
    ASSERT_TRUE(swivane.start({"--diagnostics", "--probe-pid=1"}, {c.display}));
    CommunicateOptions options;
    options.timeout = 10s;
    auto out = swivane.child().communicate({}, options);
    ASSERT_TRUE(out) << toString(out.error().kind);
    EXPECT_EQ(out->status, ExitStatus::exited(1));
    EXPECT_EQ(out->standardError.rfind("Swivane: cannot open the X display " + c.named, 0), 0u) << out->standardError;
    EXPECT_EQ(out->standardError.find("Velkor probe"), std::string::npos) << "nothing is probed without a desktop";
  }
}

}  // namespace
}  // namespace velkor
