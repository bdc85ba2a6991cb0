// The browser host's pieces on their own: frames and their limits on virtual
// time, the extension handshake, pairing files, the relay's checks of both
// peers, the tab list and the picker exchange with a scripted window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserPickerModel.h"
#include "bridge/FirefoxExtensionOrigin.h"
#include "browser_host/BrowserBridgeRelay.h"
#include "browser_host/BrowserHostConfiguration.h"
#include "browser_host/BrowserNativeFrames.h"
#include "browser_host/BrowserNativeSession.h"
#include "browser_host/BrowserPickerExchange.h"
#include "browser_host/HostError.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

// Builds the four-byte length that opens a frame, lowest byte first: 4194304 is 0x00400000 and
// becomes 00 00 40 00. Masking with 0xFF keeps one byte per step.
std::string prefix(uint32_t n) {
  std::string p(4, '\0');
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return p;
}

// Turns a thrown HostFailure into a value the tests can compare. An empty result means f returned
// normally. Other exception types pass through and fail the test, which is why the
// BrowserNativeProtocolFailure from send needs its own catch.
template <typename F>
std::optional<HostError> failure(F&& f) {
  try {
    f();
  } catch (const HostFailure& e) {
    return e.error;
  }
  return std::nullopt;
}

// Owns both ends of a real pipe, so streams under test work on true descriptors. A test may close
// the write end early to signal end of input; the destructor then closes only what is left.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    closeWrite();
    ::close(fds[0]);
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    // The -1 marks the end as closed, so the destructor's second call does not close a descriptor
    // number that may have been reused since.
    fds[1] = -1;
  }
};

TEST(BrowserNativeFrames, LengthLimitsAndBodies) {
  // The incoming limit is inclusive: a length of 4194304 passes, while 4194305 and zero are both
  // refused from the prefix alone, before a body is needed.
  EXPECT_EQ(BrowserNativeFrames::decodeLength(prefix(4194304)), 4194304u);
  EXPECT_EQ(failure([] { BrowserNativeFrames::decodeLength(prefix(4194305)); }), HostError::invalidMessage);
  EXPECT_EQ(failure([] { BrowserNativeFrames::decodeLength(prefix(0)); }), HostError::invalidMessage);
  // A body must be a complete JSON object; a valid array is refused just like text that breaks
  // off.
  EXPECT_EQ(failure([] { BrowserNativeFrames::decodeBody("[1]"); }), HostError::invalidMessage);
  EXPECT_EQ(failure([] { BrowserNativeFrames::decodeBody("{\"a\":"); }), HostError::invalidMessage);
  EXPECT_EQ(BrowserNativeFrames::decodeBody("{\"a\":1}")["a"], 1);

  // 1,048,576 bytes of body go out; one more is refused before anything is written.
  Json fits = {{"t", std::string(1048576 - 8, 'x')}};
  // The wrapper {"t":""} takes 8 bytes, so 1048576 - 8 letters make a body of exactly 1048576
  // bytes. The encoded frame adds the 4-byte prefix.
  EXPECT_EQ(BrowserNativeFrames::encode(fits).size(), 4u + 1048576u);
  Json over = {{"t", std::string(1048577 - 8, 'x')}};
  Pipe out;
  // Only sending is exercised here, so the input descriptor is -1.
  BrowserNativeStream stream(-1, out.fds[1]);
  bool refused = false;
  try {
    stream.send(over);
  } catch (const BrowserNativeProtocolFailure& f) {
    refused = f.error == BrowserNativeProtocolError::invalidLength;
  }
  EXPECT_TRUE(refused);
  // With the write end closed, reading an empty pipe returns 0 at once. Left open, the read would
  // block forever when nothing had been written.
  out.closeWrite();
  char byte;
  EXPECT_EQ(::read(out.fds[0], &byte, 1), 0) << "nothing was written";
}

// The clock and poll are replaced, so ten seconds pass without real waiting. If the body got a
// fresh ten seconds after the prefix, the clock would end near 19.9 instead of 10.
TEST(BrowserNativeFrames, OneDeadlineCoversPrefixAndBodyOnVirtualTime) {
  Pipe in;
  BrowserNativeStream stream(in.fds[0], -1);
  double now = 0;
  int waits = 0;
  stream.clock = [&] { return now; };
  // The prefix arrives at 9.9 s; then nothing more: the wait takes the rest.
  stream.poll = [&](pollfd* fds, nfds_t, int ms) {
    ++waits;
    if (waits == 1) {
      now = 9.9;
      // The prefix promises 10 bytes but only the 4 bytes of {"a" follow, so the frame stays
      // unfinished.
      in.write(prefix(10) + "{\"a\"");
      fds[0].revents = POLLIN;
      return 1;
    }
    // Reports readiness without moving the clock, because the first body bytes are already in the
    // pipe.
    if (waits == 2) {
      fds[0].revents = POLLIN;
      return 1;
    }
    // Acts as a wait that runs out: the clock moves by exactly the timeout asked for, about 100 ms
    // here. The final clock value therefore shows how much time the stream still allowed itself.
    now += ms / 1000.0;
    return 0;
  };
  EXPECT_EQ(failure([&] { stream.receive(10.0); }), HostError::timeout);
  // The hundredth of a second on each side leaves room for rounding the remaining time to whole
  // milliseconds.
  EXPECT_GE(now, 9.99);
  EXPECT_LE(now, 10.01);
}

TEST(BrowserNativeFrames, InputClosingInsideAFrameIsAnIoFailure) {
  Pipe in;
  // Announces 20 bytes and delivers 5, then closes. End of input in the middle of a frame must be
  // reported as io, not as a timeout or a bad message.
  in.write(prefix(20) + "{\"a\":");
  in.closeWrite();
  BrowserNativeStream stream(in.fds[0], -1);
  EXPECT_EQ(failure([&] { stream.receive(10.0); }), HostError::io);
}

// Gives 32 distinct bytes, 0, 7, 14 up to 217, with no wrap past 255. A key used in the wrong
// order or cut short would thus change the proofs.
std::vector<uint8_t> testKey() {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
  return key;
}

// Copies into the fixed-size key type that hmac takes. std::copy does not check the target, so the
// vector must not be longer than BridgeKey.
BridgeKey asKey(const std::vector<uint8_t>& bytes) {
  BridgeKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// The version is compared as a number, so 1.0 counts as 1, while true and "1" are refused for
// their type. The nonce must be exactly 64 hexadecimal digits.
TEST(BrowserNativeSession, HelloRules) {
  const std::string nonce(64, 'a');
  struct Case {
    const char* name;
    Json hello;
    bool accepted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"version 1", {{"type", "hello"}, {"version", 1}, {"nonce", nonce}}, true},
           {"version 1.0", {{"type", "hello"}, {"version", 1.0}, {"nonce", nonce}}, true},
           {"version true", {{"type", "hello"}, {"version", true}, {"nonce", nonce}}, false},
           {"version \"1\"", {{"type", "hello"}, {"version", "1"}, {"nonce", nonce}}, false},
           {"version 2", {{"type", "hello"}, {"version", 2}, {"nonce", nonce}}, false},
           {"version 1.5", {{"type", "hello"}, {"version", 1.5}, {"nonce", nonce}}, false},
           {"nonce 63", {{"type", "hello"}, {"version", 1}, {"nonce", std::string(63, 'a')}}, false},
           {"nonce 65", {{"type", "hello"}, {"version", 1}, {"nonce", std::string(65, 'a')}}, false},
           {"nonce g", {{"type", "hello"}, {"version", 1}, {"nonce", std::string(63, 'a') + "g"}}, false},
           {"other type", {{"type", "hi"}, {"version", 1}, {"nonce", nonce}}, false}}) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case, since a hello changes the session's state and would influence
    // the next case.
    auto session = BrowserNativeSession::make(testKey());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->receive(c.hello).kind == BrowserNativeHandshake::Kind::send, c.accepted);
  }
  // A 31-byte key yields no session at all, so a short secret is caught before any handshake.
  EXPECT_FALSE(BrowserNativeSession::make(std::vector<uint8_t>(31)));
}

TEST(BrowserNativeSession, ProofsOverTheNonceAsSentAndNoSecondHello) {
  const auto key = testKey();
  // Mixed case on purpose: the proofs cover the nonce's characters as received. A session that
  // lowered the case or decoded the digits first would compute a different HMAC.
  const std::string nonce = std::string(32, 'A') + std::string(32, 'b');
  auto session = BrowserNativeSession::make(key);
  auto step = session->receive({{"type", "hello"}, {"version", 1}, {"nonce", nonce}});
  ASSERT_EQ(step.kind, BrowserNativeHandshake::Kind::send);
  const auto expected = BrowserBridgeAuthentication::hex(
      *BrowserBridgeAuthentication::hmac(asKey(key), std::string(BrowserNativeSession::hostLabel) + nonce));
  EXPECT_EQ(step.proof, expected);  // lower case, over the upper-case text
  // The extension's answer uses the same key and nonce under another label, so the host's own
  // proof cannot simply be sent back as the reply.
  std::string proof = BrowserBridgeAuthentication::hex(
      *BrowserBridgeAuthentication::hmac(asKey(key), std::string(BrowserNativeSession::extensionLabel) + nonce));
  // The extension's proof is accepted in upper case too, although the host sends its own in lower
  // case.
  for (auto& c : proof) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(session->receive({{"type", "extension-proof"}, {"proof", proof}}).kind,
            BrowserNativeHandshake::Kind::authenticated);
  // Even after authentication, a repeated hello is rejected and moves the session to failed; it
  // does not restart the handshake.
  EXPECT_EQ(session->receive({{"type", "hello"}, {"version", 1}, {"nonce", nonce}}).kind,
            BrowserNativeHandshake::Kind::rejected);
  EXPECT_EQ(session->state(), BrowserNativeSession::State::failed);

  auto wrong = BrowserNativeSession::make(key);
  wrong->receive({{"type", "hello"}, {"version", 1}, {"nonce", nonce}});
  // Right length and valid digits, so it is the value that gets rejected and not the form.
  EXPECT_EQ(wrong->receive({{"type", "extension-proof"}, {"proof", std::string(64, '0')}}).kind,
            BrowserNativeHandshake::Kind::rejected);
}

// Gives each test its own data, home and program folders under a temporary root, so no real
// pairing file is read or changed.
struct Pairings : ::testing::Test {
  TempFolder root;
  BrowserBridgePaths paths{root.make("data"), root.make("home"), root.make("bin"), root.path()};
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  // Removes an earlier file first, so neither its mode nor a link at that name carries over. The
  // mode is set explicitly afterwards, because the stream creates the file with whatever the umask
  // leaves.
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = paths.dataFolder + "/" + name;
    ::unlink(path.c_str());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string record(const std::string& secret) { return Json{{"extensionID", id}, {"secret", secret}}.dump(); }
};

// Each refused case departs from the valid one in a single way. The 4097-byte file is padded with
// spaces, which JSON allows after a value, so its size is what gets it refused.
TEST_F(Pairings, FileRules) {
  const std::string secret(64, 'c');
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    bool accepted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"valid", record(secret), 0600, true},
           {"group readable", record(secret), 0640, false},
           {"empty", "", 0600, false},
           {"4097 bytes", record(secret) + std::string(4097 - record(secret).size(), ' '), 0600, false},
           {"number member", Json{{"extensionID", id}, {"secret", secret}, {"n", 1}}.dump(), 0600, false},
           {"upper-case secret", record(std::string(64, 'C')), 0600, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = write("BrowserAdapter.chromium.json", c.text, c.mode);
    EXPECT_EQ(!failure([&] { BrowserHostConfiguration::readConfiguration(path, false); }), c.accepted);
  }
  // The link's target has the same text and mode as the valid case, so the refusal comes from
  // reaching it through a symbolic link.
  const std::string real = write("real.json", record(secret));
  ::unlink((paths.dataFolder + "/link.json").c_str());
  ASSERT_EQ(::symlink(real.c_str(), (paths.dataFolder + "/link.json").c_str()), 0);
  EXPECT_EQ(failure([&] { BrowserHostConfiguration::readConfiguration(paths.dataFolder + "/link.json", false); }),
            HostError::invalidConfiguration);
}

TEST_F(Pairings, OriginChoosesAmongTheChromiumFiles) {
  const std::string origin = "chrome-extension://" + id + "/";
  // With no pairing file present the lookup fails; it does not return an empty pairing.
  EXPECT_EQ(failure([&] { BrowserHostConfiguration::configuration(paths, origin); }), HostError::invalidConfiguration);
  write("BrowserAdapter.edge.json", record(std::string(64, 'a')));
  write("BrowserAdapter.vivaldi.json", record(std::string(64, 'a')));
  write("BrowserAdapter.chromium.json", "{broken", 0600);  // skipped
  // Two files name the same extension with the same secret, which is no conflict, and the
  // unreadable third does not spoil the result. Sixty-four letters a decode to 32 bytes of 0xAA.
  auto pairing = BrowserHostConfiguration::configuration(paths, origin);
  EXPECT_EQ(pairing.secret, std::vector<uint8_t>(32, 0xAA));
  // Dropping the final slash is enough for a refusal: the origin has to match in full.
  EXPECT_EQ(failure([&] { BrowserHostConfiguration::configuration(paths, origin.substr(0, origin.size() - 1)); }),
            HostError::invalidConfiguration);
  write("BrowserAdapter.json", record(std::string(64, 'b')));  // same extension, another key
  // Files that name one extension with different secrets are ambiguous, so the lookup refuses
  // instead of picking one of them.
  EXPECT_EQ(failure([&] { BrowserHostConfiguration::configuration(paths, origin); }), HostError::invalidConfiguration);
}

TEST_F(Pairings, FirefoxNeedsItsExactArguments) {
  const std::string manifest = BrowserHostConfiguration::firefoxManifestPath(paths);
  write("BrowserAdapter.firefox.json",
        Json{{"extensionID", BrowserAdapterSetup::firefoxAddonID}, {"secret", std::string(64, 'd')}}.dump());
  const std::string addon(BrowserAdapterSetup::firefoxAddonID);
  // The accepted form is exactly program, manifest path and add-on ID. The three lines after it
  // each change one thing: an extra argument, another path, another ID.
  EXPECT_FALSE(failure([&] { BrowserHostConfiguration::firefoxConfiguration(paths, {"host", manifest, addon}); }));
  EXPECT_TRUE(failure([&] { BrowserHostConfiguration::firefoxConfiguration(paths, {"host", manifest, addon, "x"}); }));
  EXPECT_TRUE(failure([&] { BrowserHostConfiguration::firefoxConfiguration(paths, {"host", manifest + "x", addon}); }));
  EXPECT_TRUE(failure([&] { BrowserHostConfiguration::firefoxConfiguration(paths, {"host", manifest, "other@x"}); }));
}

// The relay with a scripted extension: what it forwards, what it answers the
// application, and every check that ends the run.
struct Relay : ::testing::Test {
  std::vector<Json> forwarded;
  std::deque<Json> replies;
  // The first function records what goes to the extension, the second hands out the scripted
  // replies in order. Once they run out it returns an empty object, since front() on an empty
  // deque is undefined. The relay is declared after both containers, so they exist before it and
  // outlive it.
  BrowserBridgeRelay relay{[this](const Json& m) { forwarded.push_back(m); },
                           [this] {
                             Json r = replies.empty() ? Json::object() : replies.front();
                             if (!replies.empty()) replies.pop_front();
                             return r;
                           }};
  const std::string token = std::string(64, 'e');
  // Passing false for bounds leaves the member out entirely, which the relay treats as a window of
  // unknown position.
  static Json tab(int64_t id, bool bounds = true) {
    Json t = {{"id", id}, {"windowId", 1}, {"title", "T"}, {"url", "u"}, {"active", false}};
    if (bounds) t["bounds"] = {0, 0, 10, 10};
    return t;
  }
  // A request refused before it was forwarded leaves its scripted reply unread.
  Json list(Json tabs, Json complete = true, const std::string& id = "l") {
    replies.clear();
    replies.push_back({{"type", "result"},
                       {"id", id},
                       {"result", {{"snapshot", token}, {"tabs", tabs}, {"completeWindows", complete}}}});
    return relay.handle({{"type", "list-tabs"}, {"id", id}});
  }
  // The scripted answer always names tab 3, so this helper can succeed for that tab only. Leaving
  // out requireWindow omits the member, which is different from sending false.
  Json activate(Json tabId, std::optional<Json> requireWindow = std::nullopt, std::optional<std::string> snap = {}) {
    replies.clear();
    replies.push_back({{"type", "result"}, {"id", "a"}, {"result", {{"id", 3}, {"focused", true}}}});
    Json request = {{"type", "activate-tab"}, {"id", "a"}, {"snapshot", snap.value_or(token)}, {"tabId", tabId}};
    if (requireWindow) request["requireWindow"] = *requireWindow;
    return relay.handle(request);
  }
};

TEST_F(Relay, RequestsNameOnlyTheLastListAndItsTabs) {
  EXPECT_EQ(failure([&] { activate(3); }), HostError::invalidMessage) << "before any list";
  auto listed = list(Json::array({tab(3), tab(4)}));
  EXPECT_EQ(listed["result"]["completeWindows"], true);
  // A whole number written as 3.0 matches tab 3 and is normalised to an integer before it is
  // forwarded.
  EXPECT_EQ(activate(3.0)["result"]["id"], 3);
  EXPECT_EQ(forwarded.back()["tabId"], 3);
  EXPECT_TRUE(forwarded.back()["tabId"].is_number_integer()) << "3.0 goes on as 3";
  EXPECT_EQ(activate(3, true)["result"]["focused"], true);
  EXPECT_EQ(forwarded.back()["requireWindow"], true);
  // The last value, 5, is a well-formed tab ID but missing from the list of 3 and 4. The others
  // fail by type or range.
  for (const Json& bad : {Json(3.5), Json(-1), Json(true), Json("3"), Json(5)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(failure([&] { activate(bad); }), HostError::invalidMessage);
  }
  // requireWindow may be true or absent; an explicit false is refused.
  EXPECT_EQ(failure([&] { activate(3, false); }), HostError::invalidMessage);
  // A snapshot token of the right shape is still refused when it is not the one from the last
  // list.
  EXPECT_EQ(failure([&] { activate(3, std::nullopt, std::string(64, 'f')); }), HostError::invalidMessage);
  for (const Json& request :
       {Json{{"type", "list-tabs"}, {"id", std::string(129, 'x')}}, Json{{"type", "list-tabs"}, {"id", ""}},
        Json{{"type", "list-tabs"}, {"id", "x"}, {"more", 1}}, Json::object()}) {
    EXPECT_EQ(failure([&] { relay.handle(request); }), HostError::invalidMessage) << request.dump();
  }
}

TEST_F(Relay, WindowsAreCompleteOnlyWhenEveryTabHasBounds) {
  Json odd = tab(4, false);
  // The three bounds fail for zero width, for five numbers instead of four, and for a string among
  // the numbers.
  for (Json bounds : {Json{0, 0, 0, 100}, Json{0, 0, 1, 1, 1}, Json{0, "0", 1, 1}}) {
    odd["bounds"] = bounds;
    auto listed = list(Json::array({tab(3), odd}));
    // Bad bounds do not end the run. The relay drops them from that tab, keeps the tab in the list
    // and reports the windows as incomplete.
    EXPECT_EQ(listed["result"]["completeWindows"], false) << bounds.dump();
    EXPECT_FALSE(listed["result"]["tabs"][1].contains("bounds"));
    // Tab 3 has good bounds itself, but requireWindow depends on the whole list being complete, so
    // one bad tab blocks it.
    EXPECT_EQ(failure([&] { activate(3, true); }), HostError::invalidMessage);
  }
  EXPECT_EQ(list(Json::array({tab(3)}), 1)["result"]["completeWindows"], false) << "a number is not true";
}

TEST_F(Relay, ErrorRepliesAndTheirBookkeeping) {
  list(Json::array({tab(3)}));
  replies.push_back({{"type", "error"}, {"id", "a"}});
  // The extension's error carries no reason, so the relay supplies request-failed and answers the
  // application instead of throwing.
  EXPECT_EQ(relay.handle({{"type", "activate-tab"}, {"id", "a"}, {"snapshot", token}, {"tabId", 3}}),
            Json({{"type", "error"}, {"id", "a"}, {"error", "request-failed"}}));
  EXPECT_EQ(activate(3)["type"], "result") << "the snapshot stays after an activation error";
  replies.push_back({{"type", "error"}, {"id", "l2"}});
  EXPECT_EQ(relay.handle({{"type", "list-tabs"}, {"id", "l2"}})["error"], "request-failed");
  EXPECT_EQ(failure([&] { activate(3); }), HostError::invalidMessage) << "a list error clears the snapshot";
  // A reply for another request id ends the run.
  replies.push_back({{"type", "result"}, {"id", "other"}, {"result", {}}});
  EXPECT_EQ(failure([&] { relay.handle({{"type", "list-tabs"}, {"id", "l3"}}); }), HostError::invalidMessage);
}

TEST_F(Relay, TabListLimits) {
  // A tab ID listed twice would make later requests ambiguous, so the whole list is refused.
  EXPECT_EQ(failure([&] { list(Json::array({tab(3), tab(3)})); }), HostError::invalidMessage);
  Json many = Json::array();
  // IDs run from 0 to 10000 without repeats, so the count is what is refused and not a duplicate.
  for (int i = 0; i < 10001; ++i) many.push_back(tab(i));
  EXPECT_EQ(failure([&] { list(many); }), HostError::invalidMessage);
  Json longTitle = tab(3);
  longTitle["title"] = std::string(600, 'x');
  // An overlong title is shortened from 600 to 500 characters; unlike the two cases above, it does
  // not cost the list.
  EXPECT_EQ(list(Json::array({longTitle}))["result"]["tabs"][0]["title"], std::string(500, 'x'));
}

TEST_F(Relay, PreviewReplies) {
  // Both tabs are listed so that the last case, a reply for tab 4, names a known tab and fails
  // only because tab 3 was asked for.
  list(Json::array({tab(3), tab(4)}));
  const std::string jpeg = "data:image/jpeg;base64,/9j/2Q==";  // FF D8 FF D9
  struct Case {
    const char* name;
    Json result;
    bool relayed;
  };
  // A live picture must have age 0, while a recent one may be older, though 120001 ms is too old.
  // The image must be unbroken base64 with a JPEG start and more than its first three bytes.
  for (const Case& c : std::initializer_list<Case>{
           {"recent 5", {{"id", 3}, {"image", jpeg}, {"source", "recent"}, {"ageMs", 5}}, true},
           {"live 0", {{"id", 3}, {"image", jpeg}, {"source", "live"}, {"ageMs", 0}}, true},
           {"live 5", {{"id", 3}, {"image", jpeg}, {"source", "live"}, {"ageMs", 5}}, false},
           {"age 120001", {{"id", 3}, {"image", jpeg}, {"source", "recent"}, {"ageMs", 120001}}, false},
           {"3 bytes",
            {{"id", 3}, {"image", "data:image/jpeg;base64,/9j/"}, {"source", "recent"}, {"ageMs", 1}},
            false},
           {"FF D8 FE",
            {{"id", 3}, {"image", "data:image/jpeg;base64,/9j+2Q=="}, {"source", "recent"}, {"ageMs", 1}},
            false},
           {"line break",
            {{"id", 3}, {"image", "data:image/jpeg;base64,/9j/\n2Q=="}, {"source", "recent"}, {"ageMs", 1}},
            false},
           {"other tab", {{"id", 4}, {"image", jpeg}, {"source", "recent"}, {"ageMs", 1}}, false}}) {
    SCOPED_TRACE(c.name);
    replies.push_back({{"type", "result"}, {"id", "p"}, {"result", c.result}});
    auto run = [&] { return relay.handle({{"type", "preview-tab"}, {"id", "p"}, {"snapshot", token}, {"tabId", 3}}); };
    if (c.relayed) {
      EXPECT_EQ(run()["result"]["image"], jpeg);
    } else {
      EXPECT_EQ(failure(run), HostError::invalidMessage);
    }
  }
}

TEST(BrowserPickerModel, CutsToWholeCharactersWithinBothLimits) {
  // Each accented letter is two code points and 3 bytes, yet counts as one character, so a limit
  // of 2 keeps two whole letters.
  EXPECT_EQ(BrowserPickerModel::cut("e\u0301e\u0301e\u0301", 2, 100), "e\u0301e\u0301");
  // Here the byte limit decides: two letters take 6 bytes and a third would need 9. The seventh
  // byte could hold a bare e, but that would split the letter from its accent.
  EXPECT_EQ(BrowserPickerModel::cut("e\u0301e\u0301e\u0301", 5, 7), "e\u0301e\u0301");  // 3 bytes each
  std::map<int64_t, int> expected{{900, 1}, {17, 2}, {42, 3}};
  std::vector<BrowserBridgeTab> tabs;
  for (int64_t w : {900, 17, 900, 42}) tabs.push_back({static_cast<int64_t>(tabs.size()), w, "t", "u", false, {}});
  // Windows are numbered by first appearance and not by ID: 900 comes first and gets 1, and its
  // second tab adds no number.
  EXPECT_EQ(BrowserPickerModel::windowNumbers(tabs), expected);
  Json none = Json::array({{{"id", 1}, {"windowId", 1}, {"title", "a"}}});
  EXPECT_FALSE(BrowserPickerModel::parse(none)) << "a tab without an address";
}

// Picker mode with a scripted window.
struct ScriptedWindow : BrowserHostInterface {
  // Empty stands for a user who cancels the picker.
  std::optional<int64_t> choice;
  std::vector<std::string> alerts;
  // Tells a cancelled picker from one that was never shown, as both leave choice empty.
  bool picked = false;
  void becomeAccessory() override {}
  std::optional<int64_t> pickTab(const std::vector<BrowserBridgeTab>&, const std::optional<std::string>&) override {
    picked = true;
    return choice;
  }
  void alert(const std::string& title, const std::string&) override { alerts.push_back(title); }
};

struct Picker : ::testing::Test {
  TempFolder root;
  ScriptedWindow window;
  std::vector<Json> sent;
  std::deque<Json> replies;
  std::vector<uint8_t> key = testKey();
  std::string record = root.path() + "/BrowserFirefoxOrigin.json";
  // Queues the list reply and, if given, the activation reply, then runs one whole exchange. A
  // test whose exchange activates a tab must pass an activation, because reading from an empty
  // queue here is undefined.
  void run(Json tabs, std::optional<Json> activation, bool firefox = false, std::optional<std::string> origin = {}) {
    Json result = {{"snapshot", std::string(64, '1')}, {"tabs", tabs}};
    if (origin) result["origin"] = *origin;
    replies.push_back({{"type", "result"}, {"id", "list"}, {"result", result}});
    if (activation) replies.push_back(*activation);
    BrowserPickerExchangeIO io{[this](const Json& m) { sent.push_back(m); },
                               [this] {
                                 Json r = replies.front();
                                 replies.pop_front();
                                 return r;
                               },
                               &window, std::nullopt, record};
    runPickerExchange(key, firefox, io);
  }
};

TEST_F(Picker, AlertsAndCancelling) {
  run(Json::array(), std::nullopt);
  EXPECT_EQ(window.alerts, std::vector<std::string>{BrowserPickerTexts::noTabsTitle});
  EXPECT_EQ(sent.size(), 1u) << "no activation without tabs";

  Json tabs = Json::array({{{"id", 5}, {"windowId", 1}, {"title", "a"}, {"url", "b"}}});
  // Clears the alerts, the choice and the picked flag left by the previous run; sent has to be
  // emptied separately.
  window = {};
  sent.clear();
  run(tabs, std::nullopt);  // cancelled
  EXPECT_TRUE(window.picked);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(window.alerts.empty());

  struct Case {
    Json reply;
    std::vector<std::string> alerts;
  };
  // Success is silent only when the tab was also focused. An error and an activation without focus
  // each raise their own alert.
  for (const Case& c : std::initializer_list<Case>{
           {{{"type", "error"}, {"id", "activate"}}, {BrowserPickerTexts::failedTitle}},
           {{{"type", "result"}, {"id", "activate"}, {"result", {{"id", 5}, {"focused", false}}}},
            {BrowserPickerTexts::unfocusedTitle}},
           {{{"type", "result"}, {"id", "activate"}, {"result", {{"id", 5}, {"focused", true}}}}, {}}}) {
    window = {};
    window.choice = 5;
    sent.clear();
    run(tabs, c.reply);
    EXPECT_EQ(window.alerts, c.alerts) << c.reply.dump();
    EXPECT_EQ(sent.back()["type"], "activate-tab");
  }
  // A tab with nothing but an ID makes the list invalid, which ends the exchange with an error and
  // not with the alert for an empty list.
  EXPECT_EQ(failure([&] { run(Json::array({{{"id", 5}}}), std::nullopt); }), HostError::invalidMessage);
}

TEST_F(Picker, FirefoxOriginIsStoredSignedOnlyFromFirefox) {
  const std::string origin = "moz-extension://0f8fad5b-d9cb-469f-a165-70867728950e/";
  // The runs that must not write come first, since the record would already exist after a
  // successful one.
  run(Json::array(), std::nullopt, false, origin);
  EXPECT_NE(::access(record.c_str(), F_OK), 0) << "Chromium never writes it";
  // A malformed origin is ignored without ending the exchange: run returns normally and no record
  // appears.
  run(Json::array(), std::nullopt, true, "moz-extension://0F8FAD5B-D9CB-469F-A165-70867728950E/");
  EXPECT_NE(::access(record.c_str(), F_OK), 0) << "upper-case UUID";
  run(Json::array(), std::nullopt, true, origin);
  // Loading with the same key shows the record was signed with it. The result is the connection
  // page's address, not the bare origin. An empty tab list does not prevent the saving.
  EXPECT_EQ(FirefoxExtensionOrigin::load(record, key), origin + "connect.html");
}

}  // namespace
}  // namespace velkor
