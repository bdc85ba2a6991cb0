// The real application started against the test display: the diagnostics
// probe reads a test client's windows through the X backend, and the program
// keeps running until it is told to stop. Without a display it says so and
// fails.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The first whole line on standard error besides the notice that the display
// has no tray (which may come before or after it), or what came within 10 s.
std::string firstErrorLine(SwivaneProcess& swivane) {
  std::string text;
  for (size_t lines = 1; lines <= 2; ++lines) {
    text = withoutNoTrayLine(swivane.errorsUntilCount("\n", lines, 10s));
    if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n') + 1);
  }
  return text;
}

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
    std::vector<std::string> environment;  // "DISPLAY" removes it
    std::string named;
    std::string why;  // after the display's name
  };
  const Case cases[] = {
      {"no DISPLAY", {"DISPLAY", "WAYLAND_DISPLAY"}, "(DISPLAY is not set)", ": no connection"},
      {"a display nobody serves", {"DISPLAY=:4711", "WAYLAND_DISPLAY"}, "\":4711\"", ": no connection"},
      {"a Wayland session without X",
       {"DISPLAY", "WAYLAND_DISPLAY=wayland-0"},
       "(DISPLAY is not set)",
       ": this Wayland session has no X server, and Swivane works only on X11\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwivaneProcess swivane(VELKOR_SWIVANE);
    ASSERT_TRUE(swivane.start({"--diagnostics", "--probe-pid=1"}, c.environment));
    CommunicateOptions options;
    options.timeout = 10s;
    auto out = swivane.child().communicate({}, options);
    ASSERT_TRUE(out) << toString(out.error().kind);
    EXPECT_EQ(out->status, ExitStatus::exited(1));
    EXPECT_EQ(out->standardError.rfind("Swivane: cannot open the X display " + c.named + c.why, 0), 0u)
        << out->standardError;
    EXPECT_EQ(std::count(out->standardError.begin(), out->standardError.end(), '\n'), 1) << out->standardError;
    EXPECT_EQ(out->standardError.find("Velkor probe"), std::string::npos) << "nothing is probed without a desktop";
  }
}

}  // namespace
}  // namespace velkor
