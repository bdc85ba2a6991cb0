#pragma once
// A minimal system tray (the XEmbed tray protocol) for the x11 tests: it owns
// the tray selection and docks every icon that asks into its own window, so
// that the program's status item can be clicked.
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

struct xcb_connection_t;

namespace velkor::x11test {

class TestTray {
 public:
  TestTray();
  ~TestTray();
  TestTray(const TestTray&) = delete;
  TestTray& operator=(const TestTray&) = delete;

  bool docked() const { return icon_.load() != 0; }
  uint32_t icon() const { return icon_.load(); }
  // The middle of the docked icon, in root coordinates.
  std::pair<int, int> iconCentre() const { return {1200 + 12, 12}; }

 private:
  void serve();

  xcb_connection_t* c_ = nullptr;
  uint32_t window_ = 0;
  uint32_t opcode_ = 0;
  std::atomic<uint32_t> icon_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velkor::x11test
