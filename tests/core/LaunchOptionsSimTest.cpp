// Launch options and the accessibility probe line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SwitcherRigSupport.h"
#include "core/LaunchOptions.h"

namespace velkor::testing {
namespace {

TEST(LaunchOptionsTest, ProbeNeedsDiagnosticsAndAPositiveNumber) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int32_t> probe;
  };
  // The pair 2147483647 and 2147483648 marks the upper end of int32_t. With several probe options
  // the first one decides, even when it is invalid: "x" followed by 9 gives no probe. Names are
  // matched with case, but their order does not matter.
  const std::vector<Case> cases = {
      {{"Swivane", "--diagnostics", "--probe-pid=42"}, 42},
      {{"Swivane", "--probe-pid=+42", "--diagnostics"}, 42},
      {{"Swivane", "--probe-pid=42"}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid=0"}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid=-5"}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid="}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid=4x"}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid=2147483648"}, std::nullopt},
      {{"Swivane", "--diagnostics", "--probe-pid=2147483647"}, 2147483647},
      {{"Swivane", "--diagnostics", "--probe-pid=7", "--probe-pid=9"}, 7},
      {{"Swivane", "--diagnostics", "--probe-pid=x", "--probe-pid=9"}, std::nullopt},
      {{"Swivane", "--Diagnostics", "--probe-pid=7"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchOptions::parse(c.args).probePID, c.probe) << c.args.back();
  // An unknown option is ignored and does not stop the others from being read.
  auto both = LaunchOptions::parse({"Swivane", "--show-switcher", "--settings", "--unknown"});
  EXPECT_TRUE(both.settings);
  EXPECT_TRUE(both.showSwitcher);
  EXPECT_FALSE(both.diagnostics);
  EXPECT_FALSE(LaunchOptions::parse({"--SETTINGS"}).settings);
}

TEST(AccessibilityProbeSimTest, LineByteForByte) {
  SwitcherRig rig(scenarioOf(2, 3));
  // The expected text includes the final newline. Changing a space or a field name in the line
  // fails this test.
  EXPECT_EQ(accessibilityProbeLine(*rig.desktop, 101), "Velkor probe: pid=101 status=0 windows=3\n");
  // No such process: the error status and no count.
  EXPECT_EQ(accessibilityProbeLine(*rig.desktop, 999), "Velkor probe: pid=999 status=-25204 windows=-1\n");
  // Process 102 exists, so the different status comes from the missing permission alone. The
  // window count is -1 for every failure, which keeps it apart from an application with 0 windows.
  rig.desktop->setTrusted(false);
  EXPECT_EQ(accessibilityProbeLine(*rig.desktop, 102), "Velkor probe: pid=102 status=-25211 windows=-1\n");
}

TEST(AccessibilityProbeSimTest, SlowApplicationTimesOutAtThreeTenths) {
  auto scenario = scenarioOf(1, 1);
  // Just above the limit of 0.3 seconds. The resulting line has the same status as for a process
  // that does not exist, so the two cannot be told apart from the output.
  scenario["applications"][0]["latency"] = 0.31;
  SwitcherRig rig(scenario);
  EXPECT_EQ(accessibilityProbeLine(*rig.desktop, 101), "Velkor probe: pid=101 status=-25204 windows=-1\n");
}

}  // namespace
}  // namespace velkor::testing
