// The Safari helper program as a real process: driven through its standard
// input and output with the scripted Safari, and run by the client with its
// temporary files, time limit and stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "browser_tabs/SafariAutomationClient.h"
#include "foundation/ChildProcess.h"
#include "foundation/Json.h"

namespace velkor {
namespace {

// Owns a fresh folder and removes it with all its contents on destruction. Pass it by reference,
// since the destructor of a copy would remove the folder too.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/velkor-helper-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::string path_;
};

std::string writeFile(const std::string& path, const std::string& text, bool executable = false) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // mode changes and the path is returned. A script could otherwise be started half written.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), executable ? 0700 : 0600);
  return path;
}

// Two windows hold four tabs. News appears in both with the same title and address, which makes it
// the twin for the activation cases, while Mail and Docs are unique.
Json safariModel() {
  return {
      {"windows",
       {{{"id", 11},
         {"tabs",
          {{{"title", "Mail"}, {"url", "https://mail.test/"}}, {{"title", "News"}, {"url", "https://news.test/"}}}}},
        {{"id", 12},
         {"miniaturized", true},
         {"tabs",
          {{{"title", "News"}, {"url", "https://news.test/"}}, {{"title", "Docs"}, {"url", "https://docs.test/"}}}}}}}};
}

// One run of the program with `input` on its standard input.
struct Answer {
  ExitStatus status;
  std::string output;
  std::string error;
};
// The environment is built from scratch, so the helper sees a simulated Safari only when a model
// is passed. Without one it answers as on a desktop that has no script automation.
Answer runHelper(const std::string& input, const std::optional<Json>& model, const TempDir& dir) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  if (model) environment.push_back("VELKOR_SIM_AUTOMATION=" + writeFile(dir.path() + "/model.json", model->dump()));
  auto child = ChildProcess::spawn(SpawnOptions{{VELKOR_SAFARI_HELPER}, environment});
  EXPECT_TRUE(child.ok());
  auto out = child->communicate(input);
  EXPECT_TRUE(out.ok());
  return {out->status, out->standardOutput, out->standardError};
}

// Refusals and errors also end with status 0 and travel inside the JSON. The client reports any
// other status as a failed helper, and the error text would then be lost.
TEST(SafariHelperProgram, AnswersEveryRequestWithExitStatusZero) {
  TempDir dir;
  const std::string invalid = R"({"activated":false,"error":"Invalid request."})";
  struct Case {
    const char* name;
    std::string input;
    std::optional<Json> model;
    Json expected;
  };
  Json noWindows = {{"windows", Json::array()}};
  // An unchanged copy of the model, despite its name. The activation cases use it as it stands.
  Json closed = safariModel();
  Json denied = safariModel();
  // The base model leaves out permitted and running, and listing works with it, so each flag has
  // to be set to false to take effect.
  denied["permitted"] = false;
  Json notRunning = safariModel();
  notRunning["running"] = false;
  Json crowded = {{"windows", Json::array()}};
  // 64 titles of 32,768 bytes make exactly 2,097,152 bytes, or 2 MiB, so the 65th is what goes
  // over. The numbered addresses keep the tabs distinct.
  Json manyTabs = Json::array();
  // 65 tabs of 32,768 bytes of title: each within its limit, together over 2 MiB.
  for (int i = 0; i < 65; ++i)
    manyTabs.push_back({{"title", std::string(32'768, 'a' + i % 26)}, {"url", "u" + std::to_string(i)}});
  crowded["windows"].push_back({{"id", 1}, {"tabs", manyTabs}});
  // The oversize input is one byte more than 131,072. In the last two cases the model decides the
  // error: News exists in windows 11 and 12 and so is ambiguous, while Docs is unique but sits in
  // window 12 when the request says 11.
  const Case cases[] = {
      {"empty input", "", safariModel(), Json::parse(invalid)},
      {"oversize input", std::string(131'073, ' '), safariModel(), Json::parse(invalid)},
      {"unknown action", R"({"action":"close","allowPrompt":false})", safariModel(), Json::parse(invalid)},
      {"list naming a tab", R"({"action":"list","allowPrompt":false,"tab":{"windowID":1,"title":"a","url":"b"}})",
       safariModel(), Json::parse(invalid)},
      {"list",
       R"({"action":"list","allowPrompt":false})",
       safariModel(),
       {{"activated", false},
        {"tabs",
         {{{"windowID", 11}, {"title", "Mail"}, {"url", "https://mail.test/"}},
          {{"windowID", 11}, {"title", "News"}, {"url", "https://news.test/"}},
          {{"windowID", 12}, {"title", "News"}, {"url", "https://news.test/"}},
          {{"windowID", 12}, {"title", "Docs"}, {"url", "https://docs.test/"}}}}}},
      {"no windows",
       R"({"action":"list","allowPrompt":true})",
       noWindows,
       {{"activated", false}, {"tabs", Json::array()}}},
      {"not permitted",
       R"({"action":"list","allowPrompt":false})",
       denied,
       {{"activated", false},
        {"error", "Safari Automation permission is unavailable. Load Safari tabs again in Settings."}}},
      // This desktop has no script automation: the same outcome.
      {"no automation service",
       R"({"action":"list","allowPrompt":true})",
       std::nullopt,
       {{"activated", false},
        {"error", "Safari Automation permission is unavailable. Load Safari tabs again in Settings."}}},
      {"not running",
       R"({"action":"list","allowPrompt":false})",
       notRunning,
       {{"activated", false}, {"error", "Safari is not running."}}},
      {"over 2 MiB of text",
       R"({"action":"list","allowPrompt":false})",
       crowded,
       {{"activated", false}, {"error", "Too many tabs to load."}}},
      {"activate",
       R"({"action":"activate","allowPrompt":false,"tab":{"windowID":12,"title":"Docs","url":"https://docs.test/"}})",
       closed,
       {{"activated", true}}},
      {"activate a twin",
       R"({"action":"activate","allowPrompt":false,"tab":{"windowID":11,"title":"News","url":"https://news.test/"}})",
       closed,
       {{"activated", false},
        {"error", "That tab changed or could not be uniquely identified. Open the tab chooser again."}}},
      {"activate a moved tab",
       R"({"action":"activate","allowPrompt":false,"tab":{"windowID":11,"title":"Docs","url":"https://docs.test/"}})",
       closed,
       {{"activated", false}, {"error", "That tab moved to another window. Open the tab chooser again."}}},
  };
  for (const auto& c : cases) {
    // The folder is shared by all cases. Each run with a model rewrites model.json before the
    // helper starts, so no case sees the model of another.
    auto answer = runHelper(c.input, c.model, dir);
    EXPECT_EQ(answer.status, ExitStatus::exited(0)) << c.name;
    EXPECT_TRUE(answer.error.empty()) << c.name << answer.error;
    // The output is the JSON text alone, without a closing line break.
    EXPECT_NE(answer.output.back(), '\n') << c.name;
    auto parsed = json::parseStrict(answer.output);
    ASSERT_TRUE(parsed) << c.name << answer.output.substr(0, 200);
    // Whole objects are compared, so an absent tabs or error must be left out of the answer.
    // Sending it as null would fail here.
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

// The fixture keeps two folders. The client gets temp for its transport files, while scripts,
// models and their side output go to bin, so temp can be required to be empty after each run.
class SafariClient : public ::testing::Test {
 protected:
  // A helper stand-in: a shell script in the test's own folder.
  std::string script(const std::string& body) {
    // The counter gives each script its own file, so one test can use several. The newest is
    // always "helper" followed by scripts_.
    return writeFile(bin.path() + "/helper" + std::to_string(++scripts_), "#!/bin/sh\n" + body + "\n", true);
  }
  Result<SafariAutomationResponse, SafariAutomationClient::Failure> run(
      const std::string& executable, const SafariAutomationRequest& request, double timeout = 5.0,
      std::function<bool()> shouldContinue = [] { return true; }) {
    // All client tests pass through here, so the clean-up of transport files is checked after
    // failures, time-outs and cancellations as well as after success.
    auto result = SafariAutomationClient::run(executable, request, timeout, shouldContinue, temp.path());
    EXPECT_TRUE(temp.empty()) << "a transport file was left behind";
    return result;
  }
  static SafariAutomationRequest list() { return {SafariAutomationRequest::Action::list, std::nullopt, false}; }

  TempDir temp, bin;
  int scripts_ = 0;
};

TEST_F(SafariClient, ListsThroughTheHelperProgram) {
  ::setenv("VELKOR_SIM_AUTOMATION", writeFile(bin.path() + "/model.json", safariModel().dump()).c_str(), 1);
  // The model reaches the helper through the environment of the test process. The variable is
  // removed again before the assertions, because a failed ASSERT returns at once and would leave
  // it set for later tests.
  auto listed = run(VELKOR_SAFARI_HELPER, list());
  ::unsetenv("VELKOR_SIM_AUTOMATION");
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listed->tabs);
  EXPECT_EQ(listed->tabs->size(), 4u);
  // Without the variable the same program finds no automation service.
  auto unavailable = run(VELKOR_SAFARI_HELPER, list());
  ASSERT_TRUE(unavailable);  // an answered error is a successful call
  EXPECT_EQ(unavailable->error, "Safari Automation permission is unavailable. Load Safari tabs again in Settings.");
}

TEST_F(SafariClient, RefusesWithoutStartingAnything) {
  // Starting this path would give unavailable. The results invalid and cancelled below therefore
  // show that the refusal came before any start.
  const std::string nothing = bin.path() + "/absent";
  for (double limit : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(run(nothing, list(), limit).error(), SafariAutomationClient::Failure::invalid) << limit;
  SafariAutomationRequest prompting{SafariAutomationRequest::Action::activate, SafariTabCandidate{1, "t", "u"}, true};
  EXPECT_EQ(run(nothing, prompting).error(), SafariAutomationClient::Failure::invalid);
  // The request and limit are good here, so it is the first answer from shouldContinue that stops
  // the run.
  EXPECT_EQ(run(nothing, list(), 1.0, [] { return false; }).error(), SafariAutomationClient::Failure::cancelled);
  // With nothing left to refuse, the client does try to start the program, and only then reports
  // it unavailable.
  EXPECT_EQ(run(nothing, list()).error(), SafariAutomationClient::Failure::unavailable);
}

TEST_F(SafariClient, LargestRequestReachesTheHelper) {
  // Valid requests stay far below the 131,072-byte limit (each text holds at
  // most 32,768 bytes); the largest one goes through whole.
  const std::string echo = script("wc -c > \"$0.seen\"; printf '{\"activated\":true}'");
  // The two texts come to 65,536 bytes, and the JSON around them adds little, so the largest valid
  // request is about half the limit.
  SafariAutomationRequest largest{SafariAutomationRequest::Action::activate,
                                  SafariTabCandidate{1, std::string(32'768, 't'), std::string(32'768, 'u')}, false};
  EXPECT_TRUE(run(echo, largest));
  // The script wrote its count next to itself, as its own path plus ".seen". It is the newest
  // script, so scripts_ gives its number.
  std::ifstream seen(bin.path() + "/helper" + std::to_string(scripts_) + ".seen");
  size_t bytes = 0;
  seen >> bytes;
  // The count must match the encoded request exactly, so nothing may be cut off or added on the
  // way.
  EXPECT_EQ(bytes, largest.encode().size());
}

TEST_F(SafariClient, HelperOutcomes) {
  using F = SafariAutomationClient::Failure;
  // An empty failure means the run must succeed. The "status 1" case prints a valid list answer,
  // which shows that the exit status outweighs the output, while "silent" shows that status 0
  // without an answer is not enough.
  struct Case {
    const char* name;
    std::string body;
    std::optional<F> failure;
  } cases[] = {
      {"silent", "exit 0", F::invalid},
      {"status 1", "printf '{\"activated\":false,\"tabs\":[]}'; exit 1", F::failed},
      {"signalled", "kill -9 $$", F::failed},
      {"garbage", "printf 'not json'", F::invalid},
      {"activated list", "printf '{\"activated\":true,\"tabs\":[]}'", F::invalid},
      {"empty error", "printf '{\"activated\":false,\"error\":\"\"}'", F::invalid},
      {"valid", "cat >/dev/null; printf '{\"activated\":false,\"tabs\":[]}'", std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = run(script(c.body), list());
    // If a run succeeds against expectation, the comparison uses an empty optional, so the check
    // fails without reading an error that does not exist.
    if (c.failure)
      EXPECT_EQ(result.ok() ? std::optional<F>() : result.error(), c.failure) << c.name;
    else
      EXPECT_TRUE(result.ok()) << c.name;
  }
}

TEST_F(SafariClient, ResponseSizeLimit) {
  // A valid list answer of exactly 4,194,304 bytes, and one byte more.
  auto helper = [&](size_t size) {
    // The script measures an answer with 130 titles of 32,000 bytes and pads the last address to
    // reach the size. The base is 4,164,578 bytes, so the padding is 29,726 or 29,727 bytes. Both
    // stay under the 32,768 allowed for one text, so only the total size differs.
    return script("exec python3 -c '\nimport json,sys\nsize=" + std::to_string(size) +
                  "\ntabs=[{\"windowID\":1,\"title\":\"x\"*32000,\"url\":\"\"} for _ in range(130)]\n"
                  "base=json.dumps({\"activated\":False,\"tabs\":tabs},separators=(\",\",\":\"))\n"
                  "missing=size-len(base)\ntabs[-1][\"url\"]=\"u\"*missing\n"
                  "sys.stdout.write(json.dumps({\"activated\":False,\"tabs\":tabs},separators=(\",\",\":\")))\n'");
  };
  // Writing and reading 4 MiB twice takes seconds on a busy machine; the time limit is not what is tested here.
  auto fits = run(helper(4'194'304), list(), 60.0);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->tabs->size(), 130u);
  EXPECT_EQ(run(helper(4'194'305), list(), 60.0).error(), SafariAutomationClient::Failure::invalid);
}

TEST_F(SafariClient, HelperIgnoringTerminateIsKilledAfterTheGrace) {
  // The empty trap makes the shell ignore the terminate signal, and the endless loop means that
  // only a kill can end it.
  const std::string stubborn = script("trap '' TERM\nwhile :; do sleep 0.05; done");
  const double limit = 0.5;
  auto start = std::chrono::steady_clock::now();
  auto result = run(stubborn, list(), limit);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The run still counts as timed out although it was a kill that ended it. With a limit of 0.5 s
  // the accepted time is 1.4 to 2.7 s, and a helper stopped at the first signal would finish too
  // early for that.
  EXPECT_EQ(result.error(), SafariAutomationClient::Failure::timedOut);
  EXPECT_GE(took, limit + 0.9);  // the terminate grace was given
  EXPECT_LE(took, limit + 2.2);  // and then the kill
}

TEST_F(SafariClient, CancelledWhileTheHelperRuns) {
  const std::string slow = script("sleep 30");
  // The callback says yes three times and no on the fourth call, so the cancellation arrives after
  // the check made before starting. The count is atomic and holds whichever thread asks.
  std::atomic<int> asked{0};
  auto start = std::chrono::steady_clock::now();
  // The script sleeps 30 s and the limit is 15 s, so a return within 1.5 s can only come from the
  // cancellation.
  auto result = run(slow, list(), 15.0, [&] { return ++asked < 4; });
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.error(), SafariAutomationClient::Failure::cancelled);
  EXPECT_LT(took, 1.5);  // noticed within a slice, the helper stopped at once
}

}  // namespace
}  // namespace velkor
