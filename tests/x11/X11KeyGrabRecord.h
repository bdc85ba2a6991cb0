#pragma once
// The key grab requests (GrabKey, UngrabKey) of every client of the test
// display, as the server's RECORD extension reports them, in the order the
// server carries them out. A client's requests that travel together can reach
// the server between another client's: what the server did is the record.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkor::x11test {

class X11KeyGrabRecord {
 public:
  struct Request {
    bool grab = false;  // GrabKey; UngrabKey otherwise
    uint8_t key = 0;
    uint16_t modifiers = 0;
    uint32_t client = 0;  // the client's resource id base
  };
  // Recording from now on; null (with a test failure) when it cannot be.
  static std::unique_ptr<X11KeyGrabRecord> start();
  ~X11KeyGrabRecord();
  // Ends the recording; everything the server carried out before is in it.
  std::vector<Request> stop();

 private:
  X11KeyGrabRecord() = default;
  void read(unsigned int sequence);

  xcb_connection_t* control_ = nullptr;
  xcb_connection_t* data_ = nullptr;
  uint32_t context_ = 0;
  bool stopped_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace velkor::x11test
