// Frames over real socket pairs: lengths at and past the limits, split and
// trickled headers, closed peers and the per-frame deadline.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "bridge/BrowserBridgeWire.h"

namespace velkor {
namespace {

using E = BrowserBridgeWireError;

// Owns both ends of a connected stream socket. Both pass through prepare, so every test runs on
// non-blocking descriptors, and -1 marks an end that is already closed.
struct Pair {
  int a = -1, b = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = fds[0];
    b = fds[1];
    EXPECT_TRUE(BrowserBridgeWire::prepare(a).ok());
    EXPECT_TRUE(BrowserBridgeWire::prepare(b).ok());
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
  void closeB() {
    ::close(b);
    // Without the reset the destructor would close the same number again, which by then may belong
    // to another descriptor.
    b = -1;
  }
};

// Encodes the length as four bytes, lowest first: 9 becomes 09 00 00 00. Tests build it by hand so
// that they can announce lengths that write would refuse.
std::string header(uint32_t n) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return h;
}

// The descriptor is non-blocking, so a send larger than the free buffer space could be cut short;
// the size check catches that. Keep the payloads small.
void sendRaw(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST(BrowserBridgeWire, HeaderLengthsAtTheLimits) {
  {
    Pair p;
    sendRaw(p.b, header(0));
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0).error(), E::invalid);
  }
  {
    Pair p;
    // 4 MiB + 1 is refused from the header alone: nothing more is sent.
    sendRaw(p.b, header(BrowserBridgeWire::maxFrame + 1));
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0).error(), E::tooLarge);
  }
  {
    Pair p;
    // The object takes 9 bytes and the two trailing spaces make it 11, one past the limit of 10.
    // The announced length counts, not the size of the JSON without its padding.
    sendRaw(p.b, header(11) + R"({"a":"x"}  )");
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0, 10).error(), E::tooLarge);
  }
}

TEST(BrowserBridgeWire, FrameOfExactlyTheMaximumIsReadInFull) {
  Pair p;
  const size_t maximum = BrowserBridgeWire::maxFrame;
  std::string value(maximum - 8, 'x');  // {"v":"…"} is 8 bytes of syntax
  Json object = {{"v", value}};
  ASSERT_EQ(object.dump().size(), maximum);
  // Writing needs its own thread: a frame of this size generally doesn't fit the socket buffers,
  // so write can finish only while read drains the other end.
  std::thread writer([&] { EXPECT_TRUE(BrowserBridgeWire::write(p.b, object, 10.0).ok()); });
  auto read = BrowserBridgeWire::read(p.a, 10.0);
  writer.join();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ((*read)["v"].get<std::string>().size(), value.size());
}

TEST(BrowserBridgeWire, PayloadsThatAreNotObjects) {
  // The first four are valid JSON but not objects, then comes a truncated object, then a repeated
  // key, which an ordinary parse would accept.
  for (std::string payload : {"[]", "1", "null", "\"text\"", "{", "{\"a\":1,\"a\":2}"}) {
    Pair p;
    sendRaw(p.b, header(static_cast<uint32_t>(payload.size())) + payload);
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0).error(), E::invalid) << payload;
  }
  Pair p;
  sendRaw(p.b, header(2) + "{}");
  auto empty = BrowserBridgeWire::read(p.a, 1.0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_object() && empty->empty());
}

TEST(BrowserBridgeWire, SplitHeaderIsAssembledAndTwoFramesReadBackToBack) {
  Pair p;
  std::string first = header(9) + R"({"n":"1"})";
  std::string second = header(9) + R"({"n":"2"})";
  std::thread writer([&] {
    sendRaw(p.b, first.substr(0, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendRaw(p.b, first.substr(1, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The last header byte arrives together with its payload and the whole second frame. The first
    // read must stop at its own frame's end, or the second would start in the wrong place.
    sendRaw(p.b, first.substr(3) + second);
  });
  auto one = BrowserBridgeWire::read(p.a, 2.0);
  auto two = BrowserBridgeWire::read(p.a, 2.0);
  writer.join();
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_EQ((*one)["n"], "1");
  EXPECT_EQ((*two)["n"], "2");
}

TEST(BrowserBridgeWire, ClosedPeers) {
  {
    Pair p;
    // The peer goes away halfway through the header, which must count as closed rather than as a
    // timeout or a malformed frame.
    sendRaw(p.b, header(9).substr(0, 2));
    p.closeB();
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0).error(), E::closed);
  }
  {
    // Data followed by the close: the frame is read, only the next read fails.
    Pair p;
    sendRaw(p.b, header(9) + R"({"n":"1"})");
    p.closeB();
    EXPECT_TRUE(BrowserBridgeWire::read(p.a, 1.0).ok());
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0).error(), E::closed);
  }
  {
    // No SIGPIPE: the process would die here otherwise.
    Pair p;
    p.closeB();
    EXPECT_EQ(BrowserBridgeWire::write(p.a, Json{{"a", 1}}, 1.0).error(), E::closed);
  }
}

TEST(BrowserBridgeWire, SlowWriterIsCutOffAtTheFrameDeadline) {
  Pair p;
  std::atomic<bool> stop{false};
  // Header, then one byte every 50 ms: each recv makes progress, but the frame
  // as a whole misses its 0.3 s deadline.
  std::thread writer([&] {
    // 44 bytes at 50 ms each take about 2.2 s, far beyond the deadline. A timeout restarted on
    // every byte would never expire.
    std::string frame = header(40) + std::string(40, ' ');
    for (char c : frame) {
      if (stop) break;
      ::send(p.b, &c, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto start = BrowserBridgeWire::uptime();
  auto read = BrowserBridgeWire::read(p.a, 0.3);
  auto took = BrowserBridgeWire::uptime() - start;
  // Set before the join, so the writer leaves after its current sleep instead of trickling out the
  // rest.
  stop = true;
  writer.join();
  EXPECT_EQ(read.error(), E::timeout);
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 1.0);
}

TEST(BrowserBridgeWire, ArgumentsAreCheckedBeforeAnyIO) {
  Pair p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN needs its own case because it compares false with everything, so a plain "t <= 0" test
  // would let it through.
  for (double t : {0.0, -1.0, nan, inf}) {
    EXPECT_EQ(BrowserBridgeWire::read(p.a, t).error(), E::invalid);
    EXPECT_EQ(BrowserBridgeWire::write(p.a, Json::object(), t).error(), E::invalid);
  }
  for (size_t m : {size_t{0}, BrowserBridgeWire::maxFrame + 1}) {
    // Nothing was ever sent, so a read that went on to wait would report a timeout instead of
    // invalid.
    EXPECT_EQ(BrowserBridgeWire::read(p.a, 1.0, m).error(), E::invalid);
    EXPECT_EQ(BrowserBridgeWire::write(p.a, Json::object(), 1.0, m).error(), E::invalid);
  }
  EXPECT_EQ(BrowserBridgeWire::prepare(-1).error(), E::invalid);
  // 0.4 ms rounds up to 1, since a poll of 0 would return at once and spin. The huge value is
  // clamped because its milliseconds don't fit an int.
  EXPECT_EQ(BrowserBridgeWire::pollMilliseconds(0.0004), 1);
  EXPECT_EQ(BrowserBridgeWire::pollMilliseconds(1e12), std::numeric_limits<int>::max());
}

TEST(BrowserBridgeWire, WritesExactlyUpToTheMaximumAndNothingBeyond) {
  Pair p;
  Json object = {{"v", std::string(92, 'x')}};  // exactly 100 bytes
  ASSERT_EQ(object.dump().size(), 100u);
  EXPECT_TRUE(BrowserBridgeWire::write(p.a, object, 1.0, 100).ok());
  // Empties the socket, so that the recv below can see only bytes from the refused write.
  EXPECT_TRUE(BrowserBridgeWire::read(p.b, 1.0).ok());
  EXPECT_EQ(BrowserBridgeWire::write(p.a, object, 1.0, 99).error(), E::tooLarge);
  char byte;
  EXPECT_EQ(::recv(p.b, &byte, 1, MSG_DONTWAIT), -1);  // nothing reached the socket
  // JSON has no NaN, and the library's dump would quietly turn it into null.
  EXPECT_EQ(BrowserBridgeWire::write(p.a, Json{{"v", std::nan("")}}, 1.0).error(), E::invalid);
  EXPECT_EQ(BrowserBridgeWire::write(p.a, Json::array(), 1.0).error(), E::invalid);
}

TEST(BrowserBridgeWire, PreparedDescriptorsAreNonBlockingAndCloseOnExec) {
  Pair p;
  EXPECT_TRUE(::fcntl(p.a, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(p.a, F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace velkor
