/*
 * Builds the menu's rows in two stages and checks a chosen row again before it is used.
 * applications() runs the hooks, filters the running applications and stores a FillCopies;
 * readWindows() then works from that copy without calling a hook, so it can run in the background.
 * A choice is checked in two halves as well: choiceStillQualifies() has to come first, because it
 * stores the excluded titles that windowStillAvailable() applies. lock_ guards the two values that
 * cross between the halves, fill_ and choiceExcludedTitles_.
 */
#include "core/ModelOpenWindowsSource.h"

#include <algorithm>

#include "core/SwitcherTrackingHost.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "model/WindowRecency.h"
#include "model/OtherDesktopRows.h"
#include "spaces/ActiveSpaceMembership.h"
#include "spaces/ColdWindowCandidates.h"

namespace velkor {

// spaceReader_ is built from desktop_, so desktop_ must stay declared before it. fill_ starts as
// an empty copy, which lets readWindows() run before the first applications() call without a null
// check.
ModelOpenWindowsSource::ModelOpenWindowsSource(Desktop desktop, Hooks hooks, int32_t ownProcess)
    : desktop_(desktop),
      hooks_(std::move(hooks)),
      ownProcess_(ownProcess),
      spaceReader_(desktop_.spaces ? SpaceMembershipReader::create(desktop_.spaces) : std::nullopt),
      fill_(std::make_shared<FillCopies>()) {}

bool ModelOpenWindowsSource::menuSwitcherEnabled() const {
  return hooks_.menuSwitcherEnabled ? hooks_.menuSwitcherEnabled() : true;
}

bool ModelOpenWindowsSource::accessibilityTrusted() const {
  return hooks_.accessibilityTrusted ? hooks_.accessibilityTrusted() : desktop_.accessibility.isProcessTrusted(false);
}

// Hands out a shared owner, so a background read keeps its copies alive while applications() puts
// a newer fill in place.
std::shared_ptr<ModelOpenWindowsSource::FillCopies> ModelOpenWindowsSource::currentFill() const {
  std::lock_guard guard(lock_);
  return fill_;
}

std::vector<std::string> ModelOpenWindowsSource::choiceExcludedTitles() const {
  std::lock_guard guard(lock_);
  return choiceExcludedTitles_;
}

// Compares what the hooks say now with what the last fill copied. Titles are a list, so a mere
// change of their order counts as a change; the application identifiers are a set, where order
// plays no part.
bool ModelOpenWindowsSource::exclusionsUnchangedSinceFill() const {
  const std::shared_ptr<FillCopies> fill = currentFill();
  if (!fill) return true;
  const std::set<std::string> apps =
      hooks_.excludedBundleIdentifiers ? hooks_.excludedBundleIdentifiers() : std::set<std::string>{};
  const std::vector<std::string> titles =
      hooks_.excludedWindowTitles ? hooks_.excludedWindowTitles() : std::vector<std::string>{};
  return apps == fill->excludedApps && titles == fill->excludedTitles;
}

std::vector<MenuApplication> ModelOpenWindowsSource::applications() {
  const std::set<std::string> excludedApps =
      hooks_.excludedBundleIdentifiers ? hooks_.excludedBundleIdentifiers() : std::set<std::string>{};
  const bool includeAccessory = hooks_.includeAccessoryApps && hooks_.includeAccessoryApps();

  std::vector<RunningApplicationRef> qualifying;
  for (const auto& app : desktop_.workspace.runningApplications()) {
    if (!app || app->isTerminated() || !TrackedApplication::passesPolicyFilter(*app, includeAccessory)) continue;
    if (app->processIdentifier() == ownProcess_) continue;
    if (excludedApps.contains(app->bundleIdentifier().value_or(""))) continue;
    qualifying.push_back(app);
  }
  if (hooks_.orderApplications)
    qualifying = hooks_.orderApplications(std::move(qualifying), desktop_.workspace.frontmostApplication());

  // The background reads use copies taken now, as the menu opens.
  auto fill = std::make_shared<FillCopies>();
  fill->excludedApps = excludedApps;
  if (hooks_.excludedWindowTitles) fill->excludedTitles = hooks_.excludedWindowTitles();
  if (hooks_.recentWindows) fill->recent = hooks_.recentWindows();

  std::vector<MenuApplication> out;
  for (const auto& app : qualifying) {
    // Copied per process number here, because the hook belongs to the main thread and
    // readWindows() may not call it.
    if (hooks_.rememberedWindows)
      fill->remembered[app->processIdentifier()] = hooks_.rememberedWindows(app->processIdentifier());
    MenuApplication entry{app, std::nullopt};
    // Accessory applications, and regular ones whose identity can't be read, get no row of their
    // own. Their entry is still returned, so their windows can be listed.
    if (app->activationPolicy() == ActivationPolicy::regular) {
      if (auto identity = ProcessIdentityResolver::identity(desktop_.kernel, app->processIdentifier(), std::nullopt)) {
        WindowItem row;
        row.app = app;
        const std::string name = app->localizedName().value_or("");
        row.title = name.empty() ? StatusMenuText::application : name;
        row.processIdentity = identity;
        entry.applicationRow = std::move(row);
      }
    }
    out.push_back(std::move(entry));
  }
  // The lock covers just the swap. The hooks have all run by now, so one that calls back into this
  // object can't block on lock_.
  std::lock_guard guard(lock_);
  fill_ = std::move(fill);
  return out;
}

// Reads one application's windows against the current fill. The gate and the process are asked
// again between the slow reads, since the user may close the menu or the application may quit and
// its process number be reused meanwhile. Every early return still reports whether the application
// has ended.
MenuApplicationWindows ModelOpenWindowsSource::readWindows(const MenuApplication& application,
                                                           const WindowEnumerationGateRef& gate) {
  MenuApplicationWindows result;
  const RunningApplicationRef& app = application.app;
  if (!app) return result;
  auto finish = [&] {
    result.applicationClosed = app->isTerminated();
    return result;
  };
  auto open = [&] { return !gate || !gate->isCancelled(); };
  const std::shared_ptr<FillCopies> fill = currentFill();
  Accessibility& accessibility = desktop_.accessibility;

  if (!open()) return finish();
  const auto resolved = resolveApplicationProcess(desktop_.kernel, *app, desktop_.workspace);
  if (!resolved) return finish();
  // With a known identity the kernel and workspace must both still agree with it. Without one, a
  // matching process number of at least 1 and a running application have to do.
  auto stillSame = [&] {
    if (resolved->identity)
      return resolved->identity->pid == resolved->pid &&
             applicationIdentityIsCurrent(desktop_.kernel, *resolved->identity, *app, desktop_.workspace);
    return resolved->pid >= 1 && resolved->pid == app->processIdentifier() && !app->isTerminated();
  };
  auto proceed = [&] { return open() && stillSame(); };
  if (!proceed()) return finish();

  const int32_t pid = resolved->pid;
  AccessibleWindowsRead read = readAccessibleWindowsRetrying(accessibility, pid, windowListTimeout);
  if (read.error != AXError::success || !read.windows || !proceed()) return finish();

  const std::optional<ProcessIdentity> identity =
      resolved->identity ? resolved->identity : ProcessIdentityResolver::identity(desktop_.kernel, pid, std::nullopt);

  // Whichever read gets here first takes the snapshot and the others wait for it, so all
  // applications of one fill are judged against the same picture of the screen.
  std::call_once(fill->snapshotOnce, [&] { fill->snapshot = screenWindowSnapshot(desktop_.windowServer); });

  AXElementRef focused;
  std::vector<AXElementRef> windows = windowsIncludingMainAndFocused(
      accessibility, pid, std::move(*read.windows), false, [&](const AXElementRef& element) { focused = element; },
      proceed, windowListTimeout);
  if (!proceed()) return finish();
  if (auto cached = fill->remembered.find(pid); cached != fill->remembered.end()) {
    auto valid = validatedRememberedWindows(accessibility, desktop_.kernel, cached->second, pid, identity, windows,
                                            fill->snapshot, nullptr, proceed);
    windows.insert(windows.end(), valid.begin(), valid.end());
  }
  // The focused window is moved to the front after the sort by recent use; the other way round,
  // the sort could push it down again.
  windows = windowsByRecentUse(windows, identity, fill->recent, accessibility);
  if (focused) windows = focusedWindowFirst(std::move(windows), focused);

  const bool accessory = app->activationPolicy() == ActivationPolicy::accessory;
  const std::string name = app->localizedName().value_or("");
  for (const auto& element : windows) {
    // Rows gathered so far are dropped on purpose: a list cut off halfway would look like the
    // complete one.
    if (!proceed()) return MenuApplicationWindows{app->isTerminated(), {}};
    element->setMessagingTimeout(windowListTimeout);
    if (accessory) {
      auto subrole = element->copyAttribute(ax::subrole);
      const std::string* text = subrole ? subrole.value().string() : nullptr;
      // A subrole that can't be read counts as not standard, so an accessory application's panels
      // and helper windows don't slip in on a failed read.
      if (!text || *text != ax::standardWindowSubrole) continue;
    }
    const std::optional<std::string> title = accessibleTitle(element);
    if (!proceed()) return MenuApplicationWindows{app->isTerminated(), {}};
    // While titles are excluded, a window with an unreadable title is left out, because it might
    // be one of the excluded ones.
    if (!fill->excludedTitles.empty() && (!title || titleMatchesExcludedFragment(*title, fill->excludedTitles)))
      continue;
    std::optional<bool> minimized;
    if (auto value = element->copyAttribute(ax::minimized)) minimized = value.value().boolean();

    WindowItem row;
    row.app = app;
    row.window = element;
    // An empty title falls back to the application's name and then to a fixed word. titleUnknown
    // and filterTitle keep the difference between a title that is empty and one that could not be
    // read, which the later exclusion check needs.
    row.title = title && !title->empty() ? *title : (!name.empty() ? name : StatusMenuText::window);
    row.minimized = minimized;
    row.titleUnknown = !title.has_value();
    row.filterTitle = title;
    row.processIdentity = identity;
    row.serverWindowID = accessibleWindowNumber(accessibility, element);
    result.rows.push_back(std::move(row));
  }
  addOtherDesktopWindows(app, pid, identity, *fill, proceed, result);
  // The step above can stop partway after adding some rows, so the list is dropped here if the
  // gate or the process changed.
  if (!proceed()) return MenuApplicationWindows{app->isTerminated(), {}};
  return finish();
}

// Works on the finished Accessibility rows: first marks those on hidden desktops, then appends
// windows found only in the window server's snapshot. The snapshot must have been taken already,
// as readWindows() does, since this method reads it without call_once.
void ModelOpenWindowsSource::addOtherDesktopWindows(const RunningApplicationRef& app, int32_t pid,
                                                    const std::optional<ProcessIdentity>& identity, FillCopies& fill,
                                                    const std::function<bool()>& proceed,
                                                    MenuApplicationWindows& result) const {
  if (!spaceReader_ || !proceed()) return;
  const SpaceMembershipReader& reader = *spaceReader_;
  CurrentSpacesFunction current = [&] { return reader.activeSpaces(); };
  // Answers "unknown" once the read is called off, which spares the remaining desktop lookups.
  WindowSpacesFunction membership = [&](uint32_t id) -> std::optional<SpaceIdSet> {
    if (!proceed()) return std::nullopt;
    return reader.spaces(id);
  };
  std::vector<uint32_t> read;
  // Numbers the list already has; they are passed to the discovery so that a window doesn't get a
  // second row.
  for (const auto& row : result.rows)
    if (row.serverWindowID) read.push_back(*row.serverWindowID);

  // Windows Accessibility reached that sit only on hidden desktops (the X
  // desktops hand out every managed window, wherever it lives).
  OtherDesktopRows::mark(reader, result.rows);

  // Windows only the window server knows of, on another desktop.
  if (app->activationPolicy() != ActivationPolicy::regular || !identity || !proceed()) return;
  // A failed layout read also uses up the once flag. switchableSpaces then stays empty, and no
  // application of this fill gets extra rows; the next fill tries again.
  std::call_once(fill.switchableOnce, [&] {
    auto layout = reader.spaces(switchableSpaceTypes());
    if (!layout) return;
    SpaceIdSet all;
    for (const auto& display : *layout) all.insert(display.spaces.begin(), display.spaces.end());
    fill.switchableSpaces = std::move(all);
  });
  if (!fill.switchableSpaces) return;
  const std::set<uint32_t> known(read.begin(), read.end());
  auto candidates =
      ColdWindowCandidates::discover(pid, fill.snapshot, known, *fill.switchableSpaces, current, membership);
  for (auto& candidate : candidates) {
    if (!proceed()) return;
    if (!fill.excludedTitles.empty() && titleMatchesExcludedFragment(candidate.title, fill.excludedTitles)) continue;
    result.rows.push_back(WindowItem::forColdCandidate(app, identity, std::move(candidate)));
  }
}

// A row without an identity can't be told from a later process with the same number; then a valid
// number and a running application are enough.
bool ModelOpenWindowsSource::processStillSame(const WindowItem& row) const {
  if (!row.app) return false;
  if (row.processIdentity)
    return applicationIdentityIsCurrent(desktop_.kernel, *row.processIdentity, *row.app, desktop_.workspace);
  return row.pid() >= 1 && !row.app->isTerminated();
}

// The main-thread half of the check. It asks the hooks afresh instead of using the fill, so a
// setting changed while the menu was open takes effect on the choice.
bool ModelOpenWindowsSource::choiceStillQualifies(const WindowItem& row) const {
  if (!processStillSame(row)) return false;
  const bool includeAccessory = hooks_.includeAccessoryApps && hooks_.includeAccessoryApps();
  if (!TrackedApplication::passesPolicyFilter(*row.app, includeAccessory)) return false;
  const std::set<std::string> excludedApps =
      hooks_.excludedBundleIdentifiers ? hooks_.excludedBundleIdentifiers() : std::set<std::string>{};
  if (excludedApps.contains(row.app->bundleIdentifier().value_or(""))) return false;
  std::vector<std::string> excludedTitles =
      hooks_.excludedWindowTitles ? hooks_.excludedWindowTitles() : std::vector<std::string>{};
  if (row.representsWindow() && !excludedTitles.empty()) {
    if (row.titleUnknown) return false;
    if (titleMatchesExcludedFragment(row.filterTitle.value_or(row.title), excludedTitles)) return false;
  }
  std::lock_guard guard(lock_);
  // Stored just for a row that passed; a refused choice leaves the earlier titles in place.
  choiceExcludedTitles_ = std::move(excludedTitles);
  return true;
}

// The background half of the check, which calls no hook. The window is looked for in the
// application's list, then through its remembered record, and what was found must still have the
// same number and an allowed title.
bool ModelOpenWindowsSource::windowStillAvailable(const WindowItem& row) {
  // Without an Accessibility element there is nothing to read, so the kind of row decides.
  if (!row.window) return row.representsWindow();
  Accessibility& accessibility = desktop_.accessibility;
  const int32_t pid = row.pid();
  // One read, no retry: a list that can't be read now does not prove the
  // window is there.
  const AccessibleWindowsRead read = readAccessibleWindows(accessibility, pid, windowListTimeout);
  bool found = false;
  if (read.error == AXError::success && read.windows && processStillSame(row)) {
    found = std::any_of(read.windows->begin(), read.windows->end(),
                        [&](const AXElementRef& element) { return element && element->isEqual(*row.window); });
  }
  // The application's list may lack a window on another desktop. A one-entry cache record goes
  // through the same validation as remembered windows; it takes both an identity and a number to
  // build one.
  if (!found && row.processIdentity && row.serverWindowID) {
    const std::vector<RememberedWindow> one{{*row.processIdentity, *row.serverWindowID, row.window}};
    found = !validatedRememberedWindows(accessibility, desktop_.kernel, one, pid, row.processIdentity, {},
                                        screenWindowSnapshot(desktop_.windowServer), nullptr, {})
                 .empty();
  }
  // An element that now gives another number, or none, no longer stands for the chosen window.
  if (found && row.serverWindowID) found = accessibleWindowNumber(accessibility, row.window) == row.serverWindowID;
  const std::vector<std::string> excludedTitles = choiceExcludedTitles();
  if (found && !excludedTitles.empty()) {
    row.window->setMessagingTimeout(windowListTimeout);
    const std::optional<std::string> title = accessibleTitle(row.window);
    // The title is read anew because it may have changed since the menu was filled. With
    // exclusions in force, an unreadable title refuses the choice.
    found = title && !titleMatchesExcludedFragment(*title, excludedTitles);
  }
  return found;
}

std::optional<Uuid> ModelOpenWindowsSource::beginActivationCheck(const WindowActivationGateRef& gate) {
  return hooks_.beginActivationCheck ? hooks_.beginActivationCheck(gate) : std::nullopt;
}

std::optional<Uuid> ModelOpenWindowsSource::activationGeneration() const {
  return hooks_.activationGeneration ? hooks_.activationGeneration() : std::nullopt;
}

void ModelOpenWindowsSource::endActivationCheck(const WindowActivationGateRef& gate) {
  if (hooks_.endActivationCheck) hooks_.endActivationCheck(gate);
}

void ModelOpenWindowsSource::activate(const WindowItem& row) {
  if (hooks_.activate) hooks_.activate(row);
}

void ModelOpenWindowsSource::showStatusToast(const std::string& message) {
  if (hooks_.showStatusToast) hooks_.showStatusToast(message);
}

void ModelOpenWindowsSource::menuChanged() {
  if (hooks_.menuChanged) hooks_.menuChanged();
}

}  // namespace velkor
