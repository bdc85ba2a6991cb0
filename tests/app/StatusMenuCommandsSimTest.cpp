// The status menu's fixed commands as the program's root answers them: "Quit"
// quits the controller and hands the quit on to the process.
#include "AppRigSupport.h"
#include "core/StatusMenuModel.h"

namespace velkor::testing {
namespace {

TEST(StatusMenuCommandsSimTest, QuitEndsTheControllerAndTheProcessLoop) {
  AppRig rig;
  ASSERT_TRUE(rig.composed->statusCommand);
  EXPECT_FALSE(rig.switcher->startState().quitting);
  EXPECT_EQ(rig.composed->quits, 0);
  rig.composed->statusCommand("quit");
  EXPECT_TRUE(rig.switcher->startState().quitting);
  EXPECT_EQ(rig.composed->quits, 1);
  // Unknown and update commands do nothing.
  rig.composed->statusCommand("checkForUpdates");
  EXPECT_EQ(rig.composed->quits, 1);
}

}  // namespace
}  // namespace velkor::testing
