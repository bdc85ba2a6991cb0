#pragma once
// A locale's character classes for part of a test, as a user running the
// program under that locale gives them to it: Qt's start sets the process's
// locale from the environment. The locales are made in the build folder
// (tests/CMakeLists.txt), so the machine need not have them.
#include <clocale>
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

}  // namespace velkor::test
