#pragma once
// The one QApplication of a test program, made by the first test that needs it.
#include <QApplication>

namespace velkor::test {

inline QApplication& qtApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char arg0[] = "velkor-tests";
  static char* argv[] = {arg0, nullptr};
  return *new QApplication(argc, argv);
}

}  // namespace velkor::test
