// At its first rest after start, the program lets go of the code pages that
// start-up ran (they stay in the system's file cache); sessions afterwards
// fault back in what they run and work as before.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The process's resident file pages in kB (-1 when unreadable).
long residentFileKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssFile:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

TEST(SwivaneStartupCodeX11Test, StartUpCodeGoesAtTheFirstRestAndSessionsStillSwitch) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  SwivaneProcess swivane{VELKOR_SWIVANE};
  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);
  const long started = residentFileKiB(swivane.pid());
  ASSERT_GT(started, 0);

  // Several megabytes of the toolkit's and the program's start-up code.
  long rested = started;
  EXPECT_TRUE(waitUntil(
      [&] {
        rested = residentFileKiB(swivane.pid());
        return rested > 0 && rested < started - 4096;
      },
      15000ms))
      << "resident file pages: " << started << " kB after start, " << rested << " kB at rest";

  ASSERT_TRUE(swivane.openSession());
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync());
  EXPECT_FALSE(swivane.panelShown());
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 3000ms));
  const long afterSession = residentFileKiB(swivane.pid());
  EXPECT_LT(afterSession, started) << "a session faults back in only what it runs";
  EXPECT_EQ(swivane.errorsUntil("could not be let go", 100ms).find("could not be let go"), std::string::npos);
}

}  // namespace
}  // namespace velkor
