#include "platform/dbus/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

#include "foundation/WebAddress.h"

namespace velkor {
namespace {

const char* const service = "org.freedesktop.FileManager1";

// Running now, or started by the bus on the first call.
bool offered(QDBusConnection& bus) {
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  QDBusReply<bool> registered = names->isServiceRegistered(QString::fromLatin1(service));
  if (registered.isValid() && registered.value()) return true;
  QDBusMessage list =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  QDBusReply<QStringList> activatable = bus.call(list, QDBus::Block, 1000);
  return activatable.isValid() && activatable.value().contains(QString::fromLatin1(service));
}

}  // namespace

bool FileManagerReveal::showItems(const std::string& fileUrl, const std::optional<std::string>& busAddress) {
  // A named connection is shared by name, so the name carries the address.
  QDBusConnection bus =
      busAddress ? QDBusConnection::connectToBus(QString::fromStdString(*busAddress),
                                                 QString::fromStdString("velkor-file-manager " + *busAddress))
                 : QDBusConnection::sessionBus();
  if (!bus.isConnected() || !offered(bus)) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/freedesktop/FileManager1"),
                                     QString::fromLatin1(service), QStringLiteral("ShowItems"));
  call << QStringList{QString::fromStdString(fileUrl)} << QString();
  // Starting a file manager takes a moment; a longer wait would hold up the loop.
  QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool FileManagerReveal::reveal(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (showItems(WebAddress::forLocalFile(path).text(), busAddress_)) return true;
  return launcher_.revealInFileBrowser(path).ok();
}

}  // namespace velkor
