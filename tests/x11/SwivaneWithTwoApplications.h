#pragma once
// Two windows the user works in (the front one and the one before it), then
// the real program started and ready.
#include <gtest/gtest.h>

#include "x11/X11TestSupport.h"

namespace velkor::x11test {

class SwivaneWithTwoApplications : public ::testing::Test {
 protected:
  void SetUp() override {
    apps = frontAndPrevious();
    ASSERT_TRUE(apps.first && apps.second);
    ASSERT_TRUE(swivane.start());
    ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);
  }

  TwoApplications apps;
  SwivaneProcess swivane{VELKOR_SWIVANE};
};

}  // namespace velkor::x11test
