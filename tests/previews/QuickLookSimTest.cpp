// The large preview on virtual time: shown on the space bar with the selected
// window's live capture, its messages, and hidden again.
#include <gtest/gtest.h>

#include "PreviewsRigSupport.h"

namespace velkor::previewtest {
namespace {

TEST(QuickLook, PanelSizeFollowsTheVisibleFrame) {
  EXPECT_EQ(QuickLook::panelFrame(Rect{{0, 0}, {1440, 875}}).size, (Size{1100, 612.5}));
  EXPECT_EQ(QuickLook::panelFrame(Rect{{0, 0}, {1280, 775}}).size, (Size{1024, 542.5}));
  EXPECT_EQ(QuickLook::panelFrame(std::nullopt), (Rect{{110, 120}, {880, 560}}));
}

int indexOf(const PreviewsRig& rig, const std::string& title) {
  const auto& items = rig.switcher->session().items;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].title == title) return static_cast<int>(i);
  return -1;
}

TEST(QuickLookSim, ShowsTheSelectedWindowLiveAndItsMessages) {
  PreviewsRig rig(scenario(2, 2));
  rig.openSession(101);
  rig.switcher->select(indexOf(rig, "App0-w1"));
  rig.quickLook->toggleQuickLook();
  ASSERT_TRUE(rig.quickLookView.shown);
  EXPECT_EQ(rig.quickLookView.frame, QuickLook::panelFrame(rig.panel.screen->visibleFrame));
  EXPECT_EQ(rig.quickLookView.text, "Loading preview\u2026");
  EXPECT_TRUE(rig.quickLook->quickLookBusy());
  rig.settle();
  ASSERT_TRUE(rig.quickLookView.image);
  // 600 x 400 fitted into 1200 x 900: enlarged to 1200 x 800.
  EXPECT_EQ(rig.quickLookView.image->width, 1200u);
  EXPECT_EQ(rig.quickLookView.image->height, 800u);
  EXPECT_EQ(rig.quickLookView.text, "App0-w1  \u00B7  Space to close preview");

  // The selection moves while a capture runs: the old result is dropped and
  // the new row is served once it ends.
  rig.quickLook->updateQuickLook(true);
  rig.switcher->select(indexOf(rig, "App1-w0"));
  rig.quickLook->updateQuickLook(false);
  EXPECT_EQ(rig.quickLookView.text, "Loading preview\u2026");
  rig.settle();
  EXPECT_EQ(rig.quickLookView.text, "App1-w0  \u00B7  Space to close preview");

  // An application row stands for no window.
  for (size_t i = 0; i < rig.switcher->session().items.size(); ++i)
    if (!rig.switcher->session().items[i].representsWindow()) rig.switcher->select(static_cast<int>(i));
  if (!rig.switcher->session().items[static_cast<size_t>(rig.switcher->session().index)].representsWindow()) {
    rig.quickLook->updateQuickLook(true);
    EXPECT_EQ(rig.quickLookView.text, "No window available");
  }

  // Screen recording revoked: the message says so and the remembered
  // previews go.
  rig.switcher->select(indexOf(rig, "App0-w0"));
  rig.capture->setPermitted(false);
  rig.quickLook->updateQuickLook(true);
  EXPECT_EQ(rig.quickLookView.text, "Allow screen recording in Settings to see previews");
  EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty());

  rig.quickLook->toggleQuickLook();
  EXPECT_FALSE(rig.quickLookView.shown);
  rig.capture->setPermitted(true);
  rig.quickLook->toggleQuickLook();
  rig.switcher->setActive(false);
  EXPECT_FALSE(rig.quickLookView.shown) << "the session's end hides it";
}

TEST(QuickLookSim, AMinimizedWindowShowsItsLastPreviewUntilRememberingIsTurnedOff) {
  PreviewsRig rig(scenario(1, 2));
  rig.openSession(101);
  rig.previews->refreshPreviews();
  rig.settle();
  const int row = indexOf(rig, "App0-w0");
  ASSERT_GE(row, 0);
  rig.switcher->markRowMinimized(static_cast<size_t>(row));
  rig.switcher->select(row);
  rig.quickLook->toggleQuickLook();
  EXPECT_TRUE(rig.quickLook->quickLookShowingSavedPreview());
  EXPECT_TRUE(rig.quickLookView.image);
  EXPECT_EQ(rig.quickLookView.text, "Last available preview: App0-w0  \u00B7  Space to close");

  rig.previews->changeSavedPreviews(false);
  EXPECT_FALSE(rig.quickLook->quickLookShowingSavedPreview());
  EXPECT_FALSE(rig.quickLookView.image);
  EXPECT_EQ(rig.quickLookView.text, "Preview unavailable");
  EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty());
}

}  // namespace
}  // namespace velkor::previewtest
