#pragma once
// A locale's character classes for part of a test, as a user running the
// program under that locale gives them to it: Qt's start sets the process's
// locale from the environment. The locales are made in the build folder
// (tests/CMakeLists.txt), so the machine need not have them.
#include <gtest/gtest.h>

#include <clocale>
#include <initializer_list>
#include <optional>
#include <string>

#include "support/ScopedEnvironment.h"

namespace velkor::test {

class ScopedCharacterLocale {
 public:
  // `name` as LC_CTYPE takes it: "tr_TR.UTF-8" or "tr_TR.ISO-8859-9".
  explicit ScopedCharacterLocale(const char* name) {
    const char* now = std::setlocale(LC_CTYPE, nullptr);
    saved_ = now ? now : "C";
    environment_.set("LOCPATH", VELKOR_BINARY_DIR "/locales");
    active_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ScopedCharacterLocale(const ScopedCharacterLocale&) = delete;
  ScopedCharacterLocale& operator=(const ScopedCharacterLocale&) = delete;
  // The locale goes back before LOCPATH does.
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

  // False when the build could not make the locale.
  bool active() const { return active_; }

 private:
  ScopedEnvironment environment_;
  std::string saved_;
  bool active_ = false;
};

// Runs `steps(locale)` under the test's own locale ("") and under each
// Turkish one, which lowers "I" to a dotless i, or leaves it as it is and
// makes "i" a byte that is no UTF-8. False, and the test marked skipped, when
// the build could not make one; false too once a step failed fatally, so the
// caller returns as the test would have from its own loop.
template <class Steps>
bool underEachCharacterLocale(Steps&& steps,
                              std::initializer_list<const char*> locales = {"", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
  for (const char* locale : locales) {
    SCOPED_TRACE(std::string("under ") + (*locale ? locale : "the test's locale"));
    std::optional<ScopedCharacterLocale> under;
    if (*locale && !under.emplace(locale).active()) {
      [locale] { GTEST_SKIP() << "the build made no " << locale; }();
      return false;
    }
    steps(locale);
    if (::testing::Test::HasFatalFailure()) return false;
  }
  return true;
}

}  // namespace velkor::test
