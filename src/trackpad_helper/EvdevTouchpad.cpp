#include "trackpad_helper/EvdevTouchpad.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "trackpad_helper/TouchpadDecoder.h"

namespace velkor {

namespace {

bool isTouchpad(libevdev* device) {
  return libevdev_has_event_code(device, EV_ABS, ABS_MT_SLOT) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_TRACKING_ID) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_X) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_Y) &&
         !libevdev_has_property(device, INPUT_PROP_DIRECT);
}

int eventNumber(const std::string& name) {
  try {
    return std::stoi(name.substr(5));
  } catch (...) {
    return -1;
  }
}

std::vector<std::string> eventDevices(const std::string& folder) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("event", 0) == 0 && eventNumber(name) >= 0) found.emplace_back(eventNumber(name), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [n, path] : found) paths.push_back(path);
  return paths;
}

AxisRange range(libevdev* device, unsigned code) {
  const input_absinfo* info = libevdev_get_abs_info(device, code);
  return info ? AxisRange{info->minimum, info->maximum} : AxisRange{};
}

const char* const groupAdvice =
    "reading the input devices in /dev/input needs membership of the \"input\" group (add the user to it and "
    "log in again)";

}  // namespace

EvdevTouchpad::OpenResult EvdevTouchpad::open(const std::optional<std::string>& path, const std::string& folder) {
  const std::vector<std::string> candidates = path ? std::vector<std::string>{*path} : eventDevices(folder);
  bool denied = false;
  for (const auto& candidate : candidates) {
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
      if (errno == EACCES || errno == EPERM) denied = true;
      continue;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd.get(), &device) != 0) continue;
    if (!isTouchpad(device)) {
      libevdev_free(device);
      continue;
    }
    return {std::unique_ptr<EvdevTouchpad>(new EvdevTouchpad(std::move(fd), device, candidate)), {}};
  }
  std::string problem = "no touchpad could be read";
  if (candidates.empty())
    problem += " (there are no input devices in " + (path ? *path : folder) + ")";
  else if (denied)
    problem += " (permission denied)";
  return {nullptr, problem + "; " + groupAdvice};
}

EvdevTouchpad::EvdevTouchpad(UniqueFd fd, libevdev* device, std::string path)
    : fd_(std::move(fd)), device_(device), path_(std::move(path)) {}

EvdevTouchpad::~EvdevTouchpad() {
  stop();
  libevdev_free(device_);
}

bool EvdevTouchpad::start(FrameCallback onFrame) {
  if (thread_.joinable()) return false;
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return false;
  try {
    thread_ = std::thread([this, onFrame = std::move(onFrame)] { run(onFrame); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void EvdevTouchpad::stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

void EvdevTouchpad::run(FrameCallback onFrame) {
  const int slots = libevdev_get_num_slots(device_);
  TouchpadDecoder decoder(slots, range(device_, ABS_MT_POSITION_X), range(device_, ABS_MT_POSITION_Y));
  auto seed = [&] {
    for (int slot = 0; slot < slots; ++slot) {
      decoder.setSlot(slot, SlotState{libevdev_get_slot_value(device_, slot, ABS_MT_TRACKING_ID),
                                      libevdev_get_slot_value(device_, slot, ABS_MT_POSITION_X),
                                      libevdev_get_slot_value(device_, slot, ABS_MT_POSITION_Y),
                                      libevdev_get_slot_value(device_, slot, ABS_MT_DISTANCE),
                                      libevdev_get_slot_value(device_, slot, ABS_MT_TOOL_TYPE)});
    }
    decoder.setCurrentSlot(libevdev_get_current_slot(device_));
  };
  auto deliver = [&] {
    const auto& frame = decoder.frame();
    onFrame(frame.data(), static_cast<int32_t>(frame.size()));
  };
  // The fingers already down when the device was opened.
  seed();
  deliver();
  for (;;) {
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the device went away
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
      input_event event{};
      const int status = libevdev_next_event(device_, flags, &event);
      if (status == LIBEVDEV_READ_STATUS_SYNC) {
        // Overrun: the sync events describe the state now; read them all.
        flags = LIBEVDEV_READ_FLAG_SYNC;
        const bool dropped = event.type == EV_SYN && event.code == SYN_DROPPED;
        if (!dropped && decoder.event(event.type, event.code, event.value)) deliver();
        continue;
      }
      if (status == -EAGAIN) {
        if (flags == LIBEVDEV_READ_FLAG_SYNC) {
          flags = LIBEVDEV_READ_FLAG_NORMAL;
          continue;
        }
        break;
      }
      if (status < 0) return;
      if (decoder.event(event.type, event.code, event.value)) deliver();
    }
  }
}

}  // namespace velkor
