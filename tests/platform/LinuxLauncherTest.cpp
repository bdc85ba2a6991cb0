/*
 * Exercises the launcher against a throwaway directory tree, with real processes instead of mocks.
 * A test writes a desktop entry whose Exec line runs a small shell script, launches it through the
 * launcher, then waits for the output file that the script leaves behind. That file shows the
 * exact argv and pid, so quoting, splitting and detaching are checked from the launched program's
 * side. Refusals are checked through the returned error code instead.
 */
#include "platform/linux/LinuxLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Real programs started by the launcher write their argv to a file.
class LinuxLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and is read only after
    // the call.
    char pattern[] = "/tmp/velkor-launch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    paths_.configHome = root_ + "/config";
    paths_.dataHome = root_ + "/home-data";
    paths_.dataDirs = {root_ + "/system-data"};
    // writeEntry does not create folders, and a stream that fails to open drops its output
    // silently, so the folders must exist first.
    fs::create_directories(paths_.dataHome + "/applications");
    fs::create_directories(paths_.dataDirs[0] + "/applications/vendor");
    recorder_ = root_ + "/record.sh";
    // The first argument names the output file and is shifted away; each remaining argument gets a
    // line, and the shell's own pid comes last. Writing to a .tmp name and renaming it means a
    // reader that sees the final name sees a complete file.
    std::ofstream(recorder_) << "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                "> \"$out.tmp\"\necho $$ >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
    fs::permissions(recorder_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The exec text goes in verbatim, so callers do any quoting the Exec line needs. An existing
  // entry at the path is overwritten.
  void writeEntry(const std::string& path, const std::string& exec) {
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << exec << "\n";
  }
  // The recorded lines once the program has run (it finishes in milliseconds;
  // the bound only keeps a broken launch from hanging the test).
  std::vector<std::string> recorded(const std::string& file) {
    // Waits at most 500 × 10 ms, about five seconds. If the file never appears, the result is an
    // empty vector and the caller's size check fails.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string root_, recorder_;
  XdgPaths paths_;
};

TEST_F(LinuxLauncherTest, FindsEntriesUserFolderFirstAndVendorSubfolders) {
  // Both folders hold an app.desktop, so the lookup below has to choose by precedence and not by
  // mere presence.
  writeEntry(paths_.dataDirs[0] + "/applications/app.desktop", "system");
  writeEntry(paths_.dataHome + "/applications/app.desktop", "user");
  writeEntry(paths_.dataDirs[0] + "/applications/vendor/tool.desktop", "tool");
  LinuxLauncher launcher(paths_);
  EXPECT_EQ(launcher.findEntry("app"), paths_.dataHome + "/applications/app.desktop");
  EXPECT_EQ(launcher.findEntry("app.desktop"), paths_.dataHome + "/applications/app.desktop");
  // A dash in the id can stand for a subfolder: vendor-tool resolves to vendor/tool.desktop.
  EXPECT_EQ(launcher.findEntry("vendor-tool"), paths_.dataDirs[0] + "/applications/vendor/tool.desktop");
  EXPECT_EQ(launcher.findEntry("missing"), std::nullopt);
  // This path would reach the existing user entry if it were simply joined to the folder, so the
  // empty result shows that the id itself is rejected.
  EXPECT_EQ(launcher.findEntry("../applications/app"), std::nullopt);
  EXPECT_EQ(launcher.findEntry(""), std::nullopt);
}

TEST_F(LinuxLauncherTest, LaunchesEntryWithArgumentsAsArgv) {
  std::string out = root_ + "/launch.out";
  writeEntry(paths_.dataHome + "/applications/rec.desktop", "\"" + recorder_ + "\" " + out + " --from-entry");
  LinuxLauncher launcher(paths_);
  LaunchRequest request;
  request.bundleIdentifier = "rec";
  // A shell would split the first argument in two and run the second as a command. Both must
  // arrive as single argv items, after those from the Exec line.
  request.arguments = {"two words", "; touch " + root_ + "/pwned"};
  auto pid = launcher.launchApplication(request);
  ASSERT_TRUE(pid);
  auto lines = recorded(out);
  // One argument from the entry, two from the request, then the pid line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "--from-entry");
  EXPECT_EQ(lines[1], "two words");
  EXPECT_EQ(lines[2], "; touch " + root_ + "/pwned");
  EXPECT_EQ(lines[3], std::to_string(pid.value()));  // the pid reported is the program's
  EXPECT_FALSE(fs::exists(root_ + "/pwned"));
  // Detached: not our child, so nothing of ours is left to reap.
  EXPECT_EQ(waitpid(pid.value(), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(LinuxLauncherTest, LaunchesEntriesInstalledAsLinks) {
  // Packaged applications export their entries as links into their own folders.
  std::string out = root_ + "/linked.out";
  fs::create_directories(root_ + "/package");
  writeEntry(root_ + "/package/packaged.desktop", recorder_ + " " + out + " --packaged");
  // Only the link is in a searched folder; its target lies outside all of them, so the lookup has
  // to accept a symlink.
  fs::create_symlink(root_ + "/package/packaged.desktop", paths_.dataDirs[0] + "/applications/packaged.desktop");
  LinuxLauncher launcher(paths_);
  LaunchRequest request;
  request.bundleIdentifier = "packaged";
  auto pid = launcher.launchApplication(request);
  ASSERT_TRUE(pid) << static_cast<int>(pid.error());
  auto lines = recorded(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "--packaged");
}

TEST_F(LinuxLauncherTest, ProgramsInheritNoDescriptorsButTheStandardOnes) {
  // A descriptor opened without O_CLOEXEC, as a library might.
  std::string marker = root_ + "/open-in-launcher";
  int leaked = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
  // Numbers 0 to 2 are the standard streams, which the program may keep, so the test needs a
  // higher one.
  ASSERT_GE(leaked, 3);
  std::string out = root_ + "/fds.out";
  std::string lister = root_ + "/list-fds.sh";
  std::ofstream(lister) << "#!/bin/sh\nls -l /proc/$$/fd > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n";
  fs::permissions(lister, fs::perms::owner_all);
  // The descriptor is still open during the spawn and is closed only afterwards; closing it
  // earlier would leave nothing to inherit.
  auto pid = LinuxLauncher::spawnDetached({lister, out});
  ::close(leaked);
  ASSERT_TRUE(pid);
  auto lines = recorded(out);
  ASSERT_FALSE(lines.empty());
  // ls -l prints the target of each descriptor link, so an inherited descriptor would show the
  // marker's path.
  for (const auto& line : lines) EXPECT_EQ(line.find(marker), std::string::npos) << line;
}

TEST_F(LinuxLauncherTest, OpensUrlWithChosenEntryAsOneArgument) {
  std::string out = root_ + "/url.out";
  std::string entry = paths_.dataHome + "/applications/browser.desktop";
  writeEntry(entry, recorder_ + " " + out + " %u");
  LinuxLauncher launcher(paths_);
  // The space, quotes, $(id) and semicolon would each change the command if the URL were pasted
  // into shell text or split again.
  std::string url = "https://example.invalid/a b?q=\"$(id)\";x";
  ASSERT_TRUE(launcher.openUrl(url, entry));
  auto lines = recorded(out);
  // The whole URL takes one line and the pid the other; a split at the space would give three.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], url);
}

TEST_F(LinuxLauncherTest, RefusesWhatCouldBeReadAsOptionsOrIsMissing) {
  LinuxLauncher launcher(paths_);
  std::string entry = paths_.dataHome + "/applications/browser.desktop";
  writeEntry(entry, recorder_ + " " + root_ + "/never %u");
  EXPECT_EQ(launcher.openUrl("--help", entry).error(), LaunchError::refused);
  EXPECT_EQ(launcher.openUrl("no-scheme", entry).error(), LaunchError::refused);
  // A scheme is ASCII under any locale: a Turkish one makes "\xD6" a letter.
  test::underEachCharacterLocale([&](const char*) {
    // The non-ASCII byte is tried as the first character, as a UTF-8 pair, and after a valid first
    // letter. A hex escape runs on through any following hex digits, so the character after it
    // must not be one.
    for (const char* url : {"\xD6zel:x", "\xC3\x96zel:x", "a\xFD:x"})
      EXPECT_EQ(launcher.openUrl(url, entry).error(), LaunchError::refused) << url;
  });
  EXPECT_EQ(launcher.openUrl("https://x/\n", entry).error(), LaunchError::refused);
  // Here %u sits inside a quoted shell script, where the URL would become part of the script's
  // text. The URL is acceptable this time, so the refusal comes from the entry.
  writeEntry(entry, "sh -c \"xdg-open %u\"");
  EXPECT_EQ(launcher.openUrl("https://x", entry).error(), LaunchError::refused);

  LaunchRequest missing;
  missing.bundleIdentifier = "not.installed";
  EXPECT_EQ(launcher.launchApplication(missing).error(), LaunchError::notFound);
  // An id and a path together are ambiguous. The id is not installed either, yet the answer is
  // refused and not notFound.
  LaunchRequest both;
  both.bundleIdentifier = "a";
  both.applicationPath = "/bin/true";
  EXPECT_EQ(launcher.launchApplication(both).error(), LaunchError::refused);
  LaunchRequest relative;
  relative.applicationPath = "bin/true";
  EXPECT_EQ(launcher.launchApplication(relative).error(), LaunchError::refused);
  // The failure to start the program has to travel back to the caller as an error, even though the
  // process is detached.
  EXPECT_EQ(LinuxLauncher::spawnDetached({root_ + "/no-such-program"}).error(), LaunchError::notFound);
  EXPECT_EQ(launcher.revealInFileBrowser("relative/path").error(), LaunchError::refused);
}

}  // namespace
}  // namespace velkor
