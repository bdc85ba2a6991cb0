/*
 * Lets the user pick an open Chrome tab and brings it forward through AppleScript. One script
 * lists the tabs, the rows are parsed into candidates and offered by the picker, and a second
 * script gets the ID of the picked tab. The picker answers with a position in the snapshot, so the
 * same snapshot must serve for showing and choosing. The process is checked before listing and
 * again after the picker returns, since the user may take any length of time.
 */
#include "browser_tabs/ChromeTabChooser.h"

#include <algorithm>

#include "foundation/Text.h"

namespace velkor {

// The order of the five values is the one parse reads: window ID, tab ID, title, URL, active flag.
// IDs are turned into text because parse refuses a row with a value that isn't a string.
const std::string ChromeAppleScript::list = R"(on run argv
  set rows to {}
  tell application id "com.google.Chrome"
    repeat with w in windows
      set wid to (id of w) as text
      set activeIndex to active tab index of w
      set i to 0
      repeat with t in tabs of w
        if (count of rows) is 10000 then error "Too many Chrome tabs to list safely."
        set i to i + 1
        if i is activeIndex then
          set flag to "1"
        else
          set flag to "0"
        end if
        set end of rows to {wid, (id of t) as text, (title of t) as text, (URL of t) as text, flag}
      end repeat
    end repeat
  end tell
  return rows
end run)";

// The tab is searched again by ID, since positions may have shifted after listing, and the search
// runs through all windows so that a duplicate is noticed. The ID is compared once more just
// before and just after the switch, because tabs can move while the script runs. The window is
// restored before it is raised.
const std::string ChromeAppleScript::activate = R"(on run argv
  set wantedTab to item 1 of argv
  considering case
    tell application id "com.google.Chrome"
      set matches to 0
      repeat with w in windows
        set i to 0
        repeat with t in tabs of w
          set i to i + 1
          if ((id of t) as text) is wantedTab then
            set matches to matches + 1
            set foundWindow to (id of w) as text
            set foundIndex to i
          end if
        end repeat
      end repeat
      if matches is not 1 then error "That tab was closed or could not be uniquely identified. Open the tab chooser again."
      set w to window id (foundWindow as integer)
      if ((id of tab foundIndex of w) as text) is not wantedTab then error "Tabs changed. Open the tab chooser again."
      set active tab index of w to foundIndex
      if ((id of active tab of w) as text) is not wantedTab then error "Tabs changed while opening. Open the tab chooser again."
      if minimized of w then set minimized of w to false
      if minimized of w then error "The tab was selected, but Chrome could not restore its window."
      set index of w to 1
      activate
    end tell
  end considering
end run)";

// AppleScript's text for an absent value is refused along with blank IDs. Trimming serves the test
// alone; the ID itself is used unchanged.
bool ChromeTabSelection::validID(const std::string& id) {
  return !Text::trimmedWhitespaceAndNewlines(id).empty() && id != "missing value" && id.size() <= maxID;
}

// One malformed row rejects the whole list, so a partial list isn't offered. An empty array is
// valid and gives an empty list, which choose reports as no open tabs.
std::optional<std::vector<ChromeTabCandidate>> ChromeTabSelection::parse(const Json& result) {
  if (!result.is_array() || result.size() > maxTabs) return std::nullopt;
  std::vector<ChromeTabCandidate> out;
  out.reserve(result.size());
  for (const auto& row : result) {
    if (!row.is_array() || row.size() != 5) return std::nullopt;
    for (const auto& item : row)
      if (!item.is_string()) return std::nullopt;
    ChromeTabCandidate c{row[0].get<std::string>(), row[1].get<std::string>(), row[2].get<std::string>(),
                         row[3].get<std::string>(), false};
    const std::string flag = row[4].get<std::string>();
    if (!validID(c.windowID) || !validID(c.tabID) || c.title.size() > maxText || c.url.size() > maxText)
      return std::nullopt;
    if (flag != "1" && flag != "0") return std::nullopt;
    // Tab IDs must differ across windows as well, because the activation script is given the tab
    // ID without its window.
    if (std::any_of(out.begin(), out.end(), [&](const auto& earlier) { return earlier.tabID == c.tabID; }))
      return std::nullopt;
    c.active = flag == "1";
    out.push_back(std::move(c));
  }
  return out;
}

// Windows are numbered from 1 in order of first appearance: window IDs 70, 70, 12 give 1, 1, 2.
// The first value of a choice is its position in the snapshot, which choose expects back.
std::vector<BrowserBridgeTab> ChromeTabChooser::choices(const std::vector<ChromeTabCandidate>& snapshot) {
  std::vector<std::string> windows;
  std::vector<BrowserBridgeTab> out;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    auto at = std::find(windows.begin(), windows.end(), snapshot[i].windowID);
    // The iterator returned by insert replaces the old one, which growth of the vector makes
    // invalid.
    if (at == windows.end()) at = windows.insert(windows.end(), snapshot[i].windowID);
    // Title and URL are shortened in the choices; the snapshot keeps the full text.
    out.push_back({static_cast<int64_t>(i), static_cast<int64_t>(at - windows.begin()) + 1,
                   Text::graphemePrefix(snapshot[i].title, 500), Text::graphemePrefix(snapshot[i].url, 2048),
                   snapshot[i].active});
  }
  return out;
}

// A missing picker, a dismissed one or a position out of range ends in success with nothing
// activated, so cancelling shows no error.
Result<void, BrowserAutomationError> ChromeTabChooser::choose(
    const std::vector<ChromeTabCandidate>& snapshot, const Picker& picker, const std::function<bool()>& isCurrent,
    const std::function<Result<void, BrowserAutomationError>(const ChromeTabCandidate&)>& activate) {
  if (snapshot.empty()) return fail(BrowserAutomationError{"Chrome has no open tabs."});
  auto chosen = picker ? picker(choices(snapshot)) : std::nullopt;
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int64_t>(snapshot.size())) return {};
  if (!isCurrent()) return fail(BrowserAutomationError{"The selected Chrome process changed. Open the chooser again."});
  const auto& candidate = snapshot[static_cast<size_t>(*chosen)];
  // The count includes the candidate itself, so 1 means unique. The check is repeated here because
  // choose accepts a snapshot that need not have come from parse.
  const auto sameID = std::count_if(snapshot.begin(), snapshot.end(),
                                    [&](const auto& other) { return other.tabID == candidate.tabID; });
  if (!ChromeTabSelection::validID(candidate.windowID) || !ChromeTabSelection::validID(candidate.tabID) || sameID != 1)
    return fail(BrowserAutomationError{"That tab cannot be uniquely identified. Open it in Chrome instead."});
  return activate(candidate);
}

// Script errors are passed on with their own text, while a list that ran but could not be parsed
// gets a message of its own.
Result<void, BrowserAutomationError> ChromeTabChooser::run(Automation& automation, const Picker& picker,
                                                           const std::function<bool()>& isCurrent) {
  if (!isCurrent()) return fail(BrowserAutomationError{"The selected Chrome process is no longer available."});
  auto listed = BrowserAppleScript::run(automation, ChromeAppleScript::list);
  if (!listed) return fail(listed.error());
  auto candidates = ChromeTabSelection::parse(*listed);
  if (!candidates) return fail(BrowserAutomationError{"Chrome returned an unreadable tab list."});
  return choose(*candidates, picker, isCurrent,
                [&automation](const ChromeTabCandidate& c) -> Result<void, BrowserAutomationError> {
                  // The tab ID travels as an argument, not as part of the script text, so its
                  // characters need no quoting.
                  auto ran = BrowserAppleScript::run(automation, ChromeAppleScript::activate, {c.tabID});
                  if (!ran) return fail(ran.error());
                  return {};
                });
}

}  // namespace velkor
