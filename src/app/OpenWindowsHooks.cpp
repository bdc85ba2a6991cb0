/*
 * Builds the set of callbacks that the Open Windows list calls to read settings, order
 * applications and activate windows. The switcher is asked for again inside each callback that
 * needs it, so the table can be filled before a switcher exists. The activation controller is held
 * weakly and locked per call, while the tracking port is captured by reference. A check runs from
 * beginActivationCheck to endActivationCheck, with activationGeneration read in between to see
 * whether the generation has moved.
 */
#include "app/OpenWindowsHooks.h"

#include "activation/ActivationController.h"
#include "core/Switcher.h"
#include "model/ApplicationOrder.h"
#include "settings/FeatureIds.h"

namespace velkor {

ModelOpenWindowsSource::Hooks openWindowsHooks(std::function<std::shared_ptr<Switcher>()> switcher,
                                               const SwitcherTrackingPort& tracking, const Preferences* dock,
                                               std::weak_ptr<ActivationController> activation) {
  ModelOpenWindowsSource::Hooks hooks;
  hooks.menuSwitcherEnabled = [switcher] {
    auto s = switcher();
    return s && s->settings().featureEnabled(FeatureId::menuSwitcher);
  };
  hooks.accessibilityTrusted = [switcher] {
    auto s = switcher();
    // The trust test is itself a callable that may be unset, so it is checked before it is called;
    // unset counts as not trusted.
    return s && s->accessibilityTrusted && s->accessibilityTrusted();
  };
  hooks.includeAccessoryApps = [switcher] {
    auto s = switcher();
    return s && s->settings().includeAccessoryApps();
  };
  hooks.excludedBundleIdentifiers = [switcher] {
    auto s = switcher();
    if (!s) return std::set<std::string>{};
    const auto excluded = s->settings().appFilters().excluded;
    return std::set<std::string>(excluded.begin(), excluded.end());
  };
  hooks.excludedWindowTitles = [switcher] {
    auto s = switcher();
    return s ? s->settings().excludedWindowTitles() : std::vector<std::string>{};
  };
  hooks.orderApplications = [switcher, &tracking, dock](std::vector<RunningApplicationRef> apps,
                                                        RunningApplicationRef front) {
    auto s = switcher();
    // Without a switcher the pinned list is empty, and the applications are still ordered by
    // recent use.
    std::vector<std::string> pinned = s ? s->settings().appFilters().pinned : std::vector<std::string>{};
    return orderedApplications(apps, front, "recent",
                               ApplicationOrderInputs{std::move(pinned), tracking.recent(), dock, {}});
  };
  hooks.rememberedWindows = [&tracking](int32_t pid) {
    auto cache = tracking.rememberedWindows();
    auto found = cache.find(pid);
    // The cache is this call's own copy, so its entry can be moved out without touching what the
    // tracking port holds.
    return found == cache.end() ? std::vector<RememberedWindow>{} : std::move(found->second);
  };
  hooks.recentWindows = [&tracking] { return tracking.recentWindows(); };
  hooks.beginActivationCheck = [activation](const WindowActivationGateRef& gate) -> std::optional<Uuid> {
    auto a = activation.lock();
    if (!a) return std::nullopt;
    // The pending activation is cancelled before the gate is stored and the generation read, so
    // the caller gets the generation that stands after the cancel.
    a->cancelPendingActivation();
    a->state.activationGate = gate;
    return a->state.activationGeneration;
  };
  hooks.activationGeneration = [activation]() -> std::optional<Uuid> {
    auto a = activation.lock();
    if (!a) return std::nullopt;
    return a->state.activationGeneration;
  };
  hooks.endActivationCheck = [activation](const WindowActivationGateRef& gate) {
    // Only the gate that began the check may clear it; if a later check has stored another gate,
    // that one stays.
    if (auto a = activation.lock(); a && a->state.activationGate == gate) a->state.activationGate.reset();
  };
  hooks.activate = [activation](const WindowItem& row) {
    if (auto a = activation.lock()) a->activate(row, true, nullptr, nullptr, true);
  };
  hooks.showStatusToast = [switcher](const std::string& message) {
    if (auto s = switcher()) s->showStatusToast(message);
  };
  return hooks;
}

}  // namespace velkor
