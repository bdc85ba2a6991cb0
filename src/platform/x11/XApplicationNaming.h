#pragma once
// Which window's WM_CLASS names the application of one process. Toolkits give
// secondary windows classes of their own (Tk's toplevels are "Toplevel"
// unless told otherwise), so the front window, or the first one read, is no
// guide: the answer depends only on what the windows are, never on their order.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/XPropertyValues.h"
#include "platform/x11/XWindowReader.h"

namespace velkor::XApplicationNaming {

// In this order: the leader the windows name (client leader, else group
// leader) when it carries a class; Tk's main window, found by `tk` (the
// interpreters the root lists) under `resourceIdMask` (the server's mask of the
// bits that number a resource within its client) among `windows` and
// `unlisted` (windows of the same clients the manager does not list, such as a
// main window the program keeps withdrawn), else, for a client `tk` lists, a
// window that has the form of a Tk main window whose interpreter was renamed;
// a window whose class or instance is the program the process runs (the base
// name of its first or second command-line word, with or without extension,
// ignoring case); the class most windows carry, Tk's "Toplevel" counting only
// when no other class is there, the lowest window number deciding a tie. The
// last two choose among the main windows when there are several, else among
// `windows`, the program's name also among the windows of `unlisted` that a
// client `tk` lists made. Null when no window has a class. `commandLine`, `tk`
// and `unlisted` may be empty.
const XWindowInfo* speaker(std::span<const XWindowInfo* const> windows, const XWindowInfo* leader,
                           std::span<const std::string> commandLine,
                           std::span<const XPropertyValues::TkInterpreter> tk = {}, uint32_t resourceIdMask = 0,
                           std::span<const XWindowInfo* const> unlisted = {});

// Whether `w` is a Tk interpreter's main window: its instance is the name of
// an interpreter whose registered window the same X client made. A secondary
// window's instance is its widget name, which may be an interpreter's name in
// another client.
bool isTkMainWindow(const XWindowInfo& w, std::span<const XPropertyValues::TkInterpreter> tk, uint32_t resourceIdMask);

// Whether `w` has the form Tk gives a main window: its class is its instance
// with the first letter in upper case, a suffix " #2" (the second interpreter
// of a name) left out. Tk keeps the instance an interpreter had when its main
// window was made, so after a rename only this form is left to know it by; a
// secondary window has it only when its widget name is its class in lower case.
bool hasTkMainWindowForm(const XWindowInfo& w);

// The class Tk gives a main window made under `interpreterName`: the name
// with its first letter in upper case, a suffix " #2" left out.
std::string tkMainWindowClass(std::string_view interpreterName);

// The script a Python interpreter runs, by its command line, as tkinter
// itself names its program: the base name, a ".py" or ".pyc" left out
// ("python3 -u /opt/inventory.py" gives "inventory"), or the module run with
// -m. None for a command (-c), standard input, another program, or a name
// with control characters or longer than a file name may be. The name is
// shown only: it is never opened or run.
std::optional<std::string> pythonScriptName(std::span<const std::string> commandLine);

// Whether the X client that made `w` runs on this machine, so that the
// process its windows name is one here: the server told the pid of one of
// the client's windows among `windows` (it does only for a local client),
// else `machineOf` (WM_CLIENT_MACHINE, asked of a window of the client among
// `windows`) is `host`.
using MachineOf = std::function<std::optional<std::string>(xcb_window_t)>;
bool onThisMachine(const XWindowInfo& w, std::span<const XWindowInfo* const> windows, uint32_t resourceIdMask,
                   std::string_view host, const MachineOf& machineOf);

// Whether the process `windows` name is one of this machine's: the client of
// one of them is on this machine (onThisMachine). A client elsewhere names a
// process number of its own machine, which here may be anyone's.
bool processIsHere(std::span<const XWindowInfo* const> windows, uint32_t resourceIdMask, std::string_view host,
                   const MachineOf& machineOf);

// The command line of the process `windows` name, split at its NULs, when it
// has a say in naming the process: their classes differ or Tk keeps windows
// of theirs `unlisted`, and the process is one here (processIsHere). `read`
// gives the process's command line and is asked only then; empty otherwise.
std::vector<std::string> namingCommandLine(std::span<const XWindowInfo* const> windows, bool unlisted,
                                           uint32_t resourceIdMask, std::string_view host, const MachineOf& machineOf,
                                           const std::function<std::optional<std::string>()>& read);

// Tk's class when it is told none: tkinter programs that do not name their
// class all carry it.
inline constexpr std::string_view tkDefaultClass = "Tk";

// Whether `w` has Tk's class for a secondary window not told another one.
bool isTkSecondary(const XWindowInfo& w);

// Whether `tk` lists an interpreter of the X client that made `w`.
bool isOfTkClient(const XWindowInfo& w, std::span<const XPropertyValues::TkInterpreter> tk, uint32_t resourceIdMask);

// Whether `windows` differ in class, so that the command line has a say.
bool classesDiffer(std::span<const XWindowInfo* const> windows);

// The leader most of `windows` name, the lowest number deciding a tie.
std::optional<xcb_window_t> commonLeader(std::span<const XWindowInfo* const> windows);

}  // namespace velkor::XApplicationNaming
