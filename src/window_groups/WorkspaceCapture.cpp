/*
 * Reads window facts from accessibility and the window server, and repeats checks around the reads
 * so that a process or Space change in between discards the answer. Saving goes through
 * captureWorkspaceSpaces and savingDocumentLookup, which first tie a row to a window id and then
 * ask for its Space or document. Restoring goes through captureWorkspaceSnapshot, which gathers
 * candidates per application and marks an application inaccessible when its list can't be relied
 * on. Nothing is kept between calls, so a candidate id means something only within the snapshot
 * that issued it.
 */
#include "window_groups/WorkspaceCapture.h"

#include <cmath>
#include <set>

#include "foundation/Text.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "spaces/ColdWindowCandidates.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {
namespace {

// Messaging timeout in seconds for the accessibility reads, bounding the wait on an application
// that does not answer.
constexpr float timeout = 0.3f;

// The limit is inclusive: 100 and 102 agree, 100 and 102.5 do not. A NaN on either side compares
// as false.
bool within(double a, double b) { return std::fabs(a - b) <= 2.0; }

bool nearFrame(const Rect& a, const Rect& b) {
  return within(a.origin.x, b.origin.x) && within(a.origin.y, b.origin.y) && within(a.size.width, b.size.width) &&
         within(a.size.height, b.size.height);
}

// The id of an other-Space row proven from the window server alone.
std::optional<uint32_t> coldRowID(const WorkspaceDesktop& desktop, const WindowItem& row,
                                  const std::vector<ScreenWindowSnapshot>& snapshot) {
  // Dereferenced without a check, so callers must pass only rows that hold a cold candidate.
  const auto& c = *row.coldCandidate;
  if (!rowProcessIsCurrent(desktop.probe, row) || row.serverWindowID != c.id) return std::nullopt;
  // The id must occur exactly once in the snapshot, whichever process owns the entry. The loop
  // below can therefore accept one entry at most.
  int carriers = 0;
  for (const auto& e : snapshot)
    if (e.windowID == c.id) ++carriers;
  if (carriers != 1) return std::nullopt;
  for (const auto& e : snapshot) {
    if (e.pid != row.pid() || e.windowID != c.id || !e.title) continue;
    // Only an explicit true for onScreen refuses the entry; an unknown value passes. The server
    // title is trimmed before the comparison, the candidate's title is taken as it is.
    if (Text::trimmedWhitespaceAndNewlines(*e.title) != c.title || e.onScreen == true || !e.frame ||
        !nearFrame(*e.frame, c.frame))
      continue;
    auto spaces = desktop.spaces->spaces(c.id);
    // Membership must be exactly the candidate's desktop: for desktop 5, {5} passes, while {5, 8}
    // or a failed read does not.
    if (spaces && *spaces == SpaceIdSet{c.desktop}) return c.id;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

WorkspaceSpacesCapture captureWorkspaceSpaces(const WorkspaceDesktop& desktop,
                                              const std::vector<SelectedWindow>& selected) {
  WorkspaceSpacesCapture result;
  for (const auto& [record, row] : selected) result.records.push_back(record);
  const int all = static_cast<int>(selected.size());
  // Each early return below thus reports every record as lacking a Space.
  result.withoutSpace = all;
  if (!desktop.spaces) return result;
  auto before = desktop.spaces->persistentSpaces();
  auto snapshot = screenWindowSnapshot(desktop.windowServer);
  if (!before || !snapshot) return result;
  // UUIDs are written into a copy, so a failure found at the end can still return the records as
  // they came in.
  WindowGroupRecords captured = result.records;
  for (size_t i = 0; i < selected.size(); ++i) {
    const WindowItem& row = selected[i].second;
    std::optional<uint32_t> id;
    // A cold row is tried against the window server first; the general lookup serves all other
    // rows and cold rows that this proof refused.
    if (row.coldCandidate) id = coldRowID(desktop, row, *snapshot);
    if (!id) id = workspaceWindowID(desktop.probe, row, snapshot);
    if (!id) continue;
    auto uuid = WorkspaceSpacePlanner::capture(desktop.spaces->spaces(*id), before);
    // The process is checked again after the Space lookup, because the id says nothing about this
    // row once its process has changed.
    if (uuid && rowProcessIsCurrent(desktop.probe, row)) captured[i][groupkey::spaceUUID] = uuid->text();
  }
  auto after = desktop.spaces->persistentSpaces();
  // A desktop added, removed or moved meanwhile: no Space of this save is trusted.
  if (!after || *after != *before) return result;
  result.records = std::move(captured);
  result.withoutSpace = 0;
  for (const auto& r : result.records)
    if (!r.contains(groupkey::spaceUUID)) ++result.withoutSpace;
  return result;
}

WindowGroupRecords WorkspaceDocumentCapture::apply(WindowGroupRecords records,
                                                   const std::function<std::optional<std::string>(size_t)>& lookup) {
  for (size_t i = 0; i < records.size(); ++i) {
    // Erased first, so a record whose lookup finds nothing ends up without a document rather than
    // with an outdated one.
    records[i].erase(groupkey::document);
    if (auto url = lookup(i)) records[i][groupkey::document] = *url;
  }
  return records;
}

// Resolves the window id before and after the document read, each time from a new server snapshot,
// and keeps the answer only if both ids agree. A read that ends neither Found nor Unverified
// returns nothing without raising failures, so the count covers only what could not be proven.
std::optional<std::string> savingDocumentLookup(const WorkspaceDesktop& desktop,
                                                const std::vector<SelectedWindow>& rows, size_t index, int& failures) {
  // An index past the end throws here instead of reading out of bounds.
  const WindowItem& row = rows.at(index).second;
  if (!rowProcessIsCurrent(desktop.probe, row) || !row.window) {
    ++failures;
    return std::nullopt;
  }
  auto first = workspaceWindowID(desktop.probe, row, screenWindowSnapshot(desktop.windowServer));
  if (!first) {
    ++failures;
    return std::nullopt;
  }
  auto read = inspectAccessibleDocument(*row.window);
  auto second = workspaceWindowID(desktop.probe, row, screenWindowSnapshot(desktop.windowServer));
  if (!second || *second != *first) read = WorkspaceDocumentCapture::Unverified{};
  if (auto* found = std::get_if<WorkspaceDocumentCapture::Found>(&read)) return found->url;
  if (std::holds_alternative<WorkspaceDocumentCapture::Unverified>(read)) ++failures;
  return std::nullopt;
}

// Each application adds its accessible windows, then remembered windows that still validate, then
// cold candidates, and last a placeholder if the server lists a window none of these explain. An
// application marked inaccessible may still have candidates in the result, so callers must consult
// both.
WorkspaceSnapshot captureWorkspaceSnapshot(const WorkspaceDesktop& desktop,
                                           const std::vector<RunningApplicationRef>& apps,
                                           const std::map<int32_t, std::vector<RememberedWindow>>& remembered) {
  WorkspaceSnapshot result;
  Accessibility& ax = desktop.probe.accessibility;
  const auto& kernel = desktop.probe.kernel;
  const auto snapshot = screenWindowSnapshot(desktop.windowServer);
  // Union of the switchable Spaces of all displays. If it stays unset, every application that
  // reaches the Space checks is marked inaccessible.
  std::optional<SpaceIdSet> switchable;
  if (desktop.spaces) {
    if (auto displays = desktop.spaces->spaces(switchableSpaceTypes())) {
      switchable.emplace();
      for (const auto& d : *displays) switchable->insert(d.spaces.begin(), d.spaces.end());
    }
  }
  for (const auto& app : apps) {
    if (!app) continue;
    auto bundleID = app->bundleIdentifier();
    if (!bundleID) continue;
    const std::string bundle = *bundleID;
    auto inaccessible = [&] { result.inaccessible.insert(bundle); };
    if (app->isTerminated()) {
      inaccessible();
      continue;
    }
    int32_t p = app->processIdentifier();
    std::optional<ProcessIdentity> identity;
    // Without a usable pid the process is found through its executable path, and its pid is
    // adopted only after the identity is confirmed against the application.
    if (p < 1) {
      auto exe = app->executablePath();
      auto canonical = exe ? ProcessIdentityResolver::canonicalExecutable(kernel, *exe) : std::nullopt;
      identity = canonical ? ProcessIdentityResolver::resolve(kernel, *canonical) : std::nullopt;
      if (!identity || !applicationIdentityIsCurrent(kernel, *identity, *app, desktop.probe.workspace)) {
        inaccessible();
        continue;
      }
      p = identity->pid;
    } else {
      identity = ProcessIdentityResolver::identity(kernel, p, std::nullopt);
    }
    // Captures p and identity by reference, so an identity resolved only after the window read
    // makes the later calls stricter. Until then only the pid and the terminated flag can be
    // compared.
    auto applicationHolds = [&] {
      if (identity)
        return p == identity->pid && applicationIdentityIsCurrent(kernel, *identity, *app, desktop.probe.workspace);
      return p >= 1 && p == app->processIdentifier() && !app->isTerminated();
    };
    if (!applicationHolds()) {
      inaccessible();
      continue;
    }
    auto read = readAccessibleWindowsRetrying(ax, p, timeout);
    if (!identity) identity = ProcessIdentityResolver::identity(kernel, p, std::nullopt);
    if (!applicationHolds() || read.error != AXError::success || !read.windows) {
      inaccessible();
      continue;
    }
    auto windows = windowsIncludingMainAndFocused(ax, p, *read.windows, false, nullptr, applicationHolds);
    auto cached = remembered.find(p);
    auto extra = validatedRememberedWindows(
        ax, kernel, cached == remembered.end() ? std::vector<RememberedWindow>{} : cached->second, p, identity, windows,
        snapshot, nullptr, applicationHolds);
    windows.insert(windows.end(), extra.begin(), extra.end());

    // Window ids already reached through accessibility; cold discovery and the accounting loop
    // below use them to leave those windows out.
    std::set<uint32_t> known;
    for (const auto& window : windows) {
      window->setMessagingTimeout(timeout);
      if (auto number = SpaceWindowIdentity::resolve(ax, window)) known.insert(*number);
      auto title = window->copyAttribute(ax::title);
      // One unreadable title marks the application, but the other windows are still collected. The
      // id was noted above, so this window is not also reported as unaccounted.
      if (!title.ok() || !title->string()) {
        inaccessible();
        continue;
      }
      // The id is the candidate's position in the list, so it must be taken before the push. It
      // also keys the matching handle.
      WorkspaceCandidate candidate{static_cast<int>(result.candidates.size()), bundle, *title->string(), std::nullopt};
      const auto document = inspectAccessibleDocument(*window);
      if (auto* found = std::get_if<WorkspaceDocumentCapture::Found>(&document)) candidate.document = found->url;
      WindowItem handle;
      handle.app = app;
      handle.window = window;
      handle.title = *title->string();
      handle.document = candidate.document;
      handle.processIdentity = identity;
      handle.serverWindowID = SpaceWindowIdentity::resolve(ax, window);
      result.handles.emplace(candidate.id, std::move(handle));
      result.candidates.push_back(std::move(candidate));
    }

    // Accessibility may leave out windows on other Spaces, so without Space data the list can't be
    // taken as complete.
    if (!desktop.spaces || !switchable) {
      inaccessible();
      if (!applicationHolds()) inaccessible();
      continue;
    }
    if (!applicationHolds()) {
      inaccessible();
      continue;
    }
    const auto shown = desktop.spaces->activeSpaces();
    std::set<uint32_t> coldIDs;
    if (identity) {
      auto cold = ColdWindowCandidates::discover(
          p, snapshot, known, *switchable, [&] { return desktop.spaces->activeSpaces(); },
          [&](uint32_t id) { return desktop.spaces->spaces(id); });
      for (auto& c : cold) {
        coldIDs.insert(c.id);
        WorkspaceCandidate candidate{static_cast<int>(result.candidates.size()), bundle, c.title, std::nullopt};
        result.handles.emplace(candidate.id, WindowItem::forColdCandidate(app, identity, c));
        result.candidates.push_back(std::move(candidate));
      }
    }
    if (!shown || shown->empty() || !snapshot) {
      inaccessible();
    } else {
      // With shown {3} and switchable {3, 7}, an entry on {7} is unaccounted. One on {3, 7} is
      // passed over because a shown Space holds it, and one on {9} because it is on no switchable
      // Space. A missing id or unreadable membership also counts as unaccounted.
      bool unaccounted = false;
      for (const auto& e : *snapshot) {
        if (e.pid != p) continue;
        if (!e.windowID || *e.windowID == 0) {
          unaccounted = true;
          break;
        }
        if (known.contains(*e.windowID) || coldIDs.contains(*e.windowID)) continue;
        auto spaces = desktop.spaces->spaces(*e.windowID);
        if (!spaces || spaces->empty()) {
          unaccounted = true;
          break;
        }
        bool onShown = false, onSwitchable = false, hiddenSwitchable = false;
        for (auto s : *spaces) {
          onShown = onShown || shown->contains(s);
          if (switchable->contains(s)) {
            onSwitchable = true;
            if (!shown->contains(s)) hiddenSwitchable = true;
          }
        }
        if (onShown || !onSwitchable) continue;
        if (hiddenSwitchable) {
          unaccounted = true;
          break;
        }
      }
      // The loop judged entries by the shown Spaces read earlier; if those changed meanwhile, its
      // verdict is dropped and the application is marked instead.
      auto again = desktop.spaces->activeSpaces();
      if (!again || *again != *shown) {
        inaccessible();
      } else if (unaccounted) {
        // Stands for a window that could not be identified. Having no document, it makes the
        // planner treat a saved document of this application as ambiguous; it gets no handle, so
        // it can't be acted on.
        result.candidates.push_back(
            WorkspaceCandidate{static_cast<int>(result.candidates.size()), bundle, "", std::nullopt});
      }
    }
    if (!applicationHolds()) inaccessible();
  }
  return result;
}

bool workspaceDocumentStillUnique(const WorkspaceDesktop& desktop, const WindowItem& item,
                                  const std::string& expected) {
  if (!rowProcessIsCurrent(desktop.probe, item) || !item.window) return false;
  auto read = readAccessibleWindows(desktop.probe.accessibility, item.pid(), timeout);
  if (read.error != AXError::success || !read.windows) return false;
  const auto wanted = localDocumentURL(expected);
  int matches = 0;
  bool rowMatches = false;
  for (const auto& window : *read.windows) {
    const auto document = inspectAccessibleDocument(*window);
    auto* found = std::get_if<WorkspaceDocumentCapture::Found>(&document);
    // A single window without a readable document is enough to refuse, since it might be showing
    // the same one.
    if (!found) return false;
    if (wanted && localDocumentURL(found->url) == wanted) {
      ++matches;
      // Overwritten by each match, which is enough because two matches are refused below anyway.
      rowMatches = axEqual(window, item.window);
    }
  }
  if (matches != 1 || !rowMatches) return false;
  return rowProcessIsCurrent(desktop.probe, item);
}

}  // namespace velkor
