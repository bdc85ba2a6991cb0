// The plugin folder as users keep it, through the whole program on a simulated
// desktop (`Swivane --sim-scenario`, run under umask 002): a table of plugin
// files (owner, group, mode, linked or not) in a folder the group may write,
// each declaring a feature of its own; the program loads the ones nobody else
// can change and lists the others with the reason and the command that fixes
// them. The runner caps its memory. A runner killed from outside is run again,
// and no runner outlives a program killed while a plugin loops.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "plugins/PluginFileTrust.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A group that is not the user's private group, and a user that is not us.
constexpr gid_t kSharedGroup = 65534;
constexpr uid_t kOtherUser = 65534;

std::string declares(const std::string& id) { return "var featurePlugin = {id: '" + id + "'};\n"; }

void put(const std::string& path, const std::string& text, mode_t mode, uid_t owner = ::getuid(),
         gid_t group = ::getgid()) {
  fs::remove(path);
  std::ofstream(path) << text;
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The program on a one-window desktop, with its own home and folders.
class SwivaneWithPlugins {
 public:
  explicit SwivaneWithPlugins(const TempFolder& root) : root_(root) {
    root.make("config");
    root.make("data");
    root.make("cache");
    root.make("runtime");
    std::ofstream(root.path() + "/scenario.json") << R"({
      "displays": [{"id": 1, "identifier": "D1", "bounds": [0, 0, 1440, 900], "spaces": [{"id": 1}]}],
      "frontmost": 101,
      "applications": [{"pid": 101, "bundleId": "local.test.editor", "name": "Editor"}],
      "windows": [{"id": 1010, "pid": 101, "title": "notes.txt", "spaces": [1], "frame": [10, 40, 500, 400]}]
    })";
  }
  std::string plugins() const { return root_.path() + "/data/Swivane/Plugins"; }
  // The plugins folder made as the program makes it: only the user's.
  std::string makePrivatePlugins() const {
    fs::create_directories(plugins());
    ::chmod((root_.path() + "/data/Swivane").c_str(), 0700);
    ::chmod(plugins().c_str(), 0700);
    return plugins();
  }
  bool start(std::vector<std::string> options = {}, bool diagnostics = true) {
    std::vector<std::string> environment = {"HOME=" + root_.path(),
                                            "XDG_CONFIG_HOME=" + root_.path() + "/config",
                                            "XDG_DATA_HOME=" + root_.path() + "/data",
                                            "XDG_CACHE_HOME=" + root_.path() + "/cache",
                                            "XDG_RUNTIME_DIR=" + root_.path() + "/runtime",
                                            "PATH=/usr/bin:/bin"};
    // As on distributions where every user has a private group.
    const mode_t previous = ::umask(002);
    std::vector<std::string> argv = {VELKOR_SWIVANE, "--sim-scenario", root_.path() + "/scenario.json"};
    if (diagnostics) argv.push_back("--diagnostics");
    argv.insert(argv.end(), options.begin(), options.end());
    auto spawned = ChildProcess::spawn(SpawnOptions{argv, environment});
    ::umask(previous);
    if (!spawned) return false;
    swivane_.emplace(std::move(*spawned));
    return true;
  }
  ~SwivaneWithPlugins() {
    if (swivane_) swivane_->terminate(2000ms);
  }
  // Standard error until it holds `text` `count` times, or the time is up.
  std::string errorsUntil(const std::string& text, int count = 1, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto seen = [&] {
      int n = 0;
      for (size_t at = errors_.find(text); at != std::string::npos; at = errors_.find(text, at + 1)) ++n;
      return n >= count;
    };
    // The whole line that holds the last occurrence.
    auto complete = [&] {
      const size_t last = errors_.rfind(text);
      return seen() && errors_.find('\n', last) != std::string::npos;
    };
    while (!complete() && std::chrono::steady_clock::now() < deadline) {
      auto some = swivane_->readSome(ChildProcess::Stream::standardError, 4096, 100ms);
      if (some.ok()) {
        if (some.value().empty()) break;
        errors_ += some.value();
      }
    }
    return errors_;
  }
  ChildProcess& process() { return *swivane_; }

 private:
  const TempFolder& root_;
  std::optional<ChildProcess> swivane_;
  std::string errors_;
};

// Whether `pid` is a process that has not ended (a zombie has).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// The line after the last "Velkor plugin errors: ", up to its end.
std::string lastErrorLine(const std::string& errors) {
  const std::string prefix = "Velkor plugin errors: ";
  const size_t at = errors.rfind(prefix);
  if (at == std::string::npos) return {};
  return errors.substr(at + prefix.size(), errors.find('\n', at) - at - prefix.size());
}

// The runners whose parent is `parent`.
std::vector<pid_t> runnersOf(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && line.compare(open + 1, 15, "VelkorPluginHos") == 0 && state != 'Z')
      found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(SwivanePluginFolder, LoadsWhatNobodyElseCanChangeAndSaysHowToFixTheRest) {
  ASSERT_EQ(::geteuid(), 0u) << "the table hands files to other users and groups";
  const auto privateGroup = PluginFileTrust::privateGroupOf(::getuid());
  ASSERT_TRUE(privateGroup) << "the test user needs a private group";
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  const std::string folder = swivane.plugins();
  fs::create_directories(folder);
  // The folder as an editor under umask 002 leaves it: the group may write.
  ASSERT_EQ(::chown(folder.c_str(), ::getuid(), *privateGroup), 0);
  ::chmod((root.path() + "/data/Swivane").c_str(), 0700);
  ::chmod(folder.c_str(), 0775);
  // Where linked plugins live: a checkout of the user's, a folder others may write.
  const std::string checkout = root.make("checkout", 0775);
  ASSERT_EQ(::chown(checkout.c_str(), ::getuid(), *privateGroup), 0);
  const std::string open = root.make("open", 0777);
  // Folders others share that are not the user's to close: one like /tmp,
  // and another user's open folder.
  const std::string sticky = root.make("sticky", 01777);
  const std::string theirs = root.make("theirs", 0777);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);

  struct Case {
    std::string file;
    enum Kind { regular, link } kind;
    mode_t mode;
    uid_t owner;
    gid_t group;
    std::string folder;   // where a link's target lives
    std::string refusal;  // empty: loaded
  };
  const uid_t me = ::getuid();
  const gid_t mine = *privateGroup;
  const std::string at = folder + "/";
  const std::vector<Case> cases = {
      {"a-own.js", Case::regular, 0600, me, mine, "", ""},
      {"b-group-private.js", Case::regular, 0664, me, mine, "", ""},
      {"c-group-shared.js", Case::regular, 0664, me, kSharedGroup, "",
       "plugin file can be changed by other users; to fix it, run: chmod go-w '" + at + "c-group-shared.js'"},
      {"d-everyone.js", Case::regular, 0646, me, mine, "",
       "plugin file can be changed by other users; to fix it, run: chmod go-w '" + at + "d-everyone.js'"},
      {"e-other-user.js", Case::regular, 0600, kOtherUser, mine, "",
       "plugin file is not owned by you; to fix it, run: sudo chown root '" + at + "e-other-user.js'"},
      {"f-link.js", Case::link, 0664, me, mine, checkout, ""},
      {"g-link-shared.js", Case::link, 0664, me, kSharedGroup, checkout,
       "plugin file is a symbolic link to a file other users can change; to fix it, run: chmod go-w '" + checkout +
           "/g-link-shared.js'"},
      {"h-link-other-user.js", Case::link, 0644, kOtherUser, kSharedGroup, checkout,
       "plugin file is a symbolic link to a file that is not owned by you; to fix it, run: sudo chown root '" +
           checkout + "/h-link-other-user.js'"},
      {"i-link-open-folder.js", Case::link, 0600, me, mine, open,
       "plugin file is a symbolic link into a folder other users can change; to fix it, run: chmod go-w '" + open +
           "'"},
      {"i2-link-shared-folder.js", Case::link, 0600, me, mine, sticky,
       "plugin file is a symbolic link into a folder other users share; to fix it, move the file into a folder of "
       "your own and link to it there, or run: rm '" +
           at + "i2-link-shared-folder.js'"},
      {"i3-link-their-folder.js", Case::link, 0600, me, mine, theirs,
       "plugin file is a symbolic link into a folder other users share; to fix it, move the file into a folder of "
       "your own and link to it there, or run: rm '" +
           at + "i3-link-their-folder.js'"},
  };
  std::string expected;
  int loaded = 0;
  for (const auto& c : cases) {
    const std::string id = "case-" + c.file.substr(0, c.file.size() - 3);
    if (c.kind == Case::regular) {
      put(folder + "/" + c.file, declares(id), c.mode, c.owner, c.group);
    } else {
      put(c.folder + "/" + c.file, declares(id), c.mode, c.owner, c.group);
      fs::create_symlink(c.folder + "/" + c.file, folder + "/" + c.file);
    }
    if (c.refusal.empty()) {
      ++loaded;
    } else {
      if (!expected.empty()) expected += "; ";
      expected += c.file + ": " + c.refusal;
    }
  }
  // A link to a folder, one to nothing, and a plugin that asks for more memory than the runner allows.
  fs::create_symlink(checkout, folder + "/j-link-folder.js");
  fs::create_symlink(checkout + "/missing.js", folder + "/k-link-nowhere.js");
  put(folder + "/l-memory.js", "var big = new ArrayBuffer(768 * 1024 * 1024);\n" + declares("case-memory"), 0600);
  expected +=
      "; j-link-folder.js: plugin file is a symbolic link to something that is not a file; to fix it, run: rm '" + at +
      "j-link-folder.js'";
  // One mark between two messages: the full stop gives way to the "; ".
  expected += "; k-link-nowhere.js: Plugin file could not be read";
  expected += "; l-memory.js: RangeError: Out of memory";

  ASSERT_TRUE(swivane.start());
  const std::string errors = swivane.errorsUntil("Velkor plugin errors: ");
  EXPECT_NE(errors.find("Velkor plugins: " + std::to_string(loaded) + " features loaded\n"), std::string::npos)
      << errors;
  EXPECT_EQ(lastErrorLine(errors), expected);
}

// What the start refused is said on standard error also without diagnostics,
// once, with the reason and the command that fixes it; a clean folder says
// nothing. The clean row asks for diagnostics only to know when its pass ended.
TEST(SwivanePluginFolder, TheFilesAStartRefusesAreSaidOnStandardError) {
  ASSERT_EQ(::geteuid(), 0u) << "a row hands the data folder to another user";
  struct Case {
    std::string name;
    enum Kind { clean, fileOpen, folderOpen, linkIntoOpenFolder } kind;
  };
  const std::vector<Case> cases = {
      {"a clean folder", Case::clean},
      {"a file others can change", Case::fileOpen},
      // The start narrows a plugin folder of ours, but not one inside a data
      // folder of another user.
      {"a folder others can write", Case::folderOpen},
      {"a link into a folder others can write", Case::linkIntoOpenFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    SwivaneWithPlugins swivane(root);
    const std::string folder = swivane.makePrivatePlugins();
    put(folder + "/own.js", declares("case-own"), 0600);
    std::string line;
    switch (c.kind) {
      case Case::clean: break;
      case Case::fileOpen:
        put(folder + "/open.js", declares("case-open"), 0666);
        line =
            "1 plugin file refused: open.js: plugin file can be changed by other users; to fix it, run: chmod go-w '" +
            folder + "/open.js'";
        break;
      case Case::folderOpen: {
        const std::string data = root.path() + "/data/Swivane";
        put(folder + "/second.js", declares("case-second"), 0600);
        ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
        ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        line =
            "2 plugin files refused: own.js, second.js: plugin folder can be changed by other users; to fix it, "
            "run: chmod go-w '" +
            folder + "'";
        break;
      }
      case Case::linkIntoOpenFolder: {
        const std::string open = root.make("open", 0777);
        put(open + "/linked.js", declares("case-linked"), 0600);
        fs::create_symlink(open + "/linked.js", folder + "/linked.js");
        line =
            "1 plugin file refused: linked.js: plugin file is a symbolic link into a folder other users can "
            "change; to fix it, run: chmod go-w '" +
            open + "'";
        break;
      }
    }
    if (line.empty()) {
      ASSERT_TRUE(swivane.start());
      const std::string errors = swivane.errorsUntil(" features loaded");
      ASSERT_NE(errors.find("Velkor plugins: 1 features loaded\n"), std::string::npos) << errors;
      EXPECT_EQ(errors.find(" refused: "), std::string::npos) << errors;
    } else {
      ASSERT_TRUE(swivane.start({}, false));
      const std::string errors = swivane.errorsUntil("Swivane: " + line, 1, 20s);
      EXPECT_NE(errors.find("Swivane: " + line + "\n"), std::string::npos) << errors;
    }
  }
}

// Plugin files made unsafe while the program runs: at the next look at the
// folder each is listed as refused and its feature is gone, as if the file had
// been removed; the safe file beside them keeps its feature.
TEST(SwivanePluginFolder, AFileMadeUnsafeWhileTheProgramRunsTakesItsFeatureAlong) {
  ASSERT_EQ(::geteuid(), 0u) << "the table hands files to another user";
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  const std::string folder = swivane.makePrivatePlugins();
  const std::string elsewhere = root.make("elsewhere", 0755);
  const std::string at = folder + "/";

  struct Case {
    std::string file;
    std::function<void(const std::string& path)> makeUnsafe;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"a-writable-by-others.js", [](const std::string& path) { ::chmod(path.c_str(), 0602); },
       "plugin file can be changed by other users; to fix it, run: chmod go-w '" + at + "a-writable-by-others.js'"},
      {"b-link-to-another-user.js",
       [&](const std::string& path) {
         const std::string theirs = elsewhere + "/theirs.js";
         put(theirs, declares("case-b-link-to-another-user"), 0644, kOtherUser, kOtherUser);
         fs::remove(path);
         fs::create_symlink(theirs, path);
       },
       "plugin file is a symbolic link to a file that is not owned by you; to fix it, run: sudo chown root '" +
           elsewhere + "/theirs.js'"},
  };
  for (const auto& c : cases) put(folder + "/" + c.file, declares("case-" + c.file.substr(0, c.file.size() - 3)), 0600);
  put(folder + "/z-safe.js", declares("case-safe"), 0600);

  ASSERT_TRUE(swivane.start());
  std::string errors = swivane.errorsUntil(" features loaded");
  ASSERT_NE(errors.find("Velkor plugins: " + std::to_string(cases.size() + 1) + " features loaded\n"),
            std::string::npos)
      << errors;

  std::string expected;
  for (const auto& c : cases) {
    c.makeUnsafe(folder + "/" + c.file);
    if (!expected.empty()) expected += "; ";
    expected += c.file + ": " + c.refusal;
  }
  errors = swivane.errorsUntil("Velkor plugin errors: ", 1, 20s);
  EXPECT_EQ(lastErrorLine(errors), expected);
  const size_t last = errors.rfind("Velkor plugins: ");
  ASSERT_NE(last, std::string::npos) << errors;
  EXPECT_EQ(errors.substr(last, errors.find('\n', last) - last), "Velkor plugins: 1 features loaded") << errors;
}

// Changes made while the program runs, one after another on one running
// program: each is followed by a pass that loads what the folder holds then,
// also where nothing in the plugin folder itself changed (a linked file edited
// where it lives) and when the folder itself goes and comes back.
TEST(SwivanePluginFolder, EveryKindOfChangeWhileTheProgramRunsIsFollowed) {
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  const std::string folder = swivane.makePrivatePlugins();
  const std::string checkout = root.make("checkout", 0755);
  put(folder + "/a.js", declares("a"), 0600);
  put(checkout + "/linked.js", declares("linked"), 0600);
  fs::create_symlink(checkout + "/linked.js", folder + "/linked.js");
  // Written whole beside the file and renamed over it, as editors save.
  auto replace = [](const std::string& path, const std::string& text) {
    put(path + ".save", text, 0600);
    fs::rename(path + ".save", path);
  };
  // Written into the same file.
  auto edit = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };

  struct Case {
    std::string change;
    std::function<void()> make;
    int features;              // loaded once the change is followed; -1: the Plugins pane says the folder is gone
    std::string refused = {};  // the line on standard error that says what is refused now; empty: none
  };
  const std::vector<Case> cases = {
      {"a file added", [&] { put(folder + "/b.js", declares("b"), 0600); }, 3},
      {"a file edited in place", [&] { edit(folder + "/b.js", "var nothing = 1;\n"); }, 2},
      {"a file replaced", [&] { replace(folder + "/b.js", declares("b")); }, 3},
      {"a file made writable by others", [&] { ::chmod((folder + "/b.js").c_str(), 0606); }, 2,
       "Swivane: 1 plugin file refused: b.js: plugin file can be changed by other users; to fix it, run: chmod go-w '" +
           folder + "/b.js'\n"},
      {"a file made private again", [&] { ::chmod((folder + "/b.js").c_str(), 0600); }, 3},
      {"a file removed", [&] { fs::remove(folder + "/b.js"); }, 2},
      {"a linked file edited where it lives", [&] { edit(checkout + "/linked.js", "var nothing = 1;\n"); }, 1},
      {"a linked file replaced where it lives", [&] { replace(checkout + "/linked.js", declares("linked")); }, 2},
      {"the folder removed", [&] { fs::remove_all(folder); }, -1},
      {"the folder made again",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         put(folder + "/c.js", declares("c"), 0600);
         put(folder + "/d.js", declares("d"), 0600);
         put(folder + "/e.js", declares("e"), 0600);
       },
       3},
  };
  ASSERT_TRUE(swivane.start({"--settings"}));
  const std::string started = "Velkor plugins: 2 features loaded\n";
  std::string errors = swivane.errorsUntil(started);
  ASSERT_NE(errors.find(started), std::string::npos) << errors;
  for (const auto& c : cases) {
    const size_t from = errors.size();
    c.make();
    const std::string expected = c.features < 0
                                     ? "Velkor plugins pane: Plugin error: Couldn\u2019t read the plugins folder"
                                     : "Velkor plugins: " + std::to_string(c.features) + " features loaded\n";
    int seen = 0;
    for (size_t at = errors.find(expected); at != std::string::npos; at = errors.find(expected, at + 1)) ++seen;
    errors = swivane.errorsUntil(expected, seen + 1, 10s);
    EXPECT_NE(errors.find(expected, from), std::string::npos) << c.change << "\n" << errors.substr(from);
    // Said before the pass's own lines, and only when other files are refused.
    const std::string said = errors.substr(from);
    const size_t refusal = said.find(" refused: ");
    if (c.refused.empty())
      EXPECT_EQ(refusal, std::string::npos) << c.change << "\n" << said;
    else
      EXPECT_NE(said.find(c.refused), std::string::npos) << c.change << "\n" << said;
  }
}

TEST(SwivanePluginFolder, AFirstStartUnderAPermissiveUmaskMakesAPrivateFolder) {
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  ASSERT_TRUE(swivane.start());
  const std::string errors = swivane.errorsUntil(" features loaded");
  EXPECT_NE(errors.find("Velkor plugins: 16 features loaded\n"), std::string::npos) << errors;
  struct stat info {};
  ASSERT_EQ(::stat(swivane.plugins().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(swivane.plugins())) {
    ++files;
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
  }
  EXPECT_EQ(files, 18u);
  // The inspections are kept with the derived data, private too.
  ASSERT_EQ(::stat((root.path() + "/cache/Swivane/PluginInspections").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The data folder and the plugin folder as a chmod, an editor or a restore
// from a backup leaves them while the program is stopped: the next start
// narrows its own folders again, so the plugins load; a link or another
// user's folder is left as it is, and standard error says so.
TEST(SwivanePluginFolder, AStartNarrowsItsOwnFoldersLeftOpenToOthers) {
  ASSERT_EQ(::geteuid(), 0u) << "a row hands the data folder to another user";
  struct Case {
    std::string name;
    mode_t data;     // the data folder's mode before the start
    mode_t plugins;  // the plugin folder's mode before the start
    enum Kind { folders, dataLink, pluginsLink, dataOtherUser } kind;
    mode_t dataAfter;
    mode_t pluginsAfter;
    std::string line;  // on standard error, after the folder's path; empty: features loaded
  };
  const std::vector<Case> cases = {
      {"readable by others", 0755, 0755, Case::folders, 0700, 0700, ""},
      {"writable by everyone", 0777, 0777, Case::folders, 0700, 0700, ""},
      {"already private", 0700, 0700, Case::folders, 0700, 0700, ""},
      {"plugin folder open only", 0700, 0777, Case::folders, 0700, 0700, ""},
      {"data folder a link", 0755, 0755, Case::dataLink, 0755, 0755,
       " is a link, not a folder of ours; its permissions are left as they are"},
      {"plugin folder a link", 0755, 0777, Case::pluginsLink, 0700, 0777,
       " is a link, not a folder of ours; its permissions are left as they are"},
      {"data folder of another user", 0755, 0755, Case::dataOtherUser, 0755, 0755,
       " belongs to another user; its permissions are left as they are"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    SwivaneWithPlugins swivane(root);
    const std::string data = root.path() + "/data/Swivane";
    // Where a link points: the real folders, elsewhere.
    const std::string real = c.kind == Case::dataLink ? root.make("elsewhere", c.data) : data;
    fs::create_directories(real + "/WindowCommands");
    if (c.kind == Case::dataLink) fs::create_symlink(real, data);
    const std::string plugins = swivane.plugins();
    const std::string realPlugins = c.kind == Case::pluginsLink ? root.make("checkout", c.plugins) : real + "/Plugins";
    if (c.kind == Case::pluginsLink)
      fs::create_symlink(realPlugins, plugins);
    else
      fs::create_directories(realPlugins);
    ASSERT_EQ(::chmod(real.c_str(), c.data), 0);
    ASSERT_EQ(::chmod((real + "/WindowCommands").c_str(), c.data), 0);
    ASSERT_EQ(::chmod(realPlugins.c_str(), c.plugins), 0);
    if (c.kind == Case::dataOtherUser) ASSERT_EQ(::chown(real.c_str(), kOtherUser, kOtherUser), 0);
    put(realPlugins + "/own.js", declares("case-own"), 0600);

    ASSERT_TRUE(swivane.start());
    if (c.line.empty()) {
      const std::string errors = swivane.errorsUntil(" features loaded");
      EXPECT_NE(errors.find("Velkor plugins: 1 features loaded\n"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("Velkor plugin errors: "), std::string::npos) << errors;
    } else {
      const std::string path = c.kind == Case::pluginsLink ? plugins : data;
      const std::string errors = swivane.errorsUntil(path + c.line, 1, 20s);
      EXPECT_NE(errors.find("Swivane: " + path + c.line + "\n"), std::string::npos) << errors;
    }
    // The line about one folder may come before the folders after it are
    // narrowed: wait for the modes, then check each.
    const mode_t commandsAfter = c.kind == Case::folders || c.kind == Case::pluginsLink ? 0700u : c.data;
    auto mode = [](const std::string& path) {
      struct stat info {};
      return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(~0u);
    };
    waitFor(
        [&] {
          return mode(real) == c.dataAfter && mode(real + "/WindowCommands") == commandsAfter &&
                 mode(realPlugins) == c.pluginsAfter;
        },
        5000ms);
    EXPECT_EQ(mode(real), c.dataAfter);
    EXPECT_EQ(mode(real + "/WindowCommands"), commandsAfter);
    EXPECT_EQ(mode(realPlugins), c.pluginsAfter);
  }
}

TEST(SwivanePluginFolder, AKilledRunnerIsRunAgainAndNoRunnerOutlivesTheProgram) {
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  const std::string folder = swivane.makePrivatePlugins();
  // Busy for 0.6 s of the clock, then declares its feature; then one that never ends.
  put(folder + "/slow.js", "var t = Date.now(); while (Date.now() - t < 600) {}\n" + declares("slow"), 0600);
  put(folder + "/zloop.js", "while (true) {}\n", 0600);
  ASSERT_TRUE(swivane.start());
  const pid_t program = swivane.process().pid();
  std::vector<pid_t> runners;
  ASSERT_TRUE(waitFor([&] { return !(runners = runnersOf(program)).empty(); }, 20s));
  ::kill(runners.front(), SIGKILL);  // the system short of memory, say
  std::string errors = swivane.errorsUntil("Velkor plugin errors: ");
  EXPECT_NE(errors.find("Velkor plugins: 1 features loaded\n"), std::string::npos) << errors;
  EXPECT_EQ(lastErrorLine(errors), "zloop.js: Plugin took too long and was stopped.");

  // A change of another file starts a pass; killed while it runs the loop, the program takes its runner along.
  put(folder + "/zz-other.js", declares("other"), 0600);
  ASSERT_TRUE(waitFor([&] { return !(runners = runnersOf(program)).empty(); }, 20s)) << swivane.errorsUntil("\n");
  const pid_t looping = runners.front();
  swivane.process().kill();
  EXPECT_TRUE(waitFor([&] { return !running(looping); }, 2000ms)) << "the runner outlived the program";
}

// Another program edits "switcherProfiles" while the settings window is open:
// the Plugins pane's status line follows the same reload as the rest of the
// window, showing the profile error and dropping it once the file is fixed.
TEST(SwivanePluginFolder, ThePluginsPaneFollowsAnEditOfTheProfiles) {
  TempFolder root;
  SwivaneWithPlugins swivane(root);
  swivane.makePrivatePlugins();
  fs::copy_file(std::string(VELKOR_BUNDLED_PLUGINS) + "/hotkeys.js", swivane.plugins() + "/hotkeys.js");
  const std::string settings = root.path() + "/config/Swivane/local.swivane.app.json";
  auto profile = [](const std::string& id) {
    return R"({"id": ")" + id + R"(", "modifiers": ["command"], "keyCode": 48, "layout": "default"})";
  };
  // Written whole and renamed over the file, as editors do.
  auto replace = [&](const std::string& text) {
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings + ".edit") << text;
    ::chmod((settings + ".edit").c_str(), 0600);
    fs::rename(settings + ".edit", settings);
  };
  replace(R"({"switcherProfiles": [)" + profile("one") + "]}");
  ASSERT_TRUE(swivane.start({"--settings"}));
  const std::string quiet = "Velkor plugins pane: Plugins reload automatically when files change.\n";
  std::string errors = swivane.errorsUntil(" features loaded");
  ASSERT_NE(errors.find("Velkor plugins: 1 features loaded"), std::string::npos) << errors;
  errors = swivane.errorsUntil(quiet);
  ASSERT_NE(errors.find(quiet), std::string::npos) << errors;

  replace(R"({"switcherProfiles": [)" + profile("one") + ", " + profile("two") + "]}");
  const std::string failing =
      "Velkor plugins pane: Plugin error: Profile one has a duplicate id or shortcut; Profile two has a duplicate id "
      "or shortcut. Other plugins remain active.\n";
  errors = swivane.errorsUntil(failing, 1, 10s);
  ASSERT_NE(errors.find(failing), std::string::npos) << errors;

  int quietLines = 0;
  for (size_t at = errors.find(quiet); at != std::string::npos; at = errors.find(quiet, at + 1)) ++quietLines;
  replace(R"({"switcherProfiles": [)" + profile("one") + "]}");
  errors = swivane.errorsUntil(quiet, quietLines + 1, 10s);
  EXPECT_NE(errors.find(quiet, errors.find(failing)), std::string::npos) << errors;
}

}  // namespace
}  // namespace velkor
