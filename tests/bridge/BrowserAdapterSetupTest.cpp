// Pairing records and native-messaging manifests in the Linux per-user folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "foundation/Files.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

// Thirty-two letters from a to p, the form register_ takes for Chrome. Swapping just the last
// letter for q is enough to get invalidID further down.
const std::string chromeID = "abcdefghijklmnopabcdefghijklmnop";

// Gives each test its own temporary home and bin folders. Members are initialised in declaration
// order, so root has to stay first and home has to come before data, which is built from it.
struct Setup : ::testing::Test {
  TempFolder root;
  std::string home = root.make("home");
  std::string data = home + "/.local/share/Swivane";
  std::string bin = root.make("bin");
  // Each of the 32 bytes is 0x5a, so the key that register_ returns is easy to predict: "5a"
  // repeated 32 times, 64 characters in all.
  std::vector<uint8_t> secret = std::vector<uint8_t>(32, 0x5a);
  void SetUp() override {
    // register_ answers missingHost when this file is absent, so it must exist before a test body
    // runs. The unnamed stream closes at the end of the statement, before the mode is changed.
    std::ofstream(bin + "/VelkorBrowserHost") << "#!/bin/sh\n";
    ::chmod((bin + "/VelkorBrowserHost").c_str(), 0755);
  }
  // Builds a new object on every call. A pairing read through a second object therefore has to
  // come from disk, not from state kept by the one that registered.
  BrowserAdapterSetup setup(ChromiumAdapter adapter) { return BrowserAdapterSetup::make(adapter, data, home, bin); }
  // Puts any text at a path with an exact mode. The old entry is unlinked first because O_EXCL
  // refuses an existing path. The mode is set again after opening because the umask can clear
  // bits: under 077, a requested 0640 would become 0600 and the test of a loose mode would test
  // nothing.
  void writeRecord(const std::string& path, const std::string& text, mode_t mode = 0600) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ::write(fd, text.data(), text.size());
    ::fchmod(fd, mode);
    ::close(fd);
  }
};

TEST_F(Setup, AdaptersAndTheirFolders) {
  EXPECT_EQ(ChromiumAdapters::forBundle("COM.GOOGLE.CHROME"), ChromiumAdapter::chrome);
  // Bundle names match without regard to case but only as a whole, so a longer name that starts
  // with a known one gives no adapter. Raw values, below, are case-sensitive.
  EXPECT_FALSE(ChromiumAdapters::forBundle("com.google.Chrome.beta"));
  EXPECT_FALSE(ChromiumAdapters::forBundle(std::nullopt));
  EXPECT_EQ(ChromiumAdapters::fromRawValue("vivaldi"), ChromiumAdapter::vivaldi);
  EXPECT_FALSE(ChromiumAdapters::fromRawValue("Vivaldi"));
  EXPECT_EQ(setup(ChromiumAdapter::chromium).manifestPath,
            home + "/.config/chromium/NativeMessagingHosts/local.velkor.browser_host.json");
  EXPECT_EQ(setup(ChromiumAdapter::firefox).manifestPath,
            home + "/.mozilla/native-messaging-hosts/local.velkor.browser_host.json");
  // Brave and Chrome share one pairing record, which the registration test relies on when it
  // registers through one and reads through the other.
  EXPECT_EQ(setup(ChromiumAdapter::brave).configPath, setup(ChromiumAdapter::chrome).configPath);
  EXPECT_EQ(BrowserBridgeLauncher::browserBundle("chromium"), "org.chromium.Chromium");
  EXPECT_EQ(BrowserBridgeLauncher::browserBundle("firefox-esr"), "org.mozilla.firefox");
  EXPECT_FALSE(BrowserBridgeLauncher::browserBundle("gimp"));
}

TEST_F(Setup, RegisterWritesManifestAndRecordReadBackAsPairing) {
  auto brave = setup(ChromiumAdapter::brave);
  auto key = brave.register_(chromeID, secret);
  ASSERT_TRUE(key.ok()) << toString(key.error());
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "5a";
  EXPECT_EQ(*key, expected);
  // Read through Chrome although Brave registered, which works because both use the same
  // configPath.
  auto pairing = setup(ChromiumAdapter::chrome).pairing();
  ASSERT_TRUE(pairing);
  EXPECT_EQ(pairing->id, chromeID);
  auto manifest = Json::parse(*FileSystem::readFile(brave.manifestPath, 4096));
  EXPECT_EQ(manifest["allowed_origins"], Json::array({"chrome-extension://" + chromeID + "/"}));
  EXPECT_EQ(manifest["path"], bin + "/VelkorBrowserHost");
  EXPECT_EQ(manifest["type"], "stdio");
  // Inode numbers are compared around the second registration: a manifest replaced by a new file
  // would show a different one.
  struct stat before {
  }, after{};
  ::stat(brave.manifestPath.c_str(), &before);
  ASSERT_TRUE(brave.register_(chromeID, secret).ok());  // again: manifest untouched
  ::stat(brave.manifestPath.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // Thirty-two b's are a well-formed ID, so the refusal comes from the manifest that already names
  // chromeID. The stored pairing must survive the refused call.
  EXPECT_EQ(brave.register_(std::string(32, 'b'), secret).error(), BrowserAdapterSetupError::manifestConflict);
  EXPECT_EQ(setup(ChromiumAdapter::chrome).pairing()->id, chromeID);
  EXPECT_EQ(BrowserBridgeLauncher::configuredPairings({data, home, bin, "/tmp"}).size(), 2u);  // chrome and brave
}

TEST_F(Setup, RegisterChecksBeforeTouchingFiles) {
  auto chrome = setup(ChromiumAdapter::chrome);
  EXPECT_EQ(chrome.register_("abcdefghijklmnopabcdefghijklmnoq", secret).error(), BrowserAdapterSetupError::invalidID);
  EXPECT_EQ(chrome.register_(chromeID, std::vector<uint8_t>(31)).error(), BrowserAdapterSetupError::invalidSecret);
  // The ID rule depends on the adapter: the same 32 letters that Chrome takes are invalid for
  // Firefox.
  EXPECT_EQ(setup(ChromiumAdapter::firefox).register_(chromeID, secret).error(), BrowserAdapterSetupError::invalidID);
  ::unlink((bin + "/VelkorBrowserHost").c_str());
  EXPECT_EQ(chrome.register_(chromeID, secret).error(), BrowserAdapterSetupError::missingHost);
  // None of the refused calls may leave even a folder behind, so the checks have to run before any
  // directory is created.
  EXPECT_FALSE(std::filesystem::exists(home + "/.config"));
}

TEST_F(Setup, RecordRules) {
  auto chrome = setup(ChromiumAdapter::chrome);
  ASSERT_TRUE(chrome.register_(chromeID, secret).ok());
  // The smallest valid record: an ID and a secret of 64 lower-case hexadecimal digits.
  const std::string good = R"({"extensionID":")" + chromeID + R"(","secret":")" + std::string(64, 'a') + R"("})";
  writeRecord(chrome.configPath, good);
  EXPECT_TRUE(chrome.pairing());
  // After the empty and the 4097-blank texts, each entry departs from the good record in one way:
  // group-readable mode, upper-case secret, 63 digits, an extra field holding a number, and an ID
  // cut to 31 letters.
  const std::pair<std::string, mode_t> bad[] = {
      {"", 0600},
      {std::string(4097, ' '), 0600},
      {good, 0640},
      {R"({"extensionID":")" + chromeID + R"(","secret":")" + std::string(64, 'A') + R"("})", 0600},
      {R"({"extensionID":")" + chromeID + R"(","secret":")" + std::string(63, 'a') + R"("})", 0600},
      {R"({"extensionID":")" + chromeID + R"(","secret":")" + std::string(64, 'a') + R"(","n":1})", 0600},
      {R"({"extensionID":")" + chromeID.substr(1) + R"(","secret":")" + std::string(64, 'a') + R"("})", 0600},
  };
  for (const auto& [text, mode] : bad) {
    writeRecord(chrome.configPath, text, mode);
    EXPECT_FALSE(chrome.pairing()) << text.substr(0, 60);
  }
  // An unknown field is tolerated when its value is a string, unlike the numeric "n" in the table
  // above.
  writeRecord(chrome.configPath,
              R"({"extensionID":")" + chromeID + R"(","secret":")" + std::string(64, 'a') + R"(","note":"x"})");
  EXPECT_TRUE(chrome.pairing());
  // The link's target has valid content and mode 0600, so the refusal can only be due to the
  // symbolic link itself.
  std::string target = root.path() + "/good.json";
  writeRecord(target, good);
  ::unlink(chrome.configPath.c_str());
  ::symlink(target.c_str(), chrome.configPath.c_str());
  EXPECT_FALSE(chrome.pairing());
}

TEST_F(Setup, DisconnectRemovesOwnFilesEvenWhenTheRecordBroke) {
  auto chromium = setup(ChromiumAdapter::chromium);
  ASSERT_TRUE(chromium.register_(chromeID, secret).ok());
  ASSERT_TRUE(chromium.disconnect().ok());
  EXPECT_FALSE(std::filesystem::exists(chromium.manifestPath));
  EXPECT_FALSE(std::filesystem::exists(chromium.configPath));
  EXPECT_EQ(chromium.disconnect().error(), BrowserAdapterSetupError::fileError);  // nothing to remove

  // The record went bad while the manifest still names the old extension: the
  // pairing must not stay stuck, so our own manifest and the record go.
  ASSERT_TRUE(chromium.register_(chromeID, secret).ok());
  // This text is not JSON, so disconnect cannot learn the extension's ID from the record.
  writeRecord(chromium.configPath, "damaged");
  ASSERT_TRUE(chromium.disconnect().ok());
  EXPECT_FALSE(std::filesystem::exists(chromium.manifestPath));
  // A different ID proves the old manifest is really gone, since a leftover one would give
  // manifestConflict.
  EXPECT_TRUE(chromium.register_(std::string(32, 'b'), secret).ok());

  // A manifest naming another extension stays; only the record goes.
  auto edge = setup(ChromiumAdapter::edge);
  ASSERT_TRUE(edge.register_(chromeID, secret).ok());
  // Only the origin is changed and the other manifest fields stay as register_ wrote them, so the
  // foreign ID alone decides that the file is kept.
  Json manifest = Json::parse(*FileSystem::readFile(edge.manifestPath, 4096));
  manifest["allowed_origins"] = Json::array({"chrome-extension://" + std::string(32, 'c') + "/"});
  ::unlink(edge.manifestPath.c_str());
  writeRecord(edge.manifestPath, manifest.dump());
  ASSERT_TRUE(edge.disconnect().ok());
  EXPECT_TRUE(std::filesystem::exists(edge.manifestPath));
  EXPECT_FALSE(std::filesystem::exists(edge.configPath));
}

}  // namespace
}  // namespace velkor
