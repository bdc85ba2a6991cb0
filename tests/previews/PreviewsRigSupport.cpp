/*
 * Builds a switcher with previews around one simulated desktop, so a test can drive a session step
 * by step. The constructor parses the scenario, hands the same desktop to the platform, the
 * capture and the previews, then attaches the tracking, the previews and the large preview to the
 * finished switcher. Work is queued on the virtual loop, and settling runs it. Tests construct the
 * rig, open a session, then act and settle.
 */
#include "PreviewsRigSupport.h"

#include <stdexcept>

#include "spaces/SpaceMembershipReader.h"
#include "support/ScenarioOf.h"

namespace velkor::previewtest {

nlohmann::json scenario(int apps, int windowsPerApp) { return test::oneDisplayScenarioOf(apps, windowsPerApp); }

PreviewsRig::PreviewsRig(const nlohmann::json& json) {
  auto parsed = parseSimScenario(json.dump());
  if (!parsed) throw std::runtime_error(parsed.error().describe());
  // Work the desktop hands out is posted to the loop rather than run inside the call that caused
  // it.
  desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                               [this](std::function<void()> work) { loop.post(std::move(work)); });
  capture = std::make_unique<SimWindowCapture>(desktop);
  panel.screen = desktop->screens().front();
  platform.emplace(SwitcherPlatform{*desktop,
                                    *desktop,
                                    *desktop,
                                    *desktop,
                                    *desktop,
                                    desktop,
                                    nullptr,
                                    1,
                                    {},
                                    [this](const std::string& line) { logLines.push_back(line); },
                                    {}});
  // Switcher creation takes the tracking adapter by reference, so the adapter comes first and
  // learns of the switcher only through attach below.
  tracking = std::make_unique<SwitcherTrackingAdapter>(*platform, executors.executors(), preferences, features);
  previews = WindowPreviews::create(
      WindowPreviewsPlatform{
          PreviewDesktop{*desktop, *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)}, *capture,
          preferences, [this](const std::string& line) { logLines.push_back(line); }},
      executors.executors());
  quickLook = QuickLook::create(previews, quickLookView, [this] { return panel.switcherScreen(); });
  port = std::make_unique<SwitcherPreviewsPort>(previews, quickLook);
  SwitcherNeighbours neighbours;
  neighbours.panel = &panel;
  neighbours.previews = port.get();
  switcher = Switcher::create({}, preferences, features, *platform, executors.executors(), neighbours, *tracking);
  tracking->attach(switcher);
  previews->attach(switcher);
  quickLook->attach(switcher);
}

PreviewsRig::~PreviewsRig() {
  switcher.reset();
  // Queued work may still call lambdas that captured this, so it runs here, before the members are
  // destroyed.
  settle();
}

void PreviewsRig::openSession(int32_t pid) {
  SwitcherProfile profile;
  profile.id = "test";
  profile.modifiers = 0x100000;
  profile.key = 48;
  profile.layout = "default";
  switcher->begin(profile, {.reportMissingPermission = true});
  // Work queued by begin finishes before a process is expanded.
  settle();
  switcher->setExpandedApplication(pid);
}

// The first row with the title wins; a missing title throws, so the test fails naming it.
const WindowItem& PreviewsRig::row(const std::string& title) const {
  for (const auto& r : switcher->session().items)
    if (r.title == title) return r;
  throw std::runtime_error("no row " + title);
}

std::vector<std::string> PreviewsRig::titles(const std::vector<WindowItem>& rows) const {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.title);
  return out;
}

}  // namespace velkor::previewtest
