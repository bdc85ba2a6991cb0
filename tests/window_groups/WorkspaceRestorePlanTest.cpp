// Restore planning as tables: the planner's decision per saved window, the
// revalidation of two plans, the Space decisions and the reopened-document
// lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_groups/WorkspaceRestorePlan.h"

namespace velkor {
namespace {

using namespace WorkspaceRestoreAction;
using U = WorkspaceUnavailable;

const std::string editor = "local.editor";
const std::string viewer = "local.viewer";

WorkspaceWindow saved(std::string bundle, std::string title, std::optional<std::string> document = std::nullopt) {
  return WorkspaceWindow{std::move(bundle), std::move(title), std::move(document)};
}
WorkspaceCandidate open(int id, std::string bundle, std::string title,
                        std::optional<std::string> document = std::nullopt) {
  return WorkspaceCandidate{id, std::move(bundle), std::move(title), std::move(document)};
}
WorkspaceRestoreActionValue skip(U reason) { return Unavailable{reason}; }

struct PlanCase {
  const char* name;
  std::vector<WorkspaceWindow> windows;
  std::vector<WorkspaceCandidate> candidates;
  std::vector<WorkspaceRestoreActionValue> expected;
  std::set<std::string> inaccessible = {};
};

TEST(WorkspaceRestorePlannerTest, DecidesOneActionPerSavedWindow) {
  const std::string d = "file:///home/u/report.txt", e = "file:///home/u/other.txt", gone = "file:///home/u/gone.txt";
  const std::vector<PlanCase> cases{
      {"nothing saved", {}, {open(0, editor, "A")}, {}},
      {"blank bundle", {saved("  \n", "A")}, {}, {skip(U::invalidRecord)}},
      {"blank title without document", {saved(editor, " ")}, {}, {skip(U::invalidRecord)}},
      {"document with blank title is planned", {saved(editor, "", d)}, {open(0, editor, "x", d)}, {Focus{0}}},
      {"localhost in capitals is local",
       {saved(editor, "", "file://LOCALHOST/home/u/report.txt")},
       {open(0, editor, "x", d)},
       {Focus{0}}},
      {"query", {saved(editor, "", d + "?a=1")}, {}, {skip(U::unsupportedDocument)}},
      {"fragment", {saved(editor, "", d + "#top")}, {}, {skip(U::unsupportedDocument)}},
      {"other host", {saved(editor, "", "file://server/home/u/report.txt")}, {}, {skip(U::unsupportedDocument)}},
      {"a user at localhost",
       {saved(editor, "", "file://me@localhost/home/u/report.txt")},
       {open(0, editor, "x", d)},
       {skip(U::unsupportedDocument)}},
      {"an escaped slash names no file",
       {saved(editor, "", "file:///home/u/x%2F..%2Freport.txt")},
       {open(0, editor, "x", d)},
       {skip(U::unsupportedDocument)}},
      {"web URL", {saved(editor, "", "https://example.com/a")}, {}, {skip(U::unsupportedDocument)}},
      {"not a URL", {saved(editor, "", "invalid://document")}, {}, {skip(U::unsupportedDocument)}},
      {"same title twice",
       {saved(editor, "A"), saved(editor, "A")},
       {open(0, editor, "A")},
       {Focus{0}, skip(U::duplicate)}},
      {"titles differing by a trailing space",
       {saved(editor, "A"), saved(editor, "A ")},
       {open(0, editor, "A"), open(1, editor, "A ")},
       {Focus{0}, Focus{1}}},
      {"same document twice",
       {saved(editor, "x", d), saved(editor, "y", d)},
       {open(0, editor, "x", d)},
       {Focus{0}, skip(U::duplicate)}},
      {"two open windows with the title",
       {saved(editor, "A")},
       {open(0, editor, "A"), open(1, editor, "A")},
       {skip(U::ambiguous)}},
      {"title match is exact", {saved(editor, "a")}, {open(0, editor, "A")}, {skip(U::missing)}},
      {"other application's window", {saved(editor, "A")}, {open(0, viewer, "A")}, {skip(U::missing)}},
      {"title and document take one window",
       {saved(editor, "A"), saved(editor, "B", d)},
       {open(0, editor, "A", d)},
       {Focus{0}, skip(U::duplicate)}},
      {"a window without document hides the match",
       {saved(editor, "", d)},
       {open(0, editor, "x", d), open(1, editor, "y")},
       {skip(U::ambiguous)}},
      {"and blocks a reopen",
       {saved(editor, "", e)},
       {open(0, editor, "x", d), open(1, editor, "y")},
       {skip(U::ambiguous)}},
      {"inaccessible application", {saved(editor, "A")}, {open(0, editor, "A")}, {skip(U::inaccessible)}, {editor}},
      {"record checks come first", {saved(editor, " ")}, {}, {skip(U::invalidRecord)}, {editor}},
      {"deleted document", {saved(editor, "", gone)}, {}, {skip(U::missing)}},
      {"existing document reopens", {saved(editor, "", d)}, {open(0, editor, "x", e)}, {Reopen{d}}},
      {"application not running", {saved(editor, "", d), saved(editor, "A")}, {}, {Reopen{d}, skip(U::missing)}},
      {"dot segments are standardized", {saved(editor, "", "file:///home/u/./x/../report.txt")}, {}, {Reopen{d}}},
  };
  for (const auto& c : cases) {
    WorkspaceRestorePlanner planner{[&](const std::string& url) { return url != gone; }, c.inaccessible};
    EXPECT_EQ(planner.plan(c.windows, c.candidates), c.expected) << c.name;
  }
}

TEST(WorkspaceRestoreRevalidatorTest, KeepsOnlyWhatBothPlansAgreeOn) {
  struct Case {
    const char* name;
    std::vector<WorkspaceRestoreActionValue> first, fresh, expected;
    std::map<int, std::vector<int>> surviving;
  };
  const std::vector<Case> cases{
      {"same window under a new id", {Focus{0}}, {Focus{4}}, {Focus{4}}, {{0, {4}}}},
      {"window gone", {Focus{0}}, {skip(U::missing)}, {skip(U::stale)}, {{0, {}}}},
      {"no entry for the first id", {Focus{0}}, {Focus{4}}, {skip(U::stale)}, {}},
      {"another window focused", {Focus{0}}, {Focus{5}}, {skip(U::stale)}, {{0, {4}}}},
      {"window now twice", {Focus{0}}, {Focus{4}}, {skip(U::stale)}, {{0, {4, 5}}}},
      {"document opened meanwhile", {Reopen{"file:///a"}}, {Focus{1}}, {skip(U::stale)}, {}},
      {"reopen confirmed", {Reopen{"file:///a"}}, {Reopen{"file:///a"}}, {Reopen{"file:///a"}}, {}},
      {"first reason stays", {skip(U::duplicate)}, {Focus{1}}, {skip(U::duplicate)}, {}},
      {"confirmation plan too short",
       {Focus{0}, Focus{1}},
       {Focus{4}},
       {Focus{4}, skip(U::stale)},
       {{0, {4}}, {1, {5}}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorkspaceRestoreRevalidator::check(c.first, c.fresh, c.surviving), c.expected) << c.name;
}

TEST(WorkspaceSpacePlannerTest, CapturesAndResolvesOnlyProvenDesktops) {
  const Uuid a = *Uuid::parse("0F3C6A8E-2B1D-4C5E-9A7B-1D2E3F405162");
  const Uuid b = *Uuid::parse("1F3C6A8E-2B1D-4C5E-9A7B-1D2E3F405162");
  const std::vector<WorkspaceSpaceDescriptor> two{{3, a, "D"}, {7, b, "D"}};
  const std::vector<WorkspaceSpaceDescriptor> twins{{3, a, "D"}, {7, a, "D"}};
  EXPECT_EQ(WorkspaceSpacePlanner::capture(SpaceIdSet{7}, two), b);
  EXPECT_EQ(WorkspaceSpacePlanner::capture(SpaceIdSet{3, 7}, two), std::nullopt) << "on every desktop";
  EXPECT_EQ(WorkspaceSpacePlanner::capture(SpaceIdSet{9}, two), std::nullopt) << "a full-screen Space";
  EXPECT_EQ(WorkspaceSpacePlanner::capture(SpaceIdSet{3}, twins), std::nullopt) << "uuid carried twice";
  EXPECT_EQ(WorkspaceSpacePlanner::capture(std::nullopt, two), std::nullopt);
  EXPECT_EQ(WorkspaceSpacePlanner::capture(SpaceIdSet{3}, std::nullopt), std::nullopt);

  namespace Decision = WorkspaceSpaceDecision;
  const SpaceIdSet normal{3, 7};
  EXPECT_EQ(WorkspaceSpacePlanner::resolve(b, SpaceIdSet{3}, two, normal),
            WorkspaceSpaceDecisionValue(Decision::Move{7, 3}));
  EXPECT_EQ(WorkspaceSpacePlanner::resolve(a, SpaceIdSet{3}, two, normal),
            WorkspaceSpaceDecisionValue(Decision::AlreadyThere{}));
  const std::vector<std::pair<const char*, WorkspaceSpaceDecisionValue>> unavailable{
      {"two Spaces", WorkspaceSpacePlanner::resolve(b, SpaceIdSet{3, 7}, two, normal)},
      {"full screen now", WorkspaceSpacePlanner::resolve(b, SpaceIdSet{9}, two, normal)},
      {"uuid twice", WorkspaceSpacePlanner::resolve(a, SpaceIdSet{7}, twins, normal)},
      {"uuid unknown", WorkspaceSpacePlanner::resolve(Uuid::random(), SpaceIdSet{3}, two, normal)},
      {"no saved Space", WorkspaceSpacePlanner::resolve(std::nullopt, SpaceIdSet{3}, two, normal)},
      {"target not a desktop", WorkspaceSpacePlanner::resolve(b, SpaceIdSet{3}, two, SpaceIdSet{3})},
  };
  for (const auto& [name, decision] : unavailable)
    EXPECT_EQ(decision, WorkspaceSpaceDecisionValue(Decision::Unavailable{})) << name;
}

TEST(WorkspaceReopenMatcherTest, FindsTheOneWindowShowingTheDocument) {
  using namespace WorkspaceReopenMatch;
  const std::string d = "file:///home/u/report.txt";
  EXPECT_EQ(WorkspaceReopenMatcher::find(d, {open(0, editor, "", d)}, false), WorkspaceReopenMatchValue(Waiting{}));
  EXPECT_EQ(WorkspaceReopenMatcher::find(d, {open(0, editor, "", "file:///x")}, true),
            WorkspaceReopenMatchValue(Waiting{}));
  EXPECT_EQ(WorkspaceReopenMatcher::find(d, {open(0, editor, "", "file:///x"), open(1, editor, "", d)}, true),
            WorkspaceReopenMatchValue(Found{1}));
  EXPECT_EQ(WorkspaceReopenMatcher::find(d, {open(0, editor, "", d), open(1, editor, "", d)}, true),
            WorkspaceReopenMatchValue(Ambiguous{}));
  EXPECT_EQ(WorkspaceReopenMatcher::find(d, {open(0, editor, "", d), open(1, editor, "")}, true),
            WorkspaceReopenMatchValue(Ambiguous{}))
      << "a second window without a document";
}

TEST(WorkspaceRestoreGateTest, StaysCancelled) {
  WorkspaceRestoreGate gate;
  EXPECT_TRUE(gate.isOpen());
  gate.cancel();
  gate.cancel();
  EXPECT_FALSE(gate.isOpen());
}

// The summary's sentences ask nothing of the user that this desktop does not
// have: X11 has no Accessibility grant to check.
TEST(WorkspaceRestorePlanTest, TheSummarySentencesAskOnlyWhatTheDesktopHas) {
  EXPECT_STREQ(WorkspaceUnavailableText::sentence(U::inaccessible),
               "An app\u2019s windows could not be inspected. Try again.");
  for (U reason : WorkspaceUnavailableText::allCases())
    EXPECT_EQ(std::string(WorkspaceUnavailableText::sentence(reason)).find("Accessibility"), std::string::npos);
}

}  // namespace
}  // namespace velkor
