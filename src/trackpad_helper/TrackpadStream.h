#pragma once
// The helper's output: the ready announcement and one line per frame, written
// to a non-blocking standard output with one write each, under one lock, so
// lines never interleave and the ready line comes first. Before the stream is
// ready a frame only records whether it shows a touch; when the last such
// frame did, no empty contacts line follows the ready line.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

#include "trackpad_helper/ContactRecord.h"

namespace velkor {

class TrackpadStream {
 public:
  // `running` is the flag the signal handler clears; frames stop at once then.
  TrackpadStream(int outputFd, const volatile std::sig_atomic_t& running) : fd_(outputFd), running_(running) {}

  // The frame callback (on the source's thread).
  void frame(const ContactRecord* records, int32_t count);
  // Writes the ready line and, unless the last frame showed a touch, the empty contacts line.
  void announceReady();
  // No line after this (a frame already past the check may still write one).
  void end() { streamReady_.store(false); }

 private:
  void write(const char* data, std::size_t size) const;

  int fd_;
  const volatile std::sig_atomic_t& running_;
  std::mutex frameLock_;
  std::atomic<bool> initialContact_{false};
  std::atomic<bool> streamReady_{false};
};

}  // namespace velkor
