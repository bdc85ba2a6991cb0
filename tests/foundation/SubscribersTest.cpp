// A callback several parts hear: none can drop another's by adding its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Subscribers.h"

namespace velkor {
namespace {

TEST(SubscribersTest, EveryPartHearsInTheOrderItWasAdded) {
  Subscribers<bool> activeChanged;
  std::vector<std::string> heard;
  activeChanged.add([&](bool active) { heard.push_back(std::string("actions ") + (active ? "on" : "off")); });
  activeChanged.add([&](bool active) { heard.push_back(std::string("grab ") + (active ? "on" : "off")); });
  activeChanged.add(nullptr);  // an empty callback is not kept
  activeChanged.add([&](bool active) { heard.push_back(std::string("trim ") + (active ? "on" : "off")); });
  activeChanged(false);
  EXPECT_EQ(heard, (std::vector<std::string>{"actions off", "grab off", "trim off"}));
}

TEST(SubscribersTest, OneAddedWhileTheyAreToldHearsTheNextTime) {
  Subscribers<> changed;
  int first = 0, late = 0;
  changed.add([&] {
    ++first;
    // Many additions, so that storage that moved would show.
    for (int i = 0; i < 64; ++i) changed.add([&] { ++late; });
  });
  changed();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(late, 0);
  changed();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(late, 64);
  EXPECT_FALSE(changed.empty());
}

}  // namespace
}  // namespace velkor
