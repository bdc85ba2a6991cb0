/*
 * Subscribes to logind's sleep signal and hands its Boolean to the handler given to start(). A
 * non-null receiver_ marks a live subscription, and stop() does nothing without one.
 * connectionName_ is empty on the shared system bus and otherwise names the connection that stop()
 * must look up and close.
 */
#include "platform/dbus/LogindSleepWakeSource.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>

#include <atomic>

namespace velkor {

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";
std::atomic<int> connectionCounter{0};
}  // namespace

struct LogindSleepWakeSource::Receiver : QObject {
  Q_OBJECT

 public:
  std::function<void(bool)> handler;

 public Q_SLOTS:
  void prepareForSleep(bool sleeping) {
    // Calling an empty std::function would throw, so a missing handler just drops the signal.
    if (handler) handler(sleeping);
  }
};

LogindSleepWakeSource::LogindSleepWakeSource(std::optional<std::string> busAddress)
    : busAddress_(std::move(busAddress)) {}

LogindSleepWakeSource::~LogindSleepWakeSource() { stop(); }

bool LogindSleepWakeSource::start(std::function<void(bool)> handler) {
  // Ends an earlier subscription while connectionName_ still holds the name it was made under.
  stop();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (busAddress_) {
    // Qt shares connections by name; the counter gives each start its own, such as
    // velkor-sleep-wake-1, so closing one leaves the others open.
    connectionName_ = "velkor-sleep-wake-" + std::to_string(++connectionCounter);
    bus = QDBusConnection::connectToBus(QString::fromStdString(*busAddress_), QString::fromStdString(connectionName_));
  }
  // Stays false when the bus answers but the signal can't be followed, which tells the two
  // failures apart.
  busAbsent_ = !bus.isConnected();
  if (!bus.isConnected()) {
    problem_ = "the system bus cannot be reached (" + bus.lastError().message().toStdString() + ")";
    return false;
  }
  auto receiver = std::make_unique<Receiver>();
  receiver->handler = std::move(handler);
  if (!bus.connect(kService, kPath, kInterface, kSignal, receiver.get(), SLOT(prepareForSleep(bool)))) {
    problem_ = "logind's sleep signal cannot be followed (" + bus.lastError().message().toStdString() + ")";
    return false;
  }
  receiver_ = std::move(receiver);
  problem_.clear();
  return true;
}

void LogindSleepWakeSource::stop() {
  if (!receiver_) return;
  QDBusConnection bus =
      connectionName_.empty() ? QDBusConnection::systemBus() : QDBusConnection(QString::fromStdString(connectionName_));
  // Disconnecting needs the receiver's pointer, so this comes before the reset.
  bus.disconnect(kService, kPath, kInterface, kSignal, receiver_.get(), SLOT(prepareForSleep(bool)));
  receiver_.reset();
  if (!connectionName_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
  connectionName_.clear();
}

}  // namespace velkor

#include "LogindSleepWakeSource.moc"
