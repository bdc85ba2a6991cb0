// The runner's own walk of feature definitions against node's JSON.stringify
// as the reference: plain values give the same JSON; where the two must
// differ, the walk refuses the definition instead of dropping or rewriting
// a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunnerProgramSupport.h"

namespace velkor {
namespace {

using namespace runnertest;

JsonLimits deepLimits() {
  JsonLimits limits;
  limits.maxDepth = 512;
  return limits;
}

// node's JSON.stringify of the expression.
std::optional<Json> nodeJSON(const std::string& expression) {
  SpawnOptions options;
  options.argv = {"node", "-e", "process.stdout.write(JSON.stringify(" + expression + "))"};
  auto child = ChildProcess::spawn(options);
  if (!child) return std::nullopt;
  auto out = child->communicate();
  if (!out || !out->status.success()) return std::nullopt;
  auto parsed = json::parseStrict(out->standardOutput, deepLimits());
  if (!parsed) return std::nullopt;
  return *parsed;
}

Json inspect(const std::string& expression) {
  RunnerRun run = runRunner(request("inspect", "var featurePlugin = " + expression + ";"));
  EXPECT_EQ(run.status, 0) << expression;
  auto parsed = json::parseStrict(run.output, deepLimits());
  return parsed ? *parsed : Json();
}

TEST(FeatureConversionPeer, PlainValuesConvertAsJSONStringifyDoes) {
  const std::vector<std::string> expressions = {
      "{id: 'a'}",
      "{id: 'search', name: 'Search', n: 3, f: 0.1, neg: -42, big: 9007199254740993, huge: 1e21, tiny: 5e-324}",
      "{zero: -0, t: true, f: false, nothing: null}",
      "{list: [1, 'two', [3, [4]], {five: 5}, null, true], empty: [], obj: {}}",
      "{text: 'quote \" backslash \\\\ tab \\t newline \\n nul \\u0000 e\\u0301 \\u00e9 \\ud83d\\ude00'}",
      "{'key with spaces': 1, '': 'empty key', '\\u00fc': 'u umlaut'}",
      "{nested: {deeper: {deepest: {list: [[[[]]]]}}}}",
      "Object.create({inherited: 1}, {own: {value: 2, enumerable: true}, hidden: {value: 3, enumerable: false}})",
      "{profiles: [{id: 'primary', modifiers: ['command'], key: 'tab', layout: 'default'}]}",
  };
  for (const auto& expression : expressions) {
    SCOPED_TRACE(expression);
    auto reference = nodeJSON(expression);
    ASSERT_TRUE(reference) << "node could not stringify it";
    Json reply = inspect(expression);
    ASSERT_TRUE(reply.contains("feature")) << reply.dump();
    EXPECT_EQ(reply["feature"], *reference) << "runner: " << reply["feature"].dump() << "\nnode: " << reference->dump();
  }
}

TEST(FeatureConversionPeer, ValuesJSONStringifyDropsOrRewritesAreRefused) {
  struct Case {
    std::string expression;
    std::string nodeGives;  // what JSON.stringify makes of it, for the record
  };
  const std::vector<Case> cases = {
      {"{v: NaN}", R"({"v":null})"},
      {"{v: Infinity}", R"({"v":null})"},
      {"{v: -Infinity}", R"({"v":null})"},
      {"{v: undefined}", "{}"},
      {"{v: [undefined]}", R"({"v":[null]})"},
      {"{v: function () {}}", "{}"},
      {"{v: Symbol('s')}", "{}"},
      {"{v: new Date(0)}", R"({"v":"1970-01-01T00:00:00.000Z"})"},
      {"{v: new Map([[1, 2]])}", R"({"v":{}})"},
      {"{v: new Number(3)}", R"({"v":3})"},
      {"{v: /re/}", R"({"v":{}})"},
      {"{v: {toJSON() { return 1; }}}", R"({"v":1})"},
      {"[1, 2]", "[1,2]"},
      {"new Date(0)", R"("1970-01-01T00:00:00.000Z")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto reference = nodeJSON(c.expression);
    ASSERT_TRUE(reference);
    EXPECT_EQ(*reference, json::parseStrict(c.nodeGives).value()) << "node changed its mind";
    EXPECT_EQ(inspect(c.expression), Json({{"error", "Feature definition must contain JSON-compatible values."}}));
  }
  // toJSON is a plain member here: it is a function, so refused like any other.
  // Cycles make JSON.stringify throw; the walk refuses them the same way as the rest.
  EXPECT_FALSE(nodeJSON("(() => { const o = {}; o.self = o; return o; })()"));
  EXPECT_EQ(inspect("(function () { var o = {a: [1]}; o.a.push(o); return o; })()"),
            Json({{"error", "Feature definition must contain JSON-compatible values."}}));
  // The same object twice without a cycle is fine.
  auto shared = "(function () { var s = {x: 1}; return {a: s, b: [s, s]}; })()";
  EXPECT_EQ(inspect(shared)["feature"], nodeJSON(shared).value());
}

TEST(FeatureConversionPeer, NestingPastTheWalksDepthIsRefused) {
  auto nested = [](int depth) {
    return "(function () { var o = {}; for (var i = 0; i < " + std::to_string(depth) +
           "; i++) o = {o: o}; return o; })()";
  };
  EXPECT_EQ(inspect(nested(98))["feature"], nodeJSON(nested(98)).value());
  EXPECT_EQ(inspect(nested(200)), Json({{"error", "Feature definition must contain JSON-compatible values."}}));
}

}  // namespace
}  // namespace velkor
