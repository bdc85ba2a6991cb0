// The program's composition over the simulated desktop: the session pieces it
// joins to the controller (the keyboard grab of an open session, the large
// preview behind the space bar, the desktop moves) reach the controller as
// they do in the program.
#include <gtest/gtest.h>

#include "ProgramPanelRigSupport.h"
#include "activation/SpaceMoves.h"
#include "core/SwitcherInput.h"
#include "previews/QuickLook.h"

namespace velkor::testing {
namespace {

std::set<std::string> compositionFeatures() { return {"window-actions", "menu-switcher", "quicklook"}; }

TEST(SwivaneCompositionUi, AnOpenSessionHoldsTheKeyboardAndTheSpaceBarShowsTheLargePreview) {
  ProgramPanelRig rig(twoDesktopScenario(), compositionFeatures());
  const std::vector<bool>& grabs = rig.parts().grabs;
  QuickLook& quickLook = *rig.parts().composition->drawn.quickLook;
  EXPECT_TRUE(grabs.empty()) << "no session, no grab";

  rig.begin();
  EXPECT_EQ(grabs, std::vector<bool>{true});
  EXPECT_TRUE(rig.press(keycode::space, " "));
  rig.run(0.5);
  EXPECT_TRUE(quickLook.quickLookVisible());
  EXPECT_TRUE(rig.press(keycode::space, " "));
  rig.run(0.5);
  EXPECT_FALSE(quickLook.quickLookVisible());

  EXPECT_TRUE(rig.press(keycode::escape, "\x1b"));
  rig.run(0.5);
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_EQ(grabs, (std::vector<bool>{true, false})) << "the keyboard goes back when the session ends";
}

TEST(SwivaneCompositionUi, TheSelectedWindowMovesToTheNextDesktopThroughTheComposedMoves) {
  ProgramPanelRig rig(twoDesktopScenario(), compositionFeatures());
  rig.begin();
  rig.select(1011);
  ASSERT_TRUE(rig.parts().composition->spaceMoves->performWindowAction("space-next"));
  rig.run(2.0);
  EXPECT_EQ(rig.desktop->window(1011)->spaces, std::vector<uint64_t>{2});
  EXPECT_EQ(rig.desktop->window(1010)->spaces, std::vector<uint64_t>{1}) << "only the selected window moves";
}

}  // namespace
}  // namespace velkor::testing
