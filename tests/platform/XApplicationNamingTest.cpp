// Which of a Tk program's windows names it, from what the root's interpreter
// registry tells; the X11 workspace test shows the same with real programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/XApplicationNaming.h"

namespace velkor {
namespace {

XWindowInfo tkWindow(xcb_window_t id, std::string instance, std::string className) {
  XWindowInfo w;
  w.window = id;
  w.classInstance = std::move(instance);
  w.className = std::move(className);
  return w;
}

TEST(XApplicationNamingTest, ATkMainWindowIsKnownByAnInterpreterOfItsOwnClient) {
  constexpr uint32_t mask = 0x1fffff;  // Xvfb's: 0x200000 and up tell the client
  const std::vector<std::string> python = {"python3", "-c"};
  // The secondary window is named like an interpreter of another client.
  const XWindowInfo palette = tkWindow(0x400004, "organizer", "Palette");
  const XWindowInfo main = tkWindow(0x400006, "journal #2", "Journal");
  const XWindowInfo* windows[] = {&palette, &main};
  struct Case {
    const char* name;
    std::vector<XPropertyValues::TkInterpreter> registry;
    const XWindowInfo* expected;
  };
  const Case cases[] = {
      {"its interpreter listed", {{0x600001, "organizer"}, {0x400001, "journal #2"}, {0x200001, "journal"}}, &main},
      {"only another client's interpreter has the instance", {{0x600001, "organizer"}}, &palette},
      {"no registry: the lowest number of equals", {}, &palette},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XApplicationNaming::speaker(windows, nullptr, python, c.registry, mask), c.expected);
  }
}

}  // namespace
}  // namespace velkor
