/*
 * Settles which plugin file gets each requested letter and checks the letters typed into the
 * shortcut dialog. bind works through groups of files that want the same key and collects an error
 * for each file left out, whereas checkDialog stops at the first problem. Both take the built-in
 * letters through a callback and keep no state.
 */
#include "plugins/PluginBindings.h"

#include <set>

#include "foundation/Text.h"

namespace velkor::PluginBindings {

namespace {
// Changes ASCII letters alone, independent of the locale; used for the wording of messages.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
}  // namespace

bool validShortcut(const std::string& key) { return key.size() == 1 && key[0] >= 'a' && key[0] <= 'z'; }

Binding bind(const std::map<std::string, PluginActionDefinition>& definitions,
             const std::function<bool(const std::string& file)>& actionEnabled,
             const std::function<std::optional<std::string>(const std::string& key)>& builtInAction,
             const std::map<std::string, BoundPluginAction>& previous) {
  // Key to its enabled files, both in plain string order.
  std::map<std::string, std::vector<std::string>> byKey;
  for (const auto& [file, definition] : definitions)
    if (actionEnabled(file)) byKey[definition.key].push_back(file);
  Binding binding;
  for (const auto& [key, files] : byKey) {
    if (!validShortcut(key)) {
      for (const auto& file : files) binding.errors.push_back(file + ": shortcut must be a letter A\u2013Z");
      continue;
    }
    if (auto title = builtInAction(key)) {
      for (const auto& file : files) binding.errors.push_back(file + ": " + upper(key) + " is used by " + *title);
      continue;
    }
    // The first file in name order wins unless the previous owner still asks for this key. If
    // "a.js" and "b.js" both want "k" and "b.js" held it, "b.js" keeps it and "a.js" gets the
    // error.
    std::string owner = files.front();
    if (auto held = previous.find(key); held != previous.end())
      for (const auto& file : files)
        if (file == held->second.file) owner = file;
    binding.plugins[key] = {owner, definitions.at(owner).script};
    for (const auto& file : files)
      if (file != owner) binding.errors.push_back(file + ": shortcut " + upper(key) + " is already in use");
  }
  return binding;
}

std::string normalizedDialogValue(const std::string& typed) {
  std::string lowered;
  for (char c : typed) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return Text::trimmedWhitespaceAndNewlines(lowered);
}

std::optional<DialogAlert> checkDialog(
    const std::vector<DialogRow>& rows,
    const std::function<std::optional<std::string>(const std::string&)>& builtInAction) {
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const std::string value = normalizedDialogValue(row.value);
    // A disabled row still needs a valid letter, but the short circuit keeps it out of the set.
    // Two enabled rows with "k" raise the alert; one enabled and one disabled do not.
    if (!validShortcut(value) || (row.enabled && !seen.insert(value).second))
      return DialogAlert{"Choose a different letter for each shortcut", ""};
  }
  // A separate pass, so a bad or repeated letter in any row is reported ahead of a clash with a
  // built-in action.
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    const std::string value = normalizedDialogValue(row.value);
    if (auto title = builtInAction(value))
      return DialogAlert{upper(value) + " is used by " + *title,
                         "Choose another letter or disable that built-in action."};
  }
  return std::nullopt;
}

}  // namespace velkor::PluginBindings
