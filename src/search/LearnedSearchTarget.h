#pragma once
// What a finished search led to: the window row as it was when the session
// ended, or a browser tab.
#include <variant>

#include "model/WindowItem.h"
#include "search/BrowserBridgeSelection.h"
#include "search/SearchChoiceHistory.h"

namespace velkor {

using LearnedSearchTarget = std::variant<WindowItem, BrowserBridgeSelection>;

// The switcher keeps the choices of this many queries.
inline constexpr int kLearnedSearchChoiceLimit = 64;

}  // namespace velkor
