// Letting go of the process's code pages: its resident file pages fall, and
// everything it runs afterwards (its own code, the libraries', calls through
// relocated pointers) works as before.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/CodePages.h"

namespace velkor {
namespace {

long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// Touches a good part of this program's and the standard library's code.
std::string busyWork() {
  std::ostringstream out;
  for (int i = 0; i < 100; ++i) out << std::to_string(i * 7) << ' ' << 1.5 * i;
  return out.str();
}

TEST(CodePagesTest, ResidentCodeGoesAndEverythingStillRuns) {
  const std::string expected = busyWork();
  size_t (*const length)(const char*) = &std::strlen;
  const long before = statusKiB("RssFile");
  ASSERT_GT(before, 0);

  auto released = CodePages::release();
  ASSERT_TRUE(released) << released.error().describe();
  EXPECT_GE(released->objects, 2u) << "this program and the libraries it loaded";
  EXPECT_GT(released->bytes, 0u);
  const long after = statusKiB("RssFile");
  EXPECT_LT(after, before - 256) << "resident file pages, kB";

  EXPECT_EQ(busyWork(), expected);
  EXPECT_EQ(length("velkor"), 6u);
  EXPECT_TRUE(CodePages::release()) << "again, with the pages faulted back in";
  EXPECT_EQ(busyWork(), expected);
}

TEST(CodePagesTest, TheTracerIsReadFromTheStatusText) {
  struct Case {
    const char* status;
    std::optional<pid_t> tracer;
  };
  const Case cases[] = {
      {"Name:\tSwivane\nState:\tS (sleeping)\nTracerPid:\t0\nUid:\t1000\n", 0},
      {"Name:\tSwivane\nTracerPid:\t4242\n", 4242},
      {"TracerPid:\t17", 17},  // last line without its newline
      {"Name:\tSwivane\n", std::nullopt},
      {"TracerPid:\t\n", std::nullopt},
      {"TracerPid:\tgdb\n", std::nullopt},
      {"TracerPid:\t-3\n", std::nullopt},
      {"TracerPid:\t12x\n", std::nullopt},
      {"TracerPid:\t99999999999999999999\n", std::nullopt},
      {"XTracerPid:\t5\nTracerPid:\t6\n", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePages::tracerIn(c.status), c.tracer) << c.status;
}

}  // namespace
}  // namespace velkor
