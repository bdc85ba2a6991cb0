#pragma once
// Which rows stand for windows on another desktop: the one reading behind the
// switcher panel's, the sidebar's, the status menu's and velkorctl's marks.
#include <vector>

#include "model/WindowItem.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor::OtherDesktopRows {

// Sets `otherDesktop` on each row whose window lives only on desktops not
// shown (a window on every desktop lives on a shown one), reading the
// desktops of all the rows' windows in one exchange. Rows without a window
// number or with a cold candidate are left alone; rows whose desktops are
// unknown stay unmarked, and so do all of them when the shown desktops are
// unreadable or change during the read. Null entries are skipped.
void mark(const SpaceMembershipReader& reader, const std::vector<WindowItem*>& rows);
void mark(const SpaceMembershipReader& reader, std::vector<WindowItem>& rows);

}  // namespace velkor::OtherDesktopRows
