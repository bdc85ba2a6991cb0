#pragma once
// The desktop chooser's alert in Qt: the message, the informative text, a
// pop-up of desktops and the two buttons, modal, centred on the switcher's
// display. Main thread.
#include <cstdint>
#include <optional>

#include "activation/SpaceMoves.h"
#include "platform/Screens.h"

namespace velkor {

// The chosen item's Space when the first button was pressed; none otherwise.
// `screen` is the switcher's display (none: where Qt puts dialogs).
std::optional<uint64_t> runQtSpaceChooser(const SpaceChooserAlert& alert, const std::optional<Screen>& screen);

}  // namespace velkor
