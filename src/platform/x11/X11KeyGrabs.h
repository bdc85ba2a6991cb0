#pragma once
// The passive key grabs the input source holds at the X server, and which
// shortcuts need each. Several shortcuts can need the same grab: in us,fr the
// key US keyboards label A is "q" in the French group, so shortcuts on A and on
// Q are both grabbed on it. A grab is let go only when no held shortcut needs
// it any more; letting go of a shortcut's keys blindly would take another's.
#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <vector>

#include "platform/ShortcutGrab.h"

namespace velkor {

// One passive grab: a key with the exact modifier state (lock bits included).
struct KeyGrab {
  xcb_keycode_t key = 0;
  uint16_t state = 0;
  friend auto operator<=>(const KeyGrab&, const KeyGrab&) = default;
};

class X11KeyGrabs {
 public:
  bool holds(const GrabbedShortcut& shortcut) const;
  // Whether some held shortcut needs this grab: it is ours at the server.
  bool held(const KeyGrab& grab) const;
  // The shortcut is held on these grabs (taken at the server already). For a
  // shortcut held already they replace its grabs: gives those of the old
  // ones nothing needs now.
  std::vector<KeyGrab> add(const GrabbedShortcut& shortcut, std::vector<KeyGrab> grabs);
  // Forgets the shortcut; gives its grabs that no other held shortcut needs,
  // for the caller to let go at the server.
  std::vector<KeyGrab> remove(const GrabbedShortcut& shortcut);
  // Of these grabs (an attempt that failed or came too late), the ones no
  // held shortcut needs.
  std::vector<KeyGrab> unneeded(const std::vector<KeyGrab>& grabs) const;
  // Forgets every shortcut; gives every grab held, each once.
  std::vector<KeyGrab> clear();
  std::vector<GrabbedShortcut> shortcuts() const;

 private:
  struct Held {
    GrabbedShortcut shortcut;
    std::vector<KeyGrab> grabs;
  };
  bool needed(const KeyGrab& grab) const;
  std::vector<Held> held_;
};

}  // namespace velkor
