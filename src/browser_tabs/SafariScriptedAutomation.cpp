/*
 * Imitates Safari in memory, so that code using the automation service can run its list and
 * activation scripts without the browser. A script is recognised by comparing its whole text with
 * the known sources, not by interpreting it. Listing leaves the model alone, while activation
 * changes the current tab, the window order and the frontmost flag, which later calls then see.
 * Changes to the real scripts' checks or their order have to be repeated here by hand.
 */
#include "browser_tabs/SafariScriptedAutomation.h"

#include <algorithm>

#include "browser_tabs/SafariTabChooser.h"

namespace velkor {
namespace {

Result<std::string, AutomationError> scriptError(const char* message) {
  return fail(AutomationError{AutomationError::Kind::execution, message, -2700});
}

}  // namespace

// Absent flags take defaults: running and permitted become true, the window flags false. Without a
// "windows" array the model has no windows, but a single window lacking its id or tabs, or a tab
// lacking title or address, refuses the whole model.
std::optional<SafariModel> SafariModel::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SafariModel model;
  model.running = json::readBool(value, "running").value_or(true);
  model.permitted = json::readBool(value, "permitted").value_or(true);
  if (const Json* windows = json::readArray(value, "windows")) {
    for (const auto& w : *windows) {
      auto id = json::readInt(w, "id");
      const Json* tabs = json::readArray(w, "tabs");
      if (!id || !tabs) return std::nullopt;
      Window window;
      window.id = *id;
      window.miniaturized = json::readBool(w, "miniaturized").value_or(false);
      window.staysMiniaturized = json::readBool(w, "staysMiniaturized").value_or(false);
      window.current = static_cast<size_t>(json::readInt(w, "current").value_or(0));
      for (const auto& t : *tabs) {
        auto title = json::readString(t, "title");
        auto url = json::readString(t, "url");
        if (!title || !url) return std::nullopt;
        window.tabs.push_back({*title, *url});
      }
      model.windows.push_back(std::move(window));
    }
  }
  return model;
}

bool SafariScriptedAutomation::mayAutomate(const std::string& bundleIdentifier, bool prompt) {
  // Recorded before the answer is worked out, so refused checks are kept as well.
  prompts.push_back(prompt);
  return bundleIdentifier == "com.apple.Safari" && model_.permitted;
}

Result<std::string, AutomationError> SafariScriptedAutomation::runHandler(const std::string& source,
                                                                          const std::vector<std::string>& arguments) {
  // Permission is checked before the script is even recognised, so an unknown source also gets
  // this error when access is denied.
  if (!model_.permitted) return fail(AutomationError{AutomationError::Kind::notPermitted, "", -1743});
  if (source == SafariAppleScript::list) {
    if (!model_.running) return scriptError(SafariAppleScript::notRunning);
    Json rows = Json::array();
    for (const auto& w : model_.windows)
      for (const auto& t : w.tabs) {
        // Checked before adding, so exactly 10,000 rows pass and the next tab raises the error.
        if (rows.size() == 10'000) return scriptError(SafariAppleScript::tooMany);
        // The window id is sent as text because SafariTabSelection::parse accepts only rows of
        // three strings.
        rows.push_back(Json::array({std::to_string(w.id), t.title, t.url}));
      }
    return rows.dump();
  }
  if (source == SafariAppleScript::activate) {
    if (!model_.running) return scriptError(SafariAppleScript::notRunning);
    // Title, address and window id, in the order activationArguments builds them. A call through
    // run passes none and ends here.
    if (arguments.size() != 3) return fail(AutomationError{AutomationError::Kind::execution, "", -1728});
    int64_t wanted = 0;
    try {
      wanted = std::stoll(arguments[2]);
    } catch (...) {
      return fail(AutomationError{AutomationError::Kind::execution, "", -1700});
    }
    // Counts over all windows, not just the wanted one, so a twin in another window also makes the
    // tab ambiguous.
    size_t matches = 0, foundWindow = 0, foundIndex = 0;
    for (size_t w = 0; w < model_.windows.size(); ++w)
      for (size_t i = 0; i < model_.windows[w].tabs.size(); ++i) {
        const auto& t = model_.windows[w].tabs[i];
        if (t.title == arguments[0] && t.url == arguments[1]) {
          ++matches;
          foundWindow = w;
          foundIndex = i;
        }
      }
    if (matches != 1) return scriptError(SafariAppleScript::notUnique);
    auto& window = model_.windows[foundWindow];
    if (window.id != wanted) return scriptError(SafariAppleScript::moved);
    // Set before the window is restored: if it stays miniaturized, the error is returned with the
    // tab already selected, but the window order and frontmost stay as they were.
    window.current = foundIndex;
    if (window.miniaturized && !window.staysMiniaturized) window.miniaturized = false;
    if (window.miniaturized) return scriptError(SafariAppleScript::notRestored);
    // Brings the window to the front and keeps the order of the rest: [A, B, C] with foundWindow 2
    // becomes [C, A, B]. The reference above then names another window, so it must not be used
    // after this.
    std::rotate(model_.windows.begin(), model_.windows.begin() + static_cast<std::ptrdiff_t>(foundWindow),
                model_.windows.begin() + static_cast<std::ptrdiff_t>(foundWindow) + 1);
    model_.frontmost = true;
    // An empty string in JSON form, as the list branch also answers in JSON.
    return std::string("\"\"");
  }
  return fail(AutomationError{AutomationError::Kind::compile, "", -2741});
}

}  // namespace velkor
