/*
 * Paints the switcher twice while no session is active, using the controller's own state as a
 * stage. The first pass shows placeholders as at the start of a session; the second shows rows
 * built from the server's window list and the remembered windows. Both passes borrow session_ and
 * expansion_, and a local guard puts the borrowed fields back on every way out. The paint callback
 * therefore sees values that last only for the call.
 */
#include <utility>

#include "core/Switcher.h"
#include "model/ScreenWindowSnapshotReader.h"

namespace velkor {

namespace {

// The rows of `app` as the window list names its windows now: the window
// cache's element where it holds one, else the window as the server knows it.
std::vector<WindowItem> listedRows(const RunningApplicationRef& app, const std::vector<ScreenWindowSnapshot>& listed,
                                   const std::vector<RememberedWindow>* cached) {
  std::vector<WindowItem> rows;
  const int32_t pid = app->processIdentifier();
  for (const ScreenWindowSnapshot& window : listed) {
    // Windows without a number or frame are passed over, so both can be dereferenced below.
    if (window.pid != pid || !window.windowID || !window.frame) continue;
    const std::string title = window.title.value_or("");
    AXElementRef element;
    if (cached)
      for (const RememberedWindow& remembered : *cached)
        if (remembered.id == *window.windowID) element = remembered.element;
    if (element) {
      WindowItem row;
      row.app = app;
      row.window = element;
      row.title = title;
      row.frame = window.frame;
      row.serverWindowID = window.windowID;
      rows.push_back(std::move(row));
    } else if (!title.empty()) {
      // Without a remembered element the title is all there is to show, so an untitled window gets
      // no row.
      rows.push_back(WindowItem::forColdCandidate(app, std::nullopt,
                                                  ColdWindowCandidate{*window.windowID, title, *window.frame, 0}));
    }
  }
  return rows;
}

}  // namespace

void Switcher::rehearseFirstView(const std::function<void(const Switcher&)>& paint) {
  // A running session owns the state used here, so the rehearsal leaves it alone.
  if (active_ || !paint) return;
  const std::vector<SwitcherProfile> profiles = settings_.configuredProfiles();
  const SwitcherProfile profile = profiles.empty() ? SwitcherProfile{} : profiles.front();
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::vector<RunningApplicationRef> apps = sessionApplications(profile, settings_.appFilters(), front);
  if (apps.empty()) return;

  // What an idle controller holds is put back however the rehearsal ends.
  struct Restore {
    Switcher& s;
    std::vector<WindowItem> items;
    int index;
    bool windowsLoaded;
    ExpansionState expansion;
    ~Restore() {
      // Runs on the early return after the first paint as well. A field newly changed by the
      // rehearsal must be added here, since only these five are put back.
      s.session_.items = std::move(items);
      s.session_.index = index;
      s.session_.windowsLoaded = windowsLoaded;
      s.expansion_.expandedPID = expansion.expandedPID;
      s.expansion_.renderedExpandedPID = expansion.renderedExpandedPID;
    }
  } restore{*this, std::move(session_.items), session_.index, session_.windowsLoaded, expansion_};
  // The guard has moved the rows out, and a moved-from vector has no guaranteed content until it
  // is cleared.
  session_.items.clear();

  // The press's first view: a placeholder for each application.
  const std::vector<std::vector<WindowItem>> placeholders = placeholderRows(apps);
  session_.index = startRow(profile, front, false);
  session_.windowsLoaded = false;
  expansion_.expandedPID.reset();
  expansion_.renderedExpandedPID.reset();
  paint(*this);

  // The list complete: each application's windows, and the start row's tray.
  const std::optional<int32_t> selectedPID = rowPID(session_.index);
  const auto listed = screenWindowSnapshot(platform_.windowServer);
  // Without a selected process or a window list the rehearsal ends with the placeholder view
  // alone.
  if (!selectedPID || !listed) return;
  const WindowBatches cached = tracking_.rememberedWindows();
  std::vector<WindowItem> rows;
  for (size_t i = 0; i < apps.size(); ++i) {
    auto found = cached.find(apps[i]->processIdentifier());
    std::vector<WindowItem> own = listedRows(apps[i], *listed, found == cached.end() ? nullptr : &found->second);
    // An application with no listed window keeps its placeholder, so it does not vanish between
    // the two views.
    if (own.empty()) own = placeholders[i];
    if (own.empty()) continue;
    rows.insert(rows.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  session_.items = std::move(rows);
  session_.index = 0;
  // The start row's index was for the placeholder list, so its application is looked up again by
  // process ID; row 0 stands in if it is gone.
  for (size_t i = 0; i < session_.items.size(); ++i)
    if (session_.items[i].pid() == *selectedPID) {
      session_.index = static_cast<int>(i);
      break;
    }
  session_.windowsLoaded = true;
  if (settings_.windowGridLayout())
    expansion_.expandedPID = selectedPID;
  else if (!settings_.appsOnlyLayout() && !settings_.windowListLayout() && autoExpandSetting() != false &&
           qualifiesForExpansion(*selectedPID))
    expansion_.expandedPID = selectedPID;
  // Drawn as if already shown, so no entrance is started.
  expansion_.renderedExpandedPID = expansion_.expandedPID;
  paint(*this);
}

}  // namespace velkor
