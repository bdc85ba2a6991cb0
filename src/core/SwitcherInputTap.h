#pragma once
// The switcher's event tap over the platform's input filter: installs it,
// repairs it after outages, and routes each event (key-ups and key repeats
// through KeyPressRouting, everything else straight to the input handler).
#include <functional>
#include <memory>

#include "core/KeyPressRouting.h"
#include "core/SwitcherNeighbours.h"
#include "platform/InputEventSource.h"

namespace velkor {

class SwitcherInput;

class SwitcherInputTap final : public SwitcherEventTap {
 public:
  explicit SwitcherInputTap(InputEventSource& source) : source_(source) {}

  // The handler comes after the controller exists; until then events pass.
  void attach(std::weak_ptr<SwitcherInput> input) { input_ = std::move(input); }

  // Makes sure a working, enabled filter exists.
  void installTap() override;
  bool tapHealthy() const override;
  // An enabled filter asked to be enabled tries the shortcuts it left out.
  void retakeShortcuts() override;
  // Drops a filter that the platform no longer runs.
  void discardInvalidTap();
  // Turns a filter the platform disabled back on.
  void recoverDisabledTap();

  // One event from the filter.
  InputDisposition callback(const InputEvent& event);

 private:
  void endSession();

  InputEventSource& source_;
  std::weak_ptr<SwitcherInput> input_;
  KeyPressRouting routing_;
  bool installed_ = false;  // the filter was installed and not yet discarded
};

}  // namespace velkor
