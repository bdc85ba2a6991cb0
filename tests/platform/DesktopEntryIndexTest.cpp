/*
 * Builds a small tree of real entry files under /tmp and asks an index over it for entries by id,
 * by window class and by the names a client reports. The fixture's paths_ is the shared state:
 * index() turns it into the list of application folders, and the last test gives the same paths_
 * to a launcher, so index and launcher look at one tree. SetUp writes the files before a test
 * builds its index, and TearDown removes the whole tree.
 */
#include "platform/x11/DesktopEntryIndex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/LinuxLauncher.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// A user folder and two system folders of real entry files.
class DesktopEntryIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and root_ can
    // be copied from it only after the call.
    char pattern[] = "/tmp/velkor-index-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    paths_.dataHome = root_ + "/home";
    paths_.dataDirs = {root_ + "/sys1", root_ + "/sys2"};
    const std::string home = paths_.dataHome + "/applications", sys1 = paths_.dataDirs[0] + "/applications",
                      sys2 = paths_.dataDirs[1] + "/applications";
    // sys1's own folder comes into being as the parent of vendor. The store folder is in none of
    // the application folders, so its entry can be found only through a link.
    for (const auto& folder : {home, sys1 + "/vendor", sys2, root_ + "/store"}) fs::create_directories(folder);

    // The same file name in the user folder and in sys1 gives both files one id, with different
    // names and classes to tell which of them was taken.
    app(home + "/org.example.Editor.desktop", "Name=Editor\nStartupWMClass=EditorWin\n");
    app(sys1 + "/org.example.Editor.desktop", "Name=System Editor\nStartupWMClass=SystemWin\n");
    // A subfolder becomes part of the id: vendor/tool.desktop is looked up as "vendor-tool". The
    // file holds \s, which is read as a space.
    app(sys1 + "/vendor/tool.desktop", "Name=Tool\\sBox\nStartupWMClass=ToolBox\n");
    // Without a StartupWMClass, a window of class "Terminal" can reach this entry only by its id.
    app(sys1 + "/terminal.desktop", "Name=Terminal\n");
    // The user removed this one: the system's copy must not come back.
    app(home + "/secret.desktop", "Name=Secret\nHidden=true\n");
    // It carries a class as well, so a lookup by class would bring it up if the user's hidden
    // entry covered only the id.
    app(sys1 + "/secret.desktop", "Name=Secret\nStartupWMClass=Secret\n");
    std::ofstream(sys1 + "/link.desktop") << "[Desktop Entry]\nType=Link\nName=Link\nURL=https://x\n";
    std::ofstream(sys1 + "/nameless.desktop") << "[Desktop Entry]\nType=Application\nExec=nameless\n";
    std::ofstream(sys1 + "/junk.desktop") << "[Desktop Entry]\nType=Application\nName=Junk\nnot a key\n";
    // Packaged applications install their entries as links.
    app(root_ + "/store/flat.desktop", "Name=Flat\nStartupWMClass=flat-app\n");
    fs::create_symlink(root_ + "/store/flat.desktop", sys2 + "/flat.desktop");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The temporary stream is closed at the end of the statement, so the file is complete when this
  // returns.
  static void app(const std::string& path, const std::string& keys) {
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec=true\n" << keys;
  }
  DesktopEntryIndex index() const { return DesktopEntryIndex(applicationFolders(paths_)); }

  std::string root_;
  XdgPaths paths_;
};

TEST_F(DesktopEntryIndexTest, NamesComeFromTheFirstEntryOfEachId) {
  auto entries = index();
  auto editor = entries.byId("org.example.Editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->name, "Editor");
  EXPECT_EQ(editor->path, paths_.dataHome + "/applications/org.example.Editor.desktop");
  EXPECT_EQ(entries.byWMClass("SystemWin"), std::nullopt) << "the shadowed entry's class names nothing";

  auto tool = entries.byId("vendor-tool");
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->name, "Tool Box");
  EXPECT_EQ(tool->startupWMClass, "ToolBox");
  auto flat = entries.byId("flat");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->path, paths_.dataDirs[1] + "/applications/flat.desktop") << "the installed name, not the target";

  // "tool" belongs here because the bare file name is no id when the file lies in a subfolder.
  for (const char* id : {"secret", "link", "nameless", "junk", "tool"}) {
    EXPECT_EQ(entries.byId(id), std::nullopt) << id;
  }
}

// Classes and ids are compared without case, whatever locale the program runs
// under: a Turkish one lowers "I" to a dotless i, or leaves it as it is.
TEST_F(DesktopEntryIndexTest, ClientsMatchByApplicationIdThenStartupClassThenClassAsId) {
  using Name = std::optional<std::string>;
  struct Case {
    Name gtkApplicationId, className, instance;
    Name expected;
  };
  // In the first row the application id wins over a class that names another entry; in the second
  // an unknown id falls through to the class. In the fourth, "flat-app" is a startup class and so
  // wins over "Terminal", which matches only as an id.
  const Case cases[] = {
      {"org.example.Editor", "ToolBox", std::nullopt, "org.example.Editor"},
      {"no.such.App", "toolbox", std::nullopt, "vendor-tool"},
      {std::nullopt, "Unknown", "EDITORWIN", "org.example.Editor"},
      {std::nullopt, "Terminal", "flat-app", "flat"},
      {std::nullopt, "Terminal", "other", "terminal"},
      {std::nullopt, "TERMINAL", std::nullopt, "terminal"},
      {std::nullopt, "Secret", "secret", std::nullopt},
      {std::nullopt, "Link", std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
  };
  auto entries = index();
  // The index is built once outside the loop, so an entry read under one locale must still match
  // under the others.
  test::underEachCharacterLocale([&](const char*) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.className.value_or("-") + " / " + c.instance.value_or("-"));
      auto found = entries.match(c.gtkApplicationId, c.className, c.instance);
      EXPECT_EQ(found ? Name(found->id) : std::nullopt, c.expected);
    }
  });
}

// An application named from an entry must be startable by that name: the
// launcher resolves every id to the very file the index read it from.
TEST_F(DesktopEntryIndexTest, TheLauncherFindsTheSameEntryForEveryId) {
  auto entries = index();
  LinuxLauncher launcher(paths_);
  for (const char* id : {"org.example.Editor", "vendor-tool", "terminal", "flat"}) {
    SCOPED_TRACE(id);
    auto indexed = entries.byId(id);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(launcher.findEntry(id), indexed->path);
  }
  // The user's Hidden entry has to end the search; falling through to sys1 would start an
  // application the user removed.
  LaunchRequest hidden;
  hidden.bundleIdentifier = "secret";
  EXPECT_EQ(launcher.launchApplication(hidden).error(), LaunchError::notFound);
}

}  // namespace
}  // namespace velkor
