#include "platform/x11/X11KeyGrabs.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/InputEventSource.h"

namespace velkor {
namespace {

// In us,fr the keys US keyboards label Q (24) and A (38) are "a" and "q" in the
// French group, so Control+Alt+Q and Control+Alt+A are both held on both keys.
TEST(X11KeyGrabs, AKeyIsLetGoOnlyWhenNoHeldShortcutNeedsIt) {
  const GrabbedShortcut q{0x0C, eventflag::control | eventflag::command},
      a{0x00, eventflag::control | eventflag::command}, w{0x0D, eventflag::control | eventflag::command};
  const uint16_t state = 0x0C;  // Control and Mod1
  const std::vector<KeyGrab> both{{24, state}, {38, state}, {24, state | 0x02}, {38, state | 0x02}};
  struct Step {
    const char* name;
    enum { add, remove, unneeded, clear } what;
    GrabbedShortcut shortcut;
    std::vector<KeyGrab> grabs;     // added, or asked about
    std::vector<KeyGrab> released;  // what the step gives to let go
  };
  const Step steps[] = {
      {"Q is held", Step::add, q, both, {}},
      {"A is held on the same keys", Step::add, a, both, {}},
      {"W on a key of its own", Step::add, w, {{25, state}}, {}},
      {"a failed attempt on a shared key lets go of nothing held",
       Step::unneeded,
       {},
       {{24, state}, {26, state}},
       {{26, state}}},
      {"A removed: Q keeps both keys", Step::remove, a, {}, {}},
      {"A removed again: nothing", Step::remove, a, {}, {}},
      {"Q removed: both keys go", Step::remove, q, {}, both},
      {"Q held again on one key", Step::add, q, {{24, state}}, {}},
      {"Q held on its other key instead: the first one goes", Step::add, q, {{38, state}}, {{24, state}}},
      {"everything, each once", Step::clear, {}, {}, {{25, state}, {38, state}}},
  };
  X11KeyGrabs grabs;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<KeyGrab> released;
    switch (step.what) {
      case Step::add: released = grabs.add(step.shortcut, step.grabs); break;
      case Step::remove: released = grabs.remove(step.shortcut); break;
      case Step::unneeded: released = grabs.unneeded(step.grabs); break;
      case Step::clear: released = grabs.clear(); break;
    }
    EXPECT_EQ(released, step.released);
  }
  EXPECT_FALSE(grabs.holds(q));
}

}  // namespace
}  // namespace velkor
