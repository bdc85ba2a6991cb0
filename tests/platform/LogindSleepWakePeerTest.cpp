// logind's sleep signal over a real message bus (a private dbus-daemon): the
// source follows PrepareForSleep only from the owner of org.freedesktop.login1.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <chrono>
#include <thread>

#include "PrivateBusTest.h"
#include "foundation/ChildProcess.h"
#include "platform/dbus/LogindSleepWakeSource.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

class LogindSleepWakePeerTest : public PrivateBusTest {
 protected:
  // A peer on the bus; with `owner` it takes logind's name first.
  QDBusConnection peer(const QString& name, bool owner) {
    auto connection = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    EXPECT_TRUE(connection.isConnected());
    if (owner) EXPECT_TRUE(connection.registerService("org.freedesktop.login1"));
    return connection;
  }

  static void emitSleep(QDBusConnection& connection, bool sleeping) {
    auto message =
        QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    message << sleeping;
    EXPECT_TRUE(connection.send(message));
  }

  static void spin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(LogindSleepWakePeerTest, FollowsPrepareForSleepFromLogindOnly) {
  std::vector<bool> seen;
  LogindSleepWakeSource source(address_);
  ASSERT_TRUE(source.start([&](bool sleeping) { seen.push_back(sleeping); })) << source.problem();

  // Someone else on the bus cannot fake it, also while logind is there.
  auto logind = peer("logind", true);
  auto stranger = peer("stranger", false);
  emitSleep(stranger, true);
  spin([] { return false; }, 300ms);
  EXPECT_TRUE(seen.empty());

  emitSleep(logind, true);
  emitSleep(logind, false);
  spin([&] { return seen.size() == 2; }, 3000ms);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  source.stop();
  emitSleep(logind, true);
  spin([] { return false; }, 300ms);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(LogindSleepWakePeerTest, NoBusIsReportedNotHidden) {
  LogindSleepWakeSource source(std::string("unix:path=/nonexistent/bus"));
  EXPECT_FALSE(source.start([](bool) {}));
  EXPECT_NE(source.problem().find("system bus"), std::string::npos) << source.problem();
  EXPECT_TRUE(source.busAbsent());
}

}  // namespace
}  // namespace velkor
