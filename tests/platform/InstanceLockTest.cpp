// The instance lock over a real folder and socket: one holder at a time, a
// request reaches the holder's handler, and a dead holder's leftovers are no
// obstacle.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// The requests a holder carried out, in order; each is answered as done.
struct CarriedOut {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> requests;

  void serve(InstanceLock& holder) {
    holder.serve([this](const std::string& request, InstanceLock::Reply reply) {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      arrived.notify_all();
      reply({});
    });
  }
  // Waits up to 5 s for `count` of them.
  std::vector<std::string> awaited(size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(5), [&] { return requests.size() >= count; });
    return requests;
  }
};

// A client of the socket in `folder` that speaks no protocol of ours.
int connectRaw(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : (::close(fd), -1);
}

TEST(InstanceLock, OneHolderServesTheRequestsOfLaterStarts) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto first = InstanceLock::acquire(folder, "instance-_1");
  ASSERT_TRUE(first) << first.error().detail;
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the owner's alone";

  auto second = InstanceLock::acquire(folder, "instance-_1");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, InstanceError::Kind::held);
  EXPECT_TRUE(InstanceLock::acquire(folder, "instance-_2")) << "another display has its own instance";

  CarriedOut carried;
  carried.serve(*first.value());
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_1", "show-switcher"));
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_1", "settings"));
  EXPECT_EQ(carried.awaited(2), (std::vector<std::string>{"show-switcher", "settings"}));
}

TEST(InstanceLock, ALeftoverSocketOrAnUnservedOneIsNoObstacle) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  {
    auto gone = InstanceLock::acquire(folder, "instance-_0");
    ASSERT_TRUE(gone);
  }
  // A holder that died without clean-up leaves its folder and socket file behind.
  {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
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

// The answer comes once the holder carried the request out, from whichever
// thread did: a request it could not carry out is told as failed, with why;
// one it dropped unanswered as not taken.
TEST(InstanceLock, TheAnswerSaysWhetherTheRequestWasCarriedOut) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto holder = InstanceLock::acquire(folder, "instance-_4");
  ASSERT_TRUE(holder) << holder.error().detail;
  std::mutex mutex;
  std::vector<std::thread> carriers;
  holder.value()->serve([&](const std::string& request, InstanceLock::Reply reply) {
    if (request == "dropped") return;
    std::lock_guard lock(mutex);
    carriers.emplace_back([request, reply = std::move(reply)] {
      reply(request == "settings" ? std::string() : "it could not show the\nwindow");
    });
  });
  EXPECT_TRUE(InstanceLock::send(folder, "instance-_4", "settings"));
  auto failed = InstanceLock::send(folder, "instance-_4", "show-switcher");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstanceError::Kind::failed);
  EXPECT_EQ(failed.error().detail, "it could not show the window");
  auto dropped = InstanceLock::send(folder, "instance-_4", "dropped");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, InstanceError::Kind::notAnswering);
  std::lock_guard lock(mutex);
  for (auto& carrier : carriers) carrier.join();
}

// A holder that is slow to carry a request out (stopped, or busy) has the
// asker told once that it waits, and the answer still counts when it comes.
TEST(InstanceLock, ASlowAnswerIsWaitedForAfterSayingSo) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto holder = InstanceLock::acquire(folder, "instance-_6");
  ASSERT_TRUE(holder) << holder.error().detail;
  std::mutex mutex;
  std::condition_variable taken;
  std::optional<InstanceLock::Reply> kept;
  holder.value()->serve([&](const std::string&, InstanceLock::Reply reply) {
    std::lock_guard lock(mutex);
    kept = std::move(reply);
    taken.notify_all();
  });
  int notices = 0;
  InstancePatience patience;
  patience.noticeAfter = std::chrono::milliseconds(0);
  patience.waiting = [&] {
    ++notices;
    // The holder goes on only now, after the asker said it waits.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(taken.wait_for(lock, std::chrono::seconds(5), [&] { return kept.has_value(); }));
    (*kept)({});
  };
  EXPECT_TRUE(InstanceLock::send(folder, "instance-_6", "settings", patience));
  EXPECT_EQ(notices, 1);

  // A prompt answer says nothing of waiting.
  notices = 0;
  holder.value().reset();
  auto prompt = InstanceLock::acquire(folder, "instance-_6");
  ASSERT_TRUE(prompt) << prompt.error().detail;
  CarriedOut carried;
  carried.serve(*prompt.value());
  patience.noticeAfter = std::chrono::milliseconds(5000);
  EXPECT_TRUE(InstanceLock::send(folder, "instance-_6", "show-switcher", patience));
  EXPECT_EQ(notices, 0);
}

// A later start gives up after its wait and says the request was not taken;
// a holder that was stopped meanwhile finds the request queued when it goes
// on, and must not carry it out after all.
TEST(InstanceLock, ARequestWhoseAskerGaveUpIsNotCarriedOut) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto holder = InstanceLock::acquire(folder, "instance-_5");
  ASSERT_TRUE(holder) << holder.error().detail;
  {
    // Queued before the holder serves, as while it was stopped.
    const int fd = connectRaw(folder + "/instance-_5.socket");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "settings\n", 9), 9);
    ::close(fd);
  }
  CarriedOut carried;
  carried.serve(*holder.value());
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_5", "show-switcher"));
  EXPECT_EQ(carried.awaited(1), (std::vector<std::string>{"show-switcher"}));
}

TEST(InstanceLock, ClientsThatSayNothingHoldNoOneUp) {
  TempFolder temp;
  const std::string folder = (temp.path / "Swivane").string();
  auto holder = InstanceLock::acquire(folder, "instance-_3");
  ASSERT_TRUE(holder) << holder.error().detail;
  CarriedOut carried;
  carried.serve(*holder.value());
  // More silent clients than are read at once: the oldest make room.
  std::vector<int> silent;
  for (size_t i = 0; i < InstanceLock::maxPendingRequests + 8; ++i) {
    const int fd = connectRaw(folder + "/instance-_3.socket");
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(InstanceLock::send(folder, "instance-_3", "settings"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the request waited its turn";
  EXPECT_EQ(carried.awaited(1), (std::vector<std::string>{"settings"}));
  for (int fd : silent) ::close(fd);
}

TEST(InstanceLock, DisplayNamesBecomeHarmlessFileNames) {
  EXPECT_EQ(InstanceLock::nameForDisplay(":0"), "instance-_0");
  // The screen number and the local transport name the same display.
  EXPECT_EQ(InstanceLock::nameForDisplay(":0.0"), "instance-_0");
  EXPECT_EQ(InstanceLock::nameForDisplay("unix:0"), "instance-_0");
  EXPECT_EQ(InstanceLock::nameForDisplay("host:10.0"), "instance-host_10");
  EXPECT_EQ(InstanceLock::nameForDisplay("../../x"), "instance-.._.._x");
}

}  // namespace
}  // namespace velkor
