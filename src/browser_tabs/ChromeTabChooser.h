#pragma once
// Chrome's tabs by script, for a Chrome the bridge does not serve: the list
// and activation scripts, reading the list's result and the chooser. A tab is
// named by the id Chrome gives it; a list with a repeated or unusable id is
// refused whole.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserPickerModel.h"
#include "browser_tabs/BrowserAppleScript.h"

namespace velkor {

struct ChromeTabCandidate {
  std::string windowID;
  std::string tabID;
  std::string title;
  std::string url;
  bool active = false;
  friend bool operator==(const ChromeTabCandidate&, const ChromeTabCandidate&) = default;
};

namespace ChromeAppleScript {
extern const std::string list;
extern const std::string activate;
inline constexpr const char* tooMany = "Too many Chrome tabs to list safely.";
inline constexpr const char* notUnique =
    "That tab was closed or could not be uniquely identified. Open the tab chooser again.";
inline constexpr const char* changed = "Tabs changed. Open the tab chooser again.";
inline constexpr const char* changedWhileOpening = "Tabs changed while opening. Open the tab chooser again.";
inline constexpr const char* notRestored = "The tab was selected, but Chrome could not restore its window.";
}  // namespace ChromeAppleScript

namespace ChromeTabSelection {
inline constexpr size_t maxTabs = 10'000;
inline constexpr size_t maxID = 512;
inline constexpr size_t maxText = 32'768;
bool validID(const std::string& id);
std::optional<std::vector<ChromeTabCandidate>> parse(const Json& result);
}  // namespace ChromeTabSelection

namespace ChromeTabChooser {
using Picker = std::function<std::optional<int64_t>(const std::vector<BrowserBridgeTab>&)>;
std::vector<BrowserBridgeTab> choices(const std::vector<ChromeTabCandidate>& snapshot);
Result<void, BrowserAutomationError> choose(
    const std::vector<ChromeTabCandidate>& snapshot, const Picker& picker, const std::function<bool()>& isCurrent,
    const std::function<Result<void, BrowserAutomationError>(const ChromeTabCandidate&)>& activate);
// Lists, lets the user choose and activates.
Result<void, BrowserAutomationError> run(Automation& automation, const Picker& picker,
                                         const std::function<bool()>& isCurrent);
}  // namespace ChromeTabChooser

}  // namespace velkor
