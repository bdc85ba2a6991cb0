// The instance lock over a real folder and socket: one holder at a time, a
// request reaches the holder's handler, and a dead holder's leftovers are no
// obstacle.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/linux/InstanceLock.h"

namespace velkor {
namespace {

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-instance-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(InstanceLock, OneHolderServesTheRequestsOfLaterStarts) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto first = InstanceLock::acquire(folder, "instance-_1");
  ASSERT_TRUE(first) << first.error().detail;
  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the owner's alone";

  auto second = InstanceLock::acquire(folder, "instance-_1");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, InstanceError::Kind::held);
  EXPECT_TRUE(InstanceLock::acquire(folder, "instance-_2")) << "another display has its own instance";

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> requests;
  first.value()->serve([&](const std::string& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    arrived.notify_all();
  });
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_1", "show-switcher"));
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_1", "settings"));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return requests.size() == 2; }));
  EXPECT_EQ(requests, (std::vector<std::string>{"show-switcher", "settings"}));
}

TEST(InstanceLock, ALeftoverSocketOrAnUnservedOneIsNoObstacle) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  {
    auto gone = InstanceLock::acquire(folder, "instance-_0");
    ASSERT_TRUE(gone);
  }
  // A holder that died without clean-up leaves its socket file behind.
  {
    const std::string path = folder + "/instance-_0.socket";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(path));
  }
  auto stale = InstanceLock::acquire(folder, "instance-_0");
  ASSERT_TRUE(stale) << stale.error().detail;
  stale.value().reset();
  std::filesystem::path socket = std::filesystem::path(folder) / "instance-_0.socket";
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the holder removes its socket when it ends";

  auto none = InstanceLock::send(folder, "instance-_9", "settings");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, InstanceError::Kind::notAnswering);
}

TEST(InstanceLock, DisplayNamesBecomeHarmlessFileNames) {
  EXPECT_EQ(InstanceLock::nameForDisplay(":0"), "instance-_0");
  EXPECT_EQ(InstanceLock::nameForDisplay("host:10.0"), "instance-host_10.0");
  EXPECT_EQ(InstanceLock::nameForDisplay("../../x"), "instance-.._.._x");
}

}  // namespace
}  // namespace velkor
