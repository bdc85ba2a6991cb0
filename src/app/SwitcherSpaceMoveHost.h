#pragma once
// The desktop moves' host over the controller (session, rows, toasts), the
// activation controller (gate slot, cancellation), the panel and the Spaces
// area. Made before the controller and attached once it exists; until then,
// and once a peer is gone, it answers as if there were no controller. Main
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationController.h"
#include "activation/SpaceMoves.h"
#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"
#include "platform/Screens.h"

namespace velkor {

class SwitcherSpaceMoveHost final : public SpaceMoveHost {
 public:
  using Chooser = std::function<std::optional<uint64_t>(const SpaceChooserAlert&)>;

  // `screens` outlives the host; `panel` and `spaces` may be null; without a
  // chooser no desktop is ever chosen.
  SwitcherSpaceMoveHost(const Screens& screens, SwitcherPanelView* panel, SpaceServices* spaces, Chooser chooser);

  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation) {
    switcher_ = std::move(switcher);
    activation_ = std::move(activation);
  }

  bool switcherExists() const override { return !switcher_.expired(); }
  bool active() const override;
  Uuid sessionID() const override;
  std::vector<WindowItem> items() const override;
  int index() const override;
  void cancelPendingActivation() override;
  WindowActivationGateRef spaceMoveGate() const override;
  void setSpaceMoveGate(WindowActivationGateRef gate) override;
  void showStatusToast(const std::string& message) override;
  void closeSwitcher() override;
  std::string spaceDisplayName(const std::string& display, int fallback) const override;
  std::optional<uint64_t> runSpaceChooser(const SpaceChooserAlert& alert) override;
  void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process, uint32_t windowID,
                               const ColdWindowCandidate& expected, ColdWindowAction action) override;

 private:
  const Screens& screens_;
  SwitcherPanelView* panel_;
  SpaceServices* spaces_;
  Chooser chooser_;
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;
  Uuid detachedSession_ = Uuid::random();
};

}  // namespace velkor
