// One exchange with the runner: request checks before any process starts,
// the mapping of every outcome, the time limit with the forced stop after
// the grace, and nothing left behind (no process, no zombie, no file).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "PluginTestSupport.h"
#include "plugins/PluginHostClient.h"

namespace velkor {
namespace {

using namespace plugintest;
using Kind = PluginHostFailure::Kind;
using Clock = std::chrono::steady_clock;

Kind kindOf(const Result<Json, PluginHostFailure>& result) { return result ? Kind::script : result.error().kind; }

int requestFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    // Regular files only: other tests running beside this one make folders
    // with the same prefix.
    if (entry.is_regular_file() && entry.path().filename().string().rfind("velkor-plugin-", 0) == 0) ++count;
  return count;
}

TEST(PluginHostClient, RefusesBadRequestsWithoutStartingTheRunner) {
  // A runner that does not exist would answer "unavailable" if it were started.
  const std::string missing = "/nonexistent/VelkorPluginHost";
  struct Case {
    const char* name;
    std::string mode;
    std::string script;
    double timeout;
  };
  const Case cases[] = {
      {"script of 524,289 bytes", "inspect", std::string(524'289, 'x'), 1.5},
      {"unknown mode", "eval", "", 1.5},
      {"zero time limit", "inspect", "", 0},
      {"negative time limit", "inspect", "", -1},
      {"infinite time limit", "inspect", "", INFINITY},
      {"NaN time limit", "inspect", "", NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = PluginHostClient::invoke(missing, c.mode, c.script, c.timeout);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::invalidRequest);
  }
  EXPECT_EQ(kindOf(PluginHostClient::invoke(missing, "inspect", std::string(524'288, ' '), 1.5)), Kind::unavailable);
}

TEST(PluginHostClient, MapsEveryOutcomeOfTheRunner) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string body;
    std::optional<PluginHostFailure> failure;  // none: success
    Json reply;
  };
  const std::string big(1'048'576 - 8, 'x');
  const Case cases[] = {
      {"script error",
       R"(cat >/dev/null; printf '{"error":"Plugin has no run() function."}')",
       PluginHostFailure::scriptError("Plugin has no run() function."),
       {}},
      {"status 1",
       R"(cat >/dev/null; printf '{"error":"Invalid plugin request."}'; exit 1)",
       PluginHostFailure::of(Kind::invalidResponse),
       {}},
      {"empty output", "cat >/dev/null", PluginHostFailure::of(Kind::invalidResponse), {}},
      {"an array", "cat >/dev/null; printf '[]'", PluginHostFailure::of(Kind::invalidResponse), {}},
      {"a number", "cat >/dev/null; printf '5'", PluginHostFailure::of(Kind::invalidResponse), {}},
      {"killed by a signal", "kill -9 $$", PluginHostFailure::of(Kind::invalidResponse), {}},
      // A reply that carries an error is never a success, whatever its type.
      {"error not a string",
       R"(cat >/dev/null; printf '{"error":5,"actions":[]}')",
       PluginHostFailure::of(Kind::invalidResponse),
       {}},
      {"empty object", "cat >/dev/null; printf '{}'", std::nullopt, Json::object()},
      {"exactly the limit",
       "cat >/dev/null; printf '{\"a\":\"'; head -c " + std::to_string(big.size()) +
           " /dev/zero | tr '\\0' x; printf '\"}'",
       std::nullopt, Json{{"a", big}}},
      {"one byte over",
       "cat >/dev/null; printf '{\"a\":\"'; head -c " + std::to_string(big.size() + 1) +
           " /dev/zero | tr '\\0' x; printf '\"}'",
       PluginHostFailure::of(Kind::invalidResponse),
       {}},
      {"endless output", "cat >/dev/null; yes", PluginHostFailure::of(Kind::invalidResponse), {}},
      // Standard error goes nowhere: two mebibytes there leave the reply alone.
      {"noise on standard error", "cat >/dev/null; head -c 2097152 /dev/zero >&2; printf '{}'", std::nullopt,
       Json::object()},
      // The request as the runner receives it: an absent selection is null.
      {"echo", "cat", std::nullopt, Json{{"mode", "run"}, {"script", "s"}, {"selection", nullptr}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runner = fakeRunner(folder, "runner" + std::to_string(n++), c.body);
    auto result = PluginHostClient::invoke(runner, c.failure ? "inspect" : "run", "s", 5.0);
    if (c.failure) {
      ASSERT_FALSE(result) << result->dump();
      EXPECT_EQ(result.error(), *c.failure) << result.error().message();
    } else {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.reply);
    }
  }
  EXPECT_EQ(zombieChildren(), 0);
}

TEST(PluginHostClient, AnEndlessScriptTimesOutAndTheRunnerIsGone) {
  const int filesBefore = requestFiles();
  const auto start = Clock::now();
  auto result = PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", "while (true) {}", 1.5);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Plugin took too long and was stopped.");
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 3.0) << "the runner ends at the terminate request";
  EXPECT_EQ(zombieChildren(), 0);
  EXPECT_EQ(requestFiles(), filesBefore);
}

TEST(PluginHostClient, ARunnerThatIgnoresTerminationIsKilledAfterTheGrace) {
  TempFolder folder;
  const auto runner = fakeRunner(folder, "stubborn-runner", "trap '' TERM; cat >/dev/null; while :; do :; done");
  const auto start = Clock::now();
  auto result = PluginHostClient::invoke(runner, "inspect", "", 1.5);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::timeout);
  EXPECT_GE(took, 3.5) << "1.5 s limit, then 2.0 s of grace";
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(processesWith(runner), 0) << "the runner survived";
  EXPECT_EQ(zombieChildren(), 0);
}

TEST(PluginHostClient, TalksToTheRealRunner) {
  // What the runner answers, not how soon: a runner built with sanitizers on a
  // busy machine can take longer than the usual limit just to start.
  constexpr double generousLimit = 15.0;
  auto inspected = PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", "var shortcut = 'k';", generousLimit);
  ASSERT_TRUE(inspected) << inspected.error().message();
  EXPECT_EQ(*inspected, Json({{"shortcut", "k"}}));
  auto failed = PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "run", "", generousLimit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PluginHostFailure::scriptError("Plugin has no run() function."));
}

}  // namespace
}  // namespace velkor
