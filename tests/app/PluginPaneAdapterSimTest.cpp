// The Plugins pane reads the plugin controller through the program's adapter:
// the loaded features with their names, the actions with the letters they ask
// for and hold, the errors, and its switches reach the controller's settings.
#include <gtest/gtest.h>

#include "app/PluginPaneAdapter.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "plugins/PluginController.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {
namespace {

// Hands finished inspection results straight to a real PluginController and reads them back
// through PluginPaneAdapter, so the test needs neither a plugin folder nor a script host. Changes
// go in through the controller or the pane, executors.settle() lets them take effect, and the pane
// is then asked again.
PluginInspectionResult inspected(const std::string& file, Json reply) {
  PluginInspectionResult result;
  result.file = file;
  result.script = "// " + file;
  result.outcome = std::move(reply);
  return result;
}

TEST(PluginPaneAdapterSim, ThePaneShowsWhatTheControllerLoadedAndItsSwitchesReachIt) {
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  MemoryPreferences preferences;
  auto controller = PluginController::create(PluginPaths{"/nonexistent", "", "", 0}, preferences, executors.executors(),
                                             [](const std::string&) -> Result<Json, PluginHostFailure> {
                                               return fail(PluginHostFailure::of(PluginHostFailure::Kind::unreadable));
                                             });
  PluginPaneAdapter pane(controller);
  EXPECT_TRUE(pane.features().empty());

  // A reply with a "feature" object becomes a feature and one with a "shortcut" becomes an action.
  // "layouts" leaves out its name to show that the pane reports none rather than the id.
  controller->applyPluginInspection({
      inspected("search.js", Json{{"feature", {{"id", "search"}, {"name", "Search"}}}}),
      inspected("layouts.js", Json{{"feature", {{"id", "layouts"}}}}),
      inspected("tidy.js", Json{{"shortcut", "t"}}),
  });
  executors.settle();

  auto features = pane.features();
  // "layouts" comes first although "search" was handed in before it, so the order is not that of
  // the inspection.
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].id, "layouts");
  EXPECT_FALSE(features[0].name) << "no name setting";
  EXPECT_EQ(features[1].id, "search");
  EXPECT_EQ(features[1].name, std::optional<std::string>("Search"));
  auto actions = pane.actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].fileName, "tidy.js");
  EXPECT_EQ(actions[0].letter, "t");
  EXPECT_EQ(pane.boundFile("t"), std::optional<std::string>("tidy.js"));
  EXPECT_FALSE(pane.boundFile("x"));

  // The prefix picks the kind of switch: "feature:" is followed by the feature's id, "action:" by
  // the file name.
  pane.changePlugin("feature:search", false);
  executors.settle();
  EXPECT_FALSE(controller->featureEnabled("search"));
  EXPECT_TRUE(controller->featureEnabled("layouts"));
  pane.changePlugin("action:tidy.js", false);
  executors.settle();
  EXPECT_FALSE(pane.boundFile("t")) << "a switched-off action holds no letter";

  controller->setPluginScanError(std::string("Couldn’t read the plugins folder"));
  EXPECT_EQ(pane.errors(), std::vector<std::string>{"Couldn’t read the plugins folder"});

  // Drops the test's own reference while the pane still exists. The empty list shows that the
  // adapter does not keep the controller alive.
  controller.reset();
  EXPECT_TRUE(pane.features().empty()) << "a controller that is gone lists nothing";
}

}  // namespace
}  // namespace velkor
