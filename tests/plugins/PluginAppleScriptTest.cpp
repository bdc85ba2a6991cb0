// Script actions against a stand-in for the script tool: the source checks,
// the outcome of every way the tool can end, the time limit with the forced
// stop a second after the terminate request, and nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "PluginTestSupport.h"
#include "plugins/FinderReveal.h"
#include "plugins/PluginAppleScript.h"

namespace velkor {
namespace {

using namespace plugintest;
using Clock = std::chrono::steady_clock;
using R = PluginAppleScriptResult;

// The sources and limits that are refused would otherwise reach a tool that works, so the invalid
// result can come from the checks alone. A limit must be finite and above zero.
TEST(PluginAppleScript, SourcesAndLimitsAreCheckedBeforeAnythingStarts) {
  TempFolder folder;
  const std::string marker = folder / "started";
  // The tool's one act is to create the marker, so the marker's absence at the end shows that none
  // of the calls above started it.
  const std::string tool = fakeRunner(folder, "tool", "touch '" + marker + "'");
  struct Case {
    std::string source;
    double timeout;
  };
  // The source with a NUL is built with its length, 8; without it the string would end after "say
  // " and be a valid source.
  const Case cases[] = {{" \n\t ", 1.0},
                        {std::string(4097, 'x'), 1.0},
                        {std::string("say \0 hi", 8), 1.0},
                        {"beep", 0.0},
                        {"beep", -1.0},
                        {"beep", std::numeric_limits<double>::infinity()},
                        {"beep", std::nan("")}};
  for (const auto& c : cases) EXPECT_EQ(PluginAppleScript::run(c.source, c.timeout, tool), R::invalid);
  EXPECT_TRUE(PluginAppleScript::valid(std::string(4096, 'x')));
  // No script tool on this platform: nothing runs.
  EXPECT_EQ(PluginAppleScript::run("beep", 1.0, std::nullopt), R::unavailable);
  // A tool path that leads to no file counts as unavailable, the same as having no tool, and not
  // as a failed script.
  EXPECT_EQ(PluginAppleScript::run("beep", 1.0, folder / "missing-tool"), R::unavailable);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// What the tool prints on either stream does not affect the result: the noisy case still succeeds
// because it exits with 0.
TEST(PluginAppleScript, TheToolGetsTheSourceOnItsInputAndItsEndDecides) {
  TempFolder folder;
  const std::string seen = folder / "seen";
  struct Case {
    const char* name;
    std::string body;
    R result;
  };
  // cat reads until its input ends, so the tool can finish only if run() closes the pipe after
  // writing the source. The last case kills its own shell after the source has been saved, so the
  // text can still be compared.
  const Case cases[] = {
      {"success", "cat > '" + seen + "'; echo noise; echo more >&2; exit 0", R::success},
      {"script error", "cat > '" + seen + "'; exit 1", R::failed},
      {"killed by a signal", "cat > '" + seen + "'; kill -KILL $$", R::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tool = fakeRunner(folder, "tool", c.body);
    EXPECT_EQ(PluginAppleScript::run("display dialog \"hi\"", 5.0, tool), c.result);
    std::ifstream in(seen);
    std::stringstream text;
    text << in.rdbuf();
    // The quotes arrive unchanged, as the source goes through a pipe and not through a shell
    // command line.
    EXPECT_EQ(text.str(), "display dialog \"hi\"");
  }
  EXPECT_EQ(zombieChildren(), 0);
}

// With a limit of 0.3 seconds, a tool that obeys ends soon after 0.3. One that ignores the request
// gets a further second, so it ends at about 1.3; the lower bound of 1.2 shows that it was given
// that time.
TEST(PluginAppleScript, AToolPastTheLimitIsTerminatedThenKilledAndReaped) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string body;
    double atLeast, atMost;  // seconds
  };
  // exec puts sleep in the place of the shell, so the terminate request reaches sleep itself and
  // no child of the shell is left waiting.
  const Case cases[] = {
      {"ends on the terminate request", "exec sleep 60", 0.3, 1.2},
      {"ignores it", "trap '' TERM; while :; do sleep 0.05; done", 1.2, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a tool name of its own, slow-a or slow-b, so the later search for running
    // processes is not confused by the other case.
    const std::string tool = fakeRunner(folder, std::string("slow-") + (c.atLeast < 1 ? "a" : "b"), c.body);
    const auto start = Clock::now();
    EXPECT_EQ(PluginAppleScript::run("delay 60", 0.3, tool), R::timedOut);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
    EXPECT_EQ(processesWith(tool), 0) << "the tool is still running";
  }
  EXPECT_EQ(zombieChildren(), 0);
}

// The path is decoded and tidied as text before it is looked up: docs/.. disappears although docs
// is not known to exist. %2E may stand for a dot, but an encoded slash or NUL is refused. The host
// may be empty or localhost in any capitals; a user, port, query or fragment rules the address
// out.
TEST(FinderReveal, OnlyLocalFileAddressesOfExistingPathsAreRevealed) {
  // Stands in for the disk and knows two paths, so the results do not depend on the machine
  // running the test.
  auto exists = [](const std::string& path) { return path == "/home/me/notes.txt" || path == "/home/me"; };
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/me/notes.txt", "/home/me/notes.txt"},
      {"file://localhost/home/me/notes.txt", "/home/me/notes.txt"},
      {"FILE://LocalHost/home/me/./docs/../notes.txt", "/home/me/notes.txt"},
      {"file:///home/me/", "/home/me"},
      {"file:////home//me/notes.txt", "/home/me/notes.txt"},
      {"file:///home/me/docs/..", "/home/me"},
      {"file:///../home/me/notes.txt", "/home/me/notes.txt"},
      {"file:///home/me/notes%2Etxt", "/home/me/notes.txt"},
      {"file:///home/me/missing.txt", std::nullopt},
      {"file://server/home/me/notes.txt", std::nullopt},
      {"file:///home/me/notes.txt?x=1", std::nullopt},
      {"file:///home/me/notes.txt#top", std::nullopt},
      {"file:notes.txt", std::nullopt},
      {"file:///home/me/notes.txt%00.png", std::nullopt},
      {"file:///home/me/x%2F..%2Fnotes.txt", std::nullopt},
      {"file://me@localhost/home/me/notes.txt", std::nullopt},
      {"file://localhost:21/home/me/notes.txt", std::nullopt},
      {"https://example.com/home/me/notes.txt", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    EXPECT_EQ(FinderReveal::localFile(c.url, exists), c.path);
  }
}

}  // namespace
}  // namespace velkor
