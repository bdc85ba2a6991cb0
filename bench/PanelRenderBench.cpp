// A full render of the panel content (layout, then a new widget tree, then
// one paint) for the grid layout with 100 windows and the applications
// layout with 30 applications, offscreen; and the renders of one loading
// session of 30 applications with 5 windows each, fresh or in place.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "panel/PanelLayouts.h"
#include "panel/qt/SceneRenderer.h"
#include "support/FixedApplication.h"

namespace velkor {
namespace {

// Rows without window elements stand for windows on another Space, which
// every layout draws like any other window.
PanelLayoutInput session(int apps, int windowsPerApp, const std::string& layout) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, {2560, 1415}};
  in.sessionID = Uuid::random();
  for (int a = 0; a < apps; ++a) {
    auto app = std::make_shared<test::FixedApplication>(1000 + a, "Application " + std::to_string(a));
    for (int w = 0; w < windowsPerApp; ++w) {
      WindowItem row;
      row.app = app;
      row.title = "Window " + std::to_string(w) + " of application " + std::to_string(a);
      row.serverWindowID = static_cast<uint32_t>(100000 + a * 100 + w);
      if (windowsPerApp > 0) row.coldCandidate = ColdWindowCandidate{};
      in.items.push_back(row);
    }
    if (windowsPerApp == 0) {
      WindowItem row;
      row.app = app;
      row.title = "Application " + std::to_string(a);
      in.items.push_back(row);
    }
  }
  in.index = 0;
  for (int i = 0; i < static_cast<int>(in.items.size()); ++i) in.visibleIndices.push_back(i);
  for (int i = 0; i < 10; ++i) in.badges.push_back(std::to_string((i + 1) % 10));
  in.windowPreviews.assign(in.items.size(), std::nullopt);
  in.features.layouts = true;
  in.features.navigation = true;
  in.selectedLayout = layout;
  return in;
}

void renderOnce(const PanelLayoutInput& input, bool paint, benchmark::State& state) {
  auto scene = PanelLayouts::render(input);
  if (!scene) {
    state.SkipWithError("no scene");
    return;
  }
  SceneRenderOptions options;
  options.glass = glassBackground(false, false);
  options.animate = false;
  std::unique_ptr<GlassView> view(renderScene(*scene, options));
  if (paint) {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.bits());
  }
  benchmark::DoNotOptimize(view.get());
}

// Each bench runs with its switch off (0) and on (1), five times, in ms.
void offAndOn(benchmark::internal::Benchmark* bench) {
  bench->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void gridRender(benchmark::State& state) {
  const auto input = session(20, 5, "grid");
  for (auto _ : state) renderOnce(input, state.range(0) != 0, state);
}
BENCHMARK(gridRender)->Apply(offAndOn)->ArgNames({"paint"});

void applicationsRender(benchmark::State& state) {
  const auto input = session(30, 0, "apps");
  for (auto _ : state) renderOnce(input, state.range(0) != 0, state);
}
BENCHMARK(applicationsRender)->Apply(offAndOn)->ArgNames({"paint"});

// The scenes of one loading session of the applications layout: a row per
// application first, then the applications' windows arriving one
// application at a time, the second application selected (its tray shows).
std::vector<PanelScene> loadingSession(int apps, int windowsPerApp) {
  const Uuid id = Uuid::random();
  std::vector<RunningApplicationRef> applications;
  for (int a = 0; a < apps; ++a)
    applications.push_back(std::make_shared<test::FixedApplication>(1000 + a, "Application " + std::to_string(a)));
  std::vector<PanelScene> scenes;
  for (int loaded = 0; loaded <= apps; ++loaded) {
    PanelLayoutInput in;
    in.screen = Rect{{0, 0}, {2560, 1415}};
    in.sessionID = id;
    for (int a = 0; a < apps; ++a) {
      if (a == 1) in.index = static_cast<int>(in.items.size());
      for (int w = 0; w < (a < loaded ? windowsPerApp : 1); ++w) {
        WindowItem row;
        row.app = applications[static_cast<size_t>(a)];
        row.title = a < loaded ? "Window " + std::to_string(w) + " of application " + std::to_string(a)
                               : "Application " + std::to_string(a);
        if (a < loaded) {
          row.serverWindowID = static_cast<uint32_t>(100000 + a * 100 + w);
          row.coldCandidate = ColdWindowCandidate{};
        }
        in.items.push_back(row);
      }
    }
    for (int i = 0; i < static_cast<int>(in.items.size()); ++i) in.visibleIndices.push_back(i);
    in.windowPreviews.assign(in.items.size(), std::nullopt);
    in.features.layouts = true;
    in.features.navigation = true;
    if (auto scene = PanelLayouts::render(in)) scenes.push_back(std::move(*scene));
  }
  return scenes;
}

// One loading session drawn on a shown window (offscreen): every step is
// rendered and painted (what changed), as the program does when each batch
// comes in its own main-loop turn. paint:0 builds a new tree for every step
// (as the panel did before it updated in place), paint:1 updates in place.
void loadingSessionRenders(benchmark::State& state) {
  const bool inPlace = state.range(0) != 0;
  const std::vector<PanelScene> scenes = loadingSession(30, 5);
  SceneRenderOptions options;
  options.glass = glassBackground(false, false);
  options.animate = false;
  QWidget window;
  window.setAttribute(Qt::WA_TranslucentBackground, true);
  GlassView* content = nullptr;
  for (auto _ : state) {
    window.hide();
    for (size_t i = 0; i < scenes.size(); ++i) {
      const PanelScene& scene = scenes[i];
      window.setFixedSize(static_cast<int>(std::lround(scene.size.width)),
                          static_cast<int>(std::lround(scene.size.height)));
      if (inPlace && content) {
        updateScene(*content, scene, options);
      } else {
        GlassView* fresh = renderScene(scene, options);
        fresh->setParent(&window);
        fresh->show();
        if (content) {
          content->hide();
          content->deleteLater();
        }
        content = fresh;
      }
      if (i == 0) window.show();
      QApplication::processEvents();  // paints what changed, deletes what was dropped
    }
  }
  state.counters["renders"] = static_cast<double>(scenes.size());
}
BENCHMARK(loadingSessionRenders)->Apply(offAndOn)->ArgNames({"inPlace"});

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
