#pragma once
// The keyboard and mouse as the program wires them: the filter over an input
// source (the X display's, or a simulated one) feeds the switcher's input,
// whose questions (the panel under the pointer, a running activation, the
// close and letter actions) the input host answers. The filter is the
// controller's event tap, so it is made before the controller; the rest is
// attached once the controller and the activation exist.
#include <memory>

#include "app/SwivaneInputHost.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherInputTap.h"

namespace velkor {

class ActivationWiring;

class SwivaneInputWiring {
 public:
  // `source` and `screens` outlive this object.
  SwivaneInputWiring(InputEventSource& source, const Screens& screens, SwivaneInputHost::PanelFinder panelAt);
  ~SwivaneInputWiring();
  SwivaneInputWiring(const SwivaneInputWiring&) = delete;
  SwivaneInputWiring& operator=(const SwivaneInputWiring&) = delete;

  // Makes the switcher's input over `neighbours` and hands it the filter's
  // events; the host reaches the activation and the window actions.
  void attach(const std::shared_ptr<Switcher>& switcher, Workspace& workspace, const SwitcherNeighbours& neighbours,
              const ActivationWiring& activation);

  std::unique_ptr<SwitcherInputTap> tap;
  std::shared_ptr<SwivaneInputHost> host;
  std::shared_ptr<SwitcherInput> input;
};

}  // namespace velkor
