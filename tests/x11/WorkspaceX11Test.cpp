#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/x11/X11Workspace.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

class X11WorkspaceTest : public testing::Test {
 protected:
  void SetUp() override {
    x = connect();
    ASSERT_TRUE(x);
    folder = std::filesystem::temp_directory_path() / ("velkor-apps-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "org.example.Demo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Démo Editor\nExec=demo\nStartupWMClass=DemoApp\n";
    std::ofstream(folder / "broken.desktop") << "[Desktop Entry]\nType=Link\nName=Not an app\nStartupWMClass=Other\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::unique_ptr<X11Workspace> make() {
    auto entries = std::make_shared<DesktopEntryIndex>(std::vector<std::string>{folder.string()});
    return std::make_unique<X11Workspace>(x, main.post(), std::make_shared<ProcKernelProcessInfo>(), entries);
  }

  RunningApplicationRef find(X11Workspace& ws, pid_t pid) {
    for (auto& a : ws.runningApplications())
      if (a->processIdentifier() == pid) return a;
    return nullptr;
  }

  bool drainUntil(const std::function<bool()>& condition) {
    return waitUntil([&] {
      main.drain();
      return condition();
    });
  }

  std::shared_ptr<XConnection> x;
  std::filesystem::path folder;
  MainQueue main;
};

TEST_F(X11WorkspaceTest, ApplicationsAreNamedFromDesktopEntriesElseFromTheirClass) {
  auto demo = TestClient::start({"--window", "--title", "Doc", "--class", "demo.DemoApp"});
  auto plain = TestClient::start({"--window", "--title", "Plain", "--class", "plain.PlainThing"});
  auto other = TestClient::start({"--window", "--title", "Other", "--class", "other.Other"});
  ASSERT_TRUE(demo && plain && other);
  auto ws = make();
  auto a = find(*ws, demo->pid());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bundleIdentifier(), "org.example.Demo");
  EXPECT_EQ(a->localizedName(), "Démo Editor");
  EXPECT_EQ(a->bundlePath(), (folder / "org.example.Demo.desktop").string());
  EXPECT_EQ(a->executablePath(), std::filesystem::canonical(VELKOR_X_TEST_CLIENT).string());
  EXPECT_EQ(a->activationPolicy(), ActivationPolicy::regular);
  ASSERT_TRUE(a->launchDate());
  EXPECT_EQ(ws->applicationPath("org.example.Demo"), (folder / "org.example.Demo.desktop").string());

  auto b = find(*ws, plain->pid());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "plainthing");
  EXPECT_EQ(b->localizedName(), "PlainThing");
  EXPECT_EQ(b->bundlePath(), std::nullopt);
  EXPECT_EQ(find(*ws, other->pid())->bundleIdentifier(), "other") << "a Link entry names no application";

  EXPECT_EQ(a, find(*ws, demo->pid())) << "one shared object per process";
  ws->refresh();
  EXPECT_EQ(a, find(*ws, demo->pid()));
}

TEST_F(X11WorkspaceTest, ActivationLaunchAndTerminationAreNotified) {
  auto first = TestClient::start({"--window", "--title", "First"});
  ASSERT_TRUE(first);
  auto ws = make();
  std::vector<std::pair<WorkspaceNotification, pid_t>> seen;
  for (auto kind : {WorkspaceNotification::didActivateApplication, WorkspaceNotification::didDeactivateApplication,
                    WorkspaceNotification::didLaunchApplication, WorkspaceNotification::didTerminateApplication}) {
    ws->subscribe(kind, [&seen](const WorkspaceEvent& e) {
      seen.emplace_back(e.kind, e.application ? e.application->processIdentifier() : 0);
    });
  }
  auto saw = [&](WorkspaceNotification k, pid_t pid) {
    return std::find(seen.begin(), seen.end(), std::make_pair(k, pid)) != seen.end();
  };

  auto second = TestClient::start({"--window", "--title", "Second"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(drainUntil([&] { return saw(WorkspaceNotification::didLaunchApplication, second->pid()); }));
  auto firstApp = find(*ws, first->pid());
  auto secondApp = find(*ws, second->pid());
  ASSERT_TRUE(firstApp && secondApp);
  EXPECT_EQ(ws->runningApplications().back(), secondApp) << "launch order";

  ASSERT_TRUE(secondApp->activate({}));
  ASSERT_TRUE(drainUntil([&] { return ws->frontmostApplication() == secondApp; }));
  ASSERT_TRUE(firstApp->activate({}));
  ASSERT_TRUE(drainUntil([&] { return ws->frontmostApplication() == firstApp; }));
  EXPECT_EQ(cardinalProperty(0, "_NET_ACTIVE_WINDOW"), std::vector<uint32_t>{first->window()});
  EXPECT_TRUE(firstApp->isActive());
  EXPECT_FALSE(secondApp->isActive());
  EXPECT_TRUE(saw(WorkspaceNotification::didActivateApplication, first->pid()));
  EXPECT_TRUE(saw(WorkspaceNotification::didDeactivateApplication, second->pid()));

  pid_t secondPid = second->pid();
  second.reset();  // killed
  EXPECT_TRUE(drainUntil([&] { return saw(WorkspaceNotification::didTerminateApplication, secondPid); }));
  EXPECT_TRUE(secondApp->isTerminated());
  EXPECT_EQ(find(*ws, secondPid), nullptr);
}

TEST_F(X11WorkspaceTest, QuickActivationsAreEachReportedInOrderWhileTheMainThreadIsBusy) {
  auto a = TestClient::start({"--window", "--title", "A"});
  auto b = TestClient::start({"--window", "--title", "B"});
  auto c = TestClient::start({"--window", "--title", "C"});
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(activate(c->window()));
  auto ws = make();
  std::vector<pid_t> activated;
  ws->subscribe(WorkspaceNotification::didActivateApplication, [&](const WorkspaceEvent& e) {
    // Each activation is seen with its own application in front.
    EXPECT_EQ(ws->frontmostApplication(), e.application);
    activated.push_back(e.application ? e.application->processIdentifier() : 0);
  });
  main.drain();
  activated.clear();
  // Nothing runs on the main thread meanwhile, as when it is busy: both
  // changes wait there together.
  ASSERT_TRUE(activate(a->window()));
  ASSERT_TRUE(activate(b->window()));
  ASSERT_TRUE(drainUntil([&] { return !activated.empty() && activated.back() == b->pid(); }));
  EXPECT_EQ(activated, (std::vector<pid_t>{a->pid(), b->pid()})) << "A's activation went missing or came twice";
}

TEST_F(X11WorkspaceTest, NoFocusMeansTheDesktopIsFrontmost) {
  auto client = TestClient::start({"--window", "--title", "Only"});
  ASSERT_TRUE(client);
  auto ws = make();
  runTool({"xdotool", "windowminimize", "--sync", std::to_string(client->window())});
  // The manager may hand the focus to its own window; what counts is that no client has it.
  ASSERT_TRUE(waitUntil([&] {
    auto a = cardinalProperty(0, "_NET_ACTIVE_WINDOW");
    return a.empty() || a[0] != client->window();
  }));
  ASSERT_TRUE(drainUntil([&] {
    auto f = ws->frontmostApplication();
    return f && f->bundleIdentifier() == "x11.desktop";
  }));
  EXPECT_EQ(ws->frontmostApplication()->localizedName(), "Desktop");
  EXPECT_GT(ws->frontmostApplication()->processIdentifier(), 0) << "the window manager's process";
}

TEST_F(X11WorkspaceTest, SwitchingDesktopsIsAnActiveSpaceChange) {
  auto ws = make();
  int changes = 0;
  auto token = ws->subscribe(WorkspaceNotification::activeSpaceDidChange, [&](const WorkspaceEvent& e) {
    EXPECT_EQ(e.application, nullptr);
    ++changes;
  });
  runTool({"wmctrl", "-s", "1"});
  EXPECT_TRUE(drainUntil([&] { return changes == 1; }));
  ws->unsubscribe(token);
  ws->unsubscribe(token);  // harmless twice
  runTool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(0, "_NET_CURRENT_DESKTOP") == std::vector<uint32_t>{0}; }));
  x->sync(x->defaultDeadline());
  main.drain();
  EXPECT_EQ(changes, 1);
}

// A monitor added or removed sends no RandR event, only a root reconfigure:
// subscribers still hear of each change once.
TEST_F(X11WorkspaceTest, MonitorChangesAreScreenParameterNotices) {
  auto ws = make();
  int changes = 0;
  auto token =
      ws->subscribe(WorkspaceNotification::screenParametersDidChange, [&](const WorkspaceEvent&) { ++changes; });
  runTool({"xrandr", "--setmonitor", "VelkorWorkspace", "640/169x400/106+0+0", "none"});
  EXPECT_TRUE(drainUntil([&] { return changes == 1; }));
  runTool({"xrandr", "--delmonitor", "VelkorWorkspace"});
  EXPECT_TRUE(drainUntil([&] { return changes == 2; }));
  ws->unsubscribe(token);
}

TEST_F(X11WorkspaceTest, HideUnhideTerminateAndForceTerminate) {
  auto client = TestClient::start({"--window", "--title", "H1", "--window", "--title", "H2"});
  auto stubborn = TestClient::start({"--window", "--title", "Stubborn"});
  ASSERT_TRUE(client && stubborn);
  auto ws = make();
  auto app = find(*ws, client->pid());
  ASSERT_TRUE(app);
  bool hiddenSeen = false;
  ws->subscribe(WorkspaceNotification::didHideApplication, [&](const WorkspaceEvent&) { hiddenSeen = true; });

  ASSERT_TRUE(app->hide());
  auto hidden = [&](uint32_t w) {
    return runTool({"xprop", "-id", std::to_string(w), "_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") !=
           std::string::npos;
  };
  ASSERT_TRUE(waitUntil([&] { return hidden(client->window(0)) && hidden(client->window(1)); }));
  EXPECT_TRUE(app->isHidden());
  EXPECT_TRUE(drainUntil([&] { return hiddenSeen; }));
  ASSERT_TRUE(app->unhide());
  ASSERT_TRUE(waitUntil([&] { return !hidden(client->window(0)) && !hidden(client->window(1)); }));
  EXPECT_FALSE(app->isHidden());

  ASSERT_TRUE(app->terminate());
  EXPECT_TRUE(waitUntil([&] { return client->exited(); })) << "every window was asked to close";
  EXPECT_TRUE(drainUntil([&] { return app->isTerminated(); }));
  EXPECT_FALSE(app->terminate()) << "nothing left to ask";

  auto victim = find(*ws, stubborn->pid());
  ASSERT_TRUE(victim);
  ASSERT_TRUE(victim->forceTerminate());
  EXPECT_TRUE(waitUntil([&] { return stubborn->exited(); }));
  EXPECT_TRUE(drainUntil([&] { return victim->isTerminated(); }));
}

}  // namespace
}  // namespace velkor
