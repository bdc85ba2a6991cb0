// The browser host: started by a browser through native messaging.
#include <string>
#include <vector>

#include "browser_host/BrowserHostProgram.h"
#include "browser_picker/QtBrowserHostInterface.h"
#include "foundation/ProgramCommandLine.h"
#include "platform/x11/X11Screens.h"

namespace {

// Browsers pass the extension's origin (Chromium) or the manifest's path and
// the extension's id (Firefox): words, not options.
const velkor::ProgramCommandLine commandLine{
    "VelkorBrowserHost",
    "Usage: VelkorBrowserHost chrome-extension://<extension-id>/\n"
    "       VelkorBrowserHost <manifest-path> <extension-id>\n"
    "Velkor's native-messaging host: the browser starts it for the Velkor browser\n"
    "extension and talks to it over standard input and output.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n",
    {},
    {},
    {},
    true,
};

}  // namespace

int main(int argc, char** argv) {
  velkor::BrowserHostOptions options;
  options.arguments.assign(argv, argv + argc);
  if (auto answered = commandLine.answer({options.arguments.begin() + (argc > 0 ? 1 : 0), options.arguments.end()}))
    return *answered;
  // The picker goes on the display the application's settings name, by the
  // application's own display numbers.
  options.makeInterface = [] { return velkor::makeQtBrowserHostInterface(velkor::X11Screens::open()); };
  return velkor::runBrowserHost(options);
}
