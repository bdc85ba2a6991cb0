/*
 * Records key grabs by speaking RECORD in hand-built request bytes over two connections. The
 * control connection creates, disables and frees the context, while the data connection enables it
 * and then carries the stream of replies. A reader thread turns those replies into entries under
 * the mutex, until disabling the context makes the server send the end-of-data reply. Stopping
 * joins that thread before copying the list, so nothing reported earlier is missed.
 */
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include "x11/X11KeyGrabRecord.h"

namespace velkor::x11test {
namespace {

constexpr uint8_t kQueryVersion = 0, kCreateContext = 1, kEnableContext = 5, kDisableContext = 6, kFreeContext = 7;
constexpr uint8_t kFromClient = 1, kEndOfData = 5;
constexpr uint32_t kAllClients = 3;
constexpr uint8_t kGrabKey = 33, kUngrabKey = 34;

template <typename T>
void put(std::vector<uint8_t>& bytes, T value) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof value);
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T>
T take(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A RECORD request: `body` follows the four bytes xcb fills in.
unsigned int send(xcb_connection_t* c, uint8_t minor, std::vector<uint8_t> body, bool reply) {
  // Static because xcb keeps the id it assigns to the extension in this struct and looks it up
  // again on later calls.
  static xcb_extension_t record{"RECORD", 0};
  std::vector<uint8_t> bytes(4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  // X requests are measured in four-byte units, so 10 bytes would grow to 12.
  bytes.resize((bytes.size() + 3) / 4 * 4);
  xcb_protocol_request_t request{};
  request.count = 1;
  request.ext = &record;
  request.opcode = minor;
  request.isvoid = reply ? 0 : 1;
  // xcb may use the two entries in front of the one it is given, so the data sits in the third.
  iovec parts[3];
  parts[2].iov_base = bytes.data();
  parts[2].iov_len = bytes.size();
  return xcb_send_request(c, reply ? 0 : XCB_REQUEST_CHECKED, parts + 2, &request);
}

// Waits for the server's verdict, so the request has been carried out or refused on return.
bool done(xcb_connection_t* c, unsigned int sequence) {
  xcb_generic_error_t* error = xcb_request_check(c, xcb_void_cookie_t{sequence});
  std::free(error);
  return error == nullptr;
}

}  // namespace

std::unique_ptr<X11KeyGrabRecord> X11KeyGrabRecord::start() {
  std::unique_ptr<X11KeyGrabRecord> record(new X11KeyGrabRecord);
  record->control_ = xcb_connect(nullptr, nullptr);
  record->data_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(record->control_) || xcb_connection_has_error(record->data_)) {
    ADD_FAILURE() << "no connection to the test display";
    return nullptr;
  }
  std::vector<uint8_t> version;
  put<uint16_t>(version, 1);
  put<uint16_t>(version, 13);
  void* reply = xcb_wait_for_reply(record->control_, send(record->control_, kQueryVersion, version, true), nullptr);
  if (!reply) {
    ADD_FAILURE() << "the test display has no RECORD";
    return nullptr;
  }
  std::free(reply);
  record->context_ = xcb_generate_id(record->control_);
  std::vector<uint8_t> context;
  put<uint32_t>(context, record->context_);
  std::vector<uint8_t> create = context;
  put<uint32_t>(create, 0);  // no element headers
  put<uint32_t>(create, 1);  // one client spec
  put<uint32_t>(create, 1);  // one range
  put<uint32_t>(create, kAllClients);
  // The first two bytes are the first and last core request to report; the zeros after them select
  // nothing else.
  std::vector<uint8_t> range(24, 0);
  range[0] = kGrabKey;
  range[1] = kUngrabKey;
  create.insert(create.end(), range.begin(), range.end());
  if (!done(record->control_, send(record->control_, kCreateContext, create, false))) {
    ADD_FAILURE() << "RECORD refused the context";
    return nullptr;
  }
  // Enabling is answered by many replies under one sequence number, which keeps this connection
  // busy until the recording ends.
  const unsigned int enable = send(record->data_, kEnableContext, context, true);
  xcb_flush(record->data_);
  // The first answer says the recording runs.
  reply = xcb_wait_for_reply(record->data_, enable, nullptr);
  if (!reply) {
    ADD_FAILURE() << "RECORD did not start";
    return nullptr;
  }
  std::free(reply);
  record->reader_ = std::thread([r = record.get(), enable] { r->read(enable); });
  return record;
}

void X11KeyGrabRecord::read(unsigned int sequence) {
  // A null reply means the connection failed or no more replies will come, which also ends the
  // thread.
  while (void* reply = xcb_wait_for_reply(data_, sequence, nullptr)) {
    const auto* bytes = static_cast<const uint8_t*>(reply);
    const uint8_t category = bytes[1];
    const size_t length = size_t{take<uint32_t>(bytes + 4)} * 4;
    const uint32_t client = take<uint32_t>(bytes + 12);
    // One reply can hold several requests after its 32-byte header. With a 16-byte GrabKey and a
    // 12-byte UngrabKey, length is 28 and the loop visits 32 and 48, then stops at 60.
    for (size_t at = 32; category == kFromClient && at + 12 <= 32 + length;) {
      const uint8_t* request = bytes + at;
      const size_t size = size_t{take<uint16_t>(request + 2)} * 4;
      // A zero length would never advance the loop.
      if (size == 0) break;
      Request seen;
      seen.grab = request[0] == kGrabKey;
      // GrabKey has its owner-events flag in byte 1 and the key in byte 10; UngrabKey has the key
      // in byte 1.
      seen.key = seen.grab ? request[10] : request[1];
      seen.modifiers = take<uint16_t>(request + 8);
      seen.client = client;
      if (request[0] == kGrabKey || request[0] == kUngrabKey) {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
      }
      at += size;
    }
    std::free(reply);
    if (category == kEndOfData) return;
  }
}

// A repeated call skips the shutdown and returns the same list.
std::vector<X11KeyGrabRecord::Request> X11KeyGrabRecord::stop() {
  if (!stopped_) {
    stopped_ = true;
    std::vector<uint8_t> context;
    put<uint32_t>(context, context_);
    EXPECT_TRUE(done(control_, send(control_, kDisableContext, context, false))) << "RECORD did not stop";
    if (reader_.joinable()) reader_.join();
    done(control_, send(control_, kFreeContext, context, false));
  }
  std::lock_guard lock(mutex_);
  return requests_;
}

// The reader must be joined before the disconnects, since it reads from the data connection.
X11KeyGrabRecord::~X11KeyGrabRecord() {
  if (context_ && !stopped_) stop();
  if (reader_.joinable()) reader_.join();
  if (control_) xcb_disconnect(control_);
  if (data_) xcb_disconnect(data_);
}

}  // namespace velkor::x11test
