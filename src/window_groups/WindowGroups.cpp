#include "window_groups/WindowGroups.h"

#include <algorithm>

#include "foundation/Text.h"
#include "settings/FeatureIds.h"
#include "window_groups/WindowGroupStore.h"
#include "window_groups/WindowGroupTexts.h"

namespace velkor {

namespace texts = WindowGroupTexts;

std::shared_ptr<WindowGroups> WindowGroups::create(WindowGroupsPlatform platform, Executors executors,
                                                   WindowGroupsPeers peers) {
  return std::make_shared<WindowGroups>(Passkey{}, std::move(platform), std::move(executors), std::move(peers));
}

WindowGroups::WindowGroups(Passkey, WindowGroupsPlatform platform, Executors executors, WindowGroupsPeers peers)
    : platform_(std::move(platform)),
      executors_(std::move(executors)),
      peers_(std::move(peers)),
      desktop_{WorkspaceProbe{platform_.accessibility, platform_.kernel, platform_.workspace}, platform_.windowServer,
               platform_.spaces ? SpaceMembershipReader::create(platform_.spaces) : std::nullopt} {}

void WindowGroups::toast(const std::string& message) {
  if (auto s = switcher())
    s->showStatusToast(message);
  else if (peers_.panel)
    peers_.panel->showStatusToast(message);
}

int WindowGroups::runAlert(GroupAlert& alert) {
  if (!peers_.dialogs) return alertSecondButton;  // nobody to ask: as if cancelled
  return peers_.dialogs->runAlertOnSwitcherDisplay(alert);
}

void WindowGroups::groupFromSwitcher(bool save) {
  auto s = switcher();
  if (!s || !s->active() || !s->session().sessionPersistent) return;
  if (s->partial().partialFilteredVisible && !s->session().windowsLoaded) return;
  if (!s->settings().featureEnabled(FeatureId::groups)) return;
  manageWindowGroups(save);
}

void WindowGroups::manageWindowGroups(bool save) {
  auto s = switcher();
  if (!s) return;
  const bool loaded = s->session().windowsLoaded;
  std::vector<Offered> offered;
  for (const auto& row : s->session().items) {
    if (!row.representsWindow() || !row.app || row.title.empty()) continue;
    auto bundle = row.app->bundleIdentifier();
    if (!bundle) continue;
    WindowGroupRecord entry{{groupkey::bundle, *bundle}, {groupkey::title, row.title}};
    if (row.frame) {
      entry[groupkey::x] = windowGroupNumber(row.frame->minX());
      entry[groupkey::y] = windowGroupNumber(row.frame->minY());
      entry[groupkey::width] = windowGroupNumber(row.frame->width());
      entry[groupkey::height] = windowGroupNumber(row.frame->height());
    }
    if (row.document) entry[groupkey::document] = *row.document;
    std::string label = row.app->localizedName().value_or("Application") + " \u2014 " + row.title;
    offered.push_back(Offered{std::move(entry), std::move(label), row});
  }
  s->setActive(false);
  if (peers_.panel) peers_.panel->orderOutPanel();
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  executors_.main.postAfter(dialogDelay, [weak, save, loaded, offered = std::move(offered)]() mutable {
    auto self = weak.lock();
    if (!self || !self->switcher()) return;
    auto stored = WindowGroupStore::read(self->platform_.preferences);
    if (save && std::holds_alternative<WindowGroupStore::Unreadable>(stored)) {
      // Saving now would write only the new group over groups we cannot read.
      self->toast(texts::storeUnreadable);
      return;
    }
    WindowGroupsMap dialogRead;
    if (auto* groups = std::get_if<WindowGroupsMap>(&stored)) dialogRead = std::move(*groups);
    if (save)
      self->runSaveDialog(loaded, std::move(offered), dialogRead);
    else
      self->runRestoreDialog(dialogRead);
  });
}

void WindowGroups::runSaveDialog(bool loaded, std::vector<Offered> offered, const WindowGroupsMap& dialogRead) {
  if (!loaded || offered.empty()) {
    GroupAlert alert{texts::noWindowsMessage, texts::noWindowsInformative, {}, std::nullopt, std::nullopt};
    runAlert(alert);
    return;
  }
  std::vector<std::string> labels;
  for (const auto& o : offered) labels.push_back(o.label);
  GroupAlert dialog{texts::saveMessage,
                    texts::saveInformative,
                    {texts::saveButton, texts::cancelButton},
                    GroupSelection(labels),
                    std::nullopt};
  std::string name;
  std::vector<size_t> selected;
  while (true) {
    if (runAlert(dialog) != alertFirstButton) return;
    name = Text::trimmedWhitespaceAndNewlines(dialog.selection->name);
    selected = dialog.selection->selectedIndices();
    if (!name.empty() && !selected.empty()) break;
    GroupAlert missing{
        name.empty() ? texts::enterName : texts::chooseWindow, texts::nameInformative, {}, std::nullopt, std::nullopt};
    runAlert(missing);
  }
  std::optional<WindowGroupRecords> remembered;
  if (auto found = dialogRead.find(name); found != dialogRead.end()) {
    GroupAlert replace{"Replace " + name + "?",
                       texts::replaceInformative,
                       {texts::replaceButton, texts::cancelButton},
                       std::nullopt,
                       std::nullopt};
    if (runAlert(replace) != alertFirstButton) return;
    remembered = found->second;
  }
  std::vector<SelectedWindow> pairs;
  for (size_t i : selected) pairs.emplace_back(offered[i].entry, offered[i].item);
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  executors_.userInitiated.post([weak, name, remembered, pairs = std::move(pairs)] {
    auto self = weak.lock();
    if (!self) return;
    const WorkspaceDesktop& desktop = self->desktop_;
    auto spaces = captureWorkspaceSpaces(desktop, pairs);
    int documentFailures = 0;
    auto records = WorkspaceDocumentCapture::apply(
        spaces.records, [&](size_t i) { return savingDocumentLookup(desktop, pairs, i, documentFailures); });
    self->executors_.main.post(
        [weak, name, remembered, records = std::move(records), count = spaces.withoutSpace, documentFailures] {
          if (auto self = weak.lock()) self->storeGroup(name, remembered, records, count, documentFailures);
        });
  });
}

void WindowGroups::storeGroup(const std::string& name, std::optional<WindowGroupRecords> remembered,
                              WindowGroupRecords records, int spaceCount, int documentCount) {
  auto stored = WindowGroupStore::read(platform_.preferences);
  if (std::holds_alternative<WindowGroupStore::Unreadable>(stored)) {
    toast(texts::storeUnreadable);
    return;
  }
  WindowGroupsMap groups;
  if (auto* readable = std::get_if<WindowGroupsMap>(&stored)) groups = std::move(*readable);
  auto existing = groups.find(name);
  const bool unchanged = remembered ? existing != groups.end() && WindowGroupStore::equal(existing->second, *remembered)
                                    : existing == groups.end();
  if (!unchanged) {
    toast(texts::changedWhileSaving);
    return;
  }
  groups[name] = std::move(records);
  if (auto written = WindowGroupStore::writeAll(platform_.preferences, groups); !written.stored) {
    toast(texts::notSaved(written.status));
    return;
  }
  std::vector<std::string> problems;
  if (spaceCount > 0) problems.push_back(std::to_string(spaceCount) + " desktop locations unavailable");
  if (documentCount > 0)
    problems.push_back("document paths could not be verified for " + std::to_string(documentCount) + " windows");
  if (problems.empty()) {
    toast(texts::saved);
    return;
  }
  std::string text = "Window group saved; ";
  for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
  toast(text + ".");
}

void WindowGroups::runRestoreDialog(const WindowGroupsMap& dialogRead) {
  std::vector<std::string> names;
  for (const auto& [name, records] : dialogRead) names.push_back(name);  // std::map: plain byte order
  if (names.empty()) {
    GroupAlert none{texts::noGroupsMessage, texts::noGroupsInformative, {}, std::nullopt, std::nullopt};
    runAlert(none);
    return;
  }
  GroupAlert dialog{texts::restoreMessage,
                    texts::restoreInformative,
                    {texts::restoreButton, texts::deleteChoiceButton, texts::cancelButton},
                    std::nullopt,
                    GroupChoice{names, 0}};
  const int answer = runAlert(dialog);
  auto chosen = dialog.choice->selectedTitle();
  if (!chosen) return;
  if (answer == alertFirstButton) {
    auto found = dialogRead.find(*chosen);
    if (found == dialogRead.end()) return;
    auto now = WindowGroupStore::savedWindowGroups(platform_.preferences);
    auto stored = now.find(*chosen);
    if (stored == now.end() || !WindowGroupStore::equal(stored->second, found->second)) {
      toast(texts::groupChanged);
      return;
    }
    restoreWindowGroup(found->second);
  } else if (answer == alertSecondButton) {
    GroupAlert confirm{"Delete " + *chosen + "?",
                       texts::deleteInformative,
                       {texts::deleteButton, texts::cancelButton},
                       std::nullopt,
                       std::nullopt};
    if (runAlert(confirm) != alertFirstButton) return;
    if (auto found = dialogRead.find(*chosen); found != dialogRead.end()) deleteWindowGroup(*chosen, found->second);
  }
}

bool WindowGroups::deleteWindowGroup(const std::string& name, const WindowGroupRecords& expected) {
  auto groups = WindowGroupStore::savedWindowGroups(platform_.preferences);
  auto found = groups.find(name);
  if (found == groups.end() || !WindowGroupStore::equal(found->second, expected)) {
    toast(texts::groupChanged);
    return false;
  }
  groups.erase(found);
  if (auto written = WindowGroupStore::writeAll(platform_.preferences, groups); !written.stored) {
    toast(texts::notDeleted(written.status));
    return false;
  }
  return true;
}

}  // namespace velkor
