#pragma once
// A recorded touchpad played back in real time: each event is fed to the
// same decoder as the live device's, at its recorded time after the start.
// When the recording ends the touchpad stays quiet, as an untouched one does.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "trackpad_helper/ContactSource.h"
#include "trackpad_helper/TouchpadRecording.h"

namespace velkor {

class ReplayTouchpad final : public ContactSource {
 public:
  explicit ReplayTouchpad(TouchpadRecording recording) : recording_(std::move(recording)) {}
  ~ReplayTouchpad() override { stop(); }
  bool start(FrameCallback onFrame) override;
  void stop() override;

 private:
  void run(FrameCallback onFrame);

  TouchpadRecording recording_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velkor
