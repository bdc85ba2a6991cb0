// The application's session keys reaching real windows on the test display:
// window-action letters typed while the panel is up act on the selected
// window and bring up no other window of its application, a minimize is
// confirmed without a word unless the window will not stay minimized, and a
// launch option the program cannot serve says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "x11/X11KeyGrabRecord.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The row of `title` in the last window list the program wrote (with
// --diagnostics); -1 when it is not listed.
int rowOf(const std::string& errors, const std::string& title) {
  const std::string tag = "Velkor session: rows ";
  const auto at = errors.rfind(tag);
  if (at == std::string::npos) return -1;
  std::string line = errors.substr(at + tag.size(), errors.find('\n', at) - at - tag.size());
  line = line.substr(0, line.rfind(" ("));
  int row = 0;
  for (size_t from = 0;; ++row) {
    const size_t bar = line.find(" | ", from);
    if (line.substr(from, bar == std::string::npos ? std::string::npos : bar - from) == title) return row;
    if (bar == std::string::npos) return -1;
    from = bar + 3;
  }
}

// The activations any client asks of the window manager, as a client that
// watches the root sees them: each one's window and the time it carries.
class ActivationRequests {
 public:
  ActivationRequests() {
    auto x = XConnection::open();
    EXPECT_TRUE(x.ok()) << "no connection of its own";
    if (!x) return;
    x_ = x.value();
    subscription_ = x_->subscribe([this](const xcb_generic_event_t& event) {
      if (XConnection::eventType(event) != XCB_CLIENT_MESSAGE) return;
      const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (m.type != x_->atom(XAtom::_NET_ACTIVE_WINDOW)) return;
      std::lock_guard lock(mutex_);
      seen_.emplace_back(m.window, m.data.data32[1]);
    });
    x_->addEventMask(x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    EXPECT_TRUE(x_->sync(x_->defaultDeadline()).ok());
  }
  ~ActivationRequests() {
    if (x_) x_->unsubscribe(subscription_);
  }
  void clear() {
    if (x_) x_->waitUntilDispatched(x_->defaultDeadline());
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  // The times of the activations of `window` asked since the last clear().
  std::vector<uint32_t> timesFor(uint32_t window) {
    if (x_) x_->waitUntilDispatched(x_->defaultDeadline());
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> times;
    for (const auto& [w, time] : seen_)
      if (w == window) times.push_back(time);
    return times;
  }

 private:
  std::shared_ptr<XConnection> x_;
  XConnection::SubscriptionId subscription_ = 0;
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, uint32_t>> seen_;
};

// How many times `line` stands in `text`.
size_t countOf(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// M on a window the user runs, in a session that ends with Alt, in one that
// stays open and in one that stays open after the minimize too (a follow-up
// selection): the window manager minimizes it and nothing is said, also when
// the manager gets to the request late; a window minimized already comes back;
// only a window that will not stay minimized is reported. `swivane` runs with
// --diagnostics and the settings file it was started with holds no setting.
void minimizingIsConfirmedWithoutAWordUnlessTheWindowComesBack(SwivaneProcess& swivane) {
  enum class Kind { plain, tk, withDialog, alreadyMinimized, lateManager, comesBack };
  struct Case {
    const char* name;
    Kind kind;
    std::chrono::milliseconds held{0};  // how long the window manager is held up
  };
  const Case cases[] = {
      {"a plain window", Kind::plain},
      {"a Tk window", Kind::tk},
      {"a window with a dialog over it", Kind::withDialog},
      {"a window minimized already: it comes back", Kind::alreadyMinimized},
      {"a window manager that gets to it 2 s late", Kind::lateManager, 2000ms},
      {"a window manager that gets to it 2.5 s late", Kind::lateManager, 2500ms},
      {"a window that maps itself again: reported", Kind::comesBack},
  };
  const std::string unconfirmed = "Velkor toast: Couldn\u2019t confirm that the selected window was minimized.";
  const std::string confirmed = "Velkor window action: minimize confirmed";
  auto front =
      TestClient::start({"--window", "--title", "front", "--class", "front.Front", "--geometry", "0,0,200,150"});
  ASSERT_TRUE(front);
  // The same program after the settings file changed; a session's staying
  // open or not shows that it read the file. The panel is what stays: the
  // toast of the case before (a window of the program too) may still be up.
  auto panelUp = [&] {
    for (uint32_t window : swivane.mappedWindows())
      if (auto g = toolGeometryOf(window); g && g->height != 56) return true;
    return false;
  };
  auto useSettings = [&](const std::string& text, bool staysOpen) {
    replacePreferencesFile(swivane.home() / "config" / "Swivane" / "local.swivane.app.json", text);
    bool stays = !staysOpen;
    for (int attempt = 0; attempt < 20 && stays != staysOpen; ++attempt) {
      ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
      releaseKey("alt");
      stays = swivane.sync() && panelUp();
      if (stays) {
        pressKey("Escape");
        ASSERT_TRUE(swivane.sync());
      }
    }
    ASSERT_EQ(stays, staysOpen) << "the settings file was not read: " << text;
  };
  // A session that stays open minimizes as one that ends, unless a follow-up
  // selection keeps it open after the minimize too: then its list shows the
  // window minimized once that is confirmed, on the same rule.
  enum class Session { endsWithAlt, staysOpen, staysOpenWithFollowUp };
  int place = 0;
  for (const Session session : {Session::endsWithAlt, Session::staysOpen, Session::staysOpenWithFollowUp}) {
    const bool stayOpen = session != Session::endsWithAlt;
    SCOPED_TRACE(session == Session::endsWithAlt ? "a session that ends with Alt"
                 : session == Session::staysOpen ? "a session that stays open"
                                                 : "a session that stays open after the minimize too");
    if (session == Session::staysOpen) ASSERT_NO_FATAL_FAILURE(useSettings(R"({"persistentSwitcher": true})", true));
    if (session == Session::staysOpenWithFollowUp) {
      ASSERT_NO_FATAL_FAILURE(useSettings("{}", false));
      ASSERT_NO_FATAL_FAILURE(
          useSettings(R"({"persistentSwitcher": true, "windowActions.afterMinimizeSelection": "retain"})", true));
    }
    for (const Case& c : cases) {
      // The kinds of window read the same in every session: the follow-up's
      // own rows are the ones of its confirmation.
      if (session == Session::staysOpenWithFollowUp && (c.kind == Kind::tk || c.kind == Kind::withDialog)) continue;
      SCOPED_TRACE(c.name);
      const std::string title = "minimizing " + std::to_string(place);
      const std::string geometry = std::to_string(220 + 90 * (place % 6)) + ",200,300,200";
      const std::string cls = "minimizing" + std::to_string(place) + ".Minimizing";
      ++place;
      std::unique_ptr<TestClient> client;
      std::unique_ptr<TkClient> tk;
      uint32_t target = 0;
      if (c.kind == Kind::tk) {
        tk = TkClient::start("minimizing" + std::to_string(place) + ".tcl",
                             "wm title . {" + title + "}\nwm geometry . 300x200+300+220\n", {title});
        ASSERT_TRUE(tk);
        target = tk->window(title);
      } else {
        std::vector<std::string> args{"--window", "--title", title, "--class", cls, "--geometry", geometry};
        if (c.kind == Kind::comesBack) args.push_back("--stay-mapped");
        if (c.kind == Kind::withDialog)
          for (const char* arg : {"--window", "--title", "its dialog", "--class", cls.c_str(), "--type", "dialog",
                                  "--transient-for", "0", "--geometry", "260,240,200,100"})
            args.push_back(arg);
        client = TestClient::start(args);
        ASSERT_TRUE(client);
        target = client->window(0);
      }
      ASSERT_NE(target, 0u);
      // The window used just before the one in front.
      ASSERT_TRUE(activate(target));
      ASSERT_TRUE(activate(front->window()));
      if (c.kind == Kind::alreadyMinimized) ASSERT_TRUE(minimize(target));

      ASSERT_TRUE(swivane.sync());
      const size_t listed = swivane.completedSessions();
      ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
      ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
      const int row = rowOf(swivane.errors(), title);
      ASSERT_GE(row, 0) << "not listed: " << swivane.errors();
      for (int i = 1; i < row; ++i) pressKey("Tab");
      if (row == 0) holdAndPress("shift", "Tab");
      const size_t errorsBefore = swivane.errors().size();
      auto saidBefore = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = swivane.errors().find(line); at != std::string::npos && at < errorsBefore;
             at = swivane.errors().find(line, at + 1))
          ++n;
        return n;
      };
      const size_t confirmedBefore = saidBefore(confirmed), unconfirmedBefore = saidBefore(unconfirmed);
      if (stayOpen) {
        releaseKey("alt");
        ASSERT_TRUE(swivane.sync() && swivane.panelShown()) << "the session did not stay open";
      }
      const pid_t manager = windowManagerPid();
      if (c.kind == Kind::lateManager) ASSERT_EQ(::kill(manager, SIGSTOP), 0);
      pressKey("m");
      if (!stayOpen) releaseKey("alt");
      auto saidSince = [&](const std::string& line) {
        return swivane.errors().find(line, errorsBefore) != std::string::npos;
      };
      if (c.kind == Kind::lateManager) {
        // The program looks first 1.0 s after the request and last about
        // 3 s after it; the manager stays held up past the first look.
        swivane.errorsUntilCount(unconfirmed, unconfirmedBefore + 1, c.held);
        const bool toldEarly = saidSince(unconfirmed);
        ::kill(manager, SIGCONT);
        EXPECT_FALSE(toldEarly) << "a minimize the window manager had not got to yet was reported";
      }
      if (c.kind == Kind::alreadyMinimized) {
        EXPECT_TRUE(
            waitUntil([&] { return !stateHas(target, "_NET_WM_STATE_HIDDEN") && activeWindow() == target; }, 3000ms))
            << "the minimized window did not come back";
        swivane.errorsUntilCount("Velkor toast", saidBefore("Velkor toast") + 1, 1500ms);
        EXPECT_FALSE(saidSince("Velkor toast")) << swivane.errors().substr(errorsBefore);
      } else if (c.kind == Kind::comesBack) {
        swivane.errorsUntilCount(unconfirmed, unconfirmedBefore + 1, 6000ms);
        EXPECT_TRUE(saidSince(unconfirmed))
            << "a window that did not stay minimized was not reported: " << swivane.errors().substr(errorsBefore);
        EXPECT_FALSE(stateHas(target, "_NET_WM_STATE_HIDDEN"));
      } else {
        EXPECT_TRUE(waitUntil([&] { return stateHas(target, "_NET_WM_STATE_HIDDEN"); }, 3000ms))
            << "the window was not minimized";
        swivane.errorsUntilCount(confirmed, confirmedBefore + 1, 6000ms);
        EXPECT_TRUE(saidSince(confirmed)) << swivane.errors().substr(errorsBefore);
        EXPECT_FALSE(saidSince("Velkor toast")) << swivane.errors().substr(errorsBefore);
        if (c.kind == Kind::withDialog) EXPECT_TRUE(stateHas(client->window(1), "_NET_WM_STATE_HIDDEN"));
      }
      if (stayOpen && swivane.sync() && swivane.panelShown()) pressKey("Escape");
      ASSERT_TRUE(swivane.sync());
    }
  }
}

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
  swivane.writeSettings("{}");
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
  // program that covers it. A Tk dialog switched to full screen comes forward
  // with the focus, asked for with the server's time (some window managers
  // refuse an activation without one); a full screen the window manager
  // refuses, or takes without covering the screen, is told, without waiting
  // when the manager has answered, and leaves the window as it was, so that
  // F again does the same. A window in full screen leaves it on F.
  constexpr uint32_t red = 0xcc0000, blue = 0x0000cc;
  auto cover = TestClient::start({"--window", "--title", "cover", "--class", "cover.Cover", "--geometry", "0,0,800,560",
                                  "--background", "0000cc"});
  ASSERT_TRUE(cover);
  ActivationRequests activations;
  const std::string fullScreenUnconfirmed =
      "Velkor toast: Couldn\u2019t confirm that the selected window changed full screen.";

  const std::string fullScreenConfirmed = "Velkor window action: full screen confirmed";
  const std::string fullScreenRefused = "Velkor window action: full screen refused";

  enum class Outcome { fullScreen, closes, asksToSave, fullScreenWithFocus, fullScreenTold };
  enum class Chosen { sheet, tkDialog, tkFixed, tkFixedDialog };
  struct Case {
    const char* name;
    const char* letter;
    Outcome outcome;
    uint32_t seenAtOther;  // the colour in the middle of the other window then; 0: not looked at
    Chosen chosen = Chosen::sheet;
  };
  const Case cases[] = {
      {"full screen: the chosen window covers the screen, the other stays under it; F again leaves full screen", "f",
       Outcome::fullScreen, red},
      {"close: the other window stays under the cover", "w", Outcome::closes, blue},
      {"close of a document with unsaved changes: its prompt comes up in front, the document stays", "w",
       Outcome::asksToSave, blue},
      {"full screen of a Tk dialog kept over its main window: it comes forward with the focus", "f",
       Outcome::fullScreenWithFocus, 0, Chosen::tkDialog},
      {"full screen of a fixed-size Tk window, which the window manager refuses: told", "f", Outcome::fullScreenTold, 0,
       Chosen::tkFixed},
      {"full screen of a fixed-size Tk dialog, which the window manager marks but leaves small: told", "f",
       Outcome::fullScreenTold, 0, Chosen::tkFixedDialog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestClient> sheets;
    std::unique_ptr<TkClient> tk;
    uint32_t chosen = 0, other = 0;
    if (c.chosen == Chosen::sheet) {
      // The chosen window red, its application's other window green.
      std::vector<std::string> args{"--window",   "--title",       "sheet chosen", "--class", "sheets.Sheets",
                                    "--geometry", "40,40,300,180", "--background", "cc0000"};
      if (c.outcome == Outcome::asksToSave) args.push_back("--save-prompt");
      for (const char* arg : {"--window", "--title", "sheet other", "--class", "sheets.Sheets", "--geometry",
                              "440,40,300,180", "--background", "00aa00"})
        args.push_back(arg);
      sheets = TestClient::start(args);
      ASSERT_TRUE(sheets);
      chosen = sheets->window(0);
      other = sheets->window(1);
    } else {
      // A main window and the chosen one: a dialog made transient for it, or
      // a window of its own; the fixed ones with their least size their most.
      const bool dialog = c.chosen != Chosen::tkFixed;
      const bool fixed = c.chosen != Chosen::tkDialog;
      const std::string script = std::string("import tkinter as tk\nr = tk.Tk()\nr.title('tk main')\n") +
                                 "r.geometry('300x180+440+40')\nd = tk.Toplevel(r)\nd.title('tk chosen')\n" +
                                 "d.geometry('260x140+60+60')\n" + (dialog ? "d.transient(r)\n" : "") +
                                 (fixed ? "d.resizable(False, False)\n" : "") + "r.mainloop()\n";
      tk = TkClient::startPython(script, {"tk main", "tk chosen"});
      ASSERT_TRUE(tk);
      chosen = tk->window("tk chosen");
      other = tk->window("tk main");
    }
    // From the front: the cover, the other window, the chosen one. The
    // session lists them so; Tab steps to the third row. A Tk program's
    // chosen window is used after its main window instead (a manager may
    // hand the focus of a main window on to its dialog): the second row.
    const bool sheet = c.chosen == Chosen::sheet;
    ASSERT_TRUE(activate(sheet ? chosen : other));
    ASSERT_TRUE(activate(sheet ? other : chosen));
    ASSERT_TRUE(activate(cover->window()));
    if (sheet)
      ASSERT_TRUE(stackingPlace(cover->window()) > stackingPlace(other) &&
                  stackingPlace(other) > stackingPlace(chosen));

    ASSERT_TRUE(swivane.sync());
    const size_t listed = swivane.completedSessions();
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
    if (sheet) pressKey("Tab");
    const size_t errorsBefore = swivane.errors().size();
    const size_t toldBefore = countOf(swivane.errors(), fullScreenUnconfirmed),
                 confirmedBefore = countOf(swivane.errors(), fullScreenConfirmed),
                 refusedBefore = countOf(swivane.errors(), fullScreenRefused);
    // F again on the chosen window, which F brought forward: with the cover
    // in front again, the session lists it after the cover.
    auto pressAgain = [&](const char* title) {
      ASSERT_TRUE(activate(cover->window()));
      ASSERT_TRUE(swivane.sync());
      const size_t listed = swivane.completedSessions();
      ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
      ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
      const int row = rowOf(swivane.errors(), title);
      ASSERT_GE(row, 1) << swivane.errors().substr(errorsBefore);
      for (int i = 1; i < row; ++i) pressKey("Tab");
      pressKey(c.letter);
      releaseKey("alt");
    };
    activations.clear();
    pressKey(c.letter);
    releaseKey("alt");
    auto toldSince = [&] { return swivane.errors().find(fullScreenUnconfirmed, errorsBefore) != std::string::npos; };
    if (c.outcome == Outcome::fullScreenWithFocus) {
      EXPECT_TRUE(waitUntil(
          [&] {
            return stateHas(chosen, "_NET_WM_STATE_FULLSCREEN") && activeWindow() == chosen &&
                   topLevelOf(keyboardFocus()) == topLevelOf(chosen);
          },
          3000ms))
          << "the dialog did not come forward full screen with the focus; standard error: "
          << swivane.errorsUntil("\n", 200ms);
      const auto times = activations.timesFor(chosen);
      EXPECT_FALSE(times.empty()) << "the dialog was not activated";
      for (uint32_t time : times) EXPECT_NE(time, 0u) << "an activation without the server's time";
      swivane.errorsUntilCount(fullScreenConfirmed, confirmedBefore + 1, 6000ms);
      EXPECT_GT(countOf(swivane.errors(), fullScreenConfirmed), confirmedBefore) << "the full screen was not confirmed";
      EXPECT_FALSE(toldSince()) << swivane.errors().substr(errorsBefore);
    } else if (c.outcome == Outcome::fullScreenTold) {
      for (size_t press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press == 1 ? "F" : "F again");
        if (press == 2) ASSERT_NO_FATAL_FAILURE(pressAgain("tk chosen"));
        swivane.errorsUntilCount(fullScreenUnconfirmed, toldBefore + press, 6000ms);
        EXPECT_EQ(countOf(swivane.errors(), fullScreenUnconfirmed), toldBefore + press)
            << "a full screen that did not happen was not told: " << swivane.errors().substr(errorsBefore);
        // The manager's mark on a window it left small settles it: told on
        // that answer, not after the wait for a manager that is slow.
        EXPECT_EQ(countOf(swivane.errors(), fullScreenRefused), refusedBefore + press)
            << swivane.errors().substr(errorsBefore);
        EXPECT_TRUE(waitUntil([&] { return !stateHas(chosen, "_NET_WM_STATE_FULLSCREEN"); }, 3000ms))
            << "the window kept the full-screen mark after the refusal was told";
      }
      EXPECT_EQ(countOf(swivane.errors(), fullScreenConfirmed), confirmedBefore);
    } else if (c.outcome == Outcome::fullScreen) {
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
    if (c.seenAtOther == 0) continue;
    EXPECT_LT(stackingPlace(other), stackingPlace(cover->window())) << "the other window came over the cover";
    EXPECT_TRUE(stackedAbove(cover->window(), other));
    EXPECT_EQ(colourAtMiddle(other), c.seenAtOther);
    if (c.outcome != Outcome::fullScreen) continue;
    swivane.errorsUntilCount(fullScreenConfirmed, confirmedBefore + 1, 6000ms);
    ASSERT_EQ(countOf(swivane.errors(), fullScreenConfirmed), confirmedBefore + 1)
        << "the full screen was not confirmed";
    ASSERT_NO_FATAL_FAILURE(pressAgain("sheet chosen"));
    EXPECT_TRUE(waitUntil([&] { return !stateHas(chosen, "_NET_WM_STATE_FULLSCREEN"); }, 3000ms))
        << "the window did not leave full screen; standard error: " << swivane.errorsUntil("\n", 200ms);
    swivane.errorsUntilCount(fullScreenConfirmed, confirmedBefore + 2, 6000ms);
    EXPECT_EQ(countOf(swivane.errors(), fullScreenConfirmed), confirmedBefore + 2)
        << "leaving full screen was not confirmed: " << swivane.errors().substr(errorsBefore);
    EXPECT_FALSE(toldSince()) << swivane.errors().substr(errorsBefore);
  }

  minimizingIsConfirmedWithoutAWordUnlessTheWindowComesBack(swivane);
}

// Keys are what the keyboard layout makes them, as in every X program: the
// key labelled with a window action's letter does that action, "/" opens the
// search wherever the layout puts it (in a group without Latin letters, where
// the first Latin group puts it), a search gets the letters the layout and
// group type, and a profile's shortcut is the keys that type its symbol, Shift
// included where the layout needs it. A profile removed leaves the keys it
// shared with another. The program starts under one layout and follows each
// change.
TEST(SwivaneActionsTest, KeysActAsTheActiveLayoutAndGroupLabelThem) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  auto front =
      TestClient::start({"--window", "--title", "front", "--class", "front.Front", "--geometry", "0,0,300,200"});
  auto titled = TestClient::start({"--window", "--title", "Zyklop", "--window", "--title", "Yzma", "--window",
                                   "--title", "\xd1\x84\xd1\x8b\xd0\xb2\xd0\xb0", "--window", "--title", "Xanthe"});
  ASSERT_TRUE(front && titled);
  const uint32_t zyklop = titled->window(0), yzma = titled->window(1), cyrillic = titled->window(2);
  // Beside Alt+Tab, profiles on Ctrl+Alt+W and Ctrl+Alt+/ (key code 44).
  const std::string profiles =
      R"({"id": "primary", "modifiers": ["command"], "key": "tab", "layout": "default"}, )"
      R"({"id": "controlw", "modifiers": ["control", "command"], "key": "w", "layout": "default"}, )"
      R"({"id": "controlslash", "modifiers": ["control", "command"], "keyCode": 44, "layout": "default"})";
  swivane.writeSettings("{\"switcherProfiles\": [" + profiles + "]}");
  setKeyboardLayout("de");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();

  // X key codes of physical keys (US labels): 24 Q, 29 Y, 38 A, 39 S, 40 D,
  // 41 F, 47 ;, 51 \, 52 Z, 58 M, 61 /, 16 7.
  constexpr uint8_t kShift = 50, kControl = 37, kAlt = 64, kTab = 23, kEscape = 9;
  enum class Outcome {
    nothing,
    minimized,
    fullScreen,
    quits,
    comesForward,
    profileOpens,
    profileStaysShut,
    profileBringsForward,  // the key pressed twice in the profile's session brings `forward` forward
  };
  struct Key {
    uint8_t code;
    bool shift = false;
  };
  struct Case {
    const char* name;
    const char* layouts;
    const char* variants;
    unsigned group;
    std::vector<Key> keys;
    Outcome outcome;
    uint32_t forward = 0;  // the window a search or two presses of a profile's key bring forward
  };
  const Case cases[] = {
      {"de, as started: Shift+7 types / and opens the search, the keys labelled Z Y type zy",
       "de",
       "",
       0,
       {{16, true}, {29}, {52}},
       Outcome::comesForward,
       zyklop},
      {"us after de: / and the keys labelled Y Z type yz",
       "us",
       "",
       0,
       {{61}, {29}, {52}},
       Outcome::comesForward,
       yzma},
      {"us: Q quits", "us", "", 0, {{24}}, Outcome::quits},
      {"fr: the key labelled A does not quit", "fr", "", 0, {{24}}, Outcome::nothing},
      {"fr: the key labelled Q quits", "fr", "", 0, {{38}}, Outcome::quits},
      {"fr: the key labelled M minimizes", "fr", "", 0, {{47}}, Outcome::minimized},
      {"fr: the comma key does not minimize", "fr", "", 0, {{58}}, Outcome::nothing},
      {"dvorak: the key labelled U does nothing", "us", "dvorak", 0, {{41}}, Outcome::nothing},
      {"dvorak: the key labelled F switches to full screen", "us", "dvorak", 0, {{29}}, Outcome::fullScreen},
      {"us,ru, second group: the key at the US / position (.) opens the search, which gets Cyrillic",
       "us,ru",
       "",
       1,
       {{61}, {38}, {39}, {40}},
       Outcome::comesForward,
       cyrillic},
      {"ru,us, first group: the key at the US / position opens the search too",
       "ru,us",
       "",
       0,
       {{61}, {38}, {39}, {40}},
       Outcome::comesForward,
       cyrillic},
      {"us,ru, second group: a letter with no Latin symbol acts as the first group's",
       "us,ru",
       "",
       1,
       {{58}},
       Outcome::minimized},
      {"us: Ctrl+Alt+W opens the profile", "us", "", 0, {{25}}, Outcome::profileOpens},
      {"fr: Ctrl+Alt and the key labelled W open the profile", "fr", "", 0, {{52}}, Outcome::profileOpens},
      {"fr: Ctrl+Alt and the key labelled Z do not", "fr", "", 0, {{25}}, Outcome::profileStaysShut},
      {"us,ru, second group: Ctrl+Alt and the key of W open the profile",
       "us,ru",
       "",
       1,
       {{25}},
       Outcome::profileOpens},
      {"de: Ctrl+Alt+Shift+7, which is Ctrl+Alt+/, opens the / profile forward",
       "de",
       "",
       0,
       {{16, true}},
       Outcome::profileBringsForward,
       zyklop},
      {"de: Ctrl+Alt and the key at the US / position (-) do not open it",
       "de",
       "",
       0,
       {{61}},
       Outcome::profileStaysShut},
      {"us: Ctrl+Alt+/ opens it forward", "us", "", 0, {{61}}, Outcome::profileBringsForward, yzma},
      {"us,de, second group: Ctrl+Alt+Shift+7 opens it forward",
       "us,de",
       "",
       1,
       {{16, true}},
       Outcome::profileBringsForward,
       zyklop},
  };
  // Ctrl+Alt and the key: whether a panel came up (closed again with Escape).
  auto profileOpens = [&](uint8_t key) {
    holdKeycode(kControl);
    holdKeycode(kAlt);
    tapKeycode(key);
    const bool shown = swivane.sync() && swivane.panelShown();
    tapKeycode(kEscape);
    releaseKeycode(kAlt);
    releaseKeycode(kControl);
    return shown;
  };
  // The program checks an activation for a while after the window comes
  // forward; the next case starts once it is done, as a user would be seen.
  const std::string activationEnded = "Velkor activation: ";
  auto activationsEnded = [&] { return occurrences(swivane.errors(), activationEnded); };
  auto waitActivationEnded = [&](size_t before) {
    EXPECT_NE(swivane.errorsUntilCount(activationEnded, before + 1, 5000ms).find(activationEnded), std::string::npos)
        << "the activation did not end";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setKeyboardLayout(c.layouts, c.variants, c.group);
    // The target: a window of its own application, used just before the front one.
    if (c.outcome == Outcome::profileBringsForward) {
      // Two presses forward reach the window used two before the front one;
      // backward they end elsewhere among the five.
      ASSERT_TRUE(activate(c.forward));
      ASSERT_TRUE(activate(c.forward == zyklop ? yzma : zyklop));
      ASSERT_TRUE(activate(front->window()));
      ASSERT_TRUE(swivane.sync());
      const Key key = c.keys.front();
      const size_t listed = swivane.completedSessions();
      const size_t activations = activationsEnded();
      holdKeycode(kControl);
      holdKeycode(kAlt);
      if (key.shift) holdKeycode(kShift);
      tapKeycode(key.code);
      const bool shown = swivane.sync() && swivane.panelShown();
      if (shown) {
        EXPECT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
        tapKeycode(key.code);
      }
      if (key.shift) releaseKeycode(kShift);
      releaseKeycode(kAlt);
      releaseKeycode(kControl);
      EXPECT_TRUE(shown) << "the profile did not open; standard error: " << swivane.errorsUntil("\n", 200ms);
      if (!shown) continue;
      EXPECT_TRUE(waitUntil([&] { return activeWindow() == c.forward; }, 3000ms))
          << "two presses did not go two windows back; standard error: " << swivane.errorsUntil("\n", 200ms);
      waitActivationEnded(activations);
      ASSERT_TRUE(swivane.sync());
      continue;
    }
    if (c.outcome == Outcome::profileOpens || c.outcome == Outcome::profileStaysShut) {
      ASSERT_TRUE(activate(front->window()));
      ASSERT_TRUE(swivane.sync());
      EXPECT_EQ(profileOpens(c.keys.front().code), c.outcome == Outcome::profileOpens);
      ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
      continue;
    }
    std::unique_ptr<TestClient> target;
    if (c.outcome != Outcome::comesForward) {
      target = TestClient::start(
          {"--window", "--title", "target", "--class", "target.Target", "--geometry", "320,0,300,200"});
      ASSERT_TRUE(target);
      ASSERT_TRUE(activate(target->window()));
    }
    ASSERT_TRUE(activate(front->window()));
    ASSERT_TRUE(swivane.sync());
    const size_t listed = swivane.completedSessions();
    const size_t activations = activationsEnded();
    // Alt+Tab by key code: a tool would pick the keys by symbol and may switch the group.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      holdKeycode(kAlt);
      tapKeycode(kTab);
      shown = swivane.sync() && swivane.panelShown();
      if (!shown) releaseKeycode(kAlt);
    }
    ASSERT_TRUE(shown) << "no panel after Alt+Tab; standard error: " << swivane.errorsUntil("\n", 200ms);
    ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
    for (const auto& key : c.keys) {
      if (key.shift) holdKeycode(kShift);
      tapKeycode(key.code);
      if (key.shift) releaseKeycode(kShift);
    }
    const uint32_t chosen = target ? target->window() : 0;
    switch (c.outcome) {
      case Outcome::nothing:
        // An action closes the panel before the program answers the sync.
        EXPECT_TRUE(swivane.sync() && swivane.panelShown()) << "the key did something";
        tapKeycode(kEscape);
        releaseKeycode(kAlt);
        EXPECT_GE(stackingPlace(chosen), 0) << "the application quit";
        EXPECT_FALSE(stateHas(chosen, "_NET_WM_STATE_HIDDEN") || stateHas(chosen, "_NET_WM_STATE_FULLSCREEN"));
        break;
      case Outcome::minimized:
        releaseKeycode(kAlt);
        EXPECT_TRUE(waitUntil([&] { return stateHas(chosen, "_NET_WM_STATE_HIDDEN"); }, 3000ms))
            << "the selected window was not minimized; standard error: " << swivane.errorsUntil("\n", 200ms);
        break;
      case Outcome::fullScreen:
        releaseKeycode(kAlt);
        EXPECT_TRUE(waitUntil([&] { return stateHas(chosen, "_NET_WM_STATE_FULLSCREEN"); }, 3000ms))
            << "the selected window did not switch to full screen; standard error: "
            << swivane.errorsUntil("\n", 200ms);
        break;
      case Outcome::quits:
        releaseKeycode(kAlt);
        EXPECT_TRUE(waitUntil([&] { return stackingPlace(chosen) < 0; }, 3000ms))
            << "the selected application did not quit; standard error: " << swivane.errorsUntil("\n", 200ms);
        break;
      case Outcome::comesForward:
        releaseKeycode(kAlt);
        EXPECT_TRUE(waitUntil([&] { return activeWindow() == c.forward; }, 3000ms))
            << "the search did not find its window; standard error: " << swivane.errorsUntil("\n", 200ms);
        waitActivationEnded(activations);
        break;
      case Outcome::profileOpens:
      case Outcome::profileStaysShut:
      case Outcome::profileBringsForward: break;
    }
    ASSERT_TRUE(swivane.sync());
  }

  // A layout change moves only the grabs whose key moved: Alt+Tab stays on
  // Tab throughout (a press between letting go and grabbing again would be
  // lost), and Ctrl+Alt+W is grabbed on its new key before its old one goes.
  {
    struct Change {
      const char* name;
      const char* from;
      const char* to;
      uint8_t wBefore, wAfter;  // the key of W
    };
    const Change changes[] = {
        {"us to fr", "us", "fr", 25, 52},
        {"fr to de", "fr", "de", 52, 25},
    };
    constexpr uint16_t kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    for (const auto& change : changes) {
      SCOPED_TRACE(change.name);
      setKeyboardLayout(change.from);
      ASSERT_TRUE(swivane.sync());
      auto record = X11KeyGrabRecord::start();
      ASSERT_TRUE(record);
      setKeyboardLayout(change.to);
      ASSERT_TRUE(swivane.sync());
      const auto requests = record->stop();
      int grabbed = -1, letGo = -1;
      for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        EXPECT_NE(request.key, kTab) << (request.grab ? "Tab grabbed again" : "Tab let go") << ", modifiers "
                                     << request.modifiers;
        if (request.modifiers != kControlAlt) continue;
        if (request.grab && request.key == change.wAfter && grabbed < 0) grabbed = static_cast<int>(i);
        if (!request.grab && request.key == change.wBefore && letGo < 0) letGo = static_cast<int>(i);
      }
      EXPECT_GE(grabbed, 0) << "Ctrl+Alt+W was not grabbed on its new key";
      EXPECT_GE(letGo, 0) << "Ctrl+Alt+W was not let go on its old key";
      EXPECT_LT(grabbed, letGo) << "the old key went before the new one was grabbed";
      EXPECT_TRUE(profileOpens(change.wAfter)) << "Ctrl+Alt+W on its new key";
    }
  }

  // us,fr: the key US keyboards label A is "q" in the French group and Q is
  // "a", so profiles on Ctrl+Alt+A and Ctrl+Alt+Q are both held on both keys.
  // Removing one leaves the other working in either group.
  {
    SCOPED_TRACE("us,fr: a profile removed takes no key from the one left");
    setKeyboardLayout("us,fr");
    ASSERT_TRUE(activate(front->window()));
    ASSERT_TRUE(swivane.sync());
    const auto preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
    const std::string onA =
        R"({"id": "controla", "modifiers": ["control", "command"], "key": "a", "layout": "default"})";
    const std::string onQ =
        R"({"id": "controlq", "modifiers": ["control", "command"], "key": "q", "layout": "default"})";
    replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + profiles + ", " + onA + ", " + onQ + "]}\n");
    // The file is read in the program's own time: each key opens once it is.
    bool both = false;
    for (int attempt = 0; attempt < 50 && !both; ++attempt) both = profileOpens(38) && profileOpens(24);
    ASSERT_TRUE(both) << "the two profiles never opened";
    replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + profiles + ", " + onQ + "]}\n");
    bool gone = false;
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) gone = !profileOpens(38);
    ASSERT_TRUE(gone) << "the removed profile still opens";
    EXPECT_TRUE(profileOpens(24)) << "the key labelled Q lost its profile";
    setKeyboardLayout("us,fr", "", 1);
    // The program takes the keys anew for the new map before it answers.
    ASSERT_TRUE(swivane.sync());
    EXPECT_TRUE(profileOpens(38)) << "the key labelled Q in French lost its profile";
    EXPECT_FALSE(profileOpens(24)) << "the key labelled A in French opens the removed profile";
    ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  }

  // Caps Lock and Num Lock change no shortcut, in a second group either.
  setKeyboardLayout("us,fr", "", 1);
  ASSERT_TRUE(swivane.sync());
  for (const uint8_t lock : {uint8_t{66}, uint8_t{77}}) {
    SCOPED_TRACE(lock == 66 ? "us,fr, second group, Caps Lock on" : "us,fr, second group, Num Lock on");
    tapKeycode(lock);
    EXPECT_TRUE(profileOpens(52)) << "Ctrl+Alt and the key labelled W";
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      holdKeycode(kAlt);
      tapKeycode(kTab);
      shown = swivane.sync() && swivane.panelShown();
      tapKeycode(kEscape);
      releaseKeycode(kAlt);
    }
    EXPECT_TRUE(shown) << "Alt+Tab";
    tapKeycode(lock);
    ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  }
  setKeyboardLayout("us");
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
