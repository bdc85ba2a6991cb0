// The application driven from the keyboard on the test display: the shortcut
// opens the panel, releasing the modifier switches to the application used
// before, Escape cancels, and a shortcut another client already holds is
// reported.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

constexpr uint32_t kTabKeysym = 0xff09;

// The X key code that types Tab.
xcb_keycode_t tabKeycode(XConnection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.raw());
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  auto cookie = xcb_get_keyboard_mapping(connection.raw(), first, count);
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(connection.raw(), cookie, nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  xcb_keycode_t found = 0;
  for (int i = 0; i < count && !found; ++i)
    if (syms[i * reply->keysyms_per_keycode] == kTabKeysym) found = static_cast<xcb_keycode_t>(first + i);
  free(reply);
  return found;
}

class SwivaneSessionTest : public ::testing::Test {
 protected:
  SwivaneProcess swivane{VELKOR_SWIVANE};
};

TEST_F(SwivaneSessionTest, TheShortcutShowsThePanelAndReleasingTheModifierSwitches) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  ASSERT_EQ(activeWindow(), apps.first->window());

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.openSession()) << "no panel after Alt+Tab; standard error: " << swivane.errorsUntil("\n", 200ms);
  const auto panels = swivane.mappedWindows();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_NE(panels.front(), apps.first->window());
  EXPECT_NE(panels.front(), apps.second->window());
  EXPECT_EQ(activeWindow(), apps.first->window()) << "nothing switches while the session is open";

  releaseKey("alt");
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown()) << "the panel stayed after Alt went up";
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 3000ms))
      << "the previous application was not activated";
  EXPECT_EQ(swivane.errorsUntil("held by another program", 200ms).find("held by another program"), std::string::npos)
      << swivane.errors();
  // The keyboard is free again: the session grab was dropped.
  auto probe = connect();
  auto grab =
      xcb_grab_keyboard(probe->raw(), 1, probe->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(probe->raw(), grab, nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
  free(reply);
  xcb_ungrab_keyboard(probe->raw(), XCB_CURRENT_TIME);
  probe->flush();
}

TEST_F(SwivaneSessionTest, EscapeCancelsTheSessionWhileTheModifierIsHeld) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  ASSERT_EQ(activeWindow(), apps.first->window());

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.openSession());
  pressKey("Escape");
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown()) << "Escape left the panel up";
  releaseKey("alt");
  // Cancelled: the window that was active stays active.
  EXPECT_FALSE(waitUntil([&] { return activeWindow() != apps.first->window(); }, 1000ms))
      << "a cancelled session switched windows";
}

TEST_F(SwivaneSessionTest, AShortcutHeldByAnotherClientIsReported) {
  auto holder = connect();
  const xcb_keycode_t tab = tabKeycode(*holder);
  ASSERT_NE(tab, 0);
  auto cookie = xcb_grab_key_checked(holder->raw(), 1, holder->root(), XCB_MOD_MASK_1, tab, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = xcb_request_check(holder->raw(), cookie);
  ASSERT_EQ(error, nullptr) << "the test could not take Alt+Tab itself";

  ASSERT_TRUE(swivane.start());
  const std::string text = swivane.errorsUntil("held by another program", 10s);
  EXPECT_NE(text.find("Swivane: the shortcut Alt+Tab is held by another program"), std::string::npos) << text;
  // It keeps running without the shortcut.
  auto stillRunning = swivane.child().wait(500ms);
  ASSERT_FALSE(stillRunning) << "the program ended";
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

using namespace x11test;

// The panel's override-redirect windows: the panel itself, and a row's menu
// while it is open.
size_t ownPopups(SwivaneProcess& swivane) { return mappedOverrideRedirectWindowsOf(swivane.pid()).size(); }

// A row's context menu in a persistent session has the keyboard while it is
// open: Escape closes it (the session stays), the arrows move in it and
// Return chooses. Then, in such a session with closed windows' rows taken
// out in place, the close of a document with unsaved changes: the session
// gets out of the way of the prompt the close raised, without a word, and the
// prompt has the keyboard; and so for the quit of an application whose close
// raises such a prompt.
TEST(SwivaneSessionMenuTest, ARowMenuInAPersistentSessionTakesTheKeyboard) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(activate(client->window()));
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(
      R"({"persistentSwitcher": true, "switcherLayout": "windows", "windowActions.keepOpenAfterClose": true})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.openSession());
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync() && swivane.panelShown()) << "the persistent panel went with Alt";
  const auto popups = mappedOverrideRedirectWindowsOf(swivane.pid());
  ASSERT_EQ(popups.size(), 1u);
  // The one row fills the middle of the panel.
  const std::string info = toolOutput({"xwininfo", "-id", std::to_string(popups.front())});
  auto number = [&info](const std::string& label) {
    const auto at = info.find(label);
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + label.size()));
  };
  const int x = number("Absolute upper-left X:") + number("Width:") / 2;
  const int y = number("Absolute upper-left Y:") + number("Height:") / 2;
  auto openMenu = [&] {
    runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"});
    return waitUntil([&] { return ownPopups(swivane) == 2; }, 3000ms);
  };

  ASSERT_TRUE(openMenu()) << "no menu after a right-click on the row";
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return ownPopups(swivane) == 1; }, 3000ms)) << "Escape left the menu open";
  EXPECT_TRUE(swivane.sync() && swivane.panelShown()) << "Escape in the menu closed the session";

  // "Close Window", then "Minimize Window".
  ASSERT_TRUE(openMenu()) << "no menu the second time";
  pressKey("Down");
  pressKey("Down");
  pressKey("Return");
  EXPECT_TRUE(waitUntil([&] { return stateHas(client->window(), "_NET_WM_STATE_HIDDEN"); }, 3000ms))
      << "the arrows and Return did not choose Minimize Window";
  EXPECT_TRUE(waitUntil([&] { return ownPopups(swivane) <= 1; }, 3000ms)) << "the menu stayed";
  // The session has the keyboard again: Escape ends it.
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return ownPopups(swivane) == 0; }, 3000ms)) << "the session did not take the keys back";

  // The document was used just before "one": Alt+Tab selects it. W closes
  // it, Q quits its application; either raises a prompt, a modal window or
  // (as some toolkits make their message boxes) a dialog only transient for
  // the document. The prompt comes up in front with the keyboard, so Escape
  // answers it; the document and its application stay, and nothing is told.
  struct PromptCase {
    const char* name;
    const char* key;
    const char* prompt;  // the test client's option
  };
  const PromptCase promptCases[] = {
      {"close, modal prompt", "w", "--save-prompt"},
      {"close, plain prompt", "w", "--plain-save-prompt"},
      {"quit, modal prompt", "q", "--save-prompt"},
      {"quit, plain prompt", "q", "--plain-save-prompt"},
  };
  int place = 0;
  for (const PromptCase& c : promptCases) {
    SCOPED_TRACE(c.name);
    const std::string cls = "drafts" + std::to_string(place) + ".Drafts";
    const std::string geometry = std::to_string(60 + 200 * place++) + ",300,300,200";
    auto document = TestClient::start(
        {"--window", "--title", "draft", "--class", cls, "--geometry", geometry, std::string(c.prompt)});
    ASSERT_TRUE(document);
    ASSERT_TRUE(activate(document->window()));
    ASSERT_TRUE(activate(client->window()));
    ASSERT_TRUE(swivane.sync());
    ASSERT_TRUE(swivane.openSession());
    pressKey(c.key);
    releaseKey("alt");
    uint32_t prompt = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          for (const auto& w : wmctrlList())
            if (w.title == "Save changes?" && w.pid == document->pid()) prompt = w.id;
          return prompt && activeWindow() == prompt && ownPopups(swivane) == 0;
        },
        5000ms))
        << "the prompt " << prompt << " is not in front with the session gone (active " << activeWindow() << ", "
        << ownPopups(swivane) << " panel windows); standard error: " << swivane.errorsUntil("\n", 200ms);
    EXPECT_TRUE(waitUntil([&] { return prompt && topLevelOf(keyboardFocus()) == topLevelOf(prompt); }, 3000ms))
        << "the keyboard is with " << keyboardFocus() << ", not with the prompt " << prompt;
    EXPECT_TRUE(stackedAbove(prompt, client->window()));
    EXPECT_GE(stackingPlace(document->window()), 0) << "the document closed without its answer";
    EXPECT_FALSE(document->exited()) << "the application ended without its answer";
    EXPECT_FALSE(waitUntil([&] { return shownToastOf(swivane.pid()).has_value(); }, 1000ms))
        << "a prompt the application raised was reported";
    pressKey("Escape");
    EXPECT_TRUE(waitUntil([&] { return prompt && stackingPlace(prompt) < 0; }, 3000ms)) << "Escape did not answer it";
    EXPECT_GE(stackingPlace(document->window()), 0) << "the document went with the prompt";
  }

  // A window without such a prompt goes at W: its row leaves the session,
  // which stays open, and nothing is told (the close's own watch and the
  // display's word of the window's end do not both take the row out).
  auto scrap =
      TestClient::start({"--window", "--title", "scrap", "--class", "scrap.Scrap", "--geometry", "60,300,300,200"});
  ASSERT_TRUE(scrap);
  ASSERT_TRUE(activate(scrap->window()));
  ASSERT_TRUE(activate(client->window()));
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(swivane.openSession());
  const size_t toldBefore = swivane.errors().size();
  pressKey("w");
  releaseKey("alt");
  EXPECT_TRUE(waitUntil([&] { return scrap->exited(); }, 5000ms)) << "W did not close the window";
  auto drawn = [&] {
    swivane.completedSessions();
    const std::string& text = swivane.errors();
    const auto at = text.rfind("Velkor panel: rows ");
    return at == std::string::npos || at < toldBefore ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_TRUE(waitUntil([&] { return !drawn().empty() && drawn().find("scrap") == std::string::npos; }, 3000ms))
      << "the closed window's row stayed: " << drawn();
  EXPECT_FALSE(waitUntil([&] { return shownToastOf(swivane.pid()).has_value(); }, 1000ms))
      << swivane.errors().substr(toldBefore);
  EXPECT_EQ(ownPopups(swivane), 1u) << "the persistent session went with the close";
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return ownPopups(swivane) == 0; }, 3000ms));

  // While the session is open, one window is minimized (the manager unmaps
  // it, and keeps it) and another is withdrawn, as a window closed to the
  // tray is (unmapped for good, its process still there). The withdrawn one's
  // row goes at once; the minimized one's stays and says it is minimized,
  // until the window is restored.
  auto stowed =
      TestClient::start({"--window", "--title", "stowed", "--class", "tray.Tray", "--geometry", "60,300,300,200"});
  auto dozing =
      TestClient::start({"--window", "--title", "dozing", "--class", "nap.Nap", "--geometry", "420,300,300,200"});
  ASSERT_TRUE(stowed && dozing);
  ASSERT_TRUE(activate(stowed->window()));
  ASSERT_TRUE(activate(dozing->window()));
  ASSERT_TRUE(activate(client->window()));
  ASSERT_TRUE(swivane.sync());
  swivane.completedSessions();
  const size_t toldBeforeHiding = swivane.errors().size();
  ASSERT_TRUE(swivane.openSession());
  releaseKey("alt");
  auto drawnSince = [&](size_t from) {
    swivane.completedSessions();
    const std::string& text = swivane.errors();
    const auto at = text.rfind("Velkor panel: rows ");
    return at == std::string::npos || at < from ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  auto lists = [](const std::string& rows, const char* title) { return rows.find(title) != std::string::npos; };
  // The drawn row whose title is `title`, as "title / detail".
  auto rowOf = [](const std::string& rows, const std::string& title) {
    for (size_t from = 0; from <= rows.size();) {
      const size_t end = std::min(rows.find(" | ", from), rows.size());
      const std::string row = rows.substr(from, end - from);
      if (row.rfind(title + " / ", 0) == 0) return row;
      from = end + 3;
    }
    return std::string();
  };
  auto markedMinimized = [&](const char* title) {
    return rowOf(drawnSince(toldBeforeHiding), title).find("\u00B7 Minimized") != std::string::npos;
  };
  ASSERT_TRUE(waitUntil(
      [&] { return lists(drawnSince(toldBeforeHiding), "stowed") && lists(drawnSince(toldBeforeHiding), "dozing"); },
      3000ms))
      << drawnSince(toldBeforeHiding);
  EXPECT_FALSE(markedMinimized("dozing")) << drawnSince(toldBeforeHiding);
  ASSERT_TRUE(minimize(dozing->window()));
  EXPECT_TRUE(waitUntil([&] { return markedMinimized("dozing"); }, 3000ms))
      << "the minimized window's row does not say so: " << drawnSince(toldBeforeHiding);
  ASSERT_TRUE(swivane.sync());
  runTool({"xdotool", "windowunmap", std::to_string(stowed->window())});
  EXPECT_TRUE(waitUntil(
      [&] { return !drawnSince(toldBeforeHiding).empty() && !lists(drawnSince(toldBeforeHiding), "stowed"); }, 3000ms))
      << "the withdrawn window's row stayed: " << drawnSince(toldBeforeHiding);
  EXPECT_TRUE(lists(drawnSince(toldBeforeHiding), "dozing"))
      << "the minimized window's row went: " << drawnSince(toldBeforeHiding);
  EXPECT_FALSE(stowed->exited());
  EXPECT_EQ(ownPopups(swivane), 1u) << "the persistent session went with the window";
  // Restored by its client, as a taskbar does it.
  runTool({"xdotool", "windowmap", std::to_string(dozing->window())});
  EXPECT_TRUE(waitUntil([&] { return !stateHas(dozing->window(), "_NET_WM_STATE_HIDDEN"); }, 3000ms));
  EXPECT_TRUE(
      waitUntil([&] { return lists(drawnSince(toldBeforeHiding), "dozing") && !markedMinimized("dozing"); }, 3000ms))
      << "the restored window's row still says minimized: " << drawnSince(toldBeforeHiding);
  EXPECT_EQ(ownPopups(swivane), 1u) << "the persistent session went with the restore";
  pressKey("Escape");
  EXPECT_TRUE(waitUntil([&] { return ownPopups(swivane) == 0; }, 3000ms));
}

}  // namespace
}  // namespace velkor
