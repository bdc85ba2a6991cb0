#include "trackpad_helper/TrackpadHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "foundation/Files.h"
#include "trackpad_helper/EvdevTouchpad.h"
#include "trackpad_helper/ReplayTouchpad.h"
#include "trackpad_helper/TrackpadStream.h"

namespace velkor {

namespace {

// Cleared by the signal handler; read by the parent watch and the frame callback.
volatile std::sig_atomic_t running = 1;

extern "C" void stopSignal(int) { running = 0; }

constexpr std::size_t maxRecordingBytes = 16 * 1024 * 1024;

int unavailable(const std::string& reason) {
  const std::string line = "VelkorTrackpadHelper: " + reason + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  return 2;
}

std::optional<std::string> option(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return std::nullopt;
}

std::unique_ptr<ContactSource> openSource(const std::vector<std::string>& args, std::string& problem) {
  if (auto replay = option(args, "--replay")) {
    auto text = FileSystem::readFile(*replay, maxRecordingBytes);
    if (!text) {
      problem = "the recording " + *replay + " cannot be read";
      return nullptr;
    }
    auto recording = parseTouchpadRecording(text.value());
    if (!recording) {
      problem = "the recording " + *replay + " is not usable (line " + std::to_string(recording.error().line) + ": " +
                recording.error().reason + ")";
      return nullptr;
    }
    return std::make_unique<ReplayTouchpad>(std::move(recording.value()));
  }
  auto opened = EvdevTouchpad::open(option(args, "--device"));
  problem = opened.problem;
  return std::move(opened.touchpad);
}

}  // namespace

int runTrackpadHelper(const std::vector<std::string>& args) {
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) return 2;

  std::string problem;
  auto source = openSource(args, problem);
  if (!source) return unavailable(problem);

  struct sigaction action {};
  action.sa_handler = stopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  TrackpadStream stream(STDOUT_FILENO, running);
  if (!source->start([&stream](const ContactRecord* records, int32_t count) { stream.frame(records, count); }))
    return unavailable("the touchpad could not be started");
  stream.announceReady();

  const pid_t parent = ::getppid();
  if (parent > 1) {
    while (running != 0) {
      if (::getppid() != parent) break;
      ::usleep(100'000);
    }
  }
  stream.end();
  source->stop();
  return 0;
}

}  // namespace velkor
