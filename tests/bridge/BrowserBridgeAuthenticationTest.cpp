// HMAC against RFC 4231, the identifier and hexadecimal rules, and both ends
// of the handshake state machine.
#include <gtest/gtest.h>

#include <string>

#include "bridge/BrowserBridgeAuthentication.h"

namespace velkor {
namespace {

namespace Auth = BrowserBridgeAuthentication;
using Role = Auth::Role;
using Message = BrowserBridgeServerAuthentication::Message;

// Turns pairs of digits into bytes, for example "0b" into 11. The i + 1 bound drops an odd last
// digit instead of reading half a pair.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(BrowserBridgeAuthentication, Rfc4231Vectors) {
  struct Case {
    std::string key, data, mac;
  };
  // 131 bytes is longer than SHA-256's 64-byte block, so HMAC has to hash the key before using it.
  const std::string key131(131, '\xaa');
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {key131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {key131,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    auto mac = Auth::hmacSha256(c.key, c.data);
    ASSERT_TRUE(mac) << describe(mac.error());
    // The expected values are lower-case text, so this checks the output of hex as well as the
    // digest.
    EXPECT_EQ(Auth::hex(*mac), c.mac);
  }
}

TEST(BrowserBridgeAuthentication, IdentifierRule) {
  EXPECT_TRUE(Auth::validIdentifier("abcdefghijklmnopabcdefghijklmnop"));
  // Hyphen, at sign and dot have to be allowed, as this form of extension ID uses them.
  EXPECT_TRUE(Auth::validIdentifier("browser-tabs@velkor.local"));
  EXPECT_TRUE(Auth::validIdentifier(std::string(256, 'a')));
  // The length limit is inclusive: 256 characters pass and 257 do not.
  EXPECT_FALSE(Auth::validIdentifier(std::string(257, 'a')));
  EXPECT_FALSE(Auth::validIdentifier(""));
  EXPECT_FALSE(Auth::validIdentifier("abcD"));
  EXPECT_FALSE(Auth::validIdentifier("a b"));
  // The accented letter is two UTF-8 bytes outside ASCII, and such bytes are refused.
  EXPECT_FALSE(Auth::validIdentifier("caf\xc3\xa9"));
}

TEST(BrowserBridgeAuthentication, StrictHexadecimal) {
  std::string good(64, 'a');
  EXPECT_TRUE(Auth::decode(good));
  EXPECT_FALSE(Auth::decode(std::string(64, 'A')));
  EXPECT_FALSE(Auth::decode(std::string(63, 'a')));
  EXPECT_FALSE(Auth::decode(std::string(65, 'a')));
  // The length is right here, so only the digit g can cause the refusal.
  EXPECT_FALSE(Auth::decode(std::string(63, 'a') + "g"));
  auto nonce = Auth::nonce();
  ASSERT_TRUE(nonce);
  // A nonce travels as text and must obey the same strict rule: 64 lower-case digits.
  EXPECT_TRUE(Auth::decode(*nonce));
  EXPECT_NE(*nonce, *Auth::nonce());
  // The label is what separates the two directions. If both were equal, a client's proof could be
  // sent back as the server's.
  EXPECT_NE(Auth::clientLabel, Auth::serverLabel);
}

// Holds one identifier, key and nonce for both ends. The nonce is set once per test, so calling
// SetUp again gives a new server in its initial state for which proofs computed earlier still fit.
struct Handshake : ::testing::Test {
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  BridgeKey key{};
  std::string nonce = *Auth::nonce();
  std::optional<BrowserBridgeServerAuthentication> server;
  void SetUp() override {
    // Gives 1, 8, 15 and so on up to 218 for i = 31. Nothing wraps past 255, so all the bytes
    // differ and a mixed-up order would change the proofs.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    server = BrowserBridgeServerAuthentication::make({{id, std::vector<uint8_t>(key.begin(), key.end())}}, nonce);
    ASSERT_TRUE(server);
  }
  // With the defaults this is the message a correct client would send. Another role or nonce gives
  // a well-formed proof over the wrong input, and an empty overNonce means the fixture's nonce.
  Message clientProof(Role role = Role::client, const std::string& overNonce = "") {
    return {{"type", "client-proof"},
            {"identifier", id},
            {"proof", *Auth::proof(key, role, overNonce.empty() ? nonce : overNonce, id)}};
  }
};

TEST_F(Handshake, ClientAndServerAgree) {
  // The client is given only the identifier and key. The nonce reaches it through the challenge,
  // so answer has to come before accept.
  BrowserBridgeClientAuthentication client(id, key);
  auto challenge = server->challenge();
  ASSERT_TRUE(challenge);
  auto answer = client.answer(*challenge);
  ASSERT_TRUE(answer);
  auto proof = server->receive(*answer);
  ASSERT_TRUE(proof);
  EXPECT_EQ(server->state(), BrowserBridgeServerAuthentication::State::authenticated);
  EXPECT_EQ(server->authenticatedIdentifier(), id);
  EXPECT_TRUE(client.accept(*proof));
  // A server proof made with the client's label is refused by the client.
  EXPECT_FALSE(client.accept({{"type", "server-proof"}, {"proof", *Auth::proof(key, Role::client, nonce, id)}}));
}

TEST_F(Handshake, RejectedClientProofs) {
  // The right proof with only its letter case changed, which shows that the text form is checked
  // strictly.
  std::string upper = *Auth::proof(key, Role::client, nonce, id);
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  Message extra = clientProof();
  extra["x"] = "y";
  Message noIdentifier = clientProof();
  noIdentifier.erase("identifier");
  // The "unknownbutvalid" entry passes the identifier rule and carries a proof correctly computed
  // for that name, so it fails only because the server has no key for it. The last entry has a
  // correct proof under the wrong type.
  const Message rejected[] = {
      clientProof(Role::server),                                         // wrong label
      clientProof(Role::client, *Auth::nonce()),                         // replay from another nonce
      {{"type", "client-proof"}, {"identifier", id}, {"proof", upper}},  // upper-case hex
      {{"type", "client-proof"}, {"identifier", id}, {"proof", upper.substr(1)}},
      extra,
      noIdentifier,
      {{"type", "client-proof"},
       {"identifier", "unknownbutvalid"},
       {"proof", *Auth::proof(key, Role::client, nonce, "unknownbutvalid")}},
      {{"type", "proof"}, {"identifier", id}, {"proof", *Auth::proof(key, Role::client, nonce, id)}},
  };
  for (const auto& message : rejected) {
    // A failed server never recovers, so each message needs a new one. The challenge must then be
    // issued, or receive would refuse because of the order and not the message.
    SetUp();
    ASSERT_TRUE(server->challenge());
    EXPECT_FALSE(server->receive(message));
    EXPECT_EQ(server->state(), BrowserBridgeServerAuthentication::State::failed);
    EXPECT_FALSE(server->authenticatedIdentifier());
    EXPECT_FALSE(server->receive(clientProof()));  // failed stays failed
  }
}

TEST_F(Handshake, CallingOrder) {
  // The proof itself is valid. Receiving it before a challenge was issued is what fails the
  // server, and a later challenge cannot revive it.
  EXPECT_FALSE(server->receive(clientProof()));
  EXPECT_EQ(server->state(), BrowserBridgeServerAuthentication::State::failed);
  EXPECT_FALSE(server->challenge());
  SetUp();
  EXPECT_TRUE(server->challenge());
  // A second challenge is not merely refused: it moves the server to failed, ending the handshake
  // in progress.
  EXPECT_FALSE(server->challenge());
  EXPECT_EQ(server->state(), BrowserBridgeServerAuthentication::State::failed);
}

TEST_F(Handshake, ConstructionRefusesBadInput) {
  std::vector<uint8_t> secret(key.begin(), key.end());
  std::map<std::string, std::vector<uint8_t>> many;
  // Makes id0 to id32, all valid names with valid secrets, so the count of 33 is the only ground
  // for refusal.
  for (int i = 0; i < 33; ++i) many["id" + std::to_string(i)] = secret;
  std::string upper = nonce;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(BrowserBridgeServerAuthentication::make(many, nonce));
  EXPECT_FALSE(BrowserBridgeServerAuthentication::make({}, nonce));
  EXPECT_FALSE(BrowserBridgeServerAuthentication::make({{id, std::vector<uint8_t>(31, 1)}}, nonce));
  EXPECT_FALSE(BrowserBridgeServerAuthentication::make({{"Bad", secret}}, nonce));
  // A nonce made up only of digits would be unchanged by toupper and still valid, hence the guard.
  if (upper != nonce) EXPECT_FALSE(BrowserBridgeServerAuthentication::make({{id, secret}}, upper));
}

TEST_F(Handshake, ClientRefusesMalformedChallenges) {
  BrowserBridgeClientAuthentication client(id, key);
  EXPECT_FALSE(client.answer({{"type", "challenge"}, {"version", "2"}, {"nonce", nonce}}));
  EXPECT_FALSE(client.answer({{"type", "challenge"}, {"version", "1"}, {"nonce", nonce.substr(1)}}));
  // An extra field is refused even when its value is empty.
  EXPECT_FALSE(client.answer({{"type", "challenge"}, {"version", "1"}, {"nonce", nonce}, {"x", ""}}));
  // The same client object still answers after three refusals, so a bad challenge does not lock it
  // the way a bad proof locks the server.
  EXPECT_TRUE(client.answer({{"type", "challenge"}, {"version", "1"}, {"nonce", nonce}}));
}

}  // namespace
}  // namespace velkor
