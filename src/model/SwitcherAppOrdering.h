#pragma once
// The switcher order of applications, as a pure function of every input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/RecentApplicationKey.h"
#include "model/SwitcherAppOrder.h"

namespace velkor::SwitcherAppOrdering {

// A permutation of 0..n-1. "alphabetical" and "dock" pick those orders; every
// other string (also a different letter case) gives the recent order. Pinned
// applications lead in every order, except that the recent order puts the
// frontmost application before them. Names are compared with `locale`'s
// Finder-style order, except in the recent order (plain composed code points).
std::vector<size_t> indices(const std::vector<SwitcherAppOrder>& records, const std::vector<std::string>& pinned,
                            const std::vector<RecentApplicationKey>& recent, const std::string& sortOrder,
                            const std::vector<std::string>& dock, std::string_view locale = {});

}  // namespace velkor::SwitcherAppOrdering
