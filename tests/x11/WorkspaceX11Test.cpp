#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XPropertyValues.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

class X11WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x = connect();
    ASSERT_TRUE(x);
    folder = std::filesystem::temp_directory_path() / ("velkor-apps-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "org.example.Demo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Démo Editor\nExec=demo\nStartupWMClass=DemoApp\n";
    std::ofstream(folder / "broken.desktop") << "[Desktop Entry]\nType=Link\nName=Not an app\nStartupWMClass=Other\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::unique_ptr<X11Workspace> make() {
    auto entries = std::make_shared<DesktopEntryIndex>(std::vector<std::string>{folder.string()});
    return std::make_unique<X11Workspace>(x, main.post(), std::make_shared<ProcKernelProcessInfo>(), entries);
  }

  RunningApplicationRef find(X11Workspace& ws, pid_t pid) {
    for (auto& a : ws.runningApplications())
      if (a->processIdentifier() == pid) return a;
    return nullptr;
  }

  bool drainUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms) {
    return waitUntil(
        [&] {
          main.drain();
          return condition();
        },
        limit);
  }

  std::shared_ptr<XConnection> x;
  std::filesystem::path folder;
  MainQueue main;
};

TEST_F(X11WorkspaceTest, ApplicationsAreNamedFromDesktopEntriesElseFromTheirClass) {
  auto demo = TestClient::start({"--window", "--title", "Doc", "--class", "demo.DemoApp"});
  auto plain = TestClient::start({"--window", "--title", "Plain", "--class", "plain.PlainThing"});
  auto other = TestClient::start({"--window", "--title", "Other", "--class", "other.Other"});
  ASSERT_TRUE(demo && plain && other);
  auto ws = make();
  auto a = find(*ws, demo->pid());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bundleIdentifier(), "org.example.Demo");
  EXPECT_EQ(a->localizedName(), "Démo Editor");
  EXPECT_EQ(a->bundlePath(), (folder / "org.example.Demo.desktop").string());
  EXPECT_EQ(a->executablePath(), std::filesystem::canonical(VELKOR_X_TEST_CLIENT).string());
  EXPECT_EQ(a->activationPolicy(), ActivationPolicy::regular);
  ASSERT_TRUE(a->launchDate());
  EXPECT_EQ(ws->applicationPath("org.example.Demo"), (folder / "org.example.Demo.desktop").string());

  auto b = find(*ws, plain->pid());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "plainthing");
  EXPECT_EQ(b->localizedName(), "PlainThing");
  EXPECT_EQ(b->bundlePath(), std::nullopt);
  EXPECT_EQ(find(*ws, other->pid())->bundleIdentifier(), "other") << "a Link entry names no application";

  EXPECT_EQ(a, find(*ws, demo->pid())) << "one shared object per process";
  ws->refresh();
  EXPECT_EQ(a, find(*ws, demo->pid()));
}

// An application with several windows is named by the window that speaks for
// it: the leader its windows name, else Tk's main window (a tkinter program
// of Tk's default class by the script it runs), else the one whose
// class is the program it runs, else the class most of them carry. Which of its windows is in front,
// or was shown first, changes nothing.
TEST_F(X11WorkspaceTest, AnApplicationIsNamedByItsMainWindowWhicheverOfItsWindowsIsInFront) {
  // The process and two of its windows, or its one listed window.
  using Opened = std::pair<pid_t, std::vector<uint32_t>>;
  struct Case {
    const char* name;
    std::function<Opened()> open;
    // Shows the main window after the workspace has read the application
    // without it; gives the two windows then.
    std::function<Opened()> later;
    const char* expected;
    // Renames the program once it is named and returns when the registry has
    // the new name: the workspace that watched keeps the name, asked again
    // with each window in front (one started now has not seen the names).
    std::function<void()> renameAgain = nullptr;
  };
  std::unique_ptr<TkClient> tkRenamedTwice, tk, tkLate, py, pyDefault, pyPalette, pyPaletteFirst, journalOne,
      journalTwo, sameName, pyWithdrawn, tkWithdrawn, tkWithdrawnLate, pyRenamed, tkRenamedWithdrawn, tkRenamedUnseen,
      pyRenamedUnseen, pyScript, pyScriptWithdrawn, pyScriptClass;
  std::unique_ptr<TestClient> client, group, own, equal, ghost;
  auto clientWindows = [](const std::unique_ptr<TestClient>& c) -> Opened {
    if (!c) return {};
    return {c->pid(), {c->window(0), c->window(1)}};
  };
  const Case cases[] = {
      {"Tk: the main window and a toplevel",
       [&]() -> Opened {
         tk = TkClient::start("sketchpad.tcl", "wm title . {Tk main}\ntoplevel .t\nwm title .t {Tk tools}\n",
                              {"Tk main", "Tk tools"});
         if (!tk) return {};
         return {tk->pid(), {tk->window("Tk main"), tk->window("Tk tools")}};
       },
       nullptr, "Sketchpad.tcl"},
      {"Tk: a toplevel shown before the main window",
       [&]() -> Opened {
         // The main window comes when the toplevel is clicked.
         tkLate = TkClient::start("ledger.tcl",
                                  "wm withdraw .\nwm title . {Ledger main}\ntoplevel .t\nwm title .t {Ledger tools}\n"
                                  "bind .t <ButtonPress> {wm deiconify .}\n",
                                  {"Ledger tools"});
         if (!tkLate) return {};
         return {tkLate->pid(), {tkLate->window("Ledger tools")}};
       },
       [&]() -> Opened {
         runTool({"xdotool", "mousemove", "--window", std::to_string(tkLate->window("Ledger tools")), "20", "20",
                  "click", "1"});
         if (!tkLate->waitForWindow("Ledger main")) return {};
         return {tkLate->pid(), {tkLate->window("Ledger main"), tkLate->window("Ledger tools")}};
       },
       "Ledger.tcl"},
      // tkinter names nothing: no leader, no pid, no command line on the
      // windows, and the program is python3 whatever the class.
      {"Python Tk: a class of its own and an unnamed toplevel",
       [&]() -> Opened {
         py = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk(className='Organizer')\nr.title('Org main')\n"
             "tk.Toplevel(r).title('Org sec')\nr.mainloop()\n",
             {"Org main", "Org sec"});
         if (!py) return {};
         return {py->pid(), {py->window("Org main"), py->window("Org sec")}};
       },
       nullptr, "Organizer"},
      {"Python Tk: the default class and a toplevel",
       [&]() -> Opened {
         pyDefault = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk()\nr.title('Plain main')\n"
             "tk.Toplevel(r).title('Plain sec')\nr.mainloop()\n",
             {"Plain main", "Plain sec"});
         if (!pyDefault) return {};
         return {pyDefault->pid(), {pyDefault->window("Plain main"), pyDefault->window("Plain sec")}};
       },
       nullptr, "Tk"},
      // tkinter leaves Tk's class on every program that names none, so each
      // goes by the script it runs, as Tk classes a wish script's main window.
      {"Python Tk: the default class, run from a script",
       [&]() -> Opened {
         pyScript = TkClient::startPythonFile("inventory.py",
                                              "import tkinter as tk\nr = tk.Tk()\nr.title('Stock main')\n"
                                              "tk.Toplevel(r).title('Stock sec')\nr.mainloop()\n",
                                              {"Stock main", "Stock sec"});
         if (!pyScript) return {};
         return {pyScript->pid(), {pyScript->window("Stock main"), pyScript->window("Stock sec")}};
       },
       nullptr, "Inventory"},
      // Another script, another name; the main window kept withdrawn.
      {"Python Tk: the default class, run from another script, the main window kept withdrawn",
       [&]() -> Opened {
         pyScriptWithdrawn =
             TkClient::startPythonFile("budget.py",
                                       "import tkinter as tk\nr = tk.Tk()\nr.withdraw()\n"
                                       "tk.Toplevel(r, class_='Palette').title('Budget palette')\nr.mainloop()\n",
                                       {"Budget palette"});
         if (!pyScriptWithdrawn) return {};
         return {pyScriptWithdrawn->pid(), {pyScriptWithdrawn->window("Budget palette")}};
       },
       nullptr, "Budget"},
      {"Python Tk: a class of its own, run from a script",
       [&]() -> Opened {
         pyScriptClass =
             TkClient::startPythonFile("loom.py",
                                       "import tkinter as tk\nr = tk.Tk(className='Weaver')\nr.title('Weaver main')\n"
                                       "tk.Toplevel(r).title('Weaver sec')\nr.mainloop()\n",
                                       {"Weaver main", "Weaver sec"});
         if (!pyScriptClass) return {};
         return {pyScriptClass->pid(), {pyScriptClass->window("Weaver main"), pyScriptClass->window("Weaver sec")}};
       },
       nullptr, "Weaver"},
      // Tk names the main window after the interpreter and lists that name
      // on the root; a secondary window of a class of its own is no less a
      // candidate than the main window by its class, and Python is the program.
      {"Python Tk: the default class and a secondary window of a class of its own",
       [&]() -> Opened {
         pyPalette = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk()\nr.title('Default main')\n"
             "tk.Toplevel(r, class_='Palette').title('Default palette')\nr.mainloop()\n",
             {"Default main", "Default palette"});
         if (!pyPalette) return {};
         return {pyPalette->pid(), {pyPalette->window("Default main"), pyPalette->window("Default palette")}};
       },
       nullptr, "Tk"},
      {"Python Tk: a secondary window of a class of its own shown before the main window",
       [&]() -> Opened {
         pyPaletteFirst = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk(className='Planner')\nr.withdraw()\nr.title('Planner main')\n"
             "p = tk.Toplevel(r, class_='Palette')\np.title('Planner palette')\n"
             "p.bind('<ButtonPress>', lambda e: r.deiconify())\nr.mainloop()\n",
             {"Planner palette"});
         if (!pyPaletteFirst) return {};
         return {pyPaletteFirst->pid(), {pyPaletteFirst->window("Planner palette")}};
       },
       [&]() -> Opened {
         runTool({"xdotool", "mousemove", "--window", std::to_string(pyPaletteFirst->window("Planner palette")), "20",
                  "20", "click", "1"});
         if (!pyPaletteFirst->waitForWindow("Planner main")) return {};
         return {pyPaletteFirst->pid(),
                 {pyPaletteFirst->window("Planner main"), pyPaletteFirst->window("Planner palette")}};
       },
       "Planner"},
      // Tk tells a second interpreter of one name by a suffix ("journal #2")
      // on its name, and so on its main window's instance.
      {"Python Tk: the second of two programs of one class",
       [&]() -> Opened {
         auto program = [](const std::string& who) {
           return "import tkinter as tk\nr = tk.Tk(className='Journal')\nr.title('" + who +
                  " main')\ntk.Toplevel(r, class_='Palette').title('" + who + " palette')\nr.mainloop()\n";
         };
         journalOne = TkClient::startPython(program("One"), {"One main", "One palette"});
         if (!journalOne) return {};
         journalTwo = TkClient::startPython(program("Two"), {"Two main", "Two palette"});
         if (!journalTwo) return {};
         return {journalTwo->pid(), {journalTwo->window("Two main"), journalTwo->window("Two palette")}};
       },
       nullptr, "Journal"},
      // The program's name fits the secondary window's instance as well as
      // the main window's.
      {"Tk: a secondary window named like the script",
       [&]() -> Opened {
         sameName = TkClient::start(
             "palette.tcl",
             "wm title . {Paint main}\ntoplevel .palette -class Palette\nwm title .palette {Paint tools}\n",
             {"Paint main", "Paint tools"});
         if (!sameName) return {};
         return {sameName->pid(), {sameName->window("Paint main"), sameName->window("Paint tools")}};
       },
       nullptr, "Palette.tcl"},
      // A main window kept withdrawn is never listed; it is still the
      // program's, and its class says what the program is.
      {"Python Tk: the main window kept withdrawn, a secondary window of a class of its own",
       [&]() -> Opened {
         pyWithdrawn = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk()\nr.withdraw()\n"
             "tk.Toplevel(r, class_='Palette').title('Withdrawn palette')\nr.mainloop()\n",
             {"Withdrawn palette"});
         if (!pyWithdrawn) return {};
         return {pyWithdrawn->pid(), {pyWithdrawn->window("Withdrawn palette")}};
       },
       nullptr, "Tk"},
      {"Tk: the main window kept withdrawn, a secondary window of a class of its own",
       [&]() -> Opened {
         tkWithdrawn = TkClient::start(
             "easel.tcl", "wm withdraw .\ntoplevel .palette -class Palette\nwm title .palette {Easel palette}\n",
             {"Easel palette"});
         if (!tkWithdrawn) return {};
         return {tkWithdrawn->pid(), {tkWithdrawn->window("Easel palette")}};
       },
       nullptr, "Easel.tcl"},
      // Tk maps a secondary window before it makes the withdrawn main window,
      // with nothing the manager lists changing in between. Here the program
      // holds on in the secondary window's first <Map> (Tk waits for the
      // manager's map there) until the test lets it go, once the workspace
      // has read the application without the main window.
      {"Tk: the main window made withdrawn after a secondary window was listed",
       [&]() -> Opened {
         const std::string go = (folder / "gallery-go").string();
         tkWithdrawnLate =
             TkClient::start("gallery.tcl",
                             "wm withdraw .\ntoplevel .palette -class Palette\nwm title .palette {Gallery palette}\n"
                             "bind .palette <Map> {\n  bind .palette <Map> {}\n  while {![file exists {" +
                                 go + "}]} {after 10}\n}\n",
                             {"Gallery palette"});
         if (!tkWithdrawnLate) return {};
         return {tkWithdrawnLate->pid(), {tkWithdrawnLate->window("Gallery palette")}};
       },
       [&]() -> Opened {
         std::ofstream(folder / "gallery-go") << "go\n";
         return {tkWithdrawnLate->pid(), {tkWithdrawnLate->window("Gallery palette")}};
       },
       "Gallery.tcl"},
      // After `tk appname` the registry has the new name, the main window the
      // one it was made with. The title is set after the rename, so the
      // program is seen only once renamed.
      {"Python Tk: the interpreter renamed after its main window was shown",
       [&]() -> Opened {
         pyRenamed = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk()\np = tk.Toplevel(r, class_='Palette')\nr.update()\n"
             "r.tk.call('tk', 'appname', 'other')\nr.title('Renamed main')\np.title('Renamed palette')\n"
             "r.mainloop()\n",
             {"Renamed main", "Renamed palette"});
         if (!pyRenamed) return {};
         return {pyRenamed->pid(), {pyRenamed->window("Renamed main"), pyRenamed->window("Renamed palette")}};
       },
       nullptr, "Tk"},
      {"Tk: the interpreter renamed after its main window was withdrawn",
       [&]() -> Opened {
         tkRenamedWithdrawn = TkClient::start("canvas.tcl",
                                              "wm withdraw .\ntoplevel .palette -class Palette\nupdate\n"
                                              "tk appname other\nwm title .palette {Canvas palette}\n",
                                              {"Canvas palette"});
         if (!tkRenamedWithdrawn) return {};
         return {tkRenamedWithdrawn->pid(), {tkRenamedWithdrawn->window("Canvas palette")}};
       },
       nullptr, "Canvas.tcl"},
      // A main window made after `tk appname` carries the name given; after
      // a second rename it carries neither the program's first name nor its
      // present one.
      {"Tk: the interpreter renamed before its main window was made and again after",
       [&]() -> Opened {
         const std::string go = (folder / "studio-go").string();
         tkRenamedTwice =
             TkClient::start("studio.tcl",
                             "tk appname first\nwm title . {Studio main}\ntoplevel .palette -class Palette\n"
                             "wm title .palette {Studio palette}\nproc renameOnGo {} {\n  if {[file exists {" +
                                 go + "}]} {tk appname second} else {after 10 renameOnGo}\n}\nrenameOnGo\n",
                             {"Studio main", "Studio palette"});
         if (!tkRenamedTwice) return {};
         return {tkRenamedTwice->pid(),
                 {tkRenamedTwice->window("Studio main"), tkRenamedTwice->window("Studio palette")}};
       },
       nullptr, "Studio.tcl",
       [&] {
         std::ofstream(folder / "studio-go") << "go\n";
         ASSERT_TRUE(waitUntil([] {
           return toolOutput({"xprop", "-root", "InterpRegistry"}).find(" second") != std::string::npos;
         })) << "the program was not renamed";
       }},
      // Renamed before its withdrawn main window was made and again before
      // any window was listed: no workspace saw the name the main window
      // carries, and it lacks the form of one. Tk classed it after the
      // script; a tkinter program's class is its own, and then the name it
      // goes by now is all that is left. Tk's class of secondary windows is
      // never the name.
      {"Tk: the interpreter renamed before its withdrawn main window was made and again, never seen in between",
       [&]() -> Opened {
         tkRenamedUnseen = TkClient::start("mosaic.tcl",
                                           "tk appname tiles\nwm withdraw .\nupdate\ntk appname grout\n"
                                           "toplevel .tools\nwm title .tools {Mosaic tools}\n",
                                           {"Mosaic tools"});
         if (!tkRenamedUnseen) return {};
         return {tkRenamedUnseen->pid(), {tkRenamedUnseen->window("Mosaic tools")}};
       },
       nullptr, "Mosaic.tcl"},
      {"Python Tk: the interpreter renamed before its withdrawn main window was made and again, never seen in between, "
       "a left-over entry on its window",
       [&]() -> Opened {
         pyRenamedUnseen = TkClient::startPython(
             "import tkinter as tk\nr = tk.Tk(className='Loom')\nr.withdraw()\nr.tk.call('tk', 'appname', 'weave')\n"
             "r.update()\nr.tk.call('tk', 'appname', 'shuttle')\ntk.Toplevel(r).title('Loom tools')\nr.mainloop()\n",
             {"Loom tools"});
         if (!pyRenamedUnseen) return {};
         // An ended program's entry on the same window number, ahead of the
         // live one: the registry alone cannot tell which name is the
         // program's now.
         auto registry = x->reply<xcb_get_property_reply_t>(
             xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::InterpRegistry), XCB_ATOM_STRING, 0, 16384),
             x->defaultDeadline());
         if (!registry) return {};
         const std::string bytes(static_cast<const char*>(xcb_get_property_value(registry.value().get())),
                                 size_t(xcb_get_property_value_length(registry.value().get())));
         for (const auto& entry : XPropertyValues::tkInterpreters(8, bytes))
           if (entry.name == "shuttle") {
             std::ostringstream leftover;
             leftover << std::hex << entry.window << " leftover" << '\0' << bytes;
             const std::string value = leftover.str();
             xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, x->root(), x->atom(XAtom::InterpRegistry),
                                 XCB_ATOM_STRING, 8, uint32_t(value.size()), value.data());
             x->flush();
           }
         return {pyRenamedUnseen->pid(), {pyRenamedUnseen->window("Loom tools")}};
       },
       nullptr, "Shuttle"},
      {"a client leader of its own",
       [&] {
         client = TestClient::start({"--client-leader", "atlas.Atlas", "--window", "--class", "palette.Palette",
                                     "--window", "--class", "canvas.Canvas"});
         return clientWindows(client);
       },
       nullptr, "Atlas"},
      {"a window group's leader",
       [&] {
         group = TestClient::start({"--group-leader", "mapper.Mapper", "--window", "--class", "legend.Legend",
                                    "--window", "--class", "inset.Inset"});
         return clientWindows(group);
       },
       nullptr, "Mapper"},
      {"no leader: the window of the program's own class",
       [&] {
         own = TestClient::start(
             {"--window", "--class", "probe.Probe", "--window", "--class", "xtestclient.XTestClient"});
         return clientWindows(own);
       },
       nullptr, "XTestClient"},
      {"no leader, no class of the program: the class most windows carry",
       [&] {
         equal = TestClient::start(
             {"--window", "--class", "b.Popup", "--window", "--class", "a.Notes", "--window", "--class", "c.Notes"});
         return clientWindows(equal);
       },
       nullptr, "Notes"},
      // A Tk program killed leaves its entry in the registry, and a later
      // client may get its window numbers: that client is no Tk program, and
      // a window of the form of a Tk main window does not speak for it.
      {"no leader, a left-over registry entry on the client's window",
       [&] {
         ghost = TestClient::start({"--window", "--class", "b.Popup", "--window", "--class", "notes.Notes"});
         if (!ghost) return Opened{};
         std::ostringstream entry;
         entry << std::hex << ghost->window(0) << " ghost" << '\0';
         const std::string bytes = entry.str();
         xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, x->root(), x->atom(XAtom::InterpRegistry),
                             XCB_ATOM_STRING, 8, uint32_t(bytes.size()), bytes.data());
         x->flush();
         return clientWindows(ghost);
       },
       nullptr, "Popup"},
  };
  auto lower = [](std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A workspace that watches the application come.
    auto live = make();
    auto [pid, windows] = c.open();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(drainUntil([&, pid = pid] { return find(*live, pid) != nullptr; }));
    if (c.later) std::tie(pid, windows) = c.later();
    ASSERT_TRUE(pid > 0 && !windows.empty() && windows.size() <= 2);
    ASSERT_TRUE(std::all_of(windows.begin(), windows.end(), [](uint32_t w) { return w != 0; }));
    EXPECT_TRUE(drainUntil([&, pid = pid] {
      auto app = find(*live, pid);
      return app && app->localizedName() == c.expected;
    })) << "named "
        << (find(*live, pid) ? find(*live, pid)->localizedName().value_or("nothing") : "not seen");
    auto namedOtherwise = [&](pid_t p, std::chrono::milliseconds limit) {
      return drainUntil(
          [&] {
            auto app = find(*live, p);
            return !app || app->localizedName() != c.expected;
          },
          limit);
    };
    if (c.renameAgain) {
      c.renameAgain();
      EXPECT_FALSE(namedOtherwise(pid, 500ms))
          << "renamed again, named "
          << (find(*live, pid) ? find(*live, pid)->localizedName().value_or("nothing") : "not seen");
    }
    // Each window in front in turn, each time read by a workspace that has not
    // seen the application before.
    const std::vector<uint32_t> fronts =
        windows.size() == 2 ? std::vector<uint32_t>{windows[1], windows[0], windows[1]} : windows;
    for (uint32_t front : fronts) {
      ASSERT_TRUE(activate(front));
      if (c.renameAgain) {
        EXPECT_FALSE(namedOtherwise(pid, 300ms)) << "with window " << front << " in front";
        continue;
      }
      auto ws = make();
      auto app = find(*ws, pid);
      ASSERT_TRUE(app);
      EXPECT_EQ(app->localizedName(), c.expected) << "with window " << front << " in front";
      EXPECT_EQ(app->bundleIdentifier(), lower(c.expected));
    }
    // A row's programs end with it: an idle tkinter program keeps polling.
    for (auto* program : {&tkRenamedTwice, &tk, &tkLate, &py, &pyDefault, &pyPalette, &pyPaletteFirst, &journalOne,
                          &journalTwo, &sameName, &pyWithdrawn, &tkWithdrawn, &tkWithdrawnLate, &pyRenamed,
                          &tkRenamedWithdrawn, &tkRenamedUnseen, &pyRenamedUnseen})
      program->reset();
    for (auto* program : {&pyScript, &pyScriptWithdrawn, &pyScriptClass}) program->reset();
    for (auto* program : {&client, &group, &own, &equal, &ghost}) program->reset();
  }
  xcb_delete_property(x->raw(), x->root(), x->atom(XAtom::InterpRegistry));
  x->flush();
}

TEST_F(X11WorkspaceTest, ActivationLaunchAndTerminationAreNotified) {
  auto first = TestClient::start({"--window", "--title", "First"});
  ASSERT_TRUE(first);
  auto ws = make();
  std::vector<std::pair<WorkspaceNotification, pid_t>> seen;
  for (auto kind : {WorkspaceNotification::didActivateApplication, WorkspaceNotification::didDeactivateApplication,
                    WorkspaceNotification::didLaunchApplication, WorkspaceNotification::didTerminateApplication}) {
    ws->subscribe(kind, [&seen](const WorkspaceEvent& e) {
      seen.emplace_back(e.kind, e.application ? e.application->processIdentifier() : 0);
    });
  }
  auto saw = [&](WorkspaceNotification k, pid_t pid) {
    return std::find(seen.begin(), seen.end(), std::make_pair(k, pid)) != seen.end();
  };

  auto second = TestClient::start({"--window", "--title", "Second"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(drainUntil([&] { return saw(WorkspaceNotification::didLaunchApplication, second->pid()); }));
  auto firstApp = find(*ws, first->pid());
  auto secondApp = find(*ws, second->pid());
  ASSERT_TRUE(firstApp && secondApp);
  EXPECT_EQ(ws->runningApplications().back(), secondApp) << "launch order";

  ASSERT_TRUE(secondApp->activate({}));
  ASSERT_TRUE(drainUntil([&] { return ws->frontmostApplication() == secondApp; }));
  ASSERT_TRUE(firstApp->activate({}));
  ASSERT_TRUE(drainUntil([&] { return ws->frontmostApplication() == firstApp; }));
  EXPECT_EQ(cardinalProperty(0, "_NET_ACTIVE_WINDOW"), std::vector<uint32_t>{first->window()});
  EXPECT_TRUE(firstApp->isActive());
  EXPECT_FALSE(secondApp->isActive());
  EXPECT_TRUE(saw(WorkspaceNotification::didActivateApplication, first->pid()));
  EXPECT_TRUE(saw(WorkspaceNotification::didDeactivateApplication, second->pid()));

  pid_t secondPid = second->pid();
  second.reset();  // killed
  EXPECT_TRUE(drainUntil([&] { return saw(WorkspaceNotification::didTerminateApplication, secondPid); }));
  EXPECT_TRUE(secondApp->isTerminated());
  EXPECT_EQ(find(*ws, secondPid), nullptr);
}

TEST_F(X11WorkspaceTest, QuickActivationsAreEachReportedInOrderWhileTheMainThreadIsBusy) {
  auto a = TestClient::start({"--window", "--title", "A"});
  auto b = TestClient::start({"--window", "--title", "B"});
  auto c = TestClient::start({"--window", "--title", "C"});
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(activate(c->window()));
  auto ws = make();
  std::vector<pid_t> activated;
  ws->subscribe(WorkspaceNotification::didActivateApplication, [&](const WorkspaceEvent& e) {
    // Each activation is seen with its own application in front.
    EXPECT_EQ(ws->frontmostApplication(), e.application);
    activated.push_back(e.application ? e.application->processIdentifier() : 0);
  });
  main.drain();
  activated.clear();
  // Nothing runs on the main thread meanwhile, as when it is busy: both
  // changes wait there together.
  ASSERT_TRUE(activate(a->window()));
  ASSERT_TRUE(activate(b->window()));
  ASSERT_TRUE(drainUntil([&] { return !activated.empty() && activated.back() == b->pid(); }));
  EXPECT_EQ(activated, (std::vector<pid_t>{a->pid(), b->pid()})) << "A's activation went missing or came twice";
}

TEST_F(X11WorkspaceTest, NoFocusMeansTheDesktopIsFrontmost) {
  auto client = TestClient::start({"--window", "--title", "Only"});
  ASSERT_TRUE(client);
  auto ws = make();
  runTool({"xdotool", "windowminimize", "--sync", std::to_string(client->window())});
  // The manager may hand the focus to its own window; what counts is that no client has it.
  ASSERT_TRUE(waitUntil([&] {
    auto a = cardinalProperty(0, "_NET_ACTIVE_WINDOW");
    return a.empty() || a[0] != client->window();
  }));
  ASSERT_TRUE(drainUntil([&] {
    auto f = ws->frontmostApplication();
    return f && f->bundleIdentifier() == "x11.desktop";
  }));
  EXPECT_EQ(ws->frontmostApplication()->localizedName(), "Desktop");
  EXPECT_GT(ws->frontmostApplication()->processIdentifier(), 0) << "the window manager's process";
}

TEST_F(X11WorkspaceTest, SwitchingDesktopsIsAnActiveSpaceChange) {
  auto ws = make();
  int changes = 0;
  auto token = ws->subscribe(WorkspaceNotification::activeSpaceDidChange, [&](const WorkspaceEvent& e) {
    EXPECT_EQ(e.application, nullptr);
    ++changes;
  });
  runTool({"wmctrl", "-s", "1"});
  EXPECT_TRUE(drainUntil([&] { return changes == 1; }));
  ws->unsubscribe(token);
  ws->unsubscribe(token);  // harmless twice
  runTool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(0, "_NET_CURRENT_DESKTOP") == std::vector<uint32_t>{0}; }));
  x->sync(x->defaultDeadline());
  main.drain();
  EXPECT_EQ(changes, 1);
}

// A monitor added or removed sends no RandR event, only a root reconfigure:
// subscribers still hear of each change once.
TEST_F(X11WorkspaceTest, MonitorChangesAreScreenParameterNotices) {
  auto ws = make();
  int changes = 0;
  auto token =
      ws->subscribe(WorkspaceNotification::screenParametersDidChange, [&](const WorkspaceEvent&) { ++changes; });
  runTool({"xrandr", "--setmonitor", "VelkorWorkspace", "640/169x400/106+0+0", "none"});
  EXPECT_TRUE(drainUntil([&] { return changes == 1; }));
  runTool({"xrandr", "--delmonitor", "VelkorWorkspace"});
  EXPECT_TRUE(drainUntil([&] { return changes == 2; }));
  ws->unsubscribe(token);
}

TEST_F(X11WorkspaceTest, HideUnhideTerminateAndForceTerminate) {
  auto client = TestClient::start({"--window", "--title", "H1", "--window", "--title", "H2"});
  auto stubborn = TestClient::start({"--window", "--title", "Stubborn"});
  ASSERT_TRUE(client && stubborn);
  auto ws = make();
  auto app = find(*ws, client->pid());
  ASSERT_TRUE(app);
  bool hiddenSeen = false;
  ws->subscribe(WorkspaceNotification::didHideApplication, [&](const WorkspaceEvent&) { hiddenSeen = true; });

  ASSERT_TRUE(app->hide());
  auto hidden = [&](uint32_t w) {
    return runTool({"xprop", "-id", std::to_string(w), "_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") !=
           std::string::npos;
  };
  ASSERT_TRUE(waitUntil([&] { return hidden(client->window(0)) && hidden(client->window(1)); }));
  EXPECT_TRUE(app->isHidden());
  EXPECT_TRUE(drainUntil([&] { return hiddenSeen; }));
  ASSERT_TRUE(app->unhide());
  ASSERT_TRUE(waitUntil([&] { return !hidden(client->window(0)) && !hidden(client->window(1)); }));
  EXPECT_FALSE(app->isHidden());

  ASSERT_TRUE(app->terminate());
  EXPECT_TRUE(waitUntil([&] { return client->exited(); })) << "every window was asked to close";
  EXPECT_TRUE(drainUntil([&] { return app->isTerminated(); }));
  EXPECT_FALSE(app->terminate()) << "nothing left to ask";

  auto victim = find(*ws, stubborn->pid());
  ASSERT_TRUE(victim);
  ASSERT_TRUE(victim->forceTerminate());
  EXPECT_TRUE(waitUntil([&] { return stubborn->exited(); }));
  EXPECT_TRUE(drainUntil([&] { return victim->isTerminated(); }));
}

}  // namespace
}  // namespace velkor
