/*
 * Lists the windows of a session's applications, filters them and prepares the browser and cache
 * records that go with them. run() takes one window-server snapshot, then up to four workers claim
 * applications, read their rows through applicationRows() and pass each finished one on through
 * batchReady(). Afterwards run() joins the rows in application order, adds windows known just to
 * the window server and filters the whole list again. The gate is asked between the slow steps,
 * and a run cancelled while applications are being read yields no result.
 */
#include "core/SessionWindowList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>
#include <variant>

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
#include "spaces/ScreenWindowMatcher.h"
#include "spaces/SpaceMembershipReader.h"
#include "spaces/SpaceVisibility.h"
#include "spaces/SpaceWindowIdentity.h"
#include "spaces/WindowServerIdentityIndex.h"

namespace velkor {

namespace {

// Limits for the cache records run() returns: 100 processes with 50 windows each, so at most 5000
// entries.
constexpr size_t maxBatchProcesses = 100;
constexpr size_t maxBatchWindows = 50;

// Rejects NaN and infinite values as well as empty sizes, so the frame comparison in run() works
// on real numbers.
bool validFrame(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

std::string applicationName(const RunningApplication& app) {
  auto name = app.localizedName();
  return name ? *name : "Application";
}

// The per-run state shared by the job's steps.
class SessionJob {
 public:
  // Keeps references, no copies: the inputs, the services and the callback must outlive the job.
  SessionJob(const SessionWindowListInputs& in, const SessionWindowListServices& services,
             const std::function<void(SessionApplicationBatch)>& onBatch)
      : in_(in), sv_(services), onBatch_(onBatch) {}

  std::optional<SessionWindowListResult> run();

 private:
  bool cancelled() const { return in_.gate->isCancelled(); }
  std::optional<SpaceIdSet> currentSpaces() const { return reader_ ? reader_->activeSpaces() : std::nullopt; }
  // Empty means unknown, not "on no Space". A cancelled run answers that way too, which ends a
  // series of lookups quickly.
  std::optional<SpaceIdSet> windowSpaces(uint32_t n) const {
    if (cancelled() || !reader_) return std::nullopt;
    return reader_->spaces(n);
  }
  // Null when no snapshot could be taken; callers then go without ownership checks.
  const WindowServerIdentityIndex* index() const { return index_ ? &*index_ : nullptr; }

  std::vector<WindowItem> applicationRows(size_t position, const RunningApplicationRef& app);
  std::optional<WindowItem> windowRow(const AXElementRef& window, const RunningApplicationRef& app,
                                      const std::optional<ProcessIdentity>& identity);
  WindowItem applicationRow(const RunningApplicationRef& app, std::optional<int32_t> placeholder,
                            const std::optional<ProcessIdentity>& identity, bool unknown) const;
  void batchReady(size_t position, const std::vector<WindowItem>& rows);
  // Each row's window-server entry, as the snapshot matches it by process and frame.
  std::vector<std::optional<ScreenWindowSnapshot>> serverMatches(const std::vector<WindowItem>& rows) const;
  // Whether each matched window is on a shown Space.
  std::map<uint32_t, bool> spaceMembership(const std::vector<std::optional<ScreenWindowSnapshot>>& matches) const;
  bool keepProgressively(WindowItem& row, const std::optional<ScreenWindowSnapshot>& match,
                         const std::map<uint32_t, bool>& membership,
                         const std::unordered_map<uint32_t, int>& counts) const;
  void addColdRows(std::vector<WindowItem>& rows, int& unknown);

  const SessionWindowListInputs& in_;
  const SessionWindowListServices& sv_;
  const std::function<void(SessionApplicationBatch)>& onBatch_;
  // run() sets these before the workers start and doesn't reassign them later, so the workers read
  // them without a lock.
  std::optional<std::vector<ScreenWindowSnapshot>> snapshot_;
  std::optional<WindowServerIdentityIndex> index_;
  std::optional<SpaceMembershipReader> reader_;
  // For the rows of windows on another desktop, which every filter but the
  // current-desktop one lists (and marks).
  std::optional<SpaceMembershipReader> marks_;
  std::optional<SpaceIdSet> startSpaces_;
};

WindowItem SessionJob::applicationRow(const RunningApplicationRef& app, std::optional<int32_t> placeholder,
                                      const std::optional<ProcessIdentity>& identity, bool unknown) const {
  WindowItem row;
  row.app = app;
  row.title = applicationName(*app);
  row.enumerationUnknown = unknown;
  row.processIdentity = identity;
  row.placeholderPID = placeholder;
  return row;
}

// Builds one row from several Accessibility reads. Each can take up to the time-out when the
// application hangs, so the gate is asked after every one; a cancelled window gives no row instead
// of a half-filled one.
std::optional<WindowItem> SessionJob::windowRow(const AXElementRef& window, const RunningApplicationRef& app,
                                                const std::optional<ProcessIdentity>& identity) {
  if (cancelled()) return std::nullopt;
  window->setMessagingTimeout(windowListTimeout);
  auto title = window->copyAttribute(ax::title);
  if (cancelled()) return std::nullopt;
  auto minimized = window->copyAttribute(ax::minimized);
  if (cancelled()) return std::nullopt;
  auto frame = accessibleFrame(*window);
  if (cancelled()) return std::nullopt;
  std::optional<std::string> document;
  // Reading the document costs more calls to the application, so it happens just when the session
  // asks for it.
  if (in_.readDocuments) {
    auto result = inspectAccessibleDocument(*window);
    if (auto* found = std::get_if<WorkspaceDocumentCapture::Found>(&result)) document = found->url;
  }
  if (cancelled()) return std::nullopt;
  auto number = SpaceWindowIdentity::resolve(sv_.accessibility, window);

  WindowItem row;
  row.app = app;
  row.window = window;
  const std::string* text = title ? title.value().string() : nullptr;
  if (text && !text->empty()) {
    row.title = *text;
  } else {
    auto name = app->localizedName();
    row.title = name ? *name : "Window";
  }
  if (minimized) row.minimized = minimized.value().boolean();
  row.frame = frame;
  row.document = document;
  // An empty title is known and a failed read is not. The row shows the application's name in both
  // cases, and this flag lets the title exclusion tell them apart.
  row.titleUnknown = text == nullptr;
  if (text) row.filterTitle = *text;
  row.processIdentity = identity;
  row.serverWindowID = number;
  return row;
}

// Returns window rows in display order, or one application row when there are none to show. An
// accessory application gets no application row: if its process or list can't be read, or it has
// no standard window, it returns nothing. Runs on the workers, so it changes no member.
std::vector<WindowItem> SessionJob::applicationRows(size_t position, const RunningApplicationRef& app) {
  if (cancelled()) return {};
  const bool accessory = app->activationPolicy() == ActivationPolicy::accessory;
  // Applications without a valid process number would all look alike; a number made from the list
  // position tells them apart.
  std::optional<int32_t> placeholder;
  if (app->processIdentifier() < 1) placeholder = placeholderPID(position);

  auto resolved = resolveApplicationProcess(sv_.kernel, *app, sv_.workspace);
  std::optional<ProcessIdentity> identity;
  bool usable = false;
  if (resolved) {
    if (resolved->identity) {
      // The identity was read (and checked against the workspace) just now;
      // the reads below check it again before they trust a window.
      usable = resolved->identity->pid == resolved->pid && !app->isTerminated();
      if (usable) identity = resolved->identity;
    } else if (resolved->pid >= 1 && resolved->pid == app->processIdentifier() && !app->isTerminated()) {
      // Without an identity from the resolver, the process number must match the application's
      // own. The identity is then read separately and may stay empty, which still leaves the
      // windows readable.
      usable = true;
      identity = ProcessIdentityResolver::identity(sv_.kernel, resolved->pid, std::nullopt);
    }
  }
  if (!usable) {
    if (accessory) return {};
    // Marked unknown, so the application shows up as undecided and isn't taken for one without
    // windows.
    return {applicationRow(app, placeholder, std::nullopt, true)};
  }
  const int32_t pid = resolved->pid;

  auto read = [&] {
    if (cancelled()) return AccessibleWindowsRead{AXError::failure, std::nullopt};
    return readAccessibleWindows(sv_.accessibility, pid, windowListTimeout);
  };
  AccessibleWindowsRead list = read();
  int attempts = 1;
  // These two errors can pass, so the list is read once more. Other errors are final, and the
  // second answer stands whatever it is.
  if (list.error == AXError::cannotComplete || list.error == AXError::invalidUIElement) {
    list = read();
    attempts = 2;
  }
  const bool readable = list.error == AXError::success && list.windows.has_value();
  if (in_.diagnostics && sv_.diagnostics) {
    sv_.diagnostics(enumerationDiagnosticsLine(app->bundleIdentifier(), pid, code(list.error),
                                               readable ? static_cast<int>(list.windows->size()) : -1, attempts));
  }
  if (!readable) {
    if (accessory) return {};
    return {applicationRow(app, placeholder, identity, true)};
  }

  // Asked by the helpers below between their own reads. Without an identity it can notice that the
  // application quit, but not that its number was reused.
  ShouldContinue shouldContinue = [this, identity, app, pid] {
    if (cancelled()) return false;
    if (identity) return applicationIdentityIsCurrent(sv_.kernel, *identity, *app, sv_.workspace);
    return pid >= 1 && !app->isTerminated();
  };
  AXElementRef focused;
  auto windows = windowsIncludingMainAndFocused(
      sv_.accessibility, pid, *list.windows, false, [&](const AXElementRef& f) { focused = f; }, shouldContinue);
  const std::vector<RememberedWindow>* cached = nullptr;
  // The list from Accessibility may lack windows the cache still knows. The validated ones are
  // appended here, before sorting, so they take their proper place by recent use.
  if (auto remembered = in_.rememberedWindows.find(pid); remembered != in_.rememberedWindows.end()) {
    cached = &remembered->second;
    auto extra = validatedRememberedWindows(sv_.accessibility, sv_.kernel, remembered->second, pid, identity, windows,
                                            snapshot_, index(), shouldContinue);
    windows.insert(windows.end(), extra.begin(), extra.end());
  }
  windows = windowsByRecentUse(windows, identity, in_.windowHistory, sv_.accessibility);
  // Has to follow the sort, which would otherwise move the focused window away from the front.
  if (focused) windows = focusedWindowFirst(std::move(windows), focused);

  if (accessory) {
    std::vector<AXElementRef> standard;
    // When the owner is gone, the subrole reads are skipped. The list then stays empty and the
    // accessory application gives no rows.
    if (!sv_.ownerAlive || sv_.ownerAlive()) {
      for (const auto& w : windows) {
        auto subrole = w->copyAttribute(ax::subrole);
        if (subrole && subrole.value().string() && *subrole.value().string() == ax::standardWindowSubrole)
          standard.push_back(w);
      }
    }
    if (standard.empty()) return {};
    windows = std::move(standard);
  }
  if (windows.empty()) return {applicationRow(app, placeholder, identity, false)};

  std::vector<WindowItem> rows;
  rows.reserve(windows.size());
  // windowRow() returns nothing once the run is cancelled, so the list may be shorter than
  // `windows`; run() discards it in that case.
  for (const auto& w : windows)
    if (auto row = windowRow(w, app, identity)) rows.push_back(std::move(*row));
  // A window the cache already holds keeps the cache's element: the fresh one
  // goes with the session's other passing data instead of living on with the
  // row and, through the row, in the cache.
  if (cached && identity) {
    for (auto& row : rows) {
      for (const auto& kept : *cached) {
        // Both the process identity and the element have to match, so an entry left from an
        // earlier process with the same number is passed over.
        if (kept.process != *identity || !axEqual(kept.element, row.window)) continue;
        row.window = kept.element;
        // The time-out was set on the fresh element in windowRow(); the one taken over needs it as
        // well.
        row.window->setMessagingTimeout(windowListTimeout);
        break;
      }
    }
  }
  return rows;
}

// The quick filter for one application's batch, used before the full list exists. A row it can't
// decide is dropped here without being counted; the filter in run() judges it again and keeps the
// count. It may fill in the row's frame, so callers pass a copy.
bool SessionJob::keepProgressively(WindowItem& row, const std::optional<ScreenWindowSnapshot>& match,
                                   const std::map<uint32_t, bool>& membership,
                                   const std::unordered_map<uint32_t, int>& counts) const {
  if (!row.representsWindow() || row.enumerationUnknown) return false;
  if (!in_.excludedWindowTitles.empty()) {
    if (row.titleUnknown) return false;
    const std::string& text = row.filterTitle ? *row.filterTitle : row.title;
    if (titleMatchesExcludedFragment(text, in_.excludedWindowTitles)) return false;
  }
  const std::string& filter = in_.profile.windowFilter;
  const bool hidden = row.app->isHidden();
  // A row without a frame can borrow the snapshot's, but just when the number surely means this
  // window: carried by one row, owned by one process, of a process that is still the same, and
  // neither minimized nor hidden.
  if (filter == "currentDisplay" && !row.frame && row.serverWindowID && index()) {
    const uint32_t n = *row.serverWindowID;
    auto count = counts.find(n);
    bool current = row.processIdentity
                       ? applicationIdentityIsCurrent(sv_.kernel, *row.processIdentity, *row.app, sv_.workspace)
                       : row.app->processIdentifier() >= 1 && !row.app->isTerminated();
    if (count != counts.end() && count->second == 1 && current && row.minimized == false && !hidden && n != 0 &&
        row.pid() >= 1 && index_->isUniquelyOwned(n, row.pid())) {
      if (auto frame = index_->visibleFrames.find(n); frame != index_->visibleFrames.end()) row.frame = frame->second;
    }
  }
  std::optional<bool> onScreen;
  std::optional<bool> onCurrentSpace;
  // Without a match both values stay empty, meaning unknown. That differs from false, although the
  // current-Space filter below keeps a row just on a clear true.
  if (filter == "onScreen" && match) onScreen = match->onScreen;
  if (filter == "currentSpace" && match && match->windowID) {
    if (auto m = membership.find(*match->windowID); m != membership.end()) onCurrentSpace = m->second;
  }
  if (auto bundle = row.app->bundleIdentifier(); bundle && in_.profile.excludedApps.count(*bundle)) return false;

  SpaceVisibility::Observation observation{row.representsWindow(), row.frame, row.minimized, hidden, onScreen, false,
                                           onCurrentSpace};
  if (filter == "all") return true;
  // Comparing with true and false leaves out rows whose minimized state could not be read, from
  // both this filter and "visible".
  if (filter == "minimized") return row.representsWindow() && row.minimized == true;
  if (filter == "visible") return row.representsWindow() && row.minimized == false && !hidden;
  if (filter == "onScreen")
    return SpaceVisibility::evaluate(observation, SpaceVisibility::Filter::onScreen()).isIncluded();
  if (filter == "currentSpace") return row.representsWindow() && onCurrentSpace == true;
  if (filter == "currentDisplay")
    return in_.filterDisplayFrame &&
           SpaceVisibility::evaluate(observation, SpaceVisibility::Filter::display(*in_.filterDisplayFrame))
               .isIncluded();
  return false;
}

// The result runs parallel to `rows`: entry i belongs to row i and is empty when the snapshot
// holds no match.
std::vector<std::optional<ScreenWindowSnapshot>> SessionJob::serverMatches(const std::vector<WindowItem>& rows) const {
  std::vector<ScreenWindowSnapshot> described;
  for (const auto& row : rows)
    described.push_back(ScreenWindowSnapshot{row.pid(), row.frame, {}, row.serverWindowID, {}});
  ScreenWindowMatcher::Index matcher(std::move(described), snapshot_);
  std::vector<std::optional<ScreenWindowSnapshot>> matches;
  matches.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) matches.push_back(matcher.match(static_cast<std::ptrdiff_t>(i)));
  return matches;
}

std::map<uint32_t, bool> SessionJob::spaceMembership(
    const std::vector<std::optional<ScreenWindowSnapshot>>& matches) const {
  // The shown Spaces are read around the windows' own, so a Space switch
  // meanwhile leaves them unknown instead of wrong.
  std::vector<uint32_t> ids;
  // Rows without a match or a number bring no id, so they have no entry in the map and later count
  // as unknown.
  for (const auto& m : matches)
    if (m && m->windowID) ids.push_back(*m->windowID);
  return ActiveSpaceMembership::resolve(
      ids, [this] { return currentSpaces(); }, [this](uint32_t n) { return windowSpaces(n); });
}

// Sends one application's rows on as soon as they are read. It runs on the workers and holds no
// lock around the callback, so the callback must cope with overlapping calls and with batches that
// arrive out of order; `position` says which application it is.
void SessionJob::batchReady(size_t position, const std::vector<WindowItem>& rows) {
  if (cancelled()) return;
  SessionApplicationBatch out;
  out.position = position;
  out.batch = rememberableWindowBatch(rows, snapshot_, index());
  out.progressiveFiltering = in_.progressiveFiltering;
  const std::string& filter = in_.profile.windowFilter;

  // Sized like `rows` even when no matching is done, because the loop below reads matches[i] for
  // every row.
  std::vector<std::optional<ScreenWindowSnapshot>> matches(rows.size());
  if (in_.progressiveFiltering && (filter == "onScreen" || filter == "currentSpace")) matches = serverMatches(rows);
  std::map<uint32_t, bool> membership;
  if (in_.progressiveFiltering && filter == "currentSpace" && startSpaces_ && !startSpaces_->empty())
    membership = spaceMembership(matches);
  // Lets the receiver tell whether the shown Spaces are still those of the start. Without a known
  // start this is false.
  if (filter == "currentSpace") out.spacesUnchanged = startSpaces_ && currentSpaces() == startSpaces_;
  std::unordered_map<uint32_t, int> counts;
  // Counts within this application's rows alone; a number shared with another application shows up
  // just in run(), which counts over the whole list.
  if (filter == "currentDisplay")
    for (const auto& row : rows)
      if (row.serverWindowID) ++counts[*row.serverWindowID];
  if (in_.progressiveFiltering) {
    for (size_t i = 0; i < rows.size(); ++i) {
      // A copy, because keepProgressively() may set the frame while `unfiltered` must carry the
      // rows as they were read.
      WindowItem row = rows[i];
      if (keepProgressively(row, matches[i], membership, counts)) out.filtered.push_back(std::move(row));
    }
  }
  out.unfiltered = rows;
  onBatch_(std::move(out));
}

// Adds the windows that Accessibility did not deliver, in three steps: collect the applications
// that may have some, read the desktop layout once for all of them, then look up each
// application's windows. For "visible" and "minimized" it adds no rows and just raises the unknown
// count.
void SessionJob::addColdRows(std::vector<WindowItem>& rows, int& unknown) {
  const std::string& filter = in_.profile.windowFilter;
  // Only applications with windows the rows lack need the Space reads below.
  struct Unread {
    RunningApplicationRef app;
    ProcessIdentity identity;
    std::set<uint32_t> known;
  };
  std::vector<Unread> unread;
  for (const auto& app : in_.apps) {
    if (cancelled()) continue;
    if (app->activationPolicy() != ActivationPolicy::regular) continue;
    std::optional<ProcessIdentity> identity;
    std::set<uint32_t> known;
    for (const auto& r : rows) {
      if (r.app != app) continue;
      // The first identity among the application's rows stands for the process; an application
      // whose rows have none is skipped, since its windows couldn't be tied to it.
      if (!identity && r.processIdentity) identity = r.processIdentity;
      if (r.serverWindowID) known.insert(*r.serverWindowID);
    }
    // Needs just the snapshot and the known numbers. In the usual case nothing is left over, and
    // the method ends before it touches the Space reader.
    if (!identity || !ColdWindowCandidates::mayHaveCandidates(identity->pid, snapshot_, known)) continue;
    unread.push_back(Unread{app, std::move(*identity), std::move(known)});
  }
  if (unread.empty()) return;
  // A reader of its own, since reader_ exists just under the current-Space filter, for which run()
  // doesn't call this method.
  auto coldReader = sv_.spaces ? SpaceMembershipReader::create(sv_.spaces) : std::nullopt;
  if (!coldReader) return;
  auto layout = coldReader->spaces({0, 4});
  if (!layout) return;
  SpaceIdSet switchable;
  for (const auto& display : *layout) switchable.insert(display.spaces.begin(), display.spaces.end());
  CurrentSpacesFunction current = [&] { return coldReader->activeSpaces(); };
  WindowSpacesFunction membership = [&](uint32_t n) -> std::optional<SpaceIdSet> {
    if (cancelled()) return std::nullopt;
    return coldReader->spaces(n);
  };
  for (const Unread& entry : unread) {
    if (cancelled()) continue;
    const RunningApplicationRef& app = entry.app;
    const std::set<uint32_t>& known = entry.known;
    auto sameApp = [&](const WindowItem& r) { return r.app == app; };
    const std::optional<ProcessIdentity> identity = entry.identity;
    if (!ProcessIdentityResolver::isCurrent(sv_.kernel, *identity) || app->isTerminated()) continue;
    auto candidates = ColdWindowCandidates::discover(identity->pid, snapshot_, known, switchable, current, membership);
    if (candidates.empty()) continue;
    // The lookup takes time, so the process is checked after it as well as before; otherwise
    // windows of an ended process could be attached to the application.
    if (cancelled() || !ProcessIdentityResolver::isCurrent(sv_.kernel, *identity)) continue;
    // Nothing tells whether such a window is minimized, so it counts as undecided. If the
    // application is hidden, its windows surely aren't visible and need no count.
    if (filter == "visible") {
      if (!app->isHidden()) unknown += static_cast<int>(candidates.size());
      continue;
    }
    if (filter == "minimized") {
      unknown += static_cast<int>(candidates.size());
      continue;
    }
    std::vector<WindowItem> cold;
    for (const auto& c : candidates) cold.push_back(WindowItem::forColdCandidate(app, identity, c));
    size_t first = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
      if (sameApp(rows[i])) {
        first = i;
        break;
      }
    // The "no windows" row is wrong once windows are found. Rows marked unknown stay, because that
    // list was never read.
    std::erase_if(rows, [&](const WindowItem& r) {
      return sameApp(r) && !r.window && !r.coldCandidate && !r.enumerationUnknown;
    });
    std::optional<size_t> last;
    for (size_t i = 0; i < rows.size(); ++i)
      if (sameApp(rows[i])) last = i;
    // New rows follow the application's last remaining row, which keeps its rows together. With
    // none left, they take the old place.
    size_t at = last ? *last + 1 : std::min(first, rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), cold.begin(), cold.end());
  }
}

// The order of steps matters: the shared state comes first, then the workers, and row positions
// must be final before matches and filter results refer to them.
std::optional<SessionWindowListResult> SessionJob::run() {
  const std::string& filter = in_.profile.windowFilter;
  // One snapshot serves the whole session, so every row is judged against the
  // same picture of the screen.
  snapshot_ = screenWindowSnapshot(sv_.windowServer);
  // Without a snapshot there is no index, and the browser and cache records at the end stay empty.
  if (snapshot_) index_.emplace(*snapshot_, filter == "currentDisplay");
  // Space reads are slow: only the current-Space filter pays for them.
  if (filter == "currentSpace" && sv_.spaces) reader_ = SpaceMembershipReader::create(sv_.spaces);
  // Read before the first window, so each batch can be compared with it.
  if (in_.progressiveFiltering && filter == "currentSpace" && reader_) startSpaces_ = reader_->activeSpaces();
  if (filter != "currentSpace" && sv_.spaces) marks_ = SpaceMembershipReader::create(sv_.spaces);

  // Priority positions first, so the rows the user sees first fill in first.
  std::vector<std::vector<WindowItem>> perApp(in_.apps.size());
  if (!in_.apps.empty()) {
    AXWindowEnumeration::WorkQueue queue(in_.apps.size(), in_.priority);
    std::mutex slots;
    const size_t workers = std::min<size_t>(in_.apps.size(), 4);
    sv_.parallel.forEachIndex(workers, [&](size_t) {
      // Each worker keeps claiming positions until the queue is empty, so one slow application
      // holds up one worker and not the rest.
      while (auto position = queue.claim()) {
        auto rows = applicationRows(*position, in_.apps[*position]);
        // Has to come before the move below, which leaves `rows` without its contents.
        batchReady(*position, rows);
        std::lock_guard guard(slots);
        perApp[*position] = std::move(rows);
      }
    });
  }
  std::vector<WindowItem> rows;
  for (auto& list : perApp)
    rows.insert(rows.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));

  // A newer session or a teardown has moved on: nothing below is worth doing.
  if (cancelled()) return std::nullopt;
  // One exchange for the whole list, once it is read: a read per application
  // would hold back each batch, and the first thumbnails would start on the
  // few rows already in.
  if (marks_) OtherDesktopRows::mark(*marks_, rows);

  SessionWindowListResult result;
  // Windows on other Spaces only where the filter can show them.
  if (filter == "all" || filter == "currentDisplay" || filter == "visible" || filter == "minimized")
    addColdRows(rows, result.unknownCount);

  // On-screen and Space filters need each row's window-server entry.
  std::vector<std::optional<ScreenWindowSnapshot>> matches;
  // Stays empty under the other filters, which don't look at a row's snapshot entry.
  if (filter == "onScreen" || filter == "currentSpace") matches = serverMatches(rows);
  std::map<uint32_t, bool> membership;
  if (filter == "currentSpace") membership = spaceMembership(matches);
  // Undecided rows are counted, never dropped silently.
  SessionWindowFilterInputs filterInputs;
  filterInputs.profile.windowFilter = filter;
  filterInputs.profile.excludedApps = in_.profile.excludedApps;
  // A count above 1 marks a number that can't stand for a single row.
  if (filter == "currentDisplay")
    for (const auto& row : rows)
      if (row.serverWindowID) ++filterInputs.windowNumberCounts[*row.serverWindowID];
  filterInputs.index = index();
  filterInputs.excludedWindowTitles = in_.excludedWindowTitles;
  filterInputs.matches = matches;
  filterInputs.spaceMembership.insert(membership.begin(), membership.end());
  filterInputs.filterDisplayFrame = in_.filterDisplayFrame;
  filterInputs.kernel = &sv_.kernel;
  filterInputs.workspace = &sv_.workspace;
  SessionWindowFilterTally tally;
  // Starts from the windows addColdRows() could not decide. The tally replaces the count in the
  // result afterwards, and they would be lost otherwise.
  tally.unknownCount = result.unknownCount;
  // `rows` keeps its full length and order here; tally.includedPositions refers to these positions
  // when the browser records are built.
  for (size_t i = 0; i < rows.size(); ++i)
    if (auto kept = filteredSessionRow(i, rows[i], filterInputs, tally)) result.rows.push_back(std::move(*kept));
  result.unknownCount = tally.unknownCount;

  // Only numbers one row and one process own are safe keys for the browser and
  // cache records below.
  std::unordered_map<uint32_t, WindowItem> byNumber;
  std::set<uint32_t> includedNumbers;
  if (index_) {
    std::unordered_map<uint32_t, int> carriers;
    for (const auto& row : rows)
      if (row.serverWindowID) ++carriers[*row.serverWindowID];
    // Fills byNumber from all rows, filtered or not, and includedNumbers from those the filter
    // kept. The browser part needs both: which row a window belongs to, and whether the session
    // shows it.
    for (size_t j = 0; j < rows.size(); ++j) {
      const auto& row = rows[j];
      if (!row.window || !row.serverWindowID) continue;
      const uint32_t n = *row.serverWindowID;
      // A number two rows carry (or another process owns) names no one row.
      if (!index_->isUniquelyOwned(n, row.pid()) || carriers[n] != 1) continue;
      byNumber.emplace(n, row);
      if (tally.includedPositions.count(j)) includedNumbers.insert(n);
    }
  }
  // The browsers' own windows go to the tab search; a zero-sized one shows
  // nothing the user could pick.
  if (snapshot_) {
    std::set<int32_t> browserPIDs;
    for (const auto& app : in_.apps)
      if (isBrowserBundle(app->bundleIdentifier())) browserPIDs.insert(app->processIdentifier());
    for (const auto& w : *snapshot_) {
      if (w.frame && std::isfinite(w.frame->size.width) && std::isfinite(w.frame->size.height) &&
          (w.frame->size.width == 0 || w.frame->size.height == 0))
        continue;
      if (!browserPIDs.count(w.pid)) continue;
      BrowserNativeWindow native;
      native.pid = w.pid;
      std::optional<WindowItem> item;
      // The frame and the included flag are set just for a number with one clear owner. Other
      // windows are still reported, with both left at their defaults.
      if (w.windowID && index_ && index_->owners.count(*w.windowID) && !index_->duplicates.count(*w.windowID)) {
        auto stored = byNumber.find(*w.windowID);
        // No row carries the number, so the snapshot's frame is the one to go by.
        if (stored == byNumber.end()) {
          native.frame = w.frame;
        } else if (stored->second.frame && w.frame) {
          const Rect& a = *stored->second.frame;
          const Rect& b = *w.frame;
          // Both sources must agree to within 2 units on every side. An x of 100 against 101.5
          // passes and the row's frame is used; 100 against 103 leaves the frame empty, because
          // one of the two is out of date.
          const bool same = validFrame(a) && validFrame(b) && std::abs(a.origin.x - b.origin.x) <= 2.0 &&
                            std::abs(a.origin.y - b.origin.y) <= 2.0 && std::abs(a.size.width - b.size.width) <= 2.0 &&
                            std::abs(a.size.height - b.size.height) <= 2.0;
          if (same) native.frame = a;
        }
        native.included = includedNumbers.count(*w.windowID) > 0;
      }
      if (w.windowID)
        if (auto stored = byNumber.find(*w.windowID); stored != byNumber.end()) item = stored->second;
      // Both lists grow together, with an empty item where no row was found, so entry i of one
      // belongs to entry i of the other.
      result.browserNativeWindows.push_back(native);
      result.browserNativeItems.push_back(std::move(item));
    }
  }
  // What the window cache may remember, bounded per process and in total.
  if (index_) {
    // Applications read in this run get their record from the fresh rows. Old entries are carried
    // over just for processes that weren't read, so a closed window doesn't come back from the
    // cache.
    std::set<int32_t> enumerated;
    for (const auto& row : rows)
      if (!row.enumerationUnknown && row.processIdentity) enumerated.insert(row.processIdentity->pid);
    for (const auto& [pid, windows] : in_.rememberedWindows) {
      if (enumerated.count(pid)) continue;
      if (result.batches.size() >= maxBatchProcesses) break;
      if (windows.empty()) continue;
      // The first entry's identity speaks for the whole list. It must fit the key and still be
      // running, and entries of another identity are left out below.
      const ProcessIdentity& first = windows.front().process;
      if (first.pid != pid || !ProcessIdentityResolver::isCurrent(sv_.kernel, first)) continue;
      std::vector<RememberedWindow> kept;
      for (const auto& w : windows)
        if (w.process == first && index_->isUniquelyOwned(w.id, pid)) kept.push_back(w);
      if (kept.size() > maxBatchWindows) kept.resize(maxBatchWindows);
      if (!kept.empty()) result.batches[pid] = std::move(kept);
    }
    for (const auto& row : rows) {
      if (!row.processIdentity || !row.serverWindowID || !row.window) continue;
      const int32_t pid = row.processIdentity->pid;
      auto batch = result.batches.find(pid);
      // At the process limit no new process is let in, but one already present may still gain
      // windows up to its own limit.
      if (batch == result.batches.end() && result.batches.size() >= maxBatchProcesses) continue;
      if (batch != result.batches.end() && batch->second.size() >= maxBatchWindows) continue;
      if (index_->isUniquelyOwned(*row.serverWindowID, pid))
        result.batches[pid].push_back(RememberedWindow{*row.processIdentity, *row.serverWindowID, row.window});
    }
  }
  // The main thread drops a result whose gate or session moved on.
  result.gate = in_.gate;
  result.session = in_.session;
  result.hadSnapshot = snapshot_.has_value();
  result.profile = in_.profile;
  result.reverse = in_.reverse;
  result.frontmost = in_.frontmost;
  return result;
}

}  // namespace

std::optional<SessionWindowListResult> runSessionWindowList(
    const SessionWindowListInputs& inputs, const SessionWindowListServices& services,
    const std::function<void(SessionApplicationBatch)>& onBatch) {
  // Runs to the end on the calling thread, so the job's references to the arguments stay valid
  // throughout.
  SessionJob job(inputs, services, onBatch);
  return job.run();
}

// With no bundle identifier, process 42 and three windows read at once, the line is "Velkor
// enumeration: unknown pid=42 status=0 windows=3 attempts=1". A count of -1 marks a list that
// could not be read.
std::string enumerationDiagnosticsLine(const std::optional<std::string>& bundleID, int32_t pid, int32_t status,
                                       int windows, int attempts) {
  return "Velkor enumeration: " + (bundleID ? *bundleID : std::string("unknown")) + " pid=" + std::to_string(pid) +
         " status=" + std::to_string(status) + " windows=" + std::to_string(windows) +
         " attempts=" + std::to_string(attempts) + "\n";
}

bool isBrowserBundle(const std::optional<std::string>& bundleID) {
  if (!bundleID) return false;
  std::string lower = *bundleID;
  // The parameter is unsigned because tolower() is undefined for negative values, which a plain
  // char outside ASCII can have. The names in the table must therefore be lower case.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The bridge-capable browsers, by bundle identifier and by their Linux
  // desktop ids and WM_CLASS names.
  static const std::array<const char*, 17> browsers{"com.google.chrome",
                                                    "com.microsoft.edgemac",
                                                    "com.brave.browser",
                                                    "org.chromium.chromium",
                                                    "com.vivaldi.vivaldi",
                                                    "org.mozilla.firefox",
                                                    "chromium",
                                                    "chromium-browser",
                                                    "google-chrome",
                                                    "google-chrome-stable",
                                                    "microsoft-edge",
                                                    "microsoft-edge-stable",
                                                    "vivaldi",
                                                    "vivaldi-stable",
                                                    "firefox",
                                                    "firefox-esr",
                                                    "brave-browser"};
  // Compares the whole name: "Firefox" matches, while "firefox-nightly" does not.
  return std::find(browsers.begin(), browsers.end(), lower) != browsers.end();
}

}  // namespace velkor
