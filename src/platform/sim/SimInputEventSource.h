#pragma once
// An input stream driven by the test: inject() runs the installed handler as
// the real filter would and reports whether the event reached the application.
#include <vector>

#include "platform/InputEventSource.h"

namespace velkor {

class SimInputEventSource final : public InputEventSource {
 public:
  bool listenAccessGranted() const override { return accessGranted_; }
  bool install(InputHandler handler) override;
  void uninstall() override;
  bool isInstalled() const override { return static_cast<bool>(handler_); }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return handler_ && enabled_; }

  // Test side. An event that nothing filters (not installed, or disabled)
  // passes; so does everything the handler passes.
  InputDisposition inject(const InputEvent& event);
  // The system turns the filter off (a slow handler, or user input) and tells it.
  void disable(InputEventType reason = InputEventType::tapDisabledByTimeout);
  void failNextInstalls(int count) { failInstalls_ = count; }
  // Events that reached the application, in order.
  const std::vector<InputEvent>& passed() const { return passed_; }

 private:
  InputHandler handler_;
  bool enabled_ = false;
  bool accessGranted_ = true;
  int failInstalls_ = 0;
  std::vector<InputEvent> passed_;
};

}  // namespace velkor
