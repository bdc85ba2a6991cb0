#include "settings/ShortcutDescription.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/InputEventSource.h"
#include "settings/ShortcutKey.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

// A shortcut is told by its keys whatever locale the program runs under: a
// Turkish one leaves "i" as it is, or makes it a byte that is no UTF-8.
TEST(ShortcutDescription, AShortcutIsToldByItsKeysUnderAnyLocale) {
  const GrabbedShortcut altI{ShortcutKey::codes().at("i"), eventflag::command};
  const GrabbedShortcut controlShiftTab{ShortcutKey::codes().at("tab"), eventflag::control | eventflag::shift};
  for (const char* locale : {"", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
    SCOPED_TRACE(std::string("under ") + (*locale ? locale : "the test's locale"));
    std::optional<test::ScopedCharacterLocale> under;
    if (*locale && !under.emplace(locale).active()) GTEST_SKIP() << "the build made no " << locale;
    EXPECT_EQ(describeShortcut(altI), "Alt+I");
    EXPECT_EQ(describeShortcut(controlShiftTab), "Ctrl+Shift+Tab");
  }
}

}  // namespace
}  // namespace velkor
