// The signed Firefox origin record: written by the browser host, read back by
// the application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/FirefoxExtensionOrigin.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
namespace Origin = FirefoxExtensionOrigin;

const std::string origin = "moz-extension://0e3f7a5c-1b2d-4c6e-8f90-a1b2c3d4e5f6/";

// Works on a record path inside a temporary folder, with a 32-byte secret shared by the signing
// and loading steps.
struct Record : ::testing::Test {
  TempFolder root;
  std::string path = root.path() + "/BrowserFirefoxOrigin.json";
  std::vector<uint8_t> secret = std::vector<uint8_t>(32, 7);
  void write(const std::string& text, mode_t mode = 0600) {
    ::unlink(path.c_str());
    // The old file is gone by now, so O_EXCL ensures a new one is created. The umask may cut the
    // mode given here, hence the fchmod that follows.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ::write(fd, text.data(), text.size());
    ::fchmod(fd, mode);
    ::close(fd);
  }
};

TEST_F(Record, SavedRecordLoadsWithItsSecretOnly) {
  ASSERT_TRUE(Origin::save(origin, secret, path).ok());
  ASSERT_TRUE(Origin::save(origin, secret, path).ok());  // replaces
  EXPECT_EQ(Origin::load(path, secret), origin + "connect.html");
  // A secret of the right length but other bytes fails the signature check; one of 31 bytes is
  // refused as well.
  EXPECT_FALSE(Origin::load(path, std::vector<uint8_t>(32, 8)));
  EXPECT_FALSE(Origin::load(path, std::vector<uint8_t>(31, 7)));
  // Saving must leave no temporary file behind. rfind from position 0 matches only at the start of
  // the name, so npos means the prefix is absent.
  for (auto& entry : std::filesystem::directory_iterator(root.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".firefox-origin-", 0), std::string::npos);
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Only the owner may read or write the record, also after it has been replaced.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Record, OriginForm) {
  EXPECT_TRUE(Origin::connectionURL(origin));
  EXPECT_FALSE(Origin::connectionURL("moz-extension://0E3F7A5C-1B2D-4C6E-8F90-A1B2C3D4E5F6/"));
  EXPECT_FALSE(Origin::connectionURL(origin.substr(0, origin.size() - 1)));
  EXPECT_FALSE(Origin::connectionURL("chrome-extension://0e3f7a5c-1b2d-4c6e-8f90-a1b2c3d4e5f6/"));
  // A wrong scheme and a 33-byte secret give the same error, and the check after them shows that
  // neither call created a file.
  EXPECT_EQ(Origin::save("chrome-extension://x/", secret, path).error(), Origin::SaveError::invalidFileName);
  EXPECT_EQ(Origin::save(origin, std::vector<uint8_t>(33, 1), path).error(), Origin::SaveError::invalidFileName);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Record, RefusedRecords) {
  const std::string mac = *Origin::mac(origin, secret);
  std::string upper = mac;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Starts from a validly signed record and adds members or replaces existing ones, so each case
  // differs in just that member.
  auto record = [&](Json extra) {
    Json r = {{"origin", origin}, {"mac", mac}};
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r.dump();
  };
  // Unknown members are tolerated while they are strings; the number and the boolean below make
  // the record invalid.
  write(record({{"note", "fine"}}));
  EXPECT_TRUE(Origin::load(path, secret));
  for (const std::string& text : {record({{"mac", upper}}), record({{"mac", mac.substr(1)}}),
                                  record({{"mac", mac + "0"}}), record({{"n", 1}}), record({{"b", true}})}) {
    write(text);
    EXPECT_FALSE(Origin::load(path, secret)) << text;
  }
  write(record(Json::object()), 0644);
  EXPECT_FALSE(Origin::load(path, secret));
  // Exactly 1,024 bytes is read; one more is not.
  std::string base = record({{"pad", ""}});
  // base already counts an empty pad member, so adding 1024 minus its size in letters gives
  // exactly 1,024 bytes.
  write(record({{"pad", std::string(1024 - base.size(), 'p')}}));
  EXPECT_TRUE(Origin::load(path, secret));
  write(record({{"pad", std::string(1025 - base.size(), 'p')}}));
  EXPECT_FALSE(Origin::load(path, secret));
  std::string target = root.path() + "/real.json";
  ASSERT_TRUE(Origin::save(origin, secret, target).ok());
  ::unlink(path.c_str());
  ::symlink(target.c_str(), path.c_str());
  // The target is a properly saved record, so the symbolic link itself is the reason for the
  // refusal.
  EXPECT_FALSE(Origin::load(path, secret));
}

}  // namespace
}  // namespace velkor
