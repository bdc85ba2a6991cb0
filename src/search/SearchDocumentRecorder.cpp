/*
 * Carries a window choice through three steps: windowChosen builds it on the main thread, a
 * background task asks the probe whether the window still shows that document, and finish writes
 * it back on the main thread. Preferences and switcher are used only in the main-thread steps, so
 * the background task works on copies of the row and choice. Since time passes between the steps,
 * finish checks the session, process and settings again before it writes.
 */
#include "search/SearchDocumentRecorder.h"

#include <variant>

namespace velkor {

std::shared_ptr<SearchDocumentRecorder> SearchDocumentRecorder::create(Preferences& preferences,
                                                                       SearchDocumentSwitcher& switcher,
                                                                       std::shared_ptr<SearchDocumentProbe> probe,
                                                                       Executor& background, Executor& main) {
  // The constructor is private, so std::make_shared can't call it. Shared ownership is required
  // because windowChosen uses weak_from_this.
  return std::shared_ptr<SearchDocumentRecorder>(
      new SearchDocumentRecorder(preferences, switcher, std::move(probe), background, main));
}

SearchDocumentRecorder::SearchDocumentRecorder(Preferences& preferences, SearchDocumentSwitcher& switcher,
                                               std::shared_ptr<SearchDocumentProbe> probe, Executor& background,
                                               Executor& main)
    : preferences_(preferences), switcher_(switcher), probe_(std::move(probe)), background_(background), main_(main) {}

void SearchDocumentRecorder::tabChosen(const std::string& text) {
  if (!switcher_.documentMemoryEnabled()) return;
  SearchDocumentHistory::remember(std::nullopt, text, preferences_, switcher_.locale());
}

void SearchDocumentRecorder::windowChosen(const std::string& text, const WindowItem& row, const Uuid& sessionID) {
  if (!switcher_.documentMemoryEnabled()) return;
  std::optional<SearchDocumentChoice> choice;
  if (row.app && row.document) {
    auto bundle = row.app->bundleIdentifier();
    auto url = DocumentUrl::parse(*row.document);
    if (bundle && url) choice = SearchDocumentChoice::make(*bundle, *url);
  }
  if (!choice) {
    // Nothing to confirm: the user's pick has no document, so the old record no longer holds.
    SearchDocumentHistory::remember(std::nullopt, text, preferences_, switcher_.locale());
    return;
  }

  // Taken before the work is posted, so finish can tell whether the generation changed while the
  // probe was running.
  Uuid generation = switcher_.searchPersistenceGeneration();
  // Pending work doesn't keep the recorder alive. The probe is held strongly because the task uses
  // it without the recorder, while the main executor is a bare pointer and must outlive the task.
  std::weak_ptr<SearchDocumentRecorder> weak = weak_from_this();
  std::shared_ptr<SearchDocumentProbe> probe = probe_;
  Executor* main = &main_;
  background_.post([weak, probe, main, text, row, choice = *choice, sessionID, generation] {
    bool confirmed = false;
    if (probe->isSameProcess(row)) {
      auto read = probe->readDocument(row);
      if (const auto* found = std::get_if<WorkspaceDocumentCapture::Found>(&read)) {
        auto url = DocumentUrl::parse(found->url);
        // The choice holds a standardized URL, so the fresh one is standardized too before
        // comparing.
        confirmed = url && url->standardized() == choice.document;
      }
    }
    main->post([weak, text, row, choice, confirmed, sessionID, generation] {
      if (auto self = weak.lock()) self->finish(text, row, choice, confirmed, sessionID, generation);
    });
  });
}

void SearchDocumentRecorder::finish(const std::string& text, const WindowItem& row, const SearchDocumentChoice& choice,
                                    bool confirmed, const Uuid& sessionID, const Uuid& generation) {
  // An unconfirmed choice leaves the query's old record as it was.
  if (!confirmed) return;
  // The process may have ended or been replaced after the background check.
  if (!probe_->isSameProcess(row)) return;
  // A newer session, or the same one open again, makes this result stale.
  if (switcher_.sessionID() != sessionID || switcher_.sessionOpen()) return;
  if (switcher_.searchPersistenceGeneration() != generation) return;
  if (!switcher_.documentMemoryEnabled()) return;
  SearchDocumentHistory::remember(choice, text, preferences_, switcher_.locale());
}

}  // namespace velkor
