// The trackpad helper: streams trackpad contacts as JSON lines on standard output.
#include <string>
#include <vector>

#include "foundation/ProgramCommandLine.h"
#include "trackpad_helper/TrackpadHelper.h"

namespace {

const velkor::ProgramCommandLine commandLine{
    "VelkorTrackpadHelper",
    "Usage: VelkorTrackpadHelper [--device <path>] [--replay <recording>]\n"
    "Streams the touchpad's contacts as JSON lines on standard output for Swivane,\n"
    "which starts it; reading /dev/input needs membership of the input group.\n"
    "\n"
    "  --device <path>       read this evdev device instead of the first touchpad\n"
    "  --replay <recording>  play an evemu recording instead of a device\n"
    "  --help                show this text\n"
    "  --version             show the version\n",
    {},
    {},
    {"--device", "--replay"},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto answered = commandLine.answer({args.begin() + (argc > 0 ? 1 : 0), args.end()})) return *answered;
  return velkor::runTrackpadHelper(args);
}
