#pragma once
// Safari's tabs by script: the list and activation scripts, reading the list's
// result, the uniqueness rule and the chooser. A tab is named by its window
// id, title and address; a tab whose title and address another tab shares is
// never activated.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserPickerModel.h"
#include "browser_tabs/BrowserAppleScript.h"
#include "browser_tabs/SafariAutomation.h"

namespace velkor {

namespace SafariAppleScript {
extern const std::string list;
extern const std::string activate;
inline constexpr const char* notRunning = "Safari is not running.";
inline constexpr const char* tooMany = "Too many Safari tabs to list safely.";
inline constexpr const char* notUnique =
    "That tab changed or could not be uniquely identified. Open the tab chooser again.";
inline constexpr const char* moved = "That tab moved to another window. Open the tab chooser again.";
inline constexpr const char* changed = "Tabs changed. Open the tab chooser again.";
inline constexpr const char* changedWhileOpening = "Tabs changed while opening. Open the tab chooser again.";
inline constexpr const char* notRestored = "The tab was selected, but Safari could not restore its window.";
}  // namespace SafariAppleScript

namespace SafariTabSelection {
std::optional<std::vector<SafariTabCandidate>> parse(const Json& result);
bool unique(const SafariTabCandidate& candidate, const std::vector<SafariTabCandidate>& all);
}  // namespace SafariTabSelection

namespace SafariTabChooser {
using Picker = std::function<std::optional<int64_t>(const std::vector<BrowserBridgeTab>&)>;
std::vector<std::string> activationArguments(const SafariTabCandidate& candidate);
std::vector<BrowserBridgeTab> choices(const std::vector<SafariTabCandidate>& snapshot);
Result<void, BrowserAutomationError> choose(
    const std::vector<SafariTabCandidate>& snapshot, const Picker& picker, const std::function<bool()>& isCurrent,
    const std::function<Result<void, BrowserAutomationError>(const SafariTabCandidate&)>& activate);
}  // namespace SafariTabChooser

}  // namespace velkor
