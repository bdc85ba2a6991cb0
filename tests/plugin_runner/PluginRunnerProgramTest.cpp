// The plugin runner as a program: each request goes through its standard
// input, and its reply, exit status and silence on standard error are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunnerProgramSupport.h"

namespace velkor {
namespace {

using namespace runnertest;

// Replies are compared byte for byte, so these constants carry no trailing newline. This one goes
// with exit status 1, as the request itself could not be used.
constexpr const char* kInvalidRequest = R"({"error":"Invalid plugin request."})";
// Goes with status 0, unlike an invalid request: the request was readable, and the refusal is an
// ordinary reply.
constexpr const char* kInvalidSelection = R"({"error":"Invalid selected window context."})";
// Stands in place of the whole action list; the records queued before the limit was passed are not
// sent.
constexpr const char* kTooMany = R"({"error":"Plugin requested too many or oversized actions."})";

// The input is piped as it stands rather than built from a mode and a script, so a case can hold
// text that is not JSON at all.
struct Case {
  const char* name;
  std::string input;
  int status;
  std::string reply;  // exact bytes on standard output
};

// Starts a new runner process for each case, so no script global carries over from one to the
// next. The checks are EXPECTs, so a failing case does not keep the later ones from running.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRun run = runRunner(c.input);
    // A runner that could not be started comes back with status -1, which matches no case, so it
    // cannot pass for an empty reply.
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.reply);
    EXPECT_EQ(run.errors, "") << "the runner writes nothing to standard error";
  }
}

// Status 1 means that no usable mode and script could be read. The script limit is inclusive:
// 524,288 spaces are accepted and, being a program that defines nothing, give "{}" with status 0,
// while one more byte is refused. A repeated key is refused rather than letting either value win.
TEST(PluginRunnerProgram, RejectsMalformedRequestsWithStatusOne) {
  check({
      {"not JSON", "mode=inspect", 1, kInvalidRequest},
      {"an array", "[]", 1, kInvalidRequest},
      {"an empty object", "{}", 1, kInvalidRequest},
      {"no mode", R"({"script":""})", 1, kInvalidRequest},
      {"unknown mode", R"({"mode":"eval","script":""})", 1, kInvalidRequest},
      {"mode not a string", R"({"mode":1,"script":""})", 1, kInvalidRequest},
      {"no script", R"({"mode":"inspect"})", 1, kInvalidRequest},
      {"script not a string", R"({"mode":"inspect","script":5})", 1, kInvalidRequest},
      {"script of 524,289 bytes", request("inspect", std::string(524'289, ' ')), 1, kInvalidRequest},
      {"script of 524,288 bytes", request("inspect", std::string(524'288, ' ')), 0, "{}"},
      {"a key twice", R"({"mode":"inspect","mode":"run","script":""})", 1, kInvalidRequest},
      {"empty input", "", 1, kInvalidRequest},
  });
}

// The limit here is on the bytes of the whole request, 1,048,576, apart from the smaller limit on
// the script inside it.
TEST(PluginRunnerProgram, ReadsARequestOfExactlyTheLimitAndRefusesOneByteMore) {
  const std::string base = request("inspect", "var shortcut = 'k'");
  std::string exact = base;
  // Pads with spaces just before the closing brace, where JSON ignores them. The request reaches
  // the wanted size while its script stays short, so the script limit plays no part.
  exact.insert(exact.size() - 1, std::string(1'048'576 - base.size(), ' '));
  // Guards the padding arithmetic: with a wrong size the two cases around the limit would no
  // longer sit on either side of it.
  ASSERT_EQ(exact.size(), 1'048'576u);
  // The extra byte is a trailing space, which JSON allows, so its refusal comes from the size and
  // not from the syntax.
  check({
      {"1,048,576 bytes", exact, 0, R"({"shortcut":"k"})"},
      {"1,048,577 bytes", exact + " ", 1, kInvalidRequest},
      // Far more than the limit: refused without being held whole.
      {"8 MiB", std::string(8 * 1024 * 1024, ' '), 1, kInvalidRequest},
  });
}

// A script that fails still ends with status 0 and the error in the reply. A shortcut is turned
// into text, so 7 gives "7" and null gives "null", whereas a feature must be an object. Members
// come back sorted by name: id, name, limit is answered as id, limit, name. The error texts are
// the script engine's own wording, so another engine could change these expectations without any
// change in the runner.
TEST(PluginRunnerProgram, InspectsFeaturesAndShortcuts) {
  check({
      {"neither", request("inspect", "var x = 1;"), 0, "{}"},
      {"empty script", request("inspect", ""), 0, "{}"},
      {"shortcut k", request("inspect", "var shortcut = 'k';"), 0, R"({"shortcut":"k"})"},
      {"shortcut null", request("inspect", "var shortcut = null;"), 0, R"({"shortcut":"null"})"},
      {"shortcut number", request("inspect", "var shortcut = 7;"), 0, R"({"shortcut":"7"})"},
      {"feature and shortcut",
       request("inspect", "var featurePlugin = {id: 'search', name: 'Search', limit: 3}; var shortcut = 'K';"), 0,
       R"({"feature":{"id":"search","limit":3,"name":"Search"},"shortcut":"K"})"},
      {"feature null", request("inspect", "var featurePlugin = null;"), 0,
       R"({"error":"Feature definition must contain JSON-compatible values."})"},
      {"feature a number", request("inspect", "var featurePlugin = 4;"), 0,
       R"({"error":"Feature definition must contain JSON-compatible values."})"},
      {"syntax error", request("inspect", "var = ;"), 0,
       R"({"error":"SyntaxError: Unexpected token '='. Expected a parameter pattern or a ')' in parameter list."})"},
      {"throw at top level", request("inspect", "throw new Error('no');"), 0, R"({"error":"Error: no"})"},
      {"throw without value", request("inspect", "throw undefined;"), 0, R"({"error":"JavaScript error"})"},
      {"openURL is not there", request("inspect", "openURL('https://example.com/', '');"), 0,
       R"({"error":"ReferenceError: Can't find variable: openURL"})"},
      {"a getter that throws", request("inspect", "var featurePlugin = {get id() { throw new Error('getter'); }};"), 0,
       R"({"error":"Error: getter"})"},
      {"a selection is ignored", request("inspect", "var shortcut = 'j';", Json::array()), 0, R"({"shortcut":"j"})"},
  });
}

// Queueing and replying are separate steps: a throw after browserTabs() gives just the error, and
// the record already queued is lost. An address that openURL does not accept is passed over
// without an error, so the run still answers with a list. Sixty-four records fit and the 65th
// turns the reply into an error, as does a source of 4,097 bytes even though a small record
// follows it.
TEST(PluginRunnerProgram, RunsAndQueuesActionRecords) {
  // Wraps the body in the run() function that this mode calls; cases about a missing or wrong run
  // build their request directly.
  auto run = [](const std::string& body) { return request("run", "function run() {" + body + "}"); };
  std::string sixtyFour, sixtyFive;
  // Builds the expected list of 64 records, with a comma after each but the last, where i is 63.
  for (int i = 0; i < 64; ++i) sixtyFour += R"({"type":"browserTabs"})" + std::string(i < 63 ? "," : "");
  check({
      {"no run function", request("run", ""), 0, R"({"error":"Plugin has no run() function."})"},
      {"run not a function", request("run", "var run = 3;"), 0, R"({"error":"Plugin has no run() function."})"},
      {"nothing queued", run(""), 0, R"({"actions":[]})"},
      {"an https address", run("openURL('https://example.com/a?b=1', '');"), 0,
       R"({"actions":[{"bundle":"","type":"openURL","url":"https://example.com/a?b=1"}]})"},
      {"ftp, no host, no address",
       run("openURL('ftp://example.com/', ''); openURL('https:///x', ''); openURL('not an address', '');"), 0,
       R"({"actions":[]})"},
      {"the five kinds",
       run("browserTabs(); windowAction('Minimize'); runAppleScript('beep'); promptURL('Find', 'https://e.org/?q=', "
           "'q', 'x');"),
       0,
       R"({"actions":[{"type":"browserTabs"},{"action":"Minimize","type":"windowAction"},{"source":"beep","type":"appleScript"},{"bundle":"x","parameter":"q","title":"Find","type":"promptURL","url":"https://e.org/?q="}]})"},
      {"64 records", run("for (var i = 0; i < 64; i++) browserTabs();"), 0, "{\"actions\":[" + sixtyFour + "]}"},
      {"65 records", run("for (var i = 0; i < 65; i++) browserTabs();"), 0, kTooMany},
      {"a source of 4,097 bytes, then more", run("runAppleScript('x'.repeat(4097)); browserTabs();"), 0, kTooMany},
      {"a source of 4,096 bytes", run("runAppleScript('x'.repeat(4096));"), 0,
       "{\"actions\":[{\"source\":\"" + std::string(4096, 'x') + "\",\"type\":\"appleScript\"}]}"},
      {"throw after queueing", run("browserTabs(); throw new TypeError('late');"), 0, R"({"error":"TypeError: late"})"},
      {"a null selection still runs", request("run", "function run() { if (selection === null) browserTabs(); }"), 0,
       R"({"actions":[{"type":"browserTabs"}]})"},
  });
}

// Two outcomes tell the cases apart: a refused selection gives the selection error, an accepted
// one gives "Error: ran". The process number must be an integer from 1 to 2,147,483,647, and a
// window number of 4,294,967,295 still passes. isMinimized may be null, but isHidden may not.
TEST(PluginRunnerProgram, ChecksTheSelectionBeforeTheScriptRuns) {
  // A script that would answer otherwise, so that a rejected selection shows it never ran.
  const std::string script = "throw new Error('ran');";
  // Starts from a valid selection and changes one member, so a refusal can be put down to that
  // change alone.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json s = selection();
    change(s);
    return request("run", script, s);
  };
  check({
      {"extra member", with([](Json& s) { s["extra"] = 1; }), 0, kInvalidSelection},
      {"no hasWindow", with([](Json& s) { s.erase("hasWindow"); }), 0, kInvalidSelection},
      {"appName null", with([](Json& s) { s["appName"] = nullptr; }), 0, kInvalidSelection},
      {"title over 8,192 bytes", with([](Json& s) { s["windowTitle"] = std::string(8193, 't'); }), 0,
       kInvalidSelection},
      {"process 0", with([](Json& s) { s["processIdentifier"] = 0; }), 0, kInvalidSelection},
      {"process 1.5", with([](Json& s) { s["processIdentifier"] = 1.5; }), 0, kInvalidSelection},
      {"process 2,147,483,648", with([](Json& s) { s["processIdentifier"] = 2147483648LL; }), 0, kInvalidSelection},
      {"process true", with([](Json& s) { s["processIdentifier"] = true; }), 0, kInvalidSelection},
      {"process as text", with([](Json& s) { s["processIdentifier"] = "12"; }), 0, kInvalidSelection},
      {"isHidden null", with([](Json& s) { s["isHidden"] = nullptr; }), 0, kInvalidSelection},
      {"hasWindow 1", with([](Json& s) { s["hasWindow"] = 1; }), 0, kInvalidSelection},
      {"a selection that is a list", request("run", script, Json::array({1})), 0, kInvalidSelection},
      {"process 2,147,483,647 runs", with([](Json& s) { s["processIdentifier"] = 2147483647; }), 0,
       R"({"error":"Error: ran"})"},
      {"window 4,294,967,295 runs", with([](Json& s) { s["windowIdentifier"] = 4294967295LL; }), 0,
       R"({"error":"Error: ran"})"},
      {"isMinimized null runs", with([](Json& s) { s["isMinimized"] = nullptr; }), 0, R"({"error":"Error: ran"})"},
  });
}

// The fixture gives six members, yet the script sees eight: the two identifiers left out are
// present as null, which is why String(selection.processIdentifier) puts "null" in the bundle.
TEST(PluginRunnerProgram, TheSelectionIsFrozenWithAllEightMembers) {
  // Reports through openURL what the script can see: the name after the attempted change, then the
  // member names. Sorting them keeps the expected address independent of the order in which they
  // were set.
  const std::string script =
      "function run() { selection.appName = 'changed';"
      " openURL('https://example.com/' + selection.appName + '/' + Object.keys(selection).sort().join(','),"
      " String(selection.processIdentifier)); }";
  // A write to a frozen object is silently ignored in sloppy code, so the address still says
  // Notes; strict code throws instead.
  check({
      {"sloppy assignment has no effect", request("run", script, selection()), 0,
       R"({"actions":[{"bundle":"null","type":"openURL","url":"https://example.com/Notes/appName,bundleIdentifier,hasWindow,isHidden,isMinimized,processIdentifier,windowIdentifier,windowTitle"}]})"},
      {"strict assignment throws",
       request("run", "'use strict'; function run() { selection.appName = 'x'; }", selection()), 0,
       R"({"error":"TypeError: Attempted to assign to readonly property."})"},
  });
}

// Both texts of 1,100,000 characters pass 1,048,576 bytes. The reply is dropped whole, with status
// 2, rather than cut short, so a reader never gets half a JSON object. Error replies are held to
// the same limit as features.
TEST(PluginRunnerProgram, AReplyOverOneMebibyteIsNotWritten) {
  check({
      {"feature over the limit", request("inspect", "var featurePlugin = {id: 'x', big: 'y'.repeat(1100000)};"), 2, ""},
      {"error text over the limit", request("inspect", "throw 'z'.repeat(1100000);"), 2, ""},
  });
}

}  // namespace
}  // namespace velkor
