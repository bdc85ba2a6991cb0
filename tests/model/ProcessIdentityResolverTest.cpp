// Process identity over a scripted kernel: the rules of reading, matching and
// resolving, independent of the machine's processes.
#include <gtest/gtest.h>

#include <unordered_set>

#include "model/ProcessFakesSupport.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor {
namespace {

using testing::FakeKernelProcessInfo;
using testing::FakeWorkspace;
using testing::makeApp;
namespace R = ProcessIdentityResolver;

ProcessIdentity id(int32_t pid, uint32_t uid, std::string exe, uint64_t s = 1000, uint64_t us = 0) {
  return ProcessIdentity{pid, uid, std::move(exe), s, us};
}

TEST(ProcessIdentity, EqualAndHashedOverAllFiveFields) {
  // Each variant changes one field of the base, so leaving any one field out of the comparison
  // fails one of them.
  const ProcessIdentity base = id(10, 501, "/bin/a", 1000, 250);
  const ProcessIdentity variants[] = {
      id(11, 501, "/bin/a", 1000, 250), id(10, 502, "/bin/a", 1000, 250), id(10, 501, "/bin/b", 1000, 250),
      id(10, 501, "/bin/a", 1001, 250), id(10, 501, "/bin/a", 1000, 251),
  };
  std::unordered_set<ProcessIdentity> set{base};
  for (const auto& other : variants) {
    EXPECT_NE(base, other);
    EXPECT_FALSE(set.count(other));
  }
  // Built separately from the same values: equal identities must hash alike to be found in a set.
  EXPECT_EQ(std::hash<ProcessIdentity>{}(base), std::hash<ProcessIdentity>{}(id(10, 501, "/bin/a", 1000, 250)));
  // Order matters: swapped seconds and microseconds are another identity.
  EXPECT_NE(std::hash<ProcessIdentity>{}(id(1, 1, "x", 5, 7)), std::hash<ProcessIdentity>{}(id(1, 1, "x", 7, 5)));
}

TEST(ProcessIdentityResolverIdentity, NumbersBelowOneAskNoKernel) {
  FakeKernelProcessInfo kernel;
  // A record for number 0 exists, so a lookup would find something; the empty result must come
  // from the number itself, before the kernel is asked, which the call count confirms.
  kernel.add(0, 0, "/sbin/swapper");
  for (int32_t pid : {0, -1, -2, INT32_MIN}) {
    EXPECT_FALSE(R::identity(kernel, pid, std::nullopt)) << pid;
    EXPECT_FALSE(R::identity(kernel, pid, 0u)) << pid;
  }
  EXPECT_EQ(kernel.kernelCalls(), 0);
}

TEST(ProcessIdentityResolverIdentity, ReadsRecordAndPath) {
  FakeKernelProcessInfo kernel;
  kernel.add(42, 501, "/usr/bin/editor", 1700000000, 123456);
  EXPECT_EQ(R::identity(kernel, 42, std::nullopt), id(42, 501, "/usr/bin/editor", 1700000000, 123456));
  EXPECT_EQ(R::identity(kernel, 42, 501u), id(42, 501, "/usr/bin/editor", 1700000000, 123456));
}

TEST(ProcessIdentityResolverIdentity, FailuresGiveNone) {
  FakeKernelProcessInfo kernel;
  kernel.add(42, 501, "/usr/bin/editor");
  kernel.add(43, 501, "");                          // path unreadable
  // Writing the entry directly leaves its executable unset, unlike 43, whose path is present but
  // empty.
  kernel.processes[44].task = TaskInfo{501, 1, 0};  // no path at all
  EXPECT_FALSE(R::identity(kernel, 42, 0u)) << "another owner";
  EXPECT_FALSE(R::identity(kernel, 43, std::nullopt));
  EXPECT_FALSE(R::identity(kernel, 44, std::nullopt));
  EXPECT_FALSE(R::identity(kernel, 45, std::nullopt)) << "no such process";
  // The owner test comes before the path read.
  kernel.pathCalls = 0;
  EXPECT_FALSE(R::identity(kernel, 42, 12345u));
  EXPECT_EQ(kernel.pathCalls, 0);
}

TEST(ProcessIdentityResolverIdentity, PathCutAtZeroAndRepaired) {
  FakeKernelProcessInfo kernel;
  // The length is given because a plain literal would stop at the zero: 6 bytes of path, the zero
  // and 4 bytes after it make 11.
  kernel.add(7, 501, std::string("/opt/a\0junk", 11));
  // C3 A9 is a whole character and stays. FF is replaced; C3 without its second byte is replaced
  // and the bracket after it kept; the cut-off pair E2 82 at the end becomes one replacement, not
  // two. That makes three in the expected text.
  kernel.add(8, 501, "/opt/caf\xC3\xA9/\xFF\xC3(/x\xE2\x82");
  EXPECT_EQ(R::identity(kernel, 7, std::nullopt)->executable, "/opt/a");
  EXPECT_EQ(R::identity(kernel, 8, std::nullopt)->executable,
            "/opt/caf\xC3\xA9/\xEF\xBF\xBD\xEF\xBF\xBD(/x\xEF\xBF\xBD");
}

TEST(ProcessIdentityResolverIsCurrent, SameProcessOnly) {
  FakeKernelProcessInfo kernel;
  kernel.add(42, 501, "/usr/bin/editor", 1000, 10);
  const auto stored = *R::identity(kernel, 42, std::nullopt);
  EXPECT_TRUE(R::isCurrent(kernel, stored));

  struct Case {
    const char* what;
    std::function<void(FakeKernelProcessInfo&)> change;
  } cases[] = {
      {"process ended", [](auto& k) { k.processes.erase(42); }},
      {"number reused, later start", [](auto& k) { k.add(42, 501, "/usr/bin/editor", 1000, 11); }},
      {"another executable", [](auto& k) { k.add(42, 501, "/usr/bin/other", 1000, 10); }},
      {"another owner", [](auto& k) { k.add(42, 502, "/usr/bin/editor", 1000, 10); }},
      {"path unreadable", [](auto& k) { k.processes[42].executable.reset(); }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the changes apart, so one alone must make the stored
    // identity stale. The reuse case moves the start by a single microsecond, from 10 to 11.
    FakeKernelProcessInfo changed = kernel;
    c.change(changed);
    EXPECT_FALSE(R::isCurrent(changed, stored)) << c.what;
  }
}

TEST(ProcessIdentityResolver, CanonicalExecutable) {
  FakeKernelProcessInfo kernel;
  kernel.links["/Applications/Link"] = "/opt/real/app";
  EXPECT_EQ(R::canonicalExecutable(kernel, "/Applications/Link"), "/opt/real/app");
  EXPECT_FALSE(R::canonicalExecutable(kernel, "relative/Link"));
  EXPECT_FALSE(R::canonicalExecutable(kernel, ""));
  // Length 20 covers the 18 bytes of a known link, the zero and one byte more. Cutting at the zero
  // would resolve it, so here a zero refuses the path, while identity cuts the kernel's path
  // there.
  EXPECT_FALSE(R::canonicalExecutable(kernel, std::string("/Applications/Link\0x", 20)));
  EXPECT_FALSE(R::canonicalExecutable(kernel, "/missing"));
}

TEST(ProcessIdentityResolver, Choose) {
  const std::string exe = "/usr/bin/editor";
  struct Case {
    const char* what;
    std::string executable;
    std::vector<ProcessIdentity> candidates;
    std::optional<int32_t> expected;
  } cases[] = {
      {"one match", exe, {id(5, 501, exe)}, 5},
      {"two matches are ambiguous", exe, {id(5, 501, exe), id(6, 501, exe)}, std::nullopt},
      {"others of another user ignored", exe, {id(5, 0, exe), id(6, 501, exe), id(7, 502, exe)}, 6},
      {"numbers below one ignored", exe, {id(0, 501, exe), id(-3, 501, exe), id(9, 501, exe)}, 9},
      {"exact path only", exe, {id(5, 501, exe + "2"), id(6, 501, "/usr/bin/Editor")}, std::nullopt},
      {"empty executable", "", {id(5, 501, "")}, std::nullopt},
      {"no candidates", exe, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // 501 is the owner asked for, and candidates of other users are left out before matches are
    // counted. In the third case 5 and 7 run the same file, yet 6 is the one match.
    auto chosen = R::choose(c.executable, 501, c.candidates);
    EXPECT_EQ(chosen ? std::optional(chosen->pid) : std::nullopt, c.expected) << c.what;
  }
}

TEST(ProcessIdentityResolver, IsUnclaimed) {
  const std::vector<int32_t> recorded{10, 20};
  EXPECT_TRUE(R::isUnclaimed(11, recorded));
  EXPECT_FALSE(R::isUnclaimed(10, recorded));
  EXPECT_FALSE(R::isUnclaimed(0, {}));
  EXPECT_FALSE(R::isUnclaimed(-2, {}));
  // 1 is the lowest number that can be unclaimed; 0 and below fail even with an empty list.
  EXPECT_TRUE(R::isUnclaimed(1, {}));
}

TEST(ProcessIdentityResolverResolve, FindsTheOneProcessOfTheCurrentUser) {
  FakeKernelProcessInfo kernel;
  kernel.add(10, 501, "/usr/bin/editor", 7);
  kernel.add(11, 0, "/usr/bin/editor");  // root's copy
  kernel.add(12, 501, "/usr/bin/shell");
  kernel.add(13, 501, "");  // unreadable path: skipped
  EXPECT_EQ(R::resolve(kernel, "/usr/bin/editor"), id(10, 501, "/usr/bin/editor", 7));
  // First the count, then one fetch of count + 128.
  EXPECT_EQ(kernel.listCapacities, (std::vector<size_t>{0, 4 + 128}));

  kernel.add(14, 501, "/usr/bin/editor");
  EXPECT_FALSE(R::resolve(kernel, "/usr/bin/editor")) << "two of the user's processes";
}

TEST(ProcessIdentityResolverResolve, ListThatKeepsGrowing) {
  FakeKernelProcessInfo kernel;
  kernel.add(10, 501, "/usr/bin/editor");
  const std::vector<int32_t> pids{10};

  // answer(k) returns what the k-th fetch (after the count) reports, or "full".
  auto script = [&](int count, std::vector<int> answers) {
    kernel.listCapacities.clear();
    // The closure outlives this call, so count and answers are captured by copy. call lives in the
    // stored closure and grows with each fetch; assigning a new closure starts it at 0 again, as
    // clearing listCapacities does for the record of sizes.
    kernel.listAnswer = [=, call = 0](std::span<int32_t> into) mutable -> int {
      // An empty buffer is the request for the count and does not use up an answer.
      if (into.empty()) return count;
      // Past the scripted answers a fetch fails, so an unplanned one cannot turn into a match.
      int answer = call < static_cast<int>(answers.size()) ? answers[call] : -1;
      ++call;
      if (answer == INT32_MAX) answer = static_cast<int>(into.size());  // filled up: maybe cut
      if (answer > 0) into[0] = 10;
      return answer;
    };
  };
  constexpr int full = INT32_MAX;

  script(2, {1});
  EXPECT_TRUE(R::resolve(kernel, "/usr/bin/editor"));
  EXPECT_EQ(kernel.listCapacities, (std::vector<size_t>{0, 130}));

  // An answer as long as the buffer may have been cut, so it is not used and the next buffer is
  // twice as large: 2 + 128 = 130, then 260, then 520.
  script(2, {full, 1});
  EXPECT_TRUE(R::resolve(kernel, "/usr/bin/editor"));
  EXPECT_EQ(kernel.listCapacities, (std::vector<size_t>{0, 130, 260}));

  script(2, {full, full, 1});
  EXPECT_TRUE(R::resolve(kernel, "/usr/bin/editor"));
  EXPECT_EQ(kernel.listCapacities, (std::vector<size_t>{0, 130, 260, 520}));

  script(2, {full, full, full});
  EXPECT_FALSE(R::resolve(kernel, "/usr/bin/editor")) << "still cut after the third fetch";
  EXPECT_EQ(kernel.listCapacities.size(), 4u) << "no fourth fetch";

  // A failed fetch ends the search at once, without another try. One entry more than the answers
  // is recorded, for the count: {full, -1} gives 3.
  for (auto answers : {std::vector<int>{-1}, {full, -1}, {full, full, -1}}) {
    script(2, answers);
    EXPECT_FALSE(R::resolve(kernel, "/usr/bin/editor"));
    EXPECT_EQ(kernel.listCapacities.size(), answers.size() + 1);
  }

  // With no usable count no buffer is fetched, although the scripted answer 1 would have found the
  // process.
  for (int count : {0, -1}) {
    script(count, {1});
    EXPECT_FALSE(R::resolve(kernel, "/usr/bin/editor"));
    EXPECT_EQ(kernel.listCapacities, (std::vector<size_t>{0}));
  }
}

TEST(ProcessIdentityResolverResolve, SkipsZeroEntriesAndOnlyReadsTheAnswer) {
  FakeKernelProcessInfo kernel;
  kernel.add(10, 501, "/usr/bin/editor");
  kernel.add(11, 501, "/usr/bin/editor");
  // Reports one entry but leaves a second match after it; that one is not read.
  kernel.listAnswer = [](std::span<int32_t> into) -> int {
    if (into.empty()) return 3;
    into[0] = 0;
    into[1] = 10;
    into[2] = 11;
    // The answer covers two entries, 0 and 10. Reading on to 11 would give two matches and so no
    // result.
    return 2;
  };
  EXPECT_EQ(R::resolve(kernel, "/usr/bin/editor")->pid, 10);
}

// ---- Identity and the workspace's applications ----

struct WorkspaceFixture : ::testing::Test {
  FakeKernelProcessInfo kernel;
  FakeWorkspace workspace;
  void SetUp() override {
    kernel.add(500, 501, "/opt/App/bin/app", 2000, 5);
    kernel.add(600, 501, "/opt/Other/bin/other", 2000, 6);
  }
  // Reads the identity as the fake holds it now; pid must be one with a readable record, since the
  // result is dereferenced.
  ProcessIdentity current(int32_t pid) { return *R::identity(kernel, pid, std::nullopt); }
};

TEST_F(WorkspaceFixture, IdentityIsCurrentForApplicationWithNumber) {
  auto app = makeApp(500);
  workspace.apps = {app};
  EXPECT_TRUE(applicationIdentityIsCurrent(kernel, current(500), *app, workspace));
  EXPECT_FALSE(applicationIdentityIsCurrent(kernel, current(600), *app, workspace)) << "another process";

  // Kept from before the reuse: number and path stay the same below and the start time alone
  // changes.
  auto stale = current(500);
  kernel.add(500, 501, "/opt/App/bin/app", 2001, 0);  // number reused
  EXPECT_FALSE(applicationIdentityIsCurrent(kernel, stale, *app, workspace));

  app->terminated = true;
  // The identity is read again and matches the process, so the terminated flag alone gives false.
  EXPECT_FALSE(applicationIdentityIsCurrent(kernel, current(500), *app, workspace));
}

TEST_F(WorkspaceFixture, IdentityIsCurrentForApplicationWithoutNumber) {
  auto app = makeApp(-1, "/opt/App/bin/app");
  auto other = makeApp(600);
  workspace.apps = {app, other};
  EXPECT_TRUE(applicationIdentityIsCurrent(kernel, current(500), *app, workspace)) << "unclaimed";
  EXPECT_FALSE(applicationIdentityIsCurrent(kernel, current(600), *app, workspace)) << "claimed by another";

  other->terminated = true;  // a terminated application claims nothing
  // Without a number the executable is not compared here: 600 runs /opt/Other/bin/other, not the
  // path of app, and is still accepted once unclaimed.
  EXPECT_TRUE(applicationIdentityIsCurrent(kernel, current(600), *app, workspace));
}

TEST_F(WorkspaceFixture, ResolveApplicationWithNumber) {
  auto app = makeApp(500);
  workspace.apps = {app};
  EXPECT_EQ(resolveApplicationProcess(kernel, *app, workspace), (ResolvedApplicationProcess{500, current(500)}));

  // Unreadable process information still gives the number, without identity.
  auto unreadable = makeApp(777);
  EXPECT_EQ(resolveApplicationProcess(kernel, *unreadable, workspace), (ResolvedApplicationProcess{777, std::nullopt}));

  app->terminated = true;
  EXPECT_FALSE(resolveApplicationProcess(kernel, *app, workspace));
}

TEST_F(WorkspaceFixture, ResolveApplicationWithoutNumber) {
  // The one link the fake is given. In the second case resolving fails, and the path is cleaned
  // instead: /opt/App/bin/./../bin/app becomes /opt/App/bin/app, which 500 runs.
  kernel.links["/Applications/App.link"] = "/opt/App/bin/app";
  struct Case {
    const char* what;
    std::optional<std::string> executable;
    std::optional<int32_t> expected;
  } cases[] = {
      {"through a link", "/Applications/App.link", 500},
      {"unresolvable path used as standardized", "/opt/App/bin/./../bin/app", 500},
      {"no executable", std::nullopt, std::nullopt},
      {"no process runs it", "/opt/None/bin/none", std::nullopt},
  };
  for (const auto& c : cases) {
    // Number 0 means no number, as -1 does above, so the executable decides.
    auto app = makeApp(0, c.executable);
    workspace.apps = {app};
    auto resolved = resolveApplicationProcess(kernel, *app, workspace);
    EXPECT_EQ(resolved ? std::optional(resolved->pid) : std::nullopt, c.expected) << c.what;
    if (resolved) {
      EXPECT_EQ(resolved->identity, current(500)) << c.what;
    }
  }

  // The process found belongs to another visible application: not this one.
  auto app = makeApp(0, "/opt/App/bin/app");
  workspace.apps = {app, makeApp(500)};
  // The search by path does find 500, but the second application carries that number, so the match
  // is refused.
  EXPECT_FALSE(resolveApplicationProcess(kernel, *app, workspace));
}

}  // namespace
}  // namespace velkor
