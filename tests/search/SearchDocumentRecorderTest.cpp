/*
 * Checks when a picked search result may replace the document stored for its search text.
 * windowChosen queues a confirmation on the background executor, which hands back to the main
 * executor, and the record is written only there, after the state has been checked again. Both
 * executors run by hand, so a test can stop between the stages and change the switcher or probe.
 * Each test starts with "report" stored for old.txt.
 */
#include "search/SearchDocumentRecorder.h"

#include <gtest/gtest.h>

#include "foundation/ManualExecutor.h"
#include "platform/sim/MemoryPreferences.h"
#include "search/SearchTestRows.h"

namespace velkor {
namespace {

using WorkspaceDocumentCapture::Found;
using WorkspaceDocumentCapture::NoDocument;
using WorkspaceDocumentCapture::Unverified;

// Answers from public fields that a test may change while a confirmation is under way. It is
// copyable, so a test can save the whole state and put it back.
class FakeSwitcher final : public SearchDocumentSwitcher {
 public:
  bool documentMemoryEnabled() const override { return enabled; }
  Uuid searchPersistenceGeneration() const override { return generation; }
  Uuid sessionID() const override { return session; }
  bool sessionOpen() const override { return open; }
  std::string locale() const override { return "en_US"; }

  bool enabled = true;
  // Only equality of the ids matters: assigning a new random one ends the generation or session.
  Uuid generation = Uuid::random();
  Uuid session = Uuid::random();
  bool open = false;
};

// Gives the same answers for whatever row it is asked about. The defaults confirm the fixture's
// row, so a test sets only the answer that should fail.
class FakeProbe final : public SearchDocumentProbe {
 public:
  bool isSameProcess(const WindowItem&) override {
    ++sameProcessChecks;
    return sameProcess;
  }
  WorkspaceDocumentCapture::Result readDocument(const WindowItem&) override { return reading; }

  bool sameProcess = true;
  WorkspaceDocumentCapture::Result reading = Found{"file:///home/u/new.txt"};
  int sameProcessChecks = 0;
};

class SearchDocumentRecorderTest : public ::testing::Test {
 protected:
  // Runs once all members are built, so it can use oldChoice although that is declared near the
  // end.
  void SetUp() override { SearchDocumentHistory::remember(oldChoice, "report", preferences, "en_US"); }

  std::optional<SearchDocumentChoice> stored(const std::string& text = "report") {
    return SearchDocumentHistory::choice(text, preferences, "en_US");
  }
  // Runs the background confirmation, then its hand-back on the main thread.
  void settle() {
    // The order matters: the hand-back is queued on main only when the background task runs.
    background.runAll();
    main.runAll();
  }

  MemoryPreferences preferences;
  FakeSwitcher switcher;
  std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
  ManualExecutor background;
  ManualExecutor main;
  // Members are initialized in declaration order, so the preferences, switcher, probe and
  // executors passed here must stay above this one.
  std::shared_ptr<SearchDocumentRecorder> recorder =
      SearchDocumentRecorder::create(preferences, switcher, probe, background, main);
  std::shared_ptr<searchtest::FakeApplication> app =
      std::make_shared<searchtest::FakeApplication>(42, "com.example.Editor");
  // Written with "docs/.." on purpose. It normalizes to /home/u/new.txt, so the reading by the
  // probe matches only if normalized URLs are compared.
  WindowItem row = searchtest::windowRow(app, "file:///home/u/docs/../new.txt");
  SearchDocumentChoice oldChoice =
      *SearchDocumentChoice::make("com.example.editor", *DocumentUrl::parse("file:///home/u/old.txt"));
  SearchDocumentChoice newChoice =
      *SearchDocumentChoice::make("com.example.editor", *DocumentUrl::parse("file:///home/u/new.txt"));
};

TEST_F(SearchDocumentRecorderTest, AConfirmedChoiceReplacesTheRecord) {
  recorder->windowChosen("Report", row, switcher.session);
  // Nothing changes before the confirmation has come back.
  EXPECT_EQ(stored(), oldChoice);
  EXPECT_EQ(background.pendingCount(), 1u);
  background.runAll();
  EXPECT_EQ(stored(), oldChoice);
  main.runAll();
  EXPECT_EQ(stored(), newChoice);
  EXPECT_EQ(probe->sameProcessChecks, 2) << "checked in the background and again on the main thread";
}

// A confirmation that fails, for whatever reason, leaves the query's good
// record in place instead of having removed it up front.
TEST_F(SearchDocumentRecorderTest, AnUnconfirmedChoiceKeepsTheOldRecord) {
  struct Case {
    const char* what;
    WorkspaceDocumentCapture::Result reading;
    bool sameProcess;
  };
  const Case cases[] = {
      {"document read failed (time-out)", Unverified{}, true},
      {"window reports no document", NoDocument{}, true},
      {"window shows another document", Found{"file:///home/u/elsewhere.txt"}, true},
      {"process went away", Found{"file:///home/u/new.txt"}, false},
  };
  for (const Case& c : cases) {
    // The probe is set before the choice is made. No case may write, so the one record from SetUp
    // serves them all.
    probe->reading = c.reading;
    probe->sameProcess = c.sameProcess;
    recorder->windowChosen("report", row, switcher.session);
    settle();
    EXPECT_EQ(stored(), oldChoice) << c.what;
  }
}

TEST_F(SearchDocumentRecorderTest, AConfirmationForAStateThatMovedOnWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(FakeSwitcher&, FakeProbe&)> meanwhile;
  };
  const Case cases[] = {
      {"history setting switched (new generation)", [](FakeSwitcher& s, FakeProbe&) { s.generation = Uuid::random(); }},
      {"a new session began", [](FakeSwitcher& s, FakeProbe&) { s.session = Uuid::random(); }},
      {"a session is open", [](FakeSwitcher& s, FakeProbe&) { s.open = true; }},
      {"document memory switched off", [](FakeSwitcher& s, FakeProbe&) { s.enabled = false; }},
  };
  for (const Case& c : cases) {
    // Restored after each case, so that a changed id or flag does not carry over and hide the
    // effect of the next one.
    FakeSwitcher before = switcher;
    recorder->windowChosen("report", row, switcher.session);
    background.runAll();
    // The background check has already passed here, so only the second check on the main thread
    // can stop the write.
    c.meanwhile(switcher, *probe);
    main.runAll();
    EXPECT_EQ(stored(), oldChoice) << c.what;
    switcher = before;
  }
  // The process being replaced between the background check and the hand-back also counts.
  recorder->windowChosen("report", row, switcher.session);
  background.runAll();
  probe->sameProcess = false;
  main.runAll();
  EXPECT_EQ(stored(), oldChoice);
}

TEST_F(SearchDocumentRecorderTest, AChoiceWithoutADocumentRecordRemovesTheOldOneAtOnce) {
  WindowItem noDocument = row;
  noDocument.document.reset();
  // Without a document there is nothing to confirm, so the old record goes during the call itself
  // and no background work is queued.
  recorder->windowChosen("report", noDocument, switcher.session);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(background.pendingCount(), 0u);

  // Puts the record back, as the removal below would otherwise prove nothing.
  SearchDocumentHistory::remember(oldChoice, "report", preferences, "en_US");
  WindowItem remote = row;
  remote.document = "https://example.com/new.txt";
  recorder->windowChosen("report", remote, switcher.session);
  EXPECT_EQ(stored(), std::nullopt);

  SearchDocumentHistory::remember(oldChoice, "report", preferences, "en_US");
  // A tab is reported by its text alone, and "REPORT" folds to the same key.
  recorder->tabChosen("REPORT");
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SearchDocumentRecorderTest, NothingHappensWhileDocumentMemoryIsOff) {
  switcher.enabled = false;
  recorder->windowChosen("report", row, switcher.session);
  // With document memory on, this call would remove the record. Here even removals are held back.
  recorder->tabChosen("report");
  EXPECT_EQ(background.pendingCount(), 0u);
  EXPECT_EQ(stored(), oldChoice);
}

TEST_F(SearchDocumentRecorderTest, AHandBackAfterTheRecorderIsGoneIsDropped) {
  recorder->windowChosen("report", row, switcher.session);
  background.runAll();
  // Drops the fixture's pointer while the hand-back is still queued. If the queued task kept the
  // recorder alive, running main would store new.txt.
  recorder.reset();
  main.runAll();
  EXPECT_EQ(stored(), oldChoice);
}

}  // namespace
}  // namespace velkor
