/*
 * Checks LinuxLoginItems by what it leaves on disk. A fixture gives each test a fresh directory
 * under /tmp, and the objects get an autostart folder inside it, so the user's own entries are not
 * touched. The tests register, ask for the status and unregister, and in between read, alter or
 * replace the desktop entry behind the object's back. The status must follow that file, not what
 * the object did earlier.
 */
#include "platform/linux/LinuxLoginItems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkor {
namespace {

namespace fs = std::filesystem;

class LinuxLoginItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velkor-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/config/autostart";  // missing: registering creates it
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root_, folder_;
};

TEST_F(LinuxLoginItemsTest, RegisterWritesEntryThatStartsThisExecutable) {
  LinuxLoginItems items("local.swivane.app", "Swivane", "/opt/My Apps/bin/Swivane", folder_);
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(items.registerItem());
  EXPECT_EQ(items.entryPath(), folder_ + "/local.swivane.app.desktop");
  EXPECT_EQ(read(items.entryPath()),
            "[Desktop Entry]\nType=Application\nName=Swivane\nExec=\"/opt/My Apps/bin/Swivane\"\n"
            "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(stat(items.entryPath().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries and leaves only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  ASSERT_TRUE(items.registerItem());  // again: replaced, still enabled

  ASSERT_TRUE(items.unregisterItem());
  EXPECT_FALSE(fs::exists(items.entryPath()));
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  EXPECT_TRUE(items.unregisterItem());  // nothing to remove is fine
}

TEST_F(LinuxLoginItemsTest, ShellCharactersInThePathStayOneArgument) {
  // Holds a space, a semicolon, $( ), a double quote, backticks and a backslash, each of which
  // could split or change an Exec line if written unescaped.
  std::string path = "/opt/a;b $(id)/we\"ird`x`\\Swivane";
  LinuxLoginItems items("id", "Swivane", path, folder_);
  ASSERT_TRUE(items.registerItem());
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);  // status parses it back to this very path
  // Registering must refuse here: a newline would end the Exec line early, a relative path names
  // no fixed program, and the identifier becomes the file name, so "../" would lead out of the
  // folder.
  EXPECT_FALSE(LinuxLoginItems("id", "Swivane", "/opt/new\nline", folder_).registerItem());
  EXPECT_FALSE(LinuxLoginItems("id", "Swivane", "relative/Swivane", folder_).registerItem());
  EXPECT_FALSE(LinuxLoginItems("../escape", "Swivane", "/bin/true", folder_).registerItem());
}

TEST_F(LinuxLoginItemsTest, StatusFollowsUserSwitchAndMovedExecutable) {
  LinuxLoginItems items("id", "Swivane", "/usr/bin/Swivane", folder_);
  ASSERT_TRUE(items.registerItem());
  // Appending leaves the Exec line as it was, so Hidden=true alone must turn the answer to
  // notRegistered.
  std::ofstream(items.entryPath(), std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  // Shares identifier and folder with items, so both look at one entry. After the next
  // registration that entry names /usr/bin/Swivane, which is not the path this object stands for.
  LinuxLoginItems moved("id", "Swivane", "/opt/Swivane", folder_);
  ASSERT_TRUE(items.registerItem());
  EXPECT_EQ(moved.status(), LoginItemStatus::notFound);
}

TEST_F(LinuxLoginItemsTest, LinksAreNeitherFollowedNorRemoved) {
  fs::create_directories(folder_);
  std::string target = root_ + "/precious";
  // The target names the very executable being registered, so only its being a link can explain
  // the refusals below.
  std::ofstream(target) << "[Desktop Entry]\nExec=/usr/bin/Swivane\n";
  LinuxLoginItems items("id", "Swivane", "/usr/bin/Swivane", folder_);
  fs::create_symlink(target, items.entryPath());

  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);  // a link is not our entry
  auto registered = items.registerItem();
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), LoginItemError::notPermitted);
  auto removed = items.unregisterItem();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), LoginItemError::notPermitted);
  EXPECT_TRUE(fs::is_symlink(items.entryPath()));
  EXPECT_EQ(read(target), "[Desktop Entry]\nExec=/usr/bin/Swivane\n");
}

}  // namespace
}  // namespace velkor
