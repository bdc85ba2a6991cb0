/*
 * Builds the sidebar's rows, pairing each row with a WindowItem handle under the same random id.
 * One window server snapshot is taken first and shared by all applications; enumerate then reads
 * each application's windows through Accessibility and filters them. The listings are joined, and
 * windows found only through the window server are added behind the rows of their application. A
 * last step either keeps just the rows proven to be on a shown desktop or marks those on another
 * one. Where a filter cannot be answered for a window, the window adds to undecidedCount instead
 * of becoming a row or being silently dropped.
 */
#include "sidebar/SidebarWindowList.h"

#include <set>

#include "foundation/Uuid.h"
#include "model/AXWindowEnumeration.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "model/WindowRecency.h"
#include "model/OtherDesktopRows.h"
#include "spaces/ActiveSpaceMembership.h"
#include "spaces/ColdWindowCandidates.h"
#include "spaces/RectValidity.h"
#include "spaces/WindowServerIdentityIndex.h"

namespace velkor {
namespace {

using Filter = SidebarWindowFilter;

// Holds references to locals and arguments of build, so it must not outlive that call. index is
// null unless the filter is currentDisplay and the snapshot could be read.
struct Context {
  const SidebarListDesktop& desktop;
  const SidebarRefreshInput& input;
  const std::optional<std::vector<ScreenWindowSnapshot>>& snapshot;
  const WindowServerIdentityIndex* index;
};

// Stands for an application whose windows could not be read. It counts as one undecided entry,
// whatever its number of windows, except under the all filter without excluded titles, where it
// counts 0. process stays empty, which makes addOtherDesktops pass over it.
SidebarAppListing failed(const RunningApplicationRef& app, const SidebarRefreshInput& input) {
  SidebarAppListing listing;
  listing.application = app;
  listing.list.undecidedCount = input.filter == Filter::all && input.excludedTitles.empty() ? 0 : 1;
  return listing;
}

// Listed, skipped (nullopt = undecidable) by the filter for one window.
std::optional<bool> decide(const Context& c, bool hidden, std::optional<bool> minimized,
                           const std::optional<Rect>& frame) {
  // The current-desktop filter is settled later by keepCurrentSpace, and with allDisplayPartition
  // no window is filtered out here, whatever the filter.
  if (c.input.filter == Filter::currentSpace || c.input.allDisplayPartition) return true;
  switch (c.input.filter) {
    case Filter::all:
    case Filter::currentApp:
    case Filter::currentSpace: return true;
    case Filter::visible:
      // A hidden application settles the answer even when the minimized state is unknown; only
      // then does an unreadable state make the window undecidable.
      if (hidden || minimized == std::optional<bool>(true)) return false;
      if (!minimized) return std::nullopt;
      return true;
    case Filter::minimized:
      if (!minimized) return std::nullopt;
      return *minimized;
    case Filter::hidden: return hidden;
    case Filter::currentDisplay: return SidebarWindowList::overlaps(frame, c.input.referenceFrame);
  }
  return true;
}

// Reads one application's windows, orders them and turns those that pass the filter into rows and
// handles. It may run on a worker thread, so it writes only to its own listing.
SidebarAppListing enumerate(const Context& c, const RunningApplicationRef& app) {
  Accessibility& accessibility = c.desktop.accessibility;
  const auto resolved = resolveApplicationProcess(c.desktop.kernel, *app, c.desktop.workspace);
  if (!resolved) return failed(app, c.input);
  // Asked again around the slow Accessibility calls, because the application can quit meanwhile
  // and its pid can pass to another process. Without an identity, the pid must still be the
  // application's own and the application must not have terminated.
  auto stillSame = [&] {
    if (resolved->identity)
      return resolved->identity->pid == resolved->pid &&
             applicationIdentityIsCurrent(c.desktop.kernel, *resolved->identity, *app, c.desktop.workspace);
    return resolved->pid >= 1 && resolved->pid == app->processIdentifier() && !app->isTerminated();
  };
  if (!stillSame()) return failed(app, c.input);
  const int32_t pid = resolved->pid;
  AccessibleWindowsRead read = readAccessibleWindowsRetrying(accessibility, pid, SidebarWindowList::messagingTimeout);
  if (read.error != AXError::success || !read.windows || !stillSame()) return failed(app, c.input);

  SidebarAppListing listing;
  listing.application = app;
  listing.process = resolved;
  // When resolving gave no identity, one is looked up by pid, so the handles can still carry it;
  // it may remain empty.
  listing.identity =
      resolved->identity ? resolved->identity : ProcessIdentityResolver::identity(c.desktop.kernel, pid, std::nullopt);

  AXElementRef focused;
  std::vector<AXElementRef> windows = windowsIncludingMainAndFocused(
      accessibility, pid, std::move(*read.windows), false, [&](const AXElementRef& element) { focused = element; },
      stillSame, SidebarWindowList::messagingTimeout);
  // Windows remembered for this pid are validated against those just read and the snapshot, then
  // appended before sorting so that they take part in the order.
  if (auto cached = c.input.remembered.find(pid); cached != c.input.remembered.end()) {
    auto valid = validatedRememberedWindows(accessibility, c.desktop.kernel, cached->second, pid, listing.identity,
                                            windows, c.snapshot, nullptr, stillSame);
    windows.insert(windows.end(), valid.begin(), valid.end());
  }
  windows = windowsByRecentUse(windows, listing.identity, c.input.recentWindows, accessibility);
  // Must follow the sort by recent use, which could otherwise move the focused window away from
  // the front.
  if (focused) windows = focusedWindowFirst(std::move(windows), focused);
  // Accessory applications list only standard windows; a window whose subrole cannot be read is
  // left out too.
  if (app->activationPolicy() == ActivationPolicy::accessory) {
    std::vector<AXElementRef> standard;
    for (const auto& element : windows) {
      auto subrole = element->copyAttribute(ax::subrole);
      const std::string* text = subrole ? subrole.value().string() : nullptr;
      if (text && *text == ax::standardWindowSubrole) standard.push_back(element);
    }
    windows = std::move(standard);
  }
  // Stored before the filters run, so addOtherDesktops also knows the windows that are rejected
  // below.
  listing.windows = windows;

  const bool display = c.input.filter == Filter::currentDisplay;
  std::map<AXElement*, std::optional<uint32_t>> numbers;
  std::map<uint32_t, int> occurrences;
  // The numbers are gathered ahead of the main loop because the frame fallback needs to know
  // whether a number is shared. If two elements both report 42, its count is 2 and neither may
  // take the frame of window 42.
  if (display) {
    for (const auto& element : windows) {
      std::optional<uint32_t> number = stillSame() ? accessibleWindowNumber(accessibility, element) : std::nullopt;
      numbers[element.get()] = number;
      if (number) ++occurrences[*number];
    }
  }
  const std::string name = app->localizedName().value_or("");
  const bool hidden = app->isHidden();
  for (const auto& element : windows) {
    element->setMessagingTimeout(SidebarWindowList::messagingTimeout);
    const std::optional<std::string> title = accessibleTitle(element);
    if (!c.input.excludedTitles.empty()) {
      // With exclusions in force an unreadable title cannot be ruled in or out, so the window is
      // counted as undecided. Without them the row falls back to a substitute title.
      if (!title) {
        ++listing.list.undecidedCount;
        continue;
      }
      if (titleMatchesExcludedFragment(*title, c.input.excludedTitles)) continue;
    }
    std::optional<bool> minimized;
    if (auto value = element->copyAttribute(ax::minimized)) minimized = value.value().boolean();
    std::optional<Rect> frame;
    std::optional<uint32_t> number;
    if (display) {
      number = numbers[element.get()];
      frame = accessibleFrame(*element);
      // The window server's frame stands in for an unreadable one only when the window is known to
      // be neither minimized nor hidden, and its number belongs to one element and uniquely to
      // this pid. Otherwise another window's frame could decide the display.
      if (!frame && stillSame() && minimized == std::optional<bool>(false) && !hidden && number &&
          occurrences[*number] == 1 && c.index && c.index->isUniquelyOwned(*number, pid)) {
        if (auto found = c.index->visibleFrames.find(*number); found != c.index->visibleFrames.end())
          frame = found->second;
      }
    }
    const auto verdict = decide(c, hidden, minimized, frame);
    if (!verdict) {
      ++listing.list.undecidedCount;
      continue;
    }
    if (!*verdict) continue;
    // Under the other filters the number is read only for windows that are listed, which saves a
    // call for each rejected one.
    if (!display) number = accessibleWindowNumber(accessibility, element);
    SidebarWindowSnapshot row;
    // The id is new on every build, so it links a row to its handle but does not identify the
    // window across refreshes.
    row.id = Uuid::random().text();
    row.application = name.empty() ? "Application" : name;
    row.title = title && !title->empty() ? *title : (!name.empty() ? name : "Window");
    row.minimized = minimized;
    row.hidden = hidden;
    row.pid = pid;
    if (display) row.windowFrame = frame;
    WindowItem item;
    item.app = app;
    item.window = element;
    item.title = row.title;
    item.minimized = minimized;
    if (display) item.frame = frame;
    item.processIdentity = listing.identity;
    item.serverWindowID = number;
    // The handle is stored first because moving the row also moves its id away.
    listing.list.handles.emplace(row.id, std::move(item));
    listing.list.rows.push_back(std::move(row));
  }
  return listing;
}

// Adds windows that the snapshot shows for a regular application but Accessibility did not return.
// switchable is empty under the current-desktop filter, so nothing is added then.
void addOtherDesktops(const Context& c, const SidebarAppListing& listing, const std::optional<SpaceIdSet>& switchable,
                      SidebarList& out) {
  const auto& app = listing.application;
  if (!switchable || !listing.process || !listing.identity || !c.desktop.spaces) return;
  if (app->activationPolicy() != ActivationPolicy::regular) return;
  if (!applicationIdentityIsCurrent(c.desktop.kernel, *listing.identity, *app, c.desktop.workspace)) return;
  const SpaceMembershipReader& reader = *c.desktop.spaces;
  // Windows already reached through Accessibility are handed to discover by number, so that they
  // are not listed a second time.
  std::set<uint32_t> known;
  for (const auto& element : listing.windows)
    if (auto number = accessibleWindowNumber(c.desktop.accessibility, element)) known.insert(*number);
  auto candidates = ColdWindowCandidates::discover(
      listing.process->pid, c.snapshot, known, *switchable, [&] { return reader.activeSpaces(); },
      [&](uint32_t id) { return reader.spaces(id); });
  const Filter filter = c.input.filter;
  const bool hidden = app->isHidden();
  // No minimized state is known for these windows, so the visible filter can only count them as
  // undecided. If the application is hidden the answer is plainly no, and they are not counted.
  if (filter == Filter::visible) {
    if (!hidden) out.undecidedCount += static_cast<int>(candidates.size());
    return;
  }
  // Here hiding does not help: whether such a window is minimized stays unknown, so each one is
  // counted.
  if (filter == Filter::minimized) {
    out.undecidedCount += static_cast<int>(candidates.size());
    return;
  }
  const std::string name = app->localizedName().value_or("");
  for (auto& candidate : candidates) {
    if (!c.input.excludedTitles.empty() && titleMatchesExcludedFragment(candidate.title, c.input.excludedTitles))
      continue;
    // With the partition on, rows of all displays are kept, each with the frame it needs to be
    // assigned to a display later.
    if (!c.input.allDisplayPartition) {
      if (filter == Filter::hidden && !hidden) continue;
      if (filter == Filter::currentDisplay) {
        auto verdict = SidebarWindowList::overlaps(candidate.frame, c.input.referenceFrame);
        if (!verdict) {
          ++out.undecidedCount;
          continue;
        }
        if (!*verdict) continue;
      }
    }
    SidebarWindowSnapshot row;
    row.id = Uuid::random().text();
    row.application = name.empty() ? "Application" : name;
    row.title = candidate.title;
    row.hidden = hidden;
    row.otherDesktop = true;
    row.pid = listing.process->pid;
    row.windowFrame = candidate.frame;
    out.handles.emplace(row.id, WindowItem::forColdCandidate(app, listing.identity, candidate));
    out.rows.push_back(std::move(row));
  }
}

// Under the current-desktop filter every row must be proven on a shown desktop.
void keepCurrentSpace(const Context& c, SidebarList& list) {
  // Only numbers that appear exactly once in the snapshot, owned by the handle's pid, are looked
  // up. A number listed twice, or under another pid, proves nothing about this window. seen also
  // keeps a number shared by two handles from being asked for twice.
  std::vector<uint32_t> resolvable;
  std::set<uint32_t> seen;
  for (const auto& [id, item] : list.handles) {
    if (!item.serverWindowID || !c.snapshot) continue;
    int count = 0;
    int32_t owner = 0;
    for (const auto& entry : *c.snapshot)
      if (entry.windowID == item.serverWindowID) {
        ++count;
        owner = entry.pid;
      }
    if (count == 1 && owner == item.pid() && seen.insert(*item.serverWindowID).second)
      resolvable.push_back(*item.serverWindowID);
  }
  // Stays empty without a membership reader, and every row then ends up undecided.
  std::map<uint32_t, bool> membership;
  if (c.desktop.spaces) {
    const SpaceMembershipReader& reader = *c.desktop.spaces;
    membership = ActiveSpaceMembership::resolve(
        resolvable, [&] { return reader.activeSpaces(); },
        [&](const std::vector<uint32_t>& ids) { return reader.spacesOfEach(ids); });
  }
  SidebarList kept;
  kept.undecidedCount = list.undecidedCount;
  for (auto& row : list.rows) {
    auto handle = list.handles.find(row.id);
    std::optional<bool> shown;
    if (handle != list.handles.end() && handle->second.serverWindowID && seen.contains(*handle->second.serverWindowID))
      if (auto found = membership.find(*handle->second.serverWindowID); found != membership.end())
        shown = found->second;
    // No proof either way counts as undecided, while a window proven to be on a hidden desktop is
    // dropped without being counted.
    if (!shown) {
      ++kept.undecidedCount;
      continue;
    }
    if (!*shown) continue;
    kept.handles.emplace(row.id, handle->second);
    kept.rows.push_back(std::move(row));
  }
  list = std::move(kept);
}

// Accessibility also reaches windows that sit only on hidden desktops (the X
// desktops hand out every managed window): such rows say so, as the cold rows
// do.
void markOtherDesktops(const Context& c, SidebarList& list) {
  if (!c.desktop.spaces) return;
  // Pointers into the handles map, so mark can write its result straight into the items. The map
  // must not lose entries before the call is done. Rows already known to be on another desktop are
  // not asked about again.
  std::vector<WindowItem*> handles;
  for (const auto& row : list.rows)
    if (auto handle = list.handles.find(row.id); !row.otherDesktop && handle != list.handles.end())
      handles.push_back(&handle->second);
  // One exchange for every row's desktop, not one per row.
  OtherDesktopRows::mark(*c.desktop.spaces, handles);
  // Copies the result from the handles to the rows, which are what the panel draws.
  for (auto& row : list.rows)
    if (auto handle = list.handles.find(row.id); handle != list.handles.end() && handle->second.onAnotherDesktop())
      row.otherDesktop = true;
}

}  // namespace

std::optional<SidebarWindowFilter> sidebarWindowFilter(std::string_view raw) {
  static const std::pair<std::string_view, Filter> table[] = {{"all", Filter::all},
                                                              {"visible", Filter::visible},
                                                              {"minimized", Filter::minimized},
                                                              {"hidden", Filter::hidden},
                                                              {"currentSpace", Filter::currentSpace},
                                                              {"currentDisplay", Filter::currentDisplay},
                                                              {"currentApp", Filter::currentApp}};
  for (const auto& [text, filter] : table)
    if (text == raw) return filter;
  return std::nullopt;
}

std::optional<bool> SidebarWindowList::overlaps(const std::optional<Rect>& frame,
                                                const std::optional<Rect>& reference) {
  if (!frame || !reference || !isValidRect(*frame) || !isValidRect(*reference)) return std::nullopt;
  // Both rectangles are standardized before they are compared. Frames that merely touch do not
  // overlap: x from 0 to 100 against x from 100 to 200 gives an empty intersection, hence false
  // and not an undecided answer.
  const Rect a = standardized(*frame), b = standardized(*reference);
  return !a.intersection(b).isEmpty();
}

// Copies out of the parts, so they stay usable for another merge. The pointers must not be null.
SidebarList SidebarWindowList::merge(const std::vector<const SidebarList*>& parts) {
  SidebarList out;
  for (const SidebarList* part : parts) {
    out.rows.insert(out.rows.end(), part->rows.begin(), part->rows.end());
    for (const auto& [id, item] : part->handles) out.handles.emplace(id, item);
    out.undecidedCount += part->undecidedCount;
  }
  return out;
}

SidebarList SidebarWindowList::build(const SidebarListDesktop& desktop, const SidebarRefreshInput& input,
                                     const std::function<void(size_t, const SidebarAppListing&)>& onListing) {
  // Read once, so all applications are judged against the same state of the window server. It may
  // be empty, and the steps that need it then leave windows undecided or do without its help.
  const auto snapshot = screenWindowSnapshot(desktop.windowServer);
  // Union of the switchable desktops of all displays. It stays empty if the layout cannot be read,
  // and no windows of other desktops are then added.
  std::optional<SpaceIdSet> switchable;
  if (input.filter != Filter::currentSpace && desktop.spaces) {
    if (auto layout = desktop.spaces->spaces(switchableSpaceTypes())) {
      SpaceIdSet all;
      for (const auto& display : *layout) all.insert(display.spaces.begin(), display.spaces.end());
      switchable = std::move(all);
    }
  }
  std::optional<WindowServerIdentityIndex> index;
  if (input.filter == Filter::currentDisplay && snapshot) index.emplace(*snapshot, true);
  const Context c{desktop, input, snapshot, index ? &*index : nullptr};

  std::vector<SidebarAppListing> listings;
  auto transform = [&](const RunningApplicationRef& app) { return enumerate(c, app); };
  if (input.parallel) {
    listings = AXWindowEnumeration::map(input.applications, maximumWorkers, {}, onListing, transform);
  } else {
    for (size_t i = 0; i < input.applications.size(); ++i) {
      listings.push_back(transform(input.applications[i]));
      // The listing is reported before the windows of other desktops are added and marked, so a
      // receiver sees a preliminary state that the returned list completes.
      if (onListing) onListing(i, listings.back());
    }
  }

  SidebarList list;
  for (const auto& listing : listings) {
    list.rows.insert(list.rows.end(), listing.list.rows.begin(), listing.list.rows.end());
    for (const auto& [id, item] : listing.list.handles) list.handles.emplace(id, item);
    list.undecidedCount += listing.list.undecidedCount;
    // Called inside the loop so that an application's windows on other desktops follow directly
    // after its own rows.
    addOtherDesktops(c, listing, switchable, list);
  }
  if (input.filter == Filter::currentSpace)
    keepCurrentSpace(c, list);
  else
    markOtherDesktops(c, list);
  return list;
}

}  // namespace velkor
