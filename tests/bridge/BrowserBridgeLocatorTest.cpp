// The locator record: publishing, live and dead publishers (the full identity
// decides, not the process number), damaged and foreign records, readers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "foundation/ChildProcess.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
using LocatorE = BrowserBridgeLocatorError;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(c));
  return s;
}

struct Locator : ::testing::Test {
  ProcKernelProcessInfo kernel;
  TempFolder root;
  std::string locatorDir = root.make("locator");
  TempFolder sockets;
  std::string socketRoot = sockets.path();
  ProcessIdentity self = *ProcessIdentityResolver::identity(kernel, ::getpid(), std::nullopt);
  std::unique_ptr<BrowserBridgeLocalSocket> listener;

  std::unique_ptr<BrowserBridgeLocator> open() {
    auto made = BrowserBridgeLocator::open(locatorDir, socketRoot, self.executable, kernel);
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::move(*made) : nullptr;
  }
  BrowserBridgeEndpoint endpoint() {
    if (!listener) {
      std::string folder = socketRoot + "/vkb-" + lower(Uuid::random().text());
      ::mkdir(folder.c_str(), 0700);
      auto made = BrowserBridgeLocalSocket::create(folder);
      listener = std::move(made.value());
    }
    return {listener->path(), self};
  }
  std::string recordPath() const { return locatorDir + "/BrowserBridge.json"; }
  void writeRecord(const std::string& text, mode_t mode = 0600) {
    ::unlink(recordPath().c_str());
    int fd = ::open(recordPath().c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::fchmod(fd, mode);
    ::close(fd);
  }
  std::string recordFor(ProcessIdentity server) {
    return BrowserBridgeLocatorRecord{1, endpoint().path, server}.encode();
  }
};

TEST_F(Locator, PublishesOneOwnerOnlyRecordAndReadsItBack) {
  auto locator = open();
  ASSERT_TRUE(locator->publish(endpoint()).ok());
  struct stat info {};
  ASSERT_EQ(::lstat(recordPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  size_t files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(locatorDir)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left
  auto read = open()->read();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, endpoint());
  EXPECT_EQ(locator->publish(endpoint()).error(), LocatorE::invalid);  // once only
  // A second server of the same program while this one lives.
  EXPECT_EQ(open()->publish(endpoint()).error(), LocatorE::inUse);
  locator->removePublished();
  EXPECT_NE(::access(recordPath().c_str(), F_OK), 0);
}

TEST_F(Locator, DeadOrReusedPublisherIsStaleAndReplaced) {
  // Our own number with another start time: the number is live, but it is not
  // the process that published. A check of the number alone would block here.
  ProcessIdentity reused = self;
  reused.startSeconds -= 100;
  writeRecord(recordFor(reused));
  EXPECT_EQ(open()->read().error(), LocatorE::invalid);
  auto locator = open();
  EXPECT_TRUE(locator->publish(endpoint()).ok());
  EXPECT_TRUE(open()->read().ok());
}

TEST_F(Locator, DamagedOrLiveForeignRecordsBlockPublishingUntilRemoved) {
  // Another copy of the program that still runs (a build at another path):
  // a live process of another executable.
  SpawnOptions options;
  options.argv = {"sleep", "30"};
  auto other = ChildProcess::spawn(options);
  ASSERT_TRUE(other);
  auto foreign = ProcessIdentityResolver::identity(kernel, other->pid(), std::nullopt);
  ASSERT_TRUE(foreign);
  const std::pair<std::string, mode_t> blocking[] = {
      {std::string(4097, ' '), 0600}, {"", 0600}, {recordFor(self), 0644}, {"not json", 0600},
      {recordFor(*foreign), 0600},
  };
  for (const auto& [text, mode] : blocking) {
    writeRecord(text, mode);
    EXPECT_EQ(open()->read().error(), LocatorE::invalid) << text.substr(0, 40);
    EXPECT_EQ(open()->publish(endpoint()).error(), LocatorE::invalid) << text.substr(0, 40);
    EXPECT_EQ(::access(recordPath().c_str(), F_OK), 0);
  }
}

TEST_F(Locator, AForeignRecordWhosePublisherIsGoneIsStale) {
  // A copy at another path, or an older install, that was killed: nothing
  // serves its record, so it is no obstacle.
  SpawnOptions options;
  options.argv = {"sleep", "30"};
  auto other = ChildProcess::spawn(options);
  ASSERT_TRUE(other);
  auto foreign = ProcessIdentityResolver::identity(kernel, other->pid(), std::nullopt);
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(other->kill());
  writeRecord(recordFor(*foreign));
  EXPECT_EQ(open()->read().error(), LocatorE::invalid);
  auto locator = open();
  EXPECT_TRUE(locator->publish(endpoint()).ok());
  EXPECT_TRUE(open()->read().ok());

  // The same for the sweep at start, whoever the reader expects.
  locator->removePublished();
  writeRecord(recordFor(*foreign));
  EXPECT_TRUE(open()->removeDeadRecord().ok());
  EXPECT_NE(::access(recordPath().c_str(), F_OK), 0);
  writeRecord(recordFor(self));
  EXPECT_EQ(open()->removeDeadRecord().error(), LocatorE::inUse) << "a live publisher keeps its record";
}

TEST_F(Locator, DamagedRecordProvablyOursIsRemoved) {
  // Our user and our program, but version 2: ours, so it may go.
  Json record = Json::parse(recordFor(self));
  record["version"] = 2;
  writeRecord(record.dump());
  EXPECT_EQ(open()->read().error(), LocatorE::invalid);
  EXPECT_TRUE(open()->publish(endpoint()).ok());
}

TEST_F(Locator, RecordFieldTypes) {
  Json good = Json::parse(recordFor(self));
  EXPECT_TRUE(BrowserBridgeLocatorRecord::decode(good.dump()));
  for (auto [key, value] : std::initializer_list<std::pair<const char*, Json>>{{"pid", Json("1")},
                                                                               {"pid", Json(1.5)},
                                                                               {"uid", Json(-1)},
                                                                               {"pid", Json(int64_t{1} << 33)},
                                                                               {"startSeconds", Json(true)}}) {
    Json bad = good;
    bad[key] = value;
    EXPECT_FALSE(BrowserBridgeLocatorRecord::decode(bad.dump())) << key;
  }
  Json missing = good;
  missing.erase("executable");
  EXPECT_FALSE(BrowserBridgeLocatorRecord::decode(missing.dump()));
}

TEST_F(Locator, SocketPathForm) {
  auto locator = BrowserBridgeLocator::open(locatorDir, "/tmp", self.executable, kernel);
  ASSERT_TRUE(locator.ok());
  const std::string id = "0e3f7a5c-1b2d-4c6e-8f90-a1b2c3d4e5f6";
  EXPECT_TRUE((*locator)->validPath("/tmp/vkb-" + id + "/bridge-" + id + ".sock", false));
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE((*locator)->validPath("/tmp/vkb-" + upper + "/bridge-" + id + ".sock", false));
  EXPECT_FALSE((*locator)->validPath("/tmp//vkb-" + id + "/bridge-" + id + ".sock", false));
  EXPECT_FALSE((*locator)->validPath("/private/tmp/vkb-" + id + "/bridge-" + id + ".sock", false));
  EXPECT_FALSE((*locator)->validPath("/tmp/vkb-nope/bridge-" + id + ".sock", false));
  EXPECT_FALSE((*locator)->validPath("/tmp/vkb-" + id + "/bridge-" + id + ".sock", true));  // no such socket
}

TEST_F(Locator, FolderChecksAndForeignReplacement) {
  EXPECT_EQ(BrowserBridgeLocator::open(root.make("open", 0755), socketRoot, self.executable, kernel).error(),
            LocatorE::invalid);
  std::string link = root.path() + "/link";
  ::symlink(locatorDir.c_str(), link.c_str());
  EXPECT_EQ(BrowserBridgeLocator::open(link, socketRoot, self.executable, kernel).error(), LocatorE::unavailable);
  EXPECT_EQ(BrowserBridgeLocator::open(locatorDir, socketRoot, "relative", kernel).error(), LocatorE::invalid);
  auto locator = open();
  ASSERT_TRUE(locator->publish(endpoint()).ok());
  // Another server's file in its place; the old file stays linked elsewhere so
  // the file system cannot hand its inode number to the new one.
  ASSERT_EQ(::link(recordPath().c_str(), (root.path() + "/kept").c_str()), 0);
  writeRecord(recordFor(self));
  locator->removePublished();
  EXPECT_EQ(::access(recordPath().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace velkor
