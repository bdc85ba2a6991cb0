// Showing a file in the file manager over a real message bus (a private
// dbus-daemon): a file manager that offers org.freedesktop.FileManager1 gets
// ShowItems with the file's address; without one the folder is opened instead.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <chrono>
#include <thread>

#include "PrivateBusTest.h"
#include "foundation/ChildProcess.h"
#include "platform/dbus/FileManagerReveal.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScenario.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// The file manager's object: records each call and answers it.
class FakeFileManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls.push_back(message.member());
    if (message.member() == "ShowItems" && message.arguments().size() == 2)
      items = message.arguments().at(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
  std::vector<QString> calls;
  QStringList items;
};

class FileManagerRevealPeerTest : public PrivateBusTest {
 protected:
  // Runs the reveal on a worker while this thread serves the file manager.
  bool revealServed(FileManagerReveal& reveal, const std::string& path) {
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
      result = reveal.reveal(path);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(5ms);
    }
    worker.join();
    return result;
  }
};

// Its launcher records the folder reveals.
std::shared_ptr<SimDesktop> emptyDesktop(VirtualMainLoop& loop) {
  auto parsed = parseSimScenario(
      R"({"displays":[{"id":1,"identifier":"D1","bounds":[0,0,800,600],"spaces":[{"id":1,"type":0}]}]})");
  if (!parsed) throw std::runtime_error(parsed.error().describe());
  return SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                            [&loop](std::function<void()> work) { loop.post(std::move(work)); });
}

TEST_F(FileManagerRevealPeerTest, AFileManagerOnTheBusShowsTheFileSelected) {
  auto manager = QDBusConnection::connectToBus(QString::fromStdString(address_), "file-manager");
  ASSERT_TRUE(manager.registerService("org.freedesktop.FileManager1"));
  FakeFileManager object;
  ASSERT_TRUE(manager.registerVirtualObject("/org/freedesktop/FileManager1", &object));
  VirtualMainLoop loop;
  auto desktop = emptyDesktop(loop);
  FileManagerReveal reveal(*desktop, address_);

  EXPECT_TRUE(revealServed(reveal, "/home/me/My notes #1.txt"));
  EXPECT_EQ(object.calls, std::vector<QString>{"ShowItems"});
  EXPECT_EQ(object.items, QStringList{"file:///home/me/My%20notes%20%231.txt"});
  EXPECT_TRUE(desktop->launchRecords().empty()) << "the folder was opened as well";

  // The address is written as the desktop's own libraries write it, and
  // escapes every byte beyond ASCII under any locale the user runs.
  struct Case {
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"/home/me/Notes (1), draft.txt", "file:///home/me/Notes%20(1),%20draft.txt"},
      {"/home/me/me@host:22.txt", "file:///home/me/me@host:22.txt"},
      {"/home/me/Gr\xC3\xBC\xC3\x9F.txt", "file:///home/me/Gr%C3%BC%C3%9F.txt"},
      {"/home/me/\xD6zet.txt", "file:///home/me/%D6zet.txt"},
  };
  test::underEachCharacterLocale([&](const char*) {
    for (const auto& c : cases) {
      object.calls.clear();
      EXPECT_TRUE(revealServed(reveal, c.path)) << c.path;
      EXPECT_EQ(object.calls, std::vector<QString>{"ShowItems"}) << c.path;
      EXPECT_EQ(object.items.join(QChar(' ')).toStdString(), c.url) << c.path;
    }
  });
  EXPECT_TRUE(desktop->launchRecords().empty()) << "a folder was opened as well";
}

TEST_F(FileManagerRevealPeerTest, WithoutAFileManagerTheFolderIsOpened) {
  VirtualMainLoop loop;
  auto desktop = emptyDesktop(loop);
  FileManagerReveal reveal(*desktop, address_);
  EXPECT_TRUE(revealServed(reveal, "/etc/hostname"));
  ASSERT_EQ(desktop->launchRecords().size(), 1u);
  EXPECT_EQ(desktop->launchRecords().front().kind, SimLaunchRecord::Kind::reveal);
  EXPECT_EQ(desktop->launchRecords().front().target, "/etc/hostname");
  // Relative paths reach neither.
  EXPECT_FALSE(revealServed(reveal, "notes.txt"));
  EXPECT_EQ(desktop->launchRecords().size(), 1u);
}

}  // namespace
}  // namespace velkor
