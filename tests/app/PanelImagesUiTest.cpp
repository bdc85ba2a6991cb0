// Application icons for the panel: a desktop entry's themed icon when the
// windows carry none, the neutral generic icon when nothing names one, read
// once in the background and kept per application.
#include <QApplication>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "previews/qt/PanelImages.h"
#include "foundation/ManualExecutor.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Builds a small icon theme tree and a set of desktop entries in a temporary folder, points Qt's
// theme lookup at it and runs PanelImages against a simulated desktop. An ask for an icon returns
// a null image until the manual pool has done the read and the virtual loop has delivered the
// result, so the tests go in steps: ask, run the pool, run the loop, ask again. Qt's icon theme is
// state of the whole process, which is why the fixture sets it before a test and puts the name
// back afterwards.
void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class PanelImagesTest : public ::testing::Test {
 protected:
  // Every icon source gets a flat colour of its own, so one pixel tells which file an image came
  // from: blue for the first theme, orange for the second, green for the two icons named by file
  // path.
  void SetUp() override {
    test::qtApplication();
    root = std::filesystem::temp_directory_path() / ("velkor-icons-" + std::to_string(::getpid()));
    write(root / "applications" / "velkortest.desktop",
          "[Desktop Entry]\nType=Application\nName=Themed\nExec=themed\nIcon=velkor-test-icon\n");
    // Qt looks for icons in the directories that a theme's index lists, so "48x48/apps" here has
    // to match the folder the PNG is saved in below.
    write(root / "icons" / "hicolor" / "index.theme",
          "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(QColor(0x30, 0xa0, 0xc0));
    // QImage::save creates no folders; without this the save fails and the assertion ends the
    // setup.
    std::filesystem::create_directories(root / "icons" / "hicolor" / "48x48" / "apps");
    ASSERT_TRUE(icon.save(QString::fromStdString((root / "icons/hicolor/48x48/apps/velkor-test-icon.png").string())));
    // The same icon name in a second theme, in another colour, and an
    // application whose entry names a file instead.
    write(root / "icons" / "velkorsecond" / "index.theme",
          "[Icon Theme]\nName=Second\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    std::filesystem::create_directories(root / "icons" / "velkorsecond" / "48x48" / "apps");
    icon.fill(QColor(0xc0, 0x60, 0x30));
    ASSERT_TRUE(
        icon.save(QString::fromStdString((root / "icons/velkorsecond/48x48/apps/velkor-test-icon.png").string())));
    icon.fill(QColor(0x60, 0xc0, 0x30));
    ASSERT_TRUE(icon.save(QString::fromStdString((root / "file-icon.png").string())));
    write(root / "applications" / "velkorfile.desktop",
          "[Desktop Entry]\nType=Application\nName=File\nExec=file\nIcon=" + (root / "file-icon.png").string() + "\n");
    // Another application's file with the same pixels.
    ASSERT_TRUE(icon.save(QString::fromStdString((root / "same-icon.png").string())));
    write(root / "applications" / "velkorsame.desktop",
          "[Desktop Entry]\nType=Application\nName=Same\nExec=same\nIcon=" + (root / "same-icon.png").string() + "\n");
    QIcon::setThemeSearchPaths({QString::fromStdString((root / "icons").string())});
    QIcon::setThemeName("hicolor");

    // A bundleId that equals the stem of a .desktop file ties the application to that entry:
    // "velkortest" finds velkortest.desktop. "local.nameless" has no entry, so pid 102 ends with
    // the generic icon. Pids 103 and 104 have no windows, since the tests ask for icons by pid.
    auto parsed = parseSimScenario(R"({
      "displays": [{"id": 1, "identifier": "D1", "bounds": [0, 0, 1280, 800], "spaces": [{"id": 1, "type": 0}]}],
      "applications": [
        {"pid": 101, "bundleId": "velkortest", "name": "Themed", "executable": "/usr/bin/themed"},
        {"pid": 102, "bundleId": "local.nameless", "name": "Nameless", "executable": "/usr/bin/nameless"},
        {"pid": 103, "bundleId": "velkorfile", "name": "File", "executable": "/usr/bin/file"},
        {"pid": 104, "bundleId": "velkorsame", "name": "Same", "executable": "/usr/bin/same"}],
      "windows": [{"id": 1010, "pid": 101, "title": "A", "frame": [0, 0, 300, 200]},
                  {"id": 1020, "pid": 102, "title": "B", "frame": [0, 0, 300, 200]}],
      "frontmost": 101})");
    ASSERT_TRUE(parsed);
    // The desktop's work is posted to the loop, so an exit made by a test reaches PanelImages when
    // the loop runs next.
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    entries = std::make_shared<DesktopEntryIndex>(std::vector<std::string>{(root / "applications").string()});
    images = std::make_unique<PanelImages>(PanelImagesDeps{*desktop, loop, pool, nullptr, entries});
    images->onImagesChanged.add([this] { ++changes; });
  }
  // The images go first because they were built on references to the desktop, the loop and the
  // pool. The theme name is reset because a test may end with "velkorsecond" set, which would
  // otherwise outlive it.
  void TearDown() override {
    images.reset();
    QIcon::setThemeName("hicolor");
    std::filesystem::remove_all(root);
  }

  QImage iconOf(int32_t pid) {
    return images->image(ImageRef{ImageKind::appIcon, pid, std::nullopt, 0, std::nullopt, false}, QSize(114, 114));
  }
  // A flat colour survives scaling from 48 to 114 pixels, so the pixel at (57, 57) still has the
  // file's exact colour. A null image gives an invalid QColor, which equals none of the expected
  // ones.
  QColor centreOf(int32_t pid) {
    const QImage icon = iconOf(pid);
    return icon.isNull() ? QColor() : icon.pixelColor(icon.width() / 2, icon.height() / 2);
  }
  // The order matters: the pool does the reads, and the loop then delivers what they found.
  void loadAll() {
    pool.runAll();
    loop.runUntilIdle();
  }

  std::filesystem::path root;
  VirtualMainLoop loop;
  ManualExecutor pool;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<DesktopEntryIndex> entries;
  std::unique_ptr<PanelImages> images;
  int changes = 0;
};

TEST_F(PanelImagesTest, ThemedIconOfTheDesktopEntryElseTheGenericOneReadOnceInTheBackground) {
  // Nothing is read on the drawing path: the first ask starts a job.
  EXPECT_TRUE(iconOf(101).isNull());
  EXPECT_TRUE(iconOf(102).isNull());
  EXPECT_EQ(pool.pendingCount(), 2u);
  EXPECT_TRUE(iconOf(101).isNull());
  EXPECT_EQ(pool.pendingCount(), 2u) << "one job per application";
  pool.runAll();
  loop.runUntilIdle();
  // One notification for each of the two icons that arrived; the repeated ask for pid 101 added
  // none.
  EXPECT_EQ(changes, 2);

  const QImage themed = iconOf(101);
  ASSERT_FALSE(themed.isNull());
  EXPECT_EQ(themed.pixelColor(themed.width() / 2, themed.height() / 2), QColor(0x30, 0xa0, 0xc0));
  const QImage generic = iconOf(102);
  EXPECT_EQ(generic, PanelImages::genericIcon().scaled(114, 114, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  EXPECT_EQ(pool.pendingCount(), 0u) << "kept: no second read";
  // An icon comes at the size asked, scaled once: the next paint gets the
  // same image.
  EXPECT_EQ(generic.size(), QSize(114, 114));
  // Equal cache keys mean the same image data, not just equal pixels, so a second scaling would
  // fail here.
  EXPECT_EQ(iconOf(102).cacheKey(), generic.cacheKey());
  EXPECT_EQ(themed.size(), QSize(114, 114));
}

TEST_F(PanelImagesTest, ApplicationsWhoseIconsHaveTheSamePixelsShareOneImageAndOneDrawnCopy) {
  iconOf(101);
  iconOf(103);
  iconOf(104);
  loadAll();
  // The count is per application: pids 103 and 104 are two of the three although they share one
  // image.
  ASSERT_EQ(images->cachedIcons(), 3u);
  const QImage file = iconOf(103), same = iconOf(104), themed = iconOf(101);
  ASSERT_FALSE(same.isNull());
  EXPECT_EQ(same.pixelColor(same.width() / 2, same.height() / 2), QColor(0x60, 0xc0, 0x30));
  EXPECT_EQ(same.cacheKey(), file.cacheKey()) << "one drawn copy for both";
  EXPECT_NE(themed.cacheKey(), file.cacheKey()) << "other pixels, an image of their own";

  // The one that stays keeps the shared image when the other exits.
  ASSERT_TRUE(desktop->exitProcess(103));
  loop.runUntilIdle();
  EXPECT_EQ(images->cachedIcons(), 2u);
  EXPECT_EQ(centreOf(104), QColor(0x60, 0xc0, 0x30));
  EXPECT_EQ(pool.pendingCount(), 0u);
}

TEST_F(PanelImagesTest, AnExitedApplicationsIconIsForgottenAndTheOthersKept) {
  iconOf(101);
  iconOf(102);
  pool.runAll();
  loop.runUntilIdle();
  ASSERT_EQ(images->cachedIcons(), 2u);

  ASSERT_TRUE(desktop->exitProcess(102));
  loop.runUntilIdle();
  EXPECT_EQ(images->cachedIcons(), 1u);
  EXPECT_FALSE(iconOf(101).isNull()) << "the running application's icon is still kept";
  EXPECT_EQ(pool.pendingCount(), 0u);
}

TEST_F(PanelImagesTest, AnIconThemeChangeLooksThemedIconsUpAgainAndKeepsTheOthers) {
  iconOf(101);
  iconOf(102);
  iconOf(103);
  loadAll();
  ASSERT_EQ(centreOf(101), QColor(0x30, 0xa0, 0xc0));
  ASSERT_EQ(centreOf(103), QColor(0x60, 0xc0, 0x30));
  ASSERT_EQ(images->cachedIcons(), 3u);

  // Drops the notifications of the three loads, so the next check counts the theme change alone.
  changes = 0;
  images->changeIconTheme("velkorsecond");
  EXPECT_EQ(changes, 1) << "the panel redraws";
  EXPECT_EQ(images->cachedIcons(), 1u) << "the themed and the generic icon go, the file's stays";
  EXPECT_EQ(centreOf(103), QColor(0x60, 0xc0, 0x30));
  EXPECT_EQ(pool.pendingCount(), 0u);
  EXPECT_TRUE(iconOf(101).isNull());
  loadAll();
  EXPECT_EQ(centreOf(101), QColor(0xc0, 0x60, 0x30)) << "the new theme's icon";

  // A lookup made in the old theme that arrives after the change is not kept.
  images->changeIconTheme("hicolor");
  iconOf(101);
  // The read is done under "hicolor" but its result still waits in the loop when the theme changes
  // again. Delivered late, it must be dropped: the count stays at 1, which is the file icon of pid
  // 103.
  pool.runAll();
  images->changeIconTheme("velkorsecond");
  loop.runUntilIdle();
  EXPECT_EQ(images->cachedIcons(), 1u);
  EXPECT_TRUE(iconOf(101).isNull()) << "asked again";
  loadAll();
  EXPECT_EQ(centreOf(101), QColor(0xc0, 0x60, 0x30));
}

}  // namespace
}  // namespace velkor
