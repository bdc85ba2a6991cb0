// The browser-tabs plugin action: a tab of the selected row's browser picked
// through the bridge, a script chooser, or the extension's connect page.
#include "browser_tabs/BrowserTabs.h"

#include <algorithm>

#include "bridge/BrowserBridgeLauncher.h"
#include "browser_tabs/BrowserAppleScript.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "browser_tabs/ChromeTabChooser.h"
#include "browser_tabs/SafariScriptedAutomation.h"
#include "core/Switcher.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor {

// Lets the user pick a tab of the selected row's browser and brings it forward. chooseBrowserTab
// takes Safari through scripts; for a browser with an adapter it tries the bridge first, then the
// connect page, then scripts for Chrome, and otherwise explains the set-up.
// chooseConnectedBrowserTab answers true once it has dealt with the request, even by a cancelled
// picker or a message, and false when the caller should try another route. It hands the picked tab
// to finishBrowserTab, which does the activation. Sessions that filter windows stop before the
// routes that do not apply the filter.
bool BrowserTabs::chooseConnectedBrowserTab(int32_t pid) {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return false;
  const bool filtering = s->settings().sessionUsesWindowFiltering();
  // Run once to fill the picker and again after it closes, each time on the bridge's current state
  // and with the same window filter.
  auto available = [&] {
    const auto all = bridge->tabState().search("");
    std::vector<BrowserBridgeResult> rows;
    for (const auto& row : all)
      if (row.selection.browser.processID == pid &&
          (!filtering || (s->session().windowsLoaded &&
                          BrowserWindowMatcher::included(row, all, s->browserWindows().browserNativeWindows))))
        rows.push_back(row);
    return rows;
  };
  const auto rows = available();
  if (rows.empty()) {
    // Without a filter, no rows means the bridge has nothing for this process, so other routes may
    // follow. With a filter, the tabs may merely be hidden, and another route would get around it.
    if (!filtering) return false;
    s->showStatusToast("No browser tabs match the current window filters.");
    return true;
  }
  const Uuid session = s->session().sessionID;
  // Windows are told apart by connection and extension window id, numbered
  // in order of appearance.
  std::vector<std::string> windows;
  std::vector<BrowserBridgeTab> choices;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Window id 7 on two connections gives two keys, which become windows 1 and 2; the id alone
    // would merge them.
    const std::string key = rows[i].selection.connection.text() + ":" + std::to_string(rows[i].tab.windowID);
    auto at = std::find(windows.begin(), windows.end(), key);
    // The iterator is taken anew from insert, because growing the vector can invalidate the old
    // one and the subtraction below depends on it.
    if (at == windows.end()) at = windows.insert(windows.end(), key);
    // The choice's id is its index in rows, which is why the picker's answer is checked against
    // that range before use.
    choices.push_back({static_cast<int64_t>(i), static_cast<int64_t>(at - windows.begin()) + 1, rows[i].tab.title,
                       rows[i].tab.url, rows[i].tab.active});
  }
  auto chosen = chooser.picker ? chooser.picker(choices) : std::nullopt;
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int64_t>(rows.size())) return true;
  // The session, its activity or the bridge can change while the picker is open. The choice is
  // then dropped without a message, and true keeps the caller from trying another route.
  if (s->session().sessionID != session || s->active() || !bridge_ || bridge_() != bridge) return true;
  const auto& picked = rows[static_cast<size_t>(*chosen)];
  // The fresh row is passed on, not the one from before the picker, so a changed title or window
  // id is up to date.
  for (const auto& row : available())
    if (row.selection == picked.selection) {
      finishBrowserTab(row);
      return true;
    }
  s->showStatusToast(BrowserTabTexts::tabGone);
  return true;
}

void BrowserTabs::chooseBrowserTab() {
  auto s = switcher_.lock();
  if (!s || s->session().index < 0 || s->session().index >= static_cast<int>(s->session().items.size())) return;
  // A copy, because the session's items may change while a picker or an alert is open.
  const WindowItem row = s->session().items[static_cast<size_t>(s->session().index)];
  const std::string bundle = row.app ? row.app->bundleIdentifier().value_or("") : "";
  auto alert = [this](const std::string& message, const std::string& informative) {
    if (chooser.alert) chooser.alert(message, informative);
  };
  // Linux desktop ids name the same browsers as their bundle identifiers.
  const auto known = BrowserBridgeLauncher::browserBundle(bundle);
  const auto adapter = ChromiumAdapters::forBundle(known ? std::optional<std::string_view>(*known) : std::nullopt);
  const bool filtering = s->settings().sessionUsesWindowFiltering();
  if (!adapter && bundle == "com.apple.Safari") {
    if (filtering) {
      s->showStatusToast("Safari tab selection is unavailable with window filters.");
      return;
    }
    // Taken before the tabs are listed, so the check passed to the chooser can tell whether the
    // process that was listed is still the one running.
    auto identity = ProcessIdentityResolver::identity(platform_.kernel, row.pid(), std::nullopt);
    if (!identity) {
      s->showStatusToast("The selected Safari process is unavailable.");
      return;
    }
    // Stands in when no automation was given. It is declared outside the conditional because the
    // reference below and the activation callback use it until the function returns.
    UnavailableAutomation none;
    Automation& automation = chooser.automation ? *chooser.automation : static_cast<Automation&>(none);
    auto listed = BrowserAppleScript::run(automation, SafariAppleScript::list);
    if (!listed) {
      alert("Couldn\u2019t open browser tabs", listed.error().message);
      return;
    }
    auto candidates = SafariTabSelection::parse(*listed);
    if (!candidates) {
      alert("Couldn\u2019t open browser tabs", "Safari returned an unreadable tab list.");
      return;
    }
    const ProcessIdentity listedIdentity = *identity;
    // The chooser receives the picker, the process check and the activation as callables; a
    // failure of any kind comes back as one error for the alert below.
    auto chosen = SafariTabChooser::choose(
        *candidates, chooser.picker,
        [this, listedIdentity] { return ProcessIdentityResolver::isCurrent(platform_.kernel, listedIdentity); },
        [&automation](const SafariTabCandidate& c) -> Result<void, BrowserAutomationError> {
          auto ran = BrowserAppleScript::run(automation, SafariAppleScript::activate,
                                             SafariTabChooser::activationArguments(c));
          if (!ran) return fail(ran.error());
          return {};
        });
    if (!chosen) alert("Couldn\u2019t open browser tabs", chosen.error().message);
    return;
  }
  if (!adapter) {
    alert("Select a supported browser first",
          "The browser-tabs plugin supports Google Chrome, Microsoft Edge, Brave, Chromium, Vivaldi, Firefox, and "
          "Safari.");
    return;
  }
  // From here on the bridge had no rows for this process, or there is no bridge.
  if (chooseConnectedBrowserTab(row.pid())) return;
  if (filtering) {
    s->showStatusToast("Connect tab search to use the current window filters.");
    return;
  }
  auto page = chooser.connectPage ? chooser.connectPage(*adapter) : std::nullopt;
  // Firefox ends in this branch whatever happens, because the script route below is for Chrome
  // only.
  if (*adapter == ChromiumAdapter::firefox) {
    if (!page) {
      alert("Connect Firefox tabs",
            "Set up Firefox in Settings \u2192 Browser, then click the extension button once to connect. After "
            "reconnecting, you can use the Velkor shortcut.");
    } else if (!chooser.openWith || !chooser.openWith(*page, row)) {
      s->showStatusToast("Couldn\u2019t open Firefox tabs. Click the extension button to reconnect.");
    }
    return;
  }
  if (page) {
    // A missing openWith is treated like a failed opening.
    if (!chooser.openWith || !chooser.openWith(*page, row))
      s->showStatusToast("Couldn\u2019t open the browser tab connection.");
    return;
  }
  // Chrome without a connect page falls back to scripts; the other adapters go on to the set-up
  // message.
  if (*adapter == ChromiumAdapter::chrome) {
    auto identity = ProcessIdentityResolver::identity(platform_.kernel, row.pid(), std::nullopt);
    if (!identity) {
      s->showStatusToast("The selected Chrome process is unavailable.");
      return;
    }
    // Where the desktop has no script automation, the run says so.
    UnavailableAutomation none;
    Automation& automation = chooser.automation ? *chooser.automation : static_cast<Automation&>(none);
    const ProcessIdentity listedIdentity = *identity;
    auto chosen = ChromeTabChooser::run(automation, chooser.picker, [this, listedIdentity] {
      return ProcessIdentityResolver::isCurrent(platform_.kernel, listedIdentity);
    });
    if (!chosen) alert("Couldn\u2019t open browser tabs", chosen.error().message);
    return;
  }
  const std::string name(ChromiumAdapters::displayName(*adapter));
  alert("Connect " + name + " tabs first", "Use Settings \u2192 Browser to set up the extension for " + name + ".");
}

}  // namespace velkor
