// The listener: folder checks, the socket path limit, peers of the same user,
// and removal only of the very socket it bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
using E = BrowserBridgeWireError;

TEST(BrowserBridgeLocalSocket, FolderMustBeOwnerOnlyAndReal) {
  TempFolder root;
  EXPECT_EQ(BrowserBridgeLocalSocket::create(root.make("g", 0750)).error(), E::invalid);
  EXPECT_EQ(BrowserBridgeLocalSocket::create(root.make("o", 0701)).error(), E::invalid);
  std::string good = root.make("ok", 0700);
  std::string link = root.path() + "/link";
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  EXPECT_EQ(BrowserBridgeLocalSocket::create(link).error(), E::invalid);
  auto a = BrowserBridgeLocalSocket::create(good);
  auto b = BrowserBridgeLocalSocket::create(good);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE((*a)->path(), (*b)->path());
  struct stat info {};
  ASSERT_EQ(::lstat((*a)->path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ((*a)->path().size(), good.size() + 1 + 48);
}

TEST(BrowserBridgeLocalSocket, PathLimitOfSockaddrUn) {
  EXPECT_TRUE(BrowserBridgeLocalSocket::address("/" + std::string(106, 'a')).ok());  // 107 bytes
  EXPECT_EQ(BrowserBridgeLocalSocket::address("/" + std::string(107, 'a')).error(), E::invalid);
  EXPECT_EQ(BrowserBridgeLocalSocket::address("").error(), E::invalid);
  EXPECT_EQ(BrowserBridgeLocalSocket::address(std::string("/a\0b", 4)).error(), E::invalid);
}

TEST(BrowserBridgeLocalSocket, AcceptsPreparedConnectionsOfTheSameUser) {
  TempFolder root;
  auto listener = BrowserBridgeLocalSocket::create(root.make("s"));
  ASSERT_TRUE(listener.ok());
  auto start = BrowserBridgeWire::uptime();
  EXPECT_EQ((*listener)->accept(0.2).error(), E::timeout);
  EXPECT_GE(BrowserBridgeWire::uptime() - start, 0.19);
  auto client = BrowserBridgeLocalSocket::connect((*listener)->path(), 1.0);
  ASSERT_TRUE(client.ok());
  auto accepted = (*listener)->accept(1.0);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->peer.pid, ::getpid());
  EXPECT_EQ(accepted->peer.uid, ::getuid());
  EXPECT_TRUE(::fcntl(accepted->fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(accepted->fd, F_GETFD) & FD_CLOEXEC);
  ::close(accepted->fd);
  ::close(*client);
  (*listener)->shutdown();
  (*listener)->shutdown();
  EXPECT_EQ((*listener)->accept(0.5).error(), E::invalid);
  EXPECT_NE(::access((*listener)->path().c_str(), F_OK), 0);
}

TEST(BrowserBridgeLocalSocket, ReplacedSocketFileIsLeftAlone) {
  TempFolder root;
  std::string folder = root.make("s");
  auto listener = BrowserBridgeLocalSocket::create(folder);
  ASSERT_TRUE(listener.ok());
  const std::string path = (*listener)->path();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto other = BrowserBridgeLocalSocket::create(folder);  // someone else's socket
  ASSERT_TRUE(other.ok());
  ASSERT_EQ(::rename((*other)->path().c_str(), path.c_str()), 0);
  (*listener)->shutdown();
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace velkor
