// Every MAC the bridge computes, checked against openssl's own HMAC.
#include <gtest/gtest.h>

#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/FirefoxExtensionOrigin.h"
#include "foundation/ChildProcess.h"

namespace velkor {
namespace {

namespace Auth = BrowserBridgeAuthentication;

std::string opensslHmac(const BridgeKey& key, const std::string& message) {
  auto child = ChildProcess::spawn(
      SpawnOptions{{"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + Auth::hex(key), "-r"}});
  EXPECT_TRUE(child.ok());
  auto out = child->communicate(message);
  EXPECT_TRUE(out.ok() && out->status.success());
  return out->standardOutput.substr(0, out->standardOutput.find(' '));
}

TEST(BrowserBridgeHmacPeer, ProofsAndOriginMacMatchOpenssl) {
  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(255 - i * 3);
  const std::string nonce = *Auth::nonce();
  for (const std::string id : {"abcdefghijklmnopabcdefghijklmnop", "browser-tabs@velkor.local"}) {
    for (auto role : {Auth::Role::client, Auth::Role::server}) {
      EXPECT_EQ(*Auth::proof(key, role, nonce, id), opensslHmac(key, Auth::message(role, nonce, id)));
    }
  }
  const std::string origin = "moz-extension://0e3f7a5c-1b2d-4c6e-8f90-a1b2c3d4e5f6/";
  EXPECT_EQ(*FirefoxExtensionOrigin::mac(origin, std::vector<uint8_t>(key.begin(), key.end())),
            opensslHmac(key, std::string(FirefoxExtensionOrigin::label) + origin));
}

}  // namespace
}  // namespace velkor
