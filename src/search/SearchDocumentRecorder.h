#pragma once
// Writes the document history when a searching session ends on a row.
//
// A chosen window's document is confirmed in the background (same process,
// the window still shows that document) before it is stored. The record the
// query had before stays until then: a confirmation that fails for a passing
// reason (the read timed out, the process went away) must not cost the user
// a good record. A choice that can have no document record (a browser tab, a
// row without a valid document) removes the old record at once.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/Uuid.h"
#include "model/WindowItem.h"
#include "model/WorkspaceDocumentCapture.h"
#include "platform/Preferences.h"
#include "search/SearchDocumentHistory.h"

namespace velkor {

// What the recorder reads of the switcher, on the main thread.
class SearchDocumentSwitcher {
 public:
  virtual ~SearchDocumentSwitcher() = default;
  // Feature "search" enabled and "search.rememberChoices" and
  // "search.persistDocuments" both true.
  virtual bool documentMemoryEnabled() const = 0;
  virtual Uuid searchPersistenceGeneration() const = 0;
  virtual Uuid sessionID() const = 0;
  virtual bool sessionOpen() const = 0;
  // The user's current locale, for the query keys.
  virtual std::string locale() const = 0;
};

// The live checks of a chosen row.
class SearchDocumentProbe {
 public:
  virtual ~SearchDocumentProbe() = default;
  // The row's application is still the process the row was read from. Any thread.
  virtual bool isSameProcess(const WindowItem& row) = 0;
  // The window's document as it reads now. Blocking; background only.
  virtual WorkspaceDocumentCapture::Result readDocument(const WindowItem& row) = 0;
};

class SearchDocumentRecorder : public std::enable_shared_from_this<SearchDocumentRecorder> {
 public:
  // The probe and the switcher must outlive the recorder's work; `main` runs
  // on the main thread, `background` at utility priority.
  static std::shared_ptr<SearchDocumentRecorder> create(Preferences& preferences, SearchDocumentSwitcher& switcher,
                                                        std::shared_ptr<SearchDocumentProbe> probe,
                                                        Executor& background, Executor& main);

  // Main thread. The session `sessionID` ended on `row` with search text `text`.
  void windowChosen(const std::string& text, const WindowItem& row, const Uuid& sessionID);
  // Main thread. A tab never has a document record.
  void tabChosen(const std::string& text);

 private:
  SearchDocumentRecorder(Preferences& preferences, SearchDocumentSwitcher& switcher,
                         std::shared_ptr<SearchDocumentProbe> probe, Executor& background, Executor& main);
  void finish(const std::string& text, const WindowItem& row, const SearchDocumentChoice& choice, bool confirmed,
              const Uuid& sessionID, const Uuid& generation);

  Preferences& preferences_;
  SearchDocumentSwitcher& switcher_;
  std::shared_ptr<SearchDocumentProbe> probe_;
  Executor& background_;
  Executor& main_;
};

}  // namespace velkor
