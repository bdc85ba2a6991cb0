/*
 * Proves in stages that a tab's browser window still belongs to the session. The item is first
 * tied to a running process and browser, then its window to one window server entry; the session's
 * filters follow, and last the process's windows are recorded for BrowserWindowMatcher. Later
 * stages rely on the identity, window number and entry established earlier, so their order
 * matters. Cancellation and the time limit are sampled between steps and do not interrupt a
 * platform call.
 */
#include "browser_tabs/BrowserWindowVerification.h"

#include <algorithm>
#include <cmath>

#include "bridge/BrowserBridgeLauncher.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "foundation/Text.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "platform/Accessibility.h"
#include "search/BrowserInstanceGeneration.h"
#include "spaces/ActiveSpaceMembership.h"
#include "spaces/SpaceMembershipReader.h"
#include "spaces/SpaceVisibility.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor::BrowserWindowVerification {
namespace {

// Desktop ids name the same browsers as the bundle identifiers the bridge uses.
std::string canonicalBundle(const std::string& id) {
  // An identifier the launcher has no bundle for is kept as it is, then lowercased like the rest.
  return Text::asciiLowercase(BrowserBridgeLauncher::browserBundle(id).value_or(id));
}

// A missing frame is not zero-sized, so such a window stays in the count below and leads to a
// refusal.
bool zeroSized(const std::optional<Rect>& frame) {
  return frame && std::isfinite(frame->size.width) && std::isfinite(frame->size.height) &&
         (frame->size.width == 0 || frame->size.height == 0);
}

// States are compared with true, so one that could not be read does not pass. An unknown filter
// name is refused too.
bool filterPasses(const std::string& filter, const SpaceVisibility::Observation& o,
                  const std::optional<Rect>& display) {
  using SpaceVisibility::Filter;
  if (filter == "all") return true;
  if (filter == "minimized") return o.minimized == true;
  if (filter == "visible") return SpaceVisibility::evaluate(o, Filter::visible()).isIncluded();
  if (filter == "onScreen") return SpaceVisibility::evaluate(o, Filter::onScreen()).isIncluded();
  if (filter == "currentSpace") return o.onCurrentSpace == true;
  if (filter == "currentDisplay")
    return display && SpaceVisibility::evaluate(o, Filter::display(*display)).isIncluded();
  return false;
}

}  // namespace

bool verify(const BrowserWindowCheck& c, const BrowserWindowLive& live) {
  const double end = live.now() + limit;
  auto cancelled = [&] { return c.gate && c.gate->isCancelled(); };
  auto late = [&] { return live.now() > end; };
  if (cancelled()) return false;

  const WindowItem& item = c.item;
  if (!item.processIdentity || !item.app) return false;
  const ProcessIdentity identity = *item.processIdentity;
  if (!applicationIdentityIsCurrent(live.kernel, identity, *item.app, live.workspace)) return false;
  const auto& browser = c.row.selection.browser;
  if (browser.processID != identity.pid || browser.generation != generationOf(identity)) return false;
  const auto bundle = item.app->bundleIdentifier();
  if (!bundle || canonicalBundle(*bundle) != Text::asciiLowercase(browser.bundleID)) return false;

  if (!item.window || !item.serverWindowID) return false;
  const uint32_t id = *item.serverWindowID;
  const auto number = SpaceWindowIdentity::resolve(live.accessibility, item.window);
  // The number is read again from the live window and must equal the stored one; zero counts as no
  // number.
  if (!number || *number == 0 || *number != id) return false;
  const auto frame = accessibleFrame(*item.window);
  if (!frame) return false;

  const auto snapshot = screenWindowSnapshot(live.windowServer);
  if (!snapshot) return false;
  auto carriers = [&](uint32_t n) {
    return std::count_if(snapshot->begin(), snapshot->end(), [n](const auto& e) { return e.windowID == n; });
  };
  // Exactly one carrier also guarantees that the search on the next line finds an entry to
  // dereference.
  if (carriers(id) != 1) return false;
  const auto entry = std::find_if(snapshot->begin(), snapshot->end(), [id](const auto& e) { return e.windowID == id; });
  if (entry->pid != identity.pid) return false;

  // The title is read only when there are title filters, so a window with an unreadable title
  // fails only in that case.
  if (!c.titleFilters.empty()) {
    auto title = item.window->copyAttribute(ax::title);
    if (!title || !title.value().string()) return false;
    if (titleMatchesExcludedFragment(*title.value().string(), c.titleFilters)) return false;
  }

  const std::string& filter = c.profile.windowFilter;
  SpaceVisibility::Observation o;
  o.isWindow = true;
  o.frame = frame;
  if (auto minimized = item.window->copyAttribute(ax::minimized)) o.minimized = minimized.value().boolean();
  o.hidden = item.app->isHidden();
  if (filter == "onScreen") o.onScreen = entry->onScreen;
  // Spaces are read just for the filter that needs them. Without a reader or an entry for this
  // window the state stays unset, and the filter refuses it.
  if (filter == "currentSpace") {
    if (auto reader = SpaceMembershipReader::create(live.spaces)) {
      auto membership = ActiveSpaceMembership::resolve(
          {id}, [&] { return reader->activeSpaces(); }, [&](uint32_t n) { return reader->spaces(n); });
      if (auto found = membership.find(id); found != membership.end()) o.onCurrentSpace = found->second;
    }
  }
  if (c.profile.excludedApps.count(*bundle)) return false;
  if (!filterPasses(filter, o, c.display)) return false;

  // Every window of the browser is accounted for, or none is trusted.
  std::vector<BrowserNativeWindow> recorded;
  size_t considered = 0;
  for (const auto& e : *snapshot) {
    if (e.pid != identity.pid || zeroSized(e.frame)) continue;
    // Counted before the checks below, so a window skipped by a later continue is missing from the
    // records. With three considered and two recorded, the comparison after the loop fails;
    // cancellation and lateness take effect the same way.
    ++considered;
    if (cancelled() || late() || !e.windowID || carriers(*e.windowID) != 1) continue;
    const uint32_t n = *e.windowID;
    std::vector<const WindowItem*> owners;
    for (const auto& candidate : c.nativeItems)
      if (candidate && candidate->pid() == identity.pid && candidate->serverWindowID == n)
        owners.push_back(&*candidate);
    // A window the session doesn't list is recorded as not included. It must still take part in
    // the matching, or a tab in it could go unnoticed.
    if (owners.empty()) {
      recorded.push_back({identity.pid, e.frame, false});
      continue;
    }
    if (owners.size() > 1) continue;
    const WindowItem& owner = *owners.front();
    if (owner.processIdentity != identity || !owner.window) continue;
    const auto ownerNumber = SpaceWindowIdentity::resolve(live.accessibility, owner.window);
    if (ownerNumber != n) continue;
    const auto ownerFrame = accessibleFrame(*owner.window);
    // The Accessibility frame and the window server's frame must agree, which catches a window
    // moved between the two reads.
    if (!ownerFrame || !e.frame || !BrowserWindowMatcher::sameNativeFrame(*ownerFrame, *e.frame)) continue;
    // Only the item's own window is marked as included, so a tab that matches another listed
    // window of the browser is still refused.
    recorded.push_back({identity.pid, ownerFrame, n == id});
  }
  if (recorded.size() != considered) return false;

  // The reads above take time, so the process is checked once more before the match, which works
  // on recorded data alone.
  if (cancelled() || late() || !applicationIdentityIsCurrent(live.kernel, identity, *item.app, live.workspace))
    return false;
  return BrowserWindowMatcher::included(c.row, c.allTabs, recorded);
}

}  // namespace velkor::BrowserWindowVerification
