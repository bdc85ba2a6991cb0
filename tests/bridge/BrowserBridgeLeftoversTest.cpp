// What a killed run left of its sockets, over a real folder and real sockets:
// which socket folders the next start removes and which it leaves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bridge/BrowserBridgeLeftovers.h"
#include "bridge/BrowserBridgeLocalSocket.h"
#include "foundation/Text.h"
#include "foundation/UniqueFd.h"
#include "foundation/Uuid.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
namespace L = BrowserBridgeLeftovers;

std::string uuid() { return Text::asciiLowercase(Uuid::random().text()); }

// A socket bound at `path`; listening when asked.
UniqueFd boundSocket(const std::string& path, bool listening) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  if (listening) EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

struct Leftover {
  const char* what;
  bool removed;
  // Makes the folder's content; what it returns stays open while the sweep runs.
  std::function<UniqueFd(const std::string& folder)> make;
};

TEST(BrowserBridgeLeftovers, OnlyFoldersNoOneServesAnyMoreAreRemoved) {
  const Leftover cases[] = {
      {"a killed server's socket", true,
       [](const std::string& folder) {
         boundSocket(folder + "/bridge-" + uuid() + ".sock", true);  // closed: no one listens
         return UniqueFd();
       }},
      {"a server that still listens (an earlier build's, holding no lock)", false,
       [](const std::string& folder) { return boundSocket(folder + "/bridge-" + uuid() + ".sock", true); }},
      {"a running server's folder, held", false,
       [](const std::string& folder) {
         boundSocket(folder + "/bridge-" + uuid() + ".sock", false);  // bound, not yet listening
         return L::holdSocketFolder(folder);
       }},
      {"a folder with a file that is not a socket of ours", false,
       [](const std::string& folder) {
         std::ofstream(folder + "/notes.txt") << "mine";
         return UniqueFd();
       }},
      {"an empty folder just made", false, [](const std::string&) { return UniqueFd(); }},
  };
  TempFolder root;
  for (const auto& leftover : cases) {
    SCOPED_TRACE(leftover.what);
    const std::string folder = root.make("vkb-" + uuid());
    UniqueFd kept = leftover.make(folder);
    L::removeDeadSocketFolders(root.path());
    EXPECT_EQ(!std::filesystem::exists(folder), leftover.removed);
    std::filesystem::remove_all(folder);
  }

  // Not ours to judge: open to others, a link, another name.
  const std::string open = root.make("vkb-" + uuid(), 0755);
  boundSocket(open + "/bridge-" + uuid() + ".sock", true);
  const std::string target = root.make("vkb-" + uuid());
  boundSocket(target + "/bridge-" + uuid() + ".sock", true);
  const std::string link = root.path() + "/vkb-" + uuid();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string other = root.make("vkb-not-a-uuid");
  boundSocket(other + "/bridge-" + uuid() + ".sock", true);
  EXPECT_EQ(L::removeDeadSocketFolders(root.path()), 1u) << "only the linked-to folder itself";
  EXPECT_TRUE(std::filesystem::exists(open));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace velkor
