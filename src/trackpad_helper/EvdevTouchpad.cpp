/*
 * Finds a touchpad among the evdev nodes and turns its events into contact frames on a thread of
 * its own. open() tries the candidates in order, notes why each one failed, and hands the first
 * match to a new object or lets problemText() word the findings. start() creates the wake
 * descriptor and then the thread; run() seeds the decoder and polls both descriptors until stop()
 * writes to the wake one or the device fails. The running thread uses the libevdev device, so the
 * destructor joins it before freeing the device.
 */
#include "trackpad_helper/EvdevTouchpad.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "trackpad_helper/TouchpadDecoder.h"

namespace velkor {

namespace {

// All four codes are required because run() takes the slot count, tracking ids and positions from
// them. The direct property marks a surface touched where it displays, and rules the device out.
bool isTouchpad(libevdev* device) {
  return libevdev_has_event_code(device, EV_ABS, ABS_MT_SLOT) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_TRACKING_ID) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_X) &&
         libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_Y) &&
         !libevdev_has_property(device, INPUT_PROP_DIRECT);
}

// Reads the digits after the five letters of "event": event12 gives 12. A name without a number
// makes stoi throw and gives -1, which eventDevices() filters out.
int eventNumber(const std::string& name) {
  try {
    return std::stoi(name.substr(5));
  } catch (...) {
    return -1;
  }
}

// Sorting by the number rather than the name puts event2 before event10. A folder that cannot be
// opened sets the error code instead of throwing, and the list stays empty.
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

// An axis the device lacks becomes 0 to 0, which the decoder normalises to 0 instead of dividing
// by zero.
AxisRange range(libevdev* device, unsigned code) {
  const input_absinfo* info = libevdev_get_abs_info(device, code);
  return info ? AxisRange{info->minimum, info->maximum} : AxisRange{};
}

const char* const groupAdvice =
    "reading the input devices in /dev/input needs membership of the \"input\" group (add the user to it and "
    "log in again)";

}  // namespace

// The first matching case wins, so the order matters. Refusals come before the touchpad tests,
// since a refused device may be the touchpad: with 5 candidates, 2 refused and 3 of another kind,
// the text is about the 2 of 5.
std::string EvdevTouchpad::problemText(const OpenFindings& f, bool root) {
  std::string reason;
  const std::string one = f.named ? f.where : "";
  if (f.named && f.missing > 0)
    reason = one + " does not exist";
  else if (!f.named && !f.folderExists)
    reason = "this machine has no input devices (there is no " + f.where + ")";
  else if (!f.named && f.candidates == 0)
    reason = "this machine has no input devices (there are none in " + f.where + ")";
  else if (f.denied > 0)
    reason = f.named ? "permission denied for " + one
                     : "permission denied for " + std::to_string(f.denied) + " of the " + std::to_string(f.candidates) +
                           " input devices in " + f.where;
  else if (f.named && f.notInput > 0)
    reason = one + " is not an input device";
  else if (f.named && f.notTouchpad > 0)
    reason = one + " is not a touchpad";
  else if (f.named)
    reason = one + " cannot be opened (" + f.otherError + ")";
  else if (f.notTouchpad + f.notInput == f.candidates)
    reason = "none of the input devices in " + f.where + " is a touchpad";
  else
    reason = "no input device in " + f.where + " that could be opened is a touchpad (" + f.otherError + ")";
  std::string text = "no touchpad could be read: " + reason;
  // Group membership helps only where the kernel refused the reading, and
  // never a user whom it refuses nothing for that reason.
  if (f.denied > 0 && !root) text += "; " + std::string(groupAdvice);
  return text;
}

EvdevTouchpad::OpenResult EvdevTouchpad::open(const std::optional<std::string>& path, const std::string& folder,
                                              bool root) {
  OpenFindings findings;
  findings.named = path.has_value();
  findings.where = path ? *path : folder;
  std::error_code error;
  findings.folderExists = path || std::filesystem::is_directory(folder, error);
  const std::vector<std::string> candidates = path ? std::vector<std::string>{*path} : eventDevices(folder);
  findings.candidates = static_cast<int>(candidates.size());
  for (const auto& candidate : candidates) {
    // Non-blocking mode lets run() read until -EAGAIN and go back to poll; a blocking read would
    // leave stop() waiting in join. O_NOFOLLOW makes a path whose last part is a symbolic link
    // fail to open.
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
      const int cause = errno;
      if (cause == EACCES || cause == EPERM)
        ++findings.denied;
      else if (cause == ENOENT)
        ++findings.missing;
      else
        findings.otherError = std::strerror(cause);
      continue;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd.get(), &device) != 0) {
      ++findings.notInput;
      continue;
    }
    if (!isTouchpad(device)) {
      ++findings.notTouchpad;
      libevdev_free(device);
      continue;
    }
    return {std::unique_ptr<EvdevTouchpad>(new EvdevTouchpad(std::move(fd), device, candidate)), {}};
  }
  return {nullptr, problemText(findings, root)};
}

EvdevTouchpad::EvdevTouchpad(UniqueFd fd, libevdev* device, std::string path)
    : fd_(std::move(fd)), device_(device), path_(std::move(path)) {}

EvdevTouchpad::~EvdevTouchpad() {
  stop();
  libevdev_free(device_);
}

bool EvdevTouchpad::start(FrameCallback onFrame) {
  // Also refuses after the thread has ended by itself, until stop() has joined it.
  if (thread_.joinable()) return false;
  // A new eventfd for each start: nothing reads the counter, so the one stop() wrote to would end
  // the next thread at once.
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
  // Sent even when no finger is down; the receiver's first frame is then empty.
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
    // Drain everything before polling again: libevdev queues events in memory, where poll on the
    // descriptor cannot see them.
    for (;;) {
      input_event event{};
      const int status = libevdev_next_event(device_, flags, &event);
      if (status == LIBEVDEV_READ_STATUS_SYNC) {
        // Overrun: the sync events describe the state now; read them all.
        flags = LIBEVDEV_READ_FLAG_SYNC;
        // The event that announces the overrun is not passed on, because the decoder would then
        // ignore the sync events up to the next report.
        const bool dropped = event.type == EV_SYN && event.code == SYN_DROPPED;
        if (!dropped && decoder.event(event.type, event.code, event.value)) deliver();
        continue;
      }
      if (status == -EAGAIN) {
        // In sync mode -EAGAIN only means that the sync events are used up, so normal reading
        // resumes; in normal mode it ends the drain.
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
