// Which of a Tk program's windows names it, from what the root's interpreter
// registry tells; the X11 workspace test shows the same with real programs.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/XApplicationNaming.h"

namespace velkor {
namespace {

// Sets the number and the two class strings and leaves the rest of XWindowInfo at its defaults; a
// test that needs a pid sets it on the result.
XWindowInfo tkWindow(xcb_window_t id, std::string instance, std::string className) {
  XWindowInfo w;
  w.window = id;
  w.classInstance = std::move(instance);
  w.className = std::move(className);
  return w;
}

// Both windows have the client bits 0x400000 (id & ~mask), and so has interpreter 0x400001. An
// interpreter speaks for a window when those bits agree and its name equals the window's instance.
TEST(XApplicationNamingTest, ATkMainWindowIsKnownByAnInterpreterOfItsOwnClient) {
  constexpr uint32_t mask = 0x1fffff;  // Xvfb's: 0x200000 and up tell the client
  // With -c there is no script file to name the program (see
  // APythonProgramIsKnownByTheScriptItRuns), so the command line cannot settle these cases.
  const std::vector<std::string> python = {"python3", "-c"};
  // The secondary window is named like an interpreter of another client.
  const XWindowInfo palette = tkWindow(0x400004, "organizer", "Palette");
  const XWindowInfo main = tkWindow(0x400006, "journal #2", "Journal");
  // The palette comes first and has the lower number, so the main window can win only through the
  // registry, not by its place in the list.
  const XWindowInfo* windows[] = {&palette, &main};
  struct Case {
    const char* name;
    std::vector<XPropertyValues::TkInterpreter> registry;
    const XWindowInfo* expected;
  };
  // In the first row 0x400001 has the windows' client bits and its name is main's instance, so
  // main wins; "organizer" equals the palette's instance, but 0x600001 belongs to client 0x600000
  // and does not count. Without that entry for 0x400000, both other rows fall back to the lower
  // number, 0x400004 before 0x400006.
  const Case cases[] = {
      {"its interpreter listed", {{0x600001, "organizer"}, {0x400001, "journal #2"}, {0x200001, "journal"}}, &main},
      {"only another client's interpreter has the instance", {{0x600001, "organizer"}}, &palette},
      {"no registry: the lowest number of equals", {}, &palette},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is of pointers: the answer has to be one of the caller's own window objects,
    // not an equal copy.
    EXPECT_EQ(XApplicationNaming::speaker(windows, nullptr, python, c.registry, mask), c.expected);
  }
}

// A main window kept withdrawn is not listed, and after `tk appname` the
// registry no longer has the name the main window was made with.
TEST(XApplicationNamingTest, ATkMainWindowIsFoundWithdrawnOrRenamed) {
  // Masked with ~mask, the 0x40000x windows and interpreter 0x400001 give client 0x400000, while
  // popup and notes give 0x600000.
  constexpr uint32_t mask = 0x1fffff;
  const std::vector<std::string> python = {"python3", "-c"};
  const XWindowInfo palette = tkWindow(0x400004, "!toplevel", "Palette");
  // This palette has the form of a main window itself, "palette" capitalised being "Palette", so
  // choosing by form alone would pick it over renamedEarly.
  const XWindowInfo namedPalette = tkWindow(0x400004, "palette", "Palette");
  const XWindowInfo main = tkWindow(0x400006, "tk", "Tk");
  const XWindowInfo second = tkWindow(0x400006, "journal #2", "Journal");
  // Class and instance do not fit together here, so this window can be recognised through a
  // registry entry "early" but not by its form.
  const XWindowInfo renamedEarly = tkWindow(0x400006, "early", "Easel.tcl");
  // Another program's windows: no interpreter of its client is listed.
  const XWindowInfo popup = tkWindow(0x600002, "b", "Popup");
  // Notes has the main window form and its instance stands in the registry, but under client
  // 0x400000; neither may help it, and popup wins with the lower number 0x600002.
  const XWindowInfo notes = tkWindow(0x600004, "notes", "Notes");
  using Windows = std::vector<const XWindowInfo*>;
  using Registry = std::vector<XPropertyValues::TkInterpreter>;
  // Listed windows are ordinary candidates; unlisted ones can be chosen only on evidence that they
  // are a Tk main window.
  struct Case {
    const char* name;
    Windows listed;
    Windows unlisted;
    Registry registry;
    const XWindowInfo* expected;
  };
  // The rows fix an order of rules. An instance the client's interpreter is registered under comes
  // first, even over a listed window of the right form (namedPalette loses to renamedEarly). Next
  // comes the form, for a client with some interpreter listed: "tk"/"Tk" wins although the
  // registry says "other". With neither, the lowest listed number is left, so the palette stays
  // when the registry is empty or the unlisted window has no fitting name or form.
  const Case cases[] = {
      {"the main window withdrawn", {&palette}, {&main}, {{0x400001, "tk"}}, &main},
      {"renamed, the main window shown", {&palette, &main}, {}, {{0x400001, "other"}}, &main},
      {"renamed, the second program of a name", {&palette, &second}, {}, {{0x400001, "other"}}, &second},
      {"renamed, the main window withdrawn", {&palette}, {&main}, {{0x400001, "other"}}, &main},
      {"renamed before the main window was made: its instance is listed",
       {&namedPalette},
       {&renamedEarly},
       {{0x400001, "early"}},
       &renamedEarly},
      {"an unlisted window is no candidate by class alone",
       {&palette},
       {&renamedEarly},
       {{0x400001, "other"}},
       &palette},
      {"renamed, no registry", {&palette, &main}, {}, {}, &palette},
      {"a program Tk does not list keeps the other rules", {&notes, &popup}, {}, {{0x400001, "notes"}}, &popup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unlisted windows go in as a last argument of their own; the test above leaves it out, so
    // it has a default.
    EXPECT_EQ(XApplicationNaming::speaker(c.listed, nullptr, python, c.registry, mask, c.unlisted), c.expected);
  }
}

// Renamed before its main window was made and again after: neither the
// registry nor the form tells the main window, but Tk classed it after the
// script the interpreter runs.
TEST(XApplicationNamingTest, ATkMainWindowPastItsNamesIsKnownByTheScript) {
  constexpr uint32_t mask = 0x1fffff;
  const XWindowInfo palette = tkWindow(0x400004, "tools", "Toplevel");
  // A dialog of the same client, also unlisted and placed before main in the rows that use both,
  // so taking the first unlisted window would give the wrong answer.
  const XWindowInfo dialog = tkWindow(0x400008, "open", "TkFDialog");
  // Capitalising "tiles" gives "Tiles", not "Mosaic.tcl", so the form rule misses this window and
  // its class has to be matched with the script.
  const XWindowInfo main = tkWindow(0x400006, "tiles", "Mosaic.tcl");
  const XWindowInfo elsewhere = tkWindow(0x600006, "tiles", "Mosaic.tcl");
  const std::vector<const XWindowInfo*> listed = {&palette};
  // The name "grout" is no window's instance; the entry still matters, because it shows that
  // client 0x400000 runs a Tk interpreter.
  const std::vector<XPropertyValues::TkInterpreter> registry = {{0x400001, "grout"}};
  using Windows = std::vector<const XWindowInfo*>;
  struct Case {
    const char* name;
    std::vector<std::string> commandLine;
    Windows unlisted;
    const XWindowInfo* expected;
  };
  // The directory is dropped and the rest classed as Tk does it: /home/u/mosaic.tcl gives
  // mosaic.tcl, then "Mosaic.tcl", which is main's class. The script other.tcl gives "Other.tcl",
  // which no window has, so the listed palette is kept. The window elsewhere has the right class,
  // but its client bits are 0x600000, not the 0x400000 of the interpreter.
  const Case cases[] = {
      {"the script", {"wish", "/home/u/mosaic.tcl"}, {&dialog, &main}, &main},
      {"the script run by its own first line", {"/usr/bin/wish", "./mosaic.tcl"}, {&main}, &main},
      {"another script", {"wish", "/home/u/other.tcl"}, {&dialog, &main}, &palette},
      {"another client's window", {"wish", "/home/u/mosaic.tcl"}, {&elsewhere}, &palette},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XApplicationNaming::speaker(listed, nullptr, c.commandLine, registry, mask, c.unlisted), c.expected);
  }
}

// The script Python runs, as a shebang line or a user starts it; a command,
// standard input or another interpreter gives none.
TEST(XApplicationNamingTest, APythonProgramIsKnownByTheScriptItRuns) {
  // An expected nullopt means that no script name can be told, which differs from an empty name.
  struct Case {
    const char* name;
    std::vector<std::string> commandLine;
    std::optional<std::string> expected;
  };
  // The search skips options up to the first plain word. The options -W, -X and
  // --check-hash-based-pycs take the next word with them, unless it is joined as in -Wignore; -uB
  // is two flags, while -uc ends in c and so starts a command. After -- even -odd.py is a script.
  // The endings .py and .pyc are dropped, .pyw is kept, and a bare ".py" stays whole since nothing
  // would be left. The 256 letters are over the usual 255-byte limit of a file name. The
  // interpreter is judged by its last path part, so /opt/pythonista/app is none.
  const Case cases[] = {
      {"a path", {"python3", "/home/u/tools/inventory.py"}, "inventory"},
      {"by a shebang line with an option", {"/usr/bin/python3", "-u", "./inventory.py"}, "inventory"},
      {"a versioned interpreter", {"/usr/bin/python3.11", "budget.py", "--year", "2026"}, "budget"},
      {"options run together", {"python3", "-uB", "budget.py"}, "budget"},
      {"an option with its own word", {"python3", "-W", "ignore", "-X", "dev", "notes.py"}, "notes"},
      {"an option with its word joined", {"python3", "-Wignore", "notes.py"}, "notes"},
      {"a long option with its own word", {"python3", "--check-hash-based-pycs", "never", "notes.py"}, "notes"},
      {"after --", {"python3", "--", "-odd.py"}, "-odd"},
      {"compiled", {"python3", "cache/notes.pyc"}, "notes"},
      {"another extension kept", {"python3", "notes.pyw"}, "notes.pyw"},
      {"no extension", {"python3", "/usr/local/bin/ledger"}, "ledger"},
      {"a module", {"python3", "-m", "inventory"}, "inventory"},
      {"a module joined", {"python3", "-minventory", "--fast"}, "inventory"},
      {"a command", {"python3", "-c", "import tkinter; tkinter.Tk().mainloop()"}, std::nullopt},
      {"a command after options", {"python3", "-uc", "import tkinter"}, std::nullopt},
      {"standard input", {"python3", "-"}, std::nullopt},
      {"nothing to run", {"python3", "-u"}, std::nullopt},
      {"a module that is no name", {"python3", "-m", "../x"}, std::nullopt},
      {"a control character", {"python3", "in\nventory.py"}, std::nullopt},
      {"longer than a file name", {"python3", std::string(256, 'a') + ".py"}, std::nullopt},
      {"only an extension", {"python3", ".py"}, ".py"},
      {"another interpreter", {"wish", "/home/u/mosaic.tcl"}, std::nullopt},
      {"a program named like one", {"/opt/pythonista/app", "notes.py"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XApplicationNaming::pythonScriptName(c.commandLine), c.expected);
  }
}

// A program's command line is read only for a client on this machine: a
// client elsewhere may name any of this machine's process numbers.
TEST(XApplicationNamingTest, AClientIsOnThisMachineByTheServersPidElseByItsMachineName) {
  constexpr uint32_t mask = 0x1fffff;
  // Every window gets the same pid, so a case can differ only in where the pid came from, not in
  // its value.
  auto window = [](xcb_window_t id, bool pidFromServer) {
    XWindowInfo w = tkWindow(id, "tk", "Tk");
    w.pid = 4242;
    w.pidFromServer = pidFromServer;
    return w;
  };
  const XWindowInfo main = window(0x400006, false);  // withdrawn: its pid unread
  const XWindowInfo byServer = window(0x400004, true), byProperty = window(0x400004, false);
  const XWindowInfo otherClient = window(0x600004, true);
  using Windows = std::vector<const XWindowInfo*>;
  struct Case {
    const char* name;
    Windows listed;
    std::optional<std::string> machine;
    bool expected;
  };
  // A pid told by the server for a listed window of main's client decides at once, even against a
  // property naming another machine. Otherwise the property has to equal "workstation", and a
  // missing one counts as elsewhere. In the last two rows the lookup would answer "workstation",
  // yet the result is false, because no listed window shares main's client bits 0x400000.
  const Case cases[] = {
      {"the server told the pid of a window of the client", {&byServer}, std::nullopt, true},
      {"the server told the pid, the property names another machine", {&byServer}, "elsewhere", true},
      {"the property names this machine", {&byProperty}, "workstation", true},
      {"the property names another machine", {&byProperty}, "elsewhere", false},
      {"no property", {&byProperty}, std::nullopt, false},
      {"only another client's pid from the server", {&otherClient}, "workstation", false},
      {"no window of the client listed", {}, "workstation", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<xcb_window_t> asked;
    auto machineOf = [&](xcb_window_t w) {
      asked.push_back(w);
      return c.machine;
    };
    EXPECT_EQ(XApplicationNaming::onThisMachine(main, c.listed, mask, "workstation", machineOf), c.expected);
    // A property of another client says nothing about main's, so each window asked has to share
    // main's client bits. The loop checks nothing when no window was asked.
    for (xcb_window_t w : asked) EXPECT_EQ(w & ~mask, main.window & ~mask) << "asked of another client's window";
  }
  // An unknown host name and an empty property are equal strings; without a rule for the empty
  // name this would count as the same machine.
  EXPECT_FALSE(XApplicationNaming::onThisMachine(main, Windows{&byProperty}, mask, "", [](xcb_window_t) {
    return std::optional<std::string>("");
  })) << "no host name to compare";
}

// A program's command line picks among windows of different classes (or
// with Tk's unlisted ones), and is read only when some client of those
// windows is on this machine: a client elsewhere names a process number of
// its own machine, here perhaps someone else's process.
TEST(XApplicationNamingTest, TheCommandLineIsReadOnlyWhenItHasASayAndTheProcessIsHere) {
  constexpr uint32_t mask = 0x1fffff;
  auto window = [](xcb_window_t id, const char* className, bool pidFromServer) {
    XWindowInfo w = tkWindow(id, "editor", className);
    w.pid = 4242;
    w.pidFromServer = pidFromServer;
    return w;
  };
  // The suffix Here marks windows whose pid the server told, There those whose client can be
  // placed only by its machine property. The ids give three clients: 0x400000, 0x600000 and
  // 0x800000.
  const XWindowInfo mainHere = window(0x400004, "Editor", true), paletteHere = window(0x400008, "Palette", true);
  const XWindowInfo mainThere = window(0x600004, "Editor", false), paletteThere = window(0x600008, "Palette", false);
  const XWindowInfo otherThere = window(0x800004, "Palette", false);
  using Windows = std::vector<const XWindowInfo*>;
  // The keys of machineOfClient are window ids with the mask bits cleared, so 0x600004 and
  // 0x600008 both look up 0x600000.
  struct Case {
    const char* name;
    Windows windows;
    bool unlisted;
    std::map<uint32_t, std::string> machineOfClient;
    bool read;
  };
  // Two conditions must hold for a read. The line must have a say: the same window twice is one
  // class, so it is not read even though the server told the pid. And some client must be here:
  // with 0x800000 elsewhere, mainHere of client 0x400000 is still enough, while two clients
  // elsewhere are not.
  const Case cases[] = {
      {"one class", {&mainHere, &mainHere}, false, {}, false},
      {"classes differ, the server told the pid", {&mainHere, &paletteHere}, false, {}, true},
      {"classes differ, the property names this machine",
       {&mainThere, &paletteThere},
       false,
       {{0x600000, "workstation"}},
       true},
      {"classes differ, the property names another machine",
       {&mainThere, &paletteThere},
       false,
       {{0x600000, "elsewhere"}},
       false},
      {"classes differ, no property", {&mainThere, &paletteThere}, false, {}, false},
      {"Tk's unlisted windows, this machine", {&mainThere}, true, {{0x600000, "workstation"}}, true},
      {"Tk's unlisted windows, another machine", {&mainThere}, true, {{0x600000, "elsewhere"}}, false},
      {"two clients, the second here", {&otherThere, &mainHere}, false, {{0x800000, "elsewhere"}}, true},
      {"two clients, both elsewhere",
       {&otherThere, &mainThere},
       false,
       {{0x800000, "elsewhere"}, {0x600000, "far away"}},
       false},
  };
  // The length is given because a plain C string would end at the first NUL: 15 bytes of path, a
  // NUL, 5 of --new and a NUL make 22.
  const std::string bytes("/usr/bin/editor\0--new\0", 22);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    auto machineOf = [&](xcb_window_t w) -> std::optional<std::string> {
      auto it = c.machineOfClient.find(w & ~mask);
      if (it == c.machineOfClient.end()) return std::nullopt;
      return it->second;
    };
    // The bytes are handed over as a function, not a value, so that the decision can be made
    // before anything is read; the counter shows whether it was called.
    const auto commandLine = XApplicationNaming::namingCommandLine(c.windows, c.unlisted, mask, "workstation",
                                                                   machineOf, [&]() -> std::optional<std::string> {
                                                                     ++reads;
                                                                     return bytes;
                                                                   });
    EXPECT_EQ(reads, c.read ? 1 : 0);
    // The words are split at the NULs, and the closing NUL adds no empty word. When nothing is
    // read the result is an empty list, not an error.
    const std::vector<std::string> expected =
        c.read ? std::vector<std::string>{"/usr/bin/editor", "--new"} : std::vector<std::string>{};
    EXPECT_EQ(commandLine, expected);
  }
}

TEST(XApplicationNamingTest, TkClassesAMainWindowAfterItsInterpreter) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The first letter is raised and the others stay, so mosaic.tcl gives Mosaic.tcl. A trailing "
  // #2", which marks a second program of the same name, is cut off first; " #" without a number is
  // part of the name and stays.
  const Case cases[] = {
      {"shuttle", "Shuttle"},     {"mosaic.tcl", "Mosaic.tcl"}, {"journal #2", "Journal"},
      {"journal #", "Journal #"}, {"Upper", "Upper"},           {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XApplicationNaming::tkMainWindowClass(c.name), c.expected);
  }
}

TEST(XApplicationNamingTest, TheFormOfATkMainWindowIsItsInstanceCapitalised) {
  struct Case {
    const char* instance;
    const char* className;
    bool expected;
  };
  // The class must equal what tkMainWindowClass makes of the instance: "journal #2" gives
  // "Journal", but "journal #" gives "Journal #" and does not fit. "TK" fails because just the
  // first letter may change. Two empty strings would be equal, yet a window without a name is no
  // main window.
  const Case cases[] = {
      {"tk", "Tk", true},
      {"organizer", "Organizer", true},
      {"planner.tcl", "Planner.tcl", true},
      {"journal #2", "Journal", true},
      {"myApp", "MyApp", true},
      {"Upper", "Upper", true},
      {"!toplevel", "Palette", false},
      {"early", "Easel.tcl", false},
      {"journal #", "Journal", false},
      {"journal #x", "Journal", false},
      {"tk", "TK", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(XApplicationNaming::hasTkMainWindowForm(tkWindow(0x400006, c.instance, c.className)), c.expected);
  }
}

}  // namespace
}  // namespace velkor
