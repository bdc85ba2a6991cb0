#pragma once
// A menu the panel shows for a row, as plain data: its items, and what the
// menu tells while it lives. Whoever fills it acts on the choice; the panel's
// toolkit layer only shows it (`buildQtPanelMenu` in panel/qt).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velkor {

struct PanelMenuItem {
  std::string title;  // shown exactly as it is: no character marks a mnemonic
  bool enabled = true;
};

struct PanelMenu {
  std::vector<PanelMenuItem> items;
  // The item the user chose, by its place in `items`.
  std::function<void(size_t index)> chosen;
  // As the menu shows.
  std::function<void()> opened;
  // Once, after the menu has gone (hidden, or deleted with its button) and
  // after the choice it made, if any.
  std::function<void()> closed;
};

}  // namespace velkor
