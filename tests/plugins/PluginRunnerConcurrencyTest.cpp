#include "plugins/PluginRunnerConcurrency.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

// Machines as users have them: runners at once by processors and how busy they are.
TEST(PluginRunnerConcurrency, AFewRunnersOnIdleProcessorsAndOneOnABusyMachine) {
  struct Case {
    unsigned processors;
    double load;
    std::size_t runners;
  };
  const Case cases[] = {
      {8, 0.2, 6},   // quiet: all but two processors
      {16, 0.5, 6},  // more processors: six at most
      {4, 0.3, 2},   // a laptop: all but two
      {8, 2.5, 5},   // a little busy: no more than are idle
      {8, 5.5, 2},   // busy: no more than are idle
      {8, 7.0, 1},   // all but one busy
      {8, 24.0, 1},  // overloaded
      {1, 0.0, 1},   // one processor
      {0, 0.0, 1},   // not known
      {8, -1.0, 1},  // load unreadable
  };
  for (const auto& c : cases)
    EXPECT_EQ(PluginRunnerConcurrency::forMachine(c.processors, c.load), c.runners)
        << c.processors << " processors at load " << c.load;
}

}  // namespace
}  // namespace velkor
