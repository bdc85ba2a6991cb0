#pragma once
// The modal alerts of window groups as plain values: a message, an informative
// text, the buttons and at most one accessory (the window choice of saving or
// the group pop-up of restoring). The program draws them on the switcher's
// display; the answer is 1000 for the first button, 1001, 1002 for the next.
// Main thread; running one blocks until it is dismissed.
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The saving dialog's accessory: a name field and one checkbox per window.
struct GroupSelection {
  std::vector<std::string> labels;
  std::string name;
  std::vector<bool> checked;  // one per label; all on when made
  explicit GroupSelection(std::vector<std::string> l = {}) : labels(std::move(l)), checked(labels.size(), true) {}
  std::vector<size_t> selectedIndices() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < checked.size(); ++i)
      if (checked[i]) out.push_back(i);
    return out;
  }
  void clear() { checked.assign(labels.size(), false); }
};

// The restore dialog's pop-up of group names.
struct GroupChoice {
  std::vector<std::string> names;
  int selected = 0;
  std::optional<std::string> selectedTitle() const {
    if (selected < 0 || selected >= static_cast<int>(names.size())) return std::nullopt;
    return names[static_cast<size_t>(selected)];
  }
};

struct GroupAlert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // empty: one default "OK"
  std::optional<GroupSelection> selection;
  std::optional<GroupChoice> choice;
};

inline constexpr int alertFirstButton = 1000;
inline constexpr int alertSecondButton = 1001;
inline constexpr int alertThirdButton = 1002;

class WindowGroupDialogs {
 public:
  virtual ~WindowGroupDialogs() = default;
  // Shows the alert modally on the switcher's display; the accessory's state
  // is left as the user left it.
  virtual int runAlertOnSwitcherDisplay(GroupAlert& alert) = 0;
};

}  // namespace velkor
