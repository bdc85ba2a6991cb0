#pragma once
// The window menu and zoom item titles the zoom looks for, one pair per
// localisation. Titles compare whole, under canonical equivalence, without
// case or diacritic folding and without trimming.
#include <array>
#include <string_view>
#include <utility>

namespace velkor::WindowZoomTitles {

extern const std::array<std::pair<std::string_view, std::string_view>, 36> pairs;

// Some pair has this window menu title.
bool isWindowMenuTitle(std::string_view title);
// Some pair has exactly this window menu title and this zoom item title. A
// zoom title that begins with a right-to-left mark also matches without it:
// applications spell it both ways.
bool isZoomItemTitle(std::string_view menuTitle, std::string_view itemTitle);

}  // namespace velkor::WindowZoomTitles
