#include "platform/x11/XApplicationNaming.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

#include "foundation/Text.h"

namespace velkor::XApplicationNaming {

namespace {

bool hasClass(const XWindowInfo& w) { return w.className && !w.className->empty(); }

// The names a program goes by: "/usr/bin/wish8.6" gives "wish8.6" and "wish";
// "./editor.tcl" gives "editor.tcl" and "editor".
std::vector<std::string> programNames(std::span<const std::string> commandLine) {
  std::vector<std::string> names;
  for (size_t i = 0; i < std::min<size_t>(commandLine.size(), 2); ++i) {
    std::string word = commandLine[i];
    if (auto slash = word.rfind('/'); slash != std::string::npos) word = word.substr(slash + 1);
    if (word.empty() || word.front() == '-') continue;
    names.push_back(Text::asciiLowercase(word));
    if (auto dot = word.rfind('.'); dot != std::string::npos && dot > 0)
      names.push_back(Text::asciiLowercase(word.substr(0, dot)));
  }
  return names;
}

bool isPythonInterpreter(std::string_view word) {
  if (auto slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
  if (!word.starts_with("python")) return false;
  word.remove_prefix(6);
  return std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::optional<std::string> pythonScriptName(std::span<const std::string> commandLine) {
  if (commandLine.empty() || !isPythonInterpreter(commandLine.front())) return std::nullopt;
  std::optional<std::string> name;
  for (size_t i = 1; i < commandLine.size() && !name; ++i) {
    const std::string& word = commandLine[i];
    if (word == "--") {
      if (i + 1 < commandLine.size()) name = commandLine[i + 1];
      break;
    }
    if (word.size() < 2 || word.front() != '-') {
      if (word == "-") return std::nullopt;  // standard input
      name = word;
      break;
    }
    if (word.starts_with("--")) {
      if (word == "--check-hash-based-pycs") ++i;  // the one long option with a word of its own
      continue;
    }
    // Short options may be run together ("-uc"); -c, -m, -W and -X take the
    // rest of the word, else the next word.
    for (size_t k = 1; k < word.size(); ++k) {
      const char option = word[k];
      if (option != 'c' && option != 'm' && option != 'W' && option != 'X') continue;
      std::optional<std::string> argument;
      if (k + 1 < word.size())
        argument = word.substr(k + 1);
      else if (i + 1 < commandLine.size())
        argument = commandLine[++i];
      if (option == 'c') return std::nullopt;
      if (option == 'm') {
        if (!argument) return std::nullopt;
        // A module is named as it is given; the script it runs is its __main__.
        const bool valid = !argument->empty() && std::all_of(argument->begin(), argument->end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || (c & 0x80);
        });
        return valid ? argument : std::nullopt;
      }
      break;
    }
  }
  if (!name) return std::nullopt;
  std::string word = *name;
  if (auto slash = word.rfind('/'); slash != std::string::npos) word = word.substr(slash + 1);
  for (std::string_view extension : {".py", ".pyc"})
    if (word.size() > extension.size() && word.ends_with(extension)) word.resize(word.size() - extension.size());
  constexpr size_t kLongestFileName = 255;
  if (word.empty() || word.size() > kLongestFileName ||
      std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  return word;
}

bool onThisMachine(const XWindowInfo& w, std::span<const XWindowInfo* const> windows, uint32_t resourceIdMask,
                   std::string_view host, const MachineOf& machineOf) {
  const uint32_t client = w.window & ~resourceIdMask;
  const XWindowInfo* ofClient = nullptr;
  for (const XWindowInfo* listed : windows) {
    if ((listed->window & ~resourceIdMask) != client) continue;
    if (listed->pidFromServer) return true;
    if (!ofClient) ofClient = listed;
  }
  if (!ofClient || host.empty()) return false;
  const auto machine = machineOf(ofClient->window);
  return machine && *machine == host;
}

bool processIsHere(std::span<const XWindowInfo* const> windows, uint32_t resourceIdMask, std::string_view host,
                   const MachineOf& machineOf) {
  std::set<uint32_t> asked;
  for (const XWindowInfo* w : windows)
    if (asked.insert(w->window & ~resourceIdMask).second && onThisMachine(*w, windows, resourceIdMask, host, machineOf))
      return true;
  return false;
}

std::vector<std::string> namingCommandLine(std::span<const XWindowInfo* const> windows, bool unlisted,
                                           uint32_t resourceIdMask, std::string_view host, const MachineOf& machineOf,
                                           const std::function<std::optional<std::string>()>& read) {
  if (!classesDiffer(windows) && !unlisted) return {};
  if (!processIsHere(windows, resourceIdMask, host, machineOf)) return {};
  auto bytes = read();
  return bytes ? XPropertyValues::splitNul(*bytes) : std::vector<std::string>{};
}

bool isTkSecondary(const XWindowInfo& w) { return w.className == "Toplevel"; }

std::string tkMainWindowClass(std::string_view interpreterName) {
  std::string name(interpreterName);
  if (auto mark = name.rfind(" #");
      mark != std::string::npos && mark + 2 < name.size() &&
      std::all_of(name.begin() + long(mark) + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    name.resize(mark);
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = char(name.front() - 'a' + 'A');
  return name;
}

bool classesDiffer(std::span<const XWindowInfo* const> windows) {
  const XWindowInfo* first = nullptr;
  for (const XWindowInfo* w : windows) {
    if (!hasClass(*w)) continue;
    if (!first)
      first = w;
    else if (*w->className != *first->className)
      return true;
  }
  return false;
}

std::optional<xcb_window_t> commonLeader(std::span<const XWindowInfo* const> windows) {
  std::map<xcb_window_t, size_t> named;
  for (const XWindowInfo* w : windows)
    if (w->leader) ++named[*w->leader];
  std::optional<xcb_window_t> best;
  size_t most = 0;
  for (auto [leader, count] : named)  // ascending numbers: the first of equals stays
    if (count > most) best = leader, most = count;
  return best;
}

bool isTkMainWindow(const XWindowInfo& w, std::span<const XPropertyValues::TkInterpreter> tk, uint32_t resourceIdMask) {
  if (!w.classInstance || w.classInstance->empty() || resourceIdMask == 0) return false;
  const uint32_t client = w.window & ~resourceIdMask;
  return std::any_of(tk.begin(), tk.end(), [&](const XPropertyValues::TkInterpreter& interpreter) {
    return interpreter.name == *w.classInstance && (interpreter.window & ~resourceIdMask) == client;
  });
}

bool hasTkMainWindowForm(const XWindowInfo& w) {
  if (!w.classInstance || !hasClass(w)) return false;
  return tkMainWindowClass(*w.classInstance) == *w.className;
}

bool isOfTkClient(const XWindowInfo& w, std::span<const XPropertyValues::TkInterpreter> tk, uint32_t resourceIdMask) {
  if (resourceIdMask == 0) return false;
  const uint32_t client = w.window & ~resourceIdMask;
  return std::any_of(tk.begin(), tk.end(), [&](const XPropertyValues::TkInterpreter& interpreter) {
    return (interpreter.window & ~resourceIdMask) == client;
  });
}

const XWindowInfo* speaker(std::span<const XWindowInfo* const> windows, const XWindowInfo* leader,
                           std::span<const std::string> commandLine, std::span<const XPropertyValues::TkInterpreter> tk,
                           uint32_t resourceIdMask, std::span<const XWindowInfo* const> unlisted) {
  if (leader && hasClass(*leader)) return leader;
  std::vector<const XWindowInfo*> classed;
  for (const XWindowInfo* w : windows)
    if (hasClass(*w)) classed.push_back(w);
  // Tk gives a secondary window any class it is told and leaves no leader, and
  // the program run is often the interpreter (wish, python3) or names the
  // secondary window too: the main window says what the application is, also
  // while the program keeps it withdrawn.
  std::vector<const XWindowInfo*> mains;
  auto collect = [&](auto isMain) {
    for (auto group : {windows, unlisted})
      for (const XWindowInfo* w : group)
        if (hasClass(*w) && isMain(*w)) mains.push_back(w);
  };
  collect([&](const XWindowInfo& w) { return isTkMainWindow(w, tk, resourceIdMask); });
  if (mains.empty())
    collect([&](const XWindowInfo& w) { return hasTkMainWindowForm(w) && isOfTkClient(w, tk, resourceIdMask); });
  // Tk gives a main window the class of the script it runs: when the
  // interpreter was renamed both before its main window was made and after,
  // that class is what still tells the withdrawn main window among the
  // client's other windows.
  std::vector<const XWindowInfo*> byProgram = mains.empty() ? classed : mains;
  if (mains.empty())
    for (const XWindowInfo* w : unlisted)
      if (hasClass(*w) && isOfTkClient(*w, tk, resourceIdMask)) byProgram.push_back(w);
  if (!mains.empty()) classed = std::move(mains);
  std::sort(byProgram.begin(), byProgram.end(), [](auto* a, auto* b) { return a->window < b->window; });
  const auto names = programNames(commandLine);
  for (const XWindowInfo* w : byProgram) {
    const std::string cls = Text::asciiLowercase(*w->className),
                      instance = Text::asciiLowercase(w->classInstance.value_or(""));
    if (std::find(names.begin(), names.end(), cls) != names.end() ||
        std::find(names.begin(), names.end(), instance) != names.end())
      return w;
  }
  if (classed.empty()) return nullptr;
  std::sort(classed.begin(), classed.end(), [](auto* a, auto* b) { return a->window < b->window; });
  // Tk gives every secondary window it is not told a class for the class
  // "Toplevel", while the main window carries the application's own class;
  // counting those would name the application after its dialogs.
  if (std::any_of(classed.begin(), classed.end(), [](auto* w) { return !isTkSecondary(*w); }))
    std::erase_if(classed, [](auto* w) { return isTkSecondary(*w); });
  std::map<std::string, size_t> carried;
  for (const XWindowInfo* w : classed) ++carried[*w->className];
  const XWindowInfo* best = nullptr;
  for (const XWindowInfo* w : classed)  // lowest number first: the first of equals stays
    if (!best || carried[*w->className] > carried[*best->className]) best = w;
  return best;
}

}  // namespace velkor::XApplicationNaming
