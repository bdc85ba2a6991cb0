// The application's checks of a plugin run's action records, and the
// address a prompt action builds.
#include <gtest/gtest.h>

#include "plugins/PluginActions.h"

namespace velkor {
namespace {

// Turns each handler call into one line of text, so that a test can compare the calls and their
// order in one step. The handlers capture this object's address, so it must stay in place and
// outlive them.
struct Recorder {
  std::vector<std::string> calls;
  bool current = true;
  int selectionChecks = 0;
  PluginActions::Handlers handlers() {
    PluginActions::Handlers h;
    // Reads the flag at the time of the call, so a test can set it before or after asking for the
    // handlers. The count shows how often dispatch asked.
    h.selectionIsCurrent = [this] {
      ++selectionChecks;
      return current;
    };
    // The space is written even when the bundle is empty, so such expected lines end in a space.
    h.openURL = [this](const WebAddress& a, const std::string& b) { calls.push_back("open " + a.text() + " " + b); };
    h.browserTabs = [this] { calls.push_back("tabs"); };
    h.windowAction = [this](const std::string& a) { calls.push_back("window " + a); };
    h.runAppleScript = [this](const std::string& s) { calls.push_back("script " + s); };
    h.promptURL = [this](const std::string& t, const std::string& u, const std::string& p, const std::string& b) {
      calls.push_back("prompt " + t + " " + u + " " + p + " " + b);
    };
    return h;
  }
};

TEST(PluginActions, EachRecordIsCheckedBeforeItsHandler) {
  struct Case {
    const char* name;
    PluginActionRecord record;
    std::vector<std::string> calls;
  };
  // One title at the limit of 256 bytes and one just past it.
  const std::string title256(256, 't'), title257(257, 't');
  const Case cases[] = {
      {"openURL",
       {{"type", "openURL"}, {"url", "https://example.com/x"}, {"bundle", ""}},
       {"open https://example.com/x "}},
      {"capital scheme",
       {{"type", "openURL"}, {"url", "HTTPS://example.com"}, {"bundle", "b"}},
       {"open HTTPS://example.com b"}},
      {"type with a capital", {{"type", "OpenURL"}, {"url", "https://example.com"}, {"bundle", ""}}, {}},
      {"no bundle", {{"type", "openURL"}, {"url", "https://example.com"}}, {}},
      {"file scheme", {{"type", "openURL"}, {"url", "file:///etc/passwd"}, {"bundle", ""}}, {}},
      {"https without host", {{"type", "openURL"}, {"url", "https:///x"}, {"bundle", ""}}, {}},
      {"a space in it", {{"type", "openURL"}, {"url", "https://example.com/a b"}, {"bundle", ""}}, {}},
      {"no type", {{"url", "https://example.com"}}, {}},
      {"window action Close", {{"type", "windowAction"}, {"action", "Close"}}, {"window close"}},
      {"unknown window action", {{"type", "windowAction"}, {"action", "explode"}}, {}},
      {"apple script", {{"type", "appleScript"}, {"source", "beep"}}, {"script beep"}},
      {"blank script", {{"type", "appleScript"}, {"source", " \n\t"}}, {}},
      {"script with NUL", {{"type", "appleScript"}, {"source", std::string("be\0ep", 5)}}, {}},
      {"script of 4,097 bytes", {{"type", "appleScript"}, {"source", std::string(4097, 'x')}}, {}},
      {"prompt",
       {{"type", "promptURL"}, {"title", "Find"}, {"url", "https://e.org/s"}, {"parameter", "q"}, {"bundle", ""}},
       {"prompt Find https://e.org/s q "}},
      {"prompt title of 256 bytes",
       {{"type", "promptURL"}, {"title", title256}, {"url", "https://e.org/"}, {"parameter", "q"}, {"bundle", ""}},
       {"prompt " + title256 + " https://e.org/ q "}},
      {"prompt title of 257 bytes",
       {{"type", "promptURL"}, {"title", title257}, {"url", "https://e.org/"}, {"parameter", "q"}, {"bundle", ""}},
       {}},
      {"prompt bundle of 513 bytes",
       {{"type", "promptURL"},
        {"title", "t"},
        {"url", "https://e.org/"},
        {"parameter", "q"},
        {"bundle", std::string(513, 'b')}},
       {}},
      {"prompt bad parameter",
       {{"type", "promptURL"}, {"title", "t"}, {"url", "https://e.org/"}, {"parameter", "a b"}, {"bundle", ""}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    // The result does not tell whether a record was refused: it stays false for the bad records
    // too, since the selection is current here. It turns true when a stale selection made dispatch
    // skip something.
    EXPECT_FALSE(PluginActions::dispatch({c.record}, r.handlers()));
    EXPECT_EQ(r.calls, c.calls);
  }
}

// Opening an address and running a script do not depend on the selected window, so they go ahead
// after the skipped records, in their own order.
TEST(PluginActions, AStaleSelectionSkipsOnlyWindowAndTabRecords) {
  Recorder r;
  r.current = false;
  const std::vector<PluginActionRecord> records = {
      {{"type", "windowAction"}, {"action", "explode"}},
      {{"type", "browserTabs"}},
      {{"type", "openURL"}, {"url", "https://example.com"}, {"bundle", ""}},
      {{"type", "appleScript"}, {"source", "beep"}},
  };
  EXPECT_TRUE(PluginActions::dispatch(records, r.handlers()));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"open https://example.com ", "script beep"}));
  // One question for the windowAction record and one for browserTabs; the other two records do not
  // ask. The unknown action "explode" counts as well, so the selection is asked about before the
  // action's name is judged.
  EXPECT_EQ(r.selectionChecks, 2);

  Recorder many;
  std::vector<PluginActionRecord> seventy(70, {{"type", "browserTabs"}});
  // Of 70 records the first 64 are handled and the last 6 dropped. The result stays false, because
  // the selection was current throughout.
  EXPECT_FALSE(PluginActions::dispatch(seventy, many.handlers()));
  EXPECT_EQ(many.calls.size(), 64u);
}

// This step looks at shape alone: a list of objects whose values are strings. An unknown type, an
// extra member or an empty object therefore passes here and is left for dispatch to judge. One
// value of another kind, such as the number 1 as an action, voids the good record before it too.
TEST(PluginActions, ARunReplyGivesAllItsRecordsOrNone) {
  struct Case {
    const char* reply;
    // No value means that the reply is refused, which differs from 0, an accepted reply with
    // nothing to do.
    std::optional<size_t> records;
  };
  const Case cases[] = {
      {R"({"actions":[]})", 0},
      {R"({"actions":[{"type":"browserTabs"},{"type":"x","extra":"y"},{}]})", 3},
      {R"({})", std::nullopt},
      {R"({"actions":null})", std::nullopt},
      {R"({"actions":{"type":"browserTabs"}})", std::nullopt},
      {R"({"actions":["browserTabs"]})", std::nullopt},
      {R"({"actions":[{"type":"browserTabs"},{"type":"windowAction","action":1}]})", std::nullopt},
      {R"({"actions":[{"type":"openURL","url":"https://a.example","bundle":null}]})", std::nullopt},
      {R"({"actions":[{"type":["browserTabs"]}]})", std::nullopt},
      {R"([{"type":"browserTabs"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto records = PluginActions::actionRecords(Json::parse(c.reply));
    // Has to be an ASSERT: if records came back where none were expected, the next line would read
    // an empty optional.
    ASSERT_EQ(records.has_value(), c.records.has_value());
    if (records) EXPECT_EQ(records->size(), *c.records);
  }
}

TEST(PluginActions, PromptDestinationRewritesOnlyItsParameter) {
  struct Case {
    std::string address, parameter, input;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"https://example.com/s?a=1&q=old", "q", "a b&c", "https://example.com/s?a=1&q=a%20b%26c"},
      {"https://example.com/s?flag&q=1#top", "q", "x=y+z", "https://example.com/s?flag&q=x%3Dy%2Bz#top"},
      {"https://example.com/s", "my_param-2", "\u00e9", "https://example.com/s?my_param-2=%C3%A9"},
      {"https://example.com/s", "a.b", "", std::nullopt},
      {"https://example.com/s", "a=b", "", std::nullopt},
      {"https://example.com/s", "", "", std::nullopt},
      {"https://example.com/s", std::string(65, 'p'), "", std::nullopt},
      {"https://example.com/s", "q", std::string(4097, 'i'), std::nullopt},
      {"https://example.com/s", "q", std::string(4096, 'i'), "https://example.com/s?q=" + std::string(4096, 'i')},
      {"ftp://example.com/s", "q", "", std::nullopt},
      {"https:///s", "q", "", std::nullopt},
      {"not an address", "q", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.parameter);
    auto result = PluginActions::promptDestination(c.address, c.parameter, c.input);
    if (!c.result) {
      EXPECT_FALSE(result) << result->text();
    } else {
      // Stops the test before the result is read when there is none.
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text(), *c.result);
    }
  }
}

}  // namespace
}  // namespace velkor
