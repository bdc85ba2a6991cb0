// Ranking, remembered choices, no-match and selection of the session search.
#include "InputScriptSupport.h"

namespace velkor::testing {
namespace {

// Types into an open session's search on a simulated three-window desktop and checks the ranked
// matches, the selection that follows them and the choices remembered for a query. The fixture
// leaves command held and the search open, so a script that types letters edits the query at once.
// Results are read back as titles through matches(). The last test builds its own rigs to check
// when document paths are read.
nlohmann::json mailScenario() {
  nlohmann::json s = scenarioOf(3, 0);
  s["windows"] = {{{"id", 1}, {"pid", 101}, {"title", "Notes"}},
                  {{"id", 2}, {"pid", 102}, {"title", "Report draft"}},
                  {{"id", 3}, {"pid", 103}, {"title", "Reply"}, {"frame", {5, 5, 300, 300}}}};
  return s;
}

class SessionSearchSimTest : public ::testing::Test {
 protected:
  SessionSearchSimTest() : r(mailScenario(), {shortcutProfile("main")}, {"search", "navigation"}) {
    r.run("down cmd; down tab; up tab; settle; down slash");
  }
  std::vector<std::string> matches() {
    std::vector<std::string> out;
    // Matches are indexes into the session's items, in rank order, so they hold only for the
    // current list.
    for (int i : r.switcher().search().searchMatches) out.push_back(r.switcher().session().items[i].title);
    return out;
  }
  InputRig r;
};

TEST_F(SessionSearchSimTest, RanksAndSelectsTheBestMatch) {
  r.run("type rep");
  EXPECT_EQ(matches().size(), 2u);
  EXPECT_EQ(r.selected(), matches().front());
  EXPECT_TRUE(r.switcher().search().searchMatched);
  EXPECT_EQ(r.switcher().search().combinedSearch.selected, 0);
}

TEST_F(SessionSearchSimTest, NoMatchKeepsTheSelection) {
  r.run("type rep");
  const std::string best = r.selected();
  // Adds to the query, which becomes "repqqq"; the selection stays on the last best match instead
  // of jumping.
  r.run("type qqq");
  EXPECT_TRUE(matches().empty());
  EXPECT_FALSE(r.switcher().search().searchMatched);
  EXPECT_EQ(r.selected(), best);
  // Return does nothing without a match.
  r.run("down return");
  EXPECT_EQ(r.commits(), "");
}

TEST_F(SessionSearchSimTest, BlankTextIsEmpty) {
  r.run("down space");
  // A lone space counts as no query: there are no matches, yet searchMatched stays true, unlike
  // after a real miss.
  EXPECT_TRUE(r.switcher().search().searchMatched);
  EXPECT_TRUE(r.switcher().search().searchMatches.empty());
  EXPECT_FALSE(r.switcher().search().combinedSearchVisible);
}

TEST_F(SessionSearchSimTest, RememberedWindowMovesToTheTop) {
  r.setPreference("search.rememberChoices", true);
  r.run("type rep");
  const std::vector<std::string> ranked = matches();
  ASSERT_EQ(ranked.size(), 2u);
  // Remember the second one for "rep".
  for (const auto& row : r.switcher().session().items)
    if (row.title == ranked[1]) r.search->searchChoices().remember(row, "rep", "en_US");
  // Deleting and retyping the last letter searches for "rep" again; the ranking has to be computed
  // anew for the remembered row to move up.
  r.run("down delete; type p");
  EXPECT_EQ(matches(), (std::vector<std::string>{ranked[1], ranked[0]}));
  EXPECT_EQ(r.selected(), ranked[1]);
  // Without the setting nothing is promoted.
  r.setPreference("search.rememberChoices", false);
  r.run("down delete; type p");
  EXPECT_EQ(matches(), ranked);
}

// Remembered choices with documents: the session's list reads each window's
// document, which a later search can lead to; without both settings it reads
// none (a read per window costs time).
TEST(SessionDocumentsSimTest, TheListReadsDocumentsOnlyWhenTheyAreRemembered) {
  struct Case {
    bool remember, persist;
    bool read;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(std::to_string(c.remember) + " " + std::to_string(c.persist));
    nlohmann::json scenario = mailScenario();
    scenario["windows"][1]["document"] = "file:///home/u/report.txt";
    InputRig r(scenario, {shortcutProfile("main")}, {"search", "navigation"});
    r.setPreference("search.rememberChoices", c.remember);
    r.setPreference("search.persistDocuments", c.persist);
    r.run("down cmd; down tab; up tab; settle");
    // Needed so that a missing document below means it was not read, not that the rows were still
    // incomplete.
    ASSERT_TRUE(r.switcher().session().windowsLoaded);
    std::optional<std::string> document;
    for (const auto& row : r.switcher().session().items)
      if (row.title == "Report draft") document = row.document;
    if (c.read)
      EXPECT_EQ(document, "file:///home/u/report.txt");
    else
      EXPECT_EQ(document, std::nullopt);
  }
}

}  // namespace
}  // namespace velkor::testing
