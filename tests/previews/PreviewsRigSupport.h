#pragma once
// The controller with the program's previews on a simulated desktop: the
// capture pass, the remembered previews and the large preview wired as
// Swivane wires them, on virtual time with deterministic executors.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Switcher.h"
#include "core/SwitcherTrackingAdapter.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/QuickLook.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"

namespace velkor::previewtest {

class CountingPanel : public SwitcherPanelView {
 public:
  void drawRows(const Switcher&) override {
    ++renders;
    if (drawn) drawn();
  }
  std::optional<Screen> switcherScreen() const override { return screen; }
  int renders = 0;
  std::function<void()> drawn;  // called at each drawing
  std::optional<Screen> screen;
};

class RecordingQuickLookView : public QuickLookView {
 public:
  void show(const Rect& f, const std::string& message) override {
    frame = f;
    shown = true;
    text = message;
  }
  void hide() override { shown = false; }
  bool visible() const override { return shown; }
  void setImage(PreviewImage i) override { image = std::move(i); }
  void setMessage(const std::string& t) override { text = t; }
  bool shown = false;
  Rect frame;
  PreviewImage image;
  std::string text;
};

class Features : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override {
    if (id == "layouts" || id == "quicklook") return PreferenceValue::Dictionary{};
    return std::nullopt;
  }
};

// `apps` applications (pids 101...), each with `windowsPerApp` windows of
// 600 x 400 (ids pid*10+k, titles "App<a>-w<k>").
nlohmann::json scenario(int apps, int windowsPerApp);

class PreviewsRig {
 public:
  explicit PreviewsRig(const nlohmann::json& scenario);
  ~PreviewsRig();

  // Opens a session over every window and expands `pid` (the grid needs an
  // expansion too, as the pass asks for one).
  void openSession(int32_t pid);
  void settle() { executors.settle(); }
  const WindowItem& row(const std::string& title) const;
  std::vector<std::string> titles(const std::vector<WindowItem>& rows) const;

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::unique_ptr<SimWindowCapture> capture;
  MemoryPreferences preferences;
  Features features;
  std::unique_ptr<SwitcherTrackingAdapter> tracking;
  std::optional<SwitcherPlatform> platform;
  CountingPanel panel;
  RecordingQuickLookView quickLookView;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<QuickLook> quickLook;
  std::unique_ptr<SwitcherPreviewsPort> port;
  std::vector<std::string> logLines;
  std::shared_ptr<Switcher> switcher;
};

}  // namespace velkor::previewtest
