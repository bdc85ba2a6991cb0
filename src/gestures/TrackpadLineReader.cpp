#include "gestures/TrackpadLineReader.h"

#include "gestures/TrackpadFrameDecoder.h"

namespace velkor {

TrackpadLineReader::Outcome TrackpadLineReader::feed(std::string_view chunk) {
  Outcome outcome;
  if (failed_) {
    outcome.failed = true;
    return outcome;
  }
  buffer_.append(chunk);
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
    auto message = TrackpadFrameDecoder::decode(std::string_view(buffer_).substr(start, end - start));
    const bool ready = message && std::holds_alternative<trackpad_message::Ready>(*message);
    if (!message || ready == readySeen_) {
      // Undecodable, a second ready line, or a frame before the ready line.
      failed_ = outcome.failed = true;
      buffer_.clear();
      return outcome;
    }
    if (ready) readySeen_ = true;
    outcome.messages.push_back(std::move(*message));
  }
  buffer_.erase(0, start);
  // Only what is left after splitting counts: a long read of whole lines is fine.
  if (buffer_.size() > maxPendingBytes) {
    failed_ = outcome.failed = true;
    buffer_.clear();
  }
  return outcome;
}

}  // namespace velkor
