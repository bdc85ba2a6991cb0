/*
 * Builds the menu tree once in the constructor and afterwards changes it in place, calling
 * menuChanged on the source so an open menu redraws. Opening the menu starts a fill: the
 * applications are listed on the main loop, a background job per application reads its windows,
 * and deliver puts them where that application's placeholder stood. A fill has its own gate and
 * generation; the cancelled gate stops reads, while the changed generation turns away late
 * deliveries and choices. choose leads from an entry id to a feature toggle, an immediate
 * activation, or a background check that ends on the main loop.
 */
#include "core/StatusMenuModel.h"

#include <algorithm>

#include "foundation/Text.h"

namespace velkor {

// The model has to be owned by a shared_ptr, because the fill and choose hand weak_from_this to
// background work; the private Passkey steers construction through here.
std::shared_ptr<StatusMenuModel> StatusMenuModel::create(OpenWindowsSource& source, Executors executors,
                                                         std::string versionTitle) {
  return std::make_shared<StatusMenuModel>(Passkey{}, source, std::move(executors), std::move(versionTitle));
}

std::string StatusMenuModel::versionTitle(const std::optional<std::string>& shortVersion,
                                          const std::optional<std::string>& build) {
  // A missing version and a blank one both become "", and the build is then not looked at: no
  // version with build "118" gives "Velkor", while "2.4" with a blank build gives "Velkor 2.4".
  const std::string version = shortVersion ? Text::trimmedWhitespaceAndNewlines(*shortVersion) : "";
  if (version.empty()) return "Velkor";
  const std::string number = build ? Text::trimmedWhitespaceAndNewlines(*build) : "";
  return "Velkor " + version + (number.empty() ? "" : " (" + number + ")");
}

// Ids count up from 1 and are not handed out again, so an id kept from a list that was since
// cleared finds nothing instead of naming a different entry.
MenuEntry StatusMenuModel::entry(std::string title, bool enabled) {
  MenuEntry e;
  e.id = nextID_++;
  e.title = std::move(title);
  e.enabled = enabled;
  return e;
}

StatusMenuModel::StatusMenuModel(Passkey, OpenWindowsSource& source, Executors executors, std::string versionTitle)
    : source_(source), executors_(std::move(executors)) {
  auto separator = [this] {
    MenuEntry e = entry("");
    e.separator = true;
    return e;
  };
  auto command = [this](const char* title, const char* action, const char* key = "") {
    MenuEntry e = entry(title);
    e.action = action;
    e.keyEquivalent = key;
    return e;
  };
  entries_.push_back(entry(std::move(versionTitle), false));
  entries_.push_back(separator());
  entries_.push_back(command("Settings\u2026", "showPreferences", ","));
  MenuEntry windows = entry("Open Windows");
  // The submenu exists from the start, even while empty, because windowList dereferences it
  // without a test. The same holds for the Plugins submenu below.
  windows.submenu.emplace();
  windows.hidden = !source_.menuSwitcherEnabled();
  // Taken before the push, so it is the index the entry is about to get, here 3. The top level
  // gains and loses no entries after the constructor, which keeps the three stored positions
  // right; hiding an entry only sets its flag.
  openWindowsPosition_ = entries_.size();
  entries_.push_back(std::move(windows));
  entries_.push_back(separator());
  entries_.push_back(command("Reload Plugins", "loadPlugins"));
  entries_.push_back(command("Open Plugin Folder\u2026", "openPluginFolder"));
  entries_.push_back(command("Configure Plugin Shortcuts\u2026", "configureShortcuts"));
  MenuEntry plugins = entry("Plugins");
  plugins.submenu.emplace();
  pluginsPosition_ = entries_.size();
  entries_.push_back(std::move(plugins));
  entries_.push_back(separator());
  updatePosition_ = entries_.size();
  entries_.push_back(updateItemEntry(entry(""), UpdateManager{}.menuItem()));
  entries_.push_back(command("Quit Velkor", "quit", "q"));
}

// Running jobs share ownership of the gate, so it outlives the model and can still tell them to
// stop.
StatusMenuModel::~StatusMenuModel() {
  if (gate_) gate_->cancel();
}

// Works on a copy of the entry, so the id survives a change of title or state. A disabled item
// also loses its action.
MenuEntry StatusMenuModel::updateItemEntry(MenuEntry e, const UpdateMenuItem& item) {
  e.title = item.title;
  e.enabled = item.enabled;
  e.action = item.enabled ? "checkForUpdates" : "";
  return e;
}

void StatusMenuModel::setUpdateItem(const UpdateMenuItem& item) {
  entries_[updatePosition_] = updateItemEntry(entries_[updatePosition_], item);
  source_.menuChanged();
}

const MenuEntry& StatusMenuModel::openWindows() const { return entries_[openWindowsPosition_]; }
std::vector<MenuEntry>& StatusMenuModel::windowList() { return *entries_[openWindowsPosition_].submenu; }

void StatusMenuModel::menuWillOpen() { refreshMenuWindows(); }

// The generation stays as it is, so a choice reported after the menu has closed still passes the
// test in choose.
void StatusMenuModel::menuDidClose() {
  if (gate_) gate_->cancel();
}

void StatusMenuModel::setMenuSwitcherEnabled(bool enabled) {
  entries_[openWindowsPosition_].hidden = !enabled;
  if (!enabled) {
    // The gate stops reads that are under way; the new generation below also turns away choices of
    // entries made before the switch went off.
    if (gate_) gate_->cancel();
    gate_.reset();
    generation_ = Uuid::random();
    windowList().clear();
    placeholders_.clear();
  }
  // Shown or hidden, an open menu has to redraw.
  source_.menuChanged();
}

void StatusMenuModel::refreshMenuWindows() {
  if (!source_.menuSwitcherEnabled()) return;
  // The old gate is cancelled before it is replaced; otherwise the earlier fill's jobs would read
  // on with nothing left here to stop them.
  if (gate_) gate_->cancel();
  gate_ = std::make_shared<WindowEnumerationGate>();
  generation_ = Uuid::random();
  auto& list = windowList();
  list.clear();
  placeholders_.clear();
  const bool trusted = source_.accessibilityTrusted();
  // Without access this disabled line is the whole list. With access it is cleared again as soon
  // as the applications are known.
  list.push_back(entry(trusted ? StatusMenuText::findingWindows : StatusMenuText::accessibilityRequired, false));
  if (!trusted) {
    source_.menuChanged();
    return;
  }
  // applications_, the list and placeholders_ share one order, so a single position serves all
  // three: the third application is list[2] and its placeholder id is placeholders_[2].
  applications_ = source_.applications();
  list.clear();
  if (applications_.empty()) {
    list.push_back(entry(StatusMenuText::noOpenApplications, false));
    source_.menuChanged();
    return;
  }
  for (const auto& application : applications_) {
    // No application object, no name and an empty name all end up as "Application".
    const std::string title = application.app ? application.app->localizedName().value_or(StatusMenuText::application)
                                              : StatusMenuText::application;
    MenuEntry appEntry = entry(title.empty() ? StatusMenuText::application : title);
    if (application.app) appEntry.iconPID = application.app->processIdentifier();
    appEntry.submenu.emplace();
    if (application.applicationRow) {
      MenuEntry open = entry(StatusMenuText::openApplication);
      open.action = "openMenuWindow";
      open.target = MenuWindowTarget{*application.applicationRow, generation_};
      appEntry.submenu->push_back(std::move(open));
      MenuEntry separator = entry("");
      separator.separator = true;
      appEntry.submenu->push_back(std::move(separator));
    }
    MenuEntry placeholder = entry(StatusMenuText::findingWindows, false);
    // The id is kept rather than an index, since the placeholder sits at 0 in a submenu without
    // "Open Application" and at 2 in one that has it and its separator.
    placeholders_.push_back(placeholder.id);
    appEntry.submenu->push_back(std::move(placeholder));
    list.push_back(std::move(appEntry));
  }
  source_.menuChanged();
  std::weak_ptr<StatusMenuModel> weak = weak_from_this();
  // The jobs carry copies of the generation and gate of this fill, as the next fill replaces both
  // fields. The model itself is held weakly, so queued work does not keep it alive.
  const Uuid generation = generation_;
  const WindowEnumerationGateRef gate = gate_;
  OpenWindowsSource* source = &source_;
  MainLoop* main = &executors_.main;
  for (size_t i = 0; i < applications_.size(); ++i) {
    MenuApplication application = applications_[i];
    executors_.userInitiated.post([weak, generation, gate, source, main, i, application] {
      if (gate->isCancelled()) return;
      MenuApplicationWindows windows = source->readWindows(application, gate);
      // Plain posts run while the menu is tracked, so each application's
      // windows reach the open menu as soon as they are read.
      main->post([weak, generation, gate, i, windows = std::move(windows)]() mutable {
        if (auto self = weak.lock()) self->deliver(generation, gate, i, std::move(windows));
      });
    });
  }
}

void StatusMenuModel::deliver(const Uuid& generation, const WindowEnumerationGateRef& gate, size_t position,
                              MenuApplicationWindows windows) {
  // The gate covers a closed menu, the generation a newer fill. The switch is asked of the source
  // directly instead of waiting for setMenuSwitcherEnabled to be called.
  if (gate->isCancelled() || generation != generation_ || !source_.menuSwitcherEnabled()) return;
  // Exclusions changed while the menu was open: the rest of this fill would
  // list what is now excluded, so its applications stay "Finding windows…".
  if (!source_.exclusionsUnchangedSinceFill()) return;
  if (position >= placeholders_.size()) return;
  auto& list = windowList();
  if (position >= list.size() || !list[position].submenu) return;
  auto& submenu = *list[position].submenu;
  // Found by id, so a second delivery for the same position finds no placeholder and adds no rows
  // twice.
  auto at =
      std::find_if(submenu.begin(), submenu.end(), [&](const MenuEntry& e) { return e.id == placeholders_[position]; });
  if (at == submenu.end()) return;
  submenu.erase(at);
  if (windows.applicationClosed) {
    submenu.push_back(entry(StatusMenuText::applicationClosed, false));
  } else if (windows.rows.empty()) {
    submenu.push_back(entry(StatusMenuText::noAccessibleWindows, false));
  } else {
    for (auto& row : windows.rows) {
      // Copied, because the row moves into the target below with its own title, without the
      // suffix. Only the first suffix that fits is added: a minimized window on another desktop
      // shows just " · Another desktop".
      std::string title = row.title;
      if (row.onAnotherDesktop())
        title += StatusMenuText::anotherDesktopSuffix;
      else if (row.minimized == true)
        title += StatusMenuText::minimizedSuffix;
      else if (row.app && row.app->isHidden())
        title += StatusMenuText::hiddenSuffix;
      MenuEntry e = entry(std::move(title));
      e.action = "openMenuWindow";
      e.target = MenuWindowTarget{std::move(row), generation_};
      submenu.push_back(std::move(e));
    }
  }
  source_.menuChanged();
}

// Searches depth first. The pointer leads into the list itself and holds only until that list is
// next changed.
MenuEntry* StatusMenuModel::findWindowsEntry(int id, std::vector<MenuEntry>& list) {
  for (auto& e : list) {
    if (e.id == id) return &e;
    if (e.submenu)
      if (auto* found = findWindowsEntry(id, *e.submenu)) return found;
  }
  return nullptr;
}

void StatusMenuModel::setFeatureItems(const std::vector<FeatureMenuItem>& items) {
  auto& list = *entries_[pluginsPosition_].submenu;
  list.clear();
  for (const auto& item : items) {
    MenuEntry e = entry(item.title);
    e.action = "toggleFeature";
    e.featureID = item.id;
    e.checked = item.on;
    list.push_back(std::move(e));
  }
  // This entry has no featureID, so choose passes over it.
  if (list.empty()) list.push_back(entry("No feature plugins installed", false));
  source_.menuChanged();
}

// Acts only on plugin items and on window entries with a target; an id such as that of "Quit
// Velkor" matches neither and does nothing here.
void StatusMenuModel::choose(int entryID) {
  for (const auto& e : *entries_[pluginsPosition_].submenu) {
    if (e.id != entryID || !e.featureID) continue;
    // Copied: the handler rebuilds this submenu.
    const std::string id = *e.featureID;
    if (toggleFeature) toggleFeature(id);
    return;
  }
  MenuEntry* chosen = findWindowsEntry(entryID, windowList());
  if (!chosen || !chosen->target) return;
  // Copied because the check outlives the entry: a new fill may clear the list before the answer
  // is back.
  const MenuWindowTarget target = *chosen->target;
  if (target.generation != generation_ || !source_.menuSwitcherEnabled()) return;
  if (!source_.choiceStillQualifies(target.item)) return;
  // Other-Space rows and the application itself are activated at once.
  if (!target.item.window) {
    source_.activate(target.item);
    return;
  }
  // The earlier choice's answer then finds its gate cancelled and neither activates nor shows a
  // toast.
  if (activationGate_) activationGate_->cancel();
  auto gate = std::make_shared<WindowActivationGate>();
  activationGate_ = gate;
  // A source that keeps the default hooks gives no generation here and none later; the two compare
  // equal, so the check can still succeed.
  const std::optional<Uuid> activation = source_.beginActivationCheck(gate);
  std::weak_ptr<StatusMenuModel> weak = weak_from_this();
  OpenWindowsSource* source = &source_;
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([weak, gate, source, main, target, activation] {
    // A cancelled gate skips the lookup, but the answer is posted all the same so the check gets
    // ended.
    const bool found = !gate->isCancelled() && source->windowStillAvailable(target.item);
    main->post([weak, gate, target, found, activation] {
      auto self = weak.lock();
      if (!self) return;
      OpenWindowsSource& source = self->source_;
      // Another activation, a newer choice or a newer fill wins silently.
      const bool current = !gate->isCancelled() && source.activationGeneration() == activation &&
                           target.generation == self->generation_ && source.menuSwitcherEnabled() &&
                           source.choiceStillQualifies(target.item);
      // Runs for overtaken checks too, after `current` is settled. The field is cleared only while
      // it still holds this gate, otherwise a newer choice would lose its own.
      source.endActivationCheck(gate);
      if (self->activationGate_ == gate) self->activationGate_.reset();
      if (!current) return;
      if (found)
        source.activate(target.item);
      else
        source.showStatusToast(StatusMenuText::windowGone);
    });
  });
}

}  // namespace velkor
