// A release runs once, after the last of a burst of schedules, and never
// after it was cancelled or its owner is gone.
#include <gtest/gtest.h>

#include "foundation/MemoryRelease.h"
#include "foundation/VirtualMainLoop.h"

namespace velkor {
namespace {

TEST(MemoryReleaseTest, RunsOnceAfterTheLastScheduleOfABurst) {
  VirtualMainLoop loop;
  int releases = 0;
  MemoryRelease release(loop, 2.0, [&] { ++releases; });
  for (int i = 0; i < 5; ++i) {
    release.schedule();
    loop.advance(1.0);  // each schedule restarts the wait
  }
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(release.scheduled());
  loop.advance(1.0);
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(release.scheduled());
  loop.advance(10.0);
  EXPECT_EQ(releases, 1);
}

TEST(MemoryReleaseTest, CancelledOrDestroyedReleasesNeverRun) {
  VirtualMainLoop loop;
  int releases = 0;
  MemoryRelease kept(loop, 0.5, [&] { ++releases; });
  kept.schedule();
  kept.cancel();
  EXPECT_FALSE(kept.scheduled());
  {
    MemoryRelease gone(loop, 0.5, [&] { ++releases; });
    gone.schedule();
  }
  loop.advance(5.0);
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
}  // namespace velkor
