// Pictures of browser tabs as the program's panel gets them: a background
// tab's captured JPEG once the extension answered, the window's thumbnail for
// the active tab, the browser's icon otherwise. The panel, its images and
// sources are composed as the program composes them.
#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "ProgramPanelRigSupport.h"
#include "browser_tabs/qt/BrowserTabPictures.h"
#include "previews/qt/PanelImages.h"
#include "app/SwitcherPanelComposition.h"
#include "browser_tabs/BrowserTabs.h"
#include "model/ProcessIdentityResolver.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "panel/SwitcherLayoutInput.h"
#include "previews/QuickLook.h"
#include "previews/WindowPreviews.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

// A 64×40 JPEG of one colour, as the extension would send it.
std::string pictureJpeg() {
  QImage image(64, 40, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes.toStdString();
}

class PictureBridge final : public BrowserTabBridge {
 public:
  explicit PictureBridge(MainLoop& loop) : loop_(loop) {}
  const BrowserBridgeState& tabState() const override { return state; }
  void activateTab(const BrowserBridgeSelection&, bool, std::function<void(BrowserBridgeActivation)> done) override {
    loop_.post([done] { done(BrowserBridgeActivation::focused); });
  }
  void previewTab(const BrowserBridgeSelection&,
                  std::function<void(std::optional<BrowserCapturedPreview>)> done) override {
    ++requests;
    BrowserCapturedPreview picture{{64, 40, pictureJpeg()}, BrowserCapturedPreview::Source::recent, 1000};
    loop_.postAfter(0.05, [done, picture] { done(picture); });
  }
  BrowserBridgeState state;
  int requests = 0;

 private:
  MainLoop& loop_;
};

class BrowserTabPicturesUi : public ::testing::Test {
 protected:
  BrowserTabPicturesUi()
      : rig(chromiumScenario(), {"search", "window-actions", "menu-switcher"}, [this](WiredSwitcherRig& wired) {
          bridge = std::make_shared<PictureBridge>(wired.loop);
          return std::make_shared<BrowserTabs>(
              BrowserTabsPlatform{wired.workspace(), *wired.desktop, *wired.desktop, wired.preferences,
                                  wired.accessibility(), *wired.desktop, wired.platform->spaces},
              wired.executors.executors(), nullptr, [b = bridge] { return b; });
        }) {
    // The panel, its images, sources and tabs as the program composes them.
    previews = rig.parts().previews;
    tabs = rig.parts().tabs;
    composed = &rig.parts().composition->drawn;
    images = composed->images.get();

    auto identity = ProcessIdentityResolver::identity(*rig.desktop, 103, std::nullopt);
    const BrowserInstance browser{
        "org.chromium.Chromium", 103,
        std::to_string(identity->startSeconds) + ":" + std::to_string(identity->startMicroseconds)};
    EXPECT_TRUE(bridge->state.connect({connection, browser, "Chromium"}));
    EXPECT_TRUE(bridge->state.replace(
        connection, std::string(64, 'a'),
        {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::array<double, 4>{100, 100, 800, 600}},
         {8, 1, "Lunch menu", "https://food.test/", true, std::array<double, 4>{100, 100, 800, 600}}},
        true));
  }
  // An open session whose windows and thumbnails are in.
  void openWithThumbnails() {
    rig.begin();
    rig.run(1.0);
    ASSERT_TRUE(rig.switcher->session().windowsLoaded);
    // The browser's tray is open: its windows get thumbnails.
    rig.select(1030);
    rig.switcher->expandApplication(103);
    previews->refreshPreviews();
    for (int i = 0; i < 50; ++i) {
      rig.run(0.1);
    }
  }
  BrowserBridgeResult tab(int64_t id) {
    for (const auto& row : tabs->browserTabs(103))
      if (row.tab.id == id) return row;
    ADD_FAILURE() << "no tab " << id;
    return {};
  }
  QImage imageOf(ImageKind kind, const BrowserBridgeResult& row) {
    return images->image(ImageRef{kind, 103, std::nullopt, -1, row.selection, false}, QSize(200, 120));
  }
  // The tray's tiles of the Chromium row, as the layout reads them.
  std::vector<TabPreviewSource> trayPictures() {
    std::vector<TabPreviewSource> out;
    for (const auto& row : composed->sources.browserTabs(103)) out.push_back(composed->sources.tabPreview(row));
    return out;
  }

  // Made with the rig's tabs, before the rig's members are.
  std::shared_ptr<PictureBridge> bridge;
  ProgramPanelRig rig;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<BrowserTabs> tabs;
  ComposedSwitcherPanel* composed = nullptr;
  PanelImages* images = nullptr;
  Uuid connection = Uuid::random();
};

TEST_F(BrowserTabPicturesUi, ABackgroundTabShowsItsCapturedPictureAndTheActiveTabItsWindow) {
  openWithThumbnails();
  // Before the extension answered: the background tab has nothing yet.
  EXPECT_EQ(trayPictures(), (std::vector<TabPreviewSource>{TabPreviewSource::none, TabPreviewSource::windowThumbnail}));
  EXPECT_TRUE(imageOf(ImageKind::tabPreview, tab(7)).isNull());

  rig.switcher->setSelectedBrowserTab(tab(7).selection);
  tabs->scheduleBrowserTabPreview();
  rig.run(0.5);
  ASSERT_EQ(bridge->requests, 1);
  EXPECT_EQ(trayPictures(),
            (std::vector<TabPreviewSource>{TabPreviewSource::recentCapture, TabPreviewSource::windowThumbnail}));
  const QImage captured = imageOf(ImageKind::tabPreview, tab(7));
  ASSERT_FALSE(captured.isNull());
  EXPECT_EQ(captured.size(), QSize(64, 40));
  EXPECT_GT(qRed(captured.pixel(32, 20)), 150);
  // The window's thumbnail stands for the active tab.
  const QImage window = imageOf(ImageKind::browserWindowPreview, tab(8));
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(window.cacheKey(),
            images
                ->image(ImageRef{ImageKind::browserWindowPreview, 103, std::nullopt, -1, tab(8).selection, false},
                        QSize(200, 120))
                .cacheKey())
      << "wrapped once";

  // A captured picture shows for 3 s only.
  rig.run(3.0);
  EXPECT_EQ(trayPictures().front(), TabPreviewSource::none);
  EXPECT_TRUE(imageOf(ImageKind::tabPreview, tab(7)).isNull());
}

TEST_F(BrowserTabPicturesUi, NoWindowPictureForAHiddenBrowserOrWithThumbnailsOff) {
  openWithThumbnails();
  ASSERT_EQ(trayPictures().back(), TabPreviewSource::windowThumbnail);
  rig.desktop->setHidden(103, true);
  EXPECT_EQ(trayPictures().back(), TabPreviewSource::none);
  EXPECT_TRUE(imageOf(ImageKind::browserWindowPreview, tab(8)).isNull());
  rig.desktop->setHidden(103, false);
  ASSERT_EQ(trayPictures().back(), TabPreviewSource::windowThumbnail);
  rig.preferences.set("previews.enabled", PreferenceValue(false));
  EXPECT_EQ(trayPictures().back(), TabPreviewSource::none);
  rig.switcher->setSelectedBrowserTab(tab(7).selection);
  tabs->scheduleBrowserTabPreview();
  rig.run(0.5);
  EXPECT_EQ(bridge->requests, 0);
}

TEST_F(BrowserTabPicturesUi, TheComposedPanelDrawsTheSessionOnTheDesktopsScreen) {
  openWithThumbnails();
  composed->panel->drawRows(*rig.switcher);
  rig.run(0.2);
  ASSERT_TRUE(composed->panel->panelVisible());
  const auto screen = composed->panel->switcherScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->id, rig.desktop->screens().front().id);
  composed->panel->orderOutPanel();
  EXPECT_FALSE(composed->panel->panelVisible());
}

}  // namespace
}  // namespace velkor::testing
