// Reading scenario files: the fixture's content arrives intact, and every kind
// of mistake is reported with the place where it is.
#include <gtest/gtest.h>

#include "platform/sim/SimScenario.h"
#include "SimFixtures.h"

namespace velkor {
namespace {

TEST(SimScenario, ReadsTheFixtureCompletely) {
  auto s = loadSimScenario(test::simFixture("two-displays.json"));
  // The assertion stops the test here, since everything below dereferences the result.
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_EQ(s->frontmost, 101);
  EXPECT_EQ(s->appearance, Appearance::dark);
  ASSERT_EQ(s->displays.size(), 2u);
  EXPECT_EQ(s->displays[0].spaces.size(), 3u);
  EXPECT_EQ(s->displays[0].spaces[2].type, 4);
  EXPECT_EQ(s->displays[1].currentSpace, 20u);  // defaults to the first Space
  EXPECT_EQ(s->displays[0].visibleBounds, (Rect{{0, 25}, {1440, 875}}));
  ASSERT_EQ(s->applications.size(), 5u);
  // An application may carry pid -1, although a process entry with pid 0 is refused in
  // SchemaMistakes.
  EXPECT_EQ(s->applications[3].pid, -1);
  EXPECT_EQ(s->applications[4].policy, ActivationPolicy::accessory);
  // The messaging time-out test relies on this value: its 0.03 s limit has to stay below it.
  EXPECT_DOUBLE_EQ(s->applications[0].attributeLatency.at("AXDocument"), 0.05);
  ASSERT_EQ(s->windows.size(), 7u);
  // A non-string title stays what it is; the window server keeps its own name.
  EXPECT_EQ(s->windows[3].title, LooseValue(int64_t{42}));
  EXPECT_EQ(s->windows[3].serverTitle, "Untitled");
  EXPECT_EQ(s->windows[0].serverTitle, "notes.txt");
  EXPECT_EQ(s->windows[6].title, LooseValue(""));  // no title given: an empty one
  EXPECT_EQ(s->windows[6].layer, 25);
  // Tests of the simulated desktop count on there being just this one fault; another on the
  // browser's window list would upset their failure counts.
  ASSERT_EQ(s->faults.size(), 1u);
  EXPECT_EQ(s->faults[0].error, AXError::cannotComplete);
  EXPECT_EQ(s->faults[0].target, SimFaultSpec::Target::application);
  ASSERT_EQ(s->events.size(), 8u);
  EXPECT_EQ(s->events[6].type, SimEventType::windowCreated);
  // A creation event carries the whole description of its window, not just a number.
  EXPECT_EQ(s->events[6].window->id, 51u);
}

TEST(SimScenario, MalformedFixtureNamesThePlace) {
  auto s = loadSimScenario(test::simFixture("malformed-window.json"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, SimScenarioError::Kind::schema);
  // Indexes start at 0, so this is the second window: the one before it was accepted, and reading
  // stopped at the first mistake.
  EXPECT_EQ(s.error().path, "windows[1].frame");
  EXPECT_EQ(s.error().describe(), "schema error at windows[1].frame: expected [x, y, width, height]");
}

TEST(SimScenario, MissingFileAndBadSyntax) {
  auto missing = loadSimScenario(test::simFixture("no-such-file.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SimScenarioError::Kind::unreadable);

  // The text ends inside an open array and an open object. Unlike the loader, this function takes
  // the text itself, not a file name.
  auto syntax = parseSimScenario("{\"windows\": [");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().kind, SimScenarioError::Kind::syntax);
}

// A scenario is outside input: a device that never ends, a huge or deeply nested
// text and repeated keys are refused before anything is built from them.
TEST(SimScenario, UnboundedOrAmbiguousInputIsRefused) {
  // This device never reaches an end of file, so a loader that reads until the end would not
  // return. The refusal counts as unreadable, not as bad syntax.
  auto device = loadSimScenario("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, SimScenarioError::Kind::unreadable);

  // The first text is both too large and too deeply nested, and the size message is expected, so
  // size is checked first. The second has balanced brackets and is refused for its 200 levels
  // alone. The third would otherwise leave open which value counts.
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {std::string(20 * 1024 * 1024, '['), "larger than 16 MiB"},
      {std::string(200, '[') + std::string(200, ']'), "nested too deeply"},
      {R"({"windows": [], "windows": []})", "a key is repeated"},
  };
  for (const auto& c : cases) {
    auto parsed = parseSimScenario(c.text);
    ASSERT_FALSE(parsed) << c.says;
    EXPECT_EQ(parsed.error().kind, SimScenarioError::Kind::syntax);
    // Searches for a part of the message, so the wording around it may change freely.
    EXPECT_NE(parsed.error().describe().find(c.says), std::string::npos) << parsed.error().describe();
  }
}

TEST(SimScenario, SchemaMistakes) {
  struct Case {
    // Every text is valid JSON, so what fails is the meaning. Values just past a limit are
    // included: 1000000 microseconds is already a full second, and a count of 0 would be a fault
    // that never strikes.
    const char* json;
    // The path leads to the innermost value at fault. A missing key is named as if it were there,
    // and of two equal ids the later one is blamed. With no single key to name it stops at the
    // entry, as in faults[0], and it is empty when the top level itself is wrong.
    const char* path;
  } cases[] = {
      {R"({"windws": []})", "windws"},
      {R"({"windows": [{"pid": 1}]})", "windows[0].id"},
      {R"({"windows": [{"id": 0, "pid": 1}]})", "windows[0].id"},
      {R"({"windows": [{"id": 5, "pid": 1}, {"id": 5, "pid": 2}]})", "windows[1].id"},
      {R"({"windows": [{"id": 5, "pid": 1, "spaces": [99]}]})", "windows[0].spaces[0]"},
      {R"({"windows": [{"id": 5, "pid": 1, "minimized": "yes"}]})", "windows[0].minimized"},
      {R"({"windows": [{"id": -5, "pid": 1}]})", "windows[0].id"},
      {R"({"applications": [{"pid": 1, "policy": "background"}]})", "applications[0].policy"},
      {R"({"applications": [{"pid": 1, "latency": -1}]})", "applications[0].latency"},
      {R"({"processes": [{"pid": 0}]})", "processes[0].pid"},
      {R"({"processes": [{"pid": 3, "startMicroseconds": 1000000}]})", "processes[0].startMicroseconds"},
      {R"({"displays": [{"id": 1, "identifier": "A", "spaces": []}]})", "displays[0].spaces"},
      {R"({"displays": [{"id": 1, "identifier": "A", "spaces": [{"id": 1}], "currentSpace": 2}]})",
       "displays[0].currentSpace"},
      {R"({"displays": [{"id": 1, "identifier": "A", "spaces": [{"id": 1}]},
                        {"id": 2, "identifier": "B", "spaces": [{"id": 1}]}]})",
       "displays[1].spaces[0].id"},
      {R"({"faults": [{"pid": 1, "error": -1}]})", "faults[0].error"},
      {R"({"faults": [{"pid": 1}]})", "faults[0]"},
      {R"({"faults": [{"pid": 1, "error": -25204, "count": 0}]})", "faults[0].count"},
      {R"({"events": [{"type": "activate", "pid": 1}]})", "events[0].at"},
      {R"({"events": [{"at": 1, "type": "explode"}]})", "events[0].type"},
      {R"({"events": [{"at": 1, "type": "activate"}]})", "events[0].pid"},
      {R"({"events": [{"at": 1, "type": "activate", "pid": 1, "window": 3}]})", "events[0].window"},
      {R"({"rawSpacesForWindows": {"abc": []}})", "rawSpacesForWindows.abc"},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    auto s = parseSimScenario(c.json);
    ASSERT_FALSE(s) << c.json;
    EXPECT_EQ(s.error().kind, SimScenarioError::Kind::schema) << c.json;
    EXPECT_EQ(s.error().path, c.path) << c.json << " -> " << s.error().describe();
  }
}

TEST(SimScenario, EmptyScenarioGetsOneDisplayWithOneSpace) {
  // An empty object is a valid scenario. The default display and its Space 1 are filled in, so
  // there is always a current Space.
  auto s = parseSimScenario("{}");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->displays.size(), 1u);
  EXPECT_EQ(s->displays[0].currentSpace, 1u);
}

TEST(SimScenario, LooseValuesKeepJsonTypes) {
  // The value of f is 2^64 - 1, too large for a signed 64-bit integer and not exact as a double,
  // so it comes back intact only if unsigned numbers are kept as such.
  auto s = parseSimScenario(R"({"rawWindowList": [{"a": true, "b": 1, "c": 1.5, "d": null, "e": "x",
                                                   "f": 18446744073709551615}]})");
  ASSERT_TRUE(s) << s.error().describe();
  const auto& entry = s->rawWindowList->array()->at(0);
  EXPECT_TRUE(entry.find("a")->isBoolean());
  EXPECT_EQ(entry.find("b")->int64(), 1);
  // A 1 must not pass for true: loose values keep the type that was written.
  EXPECT_FALSE(entry.find("b")->isBoolean());
  EXPECT_EQ(entry.find("c")->number(), 1.5);
  // A null is stored as a value, so the key can still be found, unlike a key that is absent.
  EXPECT_TRUE(entry.find("d")->isNull());
  EXPECT_EQ(*entry.find("e")->string(), "x");
  EXPECT_EQ(entry.find("f")->uint64(), UINT64_MAX);
}

}  // namespace
}  // namespace velkor
