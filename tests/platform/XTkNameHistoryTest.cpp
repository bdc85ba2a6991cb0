// The names a Tk interpreter had stay with it while it is registered, so that
// a main window made under an earlier name still speaks for its program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/XTkNameHistory.h"

namespace velkor {
namespace {

using Registry = std::vector<XPropertyValues::TkInterpreter>;

TEST(XTkNameHistoryTest, AnInterpreterKeepsItsEarlierNamesWhileItIsRegistered) {
  XTkNameHistory history;
  EXPECT_EQ(history.update({{0x400001, "studio.tcl"}, {0x600001, "other"}}),
            (Registry{{0x400001, "studio.tcl"}, {0x600001, "other"}}));
  EXPECT_EQ(history.update({{0x400001, "first"}, {0x600001, "other"}}),
            (Registry{{0x400001, "first"}, {0x600001, "other"}, {0x400001, "studio.tcl"}}));
  // Back to a name it had: once each.
  EXPECT_EQ(history.update({{0x400001, "studio.tcl"}, {0x600001, "other"}}),
            (Registry{{0x400001, "studio.tcl"}, {0x600001, "other"}, {0x400001, "first"}}));
  // Its program ended: another one that gets the window number starts afresh.
  EXPECT_EQ(history.update({{0x600001, "other"}}), (Registry{{0x600001, "other"}}));
  EXPECT_EQ(history.update({{0x400001, "new"}, {0x600001, "other"}}),
            (Registry{{0x400001, "new"}, {0x600001, "other"}}));
}

TEST(XTkNameHistoryTest, AMainWindowMadeBetweenTwoRenamesSpeaksForItsProgram) {
  constexpr uint32_t mask = 0x1fffff;
  const XWindowInfo palette = [] {
    XWindowInfo w;
    w.window = 0x400004;
    w.classInstance = "palette";
    w.className = "Palette";
    return w;
  }();
  XWindowInfo main = palette;
  main.window = 0x400006;
  main.classInstance = "first";
  main.className = "Studio.tcl";
  const XWindowInfo* windows[] = {&palette, &main};
  XTkNameHistory history;
  history.update({{0x400001, "first"}});
  const Registry now = history.update({{0x400001, "second"}});
  EXPECT_EQ(XApplicationNaming::speaker(windows, nullptr, {}, now, mask), &main);
}

}  // namespace
}  // namespace velkor
