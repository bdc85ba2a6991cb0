#include "trackpad_helper/TrackpadStream.h"

#include <unistd.h>

#include "trackpad_helper/TrackpadLineFormat.h"

namespace velkor {

void TrackpadStream::write(const char* data, std::size_t size) const {
  // A full pipe loses the line whole (it is at most PIPE_BUF bytes); never retried.
  [[maybe_unused]] auto n = ::write(fd_, data, size);
}

void TrackpadStream::frame(const ContactRecord* records, int32_t count) {
  if (running_ == 0) return;
  std::lock_guard lock(frameLock_);
  if (!streamReady_.load()) {
    initialContact_.store(TrackpadLineFormat::showsTouch(records, count));
    return;
  }
  char buffer[TrackpadLineFormat::bufferBytes];
  const auto line = TrackpadLineFormat::frameLine(records, count, buffer);
  write(line.data(), line.size());
}

void TrackpadStream::announceReady() {
  std::lock_guard lock(frameLock_);
  write(TrackpadLineFormat::readyLine.data(), TrackpadLineFormat::readyLine.size());
  if (!initialContact_.load()) write(TrackpadLineFormat::emptyLine.data(), TrackpadLineFormat::emptyLine.size());
  streamReady_.store(true);
}

}  // namespace velkor
