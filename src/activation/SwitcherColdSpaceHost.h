#pragma once
// The cold activation's host over the controller (session), the activation
// controller (gate, generation, cancellation) and the window actions. Made
// before the activation controller, whose peer the cold activation is, and
// attached once the controller exists; until then, and once a peer is gone, it
// answers as if no session were open. Main thread only.
#include <memory>
#include <string>

#include "activation/ActivationController.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SpaceMoves.h"
#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"

namespace velkor {

class SwitcherColdSpaceHost final : public ColdSpaceActivationHost {
 public:
  // `panel` (may be null) shows toasts while no controller is attached.
  explicit SwitcherColdSpaceHost(SwitcherPanelView* panel = nullptr) : panel_(panel) {}

  // `actions` may be null: the close and window actions then do nothing.
  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation,
              WindowActionsPort* actions);

  // The desktop moves that a found row's move action runs.
  void attachSpaceMoves(std::weak_ptr<SpaceMoves> moves) { moves_ = std::move(moves); }

  bool active() const override;
  Uuid sessionID() const override;
  Uuid activationGeneration() const override;
  void setActivationGate(WindowActivationGateRef gate) override;
  void cancelPendingActivation() override;
  void showStatusToast(const std::string& message) override;
  void closeWindow(const WindowItem& row) override;
  void performWindowAction(WindowAction action, const WindowItem& row) override;
  void moveWindowSpace(const WindowItem& row, int direction, std::optional<uint64_t> destination,
                       const std::vector<DesktopSpaces>& expectedLayout, const SpaceIdSet& expectedSource) override;
  void activate(const WindowItem& row) override;

 private:
  SwitcherPanelView* panel_;
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;
  WindowActionsPort* actions_ = nullptr;
  std::weak_ptr<SpaceMoves> moves_;
  // Kept so the answers of a detached host stay the same between stages.
  Uuid detachedSession_ = Uuid::random();
  Uuid detachedGeneration_ = Uuid::random();
};

}  // namespace velkor
