// The application's session keys reaching real windows on the test display:
// window-action letters typed while the panel is up act on the selected
// window and bring up no other window of its application, and a launch option
// the program cannot serve says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(SwivaneActionsTest, TheWindowActionLettersActOnTheSelectedWindowOnly) {
  // Declared first, so the program stops after the windows are gone.
  SwivaneProcess swivane(VELKOR_SWIVANE);
  // "second" was used just before "first": Alt+Tab selects it.
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  TestClient& first = *apps.first;
  TestClient& second = *apps.second;

  // The window actions come with the "window-actions" plugin, on once the
  // first inspection pass after the start has been applied.
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.openSession()) << "no panel after Alt+Tab; standard error: " << swivane.errorsUntil("\n", 200ms);
  pressKey("m");
  // The window manager does the minimizing: what it shows is polled.
  const bool minimized = waitUntil([&] { return stateHas(second.window(), "_NET_WM_STATE_HIDDEN"); }, 3000ms);
  EXPECT_TRUE(minimized) << "the selected window was not minimized; standard error: "
                         << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown()) << "the action left the panel up";
  releaseKey("alt");
  EXPECT_FALSE(stateHas(first.window(), "_NET_WM_STATE_HIDDEN"));
  EXPECT_FALSE(waitUntil([&] { return activeWindow() == second.window(); }, 1000ms))
      << "the minimized window was brought forward";

  // The zoom letter on the same window: it comes forward and the window
  // manager maximises it, asked directly.
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  pressKey("z");
  releaseKey("alt");
  EXPECT_TRUE(waitUntil(
      [&] {
        return stateHas(second.window(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
               stateHas(second.window(), "_NET_WM_STATE_MAXIMIZED_HORZ");
      },
      3000ms))
      << "the selected window was not zoomed; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_FALSE(stateHas(first.window(), "_NET_WM_STATE_MAXIMIZED_VERT"));

  // Closing a window or switching it to full screen, behind its
  // application's other window: the application comes forward through the
  // chosen window, and the other window stays under the window of another
  // program that covers it.
  constexpr uint32_t red = 0xcc0000, blue = 0x0000cc;
  auto cover = TestClient::start({"--window", "--title", "cover", "--class", "cover.Cover", "--geometry", "0,0,800,560",
                                  "--background", "0000cc"});
  ASSERT_TRUE(cover);

  enum class Outcome { fullScreen, closes, asksToSave };
  struct Case {
    const char* name;
    const char* letter;
    Outcome outcome;
    uint32_t seenAtOther;  // the colour in the middle of the other window then
  };
  const Case cases[] = {
      {"full screen: the chosen window covers the screen, the other stays under it", "f", Outcome::fullScreen, red},
      {"close: the other window stays under the cover", "w", Outcome::closes, blue},
      {"close of a document with unsaved changes: its prompt comes up in front, the document stays", "w",
       Outcome::asksToSave, blue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chosen window red, its application's other window green.
    std::vector<std::string> args{"--window",   "--title",       "sheet chosen", "--class", "sheets.Sheets",
                                  "--geometry", "40,40,300,180", "--background", "cc0000"};
    if (c.outcome == Outcome::asksToSave) args.push_back("--save-prompt");
    for (const char* arg : {"--window", "--title", "sheet other", "--class", "sheets.Sheets", "--geometry",
                            "440,40,300,180", "--background", "00aa00"})
      args.push_back(arg);
    auto sheets = TestClient::start(args);
    ASSERT_TRUE(sheets);
    const uint32_t chosen = sheets->window(0), other = sheets->window(1);
    // From the front: the cover, the other window, the chosen one. The
    // session lists them so; Tab steps to the third row.
    ASSERT_TRUE(activate(chosen));
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(activate(cover->window()));
    ASSERT_TRUE(stackingPlace(cover->window()) > stackingPlace(other) && stackingPlace(other) > stackingPlace(chosen));

    ASSERT_TRUE(swivane.sync());
    const size_t listed = swivane.completedSessions();
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
    pressKey("Tab");
    pressKey(c.letter);
    releaseKey("alt");
    if (c.outcome == Outcome::fullScreen) {
      ASSERT_TRUE(waitUntil(
          [&] {
            return stateHas(chosen, "_NET_WM_STATE_FULLSCREEN") && activeWindow() == chosen &&
                   stackingPlace(chosen) > stackingPlace(cover->window());
          },
          3000ms))
          << "the chosen window did not come forward full screen; standard error: " << swivane.errorsUntil("\n", 200ms);
    } else if (c.outcome == Outcome::closes) {
      ASSERT_TRUE(waitUntil([&] { return stackingPlace(chosen) < 0; }, 3000ms))
          << "the chosen window did not close; standard error: " << swivane.errorsUntil("\n", 200ms);
    } else {
      uint32_t prompt = 0;
      ASSERT_TRUE(waitUntil(
          [&] {
            for (const auto& w : wmctrlList())
              if (w.title == "Save changes?" && w.pid == sheets->pid()) prompt = w.id;
            return prompt && activeWindow() == prompt;
          },
          3000ms))
          << "the prompt did not come up in front; standard error: " << swivane.errorsUntil("\n", 200ms);
      EXPECT_TRUE(stackedAbove(prompt, cover->window()) && stackedAbove(prompt, chosen));
      EXPECT_GE(stackingPlace(chosen), 0) << "the document closed without its answer";
      EXPECT_FALSE(swivane.sync() && swivane.panelShown());
      EXPECT_FALSE(waitUntil([&] { return shownToastOf(swivane.pid()).has_value(); }, 500ms))
          << "a prompt the application raised was reported";
    }
    ASSERT_TRUE(swivane.sync());
    EXPECT_LT(stackingPlace(other), stackingPlace(cover->window())) << "the other window came over the cover";
    EXPECT_TRUE(stackedAbove(cover->window(), other));
    EXPECT_EQ(colourAtMiddle(other), c.seenAtOther);
  }
}

// The window itself is the settings-window tests' subject; here: asking for it
// at launch neither fails nor ends the program.
TEST(SwivaneActionsTest, SettingsAtLaunchOpensTheWindowAndKeepsRunning) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  ASSERT_TRUE(swivane.start({"--settings"}));
  // The launch actions run before the first answer to the sync request; the
  // window is a managed one, which the window manager maps in its own time.
  ASSERT_TRUE(swivane.waitStarted());
  EXPECT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 5000ms)) << "no window: " << swivane.errors();
  EXPECT_FALSE(swivane.child().wait(500ms)) << "the program ended";
  EXPECT_EQ(swivane.errors().find("not available"), std::string::npos) << swivane.errors();
}

}  // namespace
}  // namespace velkor
