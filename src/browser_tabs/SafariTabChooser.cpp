/*
 * Holds the AppleScript sources that list and activate Safari tabs, and the steps between them:
 * reading the list, offering it and checking the choice. A tab has no id of its own here, so it is
 * known by its title and address together, with the window id as a further check. Uniqueness is
 * tested against the snapshot before activation and again by the script against the live browser,
 * since tabs may change in between.
 */
#include "browser_tabs/SafariTabChooser.h"

#include <charconv>
#include <map>

#include "foundation/Text.h"

namespace velkor {

// Each row is window id, title and address, all as text, which is the form parse expects. The
// limit of 10000 equals maxTabs and has to change with it.
const std::string SafariAppleScript::list = R"(on run argv
  if application id "com.apple.Safari" is not running then error "Safari is not running."
  set rows to {}
  tell application id "com.apple.Safari"
    repeat with w in windows
      repeat with t in tabs of w
        if (count of rows) is 10000 then error "Too many Safari tabs to list safely."
        set end of rows to {(id of w) as text, (name of t) as text, (URL of t) as text}
      end repeat
    end repeat
  end tell
  return rows
end run)";

// The script counts matches over all windows, then reads the tab again before and after selecting
// it, because tabs can shift between two steps. "considering case" is needed since AppleScript
// otherwise ignores case and would take "/A" and "/a" for the same address. The miniaturized state
// is read again after it is cleared, to notice a window that did not come back.
const std::string SafariAppleScript::activate = R"(on run argv
  if application id "com.apple.Safari" is not running then error "Safari is not running."
  set wantedTitle to item 1 of argv
  set wantedURL to item 2 of argv
  set wantedWindow to (item 3 of argv) as integer
  considering case
    tell application id "com.apple.Safari"
      set matches to 0
      repeat with w in windows
        set i to 0
        repeat with t in tabs of w
          set i to i + 1
          if ((name of t) as text) is wantedTitle and ((URL of t) as text) is wantedURL then
            set matches to matches + 1
            set foundWindow to id of w
            set foundIndex to i
          end if
        end repeat
      end repeat
      if matches is not 1 then error "That tab changed or could not be uniquely identified. Open the tab chooser again."
      if foundWindow is not wantedWindow then error "That tab moved to another window. Open the tab chooser again."
      set w to window id foundWindow
      set t to tab foundIndex of w
      if ((name of t) as text) is not wantedTitle or ((URL of t) as text) is not wantedURL then error "Tabs changed. Open the tab chooser again."
      set current tab of w to t
      set c to current tab of w
      if ((name of c) as text) is not wantedTitle or ((URL of c) as text) is not wantedURL then error "Tabs changed while opening. Open the tab chooser again."
      if miniaturized of w then set miniaturized of w to false
      if miniaturized of w then error "The tab was selected, but Safari could not restore its window."
      set index of w to 1
      activate
    end tell
  end considering
end run)";

namespace {

constexpr std::string_view chooserMissingValue = "missing value";

// Takes an optional sign and then digits only, without spaces. The sign is handled by hand because
// from_chars does not accept "+": "+7" gives 7 and "-12" is read as 12, then negated. Too large a
// number, such as 9223372036854775808, gives nullopt.
std::optional<int64_t> decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// One bad row refuses the whole list, so a duplicate can never be hidden by dropping a row. An
// empty array is valid and gives an empty list.
std::optional<std::vector<SafariTabCandidate>> SafariTabSelection::parse(const Json& result) {
  if (!result.is_array() || result.size() > SafariAutomationResponse::maxTabs) return std::nullopt;
  std::vector<SafariTabCandidate> out;
  out.reserve(result.size());
  for (const auto& row : result) {
    if (!row.is_array() || row.size() != 3 || !row[0].is_string() || !row[1].is_string() || !row[2].is_string())
      return std::nullopt;
    auto window = decimal(row[0].get<std::string>());
    if (!window || *window < 1) return std::nullopt;
    std::string title = row[1].get<std::string>(), url = row[2].get<std::string>();
    if (title.size() > SafariAutomationResponse::maxText || url.size() > SafariAutomationResponse::maxText)
      return std::nullopt;
    out.push_back({*window, std::move(title), std::move(url)});
  }
  return out;
}

// The candidate is expected to be in the list itself, so a count of 1 means no twin; 0, for a tab
// not listed, is refused too.
bool SafariTabSelection::unique(const SafariTabCandidate& candidate, const std::vector<SafariTabCandidate>& all) {
  auto named = [](const std::string& text) { return !text.empty() && text != chooserMissingValue; };
  if (!named(candidate.title) || !named(candidate.url)) return false;
  size_t same = 0;
  for (const auto& other : all)
    if (other.title == candidate.title && other.url == candidate.url) ++same;
  return same == 1;
}

std::vector<std::string> SafariTabChooser::activationArguments(const SafariTabCandidate& candidate) {
  return {candidate.title, candidate.url, std::to_string(candidate.windowID)};
}

// The id is the position in the snapshot, which choose uses to find the full candidate again, so
// no entry may be skipped here. Ambiguous tabs are therefore offered as well and refused only once
// chosen.
std::vector<BrowserBridgeTab> SafariTabChooser::choices(const std::vector<SafariTabCandidate>& snapshot) {
  std::vector<BrowserBridgeTab> out;
  for (size_t i = 0; i < snapshot.size(); ++i)
    out.push_back({static_cast<int64_t>(i), snapshot[i].windowID, Text::graphemePrefix(snapshot[i].title, 500),
                   Text::graphemePrefix(snapshot[i].url, 2048), false});
  return out;
}

Result<void, BrowserAutomationError> SafariTabChooser::choose(
    const std::vector<SafariTabCandidate>& snapshot, const Picker& picker, const std::function<bool()>& isCurrent,
    const std::function<Result<void, BrowserAutomationError>(const SafariTabCandidate&)>& activate) {
  if (snapshot.empty()) return fail(BrowserAutomationError{"Safari has no open tabs."});
  auto chosen = picker(choices(snapshot));
  // No choice, or a number outside the list, ends quietly as success without activating anything.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int64_t>(snapshot.size())) return {};
  // Asked after the picker returns, because Safari may have quit or restarted while the user was
  // choosing.
  if (!isCurrent()) return fail(BrowserAutomationError{"The selected Safari process changed. Open the chooser again."});
  const auto& candidate = snapshot[static_cast<size_t>(*chosen)];
  if (!SafariTabSelection::unique(candidate, snapshot))
    return fail(BrowserAutomationError{"That tab cannot be uniquely identified. Open it in Safari instead."});
  return activate(candidate);
}

}  // namespace velkor
