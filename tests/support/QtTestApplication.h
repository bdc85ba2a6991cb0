#pragma once
// The one QApplication of a test program, made by the first test that needs it.
#include <QApplication>

namespace velkor::test {

inline QApplication& qtApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // Run by hand rather than through ctest, tests still draw without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "velkor-tests";
  static char* argv[] = {arg0, nullptr};
  return *new QApplication(argc, argv);
}

}  // namespace velkor::test
