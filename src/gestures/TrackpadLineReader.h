#pragma once
// Splits the helper's standard output into lines and decodes them, keeping
// the rules of one start: the ready line comes first and only once, every line
// decodes, and no more than 8,192 bytes wait unsplit. Used on the parser queue
// only; one reader per start.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gestures/TrackpadContact.h"

namespace velkor {

class TrackpadLineReader {
 public:
  static constexpr std::size_t maxPendingBytes = 8192;

  struct Outcome {
    // The messages of the complete lines before any failure, in order.
    std::vector<TrackpadInputMessage> messages;
    bool failed = false;
  };

  // One chunk as read. After a failure the reader takes nothing more.
  Outcome feed(std::string_view chunk);
  bool failed() const { return failed_; }

 private:
  std::string buffer_;
  bool readySeen_ = false;
  bool failed_ = false;
};

}  // namespace velkor
