/*
 * Joins the filter over the input source to the switcher's input and the host that answers it;
 * filter and host exist from construction, the input only from attach().
 */
#include "app/SwivaneInputWiring.h"

#include "activation/ActivationWiring.h"

namespace velkor {

SwivaneInputWiring::SwivaneInputWiring(InputEventSource& source, const Screens& screens,
                                       SwivaneInputHost::PanelFinder panelAt)
    : tap(std::make_unique<SwitcherInputTap>(source)),
      host(std::make_shared<SwivaneInputHost>(screens, std::move(panelAt))) {}

SwivaneInputWiring::~SwivaneInputWiring() = default;

void SwivaneInputWiring::attach(const std::shared_ptr<Switcher>& switcher, Workspace& workspace,
                                const SwitcherNeighbours& neighbours, const ActivationWiring& activation) {
  // The input is made first, since the tap would otherwise be handed a null pointer.
  input = SwitcherInput::create(switcher, workspace, neighbours, *host);
  tap->attach(input);
  host->attach(activation.activation, activation.windowActions);
}

}  // namespace velkor
