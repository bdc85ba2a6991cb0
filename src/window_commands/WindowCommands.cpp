/*
 * Answers three requests from a command-line client: list the windows, fetch the next page of a
 * listing, and focus a window by its token. A request enters through the server's handler, is
 * parsed and dispatched in handle(), and then splits its work: settings, stores and activation are
 * touched on the main executor, while slow Accessibility and window server reads run on the
 * userInitiated executor. Because the world can change during those reads, the results are posted
 * back and checked again before they are used. configure() starts or stops the service to match
 * the setting, and serviceEnded() decides whether it comes back. Callbacks hold the object weakly,
 * so a pending one does not keep it alive.
 */
#include "window_commands/WindowCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "activation/ActivationController.h"
#include "activation/ActivationNeighbours.h"
#include "activation/ColdWindowAction.h"
#include "core/Switcher.h"
#include "core/SwitcherTrackingHost.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "model/AXWindowEnumeration.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "model/WorkspaceWindowID.h"
#include "model/OtherDesktopRows.h"
#include "spaces/ColdWindowCandidates.h"
#include "spaces/SpaceMembershipReader.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace T = WindowCommandTexts;

namespace {

Json errorText(const char* text) { return WindowCommandProtocol::errorReply(text); }

// An app without a bundle identifier yields an empty string, which the exclusion checks compare
// like any other identifier.
std::string bundleOf(const RunningApplication& app) { return app.bundleIdentifier().value_or(""); }

// A failed read and a value that is not text both give nullopt, while an empty title gives an
// empty string. The title filters depend on that difference.
std::optional<std::string> textAttribute(const AXElement& element, const char* name) {
  auto value = element.copyAttribute(name);
  if (!value) return std::nullopt;
  if (const std::string* text = value.value().string()) return *text;
  return std::nullopt;
}

}  // namespace

Result<void, std::string> prepareWindowCommandFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return fail(folder + " is not an absolute path");
  // The folder and the program's data folder above it are ours: private
  // whatever the umask, and narrowed when an earlier start left them open.
  const std::string ours = folder.substr(0, folder.rfind('/'));
  // For /a/b/c the parent passed here is /a/b. For /a the parent would be empty, so the folder
  // itself is passed instead.
  auto made = FileSystem::createPrivateDirectories(folder, ::getuid(), ours.empty() ? folder : ours);
  if (!made) {
    const auto& error = made.error();
    if (error.kind == FileErrorKind::wrongOwner) return fail(folder + " belongs to another user");
    if (error.kind == FileErrorKind::isLink || error.kind == FileErrorKind::wrongType)
      return fail(folder + " is not a folder of ours");
    // An error without an errno value is reported as EIO, since strerror(0) would describe
    // success.
    return fail("cannot create " + folder + ": " + std::strerror(error.errnoValue != 0 ? error.errnoValue : EIO));
  }
  return {};
}

// State of one focus request, shared by its cancellation hook, outcome callback and watchdog. The
// session and generation identify the activation this request began, so that a late callback does
// not cancel a newer one. The hook holds it weakly; the other two own it, so it lives at least
// until the watchdog has run.
struct WindowCommands::Lease {
  std::weak_ptr<WindowCommands> owner;
  Uuid session;
  Uuid generation;
  bool completed = false;
  bool started = false;
};

// Objects must be owned by a shared_ptr, because start() and the asynchronous steps rely on
// weak_from_this().
std::shared_ptr<WindowCommands> WindowCommands::create(WindowCommandsPlatform platform, Executors executors,
                                                       std::weak_ptr<Switcher> switcher,
                                                       WindowCommandsActivation activation,
                                                       WindowCommandsPlaces places) {
  return std::make_shared<WindowCommands>(Passkey{}, std::move(platform), std::move(executors), std::move(switcher),
                                          std::move(activation), std::move(places));
}

// Listening does not begin here: weak_from_this() is still empty during construction, so the
// service waits for configure().
WindowCommands::WindowCommands(Passkey, WindowCommandsPlatform platform, Executors executors,
                               std::weak_ptr<Switcher> switcher, WindowCommandsActivation activation,
                               WindowCommandsPlaces places)
    : platform_(std::move(platform)),
      executors_(std::move(executors)),
      switcher_(std::move(switcher)),
      activation_(std::move(activation)),
      places_(std::move(places)) {}

WindowCommands::~WindowCommands() { shutDown(); }

// A switcher that is gone counts as the feature being off.
bool WindowCommands::featureOn() const {
  auto s = switcher();
  return s && s->settings().featureEnabled(feature);
}

// A switcher that is gone counts as quitting, so late callbacks neither restart the service nor
// start new work.
bool WindowCommands::quitting() const {
  auto s = switcher();
  return shutDown_ || !s || s->startState().quitting;
}

double WindowCommands::now() const { return executors_.main.clock().now(); }

// Brings the service in line with the setting and may be called repeatedly. Turning the feature
// off also drops the tokens and cursors, so nothing issued earlier works after it is turned on
// again.
void WindowCommands::configure() {
  if (!quitting() && featureOn()) {
    // server_ may still hold a service that is stopping. Nothing is started then; serviceEnded()
    // calls back here once it has ended. A pending restart timer is likewise left to run, which
    // keeps its pause.
    if (server_ || restartTimer_) return;
    if (auto started = start(); !started) {
      error_ = unavailableText;
      if (platform_.writeError)
        platform_.writeError("Swivane: the command-line interface is unavailable (" + started.error() + ")\n");
    }
    return;
  }
  if (expiryTimer_) executors_.main.cancel(*expiryTimer_);
  expiryTimer_.reset();
  if (restartTimer_) executors_.main.cancel(*restartTimer_);
  restartTimer_.reset();
  registry_.clear();
  pages_.clear();
  // The field keeps the stopped service until its end action runs.
  stopService();
}

// Leaves server_ set, since serviceEnded() needs it to recognise the service that ended.
void WindowCommands::stopService() {
  if (!server_) return;
  server_->stop();
  // The display's folder, and the folder of all displays' when it is the
  // last; a folder that still holds something stays.
  const std::filesystem::path folder(places_.locatorDirectory);
  // rmdir removes only empty folders, and the rfind test at position 0 means "starts with". The
  // parent is tried only after a folder such as display-0 has itself been removed, so a
  // differently named locator folder never costs its parent.
  if (::rmdir(folder.c_str()) == 0 && folder.filename().string().rfind("display-", 0) == 0)
    ::rmdir(folder.parent_path().c_str());
}

// Succeeds at once if a service is already held. On failure server_ stays empty, so a later
// configure() can try again.
Result<void, std::string> WindowCommands::start() {
  if (server_) return {};
  if (auto folder = prepareWindowCommandFolder(places_.locatorDirectory); !folder) return fail(folder.error());
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  // Runs for each incoming request. The feature may have been switched off after the client
  // connected, so this is checked per request and not just at start.
  auto handler = [weak](const Json& object, const WindowCommandGateRef& gate, Reply reply) {
    auto self = weak.lock();
    if (!self || !self->featureOn() || self->quitting() || gate->isCancelled()) {
      reply(errorText(T::disabled));
      return;
    }
    self->handle(object, gate, std::move(reply));
  };
  auto created = WindowCommandServer::create(
      WindowCommandServer::Places{places_.locatorDirectory, places_.socketRoot, places_.clientProgram},
      std::move(handler), executors_.main, kernel_);
  if (!created) return fail(std::string("the service could not be set up: ") + toString(created.error()));
  std::shared_ptr<WindowCommandServer> server = std::move(created.value());
  std::weak_ptr<WindowCommandServer> weakServer = server;
  // The server is captured weakly because it stores this callback itself; a strong reference would
  // make it own itself and never be freed.
  server->onShutdown = [weak, weakServer] {
    if (auto self = weak.lock()) self->serviceEnded(weakServer);
  };
  // Assigned before start() so that a service which ends at once is still recognised by
  // serviceEnded().
  server_ = server;
  error_.reset();
  server->start();
  return {};
}

// Acts only for the service currently held; the end of an earlier one is ignored, so it cannot
// tear down its successor.
void WindowCommands::serviceEnded(const std::weak_ptr<WindowCommandServer>& ended) {
  auto service = ended.lock();
  if (!service || service != server_) return;
  // Still running means the accept loop failed by itself rather than being stopped.
  const bool failed = service->running();
  service->stop();
  // Cleared before configure() is called, which would otherwise return early because a service is
  // still held.
  server_.reset();
  if (quitting() || !featureOn()) return;
  // The service was stopped on purpose but the feature is on again by now, so it starts without a
  // pause.
  if (!failed) {
    configure();
    return;
  }
  // A failing listener restarts after a growing pause, so a lasting fault
  // cannot make the service churn.
  const double delay = restartDelay_;
  restartDelay_ = std::min(maxRestartDelay, restartDelay_ * 2);
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  restartTimer_ = executors_.main.postAfter(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared first, because configure() does nothing while a restart timer is set.
    self->restartTimer_.reset();
    self->configure();
  });
}

// Final: the flag is set before the service stops, so quitting() is already true when
// serviceEnded() runs and no restart follows.
void WindowCommands::shutDown() {
  shutDown_ = true;
  if (restartTimer_) executors_.main.cancel(*restartTimer_);
  restartTimer_.reset();
  if (expiryTimer_) executors_.main.cancel(*expiryTimer_);
  expiryTimer_.reset();
  stopService();
}

// Checks the form of the request first, then the Accessibility permission, then dispatches. A page
// is answered directly, while a listing or a focus replies later from another task.
void WindowCommands::handle(const Json& object, const WindowCommandGateRef& gate, Reply reply) {
  auto request = WindowCommandProtocol::parse(object);
  if (!request) return reply(errorText(T::invalidCommand));
  auto s = switcher();
  // An unset permission callback counts as permission not granted.
  if (!s || !s->accessibilityTrusted || !s->accessibilityTrusted()) return reply(errorText(T::accessibilityRequired));
  // A request got this far: the service works, so the next failure restarts quickly again.
  restartDelay_ = firstRestartDelay;
  if (std::holds_alternative<WindowCommandList>(*request)) return startListing(gate, std::move(reply));
  if (auto* page = std::get_if<WindowCommandListPage>(&*request)) return nextPage(page->cursor, reply);
  // Focus is the one alternative left once the two tests above have failed; a further request type
  // must be tested before this line, as std::get throws on a mismatch.
  startFocus(std::get<WindowCommandFocus>(*request).token, gate, std::move(reply));
}

// --- Listing

bool WindowCommands::filtersMatch(const WindowCommandListMetadata& metadata) const {
  auto s = switcher();
  if (!s) return false;
  const auto filters = s->settings().appFilters();
  // Excluded apps are compared as sets, so their order and duplicates do not matter. Titles are
  // compared as stored, so a different order counts as a change.
  return std::set<std::string>(filters.excluded.begin(), filters.excluded.end()) == metadata.excluded &&
         s->settings().excludedWindowTitles() == metadata.titles &&
         s->settings().includeAccessoryApps() == metadata.accessory;
}

// Gathers settings and candidate apps here, reads their windows on the background executor, and
// hands the rows to finishListing() on the main one.
void WindowCommands::startListing(const WindowCommandGateRef& gate, Reply reply) {
  auto s = switcher();
  if (!s) return reply(errorText(T::filtersChanged));
  // Keeps a copy of the filters the listing was made with. It travels with every page, so
  // filtersMatch() can refuse rows chosen under older settings.
  WindowCommandListMetadata metadata;
  const auto filters = s->settings().appFilters();
  metadata.excluded.insert(filters.excluded.begin(), filters.excluded.end());
  metadata.titles = s->settings().excludedWindowTitles();
  metadata.accessory = s->settings().includeAccessoryApps();

  std::vector<RunningApplicationRef> apps;
  for (const auto& app : platform_.workspace.runningApplications()) {
    if (!app || !TrackedApplication::passesPolicyFilter(*app, metadata.accessory) || app->isTerminated()) continue;
    if (app->processIdentifier() == platform_.ownPID) continue;
    if (metadata.excluded.count(bundleOf(*app))) continue;
    apps.push_back(app);
  }
  auto remembered =
      platform_.rememberedWindows ? platform_.rememberedWindows() : std::map<int32_t, std::vector<RememberedWindow>>{};
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  executors_.userInitiated.post([weak, apps = std::move(apps), metadata, remembered = std::move(remembered), gate,
                                 reply = std::move(reply)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    auto snapshot = screenWindowSnapshot(self->platform_.windowServer);
    // Union of the spaces of all displays in the layout. It stays empty-handed as nullopt when the
    // layout cannot be read, and listApplication() then adds no windows from other desktops.
    std::optional<SpaceIdSet> switchable;
    const auto reader = SpaceMembershipReader::create(self->platform_.spaces);
    if (reader) {
      if (auto layout = reader->spaces({0, 4})) {
        switchable.emplace();
        for (const auto& display : *layout) switchable->insert(display.spaces.begin(), display.spaces.end());
      }
    }
    // One slot per app keeps the rows in the order of the app list, whichever worker finishes
    // first.
    std::vector<AppResult> results(apps.size());
    if (!apps.empty()) {
      AXWindowEnumeration::WorkQueue queue(apps.size(), {});
      std::mutex slots;
      // At most four workers run, each claiming the next app until none is left. With ten apps, a
      // slow one occupies a single worker while the other three go through the rest.
      const size_t workers = std::min<size_t>(apps.size(), 4);
      self->executors_.parallelMap(workers).forEachIndex(workers, [&](size_t) {
        while (auto position = queue.claim()) {
          // Read outside the lock, so a slow app does not hold up the others; the lock covers only
          // the storing of the result.
          auto result = self->listApplication(apps[*position], metadata, remembered, snapshot, switchable, gate);
          std::lock_guard guard(slots);
          results[*position] = std::move(result);
        }
      });
    }
    // The X desktops hand out every managed window, wherever it lives, so a
    // window reached through Accessibility may still sit on a hidden desktop.
    if (reader) {
      // These pointers reach into the result vectors, so no row may be added, removed or moved
      // until marking is done.
      std::vector<WindowItem*> rows;
      for (auto& result : results)
        for (auto& row : result.rows) rows.push_back(&row);
      OtherDesktopRows::mark(*reader, rows);
    }
    self->executors_.main.post([weak, results = std::move(results), metadata, gate, reply]() mutable {
      auto owner = weak.lock();
      if (!owner) return reply(errorText(T::filtersChanged));
      owner->finishListing(std::move(results), std::move(metadata), gate, reply);
    });
  });
}

// Lists one app on a worker thread: first the windows Accessibility offers, then the remembered
// ones, and last those known only to the window server on other desktops. Windows that cannot be
// identified are counted as unavailable instead of being guessed at.
WindowCommands::AppResult WindowCommands::listApplication(
    const RunningApplicationRef& app, const WindowCommandListMetadata& filters,
    const std::map<int32_t, std::vector<RememberedWindow>>& remembered,
    const std::optional<std::vector<ScreenWindowSnapshot>>& snapshot, const std::optional<SpaceIdSet>& switchable,
    const WindowCommandGateRef& gate) const {
  // An app that cannot be read at all counts as one unavailable item.
  const AppResult failed{{}, 1, false};
  if (gate->isCancelled()) return failed;
  auto resolved = resolveApplicationProcess(platform_.kernel, *app, platform_.workspace);
  if (!resolved || !resolved->identity || resolved->identity->pid != resolved->pid ||
      !applicationIdentityIsCurrent(platform_.kernel, *resolved->identity, *app, platform_.workspace))
    return failed;
  const ProcessIdentity identity = *resolved->identity;
  const int32_t pid = resolved->pid;
  // A process can end and its pid be reused between two calls, so the identity is checked again
  // after slow steps.
  auto current = [&] { return applicationIdentityIsCurrent(platform_.kernel, identity, *app, platform_.workspace); };

  auto list = readAccessibleWindowsRetrying(platform_.accessibility, pid, windowListTimeout);
  if (list.error != AXError::success || !list.windows) return failed;
  if (gate->isCancelled() || !current()) return failed;

  ShouldContinue shouldContinue = [&] { return !gate->isCancelled() && current(); };
  auto windows = windowsIncludingMainAndFocused(platform_.accessibility, pid, *list.windows, false, {}, shouldContinue);
  if (auto cached = remembered.find(pid); cached != remembered.end()) {
    auto extra = validatedRememberedWindows(platform_.accessibility, platform_.kernel, cached->second, pid, identity,
                                            windows, snapshot, nullptr, shouldContinue);
    windows.insert(windows.end(), extra.begin(), extra.end());
  }

  AppResult result;
  const size_t total = windows.size();
  // Elements past the limit are not examined for rows but still counted: an app with maxRows + 3
  // windows reports 3 unavailable here and is marked truncated.
  if (total > maxRows) result.unavailable = static_cast<int64_t>(total - maxRows);
  result.truncated = total > maxRows;
  const bool accessory = app->activationPolicy() == ActivationPolicy::accessory;
  const size_t examined = std::min(total, maxRows);
  // The window numbers of every element, for telling windows on other desktops apart.
  std::set<uint32_t> known;
  // Index of the first element whose window number has not been asked for. It moves on after each
  // pass, even one ended by continue; a break at index 3 leaves it at 3, where the later loop
  // resumes.
  size_t numbered = 0;
  for (size_t i = 0; i < examined; ++i, numbered = i) {
    if (gate->isCancelled() || !current()) break;
    const AXElementRef& window = windows[i];
    window->setMessagingTimeout(windowListTimeout);
    auto number = SpaceWindowIdentity::resolve(platform_.accessibility, window);
    // Recorded before the filters run, so a window they drop is not found again below as a window
    // on another desktop.
    if (number) known.insert(*number);
    // Accessory apps list standard windows only. An unreadable subrole compares unequal and is
    // skipped too, without being counted as unavailable.
    if (accessory && textAttribute(*window, ax::subrole) != std::string(ax::standardWindowSubrole)) continue;
    auto title = textAttribute(*window, ax::title);
    if (!filters.titles.empty()) {
      // With title filters set, a window whose title cannot be read might be an excluded one, so
      // it is withheld and counted. A title that does match a filter is dropped without a count.
      if (!title) {
        ++result.unavailable;
        continue;
      }
      if (titleMatchesExcludedFragment(*title, filters.titles)) continue;
    }
    if (!number || *number == 0 || !snapshot) {
      ++result.unavailable;
      continue;
    }
    // The number must occur exactly once in the snapshot and belong to this pid; otherwise the
    // element cannot be tied to one server window. The pid flag describes the last match, which is
    // enough because a single match is required.
    int matches = 0;
    bool samePID = false;
    for (const auto& entry : *snapshot) {
      if (entry.windowID != number) continue;
      ++matches;
      samePID = entry.pid == pid;
    }
    if (matches != 1 || !samePID) {
      ++result.unavailable;
      continue;
    }
    WindowItem row;
    row.app = app;
    row.window = window;
    if (title && !title->empty()) {
      row.title = *title;
    } else {
      row.title = app->localizedName().value_or("Window");
    }
    if (auto minimized = window->copyAttribute(ax::minimized)) row.minimized = minimized.value().boolean();
    // Keeps an unread title apart from an empty one: both display the app name, but filterTitle is
    // nullopt for the first and an empty string for the second.
    row.titleUnknown = !title.has_value();
    row.filterTitle = title;
    row.processIdentity = identity;
    row.serverWindowID = number;
    result.rows.push_back(std::move(row));
  }

  auto reader = SpaceMembershipReader::create(platform_.spaces);
  if (app->activationPolicy() == ActivationPolicy::regular && reader && switchable && !gate->isCancelled()) {
    // Completes the set with elements the loop above did not reach, such as those past maxRows;
    // without them a window that has an element could be listed as one on another desktop.
    for (size_t i = numbered; i < windows.size(); ++i)
      if (auto number = SpaceWindowIdentity::resolve(platform_.accessibility, windows[i])) known.insert(*number);
    CurrentSpacesFunction spacesNow = [&] { return reader->activeSpaces(); };
    WindowSpacesFunction membership = [&](uint32_t n) { return reader->spaces(n); };
    for (auto& candidate : ColdWindowCandidates::discover(pid, snapshot, known, *switchable, spacesNow, membership)) {
      if (!filters.titles.empty() && titleMatchesExcludedFragment(candidate.title, filters.titles)) continue;
      result.rows.push_back(WindowItem::forColdCandidate(app, identity, std::move(candidate)));
    }
  }
  return result;
}

// A row with a recorded identity must still match that very process. Without one, a positive pid
// and an app that has not terminated are enough.
bool WindowCommands::rowProcessValid(const WindowItem& row) const {
  if (row.processIdentity)
    return applicationIdentityIsCurrent(platform_.kernel, *row.processIdentity, *row.app, platform_.workspace);
  return row.app->processIdentifier() >= 1 && !row.app->isTerminated();
}

void WindowCommands::finishListing(std::vector<AppResult> results, WindowCommandListMetadata metadata,
                                   const WindowCommandGateRef& gate, const Reply& reply) {
  // The filters may have changed while the apps were being read, so rows chosen under the old ones
  // are not sent.
  if (gate->isCancelled() || !featureOn() || quitting() || !filtersMatch(metadata))
    return reply(errorText(T::filtersChanged));
  Rows rows;
  bool anyTruncated = false;
  for (auto& result : results) {
    metadata.unavailable += result.unavailable;
    anyTruncated = anyTruncated || result.truncated;
    // Rows whose process has ended since they were read are left out and not added to the
    // unavailable count.
    for (auto& row : result.rows)
      if (rowProcessValid(row)) rows.push_back(std::move(row));
  }
  // Worked out before the resize below, after which the row count no longer shows that anything
  // was cut.
  metadata.truncated = rows.size() > maxRows || anyTruncated;
  if (rows.size() > maxRows) rows.resize(maxRows);
  const double time = now();
  if (!std::isfinite(time)) return reply(errorText(T::cannotPrepare));
  // makePage() evicts by count alone, so expired listings are cleared first to keep them from
  // pushing out live ones.
  pages_.prune(time);
  replyPage(pages_.makePage(rows, metadata, 0, time), reply);
}

void WindowCommands::nextPage(const Uuid& cursor, const Reply& reply) {
  // The cursor is spent before the filters are compared. On a mismatch the client never receives
  // the following cursor, so the listing ends here.
  auto page = pages_.next(cursor, now());
  if (!page || !filtersMatch(page->metadata)) return reply(errorText(T::listExpired));
  replyPage(*page, reply);
}

void WindowCommands::replyPage(const WindowCommandPages<WindowItem, WindowCommandListMetadata>::Page& page,
                               const Reply& reply) {
  // The reply is built from the issued tokens, not from the page, so a row that got no token is
  // not shown.
  auto tokens = registry_.store(page.values, now());
  if (expiryTimer_) executors_.main.cancel(*expiryTimer_);
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  // One timer serves both stores and is restarted by each page sent. It releases window references
  // when no further request comes; lookups prune for themselves and do not depend on it.
  expiryTimer_ = executors_.main.postAfter(expiryDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (const double time = self->now(); std::isfinite(time)) {
      self->registry_.prune(time);
      self->pages_.prune(time);
    }
    self->expiryTimer_.reset();
  });
  WindowCommandListReply out;
  out.unavailable = page.metadata.unavailable;
  out.truncated = page.metadata.truncated;
  out.nextCursor = page.next;
  for (const auto& [token, row] : tokens) {
    WindowCommandWindowEntry entry;
    entry.token = token;
    // Outside text that is not UTF-8 would make the whole reply unwritable.
    if (auto name = row.app->localizedName()) entry.app = Text::repairUtf8(*name);
    if (auto bundle = row.app->bundleIdentifier(); bundle && !bundle->empty())
      entry.bundleIdentifier = Text::repairUtf8(*bundle);
    entry.processIdentifier = row.pid();
    entry.windowIdentifier = row.serverWindowID;
    entry.title = Text::repairUtf8(row.title);
    entry.minimized = row.minimized;
    entry.hidden = row.app->isHidden();
    entry.otherDesktop = row.onAnotherDesktop();
    out.windows.push_back(std::move(entry));
  }
  reply(WindowCommandProtocol::encode(out));
}

// --- Focus

Uuid WindowCommands::activationGeneration() const {
  // Without an activation controller this is a default Uuid. Callers compare it with the value
  // saved in their lease to see whether the activation is still theirs.
  return activation_.activation ? activation_.activation->state.activationGeneration : Uuid{};
}

// Checks the token and settings here, verifies the window on the background executor, then
// continues in launchFocus(). An unknown, expired or no longer permitted token gives the same
// reply, and so does an open switcher.
void WindowCommands::startFocus(const Uuid& token, const WindowCommandGateRef& gate, Reply reply) {
  auto s = switcher();
  if (!s || s->active()) return reply(errorText(T::tokenExpired));
  auto row = registry_.lookup(token, now());
  if (!row) return reply(errorText(T::tokenExpired));
  const auto excluded = s->settings().appFilters().excluded;
  if (!rowProcessValid(*row) || std::find(excluded.begin(), excluded.end(), bundleOf(*row->app)) != excluded.end())
    return reply(errorText(T::tokenExpired));
  auto titles = s->settings().excludedWindowTitles();
  // Remembered so that launchFocus() can tell whether another app came to the front during
  // verification, in which case focus is not taken from it.
  auto front = platform_.workspace.frontmostApplication();
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  executors_.userInitiated.post([weak, row = *row, titles, front, gate, reply = std::move(reply)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    const bool verified = self->verify(row, titles);
    self->executors_.main.post([weak, row, titles, front, verified, gate, reply]() mutable {
      if (auto owner = weak.lock()) owner->launchFocus(row, titles, front, verified, gate, std::move(reply));
    });
  });
}

// Confirms that the row still means the same window. A window on another desktop has no element to
// ask, so it is matched by number, process, title, frame and desktop; others go through their
// Accessibility element.
bool WindowCommands::verify(const WindowItem& row, const std::vector<std::string>& titles) const {
  auto snapshot = screenWindowSnapshot(platform_.windowServer);
  if (const auto& candidate = row.coldCandidate) {
    auto reader = SpaceMembershipReader::create(platform_.spaces);
    if (!reader || !snapshot || !rowProcessValid(row)) return false;
    if (row.serverWindowID != candidate->id) return false;
    const ScreenWindowSnapshot* only = nullptr;
    int count = 0;
    for (const auto& entry : *snapshot) {
      if (entry.windowID != candidate->id) continue;
      ++count;
      only = &entry;
    }
    // Exactly one entry may carry the number, and a missing title or frame fails, as there would
    // be nothing to compare.
    if (count != 1 || only->pid != row.pid() || !only->title || !only->frame) return false;
    std::string trimmed = *only->title;
    const char* blank = " \t\r\n\v\f";
    // Trims blanks at both ends, so " Notes " is compared as "Notes". A title of blanks alone
    // becomes empty: the first erase clears it and the second starts at npos + 1, which is 0.
    trimmed.erase(0, trimmed.find_first_not_of(blank));
    trimmed.erase(trimmed.find_last_not_of(blank) + 1);
    if (trimmed != candidate->title) return false;
    const Rect& a = *only->frame;
    const Rect& b = candidate->frame;
    // Differences of up to 2.0 are tolerated in position and size: an x of 102 matches 100, while
    // 102.5 does not.
    if (std::abs(a.origin.x - b.origin.x) > 2.0 || std::abs(a.origin.y - b.origin.y) > 2.0 ||
        std::abs(a.size.width - b.size.width) > 2.0 || std::abs(a.size.height - b.size.height) > 2.0)
      return false;
    // The window must be on the recorded desktop and no other, so one that has moved or appears on
    // several is refused.
    if (reader->spaces(candidate->id) != SpaceIdSet{candidate->desktop}) return false;
    return titles.empty() || !titleMatchesExcludedFragment(candidate->title, titles);
  }
  if (!row.window) return false;
  WorkspaceProbe probe{platform_.accessibility, platform_.kernel, platform_.workspace};
  if (!workspaceWindowID(probe, row, snapshot)) return false;
  if (titles.empty()) return true;
  row.window->setMessagingTimeout(windowListTimeout);
  auto title = textAttribute(*row.window, ax::title);
  // With title filters set, a title that can no longer be read fails, the same rule as in the
  // listing.
  return title && !titleMatchesExcludedFragment(*title, titles);
}

void WindowCommands::launchFocus(const WindowItem& row, const std::vector<std::string>& titles,
                                 const RunningApplicationRef& front, bool verified, const WindowCommandGateRef& gate,
                                 Reply reply) {
  auto s = switcher();
  auto nowFront = platform_.workspace.frontmostApplication();
  // Repeats the checks of startFocus(), since settings, the switcher and the request itself may
  // have changed during verification.
  bool holds = s && !gate->isCancelled() && featureOn() && !quitting() && !s->active() &&
               s->settings().excludedWindowTitles() == titles;
  if (holds) {
    const auto excluded = s->settings().appFilters().excluded;
    holds = std::find(excluded.begin(), excluded.end(), bundleOf(*row.app)) == excluded.end() &&
            TrackedApplication::passesPolicyFilter(*row.app, s->settings().includeAccessoryApps()) &&
            rowProcessValid(row) && front && nowFront && front->processIdentifier() == nowFront->processIdentifier() &&
            verified;
  }
  if (!holds) return reply(errorText(T::windowChanged));
  if (!activation_.activation) return reply(errorText(T::notConfirmed));

  auto lease = std::make_shared<Lease>();
  lease->owner = weak_from_this();
  lease->session = s->session().sessionID;
  lease->generation = activationGeneration();
  // The gate's hook gets a weak reference, so a gate that outlives the request does not keep the
  // lease alive.
  std::weak_ptr<Lease> weakLease = lease;
  std::weak_ptr<WindowCommands> weak = weak_from_this();
  MainLoop& main = executors_.main;
  // Runs when the request ends for any reason; hops to the main thread first.
  gate->setCancellation([weakLease, &main] {
    main.post([weakLease] {
      auto lease = weakLease.lock();
      if (!lease) return;
      auto owner = lease->owner.lock();
      // Before started is set there is no activation to cancel, and after completed it has already
      // had its outcome.
      if (!owner || !lease->started || lease->completed) return;
      auto s = owner->switcher();
      // A different session or generation means another activation has taken over, and cancelling
      // would stop that one instead.
      if (!s || s->active() || s->session().sessionID != lease->session ||
          owner->activationGeneration() != lease->generation)
        return;
      owner->activation_.activation->cancelPendingActivation();
    });
  });
  // Covers a request that ended before or while the hook was being set; nothing is activated for
  // it.
  if (gate->isCancelled()) return;

  const Uuid session = s->session().sessionID;
  // Stays silent once the request has ended. The completed flag is set before the reply, so a hook
  // that runs afterwards leaves the finished activation alone.
  auto onOutcome = [gate, lease, reply](WindowActivationOutcome outcome) {
    if (gate->isCancelled()) return;
    lease->completed = true;
    switch (outcome) {
      case WindowActivationOutcome::confirmed: return reply(WindowCommandProtocol::focusedReply());
      case WindowActivationOutcome::blockedByModal: return reply(errorText(T::dialogBlocks));
      case WindowActivationOutcome::cancelled: return reply(errorText(T::cancelled));
      case WindowActivationOutcome::notFrontmost:
      case WindowActivationOutcome::unverified: return reply(errorText(T::notConfirmed));
    }
  };
  // A window on another desktop has no usable element yet, so it is first resolved to a live one
  // and activated in the callback. Without a recorded identity, candidate or cold-space
  // controller, the row is activated directly.
  if (row.processIdentity && row.coldCandidate && activation_.coldSpaces) {
    activation_.coldSpaces->activateColdSpaceWindow(
        row.app, *row.processIdentity, row.coldCandidate->id, row.coldCandidate, std::nullopt,
        ColdWindowAction::of(ColdWindowAction::Kind::resolve),
        [weak, gate, lease, session, reply, onOutcome](std::optional<WindowItem> live) {
          auto self = weak.lock();
          if (!self || gate->isCancelled()) return;
          auto s = self->switcher();
          // Reaching the desktop takes time; if the switcher was opened or another activation
          // began meanwhile, this request gives way.
          if (!s || s->active() || s->session().sessionID != session ||
              self->activationGeneration() != lease->generation)
            return;
          if (!live) {
            lease->completed = true;
            return reply(errorText(T::desktopUnreachable));
          }
          self->activation_.activation->activate(*live, false, nullptr, onOutcome, false);
          // Taken again after activate(), so that the hook and the watchdog recognise this second
          // activation as the request's own.
          lease->generation = self->activationGeneration();
        });
  } else {
    activation_.activation->activate(row, false, nullptr, onOutcome, true);
  }
  // Replaces the value saved before the activation. Both fields are set on the main thread, where
  // the hook's posted task also runs, so it cannot see started with the old generation.
  lease->generation = activationGeneration();
  lease->started = true;
  // Bounds the wait in case no outcome arrives. The pending activation is cancelled only if it is
  // still this request's, but the client is answered either way, even if the owner is gone.
  main.postAfter(watchdogDelay, [weak, gate, lease, session, reply] {
    if (gate->isCancelled()) return;
    lease->completed = true;
    auto self = weak.lock();
    if (self) {
      auto s = self->switcher();
      if (s && !s->active() && s->session().sessionID == session && self->activationGeneration() == lease->generation)
        self->activation_.activation->cancelPendingActivation();
    }
    reply(errorText(T::notConfirmed));
  });
}

}  // namespace velkor
