// Thumbnails and icons on a real display: the bench starts its own Xvfb,
// window manager and clients (30 applications with 5 windows each, 150
// windows) and reports
//   - one grid pass: the window list, then for 4 windows the Accessibility
//     list, the match and a capture at the 360 x 300 thumbnail size, as the
//     pass does them (its main-thread hops excluded); goal under 20 ms;
//   - the icons of all 30 applications: cold (each read from its windows)
//     and warm (the panel's cache).
//
//   PreviewsX11Bench [--passes N]
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DesktopBackend.h"
#include "previews/qt/PanelImages.h"
#include "app/ProgramAllocator.h"
#include "foundation/EventMainLoop.h"
#include "foundation/ManualExecutor.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "platform/ImageScaling.h"
#include "platform/WindowCapture.h"
#include "platform/x11/X11WindowCapture.h"
#include "previews/PreviewMatcher.h"
#include "previews/WindowPreviews.h"
#include "session/BenchDisplay.h"
#include "session/Figures.h"

namespace velkor::bench {
namespace {

using Clock = std::chrono::steady_clock;

int run(int passes) {
  auto display = BenchDisplay::start({"", "", 30, 5});
  if (!display) {
    std::fprintf(stderr, "PreviewsX11Bench: %s\n", display.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);
  auto connection = openXConnection();
  if (!connection) return 1;
  EventMainLoop loop;
  DesktopBackend desktop = openX11Desktop(connection, loop);
  PreviewDesktop previewDesktop{*desktop.accessibility, *desktop.windowServer, *desktop.kernel, *desktop.workspace,
                                std::nullopt};

  // The workspace reads a long client list over several turns of the loop:
  // wait until it knows every application.
  const size_t applications = 30;
  {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    const TimerId wake = loop.addTimer(0.05, true, true, [] {});
    loop.runNested(
        [&] { return desktop.workspace->runningApplications().size() >= applications || Clock::now() > limit; });
    loop.cancel(wake);
  }

  // The rows a grid pass walks: every window with its element, by pid.
  auto snapshot = screenWindowSnapshot(*desktop.windowServer);
  if (!snapshot) return 1;
  struct Target {
    WindowItem row;
  };
  std::vector<Target> targets;
  for (const auto& app : desktop.workspace->runningApplications()) {
    auto windows = accessiblePreviewWindows(*desktop.accessibility, app->processIdentifier(), false);
    if (!windows) continue;
    for (const auto& w : *windows) {
      WindowItem row;
      row.app = app;
      row.window = w.element;
      row.title = w.title.value_or("");
      row.serverWindowID = desktop.accessibility->windowNumber(w.element).ok()
                               ? std::optional<uint32_t>(desktop.accessibility->windowNumber(w.element).value())
                               : std::nullopt;
      targets.push_back({row});
    }
  }
  std::printf("PreviewsX11Bench: %zu windows of %zu applications on %s\n", targets.size(),
              desktop.workspace->runningApplications().size(), (*display)->name().c_str());
  if (targets.size() < 4) return 1;

  std::vector<double> passTimes, captureTimes, listTimes, matchTimes;
  size_t cursor = 0, captured = 0, shared = 0;
  auto* x11Capture = dynamic_cast<X11WindowCapture*>(desktop.capture);
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = Clock::now();
    Clock::duration inCapture{}, inMatch{};
    auto windows = screenWindowSnapshot(*desktop.windowServer);
    listTimes.push_back(ms(Clock::now() - start));
    for (int i = 0; i < 4; ++i) {
      const auto matchStart = Clock::now();
      const WindowItem& row = targets[(cursor + static_cast<size_t>(i)) % targets.size()].row;
      const int32_t pid = row.pid();
      std::vector<PreviewCaptureWindow> candidates;
      for (const auto& w : windows.value_or(std::vector<ScreenWindowSnapshot>{}))
        if (w.pid == pid) candidates.push_back(w);
      auto list = accessiblePreviewWindows(*desktop.accessibility, pid, false);
      auto window = matchedPreviewWindow(row, list, candidates);
      if (!window) window = matchedPreviewByIdentity(previewDesktop, row, candidates);
      inMatch += Clock::now() - matchStart;
      if (!window || !window->frame || !window->windowID) continue;
      auto size =
          PreviewPixelSize::fit(window->frame->size, WindowPreviews::thumbnailWidth, WindowPreviews::thumbnailHeight);
      if (!size) continue;
      const auto captureStart = Clock::now();
      auto image = desktop.capture->capture(*window->windowID, {double(size->width), double(size->height)});
      if (!image) continue;
      auto exact = scaleTo(image.value(), uint32_t(size->width), uint32_t(size->height));
      inCapture += Clock::now() - captureStart;
      captured += exact.rgba.empty() ? 0 : 1;
      if (x11Capture && x11Capture->lastTransfer() == X11WindowCapture::Transfer::sharedMemory) ++shared;
    }
    passTimes.push_back(ms(Clock::now() - start));
    captureTimes.push_back(ms(inCapture));
    matchTimes.push_back(ms(inMatch));
    cursor = (cursor + 4) % targets.size();
    (*display)->drainOutput();
  }
  // A window's first capture has the server redirect it and fill its pixmap;
  // the passes after every window was seen once show what a pass costs then.
  const size_t firstRound = std::min<size_t>(passTimes.size(), (targets.size() + 3) / 4);
  const Figures pass = figures(passTimes);
  const Figures first = figures({passTimes.begin(), passTimes.begin() + static_cast<std::ptrdiff_t>(firstRound)});
  const Figures later = figures({passTimes.begin() + static_cast<std::ptrdiff_t>(firstRound), passTimes.end()});
  std::printf(
      "grid pass, 4 captures at 360x300, %zu windows: median %.2f ms, p90 %.2f ms, worst %.2f ms "
      "(%d passes, %zu images, %zu through shared memory; goal < 20 ms)\n",
      targets.size(), pass.median, pass.p90, pass.worst, passes, captured, shared);
  std::printf(
      "  first capture of each window (%zu passes): median %.2f ms; later passes (%zu): median %.2f ms, "
      "p90 %.2f ms\n",
      firstRound, first.median, passTimes.size() - firstRound, later.median, later.p90);
  std::printf(
      "  of which captures (read and scale): median %.2f ms; window list: median %.2f ms; matching: median "
      "%.2f ms\n",
      figures(captureTimes).median, figures(listTimes).median, figures(matchTimes).median);
  // Xvfb and the clients share the machine with everything else running:
  // the figures only mean something beside its load.
  if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
    double one = 0;
    if (std::fscanf(load, "%lf", &one) == 1)
      std::printf("  load average over the last minute: %.2f on %ld processors\n", one,
                  ::sysconf(_SC_NPROCESSORS_ONLN));
    std::fclose(load);
  }

  // Icons: cold = read from the windows; warm = the panel's cache.
  ManualExecutor pool;
  PanelImages images({*desktop.workspace, loop, pool, desktop.windowIcons, desktop.entries});
  std::vector<int32_t> pids;
  for (const auto& app : desktop.workspace->runningApplications()) pids.push_back(app->processIdentifier());
  auto start = Clock::now();
  size_t found = 0;
  for (int32_t pid : pids) found += images.loadIcon(pid, std::nullopt).isNull() ? 0 : 1;
  const double cold = ms(Clock::now() - start);
  size_t arrived = 0;
  images.onImagesChanged.add([&arrived] { ++arrived; });
  for (int32_t pid : pids) images.applicationIcon(pid);  // fills the cache through the background jobs
  const size_t jobs = pool.pendingCount();
  pool.runAll();
  loop.runNested([&] { return arrived >= jobs; });
  start = Clock::now();
  size_t warmHits = 0;
  for (int32_t pid : pids) warmHits += images.applicationIcon(pid).isNull() ? 0 : 1;
  const double warm = ms(Clock::now() - start);
  std::printf("icons of %zu applications: cold %.2f ms (%zu from their windows), warm %.3f ms (%zu cached)\n",
              pids.size(), cold, found, warm, warmHits);
  return 0;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  int passes = 50;
  if (argc == 3 && std::string(argv[1]) == "--passes") passes = std::max(1, std::atoi(argv[2]));
  // The program's allocator settings: they decide what each image costs.
  velkor::tuneProgramAllocator();
  // Images only: no window of ours is shown.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  return velkor::bench::run(passes);
}
