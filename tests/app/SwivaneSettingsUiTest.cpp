// The settings window as the program's root joins it (over the real
// controller, previews and sidebar on the simulated desktop, offscreen Qt):
// the General tab's preview switches reach the previews, which forget what
// they keep, and saved application filters reach the sidebar at once.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "AppRigSupport.h"
#include "app/SidebarWiring.h"
#include "app/SwivaneSettings.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/WindowPreviews.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/SettingsWindow.h"
#include "sidebar/Sidebar.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

// Runs the program's settings window against its own previews and sidebar, so a click on a control
// is checked at the object it should change. The setup function configures the rig, and the rig
// struct hands each test the live previews, sidebar and settings. This surface stands in for the
// drawn sidebar: it discards scenes, reports no frame and only remembers whether it was last
// ordered front or out.
class SettingsCompositionSurface : public SidebarSurface {
 public:
  void render(const SidebarScene&, const Screen&) override {}
  void orderFront() override { visible = true; }
  void orderOut() override { visible = false; }
  bool isVisible() const override { return visible; }
  std::optional<Rect> frame() const override { return std::nullopt; }
  bool visible = false;
};

AppRigSetup settingsCompositionSetup() {
  AppRigSetup setup;
  setup.features = {"favorites", "sidebar", "window-actions"};
  setup.windowImages = true;
  // The factory ignores the gestures it is handed, so no pointer input reaches the sidebar through
  // this surface.
  setup.sidebarSurfaces = [](SidebarGestures) -> std::unique_ptr<SidebarSurface> {
    return std::make_unique<SettingsCompositionSurface>();
  };
  return setup;
}

// The program's own settings window, previews and sidebar.
struct SettingsCompositionRig {
  SettingsCompositionRig()
      : app(settingsCompositionSetup()),
        previews(app.program().previews),
        sidebar(app.program().sidebar),
        settings(*app.program().settings) {
    test::qtApplication();
  }

  QCheckBox* checkBox(const std::string& action) {
    // The cast is unchecked: `action` must name an existing control that really is a checkbox.
    return static_cast<CheckBoxControl*>(settings.window().control(action))->widget();
  }

  // Must stay the first member: the other three are initialised from its program, and members are
  // built in declaration order.
  AppRig app;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<Sidebar> sidebar;
  SwivaneSettings& settings;
};

TEST(SwivaneSettingsUiTest, PreviewSwitchesReachThePreviewsWhichForgetWhatTheyKeep) {
  SettingsCompositionRig rig;
  std::vector<bool> cleared;
  // Each clearing appends its `ageing` flag, so the list shows both how often the previews were
  // cleared and with which flag.
  rig.previews->onSavedPreviewsCleared = [&](bool ageing) { cleared.push_back(ageing); };
  rig.settings.window().showPreferences();

  QCheckBox* kept = rig.checkBox("changeSavedPreviews:");
  ASSERT_TRUE(kept->isChecked());
  kept->click();
  EXPECT_EQ(rig.app.preferences.get(SettingsKey::previewsKeepLast), PreferenceValue(false));
  EXPECT_FALSE(rig.previews->savedPreviewsEnabled());
  EXPECT_EQ(cleared, std::vector<bool>{false}) << "turning it off clears the kept previews";

  QCheckBox* thumbnails = rig.checkBox("changeWindowThumbnails:");
  ASSERT_TRUE(thumbnails->isChecked());
  thumbnails->click();
  EXPECT_FALSE(rig.previews->windowThumbnailsEnabled());
  // The list grows from {false} to {false, false}: this switch clears once more, even with saved
  // previews already off.
  EXPECT_EQ(cleared, (std::vector<bool>{false, false}));
  EXPECT_TRUE(rig.previews->previews().empty());
  EXPECT_FALSE(rig.settings.window().control("changeSidebarPreviews:")->isEnabled())
      << "sidebar thumbnails need window thumbnails";

  // Turning them on again forgets nothing.
  thumbnails->click();
  kept->click();
  EXPECT_TRUE(rig.previews->windowThumbnailsEnabled());
  EXPECT_TRUE(rig.previews->savedPreviewsEnabled());
  // Still the two entries from switching off; a clearing on either click above would make it
  // three.
  EXPECT_EQ(cleared.size(), 2u);
}

TEST(SwivaneSettingsUiTest, SavedAppFiltersReachTheSidebarAtOnce) {
  SettingsCompositionRig rig;
  ASSERT_TRUE(rig.sidebar->sidebarExcludedBundleIDs.empty());
  bool answered = false;
  // The dialog's nested run takes the loop's work; this answers it.
  rig.app.loop.postAfter(0.1, [&] {
    QDialog* dialog = rig.settings.window().alerts()->current();
    ASSERT_TRUE(dialog);
    auto fields = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    // The comma and space separate two entries, which are expected below as two IDs without the
    // space.
    fields[1]->setText("org.example.noisy, org.example.other");
    fields[2]->setText("Inspector");
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Save") {
        answered = true;
        b->click();
      }
  });
  rig.settings.window().sheets()->configureAppFilters();
  // An ASSERT failing inside the callback leaves only the callback, so this confirms that Save was
  // really clicked.
  ASSERT_TRUE(answered);
  EXPECT_EQ(rig.sidebar->sidebarExcludedBundleIDs, (std::set<std::string>{"org.example.noisy", "org.example.other"}));
  EXPECT_EQ(rig.sidebar->sidebarExcludedWindowTitles, std::set<std::string>{"Inspector"});
}

}  // namespace
}  // namespace velkor::testing
