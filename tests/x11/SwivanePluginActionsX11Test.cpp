// Letters bound to plugins in the real program on the test display: a plugin
// that closes the selected window closes the chosen terminal, and a plugin
// link starts the user's default handler (a stand-in that records what it was
// given) through the freedesktop handler lookup.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

// A terminal showing `title`; its window once the window manager lists it.
struct Terminal {
  std::optional<ChildProcess> process;
  uint32_t window = 0;
};

Terminal openTerminal(const std::string& title) {
  Terminal t;
  SpawnOptions options;
  options.argv = {"xterm", "-T", title, "-geometry", "60x10", "-e", "sleep", "600"};
  auto child = ChildProcess::spawn(options);
  if (!child) return t;
  t.process.emplace(std::move(child.value()));
  waitUntil(
      [&] {
        for (const auto& w : wmctrlList())
          if (w.title == title) t.window = w.id;
        return t.window != 0;
      },
      10000ms);
  return t;
}

bool listed(const std::string& title) {
  for (const auto& w : wmctrlList())
    if (w.title == title) return true;
  return false;
}

// Alt+Tab until the panel is up, the letter, Alt let go; retried while the
// first plugin pass may still be binding the letter.
bool typeInSession(SwivaneProcess& swivane, const std::string& letter, const std::function<bool()>& done,
                   const std::function<void()>& reset) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!swivane.openSession()) return false;
    pressKey(letter);
    releaseKey("alt");
    if (waitUntil(done, 4000ms)) return true;
    if (swivane.panelShown()) {
      pressKey("Escape");
      waitUntil([&] { return !swivane.panelShown(); }, 2000ms);
    }
    reset();
  }
  return false;
}

TEST(SwivanePluginActionsTest, APluginBoundToALetterClosesTheSelectedTerminal) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  installPlugins(swivane, "close-selected.js", "var shortcut = 'k';\nfunction run() { windowAction('close'); }\n");
  // "Close me" was used just before "Keep me": Alt+Tab selects it.
  Terminal closing = openTerminal("Close me");
  Terminal keeping = openTerminal("Keep me");
  ASSERT_TRUE(closing.window && keeping.window) << "no terminal windows";
  ASSERT_TRUE(activate(closing.window));
  ASSERT_TRUE(activate(keeping.window));

  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const bool closed = typeInSession(
      swivane, "k", [] { return !listed("Close me"); },
      [&] {
        activate(closing.window);
        activate(keeping.window);
      });
  EXPECT_TRUE(closed) << "the terminal is still there; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(listed("Keep me"));
  if (closed) EXPECT_TRUE(closing.process->wait(5000ms)) << "the terminal did not end";
}

TEST(SwivanePluginActionsTest, APluginLinkStartsTheDefaultHandler) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  const fs::path home = swivane.home();
  installPlugins(swivane, "open-link.js",
                 "var shortcut = 'k';\nfunction run() { openURL('https://example.com/velkor?q=a%20b&x=1', ''); }\n");
  // The user's default handler for web addresses, found the freedesktop way:
  // mimeapps.list names a desktop entry whose program records its arguments.
  const fs::path handler = home / "handler.sh";
  writeFile(handler,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/opened.tmp\" && mv \"$HOME/opened.tmp\" \"$HOME/opened\"\n",
            fs::perms::owner_all);
  writeFile(home / "data" / "applications" / "velkor-test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + handler.string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
            fs::perms::owner_read | fs::perms::owner_write);
  writeFile(home / "config" / "mimeapps.list",
            "[Default Applications]\nx-scheme-handler/https=velkor-test-browser.desktop\n"
            "x-scheme-handler/http=velkor-test-browser.desktop\n",
            fs::perms::owner_read | fs::perms::owner_write);
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);

  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + home.string(), "BROWSER", "XDG_CURRENT_DESKTOP"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const fs::path opened = home / "opened";
  const bool started = typeInSession(
      swivane, "k", [&] { return fs::exists(opened); }, [&] { activate(apps.first->window()); });
  ASSERT_TRUE(started) << "the handler was not started; standard error: " << swivane.errorsUntil("\n", 200ms);
  std::ifstream in(opened);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "https://example.com/velkor?q=a%20b&x=1\n");
}

}  // namespace
}  // namespace velkor
