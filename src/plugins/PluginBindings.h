#pragma once
// Which plugin file owns which action letter: enabled actions only, the
// built-in letters of features that are on stay free, an owner keeps its
// letter across bindings, and every enabled action left without a letter is
// reported. Also the checks of the shortcut dialog. Pure functions.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

struct PluginActionDefinition {
  std::string key;     // the letter asked for
  std::string script;  // the file's source as inspected
  friend bool operator==(const PluginActionDefinition&, const PluginActionDefinition&) = default;
};

struct BoundPluginAction {
  std::string file;
  std::string script;
  friend bool operator==(const BoundPluginAction&, const BoundPluginAction&) = default;
};

struct PluginShortcutEntry {
  std::string filename;
  std::string key;
  friend bool operator==(const PluginShortcutEntry&, const PluginShortcutEntry&) = default;
};

namespace PluginBindings {

struct Binding {
  std::map<std::string, BoundPluginAction> plugins;  // letter to action
  std::vector<std::string> errors;                   // after the inspection errors
};

// Exactly one byte a to z.
bool validShortcut(const std::string& key);

Binding bind(const std::map<std::string, PluginActionDefinition>& definitions,
             const std::function<bool(const std::string& file)>& actionEnabled,
             const std::function<std::optional<std::string>(const std::string& key)>& builtInAction,
             const std::map<std::string, BoundPluginAction>& previous);

// A row of the shortcut dialog as the user left it.
struct DialogRow {
  std::string filename;
  std::string value;  // as typed
  bool enabled = true;
};

struct DialogAlert {
  std::string message;
  std::string informative;  // empty: none
  friend bool operator==(const DialogAlert&, const DialogAlert&) = default;
};

// The typed text as it is saved: lower-cased, trimmed.
std::string normalizedDialogValue(const std::string& typed);
// None when the rows may be saved; else the alert to show.
std::optional<DialogAlert> checkDialog(
    const std::vector<DialogRow>& rows,
    const std::function<std::optional<std::string>(const std::string&)>& builtInAction);

}  // namespace PluginBindings
}  // namespace velkor
