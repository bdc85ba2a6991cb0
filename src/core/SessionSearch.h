#pragma once
// Type-to-search inside an open session: ranks the rows against the typed
// text, puts the row the user chose before for the same text on top, builds
// the combined window and tab list and moves the selection to the best row.
// Browser tabs come from the browser-tab area; until it is plugged in the
// tab part stays empty.
#include <memory>
#include <string>

#include "core/SwitcherNeighbours.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"
#include "search/LearnedSearchTarget.h"
#include "search/SearchChoiceHistory.h"
#include "search/SearchMatcher.h"

namespace velkor {

class Switcher;

class SessionSearch final : public SwitcherSearch {
 public:
  // `locale` is the user's current locale (an ICU identifier).
  SessionSearch(const KernelProcessInfo& kernel, const Workspace& workspace, std::string locale);

  // The controller comes after the search exists (it is one of its neighbours).
  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }
  // The browser tabs that join the window rows of a search.
  void setBrowserTabs(const SwitcherBrowserTabs* tabs) { browserTabs_ = tabs; }

  void updateSearch(bool preservingSelection) override;

  SearchChoiceHistory<LearnedSearchTarget>& searchChoices() { return searchChoices_; }
  const std::string& locale() const { return locale_; }

 private:
  bool identityCurrent(const WindowItem& row) const;
  bool sameProcessStill(const WindowItem& row) const;

  const KernelProcessInfo& kernel_;
  const Workspace& workspace_;
  std::string locale_;
  std::weak_ptr<Switcher> switcher_;
  const SwitcherBrowserTabs* browserTabs_ = nullptr;
  SearchMatcher::Cache searchMatcherCache_;
  SearchChoiceHistory<LearnedSearchTarget> searchChoices_{kLearnedSearchChoiceLimit};
};

}  // namespace velkor
