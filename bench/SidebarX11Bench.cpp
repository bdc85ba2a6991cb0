// The edge sidebar on a real display: the bench starts its own Xvfb, window
// manager and clients (30 applications with 5 windows each, 150 windows), runs
// the application in-process with the sidebar in edge-hover mode and, from an
// empty list each round, reports the time from the pointer reaching the edge
// (the hover tracking's state change and the visibility sync, as the input
// handling runs them) to
//   - the panel mapped (its window exposed by the server); goal under 16.7 ms;
//   - all rows in (the final publication of the refresh with every window);
//     goal under 50 ms.
//
//   SidebarX11Bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QWindow>

#include "app/SwivaneApplication.h"
#include "session/BenchDisplay.h"
#include "session/Figures.h"
#include "sidebar/Sidebar.h"
#include "sidebar/qt/QtSidebarSurface.h"

namespace velkor::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One measured round after another, each step a turn of the program's loop.
class Rounds {
 public:
  Rounds(SwivaneApplication& app, int rounds) : app_(app), sidebar_(app.sidebar()), rounds_(rounds) {}

  void begin() {
    app_.loop().postAfter(0.5, [this] { startRound(); });
  }

  std::vector<double> mapped, requested, allRows;
  size_t rows = 0;
  std::string failure;

 private:
  double now() const { return app_.loop().clock().now(); }

  void startRound() {
    if (static_cast<int>(mapped.size()) >= rounds_ || !failure.empty()) {
      app_.quit();
      return;
    }
    Sidebar& s = *sidebar_;
    // The plugins are not loaded in-process (their pass turns the feature
    // off): the mode the feature would give.
    if (s.mode() != SidebarMode::edgeHover) s.interaction.changeMode(SidebarMode::edgeHover);
    // Hidden, armed and empty, as after the pointer left a while ago.
    s.clickOutside();
    s.syncSidebarVisibility();
    s.pointerChanged(false, false, now());
    s.resetSidebarRows();
    app_.loop().postAfter(0.3, [this] { edgeReached(); });
  }

  void edgeReached() {
    Sidebar& s = *sidebar_;
    publications_ = s.publications();
    start_ = Clock::now();
    s.pointerChanged(true, false, now());
    s.syncSidebarVisibility();
    requested.push_back(ms(Clock::now() - start_));
    seenMapped_ = false;
    app_.loop().post([this] { poll(); });
  }

  void poll() {
    Sidebar& s = *sidebar_;
    auto* surface = dynamic_cast<QtSidebarSurface*>(s.controller().surface());
    if (!seenMapped_ && surface && surface->windowHandle() && surface->windowHandle()->isExposed()) {
      seenMapped_ = true;
      mapped.push_back(ms(Clock::now() - start_));
    }
    if (s.publications() > publications_ && seenMapped_) {
      allRows.push_back(ms(Clock::now() - start_));
      rows = s.controller().snapshots().size();
      app_.loop().post([this] { startRound(); });
      return;
    }
    if (ms(Clock::now() - start_) > 10000) {
      failure = "no panel or no rows within 10 s (visible " + std::to_string(s.panelVisible()) + ", exposed " +
                std::to_string(seenMapped_) + ", refreshes " + std::to_string(s.refreshesStarted()) + ", rows " +
                std::to_string(s.controller().snapshots().size()) + ", in progress " +
                std::to_string(s.sidebarRefreshInProgress) + ")";
      app_.quit();
      return;
    }
    app_.loop().postAfter(0.0005, [this] { poll(); });
  }

  SwivaneApplication& app_;
  std::shared_ptr<Sidebar> sidebar_;
  int rounds_;
  int publications_ = 0;
  bool seenMapped_ = false;
  Clock::time_point start_;
};

int run(int rounds) {
  auto display = BenchDisplay::start({VELKOR_X_TEST_CLIENT, VELKOR_OPENBOX_RC, 30, 5});
  if (!display) {
    std::fprintf(stderr, "SidebarX11Bench: %s\n", display.error().c_str());
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-sidebar-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path config(pattern);
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (config / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (config / "runtime").c_str(), 1);
  std::filesystem::create_directories(config / "runtime");
  std::filesystem::permissions(config / "runtime", std::filesystem::perms::owner_all);

  int status = 1;
  {
    auto app = SwivaneApplication::open({"Swivane"});
    if (!app || !app->sidebar()) {
      std::fprintf(stderr, "SidebarX11Bench: the application did not start\n");
    } else {
      Rounds measured(*app, rounds);
      measured.begin();
      app->run();
      if (!measured.failure.empty()) {
        std::fprintf(stderr, "SidebarX11Bench: %s\n", measured.failure.c_str());
      } else {
        const Figures m = figures(measured.mapped), q = figures(measured.requested), r = figures(measured.allRows);
        std::printf("SidebarX11Bench: %zu rows of %zu windows on %s, %d rounds from an empty list\n", measured.rows,
                    (*display)->managedWindowCount(), (*display)->name().c_str(), rounds);
        std::printf("edge reached -> panel shown (map requested): median %.2f ms, p90 %.2f ms, worst %.2f ms\n",
                    q.median, q.p90, q.worst);
        std::printf(
            "edge reached -> panel mapped (exposed): median %.2f ms, p90 %.2f ms, worst %.2f ms "
            "(goal < 16.7 ms)\n",
            m.median, m.p90, m.worst);
        std::printf("edge reached -> all rows in: median %.2f ms, p90 %.2f ms, worst %.2f ms (goal < 50 ms)\n",
                    r.median, r.p90, r.worst);
        status = 0;
      }
      std::fflush(stdout);
      app.reset();
    }
  }
  (*display)->stop();
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return status;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  int rounds = 20;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
  return velkor::bench::run(rounds);
}
