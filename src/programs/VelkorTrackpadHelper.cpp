// The trackpad helper: streams trackpad contacts as JSON lines on standard output.
#include <string>
#include <vector>

#include "trackpad_helper/TrackpadHelper.h"

int main(int argc, char** argv) { return velkor::runTrackpadHelper(std::vector<std::string>(argv, argv + argc)); }
